// The advanced print settings window under Xvfb, drawn by kvqprint settings-window from the
// shipped layout with "Standard (PLA)": the four pages and the profile bar's dialogs, light and
// dark, against golden pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

struct WindowCase {
    std::string golden;
    std::vector<std::string> args;
};

std::vector<WindowCase> windowCases() {
    std::ifstream in(KVQ_PRINTING_TEST_DIR "/settings_window_cases.txt");
    std::vector<WindowCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        WindowCase c;
        words >> c.golden;
        for (std::string w; words >> w;) c.args.push_back(w);
        cases.push_back(c);
    }
    return cases;
}

class SettingsWindowPicture : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SettingsWindowPicture, MatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const WindowCase& c = GetParam();
    TempDir dir;
    TempXdg xdg;
    const std::string out = dir.file(c.golden);
    std::vector<std::string> argv{KVQ_BINARY_DIR "/tools/kvqprint", "settings-window"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--data", dir.file("data"), "--shot", out});
    const ProcessResult run = runProcess(argv, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const GoldenResult g = compareWithGolden(out, c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

std::string caseName(const ::testing::TestParamInfo<WindowCase>& info) {
    std::string n = info.param.golden.substr(0, info.param.golden.size() - 4);
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsWindowPicture, ::testing::ValuesIn(windowCases()), caseName);

}  // namespace

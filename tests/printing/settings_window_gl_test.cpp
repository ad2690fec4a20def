// The advanced print settings window under Xvfb, drawn by kvqprint settings-window from the
// shipped layout with "Standard (PLA)": the four pages and the profile bar's dialogs, light and
// dark, against golden pictures.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

using WindowCase = GoldenToolCase;

std::vector<WindowCase> windowCases() { return readGoldenToolCases(KVQ_PRINTING_TEST_DIR "/settings_window_cases.txt"); }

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

std::string caseName(const ::testing::TestParamInfo<WindowCase>& info) { return goldenCaseName(info.param.golden); }

INSTANTIATE_TEST_SUITE_P(Cases, SettingsWindowPicture, ::testing::ValuesIn(windowCases()), caseName);

}  // namespace

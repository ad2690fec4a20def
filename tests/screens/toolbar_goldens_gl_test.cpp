// Each tool bar of the main window drawn by toolbar-shots from the shipped layout, light and
// dark, against its golden picture.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

// Test names show the golden's file rather than the case's bytes.
void PrintTo(const GoldenToolCase& c, std::ostream* os) { *os << c.golden; }

namespace {

std::vector<GoldenToolCase> toolbarCases() {
    return readGoldenToolCases(KVQ_SOURCE_DIR "/tests/screens/toolbar_golden_cases.txt");
}

class ToolbarPicture : public ::testing::TestWithParam<GoldenToolCase> {};

TEST_P(ToolbarPicture, MatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const GoldenToolCase& c = GetParam();
    TempDir dir;
    const std::string out = dir.file("shot.png");
    std::vector<std::string> argv{KVQ_BINARY_DIR "/tools/toolbar-shots"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--out", out});
    const ProcessResult run = runProcess(argv, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const GoldenResult g = compareWithGolden(out, c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

std::string caseName(const ::testing::TestParamInfo<GoldenToolCase>& info) {
    return goldenCaseName(info.param.golden);
}

INSTANTIATE_TEST_SUITE_P(Bars, ToolbarPicture, ::testing::ValuesIn(toolbarCases()), caseName);

}  // namespace

// Without the list the pictures above would silently not exist.
TEST(ToolbarGoldenCases, TheCaseListIsRead) { EXPECT_EQ(toolbarCases().size(), 14u); }

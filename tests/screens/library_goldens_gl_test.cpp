// Golden pictures of the library side panel (expanded, collapsed), the hourglass at 50 % in the
// canvas, the snap-kit viewer (progress page, pieces with a selection) and both import wizards,
// light and dark, drawn by library-shots.
#include "kvq_build_paths.h"
#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

std::vector<GoldenToolCase> shotCases() {
    return readGoldenToolCases(KVQ_SOURCE_DIR "/tests/screens/library_shot_cases.txt");
}

class LibraryPicture : public ::testing::TestWithParam<GoldenToolCase> {};

TEST_P(LibraryPicture, MatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const GoldenToolCase& c = GetParam();
    TempDir dir;
    const std::string out = dir.file(c.golden);
    std::vector<std::string> argv{KVQ_BINARY_DIR "/tools/library-shots"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--out", out});
    const ProcessResult run = runProcess(argv, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const GoldenResult g = compareWithGolden(out, "screens/" + c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

std::string caseName(const ::testing::TestParamInfo<GoldenToolCase>& info) { return goldenCaseName(info.param.golden); }

INSTANTIATE_TEST_SUITE_P(Cases, LibraryPicture, ::testing::ValuesIn(shotCases()), caseName);

TEST(LibraryPictureCases, TheCaseListIsRead) { EXPECT_EQ(shotCases().size(), 14u); }

}  // namespace

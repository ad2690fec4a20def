// The cloud panels and dialogs under Xvfb, drawn by cloud-shots from the shipped layout with a
// made-up library: every page and dialog, light and dark, against golden pictures.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

using ShotCase = GoldenToolCase;

std::vector<ShotCase> shotCases() { return readGoldenToolCases(KVQ_CLOUDUI_TEST_DIR "/cloud_shot_cases.txt"); }

class CloudPicture : public ::testing::TestWithParam<ShotCase> {};

TEST_P(CloudPicture, MatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const ShotCase& c = GetParam();
    TempDir dir;
    TempXdg xdg;
    const std::string out = dir.file(c.golden);
    std::vector<std::string> argv{KVQ_BINARY_DIR "/tools/cloud-shots"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--data", dir.file("data"), "--shot", out});
    const ProcessResult run = runProcess(argv, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const GoldenResult g = compareWithGolden(out, c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

std::string caseName(const ::testing::TestParamInfo<ShotCase>& info) { return goldenCaseName(info.param.golden); }

INSTANTIATE_TEST_SUITE_P(Cases, CloudPicture, ::testing::ValuesIn(shotCases()), caseName);

}  // namespace

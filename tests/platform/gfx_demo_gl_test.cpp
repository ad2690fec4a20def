#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gl_display.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// Tests run in <build>/tests/platform; the golden image sits beside this file's folder.
const std::string kDemo = "../../tools/kvq-gfx-demo";
std::string goldenPath() {
    return std::string(KVQ_SOURCE_DIR) + "/tests/golden/gfx-demo.png";
}

}  // namespace

TEST(GfxDemo, TestCardMatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string out = dir.file("card.png");
    const ProcessResult run = runProcess({kDemo, out}, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const ProcessResult check = runProcess({"pngcheck", "-q", out});
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;

    // Pixels differing by more than the fuzz; antialiasing-free off-screen drawing keeps this small.
    const ProcessResult cmp = runProcess({"compare", "-metric", "AE", "-fuzz", "8%", out, goldenPath(), "null:"});
    ASSERT_TRUE(cmp.exitStatus == 0 || cmp.exitStatus == 1) << cmp.err;
    const double differing = std::atof(cmp.err.c_str());
    EXPECT_LE(differing, 320 * 240 * 0.005) << "compare: " << cmp.err;

    const ProcessResult usage = runProcess({kDemo});
    EXPECT_NE(usage.exitStatus, 0);
}

/*
 * Runs the text demo program and compares the picture it writes with a stored one, allowing for
 * small rendering differences.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gl_display.h"
#include "run_process.h"
#include "temp_xdg.h"

// Tests run in <build>/tests/ovu; the golden image sits in the source tree's tests/golden.
TEST(FontDemo, TextCardMatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const std::string golden = std::string(KVQ_SOURCE_DIR) + "/tests/golden/text-demo.png";
    TempDir dir;
    const std::string out = dir.file("text.png");
    const ProcessResult run = runProcess({"../../tools/ovu-text-demo", out}, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const ProcessResult check = runProcess({"pngcheck", "-q", out});
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
    const ProcessResult cmp = runProcess({"compare", "-metric", "AE", "-fuzz", "8%", out, golden, "null:"});
    // Status 1 only means that the images differ; higher values mean that compare itself failed.
    ASSERT_TRUE(cmp.exitStatus == 0 || cmp.exitStatus == 1) << cmp.err;
    // The count of differing pixels arrives on stderr; 0.5% of 360 x 240 allows 432.
    EXPECT_LE(std::atof(cmp.err.c_str()), 360 * 240 * 0.005) << "compare: " << cmp.err;
}

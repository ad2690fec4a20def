/*
 * Runs the canvas demo and the scene tool as separate processes and checks their exit statuses and
 * the PNG files they write. Each successful image passes through pngcheck and then expectMatches,
 * which compares it with a golden image. Both tests need a display, and the machine must have
 * pngcheck and ImageMagick's compare and identify.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gl_display.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

std::string golden(const std::string& name) { return std::string(KVQ_SOURCE_DIR) + "/tests/golden/view/" + name; }

// At most 0.5 % of the pixels may differ by more than the fuzz; KVQ_UPDATE_GOLDEN=1 copies instead.
void expectMatches(const std::string& image, const std::string& goldenFile, double pixels) {
    const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        // A failed ASSERT returns from this helper only; the calling test goes on, marked as
        // failed.
        ASSERT_EQ(runProcess({"cp", image, goldenFile}).exitStatus, 0);
        return;
    }
    const ProcessResult cmp = runProcess({"compare", "-metric", "AE", "-fuzz", "10%", image, goldenFile, "null:"});
    // ImageMagick's compare exits with 1 when the images differ at all, so only other statuses
    // mean that the comparison itself failed.
    ASSERT_TRUE(cmp.exitStatus == 0 || cmp.exitStatus == 1) << cmp.err;
    // The AE metric prints the count of differing pixels on stderr, hence the parsing of err. For
    // the 800 x 600 demo up to 2400 pixels may differ.
    EXPECT_LE(std::atof(cmp.err.c_str()), pixels * 0.005) << cmp.err;
}

TEST(CanvasDemo, ScreenshotOfTwoSolidsOnTheBed) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string out = dir.file("demo.png");
    const ProcessResult run = runProcess(
        {KVQ_CANVAS_DEMO, "--primitive", "cube", "--primitive", "sphere", "--frames", "5", "--screenshot", out}, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(runProcess({"pngcheck", "-q", out}).exitStatus, 0);
    expectMatches(out, golden("canvas-demo.png"), 800 * 600);

    // An unknown primitive and a zero width must both end in a failure status.
    EXPECT_NE(runProcess({KVQ_CANVAS_DEMO, "--primitive", "nonsense"}).exitStatus, 0);
    EXPECT_NE(runProcess({KVQ_CANVAS_DEMO, "--size", "0x10"}).exitStatus, 0);
}

// The golden image also pins the orientation: a thumbnail upside down differs almost everywhere.
TEST(SceneToolThumbnail, CubeThumbnailMatchesItsGolden) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string out = dir.file("t.png");
    const ProcessResult run =
        runProcess({KVQ_SCENETOOL, "thumbnail", "--primitive", "cube", "--size", "256", "--out", out}, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(runProcess({"pngcheck", "-q", out}).exitStatus, 0);
    const ProcessResult id = runProcess({"identify", "-format", "%wx%h", out});
    EXPECT_EQ(id.out, "256x256");
    expectMatches(out, golden("thumbnail-cube.png"), 256 * 256);
    // Without a primitive there is nothing to draw, which the tool answers with status 2 in
    // particular.
    EXPECT_EQ(runProcess({KVQ_SCENETOOL, "thumbnail", "--size", "256", "--out", out}).exitStatus, 2);
    // The folder for the output is never made, so the image cannot be written and the tool must
    // report it.
    EXPECT_NE(runProcess({KVQ_SCENETOOL, "thumbnail", "--primitive", "cube", "--size", "256", "--out",
                          dir.file("missing/dir/t.png")})
                  .exitStatus,
              0);
}

}  // namespace

// A lithophane picture goes through the real texture upload.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>

#include "gl_display.h"
#include "import2d/headless_target.h"
#include "import2d/lithophane_import.h"
#include "log_capture.h"
#include "platform/offscreen_canvas.h"
#include "platform/texture.h"

// Imports a gradient picture with the pool's upload hook swapped for one that really uploads to an
// open GL canvas, then checks the texture name and width the hook noted.
TEST(LithophaneUpload, PictureBecomesAGlTexture) {
    KVQ_REQUIRE_DISPLAY();
    platform::OffscreenCanvas canvas;
    ASSERT_TRUE(canvas.open("lithophane upload", 16, 16));
    LogCapture log;
    uint32_t name = 0;
    int width = 0;
    auto& hook = MeshPool::uploadHook();
    const auto saved = hook;
    hook = [&](CIwTexture& t) {
        t.upload();
        name = t.glName;
        width = t.width;
    };
    HeadlessImportTarget target;
    const std::string png = (std::filesystem::path(KVQ_SOURCE_DIR) / "tests/import2d/litho/gradient.png").string();
    const bool ok = importLithophane(1, target, png, false);
    // Put back before the first assertion on the result: a failing ASSERT_TRUE returns at once and
    // would leave a hook that refers to dead locals.
    hook = saved;
    ASSERT_TRUE(ok);
    EXPECT_NE(name, 0u);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(target.pool.meshes.size(), 1u);
    EXPECT_EQ(target.slot, nullptr);
}

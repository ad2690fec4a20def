#pragma once
// A hidden window on the shared context with a 256x256 off-screen target; pixels are read
// back with y down from the top-left. The target is saved as a PNG when a test fails.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_display.h"
#include "run_process.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"

// At most 0.5 % of the pixels may differ by more than the fuzz.
inline void expectImageMatches(const std::string& image, const std::string& golden) {
    const ProcessResult cmp = runProcess({"compare", "-metric", "AE", "-fuzz", "10%", image, golden, "null:"});
    ASSERT_TRUE(cmp.exitStatus == 0 || cmp.exitStatus == 1) << cmp.err;
    EXPECT_LE(std::atof(cmp.err.c_str()), 256 * 256 * 0.005) << image << " vs " << golden << ": " << cmp.err;
}

class ViewGl : public ::testing::Test {
public:
    static constexpr int kSize = 256;

protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(2, 0);
        setSharedGLContext(true);
        window_ = new PlatformWindow;
        ASSERT_TRUE(window_->create("ViewGl", kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
        window_->makeCurrent();
        ASSERT_TRUE(fbo_.create(kSize, kSize)) << "no framebuffer objects";
        glDisable(GL_DITHER);
        glDisable(GL_MULTISAMPLE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        ready_ = true;
    }

    void TearDown() override {
        if (ready_ && HasFailure()) {
            const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
            const std::vector<uint8_t> px = fbo_.capture();
            platform::saveRGBAasPNG(::testing::TempDir() + "/view_gl_" + name + ".png", px.data(), kSize, kSize);
        }
        fbo_.release();
        if (window_) {
            window_->destroy();
            delete window_;
            window_ = nullptr;
        }
        setSharedGLContext(false);
    }

    void clear(uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
        gfxSetClearColour(r, g, b, 255);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Pixel-unit orthographic projection with the origin at the centre, y up, depth 10..2500.
    void centredOrtho() {
        glViewport(0, 0, kSize, kSize);
        gfxSetOrtho(-kSize / 2.f, kSize / 2.f, -kSize / 2.f, kSize / 2.f, -2500.f, 2500.f);
        gfxSetModelMatrix(Matrix34Identity);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }
    // Packed 0xAABBGGRR at (x, y), y down from the top.
    uint32_t at(int x, int y) { return platform::readPixel(x, kSize - 1 - y); }
    // Pixel at centred coordinates (y up), as drawn under centredOrtho.
    uint32_t atCentred(float x, float y) {
        return at(static_cast<int>(kSize / 2 + x), static_cast<int>(kSize / 2 - y));
    }
    int countNot(uint32_t background) {
        const std::vector<uint8_t> px = fbo_.capture();
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            const uint32_t c = px[i] | px[i + 1] << 8 | px[i + 2] << 16 | static_cast<uint32_t>(px[i + 3]) << 24;
            if (c != background) ++n;
        }
        return n;
    }

    // Compares the target with tests/golden/view/<name>.png (ImageMagick, AE metric with fuzz);
    // KVQ_UPDATE_GOLDEN=1 rewrites the golden image instead.
    void expectGolden(const std::string& name) {
        const std::string golden = std::string(KVQ_SOURCE_DIR) + "/tests/golden/view/" + name + ".png";
        const std::vector<uint8_t> px = fbo_.capture();
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(golden, px.data(), kSize, kSize));
            return;
        }
        const std::string out = ::testing::TempDir() + "/view_" + name + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), kSize, kSize));
        expectImageMatches(out, golden);
    }

    PlatformWindow* window_ = nullptr;
    platform::OffscreenFramebuffer fbo_;
    bool ready_ = false;
};

inline constexpr uint32_t kOpaqueBlack = 0xff000000u, kOpaqueWhite = 0xffffffffu;

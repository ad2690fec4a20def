// A thumbnail's texture is made on first use from its RGBA bytes; textures a load replaces are
// deleted only when the UI thread asks.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "cloud/ui/cloud_thumbnail.h"
#include "gl_display.h"
#include "ovu/sdl_window.h"
#include "ovu/texture.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"
#include "x11_video.h"

namespace {

// Checks thumbnail textures against a real GL context on a hidden window. SetUp starts video and
// sets the GL attributes before the window is created, then makes the context current, as the
// texture calls need. TearDown deletes queued textures while that context still exists, and only
// then drops the window.
class ThumbnailGl : public ::testing::Test {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(kvqInitVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        win_ = std::make_shared<ovu::SdlNativeWindow>();
        ASSERT_TRUE(win_->create("ThumbnailGl", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
        win_->makeCurrent();
    }
    void TearDown() override {
        CloudThumbnail::deleteReleasedTextures();
        win_.reset();
        setSharedGLContext(false);
    }
    // Reads level 0 back as one uint32_t per pixel, rows without padding, so pixel x, y is at y *
    // width + x. In a 5 x 3 picture, 4, 2 is element 14, the last of 15.
    static std::vector<uint32_t> readBack(const ovu::Texture& t) {
        std::vector<uint32_t> px(static_cast<size_t>(t.width) * t.height);
        glBindTexture(GL_TEXTURE_2D, t.id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    std::shared_ptr<ovu::SdlNativeWindow> win_;
};

TEST_F(ThumbnailGl, PaletteGreyAndSixteenBitTexturesHoldThePixels) {
    for (const char* f : {"palette.png", "grey.png", "rgb16.png"}) {
        CloudThumbnail t;
        ASSERT_TRUE(t.loadFromFile(std::string(KVQ_SOURCE_DIR "/tests/cloudui/data/") + f));
        auto tex = t.texture();
        ASSERT_TRUE(tex) << f;
        EXPECT_EQ(tex, t.texture());  // made once
        ASSERT_EQ(tex->width, 5);
        ASSERT_EQ(tex->height, 3);
        const auto px = readBack(*tex);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(px[size_t(y) * 5 + x], t.pixel(x, y)) << f << " " << x << "," << y;
    }
}

TEST_F(ThumbnailGl, AReloadOnAWorkerQueuesTheOldTextureForTheUiThread) {
    const std::string file = KVQ_SOURCE_DIR "/tests/cloudui/data/grey.png";
    CloudThumbnail t;
    ASSERT_TRUE(t.loadFromFile(file));
    auto tex = t.texture();
    ASSERT_TRUE(tex);
    const GLuint id = tex->id;
    // Gives up the test's own reference, so that it does not keep the old texture alive through
    // the reload.
    tex.reset();
    // A GL context is current on one thread only, so the worker cannot delete the texture and has
    // to queue it. The join comes first so that the count below is read after the load is done.
    std::thread([&] { EXPECT_TRUE(t.loadFromFile(file)); }).join();
    EXPECT_EQ(CloudThumbnail::releasedTextureCount(), 1u);
    EXPECT_TRUE(glIsTexture(id));
    CloudThumbnail::deleteReleasedTextures();
    EXPECT_EQ(CloudThumbnail::releasedTextureCount(), 0u);
    EXPECT_FALSE(glIsTexture(id));
    // The reload left just pixels behind; the new texture is made here, on the thread that has the
    // context.
    EXPECT_TRUE(t.texture());
}

}  // namespace

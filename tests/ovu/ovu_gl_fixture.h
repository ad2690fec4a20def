#pragma once
// A real window on the shared context, a toolkit runtime and an off-screen target of the
// window's size, read back in window coordinates (origin top-left).
#include "kvq_build_paths.h"
#include <SDL.h>

#include "platform/offscreen_canvas.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl_display.h"
#include "ovu/languages.h"
#include "ovu/module.h"
#include "ovu/sdl_window.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"
#include "ovu/widget_factory.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"
#include "window_screen.h"

class OvuGl : public ::testing::Test {
public:
    static constexpr int kW = 120, kH = 100;

protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        // Closing the display at SDL_Quit joins llvmpipe's rasteriser threads, which can
        // deadlock when many GL test processes run at once; these small scenes need no threads.
        setenv("LP_NUM_THREADS", "0", 0);
        // Connecting to Xvfb fails now and then: pin the x11 driver and retry.
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        ui_ = std::make_unique<ovu::UIManager>();
        ASSERT_TRUE(openWindowScreen(*ui_, "OvuGl", kW, kH, screen_, win_));
        ASSERT_TRUE(fbo_.create(kW, kH));
        win_->begin2d();
        ready_ = true;
    }

    void TearDown() override {
        fbo_.release();
        screen_.reset();
        ui_.reset();
        win_.reset();
        setSharedGLContext(false);
        SDL_Quit();
    }

    // Loads one of the shipped layout modules with the shipped English texts; the caller's text
    // renderer draws the labels until the test ends. The build's resource folder (KVQ_RESOURCE_DIR)
    // also holds the icons rasterised from their sources.
    std::shared_ptr<ovu::Widget> shippedWidget(const char* module, const char* id, ovu::UiTextRenderer* text,
                                               const std::string& folder = KVQ_SOURCE_DIR "/resources") {
        if (!ovu::isWidgetClassRegistered("Widget")) ovu::registerBuiltinFactories();
        ui_->setResourceFolder(folder);
        ui_->setTranslations(std::make_unique<ovu::Translations>(folder + "/langfile.txt", "en"));
        ovu::setUiTextRenderer(text);
        ovu::Module m(module);
        ovu::ModuleCache cache;
        if (!m.load(cache)) return nullptr;
        return m.maps.namedWidgets[id];
    }

    // Lays the screen out and draws it on opaque black.
    void draw() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        screen_->relayoutScreen();
        screen_->render(ovu::Point2{}, 1.f);
        px_ = grab();
    }

    std::vector<uint32_t> grab() {
        const std::vector<uint8_t> b = fbo_.capture();
        std::vector<uint32_t> px(b.size() / 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
        return px;
    }
    uint32_t at(int x, int y) const { return px_[static_cast<size_t>(y) * kW + x]; }

    std::unique_ptr<ovu::UIManager> ui_;
    std::shared_ptr<ovu::Screen> screen_;
    std::shared_ptr<ovu::SdlNativeWindow> win_;
    platform::OffscreenFramebuffer fbo_;
    std::vector<uint32_t> px_;
    bool ready_ = false;
};

inline constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFF0000FF, kGreen = 0xFF00FF00,
                          kBlue = 0xFFFF0000, kYellow = 0xFF00FFFF, kMagenta = 0xFFFF00FF;

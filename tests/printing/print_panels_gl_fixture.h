#pragma once
// The print view on the test X display: the panels' fixture with the DejaVu (or Liberation)
// face for the labels, the built icons, the owner drawing into a hidden GL window of its own,
// and the print toast's layout. draw() renders the owner into an offscreen picture.
#include "kvq_build_paths.h"
#include <memory>
#include <string>
#include <vector>

#include "gl_display.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/native_window.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"
#include "print_panels_fixture.h"
#include "x11_video.h"

namespace pptest {

class PrintViewOnScreen : public PrintViewTest {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(kvqInitVideoOnX11());
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        shared_ = true;
        // Labels take the default font when the modules build them.
        std::string face = findSystemFont("DejaVu Sans", false, false).file;
        if (face.empty()) face = findSystemFont("Liberation Sans", false, false).file;
        ASSERT_FALSE(face.empty());
        font_ = std::make_unique<ovu::FtglBufferFont>(face.c_str());
        ovu::setDefaultLabelFont(font_.get());
        ovu::registerNotificationWidgets();
        beforeRuntime();
        if (HasFatalFailure()) return;
        PrintViewTest::SetUp();
        if (HasFatalFailure()) return;
        ovu::installImageLoader(*ui_);
        ui_->closeScreen(host_.owner);
        ovu::setNativeWindowFactory(nullptr);
        host_.owner->setWindowWidth(1200, 0);
        host_.owner->setWindowHeight(720, 0);
        host_.owner->backgroundColour = theme() == "dark" ? 0xFF23201Eu : 0xFFF6F4F3u;  // "bg"
        host_.owner->createNativeWindow(ovu::kWindowOpenGL | (showOwner() ? 0u : ovu::kWindowHidden));
        ASSERT_TRUE(host_.owner->window());
        ui_->addWindowScreen(host_.owner);
        if (showOwner()) host_.owner->showWindow();
        toastModule_ = std::make_unique<ovu::Module>(KVQ_PRINTING_TEST_DIR "/data/print_toast.json");
        toastModule_->themeName = theme();
        ovu::ModuleCache cache;
        ASSERT_TRUE(toastModule_->load(cache));
        host_.notifications->printTemplate = toastModule_->maps.namedWidgets.at("printNotification");
        ready_ = true;
    }
    void TearDown() override {
        if (host_.owner && host_.owner->hasNativeWindow()) host_.owner->closeWindow();
        ovu::setDefaultLabelFont(nullptr);
        if (ui_) PrintViewTest::TearDown();
        if (shared_) setSharedGLContext(false);
    }
    // Runs before the runtime and the printer manager are made (a service to start, say).
    virtual void beforeRuntime() {}
    // True: the owner's window is shown (for real X input), else it stays hidden.
    virtual bool showOwner() const { return false; }

    // Draws the owner twice (textures and text caches are made while drawing) and returns its pixels.
    std::vector<uint8_t> draw(int& w, int& h) {
        EXPECT_TRUE(ui_->makeScreenCurrent(host_.owner.get()));
        layout();
        ovu::NativeWindow* win = host_.owner->window();
        w = win->width(), h = win->height();
        platform::OffscreenFramebuffer fbo;
        if (w <= 100 || !fbo.create(w, h)) return {};
        win->begin2d();
        for (int i = 0; i < 2; ++i) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            host_.owner->render(ovu::Point2{}, 1.f);
        }
        glFinish();
        auto px = fbo.capture();
        fbo.release();
        return px;
    }
    // The toast that is up last (null when none), settled in place.
    KVQPrintNotification* settledToast() {
        if (host_.leftMain->children().empty()) return nullptr;
        auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children().back().get());
        if (!toast) return nullptr;
        toast->slideInCountdown = 0;
        toast->visibility = ovu::Overlapping;
        // Its place, kept when the stack of toasts is arranged again.
        toast->homeTop = toast->homeLeft = 12;
        toast->margin.top = 12;
        toast->margin.left = 12;
        return toast;
    }

    std::unique_ptr<ovu::FtglBufferFont> font_;
    std::unique_ptr<ovu::Module> toastModule_;
    bool ready_ = false;
    bool shared_ = false;
};

}  // namespace pptest

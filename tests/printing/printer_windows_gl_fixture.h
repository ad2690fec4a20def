#pragma once
// The printer windows fixture on the test X display: real native windows, the built icons, the
// DejaVu (or Liberation) face for the labels and a connected printer "Kelm-A1".
#include "kvq_build_paths.h"
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "gl_display.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/widgets/text_label.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "printer_windows_fixture.h"
#include "x11_video.h"

namespace pwtest {

class PrinterWindowsOnScreen : public PrinterWindowsTest {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(kvqInitVideoOnX11());
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        shared_ = true;
        PrinterWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        ovu::setNativeWindowFactory(nullptr);  // real windows
        ovu::installImageLoader(*ui_);
        // The fixture's owner has a fake id that a real window may take: give it one of its own.
        ui_->closeScreen(owner_);
        owner_ = std::make_shared<ovu::Screen>();
        owner_->setWindow(std::make_shared<ovutest::FakeWindow>(100000));
        ui_->addWindowScreen(owner_);
        host_.owner = owner_.get();
        std::string face = findSystemFont("DejaVu Sans", false, false).file;
        if (face.empty()) face = findSystemFont("Liberation Sans", false, false).file;
        ASSERT_FALSE(face.empty());
        font_ = std::make_unique<ovu::FtglBufferFont>(face.c_str());
        ovu::setDefaultLabelFont(font_.get());
        connect();
        if (HasFatalFailure()) return;
        ready_ = true;
    }
    void TearDown() override {
        for (auto& w : windows_)
            if (w->hasNativeWindow()) w->closeWindow();
        windows_.clear();
        ovu::setDefaultLabelFont(nullptr);
        if (ui_) PrinterWindowsTest::TearDown();
        if (shared_) setSharedGLContext(false);
    }
    std::string resourceFolder() const override { return KVQ_RESOURCE_DIR; }

    std::unique_ptr<ovu::FtglBufferFont> font_;
    std::vector<std::shared_ptr<ovu::Screen>> windows_;
    bool ready_ = false;
    bool shared_ = false;
};

}  // namespace pwtest

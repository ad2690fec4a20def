#pragma once
// The custom-printer window on fake native windows: the shipped layout module and language file,
// a printer manager without a link service and scripted message boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_clock.h"
#include "ovu/events.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "printing/add_custom_printer.h"
#include "printing/gcode_preview.h"
#include "printing/printer_manager.h"
#include "printing_test_util.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"

namespace acptest {

class AddCustomPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            ovu::installWidgetLibrary();
            ovu::registerBuiltinFactories();
            ovu::registerWindowClasses();
            return true;
        }();
        (void)registered;
        clock_ = std::make_unique<FakeClock>(1000);
        ui_ = std::make_unique<ovu::UIManager>();
        ui_->hooks().queryDisplay = [](ovu::DisplayInfo& d) { d = ovu::DisplayInfo{0, 1920, 1080, 1920, 1040}; };
        ui_->hooks().pumpEvents = [] {};
        ui_->updateDisplayDpi();
        ui_->setResourceFolder(resourceFolder());
        ui_->setTranslations(std::make_unique<ovu::Translations>(KVQ_SOURCE_DIR "/resources/langfile.txt", "en"));
        ovu::setNativeWindowFactory(&factory_);
        loadModule("light");
        printing::PrinterManagerOptions o;
        o.port = printing_test::freePort();
        o.dataRoot = dir_.file("data");
        o.resourceDir = dir_.path();
        o.linkServicePath = dir_.file("no-service");
        o.startPollTimer = false;
        manager_ = std::make_unique<printing::PrinterManager>(o);
        host_.printers = manager_.get();
        owner_ = std::make_shared<ovu::Screen>();
        owner_->setWindow(std::make_shared<ovutest::FakeWindow>(1));
        ui_->addWindowScreen(owner_);
        host_.owner = owner_.get();
    }
    void TearDown() override {
        for (auto& w : windows_)
            if (w->hasNativeWindow()) w->closeWindow();
        windows_.clear();
        ovu::setNativeWindowFactory(nullptr);
        manager_.reset();
        ui_.reset();
        clock_.reset();
    }
    virtual std::string resourceFolder() const { return KVQ_SOURCE_DIR "/resources"; }

    // The layout module in a theme; windows attached afterwards take their form from it.
    void loadModule(const std::string& theme) {
        module_ = std::make_unique<ovu::Module>("ui/add_custom_printer.json");
        module_->themeName = theme;
        ovu::ModuleCache cache;
        ASSERT_TRUE(module_->load(cache));
        host_.widgets = module_->maps.namedWidgets;
        theme_ = theme;
    }
    // An attached window, shown over the owner.
    std::shared_ptr<printing::AddCustomPrinter> openWindow() {
        auto w = std::make_shared<printing::AddCustomPrinter>();
        w->attach(&host_);
        w->open();
        windows_.push_back(w);
        return w;
    }
    // A press and a release on the same widget.
    void click(ovu::Widget* w) {
        ASSERT_TRUE(w);
        ui_->pressed = w->shared_from_this();
        ovu::TouchEvent press(ovu::code::Press);
        press.buttons = 1;
        press.origin = w;
        w->dispatchEvent(&press, 1);
        ovu::TouchEvent e(ovu::code::Release);
        e.buttons = 1;
        e.origin = w;
        w->dispatchEvent(&e, 1);
        ui_->pressed.reset();
    }
    static void type(ovu::TextField* f, const std::string& text) {
        ASSERT_TRUE(f);
        f->setText(text.c_str());
    }
    static void fill(printing::AddCustomPrinter& w, const std::string& name, const std::string& x,
                     const std::string& y, const std::string& z) {
        type(w.printerNameTextInput, name);
        type(w.widthTextInput, x);
        type(w.heightTextInput, y);
        type(w.depthTextInput, z);
    }
    std::string printerList() const {
        std::ifstream in(manager_->printerStorePath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir dir_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
    ovutest::FakeWindowFactory factory_;
    std::unique_ptr<ovu::Module> module_;
    std::unique_ptr<printing::PrinterManager> manager_;
    printing::FixedPreviewHost host_;
    std::shared_ptr<ovu::Screen> owner_;
    std::vector<std::shared_ptr<ovu::Screen>> windows_;
    std::string theme_;
};

}  // namespace acptest

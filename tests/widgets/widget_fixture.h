#pragma once
// Headless widget fixture: a runtime on a fake clock, a small language table, the test font
// as the labels' default font, and widgets read from JSON snippets.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "fake_clock.h"
#include "ovu/file_reader.h"
#include "ovu/screen.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/widget_library.h"
#include "ovu_fixture.h"
#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_label.h"
#include "test_font.h"

namespace widgettest {

class WidgetTest : public ::testing::Test {
public:
    void SetUp() override {
        clock_ = std::make_unique<FakeClock>(1000);
        ui_ = std::make_unique<ovu::UIManager>();
        ui_->hooks().queryDisplay = [](ovu::DisplayInfo& d) { d = ovu::DisplayInfo{0, 1920, 1080, 1920, 1040}; };
        ui_->hooks().pumpEvents = [] {};
        ui_->updateDisplayDpi();
        auto t = std::make_unique<ovu::Translations>();
        t->loadText("key\ten\tde\n"
                    "save\tSave\tSpeichern\n"
                    "open\tOpen\tÖffnen\n");
        t->setLanguageCode("en");
        ui_->setTranslations(std::move(t));
        ovu::setDefaultLabelFont(&font_);
    }
    void TearDown() override {
        ovu::setDefaultLabelFont(nullptr);
        ui_.reset();
        clock_.reset();
    }

    // A screen on a fake window, current and holding the keyboard focus.
    std::shared_ptr<ovu::Screen> addFocusScreen(uint32_t windowId) {
        auto s = std::make_shared<ovu::Screen>();
        s->setWindow(std::make_shared<ovutest::FakeWindow>(windowId));
        ui_->addWindowScreen(s);
        EXPECT_TRUE(ui_->makeScreenCurrent(s.get()));
        ui_->setFocusScreen(s);
        return s;
    }
    // The widget library's classes behind the built-in names (once per process).
    static void registerWidgetClasses() {
        static const bool registered = [] {
            ovu::installWidgetLibrary();
            ovu::registerBuiltinFactories();
            return true;
        }();
        (void)registered;
    }

    // Reads a widget's properties from a JSON object.
    template <class W>
    void read(W& w, const std::string& json) {
        rapidjson::Document doc;
        doc.Parse(json.c_str());
        ASSERT_FALSE(doc.HasParseError()) << json;
        ovu::ModuleMaps maps;
        ovu::OvuFileReader r(&doc, &maps, nullptr);
        w.readProperties(r);
    }

    TestFont font_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
};

}  // namespace widgettest

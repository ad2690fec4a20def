// The settings window under real X input (xdotool): a layer height typed on the first page and
// duplicated as "Fine" through the name dialog (confirmed with Return) lands in the drop-down and on disk, and the
// window shows "Fine" with that value when it is opened again; a hand-edited profile the slicer
// would refuse is refused on saving with the setting named and sliced nowhere.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_display.h"
#include "keyboard_focus.h"
#include "ovu/font_catalogue.h"
#include "ovu/font_ftgl.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "platform/gfx.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"
#include "printing/gcode_preview.h"
#include "printing/print_settings.h"
#include "print_settings_fixture.h"
#include "run_process.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

class SettingsWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        setenv("LP_NUM_THREADS", "0", 0);
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        ovu::installWidgetLibrary();
        ovu::initToolkit(KVQ_RESOURCE_DIR);
        ovu::registerWindowClasses();
        ui_ = ovu::UIManager::instance();
        ovu::installImageLoader(*ui_);
        ui_->translations().setLanguageCode("en");
        const std::string face = findSystemFont("DejaVu Sans", false, false).file;
        font_ = std::make_unique<ovu::FtglBufferFont>(face.c_str());
        ovu::setDefaultLabelFont(face.empty() ? nullptr : font_.get());
        ASSERT_TRUE(module_.load(cache_));
        host_.widgets = module_.maps.namedWidgets;
        host_.folder = dir_.file("data");
        window_ = std::make_shared<AdvancedPrintSettings>(KVQ_RESOURCE_DIR, dir_.file("data"));
        window_->attach(&host_);
        show();
    }
    void TearDown() override {
        if (ui_) ui_->closePopup();
        if (window_) window_->closeWindow();
        window_.reset();
        ovu::setDefaultLabelFont(nullptr);
        font_.reset();
        if (ui_) ovu::shutdownToolkit();
        setSharedGLContext(false);
        SDL_Quit();
    }
    // As the design screen shows the window.
    void show() {
        window_->createWindow();
        ASSERT_NE(window_->window(), nullptr);
        ui_->addWindowScreen(window_);
        window_->showWindow();
        ASSERT_TRUE(ui_->makeScreenCurrent(window_.get()));
        pumpUntil([] { return false; }, 300);  // let the window map
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(window_->window()->nativeHandle()));
        ASSERT_EQ(xdo({"windowmove", "--sync", xid_, "40", "40"}), 0);
        focusKeyboard();
    }
    void focusKeyboard() {
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid_}), 0);
        ui_->setFocusedWindow(window_->window()->id());
        ASSERT_TRUE(waitForSdlKeyboardFocus(window_->window()->id(), [&] { ui_->processEvents(); })) << state();
    }
    bool pumpUntil(const std::function<bool()>& done, int ms = 4000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            ui_->render(false);
            if (done()) return true;
        }
        return done();
    }
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    // A click in the middle of a widget where it was drawn.
    void clickOn(const ovu::Widget* w) {
        ASSERT_NE(w, nullptr);
        const int x = static_cast<int>(w->drawnX + w->width / 2), y = static_cast<int>(w->drawnY + w->height / 2);
        ASSERT_EQ(xdo({"mousemove", "--window", xid_, std::to_string(x), std::to_string(y), "click", "1"}), 0);
        pumpUntil([] { return false; }, 150);
    }
    // What the window was doing, for a step that did not happen.
    std::string state() {
        const auto& f = window_->focusedWidget;
        return std::string(hasSdlKeyboardFocus(window_->window()->id()) ? "" : "SDL gives the window no keyboard, ") +
               "focus on " + (f ? f->name + " at " + std::to_string(f->drawnX) + "," + std::to_string(f->drawnY) : "nothing") +
               (ui_->openPopup() ? ", a popup open" : "") + ", window geometry " +
               runProcess({"xdotool", "getwindowgeometry", xid_}).out;
    }
    // Clicks into a number field, selects what it holds and types text over it.
    void retype(ovu::NumberField* field, const std::string& text) {
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->input, nullptr);
        // The field takes the focus from nothing, so that a click that lands elsewhere on a busy
        // machine (the window still moving, a drop-down opened instead) is seen and made again.
        const auto focused = [&] { return window_->focusedWidget.get() == field->input; };
        for (int attempt = 0; attempt < 3 && !focused(); ++attempt) {
            ui_->closePopup();
            ui_->setFocus(nullptr);
            clickOn(field->input);
            if (!pumpUntil(focused, 2000)) std::fprintf(stderr, "a click missed the field: %s\n", state().c_str());
        }
        ASSERT_TRUE(focused()) << state();
        ASSERT_EQ(xdo({"key", "--window", xid_, "ctrl+a"}), 0);
        type(text);
        // On a busy machine the keys are still queued when the next click goes out.
        ASSERT_TRUE(pumpUntil([&] { return field->input->getText() == text; }))
            << field->input->getText() << "; " << state();
    }
    void type(const std::string& text) {
        ASSERT_EQ(xdo({"type", "--window", xid_, "--delay", "20", text}), 0);
        pumpUntil([] { return false; }, 100);
    }

    TempDir dir_;
    ovu::UIManager* ui_ = nullptr;
    std::unique_ptr<ovu::FtglBufferFont> font_;
    ovu::Module module_{"ui/print_settings.json"};
    ovu::ModuleCache cache_;
    FixedPreviewHost host_;
    std::shared_ptr<AdvancedPrintSettings> window_;
    std::string xid_;
};

TEST_F(SettingsWindowInput, TypedLayerHeightSavedAsFineComesBackOnReopening) {
    ovu::NumberField* height = window_->field("layerHeight");
    retype(height, "0.12");
    clickOn(window_->duplicateProfileButton.get());  // the field commits as it loses the focus
    ASSERT_TRUE(pumpUntil([&] { return window_->overlay() != nullptr; }));
    type("Fine");
    ASSERT_EQ(xdo({"key", "--window", xid_, "Return"}), 0);  // Return is the dialog's OK
    ASSERT_TRUE(pumpUntil([&] { return window_->profilesManager->profileByName("Fine") != nullptr; }));
    double stored = 0;
    EXPECT_TRUE(window_->profilesManager->profileByName("Fine")->number({"resolution", "layer_height"}, stored));
    EXPECT_DOUBLE_EQ(stored, static_cast<double>(0.12f));
    auto selected = window_->profileDropDown->getSelectedItem();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->name, "Fine");
    EXPECT_NE(readFileOrEmpty(dir_.file("data/customProfiles/Fine.json")).find("0.11999999731779099"), std::string::npos);

    clickOn(window_->cancelButton.get());
    ASSERT_TRUE(pumpUntil([&] { return !window_->hasNativeWindow(); }));
    height->setValue(0.3f);  // whatever the field held, opening loads the profile again
    show();
    EXPECT_EQ(window_->currentProfileName, "Fine");
    EXPECT_FLOAT_EQ(window_->field("layerHeight")->value, 0.12f);
}

// A custom profile file whose print speed lies under the slicer's least, as a hand edit leaves it
// (no field of the window sets it).
class SettingsWindowInputHandEdited : public SettingsWindowInput {
protected:
    void SetUp() override {
        PrintProfile edited("Hand edited", readFileOrEmpty(KVQ_RESOURCE_DIR "/cura json files/default/Standard (PLA).json"));
        ASSERT_TRUE(edited.setNumber({"speed", "speed_print"}, 0.05));
        std::filesystem::create_directories(dir_.file("data/customProfiles"));
        writeFileOrDie(file(), edited.toJsonText());
        SettingsWindowInput::SetUp();
    }
    std::string file() const { return dir_.file("data/customProfiles/Hand edited.json"); }
};

// Saving it from the window with a typed layer height is refused with the setting named; the file
// keeps what it held and no new slice is asked for.
TEST_F(SettingsWindowInputHandEdited, SavingAProfileTheSlicerRefusesNamesTheSettingAndSlicesNothing) {
    ASSERT_TRUE(window_->profileDropDown->selectItem("Hand edited"));
    window_->refreshFromSelection(false);
    pumpUntil([] { return false; }, 150);
    const std::string before = readFileOrEmpty(file());
    apstest::RecordingPanel panel;
    PrintPanelsManager::instance()->setCurrentPanel(&panel);
    ovu::NumberField* height = window_->field("layerHeight");
    retype(height, "0.15");
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    clickOn(window_->saveButton.get());  // the field commits as it loses the focus
    ASSERT_TRUE(pumpUntil([&] { return !boxes.shown().empty(); })) << state();
    PrintPanelsManager::instance()->setCurrentPanel(nullptr);
    EXPECT_FLOAT_EQ(height->value, 0.15f);
    EXPECT_NE(boxes.shown()[0].message.find("Print Speed (speed_print) is 0.05; the slicer accepts no less than 0.1."),
              std::string::npos)
        << boxes.shown()[0].message;
    EXPECT_EQ(readFileOrEmpty(file()), before);
    double stored = 0;
    EXPECT_TRUE(window_->profilesManager->profileByName("Hand edited")->number({"resolution", "layer_height"}, stored));
    EXPECT_EQ(stored, 0.2);
    EXPECT_TRUE(panel.calls.empty()) << panel.calls.front();
}

}  // namespace

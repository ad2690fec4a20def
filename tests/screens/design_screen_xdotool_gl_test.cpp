// The shown main window driven through the X input path: the drawn menu bar by keyboard and a
// menu shortcut.
#include "kvq_build_paths.h"
#include <chrono>
#include <fstream>
#include <functional>

#include "design_screen_fixture.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/text_field.h"
#include "printing/print_profiles.h"
#include "printing/print_settings.h"
#include "recording_document.h"
#include "run_process.h"
#include "view/scene_editor.h"

namespace {

class DesignScreenXdotool : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
        // The print profiles ship beside the program, not beside the test.
        screen_->advancedPrintSettings =
            std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/profiles");
        screen_->init(cache_, {}, nullptr);
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ui.addWindowScreen(screen_);
        ASSERT_TRUE(ui.makeScreenCurrent(screen_.get()));
        screen_->startupStep = 3;  // straight to the main window, the first-run slides seen before
        std::ofstream(screen_->localDataFolder() + "/ViewStartupSlideShow.txt").flush();
        screen_->runStartupSequence();
        frame();
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(screen_->window()->nativeHandle()));
        pumpUntil([] { return false; }, 300);  // let the window map
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid_}), 0);
        ui.setFocusedWindow(screen_->window()->id());
    }
    void frame() {
        ovu::UIManager::instance()->processEvents();
        screen_->relayoutScreen();
        ovu::UIManager::instance()->render(true);
    }
    bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            if (done()) return true;
        }
        return done();
    }
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    int key(const std::string& k) { return xdo({"key", "--window", xid_, k}); }
    // Gives a shown window the X and the toolkit's keyboard focus.
    void focus(ovu::Screen& s, std::string& xid) {
        ASSERT_NE(s.window(), nullptr);
        pumpUntil([] { return false; }, 300);  // let the window map
        xid = std::to_string(reinterpret_cast<uintptr_t>(s.window()->nativeHandle()));
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid}), 0);
        ovu::UIManager::instance()->setFocusedWindow(s.window()->id());
        ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(&s));
    }
    // File > "3DPrintSettings" by keyboard: the bar, File opened on "New", then the tenth row below it.
    void openPrintSettingsFromTheFileMenu() {
        auto bar = screen_->menuBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(key("F10"), 0);
        ASSERT_TRUE(pumpUntil([&] { return bar->keyboardActive(); }));
        ASSERT_EQ(key("Down"), 0);
        ASSERT_TRUE(pumpUntil([&] { return bar->openIndex() == 0; }));
        for (int i = 0; i < 7; ++i) ASSERT_EQ(key("Down"), 0);  // "Open recovered" and the selection saves are disabled
        ASSERT_EQ(key("Return"), 0);
        ASSERT_TRUE(pumpUntil([&] { return screen_->advancedPrintSettings->hasNativeWindow(); }));
    }
    // A click in the middle of a widget where it was drawn in the window xid.
    void clickOn(const std::string& xid, const ovu::Widget* w) {
        ASSERT_NE(w, nullptr);
        const int x = static_cast<int>(w->drawnX + w->width / 2), y = static_cast<int>(w->drawnY + w->height / 2);
        ASSERT_EQ(xdo({"mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click", "1"}), 0);
        pumpUntil([] { return false; }, 150);
    }
    void type(const std::string& xid, const std::string& text) {
        ASSERT_EQ(xdo({"type", "--window", xid, "--delay", "20", text}), 0);
        pumpUntil([] { return false; }, 100);
    }
    std::string xid_;
};

}  // namespace

TEST_F(DesignScreenXdotool, F10AndArrowsChooseTheTopViewingAngle) {
    auto bar = screen_->menuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(key("F10"), 0);
    ASSERT_TRUE(pumpUntil([&] { return bar->keyboardActive(); }));
    ASSERT_EQ(key("Right"), 0);
    ASSERT_EQ(key("Right"), 0);
    ASSERT_TRUE(pumpUntil([&] { return bar->highlighted() == 2; }));  // View
    // Down opens View on its first live row (the design view is already shown): the print preview,
    // then the store, then the viewing angles.
    ASSERT_EQ(key("Down"), 0);
    ASSERT_TRUE(pumpUntil([&] { return bar->openIndex() == 2; }));
    ASSERT_EQ(key("Down"), 0);
    ASSERT_EQ(key("Down"), 0);
    ASSERT_EQ(key("Return"), 0);
    ASSERT_TRUE(pumpUntil([] { return ovu::UIManager::instance()->openPopup() != nullptr; }));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(key("Down"), 0);  // Front, Right, Back, Left, Top
    ASSERT_EQ(key("Return"), 0);
    SceneEditor* editor = screen_->canvas->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return editor->camera.currentPreset == 5; }));
    EXPECT_TRUE(screen_->viewingAngleMenu->isItemChecked("Top"));
}

TEST_F(DesignScreenXdotool, CtrlZReachesUndo) {
    auto d = std::make_unique<RecordingDocument>();
    RecordingDocument* doc = d.get();
    screen_->setDocumentCommands(std::move(d));
    ASSERT_EQ(key("ctrl+z"), 0);
    EXPECT_TRUE(pumpUntil([&] { return !doc->calls.empty(); }));
    ASSERT_FALSE(doc->calls.empty());
    EXPECT_EQ(doc->calls.front(), "undo");
}

TEST_F(DesignScreenXdotool, CtrlQTakesTheQuitRoutine) {
    int installs = 0;
    screen_->installPendingFonts = [&] { ++installs; };
    ASSERT_EQ(key("ctrl+q"), 0);
    EXPECT_TRUE(pumpUntil([] { return ovu::UIManager::instance()->quitRequested(); }));
    EXPECT_EQ(installs, 1);
}

TEST_F(DesignScreenXdotool, PrintSettingsFromTheFileMenuKeepATypedLayerHeightAsFine) {
    openPrintSettingsFromTheFileMenu();
    auto settings = screen_->advancedPrintSettings;
    std::string xid;
    focus(*settings, xid);
    ovu::NumberField* height = settings->field("layerHeight");
    ASSERT_NE(height, nullptr);
    ASSERT_NE(height->input, nullptr);
    clickOn(xid, height->input);
    ASSERT_EQ(xdo({"key", "--window", xid, "ctrl+a"}), 0);
    type(xid, "0.12");
    clickOn(xid, settings->duplicateProfileButton.get());  // the field commits as it loses the focus
    ASSERT_TRUE(pumpUntil([&] { return settings->overlay() != nullptr; }));
    type(xid, "Fine");
    EXPECT_FLOAT_EQ(height->value, 0.12f);
    ASSERT_EQ(xdo({"key", "--window", xid, "Return"}), 0);  // Return is the name dialog's OK
    ASSERT_TRUE(pumpUntil([&] { return settings->profilesManager->profileByName("Fine") != nullptr; }));
    double stored = 0;
    EXPECT_TRUE(settings->profilesManager->profileByName("Fine")->number({"resolution", "layer_height"}, stored));
    EXPECT_DOUBLE_EQ(stored, static_cast<double>(0.12f));
    auto selected = settings->profileDropDown->getSelectedItem();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->name, "Fine");
    clickOn(xid, settings->cancelButton.get());
    ASSERT_TRUE(pumpUntil([&] { return !settings->hasNativeWindow(); }));

    // Opened again from the menu, the window shows "Fine" with the typed value.
    height->setValue(0.3f);
    focus(*screen_, xid_);
    openPrintSettingsFromTheFileMenu();
    EXPECT_EQ(settings->currentProfileName, "Fine");
    EXPECT_FLOAT_EQ(settings->field("layerHeight")->value, 0.12f);
}


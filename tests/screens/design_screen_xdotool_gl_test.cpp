// The shown main window driven through the X input path: the drawn menu bar by keyboard and a
// menu shortcut.
#include <chrono>
#include <functional>

#include "design_screen_fixture.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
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
        build();
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ui.addWindowScreen(screen_);
        ASSERT_TRUE(ui.makeScreenCurrent(screen_.get()));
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

// The real X input path: xdotool drives a mapped window and SDL hands the input to widgets.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu_gl_fixture.h"
#include "run_process.h"

using namespace ovu;

namespace {
std::vector<std::string> g_events;
// Turns a numeric event code into four characters, lowest byte first, so 0x44434241 would read
// "ABCD". Text events also carry their text after a colon, and the cast to TextEvent is made for
// that code only.
void rec(Event* e) {
    const uint32_t c = static_cast<uint32_t>(e->code);
    std::string tag(4, ' ');
    for (int i = 0; i < 4; ++i) tag[i] = static_cast<char>((c >> (8 * i)) & 0xFF);
    if (e->code == code::TextInput) tag += ":" + static_cast<TextEvent*>(e)->text;
    g_events.push_back(tag);
}
// Writes the item's text and the code as a number, so a chosen Save item appears as "Save:0". An
// opening menu adds a second entry that tells whether a popup was already open at that moment.
void menuRec(MenuEvent* e) {
    g_events.push_back(static_cast<PopupMenuItem*>(e->current)->text + ":" + std::to_string(e->code));
    if (e->code == code::WillOpen) {
        // The drop-down must not exist yet when code 3 arrives.
        auto* ui = UIManager::instance();
        g_events.push_back(ui->openPopup() ? "popup-open" : "no-popup");
    }
}
// Finds an entry anywhere in the list, whatever the order, so a test must clear the list before
// waiting for the same entry again.
bool has(const std::string& s) {
    return std::find(g_events.begin(), g_events.end(), s) != g_events.end();
}
}  // namespace

class XInput : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        // A return or skip inside the base SetUp does not end this one, so the flag is needed to
        // stop before the window is used.
        if (!ready_) return;
        // Without the tool the tests are skipped rather than failed.
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        g_events.clear();
        auto file = std::make_shared<PopupMenu>();
        file->text = "File";
        save_ = std::make_shared<PopupMenuItem>();
        save_->text = "Save";
        save_->parseShortcut("Ctrl+S");
        save_->addHandler(code::Activate, menuRec, nullptr);
        file->addItem(save_);
        file->addHandler(code::WillOpen, menuRec, nullptr);
        auto root = std::make_shared<PopupMenu>();
        root->addItem(file);
        screen_->setWindowMenu(root);
        button_ = std::make_shared<Widget>();
        button_->widthValue = 60;
        button_->heightValue = 30;
        button_->margin.left = 20;
        button_->margin.top = 20;
        for (int32_t c : {code::Press, code::Release, code::Click, code::DoubleClick}) button_->handlers().add(c, rec, nullptr);
        screen_->addChild(button_);
        screen_->handlers().add(code::TextInput, rec, nullptr);
        // One layout and one render give the widgets their drawn positions before input arrives.
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        win_->show();
        // xdotool takes the X window id as decimal text.
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(win_->nativeHandle()));
        // The condition is never true, so this pumps for the full 300 ms.
        pumpUntil([] { return false; }, 300);  // let the window map
        // With --sync the tool returns only after the change has taken effect.
        ASSERT_EQ(runProcess({"xdotool", "windowmove", "--sync", xid_, "40", "40"}).exitStatus, 0);
        ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", xid_}).exitStatus, 0);
        // Sets the toolkit's focused window directly, without waiting for SDL's own focus event to
        // be pumped.
        ui_->setFocusedWindow(win_->id());
    }
    // Pumps events (the screen is redrawn for hit testing) until done() or the time runs out.
    bool pumpUntil(const std::function<bool()>& done, int ms = 3000) {
        // The steady clock is not moved by changes to the system time, so the limit stays true. A
        // condition that never comes true ends in false after ms milliseconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            screen_->relayoutScreen();
            screen_->render(Point2{}, 1.f);
            if (done()) return true;
        }
        return done();
    }
    // Takes the arguments by value because it puts the program's name in front. Returns the exit
    // status, 0 meaning that the input was sent, not that a widget has received it yet.
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    std::shared_ptr<Widget> button_;
    std::shared_ptr<PopupMenuItem> save_;
    std::string xid_;
};

TEST_F(XInput, ClicksDoubleClicksAndTypedText) {
    // The button lies 20 px below the 24 px menu bar.
    ASSERT_EQ(xdo({"mousemove", "--window", xid_, "40", "60", "click", "1"}), 0);
    EXPECT_TRUE(pumpUntil([] { return has("cOUC"); }));
    g_events.clear();
    // The pointer still stands on the button, so two clicks 60 ms apart are enough without another
    // move.
    ASSERT_EQ(xdo({"click", "--repeat", "2", "--delay", "60", "1"}), 0);
    EXPECT_TRUE(pumpUntil([] { return has("_OUC"); }));
    g_events.clear();
    ASSERT_EQ(xdo({"type", "--window", xid_, "hi"}), 0);
    // Typed characters arrive as separate text events, one for "h" and one for "i".
    EXPECT_TRUE(pumpUntil([] { return has("UEXT:h") && has("UEXT:i"); }));
}

TEST_F(XInput, MenuBarByPointerAndKeyboard) {
    // (10, 10) lies within the 24 px menu bar, on its first entry, File.
    ASSERT_EQ(xdo({"mousemove", "--window", xid_, "10", "10", "click", "1"}), 0);
    ASSERT_TRUE(pumpUntil([] { return has("File:3"); }));
    // Needs no wait of its own: the handler writes this entry right after "File:3".
    EXPECT_TRUE(has("no-popup"));
    auto drop = screen_->menuBar()->dropDown();
    ASSERT_TRUE(drop);
    auto row = drop->children()[0];
    // The row's drawn position is known because pumpUntil renders before it tests its condition.
    // The offsets put the pointer inside the row.
    ASSERT_EQ(xdo({"mousemove", "--window", xid_, std::to_string(static_cast<int>(row->drawnX) + 10),
                   std::to_string(static_cast<int>(row->drawnY) + 8), "click", "1"}),
              0);
    ASSERT_TRUE(pumpUntil([] { return has("Save:0"); }));
    // Drops the "Save:0" left by the click, which would otherwise satisfy the wait for the
    // shortcut.
    g_events.clear();
    ASSERT_EQ(xdo({"key", "--window", xid_, "ctrl+s"}), 0);
    EXPECT_TRUE(pumpUntil([] { return has("Save:0"); }));  // the same item through its shortcut

    auto bar = screen_->menuBar();
    ASSERT_EQ(xdo({"key", "--window", xid_, "F10"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return bar->keyboardActive(); }));
    EXPECT_EQ(bar->highlighted(), 0);
    // F10 alone only highlights File; Down then opens its menu.
    ASSERT_EQ(xdo({"key", "--window", xid_, "Down"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return bar->openIndex() == 0; }));
    // Sent twice because a drop-down is open on top of the keyboard mode that has to end.
    ASSERT_EQ(xdo({"key", "--window", xid_, "Escape", "Escape"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return !bar->keyboardActive(); }));
}

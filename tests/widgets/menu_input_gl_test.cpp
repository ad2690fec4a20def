// The drawn menus under real X input: xdotool clicks the menu bar and a context menu on a
// mapped demo screen, and each choice arrives as exactly one menu event (code 0) or none.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_display.h"
#include "ovu/container.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/screen.h"
#include "ovu/sdl_window.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"
#include "run_process.h"

using namespace ovu;

namespace {

// A log in order of arrival: "text:code" for each event handled, plus a marker after each code 3
// saying whether a popup existed at that moment. Tests compare the whole list when order matters.
std::vector<std::string> g_events;

// This handler is attached to menus as well as to items; the cast holds for both because a
// PopupMenu is itself a PopupMenuItem, as its use inside the bar's item list shows.
void menuEvent(MenuEvent* e) {
    g_events.push_back(static_cast<PopupMenuItem*>(e->current)->text + ":" + std::to_string(e->code));
    // Code 3 comes before the drop-down exists, so before it is drawn.
    if (e->code == code::WillOpen) g_events.push_back(UIManager::instance()->openPopup() ? "popup-open" : "no-popup");
}

long count(const std::string& s) {
    return std::count(g_events.begin(), g_events.end(), s);
}

// Counts choices of whatever item by the ":0" ending, so "Undo:0" counts and "Edit:3" does not.
// The length test comes first because size() - 2 would wrap around on a shorter string.
long chosen() {
    return std::count_if(g_events.begin(), g_events.end(),
                         [](const std::string& s) { return s.size() > 2 && s.compare(s.size() - 2, 2, ":0") == 0; });
}

// A disabled item gets the Activate handler too, so a command wrongly sent by a grayed row would
// appear in the log.
std::shared_ptr<PopupMenuItem> item(const char* text, const char* key = nullptr, bool enabled = true) {
    auto i = std::make_shared<PopupMenuItem>();
    i->text = text;
    i->name = text;
    if (key) i->parseShortcut(key);
    i->enabled = enabled;
    i->addHandler(code::Activate, menuEvent, nullptr);
    return i;
}

std::shared_ptr<PopupMenu> menu(const char* text, std::initializer_list<std::shared_ptr<PopupMenuItem>> items) {
    auto m = std::make_shared<PopupMenu>();
    m->text = text;
    for (auto& i : items) m->addItem(i);
    if (*text) m->addHandler(code::WillOpen, menuEvent, nullptr);  // the bar's drop-downs
    return m;
}

// Drives a real mapped window with xdotool, so a click passes through the X server and SDL before
// UIManager sees it. Tests therefore pump events until a result appears, and pump some more before
// claiming that nothing further arrived.
class MenuInput : public ::testing::Test {
protected:
    static constexpr int kW = 320, kH = 240;

    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        // This variable sets the thread count of Mesa's software renderer and has to be set before
        // a GL context exists. The last argument, 0, keeps a value that the environment already
        // has.
        setenv("LP_NUM_THREADS", "0", 0);
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        ui_ = std::make_unique<UIManager>();
        text_ = std::make_unique<FreeTypeUiText>();
        // The renderer is passed as a raw pointer; text_ keeps ownership and must outlive its use,
        // which TearDown sees to.
        setUiTextRenderer(text_.get());
        g_events.clear();
        screen_ = std::make_shared<Screen>();
        win_ = std::make_shared<SdlNativeWindow>();
        ASSERT_TRUE(win_->create("MenuInput", kW, kH, SDL_WINDOW_OPENGL, ""));
        screen_->setWindow(win_);
        screen_->widthUnit = screen_->heightUnit = UnitPx;
        screen_->widthValue = kW;
        // The menu bar takes its height out of the window, so the screen and the content below get
        // the remainder.
        screen_->heightValue = kH - kMenuBarHeight;
        ui_->addWindowScreen(screen_);
        ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
        // The outer menu is the bar itself and its entries are the drop-downs, so File has index 0
        // and Edit index 1.
        screen_->setWindowMenu(menu("", {menu("File", {item("New", "Ctrl+N"), item("Export", nullptr, false)}),
                                         menu("Edit", {item("Undo", "Ctrl+Z"), item("Redo", "Ctrl+Y")})}));
        auto content = std::make_shared<Container>();  // what a press outside a menu lands on
        content->widthValue = kW;
        content->heightValue = kH - kMenuBarHeight;
        screen_->addChild(content);
        win_->begin2d();
        frame();
        // The native handle is the X window id, which xdotool takes as decimal text.
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(win_->nativeHandle()));
        pumpUntil([] { return false; }, 300);  // let the window map
        // With --sync xdotool waits for the move or focus to take effect, which needs a mapped
        // window; hence the pumping beforehand.
        ASSERT_EQ(xdo({"windowmove", "--sync", xid_, "40", "40"}), 0);
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid_}), 0);
        ui_->setFocusedWindow(win_->id());
        ready_ = true;
    }

    // Runs after a skipped SetUp as well, so ui_ may be null. The popup closes while its manager
    // and window exist, the renderer is detached before text_ is freed, and SDL shuts down last,
    // after the window is gone.
    void TearDown() override {
        if (ui_) ui_->closePopup();
        screen_.reset();
        setUiTextRenderer(nullptr);
        ui_.reset();
        text_.reset();
        win_.reset();
        setSharedGLContext(false);
        SDL_Quit();
    }

    // Layout comes before drawing, and drawing sets the drawnX and drawnY that the tests aim their
    // clicks at.
    void frame() {
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
    }
    // Pumps events, laying out and drawing every round (hit tests use drawn places), until done()
    // or the time runs out.
    bool pumpUntil(const std::function<bool()>& done, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            frame();
            if (done()) return true;
        }
        // One last look after the deadline, so a condition met in the final round, or with no time
        // allowed, still counts.
        return done();
    }
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    // Coordinates are relative to the window and are cut to whole pixels.
    int click(float x, float y) {
        return xdo({"mousemove", "--window", xid_, std::to_string(static_cast<int>(x)),
                    std::to_string(static_cast<int>(y)), "click", "1"});
    }
    // Settles any event still on its way (a second post would arrive within these rounds).
    void settle() { pumpUntil([] { return false; }, 250); }

    std::unique_ptr<UIManager> ui_;
    std::unique_ptr<FreeTypeUiText> text_;
    std::shared_ptr<Screen> screen_;
    std::shared_ptr<SdlNativeWindow> win_;
    std::string xid_;
    // Set on the last line of SetUp, so it stays false if a step there skips or fails, and the
    // tests then return at once.
    bool ready_ = false;
};

TEST_F(MenuInput, EditOpensAfterCode3UndoOnceEscapeNothing) {
    if (!ready_) return;
    auto bar = screen_->menuBar();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->children().size(), 2u);
    const auto& edit = bar->children()[1];
    ASSERT_EQ(click(edit->drawnX + edit->width / 2, edit->drawnY + edit->height / 2), 0);
    ASSERT_TRUE(pumpUntil([&] { return bar->openIndex() == 1 && ui_->openPopup(); }));
    // The "no-popup" entry right after "Edit:3" proves the order: the menu was announced before
    // its popup existed.
    EXPECT_EQ(g_events, (std::vector<std::string>{"Edit:3", "no-popup"}));

    auto undo = bar->dropDown()->children()[0];
    ASSERT_EQ(click(undo->drawnX + 20, undo->drawnY + undo->height / 2), 0);
    ASSERT_TRUE(pumpUntil([] { return count("Undo:0") > 0; }));
    // The wait above ends at the first event, so a duplicate could still be on its way; the exact
    // count is taken only after this.
    settle();
    EXPECT_EQ(count("Undo:0"), 1);
    EXPECT_EQ(chosen(), 1);
    EXPECT_EQ(ui_->openPopup(), nullptr);

    g_events.clear();
    ASSERT_EQ(click(edit->drawnX + edit->width / 2, edit->drawnY + edit->height / 2), 0);
    ASSERT_TRUE(pumpUntil([&] { return bar->openIndex() == 1; }));
    ASSERT_EQ(xdo({"key", "--window", xid_, "Escape"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return bar->openIndex() == -1 && !ui_->openPopup(); }));
    settle();
    // Reopening logs its own pair of entries, and Escape adds nothing after them.
    EXPECT_EQ(g_events, (std::vector<std::string>{"Edit:3", "no-popup"}));
}

TEST_F(MenuInput, ContextMenuCornerOnThePointOutsideClickSendsNothing) {
    if (!ready_) return;
    auto context = menu("", {item("Copy", "Ctrl+C"), item("Paste", "Ctrl+V", false)});
    struct Case {
        // The flags say which edge of the menu sits on the point: right puts the menu to the left
        // of x, bottom puts it above y. The last two cases push against the window: at x = 30 a
        // right-aligned menu wider than 30 px would start below 0, and at x = 310 a left-aligned
        // one wider than 10 px would pass 320.
        int x, y;
        bool right, bottom;
    } cases[] = {{200, 180, true, true}, {100, 60, false, false}, {30, 40, true, true}, {310, 230, false, false}};
    for (const auto& c : cases) {
        context->popupAt(c.x, c.y, c.right, c.bottom);
        // The popup has no drawn position until a frame has been laid out and rendered.
        frame();
        auto view = ui_->openPopup();
        ASSERT_TRUE(view);
        const float left = view->drawnX, top = view->drawnY, right = left + view->width, bottom = top + view->height;
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);
        // The corner sits on the point unless that would leave the window; then it is kept inside.
        const bool fits = (c.right ? c.x - view->width : c.x + view->width) >= 0 &&
                          (c.right ? c.x : c.x + view->width) <= kW &&
                          (c.bottom ? c.y - view->height : c.y + view->height) >= 0 &&
                          (c.bottom ? c.y : c.y + view->height) <= win_->height();
        if (fits) {
            EXPECT_EQ(c.right ? right : left, c.x) << at;
            EXPECT_EQ(c.bottom ? bottom : top, c.y) << at;
        }
        EXPECT_GE(left, 0) << at;
        EXPECT_GE(top, 0) << at;
        EXPECT_LE(right, win_->width()) << at;
        EXPECT_LE(bottom, win_->height()) << at;
    }
    // Showing the menu repeatedly must leave its items in place, since the same object is opened
    // again below.
    EXPECT_FALSE(context->items().empty());

    // A click outside closes it and nothing is chosen.
    context->popupAt(200, 180, true, true);
    frame();
    auto view = ui_->openPopup();
    ASSERT_TRUE(view);
    // The menu extends left and up from (200, 180), so this point lies to the right of it.
    ASSERT_EQ(click(290, 60), 0);
    ASSERT_TRUE(pumpUntil([&] { return !ui_->openPopup(); }));
    settle();
    EXPECT_EQ(chosen(), 0);

    // The grayed row does nothing; the enabled one delivers one command.
    context->popupAt(200, 180, true, true);
    frame();
    view = ui_->openPopup();
    ASSERT_TRUE(view);
    auto rows = std::static_pointer_cast<Container>(view)->children();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(click(rows[1]->drawnX + 20, rows[1]->drawnY + rows[1]->height / 2), 0);
    settle();
    EXPECT_EQ(chosen(), 0);
    // The same view is still open: a press on a grayed row neither chooses nor closes.
    EXPECT_EQ(ui_->openPopup(), view);
    ASSERT_EQ(click(rows[0]->drawnX + 20, rows[0]->drawnY + rows[0]->height / 2), 0);
    ASSERT_TRUE(pumpUntil([] { return count("Copy:0") > 0; }));
    settle();
    // The log has not been cleared since the test began, so this total of 1 also covers the
    // outside click and the grayed row.
    EXPECT_EQ(chosen(), 1);

    // Escape closes it with no command.
    g_events.clear();
    context->popupAt(100, 60);
    frame();
    ASSERT_TRUE(ui_->openPopup());
    ASSERT_EQ(xdo({"key", "--window", xid_, "Escape"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return !ui_->openPopup(); }));
    settle();
    EXPECT_EQ(chosen(), 0);
}

}  // namespace

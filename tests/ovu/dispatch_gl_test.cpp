// SDL events pushed into a real window's queue reach widgets as toolkit events.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "ovu/menu.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

namespace {
std::vector<std::string> g_trace;

std::string tagName(int32_t c) {
    if (c == code::Activate) return "0";
    if (c == code::WillOpen) return "3";
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(c) >> (8 * i)) & 0xFF);
    return s;
}
void trace(Event* e) {
    g_trace.push_back(tagName(e->code) + "@" + static_cast<Widget*>(e->userData)->name);
}
void traceAll(Widget& w) {
    for (int32_t c : {code::Press, code::Move, code::Over, code::Off, code::Enter, code::Leave, code::Release,
                      code::DoubleClick, code::Click, code::KeyDown, code::TextInput, code::TextEditing,
                      code::FileDrop})
        w.handlers().add(c, trace, &w);
}
}  // namespace

class Dispatch : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (!ready_) return;
        g_trace.clear();
        clock_ = std::make_unique<FakeClock>(10000);
        ui_->hooks().mouseButtons = [] { return 0u; };
        screen_->name = "screen";
        screen_->layoutKind = Horizontal;
        left_ = make("left", 40, 40);
        right_ = make("right", 40, 40);
        inner_ = std::make_shared<Container>();
        inner_->name = "inner";
        inner_->widthValue = inner_->heightValue = 40;
        deep_ = make("deep", 20, 20);
        inner_->addChild(deep_);
        for (auto w : {left_, right_, std::static_pointer_cast<Widget>(inner_)}) screen_->addChild(w);
        for (Widget* w : {static_cast<Widget*>(screen_.get()), left_.get(), right_.get(),
                          static_cast<Widget*>(inner_.get()), deep_.get()})
            traceAll(*w);
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        id_ = win_->id();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    std::shared_ptr<Widget> make(const char* n, float w, float h) {
        auto x = std::make_shared<Widget>();
        x->name = n;
        x->widthValue = w;
        x->heightValue = h;
        return x;
    }
    void button(bool down, int x, int y, uint8_t clicks = 1, uint32_t window = 0) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window ? window : id_;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        send(e);
    }
    void move(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id_;
        e.motion.x = x;
        e.motion.y = y;
        send(e);
    }
    void key(SDL_Keycode k, uint16_t mods, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id_;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mods;
        e.key.repeat = repeat;
        send(e);
    }
    void send(SDL_Event& e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ui_->processEvents();
    }
    void clearTrace() { g_trace.clear(); }

    std::unique_ptr<FakeClock> clock_;
    std::shared_ptr<Widget> left_, right_, deep_;
    std::shared_ptr<Container> inner_;
    uint32_t id_ = 0;
};

TEST_F(Dispatch, PressReleaseClickAndDoubleClick) {
    move(10, 10);
    clearTrace();
    button(true, 10, 10);
    button(false, 10, 10);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"TOUC@left", "TOUC@screen", "ZOUC@left", "ZOUC@screen", "cOUC@left",
                                                 "cOUC@screen"}));
    clearTrace();
    button(true, 10, 10, 2);
    button(false, 10, 10, 2);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"TOUC@left", "TOUC@screen", "ZOUC@left", "ZOUC@screen", "_OUC@left",
                                                 "_OUC@screen", "cOUC@left", "cOUC@screen"}));
    clearTrace();
    button(true, 10, 10);
    button(false, 50, 10);  // released over another widget: no click
    for (const auto& t : g_trace) EXPECT_EQ(t.find("cOUC"), std::string::npos) << t;
}

// A click that lands on a container (beside its children, or on one that takes no touches for
// them) reaches that container and its ancestors only: never a child away from the pointer,
// hidden or disabled.
TEST_F(Dispatch, AClickOnAContainerReachesNoneOfItsChildren) {
    struct Case {
        const char* what;
        bool childrenTouch;
        int x, y;
    };
    for (const Case& c : {Case{"beside its child", true, 110, 30}, Case{"taking no touches for it", false, 85, 5}}) {
        for (Visibility v : {Visible, Hidden, Collapsed}) {
            for (bool enabled : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + ", child visibility " + std::to_string(v) +
                             (enabled ? ", enabled" : ", disabled"));
                inner_->childrenTouch = c.childrenTouch;
                deep_->visibility = v;
                deep_->enabled = enabled;
                move(c.x, c.y);
                clearTrace();
                button(true, c.x, c.y);
                button(false, c.x, c.y, 2);
                EXPECT_EQ(g_trace, (std::vector<std::string>{"TOUC@inner", "TOUC@screen", "ZOUC@inner", "ZOUC@screen",
                                                             "_OUC@inner", "_OUC@screen", "cOUC@inner", "cOUC@screen"}));
            }
        }
    }
}

// A scroll panel holding the pointer gets the moves and the release outside it; its children
// under no pointer get none of them.
TEST_F(Dispatch, EventsOfACapturingContainerStayWithIt) {
    inner_->handlers().add(code::Press, [](Event* e) { static_cast<TouchEvent*>(e)->capture(); }, nullptr);
    move(110, 30);
    button(true, 110, 30);
    ASSERT_EQ(ui_->captured, inner_);
    clearTrace();
    move(10, 90);
    button(false, 10, 90);
    for (const auto& t : g_trace) EXPECT_EQ(t.find("@deep"), std::string::npos) << t;
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "UOUC@inner"), g_trace.end());
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "ZOUC@inner"), g_trace.end());
}

TEST_F(Dispatch, ConsumedPressStopsAtTheDeepestWidgetWhichStillBecomesPressed) {
    deep_->handlers().add(code::Press, [](Event* e) { e->status = kConsumed; }, nullptr);
    move(85, 5);
    clearTrace();
    button(true, 85, 5);
    EXPECT_EQ(g_trace, std::vector<std::string>{"TOUC@deep"});
    EXPECT_EQ(ui_->pressed, deep_);
}

TEST_F(Dispatch, CapturingWidgetGetsMovesOutsideAndTheFinalRelease) {
    left_->handlers().add(code::Press, [](Event* e) { static_cast<TouchEvent*>(e)->capture(); }, nullptr);
    move(10, 10);
    button(true, 10, 10);
    EXPECT_EQ(ui_->captured, left_);
    clearTrace();
    move(100, 90);
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "UOUC@left"), g_trace.end());
    clearTrace();
    button(false, 100, 90);
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "ZOUC@left"), g_trace.end());
    EXPECT_EQ(ui_->captured, nullptr);
}

TEST_F(Dispatch, HoverChainStopsAtTheCommonAncestor) {
    move(85, 5);  // over deep inside inner
    clearTrace();
    move(50, 5);  // over right
    EXPECT_EQ(g_trace, (std::vector<std::string>{"UOUC@right", "UOUC@screen", "YOUC@deep", "YOUC@inner", "WOUC@deep",
                                                 "VOUC@right", "XOUC@right"}));
}

TEST_F(Dispatch, KeysShortcutsAndText) {
    auto item = std::make_shared<PopupMenuItem>();
    item->parseShortcut("Ctrl+S");
    static int chosen;
    chosen = 0;
    item->addHandler(code::Activate, [](MenuEvent*) { ++chosen; }, nullptr);
    ui_->registerMenuItem(item);
    ui_->setFocusedWindow(id_);
    screen_->focusedWidget = left_;
    left_->handlers().add(code::KeyDown, [](Event* e) { e->defaultPrevented = true; }, nullptr);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(chosen, 0);
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "MEYB@left"), g_trace.end());
    screen_->focusedWidget.reset();
    key(SDLK_s, KMOD_RCTRL);
    EXPECT_EQ(chosen, 1);
    key(SDLK_s, KMOD_LCTRL, true);
    EXPECT_EQ(chosen, 1);  // auto-repeat fires nothing
    key(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(chosen, 1);

    screen_->focusedWidget = right_;
    clearTrace();
    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    edit.edit.windowID = id_;
    std::strcpy(edit.edit.text, "k");
    edit.edit.start = 1;
    send(edit);
    SDL_Event commit{};
    commit.type = SDL_TEXTINPUT;
    commit.text.windowID = id_;
    std::strcpy(commit.text.text, "\xea\xb0\x80");
    send(commit);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"VEXT@right", "UEXT@right"}));
}

// A key the focused widget used is used up there: the window's menu shortcut for the same key
// acts only when the widget left it. A widget that marks the key handled (as the library panel
// does for Delete, Ctrl+X, Ctrl+V and Ctrl+A) or consumed counts as having used it.
TEST_F(Dispatch, AKeyTheFocusedWidgetUsedIsNoShortcut) {
    static int chosen;
    static int used;
    auto item = std::make_shared<PopupMenuItem>();
    item->parseShortcut("Delete");
    item->addHandler(code::Activate, [](MenuEvent*) { ++chosen; }, nullptr);
    ui_->registerMenuItem(item);
    ui_->setFocusedWindow(id_);
    screen_->focusedWidget = left_;
    left_->handlers().add(code::KeyDown, [](Event* e) {
        if (used == 1) e->status = kHandled;
        if (used == 2) e->status = kConsumed;
        if (used == 3) e->defaultPrevented = true;
    }, nullptr);
    const struct {
        const char* how;
        int used;
        int shortcuts;
    } cases[] = {{"left unused", 0, 1}, {"handled", 1, 0}, {"consumed", 2, 0}, {"default prevented", 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        chosen = 0;
        used = c.used;
        key(SDLK_DELETE, 0);
        EXPECT_EQ(chosen, c.shortcuts);
        SDL_Event up{};
        up.type = SDL_KEYUP;
        up.key.windowID = id_;
        up.key.keysym.sym = SDLK_DELETE;
        send(up);
    }
}

// A widget hidden (itself or through a container) or taken out of the window never keeps the
// focus: the next key or text goes to the window, which then has no focused widget.
TEST_F(Dispatch, AHiddenOrRemovedWidgetNeverKeepsTheFocus) {
    ui_->setFocusedWindow(id_);
    struct Case {
        const char* name;
        std::function<void()> hide, restore;
    } cases[] = {{"the widget hidden", [&] { deep_->visibility &= ~kVisDrawn; }, [&] { deep_->visibility |= kVisDrawn; }},
                 {"its container hidden", [&] { inner_->visibility &= ~kVisDrawn; },
                  [&] { inner_->visibility |= kVisDrawn; }},
                 {"taken out of the window", [&] { inner_->removeChild(deep_.get()); }, [&] { inner_->addChild(deep_); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen_->focusedWidget = deep_;
        c.hide();
        clearTrace();
        key(SDLK_DELETE, 0);
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = id_;
        std::strcpy(text.text.text, "a");
        send(text);
        for (const std::string& t : g_trace) EXPECT_EQ(t.substr(t.find('@')), "@screen") << t;
        EXPECT_FALSE(g_trace.empty());
        EXPECT_EQ(screen_->focusedWidget, nullptr);
        c.restore();
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
    }
}

// A key that went down before the window got the keyboard (Return that answered the window
// before it) is not the window's: neither its auto-repeat nor the press SDL tells again at the
// focus acts there. Once released, the key's next press does.
TEST_F(Dispatch, AKeyHeldWhenTheWindowGetsTheKeyboardActsThereOnlyOncePressedAnew) {
    const auto focusGained = [&] {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        e.window.windowID = id_;
        send(e);
    };
    const auto returnKey = [&](bool down, bool repeat) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id_;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.repeat = repeat;
        send(e);
    };
    const auto presses = [] { return std::count(g_trace.begin(), g_trace.end(), "MEYB@left"); };
    screen_->focusedWidget = left_;
    focusGained();
    clearTrace();
    returnKey(true, false);
    ASSERT_EQ(presses(), 1) << "a press in the window that has the keyboard";
    focusGained();  // held on into the window that gets the keyboard now
    clearTrace();
    returnKey(true, true);
    returnKey(true, true);
    EXPECT_EQ(presses(), 0) << "the held key's auto-repeat acted";
    returnKey(false, false);
    focusGained();
    returnKey(true, false);  // released before the focus: a press of its own
    EXPECT_EQ(presses(), 1) << "a press after the release did not act";
    focusGained();
    returnKey(true, false);  // held into the next focus, told again by SDL as pressed
    returnKey(true, true);
    EXPECT_EQ(presses(), 1) << "a key held at the focus acted";
    returnKey(false, false);
    clearTrace();
    returnKey(true, false);
    returnKey(true, true);
    EXPECT_EQ(presses(), 2) << "a press after the release and its auto-repeat act";
}

TEST_F(Dispatch, CloseRequestsDropsQuitAndDisabledWindows) {
    static int closeRequests;
    closeRequests = 0;
    screen_->handlers().add(code::CloseRequest, [](Event* e) {
        ++closeRequests;
        e->defaultPrevented = true;
    }, nullptr);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id_;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    send(close);
    EXPECT_TRUE(win_->exists());
    EXPECT_EQ(ui_->windowScreens().size(), 1u);

    ui_->hooks().cursorInWindow = [](NativeWindow*, int& x, int& y) {
        x = 7;
        y = 9;
        return true;
    };
    static std::vector<std::string> files;
    static int dropX;
    screen_->handlers().add(code::FileDrop, [](Event* e) {
        auto* d = static_cast<FileDropEvent*>(e);
        files = d->files;
        dropX = d->x;
    }, nullptr);
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    begin.drop.windowID = id_;
    send(begin);
    for (const char* f : {"/a.stl", "/b.obj", "/c.kvq"}) {
        SDL_Event df{};
        df.type = SDL_DROPFILE;
        df.drop.windowID = id_;
        df.drop.file = SDL_strdup(f);
        send(df);
    }
    EXPECT_TRUE(files.empty());
    SDL_Event done{};
    done.type = SDL_DROPCOMPLETE;
    done.drop.windowID = id_;
    send(done);
    EXPECT_EQ(files, (std::vector<std::string>{"/a.stl", "/b.obj", "/c.kvq"}));
    EXPECT_EQ(dropX, 7);

    EXPECT_EQ(closeRequests, 1);
    // A quit from outside (SIGTERM) asks the window to close, as its close button does.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    send(quit);
    EXPECT_EQ(closeRequests, 2);
    EXPECT_TRUE(win_->exists());
    EXPECT_FALSE(ui_->quitRequested());

    win_->setEnabled(false);
    clearTrace();
    button(true, 10, 10);
    EXPECT_TRUE(g_trace.empty());
}

// Input a window's queue still holds when the window closes reaches nothing: a second click of a
// button that acts and closes its window (a double click, a click repeated while the first one's
// work ran) acted twice, a key or text typed meanwhile went to the closed window's widgets.
TEST_F(Dispatch, InputQueuedForAWindowThatClosedReachesNothing) {
    static int acted;
    acted = 0;
    left_->handlers().add(code::Click, [](Event* e) {
        ++acted;
        static_cast<Screen*>(e->userData)->closeWindow();
    }, screen_.get());
    ui_->setFocusedWindow(id_);
    screen_->focusedWidget = left_;
    ui_->hooks().cursorInWindow = [](NativeWindow*, int& x, int& y) {
        x = y = 10;
        return true;
    };
    move(10, 10);
    clearTrace();
    // Every event is queued before the first one is taken, as when they come in one batch.
    std::vector<SDL_Event> queued;
    auto add = [&](SDL_Event e) { queued.push_back(e); };
    for (int i = 0; i < 2; ++i)
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = id_;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = e.button.y = 10;
            add(e);
        }
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.windowID = id_;
    k.key.keysym.sym = SDLK_RETURN;
    add(k);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = id_;
    std::strcpy(t.text.text, "x");
    add(t);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id_;
    wheel.wheel.y = 1;
    add(wheel);
    SDL_Event begin{}, file{}, done{};
    begin.type = SDL_DROPBEGIN;
    file.type = SDL_DROPFILE;
    done.type = SDL_DROPCOMPLETE;
    begin.drop.windowID = file.drop.windowID = done.drop.windowID = id_;
    add(begin);
    file.drop.file = SDL_strdup("/a.stl");
    add(file);
    add(done);
    for (SDL_Event& e : queued) ASSERT_EQ(SDL_PushEvent(&e), 1);
    ui_->processEvents();
    EXPECT_EQ(acted, 1);
    EXPECT_FALSE(win_->exists());
    // The first click's own events, the close among them, and nothing after it.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"TOUC@left", "TOUC@screen", "ZOUC@left", "ZOUC@screen", "cOUC@left",
                                                 "cOUC@screen"}));
}

TEST_F(Dispatch, ToolTipsFollowThePointer) {
    left_->toolTip = "tip";
    move(10, 10);
    const uint64_t due = ui_->toolTipDue();
    EXPECT_EQ(due, clock_->now() + 1000);
    clock_->advance(500);
    move(11, 10);
    EXPECT_EQ(ui_->toolTipDue(), clock_->now() + 1000);
    clock_->advance(1000);
    ui_->processEvents();
    ASSERT_TRUE(ui_->toolTip());
    EXPECT_TRUE(ui_->toolTip()->isDrawn());
    move(50, 10);  // onto a widget without a tooltip: hidden at once
    EXPECT_FALSE(ui_->toolTip()->isDrawn());
    move(11, 10);
    button(true, 11, 10);
    EXPECT_EQ(ui_->toolTipDue(), 0u);

    auto popup = make("popup", 10, 10);
    ui_->makeScreenCurrent(screen_.get());
    ui_->showPopup(popup);
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.windowID = id_;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    send(lost);
    EXPECT_EQ(ui_->openPopup(), nullptr);
}

TEST_F(Dispatch, MenuCommandsAndMessagesFromOtherThreads) {
    auto menu = std::make_shared<PopupMenu>();
    auto item = std::make_shared<PopupMenuItem>();
    menu->addItem(item);
    static std::vector<std::string> got;
    got.clear();
    item->addHandler(code::Activate, [](MenuEvent* e) { got.push_back("item" + std::to_string(e->phase)); }, nullptr);
    ui_->registerMenuItem(item);
    ui_->postMenuCommand(id_, static_cast<uint32_t>(item->identifier()));
    ui_->processEvents();
    EXPECT_EQ(got, std::vector<std::string>{"item1"});

    struct Seen {
        std::thread::id thread;
        std::vector<uint8_t> bytes;
        int count = 0;
    };
    static Seen seen;
    seen = {};
    ui_->setMessageHook([](const NativeMessage& m, void*) {
        seen.thread = std::this_thread::get_id();
        seen.bytes = m.data;
        ++seen.count;
    }, nullptr);
    std::thread([] {
        NativeMessage m;
        m.message = kMessageCopyData;
        m.dwData = 0x6E65704F;
        m.data = {'i', 'd', '|', '/', 'x', 0};
        m.cbData = 6;
        UIManager::postNativeMessage(std::move(m));
    }).join();
    ui_->processEvents();
    ui_->processEvents();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.bytes, (std::vector<uint8_t>{'i', 'd', '|', '/', 'x', 0}));
}

// Every window that blocks its owner is modal in the same way: while a window owned by the main
// window (or one owned by that) is shown, or a box owned by no window is up, no menu shortcut or
// menu command acts, whichever window the key went to. A close request from outside goes through
// over a dialog (the owner asks about unsaved work) but not over a box waiting for its answer.
// A dialog owned by no window that blocks nothing (a modeless question) leaves the main window
// its keys, but a key it takes itself is no shortcut.
TEST_F(Dispatch, NoShortcutMenuCommandOrCloseActsBehindAModalWindow) {
    auto item = std::make_shared<PopupMenuItem>();
    item->parseShortcut("Ctrl+N");
    static int chosen, closeRequests;
    chosen = closeRequests = 0;
    item->addHandler(code::Activate, [](MenuEvent*) { ++chosen; }, nullptr);
    ui_->registerMenuItem(item);
    screen_->handlers().add(code::CloseRequest, [](Event* e) {
        ++closeRequests;
        e->defaultPrevented = true;
    }, nullptr);
    auto window = [&](const char* title, Screen* owner, std::shared_ptr<SdlNativeWindow>& native) {
        auto s = std::make_shared<Screen>();
        native = std::make_shared<SdlNativeWindow>();
        EXPECT_TRUE(native->create(title, 60, 40, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
        s->setWindow(native);
        if (owner) s->setParent(owner);
        ui_->addWindowScreen(s);
        return s;
    };
    std::shared_ptr<SdlNativeWindow> dialogWin, innerWin, boxWin, modelessWin;
    auto dialog = window("dialog", screen_.get(), dialogWin);
    auto inner = window("inner", dialog.get(), innerWin);
    auto box = window("box", nullptr, boxWin);
    auto modeless = window("modeless", nullptr, modelessWin);
    modeless->dialogKeys = true;
    auto keyTo = [&](uint32_t id) {
        ui_->setFocusedWindow(id);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.keysym.sym = SDLK_n;
        e.key.keysym.mod = KMOD_LCTRL;
        send(e);
        e.type = SDL_KEYUP;
        send(e);
    };
    // A key to the main window and to each window shown (a box's window is one of them), a menu
    // command from the main window's menu bar and its close button.
    auto everyInput = [&] {
        keyTo(id_);
        for (auto& s : {dialog, inner, box, modeless})
            if (s->isWindowShown()) keyTo(s->window()->id());
        ui_->postMenuCommand(id_, static_cast<uint32_t>(item->identifier()));
        ui_->processEvents();
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = id_;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        send(close);
    };
    struct State {
        const char* name;
        bool dialog, inner, box, modeless;
    } states[] = {{"nothing over the main window", false, false, false, false},
                  {"a dialog", true, false, false, false},
                  {"a dialog over a dialog", true, true, false, false},
                  {"a box owned by no window", false, false, true, false},
                  {"a box over a dialog", true, false, true, false},
                  {"a modeless dialog owned by no window", false, false, false, true},
                  {"a dialog and a modeless one", true, false, false, true}};
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        chosen = closeRequests = 0;
        if (st.modeless) modeless->showWindow();
        if (st.dialog) dialog->showWindow();
        if (st.inner) inner->showWindow();
        if (st.box) {
            box->showWindow();
            ui_->setModalWindow(box);
        }
        everyInput();
        const bool free = !st.dialog && !st.box;
        // Free, the key to the main window and the menu command act.
        EXPECT_EQ(chosen, free ? 2 : 0);
        EXPECT_EQ(closeRequests, st.box ? 0 : 1);
        EXPECT_EQ(ui_->takesInput(screen_.get()), free);
        EXPECT_EQ(ui_->windowOver(screen_.get()), free ? nullptr : st.box ? box : st.inner ? inner : dialog);
        ui_->setModalWindow(nullptr);
        for (auto& s : {box, inner, dialog, modeless}) s->hideWindow();
        screen_->activateWindow();
    }
}

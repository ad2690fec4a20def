// The drawn window menu: presses open drop-downs after code 3, rows choose items through the
// same command path as shortcuts, F10 and the arrows work the bar; and the demo screenshot.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/menu_popup.h"
#include "ovu_gl_fixture.h"
#include "run_process.h"

using namespace ovu;

namespace {
std::vector<std::string> g_menuTrace;
void menuTrace(MenuEvent* e) {
    g_menuTrace.push_back(static_cast<PopupMenuItem*>(e->current)->text + ":" + std::to_string(e->code));
}
std::shared_ptr<PopupMenuItem> item(const char* text, const char* key) {
    auto i = std::make_shared<PopupMenuItem>();
    i->text = text;
    if (key) i->parseShortcut(key);
    i->addHandler(code::Activate, menuTrace, nullptr);
    return i;
}
}  // namespace

class MenuBarTest : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (!ready_) return;
        clock_ = std::make_unique<FakeClock>(5000);
        g_menuTrace.clear();
        auto file = std::make_shared<PopupMenu>();
        file->text = "File";
        save_ = item("Save", "Ctrl+S");
        file->addItem(item("New", "Ctrl+N"));
        file->addItem(save_);
        file->addHandler(code::WillOpen, menuTrace, nullptr);
        auto edit = std::make_shared<PopupMenu>();
        edit->text = "Edit";
        edit->addItem(item("Undo", "Ctrl+Z"));
        edit->addHandler(code::WillOpen, menuTrace, nullptr);
        auto root = std::make_shared<PopupMenu>();
        root->addItem(file);
        root->addItem(edit);
        screen_->setWindowMenu(root);
        screen_->menuBarHeight = kMenuBarHeight;
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        ui_->setFocusedWindow(win_->id());
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void send(SDL_Event& e) {
        e.button.windowID = win_->id();  // same offset in every event kind used here
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ui_->processEvents();
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
    }
    void click(int x, int y) {
        for (Uint32 t : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = t;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            send(e);
        }
    }
    void key(SDL_Keycode k, uint16_t mods = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mods;
        send(e);
    }
    // Room for a menu and its submenu side by side.
    void wider() {
        win_->resize(kWide, kH);
        screen_->relayoutScreen();
    }
    static constexpr int kWide = 400;
    std::unique_ptr<FakeClock> clock_;
    std::shared_ptr<PopupMenuItem> save_;
};

TEST_F(MenuBarTest, ClickOpensAfterCode3AndARowSendsTheShortcutsCommand) {
    auto bar = screen_->menuBar();
    ASSERT_TRUE(bar);
    click(5, 5);  // "File" (the first title starts at x 0)
    EXPECT_EQ(g_menuTrace, std::vector<std::string>{"File:3"});
    ASSERT_TRUE(bar->dropDown());
    EXPECT_EQ(ui_->openPopup(), bar->dropDown());
    auto rowSave = bar->dropDown()->children()[1];
    click(static_cast<int>(rowSave->drawnX) + 5, static_cast<int>(rowSave->drawnY) + 5);
    ui_->processEvents();  // the command arrives as the toolkit's user event
    EXPECT_EQ(g_menuTrace, (std::vector<std::string>{"File:3", "Save:0"}));
    EXPECT_EQ(ui_->openPopup(), nullptr);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(g_menuTrace.back(), "Save:0");
    EXPECT_EQ(g_menuTrace.size(), 3u);
}

TEST_F(MenuBarTest, KeyboardEntersMovesOpensAndLeaves) {
    auto bar = screen_->menuBar();
    key(SDLK_F10);
    EXPECT_TRUE(bar->keyboardActive());
    EXPECT_EQ(bar->highlighted(), 0);
    key(SDLK_RIGHT);
    EXPECT_EQ(bar->highlighted(), 1);
    key(SDLK_DOWN);
    EXPECT_EQ(bar->openIndex(), 1);
    EXPECT_EQ(g_menuTrace, std::vector<std::string>{"Edit:3"});
    key(SDLK_RETURN);
    ui_->processEvents();
    EXPECT_EQ(g_menuTrace.back(), "Undo:0");
    EXPECT_FALSE(bar->keyboardActive());
    key(SDLK_F10);
    key(SDLK_DOWN);
    key(SDLK_ESCAPE);
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_TRUE(bar->keyboardActive());
    key(SDLK_ESCAPE);
    EXPECT_FALSE(bar->keyboardActive());
}

// While the bar holds the keyboard or a drop-down is open, every key stays with it: a key it does
// not use reaches neither the window's own key handlers nor a menu shortcut.
TEST_F(MenuBarTest, AnOpenMenuTakesEveryKey) {
    auto bar = screen_->menuBar();
    static int behind;
    behind = 0;
    screen_->handlers().add(code::KeyDown, [](Event*) { ++behind; }, nullptr);
    // A focused widget that takes Delete (as the 3D view deletes the selection) and sees every key.
    auto view = std::make_shared<Widget>();
    view->widthValue = view->heightValue = 20;
    view->handlers().add(code::KeyDown, [](Event* e) {
        ++behind;
        if (static_cast<KeyboardEvent*>(e)->key == SDLK_DELETE) e->status = kConsumed;
    }, nullptr);
    screen_->addChild(view);
    screen_->relayoutScreen();
    struct State {
        const char* name;
        std::function<void()> enter;
    } states[] = {{"the bar armed by F10", [&] { key(SDLK_F10); }},
                  {"a menu opened by keys", [&] { key(SDLK_F10); key(SDLK_DOWN); }},
                  {"a menu opened by a click", [&] { click(5, 5); }}};
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        ui_->setFocus(nullptr);
        st.enter();
        ui_->setFocus(view);
        for (auto [k, mods] : {std::pair<SDL_Keycode, uint16_t>{SDLK_DELETE, 0}, {SDLK_a, KMOD_LCTRL},
                               {SDLK_s, KMOD_LCTRL}, {SDLK_w, KMOD_LCTRL}, {SDLK_x, 0}}) {
            g_menuTrace.clear();
            behind = 0;
            key(k, mods);
            ui_->processEvents();
            EXPECT_EQ(behind, 0) << SDL_GetKeyName(k);
            EXPECT_TRUE(g_menuTrace.empty()) << SDL_GetKeyName(k);
        }
        key(SDLK_ESCAPE);
        key(SDLK_ESCAPE);
        ASSERT_FALSE(bar->keyboardActive());
        ASSERT_EQ(bar->openIndex(), -1);
    }
    // Closed, the same keys reach the window again.
    ui_->setFocus(view);
    behind = 0;
    key(SDLK_DELETE);
    EXPECT_EQ(behind, 1);
    EXPECT_EQ(screen_->focusedWidget, view);
}

// Alt with a letter opens no menu and leaves none highlighted; Alt alone still arms the bar.
TEST_F(MenuBarTest, AltWithALetterArmsNoMenu) {
    auto bar = screen_->menuBar();
    for (SDL_Keycode letter : {SDLK_e, SDLK_f, SDLK_q}) {
        SCOPED_TRACE(SDL_GetKeyName(letter));
        key(SDLK_LALT, KMOD_LALT);
        key(letter, KMOD_LALT);
        EXPECT_FALSE(bar->keyboardActive());
        EXPECT_EQ(bar->highlighted(), -1);
        EXPECT_EQ(bar->openIndex(), -1);
        // The next Down or Return opens nothing and chooses nothing.
        g_menuTrace.clear();
        key(SDLK_DOWN);
        key(SDLK_RETURN);
        ui_->processEvents();
        EXPECT_TRUE(g_menuTrace.empty());
    }
    key(SDLK_LALT, KMOD_LALT);
    EXPECT_TRUE(bar->keyboardActive());
    EXPECT_EQ(bar->highlighted(), 0);
}

TEST_F(MenuBarTest, ArrowsSkipSeparatorsAndGrayedRows) {
    auto file = std::static_pointer_cast<PopupMenu>(screen_->windowMenu()->items()[0]);
    auto sep = item("-", nullptr);
    auto off = item("Export", nullptr);
    off->enabled = false;
    file->removeAllItems();
    for (auto& i : {item("New", "Ctrl+N"), sep, off, item("Close", nullptr)}) file->addItem(i);
    screen_->relayoutScreen();
    auto bar = screen_->menuBar();
    click(5, 5);  // opened by the pointer: the arrows take it over
    ASSERT_EQ(bar->openIndex(), 0);
    auto rows = bar->dropDown()->children();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_LT(rows[1]->height, rows[0]->height);  // the separator is a thin row
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    ui_->processEvents();
    EXPECT_EQ(g_menuTrace.back(), "Close:0");
    key(SDLK_UP);  // enters the bar by keyboard again only through F10 or Alt
    click(5, 5);
    key(SDLK_UP);
    key(SDLK_UP);
    key(SDLK_RETURN);
    ui_->processEvents();
    EXPECT_EQ(g_menuTrace.back(), "New:0");
    click(5, 5);
    ASSERT_EQ(bar->openIndex(), 0);
    const size_t before = g_menuTrace.size();
    key(SDLK_ESCAPE);  // a pointer-opened drop-down closes at once, nothing chosen
    ui_->processEvents();
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_FALSE(bar->keyboardActive());
    EXPECT_EQ(g_menuTrace.size(), before);
}

// The pointer opens a submenu by hovering its row and keeps the drop-down beside it; the keyboard
// puts the submenu in the drop-down's place, so the arrows move on in it.
TEST_F(MenuBarTest, SubmenusOpenOnHoverBesideTheirMenu) {
    wider();
    auto recent = std::make_shared<PopupMenu>();
    recent->text = "Open recent";
    recent->addItem(item("a.kvq", nullptr));
    recent->addItem(item("b.kvq", nullptr));
    auto file = std::make_shared<PopupMenu>();
    file->text = "File";
    file->addItem(item("New", nullptr));
    file->addItem(recent);
    file->addItem(item("Close", nullptr));
    auto root = std::make_shared<PopupMenu>();
    root->addItem(file);
    screen_->setWindowMenu(root);
    screen_->relayoutScreen();
    auto bar = screen_->menuBar();
    auto move = [&](const std::shared_ptr<Widget>& w) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<int>(w->drawnX) + 5;
        e.motion.y = static_cast<int>(w->drawnY) + 5;
        send(e);
    };
    auto rowOf = [](const std::shared_ptr<Widget>& popup, size_t i) {
        return std::static_pointer_cast<Container>(popup)->children().at(i);
    };
    click(5, 5);
    ASSERT_TRUE(bar->dropDown());
    auto drop = bar->dropDown();
    move(rowOf(drop, 1));
    ASSERT_TRUE(ui_->openSubPopup()) << "hovering the row opens its submenu";
    EXPECT_EQ(ui_->openPopup(), drop) << "the drop-down stays open";
    EXPECT_GE(ui_->openSubPopup()->drawnX, drop->drawnX + drop->width - 1);
    move(rowOf(drop, 2));
    EXPECT_FALSE(ui_->openSubPopup()) << "another row closes it";
    move(rowOf(drop, 1));
    ASSERT_TRUE(ui_->openSubPopup());
    auto sub = ui_->openSubPopup();
    click(static_cast<int>(rowOf(drop, 1)->drawnX) + 5, static_cast<int>(rowOf(drop, 1)->drawnY) + 5);
    EXPECT_EQ(ui_->openSubPopup(), sub) << "a press on its row keeps it";
    EXPECT_EQ(ui_->openPopup(), drop);
    move(rowOf(sub, 1));
    EXPECT_EQ(ui_->openSubPopup(), sub);
    click(static_cast<int>(rowOf(sub, 1)->drawnX) + 5, static_cast<int>(rowOf(sub, 1)->drawnY) + 5);
    ui_->processEvents();
    EXPECT_EQ(g_menuTrace.back(), "b.kvq:0");
    EXPECT_FALSE(ui_->openPopup());
    EXPECT_FALSE(ui_->openSubPopup());
    // The bar forgets the drop-down closed by the submenu: one press opens File again.
    click(5, 5);
    EXPECT_EQ(bar->openIndex(), 0);
    EXPECT_EQ(ui_->openPopup(), bar->dropDown());
    click(5, 5);
    EXPECT_FALSE(ui_->openPopup());
    // The keyboard: the submenu takes the drop-down's place and the arrows reach its rows.
    key(SDLK_F10);
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    ASSERT_TRUE(ui_->openPopup());
    EXPECT_FALSE(bar->dropDown());
    EXPECT_FALSE(ui_->openSubPopup());
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    ui_->processEvents();
    EXPECT_EQ(g_menuTrace.back(), "a.kvq:0");
    EXPECT_FALSE(ui_->openPopup());
}

TEST_F(MenuBarTest, AContextMenusSubmenuOpensOnHoverAndAPressOutsideClosesBoth) {
    wider();
    auto content = std::make_shared<Container>();
    content->widthValue = kWide;
    content->heightValue = kH - kMenuBarHeight;
    screen_->addChild(content);
    auto more = std::make_shared<PopupMenu>();
    more->text = "More";
    more->addItem(item("Mirror", nullptr));
    auto menu = std::make_shared<PopupMenu>();
    menu->addItem(item("Copy", nullptr));
    menu->addItem(more);
    menu->addHandler(code::Activate, menuTrace, nullptr);
    menu->popupAt(10, 40);
    screen_->relayoutScreen();
    screen_->render(Point2{}, 1.f);
    auto popup = ui_->openPopup();
    ASSERT_TRUE(popup);
    auto row = std::static_pointer_cast<Container>(popup)->children().at(1);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<int>(row->drawnX) + 5;
    e.motion.y = static_cast<int>(row->drawnY) + 5;
    send(e);
    ASSERT_TRUE(ui_->openSubPopup());
    EXPECT_EQ(ui_->openPopup(), popup);
    click(kWide - 2, kH - 2);
    ui_->processEvents();
    EXPECT_FALSE(ui_->openPopup());
    EXPECT_FALSE(ui_->openSubPopup());
    EXPECT_TRUE(g_menuTrace.empty());
}

TEST_F(MenuBarTest, AMenuAttachedAgainLeavesOneKeyHandler) {
    const int handlers = screen_->handlers().count();
    std::weak_ptr<MenuBar> old = screen_->menuBar();
    auto root = std::make_shared<PopupMenu>();
    auto view = std::make_shared<PopupMenu>();
    view->text = "View";
    view->addItem(item("Zoom", nullptr));
    root->addItem(view);
    screen_->setWindowMenu(root);
    screen_->relayoutScreen();
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(screen_->handlers().count(), handlers);
    key(SDLK_F10);  // reaches the new bar only
    EXPECT_TRUE(screen_->menuBar()->keyboardActive());
    key(SDLK_ESCAPE);
}

TEST_F(MenuBarTest, ContextMenuDeliversOneCommandOrNone) {
    auto content = std::make_shared<Container>();  // what a press outside the menu lands on
    content->widthValue = kW;
    content->heightValue = kH - kMenuBarHeight;
    screen_->addChild(content);
    auto menu = std::make_shared<PopupMenu>();
    menu->name = "context";
    auto copy = item("Copy", "Ctrl+C");
    copy->name = "Copy";
    auto paste = item("Paste", nullptr);
    paste->name = "Paste";
    menu->addItem(copy);
    menu->addItem(paste);
    menu->addHandler(code::Activate, menuTrace, nullptr);
    menu->setItemEnabled("Paste", false);
    menu->popupAt(10, 40);
    screen_->relayoutScreen();
    screen_->render(Point2{}, 1.f);
    ASSERT_TRUE(ui_->openPopup());
    auto rows = std::static_pointer_cast<Container>(ui_->openPopup())->children();
    ASSERT_EQ(rows.size(), 2u);
    // The first row's corner sits on the point, below the menu bar.
    EXPECT_NEAR(rows[0]->drawnY, 40 + 4, 1);
    EXPECT_EQ(menuPopupRowAt(static_cast<int>(rows[1]->drawnX) + 3, static_cast<int>(rows[1]->drawnY) + 3), 1);
    // A disabled row does nothing; the enabled one delivers code 0 to the item and then the menu.
    click(static_cast<int>(rows[1]->drawnX) + 5, static_cast<int>(rows[1]->drawnY) + 5);
    ui_->processEvents();
    EXPECT_TRUE(g_menuTrace.empty());
    click(static_cast<int>(rows[0]->drawnX) + 5, static_cast<int>(rows[0]->drawnY) + 5);
    ui_->processEvents();
    EXPECT_EQ(g_menuTrace, (std::vector<std::string>{"Copy:0", ":0"}));
    EXPECT_EQ(ui_->openPopup(), nullptr);
    // A press outside closes it with no command.
    g_menuTrace.clear();
    menu->popupAt(10, 40, true, true);
    screen_->relayoutScreen();
    screen_->render(Point2{}, 1.f);
    ASSERT_TRUE(ui_->openPopup());
    click(kW - 2, kH - 2);
    ui_->processEvents();
    EXPECT_EQ(ui_->openPopup(), nullptr);
    EXPECT_TRUE(g_menuTrace.empty());
}

// The hovered row is held by the pointer routing after its popup has gone: the pointer leaving
// it later must not reach the freed popup (caught by the address-sanitizer build).
TEST_F(MenuBarTest, ARowHoveredWhenItsContextMenuClosesLetsThePointerLeave) {
    auto content = std::make_shared<Container>();
    content->widthValue = kW;
    content->heightValue = kH - kMenuBarHeight;
    screen_->addChild(content);
    auto menu = std::make_shared<PopupMenu>();
    auto copy = item("Copy", nullptr);
    copy->name = "Copy";
    menu->addItem(copy);
    menu->addItem(item("Paste", nullptr));
    menu->addHandler(code::Activate, menuTrace, nullptr);
    auto move = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        send(e);
    };
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "closed by Escape" : "closed by its command");
        g_menuTrace.clear();
        menu->popupAt(10, 40);
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        ASSERT_TRUE(ui_->openPopup());
        std::weak_ptr<Widget> popup = ui_->openPopup();
        auto row = std::static_pointer_cast<Container>(ui_->openPopup())->children()[0];
        move(static_cast<int>(row->drawnX) + 5, static_cast<int>(row->drawnY) + 5);
        ASSERT_EQ(ui_->hovered(), row);
        if (escape)
            key(SDLK_ESCAPE);
        else
            click(static_cast<int>(row->drawnX) + 5, static_cast<int>(row->drawnY) + 5);
        ui_->processEvents();
        EXPECT_EQ(ui_->openPopup(), nullptr);
        EXPECT_TRUE(popup.expired());
        const Widget* orphan = row.get();
        row.reset();
        move(kW - 2, kH - 2);  // Off reaches the orphaned row
        EXPECT_NE(ui_->hovered().get(), orphan);
        EXPECT_EQ(g_menuTrace, escape ? std::vector<std::string>{} : (std::vector<std::string>{"Copy:0", ":0"}));
    }
}

TEST(ScreenDemo, MatchesTheGoldenImage) {
    KVQ_REQUIRE_DISPLAY();
    const std::string out = ::testing::TempDir() + "screen-demo-" + std::to_string(getpid()) + ".png";
    ProcessResult r = runProcess({KVQ_BINARY_DIR "/tools/ovu-screen-demo", out}, 20000);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    SDL_Surface* a = IMG_Load(out.c_str());
    SDL_Surface* b = IMG_Load(KVQ_SOURCE_DIR "/tests/golden/screen-demo.png");
    ASSERT_TRUE(a && b);
    SDL_Surface* ca = SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_Surface* cb = SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_RGBA32, 0);
    ASSERT_EQ(ca->w, cb->w);
    ASSERT_EQ(ca->h, cb->h);
    // Tolerance: a channel may differ by 24 (text antialiasing), and at most 0.5% of pixels more.
    long off = 0;
    for (int y = 0; y < ca->h; ++y)
        for (int x = 0; x < ca->w; ++x) {
            const auto* pa = static_cast<uint8_t*>(ca->pixels) + y * ca->pitch + 4 * x;
            const auto* pb = static_cast<uint8_t*>(cb->pixels) + y * cb->pitch + 4 * x;
            for (int c = 0; c < 3; ++c)
                if (std::abs(pa[c] - pb[c]) > 24) {
                    ++off;
                    break;
                }
        }
    EXPECT_LE(off, ca->w * ca->h / 200) << off << " pixels differ";
    for (SDL_Surface* s : {a, b, ca, cb}) SDL_FreeSurface(s);
    std::remove(out.c_str());
}

// A context menu stands with its corner at the asked window point, or as near as the window lets
// it, wholly inside the window: whatever padding the screen lays its content out in, and whether
// it opens from the point rightwards or leftwards.
TEST_F(MenuBarTest, AContextMenuStandsAtItsPointInsideTheWindowWhateverTheScreensPadding) {
    wider();
    auto menu = std::make_shared<PopupMenu>();
    menu->addItem(item("Open \"a design with a long name\"", nullptr));
    menu->addItem(item("Delete", nullptr));
    const int winW = win_->width(), winH = win_->height();
    const struct {
        float padLeft, padTop;
    } paddings[] = {{0, 0}, {12, 0}, {0, 9}, {12, 9}};
    const struct {
        int x, y;
        bool alignRight;
    } points[] = {{10, 40, false}, {winW - 5, 40, false}, {10, winH - 5, false}, {winW - 1, winH - 1, false},
                  {winW - 30, 50, true}, {5, 50, true}, {0, static_cast<int>(kMenuBarHeight), false}};
    for (const auto& p : paddings) {
        screen_->padding.left = p.padLeft;
        screen_->padding.top = p.padTop;
        for (const auto& at : points) {
            SCOPED_TRACE(testing::Message() << "padding " << p.padLeft << "," << p.padTop << " point " << at.x << ","
                                            << at.y << (at.alignRight ? " leftwards" : ""));
            menu->popupAt(at.x, at.y, at.alignRight);
            screen_->relayoutScreen();
            screen_->render(Point2{}, 1.f);
            auto popup = ui_->openPopup();
            ASSERT_TRUE(popup);
            const int x = static_cast<int>(popup->drawnX), y = static_cast<int>(popup->drawnY);
            const int w = static_cast<int>(popup->width), h = static_cast<int>(popup->height);
            ASSERT_GT(w, 0);
            ASSERT_LT(w, winW);
            EXPECT_GE(x, 0);
            EXPECT_GE(y, 0);
            EXPECT_LE(x + w, winW) << "the right edge and its border are inside the window";
            EXPECT_LE(y + h, winH);
            // Where it fits, the corner is the point itself.
            const int wantX = std::clamp(at.alignRight ? at.x - w : at.x, 0, winW - w);
            const int wantY = std::clamp(at.y, 0, winH - h);
            EXPECT_EQ(x, wantX);
            EXPECT_EQ(y, wantY);
            // Every row lies inside the popup.
            for (const auto& row : std::static_pointer_cast<Container>(popup)->children())
                EXPECT_LE(row->drawnX + row->width, popup->drawnX + popup->width + 0.5f);
            ui_->closePopup();
        }
    }
    screen_->padding = Padding{};
}

// The shipped drop-down in a dialog window driven by keys through SDL's queue: Tab stops on it
// with the focus ring, arrows choose, Space opens the list, Return takes a row and Escape leaves
// the list without closing the dialog.
#include <SDL.h>

#include "log_capture.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/widget_library.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

namespace {

int g_choices = 0;
void countChoice(Event*) { ++g_choices; }

class DropDownKeys : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (!ready_) return;
        installWidgetLibrary();
        auto shipped = shippedWidget("ui/Custom_Widgets/common.json", "dropDown", &text_);
        ASSERT_TRUE(shipped);
        drop_ = std::dynamic_pointer_cast<DropDown>(shipped->cloneFromTemplate());
        ASSERT_TRUE(drop_);
        drop_->items = {"millimetres", "inches", "metres"};
        drop_->selectedItemIndex = 0;
        drop_->margin.left = drop_->margin.top = 20;
        screen_->layoutKind = Vertical;
        screen_->dialogKeys = true;
        before_ = button("before");
        screen_->addChild(before_);
        screen_->addChild(drop_);
        screen_->addChild(button("after"));
        screen_->relayoutScreen();
        ASSERT_NE(drop_->popupList, nullptr);
        drop_->popupList->handlers().add(code::Activate, countChoice, nullptr);
        g_choices = 0;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        focus.window.windowID = win_->id();
        send(focus);
        ui_->setKeyboardFocus(before_);
    }
    void TearDown() override {
        setUiTextRenderer(nullptr);
        OvuGl::TearDown();
    }
    std::shared_ptr<TextButton> button(const char* n) {
        auto b = std::make_shared<TextButton>();
        b->name = n;
        b->widthUnit = b->heightUnit = UnitPx;
        b->widthValue = 80;
        b->heightValue = 28;
        b->margin.left = b->margin.top = 20;
        return b;
    }
    void send(SDL_Event& e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ui_->processEvents();
    }
    void key(SDL_Keycode k, uint16_t mods = 0) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = win_->id();
            e.key.keysym.sym = k;
            e.key.keysym.mod = mods;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
            send(e);
        }
    }
    std::string chosen() const { return drop_->popupList->getSelectedName(); }
    // The row of pixels just above the drop-down, as the window draws it (focus ring included).
    std::vector<uint32_t> ringRow() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ui_->render(true);
        px_ = grab();
        std::vector<uint32_t> row;
        const int y = static_cast<int>(drop_->drawnY) - 2;
        for (int x = static_cast<int>(drop_->drawnX); x < static_cast<int>(drop_->drawnX + drop_->width); ++x)
            row.push_back(at(x, y));
        return row;
    }
    LogCapture quiet_;
    FreeTypeUiText text_;
    std::shared_ptr<DropDown> drop_;
    std::shared_ptr<TextButton> before_;
};

TEST_F(DropDownKeys, TabStopsOnItWithTheRingAndTheKeysChoose) {
    ASSERT_EQ(screen_->focusedWidget, before_);
    const std::vector<uint32_t> unfocused = ringRow();
    key(SDLK_TAB);
    ASSERT_EQ(screen_->focusedWidget, drop_) << "Tab walked past the drop-down";
    EXPECT_NE(ringRow(), unfocused) << "no focus ring around the drop-down";

    // Closed: the arrows choose at once, each choice announced; the ends stay put.
    key(SDLK_DOWN);
    EXPECT_EQ(chosen(), "inches");
    key(SDLK_UP);
    key(SDLK_UP);
    EXPECT_EQ(chosen(), "millimetres");
    EXPECT_EQ(g_choices, 2);

    // Open: the arrows and Tab walk the rows (the keys stay in the open list), Escape leaves the
    // list as it was and the dialog open.
    key(SDLK_SPACE);
    ASSERT_TRUE(drop_->popupOpen()) << "Space did not open the list";
    key(SDLK_DOWN);
    key(SDLK_TAB);
    EXPECT_TRUE(drop_->popupOpen()) << "Tab closed the open list";
    EXPECT_EQ(screen_->focusedWidget, drop_) << "Tab walked on from the open list";
    key(SDLK_ESCAPE);
    EXPECT_FALSE(drop_->popupOpen());
    EXPECT_TRUE(win_->exists()) << "Escape in the open list closed the dialog";
    EXPECT_EQ(chosen(), "millimetres");
    EXPECT_EQ(g_choices, 2);

    // Return takes the row walked to (Tab a step as Down, Shift+Tab back as Up).
    key(SDLK_SPACE);
    key(SDLK_DOWN);
    key(SDLK_TAB, KMOD_LSHIFT);
    key(SDLK_TAB);
    key(SDLK_TAB);
    key(SDLK_RETURN);
    EXPECT_FALSE(drop_->popupOpen());
    EXPECT_EQ(chosen(), "metres");
    EXPECT_EQ(g_choices, 3);
    EXPECT_TRUE(win_->exists());

    key(SDLK_TAB);
    ASSERT_NE(screen_->focusedWidget, nullptr);
    EXPECT_EQ(screen_->focusedWidget->name, "after");
}

// Opened by a click while another control had the keyboard, the list answers the keys as one
// opened by Space: Escape closes the list only, the arrows walk it, Return takes the row.
TEST_F(DropDownKeys, AListOpenedByAClickAnswersEscapeArrowsAndReturn) {
    ui_->hooks().mouseButtons = [] { return 0u; };
    auto click = [&] {
        const int x = static_cast<int>(drop_->drawnX + drop_->width / 2), y = static_cast<int>(drop_->drawnY + drop_->height / 2);
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = win_->id();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            send(e);
        }
    };
    ui_->render(true);
    click();
    ASSERT_TRUE(drop_->popupOpen()) << "the click did not open the list";
    key(SDLK_ESCAPE);
    EXPECT_FALSE(drop_->popupOpen());
    ASSERT_TRUE(win_->exists()) << "Escape in the list opened by a click closed the dialog";
    EXPECT_EQ(chosen(), "millimetres");

    click();
    ASSERT_TRUE(drop_->popupOpen());
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_UP);
    key(SDLK_RETURN);
    EXPECT_FALSE(drop_->popupOpen());
    EXPECT_TRUE(win_->exists()) << "Return in the list pressed the dialog's button";
    EXPECT_EQ(chosen(), "inches");
    EXPECT_EQ(g_choices, 1);
}

}  // namespace

// The keys every dialog answers, driven through the toolkit's real key path (SDL key events to a
// window): a seeded random walk of Tab, Shift+Tab, Return, Space and Escape over a modal overlay
// and over a dialog window, checked after every key against a model of the dialog.
#include <SDL.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/widget_library.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

namespace {

struct DialogModel {
    std::vector<std::shared_ptr<Widget>> all;  // every control, in document order
    std::shared_ptr<TextButton> ok, cancel, other;
    std::shared_ptr<TextField> field, notes;
    int okClicks = 0, cancelClicks = 0, otherClicks = 0;
};

void countDialogClick(Event* e) {
    if (e->phase == 1) ++*static_cast<int*>(e->userData);
}

class DialogKeys : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        installWidgetLibrary();
        ui_->setFocusedWindow(win_->id());
    }
    // A dialog column: a field, a hidden and a disabled button, a multi-line field, Cancel, a
    // plain button and the default OK.
    std::shared_ptr<Container> build(DialogModel& m) {
        auto box = std::make_shared<Container>();
        box->widthUnit = box->heightUnit = UnitPx;
        box->widthValue = kW;
        box->heightValue = kH;
        auto add = [&](std::shared_ptr<Widget> w, const char* name) {
            w->name = name;
            w->widthUnit = w->heightUnit = UnitPx;
            w->widthValue = 60;
            w->heightValue = 10;
            box->addChild(w);
            m.all.push_back(w);
            return w;
        };
        m.field = std::static_pointer_cast<TextField>(add(std::make_shared<TextField>(), "field"));
        auto hidden = add(std::make_shared<TextButton>(), "hidden");
        hidden->visibility = Collapsed;
        auto disabled = add(std::make_shared<TextButton>(), "disabled");
        disabled->setEnabled(false);
        m.notes = std::static_pointer_cast<TextField>(add(std::make_shared<TextField>(), "notes"));
        m.notes->multiline = true;
        m.cancel = std::static_pointer_cast<TextButton>(add(std::make_shared<TextButton>(), "cancelButton"));
        m.other = std::static_pointer_cast<TextButton>(add(std::make_shared<TextButton>(), "other"));
        m.ok = std::static_pointer_cast<TextButton>(add(std::make_shared<TextButton>(), "ok"));
        m.ok->isDefault = true;
        m.ok->handlers().add(code::Click, countDialogClick, &m.okClicks);
        m.cancel->handlers().add(code::Click, countDialogClick, &m.cancelClicks);
        m.other->handlers().add(code::Click, countDialogClick, &m.otherClicks);
        return box;
    }
    void key(SDL_Keycode k, Uint16 mod) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = win_->id();
            e.key.keysym.sym = k;
            e.key.keysym.mod = mod;
            ui_->handleSdlEvent(&e);
        }
    }
    // The seeded walk; `escapeClosesWindow` for a dialog window (Escape is its close request).
    void walk(DialogModel& m, bool escapeClosesWindow, int* closeRequests) {
        const std::vector<std::shared_ptr<Widget>> reachable = {m.field, m.notes, m.cancel, m.other, m.ok};
        std::mt19937 rng(1214);
        int at = -1;  // the model's focus: an index into reachable
        int ok = 0, cancel = 0, other = 0, closes = 0;
        for (int step = 0; step < 300; ++step) {
            const int pick = static_cast<int>(rng() % 5);
            const int n = static_cast<int>(reachable.size());
            std::string what;
            switch (pick) {
                case 0:
                    what = "Tab";
                    key(SDLK_TAB, 0);
                    at = at < 0 ? 0 : (at + 1) % n;
                    break;
                case 1:
                    what = "Shift+Tab";
                    key(SDLK_TAB, KMOD_LSHIFT);
                    at = at < 0 ? n - 1 : (at + n - 1) % n;
                    break;
                case 2: {
                    what = "Return";
                    key(SDLK_RETURN, 0);
                    const Widget* f = at < 0 ? nullptr : reachable[static_cast<size_t>(at)].get();
                    if (f == m.cancel.get()) ++cancel;
                    else if (f == m.other.get()) ++other;
                    else if (f != m.notes.get()) ++ok;  // a multi-line field keeps its Return
                    break;
                }
                case 3: {
                    what = "Space";
                    key(SDLK_SPACE, 0);
                    const Widget* f = at < 0 ? nullptr : reachable[static_cast<size_t>(at)].get();
                    if (f == m.cancel.get()) ++cancel;
                    else if (f == m.other.get()) ++other;
                    else if (f == m.ok.get()) ++ok;
                    break;
                }
                default:
                    what = "Escape";
                    key(SDLK_ESCAPE, 0);
                    if (escapeClosesWindow) ++closes;
                    else ++cancel;
                    break;
            }
            SCOPED_TRACE("step " + std::to_string(step) + " " + what);
            const std::shared_ptr<Widget> expected = at < 0 ? nullptr : reachable[static_cast<size_t>(at)];
            ASSERT_EQ(screen_->focusedWidget, expected) << "focus on "
                                                        << (screen_->focusedWidget ? screen_->focusedWidget->name : "none");
            ASSERT_EQ(ui_->focusRingShown(), expected != nullptr);
            ASSERT_EQ(m.okClicks, ok);
            ASSERT_EQ(m.cancelClicks, cancel);
            ASSERT_EQ(m.otherClicks, other);
            if (closeRequests) ASSERT_EQ(*closeRequests, closes);
        }
    }
};

int g_dialogKeysCloseRequests = 0;
void onDialogKeysClose(Event* e) {
    ++g_dialogKeysCloseRequests;
    e->defaultPrevented = true;  // the window stays for the next keys
}

TEST_F(DialogKeys, AModalOverlayAnswersTabReturnSpaceAndEscape) {
    DialogModel m;
    screen_->showModalOverlay(build(m), true);
    screen_->relayoutScreen();
    walk(m, false, nullptr);
}

TEST_F(DialogKeys, ADialogWindowAnswersTheSameKeysAndEscapeAsksItToClose) {
    DialogModel m;
    screen_->addChild(build(m));
    screen_->dialogKeys = true;
    screen_->relayoutScreen();
    g_dialogKeysCloseRequests = 0;
    screen_->handlers().add(code::CloseRequest, onDialogKeysClose, nullptr);
    walk(m, true, &g_dialogKeysCloseRequests);
}

// A window that is no dialog: Escape only takes the focus back from its control, and Return
// takes a default button only from a field of the form around it (a side panel's sign-in), never
// with nothing focused.
TEST_F(DialogKeys, AWindowThatIsNoDialogLeavesTheKeysAloneButAFormFieldsReturn) {
    DialogModel m;
    screen_->addChild(build(m));
    screen_->relayoutScreen();
    key(SDLK_RETURN, 0);
    EXPECT_EQ(m.okClicks, 0) << "Return with nothing focused pressed the default";
    key(SDLK_TAB, 0);
    EXPECT_EQ(screen_->focusedWidget, m.field);
    key(SDLK_RETURN, 0);
    EXPECT_EQ(m.okClicks, 1) << "Return in the form's field did not press its default";
    key(SDLK_ESCAPE, 0);
    EXPECT_EQ(screen_->focusedWidget, nullptr);
    key(SDLK_RETURN, 0);
    EXPECT_EQ(m.okClicks, 1);
    EXPECT_EQ(m.cancelClicks, 0);
}

}  // namespace

namespace {

// A dialog that opens with a text field as its first control gives that field the focus, so what
// is typed at once goes there; one whose first control is a button leaves the focus alone.
TEST_F(DialogKeys, ADialogOpeningWithATextFieldFirstGivesItTheFocus) {
    DialogModel m;
    screen_->showModalOverlay(build(m), true);
    screen_->relayoutScreen();
    ui_->announceOpenedDialog(*screen_);  // as the frame that first draws it does
    EXPECT_EQ(screen_->focusedWidget, m.field) << "the field first in the dialog has no focus";
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = win_->id();
    std::strcpy(e.text.text, "ab");
    ui_->handleSdlEvent(&e);
    EXPECT_EQ(m.field->getText(), "ab");
    ui_->setFocus(nullptr);
    screen_->closeOverlay();

    DialogModel later;
    auto box = build(later);
    for (const auto& f : {later.field, later.notes}) {
        box->removeChild(f.get());
        box->addChild(f);  // a button first now
    }
    screen_->showModalOverlay(box, true);
    screen_->relayoutScreen();
    ui_->announceOpenedDialog(*screen_);
    EXPECT_EQ(screen_->focusedWidget, nullptr);
}

}  // namespace

// Where the native message box cannot be shown, the toolkit's own box asks the same question in a
// real window modal over the asking one, answered from the keyboard, the pointer or a close.
#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "log_capture.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/message_box_window.h"
#include "ovu/widgets/text_label.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

namespace {

using Step = std::function<void(UIManager&, MessageBoxWindow&)>;

// Sends the press and the release straight to the manager, addressed to the box's window, so the
// result does not depend on which window has the display's keyboard.
void key(UIManager& ui, MessageBoxWindow& box, SDL_Keycode k, Uint16 mod = 0) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = box.window()->id();
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        ui.handleSdlEvent(&e);
    }
}

// The key is captured by value because the step runs later, from inside the message box's wait.
Step press(SDL_Keycode k, Uint16 mod = 0) {
    return [k, mod](UIManager& ui, MessageBoxWindow& box) { key(ui, box, k, mod); };
}

// The owner's id comes from the first entry of windowScreens(), so this relies on the owner
// staying ahead of the box there.
Step closeWindow(bool theBox) {
    return [theBox](UIManager& ui, MessageBoxWindow& box) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = theBox ? box.window()->id() : ui.windowScreens().begin()->first;
        ui.handleSdlEvent(&e);
    };
}

// One question: the low four bits of flags choose the buttons, steps are played in order, and
// answer is the expected result, which is 0 for OK, 1 for Cancel, 2 for Yes and 3 for No.
struct Case {
    const char* name;
    uint32_t flags;
    std::vector<Step> steps;
    int answer;
};

// Asking blocks until there is an answer, so the test cannot act after the call. Instead the
// pumpEvents hook, called during the wait, records what the box looks like on its first round and
// plays one scripted step on each later round.
class MessageBoxFallback : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before ui_ and screen_ are used.
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("KVQ_NATIVE_MESSAGE_BOX", "0", 1);
        installMessageBoxFallback();
        setUiTextRenderer(&text_);
        ui_->setTranslations(std::make_unique<Translations>(KVQ_SOURCE_DIR "/resources/langfile.txt", "en"));
        screen_->setWindowTitleText("Owner");
        ui_->hooks().pumpEvents = [this] {
            SDL_Event e;
            while (SDL_PollEvent(&e)) ui_->handleSdlEvent(&e);
            // Null when no modal window is up or when it is of another class; the hook then does
            // no more than deliver events.
            auto box = std::dynamic_pointer_cast<MessageBoxWindow>(ui_->modalWindow());
            if (!box) return;
            if (!seen_) {
                seen_ = true;
                // These values are sampled while the box is up, because by the time ask() returns
                // the box is gone and the owner is enabled again.
                shownMapped_ = !box->window()->isHidden();
                ownerDisabled_ = !win_->isEnabled();
                title_ = SDL_GetWindowTitle(static_cast<SDL_Window*>(box->window()->sdlWindow()));
                message_ = box->messageLabel()->shownText();
                for (const auto& b : box->buttons()) labels_ += b->shownText() + "|";
                return;  // drawn once before the first answer
            }
            if (steps_.empty()) {
                stuck_ = true;
                // Chooses the last button and sets stuck_, so a script that runs out becomes a
                // reported failure.
                box->choose(box->buttons().size() - 1);  // a script that does not answer must not hang
                return;
            }
            Step s = steps_.front();
            // The step leaves the queue before it runs, so if handling it pumps events again, the
            // next round does not repeat it. The local box pointer keeps the object alive even
            // when the step closes it.
            steps_.pop_front();
            s(*ui_, *box);
        };
    }
    // Undoes the process-wide settings, which would otherwise reach later tests, and detaches
    // text_ before it is destroyed.
    void TearDown() override {
        unsetenv("KVQ_NATIVE_MESSAGE_BOX");
        platform::setFallbackMessageBoxProvider(nullptr);
        setUiTextRenderer(nullptr);
        OvuGl::TearDown();
    }
    int ask(uint32_t flags, std::vector<Step> steps) {
        steps_.assign(steps.begin(), steps.end());
        seen_ = stuck_ = false;
        labels_.clear();
        return ui_->showMessageBox(flags, "Save the changes to cube.kvq?", "Korvanelle 3D");
    }
    FreeTypeUiText text_;
    std::deque<Step> steps_;
    bool seen_ = false, stuck_ = false, shownMapped_ = false, ownerDisabled_ = false;
    std::string title_, message_, labels_;
};

// Answers by pointer are checked with real clicks in the program-level question runs: scripted
// pointer events here are answered differently depending on where the display's real pointer is.
TEST_F(MessageBoxFallback, AnswersFromKeysAndClosesAsTheNativeBoxWould) {
    LogCapture log;
    // With 0x23 the buttons are Yes, No and Cancel and the focus starts on Yes: Return gives 2,
    // one Tab moves to No and gives 3, and two Rights reach Cancel and give 1. With 0x21,
    // Shift+Tab from OK wraps to Cancel, so 1. In the last case the owner's close request leaves
    // the box up, and the following Tab and Return still answer 3.
    const std::vector<Case> cases = {
        {"Return presses the first button", 0x23, {press(SDLK_RETURN)}, 2},
        {"Space presses it too", 0x23, {press(SDLK_SPACE)}, 2},
        {"Tab then Return", 0x23, {press(SDLK_TAB), press(SDLK_RETURN)}, 3},
        {"Right twice then keypad Enter", 0x23, {press(SDLK_RIGHT), press(SDLK_RIGHT), press(SDLK_KP_ENTER)}, 1},
        {"Shift+Tab wraps to the last", 0x21, {press(SDLK_TAB, KMOD_LSHIFT), press(SDLK_RETURN)}, 1},
        {"Left wraps too", 0x22, {press(SDLK_LEFT), press(SDLK_RETURN)}, 3},
        {"Escape cancels", 0x23, {press(SDLK_ESCAPE)}, 1},
        {"Escape says No without Cancel", 0x22, {press(SDLK_ESCAPE)}, 3},
        {"Escape on a message is OK", 0x10, {press(SDLK_ESCAPE)}, 0},
        {"closing the box cancels", 0x23, {closeWindow(true)}, 1},
        {"closing the owner waits for the box", 0x23, {closeWindow(false), press(SDLK_TAB), press(SDLK_RETURN)}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.flags, c.steps), c.answer) << c.name;
        EXPECT_FALSE(stuck_) << c.name;
        EXPECT_TRUE(seen_ && shownMapped_) << c.name << ": no box was shown";
        EXPECT_TRUE(ownerDisabled_) << c.name;
        EXPECT_EQ(title_, "Korvanelle 3D") << c.name;
        EXPECT_EQ(message_, "Save the changes to cube.kvq?") << c.name;
        // 0x23 & 0xF is 3, which expects three buttons; 0x10 & 0xF is 0, which expects OK alone.
        const unsigned kind = c.flags & 0xF;
        EXPECT_EQ(labels_, kind == 3 ? "Yes|No|Cancel|" : kind == 2 ? "Yes|No|" : kind == 1 ? "OK|Cancel|" : "OK|")
            << c.name;
        // The box is gone, the owner takes input again and is still the current window.
        EXPECT_EQ(ui_->modalWindow(), nullptr) << c.name;
        EXPECT_EQ(ui_->windowScreens().size(), 1u) << c.name;
        EXPECT_TRUE(win_->exists() && win_->isEnabled()) << c.name;
        EXPECT_EQ(ui_->currentScreen(), screen_) << c.name;
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

}  // namespace

/*
 * Checks how windows assembled from named templates close, show their caption and report their
 * drag area, and how dialogs answer to buttons, keys and close requests. The fixture installs a
 * fake native window factory and a template map, from which window() builds and opens a window
 * around its content. No layout runs on the hand-made parts, so tests set the positions and sizes
 * they rely on. Dialog answers are copied into globals by a plain function handler, so each case
 * resets what it reads before acting.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// Sets both the requested and the resulting size, so the widget has its dimensions without a
// layout pass.
template <class T>
std::shared_ptr<T> namedSized(const char* name, float w = 0, float h = 0) {
    auto x = std::make_shared<T>();
    x->name = name;
    x->width = x->widthValue = w;
    x->height = x->heightValue = h;
    return x;
}

void veto(Event* e) {
    e->defaultPrevented = true;
}

std::string g_result;
bool g_byClose = false;
bool g_windowAlive = false;
// The window's state is sampled inside the handler, which reveals whether the answer came before
// or after the window closed. The cast needs a dialog as the current target, so this handler may
// only be added to a KVQDialog.
void onAnswer(Event* e) {
    auto* d = static_cast<KVQDialog*>(e->current);
    g_result = d->result;
    g_byClose = d->answeredByClose;
    g_windowAlive = d->hasNativeWindow();
}

class WindowTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        setNativeWindowFactory(&factory_);
        auto look = std::make_shared<Widget>();
        look->backgroundColour = 0xff123456;
        // The keys of this map are the names under which build finds the parts, just as it finds
        // the caption and close button by their widget names.
        templates_["OWindow"] = look;
        auto bar = namedSized<Container>("captionBar", 300, 32);
        bar->addChild(namedSized<TextLabel>("caption", 200, 32));
        auto close = namedSized<Widget>("closeButton", 24, 24);
        // Puts the button at x 270 to 294 and y 4 to 28, an area the caption hit test has to leave
        // out.
        close->layoutX = close->drawnX = 270;
        close->drawnY = 4;
        bar->addChild(close);
        templates_["OWindowCaptionBar"] = bar;
        ui_->translations().loadText("key\ten\tde\nprefsTitle\tPreferences\tEinstellungen\n");
    }
    void TearDown() override {
        setNativeWindowFactory(nullptr);
        WidgetTest::TearDown();
    }
    std::shared_ptr<OWindow> window(const char* title) {
        auto w = std::make_shared<OWindow>();
        w->setWindowTitle(title);
        // A width of 0.5 with the percent unit differs from the 300 px of the caption bar
        // template, so a test can tell which of the two the bar ends up with.
        auto content = namedSized<Container>("content", 0.5f, 200);
        content->widthUnit = UnitPercent;
        w->build(templates_, content);
        w->createWindow();
        return w;
    }
    // A release on a widget after a press on pressedOn (null: a press elsewhere).
    void release(const std::shared_ptr<Widget>& on, const std::shared_ptr<Widget>& pressedOn) {
        // Stands in for the press that would normally come first; it is reset afterwards so that
        // it does not count for a later release.
        ui_->pressed = pressedOn;
        TouchEvent e(code::Release);
        e.buttons = 1;
        e.origin = on.get();
        on->dispatchEvent(&e, 1);
        ui_->pressed.reset();
    }
    ovutest::FakeWindowFactory factory_;
    std::map<std::string, std::shared_ptr<Widget>> templates_;
};

TEST_F(WindowTest, CloseButtonNeedsItsOwnPressAndHonoursAVeto) {
    auto w = window("prefsTitle");
    ASSERT_TRUE(w->hasNativeWindow());
    auto close = w->closeButton;
    release(close, nullptr);  // a press elsewhere
    EXPECT_TRUE(w->hasNativeWindow());
    w->handlers().add(code::CloseRequest, veto, nullptr);
    release(close, close);
    EXPECT_TRUE(w->hasNativeWindow());  // vetoed
    // The handler is removed by the same code and function it was added with, after which the same
    // click closes the window.
    w->handlers().remove(code::CloseRequest, veto);
    release(close, close);
    EXPECT_FALSE(w->hasNativeWindow());

    auto other = window("Plain");
    auto ok = std::make_shared<TextButton>();
    other->closeOnEvent(ok.get());
    // A window closed through closeOnEvent does not heed this veto, unlike one closed with its
    // close button.
    other->handlers().add(code::CloseRequest, veto, nullptr);
    dispatchAction(ok.get());
    EXPECT_FALSE(other->hasNativeWindow());
}

TEST_F(WindowTest, CaptionFollowsContentWidthAndLanguage) {
    auto w = window("prefsTitle");
    auto bar = w->getChild("captionBar");
    ASSERT_TRUE(bar);
    // The bar takes over both the unit and the value of the content's width, so the two stay
    // equally wide.
    EXPECT_EQ(bar->widthUnit, UnitPercent);
    EXPECT_FLOAT_EQ(bar->widthValue, 0.5f);
    EXPECT_EQ(w->backgroundColour, 0xff123456u);
    ASSERT_NE(w->caption, nullptr);
    EXPECT_EQ(w->caption->getText(), "Preferences");
    ui_->translations().setLanguageCode("de");
    // The caption keeps the translation key rather than the finished text, so it can be translated
    // again after the language changes.
    w->caption->retranslate();
    EXPECT_EQ(w->caption->getText(), "Einstellungen");
    auto plain = window("Untitled 1");
    EXPECT_EQ(plain->caption->getText(), "Untitled 1");
}

TEST_F(WindowTest, CaptionHitTestTable) {
    auto w = window("Plain");
    // Places the drag strip by hand at y 0 to 32. The lower edge is exclusive, so 31 hits and 32
    // misses, while x is not limited: -40 and 900 both hit. At x 280 the close button takes y 10,
    // but y 30 lies below it and hits again.
    w->dragArea->drawnY = 0;
    w->dragArea->height = 32;
    struct Case {
        float x, y;
        int expected;
    } cases[] = {{10, 10, 1}, {-40, 20, 1}, {900, 31, 1}, {10, 32, 0}, {280, 10, 0}, {280, 30, 1}};
    for (const auto& c : cases) EXPECT_EQ(w->captionHitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
    auto header = namedSized<Widget>("header", 300, 60);
    w->addChild(header);
    // Binding again makes the child named "header" the drag area in place of the caption bar. It
    // is 60 high, so y 50 now hits.
    w->bindCaptionBar();
    EXPECT_EQ(w->dragArea, header);
    EXPECT_EQ(w->captionHitTest(10, 50), 1);
}

class DialogWindowTest : public WindowTest {
protected:
    // The dialog finds its parts by these names, so renaming one here breaks the tests. The third
    // button is one the dialog has no text for.
    std::shared_ptr<Container> content(bool extraButton = false) {
        auto c = std::make_shared<Container>();
        auto body = namedSized<Container>("body");
        body->addChild(namedSized<TextLabel>("title", 200, 24));
        body->addChild(namedSized<TextLabel>("message"));
        c->addChild(body);
        auto buttons = namedSized<Container>("buttons");
        buttons->addChild(namedSized<TextButton>("continueButton"));
        buttons->addChild(namedSized<TextButton>("cancelButton"));
        if (extraButton) buttons->addChild(namedSized<TextButton>("retryButton"));
        c->addChild(buttons);
        return c;
    }
    void pressRelease(KVQDialog& d, const char* button) {
        // The dialog's first child is the content passed to show, and the buttons are found by
        // name inside it.
        auto* buttons = dynamic_cast<Container*>(dynamic_cast<Container*>(d.children()[0].get())->getChild("buttons").get());
        auto b = buttons->getChild(button);
        ui_->pressed = b;
        TouchEvent e(code::Release);
        e.buttons = 1;
        e.origin = b.get();
        // The event goes to the container with the button as its origin, so the dialog has to take
        // the answer from the origin.
        buttons->dispatchEvent(&e, 2);
        ui_->pressed.reset();
    }
};

TEST_F(DialogWindowTest, ButtonsAnswerWithTheirNames) {
    // The retry button shows that any button in the container answers with its own name, not only
    // the two the dialog labels.
    for (const char* b : {"continueButton", "cancelButton", "retryButton"}) {
        auto d = KVQDialog::show(content(true), nullptr, "Discard?", "continue", "cancel", nullptr);
        d->handlers().add(code::Activate, onAnswer, nullptr);
        g_result.clear();
        pressRelease(*d, b);
        EXPECT_EQ(g_result, b);
        EXPECT_FALSE(g_byClose);
        EXPECT_TRUE(g_windowAlive);  // answered before the window closes
        EXPECT_FALSE(d->hasNativeWindow());
    }
}

TEST_F(DialogWindowTest, KeysAnswerLikeTheirButtons) {
    // Escape answers as the close button does, with or without a second button (which may destroy).
    struct Case {
        int32_t key;
        bool withCancel;
        const char* result;
        bool byClose;
    } cases[] = {{13, true, "continueButton", false},         {0x40000058, true, "continueButton", false},
                 {27, true, "cancelButton", true},            {27, false, "cancelButton", true},
                 {'a', true, "", false}};
    for (const auto& c : cases) {
        auto d = KVQDialog::show(content(), nullptr, "Discard?", "continue", c.withCancel ? "cancel" : nullptr, nullptr);
        d->handlers().add(code::Activate, onAnswer, nullptr);
        g_result.clear();
        // The row before may have left this true, and the 'a' row never reaches the handler that
        // would overwrite it.
        g_byClose = false;
        // The continue button takes the keyboard when the dialog opens.
        ASSERT_EQ(d->focusedWidget.get(), d->continueButton) << c.key;
        KeyboardEvent e(code::KeyDown);
        e.key = c.key;
        d->continueButton->dispatchEvent(&e, 2);
        EXPECT_EQ(g_result, c.result) << c.key;
        EXPECT_EQ(g_byClose, c.byClose) << c.key;
        // The window stays open exactly when the key gave no answer.
        EXPECT_EQ(d->hasNativeWindow(), std::string(c.result).empty()) << c.key;
    }
}

TEST_F(DialogWindowTest, CloseRequestAnswersCancelEvenWithoutCancelButton) {
    auto extra = namedSized<Widget>("consent", 20, 20);
    auto d = KVQDialog::show(content(), "Share usage", "Help us", "ok", nullptr, extra);
    EXPECT_EQ(d->Screen::title(), "Share usage");  // the native window's title
    // Without a cancel text the button is hidden rather than removed, and a close request still
    // answers with its name.
    EXPECT_EQ(d->cancelButton->visibility, Collapsed);
    EXPECT_EQ(d->body->children().back(), extra);
    d->handlers().add(code::Activate, onAnswer, nullptr);
    // On a close request the window goes before the answer is sent, the reverse of a button press,
    // so a handler here must not count on a native window.
    WindowEvent close(code::CloseRequest);
    d->dispatchEvent(&close, 1);
    EXPECT_EQ(g_result, "cancelButton");
    EXPECT_TRUE(g_byClose);
    EXPECT_FALSE(g_windowAlive);  // closed first
}

TEST_F(DialogWindowTest, ModalRegistrationDisablesTheOwnerModelessDoesNot) {
    auto owner = std::make_shared<Screen>();
    owner->createWindow();
    ASSERT_TRUE(owner->window());
    ui_->addWindowScreen(owner);
    auto modeless = KVQDialog::show(content(), nullptr, "Keep the files?", "continue", "cancel", nullptr);
    EXPECT_TRUE(owner->window()->isEnabled());
    // As the recovered-documents window does: owner set, window created, registered again.
    auto modal = KVQDialog::show(content(), nullptr, "Discard the files?", "continue", "cancel", nullptr);
    // The owner has to be set before the dialog is registered again, because registering a dialog
    // that has an owner is what disables the owner's window.
    modal->setParent(owner.get());
    modal->createWindow();
    ui_->addWindowScreen(modal);
    EXPECT_FALSE(owner->window()->isEnabled());
    pressRelease(*modal, "cancelButton");
    EXPECT_TRUE(owner->window()->isEnabled());  // closing the dialog gives the owner back
    modeless->closeWindow();
}

TEST(DialogPlacement, CentredAndNegativeWhenLarger) {
    int x = 0, y = 0;
    // Half of 1920 - 401 is 759.5, which is cut to 759. A dialog larger than the area gets a
    // negative position, (800 - 1000) / 2 = -100, and is not moved to 0, so it stays centred.
    KVQDialog::centredPosition(1920, 1080, 401, 300, x, y);
    EXPECT_EQ(x, 759);
    EXPECT_EQ(y, 390);
    KVQDialog::centredPosition(800, 600, 1000, 700, x, y);
    EXPECT_EQ(x, -100);
    EXPECT_EQ(y, -50);
}

}  // namespace

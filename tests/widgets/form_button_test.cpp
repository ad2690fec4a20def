/*
 * Tests keyboard navigation in forms, the default button, touch releases, and the size and text
 * rules of buttons. A form test adds its items to a container, lets FormItem::buildForm link them,
 * and sends keys straight to a widget; the result is read from the screen's focused widget or from
 * a map that counts actions per button. Items added or removed after a build need another
 * buildForm before the walk takes them into account. The button tests at the end need no form:
 * they read JSON into a button and resolve its size.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ovu/container.h"
#include "ovu/screen.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/image_button.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// userData points at the fixture's map and e->current is the widget whose handler runs, so one
// function serves all the buttons. A widget not yet in the map starts at 0.
void countFormButtonAction(Event* e) {
    ++(*static_cast<std::map<Widget*, int>*>(e->userData))[e->current];
}

// A focusable item that is not a button, as a text field is.
struct PlainItem : Widget, FormItem {};

// A form of named buttons in a focus screen; every button counts its actions.
class FormTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        screen_ = addFocusScreen(7);
        form_ = std::make_shared<Container>();
        form_->width = form_->height = 400;
        screen_->addChild(form_);
    }
    // Goes into the form itself unless another container is given. The button needs a size,
    // because the Tab walk passes over an item of zero width.
    std::shared_ptr<TextButton> button(const char* name, Container* into = nullptr) {
        auto b = std::make_shared<TextButton>();
        b->name = name;
        b->width = 80;
        b->height = 28;
        b->handlers().add(code::Activate, countFormButtonAction, &actions_);
        (into ? into : form_.get())->addChild(b);
        return b;
    }
    // Bypasses the focus: the key goes to the target given, so a test that walks on has to name
    // the newly focused widget itself.
    void key(Widget* target, int32_t k, int32_t mods = 0) {
        KeyboardEvent ev(code::KeyDown);
        ev.key = k;
        ev.modifiers = mods;
        target->dispatchEvent(&ev, 1);
    }
    Widget* focused() const { return screen_->focusedWidget.get(); }

    std::shared_ptr<Screen> screen_;
    std::shared_ptr<Container> form_;
    std::map<Widget*, int> actions_;
};

// Five buttons between a and last each have a different obstacle: hidden, collapsed, zero width,
// disabled, or a hidden parent.
TEST_F(FormTest, TabSkipsWhatCannotTakeFocus) {
    auto a = button("a");
    auto hidden = button("hidden");
    hidden->visibility = Hidden;
    auto collapsed = button("collapsed");
    collapsed->visibility = Collapsed;
    auto zero = button("zero");
    zero->width = 0;
    auto disabled = button("disabled");
    disabled->setEnabled(false);
    auto sub = std::make_shared<Container>();
    // The container has a size, so its hidden state is what keeps the button inside from being
    // reached.
    sub->width = sub->height = 100;
    sub->visibility = Hidden;
    form_->addChild(sub);
    auto inside = button("inside", sub.get());
    auto last = button("last");
    FormItem::buildForm(*form_);

    ui_->setFocus(a);
    key(a.get(), 9);
    EXPECT_EQ(focused(), last.get());
    key(last.get(), 9);  // around the ring
    EXPECT_EQ(focused(), a.get());
    key(a.get(), 9, 1);  // Shift+Tab walks back
    EXPECT_EQ(focused(), last.get());

    // There is no new buildForm here: whether an item can take the focus is decided when the key
    // arrives, not when the form is linked.
    last->setEnabled(false);  // every other item skipped: the focus stays
    ui_->setFocus(a);
    key(a.get(), 9);
    EXPECT_EQ(focused(), a.get());
}

TEST_F(FormTest, ModifiedTabsDoNothingAndOneItemKeepsFocus) {
    auto a = button("a");
    auto b = button("b");
    FormItem::buildForm(*form_);
    // Ctrl, Alt, Shift+Ctrl, both Shift keys
    for (int32_t mods : {0x40, 0x100, 0x41, 0x3}) {
        // The focus is set anew for each modifier, so one failing case does not disturb the next.
        ui_->setFocus(a);
        key(a.get(), 9, mods);
        EXPECT_EQ(focused(), a.get()) << std::hex << mods;
    }
    // In a ring of two, stepping back from a wraps round to b.
    key(a.get(), 9, 0x2);  // the right Shift alone is Shift
    EXPECT_EQ(focused(), b.get());

    auto lone = std::make_shared<Container>();
    lone->width = lone->height = 100;
    form_->addChild(lone);
    auto only = button("only", lone.get());
    FormItem::buildForm(*lone);
    ui_->setFocus(only);
    key(only.get(), 9);
    EXPECT_EQ(focused(), only.get());
    // With a single item in the ring there is no next one, so the result is null instead of the
    // item itself.
    EXPECT_FALSE(FormItem::nextItem(only.get()));
}

TEST_F(FormTest, ReturnActivatesTheDefaultButtonOnce) {
    auto field = std::make_shared<PlainItem>();
    field->width = 80;
    field->height = 28;
    form_->addChild(field);
    auto other = button("other");
    auto ok = button("ok");
    ok->isDefault = true;
    FormItem::buildForm(*form_);
    // Key 13 is Return. The plain item does not act on it, so the form passes it to the button
    // marked as default.
    key(field.get(), 13);
    EXPECT_EQ(actions_[ok.get()], 1);
    auto lines = std::make_shared<TextField>();
    lines->multiline = true;
    lines->width = 80;
    lines->height = 56;
    form_->addChild(lines);
    // The text field came after the first build, so the form is built again to take it in. The
    // counts below also show that a second build does not make a button act twice.
    FormItem::buildForm(*form_);
    key(lines.get(), 13);  // a new line in the field, not the default button
    EXPECT_EQ(actions_[ok.get()], 1);
    key(other.get(), 13);  // a focused button activates itself, not the default
    EXPECT_EQ(actions_[other.get()], 1);
    EXPECT_EQ(actions_[ok.get()], 1);
    key(ok.get(), 13);
    // The default button has the focus itself; a count of 3 would mean that it had acted both as
    // the focused and as the default button.
    EXPECT_EQ(actions_[ok.get()], 2);  // its own handler only
    key(ok.get(), 32);
    EXPECT_EQ(actions_[ok.get()], 3);
    ok->setEnabled(false);
    key(ok.get(), 13);
    EXPECT_EQ(actions_[ok.get()], 3);
}

TEST_F(FormTest, RemovedItemEndsNavigationAndCopiesBelongToNoForm) {
    auto a = button("a");
    auto b = button("b");
    auto c = button("c");
    FormItem::buildForm(*form_);
    // A clone starts without a link even though its source is part of a form.
    auto copy = std::static_pointer_cast<TextButton>(a->clone());
    EXPECT_EQ(copy->link(), nullptr);
    EXPECT_NE(a->link(), nullptr);
    form_->removeChild(b.get());
    // Gives up the test's own reference, so that it does not keep the removed button alive.
    b.reset();
    ui_->setFocus(a);
    key(a.get(), 9);
    // Until the form is built again, Tab from a goes nowhere, although c is still there.
    EXPECT_EQ(focused(), a.get());
    // Building again gives fresh links and exactly one form handler per item.
    FormItem::buildForm(*form_);
    key(a.get(), 9);
    EXPECT_EQ(focused(), c.get());
}

// A release counts as an action if ui_->pressed is still the button at that moment. Events sent
// directly to the widget do not pass through the UI, so the test sets and clears that pointer by
// hand.
TEST_F(FormTest, PressReleasedOutsideSendsNothing) {
    auto b = button("b");
    b->bindTouchHandlers();
    TouchEvent press(code::Press);
    press.buttons = 1;
    b->dispatchEvent(&press, 1);
    EXPECT_EQ(press.captureWidget, b.get());
    ui_->pressed = b;
    ui_->pressed.reset();  // the pointer left the button
    TouchEvent release(code::Release);
    release.buttons = 1;
    b->dispatchEvent(&release, 1);
    EXPECT_EQ(actions_[b.get()], 0);
    ui_->pressed = b;
    TouchEvent again(code::Release);
    again.buttons = 1;
    b->dispatchEvent(&again, 1);
    EXPECT_EQ(actions_[b.get()], 1);
}

TEST_F(FormTest, ImageButtonAsDefaultAndAfterSlidingOff) {
    auto field = std::make_shared<PlainItem>();
    field->width = 80;
    field->height = 28;
    form_->addChild(field);
    auto img = std::make_shared<ImageButton>();
    img->width = img->height = 24;
    img->isDefault = true;
    img->handlers().add(code::Activate, countFormButtonAction, &actions_);
    form_->addChild(img);
    FormItem::buildForm(*form_);
    key(field.get(), 13);
    EXPECT_EQ(actions_[img.get()], 1);

    TouchEvent press(code::Press);
    press.buttons = 1;
    img->dispatchEvent(&press, 1);
    EXPECT_EQ(press.captureWidget, img.get());
    // Clearing the pressed widget stands for the pointer leaving the button, so the count stays at
    // the 1 that Return gave.
    ui_->pressed.reset();  // slid off before the release
    TouchEvent release(code::Release);
    release.buttons = 1;
    img->dispatchEvent(&release, 1);
    EXPECT_EQ(actions_[img.get()], 1);
    auto copy = std::static_pointer_cast<ImageButton>(img->clone());
    // The default mark is copied with the button, the link to the form is not.
    EXPECT_TRUE(copy->isDefault);
    EXPECT_EQ(copy->link(), nullptr);
}

class ButtonTest : public widgettest::WidgetTest {};

TEST_F(ButtonTest, RotationDegreesToQuarterTurns) {
    // Degrees are divided by 90 and cut to a whole number, so 300 gives 3. Values of 360 and above
    // or below 0 give 0 and are not wrapped: 450 does not become 1, nor -90 become 3.
    const std::pair<int, int> cases[] = {{90, 1}, {180, 2}, {270, 3}, {300, 3}, {360, 0}, {450, 0}, {-90, 0}, {0, 0}};
    for (auto [degrees, turns] : cases) {
        TextButton b;
        read(b, "{\"rotation\": " + std::to_string(degrees) + "}");
        EXPECT_EQ(b.rotation, turns) << degrees;
    }
}

TEST_F(ButtonTest, NameStandsInForMissingText) {
    TextButton known, unknown, texted;
    read(known, R"({"name": "save"})");
    read(unknown, R"({"name": "applyAll"})");
    read(texted, R"({"name": "save", "text": "open"})");
    // A known key such as "save" is turned into its caption, whether it comes from the name or the
    // text; an unknown one is shown as it stands. A given text wins over the name.
    EXPECT_EQ(known.getText(), "Save");
    EXPECT_EQ(unknown.getText(), "applyAll");
    EXPECT_EQ(texted.getText(), "Open");
}

TEST_F(ButtonTest, SizingWithPaddingMinimumAndLineLimit) {
    TextButton b;
    read(b, R"({"text": "abcd", "width": "content", "height": "content", "minWidth": 100,
               "padding": {"left": 8, "right": 8, "top": 6, "bottom": 6}})");
    // Starting from -1 shows that both sizes come from resolveSize.
    b.width = b.height = -1;
    ASSERT_TRUE(b.resolveSize(0));
    EXPECT_FLOAT_EQ(b.width, 100);  // 8 + 32 + 8 widened
    // The four characters are 8 wide each, 32 in all. With the padding that makes 48, which the
    // minimum raises to 100, and 100 less 16 of padding leaves 84 for the text.
    EXPECT_FLOAT_EQ(b.textWidth, 84);
    EXPECT_FLOAT_EQ(b.height, 28);  // 6 + 16 + 6

    TextButton narrow;
    read(narrow, R"({"text": "a long caption", "width": 40, "height": "content", "maxLines": 1,
                    "wordWrap": false})");
    narrow.width = 40;
    narrow.height = -1;
    ASSERT_TRUE(narrow.resolveSize(0));
    EXPECT_FLOAT_EQ(narrow.height, 16);  // one line, not wrapped at 40 px

    TextButton wrapping;
    read(wrapping, R"({"text": "a long caption", "width": 40, "height": "content"})");
    wrapping.width = 40;
    wrapping.height = -1;
    ASSERT_TRUE(wrapping.resolveSize(0));
    // Three lines of 16 each.
    EXPECT_FLOAT_EQ(wrapping.height, 48);  // 14 characters at 5 per line

    TextButton turned;
    read(turned, R"({"text": "abcd", "width": "content", "height": "content", "rotation": 90, "minWidth": 100})");
    turned.width = turned.height = -1;
    ASSERT_TRUE(turned.resolveSize(0));
    // The unturned text is 32 wide and 16 high; a quarter turn swaps the two.
    EXPECT_FLOAT_EQ(turned.width, 16);  // measured in the turned frame, no minimum
    EXPECT_FLOAT_EQ(turned.height, 32);
}

TEST_F(ButtonTest, SetTextClearsWrappedText) {
    TextButton b;
    b.maxLines = 2;
    b.setText("first");
    b.width = 80;
    b.height = 40;
    b.resolveSize(0);
    EXPECT_EQ(b.displayText(), "first");
    b.setText("second");
    // The wrapped text belongs to the old caption, so setText has to drop it; otherwise "first"
    // would be shown until the next resolveSize.
    EXPECT_TRUE(b.wrappedText.empty());
    EXPECT_EQ(b.displayText(), "second");
}

}  // namespace

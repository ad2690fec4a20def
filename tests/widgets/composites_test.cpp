/*
 * Checks three widgets made of named parts: an IP address field, a dialog and an OK/Cancel pair.
 * They look up their parts among their children when the WillOpen event arrives, so the tests add
 * the children first and then call screenOpens. IpTest sends touch, key and text events to single
 * octets and follows the screen's focused widget. DialogTest follows the text, the content made
 * from a template, and hiding and showing.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "ovu/file_reader.h"
#include "ovu/screen.h"
#include "ovu/widgets/composites.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// Sends the event on which the widgets bind their parts. Children added later are not covered by
// that binding.
void screenOpens(Widget& w) {
    Event e(code::WillOpen);
    w.dispatchEvent(&e, 1);
}

class IpTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        screen_ = addFocusScreen(13);
        ip_ = std::make_shared<IpAddressField>();
        ip_->name = "ip_address_checkBox";
        screen_->addChild(ip_);
    }
    // Lays the children out as field, dot, field, dot, field, dot, field, message, so the fourth
    // octet is second to last. Without the third, a plain widget takes its place under the same
    // name, which tests that a part of the wrong type is not bound.
    void build(bool withThird = true) {
        for (int i = 1; i <= 4; ++i) {
            std::shared_ptr<Widget> f = std::make_shared<TextField>();
            if (i == 3 && !withThird) f = std::make_shared<Widget>();
            f->name = "ip_address_field_" + std::to_string(i);
            ip_->addChild(f);
            if (i < 4) ip_->addChild(std::make_shared<Widget>());  // the dot
        }
        auto invalid = std::make_shared<Widget>();
        invalid->name = "invalid_ip_text";
        ip_->addChild(invalid);
        screenOpens(*ip_);
    }
    // Counts from 1, like the field names, while the array counts from 0. The result is null for
    // an octet that was not bound.
    TextField* octet(int i) { return ip_->octetFields[i - 1]; }
    void key(TextField* f, int32_t k, int32_t c = code::KeyDown, int32_t mods = 0) {
        KeyboardEvent e(c);
        e.key = k;
        e.modifiers = mods;
        f->dispatchEvent(&e, 1);
    }
    // Sends each digit as a real keyboard does: key down, the text, key up. The key code and the
    // text are separate, so a test can send the same digits with other key codes.
    void type(TextField* f, const std::string& digits, int32_t keyCodeBase = '0') {
        for (char d : digits) {
            key(f, keyCodeBase + (d - '0'));
            TextEvent t(code::TextInput);
            t.text = std::string(1, d);
            f->dispatchEvent(&t, 1);
            key(f, keyCodeBase + (d - '0'), code::KeyUp);
        }
    }
    void press(Widget* w) {
        TouchEvent e(code::Press);
        e.buttons = 1;
        w->dispatchEvent(&e, 1);
    }
    Widget* focused() const { return screen_->focusedWidget.get(); }

    std::shared_ptr<Screen> screen_;
    std::shared_ptr<IpAddressField> ip_;
};

TEST_F(IpTest, ThreeDigitsMoveOnAndTwoDoNot) {
    build();
    ASSERT_NE(octet(4), nullptr);
    EXPECT_NE(ip_->invalidText, nullptr);
    press(ip_.get());  // the check box focuses the first octet
    EXPECT_EQ(focused(), octet(1));
    // Filled beforehand so that the selection from 0 to 2 shows the whole text being selected when
    // the focus arrives.
    octet(2)->setText("10");
    type(octet(1), "19");
    EXPECT_EQ(focused(), octet(1));
    // The third digit, making 192, moves the focus on; after "19" it had stayed.
    type(octet(1), "2");
    EXPECT_EQ(focused(), octet(2));
    EXPECT_EQ(octet(2)->selectionStart(), 0);
    EXPECT_EQ(octet(2)->selectionEnd(), 2);
    EXPECT_EQ(octet(1)->getText(), "192");
}

TEST_F(IpTest, KeysBetweenOctets) {
    build();
    press(octet(2));
    EXPECT_EQ(focused(), octet(2));
    key(octet(2), 8);  // Backspace in an empty octet goes back
    EXPECT_EQ(focused(), octet(1));
    // Puts the caret at the start, where Backspace would go to the previous octet if there were
    // one.
    ip_->trackedCaret = 0;
    key(octet(1), 8);  // at the start of the first octet: nothing
    EXPECT_EQ(focused(), octet(1));
    press(octet(4));
    key(octet(4), 13);  // the second-to-last child: no next octet
    EXPECT_EQ(focused(), octet(4));
    press(octet(3));
    key(octet(3), 9, code::KeyDown, 1);  // Shift+Tab
    EXPECT_EQ(focused(), octet(2));
    press(octet(1));
    // The base is one below the code of keypad 1, so that adding the digit gives the right key.
    // The text arrives as usual, but with these codes three digits do not move the focus.
    type(octet(1), "123", 0x40000059 - 1);  // keypad digits do not count
    EXPECT_EQ(focused(), octet(1));
}

TEST_F(IpTest, MissingOctetBindsNothingAndIsNotReached) {
    build(false);
    EXPECT_EQ(octet(3), nullptr);
    press(octet(2));
    // Enter would go on to the third octet, but a plain widget stands there, so the focus stays.
    key(octet(2), 13);
    EXPECT_EQ(focused(), octet(2));
}

// Builds a dialog whose main container holds a content holder, with a text label in it, and a
// cancel button. The names matter, as the dialog finds its parts by them.
class DialogTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        dialog_ = std::make_shared<Dialog>();
        auto main = std::make_shared<Container>();
        main->name = "dialog_main";
        holder_ = std::make_shared<Container>();
        holder_->name = "content_holder";
        auto text = std::make_shared<TextLabel>();
        text->name = "text";
        text->setText("From the layout");
        holder_->addChild(text);
        cancel_ = std::make_shared<TextButton>();
        cancel_->name = "cancel_button";
        main->addChild(holder_);
        main->addChild(cancel_);
        dialog_->addChild(main);
    }
    std::shared_ptr<Dialog> dialog_;
    std::shared_ptr<Container> holder_;
    std::shared_ptr<TextButton> cancel_;
};

TEST_F(DialogTest, TextCancelShowAndRebuild) {
    // An empty text in the properties leaves the label as the layout set it.
    read(*dialog_, R"({"text": ""})");
    EXPECT_EQ(holder_->findChildRaw<TextLabel>("text")->getText(), "From the layout");
    read(*dialog_, R"({"text": "save"})");
    EXPECT_EQ(holder_->findChildRaw<TextLabel>("text")->getText(), "save");  // as written, not translated

    auto tmpl = std::make_shared<Widget>();
    tmpl->name = "content";
    dialog_->contentTemplate = tmpl;
    // Opening replaces the label in the holder with a widget made from the template, so there is
    // still one child.
    screenOpens(*dialog_);
    ASSERT_EQ(holder_->children().size(), 1u);
    const Widget* first = holder_->children()[0].get();
    dispatchAction(cancel_.get());
    EXPECT_EQ(dialog_->visibility, Collapsed);
    // Showing the dialog again after cancel keeps the content already made; only rebuild makes it
    // anew.
    dialog_->show();
    EXPECT_EQ(dialog_->visibility, Overlapping);
    EXPECT_EQ(holder_->getChild("content").get(), first);
    dialog_->rebuild();
    ASSERT_EQ(holder_->children().size(), 1u);
    EXPECT_NE(holder_->children()[0].get(), first);

    Dialog bare;  // missing parts are skipped
    bare.contentTemplate = tmpl;
    screenOpens(bare);
    bare.setText("x");
    EXPECT_TRUE(bare.children().empty());
}

TEST_F(DialogTest, PairFindsItsPartsOnOpening) {
    OkCancelButton pair;
    for (const char* n : {"ok_button", "button_seperator", "cancel_button"}) {
        auto w = std::make_shared<Widget>();
        w->name = n;
        pair.addChild(w);
    }
    // Adding the children alone binds nothing; the pointers are set on opening.
    EXPECT_EQ(pair.okButton, nullptr);
    screenOpens(pair);
    EXPECT_EQ(pair.okButton, pair.getChild("ok_button").get());
    EXPECT_EQ(pair.separator, pair.getChild("button_seperator").get());
    EXPECT_EQ(pair.cancelButton, pair.getChild("cancel_button").get());
    // A pair without children may be opened too, and its pointers then stay null.
    OkCancelButton half;
    screenOpens(half);
    EXPECT_EQ(half.cancelButton, nullptr);
}

}  // namespace

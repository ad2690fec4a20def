/*
 * Feeds a TextField synthetic key, text, touch and menu events and checks the text, caret, anchor,
 * clipboard and number of change events that result. The fixture puts the field in a container on
 * a focused screen and answers clipboard calls from a string, so a test can preset, block or read
 * the clipboard. Changes are counted in a global, because the handler is a plain function without
 * access to the fixture. The clipboard access, menu opener and text renderer are registered with
 * the toolkit by the tests and unregistered at teardown or at the end of the test that set them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/text.h"
#include "ovu/menu.h"
#include "ovu/native_menu.h"
#include "ovu/screen.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_text.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/menu_openers.h"
#include "ovu/widgets/text_field.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// One bit each, so they can be combined into a chord such as kCtrl | kShift. The right Ctrl key
// has its own bit, 0x80, which kCtrl does not cover.
constexpr int32_t kShift = 0x1, kCtrl = 0x40, kAlt = 0x100;
constexpr int32_t kBackspace = 8, kReturn = 13, kDelete = 127, kLeft = 0x40000050;

int g_textEvents = 0;
void countText(Event*) {
    ++g_textEvents;
}

// A field in a container of a focus screen, the test font, a fake clipboard.
class FieldTest : public widgettest::WidgetTest {
public:
    void SetUp() override {
        WidgetTest::SetUp();
        // Tweens live in a runtime outside the fixture, so they are cancelled before and after
        // each test to keep one test's animations out of the next.
        toolkitTweens().cancelAll();
        clip_.get = [this](std::string& out) {
            // Failing leaves out untouched. This differs from an empty clipboard, which succeeds
            // with an empty string, and the editing table expects different results for the two.
            if (!clipboardReadable_) return false;
            out = clipboard_;
            return true;
        };
        clip_.set = [this](const std::string& s) { clipboard_ = s; };
        // Answers from the string alone and ignores clipboardReadable_.
        clip_.hasText = [this] { return !clipboard_.empty(); };
        setClipboardAccess(&clip_);
        screen_ = addFocusScreen(9);
        box_ = std::make_shared<Container>();
        box_->width = box_->height = 400;
        screen_->addChild(box_);
        field_ = std::make_shared<TextField>();
        field_->width = 200;
        field_->height = 28;
        field_->textWidth = 200;
        field_->textHeight = 28;
        field_->handlers().add(code::TextChanged, countText, nullptr);
        box_->addChild(field_);
        g_textEvents = 0;
    }
    // The registrations go first, while clip_ still exists, and the widgets are released before
    // the base class destroys the UI manager they belong to.
    void TearDown() override {
        setClipboardAccess(nullptr);
        setEditMenuOpener(nullptr);
        field_.reset();
        box_.reset();
        screen_.reset();
        toolkitTweens().cancelAll();
        WidgetTest::TearDown();
    }
    // Writes the two ends directly, without any event. The anchor is the fixed end and the caret
    // the moving one, so from may be greater than to; equal values mean no selection.
    void select(int from, int to) {
        field_->anchor = from;
        field_->caret = to;
    }
    // Returns whether the field consumed the key, which it signals by preventing the default. A
    // false result means the key is left for others, such as menu shortcuts.
    bool key(int32_t k, int32_t mods = 0) {
        KeyboardEvent e(code::KeyDown);
        e.key = k;
        e.modifiers = mods;
        field_->dispatchEvent(&e, 1);
        return e.defaultPrevented;
    }
    // With the default code the text is committed; with TextEditing it is a composition still in
    // progress.
    void type(const std::string& t, int32_t c = code::TextInput) {
        TextEvent e(c);
        e.text = t;
        field_->dispatchEvent(&e, 1);
    }
    // A buttons value of 1 is the left button and 4 the right one. y stays at 10, inside the 28 px
    // high field, so only x matters.
    void touch(int32_t c, int buttons, int x) {
        TouchEvent e(c);
        e.buttons = buttons;
        e.x = x;
        e.y = 10;
        // Events after the press name the field as the capturing widget, as if the press had
        // captured the pointer.
        if (c != code::Press) e.captureWidget = field_.get();
        field_->dispatchEvent(&e, 1);
    }

    ClipboardAccess clip_;
    std::string clipboard_ = "clip";
    bool clipboardReadable_ = true;
    std::shared_ptr<Screen> screen_;
    std::shared_ptr<Container> box_;
    std::shared_ptr<TextField> field_;
};

// Each row starts with the caret at the end of its start text, so a row that needs another
// position selects it first. Pasting "one\r\ntwo" into a single-line field keeps only "one", while
// a multi-line field takes the line break too.
TEST_F(FieldTest, EditingTable) {
    struct Case {
        const char* what;
        const char* start;
        std::function<void(FieldTest&)> act;
        const char* text;
        // Events counts TextChanged. A plain insertion gives one, but replacing a selection gives
        // two, even when an empty clipboard replaces it with nothing.
        int caret, anchor, events;
    } cases[] = {
        {"four into maxLength 5 holding three", "abc",
         [](FieldTest& t) {
             // Three characters stand and five are allowed, so only "de" of "defg" fits.
             // commitText returns the number of characters it took, here 2.
             t.field_->maxLength = 5;
             EXPECT_EQ(t.field_->commitText("defg"), 2);
         },
         "abcde", 5, 5, 1},
        {"typing over the two middle characters", "abcd", [](FieldTest& t) { t.select(1, 3), t.type("x"); }, "axd",
         2, 2, 2},
        {"backspace at 0", "abc",
         [](FieldTest& t) {
             // With nothing to the left of the caret the key is still consumed, but the text stays
             // and no change is reported.
             t.select(0, 0);
             EXPECT_TRUE(t.key(kBackspace));
         },
         "abc", 0, 0, 0},
        {"delete at the end", "abc", [](FieldTest& t) { EXPECT_TRUE(t.key(kDelete)); }, "abc", 3, 3, 0},
        {"shift+left twice", "abc", [](FieldTest& t) { t.key(kLeft, kShift), t.key(kLeft, kShift); }, "abc", 1, 3, 0},
        {"then left clears and moves", "abc",
         [](FieldTest& t) { t.key(kLeft, kShift), t.key(kLeft, kShift), t.key(kLeft); }, "abc", 0, 0, 0},
        {"multi-byte characters count once", "a\xC3\xA9\xF0\x9F\x98\x80",
         [](FieldTest& t) {
             // The start text is seven bytes (1 + 2 + 4) but three characters. Backspace removes
             // the whole four-byte character, leaving two; with a limit of three, only the first
             // of the next three characters fits.
             EXPECT_EQ(t.field_->length(), 3);
             t.key(kBackspace);
             t.field_->maxLength = 3;
             EXPECT_EQ(t.field_->commitText("\xF0\x9F\x98\x80xy"), 1);
         },
         "a\xC3\xA9\xF0\x9F\x98\x80", 3, 3, 2},
        {"number refuses 1.5 whole", "7",
         [](FieldTest& t) {
             // The text is refused as a whole: the leading 1 is not kept, and no change is
             // reported.
             t.field_->inputType = TextField::Number;
             EXPECT_EQ(t.field_->commitText("1.5"), 0);
         },
         "7", 1, 1, 0},
        {"multi-line paste into a single line", "",
         [](FieldTest& t) { t.clipboard_ = "one\r\ntwo", t.key('v', kCtrl); }, "one", 3, 3, 1},
        {"multi-line paste into a multi-line field", "",
         [](FieldTest& t) { t.field_->multiline = true, t.clipboard_ = "one\ntwo", t.key('v', kCtrl); }, "one\ntwo", 7,
         7, 1},
        {"empty clipboard still replaces the selection", "abc",
         [](FieldTest& t) { t.clipboard_ = "", t.select(0, 2), t.key('v', kCtrl); }, "c", 0, 0, 2},
        {"unreadable clipboard does nothing", "abc",
         [](FieldTest& t) { t.clipboardReadable_ = false, t.select(0, 2), t.key('v', kCtrl); }, "abc", 2, 0, 0},
        {"return in a multi-line field", "ab", [](FieldTest& t) { t.field_->multiline = true, t.key(kReturn); },
         "ab\n", 3, 3, 1},
        {"composition stands selected, the commit replaces it", "x",
         [](FieldTest& t) {
             // The composed text is put into the field at once: "ka" occupies positions 1 to 3,
             // with the caret at its start and the anchor at its end. Because it is selected, the
             // commit overwrites it with one three-byte character, and the caret ends at 2.
             t.type("ka", code::TextEditing);
             EXPECT_TRUE(t.field_->composing);
             EXPECT_EQ(t.field_->caret, 1);
             EXPECT_EQ(t.field_->anchor, 3);
             t.type("\xE3\x81\x8B");
             EXPECT_FALSE(t.field_->composing);
         },
         "x\xE3\x81\x8B", 2, 2, 3},
        {"set beyond maxLength then typing", "abcdefg",
         [](FieldTest& t) {
             // setText is not cut to maxLength, so seven characters may stand under a limit of
             // three, and then nothing more fits. Removing positions 1 to 6 leaves "ag" and room
             // for one, so "y" goes in and "z" is dropped.
             t.field_->maxLength = 3;
             EXPECT_EQ(t.field_->commitText("z"), 0);
             t.select(1, 6);
             EXPECT_EQ(t.field_->commitText("yz"), 1);  // room after removing five of seven
         },
         "ayg", 2, 2, 2},
    };
    for (const auto& c : cases) {
        // The framework has already called SetUp once and will call TearDown once more after the
        // last row, so tearing down first keeps the calls paired.
        TearDown();  // a fresh runtime and field for every row
        SetUp();
        field_->setText(c.start);
        field_->moveCaretToEnd();  // setText keeps a caret inside the text: start at the end
        g_textEvents = 0;
        c.act(*this);
        EXPECT_EQ(field_->getText(), c.text) << c.what;
        EXPECT_EQ(field_->caret, c.caret) << c.what;
        EXPECT_EQ(field_->anchor, c.anchor) << c.what;
        // The length the field reports must match a fresh count of the characters in its text.
        EXPECT_EQ(field_->length(), utf8Length(field_->getText().c_str())) << c.what;
        EXPECT_EQ(g_textEvents, c.events) << c.what;
    }
}

TEST_F(FieldTest, PasswordAndReadOnlyClipboard) {
    field_->inputType = TextField::Password;
    field_->setText("abc");
    field_->resolveSize(0);
    EXPECT_EQ(field_->displayText(), "***");
    field_->selectAll();
    // Copy is consumed yet leaves the clipboard as it was, so a password never reaches it. Cut
    // does not remove the text either.
    EXPECT_TRUE(key('c', kCtrl));
    EXPECT_EQ(clipboard_, "clip");
    key('x', kCtrl);
    EXPECT_EQ(field_->getText(), "abc");

    field_->inputType = TextField::Normal;
    field_->readOnly = true;
    field_->setText("read");
    field_->selectAll();
    type("x");
    key('v', kCtrl);
    // A read-only field still consumes editing keys, so they don't pass on to the window.
    EXPECT_TRUE(key(kBackspace));
    EXPECT_TRUE(key(kReturn));
    key('x', kCtrl);  // copies, removes nothing
    EXPECT_EQ(field_->getText(), "read");
    EXPECT_EQ(clipboard_, "read");
    // The count also spans the two setText calls, so setting text from code reports no change.
    EXPECT_EQ(g_textEvents, 0);
}

TEST_F(FieldTest, CtrlCombinations) {
    field_->setText("abc");
    field_->moveCaretToEnd();
    EXPECT_FALSE(key('a', kCtrl | kShift));  // a chord the field has no use for is the window's
    // Select all moves the anchor to 0, as the right Ctrl case below shows, so an anchor still at
    // 3 proves the chord did not select.
    EXPECT_EQ(field_->anchor, 3);
    EXPECT_TRUE(key('q', kAlt));  // Alt types on some layouts (AltGr): the field keeps it
    EXPECT_EQ(field_->getText(), "abc");
    EXPECT_FALSE(key('b', kCtrl));  // left to menu shortcuts
    EXPECT_TRUE(key('a', 0x80));    // right Ctrl
    EXPECT_EQ(field_->anchor, 0);
    // A plain letter is not consumed as a key, because its character arrives separately as a text
    // event.
    EXPECT_FALSE(key('q'));
}

TEST_F(FieldTest, EditTextMenuFollowsTheFieldAndRunsItsChoice) {
    RecordingMenuBackend recorder;
    setNativeMenuBackend(&recorder);
    auto menu = std::make_shared<PopupMenu>();
    std::map<std::string, std::shared_ptr<PopupMenuItem>> items;
    for (const char* name : {"Cut", "Copy", "Paste", "SelectAll"}) {
        auto i = std::make_shared<PopupMenuItem>();
        i->name = name;
        i->setText(name);
        menu->addItem(i);
        items[name] = i;
    }
    useEditTextMenu(menu);
    // Activates the item directly, as a choice made in the native menu would, since the recording
    // backend shows nothing to click.
    auto choose = [&](const char* name) {
        MenuEvent e(code::Activate);
        items[name]->dispatchEvent(&e);
    };
    field_->setText("hello");
    touch(code::Press, 1, 100);  // focus and select all on the release
    touch(code::Release, 1, 100);
    // Selects "he". The right press that follows lands on a field that already has the focus, so
    // it keeps this selection and Cut and Copy are enabled.
    select(0, 2);
    clipboard_.clear();
    touch(code::Press, 4, 16);
    EXPECT_EQ(recorder.calls.back(), "track flags=0 at 16,10");
    EXPECT_TRUE(menu->isItemEnabled("Cut"));
    EXPECT_TRUE(menu->isItemEnabled("Copy"));
    EXPECT_FALSE(menu->isItemEnabled("Paste"));  // an empty clipboard
    EXPECT_TRUE(menu->isItemEnabled("SelectAll"));
    choose("Copy");
    EXPECT_EQ(clipboard_, "he");
    choose("Cut");
    EXPECT_EQ(field_->getText(), "llo");
    choose("SelectAll");
    // Opening the menu again brings its items up to date: the clipboard now holds "he" from the
    // cut, so Paste becomes available.
    touch(code::Press, 4, 16);
    EXPECT_TRUE(menu->isItemEnabled("Paste"));
    EXPECT_FALSE(menu->isItemEnabled("SelectAll"));  // all of it is selected already

    // A choice arriving after the field went away does nothing.
    box_->removeChild(field_.get());
    field_.reset();
    choose("Paste");
    useEditTextMenu(nullptr);
    setNativeMenuBackend(nullptr);
}

TEST_F(FieldTest, ClicksFocusSelectAndOpenTheMenu) {
    EditMenuRequest seen;
    int opened = 0;
    setEditMenuOpener([&](TextField&, const EditMenuRequest& r) { seen = r, ++opened; });
    field_->setText("hello");
    touch(code::Press, 1, 100);
    touch(code::Release, 1, 100);
    EXPECT_EQ(screen_->focusedWidget, field_);
    EXPECT_EQ(field_->selectionStart(), 0);
    EXPECT_EQ(field_->selectionEnd(), 5);
    touch(code::Press, 1, 16);  // the test font: 8 px per character
    touch(code::Release, 1, 16);
    EXPECT_EQ(field_->caret, 2);
    EXPECT_EQ(field_->anchor, 2);
    touch(code::Press, 4, 16);  // right press on the focused field: no selection, menu
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(seen.cut);
    EXPECT_FALSE(seen.copy);
    EXPECT_TRUE(seen.paste);
    EXPECT_TRUE(seen.selectAll);

    // Dropping the focus makes the next right press a focusing one, which selects all before the
    // menu request is made.
    ui_->setFocus(nullptr);
    touch(code::Press, 4, 16);  // right press on an unfocused field: focus, all selected
    EXPECT_EQ(screen_->focusedWidget, field_);
    EXPECT_TRUE(seen.cut && seen.copy);
    EXPECT_FALSE(seen.selectAll);
    field_->editMenuCommand("Cut");
    EXPECT_EQ(field_->getText(), "");
    EXPECT_EQ(clipboard_, "hello");
}

TEST_F(FieldTest, EmptyFieldSizedLikeItsHintAndTabSelects) {
    read(*field_, R"({"hint": "open", "width": "content", "height": "content"})");
    // Clears the 200 by 28 size from the fixture so that resolveSize has to work it out from the
    // content. The translated hint is four characters of 8 px, hence 32.
    field_->width = field_->height = -1;
    ASSERT_TRUE(field_->resolveSize(0));
    EXPECT_FLOAT_EQ(field_->width, 32);  // "Open"
    EXPECT_FLOAT_EQ(field_->height, 16);
    EXPECT_EQ(field_->getText(), "");
    field_->setText("name");
    field_->focusedByTab();
    EXPECT_EQ(field_->selectionEnd() - field_->selectionStart(), 4);
    // Moving the caret to the end also brings the anchor along, which drops the selection.
    field_->moveCaretToEnd();
    EXPECT_EQ(field_->anchor, 4);
}

// The UI text renderer with fixed metrics (10 px a character, 14 px a line) that keeps its draws.
class GridText : public UiTextRenderer {
public:
    // The width counts bytes, not characters, so tests with this renderer need ASCII text.
    Point2 measure(const std::string& text, int) override { return {10.f * static_cast<float>(text.size()), 14.f}; }
    void draw(const std::string& text, float x, float, uint32_t colour, int) override { draws.push_back({text, x, colour}); }
    struct Draw {
        std::string text;
        float x;
        uint32_t colour;
    };
    std::vector<Draw> draws;
};

// The program gives its fields no font: hint and text still show (through the UI text renderer)
// and a click places the caret at the nearest character boundary.
TEST_F(FieldTest, WithoutAFontHintTextAndClicksUseTheUiTextRenderer) {
    GridText text;
    setUiTextRenderer(&text);
    read(*field_, R"({"hint": "open"})");
    field_->setFont(nullptr);
    // Two different colours, so the recorded draw shows whether the hint or the text was painted.
    field_->hintColor = 0xff808080;
    field_->colour = 0xff000000;
    field_->drawContent();
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].text, "Open");
    EXPECT_EQ(text.draws[0].colour, 0xff808080u);

    field_->setText("hello");
    // The focus is given first because a click on an unfocused field selects everything instead of
    // placing the caret.
    ui_->setFocus(field_);
    text.draws.clear();
    field_->drawContent();
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].text, "hello");
    EXPECT_EQ(text.draws[0].colour, 0xff000000u);

    const struct {
        // Boundaries lie every 10 px: 14 is nearer to 10 and gives caret 1, while 16 is nearer to
        // 20 and gives 2. A click past the text, such as 190, goes to its end at 5.
        int x, caret;
    } clicks[] = {{0, 0}, {14, 1}, {16, 2}, {26, 3}, {49, 5}, {190, 5}};
    for (const auto& c : clicks) {
        touch(code::Press, 1, c.x);
        touch(code::Release, 1, c.x);
        EXPECT_EQ(field_->caret, c.caret) << "click at " << c.x;
        EXPECT_EQ(field_->anchor, c.caret) << "click at " << c.x;
    }

    field_->inputType = TextField::Password;
    field_->setText("abc");
    text.draws.clear();
    field_->drawContent();
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].text, "***");
    setUiTextRenderer(nullptr);
}

}  // namespace

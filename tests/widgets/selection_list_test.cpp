/*
 * Checks how a selection list picks a row by touch or by name, restyles it and reports the change.
 * Label-only rows are selected on release and container rows on press. Touch selections run the
 * Activate handler, which counts calls in a global and can set a status that travels back to the
 * touch event. Selecting by name here changes the same state without running the handler.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ovu/widgets/image.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

int g_selectionListchanges = 0;
int32_t g_status = 0;
// Writes a status chosen by the test into the event, so one handler serves both the counting tests
// and the one about consuming the touch.
void onSelectionListChange(Event* e) {
    ++g_selectionListchanges;
    e->status = g_status;
}

class ListTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        list_ = std::make_shared<SelectionList>();
        auto row = std::make_shared<TextLabel>();
        row->colour = 0xff111111;
        // The templates are set before addItem(), which makes its rows from them. Their two
        // colours differ so that a test can tell a selected row from a restored one.
        list_->itemTemplate = row;
        list_->labelOnly = true;
        auto selected = std::make_shared<TextLabel>();
        selected->colour = 0xff999999;
        list_->selectedItemTemplate = selected;
        for (const char* n : {"a", "b", "c"}) list_->addItem(n, n, false, 7);
        list_->handlers().add(code::Activate, onSelectionListChange, nullptr);
        g_selectionListchanges = 0;
        g_status = 0;
    }
    // A release that bubbles from a row to the list.
    TouchEvent release(const char* row) {
        TouchEvent e(code::Release);
        e.buttons = 1;
        e.origin = list_->getChild(row).get();
        list_->dispatchEvent(&e, 2);
        return e;
    }
    std::shared_ptr<SelectionList> list_;
};

// The pressed row stays "a" throughout. A release on "b" is therefore ignored, while the one on
// "c" succeeds only because pressArmed waives the match; the flag is used up by that one release.
TEST_F(ListTest, ReleaseSelectsOnlyThePressedRowUnlessArmed) {
    ui_->pressed = list_->getChild("a");
    release("b");
    EXPECT_EQ(list_->getSelectedName(), "");
    EXPECT_EQ(g_selectionListchanges, 0);
    release("a");
    EXPECT_EQ(list_->getSelectedName(), "a");
    EXPECT_EQ(list_->getChild("a")->colour, 0xff999999u);
    EXPECT_EQ(g_selectionListchanges, 1);
    release("a");  // the selected row again: nothing
    EXPECT_EQ(g_selectionListchanges, 1);

    list_->pressArmed = true;  // opened by a drop-down
    release("c");
    EXPECT_EQ(list_->getSelectedName(), "c");
    EXPECT_EQ(list_->getChild("a")->colour, 0xff111111u);  // restored
    EXPECT_FALSE(list_->pressArmed);
    EXPECT_EQ(g_selectionListchanges, 2);
}

// An empty name clears the selection and counts as success. An unknown name returns false but
// clears it too, so "b" gets its normal colour back instead of staying selected.
TEST_F(ListTest, SelectByNameIsSilent) {
    EXPECT_TRUE(list_->selectItem("b", false));
    EXPECT_EQ(list_->getSelectedName(), "b");
    EXPECT_TRUE(list_->selectItem("", false));
    EXPECT_EQ(list_->getSelectedName(), "");
    list_->selectItem("b", false);
    EXPECT_FALSE(list_->selectItem("zzz", false));
    EXPECT_EQ(list_->getSelectedName(), "");
    EXPECT_EQ(list_->getChild("b")->colour, 0xff111111u);
    EXPECT_EQ(g_selectionListchanges, 0);
    EXPECT_EQ(list_->getChild("c")->userData, 7u);
}

// The handler sees the list's Activate event, not the touch, so the list has to copy the consumed
// status over to the release.
TEST_F(ListTest, ConsumingHandlerStopsTheTouch) {
    g_status = kConsumed;
    ui_->pressed = list_->getChild("b");
    const TouchEvent e = release("b");
    EXPECT_EQ(e.status, kConsumed);
}

// The copy must point at its own "b" row. A selectedRow carried over unchanged would still have
// the source list as its parent.
TEST_F(ListTest, CopyFromTemplateReselectsItsOwnRow) {
    list_->selectItem("b", false);
    auto copy = std::dynamic_pointer_cast<SelectionList>(list_->cloneFromTemplate());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->selectedRow);
    EXPECT_EQ(copy->getSelectedName(), "b");
    EXPECT_NE(copy->selectedRow, list_->selectedRow);
    EXPECT_EQ(copy->selectedRow->getParent(), copy.get());
}

TEST_F(ListTest, ContainerRowsSelectOnPressWithIcons) {
    auto list = std::make_shared<SelectionList>();
    auto row = std::make_shared<Container>();
    auto icon = std::make_shared<Image>();
    icon->name = "icon";
    auto label = std::make_shared<TextLabel>();
    label->name = "label";
    row->addChild(icon);
    row->addChild(label);
    list->itemTemplate = row;
    // The sizes differ only to give two distinct textures. Both are set before the rows are added,
    // so an unselected row starts with the off icon.
    auto on = std::make_shared<Texture>(0, 1, 1), off = std::make_shared<Texture>(0, 2, 2);
    list->setIconOn(on);
    list->setIconOff(off);
    // With true the given "save" is shown as "Save"; with false, as for "Plain", the text is shown
    // as given.
    list->addItem("x", "save", true, 0);
    list->addItem("y", "Plain", false, 0);
    list->handlers().add(code::Activate, onSelectionListChange, nullptr);
    auto* y = dynamic_cast<Container*>(list->getChild("y").get());
    EXPECT_EQ(y->findChildRaw<TextLabel>("label")->getText(), "Plain");
    EXPECT_EQ(dynamic_cast<Container*>(list->getChild("x").get())->findChildRaw<TextLabel>("label")->getText(), "Save");
    EXPECT_EQ(y->findChildRaw<Image>("icon")->texture(), off);
    TouchEvent press(code::Press);
    press.buttons = 1;
    // Sent to the row itself with no pressed widget recorded and no release to follow: for a
    // container row the press alone selects, and a second press on it reports nothing.
    y->dispatchEvent(&press, 2);
    EXPECT_EQ(list->getSelectedName(), "y");
    EXPECT_EQ(y->findChildRaw<Image>("icon")->texture(), on);
    EXPECT_EQ(g_selectionListchanges, 1);
    y->dispatchEvent(&press, 2);  // already selected
    EXPECT_EQ(g_selectionListchanges, 1);
}

}  // namespace

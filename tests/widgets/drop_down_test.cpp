/*
 * Checks a drop-down box with synthetic pointer events: how its popup opens and closes, which row
 * a release selects and what the closed box then shows. The fixture builds the popup, its list and
 * its scroll bar by hand, calls layout(), and then hangs a counting handler on the list. The tests
 * open the box with press(), send events from inside the popup through bubble(), and compare the
 * list's selected name, the label in the box and the change count.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ovu/screen.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// Kept at file scope because the handler is a plain function registered without user data. SetUp
// zeroes it last, so a test counts from 0.
int g_dropDownchanges = 0;
void onDropDownChange(Event*) {
    ++g_dropDownchanges;
}

class DropDownTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        screen_ = addFocusScreen(11);
        auto popup = std::make_shared<Overlay>();
        auto list = std::make_shared<SelectionList>();
        list->name = "popupList";
        auto row = std::make_shared<TextLabel>();
        row->backgroundColour = 0xff202020;
        list->itemTemplate = row;
        list->labelOnly = true;
        popup->addChild(list);
        auto scroll = std::make_shared<Container>();
        scroll->name = "scrollBar";
        thumb_ = std::make_shared<Widget>();
        scroll->addChild(thumb_);
        popup->addChild(scroll);
        drop_ = std::make_shared<DropDown>();
        auto holder = std::make_shared<Container>();
        holder->name = "selectedItem";
        drop_->addChild(holder);
        drop_->popup = popup;
        drop_->items = {"small", "medium", "large"};
        drop_->selectedItemIndex = 1;
        screen_->addChild(drop_);
        // layout() has to come before popupList is used. The assertion ends SetUp, and with it the
        // test, before a null list could be dereferenced on the line after it.
        drop_->layout();
        ASSERT_NE(drop_->popupList, nullptr);
        drop_->popupList->handlers().add(code::Activate, onDropDownChange, nullptr);
        g_dropDownchanges = 0;
    }
    // Returns the event by value so that the caller can read the status the handlers left in it.
    // The event goes straight to the given widget.
    TouchEvent press(Widget* on, int buttons = 1) {
        TouchEvent e(code::Press);
        e.buttons = buttons;
        on->dispatchEvent(&e, 1);
        return e;
    }
    // A pointer event on a widget of the popup, bubbling through its containers to the screen.
    void bubble(int32_t c, Widget* target) {
        TouchEvent e(c);
        e.buttons = 1;
        e.origin = target;
        // The walk starts at the parent, so the target itself gets no dispatch; handlers can tell
        // which widget was hit from origin.
        for (Widget* w = target->getParent(); w; w = w->getParent()) w->dispatchEvent(&e, 2);
    }
    void releaseOn(Widget* target) { bubble(code::Release, target); }
    const Widget* shown() const { return drop_->selectionHolder->getChild("selected").get(); }

    std::shared_ptr<Screen> screen_;
    std::shared_ptr<DropDown> drop_;
    std::shared_ptr<Widget> thumb_;
};

TEST_F(DropDownTest, InitialChoiceShownSilently) {
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(static_cast<const TextLabel*>(shown())->getText(), "medium");
    // The row template's colour is 0xff202020, with a top byte of 0xff; the label in the closed
    // box must have 0 there instead.
    EXPECT_EQ(shown()->backgroundColour >> 24, 0u);
    EXPECT_EQ(drop_->popupList->getSelectedName(), "medium");
    EXPECT_EQ(g_dropDownchanges, 0);
    EXPECT_EQ(drop_->overlay->anchor(), drop_.get());
}

TEST_F(DropDownTest, PressDragReleaseSelectsAndCloses) {
    EXPECT_EQ(press(drop_.get()).status, kConsumed);
    ASSERT_TRUE(drop_->popupOpen());
    releaseOn(drop_->popupList->getChild("large").get());
    EXPECT_EQ(drop_->popupList->getSelectedName(), "large");
    EXPECT_EQ(g_dropDownchanges, 1);
    EXPECT_FALSE(drop_->popupOpen());
    EXPECT_EQ(static_cast<const TextLabel*>(shown())->getText(), "large");
}

TEST_F(DropDownTest, ScrollBarKeepsItOpenAndOutsidePressCloses) {
    press(drop_.get());
    // Press and release on the thumb bubble up through the popup as a row's would, yet they must
    // neither select nor close.
    bubble(code::Press, thumb_.get());
    releaseOn(thumb_.get());
    EXPECT_TRUE(drop_->popupOpen());
    press(screen_.get());  // outside both
    EXPECT_FALSE(drop_->popupOpen());
    EXPECT_EQ(drop_->popupList->getSelectedName(), "medium");
    EXPECT_EQ(g_dropDownchanges, 0);
}

TEST_F(DropDownTest, RightPressOnlyClosesAnOpenPopup) {
    // A right press on the closed box stays unconsumed (status 0); on the open box it is consumed
    // and closes the popup.
    EXPECT_EQ(press(drop_.get(), 4).status, 0);
    EXPECT_FALSE(drop_->popupOpen());
    press(drop_.get());
    EXPECT_EQ(press(drop_.get(), 4).status, kConsumed);
    EXPECT_FALSE(drop_->popupOpen());
    // A name that is not among the items is refused, and the label keeps "medium".
    EXPECT_FALSE(drop_->selectItem("huge"));
    EXPECT_EQ(static_cast<const TextLabel*>(shown())->getText(), "medium");
    EXPECT_TRUE(drop_->selectItem("small"));
    EXPECT_EQ(static_cast<const TextLabel*>(shown())->getText(), "small");
}

// The open list is never narrower than the closed box: rows of a fixed width narrower than the box
// (less the popup's padding) are widened to it; wider rows and content-sized headers keep theirs.
TEST_F(DropDownTest, TheOpenListIsAsWideAsTheBox) {
    auto* popup = static_cast<Container*>(drop_->popup.get());
    popup->padding.left = popup->padding.right = 4;
    drop_->width = 260;
    auto header = std::make_shared<TextLabel>();
    header->name = "header";
    header->widthUnit = UnitContent;
    drop_->popupList->insertChild(header, 0);
    drop_->popupList->getChild("large")->widthValue = 300;
    drop_->popupList->getChild("small")->widthValue = 120;
    press(drop_.get());
    ASSERT_TRUE(drop_->popupOpen());
    // The room is 260 less 4 and 4 of padding, so 252: small grows from 120 to it, while large
    // keeps its 300.
    EXPECT_FLOAT_EQ(drop_->popupList->getChild("small")->widthValue, 252);
    EXPECT_FLOAT_EQ(drop_->popupList->getChild("medium")->widthValue, 252);
    EXPECT_FLOAT_EQ(drop_->popupList->getChild("large")->widthValue, 300);
    EXPECT_EQ(header->widthUnit, UnitContent);
}

}  // namespace

/*
 * Checks which children of a bar are hidden when they do not fit, where the more button then goes,
 * and what its popup lists. The fixture places children by hand at a running x, so each outcome
 * can be worked out from their pixel ranges. A test adds its children, calls finish() to append
 * the button and lay it out, and then presses the button to open or close the popup. Changing the
 * bar's width takes effect at the next layout() of the button.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ovu/screen.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/overlay.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// A horizontal bar of 30-pixel children in a row, the more button (20 px) last.
class MoreTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        screen_ = addFocusScreen(17);
        bar_ = std::make_shared<Container>();
        bar_->layoutKind = Horizontal;
        bar_->height = 36;
        bar_->heightValue = 36;
        screen_->addChild(bar_);
        more_ = std::make_shared<MoreButton>();
        more_->width = 20;
        more_->height = 36;
        popup_ = std::make_shared<Overlay>();
        more_->popup = popup_;
    }
    // Appends a child at x_ and moves x_ past it, so call order is position; three default
    // children cover 0-30, 30-60 and 60-90.
    std::shared_ptr<Widget> child(const char* name, float w = 30) {
        auto c = std::make_shared<Widget>();
        c->name = name;
        c->width = w;
        c->height = 36;
        c->layoutX = x_;
        x_ += w;
        bar_->addChild(c);
        return c;
    }
    // Call this after the last child: the button must come last in the bar, and its layout needs
    // the final width.
    void finish(float barWidth) {
        more_->layoutX = x_;
        bar_->addChild(more_);
        bar_->width = barWidth;
        more_->layout();
    }
    void press() {
        TouchEvent e(code::Press);
        e.buttons = 1;
        more_->dispatchEvent(&e, 1);
    }
    std::shared_ptr<Screen> screen_;
    std::shared_ptr<Container> bar_;
    std::shared_ptr<MoreButton> more_;
    std::shared_ptr<Overlay> popup_;
    float x_ = 0;
};

TEST_F(MoreTest, WideBarKeepsTheButtonHidden) {
    for (const char* n : {"a", "b", "c"}) child(n);
    finish(200);
    EXPECT_EQ(more_->visibility, Hidden);
    EXPECT_FALSE(more_->firstHidden);
    press();
    // The children end at 90 of 200, so nothing is hidden and a press opens no popup, though the
    // popup is already anchored to the button.
    EXPECT_FALSE(popup_->getParent());
    EXPECT_EQ(popup_->anchor(), more_.get());
}

TEST_F(MoreTest, OverflowHidesUntilTheButtonFitsAndItTakesThatPlace) {
    auto a = child("a"), b = child("b"), c = child("c"), d = child("d");
    finish(105);  // d overflows by 15; c leaves 15 px, less than the button's 20
    EXPECT_EQ(d->visibility, Hidden);
    EXPECT_EQ(c->visibility, Hidden);
    EXPECT_EQ(b->visibility, Visible);
    EXPECT_EQ(more_->firstHidden, c);
    EXPECT_EQ(more_->visibility, Visible);
    // Hiding c as well frees 60-105, and the 20 px button moves to c's place at 60.
    EXPECT_FLOAT_EQ(more_->layoutX, c->layoutX);

    press();
    ASSERT_TRUE(popup_->getParent());
    ASSERT_EQ(popup_->children().size(), 2u);
    EXPECT_EQ(popup_->children()[0]->name, "c");
    EXPECT_EQ(popup_->children()[1]->visibility, Visible);
    press();
    EXPECT_FALSE(popup_->getParent());

    press();
    // At 150 all four children fit again, as they end at 120, so the button hides too.
    bar_->width = 150;  // resizing closes it
    more_->layout();
    EXPECT_FALSE(popup_->getParent());
    EXPECT_EQ(more_->visibility, Hidden);
}

TEST_F(MoreTest, SeparatorsGroupsAndFullHeightChildren) {
    more_->isSeparator = [](Widget& w) { return w.name == "sep"; };
    more_->canCollapseInside = [](Container&) { return true; };
    auto rep = std::make_shared<Widget>();
    rep->name = "line";
    more_->separatorReplacement = rep;
    auto a = child("a");
    auto sep = child("sep", 8);
    auto tall = child("tall");
    tall->heightUnit = UnitPercent;
    tall->heightValue = 1;
    auto group = std::make_shared<Container>();
    group->name = "group";
    group->layoutX = x_;
    group->width = 60;
    group->height = 36;
    bar_->addChild(group);
    std::shared_ptr<Widget> g1 = std::make_shared<Widget>(), g2 = std::make_shared<Widget>();
    g1->name = "g1", g2->name = "g2";
    // Positions inside the group are given on the bar's scale, not from the group's left edge: g1
    // starts at 68 and g2 at 98.
    g1->layoutX = x_, g2->layoutX = x_ + 30;
    g1->width = g2->width = 30;
    group->addChild(g1);
    group->addChild(g2);
    x_ += 60;
    finish(100);  // a(0-30) sep(30-38) tall(38-68) group(68-128)
    EXPECT_EQ(more_->collapsedGroup, group);
    // The group stays visible although both its children are hidden. Dropping g2 leaves 100 - 98 =
    // 2 px, too little for the button; dropping g1 leaves 100 - 68 = 32.
    EXPECT_EQ(group->visibility, Visible);
    EXPECT_EQ(g2->visibility, Hidden);
    EXPECT_EQ(g1->visibility, Hidden);  // leaves less than the button's room
    EXPECT_EQ(tall->visibility, Visible);
    press();
    // A group collapsed from inside appears in the popup as one container, not as loose children.
    ASSERT_EQ(popup_->children().size(), 1u);
    auto* clone = dynamic_cast<Container*>(popup_->children()[0].get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->children()[0]->visibility, Visible);
    press();

    // tall ends at 68 and no longer fits; without it 60 - 38 = 22 px remain, enough for the
    // button.
    bar_->width = 60;  // now the separator ends the kept run and goes too
    more_->layout();
    EXPECT_EQ(sep->visibility, Hidden);
    EXPECT_EQ(a->visibility, Visible);
    press();
    ASSERT_GE(popup_->children().size(), 2u);
    EXPECT_EQ(popup_->children()[0]->name, "tall");
    // In the popup the percentage height has become a fixed 36 px, the height the child had in the
    // bar.
    EXPECT_EQ(popup_->children()[0]->heightUnit, UnitPx);
    EXPECT_FLOAT_EQ(popup_->children()[0]->heightValue, 36);
}

}  // namespace

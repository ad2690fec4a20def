/*
 * Checks how a drawer's height follows its content while it opens and closes, and how a draggable
 * bar turns a pointer position into a value. The drawer tests share a fixture that lays out a
 * chest once, then drive the animation by hand through the toolkit's shared tween runtime instead
 * of waiting on a clock. The bar test needs no fixture: it sets the drawn geometry directly and
 * counts Activate events in a global counter.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ovu/tween_runtime.h"
#include "ovu/widgets/drawers.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

int g_drawersactions = 0;
void countDrawersAction(Event*) {
    ++g_drawersactions;
}

// A chest holding a drawer (20 px header + 50 px content, content collapsed) and a widget below.
class DrawerTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The tween runtime is shared between tests, so a tween left running elsewhere would
        // advance along with this drawer's in step().
        toolkitTweens().cancelAll();
        chest_ = std::make_shared<DrawerChestWidget>();
        chest_->widthValue = 200;
        chest_->heightValue = 300;
        drawer_ = std::make_shared<DrawerWidget>();
        drawer_->widthValue = 200;
        drawer_->heightUnit = UnitContent;
        auto header = std::make_shared<Widget>();
        header->widthValue = 200;
        header->heightValue = 20;
        content_ = std::make_shared<Widget>();
        content_->widthValue = 200;
        content_->heightValue = 50;
        content_->visibility = Collapsed;
        drawer_->addChild(header);
        drawer_->addChild(content_);
        // A raw pointer to a widget that is also a child; with it collapsed, the content-sized
        // drawer is only the 20 px header high.
        drawer_->content = content_.get();
        below_ = std::make_shared<Widget>();
        below_->widthValue = 200;
        below_->heightValue = 30;
        chest_->addChild(drawer_);
        chest_->addChild(below_);
        chest_->relayout(15);
    }
    void TearDown() override {
        toolkitTweens().cancelAll();
        WidgetTest::TearDown();
    }
    void step(float s) {
        toolkitTweens().update(0.f);
        toolkitTweens().update(s);
    }
    std::shared_ptr<DrawerChestWidget> chest_;
    std::shared_ptr<DrawerWidget> drawer_;
    std::shared_ptr<Widget> content_, below_;
};

TEST_F(DrawerTest, OpensFromZeroToTheContentHeightAndCloses) {
    ASSERT_FLOAT_EQ(drawer_->height, 20);
    EXPECT_TRUE(drawer_->setExpanded(true, true));
    EXPECT_FLOAT_EQ(drawer_->contentHeight, 50);
    EXPECT_FLOAT_EQ(drawer_->fullHeight, 70);
    // The refused call must leave the opening state and its tween untouched.
    EXPECT_FALSE(drawer_->setExpanded(false, true));  // refused while it runs
    EXPECT_TRUE(drawer_->expanded);
    // Halfway through the opening: 25 of the 50 px content, so 20 + 25 = 45 for the drawer.
    step(0.15f);
    EXPECT_NEAR(content_->height, 25, 1);
    EXPECT_NEAR(drawer_->height, 45, 1);
    chest_->render(Point2{}, 1.f);  // the widget below follows the drawer
    EXPECT_NEAR(below_->drawnY - drawer_->drawnY, 20 + 25, 1.5);
    step(0.2f);
    EXPECT_FALSE(drawer_->animating());
    EXPECT_EQ(content_->visibility, Visible);
    EXPECT_FLOAT_EQ(drawer_->height, 70);

    EXPECT_TRUE(drawer_->setExpanded(false, true));
    step(0.35f);
    EXPECT_EQ(content_->visibility, Collapsed);
    EXPECT_FLOAT_EQ(drawer_->height, 20);
}

TEST_F(DrawerTest, WithoutAnimationSwitchesAtOnce) {
    // The result tells whether an animation started, not whether the drawer switched, so it is
    // false here although the content changes.
    EXPECT_FALSE(drawer_->setExpanded(true, false));
    EXPECT_EQ(content_->visibility, Visible);
    EXPECT_FALSE(drawer_->setExpanded(false, false));
    EXPECT_EQ(content_->visibility, Collapsed);
    // Without content there is nothing to animate, even when animation is asked for.
    DrawerWidget empty;
    EXPECT_FALSE(empty.setExpanded(true, true));
}

TEST(DraggableBar, ValueFromPointerWithinZeroAndOne) {
    DraggableProgressBar bar;
    bar.drawnX = 100;
    bar.width = 200;
    bar.widthValue = 200;  // a width number beyond 1 does not widen the range
    bar.handlers().add(code::Activate, countDrawersAction, nullptr);
    g_drawersactions = 0;
    // Left of the bar: (50 - 100) / 200 = -0.25, held at 0, which the value already was.
    bar.setValueFromPosition(50);
    EXPECT_FLOAT_EQ(bar.getValue(), 0);
    EXPECT_EQ(g_drawersactions, 0);  // unchanged
    // (500 - 100) / 200 = 2, held at 1.
    bar.setValueFromPosition(500);
    EXPECT_FLOAT_EQ(bar.getValue(), 1);
    bar.setValueFromPosition(200);
    EXPECT_FLOAT_EQ(bar.getValue(), 0.5f);
    EXPECT_EQ(g_drawersactions, 2);
}

}  // namespace

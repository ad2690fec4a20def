/*
 * Checks a vertical scroll bar, its arrows and its channel against a target that scrolls from 0
 * down to -200 and starts halfway. Layout, drawing and touches are called by hand, and held arrows
 * repeat from drawContent() by the test clock. The target's scrollY is the shared result: arrows,
 * paging and dragging change it, and the channel derives its cursor from the same range.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ovu/widgets/image.h"
#include "ovu/widgets/scroll_bar.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

class ScrollTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        parent_ = std::make_shared<Container>();
        parent_->width = parent_->height = 300;
        target_ = std::make_shared<Container>();
        target_->width = target_->height = 100;
        target_->minScrollY = -200;
        target_->maxScrollY = 0;
        target_->scrollY = -100;
        parent_->addChild(target_);
        bar_ = std::make_shared<SolidScrollbar>();
        bar_->layoutKind = Vertical;
        bar_->step = 10;
        up_ = std::make_shared<Image>();
        channel_ = std::make_shared<SolidScrollbarChannel>();
        down_ = std::make_shared<Image>();
        channel_->width = 10;
        channel_->height = 100;
        // The order matters: the child before the channel is expected as firstArrow and the one
        // after it as secondArrow.
        bar_->addChild(up_);
        bar_->addChild(channel_);
        bar_->addChild(down_);
        bar_->setTarget(target_);
        parent_->addChild(bar_);
        bar_->resolveSize(0);
        bar_->layout();
    }
    // The arrow is also recorded as the pressed widget, because the repeat goes on only while it
    // is held there; clearing that field is how a test lets go.
    void pressArrow(const std::shared_ptr<Image>& arrow) {
        ui_->pressed = arrow;
        TouchEvent e(code::Press);
        e.buttons = 1;
        arrow->dispatchEvent(&e, 1);
    }
    void touchChannel(int32_t c, int y, bool captured) {
        TouchEvent e(c);
        e.buttons = 1;
        e.y = y;
        if (captured) e.captureWidget = channel_.get();
        channel_->dispatchEvent(&e, 1);
    }
    std::shared_ptr<Container> parent_, target_;
    std::shared_ptr<SolidScrollbar> bar_;
    std::shared_ptr<Image> up_, down_;
    std::shared_ptr<SolidScrollbarChannel> channel_;
};

// An empty range (0 to 0) collapses the bar, whether noticed in layout() or resolveSize(). When
// the range returns, so does the visibility the bar had before, which need not be Visible.
TEST_F(ScrollTest, CollapsesWhileTheContentFitsAndReturnsWithItsVisibility) {
    EXPECT_EQ(bar_->visibility, Visible);
    EXPECT_EQ(bar_->firstArrow, up_.get());
    EXPECT_EQ(bar_->secondArrow, down_.get());
    EXPECT_EQ(bar_->channel, channel_.get());
    target_->minScrollY = 0;
    bar_->layout();
    EXPECT_EQ(bar_->visibility, Collapsed);
    target_->minScrollY = -50;
    bar_->resolveSize(0);
    EXPECT_EQ(bar_->visibility, Visible);

    bar_->visibility = Overlapping;  // as a layout may say
    bar_->resolveSize(0);
    target_->minScrollY = 0;
    bar_->resolveSize(0);
    EXPECT_EQ(bar_->visibility, Collapsed);
    target_->minScrollY = -50;
    bar_->resolveSize(0);
    EXPECT_EQ(bar_->visibility, Overlapping);
}

// The press itself scrolls one step, -100 to -110. The repeat starts 500 ms later, so 499 ms gives
// nothing and one more millisecond gives -120.
TEST_F(ScrollTest, HeldArrowRepeatsUntilTheEnd) {
    pressArrow(down_);
    EXPECT_FLOAT_EQ(target_->scrollY, -110);
    clock_->advance(499);
    bar_->drawContent();
    EXPECT_FLOAT_EQ(target_->scrollY, -110);
    clock_->advance(1);
    bar_->drawContent();
    bar_->drawContent();  // at most one step per frame
    EXPECT_FLOAT_EQ(target_->scrollY, -120);
    // Bounded so that a repeat that never ends fails the checks below instead of hanging the test.
    // The eight steps left to -200 must also clear repeatTime.
    for (int i = 0; i < 2000 && bar_->repeatTime; ++i) {
        clock_->advance(10);
        bar_->drawContent();
    }
    EXPECT_FLOAT_EQ(target_->scrollY, -200);
    EXPECT_EQ(bar_->repeatTime, 0u);

    pressArrow(down_);  // the first step already hits the end: no repeat
    EXPECT_EQ(bar_->repeatTime, 0u);

    pressArrow(up_);
    EXPECT_FLOAT_EQ(target_->scrollY, -190);
    ui_->pressed.reset();  // released
    clock_->advance(500);
    bar_->drawContent();
    EXPECT_FLOAT_EQ(target_->scrollY, -190);
    EXPECT_EQ(bar_->repeatTime, 0u);
}

TEST_F(ScrollTest, ChannelPagesAndDragsToTheEnd) {
    channel_->layout();
    // The cursor takes the visible share of the content: 100 shown out of 100 + 200, of a channel
    // 100 long, is 33.3.
    EXPECT_NEAR(channel_->cursorHeight, 100.f / 3, 0.01f);
    touchChannel(code::Press, 10, false);  // above the cursor (which starts at 33)
    EXPECT_FLOAT_EQ(target_->scrollY, 0);
    touchChannel(code::Press, 10, false);  // on the cursor now: a drag starts
    // The cursor can travel 100 - 33.3 = 66.7, so a drag of 67 covers the whole range from 0 to
    // -200.
    touchChannel(code::Move, 10 + 67, true);
    EXPECT_FLOAT_EQ(target_->scrollY, -200);
    touchChannel(code::Release, 77, true);
    EXPECT_FALSE(channel_->dragging);
}

// The minimum of 30 doesn't fit a channel of 20, so layout leaves a cursor width of zero or less,
// and a press then must not page or start a drag.
TEST_F(ScrollTest, CursorTooLongForItsChannelIgnoresPresses) {
    channel_->minCursorLength = 30;
    channel_->height = 20;
    channel_->layout();
    EXPECT_LE(channel_->cursorWidth, 0);
    touchChannel(code::Press, 5, false);
    EXPECT_FLOAT_EQ(target_->scrollY, -100);
}

}  // namespace

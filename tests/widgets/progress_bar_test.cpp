/*
 * Tests the running phase of an indeterminate ProgressBar: it starts with the layout, stops when
 * the bar is switched to determinate or its parent collapses, and later goes on from where it
 * stopped. The phase is moved by a tween on the shared runtime, which the tests step by hand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ovu/container.h"
#include "ovu/tween_runtime.h"
#include "ovu/widgets/progress_bar.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

class ProgressTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        toolkitTweens().cancelAll();
        parent_ = std::make_shared<Container>();
        parent_->width = parent_->height = 100;
        bar_ = std::make_shared<ProgressBar>();
        read(*bar_, "{}");
        bar_->width = 80;
        bar_->height = 8;
        parent_->addChild(bar_);
    }
    void TearDown() override {
        bar_.reset();
        parent_.reset();
        toolkitTweens().cancelAll();
        WidgetTest::TearDown();
    }
    void step(float seconds) {
        toolkitTweens().update(0.f);  // a new tween starts on its first step
        toolkitTweens().update(seconds);
    }
    std::shared_ptr<Container> parent_;
    std::shared_ptr<ProgressBar> bar_;
};

TEST_F(ProgressTest, IndeterminateByDefaultWithARunningPhase) {
    EXPECT_TRUE(bar_->indeterminate);
    bar_->layout();
    ASSERT_TRUE(bar_->phaseTween);
    step(0.25f);
    // The phase grows by 1 per second, so a quarter of a second gives 0.25.
    EXPECT_NEAR(bar_->phase, 0.25f, 0.01f);
}

TEST_F(ProgressTest, SwitchingOffPausesAndOnResumesFromThePhase) {
    bar_->layout();
    step(0.3f);
    const float at = bar_->phase;
    bar_->setIndeterminate(false);
    step(0.2f);
    EXPECT_FLOAT_EQ(bar_->phase, at);
    bar_->setIndeterminate(true);
    step(0.2f);
    // About 0.3 before the pause and 0.2 after it give 0.5; the 0.2 s spent switched off must not
    // be added.
    EXPECT_NEAR(bar_->phase, at + 0.2f, 0.01f);
}

TEST_F(ProgressTest, CollapsedParentPausesAtTheNextLayout) {
    bar_->layout();
    step(0.1f);
    // Setting the visibility stops nothing by itself. The bar notices its collapsed parent in its
    // own layout, hence the call before the next step.
    parent_->visibility = Collapsed;
    const float at = bar_->phase;
    bar_->layout();
    step(0.3f);
    EXPECT_FLOAT_EQ(bar_->phase, at);
    auto copy = std::static_pointer_cast<ProgressBar>(bar_->clone());
    EXPECT_FALSE(copy->phaseTween);  // a copy starts without animation
    EXPECT_TRUE(copy->indeterminate);
}

}  // namespace

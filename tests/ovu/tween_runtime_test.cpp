#include <gtest/gtest.h>

#include "ovu/tween_runtime.h"
#include "ovu/widget.h"
#include "ovu_fixture.h"

using TweenRuntime = ovutest::UiTest;

TEST_F(TweenRuntime, TooltipFadesInOverFourTenthsAtTheFastPace) {
    ovu::installTweenHooks(*ui_);
    auto screen = addScreen(1, 400, 300);
    ui_->makeScreenCurrent(screen.get());
    ui_->processEvents();  // the tween clock starts here
    ui_->showToolTip("tip", 10, 10, true);
    auto tip = ui_->toolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->opacity, 0.f);

    ui_->processEvents();  // the fade starts at progress 0
    EXPECT_EQ(tip->opacity, 0.f);
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.f};
    for (float e : expected) {
        clock_->advance(100);
        ui_->processEvents();
        EXPECT_NEAR(tip->opacity, e, 0.01f);  // a pass may sleep 1 ms of fake time
        EXPECT_TRUE(ui_->isFrameActive()) << e;  // a running tween keeps the 16 ms pace
    }
    clock_->advance(100);
    ui_->processEvents();
    EXPECT_FALSE(ui_->isFrameActive());
    EXPECT_EQ(ovu::toolkitTweens().size(), 0u);

    // Hiding mid-fade cancels it: the opacity stays where it was.
    ui_->showToolTip("tip", 10, 10, true);
    ui_->processEvents();
    clock_->advance(200);
    ui_->processEvents();
    ui_->hideToolTip();
    clock_->advance(200);
    ui_->processEvents();
    EXPECT_NEAR(tip->opacity, 0.5f, 0.01f);
    EXPECT_EQ(ovu::toolkitTweens().size(), 0u);
}

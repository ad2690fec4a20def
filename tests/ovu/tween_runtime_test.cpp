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

TEST_F(TweenRuntime, OnlyInputOrAHeldButtonMakeTheUserBusyNotAnEndlessAnimation) {
    ovu::installTweenHooks(*ui_);
    auto screen = addScreen(1, 400, 300);
    ui_->makeScreenCurrent(screen.get());
    ui_->processEvents();
    EXPECT_FALSE(ui_->userBusy(1000)) << "no input yet";
    // A tween that never ends (as a blinking caret's): the frames stay active, the user is idle.
    float phase = 0;
    std::shared_ptr<IwTween::CTween> endless;
    ovu::toolkitTweens().tween(endless, 0.4f,
                               {IwTween::TweenItem::option(IwTween::TweenModeYoyo), IwTween::tweenTo(&phase, 1.0)});
    ui_->processEvents();  // the tween starts
    for (int i = 0; i < 20; ++i) {
        clock_->advance(500);
        ui_->processEvents();
        ASSERT_TRUE(ui_->isFrameActive()) << i;
        ASSERT_FALSE(ui_->userBusy(1000)) << i;
    }
    endless->cancel();
    // Input (a key, the pointer) makes the user busy for the given time after it.
    const struct {
        uint32_t type;
        const char* what;
    } inputs[] = {{SDL_KEYDOWN, "key"}, {SDL_MOUSEMOTION, "pointer"}, {SDL_MOUSEWHEEL, "wheel"}};
    for (const auto& in : inputs) {
        SDL_Event e{};
        e.type = in.type;
        e.key.windowID = 1;
        ui_->handleSdlEvent(&e);
        EXPECT_TRUE(ui_->userBusy(1000)) << in.what;
        clock_->advance(999);
        EXPECT_TRUE(ui_->userBusy(1000)) << in.what;
        clock_->advance(1);
        EXPECT_FALSE(ui_->userBusy(1000)) << in.what;
    }
    // A button held down keeps it busy however long ago it went down.
    buttons_ = SDL_BUTTON_LMASK;
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = 1;
    down.button.button = SDL_BUTTON_LEFT;
    ui_->handleSdlEvent(&down);
    clock_->advance(5000);
    ui_->processEvents();
    EXPECT_TRUE(ui_->userBusy(1000));
    buttons_ = 0;
    ui_->processEvents();
    EXPECT_FALSE(ui_->userBusy(1000));
}

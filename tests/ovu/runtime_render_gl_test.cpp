#include "fake_clock.h"
#include "log_capture.h"
#include "ovu_gl_fixture.h"

using RuntimeRender = OvuGl;

TEST_F(RuntimeRender, DrawsRegisteredScreensSkipsMinimisedAndQuitsWhenNoneLeft) {
    FakeClock clock(5000);
    screen_->backgroundColour = kGreen;
    screen_->showWindow();  // shown at the end of its first layout
    ui_->render(true);
    px_ = grab();
    EXPECT_EQ(at(3, 3), kGreen);
    EXPECT_EQ(at(kW - 1, kH - 1), kGreen);
    EXPECT_EQ(clock.now(), 5000u);  // something was drawn: no sleep
    EXPECT_FALSE(win_->isHidden());

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    win_->platform().isMinimised = true;
    ui_->render(true);
    px_ = grab();
    EXPECT_EQ(at(3, 3), kBlack);
    EXPECT_EQ(clock.now(), 5020u);  // nothing drawable: 20 ms

    win_->platform().isMinimised = false;
    win_->destroy();
    ui_->render(true);
    EXPECT_TRUE(ui_->windowScreens().empty());
    EXPECT_TRUE(ui_->quitRequested());
}

TEST_F(RuntimeRender, DisplayScaleFallsBackToOneUnderXvfb) {
    LogCapture log;
    ovu::UIManager second;
    EXPECT_FLOAT_EQ(second.dpiScale(), 1.f);
    EXPECT_TRUE(log.contains("Using default ddpi"));
    EXPECT_GT(second.displayMinimum(), 0);
}

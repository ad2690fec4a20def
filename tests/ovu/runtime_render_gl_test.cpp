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

namespace {
struct CountingWidget : ovu::Widget {
    int drawn = 0;
    void drawContent() override { ++drawn; }
};
}  // namespace

// A hidden window about to be shown is made current, laid out and drawn once into its own back
// buffer: its window stays hidden and unregistered, and stays current, so that its first real
// frame switches nothing (with one shared context, every switch between windows makes a software
// driver rebuild the buffers of the window switched to).
TEST_F(RuntimeRender, DrawHiddenDrawsOnceIntoItsOwnWindowAndLeavesItCurrent) {
    auto hiddenWin = std::make_shared<ovu::SdlNativeWindow>();
    ASSERT_TRUE(hiddenWin->create("Hidden", 300, 200, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
    auto hidden = std::make_shared<ovu::Screen>();
    hidden->setWindow(hiddenWin);
    hidden->widthUnit = hidden->heightUnit = ovu::UnitPx;
    hidden->widthValue = 300;
    hidden->heightValue = 200;
    hidden->backgroundColour = kGreen;
    auto probe = std::make_shared<CountingWidget>();
    probe->widthUnit = probe->heightUnit = ovu::UnitPx;
    probe->widthValue = probe->heightValue = 10;
    hidden->addChild(probe);
    ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    fbo_.release();  // the windows' own buffers, as the program draws

    ui_->drawHidden(hidden);
    EXPECT_EQ(probe->drawn, 1);
    EXPECT_TRUE(hidden->laidOut);
    EXPECT_FALSE(hidden->needsLayout);
    EXPECT_TRUE(hiddenWin->isHidden());
    EXPECT_EQ(ui_->windowScreens().count(hiddenWin->id()), 0u);
    EXPECT_EQ(ui_->currentScreen(), hidden);
    EXPECT_EQ(gfxCurrentWindow, &hiddenWin->platform());
    uint8_t rgba[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(150, 100, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[2], 0);

    // A window already shown is drawn by frames, not here.
    hiddenWin->show();
    ui_->drawHidden(hidden);
    EXPECT_EQ(probe->drawn, 1);
    ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
    hiddenWin->destroy();
}

// The preview widget and its controls without drawing: camera, playback on the fake clock,
// speeds, seeking, the time text; and the G-code copier.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "fake_clock.h"
#include "printing/gcode_file_copier.h"
#include "ovu/ui_manager.h"
#include "printing/gcode_preview.h"
#include "temp_xdg.h"
#include "view/bed_grid.h"

using namespace printing;

namespace {

// The four colours repeat one byte in all their colour channels and differ from each other, so
// checking a single channel (0x11 or 0x44 in the bed test) is enough to tell which host colour
// reached which grid colour.
struct HostDouble : FixedPreviewHost {
    HostDouble() {
        const uint32_t c[4] = {0xff111111u, 0xff222222u, 0xff333333u, 0xff444444u};
        for (int i = 0; i < 4; ++i) gridColours[i] = c[i];
        bedClearance = 2.f;
    }
};

// The tests pass buttons as a mask of held buttons: 1 is left, 2 is middle, 4 is right. A wheel
// event needs no button and carries its notches in wheel.
ovu::TouchEvent touch(int32_t code, int x, int y, int buttons, float wheel = 0) {
    ovu::TouchEvent e(code);
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    e.wheelDelta = wheel;
    return e;
}

class Preview : public ::testing::Test {
protected:
    // The controls join the widget before attach, and widget->controls is read only after it, so
    // the assertion stops a test whose controls were not found. The model's 60 seconds set the
    // scale for the playback tests: at 1x, one second of clock time is 1/60 of the progress.
    void SetUp() override {
        widget = std::make_shared<GCODEModelsWidget>();
        widget->addChild(makeStandInPreviewControls());
        host.widget = widget.get();
        widget->attach(&host);
        controls = widget->controls;
        ASSERT_NE(controls, nullptr);
        model = std::make_shared<GCODEModelsContainer>();
        model->ready = true;
        model->printTime = 60;
        widget->model = model;
    }
    void send(ovu::Widget& w, ovu::TouchEvent e) { w.dispatchEvent(&e, 1); }
    // The clock moves first, so the whole of ms reaches playbackStep as one difference, however
    // large, as after one long frame.
    void step(uint64_t ms) {
        clock.advance(ms);
        widget->playbackStep();
    }
    // Starts playing from the beginning, with the first step taking the time.
    void playFromStart() {
        // Brings the controls to a known state from either side: pause if playing, go to the end,
        // then play, which at progress 1 restarts from 0. The last step runs without advancing the
        // clock and only records the tick, so the next step(ms) counts exactly ms.
        if (!controls->paused) controls->togglePlay();
        controls->setProgress(1.f);
        controls->togglePlay();
        ASSERT_FALSE(controls->paused);
        widget->playbackStep();
    }

    // The clock and the host are declared before the widget, so they are destroyed after it. The
    // widget was attached to the address of host, so keep this order.
    FakeClock clock;
    HostDouble host;
    std::shared_ptr<GCODEModelsWidget> widget;
    AnimatedGCODEPreviewControls* controls = nullptr;
    std::shared_ptr<GCODEModelsContainer> model;
};

TEST_F(Preview, RightDragTurnsAndTiltsTheCamera) {
    // The first move only records where the drag starts. Measured from (0, 0), its 100 pixels
    // would have counted too and the turn below would be -3.
    send(*widget, touch(ovu::code::Move, 100, 100, 4));
    // 50 pixels give a turn of -1, that is 0.02 per pixel with the sign reversed. The tilt keeps
    // its starting value of -0.8 because y did not change.
    send(*widget, touch(ovu::code::Move, 150, 100, 4));
    EXPECT_FLOAT_EQ(widget->turn, -1.f);
    EXPECT_FLOAT_EQ(widget->tilt, -0.8f);
    send(*widget, touch(ovu::code::Move, 150, 150, 4));
    EXPECT_FLOAT_EQ(widget->tilt, -1.8f);
    // Turn first, then tilt: the x axis (cos t, 0, sin t) tilted about x.
    const float t = -1.f, a = -1.8f;
    // The order of the two rotations shows in the x axis: tilting first and turning second would
    // leave its y part at 0 instead of sin t * sin a.
    const Vec3 x = widget->viewMatrix.axis(0), y = widget->viewMatrix.axis(1);
    EXPECT_NEAR(x.x, std::cos(t), 1e-5);
    EXPECT_NEAR(x.y, std::sin(t) * std::sin(a), 1e-5);
    EXPECT_NEAR(x.z, std::sin(t) * std::cos(a), 1e-5);
    EXPECT_NEAR(y.y, std::cos(a), 1e-5);
    EXPECT_NEAR(y.z, -std::sin(a), 1e-5);
    // A release ends the drag: the next one starts where the pointer is, without a jump.
    send(*widget, touch(ovu::code::Release, 150, 150, 4));
    EXPECT_FALSE(widget->dragging);
    // Measured from the release point, these 250 pixels would have added -5 to the turn.
    send(*widget, touch(ovu::code::Move, 400, 400, 4));
    EXPECT_FLOAT_EQ(widget->turn, -1.f);
    // The left button does nothing.
    send(*widget, touch(ovu::code::Move, 10, 10, 1));
    EXPECT_FLOAT_EQ(widget->turn, -1.f);
    EXPECT_EQ(widget->pan, Vec3(0, 0, 0));
}

TEST_F(Preview, MiddleDragPansAndTheWheelZooms) {
    send(*widget, touch(ovu::code::Move, 100, 100, 2));
    // Panning scales with the distance: 10 pixels * 80 / 800 = 1 at the starting distance of -80.
    // Screen y grows downwards, so the downward drag below gives a negative pan.
    send(*widget, touch(ovu::code::Move, 110, 100, 2));
    EXPECT_NEAR(widget->pan.x, 1.f, 1e-6);
    send(*widget, touch(ovu::code::Move, 110, 110, 2));
    EXPECT_NEAR(widget->pan.y, -1.f, 1e-6);
    EXPECT_EQ(widget->pan.z, 0.f);
    // One notch moves the camera by 20, from -80 to -60.
    send(*widget, touch(ovu::code::Wheel, 0, 0, 0, 1.f));
    EXPECT_FLOAT_EQ(widget->distance, -60.f);
    // Farther away, the same drag pans more.
    send(*widget, touch(ovu::code::Wheel, 0, 0, 0, -17.f));
    send(*widget, touch(ovu::code::Move, 120, 110, 2));
    EXPECT_NEAR(widget->pan.x, 1.f + 10 * 400.f / 800.f, 1e-5);
}

TEST_F(Preview, BedsAndResetView) {
    widget->setBed(1, {100, 75, 0}, {200, 150, 180});
    // Held until after resetView, to show that the reset leaves the very same grid object in
    // place.
    const std::shared_ptr<grid3d> rect = widget->grid;
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->kind, 1);
    EXPECT_EQ(rect->origin, Vec3(100, 75, 0));
    EXPECT_EQ(rect->size, Vec3(200, 150, 180));
    EXPECT_EQ(rect->largeSpacing, Vec2(100, 100));
    EXPECT_EQ(rect->smallSpacing, Vec2(5, 5));
    // Index 0 is one channel of the colour: 0x11 comes from the host's first entry and 0x44 from
    // its fourth.
    EXPECT_EQ(rect->gridColour[0], 0x11);
    EXPECT_EQ(rect->gridBrimColour[0], 0x44);

    // Every camera field is moved off its default, so a field that resetView forgot would show up.
    widget->turn = 2;
    widget->tilt = 1;
    widget->pan = {3, 4, 5};
    widget->distance = -500;
    widget->resetView();
    EXPECT_EQ(widget->tilt, -0.8f);
    EXPECT_EQ(widget->turn, 0.f);
    EXPECT_EQ(widget->pan, Vec3(0, 0, 0));
    EXPECT_EQ(widget->distance, -80.f);
    EXPECT_EQ(widget->grid, rect);
    // A new widget provides the expected matrix. The fields alone would not prove that resetView
    // also rebuilt viewMatrix from them.
    GCODEModelsWidget fresh;
    EXPECT_EQ(widget->viewMatrix, fresh.viewMatrix);

    widget->setBed(0, {0, 0, 0}, {65, 65, 130});
    EXPECT_EQ(widget->grid->kind, 0);
    EXPECT_EQ(widget->grid->size, Vec3(65, 65, 130));
    // fresh was never attached to a host, so its grid has the built-in bed of 65 x 65 x 130 and
    // built-in colours, not those of HostDouble.
    EXPECT_EQ(fresh.grid->kind, 0);
    EXPECT_EQ(fresh.grid->size, Vec3(65, 65, 130));
    EXPECT_EQ(fresh.grid->gridRimColour[0], 0x88);
    EXPECT_EQ(fresh.grid->gridBrimColour[0], 0xff);
}

TEST_F(Preview, PlaybackLoopsOverThePrintTimeAtEachSpeed) {
    playFromStart();
    // 60000 ms at 1x is the whole print, so the progress stops at exactly 1 and the end is shown
    // for one step.
    step(60000);
    EXPECT_FLOAT_EQ(controls->getProgress(), 1.f);
    // The step past the end wraps to exactly 0; the extra 16 ms are not carried into the new
    // round.
    step(16);
    EXPECT_EQ(controls->getProgress(), 0.f);

    // Six changes go from 1 through 5, 10, 25, 50 and 100 to 200. At 200x the 60 s print lasts 300
    // ms, so each 150 ms step is half of it.
    for (int i = 0; i < 6; ++i) controls->cycleSpeed();
    ASSERT_EQ(controls->speed, 200u);
    playFromStart();
    step(150);
    EXPECT_NEAR(controls->getProgress(), 0.5f, 1e-6);
    step(150);
    EXPECT_NEAR(controls->getProgress(), 1.f, 1e-6);
}

TEST_F(Preview, PausedOrWithoutTimeNothingAdvances) {
    playFromStart();
    step(30000);
    EXPECT_NEAR(controls->getProgress(), 0.5f, 1e-6);
    controls->togglePlay();  // pause
    EXPECT_TRUE(controls->paused);
    // Pausing through the button clears the tick. Without that, the 30 s spent paused would be
    // added on resuming.
    EXPECT_EQ(widget->lastTick, 0);
    step(30000);
    EXPECT_NEAR(controls->getProgress(), 0.5f, 1e-6);
    // Playing at 0.5 continues from there; the first step only takes the time.
    controls->togglePlay();
    // With the tick cleared, this step only stores the time, so its 1000 ms add nothing. The next
    // 6000 ms are 6000 / 60000 = 0.1.
    step(1000);
    EXPECT_NEAR(controls->getProgress(), 0.5f, 1e-6);
    step(6000);
    EXPECT_NEAR(controls->getProgress(), 0.6f, 1e-6);
    // pausePlayback keeps the tick; the print panel then sets the progress to 1.
    widget->pausePlayback();
    widget->setPlaybackProgress(1.f);
    // The tick is still set here, so it is the paused flag alone that keeps the next step from
    // moving the progress.
    EXPECT_NE(widget->lastTick, 0);
    step(1000);
    EXPECT_EQ(controls->getProgress(), 1.f);

    // A print time of zero gives nothing to divide the elapsed time by, so the progress stays at
    // the 0 that the restart set.
    model->printTime = 0;
    playFromStart();
    step(5000);
    EXPECT_EQ(controls->getProgress(), 0.f);
    // The controls are still playing here; a widget without a model leaves the progress as it was
    // set.
    widget->model.reset();
    controls->setProgress(0.3f);
    step(5000);
    EXPECT_EQ(controls->getProgress(), 0.3f);
}

TEST_F(Preview, IconsAndSpeedTexts) {
    ASSERT_TRUE(controls->playIcon && controls->pauseIcon);
    EXPECT_EQ(controls->elementText("playBackSpeedText"), "1x");
    EXPECT_EQ(controls->getProgress(), 1.f);
    controls->togglePlay();
    EXPECT_EQ(controls->playIcon->visibility, ovu::Collapsed);
    EXPECT_EQ(controls->pauseIcon->visibility, ovu::Visible);
    EXPECT_EQ(controls->getProgress(), 0.f);  // play at the end restarts
    // The icons' clicks toggle through their bindings.
    // A click: the press was taken on the icon (the toolkit keeps where), then the release.
    ovu::UIManager ui;
    // While playing only the pause icon is visible, so that is the one a user could click.
    ui.pressed = controls->pauseIcon;
    send(*controls->pauseIcon, touch(ovu::code::Release, 0, 0, 1));
    EXPECT_TRUE(controls->paused);
    EXPECT_EQ(controls->playIcon->visibility, ovu::Visible);
    EXPECT_EQ(controls->pauseIcon->visibility, ovu::Collapsed);

    // Seven clicks for seven speeds: the last one wraps from 200x to 1x, and the text is compared
    // after each click.
    const char* want[] = {"5x", "10x", "25x", "50x", "100x", "200x", "1x"};
    for (const char* w : want) {
        ui.pressed = controls->playBackSpeedContainer;
        send(*controls->playBackSpeedContainer, touch(ovu::code::Release, 0, 0, 1));
        EXPECT_EQ(controls->elementText("playBackSpeedText"), w);
    }
    EXPECT_EQ(controls->speed, 1u);
}

TEST_F(Preview, PressOnTheBarPausesAndJumpsAndDragsSeekWhileCaptured) {
    ovu::Widget& box = *controls->progressBarContainer;
    ovu::Widget& bar = *controls->progressBar;
    // The bar's place is set by hand because nothing is drawn here. Progress is (x - 100) / 200,
    // so x = 150 gives 0.25 and x = 250 gives 0.75.
    bar.drawnX = 100;
    bar.width = 200;
    // Playback must be running first, otherwise the pause caused by the press could not be seen.
    playFromStart();
    ovu::TouchEvent press = touch(ovu::code::Press, 150, 5, 1);
    box.dispatchEvent(&press, 1);
    EXPECT_TRUE(press.isCapturedBy(&box));
    EXPECT_FLOAT_EQ(controls->getProgress(), 0.25f);
    EXPECT_TRUE(controls->paused);
    EXPECT_EQ(controls->playIcon->visibility, ovu::Visible);
    EXPECT_EQ(widget->lastTick, 0);
    EXPECT_EQ(press.status, 0);

    ovu::TouchEvent drag = touch(ovu::code::Move, 250, 5, 1);
    // Each event is a new object, so the capture taken by the press is set by hand. Without it the
    // box ignores moves, as the hover below shows.
    drag.captureWidget = &box;
    box.dispatchEvent(&drag, 1);
    EXPECT_FLOAT_EQ(controls->getProgress(), 0.75f);
    // x = 400 lies beyond the bar and would give 1.5; the progress is clamped to 1.
    ovu::TouchEvent out = touch(ovu::code::Off, 400, 5, 1);
    out.captureWidget = &box;
    box.dispatchEvent(&out, 1);
    EXPECT_FLOAT_EQ(controls->getProgress(), 1.f);
    // If it were taken as a seek, x = 120 would set the progress to 0.1.
    ovu::TouchEvent hover = touch(ovu::code::Move, 120, 5, 0);  // not captured
    box.dispatchEvent(&hover, 1);
    EXPECT_FLOAT_EQ(controls->getProgress(), 1.f);
}

TEST(PlaybackTime, FormatsUnwrappedHours) {
    // Seconds are cut off, not rounded: 1862750 ms is 31 min 2.75 s and shows 0:31:02. Hours run
    // on past 24 without days, and the largest 64-bit value must not overflow on the way.
    const struct {
        uint64_t elapsed, total;
        const char* text;
    } cases[] = {
        {1862750, 3725500, "0:31:02 / 1:02:05"},
        {0, 25ull * 3600000, "0:00:00 / 25:00:00"},
        {100ull * 86400000, 100ull * 86400000, "2400:00:00 / 2400:00:00"},
        {UINT64_MAX, UINT64_MAX, "5124095576030:25:51 / 5124095576030:25:51"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatPlaybackTime(c.elapsed, c.total), c.text);
}

TEST_F(Preview, TimeTextFollowsTheModelAndProgress) {
    // Half of 3725.5 s is 1862.75 s, the first row of the table above, this time reached through
    // the model and the controls.
    model->printTime = 3725.5;
    controls->setProgress(0.5f);
    controls->updateTimeText();
    EXPECT_EQ(controls->elementText("timeText"), "0:31:02 / 1:02:05");
    model->printTime = 100.0 * 86400;
    controls->setProgress(1.f);
    controls->updateTimeText();
    EXPECT_EQ(controls->elementText("timeText"), "2400:00:00 / 2400:00:00");
    // Without a model the text keeps its last value; a broken estimate shows zero.
    widget->model.reset();
    controls->updateTimeText();
    EXPECT_EQ(controls->elementText("timeText"), "2400:00:00 / 2400:00:00");
    widget->model = model;
    // Converting NaN to an integer is undefined in C++, so this case checks that a broken estimate
    // ends as zero for both times.
    model->printTime = NAN;
    controls->updateTimeText();
    EXPECT_EQ(controls->elementText("timeText"), "0:00:00 / 0:00:00");
}

TEST(GCodeCopier, CopiesIntoTheTempFolderOrRefuses) {
    TempDir dir;
    HostDouble host;
    host.folder = dir.file("local");
    GCODEFileCopier copier;
    // The explicit length of 12 keeps the zero byte and the two bytes after it, which a plain C
    // string would cut off. The 200000 extra bytes make the copy a long one.
    const std::string bytes = std::string("G1 X1 E1\n\0\x01\xff", 12) + std::string(200000, 'x');
    writeFileOrDie(dir.file("part.gcode"), bytes);
    EXPECT_EQ(copier.copy(dir.file("part.gcode")), "");  // no host yet
    copier.setScreen(&host);
    const std::string target = copier.copy(dir.file("part.gcode"));
    EXPECT_EQ(target, dir.file("local/temp gcode files/part.gcode"));
    EXPECT_EQ(readFileOrEmpty(target), bytes);

    // The target gets other content, so the check at the end can prove that none of the refused
    // copies below touched it.
    writeFileOrDie(target, "older");
    EXPECT_EQ(copier.copy(dir.file("missing.gcode")), "");
    // A source that cannot be read must not leave an empty target behind.
    EXPECT_FALSE(std::ifstream(dir.file("local/temp gcode files/missing.gcode")).good());
    // Here the last path component is "..", and in the next call it is empty; neither can name a
    // file in the temp folder.
    EXPECT_EQ(copier.copy(dir.file("sub/..")), "");
    EXPECT_EQ(copier.copy(dir.path() + "/"), "");
    EXPECT_EQ(copier.copy(dir.path()), "");  // a folder is not copied
    EXPECT_EQ(readFileOrEmpty(target), "older");
    EXPECT_EQ(GCODEFileCopier::instance(), GCODEFileCopier::instance());
}

}  // namespace

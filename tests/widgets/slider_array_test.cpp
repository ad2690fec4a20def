/*
 * Checks how a slider turns pointer positions into values and how an image array loads and
 * animates its frames. Slider tests build one from JSON, send touches along it and compare the
 * value with the number of actions reported. Image array tests replace the image loader with one
 * that records file names, and step the shared tween runtime by hand. That runtime outlives a
 * single test, so it is emptied before and after each one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ovu/screen.h"
#include "ovu/tween_runtime.h"
#include "ovu/widgets/image_array.h"
#include "ovu/widgets/slider.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

int g_sliderArrayactions = 0;
void countSliderArrayAction(Event*) {
    ++g_sliderArrayactions;
}

class SliderTest : public widgettest::WidgetTest {
protected:
    // The handle is set before layout(), which sizes it from the texture. The action count
    // restarts here, so it covers just the touches the test sends afterwards.
    std::shared_ptr<Slider> slider(const std::string& json, float w = 100, float h = 30) {
        auto s = std::make_shared<Slider>();
        read(*s, json);
        s->width = w;
        s->height = h;
        s->setHandle(std::make_shared<Texture>(0, 10, 10));
        s->layout();
        s->handlers().add(code::Activate, countSliderArrayAction, nullptr);
        g_sliderArrayactions = 0;
        return s;
    }
    // Sends a primary-button pointer event at x along the slider.
    void touch(Slider& s, int32_t c, int x, bool captured = true) {
        // x and y get the same position, so one helper serves both axes. A press never carries the
        // capture, since it is the press that starts it.
        TouchEvent e(c);
        e.buttons = 1;
        e.x = x;
        e.y = x;
        if (captured && c != code::Press) e.captureWidget = &s;
        s.dispatchEvent(&e, 1);
    }
};

// The position maps straight to the range: 100 of 100 is 10, or 2.5 steps, which rounds up to 12
// and is clamped to 10. At 59 the value 5.9 is 1.475 steps and goes down to 4; at 60 it is exactly
// 1.5 and goes up to 8.
TEST_F(SliderTest, StepSnapsInsideTheRange) {
    auto s = slider(R"({"minValue": 0, "maxValue": 10, "step": 4})");
    touch(*s, code::Press, 100);
    EXPECT_FLOAT_EQ(s->value, 10);  // 12 after snapping, clamped back
    touch(*s, code::Move, 59);
    EXPECT_FLOAT_EQ(s->value, 4);
    EXPECT_EQ(g_sliderArrayactions, 2);
    touch(*s, code::Move, 60);  // 6 snaps to 8
    EXPECT_FLOAT_EQ(s->value, 8);
}

// 25 of 100 gives 2.5, which rounds to 3. The release at the same place must neither bring back
// the fraction nor report a second action.
TEST_F(SliderTest, IntegerRoundsAndKeepsOnRelease) {
    auto s = slider(R"({"minValue": 0, "maxValue": 10, "integer": true})");
    touch(*s, code::Press, 25);
    EXPECT_FLOAT_EQ(s->value, 3);
    touch(*s, code::Release, 25);
    EXPECT_FLOAT_EQ(s->getValue(), 3);
    EXPECT_EQ(g_sliderArrayactions, 1);
}

TEST_F(SliderTest, OnlyChangedMovesSendEvents) {
    auto s = slider(R"({"minValue": 0, "maxValue": 1, "value": 0.5})");
    touch(*s, code::Press, 50);
    // The press at 50 lands on the value already set, 0.5, so there is no change to report. Of the
    // three moves, the repeated 60 is silent as well.
    EXPECT_EQ(g_sliderArrayactions, 0);
    touch(*s, code::Move, 60);
    touch(*s, code::Move, 60);
    touch(*s, code::Move, 70);
    EXPECT_EQ(g_sliderArrayactions, 2);
    touch(*s, code::Move, 80, false);  // without the capture nothing moves
    EXPECT_FLOAT_EQ(s->value, 0.7f);
}

TEST_F(SliderTest, HandleSizeAxisAndMissingHandle) {
    auto s = slider("{}");
    s->setHandle(std::make_shared<Texture>(0, 20, 40));
    s->layout();
    EXPECT_FALSE(s->vertical);
    // The handle fills the slider's height and keeps the texture's shape: 40 high becomes 30, so
    // 20 wide becomes 15.
    EXPECT_FLOAT_EQ(s->handleWidth, 15);
    EXPECT_FLOAT_EQ(s->handleHeight, 30);

    auto v = slider("{}", 30, 100);
    // The axis follows the longer side, here 100 high against 30 wide.
    EXPECT_TRUE(v->vertical);
    touch(*v, code::Press, 100);  // y along the vertical axis
    EXPECT_FLOAT_EQ(v->value, 1);

    Slider bare;
    bare.width = 100;
    bare.height = 30;
    bare.layout();
    TouchEvent press(code::Press);
    press.buttons = 1;
    press.x = 50;
    bare.dispatchEvent(&press, 1);
    // Without a handle the press is not taken: no capture is claimed and the value stays where it
    // was.
    EXPECT_EQ(press.captureWidget, nullptr);
    EXPECT_FLOAT_EQ(bare.value, 0);
    bare.drawContent();  // no handle: nothing drawn, no GL touched
}

class ImageArrayTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Maps each texture to its bare file name. A path without a slash is kept whole, because
        // npos + 1 wraps to 0.
        ui_->hooks().loadImage = [this](const std::string& path) {
            auto t = std::make_shared<Texture>(0, 16, 16);
            loaded_[t.get()] = path.substr(path.rfind('/') + 1);
            return t;
        };
        toolkitTweens().cancelAll();
    }
    void TearDown() override {
        toolkitTweens().cancelAll();
        WidgetTest::TearDown();
    }
    std::map<const Texture*, std::string> loaded_;
};

// The star is replaced by the index plus one, so frame 0 is spin1 and frame 7 is spin8. A start
// index of 20 falls back to 7, a pattern without a star stays as it is, and an animation time of 0
// gives no animation.
TEST_F(ImageArrayTest, FramesFromPatternStartClampedToTheLast) {
    ImageArray a;
    read(a, R"({"count": 8, "file": "spin*", "initialIndex": 20})");
    ASSERT_EQ(a.frames.size(), 8u);
    EXPECT_EQ(loaded_[a.frames[0].get()], "spin1.png");
    EXPECT_EQ(loaded_[a.frames[7].get()], "spin8.png");
    EXPECT_EQ(a.currentIndex, 7u);
    EXPECT_EQ(a.texture(), a.frames[7]);
    EXPECT_EQ(ImageArray::frameName("busy", 3), "busy");

    ImageArray still;
    read(still, R"({"count": 4, "file": "spin*", "animation": "Loop", "animationTime": 0})");
    EXPECT_FALSE(still.animation);
}

TEST_F(ImageArrayTest, PausedWhileHiddenAndCleanWhenDestroyed) {
    auto screen = std::make_shared<Screen>();
    screen->width = screen->height = 200;
    auto panel = std::make_shared<Container>();
    panel->width = panel->height = 100;
    screen->addChild(panel);
    auto a = std::make_shared<ImageArray>();
    read(*a, R"({"count": 8, "file": "spin*", "animation": "Loop", "animationTime": 0.8})");
    a->width = a->height = 16;
    panel->addChild(a);
    ASSERT_TRUE(a->animation);

    // The parent is hidden, not the image, so the image has to look at its ancestors. layout()
    // follows each change because that is where the animation is paused or resumed.
    panel->visibility = Collapsed;
    a->layout();
    toolkitTweens().update(0.05f);
    toolkitTweens().update(0.3f);
    EXPECT_EQ(a->currentIndex, 0u);

    panel->visibility = Visible;
    a->layout();
    toolkitTweens().update(0.05f);
    toolkitTweens().update(0.3f);
    EXPECT_GT(a->currentIndex, 0u);

    // Removing the child and resetting the pointer drops both owners while the animation runs. The
    // next update must find no tween left that would write to the destroyed image.
    panel->removeChild(a.get());
    a.reset();  // mid-animation
    toolkitTweens().update(0.3f);
    EXPECT_EQ(toolkitTweens().size(), 0u);
}

}  // namespace

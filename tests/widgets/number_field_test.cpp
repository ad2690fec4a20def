/*
 * Tests a NumberField together with its text input, arrows and slider. The fixture builds these as
 * children, and bind reads the JSON settings and lays the field out, after which the field points
 * at its parts. Values then arrive by typing, by arrow presses or through setValue, and the tests
 * compare the shown text, the stored value and the number of change events. Auto-repeat is driven
 * by hand: a test advances the clock and calls drawContent, which makes a step when one is due.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ovu/widgets/number_field.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_field.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// A global because the handler is a plain function. SetUp sets it back to 0, so each test counts
// from its own start.
int g_numberFieldchanges = 0;
void onNumberFieldChange(Event*) {
    ++g_numberFieldchanges;
}

class NumberTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        field_ = std::make_shared<NumberField>();
        input_ = std::make_shared<TextField>();
        input_->name = "input";
        field_->addChild(input_);
        auto arrows = std::make_shared<Container>();  // arrows found inside a child container
        up_ = std::make_shared<Widget>();
        up_->name = "arrowUp";
        down_ = std::make_shared<Widget>();
        down_->name = "arrowDown";
        arrows->addChild(up_);
        arrows->addChild(down_);
        field_->addChild(arrows);
        slider_ = std::make_shared<Slider>();
        slider_->name = "slider";
        field_->addChild(slider_);
        field_->handlers().add(code::Activate, onNumberFieldChange, nullptr);
        g_numberFieldchanges = 0;
    }
    void bind(const std::string& json = "{}") {
        read(*field_, json);
        field_->layout();
        // A failed ASSERT leaves only this helper, not the calling test, which would go on with an
        // unbound field.
        ASSERT_EQ(field_->input, input_.get());
        ASSERT_EQ(field_->arrowUp, up_.get());
    }
    void typeAndReturn(const char* text) {
        input_->setText(text);
        KeyboardEvent k(code::KeyDown);
        k.key = 13;
        input_->dispatchEvent(&k, 1);
    }
    void pressArrow(const std::shared_ptr<Widget>& arrow) {
        // The event goes straight to the arrow, so the pressed widget has to be set by hand. The
        // repeat goes on only while it is set.
        ui_->pressed = arrow;
        TouchEvent e(code::Press);
        e.buttons = 1;
        arrow->dispatchEvent(&e, 1);
    }
    std::string shown() const { return input_->getText(); }

    std::shared_ptr<NumberField> field_;
    std::shared_ptr<TextField> input_;
    std::shared_ptr<Widget> up_, down_;
    std::shared_ptr<Slider> slider_;
};

TEST_F(NumberTest, StepToTheBoundEndsTheRepeat) {
    bind();
    // setValue raises no change event, so the single change counted at the end comes from the
    // arrow press.
    field_->setValue(9.9f);
    pressArrow(up_);
    EXPECT_EQ(shown(), "10.0");
    clock_->advance(500);
    field_->drawContent();
    EXPECT_EQ(shown(), "10.0");
    // A nextRepeat of 0 means that no repeat is due. At the upper bound the held arrow stops
    // repeating instead of announcing the same value again.
    EXPECT_EQ(field_->nextRepeat, 0u);
    EXPECT_EQ(g_numberFieldchanges, 1);
}

TEST_F(NumberTest, TypedValuesAreLimitedAndAnnouncedOnce) {
    bind();
    typeAndReturn("12");
    EXPECT_EQ(shown(), "10.0");
    EXPECT_EQ(g_numberFieldchanges, 1);
    // The field already holds 10 after the limit was applied to 12, so typing 10 is no change and
    // is not announced.
    typeAndReturn("10");
    EXPECT_EQ(g_numberFieldchanges, 1);
    input_->setText("  3.25kg");  // white space skipped, trailing text ignored
    KeyboardEvent lost(code::FocusLost);
    input_->dispatchEvent(&lost, 1);
    // Losing the focus commits the text as Return does. 3.25 is a tie at one decimal place and
    // rounds away from zero to 3.3.
    EXPECT_EQ(shown(), "3.3");
    EXPECT_EQ(g_numberFieldchanges, 2);
    // Text without a number is dropped: the field shows its old value again and announces nothing.
    input_->setText("abc");
    input_->dispatchEvent(&lost, 1);
    EXPECT_EQ(shown(), "3.3");
    EXPECT_EQ(g_numberFieldchanges, 2);
}

TEST_F(NumberTest, AllowedItems) {
    bind(R"({"items": [1, 2, 5]})");
    // The largest allowed item becomes the maximum.
    EXPECT_FLOAT_EQ(field_->maxValue, 5);
    // A typed value goes to the nearest item: 3.4 is 1.4 from 2 and 1.6 from 5, so it becomes 2,
    // while 3.6 is 1.6 from 2 and 1.4 from 5 and becomes 5.
    typeAndReturn("3.4");
    EXPECT_EQ(shown(), "2.0");
    typeAndReturn("3.6");
    EXPECT_EQ(shown(), "5.0");
    field_->setValue(2);
    // With items the arrows move along the list, so up from 2 gives 5 whatever the step. Below the
    // first item there is nowhere to go, and no change is announced.
    pressArrow(up_);
    EXPECT_EQ(shown(), "5.0");
    field_->setValue(1);
    const int before = g_numberFieldchanges;
    pressArrow(down_);
    EXPECT_EQ(shown(), "1.0");
    EXPECT_EQ(g_numberFieldchanges, before);
}

TEST_F(NumberTest, SetValueRoundsSilentlyAndSliderSteps) {
    bind(R"({"decimalPlaces": 2})");
    EXPECT_FLOAT_EQ(field_->setValue(3.14159f), 3.14f);
    EXPECT_EQ(shown(), "3.14");
    EXPECT_EQ(g_numberFieldchanges, 0);
    // The slider receives the value as it was given, not the rounded one that the field returns
    // and shows.
    EXPECT_FLOAT_EQ(slider_->value, 3.14159f);
    field_->setDecimalPlaces(0);
    field_->setStep(0.1f);
    // With no decimal places a step of 0.1 could not be shown, so the slider gets a step of 1 and
    // works in whole numbers.
    EXPECT_FLOAT_EQ(slider_->step, 1);
    EXPECT_TRUE(slider_->integer);
    field_->setValue(2.5f);
    EXPECT_EQ(shown(), "3");  // half away from zero
}

// A typed value below, at or above the minimum is stored at or above it, whatever the places:
// a minimum finer than the places (0.001 at two) stores the smallest value the field shows above
// it, and what the field shows is what it stores.
TEST_F(NumberTest, TypedValuesNeverFallBelowTheMinimumAtAnyPlaces) {
    bind();
    const float mins[] = {0.001f, 0.004f, 0.3f, 0.5f, 2.25f, 7.f, -1.005f};
    for (int places = 0; places <= 3; ++places) {
        const float unit = std::pow(10.f, -static_cast<float>(places));
        for (float min : mins) {
            field_->setDecimalPlaces(places);
            field_->setMinValue(min);
            field_->setMaxValue(1000.f);
            for (float typed : {min - 10.f, min - 0.0004f, min, min + 0.0004f, min + 0.3f, min + 1.f, 999.9996f, 2000.f}) {
                SCOPED_TRACE("places " + std::to_string(places) + ", minimum " + std::to_string(min) + ", typed " +
                             std::to_string(typed));
                // Puts the field at a known value inside every range used here, so that each typed
                // value is judged without traces of the one before.
                field_->setValue(500.f);
                typeAndReturn(NumberField::formatNumber(typed, 6).c_str());
                const float stored = field_->value;
                EXPECT_GE(stored, min);
                EXPECT_LE(stored, 1000.f);
                float parsed = 0;
                ASSERT_TRUE(NumberField::parseNumber(shown(), parsed));
                EXPECT_EQ(parsed, stored) << "shown " << shown();
                // The stored value may differ from the limited input by at most one unit of the
                // last place. Minimum 0.001 at two places stores 0.01, which is 0.009 away and
                // within the unit of 0.01. The factor 1.0001 leaves room for float error.
                EXPECT_LE(std::fabs(stored - std::clamp(typed, min, 1000.f)), unit * 1.0001f);
            }
        }
    }
}

TEST_F(NumberTest, AutoRepeatIntervalsShrinkToTwenty) {
    bind(R"({"maxValue": 1000, "step": 1, "decimalPlaces": 0})");
    pressArrow(up_);
    std::vector<uint64_t> gaps;
    uint64_t last = clock_->now();
    EXPECT_EQ(field_->nextRepeat - last, 500u);
    // The clock moves 1 ms per frame, so each gap is measured exactly. The twenty gaps add up to
    // 1560 ms, well below the 3000 frames that bound the loop if repeating stops.
    for (int frame = 0; frame < 3000 && gaps.size() < 20; ++frame) {
        clock_->advance(1);
        const float before = field_->value;
        field_->drawContent();
        if (field_->value != before) {
            gaps.push_back(clock_->now() - last);
            last = clock_->now();
        }
    }
    // The first repeat waits 500 ms, the next 100 ms, and each later wait is 5 ms shorter until it
    // stays at 20 ms.
    const std::vector<uint64_t> expected = {500, 100, 95, 90, 85, 80, 75, 70, 65, 60,
                                            55,  50,  45, 40, 35, 30, 25, 20, 20, 20};
    EXPECT_EQ(gaps, expected);
    ui_->pressed.reset();  // the press ended
    clock_->advance(100);
    field_->drawContent();
    EXPECT_EQ(field_->nextRepeat, 0u);
}

}  // namespace

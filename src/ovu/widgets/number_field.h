#pragma once
// One floating-point value in a range or from a list of allowed values: a text input, optional
// auto-repeating arrows, an optional slider and a unit label, found as named children. Values
// are rounded to decimalPlaces and shown in fixed notation. User changes send the action event.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"

namespace ovu {

class TextField;
class Slider;

class NumberField : public Container {
public:
    NumberField() = default;
    NumberField(const NumberField& o);

    void drawContent() override;  // the per-frame auto-repeat tick
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    float setValue(float v);
    void setMinValue(float v);
    void setMaxValue(float v);
    void setStep(float s);
    void setDecimalPlaces(int d);
    void setInputMaxLength(int n);
    float nearestItem(float x) const;
    float snapValue(float x) const;
    // One arrow step; false when the value hit a bound (or, with items, could not move).
    bool stepValue(bool down);
    void bindChildren();
    // Handler bodies.
    void inputCommit();
    void arrowPressed(Widget* arrow, TouchEvent& e);
    void sliderChanged();
    void repeatTick();

    // The text as a number: white space skipped, the longest number prefix in the C locale.
    static bool parseNumber(const std::string& text, float& out);
    // The value rounded to decimalPlaces; a value inside the range stays inside it after rounding.
    float shownValue(float v) const;
    // Fixed notation with exactly `places` digits after ".".
    static std::string formatNumber(float v, int places);

    std::vector<float> items;
    float value = 0, notifiedValue = 0;
    float minValue = 0, maxValue = 10;
    float step = 0.1f;
    int decimalPlaces = 1;
    bool snap = true;
    uint32_t nextRepeat = 0;
    int repeatInterval = 0;
    TextField* input = nullptr;
    Widget* arrowUp = nullptr;
    Widget* arrowDown = nullptr;
    Widget* pressedArrow = nullptr;
    Slider* slider = nullptr;
    Widget* unitLabel = nullptr;

private:
    void format();
    void announce();
    void configureSlider();
    bool commitTyped();
    bool stepPlain(bool down);
    bool stepItems(bool down);
};

}  // namespace ovu

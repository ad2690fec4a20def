#pragma once
// A value between a minimum and a maximum picked by dragging a handle image along a groove;
// vertical when taller than wide. A drag that changes the value sends the action event. It is a
// Tab stop: focused, the arrow keys move the handle a step the way they point (Up raises a
// horizontal slider's value) and Home and End take it to the minimum and maximum, each change
// announced as a drag's.
#include <memory>

#include "ovu/texture.h"
#include "ovu/widget.h"
#include "ovu/widgets/form_item.h"

namespace ovu {

class Slider : public Widget, public FormItem {
public:
    Slider();
    void drawContent() override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyStyle(const Widget* from) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    float getValue() const;
    void setValue(float v) { value = v; }
    void setMinValue(float v) { minValue = v; }
    void setMaxValue(float v) { maxValue = v; }
    void setHandle(std::shared_ptr<Texture> t) { handle = std::move(t); }
    // Clamps into the range, then snaps as a drag does.
    void normalizeValue();
    // The value a pointer position (window pixels along the axis) gives, clamped and snapped.
    float valueAt(float pointer) const;
    // True when the key was the slider's.
    bool keyPressed(const KeyboardEvent& k);

    std::shared_ptr<Texture> handle;
    float value = 0, minValue = 0, maxValue = 1;
    uint32_t grooveColor = 0xff000000;
    float grooveThickness = 0.2f;
    float handleWidth = 0, handleHeight = 0;
    bool integer = false;
    float step = 0;
    bool vertical = false;

private:
    float snapped(float v) const;
    static void touchHandler(Event* e);
    // The change one arrow key makes: the snapping step, else 1 for an integer slider, else a
    // twentieth of the range.
    float keyStep() const;
};

}  // namespace ovu

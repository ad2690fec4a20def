#pragma once
// A fraction shown as a filled part of the rectangle, or in indeterminate mode a moving
// pattern (scrolling candystick image, or widening procedural bars). Flat colour or images.
#include <memory>

#include "ovu/texture.h"
#include "ovu/tween.h"
#include "ovu/widget.h"

namespace ovu {

class ProgressBar : public Widget {
public:
    ProgressBar() = default;
    ProgressBar(const ProgressBar& o);
    ProgressBar& operator=(const ProgressBar& o);
    ~ProgressBar() override;

    void drawContent() override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyStyle(const Widget* from) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    void setValue(float v) { value = v; }
    void setIndeterminate(bool on);

    bool indeterminate = true;
    float value = 0;
    float phase = 0;
    std::shared_ptr<IwTween::CTween> phaseTween;
    std::shared_ptr<Texture> frontImage, backImage, candystickImage, candystickBackImage;
    uint32_t secondaryColor = 0xff000000;

private:
    void copyBarFields(const ProgressBar& o);
};

}  // namespace ovu

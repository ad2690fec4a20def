/*
 * Draws a progress bar as a flat fill, an image, a scrolling strip or a row of widening bars. In
 * indeterminate mode layout() starts a looping tween on phase, and drawContent() reads phase to
 * move the pattern; otherwise value sets the filled part. The tween writes straight into the
 * object, so copies leave it out and make their own, and the destructor cancels it.
 */
#include "ovu/widgets/progress_bar.h"

#include <cmath>

#include "ovu/reader.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/texture_draw.h"
#include "platform/draw2d.h"
#include "platform/gl.h"

namespace ovu {

namespace {

bool drawnWithArea(const Widget* w) {
    return w && w->isDrawn() && w->width > 0 && w->height > 0;
}

void drawScrolling(const Texture& t, float x, float y, float w, float h, float uRight, float phase) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    // Repeat lets u run past 1: a width of 200 with an image 50 wide and phase 0.25 gives u from
    // 0.25 to 4.25, four tiles. The parameter applies to the bound texture, hence the bind before
    // it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    const float uvs[8] = {phase, 0, phase, 1, uRight, 0, uRight, 1};
    drawQuad(t, x, y, w, h, true, uvs);
}

}  // namespace

ProgressBar::ProgressBar(const ProgressBar& o) : Widget(o) {
    copyBarFields(o);
}

ProgressBar& ProgressBar::operator=(const ProgressBar& o) {
    if (this != &o) {
        Widget::operator=(o);
        copyBarFields(o);
    }
    return *this;
}

ProgressBar::~ProgressBar() {
    if (phaseTween) phaseTween->cancel();
}

// Shared by copy construction, assignment and copyPropertiesTo(), so a new field that copies
// should carry belongs here. phaseTween stays out because it drives the other bar's phase.
void ProgressBar::copyBarFields(const ProgressBar& o) {
    indeterminate = o.indeterminate;
    value = o.value;
    phase = o.phase;
    frontImage = o.frontImage, backImage = o.backImage;
    candystickImage = o.candystickImage, candystickBackImage = o.candystickBackImage;
    secondaryColor = o.secondaryColor;
}

std::shared_ptr<Widget> ProgressBar::clone() const {
    return std::make_shared<ProgressBar>(*this);
}

void ProgressBar::copyStyle(const Widget* from) {
    Widget::copyStyle(from);
    if (auto* b = dynamic_cast<const ProgressBar*>(from)) secondaryColor = b->secondaryColor;
}

void ProgressBar::copyPropertiesTo(Widget* target) const {
    Widget::copyPropertiesTo(target);
    if (auto* b = dynamic_cast<ProgressBar*>(target)) b->copyBarFields(*this);
}

bool ProgressBar::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    r.readBool(indeterminate, "indeterminate");
    r.readFloat(value, "value");
    UIManager* ui = UIManager::instance();
    auto image = [&](std::shared_ptr<Texture>& out, const char* key) {
        std::string name;
        if (r.readString(name, key)) out = ui ? ui->getImage(name) : nullptr;
    };
    image(frontImage, "imageFile");
    image(backImage, "backImageFile");
    image(candystickImage, "candystickImageFile");
    image(candystickBackImage, "candystickBackImageFile");
    r.readColour(secondaryColor, "secondaryColor", "secondaryAlpha");
    return true;
}

void ProgressBar::setIndeterminate(bool on) {
    if (on == indeterminate) return;
    indeterminate = on;
    // layout() returns at once in this mode, so the tween has to be paused here.
    if (!on && phaseTween) phaseTween->paused = true;
    layout();
}

void ProgressBar::layout() {
    if (!indeterminate) return;
    if (!phaseTween)
        toolkitTweens().tween(phaseTween, 1.f,
                              {IwTween::TweenItem::option(IwTween::TweenModeLoop), IwTween::tweenTo(&phase, 1.0)});
    // Decided at layout time: a bar that is hidden, has no area or has no parent holds its phase.
    if (phaseTween) phaseTween->paused = !(drawnWithArea(this) && drawnWithArea(parent));
}

void ProgressBar::drawContent() {
    const float x = drawnX, y = drawnY, w = width, h = height;
    const uint32_t c = scaleAlpha(colour, effectiveOpacity);
    if (indeterminate && !candystickImage) {
        set2DColour(c);
        float at = x;
        for (int n = 1; at < x + w; ++n) {
            // With h = 4 and phase 0 the segments are about 1.7, 6.4 and 19.1 long; less the gap
            // of 8, the first two draw nothing and the third is a bar of 11.1. Segments widen as
            // phase rises, and fmin cuts the last bar at the right edge.
            const float s = std::exp(static_cast<float>(n) + phase) - 1;
            const float bar = std::fmin(s - 2 * h, x + w - at);
            if (bar > 0) fill2DRect(Vec2{at, y}, Vec2{bar, h});
            at += s;
        }
        return;
    }
    if (!indeterminate && !frontImage) {
        set2DColour(c);
        fill2DRect(Vec2{x, y}, Vec2{value * w, h});
        return;
    }
    if (indeterminate) {
        set2DColour(scaleAlpha(0xffffffff, effectiveOpacity));
        if (candystickBackImage && candystickBackImage->width > 0)
            drawScrolling(*candystickBackImage, x, y, w, h, w / static_cast<float>(candystickBackImage->width) + phase,
                          phase);
        // candystickImage is set here, as the bars above took the case without it. The covered
        // part follows value, and u is worked out from value * w, so the tiles keep their size.
        if (candystickImage->width > 0)
            drawScrolling(*candystickImage, x, y, value * w, h,
                          value * w / static_cast<float>(candystickImage->width) + phase, phase);
        return;
    }
    set2DColour(scaleAlpha(secondaryColor, effectiveOpacity));
    if (backImage) drawQuad(*backImage, x, y, w, h, true);
    set2DColour(c);
    drawQuad(*frontImage, x, y, value * w, h, true);
}

}  // namespace ovu

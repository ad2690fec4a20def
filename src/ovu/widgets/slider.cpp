/*
 * Maps a pointer or key input to a value between two bounds and draws that value as a handle on a
 * groove. The layout step picks the axis, sizes the handle and binds the pointer handlers, so it
 * has to run before a drag can work. Drags go through valueAt and arrow keys through keyStep; both
 * results pass through the same snapping, and an action event follows when the stored value
 * differs. Drawing turns the value back into a position. Without a handle image the slider neither
 * draws nor takes input.
 */
#include "ovu/widgets/slider.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cmath>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/texture_draw.h"
#include "platform/draw2d.h"

namespace ovu {

namespace {

// Marks the event consumed just for keys that keyPressed claims, so other keys stay unmarked.
void onSliderKey(Event* e) {
    auto* s = dynamic_cast<Slider*>(e->current);
    if (s && s->keyPressed(*static_cast<KeyboardEvent*>(e))) e->status = kConsumed;
}

}  // namespace

// The handler gets no user data: it finds its slider through the event's current widget, so the
// binding names no particular object.
Slider::Slider() {
    handlers().add(code::KeyDown, onSliderKey, nullptr);
}

std::shared_ptr<Widget> Slider::clone() const {
    return std::make_shared<Slider>(*this);
}

void Slider::copyStyle(const Widget* from) {
    Widget::copyStyle(from);
    if (auto* s = dynamic_cast<const Slider*>(from)) grooveColor = s->grooveColor;
}

// The handle texture is shared with the target, not duplicated. A target that is no slider gets
// the Widget part alone.
void Slider::copyPropertiesTo(Widget* target) const {
    Widget::copyPropertiesTo(target);
    auto* s = dynamic_cast<Slider*>(target);
    if (!s) return;
    s->handle = handle;
    s->value = value, s->minValue = minValue, s->maxValue = maxValue;
    s->grooveColor = grooveColor;
    s->grooveThickness = grooveThickness;
    s->handleWidth = handleWidth, s->handleHeight = handleHeight;
    s->integer = integer;
    s->step = step;
    s->vertical = vertical;
}

bool Slider::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    std::string file;
    if (r.readString(file, "handleFile")) {
        // Without a manager the handle becomes null, which turns off drawing and input.
        UIManager* ui = UIManager::instance();
        handle = ui ? ui->getImage(file) : nullptr;
    }
    if (r.readFloat(grooveThickness, "grooveThicknessPercent")) grooveThickness = std::clamp(grooveThickness, 0.f, 1.f);
    r.readColour(grooveColor, "grooveColor", "grooveAlpha");
    // Value and range are stored as read; normalizeValue brings them into line.
    r.readFloat(value, "value");
    r.readFloat(minValue, "minValue");
    r.readFloat(maxValue, "maxValue");
    r.readBool(integer, "integer");
    r.readFloat(step, "step");
    return true;
}

// Rounds the result and leaves the stored value alone: a stored 2.5 reads as 3 on an integer
// slider.
float Slider::getValue() const {
    return integer ? std::round(value) : value;
}

float Slider::snapped(float v) const {
    if (step != 0) {
        // Steps count from minValue, not from zero. With a minimum of 1 and a step of 4, 6 leaves
        // a remainder of 1 and drops to 5, while 7 leaves 2 and rises to 9.
        const float r = std::fmod(v - minValue, step);
        v = r >= step / 2 ? v + step - r : v - r;
        // Snapping can pass an end of the range (0..10 in steps of 4 gives 12): clamp again.
        v = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    } else if (integer) {
        v = std::round(v);
    }
    return v;
}

void Slider::normalizeValue() {
    // The bounds are ordered first because std::clamp needs low before high, and maxValue may be
    // below minValue.
    value = snapped(std::clamp(value, std::min(minValue, maxValue), std::max(minValue, maxValue)));
}

float Slider::valueAt(float pointer) const {
    const float origin = vertical ? drawnY : drawnX, length = vertical ? height : width;
    // Linear map from pixels to value: on a 200 pixel groove starting at 50 with range 0..10, a
    // pointer at 100 gives 2.5. The length must not be zero.
    float v = minValue + (pointer - origin) * (maxValue - minValue) / length;
    v = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    return snapped(v);
}

float Slider::keyStep() const {
    if (step != 0) return std::fabs(step);
    if (integer) return 1;
    return std::fabs(maxValue - minValue) / 20;
}

// A recognised key is claimed even when the value is already at its end; in that case no action is
// sent.
bool Slider::keyPressed(const KeyboardEvent& k) {
    if (!handle || !isEnabled()) return false;
    const float low = std::min(minValue, maxValue), high = std::max(minValue, maxValue);
    const bool plain = (k.modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
    float v = value;
    if (k.key == SDLK_HOME && plain) {
        v = minValue;
    } else if (k.key == SDLK_END && plain) {
        v = maxValue;
    } else {
        int dir = arrowStep(k);
        if (dir == 0) return false;
        // Up and Down are reversed on a horizontal slider so that Up raises the value; a vertical
        // one draws its minimum at the top.
        if (!vertical && (k.key == SDLK_UP || k.key == SDLK_DOWN)) dir = -dir;
        // Along the axis the handle moves from the minimum's end towards the maximum's.
        if (maxValue < minValue) dir = -dir;
        // In 0..10 by 4, a step down from 10 gives 6, which snaps to 8.
        v = snapped(std::clamp(value + static_cast<float>(dir) * keyStep(), low, high));
    }
    if (v != value) {
        value = v;
        dispatchAction(this);
    }
    return true;
}

void Slider::layout() {
    // Returning here also skips binding the pointer handlers, and guards the divisions by the
    // image size below.
    if (!handle || handle->height == 0 || handle->width == 0) return;
    handlers().add(code::Press, touchHandler, nullptr);
    handlers().add(code::Move, touchHandler, nullptr);
    handlers().add(code::Release, touchHandler, nullptr);
    const float tw = static_cast<float>(handle->width), th = static_cast<float>(handle->height);
    vertical = height > width;
    if (vertical) {
        // The handle fills the groove's short side and keeps the image's proportions: a 20x10
        // image in a 40 wide groove becomes 40x20. If that is longer than the groove, the length
        // sets the size instead.
        handleWidth = width;
        handleHeight = width / tw * th;
        if (handleHeight > height) {
            handleHeight = height;
            handleWidth = height / th * tw;
        }
    } else {
        handleHeight = height;
        handleWidth = height / th * tw;
        if (handleWidth > width) {
            handleWidth = width;
            handleHeight = width / tw * th;
        }
    }
}

void Slider::touchHandler(Event* e) {
    auto* s = dynamic_cast<Slider*>(e->current);
    auto* t = static_cast<TouchEvent*>(e);
    if (!s || !s->handle || !(t->buttons & 1)) return;
    if (e->code == code::Release) {
        if (s->integer) s->value = std::round(s->value);
        return;
    }
    if (e->code == code::Press) t->capture();
    // Moves count just while the slider holds the capture taken at the press.
    if (!t->isCapturedBy(s)) return;
    // A handle as long as the groove has nowhere to go.
    const bool longer = s->vertical ? s->height > s->handleHeight : s->width > s->handleWidth;
    if (!longer) return;
    const float before = s->value;
    s->value = s->valueAt(static_cast<float>(s->vertical ? t->y : t->x));
    if (s->value != before) {
        dispatchAction(s);
        e->current = s;
    }
}

void Slider::drawContent() {
    if (!handle) return;
    const float range = maxValue - minValue;
    // An empty range puts the handle at the start instead of dividing by zero.
    const float t = range != 0 ? (value - minValue) / range : 0.f;
    const float x = drawnX, y = drawnY, w = width, h = height, g = grooveThickness;
    set2DColour(scaleAlpha(grooveColor, effectiveOpacity));
    if (g != 0) {
        // The groove is centred across the axis: thickness 0.2 on a 40 pixel side gives 8 pixels,
        // inset by 16.
        if (vertical) fill2DRect(Vec2{x + (1 - g) * w / 2, y}, Vec2{g * w, h});
        else fill2DRect(Vec2{x, y + (1 - g) * h / 2}, Vec2{w, g * h});
    }
    set2DColour(scaleAlpha(colour, effectiveOpacity));
    // The handle's centre marks the value, so at either end half of it reaches past the box.
    if (vertical)
        drawQuad(*handle, x + (w - handleWidth) / 2, y - handleHeight / 2 + t * h, handleWidth, handleHeight, true);
    else
        drawQuad(*handle, x - handleWidth / 2 + t * w, y + (h - handleHeight) / 2, handleWidth, handleHeight, true);
}

}  // namespace ovu

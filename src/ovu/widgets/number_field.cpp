/*
 * Runs a number field made of a text input, with optional step arrows, slider and unit label found
 * by name among its children. Typing, arrow presses and the slider each change the value, pass it
 * through snapValue() and format(), and report it through announce(), which sends Activate only
 * when it differs from the last value reported. Setting the value from code counts as already
 * reported. Children are bound lazily, at a layout or by the setters that need them, and a held
 * arrow repeats from drawContent().
 */
#include "ovu/widgets/number_field.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <SDL_keycode.h>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_field.h"
#include "platform/clock.h"

namespace ovu {

namespace {

NumberField* numberFieldOf(Event* e) {
    return static_cast<NumberField*>(e->userData);
}
// Return and the keypad's Enter commit the text. Losing the focus commits too, but a second commit
// of the same value announces nothing.
void onInputKey(Event* e) {
    const int32_t k = static_cast<KeyboardEvent*>(e)->key;
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) numberFieldOf(e)->inputCommit();
}
void onInputFocusLost(Event* e) {
    numberFieldOf(e)->inputCommit();
}
void onStepArrowPress(Event* e) {
    numberFieldOf(e)->arrowPressed(e->current, *static_cast<TouchEvent*>(e));
}
void onSlider(Event* e) {
    numberFieldOf(e)->sliderChanged();
}

}  // namespace

NumberField::NumberField(const NumberField& o)
    : Container(o),
      items(o.items),
      value(o.value),
      notifiedValue(o.notifiedValue),
      minValue(o.minValue),
      maxValue(o.maxValue),
      step(o.step),
      decimalPlaces(o.decimalPlaces),
      snap(o.snap) {}

std::shared_ptr<Widget> NumberField::clone() const {
    auto c = std::make_shared<NumberField>(*this);
    cloneChildrenInto(*c);
    return c;
}

void NumberField::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    auto* f = dynamic_cast<NumberField*>(target);
    if (!f) return;
    f->items = items;
    f->value = value, f->notifiedValue = notifiedValue;
    f->minValue = minValue, f->maxValue = maxValue, f->step = step;
    f->decimalPlaces = decimalPlaces, f->snap = snap;
    // The child pointers name this field's children: the copy binds its own.
    f->input = nullptr, f->arrowUp = f->arrowDown = f->pressedArrow = f->unitLabel = nullptr, f->slider = nullptr;
}

// A list of items overrides the bounds read before it: 8, 2, 5 gives a range of 2 to 8. The value
// read counts as already announced, so loading sends no event.
bool NumberField::readProperties(OvuReader& r) {
    Container::readProperties(r);
    r.readFloat(step, "step");
    r.readFloat(value, "value");
    r.readFloat(minValue, "minValue");
    r.readFloat(maxValue, "maxValue");
    r.readInt(decimalPlaces, "decimalPlaces");
    r.readBool(snap, "snap");
    if (r.readNumberList(items, "items") && !items.empty()) {
        maxValue = *std::max_element(items.begin(), items.end());
        minValue = *std::min_element(items.begin(), items.end());
    }
    notifiedValue = value;
    return true;
}

// Reads the number at the start of the text and ignores what follows, so "12.5 mm" gives 12.5.
// Failure, infinity and NaN return false and leave out as it was.
bool NumberField::parseNumber(const std::string& text, float& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    const char* b = text.data() + i;
    const char* e = text.data() + text.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (b < e && *b == '+') ++b;
    float v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string NumberField::formatNumber(float v, int places) {
    // format() rounds before it calls this, so -0.04 at one place arrives as minus zero.
    if (v == 0) v = 0.f;  // no "-0.0"
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::clamp(places, 0, 9));
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Writes the rounded number back into the value, so that the field holds what it shows.
void NumberField::format() {
    value = shownValue(value);
    if (input) input->setText(formatNumber(value, decimalPlaces).c_str());
}

float NumberField::shownValue(float v) const {
    const float p = std::pow(10.f, static_cast<float>(std::clamp(decimalPlaces, 0, 9)));
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    const float r = std::round(v * p) / p;
    // Plain rounding will do with an item list, when the result is within the bounds, or when the
    // value was outside them already.
    if (!items.empty() || (r >= lo && r <= hi) || !(v >= lo && v <= hi)) return r;
    // Rounding crossed a bound the value kept (0.001 at two places shows 0.00): the nearest value
    // the field can show that stays inside, or the bound itself when no shown value fits.
    float steps = std::round((r < lo ? lo : hi) * p);
    if (steps / p < lo) steps += 1;
    if (steps / p > hi) steps -= 1;
    const float inside = steps / p;
    return inside >= lo && inside <= hi ? inside : (r < lo ? lo : hi);
}

// The value is marked as reported before the event goes out, so a handler that leads back here
// with the same value does not send it again.
void NumberField::announce() {
    if (value == notifiedValue) return;
    notifiedValue = value;
    if (hasHandlers()) {
        Event ev(code::Activate);
        dispatchEvent(&ev, 1);
    }
}

void NumberField::configureSlider() {
    if (!slider) return;
    slider->integer = decimalPlaces == 0;
    float s = snap ? step : 0.f;
    // A slider of whole numbers needs a step of at least 1: a step of 0.25 with no decimal places
    // becomes 1. Without snapping the step is 0.
    if (snap && decimalPlaces == 0 && s < 1) s = 1;
    slider->step = s;
}

// A bound input marks the work as done, so the handlers are added only once. While there is no
// "input" child, each call tries again.
void NumberField::bindChildren() {
    if (input) return;
    input = findChildRaw<TextField>("input");
    if (!input) return;
    format();
    input->handlers().add(code::FocusLost, onInputFocusLost, this);
    input->handlers().add(code::KeyDown, onInputKey, this);
    if (getChild("arrowUp")) {
        arrowUp = getChild("arrowUp").get();
        arrowDown = getChild("arrowDown").get();
    } else {
        // The arrows may also sit one level down, in a container; the last child that has an
        // "arrowUp" wins.
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            auto* c = dynamic_cast<Container*>(it->get());
            if (c && c->getChild("arrowUp")) {
                arrowUp = c->getChild("arrowUp").get();
                arrowDown = c->getChild("arrowDown").get();
                break;
            }
        }
    }
    for (Widget* a : {arrowUp, arrowDown})
        if (a) a->handlers().add(code::Press, onStepArrowPress, this);
    slider = findChildRaw<Slider>("slider");
    if (slider) {
        slider->handlers().add(code::Activate, onSlider, this);
        slider->setValue(value);
        slider->setMinValue(minValue);
        slider->setMaxValue(maxValue);
        configureSlider();
    }
    unitLabel = getChild("unitLabel").get();
}

void NumberField::layout() {
    Container::layout();
    bindChildren();
}

// Does not clamp to the bounds or send an event, and returns the value as rounded for display.
float NumberField::setValue(float v) {
    bindChildren();
    value = v;
    format();
    notifiedValue = value;
    if (slider) slider->setValue(v);
    return value;
}

// Moving a bound leaves the current value alone; it is brought inside at the next commit or step.
void NumberField::setMinValue(float v) {
    bindChildren();
    minValue = v;
    if (slider) slider->setMinValue(v);
}

void NumberField::setMaxValue(float v) {
    bindChildren();
    maxValue = v;
    if (slider) slider->setMaxValue(v);
}

void NumberField::setStep(float s) {
    step = s;
    configureSlider();
}

void NumberField::setDecimalPlaces(int d) {
    decimalPlaces = d;
    configureSlider();
}

void NumberField::setInputMaxLength(int n) {
    bindChildren();
    if (input) input->maxLength = n;
}

// On a tie the item listed first wins: with items 1 and 3, 2 gives 1. An empty list returns x
// itself.
float NumberField::nearestItem(float x) const {
    float best = x, bestDist = INFINITY;
    for (float it : items) {
        if (it == x) return x;
        const float d = std::fabs(it - x);
        if (d < bestDist) best = it, bestDist = d;
    }
    return best;
}

// The lower bound is tested last, so it wins if the two are the wrong way round.
float NumberField::snapValue(float x) const {
    if (!items.empty()) return nearestItem(x);
    if (x > maxValue) x = maxValue;
    if (x < minValue) x = minValue;
    return x;
}

// Text that cannot be read leaves the value untouched. The bounds are put in order first because
// std::clamp requires the lower one not to exceed the upper.
bool NumberField::commitTyped() {
    float v = 0;
    if (!input || !parseNumber(input->getText(), v)) return false;
    value = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    return true;
}

// After unreadable text the old value is formatted again, which replaces what was typed.
void NumberField::inputCommit() {
    commitTyped();
    value = snapValue(value);
    format();
    if (slider) slider->setValue(value);
    announce();
}

// Returns whether a further step is possible. From 2 with a step of 3 and a minimum of 0, stepping
// down gives -1, which becomes 0 and returns false.
bool NumberField::stepPlain(bool down) {
    if (down) {
        value -= step;
        if (value <= minValue) {
            value = minValue;
            return false;
        }
    } else {
        value += step;
        if (value >= maxValue) {
            value = maxValue;
            return false;
        }
    }
    return true;
}

// Moves to the closest item on the wanted side, whatever the order of the list. It returns false
// only when already at the end, so the step that reaches the last item still returns true.
bool NumberField::stepItems(bool down) {
    if (value == (down ? minValue : maxValue)) return false;
    bool found = false;
    float best = 0;
    for (float it : items) {
        const bool beyond = down ? it < value : it > value;
        if (!beyond || std::fabs(it - value) >= maxValue) continue;
        if (!found || (down ? it > best : it < best)) best = it, found = true;
    }
    value = found ? best : items.front();
    return true;
}

bool NumberField::stepValue(bool down) {
    const bool free = items.empty() ? stepPlain(down) : stepItems(down);
    value = snapValue(value);
    format();
    if (slider) slider->setValue(value);
    announce();
    return free;
}

// Takes over the typed text first, so that the step starts from what the user sees. If more steps
// are possible, the repeat is due 500 clock units later.
void NumberField::arrowPressed(Widget* arrow, TouchEvent& e) {
    if (!(e.buttons & 1)) return;
    e.capture();
    pressedArrow = arrow;
    commitTyped();
    if (stepValue(arrow == arrowDown)) {
        repeatInterval = 100;
        nextRepeat = static_cast<uint32_t>(platform::clock().now() + 500);
    }
    e.current = arrow;
}

// A nextRepeat of 0 means no repeat is pending. It goes on while the same arrow is held and steps
// remain; the interval shrinks by 5 each time, from 100 down to 20 after 16 repeats.
void NumberField::repeatTick() {
    if (nextRepeat == 0) return;
    const uint64_t now = platform::clock().now();
    if (now < nextRepeat) return;
    UIManager* ui = UIManager::instance();
    if (ui && pressedArrow && ui->pressed.get() == pressedArrow && stepValue(pressedArrow == arrowDown)) {
        nextRepeat = static_cast<uint32_t>(now + static_cast<uint64_t>(repeatInterval));
        if (repeatInterval > 20) repeatInterval -= 5;
    } else {
        nextRepeat = 0;
    }
}

// The slider is not written back, so its own position may differ from the rounded value shown.
void NumberField::sliderChanged() {
    if (!slider) return;
    value = snapValue(slider->getValue());
    format();
    announce();
}

// Drawing drives the repeat, so a held arrow makes at most one step each time the field is drawn.
void NumberField::drawContent() {
    repeatTick();
}

}  // namespace ovu

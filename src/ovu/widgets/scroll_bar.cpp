/*
 * Moves the scroll offset of another container, the target that the bar and its channel share, and
 * shows where that offset lies. Sizing and layout decide whether the bar shows and bind the arrow
 * images and the channel found among its children; presses then step, page or drag the offset, and
 * drawing reads it back. The offset runs against the cursor: at the target's maximum the cursor
 * stands at the start of the channel, and it moves towards the end as the offset falls.
 */
#include "ovu/widgets/scroll_bar.h"

#include <algorithm>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/image.h"
#include "platform/clock.h"
#include "platform/draw2d.h"

namespace ovu {

namespace {

bool verticalLayout(const Container* c) {
    return c && (c->layoutKind == Vertical || c->layoutKind == VerticalGrid);
}

// The handler sits on the arrow image, so e->current is the image; the bar comes from userData,
// set in bindChildren().
void onArrowPress(Event* e) {
    static_cast<SolidScrollbar*>(e->userData)->arrowPressed(e->current, *static_cast<TouchEvent*>(e));
}

void onChannelTouch(Event* e) {
    if (auto* c = dynamic_cast<SolidScrollbarChannel*>(e->current)) c->touched(*static_cast<TouchEvent*>(e));
}

std::shared_ptr<Container> asContainer(const std::shared_ptr<Widget>& w) {
    return std::dynamic_pointer_cast<Container>(w);
}

}  // namespace

// ---- bar ----

std::shared_ptr<Widget> SolidScrollbar::clone() const {
    auto c = std::make_shared<SolidScrollbar>(*this);
    // The copied pointers still name this bar's children. Left in place, a set channel would make
    // bindChildren() return at once and the copy would never find its own.
    c->firstArrow = c->secondArrow = nullptr;
    c->channel = nullptr;
    c->pressedArrow = nullptr;
    cloneChildrenInto(*c);
    return c;
}

void SolidScrollbar::copyPropertiesTo(Widget* t) const {
    Container::copyPropertiesTo(t);
    auto* b = dynamic_cast<SolidScrollbar*>(t);
    if (!b) return;
    b->targetFromCurrent = targetFromCurrent;
    b->target = target;
    b->step = step;
    b->vertical = vertical;
    b->resolvedVisibility = resolvedVisibility;
    b->shownVisibility = shownVisibility;
    // Child pointers name this bar's children: the copy binds its own.
    b->firstArrow = b->secondArrow = nullptr, b->channel = nullptr, b->pressedArrow = nullptr;
}

bool SolidScrollbar::readProperties(OvuReader& r) {
    Container::readProperties(r);
    std::shared_ptr<Widget> t;
    bool minus = false;
    // The target changes only when the property is present, but the minus flag is stored on every
    // read; with it set, readNamedOverrides() takes the reader's current widget as the target
    // instead.
    if (r.readWidgetRef(t, "target", &minus)) target = asContainer(t);
    targetFromCurrent = minus;
    r.readPixels(step, "step");
    return true;
}

bool SolidScrollbar::readNamedOverrides(OvuReader& r, bool skipOwn) {
    if (targetFromCurrent) target = asContainer(r.currentWidget());
    return Container::readNamedOverrides(r, skipOwn);
}

void SolidScrollbar::updateVisibility() {
    if (!target) return;
    const bool scrolls = vertical ? target->minScrollY != target->maxScrollY : target->minScrollX != target->maxScrollX;
    visibility = scrolls ? shownVisibility : Collapsed;
}

bool SolidScrollbar::resolveSize(int flags) {
    vertical = verticalLayout(this);
    // Only a drawn state is remembered. Otherwise the Collapsed set by updateVisibility() would
    // become the state to return to, and the bar would stay hidden once there is something to
    // scroll again.
    if (visibility & kVisDrawn) shownVisibility = visibility;
    updateVisibility();
    resolvedVisibility = visibility;
    return Container::resolveSize(flags);
}

// Child order decides the roles: the first image is the first arrow, and a further image counts as
// the second arrow only after the channel. A bound channel ends the search for good, so the target
// must be set by then: the bar hands it on only here.
void SolidScrollbar::bindChildren() {
    if (channel) return;
    for (auto& c : children_) {
        if (auto* img = dynamic_cast<Image*>(c.get())) {
            if (!firstArrow) firstArrow = img;
            else if (channel && !secondArrow) secondArrow = img;
        } else if (auto* ch = dynamic_cast<SolidScrollbarChannel*>(c.get()); ch && !channel) {
            channel = ch;
            ch->target = target;
        }
    }
    for (Image* a : {firstArrow, secondArrow})
        if (a) a->handlers().add(code::Press, onArrowPress, this);
}

void SolidScrollbar::layout() {
    Container::layout();
    if (!target) return;
    updateVisibility();
    // The target's extent is known only once it is laid out: when that shows or hides the bar,
    // the parent placed its children with the other visibility and arranges them again now, so
    // the first frame draws the bar where the later ones do.
    if (parent && visibility != resolvedVisibility) {
        // Stored before the parent is invalidated, so a further layout with the same result does
        // not ask for another arrangement.
        resolvedVisibility = visibility;
        if (auto* p = dynamic_cast<Container*>(parent)) p->invalidateSizes();
    }
    bindChildren();
}

bool SolidScrollbar::stepArrow(Widget* arrow) {
    if (!target) return true;
    // With a step of 20 and an offset of -50, the first arrow gives -30 and the second -70, before
    // the clamp.
    const float d = arrow == firstArrow ? step : -step;
    if (vertical) {
        target->scrollY += d;
        return target->clampScrollY();
    }
    target->scrollX += d;
    return target->clampScrollX();
}

void SolidScrollbar::arrowPressed(Widget* arrow, TouchEvent& e) {
    if (!(e.buttons & 1)) return;
    e.capture();
    pressedArrow = arrow;
    const bool end = stepArrow(arrow);
    // The first step is immediate, the next is due 500 later on the clock. Zero means that no
    // repeat is pending, as after a step that ran into an end.
    repeatTime = end ? 0 : platform::clock().now() + 500;
}

void SolidScrollbar::repeatTick() {
    if (repeatTime == 0) return;
    const uint64_t now = platform::clock().now();
    if (now < repeatTime) return;
    UIManager* ui = UIManager::instance();
    // The repeat lasts only while the UI manager still holds this arrow as pressed. The next time
    // counts from now, so a late frame gives one step and not a burst.
    if (ui && pressedArrow && ui->pressed.get() == pressedArrow) {
        repeatTime = now + 100;
        if (stepArrow(pressedArrow)) repeatTime = 0;
    } else {
        repeatTime = 0;
    }
}

void SolidScrollbar::drawContent() {
    repeatTick();
}

// ---- channel ----

SolidScrollbarChannel::SolidScrollbarChannel() {
    handlers().add(code::Press, onChannelTouch, nullptr);
    handlers().add(code::Move, onChannelTouch, nullptr);
    handlers().add(code::Release, onChannelTouch, nullptr);
}

std::shared_ptr<Widget> SolidScrollbarChannel::clone() const {
    return std::make_shared<SolidScrollbarChannel>(*this);
}

void SolidScrollbarChannel::copyPropertiesTo(Widget* t) const {
    Widget::copyPropertiesTo(t);
    auto* c = dynamic_cast<SolidScrollbarChannel*>(t);
    if (!c) return;
    c->target = target;
    c->vertical = vertical;
    c->cursorWidth = cursorWidth, c->cursorHeight = cursorHeight;
    c->cursorX = cursorX, c->cursorY = cursorY;
    c->minCursorLength = minCursorLength;
    c->dragStartPointer = dragStartPointer, c->dragStartOffset = dragStartOffset;
}

bool SolidScrollbarChannel::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    r.readPixels(minCursorLength, "minCursorLength");
    std::shared_ptr<Widget> t;
    if (r.readWidgetRef(t, "target")) target = asContainer(t);
    return true;
}

void SolidScrollbarChannel::layout() {
    if (!target || !parent) return;
    vertical = verticalLayout(dynamic_cast<Container*>(parent));
    // A reference, so the minimum length below applies in either direction. A channel 200 high, a
    // target 100 high and limits of -300 and 0 give a cursor of 200 * 100 / 400 = 50.
    float& along = vertical ? cursorHeight : cursorWidth;
    if (vertical) {
        cursorWidth = width;
        cursorHeight = height * target->height / (target->maxScrollY - target->minScrollY + target->height);
    } else {
        cursorHeight = height;
        cursorWidth = width * target->width / (target->maxScrollX - target->minScrollX + target->width);
    }
    if (minCursorLength > along) {
        along = minCursorLength;
        // The channel is too short for a cursor. Zero width is the sign for this in both
        // directions: drawContent() and touched() test cursorWidth alone.
        if ((vertical ? height : width) < minCursorLength) cursorWidth = 0;
    }
}

// Maps the offset onto the free track. With a track of 150 and limits of -300 and 0, an offset of
// -100 puts the cursor 150 * 100 / 300 = 50 past the start. Equal limits would divide by zero, so
// the cursor then stays at the start.
void SolidScrollbarChannel::placeCursor() {
    if (!target) return;
    if (vertical) {
        const float range = target->maxScrollY - target->minScrollY;
        cursorX = drawnX;
        cursorY = drawnY + (range != 0 ? (height - cursorHeight) * (target->maxScrollY - target->scrollY) / range : 0);
    } else {
        const float range = target->maxScrollX - target->minScrollX;
        cursorY = drawnY;
        cursorX = drawnX + (range != 0 ? (width - cursorWidth) * (target->maxScrollX - target->scrollX) / range : 0);
    }
}

void SolidScrollbarChannel::drawContent() {
    if (!target || !target->isDrawn() || target->width <= 0 || target->height <= 0 || cursorWidth <= 0) return;
    placeCursor();
    set2DColour(scaleAlpha(colour, effectiveOpacity));
    fill2DRect(Vec2{cursorX, cursorY}, Vec2{cursorWidth, cursorHeight});
}

void SolidScrollbarChannel::touched(TouchEvent& e) {
    if (!target || cursorWidth <= 0 || !(e.buttons & 1)) return;
    if (e.code == code::Release) {
        dragging = false;
        return;
    }
    const float mn = vertical ? target->minScrollY : target->minScrollX;
    const float mx = vertical ? target->maxScrollY : target->maxScrollX;
    const float p = static_cast<float>(vertical ? e.y : e.x);
    const float offset = vertical ? target->scrollY : target->scrollX;
    auto setOffset = [&](float v) {
        if (vertical) target->setScrollY(v);
        else target->setScrollX(v);
    };
    if (e.code == code::Press) {
        if (mn == mx) return;
        // The offset may have changed since the last draw, so the cursor is placed anew before the
        // press is compared with it.
        placeCursor();
        const float start = vertical ? cursorY : cursorX;
        const float length = vertical ? cursorHeight : cursorWidth;
        const float page = vertical ? target->height : target->width;
        // A page is the target's own size. With a page of 100 and an offset of -100, a press
        // before the cursor asks for 0 and one past it for -200.
        if (p < start) {
            setOffset(offset + page);
        } else if (p >= start + length) {
            setOffset(offset - page);
        } else {
            dragging = true;
            e.capture();
            dragStartPointer = p;
            dragStartOffset = offset;
        }
        return;
    }
    // Only a press on the cursor takes the capture, so a move after a paging press scrolls
    // nothing.
    if (!e.isCapturedBy(this)) return;
    // The distance the cursor can travel, 200 - 50 = 150 in the example above. At zero the
    // division below would fail.
    const float track = (vertical ? height - cursorHeight : width - cursorWidth);
    if (track <= 0) return;
    setOffset(mx + dragStartOffset - (p - dragStartPointer) / track * (mx - mn));
}

}  // namespace ovu

/*
 * Places a floating container relative to another widget and keeps it inside its parent.
 * resolveSize() takes over the sizes that depend on the anchor before the base class sizes the
 * container; layout() calls place() to fix position and size, then lets the base class lay out the
 * children in the result. The anchor is held weakly, so both paths lock it first; once it is gone,
 * anchorPointX and anchorPointY serve as plain window coordinates.
 */
#include "ovu/widgets/overlay.h"

#include "ovu/reader.h"

namespace ovu {


// With these units nothing stretches to the anchor: an axis takes the anchor's length less its
// margins when its size is fill, it is aligned to Start and neither margin is fill.
Overlay::Overlay() {
    visibility = Overlapping;
    margin.topUnit = margin.rightUnit = margin.bottomUnit = margin.leftUnit = UnitFill;
    widthUnit = heightUnit = UnitFill;
}

std::shared_ptr<Widget> Overlay::clone() const {
    auto o = std::make_shared<Overlay>(*this);
    cloneChildrenInto(*o);
    return o;
}

void Overlay::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* o = dynamic_cast<Overlay*>(target)) {
        o->anchor_ = anchor_;
        o->anchorFromCurrent = anchorFromCurrent;
        o->anchorPointX = anchorPointX;
        o->anchorPointY = anchorPointY;
        o->flags = flags;
    }
}

bool Overlay::readProperties(OvuReader& r) {
    Container::readProperties(r);
    bool minus = false;
    std::shared_ptr<Widget> a;
    // With neither a reference nor minus the present anchor stays. When minus is set,
    // readNamedOverrides() later puts the reader's current widget in its place.
    if (r.readWidgetRef(a, "anchor", &minus) || minus) {
        anchorFromCurrent = minus;
        anchor_ = a;
    }
    r.readFloat(anchorPointX, "anchorPointX");
    r.readFloat(anchorPointY, "anchorPointY");
    int32_t f = flags;
    if (r.readInt(f, "flags")) flags = f;
    return true;
}

bool Overlay::readNamedOverrides(OvuReader& r, bool skipOwn) {
    if (anchorFromCurrent) anchor_ = r.currentWidget();
    return Container::readNamedOverrides(r, skipOwn);
}

void Overlay::sizeFromAnchor() {
    const auto keep = anchor_.lock();
    const Widget* a = keep.get();
    if (widthUnit == UnitPercent) width = a->width * widthValue;
    if (heightUnit == UnitPercent) height = a->height * heightValue;
}

bool Overlay::resolveSize(int flagsArg) {
    if (const auto keep = anchor_.lock()) {
        sizeFromAnchor();
        const Widget* a = keep.get();
        if (widthUnit == UnitFill && alignment == Start && margin.leftUnit != UnitFill && margin.rightUnit != UnitFill)
            width = a->width - margin.resolveStart(true, a->width) - margin.resolveEnd(true, a->width);
        if (heightUnit == UnitFill && gravity == Start && margin.topUnit != UnitFill && margin.bottomUnit != UnitFill)
            height = a->height - margin.resolveStart(false, a->height) - margin.resolveEnd(false, a->height);
    }
    return Container::resolveSize(flagsArg);
}

void Overlay::place() {
    if (const auto keep = anchor_.lock()) {
        sizeFromAnchor();
        const Widget* a = keep.get();
        // Layout positions are window positions (scrolling is applied when drawing).
        const Point2 ap{a->layoutX, a->layoutY};
        // One axis: start at the anchor's near edge, middle or far edge, apply the margin, then go
        // back by a fraction of the overlay's own size. Anchor at 100 and 40 wide, End, start
        // margin 5, overlay 60 wide, anchorPointX 0.5: 100 + 40 + 5 - 30 = 115.
        auto axis = [&](bool horizontal, float& pos, float& size) {
            const float aPos = horizontal ? ap.x : ap.y, aSize = horizontal ? a->width : a->height;
            const int32_t where = horizontal ? alignment : gravity;
            const int32_t startUnit = horizontal ? margin.leftUnit : margin.topUnit;
            const int32_t endUnit = horizontal ? margin.rightUnit : margin.bottomUnit;
            const int32_t sizeUnit = horizontal ? widthUnit : heightUnit;
            const float mStart = margin.resolveStart(horizontal, aSize), mEnd = margin.resolveEnd(horizontal, aSize);
            pos = aPos;
            if (where == End) pos += aSize;
            else if (where == Center) pos += aSize * 0.5f;
            if (startUnit == UnitFill && endUnit != UnitFill) {
                pos -= mEnd + size;
            } else {
                pos += mStart;
                if (sizeUnit == UnitFill && where == Start && startUnit != UnitFill && endUnit != UnitFill)
                    size = aSize - mStart - mEnd;
            }
            // Comes last, since size may just have been taken from the anchor.
            pos -= (horizontal ? anchorPointX : anchorPointY) * size;
        };
        axis(true, layoutX, width);
        axis(false, layoutY, height);
    } else {
        layoutX = anchorPointX;
        layoutY = anchorPointY;
    }
    const int mode = flags & 3;
    if (!parent || mode == KeepNone) return;
    const float px = parent->layoutX, py = parent->layoutY, pw = parent->width, ph = parent->height;
    float dx = layoutX - px, dy = layoutY - py;
    // The overshoot past the parent's right and bottom edges, plus 1, so a corrected overlay ends
    // one unit short of them. Parent 100 wide, dx 80, width 30: e = 11, and moving left by 11 puts
    // the right edge at 99.
    float e = dx + width - pw + 1, f = dy + height - ph + 1;
    if (mode == KeepShrink) {
        if (e > 0) width -= e;
        if (f > 0) height -= f;
        return;
    }
    if (e > 0) {
        // Moving back by e would pass the parent's left edge, so the overlay goes to that edge and
        // gives up the rest in width: dx 5, width 120, parent 100 gives e = 26 and a width of 99.
        if (e > dx) {
            layoutX = px;
            width -= e - dx;
        } else {
            layoutX -= e;
        }
    }
    if (f > 0) {
        if (f > dy) {
            layoutY = py;
            height -= f - dy;
        } else {
            layoutY -= f;
        }
    }
    if (mode == KeepMoveClamp) {
        dx = layoutX - px, dy = layoutY - py;
        e = dx + width - pw + 1, f = dy + height - ph + 1;
        if (dx < 0) layoutX = px;
        if (e > 0) width -= e;
        if (dy < 0) layoutY = py;
        if (f > 0) height -= f;
    }
}

void Overlay::layout() {
    place();
    Container::layout();
}

}  // namespace ovu

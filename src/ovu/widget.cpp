/*
 * Holds the behaviour common to all widgets: copying and cloning, reading properties, sizing,
 * event delivery, state looks and rendering. Sizes are resolved first, with negative values
 * standing for "not known yet"; render() then turns layout positions into drawn ones, which hit
 * tests use afterwards. Copies share the handler list and the template widgets with their source,
 * so cloning from a template rebinds the handlers. Events go to a widget's own list and, when
 * bubbled, up the chain of raw parent pointers, which must stay valid meanwhile.
 */
#include "ovu/widget.h"

#include <cmath>

#include "ovu/draw2d.h"
#include "ovu/reader.h"
#include "ovu/scissor.h"
#include "ovu/screen.h"

namespace ovu {

// The product is clamped to 0..255 and its fraction dropped: alpha 0x80 at factor 0.5 gives 0x40,
// and 0xFF gives 127. The colour bytes stay as they are.
uint32_t scaleAlpha(uint32_t c, float f) {
    float a = static_cast<float>(c >> 24) * f;
    uint32_t ai = a <= 0 ? 0u : a >= 255.f ? 255u : static_cast<uint32_t>(a);
    return (c & 0x00FFFFFFu) | (ai << 24);
}

Widget::Widget() = default;

// The base is default-constructed, so the copy gets its own self-reference once a shared_ptr owns
// it.
Widget::Widget(const Widget& o) : std::enable_shared_from_this<Widget>() {
    copyBaseFields(o);
}

Widget& Widget::operator=(const Widget& o) {
    if (this != &o) copyBaseFields(o);
    return *this;
}

Widget::~Widget() = default;

// A new field must be added here, or copies and clones lose it. The parent pointer is copied too,
// so callers that place the copy elsewhere must reset it.
void Widget::copyBaseFields(const Widget& o) {
    margin = o.margin;
    colour = o.colour;
    borderColour = o.borderColour;
    for (int i = 0; i < 4; ++i) sideColours[i] = o.sideColours[i];
    backgroundColour = o.backgroundColour;
    widthUnit = o.widthUnit;
    heightUnit = o.heightUnit;
    visibility = o.visibility;
    gravity = o.gravity;
    alignment = o.alignment;
    widthValue = o.widthValue;
    heightValue = o.heightValue;
    userData = o.userData;
    // The set itself is duplicated, but the widgets it points to are shared with the source.
    templates = o.templates ? std::make_unique<TemplateSet>(*o.templates) : nullptr;
    enabled = o.enabled;
    drawnX = o.drawnX;
    drawnY = o.drawnY;
    layoutX = o.layoutX;
    layoutY = o.layoutY;
    width = o.width;
    height = o.height;
    maxWidth = o.maxWidth;
    maxHeight = o.maxHeight;
    drawOffsetX = o.drawOffsetX;
    drawOffsetY = o.drawOffsetY;
    opacity = o.opacity;
    parent = o.parent;
    styleSerial = o.styleSerial;
    id = o.id;
    styleTemplate = o.styleTemplate;
    name = o.name;
    toolTip = o.toolTip;
    effectiveOpacity = o.effectiveOpacity;
    handlers_ = o.handlers_;
}

void Widget::resolveOwnDimension(float& out, float value, int32_t unit, bool useDefault, float defaultValue) {
    switch (unit) {
        case UnitPx:
        case UnitPt:
        case UnitSp:
            out = resolveDimension(value, unit, 0);
            break;
        case UnitPercentScreen:
            // The value is a fraction of displayMin: 0.5 with a displayMin of 720 gives 360.
            out = value * static_cast<float>(displayMetrics().displayMin);
            break;
        case UnitPercent:
        case UnitFill:
            if (useDefault) out = defaultValue;
            break;
        default:
            // UnitContent has no case and lands here: a default of -1 marks the size as unknown
            // for resolveSize(), while a default of 0 leaves out unchanged.
            if (defaultValue != 0) out = defaultValue;
            break;
    }
}

// Content is measured when one content-sized side is unknown and the other known, or when both are
// content-sized and unknown. With content width and a fill height still at -1, it waits and
// returns false, so the caller can try again once the height is set.
bool Widget::resolveSize(int /*flags*/) {
    if (visibility != Collapsed) {
        bool wc = widthUnit == UnitContent, hc = heightUnit == UnitContent;
        if ((wc && width < 0 && height >= 0) || (hc && height < 0 && width >= 0) || (wc && hc && width < 0 && height < 0))
            measureContent();
    }
    return width >= 0 && height >= 0;
}

bool Widget::readProperties(OvuReader& r) {
    r.readString(id, "id", false);
    r.readString(name, "name", false);
    // A widget without a tooltip of its own takes its parent's, so the parent must be set and read
    // before the child.
    if (!r.readString(toolTip, "toolTip") && toolTip.empty() && parent) toolTip = parent->toolTip;
    r.readSides(margin);
    r.readDimension(widthValue, widthUnit, "width");
    r.readDimension(heightValue, heightUnit, "height");
    r.readPixels(maxWidth, "maxWidth");
    r.readPixels(maxHeight, "maxHeight");
    r.readEnum(gravity, "gravity", kGravityNames);
    r.readEnum(alignment, "alignment", kGravityNames);
    r.readEnum(visibility, "visibility", kVisibilityNames);
    r.readColour(colour, "color", "alpha");
    // The common colour goes to all four sides first, so that the per-side entries read next can
    // override it.
    if (r.readColour(borderColour, "borderColor", "borderAlpha"))
        for (auto& s : sideColours) s = borderColour;
    r.readSideColoursObject(sideColours, "border");
    r.readColour(backgroundColour, "backgroundColor", "backgroundAlpha");
    // The set is made up front to give the reader places to write to, and let go again below if
    // none of the three looks is present.
    if (!templates) templates = std::make_unique<TemplateSet>();
    r.readWidgetRef(templates->pressed, "pressedTemplate");
    r.readWidgetRef(templates->over, "overTemplate");
    r.readWidgetRef(templates->disabled, "disabledTemplate");
    if (!templates->pressed && !templates->over && !templates->disabled) templates.reset();
    r.readBool(enabled, "touchEnabled");
    return true;
}

bool Widget::readNamedOverrides(OvuReader& r, bool /*skipOwn*/) {
    if (name.empty()) return true;
    // A widget named "title" is read with the prefix "title.". The string must outlive the reads,
    // since the reader is given a pointer into it, and the prefix is cleared afterwards so that
    // later reads use plain keys.
    std::string prefix = name + ".";
    r.setKeyPrefix(prefix.c_str());
    readProperties(r);
    r.setKeyPrefix(nullptr);
    return true;
}

void Widget::copyStyle(const Widget* from) {
    if (!from) return;
    backgroundColour = from->backgroundColour;
    borderColour = from->borderColour;
    for (int i = 0; i < 4; ++i) sideColours[i] = from->sideColours[i];
    colour = from->colour;
    styleSerial = from->styleSerial;
}

void Widget::copyPropertiesTo(Widget* target) const {
    if (target && target != this) target->copyBaseFields(*this);
}

std::shared_ptr<Widget> Widget::clone() const {
    return std::make_shared<Widget>(*this);
}

// The clone starts without id or parent and remembers the template's id in styleTemplate. An
// ownerless handler list stays shared; an owned one is rebuilt for the clone.
std::shared_ptr<Widget> Widget::cloneFromTemplate() const {
    std::shared_ptr<Widget> c = clone();
    if (!id.empty()) c->styleTemplate = id;
    c->id.clear();
    c->parent = nullptr;
    if (handlers_ && handlers_->owner()) {
        auto own = std::make_shared<HandlerList>(handlers_->owner() == this ? c.get() : handlers_->owner());
        auto nodes = handlers_->nodes();
        // Nodes whose data points at the template are redirected to the clone, so its handlers act
        // on the clone; other data is kept.
        for (auto& n : nodes)
            if (n.data == this) n.data = c.get();
        own->setNodes(std::move(nodes));
        c->handlers_ = std::move(own);
    }
    return c;
}

void Widget::handleEvent(Event* e) {
    dispatchEvent(e, 1);
}

HandlerList& Widget::handlers() {
    if (!handlers_) handlers_ = std::make_shared<HandlerList>(this);
    return *handlers_;
}

// Phase 1 is delivery at the widget itself, phase 2 delivery at an ancestor. The first phase 1
// widget with a handler list becomes the origin unless one is already set. Without a list the
// event is left untouched.
void Widget::dispatchEvent(Event* e, int32_t phase) {
    if (!handlers_) return;
    e->current = this;
    if (!e->origin && phase == 1) e->origin = this;
    e->phase = phase;
    auto keep = handlers_;  // a handler may replace the list while it runs
    keep->dispatch(e);
}

void Widget::bubbleEvent(Event* e) {
    // Delivered here, then upward: never passed down, as a container's handleEvent would, to
    // children the pointer is not over (hidden and disabled ones included).
    dispatchEvent(e, 1);
    // Climbing stops as soon as a handler raises the status to kHandled; ancestors without
    // handlers are passed over.
    for (Widget* p = parent; p && e->status < kHandled; p = p->parent) {
        if (!p->handlers_) continue;
        e->current = p;
        e->phase = 2;
        auto keep = p->handlers_;
        keep->dispatch(e);
    }
}

// A disabled widget without a disabled look gets the normal one. When that is missing too,
// copyStyle() ignores the null and the present colours stay.
void Widget::applyStateTemplate() {
    if (!templates) return;
    if (enabled)
        copyStyle(templates->normal.get());
    else
        copyStyle(templates->disabled ? templates->disabled.get() : templates->normal.get());
}

void Widget::setEnabled(bool e) {
    enabled = e;
    applyStateTemplate();
}

// Copying the properties overwrites the target's parent and handlers, so both are saved before and
// put back after.
void Widget::applyTemplateTo(Widget* target) const {
    if (!target) return;
    Widget* p = target->parent;
    auto h = target->handlers_;
    copyPropertiesTo(target);
    target->parent = p;
    target->handlers_ = std::move(h);
    target->id.clear();
}

bool Widget::isShownWithArea() const {
    return isDrawn() && width > 0 && height > 0;
}

// Uses the position from the last render(). The right and bottom edges are excluded: with drawnX
// 10 and width 20, x = 30 is outside, so adjacent widgets never both claim a point.
bool Widget::containsPoint(float x, float y) const {
    return isShownWithArea() && enabled && drawnX <= x && x < drawnX + width && drawnY <= y && y < drawnY + height;
}

// Every widget up to and including the Screen must be drawn and have an area; a tree that reaches
// no Screen counts as not shown.
bool Widget::isShownOnScreen() const {
    for (const Widget* w = this; w; w = w->parent) {
        if (!w->isShownWithArea()) return false;
        if (dynamic_cast<const Screen*>(w)) return true;
    }
    return false;
}

// The drawn position is updated even for a hidden widget. Background, content, children and
// borders follow in that order, so borders lie on top. Children get the same origin as this
// widget, not its drawn corner.
void Widget::render(Point2 origin, float parentOpacity) {
    drawnX = std::round(layoutX + origin.x);
    drawnY = std::round(layoutY + origin.y);
    if (!isShownWithArea()) return;
    effectiveOpacity = parentOpacity * opacity;
    bool clipped = (visibility & kVisClipped) != 0 || clipsToItsBox();
    ClipRect saved;
    if (clipped) {
        // The previous clip is kept and restored at the end, so siblings drawn later are not cut
        // to this box.
        saved = currentScissor();
        pushScissor(static_cast<int32_t>(drawnX), static_cast<int32_t>(drawnY), static_cast<int32_t>(width),
                    static_cast<int32_t>(height));
    }
    if (backgroundColour >> 24) {
        draw2d::setColour(scaleAlpha(backgroundColour, effectiveOpacity));
        draw2d::fillRect(drawnX, drawnY, width, height);
    }
    drawContent();
    renderChildren(origin);
    drawBorders();
    if (clipped) setScissor(saved);
}

void Widget::drawBorders() {
    // Half-pixel offsets put the lines on pixel centres: drawnX 10 and width 100 give a left line
    // at 10.5 and a right one at 109.5, inside the box.
    float x0 = drawnX + 0.5f, y0 = drawnY + 0.5f, w1 = width - 1, h1 = height - 1;
    auto side = [&](uint32_t c, float ax, float ay, float bx, float by) {
        // A transparent side, or one in the background's colour, needs no line.
        if (!(c >> 24) || c == backgroundColour) return;
        draw2d::setColour(scaleAlpha(c, effectiveOpacity));
        draw2d::line(ax, ay, bx, by);
    };
    side(sideColours[0], x0, y0, x0 + w1, y0);
    side(sideColours[3], x0, y0, x0, y0 + h1);
    side(sideColours[1], x0 + w1, y0, x0 + w1, y0 + h1);
    side(sideColours[2], x0, y0 + h1, x0 + w1 + 1, y0 + h1);
}

}  // namespace ovu

/*
 * Implements a widget that holds other widgets: it keeps the child list, loads and clones it,
 * sizes, places and scrolls the children, and passes drawing and events on to them. Layout takes
 * two steps, resolveSize for widths and heights, then layout for positions, and sizesResolved
 * tells whether the first must be repeated. Layout positions leave scrolling out; it is added when
 * drawing. List order is drawing order, so hit testing walks it backwards. Loops that run
 * callbacks, handlers or child layout walk a copy of the list, which also keeps the children alive
 * meanwhile.
 */
#include "ovu/container.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"

namespace ovu {
namespace {
// While this is null, readProperties and cloneFromTemplate skip building forms, so it has to be
// set before such widgets are loaded.
FormBuilder g_formBuilder = nullptr;

bool isPctOrFill(int32_t unit) {
    return unit == UnitPercent || unit == UnitFill;
}
}  // namespace

void setFormBuilder(FormBuilder b) {
    g_formBuilder = b;
}

// Visits parents before their own children and leaves out w itself. Each level is copied before
// the calls, so f may add or remove children; a change to the level being walked does not alter
// that walk.
void forEachDescendant(Widget* w, const std::function<void(Widget*)>& f) {
    auto* c = dynamic_cast<Container*>(w);
    if (!c) return;
    WidgetList copy = c->children();
    for (auto& ch : copy) {
        f(ch.get());
        forEachDescendant(ch.get(), f);
    }
}

Container::Container() = default;

Container::Container(const Container& o)
    : Widget(o),
      padding(o.padding),
      layoutKind(o.layoutKind),
      scrollX(o.scrollX),
      scrollY(o.scrollY),
      minScrollX(o.minScrollX),
      minScrollY(o.minScrollY),
      maxScrollX(o.maxScrollX),
      maxScrollY(o.maxScrollY),
      scrollXEnabled(o.scrollXEnabled),
      scrollYEnabled(o.scrollYEnabled),
      sizesResolved(o.sizesResolved),
      childrenTouch(o.childrenTouch),
      form_(o.form_ ? o.form_->copy() : nullptr) {
    // Children are replaced by template clones by clone(); a plain copy starts empty.
}

// Children are shared and can outlive the container, so their back pointer must not be left
// dangling. A child that has since been added to another container already points there, hence the
// check on parent.
Container::~Container() {
    for (auto& c : children_)
        if (c && c->parent == this) c->parent = nullptr;
}

// ---- children ----

std::shared_ptr<Widget> Container::addChild(std::shared_ptr<Widget> w) {
    if (!w) return w;
    // Adding a child that is already here moves it to the end, where it is drawn last and hit
    // first. An entry in another container's list is not removed; only parent changes.
    auto it = std::find(children_.begin(), children_.end(), w);
    if (it != children_.end()) children_.erase(it);
    children_.push_back(w);
    w->parent = this;
    return w;
}

std::shared_ptr<Widget> Container::adoptChild(Widget* w) {
    if (!w) return nullptr;
    // A widget that already has a shared owner must be joined through it, since a second
    // shared_ptr made from the raw pointer would delete it twice. Without one, the container takes
    // ownership.
    auto existing = w->weakSelf().lock();
    return addChild(existing ? existing : std::shared_ptr<Widget>(w));
}

std::shared_ptr<Widget> Container::insertChild(std::shared_ptr<Widget> w, size_t index) {
    if (!w) return w;
    // The old entry goes first, so index counts positions in the list without w: in [A, B, C],
    // inserting A at 1 gives [B, A, C]. An index past the end appends.
    auto it = std::find(children_.begin(), children_.end(), w);
    if (it != children_.end()) children_.erase(it);
    if (index >= children_.size())
        children_.push_back(w);
    else
        children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), w);
    w->parent = this;
    return w;
}

void Container::removeChild(const Widget* w) {
    auto it = findChildEntry(w);
    if (it == children_.end()) return;
    // The parent is cleared before the erase because the list may hold the last reference, in
    // which case w is destroyed on the next line.
    if ((*it)->parent == this) (*it)->parent = nullptr;
    children_.erase(it);
}

void Container::removeAllChildren() {
    for (auto& c : children_)
        if (c->parent == this) c->parent = nullptr;
    children_.clear();
}

// Keeps the position in the list, and with it the drawing order. An unknown old widget or a null
// new one changes nothing.
void Container::replaceChild(const Widget* oldW, std::shared_ptr<Widget> newW) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == oldW; });
    if (it == children_.end() || !newW) return;
    (*it)->parent = nullptr;
    newW->parent = this;
    *it = std::move(newW);
}

std::shared_ptr<Widget> Container::getChild(const std::string& n) const {
    for (const auto& c : children_)
        if (c->name == n) return c;
    return nullptr;
}

std::shared_ptr<Widget> Container::sharedChild(const Widget* w) const {
    auto it = findChildEntry(w);
    return it == children_.end() ? nullptr : *it;
}

WidgetList::const_iterator Container::findChildEntry(const Widget* w) const {
    return std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == w; });
}

// Searches from the entry after current and does not wrap round; an unknown current gives null,
// and an empty predicate accepts the first neighbour.
std::shared_ptr<Widget> Container::nextChild(const Widget* current, const Predicate& p) const {
    auto it = findChildEntry(current);
    if (it == children_.end()) return nullptr;
    for (++it; it != children_.end(); ++it)
        if (!p || p(*it)) return *it;
    return nullptr;
}

std::shared_ptr<Widget> Container::previousChild(const Widget* current, const Predicate& p) const {
    auto it = findChildEntry(current);
    if (it == children_.end()) return nullptr;
    while (it != children_.begin()) {
        --it;
        if (!p || p(*it)) return *it;
    }
    return nullptr;
}

bool Container::forEachChild(const std::function<bool(const std::shared_ptr<Widget>&)>& f) const {
    // Checked up front so that an empty function fails the same way even when there are no
    // children to call it on.
    if (!f) throw std::bad_function_call();
    WidgetList copy = children_;
    for (auto& c : copy)
        if (!f(c)) return false;
    return true;
}

// Drops only floating children whose anchor is the given widget. The parent is cleared inside the
// predicate, while the entry is still valid, because remove_if leaves the tail entries
// unspecified.
void Container::removeOverlaysAnchoredTo(const Widget* anchor) {
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [&](const std::shared_ptr<Widget>& c) {
                                       auto* a = dynamic_cast<Anchored*>(c.get());
                                       if (!c->isFloating() || !a || a->anchor() != anchor) return false;
                                       if (c->parent == this) c->parent = nullptr;
                                       return true;
                                   }),
                    children_.end());
}

// ---- scrolling ----

void Container::showOverlappingOver(Widget& child, const Widget& target) {
    // Where target is drawn, in the layout space of this container's children: its layout position
    // plus what each container between them adds when drawing (its scrolling, a child's offset).
    float x = target.layoutX, y = target.layoutY;
    // Climbs from target to the child of this container that holds it, adding the scrolling of the
    // containers in between but not this one's, which moves child as well. At the last level
    // child's own draw offset is taken off, because renderChildren adds it again. With target at
    // 40, a middle container scrolled by -15 and a child offset of 2, x is 23.
    for (const Widget* w = &target; w->parent; w = w->parent) {
        x += w->drawOffsetX - child.drawOffsetX * (w->parent == this);
        y += w->drawOffsetY - child.drawOffsetY * (w->parent == this);
        if (w->parent == this) break;
        if (const auto* c = dynamic_cast<const Container*>(w->parent)) {
            x += c->scrollX;
            y += c->scrollY;
        }
    }
    // An overlapping child with start gravity and alignment is laid at the padding corner plus its
    // margins (arrangeChildren), whatever layout position was given it before.
    child.visibility = Overlapping;
    child.gravity = child.alignment = Start;
    child.margin.leftUnit = child.margin.topUnit = UnitPx;
    // Reverses the sum in arrangeChildren, so the next layout gives the same place: with x 23,
    // layoutX 0 and left padding 5 the margin is 18, and 0 + 5 + 18 is 23 again.
    child.margin.left = x - layoutX - padding.resolveStart(true, width);
    child.margin.top = y - layoutY - padding.resolveStart(false, height);
    child.widthUnit = UnitPx;
    child.widthValue = child.width = target.width;
    child.layoutX = x;
    child.layoutY = y;
}

void Container::setScrollX(float v) {
    // The lower bound is capped at maxScrollX because std::clamp is undefined when its low limit
    // exceeds the high one.
    scrollX = std::clamp(v, std::min(minScrollX, maxScrollX), maxScrollX);
}

void Container::setScrollY(float v) {
    scrollY = std::clamp(v, std::min(minScrollY, maxScrollY), maxScrollY);
}

// Brings the scroll back into range after a direct write or a changed limit, and reports whether
// that moved it.
bool Container::clampScrollX() {
    float old = scrollX;
    setScrollX(scrollX);
    return old != scrollX;
}

bool Container::clampScrollY() {
    float old = scrollY;
    setScrollY(scrollY);
    return old != scrollY;
}

// Scrolls no further than needed: an item past the far edge is aligned to that edge, one before
// the near edge to the near one, and a visible item moves nothing. The far edge is tested first,
// so it wins for an item that sticks out on both sides.
void Container::scrollToShow(const Widget* c) {
    if (!c) return;
    scrollYToShowRange(c->layoutY, c->height);
    bool applied = false;
    if (scrollX + c->layoutX + c->width > layoutX + width) {
        scrollX = layoutX + width - (c->layoutX + c->width);
        applied = true;
    } else if (layoutX > scrollX + c->layoutX) {
        scrollX = layoutX - c->layoutX;
        applied = true;
    }
    if (applied) clampScrollX();
}

void Container::scrollYToShowRange(float start, float length) {
    bool applied = false;
    if (scrollY + start + length > layoutY + height) {
        // For a view 100 high at layoutY 0, a range starting at 130 with length 20 ends at 150, so
        // scrollY becomes 100 - 150 = -50.
        scrollY = layoutY + height - (start + length);
        applied = true;
    } else if (layoutY > scrollY + start) {
        scrollY = layoutY - start;
        applied = true;
    }
    if (applied) clampScrollY();
}

void Container::scrollHandler(Event* e) {
    auto* self = static_cast<Container*>(e->userData);
    auto* t = static_cast<TouchEvent*>(e);
    if (e->code == code::Press) {
        // Capturing on press lets hitTest report this container as the captured widget.
        t->capture();
    } else if (e->code == code::Wheel) {
        float dpi = displayMetrics().dpiScale;
        bool changed = false;
        if (self->scrollYEnabled) {
            // One wheel unit moves 20 pixels times the display scale, but never more than the
            // visible height, so a small view cannot skip content. At a scale of 2 and a height of
            // 30 the step is 30, not 40.
            float step = std::min(dpi * 20.f, self->height);
            float old = self->scrollY;
            self->setScrollY(self->scrollY + t->wheelDelta * step);
            changed = old != self->scrollY;
        } else if (self->scrollXEnabled) {
            float step = std::min(dpi * 20.f, self->width);
            float old = self->scrollX;
            self->setScrollX(self->scrollX + t->wheelDelta * step);
            changed = old != self->scrollX;
        }
        // Listeners hear of a scroll only when the position really moved, so turning the wheel at
        // either limit stays silent.
        if (changed) {
            Event ev(code::ScrollChanged);
            self->dispatchEvent(&ev, 1);
        }
    }
}

void Container::setScrollEnabled(bool x, bool y) {
    bool wasOn = scrollXEnabled || scrollYEnabled;
    scrollXEnabled = x;
    scrollYEnabled = y;
    bool on = x || y;
    // Handlers change only when scrolling as a whole goes on or off. Switching from one axis to
    // the other keeps them, and repeated calls do not register scrollHandler twice.
    if (!wasOn && on) {
        for (int32_t c : {code::Wheel, code::Press, code::Move, code::Release}) handlers().add(c, &scrollHandler, this);
    } else if (wasOn && !on && hasHandlers()) {
        handlers().removeAll(&scrollHandler);
    }
}

// ---- reading, styles and clones ----

bool Container::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    // Overrides change an existing widget, so the child list is built only on a full read;
    // otherwise the children would be added a second time.
    if (!r.readingOverrides()) {
        if (auto cr = r.readChildren()) {
            do {
                if (auto ref = cr->asWidgetRef()) {
                    addChild(ref);
                } else if (auto w = cr->createWidget(nullptr)) {
                    addChild(w);
                    // Only widgets created here are registered; a referenced one is just added.
                    r.registerWidget(w);
                }
            } while ((cr = r.nextChild()));
        }
    }
    r.readEnum(layoutKind, "layout", kLayoutNames);
    r.readSidesObject(padding, "padding");
    r.readBool(childrenTouch, "childrenTouch");
    // With neither key present the current setting stays. With one present, the other axis is
    // switched off, because both flags start as false.
    if (r.hasKey("scrollY") || r.hasKey("scrollX")) {
        bool x = false, y = false;
        r.readBool(y, "scrollY");
        r.readBool(x, "scrollX");
        setScrollEnabled(x, y);
    }
    bool form = false;
    // Comes last, so that the builder finds the children and layout settings already read.
    if (r.readBool(form, "form") && form && g_formBuilder) g_formBuilder(*this);
    return true;
}

bool Container::readNamedOverrides(OvuReader& r, bool skipOwn) {
    if (!skipOwn) Widget::readNamedOverrides(r, false);
    WidgetList copy = children_;
    for (auto& c : copy) {
        c->readNamedOverrides(r, false);
        r.setCurrentWidget(c);
    }
    return true;
}

// Restyles the existing children only: none is added or removed, and one without a counterpart
// keeps its look.
void Container::copyStyle(const Widget* from) {
    Widget::copyStyle(from);
    auto* fc = dynamic_cast<const Container*>(from);
    if (!fc) return;
    // Named children take the style of their namesake; unnamed ones (a row's label) that of the
    // unnamed child of the same kind at the same place.
    const auto& theirs = fc->children_;
    for (size_t i = 0; i < children_.size(); ++i) {
        auto& c = children_[i];
        bool copied = false;
        if (!c->name.empty()) {
            if (auto src = fc->getChild(c->name)) c->copyStyle(src.get()), copied = true;
        } else if (i < theirs.size() && theirs[i] && theirs[i]->name.empty() && typeid(*theirs[i]) == typeid(*c)) {
            c->copyStyle(theirs[i].get());
            copied = true;
        }
        // A template's child has the enabled look: a disabled child keeps its disabled one, or it
        // would be drawn as a button that can be pressed and does nothing.
        if (copied && !c->isEnabled())
            if (TemplateSet* t = c->templateSet(); t && t->disabled) c->copyStyle(t->disabled.get());
    }
}

// Does not set parent on the clones; copyPropertiesTo and cloneFromTemplate do that afterwards.
// While an id map is active, each child with an id is entered in it, and a repeated id keeps the
// last clone.
void Container::cloneChildrenInto(Container& target) const {
    target.children_.clear();
    for (const auto& c : children_) {
        auto copy = c->cloneFromTemplate();
        if (cloneIdMap && !c->id.empty()) (*cloneIdMap)[c->id] = copy;
        target.children_.push_back(std::move(copy));
    }
}

void Container::copyPropertiesTo(Widget* target) const {
    auto* t = dynamic_cast<Container*>(target);
    // Copying onto itself must stop here, since cloneChildrenInto clears the target's list before
    // reading the source's.
    if (!t || t == this) return;
    Widget::copyPropertiesTo(t);
    t->padding = padding;
    // The old children may be held elsewhere, so they are detached before the list is cleared.
    for (auto& c : t->children_)
        if (c->parent == t) c->parent = nullptr;
    cloneChildrenInto(*t);
    for (auto& c : t->children_) c->parent = t;
    t->layoutKind = layoutKind;
    t->scrollX = scrollX;
    t->scrollY = scrollY;
    t->minScrollX = minScrollX;
    t->minScrollY = minScrollY;
    t->maxScrollX = maxScrollX;
    t->maxScrollY = maxScrollY;
    t->scrollXEnabled = scrollXEnabled;
    t->scrollYEnabled = scrollYEnabled;
    t->childrenTouch = childrenTouch;
    t->form_ = form_ ? form_->copy() : nullptr;
}

std::shared_ptr<Widget> Container::clone() const {
    auto c = std::make_shared<Container>(*this);
    cloneChildrenInto(*c);
    return c;
}

std::shared_ptr<Widget> Container::cloneFromTemplate() const {
    auto* pc = dynamic_cast<Container*>(parent);
    // A nested container borrows its parent's map for the length of its own cloning, so one map
    // collects ids from the whole tree. The inner call finds cloneIdMap set and goes past this
    // branch.
    if (!cloneIdMap && pc && pc->cloneIdMap) {
        cloneIdMap = pc->cloneIdMap;
        auto r = cloneFromTemplate();
        cloneIdMap = nullptr;
        return r;
    }
    auto w = Widget::cloneFromTemplate();
    // The cast is unchecked, so whatever a subclass clones itself into must be a Container.
    auto* c = static_cast<Container*>(w.get());
    for (size_t i = 0; i < c->children_.size(); ++i) {
        auto& ch = c->children_[i];
        ch->parent = c;
        // Clones keep the source's order, so equal indexes pair a clone with its original.
        const auto& srcList = i < children_.size() ? children_[i]->handlerList() : nullptr;
        auto& list = ch->handlerList();
        if (!list || list == srcList) continue;  // a shared list belongs to the source as well
        // Handlers that the source container put on its children would still call back into the
        // source. Both the list's owner and each node's data are therefore pointed at the clone.
        if (list->owner() == this) list->setOwner(c);
        auto nodes = list->nodes();
        for (auto& n : nodes)
            if (n.data == this) n.data = c;
        // The nodes were edited in a copy, so they have to be written back to take effect.
        list->setNodes(std::move(nodes));
    }
    if (form_ && g_formBuilder) g_formBuilder(*c);
    return w;
}

// The map belongs to the caller and is used only during this call; the pointer is cleared so that
// later clones do not write to it.
std::shared_ptr<Widget> Container::cloneWithIdMap(IdMap* map) const {
    cloneIdMap = map;
    auto r = cloneFromTemplate();
    cloneIdMap = nullptr;
    return r;
}

// Broadcasts downwards, this container first. Any non-zero status from its own handlers keeps the
// event from the children, while among the children only kConsumed or more stops the remaining
// siblings.
void Container::handleEvent(Event* e) {
    dispatchEvent(e, 0);
    if (e->status != 0) return;
    WidgetList copy = children_;
    for (auto& c : copy) {
        c->handleEvent(e);
        if (e->status >= kConsumed) break;
    }
}

void Container::retranslate() {
    for (auto& c : children_) {
        if (auto* t = dynamic_cast<TextKeyed*>(c.get()))
            t->retranslate();
        else if (auto* k = dynamic_cast<Container*>(c.get()))
            k->retranslate();
    }
}

// ---- drawing and hit testing ----

void Container::renderChildren(Point2 origin) {
    // Scrolling and draw offsets are added here and not stored in layoutX or layoutY, so scrolling
    // needs no new layout.
    WidgetList copy = children_;
    for (auto& c : copy)
        c->render(Point2{origin.x + scrollX + c->drawOffsetX, origin.y + scrollY + c->drawOffsetY}, effectiveOpacity);
}

// Goes down to the deepest child under the pointer, then passes the event back up through the
// containers as the recursion unwinds. hit receives that child, and captured a child that captured
// the event. Only the topmost child at each level is tried, so siblings beneath it get nothing.
int Container::hitTest(TouchEvent* e, std::shared_ptr<Widget>& hit, std::shared_ptr<Widget>& captured, int depth) {
    std::shared_ptr<Widget> child;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if ((*it)->containsPoint(static_cast<float>(e->x), static_cast<float>(e->y))) {
            child = *it;
            break;
        }
    if (!child) return depth;
    HandlerList* global = UIManager::instance() ? UIManager::instance()->globalHandlers() : nullptr;
    // Shows the event to the global handlers with child as its origin, then restores the origin
    // for the normal route. It uses global unchecked, so callers test it first.
    auto observe = [&] {
        Widget* saved = e->origin;
        e->origin = child.get();
        global->dispatch(e);
        e->origin = saved;
    };
    auto* cc = dynamic_cast<Container*>(child.get());
    if (cc && cc->childrenTouch) {
        depth = cc->hitTest(e, hit, captured, depth + 1);
        // If something deeper was hit, it has already been shown to the global handlers; the
        // container itself is shown only when the point missed its children.
        if (global && !hit) observe();
        // A status above 100 ends the walk at every enclosing container, before any more capture
        // checks or dispatches.
        if (e->status > 100) return 0;
        if (e->isCapturedBy(child.get())) {
            captured = child;
            e->captureReached = true;
        }
    } else if (global) {
        observe();
    }
    // Only the innermost level finds hit empty, so the target is set and dispatched to once; outer
    // levels go straight to their own dispatch below.
    if (!hit) {
        hit = child;
        e->origin = child.get();
        if (e->status == 0) child->dispatchEvent(e, 1);
        if (e->status != 0) return 1;
        if (e->isCapturedBy(child.get())) {
            captured = child;
            e->captureReached = true;
        }
    }
    dispatchEvent(e, 2);
    return depth;
}

// ---- layout ----

bool Container::resolveSize(int flags) {
    WidgetList copy = children_;
    return resolveChildSizes(copy, flags);
}

void Container::relayout(int flags) {
    resolveSize(flags);
    layout();
}

bool Container::resolveChildSizes(const WidgetList& list, int flags) {
    // Bit 4 works out both own dimensions afresh, while bit 2 only marks content-sized ones as
    // unknown with -1. Both concern this container alone and are cleared before the children are
    // handled.
    if (flags & 6) {
        if (flags & 4) {
            resolveOwnDimension(width, widthValue, widthUnit, true, -1);
            resolveOwnDimension(height, heightValue, heightUnit, true, -1);
        } else {
            if (widthUnit == UnitContent) width = -1;
            if (heightUnit == UnitContent) height = -1;
        }
        flags &= ~6;
    }
    // Bit 1 forces a new pass; without it, a container whose sizes are already resolved returns at
    // once.
    if (flags & 1)
        sizesResolved = false;
    else if (sizesResolved)
        return true;

    // From here on, main is the direction in which children follow each other and cross is the
    // other one. The references let one set of formulas write width or height for both
    // orientations.
    const bool vert = isVertical();
    float& mainSize = vert ? height : width;
    float& crossSize = vert ? width : height;
    const float padMS = padding.resolveStart(!vert, mainSize), padME = padding.resolveEnd(!vert, mainSize);
    const float padCS = padding.resolveStart(vert, crossSize), padCE = padding.resolveEnd(vert, crossSize);
    float remaining = mainSize - padMS - padME;
    float weightSum = 0;
    const int childFlags = (flags & ~7) | 1;

    // The first pass sizes whatever does not depend on the siblings and adds up what is left for
    // the fill children, so their shares can only be set in the second pass.
    for (const auto& c : list) {
        float& cMain = vert ? c->height : c->width;
        float& cCross = vert ? c->width : c->height;
        const int32_t mainUnit = vert ? c->heightUnit : c->widthUnit;
        const int32_t crossUnit = vert ? c->widthUnit : c->heightUnit;
        const float mainValue = vert ? c->heightValue : c->widthValue;
        const float crossValue = vert ? c->widthValue : c->heightValue;
        const float mMS = c->margin.resolveStart(!vert, mainSize), mME = c->margin.resolveEnd(!vert, mainSize);
        const float mCS = c->margin.resolveStart(vert, crossSize), mCE = c->margin.resolveEnd(vert, crossSize);
        if (flags & 1) {
            resolveOwnDimension(c->width, c->widthValue, c->widthUnit, true, -1);
            resolveOwnDimension(c->height, c->heightValue, c->heightUnit, true, -1);
        }
        if (crossUnit == UnitPercent)
            cCross = crossSize * crossValue;
        else if (crossUnit == UnitFill)
            cCross = crossSize - mCS - mCE - padCS - padCE;
        if (isPctOrFill(c->widthUnit) && c->maxWidth > 0) c->width = std::min(c->width, c->maxWidth);
        if (isPctOrFill(c->heightUnit) && c->maxHeight > 0) c->height = std::min(c->height, c->maxHeight);
        // A negative main size is still unknown, and a percentage of it would give a meaningless
        // negative length.
        if (mainUnit == UnitPercent && c->visibility != Collapsed && mainSize >= 0) cMain = mainSize * mainValue;
        c->resolveSize(childFlags);
        // A content-sized child knows its size only after its own resolveSize, so its limits are
        // applied here; percent and fill sizes were capped before it.
        if (!isPctOrFill(mainUnit)) {
            if (c->maxWidth > 0) c->width = std::min(c->width, c->maxWidth);
            if (c->maxHeight > 0) c->height = std::min(c->height, c->maxHeight);
        }
        if (mainUnit != UnitPercent && c->takesSpace() && !c->isFloating()) {
            if (mainUnit == UnitFill)
                weightSum += mainValue;
            else
                remaining -= cMain;
            remaining -= mMS + mME;
        }
    }
    sizesResolved = true;
    for (const auto& c : list) {
        if (c->visibility == Collapsed) continue;
        const int32_t mainUnit = vert ? c->heightUnit : c->widthUnit;
        // Fill children share the rest by weight. In a row 300 wide with padding of 10 on each
        // side and a fixed child of 80, 200 remains; weights 1 and 3 get 50 and 150.
        if (mainUnit == UnitFill && weightSum != 0) {
            float& cMain = vert ? c->height : c->width;
            cMain = remaining * (vert ? c->heightValue : c->widthValue) / weightSum;
        }
        if (!c->resolveSize(flags & ~7)) sizesResolved = false;
    }
    if (!Widget::resolveSize(flags)) sizesResolved = false;
    return sizesResolved;
}

void Container::measureContent() {
    const bool vert = isVertical();
    float& mainSize = vert ? height : width;
    float& crossSize = vert ? width : height;
    const bool crossContent = (vert ? widthUnit : heightUnit) == UnitContent;
    const bool mainContent = (vert ? heightUnit : widthUnit) == UnitContent;
    // A grid's cross size is not restarted from zero, because arrangeChildren sets it from the
    // lines it has filled.
    if (crossContent && !isGrid()) crossSize = 0;
    if (mainContent) mainSize = 0;
    for (const auto& c : children_) {
        if (!c->takesSpace() || c->isFloating()) continue;
        float& cMain = vert ? c->height : c->width;
        float& cCross = vert ? c->width : c->height;
        if (crossContent) {
            // A content-sized child that is still unknown makes this size unknown too, so -1 is
            // passed up and measuring stops. A negative size with another unit counts as 0.
            if (cCross < 0) {
                if ((vert ? c->widthUnit : c->heightUnit) == UnitContent) {
                    crossSize = -1;
                    return;
                }
                cCross = 0;
            }
            float ms = c->margin.resolveStart(vert, crossSize), me = c->margin.resolveEnd(vert, crossSize);
            crossSize = std::max(crossSize, ms + cCross + me);
        }
        if (mainContent) {
            if (cMain < 0) {
                if ((vert ? c->heightUnit : c->widthUnit) == UnitContent) {
                    mainSize = -1;
                    return;
                }
                cMain = 0;
            }
            // Main sizes add up while cross sizes take the largest. Children 30 and 50 high with
            // top margins of 5 give 90, and padding of 10 above and below makes 110.
            mainSize += c->margin.resolveStart(!vert, mainSize) + cMain + c->margin.resolveEnd(!vert, mainSize);
        }
    }
    if (crossContent) crossSize += padding.resolveStart(vert, crossSize) + padding.resolveEnd(vert, crossSize);
    if (mainContent) mainSize += padding.resolveStart(!vert, mainSize) + padding.resolveEnd(!vert, mainSize);
    if (maxWidth > 0) width = std::min(width, maxWidth);
    if (maxHeight > 0) height = std::min(height, maxHeight);
}

void Container::arrangeChildren() {
    const bool vert = isVertical();
    const bool grid = isGrid();
    float& mainSizeRef = vert ? height : width;
    float& crossSizeRef = vert ? width : height;
    const float mainSize = mainSizeRef, crossSize = crossSizeRef;
    const float mainPos = vert ? layoutY : layoutX;
    const float crossPos = vert ? layoutX : layoutY;
    const float padMS = padding.resolveStart(!vert, mainSize), padME = padding.resolveEnd(!vert, mainSize);
    const float padCS = padding.resolveStart(vert, crossSize), padCE = padding.resolveEnd(vert, crossSize);
    const float padLeft = padding.resolveStart(true, width), padRight = padding.resolveEnd(true, width);
    const float padTop = padding.resolveStart(false, height), padBottom = padding.resolveEnd(false, height);

    // S is an absolute position for children with start gravity. C and E begin at 0 and measure
    // the centre and end groups, which are moved into place once their full lengths are known.
    float S = mainPos + padMS, C = 0, E = 0;
    bool allNonStart = true;
    const int32_t ownMainUnit = vert ? heightUnit : widthUnit;
    // For a grid with a content-sized main axis, the size value is read as the number of children
    // per line; 0 means that lines break by available room.
    const int perLine = grid && ownMainUnit == UnitContent ? static_cast<int>(vert ? heightValue : widthValue) : 0;
    int countInLine = 0;
    float T = 0, K = padCS;

    for (size_t i = 0; i < children_.size(); ++i) {
        Widget* c = children_[i].get();
        if (c->isFloating()) continue;
        float& cMainPos = vert ? c->layoutY : c->layoutX;
        float& cCrossPos = vert ? c->layoutX : c->layoutY;
        const float cMain = vert ? c->height : c->width;
        const float cCross = vert ? c->width : c->height;
        const float mMS = c->margin.resolveStart(!vert, mainSize), mME = c->margin.resolveEnd(!vert, mainSize);
        const float mCS = c->margin.resolveStart(vert, crossSize), mCE = c->margin.resolveEnd(vert, crossSize);
        if (c->gravity == Start && !c->isOverlapping()) allNonStart = false;
        if (c->takesSpace()) {
            float& cursor = c->gravity == Center ? C : c->gravity == End ? E : S;
            // A child that does not fit is placed again on a new line, so this runs at most twice
            // for it. In a grid 100 wide with children 40 wide, the third would end at 120, so it
            // wraps to the line start.
            for (;;) {
                float before = cursor;
                cursor += mMS;
                cMainPos = cursor;
                cursor += cMain + mME;
                if (!grid) break;
                bool lineBreak;
                if (perLine > 0) {
                    lineBreak = countInLine >= perLine;
                    ++countInLine;
                } else {
                    lineBreak = cursor > mainPos + mainSize;
                }
                if (!lineBreak) {
                    T = std::max(T, mCS + cCross + mCE);
                    break;
                }
                // T is also 0 right after a wrap, so a child too long for an empty line ends here
                // as well; otherwise the loop would wrap for ever.
                if (T == 0) return;  // not even the first child fits a line
                (void)before;
                // K is the cross offset of the current line and grows by the extent of the tallest
                // child, margins included, in the line just closed.
                K += T;
                T = 0;
                countInLine = 0;
                cursor = mainPos + padMS;
            }
        } else if (c->isOverlapping()) {
            // Overlapping children are placed against the whole container and move no cursor, so
            // the others are laid out as if they were absent.
            switch (c->gravity) {
                case Center: cMainPos = mainPos + padMS + (mainSize - padMS - padME - mMS - cMain - mME) * 0.5f; break;
                case End: cMainPos = mainPos + mainSize - padMS - padME - cMain - mME; break;
                default: cMainPos = mainPos + padMS + mMS; break;
            }
        }
        switch (c->alignment) {
            // Centres in the room from K to the far padding: with a cross size of 100, padding of
            // 10 on both sides and a child of 20, the position is 10 + (100 - 10 - 10 - 20) / 2 =
            // 40.
            case Center: cCrossPos = crossPos + mCS + K + (crossSize - mCS - mCE - K - padCE - cCross) * 0.5f; break;
            case End: cCrossPos = crossPos + mCS + crossSize - mCE - padCE - cCross; break;
            default: cCrossPos = crossPos + mCS + K; break;
        }
        // Positions and sizes are cut to whole pixels, except on an axis sized by percent or fill.
        // The cursor has already advanced by the uncut size, so the lost fractions do not pile up
        // along the row.
        if (!isPctOrFill(c->widthUnit)) {
            c->layoutX = std::floor(c->layoutX);
            c->width = std::floor(c->width);
        }
        if (!isPctOrFill(c->heightUnit)) {
            c->layoutY = std::floor(c->layoutY);
            c->height = std::floor(c->height);
        }
    }

    const float Cext = C, Eext = E;
    bool skipRange = false;
    if (Cext > 0 || Eext > 0) {
        // In a row 300 wide with padding of 10, a centre group 100 long starts at 10 + (280 - 100)
        // / 2 = 100.
        float cStart = mainPos + padMS + (mainSize - padMS - padME - Cext) * 0.5f;
        float eStart = mainPos + mainSize - padME - Eext;
        const bool oneGroup = (Cext > 0) != (Eext > 0);
        const float X = Eext == 0 ? Cext : Eext;
        // A lone centre or end group taller than the view would start above the top padding. It is
        // started at the padding instead, and scrolling ends with its last child at the bottom
        // edge: height 200, content 300 and top padding 10 give -110.
        if (scrollYEnabled && allNonStart && vert && oneGroup && X > mainSize - padMS - padME) {
            (Eext == 0 ? cStart : eStart) = layoutY + padTop;
            minScrollX = width - padLeft;
            minScrollY = height - X - padTop;
            skipRange = true;
        }
        for (auto& c : children_) {
            if (!c->takesSpace() || c->isFloating()) continue;
            float& cMainPos = vert ? c->layoutY : c->layoutX;
            if (c->gravity == Center)
                cMainPos += cStart;
            else if (c->gravity == End)
                cMainPos += eStart;
        }
    }
    if (!skipRange) {
        const float sx = vert ? layoutX + padLeft : S;
        const float sy = vert ? S : layoutY + padTop;
        // The lower limit is the view size less the content's extent. With height 200, content
        // ending 310 below the top and bottom padding 10, minScrollY is -120; content that fits
        // gives a positive value, cut to 0 below.
        minScrollX = width - (sx - layoutX);
        minScrollY = height - (sy - layoutY);
        if (grid) {
            // The last line never reaches a wrap, so its extent is added here before K can stand
            // for the whole grid.
            K += T;
            if ((vert ? widthUnit : heightUnit) == UnitContent) crossSizeRef = K + padBottom;
            (layoutKind == VerticalGrid ? minScrollX : minScrollY) = crossSizeRef - K;
        }
        minScrollX -= padRight;
        minScrollY -= padBottom;
    }
    minScrollX = std::min(minScrollX, 0.f);
    minScrollY = std::min(minScrollY, 0.f);
    // Content that shrank can leave the old scroll outside the new range. The lower limit is
    // applied last, so it wins if the two limits cross.
    if (scrollX > maxScrollX) scrollX = maxScrollX;
    if (scrollX < minScrollX) scrollX = minScrollX;
    if (scrollY > maxScrollY) scrollY = maxScrollY;
    if (scrollY < minScrollY) scrollY = minScrollY;
}

void Container::layout() {
    arrangeChildren();
    // Set before the children run, so that a false value afterwards means their layout made the
    // sizes out of date.
    sizesResolved = true;
    WidgetList copy = children_;
    for (auto& c : copy) c->layout();
    if (!sizesResolved) {
        // Sizes and positions are redone once and the children laid out again. There is no loop,
        // so children that keep clearing the flag cannot hang the layout.
        resolveSize(1);
        arrangeChildren();
        copy = children_;
        for (auto& c : copy) c->layout();
    }
}

}  // namespace ovu

/*
 * Animates drawers open and shut, and sets a progress bar's value by dragging. setExpanded
 * measures the content once and starts a tween of the content's and the drawer's height;
 * onTweenEnd settles the final visibility and lays out the parent. heightTween is set only in
 * between and blocks a second start. While it is set, DrawerChestWidget asks each drawer for
 * extraHeight and shifts the children drawn after it.
 */
#include "ovu/widgets/drawers.h"

#include <algorithm>

#include "ovu/tween_runtime.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/form_item.h"

using namespace ovu;

namespace {

void onDrawerTweenEnd(Event* e) {
    if (auto* d = dynamic_cast<DrawerWidget*>(e->current)) d->onTweenEnd();
}

void onBarPointer(Event* e) {
    auto* b = dynamic_cast<DraggableProgressBar*>(e->current);
    auto* t = static_cast<TouchEvent*>(e);
    if (!b || !(t->buttons & 1)) return;
    // Capturing on press keeps the drag going when the pointer leaves the bar. Moves that this bar
    // has not captured are ignored.
    if (e->code == code::Press) t->capture();
    else if (!t->isCapturedBy(b)) return;
    b->setValueFromPosition(static_cast<float>(t->x));
    e->current = b;
}

}  // namespace

DrawerWidget::DrawerWidget() {
    handlers().add(code::TweenEnd, onDrawerTweenEnd, nullptr);
}

// Leaves out heightTween: the destructor cancels it, so a shared tween would stop when either
// drawer was destroyed.
DrawerWidget::DrawerWidget(const DrawerWidget& o)
    : Container(o),
      attachment(o.attachment),
      content(o.content),
      fullHeight(o.fullHeight),
      contentHeight(o.contentHeight),
      shiftOffset(o.shiftOffset),
      expanded(o.expanded),
      measured(o.measured) {}

DrawerWidget::~DrawerWidget() {
    if (heightTween) heightTween->cancel();
}

std::shared_ptr<Widget> DrawerWidget::clone() const {
    auto c = std::make_shared<DrawerWidget>(*this);
    cloneChildrenInto(*c);
    c->content = nullptr;  // the content is the copy's own child, set by its owner
    return c;
}

void DrawerWidget::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* d = dynamic_cast<DrawerWidget*>(target)) {
        d->attachment = attachment;
        d->fullHeight = fullHeight, d->contentHeight = contentHeight, d->shiftOffset = shiftOffset;
        d->expanded = expanded, d->measured = measured;
    }
}

// The shift for the children that follow, nonzero only during a tween. With shiftOffset -100 and
// the content grown to 30 it is -70, and it reaches 0 when the content is 100 high.
float DrawerWidget::extraHeight() const {
    return heightTween && content ? content->height + shiftOffset : 0.f;
}

// Clearing measured makes the next animated setExpanded take the heights again, as is needed after
// the content has changed.
void DrawerWidget::reset() {
    if (heightTween) heightTween->cancel();
    heightTween.reset();
    measured = false;
}

bool DrawerWidget::resolveSize(int flags) {
    // A size pass during opening switches the offset to -contentHeight, even if setExpanded began
    // with 0.
    if (heightTween && expanded) shiftOffset = -contentHeight;
    return Container::resolveSize(flags);
}

// Returns true only when a tween was started. Without animation the state changes at once and the
// result is still false.
bool DrawerWidget::setExpanded(bool expand, bool animate) {
    if (!content) return false;
    if (!animate) {
        content->visibility = expand ? Visible : Collapsed;
        expanded = expand;
        return false;
    }
    auto* p = dynamic_cast<Container*>(parent);
    if (!p || !content->getParent() || heightTween) return false;
    // Hidden content has no height to read, so it is shown for one relayout and collapsed again.
    // If the drawer then measures 140 and its content 100, the drawer goes back to 40, the height
    // the opening tween starts from.
    if (!measured) {
        measuredHidden_ = !content->isShownWithArea();
        if (measuredHidden_) {
            content->visibility = Visible;
            if (auto* grand = dynamic_cast<Container*>(content->getParent()->getParent())) grand->relayout(15);
            content->visibility = Collapsed;
        }
        contentHeight = content->height;
        fullHeight = height;
        if (measuredHidden_) {
            content->height = 0;
            height = fullHeight - contentHeight;
        }
        measured = true;
    }
    const bool shown = content->isDrawn();
    // Nothing to do if the content is already as wanted, except when it counts as drawn but has
    // height 0 and must still open.
    if (expand == shown && !(expand && content->height == 0)) return false;
    std::shared_ptr<Widget> self = p->sharedChild(this);
    if (expand) {
        expanded = true;
        if (content->visibility == Collapsed) content->height = 0;
        shiftOffset = measuredHidden_ ? -contentHeight : 0.f;
        toolkitTweens().tween(heightTween, 0.3f,
                              {IwTween::TweenItem::targetWidget(&self), IwTween::tweenTo(&content->height, contentHeight),
                               IwTween::tweenTo(&height, fullHeight)});
    } else {
        expanded = false;
        // Closing starts with a shift of 0, as the full content height cancels the offset, and
        // ends at -contentHeight.
        shiftOffset = -contentHeight;
        toolkitTweens().tween(heightTween, 0.3f,
                              {IwTween::TweenItem::targetWidget(&self), IwTween::tweenTo(&content->height, 0.0),
                               IwTween::tweenTo(&height, fullHeight - contentHeight)});
    }
    if (!heightTween) return false;
    // Shown while closing too, so the shrinking can be seen; onTweenEnd collapses it afterwards.
    content->visibility = Visible;
    visibility = Clipped;
    return true;
}

void DrawerWidget::onTweenEnd() {
    if (!heightTween || !heightTween->finished) return;
    // Without the tween extraHeight is 0 again, so the relayout below has to put the following
    // widgets in their final places.
    heightTween.reset();
    content->visibility = expanded ? Visible : Collapsed;
    visibility = Visible;
    if (auto* p = dynamic_cast<Container*>(parent)) p->relayout(15);
}

void DrawerChestWidget::renderChildren(Point2 origin) {
    // Draws from a copy, which keeps the loop valid and the widgets alive if the child list
    // changes meanwhile.
    WidgetList copy = children_;
    float shift = 0;
    for (auto& c : copy) {
        c->render(Point2{origin.x + scrollX + c->drawOffsetX, origin.y + scrollY + c->drawOffsetY + shift},
                  effectiveOpacity);
        if (auto* d = dynamic_cast<DrawerWidget*>(c.get())) shift += d->extraHeight();
    }
}

std::shared_ptr<Widget> DrawerChestWidget::clone() const {
    auto c = std::make_shared<DrawerChestWidget>(*this);
    cloneChildrenInto(*c);
    return c;
}

void DrawerChestWidget::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
}

DraggableProgressBar::DraggableProgressBar() {
    handlers().add(code::Press, onBarPointer, nullptr);
    handlers().add(code::Move, onBarPointer, nullptr);
}

std::shared_ptr<Widget> DraggableProgressBar::clone() const {
    return std::make_shared<DraggableProgressBar>(*this);
}

void DraggableProgressBar::copyPropertiesTo(Widget* target) const {
    ProgressBar::copyPropertiesTo(target);
}

// With the bar drawn at 100 and 200 wide, x = 150 gives 0.25 and x = 350 is clamped to 1. A width
// of 0 gives 0 and avoids the division. An unchanged value sends no action.
void DraggableProgressBar::setValueFromPosition(float x) {
    // The value is a fraction of the bar: [0, 1] whatever the layout's width number says.
    const float v = width > 0 ? std::clamp((x - drawnX) / width, 0.f, 1.f) : 0.f;
    if (v == value) return;
    value = v;
    dispatchAction(this);
}

namespace ovu {
// Call it once: a second call would append entries that lookups pass over, since the first match
// wins.
void registerDrawerWidgets() {
    registerWidgetFactory<DrawerChestWidget>("DrawerChestWidget");
    registerWidgetFactory<DrawerWidget>("DrawerWidget");
    registerWidgetFactory<DraggableProgressBar>("DraggableProgressBar");
}
}  // namespace ovu

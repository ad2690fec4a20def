/*
 * Runs the bar of a drawer in two ways: a click on its arrow folds or unfolds the drawer, and
 * dragging a movable bar shifts the border between the drawer and the sibling before it. That
 * sibling is looked up during layout, and without it a drag does nothing. A drag records the
 * starting heights, works out each move from them, and at its end turns the pixel heights back
 * into layout values.
 */
#include "screens/panel_bar.h"

#include <algorithm>

#include "ovu/events.h"
#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drawers.h"
#include "ovu/widgets/image_array.h"

namespace {

// Bound without user data, so copies that share a handler list each find their own bar.
PanelBar* panelBarOf(ovu::Event* e) { return dynamic_cast<PanelBar*>(e->current); }
// The handler sits on the arrow, so the bar is the parent of the event's current widget.
void onArrow(ovu::Event* e) {
    if (auto* bar = e->current ? dynamic_cast<PanelBar*>(e->current->getParent()) : nullptr) bar->onArrowClick(e);
}
void onStart(ovu::Event* e) {
    if (auto* bar = panelBarOf(e)) bar->onDragStart(e);
}
void onMove(ovu::Event* e) {
    if (auto* bar = panelBarOf(e)) bar->onDragMove(e);
}
void onEnd(ovu::Event* e) {
    if (auto* bar = panelBarOf(e)) bar->onDragEnd(e);
}

// The arrow's state: an image array's frame, else the user value.
int arrowState(ovu::Widget& arrow) {
    if (auto* a = dynamic_cast<ovu::ImageArray*>(&arrow)) return static_cast<int>(a->currentIndex);
    return static_cast<int>(arrow.userData);
}

// Writes both places, so the user value agrees with the frame whichever one is read.
void setArrowState(ovu::Widget& arrow, int state) {
    if (auto* a = dynamic_cast<ovu::ImageArray*>(&arrow)) a->currentIndex = static_cast<uint32_t>(state);
    arrow.userData = static_cast<uint64_t>(state);
}

}  // namespace

PanelBar::~PanelBar() = default;

std::shared_ptr<ovu::Widget> PanelBar::clone() const {
    auto c = std::make_shared<PanelBar>(*this);
    cloneChildrenInto(*c);
    // The copy will sit among other siblings, so it must find its own neighbour at layout.
    c->neighbour.reset();
    c->neighbourLookedUp_ = false;
    c->bindHandlers();
    return c;
}

bool PanelBar::readProperties(ovu::OvuReader& r) {
    ovu::Container::readProperties(r);
    r.readBool(movable, "movable");
    // Has to follow the reading of movable, which decides whether the drag handlers are bound.
    bindHandlers();
    return true;
}

void PanelBar::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Container::copyPropertiesTo(target);
    auto* t = dynamic_cast<PanelBar*>(target);
    if (!t) return;
    t->neighbour = neighbour;
    t->movable = movable;
    t->dragStartY = dragStartY, t->barStartY = barStartY, t->drawerStartY = drawerStartY;
    t->neighbourStartHeight = neighbourStartHeight, t->drawerStartHeight = drawerStartHeight;
    t->bindHandlers();
}

void PanelBar::bindHandlers() {
    if (auto arrow = getChild("arrow")) arrow->handlers().add(ovu::code::Release, &onArrow, nullptr);
    if (!movable) return;
    handlers().add(ovu::code::Press, &onStart, nullptr);
    handlers().add(ovu::code::Move, &onMove, nullptr);
    handlers().add(ovu::code::Release, &onEnd, nullptr);
}

DrawerWidget* PanelBar::drawer() const { return dynamic_cast<DrawerWidget*>(parent); }

void PanelBar::layout() {
    ovu::Container::layout();
    if (neighbourLookedUp_ || !movable) return;
    DrawerWidget* d = drawer();
    auto* holder = d ? dynamic_cast<ovu::Container*>(d->getParent()) : nullptr;
    if (!holder) return;
    // Set only once the drawer has a container around it, so earlier layouts try again. After that
    // the search is not repeated, even if it found nothing.
    neighbourLookedUp_ = true;
    if (!neighbour) neighbour = holder->previousChild(d);
}

// Sets the state from code: unlike a click it sends no Activate event. Without a drawer the arrow
// still changes and the result is false.
bool PanelBar::setExpanded(bool expanded) {
    if (auto arrow = getChild("arrow")) setArrowState(*arrow, expanded ? 1 : 0);
    DrawerWidget* d = drawer();
    return d ? d->setExpanded(expanded, false) : false;
}

void PanelBar::onArrowClick(ovu::Event* e) {
    auto arrow = getChild("arrow");
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!arrow || !ui || e->origin != arrow.get() || ui->pressed.get() != arrow.get()) return;
    DrawerWidget* d = drawer();
    // A click during the animation is dropped before the arrow flips, so arrow and drawer stay in
    // agreement.
    if (!d || d->animating()) return;
    if (!d->content) {
        // The drawer's content is its child that is not this bar.
        for (const auto& c : d->children())
            if (c.get() != this) {
                d->content = c.get();
                break;
            }
    }
    const int state = arrowState(*arrow) ? 0 : 1;
    setArrowState(*arrow, state);
    // Listeners hear of the change only if the drawer reports true.
    if (d->setExpanded(state == 1, true)) {
        ovu::Event change(ovu::code::Activate);
        dispatchEvent(&change, 1);
    }
}

void PanelBar::onDragStart(ovu::Event* e) {
    auto* t = static_cast<ovu::TouchEvent*>(e);
    DrawerWidget* d = drawer();
    if (e->phase == 2 || !d || !neighbour) return;
    neighbourStartHeight = neighbour->height;
    drawerStartHeight = d->height;
    if ((neighbourStartHeight == 0 && drawerStartHeight == 0) || d->visibility == ovu::Collapsed ||
        neighbour->visibility == ovu::Collapsed)
        return;
    // Capture comes after all the checks, because onDragMove and onDragEnd act only on a captured
    // touch; a refused start therefore disables the whole drag.
    t->capture();
    dragStartY = static_cast<float>(t->y);
    barStartY = layoutY;
    drawerStartY = d->layoutY;
    if (e->status < ovu::kHandled) e->status = ovu::kHandled;
}

void PanelBar::onDragMove(ovu::Event* e) {
    auto* t = static_cast<ovu::TouchEvent*>(e);
    DrawerWidget* d = drawer();
    if (e->phase == 2 || !d || !neighbour || !t->isCapturedBy(this)) return;
    // Measured from the start of the drag, not the last move, so clamping leaves no drift. With a
    // neighbour of 200 and a drawer of 100, dy stays within -200 to 100; pulling up by 250 gives
    // -200, so heights of 0 and 300. The sum never changes.
    const float dy = std::clamp(static_cast<float>(t->y) - dragStartY, -neighbourStartHeight, drawerStartHeight);
    layoutY = barStartY + dy;
    neighbour->height = neighbourStartHeight + dy;
    d->height = drawerStartHeight - dy;
    d->layoutY = drawerStartY + dy;
    for (ovu::Widget* w : {neighbour.get(), static_cast<ovu::Widget*>(d), static_cast<ovu::Widget*>(this)}) {
        w->measureContent();
        w->layout();
    }
    if (e->status < ovu::kHandled) e->status = ovu::kHandled;
}

void PanelBar::onDragEnd(ovu::Event* e) {
    auto* t = static_cast<ovu::TouchEvent*>(e);
    DrawerWidget* d = drawer();
    if (e->phase == 2 || !d || !neighbour || !t->isCapturedBy(this)) return;
    const float startSum = drawerStartHeight + neighbourStartHeight;
    // Guards the division below.
    if (startSum > 0) {
        // Layout heights keep their own units (fill weights or pixels); only their ratio changes.
        const float f = (d->heightValue + neighbour->heightValue) / startSum;
        // With values 1 and 2 at heights 100 and 200, f is 3 / 300 = 0.01; dragged to 150 each,
        // both values become 1.5. Their sum stays 3, so the pair keeps its share against other
        // siblings.
        neighbour->heightValue = f * neighbour->height;
        d->heightValue = f * d->height;
    }
    d->measureContent();
    d->layout();
}

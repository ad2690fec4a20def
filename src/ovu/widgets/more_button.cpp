/*
 * Hides the children of a bar that run past its end and offers them in a popup. Each layout()
 * walks the bar from the last child back, hides what does not fit, and moves this button to the
 * place of the first hidden child; a group at the edge may be collapsed from inside. A press
 * relies on what that layout recorded: it fills the popup with copies of the hidden children and
 * opens it, or closes it if it is open.
 */
#include "ovu/widgets/more_button.h"

#include "ovu/container.h"
#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/overlay.h"

namespace ovu {

namespace {
void onMoreButtonPress(Event* e) {
    if (auto* m = dynamic_cast<MoreButton*>(e->current)) m->pressed(*static_cast<TouchEvent*>(e));
}
}  // namespace

MoreButton::MoreButton() {
    handlers().add(code::Press, onMoreButtonPress, nullptr);
}

std::shared_ptr<Widget> MoreButton::clone() const {
    return std::make_shared<MoreButton>(*this);
}

void MoreButton::copyPropertiesTo(Widget* target) const {
    Image::copyPropertiesTo(target);
    auto* m = dynamic_cast<MoreButton*>(target);
    if (!m) return;
    m->popup = popup, m->separatorReplacement = separatorReplacement;
    m->firstHidden = firstHidden, m->collapsedGroup = collapsedGroup;
    m->lastBarWidth = lastBarWidth, m->lastBarHeight = lastBarHeight;
    m->canCollapseInside = canCollapseInside, m->isSeparator = isSeparator;
}

bool MoreButton::readProperties(OvuReader& r) {
    Image::readProperties(r);
    r.readWidgetRef(popup, "popup");
    r.readWidgetRef(separatorReplacement, "separatorReplacement");
    return true;
}

void MoreButton::walk(Container& c, Container& bar) {
    const bool vert = bar.isVertical();
    const float barPos = vert ? bar.layoutY : bar.layoutX, barSize = vert ? bar.height : bar.width;
    const float ownSize = vert ? height : width;
    const float barEndPad = bar.padding.resolveEnd(!vert, barSize);
    // Stays 0 until something overflows, then holds room for this button. In a 300 wide bar with a
    // 30 wide button, no margins or padding, and children ending at 100, 200, 290 and 350, the
    // last is 50 over, the third then reaches 290 + 30 = 320 and is hidden too, and the first two
    // stay.
    float reserve = 0;
    bool kept = false;
    const auto& kids = c.children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        Widget* s = it->get();
        if (s == this || s->visibility == Collapsed) continue;
        const float edge = (vert ? s->layoutY : s->layoutX) - barPos + (vert ? s->height : s->width);
        const float over = edge + s->margin.resolveEnd(!vert, barSize) + barEndPad - barSize + reserve;
        if (over > 0) {
            s->visibility = Hidden;
            // The walk goes backwards, so the last one stored is the hidden child nearest the
            // start.
            firstHidden = *it;
            reserve = ownSize;
        } else if (kept) {
            s->visibility = Visible;
        } else if (separator(*s)) {
            s->visibility = Hidden;  // no separator ends the kept run
        } else {
            s->visibility = Visible;
            kept = true;
        }
    }
}

void MoreButton::layout() {
    firstHidden.reset();
    fillStart_.reset();
    auto* bar = dynamic_cast<Container*>(parent);
    if (!bar) return;
    if (auto* o = dynamic_cast<Overlay*>(popup.get()); o && !o->anchor()) o->setAnchor(bar->sharedChild(this));
    walk(*bar, *bar);
    std::shared_ptr<Widget> group;
    if (firstHidden) {
        // Kept apart from firstHidden, which may move into the group below; pressed() compares
        // this one with the bar's own children.
        fillStart_ = firstHidden;
        auto* inner = dynamic_cast<Container*>(firstHidden.get());
        if (inner && canCollapseInside && canCollapseInside(*inner)) {
            group = firstHidden;
            group->visibility = Visible;
            firstHidden.reset();
            walk(*inner, *bar);
            // The walk inside may hide nothing, and the position code below still needs a child.
            if (!firstHidden) firstHidden = group;
        }
        visibility = Visible;
        layoutX = firstHidden->layoutX;
        layoutY = firstHidden->layoutY;
    } else {
        visibility = Hidden;
    }
    // walk() no longer reaches into a group that has stopped being collapsed, so its children are
    // shown again here.
    if (group != collapsedGroup) {
        if (auto* old = dynamic_cast<Container*>(collapsedGroup.get()))
            for (auto& ch : old->children()) ch->visibility = Visible;
        collapsedGroup = group;
    }
    if (bar->width != lastBarWidth || bar->height != lastBarHeight) {
        UIManager* ui = UIManager::instance();
        // The popup's copies were made for the old bar size and may no longer match what is
        // hidden.
        if (ui && popup && popup->getParent() && ui->openPopup() == popup) ui->closePopup();
        lastBarWidth = bar->width;
        lastBarHeight = bar->height;
    }
}

void MoreButton::pressed(TouchEvent& e) {
    if (!(e.buttons & 1) || !firstHidden || !fillStart_) return;
    auto* bar = dynamic_cast<Container*>(parent);
    auto* box = dynamic_cast<Container*>(popup.get());
    if (!bar || !box) return;
    box->removeAllChildren();
    bool started = false;
    for (const auto& child : bar->children()) {
        if (!started) {
            // The starting child is taken even when visible, as a collapsed group is; after it,
            // just hidden ones are.
            if (child != fillStart_) continue;
            started = true;
            if (separator(*child)) continue;
        } else if (child->visibility != Hidden || child.get() == this) {
            continue;
        }
        if (separator(*child) && separatorReplacement) {
            box->addChild(separatorReplacement->cloneFromTemplate());
            continue;
        }
        auto copy = child->cloneFromTemplate();
        copy->visibility = Visible;
        // A relative height of 1 would now refer to the popup, so the copy takes the bar's own
        // height setting.
        if (copy->heightValue == 1.f && (copy->heightUnit == UnitPercent || copy->heightUnit == UnitFill)) {
            copy->heightValue = bar->heightValue;
            copy->heightUnit = bar->heightUnit;
        }
        if (child == collapsedGroup)
            if (auto* g = dynamic_cast<Container*>(copy.get())) {
                bool any = false, leading = true;
                for (auto& ch : g->children()) {
                    // The copy shows what the bar does not: with A and B visible and a separator,
                    // C and D hidden, just C and D remain. This relies on the clones keeping the
                    // visibility of their source.
                    if (ch->visibility == Hidden && !(leading && separator(*ch))) {
                        ch->visibility = Visible;
                        any = true;
                        leading = false;
                    } else {
                        ch->visibility = Collapsed;
                    }
                }
                if (!any) copy->visibility = Collapsed;
            }
        box->addChild(copy);
    }
    UIManager* ui = UIManager::instance();
    if (ui) {
        if (popup->getParent()) ui->closePopup();
        else ui->showPopup(popup);
        ui->requestLayout();
    }
    e.status = kConsumed;
}

}  // namespace ovu

/*
 * Fills a popup list from an item list, opens it through the UI manager and mirrors the chosen row
 * into the closed field. Events reach free handlers, which forward to the methods. buildPopup has
 * to run before the list can be used: it looks up the overlay, the list and the holder, and a
 * non-null overlay then marks the popup as built. Copies drop those raw pointers through unbuild
 * and look them up again. Mouse choices end in popupReleased and keyboard choices in keyPressed,
 * and both refresh the field through showSelection.
 */
#include "ovu/widgets/drop_down.h"

#include <SDL_keycode.h>

#include <algorithm>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/selection_list.h"
#include "platform/log.h"

namespace ovu {

namespace {

// Popup events have the popup side as their current widget, so the drop-down travels as the user
// data that buildPopup registers.
DropDown* ownerOf(Event* e) {
    return static_cast<DropDown*>(e->userData);
}
void onDropDownPress(Event* e) {
    if (auto* d = dynamic_cast<DropDown*>(e->current)) d->pressed(*static_cast<TouchEvent*>(e));
}
void onWillOpen(Event* e) {
    if (auto* d = dynamic_cast<DropDown*>(e->current)) d->buildPopup();
}
void onPopupPress(Event* e) {
    ownerOf(e)->popupPressed(*static_cast<TouchEvent*>(e));
}
void onPopupRelease(Event* e) {
    ownerOf(e)->popupReleased(*static_cast<TouchEvent*>(e));
}
void onDropDownKey(Event* e) {
    auto* d = dynamic_cast<DropDown*>(e->current);
    auto* k = static_cast<KeyboardEvent*>(e);
    if (d && d->keyPressed(k->key, k->modifiers)) e->status = kConsumed;
}

}  // namespace

// No user data is registered: the handlers take the drop-down from e->current, so they act on
// whichever widget got the event, even if the nodes are carried over to a copy.
DropDown::DropDown() {
    handlers().add(code::Press, onDropDownPress, nullptr);
    handlers().add(code::WillOpen, onWillOpen, nullptr);
    handlers().add(code::KeyDown, onDropDownKey, nullptr);
}

void DropDown::unbuild() {
    popupList = nullptr;
    overlay = nullptr;
    selectionHolder = nullptr;
}

std::shared_ptr<Widget> DropDown::clone() const {
    auto c = std::make_shared<DropDown>(*this);
    // The copy constructor also copied the raw pointers, which still lead into the source's
    // widgets.
    c->unbuild();
    cloneChildrenInto(*c);
    return c;
}

void DropDown::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* d = dynamic_cast<DropDown*>(target)) {
        d->popup = popup;
        d->items = items;
        d->selectedItemIndex = selectedItemIndex;
        d->pressedParentName = pressedParentName;
        // The popup was just replaced, so pointers found in the former one must not survive; the
        // next buildPopup searches the new one.
        d->unbuild();
    }
}

std::shared_ptr<Widget> DropDown::cloneFromTemplate() const {
    auto w = Container::cloneFromTemplate();
    if (auto* d = dynamic_cast<DropDown*>(w.get())) {
        d->unbuild();
        if (popup) d->popup = popup->cloneFromTemplate();
    }
    return w;
}

bool DropDown::readProperties(OvuReader& r) {
    Container::readProperties(r);
    std::shared_ptr<Widget> t;
    // Each drop-down gets its own popup, so two of them never anchor one shared popup.
    if (r.readWidgetRef(t, "popupTemplate")) popup = t ? t->cloneFromTemplate() : nullptr;
    r.readStringList(items, "items");
    r.readInt(selectedItemIndex, "selectedItemIndex");
    return true;
}

// Building here on each layout is cheap after the first time, and gives the anchor another try
// once a parent exists.
void DropDown::layout() {
    Container::layout();
    buildPopup();
}

// The setup runs while overlay is null; later calls go straight to the anchor. A popup that is not
// an overlay leaves it null, so the next call tries and logs again.
void DropDown::buildPopup() {
    if (!popup) return;
    if (!overlay) {
        overlay = dynamic_cast<Overlay*>(popup.get());
        if (!overlay) {
            logError("Drop-down %s: the popup is not an overlay", name.c_str());
            return;
        }
        popupList = overlay->findChildRaw<SelectionList>("popupList");
        if (!popupList) logError("Drop-down %s: the popup has no \"popupList\"", name.c_str());
        // The holder is searched among the drop-down's own children, not in the popup.
        selectionHolder = findChildRaw<Container>("selectedItem");
        if (popupList) {
            for (const auto& s : items) popupList->addItem(s, s, false, 0);
            // With three items, indexes 0 to 2 select a row; -1 or 3 selects nothing here and
            // leaves the field as it is.
            if (selectedItemIndex >= 0 && selectedItemIndex < static_cast<int>(items.size()) &&
                popupList->selectItem(items[static_cast<size_t>(selectedItemIndex)], false))
                showSelection();
        }
        // The popup's own handler list: a popup cloned from a template may share the template's.
        auto own = std::make_shared<HandlerList>(popup.get());
        if (popup->hasHandlers()) own->setNodes(popup->handlerList()->nodes());
        popup->setHandlers(own);
        popup->handlers().add(code::Press, onPopupPress, this);
        popup->handlers().add(code::Release, onPopupRelease, this);
    }
    // The anchor needs a shared pointer to this widget, which is obtained from the parent
    // container; without a parent the anchor waits for a later call.
    if (!overlay->anchor())
        if (auto* p = dynamic_cast<Container*>(parent)) overlay->setAnchor(p->sharedChild(this));
}

bool DropDown::selectItem(const std::string& n) {
    buildPopup();
    if (!popupList || !popupList->selectItem(n, false)) return false;
    showSelection();
    return true;
}

std::shared_ptr<Widget> DropDown::getSelectedItem() const {
    return popupList ? popupList->selectedRow : nullptr;
}

// Clears the holder first, so with no chosen row the field ends up empty. The row itself stays in
// the list; the field gets a copy.
void DropDown::showSelection() {
    if (!selectionHolder) return;
    selectionHolder->removeAllChildren();
    if (popupList && popupList->selectedRow) {
        auto copy = popupList->selectedRow->cloneFromTemplate();
        if (popupList->itemTemplate) copy->copyStyle(popupList->itemTemplate.get());
        // Clears the top byte, so 0xff336699 becomes 0x00336699. It follows copyStyle so that a
        // colour taken from the template is masked too.
        copy->backgroundColour &= 0x00ffffffu;
        copy->name = "selected";
        selectionHolder->addChild(copy);
    }
    if (UIManager* ui = UIManager::instance()) ui->requestLayout();
}

void DropDown::followTemplates() {
    buildPopup();
    if (!popupList) return;
    const std::shared_ptr<Widget> chosen = popupList->selectedRow;
    if (popupList->itemTemplate)
        for (const auto& row : popupList->children()) row->copyStyle(popupList->itemTemplate.get());
    // Restyling may have overwritten the look of the chosen row, so it is selected again by name
    // before the field copies it.
    if (chosen) popupList->selectItem(chosen->name, false);
    showSelection();
}

// The row goes into the built list; items is left unchanged. Without a list the call does nothing.
void DropDown::addItem(const std::string& n, const std::string& text) {
    buildPopup();
    if (popupList) popupList->addItem(n, text, false, 0);
}

void DropDown::pressed(TouchEvent& e) {
    UIManager* ui = UIManager::instance();
    if (!ui || !popup) return;
    // This test comes before the button test, so a press of another button also closes an open
    // list, while opening needs button bit 0.
    if (popupOpen()) {
        ui->closePopup();
        e.status = kConsumed;
        return;
    }
    if (!(e.buttons & 1)) return;
    openPopup();
    if (popupList) popupList->pressArmed = true;
    e.status = kConsumed;
}

void DropDown::openPopup() {
    UIManager* ui = UIManager::instance();
    if (!ui || !popup) return;
    buildPopup();
    fitRowsToBox();
    ui->showPopup(popup, true);  // keyPressed walks its rows
    // The open list answers the keys however it was opened: Escape closes it, not the dialog.
    if (auto self = weakSelf().lock()) ui->setFocus(self);
    // A "scrollBar" left from the previous opening would make popupReleased ignore the next
    // release.
    pressedParentName.clear();
    chosenAtOpen = popupList ? popupList->getSelectedName() : std::string();
}

bool DropDown::keyPressed(int32_t key, int32_t modifiers) {
    UIManager* ui = UIManager::instance();
    if (!ui || !popup || !isEnabled()) return false;
    buildPopup();
    if (!popupList) return false;
    // Lock keys such as Caps Lock and Num Lock are masked out, so they do not block the shortcuts.
    const int32_t mods = modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
    const bool vertical = key == SDLK_UP || key == SDLK_DOWN;
    if (!popupOpen()) {
        if ((key == SDLK_SPACE && !mods) || (key == SDLK_DOWN && (mods & KMOD_ALT))) {
            openPopup();
            return true;
        }
        if (!vertical || mods) return false;
        // The choice moves at once, as a click on the row would make it.
        const std::string row = popupList->rowAfterSelected(key == SDLK_DOWN ? 1 : -1);
        // There is no other row to move to: the key counts as handled, but no action is sent.
        if (row.empty() || row == popupList->getSelectedName()) return true;
        popupList->selectItem(row, false);
        showSelection();
        dispatchAction(popupList);
        return true;
    }
    // Tab walks the open list as the arrows do: the keys stay in a popup while it is open.
    const bool tab = key == SDLK_TAB && !(mods & ~KMOD_SHIFT);
    if (vertical || tab) {
        const bool back = tab ? (mods & KMOD_SHIFT) != 0 : key == SDLK_UP;
        const std::string row = popupList->rowAfterSelected(back ? -1 : 1);
        // Walking changes the list's selection alone; the field and the action wait for Return or
        // Space.
        if (!row.empty()) popupList->selectAndShow(row);
        return true;
    }
    if (key == SDLK_ESCAPE) {
        // The field was not touched while walking, so putting the row back is enough.
        popupList->selectItem(chosenAtOpen, false);
        ui->closePopup();
        return true;
    }
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) {
        ui->closePopup();
        showSelection();
        // Opening on A, walking to B and back to A, then pressing Return sends no action.
        if (popupList->getSelectedName() != chosenAtOpen) dispatchAction(popupList);
        return true;
    }
    return true;  // the open list keeps the other keys from the dialog
}

void DropDown::fitRowsToBox() {
    if (!popupList || width <= 0) return;
    auto* box = dynamic_cast<Container*>(popup.get());
    if (!box) return;
    // For a box 200 wide with popup padding of 4 and list padding of 6 on each side, inner is 180:
    // a 150 px row grows to 180 and a 220 px row stays.
    const float inner = width - box->padding.resolveStart(true, 0) - box->padding.resolveEnd(true, 0) -
                        popupList->padding.resolveStart(true, 0) - popupList->padding.resolveEnd(true, 0);
    for (auto& row : popupList->children())
        if (row->widthUnit == UnitPx && row->widthValue < inner) row->widthValue = inner;
}

void DropDown::popupPressed(TouchEvent& e) {
    if (e.origin && e.origin->getParent()) pressedParentName = e.origin->getParent()->name;
}

void DropDown::popupReleased(TouchEvent& e) {
    // A release on the list itself rather than on a row keeps it open, as does a press that began
    // in the scroll bar, wherever it ends.
    if (e.origin && e.origin->name == "popupList") return;
    if (pressedParentName == "scrollBar") return;
    if (UIManager* ui = UIManager::instance()) ui->closePopup();
    showSelection();
}

}  // namespace ovu

#include "ovu/widgets/drop_down.h"

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/selection_list.h"
#include "platform/log.h"

namespace ovu {

namespace {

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

}  // namespace

DropDown::DropDown() {
    handlers().add(code::Press, onDropDownPress, nullptr);
    handlers().add(code::WillOpen, onWillOpen, nullptr);
}

void DropDown::unbuild() {
    popupList = nullptr;
    overlay = nullptr;
    selectionHolder = nullptr;
}

std::shared_ptr<Widget> DropDown::clone() const {
    auto c = std::make_shared<DropDown>(*this);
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

void DropDown::layout() {
    Container::layout();
    buildPopup();
}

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
        selectionHolder = findChildRaw<Container>("selectedItem");
        if (popupList) {
            for (const auto& s : items) popupList->addItem(s, s, false, 0);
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

void DropDown::showSelection() {
    if (!selectionHolder) return;
    selectionHolder->removeAllChildren();
    if (popupList && popupList->selectedRow) {
        auto copy = popupList->selectedRow->cloneFromTemplate();
        if (popupList->itemTemplate) copy->copyStyle(popupList->itemTemplate.get());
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
    if (chosen) popupList->selectItem(chosen->name, false);
    showSelection();
}

void DropDown::addItem(const std::string& n, const std::string& text) {
    buildPopup();
    if (popupList) popupList->addItem(n, text, false, 0);
}

void DropDown::pressed(TouchEvent& e) {
    UIManager* ui = UIManager::instance();
    if (!ui || !popup) return;
    if (popupOpen()) {
        ui->closePopup();
        e.status = kConsumed;
        return;
    }
    if (!(e.buttons & 1)) return;
    buildPopup();
    fitRowsToBox();
    ui->showPopup(popup);
    pressedParentName.clear();
    if (popupList) popupList->pressArmed = true;
    e.status = kConsumed;
}

void DropDown::fitRowsToBox() {
    if (!popupList || width <= 0) return;
    auto* box = dynamic_cast<Container*>(popup.get());
    if (!box) return;
    const float inner = width - box->padding.resolveStart(true, 0) - box->padding.resolveEnd(true, 0) -
                        popupList->padding.resolveStart(true, 0) - popupList->padding.resolveEnd(true, 0);
    for (auto& row : popupList->children())
        if (row->widthUnit == UnitPx && row->widthValue < inner) row->widthValue = inner;
}

void DropDown::popupPressed(TouchEvent& e) {
    if (e.origin && e.origin->getParent()) pressedParentName = e.origin->getParent()->name;
}

void DropDown::popupReleased(TouchEvent& e) {
    if (e.origin && e.origin->name == "popupList") return;
    if (pressedParentName == "scrollBar") return;
    if (UIManager* ui = UIManager::instance()) ui->closePopup();
    showSelection();
}

}  // namespace ovu

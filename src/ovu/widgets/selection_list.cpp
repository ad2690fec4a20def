/*
 * Builds rows by cloning an item template and keeps at most one of them selected, marked by
 * restyling it from a second template and swapping its icon. Touches and keys end in selectItem(),
 * which puts the old row's look back before it finds and marks the new one; the action is sent by
 * the touch and key paths afterwards, not by selectItem() itself. Rows are found by name, so names
 * within a list have to differ.
 */
#include "ovu/widgets/selection_list.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"

namespace ovu {

namespace {

// A press on the list starts disarmed: unless pressArmed is set after it, releaseSelection() needs
// the UI manager to hold the row as pressed.
void onListPress(Event* e) {
    if (auto* l = dynamic_cast<SelectionList*>(e->current)) l->pressArmed = false;
}

void onListRelease(Event* e) {
    if (auto* l = dynamic_cast<SelectionList*>(e->current)) l->releaseSelection(*static_cast<TouchEvent*>(e));
}

// Bound on rows; the list is the row's parent (so copies of rows never point at another list).
void onRowPress(Event* e) {
    Widget* row = e->current;
    if (auto* l = row ? dynamic_cast<SelectionList*>(row->getParent()) : nullptr)
        l->pressSelection(*row, *static_cast<TouchEvent*>(e));
}

void onListKey(Event* e) {
    auto* l = dynamic_cast<SelectionList*>(e->current);
    if (l && l->keyPressed(*static_cast<KeyboardEvent*>(e))) e->status = kConsumed;
}

}  // namespace

SelectionList::SelectionList() {
    layoutKind = Vertical;
    handlers().add(code::Press, onListPress, nullptr);
    handlers().add(code::Release, onListRelease, nullptr);
    handlers().add(code::KeyDown, onListKey, nullptr);
}

std::shared_ptr<Widget> SelectionList::clone() const {
    auto c = std::make_shared<SelectionList>(*this);
    cloneChildrenInto(*c);
    return c;
}

void SelectionList::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    auto* l = dynamic_cast<SelectionList*>(target);
    if (!l) return;
    l->pressArmed = pressArmed;
    l->itemTemplate = itemTemplate, l->selectedItemTemplate = selectedItemTemplate;
    l->iconOn = iconOn, l->iconOff = iconOff;
    // This is the source's row, not one of the target's; cloneFromTemplate() swaps it for the
    // copy's own row of the same name.
    l->selectedRow = selectedRow;
    l->labelOnly = labelOnly;
}

std::shared_ptr<Widget> SelectionList::cloneFromTemplate() const {
    auto w = Container::cloneFromTemplate();
    auto* copy = dynamic_cast<SelectionList*>(w.get());
    if (copy && selectedRow) {
        // Cleared before selectItem(), which begins by restoring selectedRow and would otherwise
        // restyle the source's row.
        copy->selectedRow.reset();  // the source's row is not the copy's to restore
        copy->keptLooks_.clear();
        // The copy's row was cloned in its selected look: it starts from the look kept before.
        if (const Widget* look = keptLook(*selectedRow))
            if (auto row = copy->getChild(selectedRow->name)) row->copyStyle(look);
        copy->selectItem(selectedRow->name, false);
    }
    return w;
}

bool SelectionList::readProperties(OvuReader& r) {
    Container::readProperties(r);
    if (r.readWidgetRef(itemTemplate, "itemTemplate"))
        labelOnly = itemTemplate && !dynamic_cast<Container*>(itemTemplate.get());
    r.readWidgetRef(selectedItemTemplate, "selectedItemTemplate");
    UIManager* ui = UIManager::instance();
    std::string file;
    if (r.readString(file, "iconOnFile")) iconOn = ui ? ui->getImage(file) : nullptr;
    if (r.readString(file, "iconOffFile")) iconOff = ui ? ui->getImage(file) : nullptr;
    return true;
}

void SelectionList::setRowIcon(Widget& row, const std::shared_ptr<Texture>& t) {
    auto* c = dynamic_cast<Container*>(&row);
    if (auto* icon = c ? c->findChildRaw<Image>("icon") : nullptr) icon->setTexture(t);
}

Widget* SelectionList::addItem(const std::string& name, const std::string& text, bool translate, uint64_t userValue) {
    if (!itemTemplate) {
        logError("Selection list %s: no item template", id.c_str());
        return nullptr;
    }
    std::shared_ptr<Widget> row = itemTemplate->cloneFromTemplate();
    // Records which template the row follows; selectItem() and restoreRow() switch this entry as
    // the selection comes and goes.
    if (row->templateSet()) row->templateSet()->normal = itemTemplate;
    TextLabel* label = nullptr;
    if (labelOnly) {
        label = dynamic_cast<TextLabel*>(row.get());
    } else if (auto* c = dynamic_cast<Container*>(row.get())) {
        if (iconOff) setRowIcon(*c, iconOff);
        label = c->findChildRaw<TextLabel>("label");
        if (!label) logError("Selection list %s: the item template has no \"label\"", id.c_str());
        // releaseSelection() accepts only touches whose origin is a direct child of the list. A
        // row whose children take touches may see them start deeper, so it is selected on the
        // press by its own handler.
        if (c->childrenTouch) c->handlers().add(code::Press, onRowPress, nullptr);
    }
    row->name = name;
    if (label) {
        if (translate) label->setTextKey(text.c_str());
        else label->setText(text.c_str());
    }
    row->userData = userValue;
    addChild(row);
    return row.get();
}

// Leaves one entry for this row: its earlier one is dropped, along with those of rows that no
// longer exist. The weak pointer keeps a removed row from living on through this list.
void SelectionList::keepLook(Widget& row) {
    std::erase_if(keptLooks_, [&](const KeptLook& k) { return k.row.expired() || k.row.lock().get() == &row; });
    keptLooks_.push_back({row.weakSelf(), row.clone()});
}

const Widget* SelectionList::keptLook(const Widget& row) const {
    for (const KeptLook& k : keptLooks_)
        if (k.row.lock().get() == &row) return k.look.get();
    return nullptr;
}

void SelectionList::restoreRow(Widget& row) {
    if (iconOff) setRowIcon(row, iconOff);
    // The kept look goes on first and the item template over it, so the template wins wherever
    // both set something, and the kept look covers the rest.
    if (const Widget* look = keptLook(row)) row.copyStyle(look);
    if (!selectedItemTemplate || !itemTemplate) return;
    if (TemplateSet* t = row.templateSet(); t && t->normal != itemTemplate) {
        t->normal = itemTemplate;
        t->over = itemTemplate->templateSet() ? itemTemplate->templateSet()->over : nullptr;
    }
    row.copyStyle(itemTemplate.get());
}

void SelectionList::followTemplates() {
    if (!itemTemplate) return;
    // A theme switch restyled the rows by their ids before this: their looks are taken anew.
    keptLooks_.clear();
    // Only a row with an id was restyled by the theme switch and so has a plain look worth
    // keeping; one without may still wear the selected look.
    if (selectedRow && !selectedRow->id.empty()) keepLook(*selectedRow);
    for (const auto& row : children())
        if (row != selectedRow && row->isEnabled() && typeid(*row) == typeid(*itemTemplate)) restoreRow(*row);
    if (selectedRow && selectedItemTemplate) selectedRow->copyStyle(selectedItemTemplate.get());
}

bool SelectionList::selectItem(const std::string& name, bool fromTouch) {
    // Restoring comes before the lookup, so an unknown name still unmarks the old row. It also
    // makes selecting the same row twice work: the row is plain again when keepLook() copies it.
    if (selectedRow) restoreRow(*selectedRow);
    if (name.empty()) {
        selectedRow.reset();
        return true;
    }
    selectedRow = getChild(name);
    if (!selectedRow) return false;
    if (selectedItemTemplate) keepLook(*selectedRow);
    if (iconOn) setRowIcon(*selectedRow, iconOn);
    if (!selectedItemTemplate) return true;
    if (TemplateSet* t = selectedRow->templateSet()) {
        t->over = selectedItemTemplate->templateSet() ? selectedItemTemplate->templateSet()->over : nullptr;
        if (t->normal) {
            t->normal = selectedItemTemplate;
            // For a touch that was not armed, only the template set is switched; the style is not
            // copied here.
            if (fromTouch && !pressArmed) return true;
        }
    }
    selectedRow->copyStyle(selectedItemTemplate.get());
    return true;
}

void SelectionList::releaseSelection(TouchEvent& e) {
    Widget* target = e.origin;
    UIManager* ui = UIManager::instance();
    // The touch must be unhandled, must start and be held on a direct child, or be armed, and that
    // row must not be the selected one, so a second click on the selected row sends no action.
    const bool ok = e.status == 0 && e.phase == 2 && target && target != this && target != selectedRow.get() &&
                    ((ui && ui->pressed.get() == target) || pressArmed) && target->getParent() == this &&
                    !e.defaultPrevented;
    if (ok) {
        selectItem(target->name, true);
        const int32_t s = dispatchAction(this);
        e.current = this;
        if (s > e.status) e.status = s;
    }
    // Disarmed after every release, accepted or not, so an armed press cannot carry over to the
    // next touch.
    pressArmed = false;
}

std::string SelectionList::rowAfterSelected(int step) const {
    std::vector<Widget*> rows;
    for (const auto& row : children())
        if (row->isDrawn() && row->isEnabled()) rows.push_back(row.get());
    // Must come before the clamp, whose upper bound would be -1 without rows.
    if (rows.empty()) return {};
    const long n = static_cast<long>(rows.size());
    const long at = std::find(rows.begin(), rows.end(), selectedRow.get()) - rows.begin();
    // A selected row that is hidden or disabled is not in rows, so it counts as no selection. With
    // three rows and the last selected, a step of 1 gives clamp(3, 0, 2) = 2, the same row.
    const long next = at == n ? (step > 0 ? 0 : n - 1) : std::clamp(at + step, 0L, n - 1);
    return rows[static_cast<size_t>(next)]->name;
}

bool SelectionList::keyPressed(const KeyboardEvent& k) {
    if (!isEnabled()) return false;
    const bool plain = !(k.modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI));
    if (rowsAreCommands && plain && (k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER || k.key == SDLK_SPACE)) {
        if (!selectedRow) return false;  // nothing chosen: Return is the window's
        dispatchAction(this);
        return true;
    }
    const int step = arrowStep(k);
    if (step == 0) return false;
    const std::string row = rowAfterSelected(step);
    // At either end the key is still taken, so it does not move on to another handler, but no
    // action is sent because the choice did not change.
    if (row.empty() || row == getSelectedName()) return true;
    selectAndShow(row);
    if (!rowsAreCommands) dispatchAction(this);
    return true;
}

bool SelectionList::selectAndShow(const std::string& name) {
    if (!selectItem(name, false) || !selectedRow) return false;
    // The nearest view around the list that scrolls: the row is brought into it.
    for (Widget* p = this; p; p = p->getParent())
        if (auto* view = dynamic_cast<Container*>(p); view && view != this && (view->scrollYEnabled || view->scrollXEnabled)) {
            view->scrollToShow(selectedRow.get());
            break;
        }
    return true;
}

void SelectionList::pressSelection(Widget& row, TouchEvent& e) {
    // The selected row is left alone, so pressing it again sends no action; so are presses already
    // prevented and those without button bit 1.
    if (&row == selectedRow.get() || e.defaultPrevented || !(e.buttons & 1)) return;
    selectItem(row.name, false);
    dispatchAction(this);
    e.current = &row;
}

}  // namespace ovu

/*
 * Keeps a table of title and row widgets with at most one selected row. Titles and rows are held
 * in the list box's own vectors, and refresh() finds the two holder children and puts those
 * widgets into them, so widgets added later need another rebuild. Opening the screen runs
 * refresh() and selects the first row. A press on a row comes in through the handler that addRow()
 * installs, may change the selection and sends the action event.
 */
#include "ovu/widgets/list_box.h"

#include <algorithm>

#include "ovu/reader.h"
#include "ovu/widgets/form_item.h"

namespace ovu {

namespace {

void onOpen(Event* e) {
    if (auto* l = dynamic_cast<ListBox*>(e->current)) l->screenOpens();
}

void onListRowPress(Event* e) {
    static_cast<ListBox*>(e->userData)->rowPressed(*e->current, *static_cast<TouchEvent*>(e));
}

// A widget added twice moves to the end instead of appearing twice.
void appendUnique(std::vector<std::shared_ptr<Widget>>& list, const std::shared_ptr<Widget>& w) {
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    list.push_back(w);
}

}  // namespace

ListBox::ListBox() {
    handlers().add(code::WillOpen, onOpen, nullptr);
}

std::shared_ptr<Widget> ListBox::clone() const {
    auto c = std::make_shared<ListBox>();
    copyPropertiesTo(c.get());
    return c;
}

void ListBox::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    auto* l = dynamic_cast<ListBox*>(target);
    if (!l) return;
    // Parts and rows of the copy are its own: found when its screen opens, rows cloned.
    l->headers = l->rowHolder = nullptr;
    l->titles.clear();
    l->rows.clear();
    // Going through addTitle() and addRow() gives the clones the copy as their parent, and the
    // rows their press handler and name.
    for (const auto& t : titles) l->addTitle(t->cloneFromTemplate());
    for (const auto& r : rows) l->addRow(r->cloneFromTemplate());
    // The selection is carried over by name, because the source's row pointer is not in the copy's
    // list.
    l->selectedRow = selectedRow ? l->findRow(selectedRow->name) : nullptr;
    l->itemTemplate = itemTemplate;
    l->selectedItemTemplate = selectedItemTemplate;
}

bool ListBox::readProperties(OvuReader& r) {
    Container::readProperties(r);
    // Overrides leave the titles and rows as they are; the template references below are read
    // either way.
    if (!r.readingOverrides()) {
        for (const char* key : {"titles", "rows"}) {
            const bool isTitles = key[0] == 't';
            for (std::unique_ptr<OvuReader> el = r.iterate(key); el; el = r.next()) {
                std::shared_ptr<Widget> w = el->asWidgetRef();
                // Inline nodes have no parent and are not registered under their ids, so they never
                // shadow layout ids.
                if (!w && el->isObject()) w = el->createWidget(nullptr);
                if (!w) continue;
                if (isTitles) addTitle(w);
                else addRow(w);
            }
        }
    }
    r.readWidgetRef(itemTemplate, "itemTemplate");
    r.readWidgetRef(selectedItemTemplate, "selectedItemTemplate");
    return true;
}

void ListBox::addTitle(std::shared_ptr<Widget> w) {
    if (!w) return;
    appendUnique(titles, w);
    w->setParent(this);
}

void ListBox::addRow(std::shared_ptr<Widget> w) {
    if (!w) return;
    w->handlers().add(code::Press, onListRowPress, this);
    rows.erase(std::remove(rows.begin(), rows.end(), w), rows.end());
    // A row is named after the index it gets here, whatever name it had: the first is "0", and one
    // added to three rows is "3".
    w->name = std::to_string(rows.size());
    rows.push_back(w);
    w->setParent(this);
}

void ListBox::rebuild() {
    if (headers) {
        headers->removeAllChildren();
        for (auto& t : titles) headers->addChild(t);
    }
    if (rowHolder) {
        rowHolder->removeAllChildren();
        for (auto& r : rows) rowHolder->addChild(r);
    }
    if (!headers || !rowHolder) return;
    for (const auto& row : rowHolder->children()) {
        auto* cells = dynamic_cast<Container*>(row.get());
        if (!cells) continue;
        const auto& heads = headers->children();
        // Pairs cells and titles by column and stops at the shorter side: five cells under three
        // titles get three widths. Just the value is copied, not its unit.
        for (size_t i = 0; i < cells->children().size() && i < heads.size(); ++i)
            cells->children()[i]->widthValue = heads[i]->widthValue;
    }
}

void ListBox::refresh() {
    headers = findChildRaw<Container>("headers");
    rowHolder = findChildRaw<Container>("row_holder");
    rebuild();
}

void ListBox::screenOpens() {
    refresh();
    if (!rows.empty()) selectRow(rows.front()->name);
}

std::shared_ptr<Widget> ListBox::findRow(const std::string& n) const {
    for (const auto& r : rows)
        if (r->name == n) return r;
    return nullptr;
}

bool ListBox::selectRow(const std::string& n) {
    // The old row gets the plain template back first, since it is about to be forgotten; this
    // needs both templates.
    if (selectedRow && selectedItemTemplate && itemTemplate) {
        if (TemplateSet* t = selectedRow->templateSet(); t && t->normal != itemTemplate) {
            t->normal = itemTemplate;
            t->over = itemTemplate->templateSet() ? itemTemplate->templateSet()->over : nullptr;
        }
        selectedRow->copyStyle(itemTemplate.get());
    }
    if (n.empty()) {
        selectedRow.reset();
        return true;
    }
    // An unknown name leaves nothing selected, as the old row has already been given up.
    selectedRow = findRow(n);
    if (!selectedRow) return false;
    if (selectedItemTemplate) {
        if (TemplateSet* t = selectedRow->templateSet()) {
            t->over = selectedItemTemplate->templateSet() ? selectedItemTemplate->templateSet()->over : nullptr;
            if (t->normal) t->normal = selectedItemTemplate;
        }
        selectedRow->copyStyle(selectedItemTemplate.get());
    }
    return true;
}

void ListBox::rowPressed(Widget& row, TouchEvent& e) {
    // Pressing the selected row again leaves the selection alone but still sends the action.
    if (&row != selectedRow.get() && !e.defaultPrevented && (e.buttons & 1)) selectRow(row.name);
    dispatchAction(this);
    e.current = &row;
}

}  // namespace ovu

/*
 * Connects two drawn popup menus to the widgets that ask for them. Each opener remembers the
 * asking widget in a weak pointer, prepares the menu's items and pops it up; when an item is
 * activated, its name goes back to that widget as a command. The edit menu is one supplied object
 * reused for every field. The state is kept in file-level variables, so each menu serves one
 * widget at a time.
 */
#include "ovu/widgets/menu_openers.h"

#include "ovu/container.h"
#include "ovu/menu.h"
#include "ovu/widgets/breadcrumbs.h"
#include "ovu/widgets/text_field.h"

namespace ovu {
namespace {

std::shared_ptr<PopupMenu> g_editMenu;
std::weak_ptr<Widget> g_editField;
std::shared_ptr<PopupMenu> g_backMenuPopup;
std::weak_ptr<Widget> g_backBar;

std::weak_ptr<Widget> sharedSelf(Widget& w) {
    // The shared pointer comes from the container that holds the widget; with no such parent the
    // result is empty and a later choice does nothing.
    auto* p = dynamic_cast<Container*>(w.getParent());
    return p ? p->sharedChild(&w) : std::shared_ptr<Widget>();
}

std::string chosenName(MenuEvent* e) {
    auto* item = static_cast<PopupMenuItem*>(e->origin ? e->origin : e->current);
    return item ? item->name : std::string();
}

void editChosen(MenuEvent* e) {
    const std::string name = chosenName(e);
    if (auto f = g_editField.lock())
        if (auto* field = dynamic_cast<TextField*>(f.get())) field->editMenuCommand(name);
}

void backChosen(MenuEvent* e) {
    const std::string name = chosenName(e);
    if (auto b = g_backBar.lock())
        if (auto* bar = dynamic_cast<Breadcrumbs*>(b.get())) bar->backMenuChoice(name);
}

}  // namespace

void useEditTextMenu(std::shared_ptr<PopupMenu> menu) {
    // The old menu may live on elsewhere, so it must stop sending commands to the field.
    if (g_editMenu) g_editMenu->removeHandler(code::Activate, editChosen);
    g_editMenu = std::move(menu);
    g_editField.reset();
    if (!g_editMenu) {
        setEditMenuOpener(nullptr);
        return;
    }
    g_editMenu->addHandler(code::Activate, editChosen, nullptr);
    setEditMenuOpener([](TextField& field, const EditMenuRequest& r) {
        if (!g_editMenu) return;
        g_editField = sharedSelf(field);
        g_editMenu->setItemEnabled("Cut", r.cut);
        g_editMenu->setItemEnabled("Copy", r.copy);
        // Delete has no flag of its own and follows the cut flag.
        g_editMenu->setItemEnabled("Delete", r.cut);
        g_editMenu->setItemEnabled("Paste", r.paste);
        g_editMenu->setItemEnabled("SelectAll", r.selectAll);
        g_editMenu->popupAt(r.x, r.y);
    });
}

void useDrawnBackMenu(bool on) {
    if (!on) {
        setBackMenuOpener(nullptr);
        g_backMenuPopup.reset();
        g_backBar.reset();
        return;
    }
    setBackMenuOpener([](Breadcrumbs& bar, const std::vector<BackMenuEntry>& entries, int x, int y) {
        if (entries.empty()) return;
        g_backBar = sharedSelf(bar);
        // A fresh menu each time: the hidden crumbs change with the bar's width.
        g_backMenuPopup = std::make_shared<PopupMenu>();
        for (const auto& entry : entries) {
            auto item = std::make_shared<PopupMenuItem>();
            // The name comes back through chosenName() and identifies the crumb; the text is just
            // what is shown.
            item->name = entry.name;
            item->setText(entry.text);
            g_backMenuPopup->addItem(item);
        }
        g_backMenuPopup->addHandler(code::Activate, backChosen, nullptr);
        g_backMenuPopup->popupAt(x, y);
    });
}

}  // namespace ovu

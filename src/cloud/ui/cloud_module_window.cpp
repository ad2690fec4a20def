/*
 * Answers lookups by name from the loaded module's tables, giving null when no tables are set or
 * the name is unknown; namedWindow goes through namedWidget and is also null for a widget that is
 * no Screen.
 */
#include "cloud/ui/cloud_module_window.h"

#include "ovu/menu.h"
#include "ovu/screen.h"

std::shared_ptr<ovu::Widget> CloudModuleWindow::namedWidget(const std::string& name) {
    if (!maps) return nullptr;
    auto it = maps->namedWidgets.find(name);
    return it == maps->namedWidgets.end() ? nullptr : it->second;
}

std::shared_ptr<ovu::PopupMenu> CloudModuleWindow::namedMenu(const std::string& name) {
    if (!maps) return nullptr;
    auto it = maps->menus.find(name);
    return it == maps->menus.end() ? nullptr : it->second;
}

std::shared_ptr<ovu::Screen> CloudModuleWindow::namedWindow(const std::string& name) {
    return std::dynamic_pointer_cast<ovu::Screen>(namedWidget(name));
}

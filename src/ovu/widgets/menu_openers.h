#pragma once
// The text field's edit menu and the breadcrumbs' back menu as drawn context menus: the
// openers behind setEditMenuOpener and setBackMenuOpener.
#include <memory>

namespace ovu {

class PopupMenu;

// Opens `menu` (a module's "editTextMenu": items named "Cut", "Copy", "Paste", "Delete",
// "SelectAll") at a right click in a text field, with each item enabled as the field says;
// a chosen item runs on the field if it still exists. Null removes the opener.
void useEditTextMenu(std::shared_ptr<PopupMenu> menu);
// The back button of a breadcrumbs bar lists its hidden crumbs, nearest first; a choice selects
// the crumb if the bar still exists. False removes the opener.
void useDrawnBackMenu(bool on = true);

}  // namespace ovu

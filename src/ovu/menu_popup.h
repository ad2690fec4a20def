#pragma once
// Drawn context menus: a native-menu record shown as a popup on the current screen. A chosen
// row posts its command id to the screen's window; a press outside closes it with no command.
#include <cstdint>
#include <memory>

struct NativeMenu;

namespace ovu {

class Container;

constexpr float kPopupRowHeight = 24;
constexpr float kPopupSeparatorHeight = 9;

// Shows the menu with a corner at window point (x, y) (flags kAlignRight, kAlignBottom), kept
// inside the window; replaces any open popup. Null without a current screen or entries.
std::shared_ptr<Container> showMenuPopup(NativeMenu* menu, uint32_t flags, int x, int y);
// The row (its native entry index) a window point falls on in the open menu popup; -1 for none.
int menuPopupRowAt(int x, int y);

}  // namespace ovu

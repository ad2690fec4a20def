#pragma once
// Drawn menus: the rows both the menu bar's drop-downs and context menus draw, and context
// menus shown from a native-menu record as a popup on the current screen. A chosen row posts
// its command id to the screen's window; a press outside closes it with no command.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct NativeMenu;
struct NativeMenuEntry;

namespace ovu {

class Container;

constexpr float kMenuRowHeight = 28;
constexpr float kMenuSeparatorHeight = 9;
constexpr float kMenuPadding = 4;  // above the first and below the last row

// Colours of the drawn menus and the toolkit's message box (0xAABBGGRR); the light theme until a
// theme is applied.
struct MenuLook {
    uint32_t text = 0xFF28231F, muted = 0xFF766B5F, surface = 0xFFFFFFFF, hover = 0xFFEFECE9,
             border = 0xFFDED9D6, accent = 0xFF8C7C1C, accentText = 0xFFFFFFFF;
    // The rows' and titles' text in pixels: the body text's size, whatever the renderer's own.
    int fontSize = 13;
};
const MenuLook& menuLook();
void setMenuLook(const MenuLook& look);
// From a theme's "text", "textMuted", "panel", "hover", "border", "accent" and "accentText"
// ("#RRGGBB"); missing or malformed values keep the light ones.
MenuLook menuLookFromTheme(const std::map<std::string, std::string>& themeValues);

// One row's height: a separator is thin.
float menuRowHeight(const NativeMenuEntry& e);
// The width a row needs: check column, label, gap, shortcut column and arrow.
float menuRowWidth(const NativeMenuEntry& e);
// Draws one row in (x, y, w, h): separator line, hover, check or radio glyph, label (muted
// when grayed), the shortcut after the tab right-aligned in the muted colour, submenu arrow.
void drawMenuRow(const NativeMenuEntry& e, float x, float y, float w, float h, bool hovered, float opacity);

// Shows the menu with a corner at window point (x, y) (flags kAlignRight, kAlignBottom), kept
// inside the window; replaces any open popup. Null without a current screen or entries.
std::shared_ptr<Container> showMenuPopup(NativeMenu* menu, uint32_t flags, int x, int y);
// A submenu beside the open popup, which stays open (the runtime's sub popup slot): its top at y,
// right of the menu's right edge, or left of its left edge where it does not fit on the right.
// Null without an open popup.
std::shared_ptr<Container> showSubmenuPopup(NativeMenu* menu, int left, int right, int y);
// The row (its native entry index) a window point falls on in the open menu popup; -1 for none.
int menuPopupRowAt(int x, int y);

}  // namespace ovu

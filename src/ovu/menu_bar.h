#pragma once
// The window menu drawn by the toolkit: a bar of menu titles at the top of a screen and
// drop-downs opened through the runtime's popup slot, dispatching the same item ids and
// events a native menu bar would (code 3 before a drop-down opens, code 0 when chosen).
#include <memory>
#include <vector>

#include "ovu/container.h"

namespace ovu {

class PopupMenu;
class PopupMenuItem;
class Screen;

constexpr float kMenuBarHeight = 24;

class MenuBar : public Container {
public:
    MenuBar(Screen* screen, std::shared_ptr<PopupMenu> menu);
    // Takes its key handler off the screen.
    ~MenuBar() override;
    bool isFloating() const override { return true; }
    void drawContent() override;
    void layout() override;

    // Opens the drop-down of entry i (code 3 to its menu first); -1 closes.
    void open(int index);
    int openIndex() const { return open_; }
    int highlighted() const { return highlight_; }
    // Keyboard: F10 or Alt alone enters the bar; arrows, Return and Escape move, open,
    // choose and leave. Returns true when the key was used.
    bool handleKey(int32_t key, uint16_t mods);
    bool keyboardActive() const { return keyboard_; }
    // Chooses an item: the toolkit's user event with the window and command id. A submenu opens
    // beside its row instead.
    void choose(PopupMenuItem* item);
    std::shared_ptr<Container> dropDown() const { return drop_; }
    const std::vector<std::shared_ptr<PopupMenuItem>>& entries() const { return entries_; }
    std::vector<PopupMenuItem*> rows() const;

private:
    static void entryPress(Event* e);
    static void rowRelease(Event* e);
    static void rowOver(Event* e);
    static void keyHandler(Event* e);
    void highlightRow(int r);
    // The submenu of a drop-down row beside the drop-down (the pointer's way); the keyboard's way,
    // choose, puts it in the drop-down's place.
    void openSubmenu(Widget* row);
    // Drops the record of a drop-down the runtime closed (a press outside, a submenu's row chosen).
    void forgetClosedDropDown();
    // The next row from r in direction step that can be chosen (no separator, not grayed); -1 for none.
    int nextRow(int r, int step) const;

    Screen* screen_;
    std::shared_ptr<PopupMenu> menu_;
    std::vector<std::shared_ptr<PopupMenuItem>> entries_;
    std::shared_ptr<Container> drop_;
    int open_ = -1, highlight_ = -1, row_ = -1;
    bool keyboard_ = false;
    bool armedByAlt_ = false;  // armed by an Alt press with nothing pressed since
    PopupMenuItem* submenuOf_ = nullptr;
};

// Builds the bar for a screen with a window menu and registers the menu's items.
std::shared_ptr<MenuBar> attachMenuBar(Screen& screen, const std::shared_ptr<PopupMenu>& menu);

}  // namespace ovu

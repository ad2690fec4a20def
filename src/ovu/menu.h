#pragma once
// Menus and menu items: the model behind the drawn menu bar, popup menus and shortcuts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovu/events.h"

struct NativeMenu;

namespace ovu {

class OvuReader;
class PopupMenu;

using MenuHandlerFn = void (*)(MenuEvent*);

class PopupMenuItem : public std::enable_shared_from_this<PopupMenuItem> {
public:
    PopupMenuItem() = default;
    virtual ~PopupMenuItem() = default;

    // "text" (a translation key exactly when read), "name", "checked", "radio", "enabled",
    // "visible" and "key" (a shortcut).
    virtual bool readProperties(OvuReader& r);
    // Command id, counted upward from 1000 the first time it is asked for.
    virtual uintptr_t identifier();
    uintptr_t getId() { return identifier(); }
    virtual bool isMenu() const { return false; }
    virtual bool hasChildren() const { return false; }

    // The translated text when it is a key, else the text as it is.
    std::string getDisplayText() const;
    // "Ctrl", "+Shift", "+Alt", "+AltGr", "+Command" as set, then "+" and the key name; no
    // leading "+"; "" without a shortcut.
    std::string getShortcutText() const;

    // These change the fields only; the owning menu updates its native entry.
    void setText(const std::string& literal);
    void setChecked(bool c) { checked = c; }
    void setRadio(bool r) { radio = r; }
    void setEnabled(bool e) { enabled = e; }
    void setVisible(bool v) { visible = v; }

    // Splits at "+", "-" and spaces; CTRL, SHIFT, ALT, ALTGR, COMMAND are modifiers, any
    // other token a key name (the last wins).
    void parseShortcut(const std::string& text);
    // Key equal; Ctrl, Shift and GUI agree as groups; left and right Alt each exactly.
    bool matchShortcut(int32_t keyCode, uint16_t modifiers) const;

    void addHandler(int32_t code, MenuHandlerFn fn, void* data);
    void removeHandler(int32_t code, MenuHandlerFn fn);
    // Runs this item's handlers (phase 1), then the parent menus' (phase 2) until the status
    // is above 100.
    void dispatchEvent(MenuEvent* e);

    std::string text;
    bool textIsKey = false;
    std::string name;
    bool checked = false, radio = false, enabled = true, visible = true;
    int32_t shortcutKey = 0;
    uint16_t shortcutMods = 0;
    PopupMenu* parentMenu = nullptr;

protected:
    struct Handler {
        int32_t code;
        MenuHandlerFn fn;
        void* data;
    };
    std::vector<Handler> handlers_;
    uintptr_t id_ = 0;
};

class PopupMenu : public PopupMenuItem {
public:
    // A popup menu.
    PopupMenu();
    // Reads "main": true makes a menu bar, otherwise a popup menu.
    explicit PopupMenu(OvuReader& r);
    // Every child loses its parent, its native entry and its registration; then the native menu goes.
    ~PopupMenu() override;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    bool readProperties(OvuReader& r) override;
    bool isMenu() const override { return true; }
    bool hasChildren() const override { return !items_.empty(); }

    // Appends the item, sets its parent, adds its native entry when visible and registers it.
    void addItem(std::shared_ptr<PopupMenuItem> item);
    // Only a child of this menu: unlinked, native entry removed, unregistered.
    void removeItem(const std::shared_ptr<PopupMenuItem>& item);
    void removeAllItems();
    const std::vector<std::shared_ptr<PopupMenuItem>>& items() const { return items_; }
    // The first direct child of that name; empty when none.
    std::shared_ptr<PopupMenuItem> findItem(const std::string& name) const;
    bool isItemChecked(const std::string& name) const;
    bool isItemEnabled(const std::string& name) const;
    // Checks the last child of that name; a radio item unchecks the rest of its run.
    void setItemChecked(const std::string& name, bool checked);
    void setItemEnabled(const std::string& name, bool enabled);
    void updateItem(PopupMenuItem& item);
    // rebuild: native entries removed and appended again for the visible children (submenus
    // first); otherwise every entry is updated in place, recursively.
    void syncNativeMenu(bool rebuild);
    // Shows the menu as a context menu at a point of the current window; returns at once.
    void popupAt(int x, int y, bool alignRight = false, bool alignBottom = false);
    // The item (at any depth) with that command id.
    PopupMenuItem* findById(uintptr_t id);

    const std::string& menuId() const { return menuId_; }
    void setMenuId(const std::string& id) { menuId_ = id; }
    bool isMain() const { return main_; }
    NativeMenu* nativeMenu() const { return native_; }
    std::string defaultTextKey;
    bool defaultRadio = false;

private:
    void appendNative(PopupMenuItem& item);
    void detach(PopupMenuItem& item);

    std::vector<std::shared_ptr<PopupMenuItem>> items_;
    std::string menuId_;
    bool main_ = false;
    NativeMenu* native_ = nullptr;
};

}  // namespace ovu

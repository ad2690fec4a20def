#pragma once
// Menus and menu items: the model behind the drawn menu bar, popup menus and shortcuts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovu/events.h"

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
    virtual bool isMenu() const { return false; }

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
    PopupMenu() = default;
    // Reads "main": true makes a menu bar, otherwise a popup menu.
    explicit PopupMenu(OvuReader& r);

    bool readProperties(OvuReader& r) override;
    bool isMenu() const override { return true; }
    void addItem(std::shared_ptr<PopupMenuItem> item);
    const std::vector<std::shared_ptr<PopupMenuItem>>& items() const { return items_; }
    // The item (at any depth) with that command id.
    PopupMenuItem* findById(uintptr_t id);

    const std::string& menuId() const { return menuId_; }
    void setMenuId(const std::string& id) { menuId_ = id; }
    bool isMain() const { return main_; }
    std::string defaultTextKey;
    bool defaultRadio = false;

private:
    std::vector<std::shared_ptr<PopupMenuItem>> items_;
    std::string menuId_;
    bool main_ = false;
};

}  // namespace ovu

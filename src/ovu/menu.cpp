/*
 * Keeps a tree of menu items in step with native menus, shortcuts and the UIManager's registry. A
 * PopupMenu is itself an item, so menus nest, and each holds its children by shared pointer while
 * parentMenu points back without owning. addItem and detach are a pair: the first links, appends
 * the native entry and registers, the second undoes these steps. Plain setters change fields only,
 * so a caller follows them with updateItem or syncNativeMenu. Events start at an item and climb
 * through parentMenu.
 */
#include "ovu/menu.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "ovu/native_menu.h"
#include "ovu/reader.h"
#include "ovu/ui_manager.h"

namespace ovu {
namespace {
std::atomic<uintptr_t> g_nextId{1000};

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes above 127 can be.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

bool PopupMenuItem::readProperties(OvuReader& r) {
    if (r.readString(text, "text")) textIsKey = true;
    r.readString(name, "name");
    r.readBool(checked, "checked");
    r.readBool(radio, "radio");
    r.readBool(enabled, "enabled");
    r.readBool(visible, "visible");
    std::string key;
    if (r.readString(key, "key")) parseShortcut(key);
    return true;
}

std::string PopupMenuItem::getDisplayText() const {
    UIManager* ui = UIManager::instance();
    // Without a UIManager there is nothing to translate with, so a key is returned as it stands.
    return textIsKey && ui ? ui->translations().translate(text) : text;
}

std::string PopupMenuItem::getShortcutText() const {
    if (shortcutKey == 0) return {};
    std::string s;
    if (shortcutMods & KMOD_CTRL) s += "Ctrl";
    if (shortcutMods & KMOD_SHIFT) s += "+Shift";
    if (shortcutMods & KMOD_LALT) s += "+Alt";
    if (shortcutMods & KMOD_RALT) s += "+AltGr";
    if (shortcutMods & KMOD_GUI) s += "+Command";
    s += '+';
    s += SDL_GetKeyName(shortcutKey);
    // Each part but "Ctrl" brings its own "+", so Shift with A is built as "+Shift+A" and loses
    // the first character here, while "Ctrl+A" has nothing to lose.
    if (s.front() == '+') s.erase(0, 1);
    return s;
}

void PopupMenuItem::setText(const std::string& literal) {
    text = literal;
    textIsKey = false;
}

uintptr_t PopupMenuItem::identifier() {
    // 0 marks an item with no id yet. The id is kept from then on, which lets native entries be
    // found again by it.
    if (id_ == 0) id_ = g_nextId++;
    return id_;
}

void PopupMenuItem::parseShortcut(const std::string& textIn) {
    shortcutKey = 0;
    shortcutMods = 0;
    size_t i = 0;
    // The bound includes size() so that the last token is handled like the others; a trailing
    // separator only yields an empty token, which is skipped. "Ctrl+Shift+S" gives CTRL, SHIFT and
    // S. A key name SDL doesn't know yields 0, which the other methods treat as no shortcut.
    while (i <= textIn.size()) {
        size_t j = textIn.find_first_of("+- ", i);
        if (j == std::string::npos) j = textIn.size();
        std::string tok = upper(textIn.substr(i, j - i));
        i = j + 1;
        if (tok.empty()) continue;
        if (tok == "CTRL")
            shortcutMods |= KMOD_CTRL;
        else if (tok == "SHIFT")
            shortcutMods |= KMOD_SHIFT;
        else if (tok == "ALT")
            shortcutMods |= KMOD_LALT;
        else if (tok == "ALTGR")
            shortcutMods |= KMOD_RALT;
        else if (tok == "COMMAND")
            shortcutMods |= KMOD_GUI;
        else
            shortcutKey = SDL_GetKeyFromName(tok.c_str());
    }
}

bool PopupMenuItem::matchShortcut(int32_t keyCode, uint16_t mods) const {
    if (shortcutKey == 0 || keyCode != shortcutKey) return false;
    // KMOD_CTRL, KMOD_SHIFT and KMOD_GUI each cover a left and a right bit, so they are compared
    // as set or not set, and either key will do. Lock keys such as Caps Lock are not compared.
    auto group = [&](uint16_t g) { return ((mods & g) != 0) == ((shortcutMods & g) != 0); };
    return group(KMOD_CTRL) && group(KMOD_SHIFT) && group(KMOD_GUI) &&
           ((mods & KMOD_LALT) != 0) == ((shortcutMods & KMOD_LALT) != 0) &&
           ((mods & KMOD_RALT) != 0) == ((shortcutMods & KMOD_RALT) != 0);
}

void PopupMenuItem::addHandler(int32_t c, MenuHandlerFn fn, void* data) {
    // Code and function together identify a handler, so adding the same pair again replaces its
    // data and moves it to the end of the list.
    removeHandler(c, fn);
    handlers_.push_back({c, fn, data});
}

void PopupMenuItem::removeHandler(int32_t c, MenuHandlerFn fn) {
    std::erase_if(handlers_, [&](const Handler& h) { return h.code == c && h.fn == fn; });
}

void PopupMenuItem::dispatchEvent(MenuEvent* e) {
    auto run = [e](PopupMenuItem* item, int phase, int stopAbove) {
        e->current = item;
        e->phase = phase;
        if (!e->origin && phase == 1) e->origin = item;
        // Handlers run from a copy, so one may add or remove handlers while it runs; the change
        // takes effect from the next dispatch.
        auto copy = item->handlers_;
        for (const auto& h : copy) {
            if (h.code != e->code) continue;
            e->userData = h.data;
            h.fn(e);
            if (e->status > stopAbove) break;
        }
    };
    run(this, 1, kHandled);
    for (PopupMenuItem* p = parentMenu; p && e->status <= 100; p = p->parentMenu) run(p, 2, kHandled);
}

PopupMenu::PopupMenu() : native_(nativeMenuCreate(false)) {}

PopupMenu::PopupMenu(OvuReader& r) {
    // "main" is read ahead of the other properties because the native menu's kind is passed when
    // it is created.
    r.readBool(main_, "main");
    native_ = nativeMenuCreate(main_);
}

PopupMenu::~PopupMenu() {
    // Children can outlive the menu through other shared pointers, so their link back must be
    // cleared. This has to happen before native_ is destroyed, since detach still uses it.
    for (auto& item : items_) detach(*item);
    items_.clear();
    nativeMenuDestroy(native_);
}

void PopupMenu::appendNative(PopupMenuItem& item) {
    NativeMenu* sub = item.isMenu() ? static_cast<PopupMenu&>(item).native_ : nullptr;
    nativeMenuAppendItem(native_, item, item.identifier(), sub);
}

void PopupMenu::detach(PopupMenuItem& item) {
    // A shared menu can be in this list with no parent or another one, so only a link to this menu
    // is cleared.
    if (item.parentMenu == this) item.parentMenu = nullptr;
    if (item.visible) nativeMenuRemoveItem(native_, item.identifier());
    if (UIManager* ui = UIManager::instance()) ui->unregisterMenuItem(&item);
}

void PopupMenu::addItem(std::shared_ptr<PopupMenuItem> item) {
    if (!item) return;
    item->parentMenu = this;
    if (item->visible) appendNative(*item);
    if (UIManager* ui = UIManager::instance()) ui->registerMenuItem(item);
    items_.push_back(std::move(item));
}

void PopupMenu::removeItem(const std::shared_ptr<PopupMenuItem>& item) {
    if (!item || item->parentMenu != this) return;
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    // The argument may refer to the very element being erased, so this copy keeps the item alive
    // for detach.
    std::shared_ptr<PopupMenuItem> keep = *it;
    items_.erase(it);
    detach(*keep);
}

void PopupMenu::removeAllItems() {
    // The list is emptied first, so items() is already empty while the children are being
    // detached, and old keeps them alive until the end.
    auto old = std::move(items_);
    items_.clear();
    for (auto& item : old) detach(*item);
}

std::shared_ptr<PopupMenuItem> PopupMenu::findItem(const std::string& itemName) const {
    for (const auto& i : items_)
        if (i->name == itemName) return i;
    return nullptr;
}

bool PopupMenu::isItemChecked(const std::string& itemName) const {
    auto i = findItem(itemName);
    return i && i->checked;
}

bool PopupMenu::isItemEnabled(const std::string& itemName) const {
    auto i = findItem(itemName);
    return i && i->enabled;
}

void PopupMenu::setItemChecked(const std::string& itemName, bool check) {
    int at = -1;
    for (size_t k = 0; k < items_.size(); ++k)
        if (items_[k]->name == itemName) at = static_cast<int>(k);
    if (at < 0) return;
    PopupMenuItem& item = *items_[static_cast<size_t>(at)];
    item.checked = check;
    if (!item.radio) {
        updateItem(item);
        return;
    }
    // The run of adjacent radio items around it.
    int first = at, last = at;
    while (first > 0 && items_[static_cast<size_t>(first - 1)]->radio) --first;
    while (last + 1 < static_cast<int>(items_.size()) && items_[static_cast<size_t>(last + 1)]->radio) ++last;
    // With radio items A, B, C, a plain D and a radio E, checking B gives first 0 and last 2: A
    // and C are cleared and E is left alone. Unchecking B also clears A and C, and passes 0, an id
    // the counter never starts from, in place of a checked item.
    for (int k = first; k <= last; ++k)
        if (k != at) items_[static_cast<size_t>(k)]->checked = false;
    nativeMenuCheckRadio(native_, items_[static_cast<size_t>(first)]->identifier(),
                         items_[static_cast<size_t>(last)]->identifier(), check ? item.identifier() : 0);
}

void PopupMenu::setItemEnabled(const std::string& itemName, bool enable) {
    if (auto i = findItem(itemName)) {
        i->enabled = enable;
        updateItem(*i);
    }
}

void PopupMenu::updateItem(PopupMenuItem& item) {
    NativeMenu* sub = item.isMenu() ? static_cast<PopupMenu&>(item).native_ : nullptr;
    nativeMenuModifyItem(native_, item, item.identifier(), sub);
}

void PopupMenu::syncNativeMenu(bool rebuild) {
    if (rebuild) {
        // Hidden children are included, because an entry may have been appended while its item was
        // still visible. All entries go before the first is appended again, so they come back in
        // the order of items_.
        for (auto& i : items_) nativeMenuRemoveItem(native_, i->identifier());
        for (auto& i : items_) {
            if (i->isMenu()) static_cast<PopupMenu&>(*i).syncNativeMenu(true);
            if (i->visible) appendNative(*i);
        }
        return;
    }
    for (auto& i : items_) {
        if (i->isMenu()) static_cast<PopupMenu&>(*i).syncNativeMenu(false);
        updateItem(*i);
    }
}

void PopupMenu::popupAt(int x, int y, bool alignRight, bool alignBottom) {
    nativeMenuShowAt(native_, x, y, alignRight, alignBottom);
}

// Depth first, without comparing this menu's own id. Asking for identifier() gives an id to each
// visited item that had none.
PopupMenuItem* PopupMenu::findById(uintptr_t id) {
    for (auto& i : items_) {
        if (i->identifier() == id) return i.get();
        if (i->isMenu())
            if (auto* f = static_cast<PopupMenu*>(i.get())->findById(id)) return f;
    }
    return nullptr;
}

bool PopupMenu::readProperties(OvuReader& r) {
    PopupMenuItem::readProperties(r);
    // The defaults must be read before the children, which use them below. They apply to direct
    // children only; a nested menu reads its own.
    r.readString(defaultTextKey, "defaultTextKey");
    r.readBool(defaultRadio, "defaultRadio");
    r.readString(menuId_, "id");
    if (auto child = r.readChildren()) {
        do {
            std::shared_ptr<PopupMenuItem> entry;
            if (auto ref = child->asMenuRef()) {
                // A named menu shared as a submenu: linked natively, but owned by nobody here.
                addItem(ref);
                // Undoes the link addItem has just set, so events from the shared menu's items
                // stop there and don't climb into this menu. The continue goes to the loop's
                // condition, which fetches the next child.
                ref->parentMenu = nullptr;
                continue;
            }
            if (!child->isObject()) {  // a text naming no menu: an empty item
                entry = std::make_shared<PopupMenuItem>();
                entry->radio = defaultRadio;
                addItem(entry);
                continue;
            }
            if (child->hasKey("children"))
                entry = std::make_shared<PopupMenu>();
            else
                entry = std::make_shared<PopupMenuItem>();
            // Set before the entry reads its properties, so the child's own "radio" has the last
            // word.
            entry->radio = defaultRadio;
            entry->readProperties(*child);
            if (!defaultTextKey.empty() && !entry->name.empty() && !child->hasKey("text")) {
                std::string t = defaultTextKey;
                // Only the first star is replaced: "menu.*" with the name "open" gives
                // "menu.open". Without a star the key is used unchanged.
                if (size_t star = t.find('*'); star != std::string::npos) t.replace(star, 1, entry->name);
                entry->text = t;
                entry->textIsKey = true;
            }
            // Added only once its properties are read, because addItem looks at visible and builds
            // the native entry from the item.
            addItem(entry);
        } while ((child = r.nextChild()));
    }
    return true;
}

}  // namespace ovu

#include "ovu/menu.h"

#include <SDL.h>

#include <atomic>
#include <cctype>

#include "ovu/reader.h"

namespace ovu {
namespace {
std::atomic<uintptr_t> g_nextId{1000};

std::string upper(std::string s) {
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

uintptr_t PopupMenuItem::identifier() {
    if (id_ == 0) id_ = g_nextId++;
    return id_;
}

void PopupMenuItem::parseShortcut(const std::string& textIn) {
    shortcutKey = 0;
    shortcutMods = 0;
    size_t i = 0;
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
    auto group = [&](uint16_t g) { return ((mods & g) != 0) == ((shortcutMods & g) != 0); };
    return group(KMOD_CTRL) && group(KMOD_SHIFT) && group(KMOD_GUI) &&
           ((mods & KMOD_LALT) != 0) == ((shortcutMods & KMOD_LALT) != 0) &&
           ((mods & KMOD_RALT) != 0) == ((shortcutMods & KMOD_RALT) != 0);
}

void PopupMenuItem::addHandler(int32_t c, MenuHandlerFn fn, void* data) {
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

PopupMenu::PopupMenu(OvuReader& r) {
    r.readBool(main_, "main");
}

void PopupMenu::addItem(std::shared_ptr<PopupMenuItem> item) {
    if (!item) return;
    item->parentMenu = this;
    items_.push_back(std::move(item));
}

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
    r.readString(defaultTextKey, "defaultTextKey");
    r.readBool(defaultRadio, "defaultRadio");
    r.readString(menuId_, "id");
    if (auto child = r.readChildren()) {
        do {
            std::shared_ptr<PopupMenuItem> entry;
            if (auto ref = child->asMenuRef()) {
                addItem(ref);
                continue;
            }
            if (!child->isObject()) continue;  // a text naming no menu, or another type: absent
            if (child->hasKey("children"))
                entry = std::make_shared<PopupMenu>();
            else
                entry = std::make_shared<PopupMenuItem>();
            entry->radio = defaultRadio;
            entry->readProperties(*child);
            if (!defaultTextKey.empty() && !entry->name.empty() && !child->hasKey("text")) {
                std::string t = defaultTextKey;
                if (size_t star = t.find('*'); star != std::string::npos) t.replace(star, 1, entry->name);
                entry->text = t;
                entry->textIsKey = true;
            }
            addItem(entry);
        } while ((child = r.nextChild()));
    }
    return true;
}

}  // namespace ovu

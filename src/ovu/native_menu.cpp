/*
 * Stands between the toolkit's menu items and the backend that holds the menu records. The free
 * functions turn an item into an entry of text, flags and submenu and pass it to the current
 * backend. The drawn backend keeps menus in memory and can show them as popups; the recording one
 * writes changes and popup requests down as text and then does the same. A chosen row comes back
 * through nativeMenuChosen, which uses the installed poster or else the UI manager.
 */
#include "ovu/native_menu.h"

#include <SDL.h>

#include <algorithm>

#include "ovu/menu.h"
#include "ovu/menu_popup.h"
#include "ovu/ui_manager.h"

using namespace ovu;

namespace {

// Never destroyed: menus held by statics may outlive every other static.
DrawnMenuBackend& drawnBackend() {
    static auto* drawn = new DrawnMenuBackend;
    return *drawn;
}
NativeMenuBackend* g_backend = nullptr;
std::function<void(uint32_t, uint32_t)> g_poster;

// An entry with id 7, text Open and no flags is written as 7 "Open" flags=0.
std::string describe(const NativeMenuEntry& e) {
    return std::to_string(e.id) + " \"" + e.text + "\" flags=" + std::to_string(e.flags);
}

NativeMenuEntry entryFor(PopupMenuItem& item, uintptr_t id, NativeMenu* submenu) {
    NativeMenuEntry e;
    e.id = id;
    e.text = nativeMenuItemText(item);
    e.flags = nativeMenuItemFlags(item, submenu != nullptr);
    e.submenu = submenu;
    e.radioMark = item.checked && item.radio;
    return e;
}

}  // namespace

// Searches this menu alone, not its submenus. The pointer leads into the entry vector, so it must
// not be kept across an append or remove.
NativeMenuEntry* NativeMenu::find(uintptr_t id) {
    for (auto& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

// Each menu is allocated on its own, so the pointer handed out stays valid while the list of menus
// grows.
NativeMenu* DrawnMenuBackend::create(bool menuBar) {
    menus_.push_back(std::make_unique<NativeMenu>());
    menus_.back()->bar = menuBar;
    return menus_.back().get();
}

void DrawnMenuBackend::destroy(NativeMenu* m) {
    // Cleared first so that the record of the open popup does not point at a destroyed menu.
    // Submenus are records of their own and are not destroyed along with it.
    if (openPopup == m) openPopup = nullptr;
    menus_.erase(std::remove_if(menus_.begin(), menus_.end(), [m](const auto& p) { return p.get() == m; }),
                 menus_.end());
}

void DrawnMenuBackend::append(NativeMenu* m, const NativeMenuEntry& e) {
    if (m) m->entries.push_back(e);
}

// Replaces the whole entry in place, id included, so its position in the menu stays. An unknown id
// or a null menu changes nothing.
void DrawnMenuBackend::modify(NativeMenu* m, uintptr_t id, const NativeMenuEntry& e) {
    if (NativeMenuEntry* at = m ? m->find(id) : nullptr) *at = e;
}

void DrawnMenuBackend::remove(NativeMenu* m, uintptr_t id) {
    if (!m) return;
    m->entries.erase(std::remove_if(m->entries.begin(), m->entries.end(), [id](const auto& e) { return e.id == id; }),
                     m->entries.end());
}

void DrawnMenuBackend::checkRadio(NativeMenu* m, uintptr_t first, uintptr_t last, uintptr_t checked) {
    if (!m) return;
    // By position: ids are handed out lazily, so a run of entries need not have rising ids.
    bool inRun = false;
    for (auto& e : m->entries) {
        if (e.id == first) inRun = true;
        // For entries with ids 12, 5, 9 in that order, a run from 12 to 9 with 5 checked marks the
        // middle one and clears the others. A checked id of 0 clears a run of nonzero ids.
        if (inRun) e.radioMark = e.id == checked;
        // Tested after marking, so the last entry belongs to the run and a run of one entry works.
        if (e.id == last) break;
    }
}

void DrawnMenuBackend::track(NativeMenu* m, uint32_t flags, int x, int y) {
    // The request is recorded even when showDrawn is off, so it can be read back without a popup
    // on screen.
    openPopup = m;
    openFlags = flags;
    openX = x;
    openY = y;
    if (showDrawn) ovu::showMenuPopup(m, flags, x, y);
}

// Noted before the base call, so the list also holds calls that change nothing, such as an append
// to a null menu.
void RecordingMenuBackend::append(NativeMenu* m, const NativeMenuEntry& e) {
    calls.push_back("append " + describe(e));
    DrawnMenuBackend::append(m, e);
}

void RecordingMenuBackend::modify(NativeMenu* m, uintptr_t id, const NativeMenuEntry& e) {
    calls.push_back("modify " + describe(e));
    DrawnMenuBackend::modify(m, id, e);
}

void RecordingMenuBackend::remove(NativeMenu* m, uintptr_t id) {
    calls.push_back("remove " + std::to_string(id));
    DrawnMenuBackend::remove(m, id);
}

void RecordingMenuBackend::checkRadio(NativeMenu* m, uintptr_t first, uintptr_t last, uintptr_t checked) {
    calls.push_back("radio " + std::to_string(first) + "-" + std::to_string(last) + " on " + std::to_string(checked));
    DrawnMenuBackend::checkRadio(m, first, last, checked);
}

void RecordingMenuBackend::track(NativeMenu* m, uint32_t flags, int x, int y) {
    calls.push_back("track flags=" + std::to_string(flags) + " at " + std::to_string(x) + "," + std::to_string(y));
    DrawnMenuBackend::track(m, flags, x, y);
}

// The pointer is not owned and must stay valid while it is set; null goes back to the drawn
// backend. Menus created earlier are not carried over to the new one.
void setNativeMenuBackend(NativeMenuBackend* b) {
    g_backend = b;
}

NativeMenuBackend& nativeMenuBackend() {
    return g_backend ? *g_backend : drawnBackend();
}

NativeMenu* nativeMenuCreate(bool menuBar) {
    return nativeMenuBackend().create(menuBar);
}

void nativeMenuDestroy(NativeMenu* menu) {
    nativeMenuBackend().destroy(menu);
}

void nativeMenuAppendItem(NativeMenu* menu, PopupMenuItem& item, uintptr_t id, NativeMenu* submenu) {
    const NativeMenuEntry e = entryFor(item, id, submenu);
    nativeMenuBackend().append(menu, e);
    // A run of one entry marks this item without touching its neighbours, whose group is not known
    // here.
    if (item.checked && item.radio) nativeMenuBackend().checkRadio(menu, id, id, id);
}

void nativeMenuModifyItem(NativeMenu* menu, PopupMenuItem& item, uintptr_t id, NativeMenu* submenu) {
    nativeMenuBackend().modify(menu, id, entryFor(item, id, submenu));
}

void nativeMenuRemoveItem(NativeMenu* menu, uintptr_t id) {
    nativeMenuBackend().remove(menu, id);
}

void nativeMenuCheckRadio(NativeMenu* menu, uintptr_t first, uintptr_t last, uintptr_t checkedOrZero) {
    nativeMenuBackend().checkRadio(menu, first, last, checkedOrZero);
}

uint32_t nativeMenuItemFlags(const PopupMenuItem& item, bool hasChildren) {
    // The text must be exactly "-": with a shortcut it gains a tab and more text, and the item is
    // then an ordinary row.
    uint32_t f = nativeMenuItemText(item) == "-" ? kMenuSeparator : 0;
    if (hasChildren) f |= kMenuPopup;
    if (item.checked) f |= kMenuChecked;
    if (!item.enabled) f |= kMenuGrayed;
    return f;
}

std::string nativeMenuItemText(const PopupMenuItem& item) {
    std::string s = item.getDisplayText();
    // The tab is what the drawn rows split on to set the shortcut in its own column.
    if (item.shortcutKey != 0) s += '\t' + item.getShortcutText();
    return s;
}

void nativeMenuPlacement(int x, int y, int w, int h, uint32_t flags, int windowW, int windowH, int& outX, int& outY) {
    outX = flags & kAlignRight ? x - w : x;
    outY = flags & kAlignBottom ? y - h : y;
    // The outer max decides when the popup is larger than the window, so its left and top stay
    // visible. In a window 800 wide, a popup 200 wide asked for at 700 moves to 600, and one
    // right-aligned at 150 moves from -50 to 0.
    outX = std::max(0, std::min(outX, windowW - w));
    outY = std::max(0, std::min(outY, windowH - h));
}

void nativeMenuShowAt(NativeMenu* menu, int x, int y, bool alignRight, bool alignBottom) {
    nativeMenuTrackPopup(menu, (alignRight ? kAlignRight : 0u) | (alignBottom ? kAlignBottom : 0u), x, y);
}

void nativeMenuTrackPopup(NativeMenu* menu, uint32_t flags, int x, int y) {
    // No thread: the drawn popup lives on the UI thread and the call returns at once.
    nativeMenuBackend().track(menu, flags, x, y);
}

// An empty function restores delivery through the UI manager.
void setMenuCommandPoster(std::function<void(uint32_t, uint32_t)> poster) {
    g_poster = std::move(poster);
}

void nativeMenuChosen(uint32_t windowId, uintptr_t id) {
    // Id 0 stands for no command and is dropped. Other ids are narrowed to 32 bits when sent, so
    // they have to fit.
    if (id == 0) return;
    if (g_poster) {
        g_poster(windowId, static_cast<uint32_t>(id));
    } else if (UIManager* ui = UIManager::instance()) {
        ui->postMenuCommand(windowId, static_cast<uint32_t>(id));
    }
}

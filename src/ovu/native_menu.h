#pragma once
// The menu back end behind the native-menu functions: on Linux the toolkit draws the menus, so a
// "native menu" is a record of entries (id, text, submenu, flags with the classic bit values)
// that the drawn bar and popups render. A recording back end serves tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovu {
class PopupMenuItem;
}

constexpr uint32_t kMenuGrayed = 0x1, kMenuChecked = 0x8, kMenuPopup = 0x10, kMenuSeparator = 0x800;
constexpr uint32_t kAlignRight = 0x8, kAlignBottom = 0x20;

struct NativeMenu;

struct NativeMenuEntry {
    uintptr_t id = 0;
    std::string text;  // display text, then a tab and the shortcut text when there is one
    uint32_t flags = 0;
    NativeMenu* submenu = nullptr;
    bool radioMark = false;
};

struct NativeMenu {
    bool bar = false;
    std::vector<NativeMenuEntry> entries;
    NativeMenuEntry* find(uintptr_t id);
};

class NativeMenuBackend {
public:
    virtual ~NativeMenuBackend() = default;
    virtual NativeMenu* create(bool menuBar) = 0;
    virtual void destroy(NativeMenu* m) = 0;
    virtual void append(NativeMenu* m, const NativeMenuEntry& e) = 0;
    virtual void modify(NativeMenu* m, uintptr_t id, const NativeMenuEntry& e) = 0;
    virtual void remove(NativeMenu* m, uintptr_t id) = 0;
    virtual void checkRadio(NativeMenu* m, uintptr_t first, uintptr_t last, uintptr_t checked) = 0;
    // Opens the menu as a popup with a corner at (x, y) in window pixels (flags: kAlignRight,
    // kAlignBottom); never blocks. A choice comes back through nativeMenuChosen.
    virtual void track(NativeMenu* m, uint32_t flags, int x, int y) = 0;
};

// Keeps the records and remembers the popup to draw; the default back end.
class DrawnMenuBackend : public NativeMenuBackend {
public:
    NativeMenu* create(bool menuBar) override;
    void destroy(NativeMenu* m) override;
    void append(NativeMenu* m, const NativeMenuEntry& e) override;
    void modify(NativeMenu* m, uintptr_t id, const NativeMenuEntry& e) override;
    void remove(NativeMenu* m, uintptr_t id) override;
    void checkRadio(NativeMenu* m, uintptr_t first, uintptr_t last, uintptr_t checked) override;
    void track(NativeMenu* m, uint32_t flags, int x, int y) override;

    NativeMenu* openPopup = nullptr;
    // Whether track shows the drawn popup on the current screen (the recording back end does not).
    bool showDrawn = true;
    uint32_t openFlags = 0;
    int openX = 0, openY = 0;

private:
    std::vector<std::unique_ptr<NativeMenu>> menus_;
};

// Records every call (as text lines) on top of the drawn records.
class RecordingMenuBackend : public DrawnMenuBackend {
public:
    void append(NativeMenu* m, const NativeMenuEntry& e) override;
    void modify(NativeMenu* m, uintptr_t id, const NativeMenuEntry& e) override;
    void remove(NativeMenu* m, uintptr_t id) override;
    void checkRadio(NativeMenu* m, uintptr_t first, uintptr_t last, uintptr_t checked) override;
    void track(NativeMenu* m, uint32_t flags, int x, int y) override;
    RecordingMenuBackend() { showDrawn = false; }
    std::vector<std::string> calls;
};

// Not owned; null restores the drawn back end.
void setNativeMenuBackend(NativeMenuBackend* b);
NativeMenuBackend& nativeMenuBackend();

NativeMenu* nativeMenuCreate(bool menuBar);
void nativeMenuDestroy(NativeMenu* menu);
void nativeMenuAppendItem(NativeMenu* menu, ovu::PopupMenuItem& item, uintptr_t id, NativeMenu* submenu = nullptr);
void nativeMenuModifyItem(NativeMenu* menu, ovu::PopupMenuItem& item, uintptr_t id, NativeMenu* submenu = nullptr);
void nativeMenuRemoveItem(NativeMenu* menu, uintptr_t id);
void nativeMenuCheckRadio(NativeMenu* menu, uintptr_t first, uintptr_t last, uintptr_t checkedOrZero);
uint32_t nativeMenuItemFlags(const ovu::PopupMenuItem& item, bool hasChildren);
std::string nativeMenuItemText(const ovu::PopupMenuItem& item);
// Where a popup of w x h goes for a point, its right or bottom edge on the point when asked, kept
// inside a window of windowW x windowH (a native menu could leave the window).
void nativeMenuPlacement(int x, int y, int w, int h, uint32_t flags, int windowW, int windowH, int& outX, int& outY);
void nativeMenuShowAt(NativeMenu* menu, int x, int y, bool alignRight, bool alignBottom);
void nativeMenuTrackPopup(NativeMenu* menu, uint32_t flags, int x, int y);
// The drawn popup reports a choice (0: dismissed, nothing is posted): the menu command goes to the
// window's queue, so the menu event arrives on the UI thread with code 0.
void nativeMenuChosen(uint32_t windowId, uintptr_t id);
// Where chosen commands go (the UI manager's menu-command post by default; tests record).
void setMenuCommandPoster(std::function<void(uint32_t windowId, uint32_t id)> poster);

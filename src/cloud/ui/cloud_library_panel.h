#pragma once
// The browser of one cloud library: breadcrumbs, search, sorting, a grid or list of the open
// folder, in-place rename, context menus and file operations on the library's index, and in
// the main window a user bar and a status bar. The save dialog holds a second panel without bars.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/index/cloud_entry.h"
#include "ovu/container.h"
#include "ovu/menu.h"

class CloudDataView;
class CloudKitViewer;
class CloudLibrary;
class CloudMainWindow;
class CloudPropertiesDialog;

namespace ovu {
class Breadcrumbs;
class PagesContainer;
class ProgressBar;
class Screen;
class TextField;
class TextLabel;
class TimerEvent;
class TouchEvent;
class KeyboardEvent;
}  // namespace ovu

// A design kit's import record kept per entry id.
struct SnapKitData {
    std::string entryId, kitFile, kitFolder;
};

// The menu state the context-menu rules give.
struct CloudMenuState {
    std::map<std::string, bool> visible, enabled;
};

class CloudLibraryPanel : public ovu::Container {
public:
    CloudLibraryPanel();
    CloudLibraryPanel(const CloudLibraryPanel&) = default;
    ~CloudLibraryPanel() override;
    std::shared_ptr<ovu::Widget> clone() const override;
    bool readProperties(ovu::OvuReader& r) override;
    void copyPropertiesTo(ovu::Widget* target) const override;

    // Binding. False (an inert panel, each missing id logged) when the layout lacks a widget.
    bool attach(CloudMainWindow* window, ovu::Screen* owner, bool withBars, CloudKitViewer* viewer = nullptr);
    bool isAttached() const { return attached_; }
    void setLibrary(const std::shared_ptr<CloudLibrary>& library);
    void onLibraryChanged(bool reopenRoot);
    void setConnectionStatus(int status);
    void showWarning(const std::string& text);
    void updateLastSync();
    void showSyncActivity();
    void showEntryProgress(const CloudEntryPtr& entry, float fraction);
    void openDownloadedKit(const CloudEntryPtr& entry);
    void refreshView(bool rebuild, bool resetCurrent, bool resetAnchor);
    bool confirmSaveName(const std::string& name, const char* titleKey);
    bool canPlaceInCurrentFolder(bool isSave, const CloudEntry* entry) const;
    bool hasChildNamed(const std::string& name) const;
    std::string currentPath() const;

    // Navigation.
    void openFolder(const CloudEntryPtr& entry);
    bool openItem(int x, int y);
    void goUp();
    void openCrumb();
    void openSnapKit(const CloudEntryPtr& entry);
    void closeSnapKitViewer();
    void clearSearch();
    void setViewMode(bool grid);
    void toggleViewMode();
    void syncCurrentItem();
    // The list of the open folder (or search), sorted as the data view shows it.
    std::vector<CloudEntryPtr> sortedList(std::vector<CloudEntryPtr> list) const;

    // Search and sorting.
    void showSearchField();
    void onSearchText();
    void onSearchFocusLost();
    void onSortCommand(const std::string& order);
    void showSortMenu();

    // Pointer and keys on the data view (x, y in window pixels; buttons SDL masks; mods SDL).
    void onItemPress(ovu::Widget* item, int button, int x, int y, uint16_t mods);
    void onItemRelease(ovu::Widget* item, int button, int x, int y, uint16_t mods, bool wasPressed);
    bool onItemDrag(ovu::Widget* widget, bool leftHeld, int x, int y, bool force);
    void onDoubleClick(int x, int y);
    bool onKeyDown(int32_t key, uint16_t mods);
    void onRenameTimer(ovu::TimerEvent* timer);
    void onDataViewEvent(int32_t code);
    void onScrolled();
    // Snap-kit viewer events (pointer in window pixels; buttons SDL masks).
    void onSnapKitMove(bool leftHeld, int x, int y);
    void forwardSnapKitEvent();
    void onSnapKitRelease(ovu::Widget* target, int button, int x, int y);

    // Menus and file operations.
    CloudMenuState gridMenuState(bool onItem) const;
    void showGridMenu(bool onItem, int x, int y);
    void onGridMenuCommand(const std::string& name);
    void onUserMenuCommand(const std::string& name);
    void showUserMenu();
    void newFolder();
    void startRename();
    // A folder's crumb text; the crumbs from the root to folder, each entry as the index holds it.
    static std::string crumbText(const CloudEntry& entry);
    void showCrumbsTo(const CloudEntryPtr& folder);
    void commitRename();
    void onNameEditorKey(int32_t key);
    void deleteSelection();
    void cutSelection();
    void paste();
    // Whether the cut entries may go into the open folder: one rule for the menu's Paste and Ctrl+V.
    bool canPaste() const;
    void showProperties();
    void onPropertiesResult();
    void syncNow();
    // The address "manageDevices" opens (the sign-in token inside; never logged).
    std::string manageDevicesAddress() const;

    bool doubleClickAction = true;
    ovu::Breadcrumbs* crumbs = nullptr;
    ovu::Widget* viewButton = nullptr;
    std::shared_ptr<ovu::Widget> searchButton, orderButton, backButton;
    ovu::Container* scrollPanel = nullptr;
    CloudDataView* dataView = nullptr;
    CloudEntryPtr currentFolder;
    std::shared_ptr<CloudLibrary> library;
    std::vector<CloudEntryPtr> crumbPath;
    ovu::Widget* currentItem = nullptr;
    CloudEntryPtr currentEntry;
    int32_t currentIndex = -1;
    ovu::ProgressBar* usageBar = nullptr;
    ovu::TextLabel* usageText = nullptr;
    ovu::PagesContainer* status = nullptr;
    std::shared_ptr<ovu::PopupMenu> userMenu, gridMenu, snapKitMenu, sortMenu;
    std::shared_ptr<ovu::Widget> userIcon;
    ovu::TextLabel* userName = nullptr;
    bool selectMode = true;
    std::shared_ptr<ovu::TextField> nameEditor, searchField;
    std::shared_ptr<ovu::Widget> renameItem;
    CloudEntryPtr renameTarget;
    std::list<CloudEntryPtr> clipboard;
    bool renameAfterRefresh = false;
    std::string sortOrder = "az";
    std::string searchText;
    bool searchCrumbShown = false;
    std::string savedEmptyText;
    ovu::Widget* snapKitViewerWidget = nullptr;
    CloudKitViewer* kitViewer = nullptr;
    CloudEntryPtr snapKitEntry;
    std::shared_ptr<CloudPropertiesDialog> propertiesDialog;
    bool dragArmed = false;
    int32_t pressX = 0, pressY = 0;
    CloudMainWindow* window = nullptr;
    bool renameArmed = false;
    std::shared_ptr<ovu::TimerEvent> renameTimer;
    ovu::Widget* renameTimerItem = nullptr;  // the item the timer was started for
    std::shared_ptr<std::map<std::string, std::shared_ptr<SnapKitData>>> snapKits;
    int32_t connectionStatus = 0;
    ovu::TextLabel* lastSyncLabel = nullptr;
    ovu::Screen* ownerScreen = nullptr;
    // Flags read by tests and the owner: the properties dialog was opened for this entry.
    CloudEntryPtr propertiesEntry;

    static constexpr uint32_t kRenameDelayMs = 550;

private:
    // Ends every view state of the account shown before (a switch of account).
    void forgetAccountView();
    void raiseChosen();
    void markLayout();
    void refreshItems();
    void cancelRenameTimer();
    bool inMainMode() const { return userMenu != nullptr; }
    bool attached_ = false;
};

// Removes identical (code, callback, user data) handlers of a menu item, then adds one.
void registerMenuHandlerOnce(ovu::PopupMenuItem& item, int32_t code, ovu::MenuHandlerFn fn, void* data);

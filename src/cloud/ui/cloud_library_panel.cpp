/*
 * Drives the panel that browses one account's cloud library, turning pointer, key and menu events
 * into navigation, selection and changes of the library's index. Events enter through small free
 * functions that recover the panel from the handler data. attach binds the layout, setLibrary
 * gives the account, and onLibraryChanged opens a folder. refreshView then lists, sorts and hands
 * the entries to the data view. The current entry, widget and index are kept in step with that
 * view, and crumbPath is kept in step with the breadcrumbs. Operations that change the index then
 * refresh the view and request a sync.
 */
#include "cloud/ui/cloud_library_panel.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/core/one_line_text.h"
#include "app/core/path.h"
#include "app/core/text.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/task_scheduler.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/cloud_links.h"
#include "cloud/ui/cloud_properties_dialog.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_ui_text.h"
#include "ovu/reader.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/breadcrumbs.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "outlines/text_cloud/font_installer.h"
#include "platform/log.h"

namespace {

// The cast is unchecked, so a handler using it may be registered only with the panel itself as its
// data, as attach does.
CloudLibraryPanel* panelOf(ovu::Event* e) { return static_cast<CloudLibraryPanel*>(e->userData); }

bool shiftHeld(uint16_t m) { return (m & KMOD_SHIFT) != 0; }
bool ctrlHeld(uint16_t m) { return (m & KMOD_CTRL) != 0; }

// Reads the keyboard state at the moment of the call, because the pointer handlers take the
// modifiers from here and not from their event.
uint16_t currentMods() { return static_cast<uint16_t>(SDL_GetModState()); }

// The item widget an event of the data view came from (its direct child on the way up).
ovu::Widget* itemOf(ovu::Event* e, CloudDataView* view) {
    // Climbs until the parent is the view, so a press on a caption inside a tile yields the tile.
    // An origin that is the view itself, or lies outside it, runs up to the top and yields null.
    ovu::Widget* w = e->origin;
    while (w && w->getParent() != view) w = w->getParent();
    return w;
}

// Handlers are registered as plain functions with a data pointer, so each panel method needs a
// small function like these to be reached.
void hOpenCrumb(ovu::Event* e) { panelOf(e)->openCrumb(); }
void hToggleView(ovu::Event* e) { panelOf(e)->toggleViewMode(); }
void hSearchText(ovu::Event* e) { panelOf(e)->onSearchText(); }
void hSearchFocusLost(ovu::Event* e) { panelOf(e)->onSearchFocusLost(); }
void hShowSearch(ovu::Event* e) { panelOf(e)->showSearchField(); }
void hShowSort(ovu::Event* e) { panelOf(e)->showSortMenu(); }
void hGoUp(ovu::Event* e) { panelOf(e)->goUp(); }
void hCommitRename(ovu::Event* e) { panelOf(e)->commitRename(); }
// The cast gives null for an event that is no timer event, and onRenameTimer turns null away.
void hRenameTimer(ovu::Event* e) { panelOf(e)->onRenameTimer(dynamic_cast<ovu::TimerEvent*>(e)); }
void hSyncNow(ovu::Event* e) { panelOf(e)->syncNow(); }
void hShowUserMenu(ovu::Event* e) { panelOf(e)->showUserMenu(); }
void hScrolled(ovu::Event* e) { panelOf(e)->onScrolled(); }
void hPropertiesResult(ovu::Event* e) { panelOf(e)->onPropertiesResult(); }
void hDataViewEvent(ovu::Event* e) { panelOf(e)->onDataViewEvent(e->code); }

void hNameEditorKey(ovu::Event* e) {
    if (auto* k = dynamic_cast<ovu::KeyboardEvent*>(e)) panelOf(e)->onNameEditorKey(k->key);
}

// The item is looked up only in phase 2. In another phase it is null: a press or double click then
// does nothing, and a release only disarms the drag.
void hItemPointer(ovu::Event* e) {
    auto* p = panelOf(e);
    auto* t = dynamic_cast<ovu::TouchEvent*>(e);
    if (!t || !p->dataView) return;
    ovu::Widget* item = e->phase == 2 ? itemOf(e, p->dataView) : nullptr;
    auto* ui = ovu::UIManager::instance();
    const uint16_t mods = currentMods();
    if (e->code == ovu::code::Press) {
        if (item) p->onItemPress(item, t->buttons, t->x, t->y, mods);
    } else if (e->code == ovu::code::Release) {
        // A release counts as a click when the toolkit still holds this item as pressed, or holds
        // nothing as pressed. If another widget was pressed, the release is not taken as a click
        // on this item.
        const bool wasPressed = ui && item && ui->pressed.get() == item;
        p->onItemRelease(item, t->buttons, t->x, t->y, mods, wasPressed || (ui && !ui->pressed));
    } else if (e->code == ovu::code::Move) {
        // Once a drag runs the pointer may leave every item (over the canvas): moves still go on.
        ovu::Screen* main = p->window ? p->window->mainScreen() : nullptr;
        const bool dragging = !item && main && main->isDragging();
        // Only the current item can start a drag, so sliding onto a neighbour with the button down
        // does not pick that one up. The pointer is captured only when this move started the drag,
        // since onItemDrag returns true just then.
        if (p->currentItem && t->buttons != 0 && (item == p->currentItem || dragging) &&
            p->onItemDrag(p->currentItem, (t->buttons & 1) != 0, t->x, t->y, false))
            t->capture();
    } else if (e->code == ovu::code::DoubleClick) {
        if (item) {
            p->onDoubleClick(t->x, t->y);
            // The status is only ever raised to handled, so a higher value set earlier is kept.
            // The key handler below does the same.
            if (e->status < ovu::kHandled) e->status = ovu::kHandled;
        }
    }
}

void hKeyDown(ovu::Event* e) {
    auto* k = dynamic_cast<ovu::KeyboardEvent*>(e);
    if (k && panelOf(e)->onKeyDown(k->key, static_cast<uint16_t>(k->modifiers)) && e->status < ovu::kHandled)
        e->status = ovu::kHandled;
}

// Moves are taken in whatever phase they come, but a release only in phase 2, so that one release
// does not open the menu twice. The origin goes along because onSnapKitRelease must know whether
// it was the kit's grid.
void hSnapKitPointer(ovu::Event* e) {
    auto* p = panelOf(e);
    auto* t = dynamic_cast<ovu::TouchEvent*>(e);
    if (!t) return;
    if (e->code == ovu::code::Move && t->buttons != 0) p->onSnapKitMove((t->buttons & 1) != 0, t->x, t->y);
    else if (e->code == ovu::code::Release && e->phase == 2) p->onSnapKitRelease(e->origin, t->buttons, t->x, t->y);
}
void hSnapKitChosen(ovu::Event* e) { panelOf(e)->forwardSnapKitEvent(); }

// The name of the chosen menu item is the command, so item names in the layout must match the
// strings compared in the command methods.
void hGridMenu(ovu::MenuEvent* e) {
    if (e->origin) static_cast<CloudLibraryPanel*>(e->userData)->onGridMenuCommand(e->origin->name);
}
void hSortMenu(ovu::MenuEvent* e) {
    if (e->origin) static_cast<CloudLibraryPanel*>(e->userData)->onSortCommand(e->origin->name);
}
void hUserMenu(ovu::MenuEvent* e) {
    if (e->origin) static_cast<CloudLibraryPanel*>(e->userData)->onUserMenuCommand(e->origin->name);
}

// Popups open on the current screen: after another window (the save dialog) closed, the
// toolkit may still hold that one as current, so the panel's own screen is made current first.
void makeOwnScreenCurrent(ovu::Widget* w) {
    // Climbs from the widget to its nearest screen. A widget that hangs under no screen leaves the
    // current screen as it is.
    auto* ui = ovu::UIManager::instance();
    while (w && !dynamic_cast<ovu::Screen*>(w)) w = w->parent;
    if (ui && w) ui->makeScreenCurrent(static_cast<ovu::Screen*>(w));
}

ovu::Container* childContainer(ovu::Container* parent, const char* name) {
    return parent ? parent->findChildRaw<ovu::Container>(name) : nullptr;
}

// The label of the view's empty content (the template itself or its child "text").
ovu::TextLabel* emptyLabel(CloudDataView* view) {
    // The view's empty content may be null, so callers test it before they call this. The result
    // is null when neither the child nor the template itself is a text label.
    ovu::Widget* w = view->emptyContent.get();
    if (auto* t = findDescendant(w, "text")) w = t;
    return dynamic_cast<ovu::TextLabel*>(w);
}

}  // namespace

std::shared_ptr<ovu::Widget> CloudLibraryPanel::clone() const {
    auto c = std::make_shared<CloudLibraryPanel>(*this);
    cloneChildrenInto(*c);
    return c;
}

// The removal goes by code and function without looking at the data, so an earlier registration of
// the same function gives way. The show methods for the grid and sort menus call this again before
// the popup, which directs the commands to the panel that opened the menu.
void registerMenuHandlerOnce(ovu::PopupMenuItem& item, int32_t code, ovu::MenuHandlerFn fn, void* data) {
    item.removeHandler(code, fn);
    item.addHandler(code, fn, data);
}

// The map exists from the start, so the kit methods use it without a null check.
CloudLibraryPanel::CloudLibraryPanel() : snapKits(std::make_shared<std::map<std::string, std::shared_ptr<SnapKitData>>>()) {}

// The timer's target is this panel, so it has to be detached before the panel goes.
CloudLibraryPanel::~CloudLibraryPanel() { cancelRenameTimer(); }

bool CloudLibraryPanel::readProperties(ovu::OvuReader& r) {
    Container::readProperties(r);
    // When set, a double click or Enter raises the choice of a file, kits open in the kit viewer,
    // and files can be dragged. When not set, a plain click on an entry that is no folder raises
    // the choice at once, and neither kits nor drags are started from the items.
    r.readBool(doubleClickAction, "doubleClickAction");
    return true;
}

void CloudLibraryPanel::copyPropertiesTo(ovu::Widget* target) const {
    Container::copyPropertiesTo(target);
    // A target of another type gets the container's properties only.
    if (auto* p = dynamic_cast<CloudLibraryPanel*>(target)) p->doubleClickAction = doubleClickAction;
}

// ---- binding -------------------------------------------------------------------------------

bool CloudLibraryPanel::attach(CloudMainWindow* w, ovu::Screen* owner, bool withBars, CloudKitViewer* viewer) {
    // Works in two passes: all widgets are looked up first, and handlers are added only when none
    // of the required ones is lacking. A failed attach therefore leaves no handler behind, and
    // attached_ is not set, which makes the methods that test it return early.
    window = w;
    ownerScreen = owner;
    kitViewer = viewer;
    bool ok = true;
    // Records a lack without stopping, so a single run logs each missing name. When the bar itself
    // is missing, the widgets inside it are reported too.
    auto need = [&](bool found, const char* name) {
        if (!found) {
            logError("Cloud library panel %s: the layout lacks %s", id.c_str(), name);
            ok = false;
        }
    };
    auto* bar = childContainer(this, "cloudBar");
    need(bar, "cloudBar");
    crumbs = bar ? bar->findChildRaw<ovu::Breadcrumbs>("crumbs") : nullptr;
    need(crumbs, "crumbs");
    viewButton = bar ? bar->getChild("viewButton").get() : nullptr;
    need(viewButton, "viewButton");
    searchField = bar ? std::dynamic_pointer_cast<ovu::TextField>(bar->getChild("searchField")) : nullptr;
    need(searchField != nullptr, "searchField");
    searchButton = bar ? bar->getChild("searchButton") : nullptr;
    need(searchButton != nullptr, "searchButton");
    orderButton = bar ? bar->getChild("orderButton") : nullptr;
    need(orderButton != nullptr, "orderButton");
    backButton = bar ? bar->getChild("cloudBackButton") : nullptr;
    need(backButton != nullptr, "cloudBackButton");
    scrollPanel = childContainer(this, "scrollPanel");
    need(scrollPanel, "scrollPanel");
    dataView = scrollPanel ? scrollPanel->findChildRaw<CloudDataView>("cloudFolderDataView") : nullptr;
    need(dataView, "cloudFolderDataView");
    nameEditor = scrollPanel ? std::dynamic_pointer_cast<ovu::TextField>(scrollPanel->getChild("nameEditor")) : nullptr;
    need(nameEditor != nullptr, "nameEditor");
    // Used without a need check: the kit viewer widget, its menu and the properties dialog are
    // optional, and the code that uses them tests for null.
    snapKitViewerWidget = getChild("snapKitViewer").get();
    gridMenu = w->namedMenu("gridContextMenu");
    need(gridMenu != nullptr, "gridContextMenu");
    sortMenu = w->namedMenu("sortByMenu");
    need(sortMenu != nullptr, "sortByMenu");
    snapKitMenu = w->namedMenu("snapKitContextMenu");
    propertiesDialog = std::dynamic_pointer_cast<CloudPropertiesDialog>(w->namedWindow("cloudPropertiesDialog"));
    ovu::Container *userBar = nullptr, *statusBar = nullptr;
    std::shared_ptr<ovu::PopupMenu> menuOfUser;
    if (withBars) {
        menuOfUser = w->namedMenu("cloudUserMenu");
        need(menuOfUser != nullptr, "cloudUserMenu");
        userBar = childContainer(this, "cloudUserBar");
        need(userBar, "cloudUserBar");
        statusBar = childContainer(this, "cloudStatusBar");
        need(statusBar, "cloudStatusBar");
        auto* usage = childContainer(statusBar, "usageContainer");
        auto* statusBox = childContainer(statusBar, "statusContainer");
        usageBar = usage ? usage->findChildRaw<ovu::ProgressBar>("usageBar") : nullptr;
        need(usageBar, "usageBar");
        usageText = usage ? usage->findChildRaw<ovu::TextLabel>("usageText") : nullptr;
        need(usageText, "usageText");
        status = statusBox ? statusBox->findChildRaw<ovu::PagesContainer>("status") : nullptr;
        need(status, "status");
        lastSyncLabel = statusBox ? statusBox->findChildRaw<ovu::TextLabel>("lastSyncTime") : nullptr;
        need(lastSyncLabel, "lastSyncTime");
        // The icon and the name label may be absent. showUserMenu and setLibrary test them before
        // use.
        userIcon = userBar ? userBar->getChild("cloudUserIcon") : nullptr;
        userName = userBar ? userBar->findChildRaw<ovu::TextLabel>("cloudUserName") : nullptr;
        // setConnectionStatus shows these pages by name, so a missing one is caught here and not
        // at the first change of status.
        if (status)
            for (const char* page : {"connected", "disconnected", "connecting", "warning"}) need(status->getChild(page) != nullptr, page);
    }
    if (!ok) {
        // An inert panel: nothing bound, nothing shown.
        crumbs = nullptr;
        // refreshItems and the item pointer handler test this pointer and not attached_, so it
        // must be null for them to stay idle. In the same way the null usage bar stops
        // showSyncActivity, and the null status stops the two methods that show status pages.
        dataView = nullptr;
        usageBar = nullptr;
        status = nullptr;
        return false;
    }
    // Remembered because a search replaces this text with the one for no matches, and clearSearch
    // puts it back.
    if (dataView->emptyContent)
        if (auto* label = emptyLabel(dataView))
            savedEmptyText = label->getText();
    if (kitViewer) kitViewer->bindLayout();

    crumbs->handlers().add(ovu::code::Activate, &hOpenCrumb, this);
    viewButton->handlers().add(ovu::code::Click, &hToggleView, this);
    searchField->handlers().add(ovu::code::TextChanged, &hSearchText, this);
    searchField->handlers().add(ovu::code::FocusLost, &hSearchFocusLost, this);
    searchButton->handlers().add(ovu::code::Click, &hShowSearch, this);
    orderButton->handlers().add(ovu::code::Click, &hShowSort, this);
    backButton->handlers().add(ovu::code::Click, &hGoUp, this);
    // One function serves the four codes and branches on the event's code, so that press, move and
    // release share the same lookup of the item.
    for (int32_t c : {ovu::code::Press, ovu::code::Move, ovu::code::Release, ovu::code::DoubleClick})
        dataView->handlers().add(c, &hItemPointer, this);
    dataView->handlers().add(ovu::code::ScrollChanged, &hScrolled, this);
    dataView->handlers().add(kOnScreenChanged, &hDataViewEvent, this);
    dataView->handlers().add(kKeyboardMoved, &hDataViewEvent, this);
    dataView->handlers().add(ovu::code::KeyDown, &hKeyDown, this);
    if (snapKitViewerWidget) {
        snapKitViewerWidget->handlers().add(ovu::code::Move, &hSnapKitPointer, this);
        snapKitViewerWidget->handlers().add(ovu::code::Release, &hSnapKitPointer, this);
        snapKitViewerWidget->handlers().add(ovu::code::Activate, &hSnapKitChosen, this);
    }
    // Losing the focus is the normal way to commit a rename. The key handler ends an edit by
    // taking the focus away.
    nameEditor->handlers().add(ovu::code::FocusLost, &hCommitRename, this);
    nameEditor->handlers().add(ovu::code::KeyDown, &hNameEditorKey, this);
    handlers().add(ovu::code::Timer, &hRenameTimer, this);
    registerMenuHandlerOnce(*gridMenu, ovu::code::Activate, &hGridMenu, this);
    registerMenuHandlerOnce(*sortMenu, ovu::code::Activate, &hSortMenu, this);
    if (propertiesDialog) propertiesDialog->handlers().add(ovu::code::Activate, &hPropertiesResult, this);
    if (withBars) {
        // Set only here, so a non-null userMenu also marks the main mode with bars. gridMenuState
        // reads it that way.
        userMenu = menuOfUser;
        registerMenuHandlerOnce(*userMenu, ovu::code::Activate, &hUserMenu, this);
        // On the click, not the press: the press reaching the screen closes any popup it finds.
        userBar->handlers().add(ovu::code::Click, &hShowUserMenu, this);
        userBar->visibility = ovu::Visible;
        statusBar->visibility = ovu::Visible;
        if (auto connected = status->getChild("connected")) connected->handlers().add(ovu::code::Click, &hSyncNow, this);
        // Must be set before setViewMode, which returns at once on a panel that is not attached.
        attached_ = true;
        setViewMode(w->libraryViewAsIcons());
    }
    attached_ = true;
    return true;
}

void CloudLibraryPanel::markLayout() {
    if (ownerScreen) ownerScreen->setNeedsLayout();
}

// Works on a panel that is not attached as well, but then only stores the library. Resetting
// currentFolder matters for the next onLibraryChanged: without an open folder it goes to the root
// even when not asked to reopen it.
void CloudLibraryPanel::setLibrary(const std::shared_ptr<CloudLibrary>& lib) {
    const bool another = lib != library;
    library = lib;
    // The cut entries belong to the library set before, and a later paste must not move them in
    // the new one.
    clipboard.clear();
    currentFolder.reset();
    if (!attached_) return;
    if (another) forgetAccountView();
    if (inMainMode()) {
        updateLastSync();
        showSyncActivity();
        if (userName && lib) userName->setText(lib->folderName.c_str());
    }
    // The view keeps this as a raw pointer, so it has to be replaced, or set to null, whenever the
    // library changes.
    dataView->setFilter(lib ? &lib->service() : nullptr);
}

void CloudLibraryPanel::forgetAccountView() {
    // Nothing the panel shows of one account may stay once another is signed in: an edit, a
    // search, a kit, the properties and the status bar of the account before all go.
    cancelRenameTimer();
    renameArmed = false;
    renameAfterRefresh = false;
    // Dropped before the editor is collapsed, so that a commitRename that still follows finds no
    // entry to rename.
    renameTarget.reset();
    // startRename hid the caption under the editor, so an edit that is broken off has to show it
    // again.
    if (renameItem)
        if (auto* caption = findDescendant(renameItem.get(), "caption")) caption->visibility = ovu::Visible;
    renameItem.reset();
    nameEditor->visibility = ovu::Collapsed;
    clearSearch();
    if (snapKitEntry) {
        // The order counts: closeSnapKitViewer does nothing once snapKitEntry is null.
        closeSnapKitViewer();
        snapKitEntry.reset();
    }
    if (propertiesDialog && propertiesEntry) propertiesDialog->closeWindow();
    propertiesEntry.reset();
    currentEntry.reset();
    currentItem = nullptr;
    currentIndex = -1;
    crumbPath.clear();
    dataView->setItems({});
    if (!inMainMode()) return;
    // Shows the "connecting" page until the new account reports its own state.
    if (status) setConnectionStatus(2);
    // showWarning writes its text on the page and on the page's direct children, so both are
    // cleared here.
    if (auto page = status ? status->getChild("warning") : nullptr) {
        page->toolTip.clear();
        if (auto* c = dynamic_cast<ovu::Container*>(page.get()))
            for (const auto& child : c->children()) child->toolTip.clear();
    }
}

void CloudLibraryPanel::updateLastSync() {
    if (!attached_ || !inMainMode() || !lastSyncLabel) return;
    // A time of 0 stands for no sync yet, and the label is hidden then. Otherwise the time is
    // shown as local time, in the date and time form of the current locale.
    if (library && library->lastSyncTime != 0) {
        const time_t t = static_cast<time_t>(library->lastSyncTime);
        std::tm local{};
        localtime_r(&t, &local);
        char buf[80];
        std::strftime(buf, sizeof buf, "%x %X", &local);
        lastSyncLabel->setText(cloudFormat1("LastSyncedTime", buf).c_str());
        lastSyncLabel->visibility = ovu::Visible;
    } else {
        lastSyncLabel->visibility = ovu::Hidden;
    }
}

void CloudLibraryPanel::onLibraryChanged(bool reopenRoot) {
    if (!attached_ || !library) return;
    if (inMainMode()) showSyncActivity();
    // Without reopenRoot, an open folder is left alone and only the sync activity has been
    // updated. The rest runs when a reopen is asked for or when no folder is open yet.
    if (!reopenRoot && currentFolder) return;
    // With a kit open this step is skipped and the panel goes to the root, where openFolder closes
    // the kit viewer.
    if (currentFolder && !snapKitEntry) {
        // The open folder as the index holds it now: renamed or moved (by another device, too), its
        // entry is a new one with the new path, and the old one lists nothing. The view and its
        // crumbs follow it; a folder that went gives way to the nearest folder of its path still there.
        CloudEntryPtr now = library->index.findById(currentFolder->id);
        const auto shown = crumbs->getSelectedItem();
        // Runs from the selected crumb back to the root until an entry is found. With the selected
        // crumb at 2 and a path of four entries, d starts at 3 and the entries 2, 1 and 0 are
        // tried in turn. The test of now comes first, so d is not lowered again after a hit.
        for (size_t d = std::min<size_t>(shown ? shown->userData + 1 : 0, crumbPath.size()); !now && d-- > 0;)
            now = library->index.findById(crumbPath[d]->id);
        if (now && now->isFolder()) {
            if (now->pathText != currentFolder->pathText || currentFolder->id != now->id) {
                if (currentFolder->id != now->id)
                    logInfo("The open library folder \"%s\" is gone: its folder \"%s\" is shown",
                            currentFolder->displayName.c_str(), now->displayName.c_str());
                // The crumbs are rebuilt before the refresh, because refreshView compares the next
                // crumb and crumbPath with the new list.
                showCrumbsTo(now);
                currentFolder = now;
                refreshView(true, true, true);
            } else {
                // Same id and same path: only the entry object is exchanged, and the current item
                // and the selection anchor stay.
                currentFolder = now;
                refreshView(true, false, false);
            }
            return;
        }
    }
    auto root = library->index.root();
    // Opened before the crumbs are cut back, because openFolder calls clearSearch, which pops the
    // search crumb while it is still the last one.
    openFolder(root);
    renameAfterRefresh = false;
    // The root is entry 0 of crumbPath, and its crumb carries the number 0. Each folder crumb
    // carries its index in crumbPath this way, and goUp and openCrumb find their folder by it.
    crumbPath.assign(1, root);
    crumbs->selectRoot();
    crumbs->truncateAfterSelected();
    if (auto r = crumbs->getRootItem()) r->userData = 0;
}

std::string CloudLibraryPanel::crumbText(const CloudEntry& entry) {
    std::string text = entry.displayName;
    if (entry.kind == FixedFolder) text = cloudDisplayName(text);
    else if (entry.isKit() && text.size() >= 4) text.erase(text.size() - 4);
    return oneLineText(text);
}

void CloudLibraryPanel::showCrumbsTo(const CloudEntryPtr& folder) {
    auto root = library->index.root();
    // Climbs by parent id from the folder towards the root, so the chain is built deepest first.
    // For root, A, B it holds B, A, and walking it backwards gives the crumbs A and B with the
    // numbers 1 and 2. The limit of 256 ends the climb if parent ids form a ring, and a parent not
    // in the index ends it too.
    std::vector<CloudEntryPtr> chain;
    for (CloudEntryPtr e = folder; e && e->id != root->id && chain.size() < 256;
         e = library->index.findById(e->parentFolderId()))
        chain.push_back(e);
    crumbPath.assign(1, root);
    crumbs->selectRoot();
    crumbs->truncateAfterSelected();
    if (auto r = crumbs->getRootItem()) r->userData = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Stops before crumbPath grows when the crumb is not accepted, so that the path does not
        // get ahead of the crumbs.
        if (!crumbs->pushItem(crumbText(**it), 0)) break;
        crumbPath.push_back(*it);
        if (auto now = crumbs->getSelectedItem()) now->userData = crumbPath.size() - 1;
    }
}

void CloudLibraryPanel::setConnectionStatus(int s) {
    // The order of the names defines the status numbers: 0 is connected, 1 disconnected, 2
    // connecting and 3 warning. showWarning and forgetAccountView use the numbers 3 and 2
    // directly, so reordering this table changes them too.
    static const char* const pages[] = {"connected", "disconnected", "connecting", "warning"};
    if (!status || s < 0 || s > 3) return;
    status->showPageByName(pages[s]);
    connectionStatus = s;
    markLayout();
}

void CloudLibraryPanel::showWarning(const std::string& text) {
    if (!status) return;
    status->showPageByName("warning");
    connectionStatus = 3;
    markLayout();
    if (auto page = status->getChild("warning")) {
        // The children get the text as well as the page, so that the tip also shows when the
        // pointer is over one of them.
        page->toolTip = text;
        if (auto* c = dynamic_cast<ovu::Container*>(page.get()))
            for (const auto& child : c->children()) child->toolTip = text;
    }
}

void CloudLibraryPanel::showSyncActivity() {
    if (!usageBar || !usageText) return;
    // The bar moves while this account has designs to upload or a sync runs; otherwise it shows
    // the account's share of its space (none known yet: empty, without the figures).
    const bool syncing = library && library->hasState() && (library->state() == CloudLibraryState::Syncing ||
                                                            library->state() == CloudLibraryState::FirstSyncing);
    const bool busy = library && (library->localOnlyCount != 0 || syncing);
    const uint64_t usedBytes = library ? library->totalSpaceUsed : 0, allowedBytes = library ? library->totalSpaceAllowed : 0;
    const float used = float(usedBytes), allowed = float(allowedBytes);
    // The test avoids a division by zero while the allowance is unknown. With 3 of 12 units used
    // the bar gets 0.25.
    usageBar->setValue(allowedBytes != 0 ? used / allowed : 0.f);
    usageBar->setIndeterminate(busy);
    usageText->visibility = allowedBytes != 0 ? ovu::Visible : ovu::Hidden;
    const std::string text = CloudDataView::formatSize(used) + " / " + CloudDataView::formatSize(allowed);
    usageText->setText(text.c_str());
    markLayout();
}

void CloudLibraryPanel::showEntryProgress(const CloudEntryPtr& entry, float fraction) {
    if (!attached_) return;
    dataView->setDownloadProgress(entry, fraction);
    // Compares the pointers, so only progress for the very entry object that was opened reaches
    // the kit viewer. The data view is told in any case.
    if (entry && entry == snapKitEntry && kitViewer) kitViewer->setProgress(fraction);
}

void CloudLibraryPanel::openDownloadedKit(const CloudEntryPtr& entry) {
    // A download may end after the user has left the kit or opened another one. The import then
    // must not start, and only the kit now open passes this test.
    if (!entry || entry != snapKitEntry || !kitViewer) return;
    // Uses the file and folder that openSnapKit stored under the entry's id.
    auto it = snapKits->find(entry->id);
    if (it != snapKits->end()) kitViewer->startImport(it->second->entryId, it->second->kitFile, it->second->kitFolder);
}

std::string CloudLibraryPanel::currentPath() const { return kitViewer ? kitViewer->chosenPath() : std::string(); }

// ---- listing -------------------------------------------------------------------------------

std::vector<CloudEntryPtr> CloudLibraryPanel::sortedList(std::vector<CloudEntryPtr> list) const {
    auto byKey = [](const CloudEntryPtr& a, const CloudEntryPtr& b) { return a->sortKey() < b->sortKey(); };
    auto byDayDesc = [](const CloudEntryPtr& a, const CloudEntryPtr& b) { return a->lowBits() > b->lowBits(); };
    auto byDayAsc = [](const CloudEntryPtr& a, const CloudEntryPtr& b) { return a->lowBits() < b->lowBits(); };
    // Search results are sorted as one list, with folders and files mixed. Without a search the
    // folders stay ahead of the files.
    if (!searchText.empty()) {
        if (sortOrder == "az" || sortOrder == "za") {
            std::stable_sort(list.begin(), list.end(), byKey);
            if (sortOrder == "za") std::reverse(list.begin(), list.end());
        } else {
            // The unary plus turns each lambda into a plain function pointer, which gives both
            // arms of the choice one type. A sort order other than "newestFirst" that reaches this
            // line sorts by rising day.
            std::stable_sort(list.begin(), list.end(), sortOrder == "newestFirst" ? +byDayDesc : +byDayAsc);
        }
        return list;
    }
    // Finds the first entry that is no folder, which relies on the incoming list having its
    // folders in front. When there is none, cut stays at the size of the list.
    size_t cut = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        // A fixed folder's name is a key, so its sort key is set to the translated caption. The
        // order then follows what the user reads.
        if (list[i]->kind == FixedFolder) list[i]->setSortKey(cloudDisplayName(list[i]->displayName));
        if (!list[i]->isFolder()) {
            cut = i;
            break;
        }
    }
    // Folders only: they go by key, reversed for "za". The two orders by day do not apply to
    // folders.
    if (cut == list.size()) {
        std::stable_sort(list.begin(), list.end(), byKey);
        if (sortOrder == "za") std::reverse(list.begin(), list.end());
        return list;
    }
    // Files are not sorted by key here: "az" leaves them as they came and "za" turns them round,
    // so the order in which the index lists children counts. For "za", folders F1, F2 with files
    // a, b, c become F2, F1, c, b, a.
    auto mid = list.begin() + static_cast<std::ptrdiff_t>(cut);
    std::stable_sort(list.begin(), mid, byKey);
    if (sortOrder == "za") {
        std::reverse(list.begin(), mid);
        std::reverse(mid, list.end());
    } else if (sortOrder == "newestFirst") {
        // The sort is stable, so files of the same day keep the order in which the index listed
        // them.
        std::stable_sort(mid, list.end(), byDayDesc);
    } else if (sortOrder == "oldestFirst") {
        std::stable_sort(mid, list.end(), byDayAsc);
    }
    return list;
}

void CloudLibraryPanel::refreshView(bool rebuild, bool resetCurrent, bool resetAnchor) {
    if (!attached_) return;
    // A mere redraw needs a screen with a native window, but a rebuild goes on without one, so the
    // list is ready when the window appears.
    if (!rebuild && !(ownerScreen && ownerScreen->hasNativeWindow())) return;
    if (resetCurrent) {
        currentEntry.reset();
        currentItem = nullptr;
        currentIndex = -1;
        dataView->setCurrentIndex(-1, true);
    }
    if (resetAnchor) dataView->setAnchor(-1);
    if (currentFolder && library) {
        if (!rebuild) {
            // Only sets a flag in the view. The item widgets and the order of the entries stay as
            // they are.
            dataView->refreshAllItems();
        } else {
            std::vector<CloudEntryPtr> list = searchText.empty() ? library->index.children(*currentFolder, true)
                                                                 : library->index.search(*currentFolder, searchText.c_str());
            library->loadThumbnails(list);
            // After going up, the folder just left stays behind as the next crumb. If it is no
            // longer in the list, for instance because it was deleted, the crumbs after the
            // selected one are dropped. The number 0 is left out because it belongs to the root,
            // which is not a child of a folder.
            if (auto next = crumbs->getNextItem()) {
                const uint64_t d = next->userData;
                if (d != 0 && d < crumbPath.size()) {
                    const bool listed = std::any_of(list.begin(), list.end(),
                                                    [&](const CloudEntryPtr& e) { return e->id == crumbPath[d]->id; });
                    if (!listed) crumbs->truncateAfterSelected();
                }
            }
            dataView->setItems(sortedList(std::move(list)));
            if (!resetCurrent) {
                // The item widgets were made anew: the current one is found again by its entry.
                currentIndex = dataView->indexOf(currentEntry);
                currentItem = nullptr;
                // Without scrolling, so that a refresh that keeps the current item also leaves the
                // scroll position alone.
                dataView->setCurrentIndex(currentIndex, false);
            }
            markLayout();
        }
    }
    // Set by newFolder: once the new entry is in the list, its name is opened for editing. If the
    // entry is not listed, the wish is dropped, so that it cannot start an edit at some later
    // refresh.
    if (renameAfterRefresh) {
        const int i = dataView->indexOf(renameTarget);
        if (i < 0) {
            renameAfterRefresh = false;
        } else {
            dataView->setCurrentIndex(i, true);
            currentIndex = i;
            currentEntry = renameTarget;
            if (!dataView->itemWidgetAt(i)) {
                // Not drawn yet: lay the view out and make its visible rows, scrolled to the item.
                dataView->layout();
                dataView->placeVisibleItems(0);
            }
            // Still null if no widget was made for that row, in which case startRename returns
            // without doing anything.
            currentItem = dataView->itemWidgetAt(i).get();
            renameAfterRefresh = false;
            startRename();
        }
    }
}

void CloudLibraryPanel::refreshItems() {
    if (dataView) dataView->refreshAllItems();
}

// ---- navigation ----------------------------------------------------------------------------

void CloudLibraryPanel::clearSearch() {
    if (searchCrumbShown) {
        // The search crumb has no entry in crumbPath, so removing it leaves the path untouched.
        crumbs->popItem();
        searchCrumbShown = false;
        if (dataView->emptyContent)
            if (auto* label = emptyLabel(dataView))
                label->setText(savedEmptyText.c_str());
    }
    searchField->setText("");
    searchText.clear();
}

void CloudLibraryPanel::closeSnapKitViewer() {
    // Depends on snapKitEntry still being set and does not clear it. The caller resets it
    // afterwards.
    if (!snapKitEntry) return;
    for (auto* w : {searchButton.get(), orderButton.get(), viewButton}) w->visibility = ovu::Visible;
    if (kitViewer) kitViewer->cancelImport();
    if (snapKitViewerWidget) snapKitViewerWidget->visibility = ovu::Collapsed;
    scrollPanel->visibility = ovu::Visible;
    cloudRequestLayout();
}

void CloudLibraryPanel::openFolder(const CloudEntryPtr& entry) {
    if (!attached_ || !entry) return;
    // Done for folders and kits alike, since the search text belongs to the folder being left. The
    // crumbs for the new place are the caller's work: openItem pushes one, while goUp and
    // openCrumb select one.
    clearSearch();
    if (entry->isKit()) {
        // currentFolder is not changed for a kit. It stays the folder that was listed before, and
        // crumbPath alone shows that a kit is open.
        openSnapKit(entry);
        return;
    }
    if (snapKitEntry) {
        closeSnapKitViewer();
        snapKitEntry.reset();
    }
    currentFolder = entry;
    refreshView(true, true, true);
}

void CloudLibraryPanel::openSnapKit(const CloudEntryPtr& entry) {
    for (auto* w : {searchButton.get(), orderButton.get(), viewButton}) w->visibility = ovu::Hidden;
    snapKitEntry = entry;
    if (snapKitViewerWidget) snapKitViewerWidget->visibility = ovu::Visible;
    scrollPanel->visibility = ovu::Collapsed;
    if (!library) return;
    const std::string folder = (path(library->service().kitCacheFolder()) / path(entry->id)).toString();
    const std::string file = library->entryPath(*entry, false).toString();
    auto data = std::make_shared<SnapKitData>(SnapKitData{entry->id, file, folder});
    // When the import cannot start, the download is requested and the progress panel shown.
    // openDownloadedKit later starts the import again with the record stored just below.
    if (kitViewer && !kitViewer->startImport(data->entryId, data->kitFile, data->kitFolder) && currentEntry) {
        library->requestDownload(currentEntry, true);
        kitViewer->showProgressPanel();
    }
    snapKits->emplace(entry->id, data);
    if (kitViewer) kitViewer->setReturnFocusWidget(nullptr);
    cloudRequestLayout();
}

void CloudLibraryPanel::cancelRenameTimer() {
    // startSharedTimer was given this same object, so dropping the panel's reference may not end
    // it. Without a target it has nowhere to deliver its event.
    if (renameTimer) renameTimer->target.reset();
    renameTimer.reset();
}

bool CloudLibraryPanel::openItem(int x, int y) {
    // The first click of a double click may have started the rename timer. Without this the name
    // editor would open after the folder did.
    cancelRenameTimer();
    if (!attached_ || !currentEntry || !currentItem) return false;
    // A copy that keeps the entry alive: openFolder leads to refreshView, which resets
    // currentEntry.
    const auto entry = currentEntry;
    if (entry->isFolder() || (entry->isKit() && doubleClickAction)) {
        // An item that carries a tool tip is not opened. The tip is shown instead, and false tells
        // the key handler that nothing was opened.
        if (!currentItem->toolTip.empty()) {
            if (auto* ui = ovu::UIManager::instance()) {
                // The key handler calls with 0, 0, having no pointer position, so y of 0 puts the
                // tip under the item.
                if (y == 0) ui->showToolTip(currentItem->toolTip.c_str(), int(currentItem->drawnX),
                                            int(currentItem->drawnY + currentItem->height), true);
                else ui->showToolTip(currentItem->toolTip.c_str(), x, y, true);
            }
            return false;
        }
        const std::string text = crumbText(*entry);
        // Read before pushItem, which changes the selected crumb.
        const bool wasLast = crumbs->isLastSelected();
        auto sel = crumbs->getSelectedItem();
        const uint64_t d = sel ? sel->userData : 0;
        if (crumbs->pushItem(text, 0)) {
            // Opening from an earlier crumb drops the deeper part of the path. With root, A, B, C
            // and A selected, d is 1, the path is cut to root, A, and the new entry X gets the
            // number 2.
            if (!wasLast && d + 1 < crumbPath.size()) crumbPath.resize(d + 1);
            crumbPath.push_back(entry);
            if (auto now = crumbs->getSelectedItem()) now->userData = crumbPath.size() - 1;
        }
        openFolder(entry);
        return true;
    }
    if (doubleClickAction) raiseChosen();
    return false;
}

void CloudLibraryPanel::goUp() {
    // selectPrevious returning false means there is no crumb to go back to, and the folder stays
    // open.
    if (!attached_ || !crumbs->selectPrevious()) return;
    auto sel = crumbs->getSelectedItem();
    const uint64_t d = sel ? sel->userData : 0;
    if (d < crumbPath.size()) openFolder(crumbPath[d]);
}

void CloudLibraryPanel::openCrumb() {
    if (!attached_) return;
    auto sel = crumbs->getSelectedItem();
    const uint64_t d = sel ? sel->userData : 0;
    if (d < crumbPath.size()) openFolder(crumbPath[d]);
}

void CloudLibraryPanel::setViewMode(bool grid) {
    if (!attached_) return;
    // State 0 of the button is the grid and state 1 the list. Button, menu tick, view and the
    // window's stored setting are changed together here, so other code should switch the mode
    // through this method.
    if (auto* msb = dynamic_cast<ovu::MultiStateButton*>(viewButton)) msb->setState(grid ? 0 : 1);
    if (gridMenu) gridMenu->setItemChecked(grid ? "viewAsIcons" : "viewAsList", true);
    dataView->setGridMode(grid);
    if (window) window->setLibraryViewAsIcons(grid);
}

void CloudLibraryPanel::toggleViewMode() {
    auto* msb = dynamic_cast<ovu::MultiStateButton*>(viewButton);
    // With a multi-state button its state is taken as the wanted mode, 0 for the grid. With
    // another kind of button the view's present mode is reversed.
    setViewMode(msb ? msb->getState() == 0 : !dataView->gridMode);
}

void CloudLibraryPanel::syncCurrentItem() {
    // Takes all three members from the view's index, so they cannot disagree. The widget is null
    // when the row has none at present. The entry is selected without clearing the others, which
    // is left to the caller.
    currentIndex = dataView->currentIndex;
    currentEntry = dataView->entryAt(currentIndex);
    currentItem = dataView->itemWidgetAt(currentIndex).get();
    if (currentEntry) currentEntry->setFlag(CloudEntryFlags::Selected);
}

void CloudLibraryPanel::raiseChosen() {
    // The event does not say which entry was chosen, so the current entry has to be set before
    // this is called.
    ovu::Event e(ovu::code::Activate);
    dispatchEvent(&e, 2);
}

// ---- search and sorting --------------------------------------------------------------------

void CloudLibraryPanel::showSearchField() {
    if (!attached_) return;
    crumbs->visibility = ovu::Collapsed;
    searchField->visibility = ovu::Visible;
    // The focus is needed for the way back as well: the field is hidden again when it loses the
    // focus.
    if (auto* ui = ovu::UIManager::instance()) ui->setFocus(searchField);
    searchField->moveCaretToEnd();
    cloudRequestLayout();
}

void CloudLibraryPanel::onSearchText() {
    if (!attached_ || !currentFolder) return;
    // Trimmed, so that a text of spaces only counts as no search and lists the folder's children
    // again.
    searchText = trimmedSpaces(searchField->getText());
    if (!searchText.empty() && dataView->emptyContent)
        if (auto* label = emptyLabel(dataView))
            label->setText(cloudTr("NoMatches").c_str());
    refreshView(true, true, true);
    cloudRequestLayout();
}

void CloudLibraryPanel::onSearchFocusLost() {
    if (!attached_) return;
    crumbs->visibility = ovu::Clipped;
    searchField->visibility = ovu::Collapsed;
    if (!searchText.empty()) {
        // The search stays in force after the field is hidden. A crumb names it, and the field
        // keeps the trimmed text for the next time it is shown.
        searchField->setText(searchText.c_str());
        const std::string text = cloudTr("libSearchResultsFor") + " '" + searchText + "'";
        // A second search rewrites the text of the crumb already there, so at most one search
        // crumb exists and clearSearch needs to pop only one.
        if (searchCrumbShown) {
            if (auto* label = dynamic_cast<ovu::TextLabel*>(crumbs->getSelectedItem().get())) label->setText(text.c_str());
        } else {
            crumbs->pushItem(text, 0);
            searchCrumbShown = true;
        }
    } else if (searchCrumbShown) {
        crumbs->popItem();
        searchCrumbShown = false;
    }
    cloudRequestLayout();
}

void CloudLibraryPanel::onSortCommand(const std::string& order) {
    if (order != "az" && order != "za" && order != "newestFirst" && order != "oldestFirst") return;
    // An order that is already ticked is not applied again, which spares a rebuild that would lose
    // the current item.
    if (sortMenu && sortMenu->isItemChecked(order)) return;
    if (sortMenu) sortMenu->setItemChecked(order, true);
    sortOrder = order;
    refreshView(true, true, true);
}

void CloudLibraryPanel::showSortMenu() {
    if (!sortMenu || !orderButton) return;
    registerMenuHandlerOnce(*sortMenu, ovu::code::Activate, &hSortMenu, this);
    makeOwnScreenCurrent(this);
    sortMenu->popupAt(int(orderButton->drawnX), int(orderButton->drawnY + orderButton->height));
}

// ---- pointer and keys ----------------------------------------------------------------------

void CloudLibraryPanel::onItemPress(ovu::Widget* item, int button, int x, int y, uint16_t mods) {
    if (!attached_ || dataView->items.empty() || !item) return;
    cancelRenameTimer();
    auto* caption = findDescendant(item, "caption");
    // Judged before currentItem is changed below: the press has to hit the caption of the item
    // that was already current. The first click on an item thus selects it, and a later one on its
    // name starts the rename. Fixed folders are left out.
    renameArmed = button == 1 && !shiftHeld(mods) && !ctrlHeld(mods) && item == currentItem && currentEntry &&
                  currentEntry->kind != FixedFolder && caption && caption->containsPoint(float(x), float(y));
    currentItem = item;
    currentIndex = dataView->indexOfWidget(item);
    currentEntry = dataView->entryAt(currentIndex);
    dataView->setCurrentIndex(currentIndex, true);
    if (!currentEntry) return;
    // A press of another button with Shift or Ctrl makes the item current but leaves the selection
    // alone.
    if (button != 1 && (shiftHeld(mods) || ctrlHeld(mods))) return;
    // Ctrl keeps the selection, and so does another button on an entry already selected, so the
    // context menu can act on the whole group. Other presses start afresh.
    if (!ctrlHeld(mods) && !(button != 1 && currentEntry->hasFlag(CloudEntryFlags::Selected))) dataView->clearSelection();
    if (shiftHeld(mods)) {
        // Returns without moving the anchor, so several Shift clicks in a row all reach from the
        // same starting entry. selectMode is what the last plain or Ctrl click did, on or off.
        dataView->selectRange(currentIndex, selectMode);
        refreshItems();
        return;
    }
    if (ctrlHeld(mods)) {
        const bool now = !currentEntry->hasFlag(CloudEntryFlags::Selected);
        if (now) currentEntry->setFlag(CloudEntryFlags::Selected);
        else currentEntry->clearFlag(CloudEntryFlags::Selected);
        selectMode = now;
        // Only this entry's flag changed, as a Ctrl press does not clear the others, so one widget
        // is enough.
        dataView->refreshItem(*item);
    } else {
        CloudService* service = library ? &library->service() : nullptr;
        // A drag is armed only for files the service handles, and not for kits or fonts. Without a
        // library there is no service to ask and that test is passed over.
        if (doubleClickAction && button == 1 && currentEntry->isFile() && (!service || service->handlesEntry(*currentEntry)) &&
            !currentEntry->isKit() && !currentEntry->isFont()) {
            dragArmed = true;
            pressX = x;
            pressY = y;
        }
        currentEntry->setFlag(CloudEntryFlags::Selected);
        selectMode = true;
        refreshItems();
    }
    dataView->setAnchor(currentIndex);
}

void CloudLibraryPanel::onItemRelease(ovu::Widget* item, int button, int x, int y, uint16_t mods, bool wasPressed) {
    // Cleared before the tests, so a release that misses the items also ends an armed drag.
    dragArmed = false;
    if (!attached_ || !item || dataView->items.empty() || !wasPressed || !currentEntry) return;
    if (button == 1 && !shiftHeld(mods) && !ctrlHeld(mods)) {
        // The rename waits for a delay, which gives a second click time to turn the first into a
        // double click. openItem and the next press cancel the timer, and a drag clears
        // renameArmed.
        if (renameArmed) {
            auto* ui = ovu::UIManager::instance();
            renameTimer = std::make_shared<ovu::TimerEvent>();
            renameTimerItem = currentItem;
            if (ui) ui->startSharedTimer(kRenameDelayMs, this, renameTimer);
        }
        // In the single click mode the choice is raised here, on the release.
        if (!doubleClickAction && !currentEntry->isFolder()) raiseChosen();
    } else if (button == 4 && float(x) > drawnX) {
        showGridMenu(true, x, y);
    }
}

void CloudLibraryPanel::onRenameTimer(ovu::TimerEvent* timer) {
    // Turns away an event from a timer that has been replaced or cancelled, and one whose item is
    // no longer the current one.
    if (!timer || timer != renameTimer.get() || renameTimerItem != currentItem) return;
    renameTimer.reset();
    if (auto* ui = ovu::UIManager::instance())
        if (window && window->mainScreen()) ui->makeScreenCurrent(window->mainScreen());
    startRename();
}

void CloudLibraryPanel::onDoubleClick(int x, int y) { openItem(x, y); }

bool CloudLibraryPanel::onItemDrag(ovu::Widget* widget, bool leftHeld, int x, int y, bool force) {
    // Returns true only for the call that starts a drag. Later moves come through here too, to
    // notice when the pointer leaves the panel.
    if (!attached_ || !window) return false;
    bool started = false;
    const float dx = float(x - pressX), dy = float(y - pressY);
    // The pointer must travel more than 3 units from the press: 2 across and 2 down is about 2.83
    // and not enough, while 3 across and 1 down is about 3.16 and starts the drag. With force set,
    // neither the distance nor the arming is asked for.
    if (!window->canvasPlacingDrop() && leftHeld && widget &&
        (force || (dragArmed && std::sqrt(dx * dx + dy * dy) > 3.0f))) {
        dragArmed = false;
        renameArmed = false;
        std::shared_ptr<ovu::Widget> shared = widget->weakSelf().lock();
        // The offset of the pointer inside the widget is passed, so that the drag can keep the
        // grabbed point under the pointer.
        window->beginDrag(shared, float(x) - widget->drawnX, float(y) - widget->drawnY);
        started = true;
    }
    ovu::Screen* screen = window->mainScreen();
    auto drag = screen ? screen->dragWidget() : nullptr;
    // Left of the panel's edge the drag widget is hidden and the choice is raised. Being hidden,
    // it fails this test on later moves, so the choice is raised once for each time it is shown.
    if (screen && screen->isDragging() && drag && drag->isShownWithArea() && float(x) < drawnX) {
        drag->visibility = ovu::Collapsed;
        raiseChosen();
    }
    return started;
}

bool CloudLibraryPanel::onKeyDown(int32_t key, uint16_t mods) {
    if (!attached_) return false;
    // Only these modifiers count, so Caps Lock or Num Lock does not stop the plain keys from
    // working.
    const uint16_t relevant = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI;
    if ((mods & relevant) == 0) {
        bool reset = false;
        if (key == SDLK_BACKSPACE) {
            goUp();
            reset = true;
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            reset = openItem(0, 0);
            // Comes after openItem because openSnapKit sets the return widget to null. A kit
            // opened by key then gives the focus back to the view.
            if (reset && snapKitEntry && kitViewer) kitViewer->setReturnFocusWidget(dataView);
        } else if (key == SDLK_DELETE) {
            deleteSelection();
            return true;
        } else {
            return false;
        }
        // After a move to another folder the first entry becomes current and selected, so the
        // keyboard can go on from there. Enter on a file opens nothing and leaves the current
        // item, but still counts as used.
        if (reset && !dataView->items.empty()) {
            dataView->setCurrentIndex(0, true);
            syncCurrentItem();
        }
        return true;
    }
    // Exactly one Ctrl key and no other modifier. Ctrl with Shift, or both Ctrl keys together,
    // match neither value.
    const bool oneCtrl = (mods & relevant) == KMOD_LCTRL || (mods & relevant) == KMOD_RCTRL;
    if (oneCtrl) {
        if (key == SDLK_a) {
            dataView->selectAll();
            refreshItems();
            return true;
        }
        if (key == SDLK_v) {
            paste();
            return true;
        }
        if (key == SDLK_x) {
            cutSelection();
            return true;
        }
    }
    return false;
}

void CloudLibraryPanel::onDataViewEvent(int32_t code) {
    if (code == kOnScreenChanged) {
        // The entries on screen have changed, so the scheduler weighs its waiting tasks anew.
        if (library) library->service().scheduler().updatePriorities();
    } else if (code == kKeyboardMoved) {
        // A keyboard move acts like a plain click: the old selection is cleared first, then the
        // new current entry is selected and becomes the anchor. In the other order the new entry
        // would lose its flag again.
        dataView->clearSelection();
        syncCurrentItem();
        selectMode = true;
        refreshItems();
        dataView->setAnchor(currentIndex);
    }
    if (auto* ui = ovu::UIManager::instance()) ui->hideToolTip();
}

void CloudLibraryPanel::onScrolled() {
    // The editor lies over a caption that scrolls away beneath it. Taking the focus ends the edit
    // through the same path as a click elsewhere.
    if (nameEditor && nameEditor->isShownWithArea())
        if (auto* ui = ovu::UIManager::instance()) ui->setFocus(nullptr);
}

void CloudLibraryPanel::onSnapKitMove(bool leftHeld, int x, int y) {
    if (!kitViewer || !window) return;
    ovu::Widget* grid = kitViewer->gridWidget();
    auto* ui = ovu::UIManager::instance();
    ovu::Screen* screen = window->mainScreen();
    // The kit's grid does not pass through onItemPress, which arms a drag, so the drag is forced
    // when the grid is the pressed widget and no drag runs yet.
    const bool force = !(screen && screen->isDragging()) && grid && ui && ui->pressed.get() == grid;
    onItemDrag(grid, leftHeld, x, y, force);
}

void CloudLibraryPanel::forwardSnapKitEvent() { raiseChosen(); }

void CloudLibraryPanel::onSnapKitRelease(ovu::Widget* target, int button, int x, int y) {
    if (!kitViewer || !snapKitMenu || button != 4) return;
    ovu::Widget* grid = kitViewer->gridWidget();
    auto* ui = ovu::UIManager::instance();
    ovu::Screen* screen = window ? window->mainScreen() : nullptr;
    // The menu opens only when the press and the release were both on the grid and no drag is
    // under way.
    if (!grid || target != grid || (screen && screen->isDragging()) || !ui || ui->pressed.get() != grid) return;
    const std::string name = path(currentPath()).fileName();
    if (auto item = snapKitMenu->findItem("open_file")) item->setText(cloudFormat1("explorer.open_file", oneLineText(name)));
    if (auto item = snapKitMenu->findItem("merge_file")) item->setText(cloudFormat1("explorer.merge_file", oneLineText(name)));
    snapKitMenu->syncNativeMenu(false);
    makeOwnScreenCurrent(this);
    snapKitMenu->popupAt(x, y);
}

// ---- menus ---------------------------------------------------------------------------------

CloudMenuState CloudLibraryPanel::gridMenuState(bool onItemIn) const {
    // Only works out the state and changes no menu, which leaves showGridMenu to apply it. The
    // names used as keys are those of the menu items.
    CloudMenuState s;
    if (!attached_) return s;
    const int n = dataView->selectedCount();
    const bool onItem = onItemIn && currentEntry != nullptr;
    const bool onFile = onItem && !currentEntry->isFolder();
    const bool mainMode = userMenu != nullptr;
    const bool plainDesign = onFile && mainMode && !currentEntry->isKit() && !currentEntry->isFont();
    const bool transfer = mainMode && (onFile || n > 0);
    const bool fontsOrMany = (onFile && currentEntry->isFont()) || n > 1;
    // New folders are refused in the root, in a list of search results, and in the recycle bin or
    // below it.
    bool canCreate = currentFolder && !searchCrumbShown && library && currentFolder->id != CloudIds::Root;
    if (canCreate) {
        auto bin = library->index.findById(CloudIds::RecycleBin);
        if (bin && (currentFolder == bin || currentFolder->id == bin->id || currentFolder->isUnder(*bin))) canCreate = false;
    }
    for (const char* k : {"open_file", "merge_file", "merge_file_sep"}) s.visible[k] = plainDesign;
    s.enabled["new_folder"] = canCreate;
    s.visible["new_folder_sep"] = s.visible["delete"] = n > 0;
    s.visible["rename"] = onItem && currentEntry->kind != FixedFolder;
    // A retry is offered for the file under the pointer or for a selection of one or more entries,
    // in the main mode only.
    s.visible["rename_sep"] = s.visible["retryDownload"] = transfer;
    s.visible["retryDownload_sep"] = s.visible["showProperties"] = onFile;
    s.enabled["cut"] = n > 0;
    s.enabled["paste"] = canPaste();
    // Offered for one font or for two or more selected entries of whatever kind. For one font in
    // the main mode, retry, properties and install show, while open and merge stay hidden. Entries
    // that are no fonts are passed over by the command.
    s.visible["showProperties_sep"] = s.visible["install"] = fontsOrMany;
    return s;
}

void CloudLibraryPanel::showGridMenu(bool onItem, int x, int y) {
    if (!gridMenu) return;
    const CloudMenuState s = gridMenuState(onItem);
    // A name without an item in this menu is skipped, so a layout may leave items out.
    for (const auto& [name, on] : s.visible)
        if (auto item = gridMenu->findItem(name)) item->setVisible(on);
    for (const auto& [name, on] : s.enabled) gridMenu->setItemEnabled(name, on);
    if (s.visible.count("open_file") && s.visible.at("open_file") && currentEntry) {
        if (auto item = gridMenu->findItem("open_file")) item->setText(cloudFormat1("explorer.open_file", oneLineText(currentEntry->displayName)));
        if (auto item = gridMenu->findItem("merge_file")) item->setText(cloudFormat1("explorer.merge_file", oneLineText(currentEntry->displayName)));
    }
    gridMenu->syncNativeMenu(true);
    registerMenuHandlerOnce(*gridMenu, ovu::code::Activate, &hGridMenu, this);
    makeOwnScreenCurrent(this);
    gridMenu->popupAt(x, y);
}

void CloudLibraryPanel::onGridMenuCommand(const std::string& name) {
    if (!attached_) return;
    if (name == "viewAsList") setViewMode(false);
    else if (name == "viewAsIcons") setViewMode(true);
    else if (name == "new_folder") newFolder();
    else if (name == "rename") startRename();
    else if (name == "delete") deleteSelection();
    else if (name == "cut") cutSelection();
    else if (name == "paste") paste();
    else if (name == "selectAll") {
        dataView->selectAll();
        refreshItems();
    } else if (name == "retryDownload") {
        if (!library) return;
        // Acts on the selection and not on the current entry alone. Folders in it are passed over.
        for (auto& e : dataView->entriesWithFlags(CloudEntryFlags::Selected))
            if (!e->isFolder()) library->requestDownload(e, false);
        refreshItems();
    } else if (name == "showProperties") {
        showProperties();
    } else if (name == "install") {
        if (!library) return;
        bool asked = false;
        FontInstaller* installer = window ? window->fontInstaller() : nullptr;
        for (auto& e : dataView->entriesWithFlags(CloudEntryFlags::Selected)) {
            if (!e->isFont()) continue;
            // A true result means the installer dealt with the font. Otherwise its file is
            // requested, and the items are refreshed once at the end if there was such a request.
            if (installer && installer->processFontEntry(e)) continue;
            library->requestDownload(e, false);
            asked = true;
        }
        if (asked) refreshItems();
    }
}

void CloudLibraryPanel::showUserMenu() {
    if (!userMenu) return;
    // Opens at the lower right corner of the user icon, or at the panel's upper left corner when
    // the layout has no icon.
    const int x = userIcon ? int(userIcon->drawnX + userIcon->width) : int(drawnX);
    const int y = userIcon ? int(userIcon->drawnY + userIcon->height) : int(drawnY);
    makeOwnScreenCurrent(this);
    userMenu->popupAt(x, y, true);
}

std::string CloudLibraryPanel::manageDevicesAddress() const {
    const std::string site = cloudLinks().siteUrl;
    if (site.empty() || !library) return std::string();
    // Trailing slashes are removed so that the parts added below are joined by exactly one slash.
    // The token and the return address are encoded because characters such as & or = in them would
    // break up the query.
    std::string base = site;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/api-sign-in/?token=" + percentEncode(library->token) + "&redir=" + percentEncode(base + "/cloud-library");
}

void CloudLibraryPanel::onUserMenuCommand(const std::string& name) {
    if (!library) return;
    if (name == "manageDevices") openCloudPage(manageDevicesAddress(), "siteUrl");
    else if (name == "signOut") library->signOut(true);
}

void CloudLibraryPanel::syncNow() {
    if (library) library->requestSync(true);
}

// ---- file operations -----------------------------------------------------------------------

bool CloudLibraryPanel::canPlaceInCurrentFolder(bool isSave, const CloudEntry* entry) const {
    if (!currentFolder) return false;
    if (currentFolder->id == CloudIds::Root) return false;
    // Fonts may go only into the fonts folder and its subfolders, and other entries only outside
    // it. A save has no entry and so counts as no font. A paste passes neither and skips this
    // rule.
    if (isSave || entry) {
        // Folders below the fonts folder are recognised by the first part of their path, and the
        // fonts folder itself by its id.
        const bool inFonts = !currentFolder->pathComponents.empty() &&
                             currentFolder->pathComponents.front() == "CLOUD_ID_FONTS:1000000000000";
        const bool inFontsSelf = currentFolder->id == CloudIds::Fonts;
        const bool isFont = entry && entry->isFont();
        if (isFont != (inFonts || inFontsSelf)) return false;
    }
    return currentFolder->id != CloudIds::Patterns;
}

bool CloudLibraryPanel::hasChildNamed(const std::string& name) const {
    return currentFolder && library && library->index.findChildByName(*currentFolder, name) != nullptr;
}

bool CloudLibraryPanel::confirmSaveName(const std::string& name, const char* titleKey) {
    auto* ui = ovu::UIManager::instance();
    // Kept in a local string because the message box gets a pointer into it.
    const std::string title = titleKey ? cloudTr(titleKey) : std::string();
    const char* t = titleKey ? title.c_str() : nullptr;
    if (!canPlaceInCurrentFolder(true, nullptr)) {
        if (ui) ui->showMessageBox(0x20, cloudTr("cloud.cannot_save_here"), t);
        return false;
    }
    if (!hasChildNamed(name)) return true;
    // Answer 2 is the one taken as consent to overwrite. Without a UI manager nobody can be asked,
    // and the result is false.
    return ui && ui->showMessageBox(0x22, cloudFormat1("cloud.save_as_warning", name), t) == 2;
}

void CloudLibraryPanel::newFolder() {
    if (!library || !currentFolder) return;
    auto* folder = dynamic_cast<CloudFolderEntry*>(currentFolder.get());
    if (!folder) return;
    const std::string base = cloudTr("libUntitledFolder");
    std::string name = base;
    // Tries the plain name, then the name with " 1", " 2" and so on until the folder has no child
    // of that name. If the plain name and " 1" are taken, the result ends in " 2".
    for (int i = 1; library->index.findChildByName(*currentFolder, name); ++i) name = base + " " + std::to_string(i);
    auto entry = folder->newUserFolder(name);
    if (!entry || !library->index.add(entry)) return;
    // Both must be set before refreshView, which looks for the entry in the new list and starts
    // the rename.
    renameAfterRefresh = true;
    renameTarget = entry;
    library->requestSync(true);
    refreshView(true, true, false);
}

void CloudLibraryPanel::startRename() {
    if (!attached_ || !currentItem || !currentEntry) return;
    // currentItem is a plain pointer, so the view is asked whether it still holds that widget
    // before it is used.
    const int i = dataView->indexOfWidget(currentItem);
    if (i < 0) return;
    // Held as a shared pointer, so the hidden caption can be shown again even if the view has let
    // the widget go.
    renameItem = dataView->itemWidgetAt(i);
    renameTarget = currentEntry;
    auto* caption = findDescendant(currentItem, "caption");
    std::string text = currentEntry->displayName;
    // For a file the text comes from the caption and not from the full name, because commitRename
    // adds the ending back.
    if (!currentEntry->isFolder())
        if (auto* label = dynamic_cast<ovu::TextLabel*>(caption)) text = label->getText();
    nameEditor->setText(text.c_str());
    if (caption) {
        scrollPanel->showOverlappingOver(*nameEditor, *caption);
        caption->visibility = ovu::Hidden;
    } else {
        nameEditor->visibility = ovu::Overlapping;
    }
    cloudRequestLayout();
    if (auto* ui = ovu::UIManager::instance()) ui->setFocus(nameEditor);
    nameEditor->moveCaretToEnd();
}

void CloudLibraryPanel::onNameEditorKey(int32_t key) {
    auto* ui = ovu::UIManager::instance();
    // Must come before the focus is taken away: that commits the edit, and without a target the
    // commit writes nothing and only closes the editor.
    if (key == SDLK_ESCAPE) renameTarget.reset();
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE) {
        if (ui) ui->setFocus(nullptr);
        // Losing the focus commits; an editor that never had it commits here.
        if (nameEditor && nameEditor->visibility != ovu::Collapsed) commitRename();
    }
}

void CloudLibraryPanel::commitRename() {
    if (!attached_) return;
    if (renameTarget) {
        std::string text = trimmedSpaces(nameEditor->getText());
        // An empty name counts as giving up, and the old name stays.
        if (text.empty()) renameTarget.reset();
        if (renameTarget) {
            if (!renameTarget->isFolder()) {
                // The ending, from the last dot on, is taken from the old name: "part.abc" edited
                // to "gear" becomes "gear.abc". A name without a dot gets nothing added. Folders
                // are taken as typed.
                const size_t dot = renameTarget->displayName.rfind('.');
                if (dot != std::string::npos) text += renameTarget->displayName.substr(dot);
            }
            if (text != renameTarget->displayName) {
                // A rename is a move into the open folder under a new name. The view is refreshed
                // and a sync requested only if the index accepted it.
                if (library && currentFolder && library->index.move(renameTarget, *currentFolder, &text)) {
                    renameTarget.reset();
                    refreshView(true, true, false);
                    library->requestSync(true);
                }
            } else {
                renameTarget.reset();
            }
        }
    }
    if (!renameTarget && renameItem)
        if (auto* caption = findDescendant(renameItem.get(), "caption")) caption->visibility = ovu::Visible;
    nameEditor->visibility = ovu::Collapsed;
}

void CloudLibraryPanel::deleteSelection() {
    if (!attached_ || !library) return;
    auto list = dataView->entriesWithFlags(CloudEntryFlags::Selected);
    if (list.empty()) return;
    auto bin = library->index.findById(CloudIds::RecycleBin);
    if (!bin) {
        // The bin is one of the fixed folders, so a missing one is created with them and looked up
        // again before giving up.
        library->index.addFixedFolders();
        bin = library->index.findById(CloudIds::RecycleBin);
    }
    if (!bin) {
        logError("Cloud library: no recycle bin; nothing deleted");
        return;
    }
    // Inside the bin, deleting is final and asks first. Elsewhere the entries are only moved into
    // the bin, without a question.
    const bool inBin = currentFolder && (currentFolder->id == bin->id || currentFolder->isUnder(*bin));
    if (inBin) {
        auto* ui = ovu::UIManager::instance();
        const std::string msg = list.size() == 1 ? cloudFormat1("deletePermanentlyQuestion", list[0]->displayName)
                                                 : cloudFormat1("libDeleteWarningPlural", std::to_string(list.size()));
        const std::string title = cloudTr("explorer.delete");
        // Without a UI manager nothing is deleted, as no consent can be given.
        if (!ui || ui->showMessageBox(0x22, msg, title.c_str()) != 2) return;
        for (auto& e : list) library->index.remove(e);
    } else {
        for (auto& e : list) {
            // A copy is passed, so that move does not read the name through a pointer into the
            // entry it is moving.
            const std::string name = e->displayName;
            library->index.move(e, *bin, &name);
        }
    }
    refreshView(true, true, true);
    library->requestSync(true);
}

void CloudLibraryPanel::cutSelection() {
    if (!attached_) return;
    // Marks of an earlier cut are taken off first, so that only the entries now on the clipboard
    // look cut. The entries stay where they are until paste moves them.
    for (auto& e : clipboard) e->clearFlag(CloudEntryFlags::CutMarked);
    auto taken = dataView->takeSelectionForCut();
    clipboard.assign(taken.begin(), taken.end());
    refreshItems();
}

bool CloudLibraryPanel::canPaste() const {
    return !clipboard.empty() && canPlaceInCurrentFolder(false, nullptr);
}

void CloudLibraryPanel::paste() {
    // Where Paste is refused Ctrl+V leaves the cut entries where they are, still cut.
    if (!attached_ || !library || !currentFolder || !canPaste()) return;
    bool moved = false;
    for (auto& e : clipboard) {
        e->clearFlag(CloudEntryFlags::CutMarked);
        const std::string name = e->displayName;
        // The move stands before the "or", so it is carried out for each entry even after an
        // earlier one has succeeded.
        moved = library->index.move(e, *currentFolder, &name) || moved;
    }
    clipboard.clear();
    dataView->clearFlagsOnAll(CloudEntryFlags::Selected | CloudEntryFlags::CutMarked);
    refreshView(true, true, true);
    // When no entry could be moved the index is unchanged and no sync is needed.
    if (moved) library->requestSync(true);
}

void CloudLibraryPanel::showProperties() {
    if (!currentEntry || !propertiesDialog || !window) return;
    // Remembered so that a change of account can close the dialog again.
    propertiesEntry = currentEntry;
    propertiesDialog->show(window, currentEntry);
    propertiesDialog->relayout(4 | 1);
    if (auto* ui = ovu::UIManager::instance()) ui->addWindowScreen(propertiesDialog);
}

void CloudLibraryPanel::onPropertiesResult() {
    if (!propertiesDialog || !library || !propertiesDialog->entry) return;
    // The entry as the index holds it now (another device may have renamed it or changed its
    // fields since the dialog opened), with only what the user changed written over it.
    const CloudEntryPtr now = library->index.find(propertiesDialog->entry);
    const auto result = propertiesDialog->changedFields();
    if (!now || result.empty()) return;
    const auto name = result.find("filename");
    // The name is passed only if the user changed it, and null otherwise. The result is a new
    // entry that replaces the old one in the index.
    auto changed = now->withChanges(name != result.end() ? &name->second : nullptr, result);
    if (changed && library->index.replace(changed)) {
        // Rebuilds the list but keeps the current item and the anchor, since the user is still at
        // the same entry.
        refreshView(true, false, false);
        library->requestSync(true);
    }
}

/*
 * Answers what the cloud panels ask of the main window by looking things up in the design screen,
 * and passes page switches and download reports to the library explorer. DesignScreen::attachCloud
 * makes the host once and attaches the panels; a listener can be attached in the same call or a
 * later one. When there is no explorer, the host shows and remembers the current page itself. The
 * save dialog opens only after the host exists and the library page is showing.
 */
#include "screens/design_cloud_host.h"

#include <SDL.h>
#include <unistd.h>

#include "app/app_settings.h"
#include "app/core/file_system.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/ui/cloud_library_panel.h"
#include "cloud/ui/cloud_login_panel.h"
#include "cloud/ui/cloud_progress_panel.h"
#include "cloud/ui/cloud_save_dialog.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "ovu/container.h"
#include "ovu/menu.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"
#include "platform/window.h"
#include "screens/design_screen.h"
#include "screens/library_explorer.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

// These are the layout's ids for the pages, the same ones attachPanels looks up, so a renamed page
// has to change in both places.
const char* pageName(CloudPage page) {
    switch (page) {
        case CloudPage::Login: return "cloudLogin";
        case CloudPage::Progress: return "cloudProgress";
        case CloudPage::Library: return "cloudLibrary";
    }
    return "";
}

}  // namespace

// Gives null for an unknown name and logs nothing, unlike DesignScreen::widget.
std::shared_ptr<ovu::Widget> DesignCloudHost::namedWidget(const std::string& name) {
    auto it = screen_.namedWidgets.find(name);
    return it == screen_.namedWidgets.end() ? nullptr : it->second;
}

std::shared_ptr<ovu::PopupMenu> DesignCloudHost::namedMenu(const std::string& name) {
    auto it = screen_.menus.find(name);
    return it == screen_.menus.end() ? nullptr : it->second;
}

std::shared_ptr<ovu::Screen> DesignCloudHost::namedWindow(const std::string& name) {
    // A widget that exists but is not a Screen gives null as well.
    return std::dynamic_pointer_cast<ovu::Screen>(namedWidget(name));
}

ovu::Screen* DesignCloudHost::mainScreen() { return &screen_; }

CloudService* DesignCloudHost::cloudService() { return screen_.cloudService; }

// Without settings the library shows icons, and setLibraryViewAsIcons then has nowhere to keep a
// change.
bool DesignCloudHost::libraryViewAsIcons() { return !screen_.settings || screen_.settings->libraryPanelViewAsIcons; }

void DesignCloudHost::setLibraryViewAsIcons(bool grid) {
    if (screen_.settings) screen_.settings->libraryPanelViewAsIcons = grid;
}

bool DesignCloudHost::canvasPlacingDrop() {
    const SceneEditor* editor = screen_.canvas ? screen_.canvas->currentEditor() : nullptr;
    return editor && editor->dropPlacementActive;
}

void DesignCloudHost::beginDrag(const std::shared_ptr<ovu::Widget>& widget, float offsetX, float offsetY) {
    // The qualified name calls the base Screen's beginDrag directly, whatever DesignScreen
    // declares under that name.
    if (widget) screen_.ovu::Screen::beginDrag(widget, ovu::Point2{offsetX, offsetY}, false);
}

bool DesignCloudHost::uploadToCloudLibrary(const CloudEntryPtr& folder, const std::string& name, bool asKit,
                                           bool selectionOnly) {
    // The request is still carried out: false is passed on in place of asKit, so the design is
    // uploaded as an ordinary one.
    if (asKit) logInfo("Saving as a kit is not available; the design is saved as it is");
    return screen_.uploadToCloudLibrary(folder, name, false, selectionOnly);
}

FontInstaller* DesignCloudHost::fontInstaller() { return screen_.fontInstaller(); }

std::shared_ptr<DownloadFontsCloudTaskGroup> DesignCloudHost::makeFontDownloads(CloudLibrary& library) {
    // Signing in: the font code now serves this library (pending fonts install at quit).
    if (fontLibrary_ != &library || !screen_.fontInstaller()) {
        // Reached for a different library or while there is no installer yet; asking again for the
        // same library goes straight to making the downloads. The stored pointer is only compared
        // by address here.
        screen_.useCloudLibraryFonts(library);
        fontLibrary_ = &library;
    }
    return screen_.makeCloudFontDownloads();
}

void DesignCloudHost::showCloudPage(CloudPage page) {
    // Remembered even when the explorer does the switching, though currentCloudPage asks the
    // explorer first as long as there is one.
    page_ = page;
    if (screen_.libraryExplorer) {
        screen_.libraryExplorer->showCloudPage(page);
        return;
    }
    // Without an explorer the pages are switched here: the chosen one becomes visible and the
    // other two collapse, then the window is laid out again.
    for (CloudPage p : {CloudPage::Login, CloudPage::Progress, CloudPage::Library})
        if (auto w = namedWidget(pageName(p))) w->visibility = p == page ? ovu::Visible : ovu::Collapsed;
    screen_.ovu::Screen::setNeedsLayout();
}

CloudPage DesignCloudHost::currentCloudPage() const {
    return screen_.libraryExplorer ? screen_.libraryExplorer->currentCloudPage() : page_;
}

bool DesignCloudHost::onCloudDownloadProgress(const CloudEntryPtr& entry, float fraction) {
    return screen_.libraryExplorer && screen_.libraryExplorer->onCloudDownloadProgress(entry, fraction);
}

void DesignCloudHost::onCloudFileDownloaded(const CloudEntryPtr& entry, bool ok, int32_t code) {
    // A null entry skips only this log line; the explorer still gets the report.
    if (entry && !ok) logError("Download of %s failed (%d)", entry->displayName.c_str(), code);
    if (screen_.libraryExplorer) screen_.libraryExplorer->onCloudFileDownloaded(entry, ok, code);
}

CloudKitViewer* DesignCloudHost::kitViewer() {
    return screen_.libraryExplorer ? screen_.libraryExplorer->kitViewer() : nullptr;
}

void DesignCloudHost::attachPanels() {
    // The library side panel holds the three pages (its attach placed them).
    auto* login = dynamic_cast<CloudLoginPanel*>(namedWidget("cloudLogin").get());
    // A widget of the wrong class casts to null and is logged like an absent one, and the
    // remaining panels are still attached.
    auto* progress = dynamic_cast<CloudProgressPanel*>(namedWidget("cloudProgress").get());
    auto* library = dynamic_cast<CloudLibraryPanel*>(namedWidget("cloudLibrary").get());
    auto* save = dynamic_cast<CloudSaveDialog*>(namedWidget("cloudSaveDialog").get());
    if (!login || !login->attach(this)) logError("The cloud sign-in page is missing");
    if (!progress || !progress->attach(this)) logError("The cloud progress page is missing");
    if (!library || !library->attach(this, &screen_, true, kitViewer())) logError("The cloud library page is missing");
    if (!save || !save->attach(this)) logError("The cloud save dialog is missing");
    showCloudPage(CloudPage::Login);
}

void DesignCloudHost::attachListener(KVQCloudMan& listener) { listener.attach(this, this); }

void DesignScreen::attachCloud(KVQCloudMan* listener) {
    // attachAll calls this with null to place the panels; a later call with a listener finds the
    // host already made and only attaches the listener.
    if (!cloudHost) {
        cloudHost = std::make_unique<DesignCloudHost>(*this);
        cloudHost->attachPanels();
    }
    if (listener) cloudHost->attachListener(*listener);
}

void DesignScreen::showCloudSaveDialog(bool selectionOnly) {
    auto dialog = std::dynamic_pointer_cast<CloudSaveDialog>(cloudSaveDialog);
    if (!cloudHost || !dialog) return;
    // A current library is not enough: while the side panel still shows the sign-in or progress
    // page, saving is turned away.
    const bool signedIn = cloudService && cloudService->currentLibrary() &&
                          cloudHost->currentCloudPage() == CloudPage::Library;
    if (!signedIn) return;  // the side panel shows its sign-in or progress page
    dialog->show(objectTabBar ? objectTabBar->currentLabel() : std::string(), selectionOnly);
    // The native window is made first, then the UI manager is told of the dialog, and only then is
    // it shown.
    dialog->createWindow();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(dialog);
    dialog->showWindow();
}

#pragma once
// What the cloud panels need of the windows above them. The main window (the design screen)
// implements CloudMainWindow; the library side panel implements CloudExplorer and its snap-kit
// viewer CloudKitViewer. Tests use doubles of all three.
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/index/cloud_entry.h"

class CloudLibrary;
class CloudService;
class DownloadFontsCloudTaskGroup;
class FontInstaller;

namespace ovu {
class PopupMenu;
class Screen;
class Widget;
}  // namespace ovu

class CloudMainWindow {
public:
    virtual ~CloudMainWindow() = default;
    // The main window's tables of named widgets, menus and windows (null when absent).
    virtual std::shared_ptr<ovu::Widget> namedWidget(const std::string& name) = 0;
    virtual std::shared_ptr<ovu::PopupMenu> namedMenu(const std::string& name) = 0;
    virtual std::shared_ptr<ovu::Screen> namedWindow(const std::string& name) = 0;
    // The main window's own screen (layout marks, drags, the drawing context).
    virtual ovu::Screen* mainScreen() = 0;
    virtual CloudService* cloudService() = 0;
    // The user setting "viewAsIcons" of "libraryPanel".
    virtual bool libraryViewAsIcons() = 0;
    virtual void setLibraryViewAsIcons(bool grid) = 0;
    // The canvas is placing a dropped model.
    virtual bool canvasPlacingDrop() = 0;
    // Starts dragging a widget of a panel (the screen's beginDrag).
    virtual void beginDrag(const std::shared_ptr<ovu::Widget>& widget, float offsetX, float offsetY) = 0;
    // Writes the current design (or the selected models) and adds it to the library folder.
    virtual bool uploadToCloudLibrary(const CloudEntryPtr& folder, const std::string& name, bool asKit,
                                      bool selectionOnly) = 0;
    // The font installer and a new font download group for a library (null: no fonts).
    virtual FontInstaller* fontInstaller() = 0;
    virtual std::shared_ptr<DownloadFontsCloudTaskGroup> makeFontDownloads(CloudLibrary& library) = 0;
};

// The snap-kit viewer of the library side panel.
class CloudKitViewer {
public:
    virtual ~CloudKitViewer() = default;
    virtual void bindLayout() = 0;
    // False when neither the kit's folder nor its file exists.
    virtual bool startImport(const std::string& entryId, const std::string& kitFile, const std::string& kitFolder) = 0;
    virtual void cancelImport() = 0;
    virtual void showProgressPanel() = 0;
    virtual void setProgress(float fraction) = 0;
    virtual void setReturnFocusWidget(ovu::Widget* widget) = 0;
    virtual const std::string& chosenPath() const = 0;
    // The viewer's grid of environments (its events carry the drags and the context menu).
    virtual ovu::Widget* gridWidget() = 0;
};

// The library side panel: three pages and the download reports.
enum class CloudPage { Login, Progress, Library };

class CloudExplorer {
public:
    virtual ~CloudExplorer() = default;
    virtual void showCloudPage(CloudPage page) = 0;
    virtual CloudPage currentCloudPage() const = 0;
    // True when the user cancelled the download.
    virtual bool onCloudDownloadProgress(const CloudEntryPtr& entry, float fraction) = 0;
    // code: the download's run code (0 when ok; why it failed otherwise).
    virtual void onCloudFileDownloaded(const CloudEntryPtr& entry, bool ok, int32_t code = 0) = 0;
    virtual CloudKitViewer* kitViewer() = 0;
};

#pragma once
// The design screen's library side panel: the three cloud pages (sign-in, progress, library),
// its collapse button, and the road from a library item to the scene: open in a new tab, merge
// into the current one, or drop over the canvas. A file not yet on the disk downloads first,
// behind the loading dialog (open, merge) or an hourglass placeholder in the scene (drop).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/core/path.h"
#include "cloud/index/cloud_entry.h"
#include "cloud/ui/cloud_ui_host.h"
#include "model/scene_model.h"
#include "ovu/container.h"
#include "ovu/widgets/pages.h"
#include "view/editor_host.h"

class CloudLibraryPanel;
class LoadingModelDialog;
class DesignScreen;
class SceneEditor;
class SnapKitViewer;
namespace ovu {
class PopupMenuItem;
}

// The placeholder of a dropped item still downloading: a wire box with a fill that rises with
// the download's progress. Shared by every placeholder of the same entry; it remembers the tab
// it was dropped in.
class WaterClockDisplayObject : public PLXRsceneModelDisplayObject {
public:
    // Draws only in the colour pass (useMaterial).
    void draw(SceneModel& node, MeshPool& pool, const Matrix34& model, const Matrix34& view, bool useMaterial,
              CIwMaterial* material, uint32_t mode, int depth) override;
    virtual ~WaterClockDisplayObject() = default;

    float progress = 0.f;
    SceneEditor* editor = nullptr;  // the tab the entry was dropped in
    static constexpr uint32_t kFillColour = 0x80CDB454u;  // red 84, green 180, blue 205, alpha 128
};

// A plain container the layouts may use under the name "FileExplorer".
class FileExplorer : public ovu::Container {
public:
    std::shared_ptr<ovu::Widget> clone() const override;
};

// A cloud entry as the scene editor keeps its document's origin.
class CloudEntryRef : public ICloudEntry {
public:
    explicit CloudEntryRef(CloudEntryPtr e) : entry(std::move(e)) {}
    std::string name() const override { return entry ? entry->displayName : std::string(); }
    CloudEntryPtr entry;
};

// What the explorer asks of the main window's open dispatch (flags as the design screen's
// import: 1 drop, 2 merge with an undo step, 4 group, 8 no wizard) and of the cloud library.
class ExplorerDocuments {
public:
    virtual ~ExplorerDocuments() = default;
    // The entry's local file; empty when missing, and then its download is queued.
    virtual path localFileForEntry(const CloudEntryPtr& entry, bool highPriority) = 0;
    // The library's own copy of a local-only entry, and the cache file of any entry.
    virtual path localCopyPath(const CloudEntry& entry) = 0;
    virtual path cachePathOf(const CloudEntry& entry) = 0;
    virtual bool handlesEntry(const CloudEntry& entry) = 0;
    virtual SceneEditor* currentEditor() = 0;
    // One file into an editor; kindSource names the kind. True on success (or handed to a wizard).
    virtual bool openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kindSource,
                                    uint32_t flags) = 0;
    // The same into a new editor (tab id -2): a tab on success, destroyed on failure.
    virtual bool openInNewEditor(std::unique_ptr<SceneEditor> editor, const std::string& file,
                                 const std::string& kindSource, uint32_t flags) = 0;
    virtual std::unique_ptr<SceneEditor> makeNewEditor() = 0;
    virtual void newDocumentTab() = 0;
    // The editor with that address is still a tab.
    virtual bool isOpenEditor(const SceneEditor* editor) = 0;
    // The text dialog over the design for a font entry.
    virtual void showTextDialog() = 0;
    // The loading dialog (null when the layout has none).
    virtual LoadingModelDialog* loadingDialog() = 0;
};

class LibraryExplorer : public ovu::PagesContainer, public CloudExplorer {
public:
    LibraryExplorer() = default;
    LibraryExplorer(const LibraryExplorer& other);
    ~LibraryExplorer() override;
    std::shared_ptr<ovu::Widget> clone() const override;

    // Binds to the screen: the pages, the viewer in the library page, the expand state from the
    // settings and the handlers.
    void attach(DesignScreen* screen);
    // The same over any open dispatch (tests).
    void attach(DesignScreen* screen, ExplorerDocuments* docs);
    void toggleExpanded();
    void applyExpanded();
    void onLibraryItemActivated();
    void openSelectedEntry(bool merge);
    void openEntry(const CloudEntryPtr& entry, bool merge);
    void onSnapKitMenuItem(const ovu::PopupMenuItem& item);
    // The library page's entry was dropped over the canvas: drop placement of its file, or an
    // hourglass placeholder while it downloads.
    void dropEntry(const CloudEntryPtr& entry);
    // A language change: the library page builds its view again.
    void refreshCloudView();

    // ---- CloudExplorer ----
    void showCloudPage(CloudPage page) override;
    CloudPage currentCloudPage() const override { return page_; }
    bool onCloudDownloadProgress(const CloudEntryPtr& entry, float fraction) override;
    void onCloudFileDownloaded(const CloudEntryPtr& entry, bool success, int32_t code = 0) override;
    CloudKitViewer* kitViewer() override;

    DesignScreen* screen = nullptr;
    ExplorerDocuments* documents = nullptr;
    ovu::Widget *expandButton = nullptr, *openIcon = nullptr, *closeIcon = nullptr;
    bool expanded = true;
    CloudLibraryPanel* libraryPanel = nullptr;
    SnapKitViewer* viewer = nullptr;
    CloudEntryPtr openingEntry;
    bool openingMerge = false;
    std::map<std::string, std::weak_ptr<WaterClockDisplayObject>> dropPlaceholders;

private:
    bool dragInProgress() const;
    std::string chosenKitPath() const;
    void openKitPiece(const std::string& file, bool drag);
    void resolvePlaceholders(const CloudEntryPtr& entry, WaterClockDisplayObject& clock, bool success);
    CloudPage page_ = CloudPage::Login;
    std::unique_ptr<ExplorerDocuments> ownDocuments_;
};

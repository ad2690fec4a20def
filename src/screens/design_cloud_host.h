#pragma once
// The design screen's side of the cloud panels: the main window they ask for widgets, menus,
// settings, drags, uploads and fonts; the library side panel's page switches and download
// reports go on to the library explorer.
#include <memory>
#include <string>

#include "cloud/ui/cloud_ui_host.h"

class DesignScreen;
class KVQCloudMan;

class DesignCloudHost : public CloudMainWindow, public CloudExplorer {
public:
    explicit DesignCloudHost(DesignScreen& screen) : screen_(screen) {}

    // Places the three pages in the library side panel and attaches the panels and the save dialog.
    void attachPanels();
    // The application's cloud listener, after the panels.
    void attachListener(KVQCloudMan& listener);

    std::shared_ptr<ovu::Widget> namedWidget(const std::string& name) override;
    std::shared_ptr<ovu::PopupMenu> namedMenu(const std::string& name) override;
    std::shared_ptr<ovu::Screen> namedWindow(const std::string& name) override;
    ovu::Screen* mainScreen() override;
    CloudService* cloudService() override;
    bool libraryViewAsIcons() override;
    void setLibraryViewAsIcons(bool grid) override;
    bool canvasPlacingDrop() override;
    void beginDrag(const std::shared_ptr<ovu::Widget>& widget, float offsetX, float offsetY) override;
    bool uploadToCloudLibrary(const CloudEntryPtr& folder, const std::string& name, bool asKit,
                              bool selectionOnly) override;
    FontInstaller* fontInstaller() override;
    std::shared_ptr<DownloadFontsCloudTaskGroup> makeFontDownloads(CloudLibrary& library) override;

    void showCloudPage(CloudPage page) override;
    // The side panel's page (the library explorer holds the pages when there is one).
    CloudPage currentCloudPage() const override;
    bool onCloudDownloadProgress(const CloudEntryPtr& entry, float fraction) override;
    void onCloudFileDownloaded(const CloudEntryPtr& entry, bool ok, int32_t code = 0) override;
    CloudKitViewer* kitViewer() override;

private:
    DesignScreen& screen_;
    CloudPage page_ = CloudPage::Login;
    CloudLibrary* fontLibrary_ = nullptr;  // the library the font installer serves
};

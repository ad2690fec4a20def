#pragma once
// A main window over one loaded layout module's tables, with plain answers for the rest: the
// cloud panels' tools, benchmarks and tests use it where no design screen exists.
#include <memory>
#include <string>
#include <vector>

#include "cloud/ui/cloud_ui_host.h"
#include "ovu/reader.h"

class CloudModuleWindow : public CloudMainWindow {
public:
    std::shared_ptr<ovu::Widget> namedWidget(const std::string& name) override;
    std::shared_ptr<ovu::PopupMenu> namedMenu(const std::string& name) override;
    std::shared_ptr<ovu::Screen> namedWindow(const std::string& name) override;
    ovu::Screen* mainScreen() override { return screen.get(); }
    CloudService* cloudService() override { return service; }
    bool libraryViewAsIcons() override { return viewAsIcons; }
    void setLibraryViewAsIcons(bool grid) override { viewAsIcons = grid; }
    bool canvasPlacingDrop() override { return placing; }
    void beginDrag(const std::shared_ptr<ovu::Widget>& w, float, float) override { drags.push_back(w); }
    bool uploadToCloudLibrary(const CloudEntryPtr&, const std::string&, bool, bool) override { return false; }
    FontInstaller* fontInstaller() override { return nullptr; }
    std::shared_ptr<DownloadFontsCloudTaskGroup> makeFontDownloads(CloudLibrary&) override { return nullptr; }

    ovu::ModuleMaps* maps = nullptr;
    std::shared_ptr<ovu::Screen> screen;
    CloudService* service = nullptr;
    bool viewAsIcons = true, placing = false;
    std::vector<std::shared_ptr<ovu::Widget>> drags;
};

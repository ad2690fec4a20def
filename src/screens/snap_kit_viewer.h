#pragma once
// The design-kit browser inside the library page: a progress page while the kit downloads and
// unpacks, then the kit's pieces grouped by folder with thumbnails and a strip of environments.
// It chooses (chosenPath) and raises code 0 on itself; the library explorer opens the choice.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "cloud/ui/cloud_ui_host.h"
#include "ovu/container.h"

namespace zip {
class SnapKitData;
}
namespace ovu {
class ProgressBar;
}

class SnapKitViewer : public ovu::Container, public CloudKitViewer {
public:
    SnapKitViewer() = default;
    SnapKitViewer(const SnapKitViewer& other);
    ~SnapKitViewer() override;
    std::shared_ptr<ovu::Widget> clone() const override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    bool readProperties(ovu::OvuReader& r) override;
    // Polls the import job: the page switches to the pieces on the first frame after it ends.
    void drawContent() override;

    // ---- the library page's calls ----
    void bindLayout() override;
    bool startImport(const std::shared_ptr<zip::SnapKitData>& job);
    bool startImport(const std::string& entryId, const std::string& kitFile, const std::string& kitFolder) override;
    void cancelImport() override;
    void showProgressPanel() override;
    void setProgress(float fraction) override;
    void setReturnFocusWidget(const std::shared_ptr<ovu::Widget>& widget);
    void setReturnFocusWidget(ovu::Widget* widget) override;
    const std::string& chosenPath() const override { return chosenText_; }
    // The selected piece: what the library page drags and pops its menu on.
    ovu::Widget* gridWidget() override { return selectedItem; }

    // ---- choosing ----
    void selectPiece(ovu::Widget* piece);
    void onEnvironmentChosen(ovu::Widget* item);
    bool onKeyDown(int32_t key);
    // Rows (Down, Up), pieces (Right, Left) or folders (Page Down, Page Up).
    enum class Move { Rows, Pieces, Folders };
    void moveSelection(bool forward, Move by);
    void raiseChosen();
    // The kit's pieces and environments as widgets (the job must be done).
    void populate();
    // The same after a path error: the view is emptied, nothing else happens.
    void populateSafely();
    const path& chosen() const { return chosenPath_; }
    // Each folder's grid as high as its wrapped rows (once the viewer has a width).
    void fitFolderHeights();

    // A name from a kit as one path component: not empty, not "." or "..", no separator, no
    // control character.
    static bool isPlainName(const std::string& name);

    std::weak_ptr<ovu::Widget> returnFocusWidget;
    ovu::Widget* selectedItem = nullptr;
    std::vector<std::shared_ptr<ovu::Widget>> items;
    ovu::Container* progressPanel = nullptr;
    ovu::ProgressBar* progressBar = nullptr;
    ovu::Container* foldersContainer = nullptr;
    ovu::Container* environmentsFolder = nullptr;
    ovu::Container* scrollPanel = nullptr;
    // "emptyKit": the line shown in place of the pieces of a kit that has none, with a way back.
    ovu::Container* emptyKitPanel = nullptr;
    std::shared_ptr<ovu::Widget> gridItemTemplate, listItemTemplate, selectedItemStyle, snapKitsEnvironmentTemplate,
        snapKitsFolderCaptionTemplate, snapKitsFolderTemplate;
    std::shared_ptr<zip::SnapKitData> importJob;

private:
    void setChosen(const path& p);
    void showPieces(bool done);
    path chosenPath_;
    std::string chosenText_;
    std::shared_ptr<ovu::Widget> emptyEnvironment_;
};

// Design kits open in the snap-kit viewer of the library side panel.
#include <SDL.h>

#include "cloud_panel_fixture.h"

namespace cuitest {
namespace {

// Puts a recorder in place of the kit viewer and checks how the library panel drives it: opening a
// kit starts an import, download progress is passed on, and opening a folder cancels the viewer.
// The recorder logs its main calls in order in one list and keeps the last arguments, so a test
// can compare both the calls and their sequence. The same object is given to the panel and to the
// explorer double. Tests clear the list between steps to see just what the next step causes.
class RecordingKitViewer : public CloudKitViewer {
public:
    void bindLayout() override { calls.push_back("bind"); }
    bool startImport(const std::string& id, const std::string& file, const std::string& folder) override {
        calls.push_back("import " + id);
        lastFile = file;
        lastFolder = folder;
        return importable;
    }
    void cancelImport() override { calls.push_back("cancel"); }
    void showProgressPanel() override { calls.push_back("progress panel"); }
    void setProgress(float f) override { progress = f; }
    void setReturnFocusWidget(ovu::Widget* w) override { returnTo = w; }
    const std::string& chosenPath() const override { return chosen; }
    ovu::Widget* gridWidget() override { return grid.get(); }
    std::vector<std::string> calls;
    // The file name at the end of this path, Workshop.kve, is what the context menu's texts are
    // expected to contain.
    std::string lastFile, lastFolder, chosen = "/cache/kits/8001/Workshop.kve";
    // False makes startImport report that the kit cannot be imported yet, which sends the panel on
    // to request a download.
    bool importable = false;
    float progress = -1;
    // Starts as a made-up non-null pointer, so a later null can be told from no call at all. It is
    // just compared, and must not be dereferenced.
    ovu::Widget* returnTo = reinterpret_cast<ovu::Widget*>(1);
    std::shared_ptr<ovu::Widget> grid = std::make_shared<ovu::Widget>();
};

class SnapKitTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        p->kitViewer = &viewer;
        explorer_.viewer = &viewer;
        // The kit goes in before the folder is opened, so the view lists it. It is the only entry
        // of the new folder, hence select(0) in the test, and layOut makes the item widget that
        // the press needs.
        kit = addFile(library, "Workshop.kvz");
        p->openFolder(library);
        layOut(460, 300);
    }
    RecordingKitViewer viewer;
    CloudEntryPtr kit;
};

TEST_F(SnapKitTest, AKitOpensInTheViewerAndIsDownloadedWhenMissing) {
    select(0);
    EXPECT_TRUE(p->onKeyDown(SDLK_RETURN, 0));
    EXPECT_EQ(p->snapKitEntry, kit);
    EXPECT_EQ(p->snapKitViewerWidget->visibility, ovu::Visible);
    EXPECT_EQ(p->scrollPanel->visibility, ovu::Collapsed);
    EXPECT_EQ(p->searchButton->visibility, ovu::Hidden);
    // The order counts: the import is tried first, and the progress panel comes up only after it
    // has returned false.
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"import " + kit->id, "progress panel"}));
    EXPECT_EQ(viewer.lastFolder, (path(service_->kitCacheFolder()) / path(kit->id)).toString());
    EXPECT_TRUE(kit->hasFlag(CloudEntryFlags::DownloadRequested));
    EXPECT_EQ(viewer.returnTo, p->dataView);  // Backspace in the viewer comes back to the view
    EXPECT_EQ(crumbTexts().back(), "Workshop");
    ASSERT_EQ(p->snapKits->count(kit->id), 1u);

    p->showEntryProgress(kit, 0.3f);
    EXPECT_FLOAT_EQ(viewer.progress, 0.3f);
    viewer.calls.clear();
    // Once the download is in, the import is tried again. The list was cleared just before, so
    // exactly one new call is expected and no second progress panel.
    p->openDownloadedKit(kit);
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"import " + kit->id}));

    // Opening a folder closes the viewer.
    viewer.calls.clear();
    p->openFolder(library);
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(p->snapKitEntry, nullptr);
    EXPECT_EQ(p->snapKitViewerWidget->visibility, ovu::Collapsed);
    EXPECT_EQ(p->scrollPanel->visibility, ovu::Visible);
    EXPECT_EQ(p->searchButton->visibility, ovu::Visible);
}

TEST_F(SnapKitTest, TheViewersChoiceAndContextMenuGoThroughThePanel) {
    int chosen = 0;
    p->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &chosen);
    ovu::Event pick(ovu::code::Activate);
    // An Activate sent to the viewer's widget must come out as the panel's own Activate, with
    // currentPath() giving the file chosen in the viewer.
    p->snapKitViewerWidget->dispatchEvent(&pick, 1);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(p->currentPath(), viewer.chosen);

    p->onSnapKitRelease(viewer.grid.get(), 4, 10, 10);  // the grid was not pressed: no menu
    EXPECT_NE(p->snapKitMenu->findItem("open_file")->text, ui_->translations().format1("explorer.open_file", "Workshop.kve"));
    // The menu is filled only when the release follows a press taken by the grid, so the same call
    // that left the texts alone above now sets them.
    ui_->pressed = viewer.grid;
    p->onSnapKitRelease(viewer.grid.get(), 4, 10, 10);
    EXPECT_EQ(p->snapKitMenu->findItem("open_file")->text, ui_->translations().format1("explorer.open_file", "Workshop.kve"));
    EXPECT_EQ(p->snapKitMenu->findItem("merge_file")->text, ui_->translations().format1("explorer.merge_file", "Workshop.kve"));
    // A move over the pressed grid drags the chosen environment at once, without a distance.
    p->onSnapKitMove(true, 50, 50);
    ASSERT_EQ(main_.drags.size(), 1u);
    EXPECT_EQ(main_.drags[0], viewer.grid);
    ui_->pressed.reset();
    // With no pressed widget the move must start nothing, so the count stays at the one drag made
    // before.
    p->onSnapKitMove(true, 60, 60);
    EXPECT_EQ(main_.drags.size(), 1u);
}

}  // namespace
}  // namespace cuitest

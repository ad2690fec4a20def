// The library side panel on the design screen: its pages, its expand state, and the road from a
// library item to the scene (open, merge, drop with an hourglass), over a recording open dispatch.
#include <GL/glew.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/index/cloud_entry.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_task.h"
#include "cloud/ui/cloud_data_view.h"
#include "cloud/ui/kvq_cloud_man.h"
#include "cloud/ui/cloud_library_panel.h"
#include "design_screen_fixture.h"
#include "formats/archive/snap_kit.h"
#include "formats/document/kvq_document.h"
#include "model/geometry.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "ovu/menu.h"
#include "ovu/widgets/progress_overlays.h"
#include "screens/import_wizards.h"
#include "screens/design_cloud_host.h"
#include "screens/library_explorer.h"
#include "screens/snap_kit_viewer.h"
#include "temp_xdg.h"
#include "view/scene_editor.h"

namespace {

// One recorded import into an existing scene. The editor is kept as a bare address, so a test can
// tell which tab received the file by comparing pointers; the record owns nothing and does not
// keep the tab alive.
struct OpenCall {
    SceneEditor* editor;
    std::string file, kind;
    uint32_t flags;
};

// One recorded request for a new tab. The document's name, origin and cloud id are copied out as
// plain values because the editor itself is moved into the screen's tabs right after the call is
// logged.
struct NewEditorCall {
    std::string documentPath;
    int32_t origin;
    std::string file, kind;
    uint32_t flags;
    std::string cloudItem;
};

// Stands between the explorer and the program: file lookups are answered from the present map and
// imports are faked, while tabs and editors are the real ones of the design screen. The tests
// steer it through present and importWorks, and read back what the explorer asked for from the
// lists and counters.
class RecordingDocuments : public ExplorerDocuments {
public:
    explicit RecordingDocuments(DesignScreen& s) : screen(s) {}
    // An entry counts as being on the disk when its id is a key of present; otherwise the empty
    // path says it has to be downloaded first. The question is logged before the lookup, so misses
    // are recorded too: asking for d1 with high set adds "d1 urgent".
    path localFileForEntry(const CloudEntryPtr& e, bool high) override {
        asked.push_back(e->id + (high ? " urgent" : ""));
        auto it = present.find(e->id);
        return it == present.end() ? path() : path(it->second);
    }
    // This folder differs from the one cachePathOf answers with, so the recorded file name alone
    // shows which of the two the explorer took: "/library/own/e3" against "/cache/e3".
    path localCopyPath(const CloudEntry& e) override { return path("/library/own/" + e.id); }
    path cachePathOf(const CloudEntry& e) override { return path("/cache/" + e.id); }
    // Refuses a name holding ".xyz" at any position, with case respected. That gives the tests a
    // kind of file the program does not open, "notes.xyz", while every other name is accepted.
    bool handlesEntry(const CloudEntry& e) override { return e.displayName.find(".xyz") == std::string::npos; }
    SceneEditor* currentEditor() override { return screen.canvas->currentEditor(); }
    // Logs the call before looking at importWorks, so an import that fails is still counted. A
    // successful one appends exactly one model, without a display object, so placeholders() does
    // not mistake it for an hourglass and the model count shows how many imports ran.
    bool openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kind,
                            uint32_t flags) override {
        calls.push_back({&editor, file, kind, flags});
        if (!importWorks) return false;
        SceneModel made;
        // A box 10 units on each side, centred on x and z and standing on y = 0.
        made.modelBox.min = {-5, 0, -5};
        made.modelBox.max = {5, 10, 5};
        editor.scene.models.push_back(made);
        return true;
    }
    // Takes over the editor. The log entry has to be written first: on success the editor is moved
    // away into a tab, and on failure it is destroyed with the parameter when the call returns, so
    // no tab appears.
    bool openInNewEditor(std::unique_ptr<SceneEditor> editor, const std::string& file, const std::string& kind,
                         uint32_t flags) override {
        // The cast gives null both for an editor without a cloud item and for an item of another
        // type. Either way the recorded cloud id ends up empty instead of a null pointer being
        // read.
        auto* item = dynamic_cast<CloudEntryRef*>(editor->cloudItem.get());
        newEditors.push_back({editor->documentPath.toString(), editor->documentOrigin, file, kind, flags,
                              item && item->entry ? item->entry->id : std::string()});
        if (importWorks) addEditorAsTab(screen, std::move(editor));
        return importWorks;
    }
    std::unique_ptr<SceneEditor> makeNewEditor() override { return makeNewSceneEditor(screen); }
    void newDocumentTab() override {
        screen.canvas->addScene(nullptr);
        ++newTabs;
    }
    // Compares addresses and does not look inside the editor asked about, so the question may also
    // be put for a tab that has been closed and freed.
    bool isOpenEditor(const SceneEditor* editor) override {
        for (const auto& e : screen.canvas->sceneEditors())
            if (e.get() == editor) return true;
        return false;
    }
    void showTextDialog() override { ++textDialogs; }
    // Null when the screen has no loading dialog or has one of another type; a test that works
    // with the dialog at length asserts on it first.
    LoadingModelDialog* loadingDialog() override {
        return dynamic_cast<LoadingModelDialog*>(screen.loadingModelDialog.get());
    }

    DesignScreen& screen;
    // Maps an entry's id to the path handed out for it. The paths need not exist, since the
    // recorder itself opens no file.
    std::map<std::string, std::string> present;
    std::vector<std::string> asked;
    std::vector<OpenCall> calls;
    std::vector<NewEditorCall> newEditors;
    // The result of both import calls. Setting it to false plays an import that fails after the
    // file was found.
    bool importWorks = true;
    int newTabs = 0, textDialogs = 0;
};

// A user's file entry that belongs to no library or index. The id is what the recorder looks up,
// and the name's ending is what decides how the explorer treats it, as with .stl, .KVQ or .ttf.
CloudEntryPtr fileEntry(const std::string& id, const std::string& name) {
    auto e = std::make_shared<CloudFileEntry>();
    e->id = id;
    e->displayName = name;
    e->kind = UserFile;
    return e;
}

// Builds the design screen and swaps the explorer's dispatch for the recorder. The tests then call
// the explorer's entry points directly, including the download callbacks, so a download moves on
// or ends exactly when a test says so.
class ExplorerTest : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A fatal assertion or a skip inside the base SetUp just returns from that function, so it
        // has to be asked about here before the screen is built on top of it.
        if (HasFatalFailure() || IsSkipped()) return;
        build();
        explorer = screen_->libraryExplorer;
        ASSERT_NE(explorer, nullptr);
        docs = std::make_unique<RecordingDocuments>(*screen_);
        // The explorer holds a plain pointer and does not own the recorder. TearDown cuts this
        // link before the screen is torn down, while docs itself is freed later, together with the
        // fixture.
        explorer->documents = docs.get();
        panel = explorer->libraryPanel;
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        // The shown screen's explorer: a test that builds the screen again leaves the one SetUp
        // found freed.
        if (screen_ && screen_->libraryExplorer) screen_->libraryExplorer->documents = nullptr;
        DesignScreenGl::TearDown();
    }
    // Looks up the current tab anew at each call. A test that switches tabs has to keep its own
    // reference to the earlier editor, because the same expression names another one afterwards.
    SceneEditor& editor() { return *screen_->canvas->currentEditor(); }
    // Finds the hourglasses by the type of their display object and returns their indexes in
    // rising order, so the older of two drops comes first. Models marked as deleted are included,
    // and the indexes hold only until models are added or removed before them.
    std::vector<size_t> placeholders(SceneEditor& e) {
        std::vector<size_t> at;
        for (size_t i = 0; i < e.scene.models.size(); ++i)
            if (dynamic_cast<WaterClockDisplayObject*>(e.scene.models[i].displayObject.get())) at.push_back(i);
        return at;
    }
    // Two drops of the same missing entry, the second 30 mm to the right of the first.
    void dropTwice(const CloudEntryPtr& entry) {
        // A drop of a missing entry appends its hourglass, so back() is the one just made. Each
        // has to be moved before the next drop, while it is still the last; the two places then
        // tell which import replaced which hourglass.
        explorer->dropEntry(entry);
        editor().scene.models.back().localTransform.setTranslation({-15, 0, 0});
        explorer->dropEntry(entry);
        editor().scene.models.back().localTransform.setTranslation({15, 0, 0});
    }

    LibraryExplorer* explorer = nullptr;
    CloudLibraryPanel* panel = nullptr;
    std::unique_ptr<RecordingDocuments> docs;
};

TEST_F(ExplorerTest, AttachShowsTheSignInPageAndPlacesTheKitViewerInTheLibraryPage) {
    ASSERT_NE(explorer->getCurrentPage(), nullptr);
    EXPECT_EQ(explorer->getCurrentPage()->id, "cloudLogin");
    EXPECT_EQ(explorer->currentCloudPage(), CloudPage::Login);
    auto viewer = panel->getChild("snapKitViewer");
    ASSERT_NE(viewer, nullptr);
    // The viewer is both a widget and a CloudKitViewer, and with several bases the address may
    // differ by base. Each side is therefore brought to the same base type before the pointers are
    // compared.
    EXPECT_EQ(viewer.get(), static_cast<ovu::Widget*>(explorer->viewer));
    EXPECT_EQ(panel->kitViewer, static_cast<CloudKitViewer*>(explorer->viewer));
    // The listener's page switches reach the panel's pages.
    screen_->cloudHost->showCloudPage(CloudPage::Library);
    EXPECT_EQ(explorer->getCurrentPage()->id, "cloudLibrary");
    EXPECT_EQ(screen_->cloudHost->kitViewer(), static_cast<CloudKitViewer*>(explorer->viewer));
}

TEST_F(ExplorerTest, TheExpandedStateComesFromTheSettingsAndTheButtonTogglesAndStoresIt) {
    EXPECT_TRUE(explorer->expanded);
    EXPECT_EQ(explorer->visibility, ovu::Visible);
    EXPECT_EQ(explorer->closeIcon->visibility, ovu::Visible);
    EXPECT_EQ(explorer->openIcon->visibility, ovu::Collapsed);
    // A release alone is sent here, with no press before it, so the widget that was pressed is
    // filled in by hand. It is cleared again afterwards to keep it from leaking into later events.
    ovu::UIManager::instance()->pressed = screen_->namedWidgets["expandLibraryExplorerCloseIcon"];
    ovu::TouchEvent release(ovu::code::Release);
    explorer->expandButton->dispatchEvent(&release, 1);
    ovu::UIManager::instance()->pressed.reset();
    EXPECT_FALSE(explorer->expanded);
    EXPECT_EQ(explorer->visibility, ovu::Collapsed);
    EXPECT_EQ(explorer->openIcon->visibility, ovu::Visible);
    EXPECT_FALSE(settings_->libraryPanelExpanded);

    // A new main window starts collapsed from the stored setting.
    AppSettings reread(path(xdg_->stateHome()), path(xdg_->dataHome()));
    // A second settings object reads the same folders, which proves that the toggle reached the
    // disk and did not just change the settings held in memory.
    reread.loadUserSettings();
    EXPECT_FALSE(reread.libraryPanelExpanded);
    explorer = nullptr;  // the closed screen's
    panel = nullptr;
    ovu::UIManager::instance()->closeScreen(screen_);
    screen_.reset();
    cache_.clear();
    DesignScreen& again = build();
    EXPECT_FALSE(again.libraryExplorer->expanded);
    EXPECT_EQ(again.libraryExplorer->visibility, ovu::Collapsed);
    // Toggling back on the rebuilt screen also covers the way up from a collapsed start: the
    // stored setting goes from false to true and the close icon returns.
    again.libraryExplorer->toggleExpanded();
    EXPECT_TRUE(settings_->libraryPanelExpanded);
    EXPECT_EQ(again.libraryExplorer->closeIcon->visibility, ovu::Visible);
}

TEST_F(ExplorerTest, TwoDropsOfAMissingEntryShareOneHourglassAndEachTurnsIntoItsOwnImport) {
    auto entry = fileEntry("d1", "bracket.stl");
    const size_t before = editor().scene.models.size();
    dropTwice(entry);
    auto at = placeholders(editor());
    ASSERT_EQ(at.size(), 2u);
    // Both models point to one display object, which is why a single progress report is enough to
    // move both hourglasses.
    EXPECT_EQ(editor().scene.models[at[0]].displayObject, editor().scene.models[at[1]].displayObject);
    EXPECT_TRUE(editor().dropPlacementActive);
    EXPECT_EQ(docs->asked, (std::vector<std::string>{"d1 urgent", "d1 urgent"}));

    // The returned value tells the download whether to stop: false lets it go on, and true passes
    // on a cancel, as the loading dialog's test shows.
    EXPECT_FALSE(explorer->onCloudDownloadProgress(entry, 0.5f));
    auto* clock = static_cast<WaterClockDisplayObject*>(editor().scene.models[at[0]].displayObject.get());
    EXPECT_FLOAT_EQ(clock->progress, 0.5f);

    explorer->onCloudFileDownloaded(entry, true);
    EXPECT_TRUE(placeholders(editor()).empty());
    // Each hourglass is replaced, not joined by a second model. With n models at the start there
    // are n + 2 after the drops and still n + 2 after both imports.
    ASSERT_EQ(editor().scene.models.size(), before + 2);
    ASSERT_EQ(docs->calls.size(), 2u);
    for (const auto& c : docs->calls) {
        EXPECT_EQ(c.file, "/cache/d1");
        EXPECT_EQ(c.kind, "bracket.stl");
        // An import that ends a download carries 14, while a drop of a file already on the disk
        // carries 3. The two roads can be told apart by this number.
        EXPECT_EQ(c.flags, 14u);
    }
    // The fake import makes its model without a transform, so -15 and 15 can only have come from
    // the hourglasses. The order of the indexes is kept as well.
    EXPECT_FLOAT_EQ(editor().scene.models[before].localTransform.translation().x, -15.f);
    EXPECT_FLOAT_EQ(editor().scene.models[before + 1].localTransform.translation().x, 15.f);
    EXPECT_TRUE(editor().scene.models[before].selected && editor().scene.models[before + 1].selected);
    EXPECT_TRUE(explorer->dropPlaceholders.empty());
}

TEST_F(ExplorerTest, AFailedDownloadRemovesEveryPlaceholderOfTheEntry) {
    auto entry = fileEntry("d2", "bracket.stl");
    const size_t before = editor().scene.models.size();
    dropTwice(entry);
    // One failure report clears both hourglasses, taking the count from before + 2 back to before,
    // and no import is tried.
    explorer->onCloudFileDownloaded(entry, false);
    EXPECT_EQ(editor().scene.models.size(), before);
    EXPECT_TRUE(docs->calls.empty());
}

TEST_F(ExplorerTest, PlaceholdersAreResolvedInTheirOwnTabAndAClosedTabImportsNothing) {
    auto entry = fileEntry("d3", "bracket.stl");
    SceneEditor& first = editor();
    dropTwice(entry);
    screen_->canvas->addScene(nullptr);  // the user switches to another tab meanwhile
    SceneEditor& second = editor();
    ASSERT_NE(&first, &second);
    // Taken before the download ends, so that any model landing in the tab the user is looking at,
    // instead of the one dropped into, would change the count.
    const size_t secondModels = second.scene.models.size();
    explorer->onCloudFileDownloaded(entry, true);
    EXPECT_TRUE(placeholders(first).empty());
    EXPECT_EQ(docs->calls.size(), 2u);
    for (const auto& c : docs->calls) EXPECT_EQ(c.editor, &first);
    EXPECT_EQ(second.scene.models.size(), secondModels);

    // A tab closed during the download: nothing is imported anywhere.
    docs->calls.clear();
    auto other = fileEntry("d4", "clip.stl");
    explorer->dropEntry(other);
    // The id is copied because the second reference dangles once closeScene has freed the tab. The
    // first tab is selected before the close, so the canvas still has a current editor.
    const int16_t tab = second.tabId;
    screen_->canvas->selectScene(first.tabId);
    ASSERT_TRUE(screen_->canvas->closeScene(tab));
    explorer->onCloudFileDownloaded(other, true);
    EXPECT_TRUE(docs->calls.empty());
}

// Two drops make before + 2 models, and the one at x = -15 is then marked deleted. When the
// download ends, that hourglass goes without an import and the other becomes a model, which leaves
// before + 1 with the model at x = 15 last.
TEST_F(ExplorerTest, ADeletedPlaceholderGoesWithoutAnImport) {
    auto entry = fileEntry("d5", "bracket.stl");
    const size_t before = editor().scene.models.size();
    dropTwice(entry);
    auto at = placeholders(editor());
    ASSERT_EQ(at.size(), 2u);
    editor().scene.models[at[0]].deleted = true;  // deleting only marks the model
    explorer->onCloudFileDownloaded(entry, true);
    EXPECT_EQ(docs->calls.size(), 1u);
    EXPECT_EQ(editor().scene.models.size(), before + 1);
    EXPECT_FLOAT_EQ(editor().scene.models.back().localTransform.translation().x, 15.f);
    for (const auto& m : editor().scene.models) EXPECT_FALSE(m.deleted && m.displayObject);
}

TEST_F(ExplorerTest, AnEntryOnTheDiskDropsAtOnceAndAFailedImportStartsNoPlacement) {
    auto entry = fileEntry("d6", "bracket.stl");
    docs->present["d6"] = "/cache/d6";
    explorer->dropEntry(entry);
    ASSERT_EQ(docs->calls.size(), 1u);
    EXPECT_EQ(docs->calls[0].flags, 3u);
    EXPECT_TRUE(editor().dropPlacementActive);
    // Cleared by hand so that the check after the failed import sees what that import did, not
    // what the first drop left behind.
    editor().dropPlacementActive = false;
    docs->importWorks = false;
    explorer->dropEntry(entry);
    EXPECT_FALSE(editor().dropPlacementActive);
    EXPECT_TRUE(placeholders(editor()).empty());
}

// Opens three kinds of entry in turn, each of them present on the disk, and reads from the
// recorder what document each new tab became.
TEST_F(ExplorerTest, OpeningNamesTheNewDocumentByTheEntryAndItsOrigin) {
    auto plain = fileEntry("e1", "bracket.stl");
    auto design = fileEntry("e2", "Holder.KVQ");
    auto local = fileEntry("e3", "mine.stl");
    // With this property set the explorer takes the file from localCopyPath. That is why e3 is
    // expected under "/library/own" although present offers "/cache/e3" for it.
    local->setProperty("_loc", "1");
    for (const auto& e : {plain, design, local}) docs->present[e->id] = "/cache/" + e->id;
    const size_t tabs = screen_->canvas->sceneEditors().size();
    for (const auto& e : {plain, design, local}) {
        panel->currentEntry = e;
        explorer->openSelectedEntry(false);
    }
    ASSERT_EQ(docs->newEditors.size(), 3u);
    // The ending is swapped for the program's own, so bracket.stl becomes bracket.kvq: the
    // imported mesh does not name the document after its source file.
    EXPECT_EQ(docs->newEditors[0].documentPath, "bracket.kvq");
    EXPECT_EQ(docs->newEditors[0].origin, 0);
    EXPECT_EQ(docs->newEditors[0].file, "/cache/e1");
    EXPECT_EQ(docs->newEditors[0].flags, 0u);
    // The ending is matched whatever its case: Holder.KVQ counts as a design, gets origin 2 and
    // stays tied to its cloud entry, while the mesh before it had origin 0.
    EXPECT_EQ(docs->newEditors[1].origin, 2);
    EXPECT_EQ(docs->newEditors[1].cloudItem, "e2");
    EXPECT_EQ(docs->newEditors[2].file, "/library/own/e3");
    EXPECT_EQ(screen_->canvas->sceneEditors().size(), tabs + 3);

    // Merging goes into the current tab with flags 2.
    panel->currentEntry = plain;
    explorer->openSelectedEntry(true);
    ASSERT_EQ(docs->calls.size(), 1u);
    EXPECT_EQ(docs->calls[0].flags, 2u);
    EXPECT_EQ(docs->calls[0].editor, &editor());
}

TEST_F(ExplorerTest, FontsOpenTheTextDialogAndUnsupportedKindsAreRefused) {
    ScriptedMessageBoxes boxes;
    auto font = fileEntry("f1", "Rounded.ttf");
    docs->present["f1"] = "/cache/f1";
    panel->currentEntry = font;
    // Merging a font into a scene shows no text dialog; opening it does. Both calls look for the
    // file, which accounts for the two questions counted at the end.
    explorer->openSelectedEntry(true);
    EXPECT_EQ(docs->textDialogs, 0);
    explorer->openSelectedEntry(false);
    EXPECT_EQ(docs->textDialogs, 1);
    // The static casts only restate the pointer's type. The dynamic cast back from ICloudEntry
    // checks what the object really is, so entry is read only from a real CloudEntryRef.
    auto* pending = dynamic_cast<CloudEntryRef*>(static_cast<ICloudEntry*>(
        std::static_pointer_cast<CloudEntryRef>(editor().textToolFont).get()));
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->entry, font);
    EXPECT_TRUE(docs->calls.empty() && docs->newEditors.empty());

    boxes.expectBox(0);
    panel->currentEntry = fileEntry("x1", "notes.xyz");
    explorer->openSelectedEntry(false);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    // The message names the design it is about.
    const std::string notSupported = ovu::UIManager::instance()->translations().translate("msgFileNotSupported");
    EXPECT_EQ(shown[0].message, SceneEditor::aboutFile("notes.xyz", notSupported));
    EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);
    EXPECT_TRUE(docs->asked.size() == 2u);  // only the font was looked for
}

// Runs one opening that is cancelled and one merge that succeeds, through the same dialog. While
// the file is on its way the explorer remembers the entry in openingEntry; the end of the download
// closes the dialog and clears it, whatever the result.
TEST_F(ExplorerTest, AMissingFileOpensBehindTheLoadingDialogWhichPassesTheCancelOn) {
    auto* dialog = docs->loadingDialog();
    ASSERT_NE(dialog, nullptr);
    auto entry = fileEntry("m1", "bracket.stl");
    panel->currentEntry = entry;
    explorer->openSelectedEntry(false);
    EXPECT_EQ(explorer->openingEntry, entry);
    EXPECT_TRUE(dialog->shown);
    EXPECT_FALSE(explorer->onCloudDownloadProgress(entry, 0.3f));
    dialog->cancel();  // the dialog's Cancel only marks it
    EXPECT_TRUE(dialog->shown);
    // The dialog stays up after Cancel until the download itself ends. The next progress report is
    // where the mark is noticed and handed on as true.
    EXPECT_TRUE(explorer->onCloudDownloadProgress(entry, 0.4f));
    explorer->onCloudFileDownloaded(entry, false);
    EXPECT_FALSE(dialog->shown);
    EXPECT_EQ(explorer->openingEntry, nullptr);
    EXPECT_TRUE(docs->newEditors.empty());

    explorer->openSelectedEntry(true);
    EXPECT_TRUE(dialog->shown);
    // The earlier cancel must not stick to the dialog: the second request starts afresh, and its
    // progress reports let the download go on.
    EXPECT_FALSE(explorer->onCloudDownloadProgress(entry, 0.9f));
    explorer->onCloudFileDownloaded(entry, true);
    EXPECT_FALSE(dialog->shown);
    ASSERT_EQ(docs->calls.size(), 1u);
    // The choice between merging and opening is made before the download and has to survive it; 2
    // is the value of a merge.
    EXPECT_EQ(docs->calls[0].flags, 2u);
}

// Opening a design whose download fails tells the user why, in one box; a cancelled one says
// nothing and a good one opens.
TEST_F(ExplorerTest, AFailedDownloadOfADesignBeingOpenedIsShownWithItsCause) {
    ScriptedMessageBoxes boxes;
    auto entry = fileEntry("m2", "bracket.kvq");
    const auto& tr = ovu::UIManager::instance()->translations();
    // Pairs each error code with the text the user is to see. The first two codes share one text,
    // so the table has six rows but five different messages.
    const struct {
        int32_t code;
        const char* key;
    } causes[] = {{CloudTransportFailure, "msgDownloadFailed"},   {CloudUnexpectedReply, "msgDownloadFailed"},
                  {TaskDamagedDownload, "msgDownloadDamaged"},    {CloudLocalWriteFailure, "msgDownloadNoSpace"},
                  {CloudLocalReadOnly, "msgDownloadReadOnly"},    {CloudLocalIoError, "msgDownloadDiskError"}};
    for (const auto& c : causes) {
        SCOPED_TRACE(c.key);
        // The boxes add up over the rounds, so each round counts from where the last one stopped
        // and expects exactly one more.
        const size_t before = boxes.shown().size();
        boxes.expectBox(0);
        panel->currentEntry = entry;
        explorer->openSelectedEntry(false);
        ASSERT_EQ(explorer->openingEntry, entry);
        explorer->onCloudFileDownloaded(entry, false, c.code);
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().message, tr.format1(c.key, "bracket.kvq"));
        EXPECT_NE(shown.back().message.find("bracket.kvq"), std::string::npos);
        EXPECT_EQ(shown.back().icon, platform::MessageBoxIcon::Warning);
        EXPECT_FALSE(docs->loadingDialog()->shown);
    }
    // The texts differ by cause.
    EXPECT_NE(tr.format1("msgDownloadNoSpace", "x"), tr.format1("msgDownloadReadOnly", "x"));
    // Counted again after the loop. The two cancelled downloads and the good one must leave the
    // number as it is, and the kit's failure further down must raise it by one.
    const size_t before = boxes.shown().size();
    explorer->openSelectedEntry(false);
    explorer->onCloudFileDownloaded(entry, false, CloudCancelled);
    explorer->openSelectedEntry(false);
    // Cancelled through the dialog while the download reports a transport failure. The user's
    // cancel wins over the code, so no box appears.
    docs->loadingDialog()->cancel();
    explorer->onCloudFileDownloaded(entry, false, CloudTransportFailure);
    EXPECT_EQ(boxes.shown().size(), before) << "a cancelled download is no failure to tell";
    explorer->openSelectedEntry(false);
    explorer->onCloudFileDownloaded(entry, true, 0);
    EXPECT_EQ(boxes.shown().size(), before);
    EXPECT_EQ(docs->newEditors.size(), 1u);

    // A kit opened in the panel's kit viewer whose download failed is told the same way.
    auto kit = fileEntry("k1", "Parts.kvz");
    // Nothing was opened through openSelectedEntry here: the explorer knows the kit from the
    // panel's snapKitEntry, so openingEntry plays no part.
    panel->snapKitEntry = kit;
    boxes.expectBox(0);
    explorer->onCloudFileDownloaded(kit, false, CloudLocalReadOnly);
    ASSERT_EQ(boxes.shown().size(), before + 1);
    EXPECT_EQ(boxes.shown().back().message, tr.format1("msgDownloadReadOnly", "Parts.kvz"));
    explorer->onCloudFileDownloaded(kit, false, CloudCancelled);
    EXPECT_EQ(boxes.shown().size(), before + 1);
    panel->snapKitEntry.reset();
}

TEST_F(ExplorerTest, KitChoicesSetOrRemoveTheBackgroundAndMergeOrOpenPieces) {
    TempDir kit;
    SceneEditor& e = editor();
    kvq::KvqDocumentContext ctx;
    ASSERT_TRUE(path(kit.file("_environ")).mkdirp());
    // "Empty.kve" is a file of its own on this system; only the exact "empty" means none.
    ASSERT_TRUE(kvq::saveKvqDocumentToFile(ctx, kit.file("_environ/Empty.kve"), MeshPool::instance(), e.scene, "",
                                           false, ""));
    // The kit's listing is filled in by hand and marked as listed, so the viewer can be populated
    // without unpacking an archive. The piece "cube" in the unnamed folder stands for cube.kvq
    // directly under the kit's path.
    auto job = std::make_shared<zip::SnapKitData>("k1", "", kit.path());
    job->environmentFolder = "_environ";
    job->environments = {"Empty"};
    job->folders = {{"", {"cube"}}};
    job->state = zip::SnapKitData::kListed;
    SnapKitViewer* viewer = explorer->viewer;
    ASSERT_NE(viewer, nullptr);
    viewer->importJob = job;
    viewer->populate();
    panel->snapKitEntry = fileEntry("k1", "Workshop.kvz");
    const auto& strip = viewer->environmentsFolder->children();
    // One environment gives two items, because the viewer puts its own "empty" choice in front of
    // those the kit brings.
    ASSERT_EQ(strip.size(), 2u);
    ASSERT_EQ(strip[0]->name, "empty");

    viewer->onEnvironmentChosen(strip[1].get());  // through the panel's relay to the explorer
    EXPECT_EQ(viewer->chosenPath(), kit.file("_environ/Empty.kve"));
    EXPECT_TRUE(e.backgroundShown);
    viewer->onEnvironmentChosen(strip[0].get());
    // The choice of no background is this bare lower-case name, while the kit's own Empty.kve
    // carries its full path. Treating the two alike would make the kit's file impossible to
    // choose.
    EXPECT_EQ(viewer->chosenPath(), "empty.kve");
    EXPECT_FALSE(e.backgroundShown);
    EXPECT_TRUE(docs->calls.empty());

    // A piece: activation merges it (flags 2); the kit menu merges or opens it in a new tab.
    viewer->selectPiece(viewer->items.front().get());
    const std::string piece = kit.file("cube.kvq");
    EXPECT_EQ(viewer->chosenPath(), piece);
    viewer->raiseChosen();
    ASSERT_EQ(docs->calls.size(), 1u);
    EXPECT_EQ(docs->calls[0].file, piece);
    EXPECT_EQ(docs->calls[0].kind, piece);
    EXPECT_EQ(docs->calls[0].flags, 2u);
    ovu::PopupMenuItem merge, open;
    merge.name = "merge_file";
    open.name = "open_file";
    explorer->onSnapKitMenuItem(merge);
    EXPECT_EQ(docs->newTabs, 0);
    EXPECT_EQ(docs->calls.back().flags, 2u);
    // Opening first makes a new tab and then imports into it, so the current editor is no longer e
    // when the call is recorded. The flags are 0 here against 2 for the merge before it.
    explorer->onSnapKitMenuItem(open);
    EXPECT_EQ(docs->newTabs, 1);
    EXPECT_EQ(docs->calls.back().flags, 0u);
    EXPECT_EQ(docs->calls.back().editor, &editor());
    EXPECT_NE(&editor(), &e);
}

TEST_F(ExplorerTest, AnItemPulledOverTheCanvasDropsAndAClickOpens) {
    auto entry = fileEntry("p1", "bracket.stl");
    panel->currentEntry = entry;
    explorer->onLibraryItemActivated();  // no drag: a click opens it in a new tab
    EXPECT_EQ(explorer->openingEntry, entry);  // missing: behind the loading dialog
    // No download will end this opening, so the dialog and the remembered entry are put back by
    // hand before the next case begins.
    docs->loadingDialog()->close();
    explorer->openingEntry.reset();
    // The qualified name calls the toolkit's own beginDrag, bypassing any override in the design
    // screen. This just puts the screen into the dragging state, which is what turns the next
    // activation from an opening into a drop.
    screen_->ovu::Screen::beginDrag(std::make_shared<ovu::Widget>(), ovu::Point2{}, true);
    ASSERT_TRUE(screen_->isDragging());
    explorer->onLibraryItemActivated();
    EXPECT_EQ(placeholders(editor()).size(), 1u);
    EXPECT_TRUE(editor().dropPlacementActive);
    // A kit piece pulled over the canvas merges as a drop and is placed with the pointer.
    editor().dropPlacementActive = false;
    panel->snapKitEntry = fileEntry("k2", "Workshop.kvz");
    auto job = std::make_shared<zip::SnapKitData>("k2", "", "/kits/k2");
    job->folders = {{"", {"cube"}}};
    job->state = zip::SnapKitData::kListed;
    explorer->viewer->importJob = job;
    explorer->viewer->populate();
    explorer->viewer->selectPiece(explorer->viewer->items.front().get());
    // The drag is still on and currentEntry still names p1, yet the chosen kit piece is what gets
    // merged. It is already a file, so it is imported at once with the flags of a direct drop, 3.
    explorer->onLibraryItemActivated();
    ASSERT_FALSE(docs->calls.empty());
    EXPECT_EQ(docs->calls.back().file, "/kits/k2/cube.kvq");
    EXPECT_EQ(docs->calls.back().flags, 3u);
    EXPECT_TRUE(editor().dropPlacementActive);
}

TEST_F(ExplorerTest, APiecePulledFromTheKitViewerOverTheCanvasMergesAsADrop) {
    auto job = std::make_shared<zip::SnapKitData>("k3", "", "/kits/k3");
    job->folders = {{"", {"cube", "ring"}}};
    job->state = zip::SnapKitData::kListed;
    SnapKitViewer* viewer = explorer->viewer;
    viewer->importJob = job;
    viewer->populate();
    panel->snapKitEntry = fileEntry("k3", "Parts.kvz");
    screen_->cloudHost->showCloudPage(CloudPage::Library);
    viewer->visibility = ovu::Visible;
    screen_->relayoutScreen();
    // Rendering needs the window's context to be current. The layout and the frame give the panel
    // its position, without which drawnX would be useless for working out a point left of the
    // panel.
    screen_->window()->makeCurrent();
    screen_->render(ovu::Point2{}, 1.f);  // places the panel on the screen
    viewer->selectPiece(viewer->items[1].get());
    ASSERT_GT(panel->drawnX, 0.f);
    // The press was on the piece; the pointer moves left of the panel with the button held.
    ovu::UIManager::instance()->pressed = viewer->items[1];
    // Two moves are needed. The first, 200 pixels left of the panel, begins the drag; the second
    // finds the drag running over the canvas and merges the piece, so one call is expected after
    // both.
    panel->onSnapKitMove(true, static_cast<int>(panel->drawnX) - 200, 300);
    ovu::UIManager::instance()->pressed.reset();
    EXPECT_TRUE(screen_->isDragging());
    screen_->relayoutScreen();  // the dragged copy is laid out before the next move
    panel->onSnapKitMove(true, static_cast<int>(panel->drawnX) - 210, 300);
    ASSERT_EQ(docs->calls.size(), 1u);
    EXPECT_EQ(docs->calls[0].file, "/kits/k3/ring.kvq");
    EXPECT_EQ(docs->calls[0].flags, 3u);
    EXPECT_TRUE(editor().dropPlacementActive);
}

TEST_F(ExplorerTest, TheMainWindowsOwnDispatchShowsTheTextToolForAFontAndHandlesNothingWithoutAService) {
    explorer->documents = nullptr;
    // With documents set to null beforehand, attach gives the explorer a dispatch of its own
    // again, and the checks that follow run against that one instead of the recorder.
    explorer->attach(screen_.get());  // again, over the design screen itself
    ASSERT_NE(explorer->documents, nullptr);
    auto font = fileEntry("f9", "Rounded.ttf");
    EXPECT_FALSE(explorer->documents->handlesEntry(*font));  // signed out: no service
    EXPECT_TRUE(explorer->documents->localFileForEntry(font, true).empty());
    // The screen has to be registered and current before the text dialog is opened as an overlay.
    // The pop at the end takes it off the stack again.
    ovu::UIManager::instance()->addWindowScreen(screen_);
    ovu::UIManager::instance()->makeScreenCurrent(screen_.get());
    explorer->openEntry(font, false);
    EXPECT_NE(editor().textToolFont, nullptr);
    ASSERT_NE(screen_->overlay(), nullptr);
    auto tool = screen_->namedWidgets.find("textToolDialog");
    // The dialog may be registered by name or held in the screen's own member. Either way the loop
    // climbs from it through its parents; reaching null means that the overlay is not among them.
    const ovu::Widget* shown = tool != screen_->namedWidgets.end() ? tool->second.get() : screen_->textEditDialog.get();
    while (shown && shown != screen_->overlay().get()) shown = shown->parent;
    EXPECT_NE(shown, nullptr) << "the overlay does not hold the text dialog";
    ovu::UIManager::instance()->screenStack().pop();
    explorer->documents = docs.get();
}

// Three models come into being in the order: one already there, the dropped hourglass, and one
// added during the download. The import finishes last but takes the hourglass's index, so the
// order of the undo steps differs from the order of the models.
TEST_F(ExplorerTest, UndoAfterAPlaceholderTurnedIntoItsModelRemovesThatModel) {
    // The import adds a real model with its own create step, as the design screen's import does.
    struct MeshImports : RecordingDocuments {
        using RecordingDocuments::RecordingDocuments;
        bool openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kind,
                                uint32_t flags) override {
            calls.push_back({&editor, file, kind, flags});
            // addMeshModel records an undo step of its own, unlike the plain push_back of the base
            // recorder. Without it there would be nothing for Undo to take back.
            editor.addMeshModel(createCylinderMesh({0, 0, 0}, 4.f, 8.f, 0xff2080f0u, 12));
            return true;
        }
    } meshes(*screen_);
    explorer->documents = &meshes;
    // New mesh models draw their footprints: the main window's context, loaded.
    screen_->window()->makeCurrent();
    // GLEW reads this flag during glewInit, so it is set first, and glewInit itself needs a
    // current context.
    glewExperimental = GL_TRUE;
    glewInit();
    SceneEditor& e = editor();
    e.addMeshModel(createCylinderMesh({0, 0, 0}, 5.f, 5.f, 0xff808080u, 12));  // a model already there
    const size_t first = e.scene.models.size() - 1;
    auto entry = fileEntry("u1", "peg.stl");
    explorer->dropEntry(entry);
    const size_t at = e.scene.models.size() - 1;
    e.addMeshModel(createCylinderMesh({0, 0, 0}, 3.f, 3.f, 0xff00ff00u, 12));  // added while it downloads
    const size_t later = e.scene.models.size() - 1;
    explorer->onCloudFileDownloaded(entry, true);
    // Nothing is appended: the count stays at later + 1, as it was before the download ended. Had
    // the import been left at the end, the model added meanwhile would not be the last one.
    ASSERT_EQ(e.scene.models.size(), later + 1);
    EXPECT_EQ(e.scene.models[at].displayObject, nullptr);  // the import stands in the placeholder's place
    e.undo();
    EXPECT_TRUE(e.scene.models[at].deleted);  // the import is undone, nothing else
    EXPECT_FALSE(e.scene.models[first].deleted);
    EXPECT_FALSE(e.scene.models[later].deleted);
    e.undo();
    EXPECT_TRUE(e.scene.models[later].deleted);
    // Two redos replay the steps in the order they were made: first the model added during the
    // download, then the import at its smaller index.
    e.redo();
    e.redo();
    EXPECT_FALSE(e.scene.models[at].deleted);
    EXPECT_FALSE(e.scene.models[later].deleted);
    explorer->documents = docs.get();
}

TEST_F(ExplorerTest, ADownloadedStlTakesThePlaceholdersPlacesThroughTheMainWindowsImport) {
    // The main window's own import of the downloaded file (an STL named by the entry).
    struct RealImport : RecordingDocuments {
        using RecordingDocuments::RecordingDocuments;
        path cachePathOf(const CloudEntry&) override { return path(cacheFile); }
        bool openFilesIntoScene(SceneEditor& editor, const std::string& file, const std::string& kind,
                                uint32_t flags) override {
            calls.push_back({&editor, file, kind, flags});
            // Calls the design screen's real import, so the file is truly read. The call is logged
            // first, which leaves the flags and the count open to checking as with the plain
            // recorder.
            return screen.openFilesIntoScene(editor, file, kind, flags);
        }
        std::string cacheFile;
    } real(*screen_);
    TempDir cache;
    real.cacheFile = cache.file("0123456789abcdef");  // cache files carry the entry's id, no extension
    std::string stl = "solid cube\n";
    // The eight corners of a cube with edges of 10, followed by twelve triangles, two for each
    // side. Every triangle's corners run counter-clockwise seen from outside; with normals written
    // as zeros, that order is what carries the facing.
    const float c[8][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& t : f) {
        stl += "facet normal 0 0 0\nouter loop\n";
        // Writes one text line per corner. Corner 1, for instance, becomes "vertex 10.000000
        // 0.000000 0.000000".
        for (int v : t) stl += "vertex " + std::to_string(c[v][0]) + " " + std::to_string(c[v][1]) + " " + std::to_string(c[v][2]) + "\n";
        stl += "endloop\nendfacet\n";
    }
    writeFileOrDie(real.cacheFile, stl + "endsolid cube\n");
    explorer->documents = &real;
    screen_->window()->makeCurrent();
    glewExperimental = GL_TRUE;
    glewInit();
    SceneEditor& e = editor();
    const size_t before = e.scene.models.size();
    auto entry = fileEntry("0123456789abcdef", "cube.stl");
    dropTwice(entry);
    explorer->onCloudFileDownloaded(entry, true);
    // Put back before the first fatal assertion, because real lives on this test's stack and a
    // failed ASSERT would return at once.
    explorer->documents = docs.get();
    ASSERT_EQ(real.calls.size(), 2u);
    EXPECT_EQ(real.calls[0].flags, 14u);
    ASSERT_EQ(e.scene.models.size(), before + 2);
    for (size_t i : {before, before + 1}) {
        EXPECT_EQ(e.scene.models[i].displayObject, nullptr);
        const SceneModel& m = e.scene.models[i];
        // The importer may deliver the cube as a single mesh or as a group, and both are accepted
        // as long as the model is live and has something in it.
        EXPECT_TRUE(m.isLive() && (m.isGroup() ? !m.children.empty() : m.meshIndex >= 0))
            << "the imported cube stands in the placeholder's place";
    }
    EXPECT_FLOAT_EQ(e.scene.models[before].localTransform.translation().x, -15.f);
    EXPECT_FLOAT_EQ(e.scene.models[before + 1].localTransform.translation().x, 15.f);
    // Undo takes back the imports, each in its own place.
    e.undo();
    // Exactly one of the two is gone after the first Undo. Which one goes first is left open; the
    // second Undo must take the other.
    EXPECT_TRUE(e.scene.models[before].deleted != e.scene.models[before + 1].deleted);
    e.undo();
    EXPECT_TRUE(e.scene.models[before].deleted && e.scene.models[before + 1].deleted);
}

// The whole pull through the toolkit's own pointer routing: a press on a library design, the
// pointer over the canvas with the button held, the release there. Moves come faster than
// frames (the program draws slowly), so several arrive between two frames; the hourglass must
// stand under the pointer where the button is let go.
TEST_F(ExplorerTest, ADesignPulledWithThePointerLandsUnderTheReleaseHoweverTheMovesCame) {
    // Declared before the service, which is given its address, so it is destroyed after the
    // service.
    KVQCloudMan listener;  // says which kinds of file the program opens
    CloudService service(path(xdg_->dataHome() + "/cloudtest"), &listener);
    // Every request gets a default reply, so the test touches no network.
    service.setTransport([](const std::string&, const std::string&) { return platform::HttpResponse{}; });
    auto library = std::make_shared<CloudLibrary>(service, "me@example.com", false);
    library->loadIndexes();
    service.addLibrary(library);
    // The state is set by hand because no sync runs here; the index holds just what this test adds
    // to the loaded one.
    library->forceState(CloudLibraryState::Synced);
    CloudEntryPtr folder = library->index.findById(CloudIds::Library);
    ASSERT_NE(folder, nullptr);
    auto made = makeUserFileEntry(*folder, "7001", "Gear.stl", 0, "pc", "h", nullptr, nullptr, nullptr);
    ASSERT_TRUE(library->index.add(made));
    panel->setLibrary(library);
    struct Unbind {  // the service lives on this test's stack
        CloudLibraryPanel* panel;
        ~Unbind() { panel->setLibrary(nullptr); }
    } unbind{panel};
    panel->openFolder(folder);
    screen_->cloudHost->showCloudPage(CloudPage::Library);

    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.addWindowScreen(screen_);
    // The button state that the hook reports. It is changed before each press or release is sent,
    // so the polled state and the event agree. Being declared before the object that restores the
    // hook, it outlives the hook that refers to it.
    uint32_t held = 0;
    struct ButtonsHook {
        ovu::UIManager& ui;
        // Keeps the earlier hook and puts it back on every way out of the test, a failed assertion
        // included.
        decltype(ui.hooks().mouseButtons) saved = ui.hooks().mouseButtons;
        ~ButtonsHook() { ui.hooks().mouseButtons = saved; }
    } restore{ui};
    ui.hooks().mouseButtons = [&held] { return held; };
    SDL_Window* window = static_cast<SDL_Window*>(screen_->window()->sdlWindow());
    ASSERT_NE(window, nullptr);
    const uint32_t windowId = SDL_GetWindowID(window);
    // A frame between moves (it reads the pointer from the system, which these made-up moves
    // leave where it was: the display's pointer is not moved under other tests).
    auto frame = [&] {
        screen_->window()->makeCurrent();
        screen_->relayoutScreen();
        screen_->render(ovu::Point2{}, 1.f);
    };
    // Builds the SDL event and feeds it to the toolkit's own entry point, so that hit testing,
    // pressing and dragging run as in the program. Other types than motion are filled in as a
    // single click of the left button.
    auto send = [&](uint32_t type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = windowId;
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = held ? SDL_BUTTON_LMASK : 0;
        } else {
            e.button.windowID = windowId;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
        }
        ui.handleSdlEvent(&e);
    };
    // The first frame lays out and draws the panel; the item's and the canvas's positions read
    // below come from it.
    frame();
    const int index = panel->dataView->indexOf(library->index.findById("7001"));
    ASSERT_GE(index, 0);
    auto item = panel->dataView->itemWidgetAt(index);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isShownWithArea());
    const int ix = static_cast<int>(item->drawnX + item->width / 2), iy = static_cast<int>(item->drawnY + item->height / 2);
    PLXRcanvas* canvas = screen_->canvas;
    // The right end of the part of the canvas that the panel leaves free: the canvas's own right
    // side or the panel's left one, whichever comes first.
    const int edge = static_cast<int>(std::min(canvas->drawnX + canvas->width, panel->drawnX));
    // The drop point: off the canvas's middle (where the hourglass starts).
    const int cx = static_cast<int>(canvas->drawnX + (edge - canvas->drawnX) / 3), cy = static_cast<int>(canvas->drawnY + canvas->height * 0.6f);
    // Leaves room for the moves to come: the farthest is at cx + 150, still more than 150 pixels
    // short of the panel.
    ASSERT_GT(edge - cx, 300);

    held = 1;
    send(SDL_MOUSEBUTTONDOWN, ix, iy);
    ASSERT_NE(panel->currentEntry, nullptr) << "the press missed the item";
    EXPECT_EQ(panel->currentEntry->id, "7001");
    EXPECT_TRUE(panel->dragArmed);
    send(SDL_MOUSEMOTION, ix - 6, iy + 4);  // the pull starts on the item
    frame();
    ASSERT_TRUE(screen_->isDragging());
    send(SDL_MOUSEMOTION, edge - 20, iy);  // past the panel's edge: the canvas takes over
    // One pull makes one hourglass. The moves after this one must carry it along without making
    // another.
    ASSERT_EQ(placeholders(editor()).size(), 1u) << "the pull never reached the canvas";
    EXPECT_EQ(docs->asked, (std::vector<std::string>{"7001 urgent"}));
    frame();
    // Three moves before the next frame, the last at the drop point, then the release there.
    send(SDL_MOUSEMOTION, cx + 150, cy - 100);
    send(SDL_MOUSEMOTION, cx + 80, cy - 40);
    send(SDL_MOUSEMOTION, cx, cy);
    held = 0;
    send(SDL_MOUSEBUTTONUP, cx, cy);
    EXPECT_FALSE(screen_->isDragging());
    // The release ends the placement, so the hourglass stays where it is from here on.
    EXPECT_FALSE(editor().dropPlacementActive);

    // The hourglass (made at the bed's middle) stands where the release's position maps to.
    SceneEditor& e = editor();
    // Computes the expected place with the editor's own mapping. Window pixels become an offset
    // from the viewport's centre with y turned upwards: for a viewport at 0, 0 of 1000 by 800 in a
    // window 800 high, the point 300, 300 becomes -200, 100.
    auto mapped = [&](int x, int y) {
        e.pointerOffset = {static_cast<float>(x - e.camera.viewportWidth / 2 - e.camera.viewportX),
                           static_cast<float>(canvas->windowHeight - y - e.camera.viewportHeight / 2 - e.camera.viewportY)};
        e.hoverPickId = 0;
        e.dropPlacementActive = true;  // a drop maps the pointer as its placement does
        e.pointerToDragPlane({}, false);
        // Switched off again so that the check after the second pull shows what that release did
        // and not a leftover of this helper.
        e.dropPlacementActive = false;
        return e.dragPoint[0];
    };
    auto at = placeholders(e);
    ASSERT_EQ(at.size(), 1u);
    Vec3 placed = e.scene.models[at[0]].localTransform.translation(), wanted = mapped(cx, cy);
    EXPECT_LT((placed - wanted).length(), 0.5f) << "hourglass at " << placed.x << " " << placed.y << " " << placed.z
                                                << ", the release over " << wanted.x << " " << wanted.y << " " << wanted.z;

    // Let go right where the canvas took over (no move over it since): the drop is placed there
    // and finished, so the canvas takes new pulls again.
    held = 1;
    send(SDL_MOUSEBUTTONDOWN, ix, iy);
    send(SDL_MOUSEMOTION, ix - 6, iy + 4);
    frame();
    ASSERT_TRUE(screen_->isDragging());
    // This point lies 60 pixels inside the canvas, and the single move to it both starts the drop
    // and is the last before the release. The placement therefore cannot lean on a later move.
    const int hx = edge - 60, hy = cy;
    send(SDL_MOUSEMOTION, hx, hy);
    ASSERT_EQ(placeholders(e).size(), 2u);
    held = 0;
    send(SDL_MOUSEBUTTONUP, hx, hy);
    EXPECT_FALSE(e.dropPlacementActive);
    EXPECT_FALSE(screen_->cloudHost->canvasPlacingDrop());
    at = placeholders(e);
    ASSERT_EQ(at.size(), 2u);
    // The indexes rise and new models go to the end, so the second one belongs to this pull and
    // the first to the pull before it.
    placed = e.scene.models[at[1]].localTransform.translation();
    wanted = mapped(hx, hy);
    EXPECT_LT((placed - wanted).length(), 0.5f) << "hourglass at " << placed.x << " " << placed.y << " " << placed.z
                                                << ", the release over " << wanted.x << " " << wanted.y << " " << wanted.z;
}

}  // namespace

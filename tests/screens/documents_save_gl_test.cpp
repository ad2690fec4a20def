// Documents leaving the main window: File > Save by origin, Save As names and exports, failed
// saves, the save of a tab on close and G-code copies.
#include <filesystem>
#include <functional>
#include <set>

#include "documents_fixture.h"
#include "ovu/menu.h"
#include "scripted_message_box.h"
#include "screens/object_tab_bar.h"
#include "view/canvas.h"

namespace {

bool exists(const std::string& p) { return std::filesystem::exists(p); }

}  // namespace

class DocumentsSaveGl : public DocumentsGl {
protected:
    void SetUp() override {
        DocumentsGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The current tab holds one model and unsaved changes.
        ASSERT_TRUE(current().importModelFile(stlBox("part.stl", 10, 10, 10)));
        current().history.setDirty(true);
    }
    const std::string& tr(const char* key) {
        text_ = ovu::UIManager::instance()->translations().translate(key);
        return text_;
    }
    std::string text_;
};

TEST_F(DocumentsSaveGl, SaveByOriginAsksOnceThenWritesInPlace) {
    chooser_.answer({dir_.file("model")});
    choose(screen_->fileMenu, "Save");
    const std::string saved = dir_.file("model.kvq");
    ASSERT_TRUE(exists(saved));
    EXPECT_EQ(current().documentOrigin, 1);
    EXPECT_EQ(current().documentPath.toString('/'), saved);
    EXPECT_FALSE(current().history.isDirty());
    EXPECT_EQ(screen_->objectTabBar->currentLabel(), "model");
    EXPECT_EQ(settings_->recentFiles, std::vector<std::string>{saved});
    ASSERT_EQ(chooser_.requests.size(), 1u);
    ASSERT_EQ(chooser_.requests[0].filters.size(), 4u);  // three and "*.*"
    EXPECT_EQ(chooser_.requests[0].filters[0].name, "Korvanelle 3D (*.kvq)");
    EXPECT_EQ(chooser_.requests[0].filters[2].name, "STL (*.stl)");
    // A local document saves where it is, without a dialog.
    const std::string before = readFileOrEmpty(saved);
    ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
    current().history.setDirty(true);
    choose(screen_->fileMenu, "Save");
    EXPECT_EQ(chooser_.requests.size(), 1u);
    EXPECT_FALSE(current().history.isDirty());
    EXPECT_GT(readFileOrEmpty(saved).size(), before.size());
}

TEST_F(DocumentsSaveGl, SaveAsCompletesNamesAndAsksBeforeReplacingACompletedName) {
    const struct {
        const char* typed;
        const char* written;
    } rows[] = {{"a", "a.kvq"}, {"b.KVQ", "b.KVQ"}, {"c.", "c.kvq"}, {"d.txt", "d.txt.kvq"}};
    for (const auto& r : rows) {
        chooser_.answer({dir_.file(r.typed)});
        EXPECT_TRUE(screen_->saveAsDialog(false)) << r.typed;
        EXPECT_TRUE(exists(dir_.file(r.written))) << r.written;
        EXPECT_EQ(current().documentPath.toString('/'), dir_.file(r.written));
    }
    // "a" again: a.kvq exists, so the completed name is asked about; No writes nothing.
    const std::string old = readFileOrEmpty(dir_.file("a.kvq"));
    ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
    ScriptedMessageBoxes boxes;
    boxes.expectBox(1);
    chooser_.answer({dir_.file("a")});
    EXPECT_FALSE(screen_->saveAsDialog(false));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message,
              ovu::UIManager::instance()->translations().format1("replaceExistingFile", dir_.file("a.kvq")));
    EXPECT_EQ(boxes.shown()[0].icon, platform::MessageBoxIcon::Warning);
    EXPECT_EQ(readFileOrEmpty(dir_.file("a.kvq")), old);
    boxes.expectBox(0);
    chooser_.answer({dir_.file("a")});
    EXPECT_TRUE(screen_->saveAsDialog(false));
    EXPECT_NE(readFileOrEmpty(dir_.file("a.kvq")), old);
}

TEST_F(DocumentsSaveGl, ExportsAndSelectionSavesLeaveTheDocumentUnsaved) {
    const std::string path0 = current().documentPath.toString('/');
    chooser_.answer({dir_.file("out.stl")});
    EXPECT_FALSE(screen_->saveAsDialog(false)) << "an export is no save";
    EXPECT_EQ(readFileOrEmpty(dir_.file("out.stl")).size(), 84u + 12u * 50u);
    EXPECT_TRUE(current().history.isDirty());
    chooser_.answer({dir_.file("out.obj")});
    EXPECT_FALSE(screen_->saveAsDialog(false));
    EXPECT_TRUE(exists(dir_.file("out.obj")));
    EXPECT_TRUE(current().history.isDirty());
    // Only the selection: written and remembered, but the document keeps its name and flag.
    current().selectAll(true);
    chooser_.answer({dir_.file("sel")});
    choose(screen_->fileMenu, "SaveSelToHD");
    EXPECT_TRUE(exists(dir_.file("sel.kvq")));
    EXPECT_TRUE(current().history.isDirty());
    EXPECT_EQ(current().documentOrigin, 0);
    EXPECT_EQ(current().documentPath.toString('/'), path0);
    EXPECT_EQ(settings_->recentFiles, std::vector<std::string>{dir_.file("sel.kvq")});
}

TEST_F(DocumentsSaveGl, AFailedSaveKeepsTheOldFileTheOriginAndTheFlag) {
    chooser_.answer({dir_.file("keep")});
    ASSERT_TRUE(screen_->saveAsDialog(false));
    const std::string file = dir_.file("keep.kvq");
    const std::string old = readFileOrEmpty(file);
    ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
    current().history.setDirty(true);
    kvq::kvqSaveHooks().rename = [](const char*, const char*) { return -1; };
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    EXPECT_FALSE(screen_->saveDocument());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message, tr("CouldNotSave"));
    EXPECT_EQ(boxes.shown()[0].title, tr("mnuSave"));
    EXPECT_EQ(readFileOrEmpty(file), old);
    EXPECT_TRUE(current().history.isDirty());
    EXPECT_EQ(current().documentOrigin, 1);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.path().extension() != ".stl";
    EXPECT_EQ(files, 1u);
}

// The box that reports a failed save is captioned by the command that failed: a plain Save is
// no "Save as". Every command of the File menu that writes the document, by menu, each failing in
// the rename that finishes the write or, for an export, in its folder.
TEST_F(DocumentsSaveGl, AFailedSaveIsReportedUnderTheCommandThatFailed) {
    chooser_.answer({dir_.file("local")});
    ASSERT_TRUE(screen_->saveAsDialog(false));
    current().history.setDirty(true);
    const struct {
        const char* item;
        const char* chosen;  // what the save dialog answers; none for a plain Save
        const char* caption;
    } cases[] = {
        {"Save", nullptr, "mnuSave"},
        {"SaveToHD", "other.kvq", "vSaveAsDialogTitle"},
        {"SaveSelToHD", "part.kvq", "saveSelectionTitle"},
        {"SaveToHD", "no folder/other.stl", "vSaveAsDialogTitle"},
        {"SaveSelToHD", "no folder/part.obj", "saveSelectionTitle"},
    };
    current().selectAll(true);
    kvq::kvqSaveHooks().rename = [](const char*, const char*) { return -1; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + (c.chosen ? c.chosen : ""));
        if (c.chosen) chooser_.answer({dir_.file(c.chosen)});
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        choose(screen_->fileMenu, c.item);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message, tr("CouldNotSave"));
        EXPECT_EQ(boxes.shown()[0].title, tr(c.caption));
        EXPECT_NE(tr(c.caption), c.caption) << "an untranslated key";
        EXPECT_TRUE(current().history.isDirty());
    }
}

TEST_F(DocumentsSaveGl, ACancelledDialogKeepsAClosingTabOpen) {
    chooser_.cancel();
    EXPECT_FALSE(screen_->saveAsDialog(false));
    // Closing the tab with its changes: Yes, then Cancel in the dialog keeps it.
    screen_->newDocumentTab();
    ASSERT_EQ(tabCount(), 2u);
    SceneEditor& first = *screen_->canvas->sceneEditors().front();
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    chooser_.cancel();
    EXPECT_FALSE(screen_->canvas->closeScene(first.tabId));
    EXPECT_EQ(tabCount(), 2u);
}

TEST_F(DocumentsSaveGl, SavingAnotherTabSavesItAndKeepsTheTabBarOnTheCurrentOne) {
    SceneEditor& first = current();
    chooser_.answer({dir_.file("first")});
    ASSERT_TRUE(screen_->saveAsDialog(false));
    first.history.setDirty(true);
    screen_->newDocumentTab();
    const std::string selected = screen_->selectedTabName();
    ASSERT_NE(&current(), &first);
    EXPECT_TRUE(screen_->saveSceneInTab(first));
    EXPECT_FALSE(first.history.isDirty());
    EXPECT_EQ(chooser_.requests.size(), 1u) << "a local document saves in place";
    EXPECT_EQ(screen_->selectedTabName(), selected);
}

// Every file chooser the design screen opens carries the title of its action (zenity's own
// title is its program name).
TEST_F(DocumentsSaveGl, EveryChooserIsTitledForItsAction) {
    current().selectAll(true);
    const std::string source = write("job.gcode", "G1 X1\n");
    const struct {
        const char* action;
        std::function<void()> open;
        const char* titleKey;
    } rows[] = {
        {"Save as", [&] { choose(screen_->fileMenu, "SaveToHD"); }, "vSaveAsDialogTitle"},
        {"Save selection as", [&] { choose(screen_->fileMenu, "SaveSelToHD"); }, "vSaveSelectionDialogTitle"},
        {"Open", [&] { choose(screen_->fileMenu, "Open"); }, "vOpenDialogTitle"},
        {"Merge", [&] { choose(screen_->fileMenu, "Merge"); }, "vMergeDialogTitle"},
        {"G-code export", [&] { screen_->exportGcodeFile(source); }, "vExportGcodeDialogTitle"},
    };
    std::set<std::string> titles;
    for (const auto& r : rows) {
        const size_t before = chooser_.requests.size();
        chooser_.cancel();
        r.open();
        ASSERT_EQ(chooser_.requests.size(), before + 1) << r.action;
        const std::string title = chooser_.requests.back().title;
        EXPECT_EQ(title, tr(r.titleKey)) << r.action;
        EXPECT_NE(title, r.titleKey) << r.action << ": the key has a text";
        titles.insert(title);
    }
    EXPECT_EQ(titles.size(), std::size(rows)) << "each action its own title";
}

TEST_F(DocumentsSaveGl, GcodeCopies) {
    std::string gcode;
    for (int i = 0; i < 3000; ++i) gcode += "G1 X" + std::to_string(i) + " Y1.5 E0.02\n";
    const std::string source = write("job.gcode", gcode);
    // A typed name without an extension gets ".gcode"; the copy is the same bytes.
    chooser_.answer({dir_.file("copy")});
    EXPECT_TRUE(screen_->exportGcodeFile(source));
    EXPECT_EQ(readFileOrEmpty(dir_.file("copy.gcode")), gcode);
    EXPECT_EQ(chooser_.requests.back().filters[0].name, "G-Code File (*.gcode *.gco *.g)");
    chooser_.answer({dir_.file("named.gco")});
    EXPECT_TRUE(screen_->exportGcodeFile(source));
    EXPECT_EQ(readFileOrEmpty(dir_.file("named.gco")), gcode);
    // Cancel: false, nothing asked.
    chooser_.cancel();
    EXPECT_FALSE(screen_->exportGcodeFile(source));
    // A missing source and a folder that cannot be written: false, the message, no file.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {dir_.file("gone.gcode"), dir_.file("none.gcode")}, {source, dir_.file("no folder/x.gcode")}}) {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        chooser_.answer({to});
        EXPECT_FALSE(screen_->exportGcodeFile(from)) << to;
        EXPECT_FALSE(exists(to)) << to;
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message, tr("CouldNotSave"));
    }
}

// Documents leaving the main window: File > Save by origin, Save As names and exports, failed
// saves, the save of a tab on close and G-code copies.
#include "kvq_build_paths.h"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "documents_fixture.h"
#include "ovu/menu.h"
#include "scripted_message_box.h"
#include "screens/translated_text.h"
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

// A file whose own mode forbids its owner to write it is the user's "keep this": no save replaces
// it, whichever command names it; each reports the failure and leaves the file, its mode and the
// folder as they were.
TEST_F(DocumentsSaveGl, AReadOnlyFileIsNeverReplaced) {
    chooser_.answer({dir_.file("locked")});
    ASSERT_TRUE(screen_->saveAsDialog(false));
    const std::string kept[] = {dir_.file("locked.kvq"), write("locked.stl", "solid kept\nendsolid kept\n"),
                                write("locked.obj", "v 0 0 0\n"), write("part.kvq", "not replaced")};
    std::vector<std::string> before;
    for (const auto& f : kept) {
        ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
        before.push_back(readFileOrEmpty(f));
    }
    ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
    current().selectAll(true);
    const struct {
        const char* item;
        const char* chosen;  // what the save dialog answers; none for a plain Save
    } cases[] = {
        {"Save", nullptr},
        {"SaveToHD", "locked.kvq"},
        {"SaveToHD", "locked.stl"},
        {"SaveToHD", "locked.obj"},
        {"SaveSelToHD", "part.kvq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + (c.chosen ? c.chosen : ""));
        current().history.setDirty(true);
        if (c.chosen) chooser_.answer({dir_.file(c.chosen)});
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        choose(screen_->fileMenu, c.item);
        ASSERT_EQ(boxes.shown().size(), 1u) << "the failure was not reported";
        EXPECT_EQ(boxes.shown()[0].message, tr("CouldNotSave"));
        EXPECT_TRUE(current().history.isDirty());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(readFileOrEmpty(kept[i]), before[i]) << kept[i] << " was replaced";
            struct stat st;
            ASSERT_EQ(::stat(kept[i].c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0444u) << kept[i];
        }
    }
    // No temporary file is left beside them.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A writable file in a folder that takes no new file cannot be replaced safely: the box says the
// folder is why (an ordinary user, as root may add files anywhere), and the file is unchanged.
TEST_F(DocumentsSaveGl, AFolderThatTakesNoNewFileIsNamedAsWhyASaveFailed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to act as another user";
    const uid_t nobody = 65534;
    const std::string folder = dir_.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    chooser_.answer({folder + "/plan"});
    ASSERT_TRUE(screen_->saveAsDialog(false));
    const std::string file = folder + "/plan.kvq";
    ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
    const std::string old = readFileOrEmpty(file);
    ASSERT_TRUE(current().importModelFile(stlBox("more.stl", 5, 5, 5)));
    current().history.setDirty(true);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    ASSERT_EQ(::seteuid(nobody), 0);
    const bool saved = screen_->saveDocument();
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_FALSE(saved);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message, translatedText("CouldNotSaveInFolder", folder));
    EXPECT_NE(boxes.shown()[0].message.find(folder), std::string::npos);
    EXPECT_EQ(readFileOrEmpty(file), old);
    EXPECT_TRUE(current().history.isDirty());
}

// A file chooser that gives no path the command can use is said in a box, for every command
// that asks for a file: missing zenity, zenity failing, and an answer that names no usable file.
TEST_F(DocumentsSaveGl, AChooserThatGivesNoPathIsReported) {
    ovu::setFileDialogBackend(nullptr);  // the real zenity back end
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string fake = std::string(KVQ_SOURCE_DIR) + "/tests/widgets/fake-zenity";
    const struct {
        const char* why;
        std::string path;  // PATH while the command runs
        const char* out;   // the fake zenity's answer
        int status;
        const char* key;
    } cases[] = {
        {"no zenity", dir_.path(), "", 0, "FileChooserNotStarted"},
        {"zenity fails", fake, "", 5, "FileChooserFailed"},
        {"a relative name", fake, "model.kvq\\n", 0, "FileChooserNoPath"},
    };
    current().selectAll(true);
    for (const auto& c : cases)
        for (const char* item : {"Open", "Merge", "SaveToHD", "SaveSelToHD"}) {
            SCOPED_TRACE(std::string(c.why) + ", " + item);
            setenv("PATH", c.path.c_str(), 1);
            setenv("FAKE_ZENITY_OUT", c.out, 1);
            setenv("FAKE_ZENITY_STATUS", std::to_string(c.status).c_str(), 1);
            ScriptedMessageBoxes boxes;
            boxes.expectBox(0);
            choose(screen_->fileMenu, item);
            setenv("PATH", oldPath.c_str(), 1);
            ASSERT_EQ(boxes.shown().size(), 1u) << "nothing said why nothing happened";
            EXPECT_EQ(boxes.shown()[0].message, tr(c.key));
            EXPECT_NE(tr(c.key), c.key) << "an untranslated key";
        }
    unsetenv("FAKE_ZENITY_OUT");
    unsetenv("FAKE_ZENITY_STATUS");
    EXPECT_EQ(tabCount(), 1u);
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
    SceneEditor& shown = current();
    ASSERT_NE(&shown, &first);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    chooser_.cancel();
    EXPECT_FALSE(screen_->canvas->closeScene(first.tabId));
    EXPECT_EQ(tabCount(), 2u);
    // The user stays on the tab they were on: its document shown, its tab selected.
    EXPECT_EQ(&current(), &shown);
    EXPECT_EQ(screen_->selectedTabName(), std::to_string(shown.tabId));
}

TEST_F(DocumentsSaveGl, SavingAnotherTabSavesItAndKeepsTheTabBarAndTheViewOnTheCurrentOne) {
    SceneEditor& first = current();
    chooser_.answer({dir_.file("first")});
    ASSERT_TRUE(screen_->saveAsDialog(false));
    first.history.setDirty(true);
    screen_->newDocumentTab();
    const std::string selected = screen_->selectedTabName();
    SceneEditor& shown = current();
    ASSERT_NE(&shown, &first);
    EXPECT_TRUE(screen_->saveSceneInTab(first));
    EXPECT_FALSE(first.history.isDirty());
    EXPECT_EQ(chooser_.requests.size(), 1u) << "a local document saves in place";
    EXPECT_EQ(screen_->selectedTabName(), selected);
    EXPECT_EQ(&current(), &shown) << "the view stayed on the saved tab";
    EXPECT_EQ(selected, std::to_string(shown.tabId));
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

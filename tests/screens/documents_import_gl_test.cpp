// Files entering the main window: the import dispatcher by kind and flags, bed fitting, native
// documents' reports and profiles, new tabs and their names, the open dialog, drops, the
// hand-over and the command line.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "app/core/one_line_text.h"
#include "app/instance_handover.h"
#include "documents_fixture.h"
#include "import2d/artwork_import.h"
#include "ovu/menu.h"
#include "printing/print_panel.h"
#include "printing/print_settings.h"
#include "scripted_message_box.h"
#include "unix_socket.h"
#include "ovu/file_problem.h"
#include "screens/import_wizards.h"
#include "screens/object_tab_bar.h"
#include "screens/recovered_documents_window.h"
#include "screens/top_toolbar.h"
#include "view/canvas.h"

namespace {

float width(const SceneModel& m) { return m.worldBox.max.x - m.worldBox.min.x; }

}  // namespace

TEST_F(DocumentsGl, ImportResultsByKindAndFlags) {
    const std::string files[] = {objTriangle("a.obj"),        stlBox("b.stl", 10, 10, 10), kvqBox("c.kvq", 10),
                                 plenaraSquare("d.plenara"),  svgSquare("e.svg"),          png("f.png", 8, 8),
                                 write("g.txt", "not a model"), plenaraSquare("drawing")};
    // Per file: the result without a wizard-suppressing bit, and with one (1 and 8).
    const int wizardless[] = {1, 1, 1, 255, 255, 255, 0, 255};
    const int direct[] = {1, 1, 1, 1, 1, 1, 0, 1};
    for (uint32_t flags : {0u, 1u, 2u, 4u, 8u, 14u}) {
        const bool noWizard = flags & 9u;
        for (size_t i = 0; i < std::size(files); ++i) {
            ScriptedMessageBoxes boxes;
            auto editor = screen_->makeSceneEditor(-1);
            const int result = screen_->importFiles(*editor, {files[i]}, kDocUnknown, flags);
            EXPECT_EQ(result, noWizard ? direct[i] : wizardless[i]) << files[i] << " flags " << flags;
            EXPECT_EQ(liveModels(*editor) > 0, result == 1) << files[i] << " flags " << flags;
            if (result == 255) {
                if (i == 5) {
                    EXPECT_EQ(screen_->lithophaneImportWizard->pendingFile, files[i]);
                    EXPECT_EQ(screen_->lithophaneImportWizard->targetEditor, editor.get());
                } else {
                    EXPECT_EQ(screen_->plenaraImportWizard->pendingFile, files[i]);
                    EXPECT_EQ(screen_->plenaraImportWizard->documentKind, i == 4 ? 17 : 8) << files[i];
                }
            }
            EXPECT_TRUE(boxes.shown().empty()) << files[i] << " flags " << flags;
        }
    }
}

TEST_F(DocumentsGl, MeshesLargerThanTheBedAreFittedAsOneSetByTheSetting) {
    const std::string a = stlBox("a.stl", 300, 300, 300), b = stlBox("b.stl", 150, 150, 150);
    struct Row {
        int action;
        int answer;  // -1: no question
        bool scaled;
    } rows[] = {{0, 1, false}, {0, 0, true}, {1, -1, true}, {2, -1, false}, {7, -1, true}};
    for (const Row& r : rows) {
        settings_->largeModelAction = r.action;
        ScriptedMessageBoxes boxes;
        if (r.answer >= 0) boxes.expectBox(r.answer);
        auto editor = screen_->makeSceneEditor(-1);
        EXPECT_EQ(screen_->importFiles(*editor, {a, b}, kDocUnknown, 0), 1);
        ASSERT_EQ(liveModels(*editor), 2u);
        const auto& models = editor->scene.models;
        const float fa = width(models[0]) / 300.f, fb = width(models[1]) / 150.f;
        EXPECT_NEAR(fa, fb, 1e-3f) << "one factor for both, action " << r.action;
        if (r.scaled) {
            EXPECT_LT(fa, 0.999f) << r.action;
        } else {
            EXPECT_NEAR(fa, 1.f, 1e-3f) << r.action;
        }
        EXPECT_EQ(boxes.shown().size(), r.answer >= 0 ? 1u : 0u) << r.action;
    }
}

// A drawing handed to the window with its builder named (as on the command line) is fitted to the
// tab's bed within what the print's bed check allows, clearance included: Print takes what the
// import made. The drawing's box reaches the bed's edge on the diagonal, where a fit to the bare
// radius put it.
TEST_F(DocumentsGl, ADrawingFittedToTheBedPassesThePrintsBedCheck) {
    const std::string svg = write("wide.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"100\">"
                                              "<rect width=\"400\" height=\"100\"/><circle cx=\"350\" cy=\"50\" r=\"10\"/></svg>");
    for (const std::string hint : {"extrusion", "cookiecutter", "stencil"}) {
        SCOPED_TRACE(hint);
        ScriptedMessageBoxes boxes;
        ASSERT_TRUE(screen_->openDocument(svg, true, &hint));
        SceneEditor& e = current();
        ASSERT_GT(liveModels(e), 0u);
        ASSERT_GT(e.bedClearance(), 0.f);
        const int beds = e.assignModelsToBeds();
        ASSERT_GT(beds, 0);
        for (int b = 0; b < beds; ++b) {
            std::string message;
            EXPECT_TRUE(e.checkBedFit(message, b)) << "bed " << b << ": " << message;
        }
    }
}

TEST_F(DocumentsGl, AnEmptyStlAddsNothingAndAsksNothing) {
    std::string bytes(80, '\0');
    bytes.append(4, '\0');
    const std::string empty = write("empty.stl", bytes);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);  // the reader's own "StlFileError"
    auto editor = screen_->makeSceneEditor(-1);
    EXPECT_EQ(screen_->importFiles(*editor, {empty}, kDocUnknown, 0), 0);
    for (const auto& shown : boxes.shown())
        EXPECT_NE(shown.message, ovu::UIManager::instance()->translations().translate("kvq_resizeMeshes"));
}

TEST_F(DocumentsGl, AWizardFileStopsTheListAndAMeshDroppedWithAnSvgBecomesAModel) {
    const std::string image = png("p.png", 8, 8), stl = stlBox("s.stl", 10, 10, 10), svg = svgSquare("v.svg");
    const size_t poolBefore = MeshPool::instance().meshes.size();
    auto editor = screen_->makeSceneEditor(-1);
    EXPECT_EQ(screen_->importFiles(*editor, {image, stl}, kDocUnknown, 0), 255);
    EXPECT_EQ(MeshPool::instance().meshes.size(), poolBefore) << "the STL after the wizard file is not read";
    EXPECT_EQ(screen_->lithophaneImportWizard->pendingFile, image);

    // A drop (flags 2) of an STL with an SVG: the SVG goes to its wizard, the STL still becomes a model.
    auto dropTarget = screen_->makeSceneEditor(-1);
    EXPECT_EQ(screen_->importFiles(*dropTarget, {stl, svg}, kDocUnknown, 2), 255);
    EXPECT_EQ(liveModels(*dropTarget), 1u);
}

TEST_F(DocumentsGl, DocumentReportsAskFirstAndCriticalKeysShowAlone) {
    const auto& tr = ovu::UIManager::instance()->translations();
    // Each message names its file first.
    auto named = [&](const std::string& file, const char* key) {
        return tr.format2("msgAboutFile", oneLineText(file), tr.translate(key));
    };
    {
        // A document that is not there: the system's reason alone, before any reader.
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        auto editor = screen_->makeSceneEditor(-1);
        EXPECT_EQ(screen_->importFiles(*editor, {dir_.file("missing.kvq")}, kDocUnknown, 0), 0);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].icon, platform::MessageBoxIcon::Warning);
        EXPECT_EQ(boxes.shown()[0].message, dir_.file("missing.kvq") + " is not opened: there is no such file.");
    }
    // A file that is no design: the reader gives up after its other lines, and that alone is said.
    const std::string broken = write("broken.kvq", "not a document at all");
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        auto editor = screen_->makeSceneEditor(-1);
        EXPECT_EQ(screen_->importFiles(*editor, {broken}, kDocUnknown, 0), 0);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message, named(broken, "kvq_not_recognised"));
    }
    // A document cut short after its model: the question, and No keeps the model read.
    const std::string doc = readFileOrEmpty(kvqBox("whole.kvq", 10));
    const std::string cut = write("cut.kvq", doc.substr(0, doc.size() - 8));
    ScriptedMessageBoxes boxes;
    boxes.expectBox(1);
    auto editor = screen_->makeSceneEditor(-1);
    EXPECT_EQ(screen_->importFiles(*editor, {cut}, kDocUnknown, 0), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message, named(cut, "kvq_errors_report"));
    EXPECT_EQ(liveModels(*editor), 1u);
}

TEST_F(DocumentsGl, AStoredProfileBecomesANamedCustomProfileUnlessImportedDirectly) {
    const std::string stl = stlBox("box.stl", 10, 10, 10);
    auto source = screen_->makeSceneEditor(-1);
    ASSERT_TRUE(source->importModelFile(stl));
    kvq::KvqDocumentContext ctx;
    const std::string doc = dir_.file("gift.box.kvq");
    ASSERT_TRUE(kvq::saveKvqDocumentToFile(ctx, doc, *source->meshPool, source->scene, "layer_height = 0.2\n", false, ""));
    ASSERT_TRUE(screen_->setupPrintPanels());
    ASSERT_NE(printing::PrintPanelsManager::instance()->currentPanel(), nullptr);
    const std::string ini = screen_->localDataFolder() + "/slicer ini files/custom/gift print profile.ini";
    auto editor = screen_->makeSceneEditor(-1);
    EXPECT_EQ(screen_->importFiles(*editor, {doc}, kDocUnknown, 1), 1);
    EXPECT_FALSE(std::filesystem::exists(ini)) << "flag bit 0 keeps the profile out";
    EXPECT_EQ(screen_->importFiles(*editor, {doc}, kDocUnknown, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(ini)) << ini;
    EXPECT_NE(readFileOrEmpty(ini).find("layer_height"), std::string::npos);
}

TEST_F(DocumentsGl, OpeningFromTheDialogRecentFilesAndMerging) {
    const std::string one = stlBox("one.stl", 10, 10, 10), two = stlBox("two.stl", 10, 10, 10);
    const std::string doc = kvqBox("scene.kvq", 10);
    const size_t tabs = tabCount();
    // One file: a tab named after it, entered in the recent files.
    chooser_.answer({one});
    choose(screen_->fileMenu, "Open");
    EXPECT_EQ(tabCount(), tabs + 1);
    EXPECT_EQ(current().documentPath.toString('/'), "one.kvq");
    EXPECT_EQ(current().documentOrigin, 0);
    EXPECT_EQ(screen_->objectTabBar->currentLabel(), "one");
    EXPECT_EQ(settings_->recentFiles, std::vector<std::string>{one});
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(chooser_.requests[0].title, ovu::UIManager::instance()->translations().translate("vOpenDialogTitle"));
    // Each filter is offered by a name, not by its pattern list.
    const auto& filters = chooser_.requests[0].filters;
    ASSERT_EQ(filters.size(), 8u);  // seven groups and "*.*"
    EXPECT_EQ(filters[0].name, "All supported files");
    EXPECT_EQ(filters[2].name, "Plenara (*.plenara *.plenara3)");
    EXPECT_EQ(filters[6].name, "SVG (*.svg)");
    // Two files: one tab with both, no recent files.
    chooser_.answer({one, two});
    choose(screen_->fileMenu, "Open");
    EXPECT_EQ(tabCount(), tabs + 2);
    EXPECT_EQ(liveModels(current()), 2u);
    EXPECT_EQ(settings_->recentFiles.size(), 1u);
    // An unsupported file is reported once while the rest open.
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        chooser_.answer({write("notes.txt", "x"), doc});
        choose(screen_->fileMenu, "Open");
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message,
                  ovu::UIManager::instance()->translations().translate("msgFileNotSupported"));
    }
    EXPECT_EQ(tabCount(), tabs + 3);
    EXPECT_EQ(current().documentOrigin, 1) << "a native document is a local file";
    EXPECT_EQ(current().documentPath.toString('/'), doc);
    // Merge: into the current tab, one undo step.
    const size_t models = liveModels(current());
    const int32_t undoIndex = current().history.index;
    chooser_.answer({one});
    choose(screen_->fileMenu, "Merge");
    EXPECT_EQ(tabCount(), tabs + 3);
    EXPECT_EQ(liveModels(current()), models + 1);
    EXPECT_EQ(current().history.index, undoIndex + 1);
    EXPECT_EQ(chooser_.requests.back().title,
              ovu::UIManager::instance()->translations().translate("vMergeDialogTitle"));
}

TEST_F(DocumentsGl, AFailedOpenLeavesNoEmptyTab) {
    const size_t tabs = tabCount();
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);  // the reader's message
        EXPECT_FALSE(screen_->openDocument(write("bad.stl", "solid nothing"), true, nullptr));
    }
    EXPECT_EQ(tabCount(), tabs);
    EXPECT_TRUE(settings_->recentFiles.empty());
    // A .kvq the reader gives up on, even after reading a little of it, opens no tab (whose save
    // would write an empty design over the file) and is not offered again.
    const std::string doc = readFileOrEmpty(kvqBox("whole.kvq", 10));
    ASSERT_GT(doc.size(), 40u);
    std::string newer = doc, older = doc;
    newer[10] = 9, older[10] = 5;
    const std::string picture = readFileOrEmpty(KVQ_SOURCE_DIR "/resources/images/calibDone.png");
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"picture.kvq", picture}, {"head-only.kvq", doc.substr(0, 40)}, {"newer.kvq", newer},
             {"older.kvq", older}, {"words.kvq", "KVQ1 and then words"}}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const std::string file = write(name, bytes);
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        EXPECT_FALSE(screen_->openDocument(file, true, nullptr));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message.find("kvq_"), std::string::npos) << boxes.shown()[0].message;
        EXPECT_EQ(tabCount(), tabs);
        EXPECT_TRUE(settings_->recentFiles.empty());
        EXPECT_EQ(readFileOrEmpty(file), bytes);
    }
}

TEST_F(DocumentsGl, RecentFilesKeepTheirCaseDropTheOldestAndForgetMissingFiles) {
    // Sixteen distinct files, two of them differing only by case.
    std::vector<std::string> files;
    files.push_back(kvqBox("Model.kvq", 5));
    files.push_back(kvqBox("model.kvq", 5));
    for (int i = 0; i < 14; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'm');
        name += ".kvq";
        files.push_back(dir_.file(name));
    }
    for (const auto& f : files) screen_->addRecentFile(f);
    ASSERT_EQ(settings_->recentFiles.size(), 15u);
    EXPECT_EQ(settings_->recentFiles.front(), files.back()) << "most recent first";
    EXPECT_EQ(settings_->recentFiles.back(), files[1]) << "the oldest went";
    auto menuTexts = [&] {
        std::vector<std::string> texts;
        for (const auto& item : screen_->openRecentMenu->items())
            if (item != screen_->emptyListItem) texts.push_back(item->getDisplayText());
        return texts;
    };
    EXPECT_EQ(menuTexts(), settings_->recentFiles);
    EXPECT_FALSE(screen_->emptyListItem->visible);
    // A listed path opened again moves to the front; once there, it or the path written another
    // way changes nothing.
    screen_->addRecentFile(files[1]);
    EXPECT_EQ(settings_->recentFiles.front(), files[1]);
    EXPECT_EQ(settings_->recentFiles[1], files.back());
    EXPECT_EQ(settings_->recentFiles.size(), 15u);
    EXPECT_EQ(menuTexts(), settings_->recentFiles);
    const auto before = settings_->recentFiles;
    screen_->addRecentFile(files[1]);
    screen_->addRecentFile(dir_.path() + "/./model.kvq");
    EXPECT_EQ(settings_->recentFiles, before);
    // "model.kvq" opens from the menu; a deleted "m0.kvq" is reported with its path once and forgotten.
    ovu::PopupMenuItem* gone = nullptr;
    for (const auto& item : screen_->openRecentMenu->items())
        if (item->getDisplayText() == files[2]) gone = item.get();
    ASSERT_NE(gone, nullptr);
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);  // the reader's "cannot open"
    boxes.expectBox(0);  // "could_not_find"
    screen_->onRecentFile(*gone);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message, ovu::UIManager::instance()->translations().format1("could_not_find", files[2]));
    EXPECT_EQ(settings_->recentFiles.size(), 14u);
    EXPECT_EQ(std::count(settings_->recentFiles.begin(), settings_->recentFiles.end(), files[2]), 0);
    EXPECT_EQ(menuTexts(), settings_->recentFiles);
    AppSettings saved(path(xdg_->stateHome()), path(xdg_->dataHome()));
    saved.readUserSettingsText(readFileOrEmpty(settings_->userSettingsPath));
    EXPECT_EQ(saved.recentFiles, settings_->recentFiles);
    // Removing every entry brings the placeholder back.
    for (const auto& f : std::vector<std::string>(settings_->recentFiles)) screen_->removeRecentFile(f);
    EXPECT_TRUE(settings_->recentFiles.empty());
    EXPECT_TRUE(screen_->emptyListItem->visible);
    EXPECT_TRUE(menuTexts().empty());
}

TEST_F(DocumentsGl, ControlCharactersInAFileNameShowWhereTheyAreOnOneLine) {
    // Every place the program shows a file's name on one line: its tab, its Open Recent entry and
    // a message about it. Before, a line feed broke each of them in two and an escape went through.
    const std::string lineBreak = "\xE2\x8F\x8E", other = "\xEF\xBF\xBD";  // U+23CE, U+FFFD
    const struct {
        const char* control;
        std::string mark;
    } controls[] = {{"\n", lineBreak},  {"\r", lineBreak},        {"\t", " "},
                    {"\x1b", other},    {"\x7f", other},          {"\xc2\x85", lineBreak},
                    {"\x01", other},    {"\xe2\x80\xa8", lineBreak}};
    for (const auto& [control, mark] : controls) {
        SCOPED_TRACE(testing::PrintToString(control));
        const std::string file = stlBox(std::string("two") + control + "lines.stl", 10, 10, 10);
        const std::string shown = dir_.path() + "/two" + mark + "lines.stl";
        ASSERT_TRUE(screen_->openDocument(file, true, nullptr));
        EXPECT_EQ(screen_->objectTabBar->currentLabel(), "two" + mark + "lines");
        // One entry for the file, however often it opens.
        auto entry = [&] {
            std::vector<std::shared_ptr<ovu::PopupMenuItem>> found;
            for (const auto& item : screen_->openRecentMenu->items())
                if (item->name == file) found.push_back(item);
            EXPECT_EQ(found.size(), 1u);
            return found.empty() ? nullptr : found.front();
        };
        ASSERT_NE(entry(), nullptr);
        EXPECT_EQ(entry()->getDisplayText(), shown);
        // The entry opens the file it names, not the name it shows.
        const size_t tabs = tabCount();
        screen_->onRecentFile(*entry());
        EXPECT_EQ(tabCount(), tabs + 1);
        ASSERT_NE(entry(), nullptr);
        const std::shared_ptr<ovu::PopupMenuItem> gone = entry();
        std::filesystem::remove(file);
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);  // the reader's "cannot open"
        boxes.expectBox(0);  // "could_not_find"
        screen_->onRecentFile(*gone);
        const auto said = boxes.shown();
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[1].message, ovu::UIManager::instance()->translations().format1("could_not_find", shown));
        EXPECT_EQ(std::count(settings_->recentFiles.begin(), settings_->recentFiles.end(), file), 0);
    }
}

// Reading as root passes every permission; the calling thread gives up that power while it lives.
class WithoutReadOverride {
public:
    WithoutReadOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutReadOverride() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

TEST_F(DocumentsGl, ARecentFileLeavesTheListOnlyWhenItIsGone) {
    // Every way a listed file can fail to open: only a file that is no longer there is "not found"
    // and dropped; a name that holds no document (a folder, a pipe, a device) is dropped after its
    // own reason, as a settings file listing it is read; a file that exists but cannot be read
    // keeps its entry after its own reason. The first
    // box says the system's reason in words: before, a link loop, a name too long, a file where a
    // folder should be and a file not allowed were all "The STL file cannot be read".
    const std::string box = stlBox("box.stl", 10, 10, 10);
    const struct Row {
        const char* name;
        bool gone;
        std::function<std::string(const std::string&)> make;
        const char* why;  // in the first box
        bool document = true;  // a regular file or none: what the list holds
    } rows[] = {
        {"missing.stl", true, [](const std::string& f) { return f; }, "there is no such file"},
        {"dangling.stl", true,
         [](const std::string& f) {
             std::filesystem::create_symlink(f + ".nowhere", f);
             return f;
         },
         "there is no such file"},
        {"under-a-file.stl", true, [&](const std::string&) { return box + "/inner.stl"; },
         "a name on its way that should be a folder is a file"},
        {"loop.stl", false,
         [](const std::string& f) {
             std::filesystem::create_symlink(f + ".back", f);
             std::filesystem::create_symlink(f, f + ".back");
             return f;
         },
         "symbolic links lead round in a loop"},
        {"too-long.stl", false, [](const std::string& f) { return f + std::string(300, 'n') + ".stl"; },
         "longer than the system allows"},
        {"folder-not-allowed.stl", false,
         [&](const std::string& f) {
             std::filesystem::create_directory(f);
             std::filesystem::copy_file(box, f + "/inner.stl");
             ::chmod(f.c_str(), 0);
             return f + "/inner.stl";
         },
         "you are not allowed to read it"},
        {"fifo.stl", false,
         [](const std::string& f) {
             EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
             return f;
         },
         "a pipe, a device or a socket", false},
        {"socket.stl", false,
         [](const std::string& f) {
             const int fd = boundUnixSocket(f);
             EXPECT_GE(fd, 0);
             ::close(fd);
             return f;
         },
         "a pipe, a device or a socket", false},
        {"device.stl", false, [](const std::string&) { return std::string("/dev/null"); }, "a pipe, a device or a socket",
         false},
        {"unreadable.stl", false,
         [&](const std::string& f) {
             std::filesystem::copy_file(box, f);
             ::chmod(f.c_str(), 0);
             return f;
         },
         "you are not allowed to read it"},
        {"garbage.stl", false, [&](const std::string&) { return write("garbage.stl", "\x01\x02 not a model"); },
         "cannot be read"},
        {"folder.stl", false,
         [](const std::string& f) {
             std::filesystem::create_directory(f);
             return f;
         },
         "it is a folder, not a file", false},
    };
    const auto& tr = ovu::UIManager::instance()->translations();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = r.make(dir_.file(r.name));
        screen_->addRecentFile(file);
        std::shared_ptr<ovu::PopupMenuItem> entry;
        for (const auto& item : screen_->openRecentMenu->items())
            if (item->name == file) entry = item;
        ASSERT_NE(entry, nullptr);
        const size_t tabs = tabCount();
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);  // why it did not open
        if (r.gone) boxes.expectBox(0);
        {
            WithoutReadOverride asAUser;
            screen_->onRecentFile(*entry);
        }
        EXPECT_EQ(tabCount(), tabs);
        const auto said = boxes.shown();
        ASSERT_EQ(said.size(), r.gone ? 2u : 1u);
        EXPECT_NE(said[0].message.find(r.why), std::string::npos) << said[0].message;
        EXPECT_NE(said[0].message.find(oneLineText(file)), std::string::npos) << said[0].message;
        const std::string notFound = tr.format1("could_not_find", file);
        const size_t notFounds = std::count_if(said.begin(), said.end(), [&](const auto& b) { return b.message == notFound; });
        EXPECT_EQ(notFounds, r.gone ? 1u : 0u);
        const bool listed = std::count(settings_->recentFiles.begin(), settings_->recentFiles.end(), file) == 1;
        EXPECT_EQ(listed, !r.gone && r.document);
        AppSettings saved(path(xdg_->stateHome()), path(xdg_->dataHome()));
        saved.readUserSettingsText(readFileOrEmpty(settings_->userSettingsPath));
        EXPECT_EQ(saved.recentFiles, settings_->recentFiles);
    }
}

TEST_F(DocumentsGl, TabLabelsComeFromTheFileName) {
    const struct {
        const char* path;
        const char* label;
    } rows[] = {{"/d/archive.tar.kvq", "archive.tar"}, {"/d/.hidden", ".hidden"}, {"/d/plain", "plain"},
                {"/d/Box.OBJ", "Box"}};
    for (const auto& r : rows) {
        screen_->addTabForPath(path(r.path));
        EXPECT_EQ(screen_->objectTabBar->currentLabel(), r.label) << r.path;
    }
}

TEST_F(DocumentsGl, DropsWithoutAPositionOpenATabPerFileAndWithOneMerge) {
    const std::string a = stlBox("a.stl", 10, 10, 10), b = objTriangle("b.obj");
    const size_t tabs = tabCount();
    // Without a position: one tab each, even where the library panel is.
    ovu::Widget* library = dynamic_cast<ovu::Widget*>(screen_->libraryExplorer);
    ASSERT_NE(library, nullptr);
    screen_->onFilesDropped({a, b}, static_cast<int>(library->drawnX) + 5, 0);
    EXPECT_EQ(tabCount(), tabs + 2);
    EXPECT_EQ(settings_->recentFiles.size(), 2u);
    // With a position over the canvas: merged into the current tab with one undo step.
    const size_t models = liveModels(current());
    screen_->onFilesDropped({a, b}, 10, 10);
    EXPECT_EQ(tabCount(), tabs + 2);
    EXPECT_EQ(liveModels(current()), models + 2);
}

TEST_F(DocumentsGl, ADocumentThatBecomesATabDuringThePrintPreviewIsShownInTheDesignView) {
    // Before, a document handed over (or dropped) while the print preview showed became a tab the
    // preview hid: the user saw nothing open.
    const std::string kvq = kvqBox("handed.kvq", 10), stl = stlBox("dropped.stl", 10, 10, 10);
    const struct Row {
        const char* how;
        std::function<void()> open;
    } rows[] = {
        {"hand-over", [&] { ASSERT_TRUE(onCopyDataMessage(kHandOverTag, handOverTextFor("", kvq) + std::string(1, '\0'), *screen_)); }},
        {"drop", [&] { screen_->onFilesDropped({stl}, static_cast<int>(dynamic_cast<ovu::Widget*>(screen_->libraryExplorer)->drawnX) + 5, 0); }},
        {"recent file", [&] { ASSERT_TRUE(screen_->openDocument(stl, true, nullptr)); }},
    };
    const auto found = screen_->namedWidgets.find("objectTabBarContainer");
    ASSERT_NE(found, screen_->namedWidgets.end());
    ovu::Widget* tabBar = found->second.get();
    ASSERT_NE(tabBar, nullptr);
    ASSERT_NE(screen_->topToolbar, nullptr);
    // As the design view shows them (over the others or in the layout).
    const int tabBarShown = tabBar->visibility, canvasShown = screen_->canvas->visibility;
    ASSERT_NE(tabBarShown, ovu::Collapsed);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        screen_->showPrintPreview();
        screen_->topToolbar->selectMode("printButton");
        ASSERT_EQ(tabBar->visibility, ovu::Collapsed);
        const size_t tabs = tabCount();
        r.open();
        ASSERT_EQ(tabCount(), tabs + 1);
        EXPECT_EQ(liveModels(current()), 1u);
        EXPECT_EQ(tabBar->visibility, tabBarShown);
        EXPECT_EQ(screen_->canvas->visibility, canvasShown);
        EXPECT_EQ(screen_->printBedLayoutPages->visibility, ovu::Collapsed);
        EXPECT_EQ(screen_->topToolbar->mode(), "designButton");
    }
}

TEST_F(DocumentsGl, HandOverKindTexts) {
    ScriptedMessageBoxes boxes;
    const std::string drawing = plenaraSquare("star.plenara"), svg = svgSquare("shape.svg");
    const std::string stl = stlBox("part.stl", 10, 10, 10);
    const std::string cookie = "cookiecutter";
    std::vector<std::pair<std::string, int>> imports;
    const size_t tabs = tabCount();
    EXPECT_TRUE(screen_->openDocument(drawing, true, &cookie));
    EXPECT_GE(liveModels(current()), 1u);
    EXPECT_EQ(tabCount(), tabs + 1);
    EXPECT_EQ(current().documentPath.toString('/'), "star.kvq");
    EXPECT_EQ(current().documentOrigin, 0);
    screen_->importPlenara = [&](const std::string& p, int conversion, int kind) {
        imports.emplace_back(p, kind);
        return conversion == 2;
    };
    screen_->openDocument(svg, true, &cookie);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].second, 17);
    screen_->importPlenara = nullptr;
    EXPECT_TRUE(screen_->openDocument(stl, true, &cookie)) << "an STL opens as itself";
    EXPECT_EQ(liveModels(current()), 1u);
    EXPECT_EQ(current().documentPath.toString('/'), "part.kvq");
}

TEST_F(DocumentsGl, ADocumentOfNoKnownKindHandedOverSaysSoInTheWindow) {
    // What another copy hands over arrives as it does from the socket; before, a file of no kind
    // the program reads was refused with nothing in the window (only the sender's terminal spoke).
    const std::string stlBytes = readFileOrEmpty(stlBox("box.stl", 10, 10, 10));
    const std::string cookie = "cookiecutter";
    const struct Row {
        std::string file;
        const std::string* hint;
        bool opens;
    } rows[] = {
        {write("notes.txt", "not a model"), nullptr, false},
        {write("noext", "not a model either"), nullptr, false},
        {write("mesh.xyz", stlBytes), nullptr, false},
        {write("notes2.txt", "not a model"), &cookie, false},
        {dir_.file("gone.txt"), nullptr, false},
        {write("named.txt", stlBytes), nullptr, false},
        // Known kinds, by name or by content, still open without that message.
        {stlBox("part.stl", 10, 10, 10), nullptr, true},
        {plenaraSquare("drawing"), nullptr, true},
    };
    const auto& tr = ovu::UIManager::instance()->translations();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string text = handOverTextFor(r.hint ? *r.hint : std::string(), r.file) + std::string(1, '\0');
        ScriptedMessageBoxes boxes;
        if (!r.opens) boxes.expectBox(0);
        const size_t tabs = tabCount();
        bool opened = false;
        ASSERT_TRUE(onCopyDataMessage(kHandOverTag, text, *screen_, &opened));
        EXPECT_EQ(opened, r.opens);
        const auto said = boxes.shown();
        if (r.opens) {
            for (const auto& b : said) EXPECT_NE(b.message, tr.translate("msgFileNotSupported"));
        } else {
            ASSERT_EQ(said.size(), 1u);
            const std::string unsupported = tr.translate("msgFileNotSupported");
            // A file that is not there is said to be missing, whatever its name's kind.
            EXPECT_EQ(said[0].message, std::filesystem::exists(r.file)
                                           ? tr.format2("msgAboutFile", oneLineText(r.file), unsupported)
                                           : unreadableFileText(r.file, ENOENT));
            EXPECT_EQ(said[0].icon, platform::MessageBoxIcon::Warning);
            EXPECT_EQ(tabCount(), tabs);
        }
    }
}

TEST_F(DocumentsGl, AHandedOverDocumentOpensAsTheKindItsHintNames) {
    // An upload's temporary file handed over with the name it came as. Before, only SVG and
    // Plenara hints named the kind: "upload.tmp" as "bracket.obj" was refused as of no known kind,
    // though a first copy started with the same hint opened it.
    const struct {
        std::string source;  // the same bytes under a name of their kind
        std::string hint;
    } rows[] = {
        {objTriangle("obj-source.obj"), "bracket.obj"},     {stlBox("stl-source.stl", 12, 8, 5), "bracket.stl"},
        {kvqBox("kvq-source.kvq", 10), "bracket.kvq"},      {svgSquare("svg-source.svg"), "bracket.svg"},
        {plenaraSquare("pl-source.plenara"), "bracket.plenara"}, {png("png-source.png", 8, 8), "bracket.png"},
        {png("jpg-named.png", 6, 9), "photo.JPEG"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hint);
        const std::string upload = write("upload-" + r.hint + ".tmp", readFileOrEmpty(r.source));
        // The oracle: the bytes read under their own name.
        auto reference = screen_->makeSceneEditor(-1);
        {
            ScriptedMessageBoxes quiet;
            ASSERT_EQ(screen_->importFiles(*reference, {r.source}, kDocUnknown, DesignScreen::kImportNoWizard), 1);
        }
        const size_t tabs = tabCount();
        ScriptedMessageBoxes boxes;
        bool opened = false;
        ASSERT_TRUE(onCopyDataMessage(kHandOverTag, handOverTextFor(r.hint, upload) + std::string(1, '\0'), *screen_,
                                      &opened));
        EXPECT_TRUE(opened);
        for (const auto& b : boxes.shown()) ADD_FAILURE() << "said: " << b.message;
        ASSERT_EQ(tabCount(), tabs + 1);
        const SceneEditor& e = current();
        EXPECT_EQ(e.documentPath.fileName(), path(r.hint).stem() + ".kvq");
        ASSERT_EQ(liveModels(e), liveModels(*reference));
        ASSERT_GT(liveModels(e), 0u);
        for (size_t i = 0; i < e.scene.models.size(); ++i) {
            const Box3& a = e.scene.models[i].worldBox;
            const Box3& b = reference->scene.models[i].worldBox;
            EXPECT_NEAR(a.max.x - a.min.x, b.max.x - b.min.x, 1e-3f) << i;
            EXPECT_NEAR(a.max.y - a.min.y, b.max.y - b.min.y, 1e-3f) << i;
            EXPECT_NEAR(a.max.z - a.min.z, b.max.z - b.min.z, 1e-3f) << i;
        }
    }
}

TEST_F(DocumentsGl, AHandedOverFileThatCannotBeReadIsNamedInTheMessage) {
    // Before, "The STL file cannot be read" named no file: the user of the running copy could
    // not tell which of the documents handed to it was meant.
    std::string cut(80, '\0');
    cut += std::string("\x05\0\0\0", 4) + std::string(60, '\x01');  // five triangles announced, one begun
    const struct {
        std::string file;
        const char* key;
    } rows[] = {
        {write("cut short.stl", cut), "StlFileError"},
        {write("not finite.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex nan 0 0\n"
                                 "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n"),
         "StlNotFinite"},
        {write("faces only.obj", "f 1 2 3\n"), "ObjFileError"},
        {write("two\nlines.stl", "solid"), "StlFileError"},
    };
    const auto& tr = ovu::UIManager::instance()->translations();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        bool opened = true;
        ASSERT_TRUE(onCopyDataMessage(kHandOverTag, handOverTextFor("", r.file) + std::string(1, '\0'), *screen_, &opened));
        EXPECT_FALSE(opened);
        const auto said = boxes.shown();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].message, tr.format1(r.key, oneLineText(r.file)));
        EXPECT_NE(said[0].message.find(oneLineText(r.file)), std::string::npos) << said[0].message;
    }
}

TEST_F(DocumentsGl, EveryMessageAboutAFileThatCannotBeOpenedNamesIt) {
    // Every reader's refusal, by every way a file comes in without a wizard: the box names the
    // file. Before, only the STL and OBJ readers' messages did ("Korvanelle 3D cannot open this
    // kind of file." and the SVG, Plenara and design-file refusals named none).
    std::string cut(80, '\0');
    cut += std::string("\x05\0\0\0", 4) + std::string(60, '\x01');
    const std::string design = readFileOrEmpty(kvqBox("whole design.kvq", 10));
    const std::string cutDesign = design.substr(0, design.size() - 8);
    const struct {
        std::string file;
        std::vector<int> answers;  // the buttons pressed, box by box
    } files[] = {
        {write("فایل ۱۲۳ خراب.stl", cut), {0}},
        {write("faces only.obj", "f 1 2 3\n"), {0}},
        // A file that is no design is refused; a damaged design's report is offered (No), then
        // shown (Yes, OK).
        {write("not a design.kvq", "not a design at all"), {0}},
        {write("cut design.kvq", cutDesign), {1}},
        {write("cut design too.kvq", cutDesign), {0, 0}},
        {write("no svg.svg", "<html><body/></html>"), {0}},
        {write("empty drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"), {0}},
        {write("garbage.plenara", "not a drawing"), {0}},
        {write("notes.txt", "not a model"), {0}},
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> open;
    } ways[] = {
        {"handed over",
         [&](const std::string& f) {
             bool opened = true;
             const std::string text = handOverTextFor("", f) + std::string(1, '\0');
             ASSERT_TRUE(onCopyDataMessage(kHandOverTag, text, *screen_, &opened));
         }},
        {"on the command line", [&](const std::string& f) { build(f); }},
        {"from the recent files", [&](const std::string& f) { screen_->openDocument(f, true, nullptr); }},
    };
    for (const auto& way : ways)
        for (const auto& [f, answers] : files) {
            SCOPED_TRACE(std::string(way.name) + ": " + f);
            ScriptedMessageBoxes boxes;
            for (int a : answers) boxes.expectBox(a);
            way.open(f);
            // A drawing waits for its wizard: its first conversion, as a click on it.
            if (screen_->plenaraImportWizard && screen_->plenaraImportWizard->isWindowShown()) {
                screen_->plenaraImportWizard->importAs(1, 0);
                screen_->plenaraImportWizard->closeWindow();
            }
            for (const auto& box : boxes.shown())
                EXPECT_NE(box.message.find(oneLineText(f)), std::string::npos) << box.message;
            EXPECT_EQ(boxes.shown().size(), answers.size()) << "no box said the file cannot be opened";
        }
}

// A file that can no longer be opened when its wizard imports it (gone, a folder now, a pipe now)
// is named with the system's reason, in the words every open uses, by both wizards. Before, the
// lithophane wizard blamed the picture ("not a PNG or JPEG picture") and the drawing wizard said
// the file is "missing or cannot be read" without saying which.
TEST_F(DocumentsGl, AFileGoneBeforeItsWizardImportsItIsNamedWithTheSystemsReason) {
    const auto& tr = ovu::UIManager::instance()->translations();
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
        std::function<std::string(const std::string&)> said;
    } changes[] = {
        {"deleted", [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); },
         [&](const std::string& f) { return unreadableFileText(tr, f, ENOENT); }},
        {"a folder now",
         [](const std::string& f) {
             ASSERT_EQ(::unlink(f.c_str()), 0);
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
         },
         [&](const std::string& f) { return unreadableFileText(tr, f, EISDIR); }},
        {"a pipe now",
         [](const std::string& f) {
             ASSERT_EQ(::unlink(f.c_str()), 0);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         [&](const std::string& f) { return tr.format1("msgNotAFile", oneLineText(f)); }},
    };
    int n = 0;
    for (const auto& c : changes)
        for (const bool picture : {true, false}) {
            const std::string name = std::string(c.what) + " " + std::to_string(n++);
            const std::string file = picture ? png(name + ".png", 8, 8) : svgSquare(name + ".svg");
            SCOPED_TRACE(file);
            ScriptedMessageBoxes boxes;
            boxes.expectBox(0);
            auto editor = screen_->makeSceneEditor(-1);
            ASSERT_EQ(screen_->importFiles(*editor, {file}, kDocUnknown, 0), 255);
            c.change(file);
            if (picture) {
                ASSERT_TRUE(screen_->lithophaneImportWizard->isWindowShown());
                EXPECT_FALSE(screen_->lithophaneImportWizard->importAs(1));
                screen_->lithophaneImportWizard->closeWindow();
            } else {
                ASSERT_TRUE(screen_->plenaraImportWizard->isWindowShown());
                EXPECT_FALSE(screen_->plenaraImportWizard->importAs(1, 0));
                screen_->plenaraImportWizard->closeWindow();
            }
            EXPECT_EQ(liveModels(*editor), 0);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].message, c.said(file));
        }
}

TEST_F(DocumentsGl, ABoxAboutTheDesignIsTheMainWindowsWhicheverWindowWasDrawnLast) {
    // Help > Usage statistics stays open beside the main window and is drawn after it. Before, a
    // box raised outside the main window's own input (a hand-over) was titled as that window and
    // shown over it.
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.addWindowScreen(screen_);
    screen_->showUsageStatisticsPrompt();
    ASSERT_TRUE(screen_->consentDialog) << "the usage statistics window did not open";
    ui.render(true);
    const std::shared_ptr<ovu::Screen> last = ui.currentScreen();
    ASSERT_TRUE(last && last != screen_) << "the main window was drawn last: the rows below prove nothing";
    ASSERT_NE(last->title(), screen_->title());
    ASSERT_TRUE(screen_->window());
    auto* mainWindow = static_cast<SDL_Window*>(screen_->window()->sdlWindow());

    std::string cut(80, '\0');
    cut += std::string("\x05\0\0\0", 4) + std::string(60, '\x01');
    auto handOver = [&](const std::string& file) {
        bool opened = true;
        const std::string text = handOverTextFor("", file) + std::string(1, '\0');
        ASSERT_TRUE(onCopyDataMessage(kHandOverTag, text, *screen_, &opened));
        EXPECT_FALSE(opened);
    };
    const struct {
        const char* kind;
        int answer;
        std::function<void()> raise;
    } rows[] = {
        {"an STL that cannot be read (OK)", 0, [&] { handOver(write("cut short.stl", cut)); }},
        {"an OBJ that cannot be read (OK)", 0, [&] { handOver(write("faces only.obj", "f 1 2 3\n")); }},
        {"a file of no known kind (OK)", 0, [&] { handOver(write("notes.txt", "not a model")); }},
        {"the unsaved-changes question (Yes, No, Cancel)", 2,
         [&] {
             EXPECT_FALSE(screen_->canvas->askSaveChanges(current()));
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        ui.render(true);
        ASSERT_EQ(ui.currentScreen(), last);
        ScriptedMessageBoxes boxes;
        boxes.expectBox(r.answer);
        r.raise();
        const auto said = boxes.shown();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].title, screen_->title()) << said[0].message;
        EXPECT_EQ(said[0].parent, mainWindow) << "the box is not shown over the main window";
    }
    screen_->consentDialog->closeWindow();
}

TEST_F(DocumentsGl, RecoveredDocumentsFillTheWindowOrDisableTheItem) {
    const std::string autosaves = screen_->localDataFolder() + "/autosaves";
    // No autosaves folder yet, then an empty one: nothing to recover either way.
    std::filesystem::remove_all(autosaves);
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    screen_->offerRecoveredDocuments();
    EXPECT_FALSE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    std::filesystem::create_directories(autosaves);
    screen_->offerRecoveredDocuments();
    EXPECT_FALSE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    // Nothing but other files there: none is work to recover. Notes and models, a save's hidden
    // temporary file, names the autosave never gives (a short stem, no label, another ending),
    // and, named as an autosave is, a link, a folder and a pipe.
    const std::string own = "202612170100001-Untitled.kvq";
    std::filesystem::copy_file(kvqBox("a.kvq", 5), autosaves + "/other.kvq");
    for (const char* name : {"notes.txt", "model.stl", ".sphere1.kvq.kvqtmp-AbCdEf", "20261217-short.kvq",
                             "202612170100001-.kvq", "202612170100001-Plan.kvq.bak", "1-Untitled.kvq",
                             "Scene-Untitled.kvq"})
        std::filesystem::copy_file(autosaves + "/other.kvq", autosaves + "/" + name);
    std::filesystem::remove(autosaves + "/other.kvq");
    std::filesystem::create_symlink(kvqBox("b.kvq", 5), autosaves + "/202612170100002-Link.kvq");
    std::filesystem::create_directory(autosaves + "/202612170100003-Folder.kvq");
    ASSERT_EQ(::mkfifo((autosaves + "/202612170100004-Pipe.kvq").c_str(), 0600), 0);
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    screen_->offerRecoveredDocuments();
    EXPECT_FALSE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
    EXPECT_FALSE(screen_->recoveredDocumentsWindow->hasNativeWindow()) << "foreign files offered";
    // The program's own autosave among them is the one row.
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    std::filesystem::copy_file(kvqBox("c.kvq", 5), autosaves + "/" + own);
    screen_->offerRecoveredDocuments();
    EXPECT_TRUE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
    ASSERT_NE(screen_->recoveredDocumentsWindow->recoveredList, nullptr);
    std::vector<std::string> rows;
    for (const auto& row : screen_->recoveredDocumentsWindow->recoveredList->children()) rows.push_back(row->name);
    EXPECT_EQ(rows, std::vector<std::string>{own});
    EXPECT_TRUE(screen_->recoveredDocumentsWindow->hasNativeWindow());
}

// The command line's documents, now opened for real.
class DocumentsCommandLineGl : public DesignScreenGl {};


TEST_F(DocumentsCommandLineGl, ACommandLineMeshNamedByItsImportText) {
    TempDir dir;
    const std::string obj = dir.file("upload.tmp");
    std::ofstream(obj) << "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n";
    const std::string hint = "bracket.obj";
    // The program loads GL before the main window's init reads the command line.
    screen_ = std::make_shared<DesignScreen>(nullptr, settings_.get());
    screen_->createWindow();
    ASSERT_TRUE(screen_->window());
    screen_->window()->makeCurrent();
    glewExperimental = GL_TRUE;
    glewInit();
    screen_->init(cache_, obj, &hint);
    DesignScreen& s = *screen_;
    SceneEditor& e = *s.canvas->currentEditor();
    EXPECT_EQ(s.canvas->sceneEditors().size(), 1u);
    EXPECT_EQ(e.documentPath.toString('/'), "bracket.kvq");
    EXPECT_EQ(e.documentOrigin, 0);
    EXPECT_EQ(s.objectTabBar->currentLabel(), "bracket");
    size_t live = 0;
    for (const auto& m : e.scene.models) live += !m.deleted;
    EXPECT_EQ(live, 1u);
}

TEST_F(DocumentsGl, PipesDevicesAndSocketsAreRefusedByNameAtEveryEntry) {
    // Named like models: a FIFO (opening it would wait for a writer for ever), a device (through a
    // link, as a user may name one) and a socket.
    const std::string fifo = dir_.file("pipe.stl"), device = dir_.file("device.stl"), socket = dir_.file("socket.obj");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", device);
    const int listening = boundUnixSocket(socket, 1);
    ASSERT_GE(listening, 0);
    const auto& tr = ovu::UIManager::instance()->translations();
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> entries = {
        {"open", [&](const std::string& f) { EXPECT_FALSE(screen_->openDocument(f, true, nullptr)); }},
        {"hand-over with a kind", [&](const std::string& f) {
             const std::string hint = "cookiecutter";
             EXPECT_FALSE(screen_->openDocument(f, true, &hint));
         }},
        {"import", [&](const std::string& f) {
             auto editor = screen_->makeSceneEditor(-1);
             EXPECT_EQ(screen_->importFiles(*editor, {f}, kDocUnknown, 0), 0);
         }},
        {"drop", [&](const std::string& f) { screen_->onFilesDropped({f}, 10, 10); }},
    };
    // The file dialogs give back regular files only: one naming anything else opens nothing.
    const std::vector<std::pair<std::string, const char*>> dialogs = {{"open dialog", "Open"}, {"merge", "Merge"}};
    for (const std::string& file : {fifo, device, socket}) {
        for (const auto& [what, enter] : entries) {
            SCOPED_TRACE(what + ": " + file);
            const size_t tabs = tabCount(), models = liveModels(current());
            ScriptedMessageBoxes boxes;
            boxes.expectBox(0);
            enter(file);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].message, tr.format1("msgNotAFile", file));
            EXPECT_EQ(tabCount(), tabs);
            EXPECT_EQ(liveModels(current()), models);
        }
        for (const auto& [what, item] : dialogs) {
            SCOPED_TRACE(what + ": " + file);
            const size_t tabs = tabCount(), models = liveModels(current());
            ScriptedMessageBoxes boxes;
            boxes.expectBox(0);
            chooser_.answer({file});
            choose(screen_->fileMenu, item);
            EXPECT_EQ(boxes.shown().size(), 1u) << "a chosen file that is no file is refused in one box";
            EXPECT_EQ(tabCount(), tabs);
            EXPECT_EQ(liveModels(current()), models);
        }
    }
    ::close(listening);
}

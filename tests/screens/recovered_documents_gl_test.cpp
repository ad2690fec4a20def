// The recovered-documents window on the main window: rows from the autosave folder, opening one
// (its file stays: the opened tab holds that unsaved work), and discarding all only through the discard button.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "forked_child.h"
#include "design_screen_fixture.h"
#include "scripted_message_box.h"
#include "app/core/file_system.h"
#include "app/core/temporary_files.h"
#include "ovu/menu.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "screens/recovered_documents_window.h"

namespace {

bool entryExists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

struct Opened {
    std::string path;
    bool titled = false;
    std::string title;
};

class RecoveredGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        w = screen_->recoveredDocumentsWindow.get();
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->recoveredList, nullptr);
        folder = screen_->localDataFolder() + "/autosaves";
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        w->openDocument = [this](const std::string& path, const std::string* title) {
            opened.push_back({path, title != nullptr, title ? *title : std::string()});
            return openSucceeds;
        };
    }
    void TearDown() override {
        if (w && w->confirmation && w->confirmation->hasNativeWindow()) w->confirmation->closeWindow();
        if (w && w->hasNativeWindow()) w->closeWindow();
        DesignScreenGl::TearDown();
    }
    void show(const std::vector<std::string>& files) {
        for (const auto& f : files) writeFileOrDie(folder + "/" + f, "autosave of " + f);
        w->fill(files);
        w->createWindow();
        ovu::UIManager::instance()->addWindowScreen(screen_->recoveredDocumentsWindow);
        w->relayoutScreen();
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& c : w->recoveredList->children()) out.push_back(c->name);
        return out;
    }
    std::string rowText(const std::string& row, const char* label) const {
        auto* r = dynamic_cast<ovu::Container*>(w->recoveredList->getChild(row).get());
        auto* info = r ? dynamic_cast<ovu::Container*>(r->getChild("fileInformation").get()) : nullptr;
        auto* l = info ? info->findChildRaw<ovu::TextLabel>(label) : nullptr;
        return l ? l->getText() : "<none>";
    }
    void choose(const std::string& row) {
        ASSERT_TRUE(w->recoveredList->selectItem(row, false)) << row;
        ovu::dispatchAction(w->recoveredList);
    }
    // The confirmation answered: by a button's name, or by closing its window.
    void answer(const char* button) {
        ASSERT_NE(w->confirmation, nullptr);
        if (!button) {
            w->confirmation->onCancel();
            return;
        }
        w->confirmation->result = button;
        w->confirmation->answeredByClose = false;
        ovu::Event e(ovu::code::Activate);
        w->confirmation->dispatchEvent(&e, 1);
        w->confirmation->closeWindow();  // as the dialog does after a button
    }

    RecoveredDocumentsWindow* w = nullptr;
    std::string folder;
    std::vector<Opened> opened;
    bool openSucceeds = true;
};

TEST_F(RecoveredGl, RowsShowTheDocumentNameAndWhenItWasSaved) {
    show({"20240305090700-Robot.kvq", "12345-Cat.kvq", "2024030509070a-Dog.kvq"});
    EXPECT_EQ(rows(), (std::vector<std::string>{"20240305090700-Robot.kvq", "12345-Cat.kvq", "2024030509070a-Dog.kvq"}));
    EXPECT_EQ(rowText("20240305090700-Robot.kvq", "filename"), "Robot.kvq");
    EXPECT_EQ(rowText("12345-Cat.kvq", "filename"), "12345-Cat.kvq");
    EXPECT_EQ(rowText("2024030509070a-Dog.kvq", "filename"), "2024030509070a-Dog.kvq");
    const std::string time = RecoveredDocumentsWindow::formatFileTime(folder + "/12345-Cat.kvq");
    ASSERT_FALSE(time.empty());
    EXPECT_EQ(rowText("12345-Cat.kvq", "details"), "(saved automatically " + time + ")");
    // A row whose file is gone keeps the template's text.
    w->fill({"gone.kvq"});
    EXPECT_EQ(rowText("gone.kvq", "details"), "(saved automatically)");
    EXPECT_EQ(w->titleKey(), "recoveredDocuments");
}

TEST_F(RecoveredGl, UntitledDocumentsOpenWithoutATitleOthersWithTheirName) {
    show({"20240305090700-Untitled 3.kvq", "My Untitled.kvq", "Other.kvq"});
    choose("20240305090700-Untitled 3.kvq");
    choose("My Untitled.kvq");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].path, folder + "/20240305090700-Untitled 3.kvq");
    EXPECT_FALSE(opened[0].titled);
    EXPECT_TRUE(opened[1].titled);
    EXPECT_EQ(opened[1].title, "My Untitled.kvq");
    // Opened, it is unsaved work in its tab: its autosave stays until that is saved or discarded.
    EXPECT_TRUE(entryExists(folder + "/My Untitled.kvq"));
    EXPECT_EQ(rows(), std::vector<std::string>{"Other.kvq"});
    EXPECT_TRUE(w->hasNativeWindow());
}

TEST_F(RecoveredGl, OnlyTheProgramsOwnUntitledNamesComeBackUntitled) {
    // Before, any name beginning with "Untitled" lost it: "Untitled plan" came back as a new
    // "Untitled" tab.
    const struct {
        const char* file;
        bool own;
    } rows[] = {
        {"20261217010000-Untitled1.kvq", true},  {"20261217010000-Untitled12.kvq", true},
        {"20261217010000-Untitled 3.kvq", true}, {"20261217010000-Untitled.kvq", true},
        {"20261217010000-Untitled plan.kvq", false}, {"20261217010000-Untitled1 plan.kvq", false},
        {"20261217010000-Untitled-copy.kvq", false}, {"20261217010000-Untitledness.kvq", false},
        {"20261217010000-untitled1.kvq", false},  {"20261217010000-My Untitled1.kvq", false},
    };
    std::vector<std::string> files;
    for (const auto& r : rows) files.push_back(r.file);
    show(files);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        opened.clear();
        choose(r.file);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].titled, !r.own);
        if (!r.own) EXPECT_EQ(opened[0].title, RecoveredDocumentsWindow::displayName(r.file));
    }
}

// From the keyboard, as from the pointer: an arrow moves along the rows and opens nothing, Return
// or Space opens the selected row; with no row selected Return is left to the window.
TEST_F(RecoveredGl, ArrowsMoveAlongTheRowsAndReturnOrSpaceOpensTheSelectedRow) {
    show({"A.kvq", "B.kvq", "C.kvq"});
    auto key = [&](SDL_Keycode k) {
        ovu::KeyboardEvent e(ovu::code::KeyDown);
        e.key = k;
        w->recoveredList->dispatchEvent(&e, 1);
        return e.status;
    };
    EXPECT_EQ(key(SDLK_RETURN), 0);
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_UP);
    EXPECT_TRUE(opened.empty()) << "an arrow opened " << opened.front().path;
    EXPECT_EQ(w->recoveredList->getSelectedName(), "B.kvq");
    EXPECT_NE(key(SDLK_RETURN), 0);
    key(SDLK_DOWN);
    EXPECT_NE(key(SDLK_SPACE), 0);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].path, folder + "/B.kvq");
    EXPECT_EQ(opened[1].path, folder + "/A.kvq");
    EXPECT_EQ(rows(), std::vector<std::string>{"C.kvq"});
}

TEST_F(RecoveredGl, AFailedOpenKeepsTheFileAndItsRow) {
    show({"Broken.kvq", "Good.kvq"});
    openSucceeds = false;
    choose("Broken.kvq");
    EXPECT_TRUE(entryExists(folder + "/Broken.kvq"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Broken.kvq", "Good.kvq"}));
    EXPECT_EQ(w->recoveredList->getSelectedName(), "");
    EXPECT_TRUE(w->hasNativeWindow());
}

// A row is opened only by the copy that takes its file's lock when it is chosen: one another
// running copy holds (it opened the row first), or one that is gone, is not opened; its row
// goes and the box says why. Before, both copies of one user opened the file, and the first to
// end deleted the work the other relied on.
TEST_F(RecoveredGl, ARowIsOpenedOnlyByTheCopyThatTakesItsFileWhenChosen) {
    show({"20240305090700-Held.kvq", "20240305090700-Gone.kvq", "20240305090700-Free.kvq"});
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The other copy: it opened "Held" and holds it while it runs.
        const char held = holdFileWhileRunning(folder + "/20240305090700-Held.kvq") >= 0 ? 'y' : 'n';
        char c;
        if (::write(toParent[1], &held, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(1);
        _exit(0);
    }
    // The other copy is ended and waited for should a failed assertion end the test early.
    ForkedChildGuard release{other};
    char held = 0;
    ASSERT_EQ(::read(toParent[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    ASSERT_EQ(::unlink((folder + "/20240305090700-Gone.kvq").c_str()), 0);
    bool heldWhileOpening = false;
    w->openDocument = [&](const std::string& path, const std::string*) {
        opened.push_back({path, true, ""});
        heldWhileOpening = fileHeldByRunningCopy(path);
        return true;
    };
    const struct {
        const char* row;
        bool opens;
        const char* says;
    } rowsChosen[] = {
        {"20240305090700-Held.kvq", false, "Held.kvq is open in another copy"},
        {"20240305090700-Gone.kvq", false, "Gone.kvq is no longer there"},
        {"20240305090700-Free.kvq", true, nullptr},
    };
    for (const auto& r : rowsChosen) {
        SCOPED_TRACE(r.row);
        ScriptedMessageBoxes boxes;
        if (r.says) boxes.expectBox(0);
        opened.clear();
        choose(r.row);
        EXPECT_EQ(opened.size(), r.opens ? 1u : 0u);
        const auto listed = rows();
        EXPECT_EQ(std::find(listed.begin(), listed.end(), r.row), listed.end()) << "its row stays";
        if (r.says) {
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_NE(boxes.shown()[0].message.find(r.says), std::string::npos) << boxes.shown()[0].message;
        } else {
            EXPECT_TRUE(boxes.shown().empty());
            // Held from the moment it was chosen, so no other copy could open it meanwhile.
            EXPECT_TRUE(heldWhileOpening);
        }
    }
    // The other copy's file is kept: only the copy that holds a file deletes it.
    EXPECT_TRUE(entryExists(folder + "/20240305090700-Held.kvq"));
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    release.done = true;
    for (int f : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(f);
}

TEST_F(RecoveredGl, TheLastRowClosesTheWindowAndDisablesTheMenuItem) {
    ASSERT_NE(screen_->fileMenu, nullptr);
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    show({"A.kvq", "B.kvq"});
    choose("A.kvq");
    EXPECT_TRUE(w->hasNativeWindow());
    EXPECT_TRUE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
    choose("B.kvq");
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_FALSE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
}

TEST_F(RecoveredGl, KeepingOrClosingTheQuestionKeepsEveryFile) {
    show({"A.kvq", "B.kvq"});
    for (const char* how : {"continueButton", static_cast<const char*>(nullptr)}) {
        w->onDiscardAll();
        ASSERT_NE(w->confirmation, nullptr);
        EXPECT_EQ(w->confirmation->message->getText(), "Discard every recovered document? This cannot be undone.");
        ASSERT_TRUE(w->confirmation->window());
        EXPECT_GT(w->confirmation->window()->width(), 100);  // sized by its content
        EXPECT_GT(w->confirmation->window()->height(), 50);
        answer(how);
        EXPECT_TRUE(entryExists(folder + "/A.kvq")) << (how ? how : "closed");
        EXPECT_TRUE(entryExists(folder + "/B.kvq"));
        EXPECT_EQ(rows().size(), 2u);
        EXPECT_TRUE(w->hasNativeWindow());
    }
}

TEST_F(RecoveredGl, DiscardDeletesOnlyTheListedFilesAndNeverWhatALinkPointsTo) {
    TempDir outside;
    const std::string precious = outside.file("precious.kvq");
    writeFileOrDie(precious, "keep me");
    ASSERT_EQ(mkdir(outside.file("tree").c_str(), 0755), 0);
    writeFileOrDie(outside.file("tree/inner.kvq"), "keep me too");
    show({"A.kvq", "B.kvq"});
    ASSERT_EQ(symlink(precious.c_str(), (folder + "/link.kvq").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("tree").c_str(), (folder + "/linkedTree").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    writeFileOrDie(folder + "/sub/C.kvq", "c");
    // A running copy's autosave written after the list was filled.
    writeFileOrDie(folder + "/20261217020000-Live.kvq", "KVQ1");
    screen_->fileMenu->setItemEnabled("OpenRecovered", true);
    w->onDiscardAll();
    answer("cancelButton");  // the button labelled "discard"
    EXPECT_TRUE(entryExists(folder));
    std::vector<std::string> left;
    listDirectory(folder, "", left, false);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"20261217020000-Live.kvq", "link.kvq", "linkedTree", "sub/"}));
    EXPECT_TRUE(entryExists(precious));
    EXPECT_TRUE(entryExists(outside.file("tree/inner.kvq")));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_FALSE(screen_->fileMenu->isItemEnabled("OpenRecovered"));
}

}  // namespace

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "forked_child.h"
#include "app/core/temporary_files.h"
#include "fake_clock.h"
#include "formats/document/kvq_document.h"
#include "log_capture.h"
#include "model/primitives.h"
#include "temp_xdg.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace fs = std::filesystem;

namespace {

// TMPDIR names a folder of the test's for its lifetime (the temporary fallback is per user).
struct OwnTmpDir {
    explicit OwnTmpDir(const std::string& dir) {
        const char* was = std::getenv("TMPDIR");
        had = was != nullptr;
        if (was) saved = was;
        fs::create_directories(dir);
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~OwnTmpDir() {
        if (had) ::setenv("TMPDIR", saved.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    bool had = false;
    std::string saved;
};

struct AutosaveFixture : ::testing::Test {
    TempXdg xdg;
    // Every fallback stays inside the test's folders.
    OwnTmpDir tmp{xdg.root() + "/tmp"};
    FakeClock clock;
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{2, &host};
    std::string folder;

    AutosaveFixture() {
        folder = host.localDataFolder() + "/autosaves";
        editor.meshPool = &pool;
        pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xff00ff00u, false));
        editor.scene.models.emplace_back(0, pool);
        editor.scene.update(false, &pool);
    }
    ~AutosaveFixture() override { kvq::kvqSaveHooks() = {}; }

    // The names in the autosaves folder.
    std::set<std::string> files() const {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(AutosaveFixture, TheStemIsTheFirstAutosavesTimeTheProcessAndTheTabId) {
    ASSERT_TRUE(editor.autosave("Vase.kvq"));
    const std::string stem = editor.autosaveStem;
    ASSERT_EQ(stem.size(), 22u);
    EXPECT_EQ(stem.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(std::stol(stem.substr(14, 7)), static_cast<long>(::getpid()));
    EXPECT_EQ(stem.back(), '2');
    EXPECT_EQ(files(), std::set<std::string>{stem + "-Vase.kvq"});

    clock.advance(90000);  // the same label later: one file, the same stem
    ASSERT_TRUE(editor.autosave("Vase.kvq"));
    EXPECT_EQ(editor.autosaveStem, stem);
    EXPECT_EQ(files(), std::set<std::string>{stem + "-Vase.kvq"});
}

TEST_F(AutosaveFixture, ARenamedTabReplacesItsOwnFileOnly) {
    fs::create_directories(folder);
    writeFileOrDie(folder + "/other-A.kvq", "not ours");
    ASSERT_TRUE(editor.autosave("A"));
    const std::string stem = editor.autosaveStem;
    ASSERT_TRUE(editor.autosave("B"));
    EXPECT_EQ(files(), (std::set<std::string>{stem + "-B.kvq", "other-A.kvq"}));
    EXPECT_EQ(editor.autosaveFileName, stem + "-B.kvq");
}

TEST_F(AutosaveFixture, AStoredNameFromElsewhereIsNeverDeleted) {
    const std::string victim = host.localDataFolder() + "/victim.kvq";
    writeFileOrDie(victim, "keep");
    ASSERT_TRUE(editor.autosave("A"));
    for (const std::string& planted : {std::string("../victim.kvq"), editor.autosaveStem + "-../../victim.kvq",
                                       std::string("other-A.kvq")}) {
        writeFileOrDie(folder + "/other-A.kvq", "keep");
        editor.autosaveFileName = planted;
        ASSERT_TRUE(editor.autosave("B"));
        EXPECT_EQ(readFileOrEmpty(victim), "keep") << planted;
        EXPECT_EQ(readFileOrEmpty(folder + "/other-A.kvq"), "keep") << planted;
    }
}

TEST_F(AutosaveFixture, AKvqEndingInAnyCaseIsDropped) {
    ASSERT_TRUE(editor.autosave("Part.KVQ"));
    EXPECT_EQ(files(), std::set<std::string>{editor.autosaveStem + "-Part.kvq"});
}

TEST_F(AutosaveFixture, TwoTabsInTheSameSecondGetDifferentStems) {
    SceneEditor other(12, &host);
    other.meshPool = &pool;
    ASSERT_TRUE(editor.autosave("Same"));
    ASSERT_TRUE(other.autosave("Same"));
    EXPECT_NE(editor.autosaveStem, other.autosaveStem);
    EXPECT_EQ(editor.autosaveStem.substr(0, 14), other.autosaveStem.substr(0, 14));
    EXPECT_EQ(files().size(), 2u);
}

// Two copies of the program of one user (two displays, one home) autosave a tab of the same id and
// label in the same second: each keeps a file of its own (they wrote one name, and the second
// replaced the first copy's work).
TEST_F(AutosaveFixture, TwoCopiesOfTheProgramInTheSameSecondKeepAFileEach) {
    fs::create_directories(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(editor.autosave("block") ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(files().size(), 1u);
    const std::string childs = *files().begin();
    ASSERT_TRUE(editor.autosave("block"));
    EXPECT_NE(editor.autosaveFileName, childs);
    EXPECT_EQ(files(), (std::set<std::string>{childs, editor.autosaveFileName}));
}

// The models an autosave holds, as the next start reads them.
size_t modelsIn(const std::string& file) {
    kvq::KvqDocumentContext ctx;
    MeshPool readPool;
    Scene readScene;
    std::string profile;
    kvq::readKvqDocument(ctx, file, readPool, readScene, profile);
    return readScene.models.size();
}

// A folder that takes no file (a file stands in its place: no write, for root too) passes the work
// to the next folder the next start looks in; the work is lost only when none takes it. Before,
// the autosave failed into the log and the work was gone with the program.
TEST_F(AutosaveFixture, TheWorkGoesToTheFirstFolderThatTakesItAndFailsOnlyWhenNoneDoes) {
    const std::vector<std::string> folders = autosaveFolders(host.localDataFolder());
    const std::string state = xdg.stateHome() + "/com.dravenholt.kvq/autosaves";
    const std::string temporary = xdg.root() + "/tmp/korvanelle3d-" + std::to_string(::getuid()) + "/autosaves";
    ASSERT_EQ(folders, (std::vector<std::string>{folder, state, temporary}));
    const struct {
        int blocked;       // how many folders, from the first, take no file
        bool kept;
        std::string where; // the folder that holds the autosave
    } rows[] = {{0, true, folder}, {2, true, temporary}, {1, true, state}, {0, true, folder}, {3, false, ""}};
    std::string previous;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.blocked);
        for (size_t i = 0; i < folders.size(); ++i) {
            const bool blocked = static_cast<int>(i) < r.blocked;
            if (blocked || fs::is_regular_file(folders[i])) fs::remove_all(folders[i]);
            fs::create_directories(fs::path(folders[i]).parent_path());
            if (blocked) writeFileOrDie(folders[i], "not a folder");
        }
        ASSERT_EQ(editor.autosave("Vase"), r.kept);
        if (!r.kept) continue;
        const std::string file = r.where + "/" + editor.autosaveFileName;
        EXPECT_EQ(modelsIn(file), 1u) << file;
        EXPECT_TRUE(fileHeldByRunningCopy(file));
        // The tab's file in another folder goes once the new one is written.
        if (!previous.empty() && previous != file) EXPECT_FALSE(fs::exists(previous)) << previous;
        previous = file;
    }
    // The temporary fallback is this user's alone.
    struct stat st{};
    ASSERT_EQ(::lstat(fs::path(temporary).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A temporary fallback that is another's link or a folder open to all is made private or refused.
TEST_F(AutosaveFixture, TheTemporaryFallbackIsNeverALinkOrOpenToOthers) {
    const std::vector<std::string> folders = autosaveFolders(host.localDataFolder());
    ASSERT_EQ(folders.size(), 3u);
    const std::string base = fs::path(folders[2]).parent_path().string();
    const std::string elsewhere = xdg.root() + "/elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, base);
    EXPECT_FALSE(prepareAutosaveFolder(folders, 2));
    EXPECT_FALSE(fs::exists(elsewhere + "/autosaves"));
    fs::remove(base);
    fs::create_directories(base);
    fs::permissions(base, fs::perms::all);
    ASSERT_TRUE(prepareAutosaveFolder(folders, 2));
    EXPECT_EQ(fs::status(base).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folders[2]).permissions(), fs::perms::owner_all);
}

// Two copies reach for one recovered autosave: the one that holds it keeps it; the other cannot take
// it (before, both held it at once, and the first to end deleted the other's work).
TEST_F(AutosaveFixture, ARecoveredAutosaveIsHeldByOneCopyAtATime) {
    fs::create_directories(folder);
    const std::string recovered = folder + "/202612140101013-Shared.kvq";
    writeFileOrDie(recovered, "KVQ1");
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other copy: it adopts the file and holds it until told to end.
        SceneEditor tab(7, &host);
        tab.meshPool = &pool;
        tab.adoptAutosave(recovered);
        const char held = tab.autosaveLockFd >= 0 ? 'y' : 'n';
        if (::write(toParent[1], &held, 1) != 1) _exit(2);
        char c;
        if (::read(toChild[0], &c, 1) != 1) _exit(3);
        _exit(0);
    }
    // The other copy is ended and waited for should a failed assertion end the test early.
    ForkedChildGuard release{child};
    char held = 0;
    ASSERT_EQ(::read(toParent[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_TRUE(fileHeldByRunningCopy(recovered));
    EXPECT_EQ(holdFileWhileRunning(recovered), -1);
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    release.done = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Once that copy is gone, this one may take it.
    const int fd = holdFileWhileRunning(recovered);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    for (int f : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(f);
}

TEST(AutosaveLabels, BecomeOneHarmlessFileNamePart) {
    const std::string e2 = "\xc3\xa9";  // two-byte UTF-8
    std::string longOdd = "a";
    for (int i = 0; i < 80; ++i) longOdd += e2;
    const struct {
        std::string label, part;
    } cases[] = {
        {"../../x", "x"},
        {"a/b", "a_b"},
        {"c:d", "c_d"},
        {"", "Untitled"},
        {"..", "Untitled"},
        {"/", "Untitled"},
        {"..\\..\\y.kvq", "y"},
        {"/etc/passwd", "etc_passwd"},
        {"tab\tname\n", "tab_name_"},
        {"Part.KVQ", "Part"},
        {"Plan " + e2 + ".kvq", "Plan " + e2},
        {longOdd, longOdd.substr(0, 99)},  // never cut inside a character
        {std::string(300, 'x'), std::string(100, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneEditor::autosaveLabel(c.label), c.part) << c.label;
}

TEST_F(AutosaveFixture, HostileLabelsStayInsideTheFolder) {
    const char* labels[] = {"../../x", "a/b", "c:d", "", "..", "/abs/path.kvq"};
    int tab = 20;
    std::vector<std::unique_ptr<SceneEditor>> tabs;
    for (const char* label : labels) {
        tabs.push_back(std::make_unique<SceneEditor>(static_cast<int16_t>(tab++), &host));
        tabs.back()->meshPool = &pool;
        ASSERT_TRUE(tabs.back()->autosave(label)) << label;
    }
    EXPECT_EQ(files().size(), std::size(labels));
    for (const auto& name : files()) EXPECT_EQ(name.find('/'), std::string::npos);
    // Nothing was written beside the folder or above it.
    std::set<std::string> besides;
    for (const auto& e : fs::directory_iterator(host.localDataFolder())) besides.insert(e.path().filename().string());
    EXPECT_EQ(besides, std::set<std::string>{"autosaves"});
    EXPECT_FALSE(fs::exists(xdg.dataHome() + "/Dravenholt/x.kvq"));
}

TEST_F(AutosaveFixture, TheFileReadsBackThroughTheNativeReader) {
    editor.scene.models[0].translate({7, 0, -3});
    editor.profileText = "layer_height=0.2";
    ASSERT_TRUE(editor.autosave("Round trip"));
    kvq::KvqDocumentContext ctx;
    MeshPool readPool;
    Scene readScene;
    std::string profile;
    kvq::readKvqDocument(ctx, folder + "/" + editor.autosaveFileName, readPool, readScene, profile);
    EXPECT_EQ(ctx.firstCritical(), "");
    ASSERT_EQ(readScene.models.size(), 1u);
    const SceneModel& m = readScene.models[0];
    EXPECT_EQ(m.localTransform.translation(), Vec3(7, 0, -3));
    ASSERT_TRUE(readPool.isValidMesh(m.meshIndex));
    EXPECT_EQ(readPool.meshes[static_cast<size_t>(m.meshIndex)].vertices.size(), pool.meshes[0].vertices.size());
    EXPECT_EQ(profile, "layer_height=0.2");
}

TEST_F(AutosaveFixture, AFailedSaveIsLoggedAndTheNextOneRetries) {
    // No folder takes the file: the autosaves folder and each fallback are plain files.
    const std::vector<std::string> folders = autosaveFolders(host.localDataFolder());
    for (const std::string& f : folders) {
        fs::create_directories(fs::path(f).parent_path());
        writeFileOrDie(f, "a plain file where the folder belongs");
    }
    {
        LogCapture log;
        EXPECT_FALSE(editor.autosave("A"));
        EXPECT_FALSE(log.errors().empty());
        EXPECT_TRUE(log.contains("Autosave of tab 2"));
    }
    EXPECT_EQ(editor.autosaveFileName, "");
    for (const std::string& f : folders) fs::remove(f);
    ASSERT_TRUE(editor.autosave("A"));
    EXPECT_EQ(files(), std::set<std::string>{editor.autosaveStem + "-A.kvq"});
}

TEST_F(AutosaveFixture, ARenameWhoseWriteFailsKeepsThePreviousFile) {
    ASSERT_TRUE(editor.autosave("A"));
    const std::string first = editor.autosaveFileName;
    kvq::kvqSaveHooks().failAfterBytes = 16;
    {
        LogCapture log;
        EXPECT_FALSE(editor.autosave("B"));
    }
    EXPECT_EQ(files(), std::set<std::string>{first});  // no partial file, the old one kept
    EXPECT_EQ(editor.autosaveFileName, first);
    kvq::kvqSaveHooks() = {};
    ASSERT_TRUE(editor.autosave("B"));
    EXPECT_EQ(files(), std::set<std::string>{editor.autosaveStem + "-B.kvq"});
}

TEST_F(AutosaveFixture, TheRemoverDeletesOnlyThisSessionsAutosavesWithoutFollowingLinks) {
    // Left by a run that ended without its clean-up, and not opened in this one.
    fs::create_directories(folder);
    const std::string recovered = folder + "/202612140101013-Earlier.kvq";
    writeFileOrDie(recovered, "KVQ1");
    ASSERT_TRUE(editor.autosave("A"));
    ASSERT_TRUE(editor.autosave("B"));  // a renamed tab: its first file is gone, not remembered
    const std::string outside = xdg.root() + "/outside";
    fs::create_directories(outside);
    writeFileOrDie(outside + "/keep.txt", "keep");
    fs::create_directory_symlink(outside, folder + "/link");
    TemporaryFileRemover::instance()->removeAll();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(files(), (std::set<std::string>{"202612140101013-Earlier.kvq", "link"}));
    EXPECT_EQ(readFileOrEmpty(outside + "/keep.txt"), "keep");
}

TEST_F(AutosaveFixture, AnAutosaveIsHeldWhileItsEditorLivesAndAnAdoptedOneBecomesTheTabsOwn) {
    ASSERT_TRUE(editor.autosave("A"));
    const std::string own = folder + "/" + editor.autosaveFileName;
    EXPECT_TRUE(fileHeldByRunningCopy(own));
    const std::string recovered = folder + "/202612140101013-Earlier.kvq";
    writeFileOrDie(recovered, "KVQ1");
    EXPECT_FALSE(fileHeldByRunningCopy(recovered));
    {
        SceneEditor tab(7, &host);
        tab.meshPool = &pool;
        tab.adoptAutosave(recovered);
        EXPECT_TRUE(tab.history.isDirty());
        EXPECT_TRUE(fileHeldByRunningCopy(recovered));
        // Its next autosave replaces the adopted file.
        ASSERT_TRUE(tab.autosave("Later"));
        EXPECT_FALSE(fs::exists(recovered));
        EXPECT_TRUE(fileHeldByRunningCopy(folder + "/202612140101013-Later.kvq"));
    }
    EXPECT_FALSE(fileHeldByRunningCopy(folder + "/202612140101013-Later.kvq"));
}

}  // namespace

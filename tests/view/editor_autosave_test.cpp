#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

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

struct AutosaveFixture : ::testing::Test {
    TempXdg xdg;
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
    writeFileOrDie(folder, "a plain file where the folder belongs");
    {
        LogCapture log;
        EXPECT_FALSE(editor.autosave("A"));
        EXPECT_FALSE(log.errors().empty());
        EXPECT_TRUE(log.contains("Autosave of tab 2"));
    }
    EXPECT_EQ(editor.autosaveFileName, "");
    fs::remove(folder);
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
        tab.adoptAutosave("202612140101013-Earlier.kvq");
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

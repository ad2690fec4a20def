// The real program at its edges: a name longer than the system takes, settings files holding
// values it never writes, a file of the user's where it keeps its own folder, saves a kill cut
// short, and the folders of a home it starts in for the first time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// A value of xwininfo's report ("Height:", "Absolute upper-left Y:"), 0 when it has none.
int xwininfoValue(const std::string& report, const char* key) {
    const size_t p = report.find(key);
    return p == std::string::npos ? 0 : std::atoi(report.c_str() + p + std::strlen(key));
}

// The program's message box: a shown top-level window without a class (the program's own windows
// have one). Its xwininfo report, empty when none shows.
std::string messageBoxReport() {
    std::istringstream rows(runProcess({"xwininfo", "-root", "-children"}, 5000).out);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream in(row);
        std::string id;
        in >> id;
        if (id.rfind("0x", 0) != 0 || row.find("\": ()") == std::string::npos) continue;
        const std::string report = runProcess({"xwininfo", "-id", id}, 5000).out;
        if (report.find("IsViewable") != std::string::npos) return "Window id: " + id + "\n" + report;
    }
    return std::string();
}

// A file at the end of `levels` folders of 200-character names (each name allowed, the whole path
// not): made one level at a time, as no call takes the whole path.
std::string fileBeyondThePathLimit(const std::string& base, int levels) {
    int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    std::string whole = base;
    const std::string name(200, 'd');
    for (int i = 0; i < levels && dir >= 0; ++i) {
        ::mkdirat(dir, name.c_str(), 0700);
        const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(dir);
        dir = next;
        whole += "/" + name;
    }
    if (dir < 0) return std::string();
    const int fd = ::openat(dir, "cube.stl", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::close(dir);
    if (fd < 0) return std::string();
    const std::string stl = "solid c\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                            "endloop\nendfacet\nendsolid c\n";
    const bool written = ::write(fd, stl.data(), stl.size()) == ssize_t(stl.size());
    ::close(fd);
    return written ? whole + "/cube.stl" : std::string();
}

}  // namespace

TEST(ProgramEdgesRun, ANameLongerThanTheSystemTakesIsRefusedForThatInABoxWithinTheScreen) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string file = fileBeyondThePathLimit(xdg.home(), 22);
    ASSERT_GT(file.size(), size_t(PATH_MAX));
    struct stat st{};
    ASSERT_NE(::stat(file.c_str(), &st), 0);
    ASSERT_EQ(errno, ENAMETOOLONG);  // the system's own reason, the oracle

    ProgramRun program;
    ASSERT_TRUE(program.start({file}));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return program.logText().find("Message box shown") != std::string::npos; },
                                      90000))
        << program.logText();
    std::string box;
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !(box = messageBoxReport()).empty(); }, 15000));
    const std::string log = program.logText();
    const std::string said = log.substr(log.find("Message box shown"));
    EXPECT_NE(said.find(file), std::string::npos);
    EXPECT_NE(said.find("longer than the system allows"), std::string::npos) << said.substr(said.size() - 200);
    // Before, the box grew with the name: 1,296 pixels on a screen of 1,080.
    const std::string root = runProcess({"xwininfo", "-root"}, 5000).out;
    const int top = xwininfoValue(box, "Absolute upper-left Y:"), height = xwininfoValue(box, "Height:");
    EXPECT_GE(top, 0) << box;
    EXPECT_GT(height, 0) << box;
    EXPECT_LE(top + height, xwininfoValue(root, "Height:")) << box;
    if (const char* shots = std::getenv("KVQ_SCREENSHOT_DIR"))
        runProcess({"import", "-window", "root", std::string(shots) + "/long-name-box.png"}, 10000);
    const std::string boxId = box.substr(11, box.find('\n') - 11);
    ASSERT_TRUE(program.key(std::to_string(std::strtoul(boxId.c_str(), nullptr, 16)), "Return"));
    EXPECT_FALSE(program.waitForMainWindow().empty()) << program.logText();
    EXPECT_EQ(program.close(), 0);
}

TEST(ProgramEdgesRun, SettingsValuesItNeverWritesAreNotUsedAndTheRecentFilesAreKeptValid) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string common = xdg.stateHome() + "/com.dravenholt.kvq/settings.json";
    const std::string user = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json";
    // 46 documents, stored with a copy of each, a relative and an unnormalised name and a folder.
    std::vector<std::string> docs;
    std::string list = "[";
    for (int i = 0; i < 46; ++i) {
        docs.push_back(xdg.home() + "/doc" + std::to_string(i) + ".stl");
        writeFileOrDie(docs.back(), "solid x\nendsolid x\n");
        list += "\"" + docs.back() + "\",\"" + docs.back() + "\",\"doc" + std::to_string(i) + ".stl\",\"" + xdg.home() +
                "/./doc" + std::to_string(i) + ".stl\",\"" + xdg.home() + "\",";
    }
    list.back() = ']';
    writeFileOrDie(user, "{\"language\":\"xx\",\"units\":\"furlong\",\"gridSize\":1e-300,\"gridSnap\":true,"
                         "\"showToolInfo\":true,\"theme\":\"neon\",\"largeModelAction\":9,\"recentFiles\":" + list +
                         ",\"libraryPanel\":{\"expanded\":true,\"viewAsIcons\":true}}");
    std::string commonText = readFileOrEmpty(common);
    commonText.replace(commonText.find("\"updateCheckInterval\":7"), 23, "\"updateCheckInterval\":100000");
    writeFileOrDie(common, commonText);

    ProgramRun program;
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(program.waitForMainWindow().empty()) << program.logText();
    const std::string log = program.logText();
    EXPECT_EQ(program.close(), 0);
    for (const char* key : {"language", "units", "gridSize", "theme", "largeModelAction", "recentFiles",
                            "updateCheckInterval"})
        EXPECT_NE(log.find(std::string("\"") + key + "\" of "), std::string::npos) << key << "\n" << log;

    // The file written at the end, read by Python's JSON reader: what stood in place of each bad value.
    std::string expected = "['";
    for (size_t i = 0; i < 15; ++i) expected += (i ? "', '" : "") + docs[i];
    expected += "']";
    const ProcessResult py = runProcess(
        {testPython(), "-c",
         "import json,sys; s=json.load(open(sys.argv[1])); "
         "print(s['units'], s['gridSize'], s['theme'], s['largeModelAction'], s['gridSnap'], s['language'] != 'xx'); "
         "print(s['recentFiles'])",
         user});
    ASSERT_EQ(py.exitStatus, 0) << py.err;
    EXPECT_EQ(py.out, "mm 5.0 light 0 True True\n" + expected + "\n");
}

TEST(ProgramEdgesRun, AFileOfTheUsersWhereTheStatisticsFolderGoesIsMovedAsideUntouched) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string data = xdg.stateHome() + "/com.dravenholt.kvq";
    writeFileOrDie(data + "/pipc", "my own notes");
    ASSERT_EQ(::chmod((data + "/pipc").c_str(), 0644), 0);

    ProgramRun program;
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(program.waitForMainWindow().empty()) << program.logText();
    EXPECT_EQ(program.close(), 0);

    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(data))
        if (e.path().filename().string().rfind("pipc.not-ours-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << program.logText();
    struct stat st{};
    ASSERT_EQ(::lstat(aside[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // before, start-up made it 0700
    EXPECT_EQ(readFileOrEmpty(aside[0]), "my own notes");
    // The statistics have a folder of their own again, and use it.
    ASSERT_EQ(::lstat((data + "/pipc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(data + "/pipc/sstate.json"));
}

TEST(ProgramEdgesRun, AStartRemovesTheTemporaryFilesOfKilledSavesButNotOfOnesStillWriting) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string common = xdg.stateHome() + "/com.dravenholt.kvq";
    const std::string local = xdg.dataHome() + "/Dravenholt/Korvanelle 3D";
    std::filesystem::create_directories(local + "/autosaves");
    std::filesystem::create_directories(common + "/pipc");
    // Left by saves a kill cut short: an autosave, both settings files, the statistics' state.
    const std::vector<std::string> stale = {local + "/autosaves/.202612170100001-Untitled.kvq.kvqtmp-Ab12Cd",
                                            local + "/.settings.json.kvqtmp-Rt34Yu",
                                            common + "/.settings.json.kvqtmp-Qw12Er",
                                            common + "/pipc/.sstate.json.kvqtmp-Pp00Qq"};
    // One another copy is writing now (it holds the writer's lock), and names the writer never gives.
    const std::string live = local + "/autosaves/.202612170100002-Plan.kvq.kvqtmp-Zz99Yy";
    const std::vector<std::string> kept = {live, local + "/autosaves/notes.kvqtmp-Abcdef",
                                           local + "/autosaves/.short.kvqtmp-Ab"};
    for (const auto& f : stale) writeFileOrDie(f, "half a document");
    for (const auto& f : kept) writeFileOrDie(f, "keep");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ProgramRun program;
    ASSERT_TRUE(program.start());
    ASSERT_FALSE(program.waitForMainWindow().empty()) << program.logText();
    // Before any save of this run could sweep a folder by the way.
    for (const auto& f : stale)
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return !std::filesystem::exists(f); }, 5000)) << f;
    for (const auto& f : kept) EXPECT_EQ(readFileOrEmpty(f), "keep") << f;
    EXPECT_EQ(program.close(), 0);
    ::close(held);
    EXPECT_TRUE(std::filesystem::exists(live));
}

TEST(ProgramEdgesRun, EveryFolderTheProgramMakesInAFreshHomeIsPrivate) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    // A home without ~/.local, ~/.config or ~/.cache and no XDG folders named: the defaults under it.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", ""}, {"XDG_CACHE_HOME", ""}};
    const mode_t previous = ::umask(022);
    ProgramRun program;
    const bool started = program.start({}, env);
    ::umask(previous);
    ASSERT_TRUE(started);
    // The first-run question shows once the start-up made its folders.
    EXPECT_FALSE(program.waitForWindow(".", 60000).empty()) << program.logText();
    EXPECT_TRUE(program.endProcesses());

    std::vector<std::string> made;
    for (const auto& e : std::filesystem::recursive_directory_iterator(xdg.home())) {
        if (!e.is_directory() || e.is_symlink()) continue;
        struct stat st{};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        made.push_back(e.path().string().substr(xdg.home().size()));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made.back();
    }
    EXPECT_NE(std::find(made.begin(), made.end(), "/.local/state/com.dravenholt.kvq"), made.end())
        << "the program made no common data folder in the home";
}

// The real program and what it keeps for a crash: the autosave of an idle program comes at its
// interval, and a recovered document shows its selection tool bar as one opened from the command
// line does.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

std::string localDataFolder(const TempXdg& xdg) { return xdg.dataHome() + "/Dravenholt/Korvanelle 3D"; }

// The autosaves written so far: whole documents, not the hidden temporary file a save is
// written to before it takes the document's name.
std::vector<std::string> autosaves(const TempXdg& xdg) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(localDataFolder(xdg) + "/autosaves", ec))
        if (f.path().filename().string()[0] != '.') out.push_back(f.path().string());
    return out;
}

// libfaketime, which makes a program's clocks run faster (installed with the faketime package).
std::string fasterClockLibrary() {
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator("/usr/lib", ec)) {
        const std::string lib = d.path().string() + "/faketime/libfaketimeMT.so.1";
        if (std::filesystem::exists(lib, ec)) return lib;
    }
    return std::string();
}

// How many colours a region of a window holds (0 when no picture could be taken).
int coloursIn(const std::string& xid, int x, int y, int w, int h) {
    const std::string png = ProgramRun::regionPicture(xid, x, y, w, h);
    if (png.empty()) return 0;
    return std::atoi(runProcess({"identify", "-format", "%k", "png:-"}, 10000, png).out.c_str());
}

// The height of a window once it has its first layout's size (at most 15 s; 0 before).
int laidOutHeight(const std::string& window) {
    int height = 0;
    ProgramRun::waitUntil(
        [&] {
            const std::string g = runProcess({"xdotool", "getwindowgeometry", "--shell", window}, 5000).out;
            const size_t at = g.find("HEIGHT=");
            height = at == std::string::npos ? 0 : std::atoi(g.c_str() + at + 7);
            return height > 100;
        },
        15000);
    return height;
}

// Opens the one row of the recovered documents window: its row is found down the window's upper
// half; the window closes once its last row opened.
void openTheOnlyRow(ProgramRun& program, const std::string& window) {
    const int height = laidOutHeight(window);
    ASSERT_GT(height, 100);
    bool opened = false;
    for (int y = 40; y < height * 2 / 3 && !opened; y += 8) {
        // A click that fails found the window gone: the click before opened the document slower
        // than the wait below on a busy machine.
        if (!program.click(window, 200, y)) break;
        opened = program.waitForWindowGone(window, 1000);
    }
    if (!opened) opened = program.waitForWindowGone(window, 40000);
    if (!opened) program.screenshot(window, ::testing::TempDir() + "/recovered-window.png");
    ASSERT_TRUE(opened) << "the recovered row was never hit (picture recovered-window.png)\n" << program.logText();
}

// The program's windows shown now, other than those named (X ids).
std::vector<std::string> otherWindows(const ProgramRun& program, const std::vector<std::string>& known) {
    // Any name, an empty one too: the question has no title.
    const std::string out = runProcess({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid())},
                                       5000)
                                .out;
    std::vector<std::string> found;
    size_t p = 0;
    while (p < out.size()) {
        size_t end = out.find('\n', p);
        if (end == std::string::npos) end = out.size();
        const std::string id = out.substr(p, end - p);
        if (!id.empty() && std::find(known.begin(), known.end(), id) == known.end()) found.push_back(id);
        p = end + 1;
    }
    return found;
}

}  // namespace

TEST(ProgramRecovery, AnIdleProgramWithAChangedDesignAutosavesAtFiveMinutes) {
    KVQ_REQUIRE_DISPLAY();
    const std::string faster = fasterClockLibrary();
    ASSERT_FALSE(faster.empty()) << "libfaketime is missing (scripts/install-deps.sh installs faketime)";
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    // The program's clocks run 20 times as fast as the test's: five of its minutes are 15 s here.
    constexpr int kSpeed = 20;
    ProgramRun program;
    ASSERT_TRUE(program.start({KVQ_SOURCE_DIR "/tests/screens/fixtures/cube20.stl"},
                              {{"LD_PRELOAD", faster}, {"FAKETIME", "+0 x" + std::to_string(kSpeed)}}));
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    EXPECT_TRUE(autosaves(xdg).empty()) << "an autosave before its interval";
    // Nothing touches it. Its timer started before the main window showed, so within 6.5 of its
    // minutes from here the imported (changed) design is autosaved. Before, an animation that
    // never ends kept the program "busy" and the first autosave came after about ten minutes.
    const bool saved = ProgramRun::waitUntil([&] { return !autosaves(xdg).empty(); }, 390 * 1000 / kSpeed);
    ASSERT_TRUE(saved) << program.logText();
    // The autosave is a native document.
    const std::vector<std::string> files = autosaves(xdg);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFileOrEmpty(files[0]).substr(0, 4), "KVQ1");
    program.endProcesses();
}

TEST(ProgramRecovery, ARecoveredDocumentShowsItsSelectionToolBarAsOneFromTheCommandLine) {
    KVQ_REQUIRE_DISPLAY();
    // The dynamic tool bar's strip below the tabs: the canvas's plain background until a selected
    // model fills it with fields and icons.
    constexpr int kBarX = 8, kBarY = 112, kBarW = 680, kBarH = 28, kShownColours = 8;
    for (const bool recovered : {false, true}) {
        SCOPED_TRACE(recovered ? "recovered" : "command line");
        TempXdg xdg;
        ASSERT_TRUE(seedReturningUser(xdg));
        const std::string document = xdg.dataHome() + "/Thing.kvq";
        std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", document);
        const std::string row = "202612140101012-Thing.kvq";
        if (recovered) {
            // Left behind by a run that did not end normally.
            std::filesystem::create_directories(localDataFolder(xdg) + "/autosaves");
            std::filesystem::copy_file(document, localDataFolder(xdg) + "/autosaves/" + row);
        }
        ProgramRun program;
        ASSERT_TRUE(program.start(recovered ? std::vector<std::string>{} : std::vector<std::string>{document}));
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << "ended with " << program.close(1000) << "\n" << program.logText();
        if (recovered) {
            const std::string window = program.waitForWindow("^Recovered documents$", 30000);
            ASSERT_FALSE(window.empty()) << program.logText();
            // Until its first frame the window shows what lay under it (the splash on a busy
            // machine): wait for a drawn, plain strip.
            EXPECT_TRUE(ProgramRun::waitUntil(
                [&] { return coloursIn(main, kBarX, kBarY, kBarW, kBarH) < kShownColours; }, 15000))
                << "the bar shows before any model";
            openTheOnlyRow(program, window);
        }
        // The document's models open selected: the bar fills without any further input.
        const bool shown = ProgramRun::waitUntil(
            [&] { return coloursIn(main, kBarX, kBarY, kBarW, kBarH) >= kShownColours; }, 20000);
        if (!shown) program.screenshot(main, ::testing::TempDir() + "/recovered-bar.png");
        EXPECT_TRUE(shown) << "the selection tool bar stayed empty";
        EXPECT_EQ(program.close(), 0);
    }
}

TEST(ProgramRecovery, AnOpenedRecoveredDocumentStaysUnsavedWorkUntilSavedOrDiscarded) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string folder = localDataFolder(xdg) + "/autosaves";
    const std::string row = folder + "/202612140101012-Thing.kvq";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", row);
    ProgramRun program;
    ASSERT_TRUE(program.start({}));
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    const std::string window = program.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(window.empty()) << program.logText();
    openTheOnlyRow(program, window);
    // Opening it kept its autosave: the work is not yet saved anywhere else.
    EXPECT_EQ(readFileOrEmpty(row).substr(0, 4), "KVQ1");
    // Asked to end from outside, the program autosaves its unsaved tabs before its question: the
    // recovered one among them, in the file it came from. Then it is killed as a session manager does.
    std::filesystem::last_write_time(row, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const auto before = std::filesystem::last_write_time(row);
    ::kill(program.pid(), SIGTERM);
    EXPECT_TRUE(ProgramRun::waitUntil(
        [&] {
            std::error_code ec;
            const auto when = std::filesystem::last_write_time(row, ec);
            return !ec && when != before;
        },
        30000))
        << "the recovered tab was not autosaved as unsaved work\n" << program.logText();
    ::kill(program.pid(), SIGKILL);
    program.close(5000);
    const std::vector<std::string> left = autosaves(xdg);
    ASSERT_EQ(left.size(), 1u) << "the recovered work was lost";
    EXPECT_NE(left[0].find("-Thing.kvq"), std::string::npos) << left[0];
    EXPECT_EQ(readFileOrEmpty(left[0]).substr(0, 4), "KVQ1");
}

// "Discard every recovered document?" is reached by keys from the recovered documents window (Tab
// to "Discard all", Return). Every way of leaving the question that is not the "Discard" button
// (Escape, the close button, Return on the focused "Keep the files") keeps every autosave; the
// "Discard" button itself, chosen by keys, deletes them, which shows the files are watched.
TEST(ProgramRecovery, OnlyTheDiscardButtonOfTheDiscardAllQuestionDeletesTheAutosaves) {
    KVQ_REQUIRE_DISPLAY();
    struct Case {
        const char* how;
        std::vector<std::string> keys;  // sent to the question one by one; none: its close button
        bool deletes;
    };
    const Case cases[] = {
        {"Escape", {"Escape"}, false},
        {"the close button", {}, false},
        {"Return on the focused answer", {"Return"}, false},
        {"Tab to the other answer, Space", {"Tab", "space"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempXdg xdg;
        ASSERT_TRUE(seedReturningUser(xdg));
        const std::string folder = localDataFolder(xdg) + "/autosaves";
        std::filesystem::create_directories(folder);
        for (const char* name : {"202612140101012-One.kvq", "202612140101013-Two.kvq", "202612140101014-Three.kvq"})
            std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", folder + "/" + name);
        ProgramRun program;
        ASSERT_TRUE(program.start({}));
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << program.logText();
        const std::string window = program.waitForWindow("^Recovered documents$", 30000);
        ASSERT_FALSE(window.empty()) << program.logText();
        ASSERT_GT(laidOutHeight(window), 100);
        // Software GL may draw the first frame late; keys before it find no focus yet.
        ProgramRun::waitUntil([] { return false; }, 3000);
        // The window opens with the focus on its list: Shift+Tab goes back to "Discard all".
        ASSERT_TRUE(program.key(window, "shift+Tab"));
        ASSERT_TRUE(program.key(window, "Return"));
        std::string question;
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] {
                const std::vector<std::string> found = otherWindows(program, {main, window});
                question = found.empty() ? std::string() : found.back();
                return !question.empty();
            },
            20000))
            << "no question after Return on \"Discard all\"\n" << program.logText();
        if (c.keys.empty())
            runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", question}, 5000);
        for (const std::string& k : c.keys) ASSERT_TRUE(program.key(question, k));
        EXPECT_TRUE(program.waitForWindowGone(question)) << "the question stayed";
        if (c.deletes)
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return autosaves(xdg).empty(); }, 15000))
                << "\"Discard\" kept " << autosaves(xdg).size() << " autosaves";
        else
            EXPECT_FALSE(ProgramRun::waitUntil([&] { return autosaves(xdg).size() != 3; }, 2000))
                << autosaves(xdg).size() << " of 3 autosaves left";
        ::kill(program.pid(), SIGKILL);
        program.close(5000);
    }
}

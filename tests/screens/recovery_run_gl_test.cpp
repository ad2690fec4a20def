// The real program and what it keeps for a crash: the autosave of an idle program comes at its
// interval, and a recovered document shows its selection tool bar as one opened from the command
// line does.
#include "kvq_build_paths.h"
#include <rapidjson/document.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "forked_child.h"
#include "formats/document/kvq_png.h"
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

// A window's X id (decimal, as xdotool prints it) as xprop prints it.
std::string hexId(const std::string& xid) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::strtoul(xid.c_str(), nullptr, 10));
    return hex;
}

// The managed windows, bottom to top, as the window manager stacks them (hex ids).
std::vector<std::string> stackingOrder() {
    const std::string out = runProcess({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, 5000).out;
    std::vector<std::string> ids;
    for (size_t p = out.find("0x"); p != std::string::npos; p = out.find("0x", p + 2))
        ids.push_back(out.substr(p, out.find_first_of(", \n", p) - p));
    return ids;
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

// Starts the program over autosaves of the given names and answers the recovered documents
// window's "Discard all" by keys (Shift+Tab from its list, Return): the windows up then.
struct DiscardQuestion {
    std::string main, window, question;
};

void openDiscardAllQuestion(ProgramRun& program, TempXdg& xdg, const std::vector<std::string>& names,
                            DiscardQuestion& q) {
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string folder = localDataFolder(xdg) + "/autosaves";
    std::filesystem::create_directories(folder);
    for (const std::string& name : names)
        std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", folder + "/" + name);
    ASSERT_TRUE(program.start({}));
    q.main = program.waitForMainWindow(90000);
    ASSERT_FALSE(q.main.empty()) << program.logText();
    q.window = program.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(q.window.empty()) << program.logText();
    ASSERT_GT(laidOutHeight(q.window), 100);
    // Software GL may draw the first frame late; keys before it find no focus yet.
    ProgramRun::waitUntil([] { return false; }, 3000);
    // The window opens with the focus on its list: Shift+Tab goes back to "Discard all".
    ASSERT_TRUE(program.key(q.window, "shift+Tab"));
    ASSERT_TRUE(program.key(q.window, "Return"));
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] {
            const std::vector<std::string> found = otherWindows(program, {q.main, q.window});
            q.question = found.empty() ? std::string() : found.back();
            return !q.question.empty();
        },
        20000))
        << "no question after Return on \"Discard all\"\n" << program.logText();
}

// "Discard every recovered document?" is reached by keys from the recovered documents window (Tab
// to "Discard all", Return). Every way of leaving the question that is not the "Discard" button
// (Escape, the close button, Return on the focused "Keep the files") keeps every autosave; the
// "Discard" button itself, chosen by keys, deletes them, which shows the files are watched.
// One program start per way (each its own test, so each has the whole time-out).
struct DiscardAnswer {
    const char* how;
    std::vector<std::string> keys;  // sent to the question one by one; none: its close button
    bool deletes;
};

void PrintTo(const DiscardAnswer& c, std::ostream* os) { *os << c.how; }

class ProgramRecoveryDiscardAll : public ::testing::TestWithParam<DiscardAnswer> {};

TEST_P(ProgramRecoveryDiscardAll, OnlyTheDiscardButtonOfTheQuestionDeletesTheAutosaves) {
    KVQ_REQUIRE_DISPLAY();
    const DiscardAnswer& c = GetParam();
    TempXdg xdg;
    ProgramRun program;
    DiscardQuestion q;
    openDiscardAllQuestion(program, xdg, {"202612140101012-One.kvq", "202612140101013-Two.kvq", "202612140101014-Three.kvq"}, q);
    if (HasFatalFailure()) return;
    const std::string& question = q.question;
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

const DiscardAnswer kDiscardAnswers[] = {
    {"Escape", {"Escape"}, false},
    {"CloseButton", {}, false},
    {"ReturnOnTheFocusedAnswer", {"Return"}, false},
    {"TabToTheOtherAnswerSpace", {"Tab", "space"}, true},
    // Return and keypad Enter press the focused button, as Space does.
    {"TabToTheOtherAnswerReturn", {"Tab", "Return"}, true},
    {"TabToTheOtherAnswerKeypadEnter", {"Tab", "KP_Enter"}, true},
};
INSTANTIATE_TEST_SUITE_P(Ways, ProgramRecoveryDiscardAll, ::testing::ValuesIn(kDiscardAnswers),
                         [](const ::testing::TestParamInfo<DiscardAnswer>& i) { return std::string(i.param.how); });

// Closing the recovered documents window at start-up hands the X keyboard focus back to the main
// window. These programs run on an X server without a window manager: nothing else gives it back.
class ProgramRecoveredWindowCloses : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramRecoveredWindowCloses, TheMainWindowHasTheKeyboardAfterwards) {
    KVQ_REQUIRE_DISPLAY();
    const std::string how = GetParam();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string folder = localDataFolder(xdg) + "/autosaves";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", folder + "/202612140101012-One.kvq");
    ProgramRun program;
    ASSERT_TRUE(program.start({}));
    const std::string main = program.waitForMainWindow(90000);
    ASSERT_FALSE(main.empty()) << program.logText();
    const std::string window = program.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(window.empty()) << program.logText();
    ASSERT_GT(laidOutHeight(window), 100);
    ProgramRun::waitUntil([] { return false; }, 3000);
    if (how == "Escape")
        ASSERT_TRUE(program.key(window, "Escape"));
    else
        runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", window}, 5000);
    ASSERT_TRUE(program.waitForWindowGone(window)) << "the recovered window stayed";
    std::string focus;
    EXPECT_TRUE(ProgramRun::waitUntil(
        [&] {
            focus = runProcess({"xdotool", "getwindowfocus"}, 5000).out;
            while (!focus.empty() && (focus.back() == '\n' || focus.back() == ' ')) focus.pop_back();
            return focus == main;
        },
        10000))
        << "the X focus is on \"" << focus << "\", not on the main window " << main;
    ::kill(program.pid(), SIGKILL);
    program.close(5000);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramRecoveredWindowCloses, ::testing::Values("Escape", "CloseButton"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A recovered tab owns the autosave it came from: saving the work or discarding it deletes the
// file, so a crash afterwards offers nothing; a tab still open when the program dies keeps it.
// Each way a tab ends, then SIGKILL: the autosaves left are exactly the rows the next start offers.
struct TabEnd {
    const char* name;
    const char* keys;  // sent to the main window; none: the tab stays open
    bool answerNo;     // the question about unsaved changes is answered "No"
    bool quit;         // the program is closed normally instead of killed
    bool kept;         // the autosave is still there afterwards
};

void PrintTo(const TabEnd& c, std::ostream* os) { *os << c.name; }

class ProgramRecoveredTabEnds : public ::testing::TestWithParam<TabEnd> {};

TEST_P(ProgramRecoveredTabEnds, ItsAutosaveGoesWithItsWorkSavedOrDiscarded) {
    KVQ_REQUIRE_DISPLAY();
    const TabEnd& c = GetParam();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string folder = localDataFolder(xdg) + "/autosaves";
    const std::string row = folder + "/202612140101012-Thing.kvq";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", row);
    const std::string saved = xdg.dataHome() + "/saved.kvq";
    ProgramRun program;
    ASSERT_TRUE(program.start({}, {{"FAKE_ZENITY_OUT", saved + "\\n"}}));
    const std::string main = program.waitForMainWindow(90000);
    ASSERT_FALSE(main.empty()) << program.logText();
    const std::string window = program.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(window.empty()) << program.logText();
    openTheOnlyRow(program, window);
    ASSERT_FALSE(HasFatalFailure());
    if (c.keys) ASSERT_TRUE(program.key(main, c.keys));
    if (c.answerNo) EXPECT_TRUE(program.answerQuestion(15000)) << "no question about the changes";
    if (c.quit) EXPECT_EQ(program.close(), 0) << program.logText();
    if (c.keys && !c.answerNo)
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return readFileOrEmpty(saved).substr(0, 4) == "KVQ1"; }, 30000))
            << "nothing saved\n" << program.logText();
    std::error_code ec;
    if (!c.kept)
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return !std::filesystem::exists(row, ec); }, 15000))
            << "the autosave of work saved or discarded stayed";
    ::kill(program.pid(), SIGKILL);
    program.close(5000);
    const std::vector<std::string> left = autosaves(xdg);
    if (c.kept) {
        ASSERT_EQ(left, std::vector<std::string>{row}) << "the recovered work was lost";
        EXPECT_EQ(readFileOrEmpty(row).substr(0, 4), "KVQ1");
    } else {
        EXPECT_TRUE(left.empty()) << left.size() << " autosaves offered again, the first " << left[0];
    }
}

const TabEnd kTabEnds[] = {
    {"LeftOpen", nullptr, false, false, true},
    {"Save", "ctrl+s", false, false, false},
    {"SaveAs", "ctrl+shift+s", false, false, false},
    {"ClosedNotSaved", "ctrl+w", true, false, false},
    {"QuitNotSaved", nullptr, false, true, false},
};
INSTANTIATE_TEST_SUITE_P(Ways, ProgramRecoveredTabEnds, ::testing::ValuesIn(kTabEnds),
                         [](const ::testing::TestParamInfo<TabEnd>& i) { return std::string(i.param.name); });

// Under a window manager the "Discard all" question is the recovered documents window's transient
// and stays above it, even when the owner is raised (as a click on it does): a question mapped
// under its owner cannot be seen or answered.
TEST(ProgramRecovery, TheDiscardAllQuestionStaysAboveItsOwnerUnderAWindowManager) {
    KVQ_REQUIRE_DISPLAY();
    const char* const argv[] = {"openbox", "--sm-disable", nullptr};
    pid_t wm = -1;
    ASSERT_EQ(posix_spawnp(&wm, "openbox", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    ForkedChildGuard wmGuard{wm};
    ASSERT_TRUE(ProgramRun::waitUntil(
        [] {
            return runProcess({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 5000).out.find("window id") !=
                   std::string::npos;
        },
        20000))
        << "openbox did not start";
    TempXdg xdg;
    ProgramRun program;
    DiscardQuestion q;
    openDiscardAllQuestion(program, xdg, {"202612140101012-One.kvq"}, q);
    if (HasFatalFailure()) return;
    const std::string &window = q.window, &question = q.question;
    EXPECT_NE(runProcess({"xprop", "-id", question, "WM_TRANSIENT_FOR"}, 5000).out.find("# " + hexId(window)),
              std::string::npos)
        << "the question is not the recovered documents window's transient";
    auto above = [&] {
        const std::vector<std::string> order = stackingOrder();
        const auto q = std::find(order.begin(), order.end(), hexId(question));
        const auto o = std::find(order.begin(), order.end(), hexId(window));
        return q != order.end() && o != order.end() && q > o;
    };
    EXPECT_TRUE(ProgramRun::waitUntil(above, 10000)) << "the question was mapped under its owner";
    // The owner raised on its own (a click on it, the window manager's raise of it).
    ProgramRun::xdo({"windowraise", window});
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return !above(); }, 2000)) << "the owner went over its question";
    ::kill(program.pid(), SIGKILL);
    program.close(5000);
}

namespace {

// A window's picture as one colour (0xRRGGBB) per pixel; empty when none could be taken.
std::vector<uint32_t> windowColours(const std::string& xid, int w, int h) {
    kvq::KvqImage image;
    if (!kvq::decodePng(ProgramRun::regionPicture(xid, 0, 0, w, h), image) || image.bytesPerPixel < 3) return {};
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < image.pixels.size(); i += static_cast<size_t>(image.bytesPerPixel))
        out.push_back(static_cast<uint32_t>(image.pixels[i]) << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]);
    return out;
}

}  // namespace

// More autosaves than the recovered documents window's list shows: Down walks the rows, and the
// list scrolls so that the highlighted row stays in view. The highlight's colour is learnt from the
// first row (what the first Down changes); after the last row's Down as much of it shows. Before,
// the highlight went on past the view and no row in view showed it.
TEST(ProgramRecovery, TheRecoveredListKeepsTheHighlightedRowInView) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string folder = localDataFolder(xdg) + "/autosaves";
    std::filesystem::create_directories(folder);
    const int rows = 9;
    for (int i = 0; i < rows; ++i)
        std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq",
                                   folder + "/2026121401010" + std::to_string(10 + i) + "-Doc" + std::to_string(i) + ".kvq");
    ProgramRun program;
    ASSERT_TRUE(program.start({}));
    const std::string main = program.waitForMainWindow(90000);
    ASSERT_FALSE(main.empty()) << program.logText();
    const std::string window = program.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(window.empty()) << program.logText();
    const int h = laidOutHeight(window);
    ASSERT_GT(h, 100);
    const std::string g = runProcess({"xdotool", "getwindowgeometry", "--shell", window}, 5000).out;
    const int w = std::atoi(g.c_str() + g.find("WIDTH=") + 6);
    ASSERT_GT(w, 100);
    ProgramRun::waitUntil([] { return false; }, 3000);  // the first frame drawn (software GL)
    // Each picture once the window has drawn the keys (it settles within the wait).
    auto settled = [&] {
        std::vector<uint32_t> last = windowColours(window, w, h), now;
        ProgramRun::waitUntil(
            [&] {
                ProgramRun::waitUntil([] { return false; }, 1000);
                now = windowColours(window, w, h);
                const bool same = now == last;
                last = now;
                return same;
            },
            15000);
        return last;
    };
    // Each key once the window has drawn the one before (a loaded machine draws late): the
    // picture once it changed and settled again.
    std::vector<uint32_t> shown = settled();
    auto press = [&](const char* key) {
        const std::vector<uint32_t> before = shown;
        if (!program.key(window, key)) return false;
        ProgramRun::waitUntil([&] { return windowColours(window, w, h) != before; }, 15000);
        shown = settled();
        return true;
    };
    ASSERT_TRUE(press("Tab"));  // the close button
    ASSERT_TRUE(press("Tab"));  // the list
    const std::vector<uint32_t> ringed = shown;
    ASSERT_TRUE(press("Down"));  // its first row
    const std::vector<uint32_t> first = shown;
    ASSERT_EQ(ringed.size(), first.size());
    std::map<uint32_t, int> changed;
    for (size_t i = 0; i < first.size() && i < ringed.size(); ++i)
        if (first[i] != ringed[i]) ++changed[first[i]];
    if (changed.empty()) program.screenshot(window, std::string(KVQ_BINARY_DIR) + "/Testing/e2e-recovered-list-first-row.png");
    ASSERT_FALSE(changed.empty()) << "Down highlighted no row (picture e2e-recovered-list-first-row.png)";
    // The row is marked as other lists mark their choice: framed in the theme's accent, which the
    // shipped colour table gives (the hover tint alone is too faint beside the other rows).
    rapidjson::Document colours;
    colours.Parse(readFileOrEmpty(KVQ_SOURCE_DIR "/resources/ui/Custom_Widgets/common.json").c_str());
    ASSERT_TRUE(!colours.HasParseError() && colours["themes"]["light"]["accent"].IsString());
    const uint32_t accent = std::stoul(std::string(colours["themes"]["light"]["accent"].GetString()).substr(1), nullptr, 16);
    EXPECT_GT(changed[accent], w) << "the row Return opens is not framed in the accent colour";
    const auto highlight = std::max_element(changed.begin(), changed.end(), [](auto& a, auto& b) { return a.second < b.second; });
    ASSERT_GT(highlight->second, 2000) << "Down highlighted no row (a row is larger)";
    const auto count = [&](const std::vector<uint32_t>& px) { return std::count(px.begin(), px.end(), highlight->first); };
    for (int i = 1; i < rows; ++i) ASSERT_TRUE(press("Down"));
    const std::vector<uint32_t> last = shown;
    // Pixels of that colour beyond those the window shows without a highlight.
    const auto base = count(ringed);
    EXPECT_GE((count(last) - base) * 2, count(first) - base)
        << "the last row's highlight is out of view (" << count(last) - base << " of " << count(first) - base << " pixels)";
    program.screenshot(window, std::string(KVQ_BINARY_DIR) + "/Testing/e2e-recovered-list-last-row.png");
    ::kill(program.pid(), SIGKILL);
    program.close(5000);
}

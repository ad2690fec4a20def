// The real program asked on its command line for a cookie cutter of a drawing too small to make
// one: it tells the user so in a message box, with the drawing's size and the size it needs, and
// goes on to its main window.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "crossing_lines.h"
#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "../screens/saved_document_boxes.h"

TEST(ArtworkImportRun, ADrawingThatMakesNothingIsToldWithTheSizeItNeeds) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    // Two bars 14 px long and 0.3 px thin, as a symbolic icon draws them at its own size: too
    // thin for the cutter's walls.
    const std::string svg = xdg.dataHome() + "/bars.svg";
    writeFileOrDie(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                        "<rect x=\"1\" y=\"2\" width=\"14\" height=\"0.3\"/>"
                        "<rect x=\"1\" y=\"8\" width=\"14\" height=\"0.3\"/></svg>");
    ProgramRun program;
    ASSERT_TRUE(program.start({"-i", "cookiecutter", svg}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return program.logText().find("Message box shown") != std::string::npos; }, 90000))
        << program.logText();
    const std::string log = program.logText();
    EXPECT_NE(log.find("Nothing was made: the drawing is 14 mm across, too small for this kind of object. "
                       "Scale it to at least"),
              std::string::npos)
        << log;
    const std::string box = program.waitForWindow(".", 15000);
    ASSERT_FALSE(box.empty()) << log;
    if (const char* shots = std::getenv("KVQ_SHOTS_DIR")) program.screenshot(box, std::string(shots) + "/too-small.png");
    ASSERT_TRUE(program.key(box, "Return"));
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    EXPECT_EQ(program.close(), 0);
}

namespace {

// The top-level windows of the display, lowest first (the X server's stacking order; the test
// display runs no window manager, so the program's own raises are all that order them), as
// decimal ids like xdotool's.
std::vector<std::string> stackingOrder() {
    std::vector<std::string> ids;
    std::istringstream lines(runProcess({"xwininfo", "-root", "-children"}, 5000).out);
    std::string line;
    std::vector<std::string> topFirst;
    while (std::getline(lines, line)) {
        const size_t at = line.find("0x");
        if (at == std::string::npos || line.find("children") != std::string::npos || line.find("window id") != std::string::npos)
            continue;
        topFirst.push_back(std::to_string(std::stoul(line.substr(at), nullptr, 16)));
    }
    // xwininfo lists the children top first.
    return std::vector<std::string>(topFirst.rbegin(), topFirst.rend());
}

// A square drawing and a grey picture, each of which opens its import wizard.
bool writeDrawingAndPicture(const std::string& drawing, const std::string& picture) {
    writeFileOrDie(drawing, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                            "<rect x=\"5\" y=\"5\" width=\"30\" height=\"30\"/></svg>");
    return runProcess({"convert", "-size", "40x30", "gradient:", picture}, 30000).exitStatus == 0;
}

// Where the window stands in the stacking order, -1 when it is not there.
long stackingPlace(const std::string& xid) {
    const std::vector<std::string> order = stackingOrder();
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == xid) return static_cast<long>(i);
    return -1;
}

}  // namespace

// A drawing or picture handed over by a second copy opens its import wizard above the main window
// that the hand-over brings to the front, so the user sees the question it asks: the first time
// the wizard's window is made and every time after, when it comes back.
TEST(ArtworkImportRun, AWizardOpenedByAHandOverStandsAboveTheMainWindow) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string drawing = xdg.dataHome() + "/drawing.svg", picture = xdg.dataHome() + "/picture.png";
    ASSERT_TRUE(writeDrawingAndPicture(drawing, picture));
    ProgramRun first;
    ASSERT_TRUE(first.start());
    const std::string main = first.waitForMainWindow(90000);
    ASSERT_FALSE(main.empty()) << first.logText();
    for (const std::string& file : {drawing, drawing, picture, drawing, picture}) {
        SCOPED_TRACE(file);
        const ProcessResult second = runProcess({ProgramRun::binary(), file}, 30000);
        EXPECT_EQ(second.exitStatus, 0) << second.err;
        const std::string wizard = first.waitForWindow("^Import as$", 30000);
        ASSERT_FALSE(wizard.empty()) << first.logText();
        // The hand-over is done once the second copy has ended: whatever it raised stands.
        long mainPlace = -1, wizardPlace = -1;
        ProgramRun::waitUntil(
            [&] {
                mainPlace = stackingPlace(main);
                wizardPlace = stackingPlace(wizard);
                return mainPlace >= 0 && wizardPlace > mainPlace;
            },
            5000);
        EXPECT_GT(wizardPlace, mainPlace) << "main " << main << ", wizard " << wizard;
        EXPECT_GE(mainPlace, 0);
        ASSERT_TRUE(first.key(wizard, "Escape"));
        ASSERT_TRUE(first.waitForWindowGone(wizard));
    }
    EXPECT_EQ(first.close(), 0);
}

namespace {

// The picture of the main window's tab strip once it is drawn and stands still, the pointer away
// from it. A strip not drawn yet is one colour, which packs into a PNG of a few hundred bytes at
// most; one with a label and buttons does not.
std::string tabStrip(const std::string& main) {
    ProgramRun::xdo({"mousemove", "--window", main, "600", "600"});
    std::string last, now;
    const auto drawn = [](const std::string& png) { return png.size() > 600; };
    ProgramRun::waitUntil(
        [&] {
            last = now;
            now = ProgramRun::regionPicture(main, 0, 74, 400, 30);
            return drawn(now) && now == last;
        },
        15000);
    return drawn(now) && now == last ? now : std::string();
}

}  // namespace

// A drawing or picture named on the command line opens the import wizard over the start tab; the
// tab takes the file's name only when the import succeeds: Cancel, Escape or the close button
// leave it as the untitled start tab it was.
TEST(ArtworkImportRun, TheStartTabIsNamedAfterTheFileOnlyWhenTheWizardImportsIt) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string drawing = xdg.dataHome() + "/drawing.svg", picture = xdg.dataHome() + "/picture.png";
    ASSERT_TRUE(writeDrawingAndPicture(drawing, picture));
    enum Answer { CancelButton, EscapeKey, CloseButton, FirstForm };
    const struct {
        const std::string& file;
        Answer answer;
        bool untitled;  // the start tab keeps its name
    } cases[] = {
        {drawing, CancelButton, true}, {drawing, EscapeKey, true}, {drawing, CloseButton, true},
        {picture, CancelButton, true}, {drawing, FirstForm, false}, {picture, FirstForm, false},
    };
    // The tab strip of a start without a file: one untitled tab.
    std::string untitled;
    {
        ProgramRun program;
        ASSERT_TRUE(program.start());
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << program.logText();
        untitled = tabStrip(main);
        ASSERT_FALSE(untitled.empty());
        program.close();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " answered " + std::to_string(c.answer));
        ProgramRun program;
        ASSERT_TRUE(program.start({c.file}));
        const std::string wizard = program.waitForWindow("^Import as$", 90000);
        ASSERT_FALSE(wizard.empty()) << program.logText();
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << program.logText();
        // The wizard's window: its buttons from its lower right corner, the close button at its
        // upper right, the first form at its upper left. A click before its first frame hits
        // nothing: it is made again until the window goes.
        int w = 0, h = 0;
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] {
                const std::string g = runProcess({"xdotool", "getwindowgeometry", "--shell", wizard}, 5000).out;
                const size_t wp = g.find("WIDTH="), hp = g.find("HEIGHT=");
                if (wp != std::string::npos) w = std::atoi(g.c_str() + wp + 6);
                if (hp != std::string::npos) h = std::atoi(g.c_str() + hp + 7);
                return w > 200 && h > 200;
            },
            15000));
        ProgramRun::waitUntil(
            [&] {
                switch (c.answer) {
                    case CancelButton: program.click(wizard, w - 57, h - 31); break;
                    case EscapeKey: program.key(wizard, "Escape"); break;
                    case CloseButton: program.click(wizard, w - 20, 20); break;
                    case FirstForm: program.click(wizard, 75, 130); break;
                }
                return program.waitForWindowGone(wizard, 2000);
            },
            20000);
        ASSERT_TRUE(program.waitForWindowGone(wizard, 1000)) << program.logText();
        // The old start renamed the tab as the wizard opened; an import renames it once it is done.
        if (c.untitled) {
            EXPECT_TRUE(tabStrip(main) == untitled) << "the start tab was renamed";
        } else {
            EXPECT_TRUE(ProgramRun::waitUntil(
                [&] {
                    const std::string strip = tabStrip(main);
                    return !strip.empty() && strip != untitled;
                },
                15000))
                << "the start tab kept its name";
        }
        program.close();
    }
}

namespace {

// The wizard's first form chosen (a click before its first frame hits nothing: it is made again
// until the window goes).
bool importWithFirstForm(ProgramRun& program, const std::string& wizard) {
    ProgramRun::waitUntil(
        [&] {
            program.click(wizard, 75, 130);
            return program.waitForWindowGone(wizard, 2000);
        },
        20000);
    return program.waitForWindowGone(wizard, 1000);
}

// The autosave of the tab named after the file (its stem), empty when there is none.
std::string autosaveNamed(const TempXdg& xdg, const std::string& file) {
    const std::string stem = std::filesystem::path(file).stem().string();
    std::error_code ec;
    for (const auto& f :
         std::filesystem::directory_iterator(xdg.dataHome() + "/Dravenholt/Korvanelle 3D/autosaves", ec)) {
        const std::string name = f.path().filename().string();
        if (name.size() > stem.size() + 5 && name.compare(name.size() - stem.size() - 5, std::string::npos,
                                                          "-" + stem + ".kvq") == 0)
            return f.path().string();
    }
    return std::string();
}

// The models of the autosave of the tab named after the file, once it is written (none after 20 s).
std::vector<Box3> autosavedModelBoxes(const TempXdg& xdg, const std::string& file) {
    std::vector<Box3> boxes;
    ProgramRun::waitUntil(
        [&] {
            const std::string saved = autosaveNamed(xdg, file);
            return !saved.empty() && !(boxes = savedModelBoxes(saved)).empty();
        },
        20000);
    return boxes;
}

bool opensAWizard(const std::string& file) {
    const std::string ext = std::filesystem::path(file).extension().string();
    return ext == ".svg" || ext == ".png" || ext == ".jpg";
}

}  // namespace

// A document handed over while an import wizard waits for its answer waits in turn: it opens once
// the wizard is answered, in its own tab, and the wizard's file is imported as asked (before, a
// second drawing or picture took the open wizard's place and the first was dropped without a word).
TEST(ArtworkImportRun, DocumentsHandedOverWhileAWizardIsOpenOpenInTurnAndNoneIsDropped) {
    KVQ_REQUIRE_DISPLAY();
    TempDir files;
    const std::string d = files.path();
    // A square drawing and a bar three times as wide as it is high: each tab's model shows which it holds.
    const std::string square = d + "/square.svg", bar = d + "/bar.svg", picture = d + "/picture.png",
                      photo = d + "/photo.jpg", cube = d + "/cube.stl";
    ASSERT_TRUE(writeDrawingAndPicture(square, picture));
    writeFileOrDie(bar, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                        "<rect x=\"5\" y=\"5\" width=\"30\" height=\"10\"/></svg>");
    ASSERT_EQ(runProcess({"convert", "-size", "30x40", "gradient:", photo}, 30000).exitStatus, 0);
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/tests/screens/fixtures/cube20.stl", cube);
    // The long side over the short one of each file's outline as its source draws it.
    const std::map<std::string, double> aspect = {{square, 1.0}, {bar, 3.0}, {cube, 1.0}};
    const struct {
        std::string first, second;
    } rows[] = {{square, bar}, {square, picture}, {picture, photo}, {picture, cube}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first + " then " + row.second);
        TempXdg own;
        ASSERT_TRUE(seedReturningUser(own));
        ProgramRun program;
        ASSERT_TRUE(program.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
        ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
        const ProcessResult first = runProcess({ProgramRun::binary(), row.first}, 60000);
        ASSERT_EQ(first.exitStatus, 0) << first.err;
        const std::string wizard = program.waitForWindow("^Import as$", 30000);
        ASSERT_FALSE(wizard.empty()) << program.logText();
        // The second copy waits for its document to open: in a thread of its own.
        ProcessResult second;
        std::thread sender([&] { second = runProcess({ProgramRun::binary(), row.second}, 120000); });
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return program.logText().find("Hand-over taken: |" + row.second) != std::string::npos; }, 60000))
            << program.logText();
        EXPECT_TRUE(importWithFirstForm(program, wizard)) << program.logText();
        if (opensAWizard(row.second)) {
            const std::string next = program.waitForWindow("^Import as$", 30000);
            EXPECT_FALSE(next.empty()) << "no wizard for " << row.second << "\n" << program.logText();
            if (!next.empty()) EXPECT_TRUE(importWithFirstForm(program, next)) << program.logText();
        }
        sender.join();
        EXPECT_EQ(second.exitStatus, 0) << second.err;
        // The ending signal keeps every unsaved tab in an autosave before it asks.
        ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return program.logText().find("Message box shown") != std::string::npos; }, 30000))
            << program.logText();
        for (const std::string& file : {row.first, row.second}) {
            SCOPED_TRACE(file);
            const std::vector<Box3> boxes = autosavedModelBoxes(own, file);
            ASSERT_EQ(boxes.size(), 1u) << "the file's tab holds no model, or more\n" << program.logText();
            const Box3& b = boxes.front();
            EXPECT_TRUE(b.max.x > b.min.x && b.max.y > b.min.y && b.max.z > b.min.z);
            if (auto it = aspect.find(file); it != aspect.end()) {
                // The drawing's outline stands in the two longest extents, whichever way it lies.
                std::vector<double> e = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
                std::sort(e.begin(), e.end());
                EXPECT_NEAR(e[2] / e[1], it->second, 0.05 * it->second);
            }
        }
        ::kill(-program.pid(), SIGKILL);
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !program.running(); }, 30000));
    }
}

// A wizard's form clicked twice (a double click, or a click repeated while the first import ran)
// imports once: the second click came in for the window the first one had closed and imported
// the file again into the same tab.
TEST(ArtworkImportRun, AWizardsFormClickedTwiceImportsOnce) {
    KVQ_REQUIRE_DISPLAY();
    TempDir files;
    const std::string drawing = files.path() + "/twice.svg", picture = files.path() + "/twice.png";
    ASSERT_TRUE(writeDrawingAndPicture(drawing, picture));
    for (const std::string& file : {picture, drawing}) {
        SCOPED_TRACE(file);
        TempXdg own;
        ASSERT_TRUE(seedReturningUser(own));
        ProgramRun program;
        ASSERT_TRUE(program.start({file}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
        const std::string wizard = program.waitForWindow("^Import as$", 90000);
        ASSERT_FALSE(wizard.empty()) << program.logText();
        // The wizard laid out at its size; a double click before its first frame hits nothing: it is
        // made again until the window goes and does not come back.
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] {
                const std::string g = runProcess({"xdotool", "getwindowgeometry", "--shell", wizard}, 5000).out;
                const size_t wp = g.find("WIDTH="), hp = g.find("HEIGHT=");
                return wp != std::string::npos && hp != std::string::npos && std::atoi(g.c_str() + wp + 6) > 200 &&
                       std::atoi(g.c_str() + hp + 7) > 200;
            },
            30000));
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] {
                program.doubleClick(wizard, 75, 130);
                return program.waitForWindowGone(wizard, 3000) && program.waitForWindow("^Import as$", 1500).empty();
            },
            60000))
            << program.logText();
        ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return program.logText().find("Message box shown") != std::string::npos; }, 30000))
            << program.logText();
        EXPECT_EQ(autosavedModelBoxes(own, file).size(), 1u) << program.logText();
        ::kill(-program.pid(), SIGKILL);
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !program.running(); }, 30000));
    }
}

namespace {

// The window manager's ping (_NET_WM_PING) sent to the window, and the milliseconds until the
// program answers it, which it does only while it takes its events; limitMs when it does not.
class Pinger {
public:
    Pinger() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        // The answer goes to the root window.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
    ~Pinger() {
        if (display_) XCloseDisplay(display_);
    }
    bool ready() const { return display_ != nullptr; }

    long ping(const std::string& xid, long limitMs) {
        const Window window = std::stoul(xid);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = protocols_;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(ping_);
        e.xclient.data.l[1] = ++stamp_;
        e.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display_, window, False, NoEventMask, &e);
        XFlush(display_);
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        };
        while (elapsed() < limitMs) {
            while (XPending(display_) > 0) {
                XEvent answer;
                XNextEvent(display_, &answer);
                if (answer.type == ClientMessage && answer.xclient.message_type == protocols_ &&
                    answer.xclient.data.l[0] == static_cast<long>(ping_) && answer.xclient.data.l[1] == stamp_)
                    return elapsed();
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return limitMs;
    }

private:
    Display* display_;
    Atom protocols_ = 0, ping_ = 0;
    long stamp_ = 0;
};

}  // namespace

// A drawing whose fill takes long (one path of 5,000 lines crossing each other millions of times)
// imports while the main window keeps answering: pinged throughout, it answers while the import
// runs, every time. The loading overlay's Cancel stops such an import with nothing added, and
// says so.
TEST(ArtworkImportRun, ALongImportKeepsTheWindowAnsweringAndCancelStopsIt) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string drawing = dir.file("scribble.svg");
    writeFileOrDie(drawing, crossingLinesSvg(5000));
    Pinger pinger;
    ASSERT_TRUE(pinger.ready());
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "imported");
        // Folders of its own: the first run's document is not offered back as recovered.
        TempXdg xdg;
        ASSERT_TRUE(seedReturningUser(xdg));
        ProgramRun program;
        ASSERT_TRUE(program.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << program.logText();
        int w = 0, h = 0;
        {
            const std::string g = runProcess({"xdotool", "getwindowgeometry", "--shell", main}, 5000).out;
            const size_t wp = g.find("WIDTH="), hp = g.find("HEIGHT=");
            if (wp != std::string::npos) w = std::atoi(g.c_str() + wp + 6);
            if (hp != std::string::npos) h = std::atoi(g.c_str() + hp + 7);
        }
        ASSERT_GT(w, 0);
        // A second copy hands the drawing over with its conversion, which the running one imports
        // without asking; it ends once the document is open.
        ProcessResult second;
        std::thread handOver([&] { second = runProcess({ProgramRun::binary(), "-i", "extrusion", drawing}, 60000); });
        const std::string began = "*** Importing PlenaraFile " + drawing;
        const std::string done = "Import of " + drawing + " done", cancelled = "Import of " + drawing + " cancelled";
        // Pinged every quarter second from the import's start to its end. A window that does not
        // take its events answers no ping until the import is over; one given 10 s counts as not
        // answering.
        const long limitMs = 10000;
        long slowest = 0, pings = 0, answeredWhileImporting = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto ended = [&](const std::string& log) {
            return log.find(done) != std::string::npos || log.find(cancelled) != std::string::npos;
        };
        for (;;) {
            const std::string log = program.logText();
            if (ended(log)) break;
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(4)) {
                ADD_FAILURE() << "the import did not end: " << log;
                break;
            }
            if (log.find(began) != std::string::npos) {
                const long answer = pinger.ping(main, limitMs);
                slowest = std::max(slowest, answer);
                ++pings;
                if (answer < limitMs && !ended(program.logText())) ++answeredWhileImporting;
                // The overlay's Cancel (the loading box in the middle of the window, its button
                // at the lower right); a click before the overlay shows is dropped.
                if (cancel) program.click(main, w / 2 + 125, h / 2 + 35);
                if (const char* shots = std::getenv("KVQ_SHOTS_DIR"); shots && pings == 4)
                    program.screenshot(main, std::string(shots) + (cancel ? "/long-import-cancel.png" : "/long-import.png"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        const std::string log = program.logText();
        std::printf("%s: %ld pings, the slowest answered in %ld ms\n", cancel ? "cancelled" : "imported", pings, slowest);
        EXPECT_GT(answeredWhileImporting, 0) << log;
        EXPECT_LT(slowest, limitMs) << "the window stopped answering";
        if (cancel) {
            EXPECT_NE(log.find(cancelled), std::string::npos) << log;
            EXPECT_EQ(log.find(done), std::string::npos) << log;
            EXPECT_TRUE(ProgramRun::waitUntil(
                [&] { return program.logText().find("The import was cancelled: nothing was added.") != std::string::npos; },
                30000))
                << program.logText();
            const std::string box = program.waitForWindow(".", 15000);
            EXPECT_FALSE(box.empty());
            if (!box.empty()) program.key(box, "Return");
        } else {
            EXPECT_NE(log.find(done), std::string::npos) << log;
        }
        handOver.join();
        program.close();
    }
}

// A drawing handed over with a conversion that makes nothing is told with the import's own
// reason, as when the first copy is asked: an SVG file is not called a Plenara document.
TEST(ArtworkImportRun, AHandedOverDrawingThatMakesNothingIsToldWhy) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const struct {
        const char* name;
        const char* conversion;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty.svg", "stencil", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"></svg>",
         "The SVG file holds no shape that can be converted."},
        {"bars.svg", "cookiecutter",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect x=\"1\" y=\"2\" width=\"14\" "
         "height=\"0.3\"/><rect x=\"1\" y=\"8\" width=\"14\" height=\"0.3\"/></svg>",
         "Nothing was made: the drawing is 14 mm across, too small for this kind of object."},
        // Lines crossing each other tens of millions of times: refused at once, not filled for
        // many minutes with Cancel unable to stop the fill.
        {"scribble.svg", "extrusion", crossingLinesSvg(20000),
         "The SVG file is too complex to import: its outlines cross themselves more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempXdg xdg;
        ASSERT_TRUE(seedReturningUser(xdg));
        const std::string drawing = dir.file(c.name);
        writeFileOrDie(drawing, c.text);
        ProgramRun program;
        ASSERT_TRUE(program.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
        ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
        ProcessResult second;
        std::thread handOver([&] { second = runProcess({ProgramRun::binary(), "-i", c.conversion, drawing}, 60000); });
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return program.logText().find("Message box shown") != std::string::npos; }, 60000))
            << program.logText();
        const std::string log = program.logText();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Plenara document"), std::string::npos) << log;
        const std::string box = program.waitForWindow(".", 15000);
        if (!box.empty()) program.key(box, "Return");
        handOver.join();
        program.close();
    }
}

namespace {

// The newest visible window of the display other than those named: the box the program shows
// (the native one carries no process id, so it is found by being there).
std::string newestWindowBesides(const std::vector<std::string>& known, int ms) {
    std::string found;
    ProgramRun::waitUntil(
        [&] {
            std::istringstream ids(runProcess({"xdotool", "search", "--all", "--onlyvisible", "--name", "."}, 5000).out);
            for (std::string id; std::getline(ids, id);)
                if (!id.empty() && std::find(known.begin(), known.end(), id) == known.end()) found = id;
            return !found.empty();
        },
        ms);
    return found;
}

bool windowShown(const std::string& xid) {
    return runProcess({"xwininfo", "-id", xid}, 5000).out.find("IsViewable") != std::string::npos;
}

}  // namespace

// Return on a wizard's form imports a drawing whose reading warns in a box. The key held on
// (its auto-repeat) never answers that box, nor does the box lose the first fresh press after
// it: one press answers, whether Return was held or tapped, in the toolkit's box and the native
// one. Before, the held key's repeat dismissed either box before it was seen, and after a tap
// the toolkit's box ignored the next Return (the tap's release, taken by the busy import, was
// never seen, so the next press counted as the old key still held).
TEST(ArtworkImportRun, AReturnThatOpensABoxNeverAnswersItAndOneFreshPressDoes) {
    KVQ_REQUIRE_DISPLAY();
    const struct {
        const char* what;
        bool nativeBox, held;
    } rows[] = {
        {"the toolkit's box, Return held", false, true},
        {"the toolkit's box, Return tapped", false, false},
        {"the native box, Return held", true, true},
        {"the native box, Return tapped", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempXdg own;
        ASSERT_TRUE(seedReturningUser(own));
        // A polygon with an odd count of numbers: the reading warns, the frame imports.
        const std::string svg = own.dataHome() + "/odd.svg";
        writeFileOrDie(svg, "<svg viewBox=\"0 0 200 200\" xmlns=\"http://www.w3.org/2000/svg\">"
                            "<polygon points=\"20 40 160\" fill=\"none\" stroke=\"red\"/>"
                            "<rect x=\"1\" y=\"1\" width=\"198\" height=\"198\" fill=\"none\" stroke=\"black\"/></svg>");
        ProgramRun program;
        ASSERT_TRUE(program.start({svg}, {{"KVQ_NATIVE_MESSAGE_BOX", row.nativeBox ? "1" : "0"}}));
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << program.logText();
        const std::string wizard = program.waitForWindow("^Import as$", 60000);
        ASSERT_FALSE(wizard.empty()) << program.logText();
        // Tab past the close button to the first form; Return on it imports. A wizard takes keys
        // only once it is laid out, which a loaded machine can delay past the window's mapping:
        // keys sent before are lost, so the sequence is sent once more if no box came of it.
        const auto boxShown = [&] { return program.logText().find("Message box shown") != std::string::npos; };
        bool shown = false;
        for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
            // A refused key says whether the program is still there: a wizard gone with it is a crash.
            for (int tab = 0; tab < 2; ++tab)
                ASSERT_TRUE(program.key(wizard, "Tab"))
                    << (program.running() ? "the program runs" : "the program ended") << "\n" << program.logText();
            if (row.held) {
                ASSERT_EQ(ProgramRun::xdo({"keydown", "Return"}), 0);
                shown = ProgramRun::waitUntil(boxShown, 45000);
                // Held on past the auto-repeat's delay, so repeats reach the box.
                if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                ASSERT_EQ(ProgramRun::xdo({"keyup", "Return"}), 0);
            } else {
                ASSERT_EQ(ProgramRun::xdo({"key", "Return"}), 0);
                shown = ProgramRun::waitUntil(boxShown, 45000);
            }
        }
        ASSERT_TRUE(shown) << program.logText();
        const std::string box = newestWindowBesides({main, wizard}, 15000);
        ASSERT_FALSE(box.empty()) << program.logText();
        // Still there well after the key went up: nothing answered it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(windowShown(box)) << "the key that opened the box answered it";
        if (windowShown(box)) {
            ASSERT_EQ(ProgramRun::xdo({"key", "Return"}), 0);
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return !windowShown(box); }, 15000))
                << "one fresh Return did not answer the box";
        }
        program.close();
    }
}

// A drawing or picture handed over opens the import wizard, which imports it only once it is
// answered: the sender says that, not that the document opened; a model that opens is not said to
// wait for a wizard. Before, the sender ended as for any opened document, saying nothing.
TEST(ArtworkImportRun, ASenderWhoseDocumentOpensInAWizardIsToldSo) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string drawing = xdg.dataHome() + "/drawing.svg", picture = xdg.dataHome() + "/picture.png",
                      cube = xdg.dataHome() + "/cube.stl";
    ASSERT_TRUE(writeDrawingAndPicture(drawing, picture));
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/tests/screens/fixtures/cube20.stl", cube);
    ProgramRun first;
    ASSERT_TRUE(first.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
    ASSERT_FALSE(first.waitForMainWindow(90000).empty()) << first.logText();
    const std::string said = " in its import wizard: it is imported once the wizard is answered there.";
    for (const std::string& file : {drawing, picture, cube}) {
        SCOPED_TRACE(file);
        const ProcessResult sender = runProcess({ProgramRun::binary(), file}, 60000);
        EXPECT_EQ(sender.exitStatus, 0) << sender.err;
        const std::string words = sender.out + sender.err;
        const bool wizard = file != cube;
        EXPECT_EQ(words.find("\"" + file + "\"" + said) != std::string::npos, wizard) << words;
        if (!wizard) continue;
        // The wizard is there, and the document in only once it is answered.
        const std::string window = first.waitForWindow("^Import as$", 30000);
        ASSERT_FALSE(window.empty()) << first.logText();
        ASSERT_TRUE(first.key(window, "Escape"));
        ASSERT_TRUE(first.waitForWindowGone(window));
    }
    EXPECT_TRUE(first.endProcesses());
}

// A control character in a file's name is drawn in its tab as the visible character a user could
// type in its place (a line break as U+23CE, a tab as a space, any other control as U+FFFD): the
// tab strips of the two names are the same pixels. Neither is the box of a character the face
// lacks (U+E000's). Before, a line feed showed as U+FFFD, like a byte that is no UTF-8.
TEST(ArtworkImportRun, AControlCharacterInAFileNameIsDrawnInItsTabAsAVisibleCharacter) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    auto stripOf = [&](const std::string& name) {
        const std::string file = xdg.dataHome() + "/" + name + ".stl";
        std::filesystem::copy_file(KVQ_SOURCE_DIR "/tests/screens/fixtures/cube20.stl", file,
                                   std::filesystem::copy_options::overwrite_existing);
        ProgramRun program;
        EXPECT_TRUE(program.start({file}));
        const std::string main = program.waitForMainWindow(90000);
        EXPECT_FALSE(main.empty()) << program.logText();
        const std::string strip = main.empty() ? std::string() : tabStrip(main);
        program.close();
        std::filesystem::remove(file);
        return strip;
    };
    const std::string ret = "\xE2\x8F\x8E", replacement = "\xEF\xBF\xBD";
    const std::string box = stripOf("new\xEE\x80\x80line");
    ASSERT_FALSE(box.empty());
    const struct {
        std::string control, shownAs;
    } rows[] = {
        {"\n", ret}, {"\r", ret}, {"\xE2\x80\xA8", ret}, {"\t", " "}, {"\x1b", replacement},
    };
    std::map<std::string, std::string> typed;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.control));
        if (!typed.count(r.shownAs)) typed[r.shownAs] = stripOf("new" + r.shownAs + "line");
        const std::string strip = stripOf("new" + r.control + "line");
        ASSERT_FALSE(strip.empty());
        EXPECT_TRUE(strip == typed[r.shownAs]) << "not drawn as " << testing::PrintToString(r.shownAs);
        EXPECT_TRUE(strip != box) << "drawn as a missing glyph";
    }
}

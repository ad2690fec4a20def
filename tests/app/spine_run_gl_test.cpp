#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_handover.h"
#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "../screens/saved_document_boxes.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "unix_socket.h"

TEST(SpineRun, SplashThenMainWindowThenCloseRequest) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    ProgramRun program;
    ASSERT_TRUE(program.start());
    // The splash comes first; the main window (wider) replaces it once start-up is done.
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    EXPECT_EQ(program.close(), 0);
    const std::string log = program.logText();
    const size_t a = log.find("Loading settings..."), b = log.find("Setting GUI language and font..."),
                 c = log.find("Initialising Matrix Logging ...");
    ASSERT_NE(a, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(c, std::string::npos) << log;
    // Every line carries the seconds since the start, never going back.
    std::istringstream lines(log);
    std::string line;
    double last = 0;
    int stamped = 0;
    while (std::getline(lines, line)) {
        double seconds = -1;
        char close = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[%lf%c", &seconds, &close), 2) << line;
        EXPECT_EQ(close, ']') << line;
        EXPECT_GE(seconds, last) << line;
        last = seconds;
        ++stamped;
    }
    EXPECT_GT(stamped, 3);
    EXPECT_GT(last, 0.0);
    EXPECT_FALSE(readFileOrEmpty(xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json").empty());
}

TEST(SpineRun, SecondCopyHandsItsDocumentOver) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    ProgramRun first;
    ASSERT_TRUE(first.start());
    // The receiver answers once the main window has replaced the splash.
    ASSERT_FALSE(first.waitForMainWindow(90000).empty()) << first.logText();
    // A native document handed over with a conversion name opens as itself (the name only concerns
    // 2D files).
    const std::string cube = xdg.dataHome() + "/full.kvq";
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", cube);
    // A copy that opened its own window would still run when the time-out kills it.
    ProcessResult second = runProcess({ProgramRun::binary(), "-i", "cookiecutter", cube}, 30000);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // The first copy opens the document as a tab and records it among the recent files at once.
    const std::string settingsPath = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json";
    const std::string wanted = "\"recentFiles\":[\"" + cube + "\"]";
    std::string settings;
    ProgramRun::waitUntil(
        [&] {
            settings = readFileOrEmpty(settingsPath);
            return settings.find(wanted) != std::string::npos;
        },
        30000);
    EXPECT_NE(settings.find(wanted), std::string::npos) << settings;
    // An unchanged document closes without a question.
    EXPECT_EQ(first.close(), 0);
}

TEST(SpineRun, SecondCopyStartedWhileTheFirstLoadsABigStlHandsOver) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    // 1.5 M facets (75 MB): the first copy is busy for seconds reading them.
    const std::string big = xdg.dataHome() + "/big.stl";
    {
        const uint32_t facets = 1500000;
        std::string bytes(80, '\0');
        bytes.append(reinterpret_cast<const char*>(&facets), 4);
        bytes.resize(84 + size_t(facets) * 50, '\0');
        for (uint32_t i = 0; i < facets; ++i) {
            // Half squares of 0.05 mm over 50 x 75 mm: the model fits the bed, so no question.
            const float x = float(i % 1000) * 0.05f, z = float(i / 1000) * 0.05f;
            const float v[12] = {0, 1, 0, x, 0, z, x, 0, z + 0.05f, x + 0.05f, 0, z};
            std::memcpy(bytes.data() + 84 + size_t(i) * 50, v, sizeof v);
        }
        writeFileOrDie(big, bytes);
    }
    const std::string cube = xdg.dataHome() + "/full.kvq";
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", cube);

    ProgramRun first;
    ASSERT_TRUE(first.start({big}));
    // The second copy starts as soon as the first owns the hand-over socket, while the first is
    // still starting and then reading the big file.
    const std::string sock = handOverSocketPath();
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(sock); }, 60000)) << first.logText();
    const auto started = std::chrono::steady_clock::now();
    ProcessResult second = runProcess({ProgramRun::binary(), cube}, 90000);
    // Handed over: the second copy ends at once with success, never as a second program (which
    // would still run when the time-out kills it).
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(80));
    ASSERT_FALSE(first.waitForMainWindow(90000).empty()) << first.logText();
    // Both documents open in the first copy: the big one it was started with and the handed one.
    const std::string settingsPath = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json";
    std::string settings;
    ProgramRun::waitUntil(
        [&] {
            settings = readFileOrEmpty(settingsPath);
            return settings.find(cube) != std::string::npos;
        },
        60000);
    EXPECT_NE(settings.find("\"recentFiles\":[\"" + cube + "\""), std::string::npos) << settings;
    EXPECT_TRUE(first.running());
    first.close();
}

namespace {

// A returning user, a document to hand over, and a first copy that waits on a start-up question
// (whether to fit a 2 m triangle to the bed; the toolkit's box, so the question is a window of
// the program's own) before its main window shows.
struct FirstCopyAsking {
    TempXdg xdg;
    std::string cube;
    std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    ProgramRun first;
    std::string box;

    void start() {
        ASSERT_TRUE(seedReturningUser(xdg));
        const std::string big = xdg.dataHome() + "/big.stl";
        std::string bytes(80, '\0');
        const uint32_t facets = 1;
        bytes.append(reinterpret_cast<const char*>(&facets), 4);
        const float v[12] = {0, 0, 1, 0, 0, 0, 2000, 0, 0, 0, 2000, 0};
        bytes.append(reinterpret_cast<const char*>(v), sizeof v);
        bytes.append(2, '\0');
        writeFileOrDie(big, bytes);
        cube = xdg.dataHome() + "/full.kvq";
        std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", cube);
        ASSERT_TRUE(first.start({big}, noNativeBox));
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] { return first.logText().find("Message box shown") != std::string::npos; }, 90000))
            << first.logText();
        box = first.waitForWindow(".", 15000);
        ASSERT_FALSE(box.empty()) << first.logText();
    }
    // The recent files once they hold the handed document (or as they are after the wait).
    std::string recentFilesWithCube() {
        const std::string settingsPath = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json";
        std::string settings;
        ProgramRun::waitUntil(
            [&] {
                settings = readFileOrEmpty(settingsPath);
                return settings.find(cube) != std::string::npos;
            },
            60000);
        return settings;
    }
};

}  // namespace

TEST(SpineRun, DocumentHandedOverWhileAStartUpQuestionIsUpOpensOnceItIsAnswered) {
    KVQ_REQUIRE_DISPLAY();
    FirstCopyAsking run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The second copy hands its document over while the question waits for the user. It waits for
    // the open's result, or has been told the document is queued: either way it never becomes a
    // second program (it would show a window of its own).
    ProgramRun second;
    ASSERT_TRUE(second.start({run.cube}, run.noNativeBox));
    EXPECT_TRUE(second.waitForWindow(".", 3000).empty());
    // Answered, the first copy shows its main window and opens the handed document.
    ASSERT_TRUE(run.first.key(run.box, "Return"));
    ASSERT_FALSE(run.first.waitForMainWindow(90000).empty()) << run.first.logText();
    const std::string settings = run.recentFilesWithCube();
    EXPECT_NE(settings.find("\"recentFiles\":[\"" + run.cube + "\""), std::string::npos) << settings;
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return !second.running(); }, 60000));
    EXPECT_EQ(second.close(1000), 0);
    EXPECT_TRUE(run.first.running());
    run.first.close();
}

TEST(SpineRun, DocumentHandedToACopyThatDiesAtItsStartUpQuestionOpensInTheSecondCopy) {
    KVQ_REQUIRE_DISPLAY();
    FirstCopyAsking run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ProgramRun second;
    ASSERT_TRUE(second.start({run.cube}, run.noNativeBox));
    // The first copy has taken the document (and told the second so) when it dies unanswered.
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return run.first.logText().find("Hand-over taken: |" + run.cube) != std::string::npos; }, 60000))
        << run.first.logText();
    ASSERT_EQ(::kill(-run.first.pid(), SIGKILL), 0);
    // The document is not lost with it: the second copy runs on as the program and opens it
    // (before, it ended with the document opened nowhere).
    ASSERT_FALSE(second.waitForMainWindow(90000).empty()) << second.logText();
    // Its log (the file the dead copy wrote is started anew) shows the document read.
    const std::string log = second.logText();
    EXPECT_EQ(log.find("Message box shown"), std::string::npos) << log;
    EXPECT_NE(log.find("Mesh name: second"), std::string::npos) << log;
    second.close();
}

TEST(SpineRun, DocumentHandedToACopyWhoseSocketOutlivesItsConnectionOpensInTheSecondCopy) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string cube = xdg.dataHome() + "/full.kvq";
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", cube);
    // A copy being killed: the system ends its connection with the second copy (the document
    // taken, not opened) before its listening socket, which takes more connections for a moment.
    const std::string sock = handOverSocketPath();
    const int listening = boundUnixSocket(sock, 16);
    ASSERT_GE(listening, 0);
    ProgramRun second;
    ASSERT_TRUE(second.start({cube}));
    std::string frame;
    std::thread ending([&] {
        pollfd p{listening, POLLIN, 0};
        const int fd = ::poll(&p, 1, 90000) == 1 ? ::accept(listening, nullptr, nullptr) : -1;
        if (fd >= 0) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) frame.assign(buf, size_t(n));
            (void)!::send(fd, "A", 1, MSG_NOSIGNAL);
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::close(listening);  // the socket file stays, as a killed copy leaves it
    });
    const std::string xid = second.waitForMainWindow(90000);
    ending.join();
    const std::optional<std::string> data = decodeHandOverFrame(frame);
    ASSERT_TRUE(data && !data->empty());
    const std::optional<HandOverFields> handed = readHandOverText(data->substr(0, data->size() - 1));
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->documentPath, cube);
    EXPECT_FALSE(handed->fileId.empty()) << "sent without the file it names";
    // Before, it ended "does not answer" with the document opened nowhere.
    ASSERT_FALSE(xid.empty()) << second.logText();
    EXPECT_NE(second.logText().find("Mesh name: second"), std::string::npos) << second.logText();
    second.close();
}

namespace {

// A 20 mm cube STL at the given path.
void copyCube(const std::string& to) {
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/tests/screens/fixtures/cube20.stl", to);
}

// A returning user's running copy, its main window shown.
struct RunningCopy {
    TempXdg xdg;
    ProgramRun first;
    std::string main;
    void start(const std::vector<std::string>& args = {},
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        ASSERT_TRUE(seedReturningUser(xdg));
        ASSERT_TRUE(first.start(args, env));
        main = first.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << first.logText();
    }
};

// The visible windows of a run other than its main window (a question it asks).
std::string otherWindow(const ProgramRun& run, const std::string& mainXid, int ms) {
    std::string found;
    ProgramRun::waitUntil(
        [&] {
            std::istringstream ids(runProcess({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                               std::to_string(run.pid()), "--name", "."},
                                              5000)
                                       .out);
            for (std::string id; std::getline(ids, id);)
                if (!id.empty() && id != mainXid) found = id;
            return !found.empty();
        },
        ms);
    return found;
}

// The newest visible window whose name matches besides the running copy's main window (a box
// carries no process id). Empty when none came within ms, or once `given` holds.
std::string windowBesides(const std::string& mainXid, const std::string& name, int ms,
                          const std::function<bool()>& given = {}) {
    std::string box;
    ProgramRun::waitUntil(
        [&] {
            std::istringstream ids(
                runProcess({"xdotool", "search", "--all", "--onlyvisible", "--name", name}, 5000).out);
            for (std::string id; std::getline(ids, id);)
                if (!id.empty() && id != mainXid) box = id;
            return !box.empty() || (given && given());
        },
        ms);
    return box;
}

std::string autosavesFolderOf(const TempXdg& xdg) { return xdg.dataHome() + "/Dravenholt/Korvanelle 3D/autosaves"; }
// Where the autosaves go when that folder takes no file.
std::string fallbackAutosavesOf(const TempXdg& xdg) { return xdg.stateHome() + "/com.dravenholt.kvq/autosaves"; }

// The autosaves the program's runs left (the next start offers them as recovered documents), in
// the autosaves folder or its fallback.
std::vector<std::string> autosavesOf(const TempXdg& xdg) {
    std::vector<std::string> out;
    for (const std::string& folder : {autosavesFolderOf(xdg), fallbackAutosavesOf(xdg)}) {
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(folder, ec))
            if (f.path().filename().string()[0] != '.') out.push_back(f.path().string());
    }
    return out;
}

std::string settingsOf(const TempXdg& xdg) {
    return readFileOrEmpty(xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json");
}

// The recent files once they hold the document (or as they are after the wait).
std::string recentFilesWith(const TempXdg& xdg, const std::string& document) {
    std::string settings;
    ProgramRun::waitUntil(
        [&] {
            settings = settingsOf(xdg);
            return settings.find("\"recentFiles\":[\"" + document + "\"") != std::string::npos;
        },
        30000);
    return settings;
}

}  // namespace

TEST(SpineRun, DocumentHandedToACopyThatIsClosingOpensInTheSecondCopy) {
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    // The first copy holds an unsaved design (an imported STL), so its close asks first.
    const std::string stl = run.xdg.dataHome() + "/cube.stl";
    copyCube(stl);
    const std::string kvq = run.xdg.dataHome() + "/full.kvq";
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", kvq);
    run.start({stl}, noNativeBox);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ProgramRun& first = run.first;
    runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", run.main}, 5000);
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return first.logText().find("Message box shown") != std::string::npos; }, 30000))
        << first.logText();
    const std::string box = otherWindow(first, run.main, 15000);
    ASSERT_FALSE(box.empty());
    // A second copy hands its document over while the question is up.
    ProgramRun second;
    ASSERT_TRUE(second.start({kvq}, noNativeBox));
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return first.logText().find("Hand-over taken: |" + kvq) != std::string::npos; }, 60000))
        << first.logText();
    // "No": the first copy ends without saving, and without the handed document.
    ASSERT_TRUE(first.key(box, "Right"));
    ASSERT_TRUE(first.key(box, "Return"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !first.running(); }, 60000));
    EXPECT_EQ(first.close(1000), 0);
    EXPECT_EQ(settingsOf(run.xdg).find(kvq), std::string::npos) << settingsOf(run.xdg);
    // The document went back to the second copy, which runs on as the program and opens it
    // (before, it ended with success and no window was left).
    ASSERT_FALSE(second.waitForMainWindow(90000).empty()) << second.logText();
    EXPECT_TRUE(ProgramRun::waitUntil(
        [&] { return second.logText().find("Mesh name: second") != std::string::npos; }, 30000))
        << second.logText();
    second.close();
}

TEST(SpineRun, AFileChooserEndsWithAKilledProgram) {
    // A program killed while its chooser is open (no handler runs): before, the chooser stayed
    // and took a name, and nothing was written.
    KVQ_REQUIRE_DISPLAY();
    for (const char* keys : {"ctrl+o", "ctrl+shift+s"}) {
        SCOPED_TRACE(keys);
        TempXdg xdg;
        ASSERT_TRUE(seedReturningUser(xdg));
        const std::string held = xdg.dataHome() + "/chooser.pid";
        ProgramRun program;
        ASSERT_TRUE(program.start({}, {{"FAKE_ZENITY_HOLD", held}}));
        const std::string main = program.waitForMainWindow(90000);
        ASSERT_FALSE(main.empty()) << program.logText();
        ASSERT_TRUE(program.key(main, keys));
        pid_t chooser = 0;
        ASSERT_TRUE(ProgramRun::waitUntil([&] {
            std::ifstream in(held);
            return static_cast<bool>(in >> chooser) && chooser > 0;
        }))
            << program.logText();
        auto alive = [&] {
            std::ifstream stat("/proc/" + std::to_string(chooser) + "/stat");
            std::string text;
            if (!std::getline(stat, text)) return false;
            const size_t close = text.rfind(')');
            return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
        };
        ASSERT_TRUE(alive());
        ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return !alive(); }, 10000)) << "the chooser outlived the program";
        ::kill(chooser, SIGKILL);
    }
}

TEST(SpineRun, RecentFilesAreMostRecentFirstAndAReopenedOneMovesToTheFront) {
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string a = run.xdg.dataHome() + "/a.stl", b = run.xdg.dataHome() + "/b.stl";
    copyCube(a);
    copyCube(b);
    // Before, each was appended: the oldest came first and a reopened file stayed where it was.
    for (const auto& [doc, wanted] : std::vector<std::pair<std::string, std::string>>{
             {a, "[\"" + a + "\"]"}, {b, "[\"" + b + "\",\"" + a + "\"]"}, {a, "[\"" + a + "\",\"" + b + "\"]"}}) {
        SCOPED_TRACE(doc);
        ProcessResult sent = runProcess({ProgramRun::binary(), doc}, 60000);
        EXPECT_EQ(sent.exitStatus, 0) << sent.err;
        std::string settings;
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return (settings = settingsOf(run.xdg)).find("\"recentFiles\":" + wanted) != std::string::npos; },
            30000))
            << settings;
    }
    EXPECT_EQ(run.first.close(), 0);
}

TEST(SpineRun, APathWithBarsIsHandedOverWhole) {
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string odd = run.xdg.dataHome() + "/odd|name.stl";
    copyCube(odd);
    // Before, the running copy tried ".../odd" and the sender ended with 1.
    ProcessResult second = runProcess({ProgramRun::binary(), odd}, 60000);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    const std::string settings = recentFilesWith(run.xdg, odd);
    EXPECT_NE(settings.find("\"recentFiles\":[\"" + odd + "\""), std::string::npos) << settings;
    EXPECT_EQ(run.first.close(), 0);
}

namespace {

// This thread, and so every process it starts from now on, on two CPUs; busy() adds processes
// that keep those CPUs busy. Undone (the busy processes ended) when it goes out of scope.
class TwoLoadedCpus {
public:
    TwoLoadedCpus() {
        ::sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        ::sched_setaffinity(0, sizeof two, &two);
    }
    void busy(int count) {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0) busy_.push_back(pid);
        }
    }
    // Ends the busy processes.
    void calm() {
        for (pid_t pid : busy_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        busy_.clear();
    }
    ~TwoLoadedCpus() {
        calm();
        ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    TwoLoadedCpus(const TwoLoadedCpus&) = delete;
    TwoLoadedCpus& operator=(const TwoLoadedCpus&) = delete;

private:
    cpu_set_t saved_;
    std::vector<pid_t> busy_;
};

}  // namespace

TEST(SpineRun, OnALoadedMachineTheSecondCopyEndsOnceTheDocumentIsOpen) {
    KVQ_REQUIRE_DISPLAY();
    // A running copy and a second one share two CPUs with four busy processes.
    TwoLoadedCpus cpus;
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string cube = run.xdg.dataHome() + "/cube.stl";
    copyCube(cube);
    cpus.busy(4);
    ProcessResult second = runProcess({ProgramRun::binary(), cube}, 60000);
    // Loaded only while the second copy runs: it ends once the first has opened its document.
    cpus.calm();
    EXPECT_FALSE(second.timedOut) << run.first.logText();
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    const std::string settings = recentFilesWith(run.xdg, cube);
    EXPECT_NE(settings.find("\"recentFiles\":[\"" + cube + "\""), std::string::npos) << settings;
    EXPECT_EQ(run.first.close(), 0);
}

// The descriptors a process has open now.
rlim_t openDescriptors(pid_t pid) {
    std::error_code ec;
    rlim_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A running copy out of descriptors takes no document it cannot answer for: the sender ends by
// itself, in a box saying the copy does not answer, and once descriptors are free again the same
// hand-over opens. Before, with one descriptor to spare, the copy acknowledged the document and
// dropped it, and the sender waited until another copy was started.
TEST(SpineRun, ACopyOutOfDescriptorsTakesNoDocumentItCannotAnswerFor) {
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const pid_t pid = run.first.pid();
    const std::string cube = run.xdg.dataHome() + "/cube.stl";
    copyCube(cube);
    rlimit was{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &was), 0);
    for (rlim_t spare : {1, 0}) {
        SCOPED_TRACE(std::to_string(spare) + " descriptors to spare");
        const rlimit tight{openDescriptors(pid) + spare, was.rlim_max};
        ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
        ProcessResult sender;
        std::thread handing([&] { sender = runProcess({ProgramRun::binary(), cube}, 150000); });
        const std::string box = windowBesides(run.main, "^Korvanelle 3D$", 120000);
        EXPECT_FALSE(box.empty()) << "the sender is still waiting";
        if (!box.empty()) run.first.key(box, "Return");
        handing.join();
        ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &was, nullptr), 0);
        EXPECT_FALSE(sender.timedOut);
        EXPECT_EQ(sender.exitStatus, 1) << sender.err;
        EXPECT_NE(sender.err.find("does not answer"), std::string::npos) << sender.err;
        EXPECT_TRUE(run.first.running());
    }
    const ProcessResult sender = runProcess({ProgramRun::binary(), cube}, 60000);
    EXPECT_EQ(sender.exitStatus, 0) << sender.err;
    const std::string settings = recentFilesWith(run.xdg, cube);
    EXPECT_NE(settings.find("\"recentFiles\":[\"" + cube + "\""), std::string::npos) << settings;
    EXPECT_EQ(run.first.close(), 0);
}

TEST(SpineRun, ARunningCopyThatGetsNoTimeForSecondsStillTakesTheDocument) {
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string cube = run.xdg.dataHome() + "/cube.stl";
    copyCube(cube);
    // The running copy gets no time for 8 s (as on a machine loaded far beyond its cores) while
    // the second copy hands its document over. Before, the second gave up after 5 s and ended
    // with 1, "does not answer".
    ASSERT_EQ(::kill(-run.first.pid(), SIGSTOP), 0);
    ProgramRun second;
    ASSERT_TRUE(second.start({cube}));
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_EQ(::kill(-run.first.pid(), SIGCONT), 0);
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return !second.running(); }, 60000));
    EXPECT_EQ(second.close(1000), 0) << second.logText();
    const std::string settings = recentFilesWith(run.xdg, cube);
    EXPECT_NE(settings.find("\"recentFiles\":[\"" + cube + "\""), std::string::npos) << settings;
    EXPECT_EQ(run.first.close(), 0);
}

namespace {

// The settings file's JSON string for a text (rapidjson's escapes for the bytes our names hold).
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

// One way of typing a file's name, from the working folder <work>/sub, and the file it names.
struct TypedPath {
    std::string what, typed, file;
};

// Every form of typed path, each naming a cube STL of its own; the same names taken in any other
// folder (the running copy's, or the root) hold no model, so a path resolved anywhere else fails.
std::vector<TypedPath> typedPathForms(const std::string& work, const std::string& elsewhere) {
    const std::string sub = work + "/sub";
    std::filesystem::create_directories(sub + "/docs");
    std::string longTyped, longFolder = sub;
    while (longTyped.size() < 4000 - 220) {
        const std::string name(200, char('a' + longTyped.size() / 201 % 26));
        longTyped += name + "/";
        longFolder += "/" + name;
    }
    std::filesystem::create_directories(longFolder);
    const std::string longName = std::string(4000 - longTyped.size() - 4, 'z') + ".stl";
    longTyped += longName;
    std::vector<TypedPath> forms = {
        {"bare name", "bare.stl", sub + "/bare.stl"},
        {"./", "./dot.stl", sub + "/dot.stl"},
        {"../", "../up.stl", work + "/up.stl"},
        {"folder path", "docs/x.stl", sub + "/docs/x.stl"},
        {"absolute", work + "/abs.stl", work + "/abs.stl"},
        {"spaces", "with  two spaces .stl", sub + "/with  two spaces .stl"},
        {"backslash", "back\\slash.stl", sub + "/back\\slash.stl"},
        {"newline", "new\nline.stl", sub + "/new\nline.stl"},
        {"invalid UTF-8", "latin1_\xe9t\xe9.stl", sub + "/latin1_\xe9t\xe9.stl"},
        {"4,000 bytes", longTyped, longFolder + "/" + longName},
    };
    for (const TypedPath& f : forms) {
        copyCube(f.file);
        // The decoys: the typed text taken in the other folder, and the name alone there.
        if (f.typed[0] != '/') {
            const std::string decoy = elsewhere + "/" + f.typed;
            std::filesystem::create_directories(std::filesystem::path(decoy).parent_path());
            writeFileOrDie(decoy, "not a model");
        }
    }
    EXPECT_EQ(forms.back().typed.size(), 4000u);
    return forms;
}

// Runs fn with the process in folder (ProgramRun's child takes it over).
template <class F>
void inFolder(const std::string& folder, F fn) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    fn();
    std::filesystem::current_path(before);
}

}  // namespace

TEST(SpineRun, EveryFormOfTypedPathOpensTheFileItNamesInTheTypingFolder) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string work = xdg.dataHome() + "/work", elsewhere = xdg.dataHome() + "/elsewhere";
    std::filesystem::create_directories(elsewhere + "/sub");
    const std::vector<TypedPath> forms = typedPathForms(work, elsewhere + "/sub");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    {
        // Handed over from the typing folder to a copy running elsewhere: before, "docs/x.stl" was
        // taken in the running copy's folder and the sender ended with 1.
        ProgramRun running;
        inFolder(elsewhere + "/sub", [&] { ASSERT_TRUE(running.start()); });
        ASSERT_FALSE(running.waitForMainWindow(90000).empty()) << running.logText();
        for (const TypedPath& f : forms) {
            SCOPED_TRACE("handed: " + f.what);
            ProcessResult sender = runProcess({"env", "-C", work + "/sub", ProgramRun::binary(), f.typed}, 60000);
            EXPECT_EQ(sender.exitStatus, 0) << sender.err;
            std::string settings;
            ProgramRun::waitUntil([&] { return (settings = settingsOf(xdg)).find(jsonString(f.file)) != std::string::npos; },
                                  30000);
            EXPECT_NE(settings.find("\"recentFiles\":[" + jsonString(f.file)), std::string::npos) << settings;
        }
        running.close();
    }
    for (const TypedPath& f : forms) {
        // Opened by a first copy started in the typing folder: before, "bare.stl" read "/bare.stl"
        // and said in a box that it cannot be read.
        SCOPED_TRACE("first copy: " + f.what);
        ProgramRun first;
        inFolder(work + "/sub", [&] { ASSERT_TRUE(first.start({f.typed}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}})); });
        ASSERT_FALSE(first.waitForMainWindow(90000).empty()) << first.logText();
        EXPECT_EQ(first.logText().find("Message box shown"), std::string::npos) << first.logText();
        EXPECT_TRUE(first.endProcesses());
    }
}

TEST(SpineRun, EveryEndingSignalAsksAboutUnsavedWorkAndLeavesNoSocket) {
    KVQ_REQUIRE_DISPLAY();
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        // An unsaved design (an imported STL) in a copy started from a terminal, which then closes
        // (SIGHUP to its process group) or gets the terminal's keys (SIGINT, SIGQUIT), or is asked to end.
        RunningCopy run;
        const std::string stl = run.xdg.dataHome() + "/cube.stl";
        copyCube(stl);
        run.start({stl}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ProgramRun& first = run.first;
        const std::string sock = handOverSocketPath();
        ASSERT_TRUE(std::filesystem::exists(sock));
        ASSERT_EQ(::kill(-first.pid(), sig), 0);
        // Before, SIGHUP and SIGQUIT ended it at once: the design lost, the socket file left behind.
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] { return first.logText().find("Message box shown") != std::string::npos; }, 30000))
            << first.logText();
        EXPECT_TRUE(first.running());
        const std::string box = otherWindow(first, run.main, 15000);
        ASSERT_FALSE(box.empty());
        // "No": the user's answer ends it without saving, in order.
        ASSERT_TRUE(first.key(box, "Right"));
        ASSERT_TRUE(first.key(box, "Return"));
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !first.running(); }, 60000));
        EXPECT_EQ(first.close(1000), 0);
        EXPECT_FALSE(std::filesystem::exists(sock));
        // The work kept for a question no one answers goes with the user's answer.
        EXPECT_TRUE(autosavesOf(run.xdg).empty());
    }
}

// The mask of one "Sig...:" line of /proc/<pid>/status.
uint64_t signalMask(pid_t pid, const std::string& field) {
    std::istringstream status(readFileOrEmpty("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

// The signals the kernel has the process ignore.
bool ignoredByKernel(pid_t pid, int sig) { return (signalMask(pid, "SigIgn") >> (sig - 1)) & 1; }

TEST(SpineRun, EndingSignalsInheritedAsIgnoredStayIgnoredAndTheOthersStillAsk) {
    KVQ_REQUIRE_DISPLAY();
    // Started under nohup (HUP ignored), with the quit key ignored too, or with TERM ignored.
    struct Case {
        std::vector<int> ignored;
        int sent;  // an ending signal that is not ignored: it must still ask about the unsaved design
    };
    for (const Case& c : {Case{{SIGHUP}, SIGINT}, Case{{SIGHUP, SIGQUIT}, SIGTERM}, Case{{SIGTERM}, SIGHUP},
                          Case{{SIGTERM}, SIGQUIT}}) {
        SCOPED_TRACE(std::string(strsignal(c.ignored.front())) + " ignored, " + strsignal(c.sent) + " sent");
        RunningCopy run;
        run.first.inheritIgnored = c.ignored;
        const std::string stl = run.xdg.dataHome() + "/cube.stl";
        copyCube(stl);
        run.start({stl}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ProgramRun& first = run.first;
        // Before, HUP and QUIT were caught whatever they were inherited as: nohup was undone.
        for (int sig : c.ignored) EXPECT_TRUE(ignoredByKernel(first.pid(), sig)) << strsignal(sig);
        // Before, with TERM ignored, HUP and QUIT were passed on as that TERM and did nothing.
        ASSERT_EQ(::kill(first.pid(), c.sent), 0);
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] { return first.logText().find("Message box shown") != std::string::npos; }, 30000))
            << first.logText();
        const std::string box = otherWindow(first, run.main, 15000);
        ASSERT_FALSE(box.empty());
        ASSERT_TRUE(first.key(box, "Right"));
        ASSERT_TRUE(first.key(box, "Return"));
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !first.running(); }, 60000));
        EXPECT_EQ(first.close(1000), 0);
    }
}

TEST(SpineRun, WithoutADisplayItRefusesToStartAndLeavesTheSettingsAlone) {
    // No display to show a window on (and none for a question, so an ending signal would wait for
    // ever): SDL's drivers that show nothing must not stand in. The program's own folders only.
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string before = settingsOf(xdg);
    const std::string stl = xdg.dataHome() + "/cube.stl";
    copyCube(stl);
    const ProcessResult r =
        runProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", ProgramRun::binary(), stl}, 60000);
    // Before, it started with no window anyone could see and never ended.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("Unable to initialize SDL: "), std::string::npos) << r.err;
    EXPECT_EQ(settingsOf(xdg), before);
}

TEST(SpineRun, AResourceFolderWithoutLayoutsIsReportedAndTheCopyEnds) {
    // Before, the copy showed an empty window with no menus and no message, and a later start
    // handed its document to it and was told "its window says why".
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string stl = xdg.dataHome() + "/cube.stl";
    copyCube(stl);
    const std::string empty = xdg.dataHome() + "/empty";
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
    for (const std::string& folder : {xdg.dataHome() + "/missing", empty, stl}) {
        SCOPED_TRACE(folder);
        const ProcessResult r =
            runProcess({"env", "KVQ_NATIVE_MESSAGE_BOX=0", ProgramRun::binary(), "-d", folder, stl}, 60000);
        ASSERT_FALSE(r.timedOut) << "the copy kept running";
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find("\"" + folder + "\" given with -d cannot be used"), std::string::npos) << r.err;
    }
}

TEST(SpineRun, APipeOnTheCommandLineIsRefusedByName) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string fifo = xdg.dataHome() + "/pipe.stl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Before, the copy waited for a writer for ever while it started, and no window came.
    ProgramRun first;
    ASSERT_TRUE(first.start({fifo}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return first.logText().find("Not opened: " + fifo + " is not a regular file") != std::string::npos; },
        60000))
        << first.logText();
    EXPECT_TRUE(first.endProcesses());
}

TEST(SpineRun, FiftySendersWhileAQuestionIsUpAllOpenOnceItIsAnswered) {
    KVQ_REQUIRE_DISPLAY();
    FirstCopyAsking run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    constexpr int kSenders = 50;
    std::vector<std::string> docs;
    for (int i = 0; i < kSenders; ++i) {
        docs.push_back(run.xdg.dataHome() + "/cube" + std::to_string(i) + ".stl");
        copyCube(docs.back());
    }
    // All at once, while the question waits for its user for 30 s. Before, the running copy took 16
    // connections and closed the rest unread: those senders ended with 1, their documents lost.
    std::vector<ProcessResult> results(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] { results[size_t(i)] = runProcess({ProgramRun::binary(), docs[size_t(i)]}, 240000); });
    std::this_thread::sleep_for(std::chrono::seconds(30));
    EXPECT_TRUE(run.first.running());
    ASSERT_TRUE(run.first.key(run.box, "Return"));
    for (std::thread& t : senders) t.join();
    for (int i = 0; i < kSenders; ++i) EXPECT_EQ(results[size_t(i)].exitStatus, 0) << i << ": " << results[size_t(i)].err;
    // Each was taken once by the running copy (and opened: a sender ends with 0 only then).
    const std::string log = run.first.logText();
    for (const std::string& doc : docs) {
        const size_t at = log.find("Hand-over taken: |" + doc + "\n");
        EXPECT_NE(at, std::string::npos) << doc;
        EXPECT_EQ(log.find("Hand-over taken: |" + doc + "\n", at + 1), std::string::npos) << doc;
    }
    EXPECT_TRUE(run.first.endProcesses());
}

namespace {

// An axis-aligned box of the given size as an ASCII STL.
void writeBoxStl(const std::string& path, float sx, float sy, float sz) {
    const float c[8][3] = {{0, 0, 0},  {sx, 0, 0},  {sx, sy, 0},  {0, sy, 0},
                           {0, 0, sz}, {sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ostringstream out;
    out << "solid box\n";
    for (const auto& f : faces) {
        out << " facet normal 0 0 0\n  outer loop\n";
        for (int v : f) out << "   vertex " << c[v][0] << ' ' << c[v][1] << ' ' << c[v][2] << '\n';
        out << "  endloop\n endfacet\n";
    }
    out << "endsolid box\n";
    writeFileOrDie(path, out.str());
}

// A model's three extents, smallest first (the document may turn its axes).
std::vector<double> sortedExtents(double x, double y, double z) {
    std::vector<double> e = {x, y, z};
    std::sort(e.begin(), e.end());
    return e;
}

// admesh's extents of an STL.
std::vector<double> admeshExtents(const std::string& stl) {
    const std::string report = runProcess({"admesh", stl}, 60000).out;
    auto value = [&](const std::string& name) {
        const size_t at = report.find(name + " = ");
        return at == std::string::npos ? NAN : std::atof(report.c_str() + at + name.size() + 3);
    };
    return sortedExtents(value("Max X") - value("Min X"), value("Max Y") - value("Min Y"),
                         value("Max Z") - value("Min Z"));
}

// Two tabs with unsaved designs: "wide" opened by the first copy, "tall" handed over to it.
struct TwoUnsavedTabs {
    std::vector<std::string> stls;
    void start(RunningCopy& run, const std::vector<std::pair<std::string, std::string>>& env) {
        stls = {run.xdg.dataHome() + "/wide.stl", run.xdg.dataHome() + "/tall.stl"};
        writeBoxStl(stls[0], 30, 12, 7);
        writeBoxStl(stls[1], 9, 14, 41);
        run.start({stls[0]}, env);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const ProcessResult sender = runProcess({ProgramRun::binary(), stls[1]}, 60000);
        ASSERT_EQ(sender.exitStatus, 0) << sender.err;
    }
    // The next start in the same folders offers both documents, each autosave holding its model.
    void expectOffered(const TempXdg& xdg, const std::vector<std::pair<std::string, std::string>>& env) const {
        ProgramRun next;
        ASSERT_TRUE(next.start({}, env));
        ASSERT_FALSE(next.waitForMainWindow(90000).empty()) << next.logText();
        EXPECT_FALSE(next.waitForWindow("^Recovered documents$", 30000).empty()) << next.logText();
        const std::vector<std::string> files = autosavesOf(xdg);
        EXPECT_EQ(files.size(), stls.size());
        for (const std::string& stl : stls) {
            const std::string name = std::filesystem::path(stl).stem().string();
            SCOPED_TRACE(name);
            const auto file = std::find_if(files.begin(), files.end(),
                                           [&](const std::string& f) { return f.ends_with("-" + name + ".kvq"); });
            ASSERT_NE(file, files.end());
            const std::vector<Box3> boxes = savedModelBoxes(*file);
            ASSERT_EQ(boxes.size(), 1u);
            const Box3& b = boxes[0];
            const std::vector<double> saved =
                sortedExtents(b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z);
            const std::vector<double> source = admeshExtents(stl);
            for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(saved[i], source[i], 1e-3) << i;
        }
        EXPECT_TRUE(next.endProcesses());
    }
};

// An Xvfb server of the test's own, which the test can end; DISPLAY names it while it lives.
class OwnXServer {
public:
    OwnXServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The number, then a newline: the pipe stays open until both came, for the server ends
        // when it cannot write the newline.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch = 0;
        while (pid_ > 0 && ::poll(&p, 1, 30000) == 1 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        if (ch == '\n' && !number.empty()) {
            display_ = ":" + number;
            const char* was = std::getenv("DISPLAY");
            saved_ = was ? was : "";
            ::setenv("DISPLAY", display_.c_str(), 1);
        }
        ::close(fds[0]);
    }
    ~OwnXServer() {
        end();
        if (!display_.empty()) ::setenv("DISPLAY", saved_.c_str(), 1);
    }
    bool up() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_, saved_;
};

}  // namespace

TEST(SpineRun, UnsavedTabsComeBackWhenTheEndingSignalsQuestionIsCutShort) {
    KVQ_REQUIRE_DISPLAY();
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        RunningCopy run;
        TwoUnsavedTabs tabs;
        tabs.start(run, noNativeBox);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // A session ending: the ending signal, then, while the question waits, the kill no program
        // can answer. Before, the designs were lost: nothing was autosaved before the question.
        ASSERT_EQ(::kill(-run.first.pid(), sig), 0);
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] { return run.first.logText().find("Message box shown") != std::string::npos; }, 30000))
            << run.first.logText();
        ASSERT_EQ(::kill(-run.first.pid(), SIGKILL), 0);
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 30000));
        tabs.expectOffered(run.xdg, noNativeBox);
    }
}

// The signals a process that has not taken them dies of at once, with or without a core
// (signal(7)); faults (SEGV, BUS, ...) and those that cannot be caught are not among them.
std::vector<int> signalsThatEndByDefault() {
    std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,   SIGUSR2,
                            SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
    return all;
}

// A CPU-time limit's SIGXCPU, a power daemon's SIGPWR, a stray real-time signal: each keeps the
// unsaved tabs as SIGTERM does, and no signal that ends a process by default is left at that
// default. Before, these ended the program at once and the next start offered nothing.
TEST(SpineRun, UnsavedTabsComeBackAfterAnySignalThatWouldEndTheProgram) {
    KVQ_REQUIRE_DISPLAY();
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    for (int sig : {SIGXCPU, SIGPWR, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(sig));
        RunningCopy run;
        TwoUnsavedTabs tabs;
        tabs.start(run, noNativeBox);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const pid_t pid = run.first.pid();
        const uint64_t taken = signalMask(pid, "SigCgt") | signalMask(pid, "SigIgn");
        for (int each : signalsThatEndByDefault())
            EXPECT_TRUE((taken >> (each - 1)) & 1) << strsignal(each) << " would end it with the work unsaved";
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] { return run.first.logText().find("Message box shown") != std::string::npos; }, 30000))
            << run.first.logText();
        ASSERT_EQ(::kill(-pid, SIGKILL), 0);
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 30000));
        tabs.expectOffered(run.xdg, noNativeBox);
    }
}

TEST(SpineRun, UnsavedTabsComeBackWhenAnEndingSignalComesWhileAFileChooserIsOpen) {
    // The chooser holds the main thread until the user answers. Before, an ending signal then
    // was not seen at all: no autosave, and the session's kill after its grace lost the tabs.
    KVQ_REQUIRE_DISPLAY();
    for (const char* keys : {"ctrl+o", "ctrl+shift+s"}) {
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(keys) + " " + strsignal(sig));
            RunningCopy run;
            const std::string held = run.xdg.dataHome() + "/chooser.pid";
            const std::vector<std::pair<std::string, std::string>> env = {{"KVQ_NATIVE_MESSAGE_BOX", "0"},
                                                                          {"FAKE_ZENITY_HOLD", held}};
            TwoUnsavedTabs tabs;
            tabs.start(run, env);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            ASSERT_TRUE(run.first.key(run.main, keys));
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(held); }, 30000))
                << run.first.logText();
            ASSERT_EQ(::kill(run.first.pid(), sig), 0);
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return autosavesOf(run.xdg).size() == tabs.stls.size(); }, 20000))
                << run.first.logText();
            ASSERT_EQ(::kill(-run.first.pid(), SIGKILL), 0);
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 30000));
            std::filesystem::remove(held);
            tabs.expectOffered(run.xdg, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
        }
    }
}

TEST(SpineRun, UnsavedTabsComeBackWhenTheDisplayGoesAway) {
    KVQ_REQUIRE_DISPLAY();
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    RunningCopy run;
    TwoUnsavedTabs tabs;
    {
        OwnXServer server;
        ASSERT_TRUE(server.up());
        tabs.start(run, noNativeBox);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const std::string sock = handOverSocketPath();
        ASSERT_TRUE(std::filesystem::exists(sock));
        // The X server ends under the program. Before, Xlib ended it at once and the designs were lost.
        server.end();
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 60000)) << run.first.logText();
        EXPECT_FALSE(std::filesystem::exists(sock));
    }
    OwnXServer next;
    ASSERT_TRUE(next.up());
    tabs.expectOffered(run.xdg, noNativeBox);
}

// The autosaves folder takes no file (a file stands in its place, which no user may write into,
// root neither): display loss and an ending signal keep the unsaved tabs in the fallback folder,
// and the next start offers them. Before, the autosave failed into the log and the work was lost.
TEST(SpineRun, UnsavedTabsAreKeptInTheFallbackWhenTheAutosavesFolderTakesNoFile) {
    KVQ_REQUIRE_DISPLAY();
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    for (const char* ending : {"display lost", "SIGTERM, then SIGKILL"}) {
        SCOPED_TRACE(ending);
        const bool displayLost = ending[0] == 'd';
        RunningCopy run;
        const std::string blocked = autosavesFolderOf(run.xdg);
        std::filesystem::create_directories(std::filesystem::path(blocked).parent_path());
        writeFileOrDie(blocked, "not a folder");
        TwoUnsavedTabs tabs;
        {
            OwnXServer server;
            ASSERT_TRUE(server.up());
            tabs.start(run, noNativeBox);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            if (displayLost) {
                server.end();
            } else {
                ASSERT_EQ(::kill(-run.first.pid(), SIGTERM), 0);
                ASSERT_TRUE(ProgramRun::waitUntil(
                    [&] { return run.first.logText().find("Message box shown") != std::string::npos; }, 30000))
                    << run.first.logText();
                ASSERT_EQ(::kill(-run.first.pid(), SIGKILL), 0);
            }
            ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 60000)) << run.first.logText();
        }
        EXPECT_EQ(readFileOrEmpty(blocked), "not a folder");
        std::error_code ec;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fallbackAutosavesOf(run.xdg), ec),
                                std::filesystem::directory_iterator()),
                  2)
            << run.first.logText();
        OwnXServer next;
        ASSERT_TRUE(next.up());
        tabs.expectOffered(run.xdg, noNativeBox);
    }
}

// A design with no models (a tab whose models were all deleted, autosaved) opens as an empty
// design: from its recovered row and from the command line. Before, neither opened and nothing
// was said: the row stayed, and the start named no tab.
TEST(SpineRun, ADesignWithNoModelsOpensAsAnEmptyDesign) {
    KVQ_REQUIRE_DISPLAY();
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    RunningCopy run;
    const std::string cube = run.xdg.dataHome() + "/cube.stl";
    writeBoxStl(cube, 20, 20, 20);
    run.start({cube}, noNativeBox);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(run.first.key(run.main, "ctrl+a"));
    ASSERT_TRUE(run.first.key(run.main, "Delete"));
    ASSERT_EQ(::kill(run.first.pid(), SIGTERM), 0);
    std::vector<std::string> saved;
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] {
            saved = autosavesOf(run.xdg);
            return saved.size() == 1 && savedModelBoxes(saved[0]).empty() &&
                   run.first.logText().find("Message box shown") != std::string::npos;
        },
        30000))
        << run.first.logText();
    ASSERT_EQ(::kill(-run.first.pid(), SIGKILL), 0);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 30000));
    const std::string blank = run.xdg.dataHome() + "/blank.kvq";
    std::filesystem::copy_file(saved[0], blank);

    ProgramRun next;
    ASSERT_TRUE(next.start({}, noNativeBox));
    ASSERT_FALSE(next.waitForMainWindow(90000).empty()) << next.logText();
    const std::string recovered = next.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(recovered.empty()) << next.logText();
    // A click on its only row (the first below the window's text) opens it, and the window closes
    // with it. (A click that comes before the window took its first layout is lost: it is given
    // again until the window closes.)
    bool gone = false;
    for (int tries = 0; tries < 10 && !gone; ++tries) {
        next.click(recovered, 92, 109);
        gone = next.waitForWindowGone(recovered, 3000);
    }
    EXPECT_TRUE(gone) << next.logText();
    EXPECT_EQ(next.logText().find("did not open"), std::string::npos) << next.logText();
    // Handed over to the running copy, the saved empty design opens as a tab and a recent file.
    const ProcessResult sender = runProcess({ProgramRun::binary(), blank}, 60000);
    EXPECT_EQ(sender.exitStatus, 0) << sender.err;
    const std::string settings = recentFilesWith(run.xdg, blank);
    EXPECT_NE(settings.find("\"recentFiles\":[" + jsonString(blank)), std::string::npos) << settings;
    EXPECT_TRUE(next.endProcesses());
}

namespace {

// A login of its own: an X server, a home and no runtime folder. use() makes its variables the
// test's, which the programs it starts inherit, beside the temporary folder every login shares.
struct Session {
    OwnXServer x;
    TempXdg xdg;
    ProgramRun copy;
    void use(const std::string& sharedTmp) const {
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::setenv("HOME", xdg.home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", xdg.dataHome().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", xdg.configHome().c_str(), 1);
        ::setenv("XDG_STATE_HOME", xdg.stateHome().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", xdg.cacheHome().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", sharedTmp.c_str(), 1);
    }
};

}  // namespace

TEST(SpineRun, WithoutARuntimeFolderADocumentOpensInItsOwnSessionsWindow) {
    // Before, every session of the user shared one socket under /tmp: a document started on
    // another display with another home opened in the first session's window.
    KVQ_REQUIRE_DISPLAY();
    const char* tmpWas = std::getenv("TMPDIR");
    const std::string savedTmp = tmpWas ? tmpWas : "";
    TempDir tmp;
    {
        Session a, b;
        ASSERT_TRUE(a.x.up() && b.x.up());
        ASSERT_TRUE(seedReturningUser(a.xdg) && seedReturningUser(b.xdg));
        const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
        a.use(tmp.path());
        ASSERT_TRUE(a.copy.start({}, noNativeBox));
        ASSERT_FALSE(a.copy.waitForMainWindow(90000).empty()) << a.copy.logText();
        // Saved designs: an unchanged one closes without a question.
        const auto copyDesign = [](const std::string& to) {
            std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", to);
        };
        const std::string ownDoc = b.xdg.dataHome() + "/session-b.kvq";
        copyDesign(ownDoc);
        b.use(tmp.path());
        ASSERT_TRUE(b.copy.start({ownDoc}, noNativeBox));
        EXPECT_FALSE(b.copy.waitForMainWindow(90000).empty()) << "no window of its own: " << b.copy.logText();
        // A later start in either session hands its document to that session's copy.
        for (Session* s : {&b, &a}) {
            const std::string handed = s->xdg.dataHome() + "/handed.kvq";
            SCOPED_TRACE(handed);
            copyDesign(handed);
            s->use(tmp.path());
            const ProcessResult sender = runProcess({ProgramRun::binary(), handed}, 60000);
            EXPECT_EQ(sender.exitStatus, 0) << sender.err;
            EXPECT_NE(recentFilesWith(s->xdg, handed).find("\"recentFiles\":[" + jsonString(handed)), std::string::npos)
                << s->copy.logText();
        }
        a.use(tmp.path());
        EXPECT_EQ(a.copy.logText().find(ownDoc), std::string::npos) << "session B's document in session A";
        EXPECT_EQ(settingsOf(a.xdg).find(ownDoc), std::string::npos) << "session B's document in session A";
        for (Session* s : {&b, &a}) {
            s->use(tmp.path());
            EXPECT_EQ(s->copy.close(), 0);
        }
    }
    if (tmpWas)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(SpineRun, ACopyTheRunningCopyDoesNotAnswerSaysSoInAnErrorBoxBeforeItEnds) {
    // Before, it ended after its wait with a line on stderr alone, which no one reads who started
    // it from a file manager.
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string cube = run.xdg.dataHome() + "/cube.stl";
    copyCube(cube);
    ASSERT_EQ(::kill(run.first.pid(), SIGSTOP), 0);
    ProcessResult sender;
    std::atomic<bool> ended{false};
    std::thread start([&] {
        sender = runProcess({ProgramRun::binary(), cube}, 150000);
        ended = true;
    });
    // The box, up while the copy that shows it still runs.
    const std::string box = windowBesides(run.main, "^Korvanelle 3D$", 120000, [&] { return ended.load(); });
    EXPECT_FALSE(box.empty()) << "no error box";
    EXPECT_FALSE(ended) << "ended before its box was answered";
    if (!box.empty()) EXPECT_TRUE(run.first.key(box, "Return"));
    start.join();
    EXPECT_EQ(sender.exitStatus, 1) << sender.err;
    EXPECT_NE(sender.err.find("Message box shown: Korvanelle 3D: Another copy of Korvanelle 3D is running but does "
                              "not answer; this copy ends."),
              std::string::npos)
        << sender.err;
    ASSERT_EQ(::kill(run.first.pid(), SIGCONT), 0);
    EXPECT_EQ(run.first.close(), 0);
}

namespace {

// How a model comes into a document of the real program, before the ending signal.
struct ModelEntry {
    std::string what;
    std::vector<std::string> firstArgs;   // the first copy's command line
    std::vector<std::string> senderArgs;  // a second copy's, handed over (empty: none)
    bool wizardFirstForm = false;         // the import wizard opens; its first form is chosen
};

}  // namespace

TEST(SpineRun, EveryWayAModelComesInLeavesUnsavedWorkAskedAboutAndAutosavedOnAnEndingSignal) {
    // Before, a model a drawing's builder made was not unsaved work: the program ended on TERM
    // without a question and wrote no autosave.
    KVQ_REQUIRE_DISPLAY();
    TempXdg files;
    const std::string stl = files.dataHome() + "/cube.stl", obj = files.dataHome() + "/block.obj",
                      svg = files.dataHome() + "/drawing.svg", png = files.dataHome() + "/picture.png";
    copyCube(stl);
    writeFileOrDie(obj, "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 0 0 10\nv 10 0 10\nv 10 10 10\nv 0 10 10\n"
                        "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\n"
                        "f 3 8 7\nf 4 1 5\nf 4 5 8\n");
    writeFileOrDie(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                        "<rect x=\"5\" y=\"5\" width=\"30\" height=\"30\"/></svg>");
    ASSERT_EQ(runProcess({"convert", "-size", "40x30", "gradient:", png}, 30000).exitStatus, 0);
    std::vector<ModelEntry> entries = {
        {"stl", {stl}, {}, false},
        {"obj", {obj}, {}, false},
        {"drawing in the wizard", {svg}, {}, true},
        {"picture in the wizard", {png}, {}, true},
        {"drawing handed over with a hint", {}, {"-i", "hinted.svg", svg}, false},
        {"stl handed over", {}, {stl}, false},
    };
    for (const char* builder : {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"})
        entries.push_back({std::string("drawing as ") + builder, {"-i", builder, svg}, {}, false});
    const std::vector<std::pair<std::string, std::string>> noNativeBox = {{"KVQ_NATIVE_MESSAGE_BOX", "0"}};
    for (const ModelEntry& e : entries) {
        SCOPED_TRACE(e.what);
        RunningCopy run;
        run.start(e.firstArgs, noNativeBox);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (e.wizardFirstForm) {
            const std::string wizard = run.first.waitForWindow("^Import as$", 30000);
            ASSERT_FALSE(wizard.empty()) << run.first.logText();
            // A click before the wizard's first frame hits nothing: it is made again until the window goes.
            ProgramRun::waitUntil(
                [&] {
                    run.first.click(wizard, 75, 130);
                    return run.first.waitForWindowGone(wizard, 2000);
                },
                20000);
            ASSERT_TRUE(run.first.waitForWindowGone(wizard, 1000)) << run.first.logText();
        }
        if (!e.senderArgs.empty()) {
            std::vector<std::string> args = {ProgramRun::binary()};
            args.insert(args.end(), e.senderArgs.begin(), e.senderArgs.end());
            const ProcessResult sender = runProcess(args, 60000);
            ASSERT_EQ(sender.exitStatus, 0) << sender.err;
        }
        ASSERT_EQ(::kill(run.first.pid(), SIGTERM), 0);
        // The ending signal asks about the unsaved document, and keeps it in an autosave before the question.
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return run.first.logText().find("Message box shown") != std::string::npos; }, 30000))
            << run.first.logText();
        EXPECT_TRUE(run.first.running());
        std::vector<Box3> kept;
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] {
                for (const std::string& f : autosavesOf(run.xdg))
                    if (!(kept = savedModelBoxes(f)).empty()) return true;
                return false;
            },
            20000))
            << run.first.logText();
        for (const Box3& b : kept)
            EXPECT_TRUE(b.max.x > b.min.x && b.max.y > b.min.y && b.max.z > b.min.z);
        ::kill(-run.first.pid(), SIGKILL);  // the copy that ended without asking is already gone
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !run.first.running(); }, 30000));
    }
}

namespace {

// The newest visible window of the display that is not the main window: the box the program
// shows (the native one carries no process id, so it is found by being there).
std::string boxOver(const std::string& mainXid, int ms) { return windowBesides(mainXid, ".", ms); }

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The model of the autosave of the tab named after the STL, when it has the STL's extents (by admesh).
bool autosaveHolds(const TempXdg& xdg, const std::string& stl) {
    const std::string name = "-" + std::filesystem::path(stl).stem().string() + ".kvq";
    const std::vector<double> source = admeshExtents(stl);
    for (const std::string& f : autosavesOf(xdg)) {
        if (!f.ends_with(name)) continue;
        const std::vector<Box3> boxes = savedModelBoxes(f);
        if (boxes.size() != 1) return false;
        const Box3& b = boxes[0];
        const std::vector<double> saved = sortedExtents(b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z);
        for (size_t i = 0; i < 3; ++i)
            if (std::fabs(saved[i] - source[i]) > 1e-3) return false;
        return true;
    }
    return false;
}

}  // namespace

TEST(SpineRun, AnEndingSignalWhileABoxWaitsForItsAnswerKeepsTheWorkAndEndsOnceItIsAnswered) {
    // Before, the request to end was dropped when a box waited for its answer: the program ran on
    // after it as if never asked, and a tab opened after the signal was in no autosave.
    KVQ_REQUIRE_DISPLAY();
    std::string cut(80, '\0');
    cut += std::string("\x05\0\0\0", 4) + std::string(60, '\x01');  // five triangles announced, one begun
    const struct {
        const char* what;
        bool errorBox;  // else the question whether a model larger than the bed is made smaller
        int sig;
        bool nativeBox;
    } rows[] = {
        {"the error box of a file that cannot be read", true, SIGHUP, false},
        {"the question about a model larger than the bed", false, SIGTERM, false},
        {"the native error box", true, SIGTERM, true},
        {"the native question", false, SIGHUP, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ", " + strsignal(row.sig));
        RunningCopy run;
        const std::string wide = run.xdg.dataHome() + "/wide.stl", huge = run.xdg.dataHome() + "/huge.stl",
                          broken = run.xdg.dataHome() + "/broken.stl";
        writeBoxStl(wide, 30, 12, 7);
        writeBoxStl(huge, 900, 300, 200);
        writeFileOrDie(broken, cut);
        run.start({wide}, {{"KVQ_NATIVE_MESSAGE_BOX", row.nativeBox ? "1" : "0"}});
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ProgramRun& first = run.first;
        // A second copy hands over the file whose box then waits; it waits for the open in turn.
        ProcessResult sender;
        std::thread hand([&] { sender = runProcess({ProgramRun::binary(), row.errorBox ? broken : huge}, 150000); });
        ASSERT_TRUE(ProgramRun::waitUntil(
            [&] { return first.logText().find("Message box shown") != std::string::npos; }, 60000))
            << first.logText();
        const std::string box = boxOver(run.main, 15000);
        ASSERT_FALSE(box.empty());
        ASSERT_EQ(::kill(-first.pid(), row.sig), 0);
        // The work is kept at once, while the box still waits.
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return autosaveHolds(run.xdg, wide); }, 30000)) << first.logText();
        EXPECT_TRUE(first.running());
        // The box answered (OK; Yes, made smaller), the request to end goes through: the
        // question about the unsaved work, with the tab the answer opened autosaved too.
        ASSERT_TRUE(first.key(box, "Return"));
        hand.join();
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return occurrences(first.logText(), "Message box shown") >= 2; }, 30000))
            << first.logText();
        if (!row.errorBox) {
            EXPECT_TRUE(ProgramRun::waitUntil(
                [&] {
                    for (const std::string& f : autosavesOf(run.xdg))
                        if (f.ends_with("-huge.kvq") && savedModelBoxes(f).size() == 1) return true;
                    return false;
                },
                30000))
                << first.logText();
        }
        const std::string question = boxOver(run.main, 15000);
        ASSERT_FALSE(question.empty());
        // "No": it ends without saving.
        ASSERT_TRUE(first.key(question, "Right"));
        ASSERT_TRUE(first.key(question, "Return"));
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return !first.running(); }, 60000)) << first.logText();
        ::kill(-first.pid(), SIGKILL);
    }
}

TEST(SpineRun, APathOfTheSendersOwnOpensTheSendersFileOrIsRefusedInWordsNeverTheRunningCopysFile) {
    // A path that names a file through the sender's own process (its standard input, its file
    // descriptors, /proc) or through a mount only the sender sees. Before, the running copy took
    // the text in its own process: its standard input (/dev/null here) was refused as a device,
    // and a private mount's file was opened as the running copy's namesake (a box of other size)
    // while the sender ended with 0.
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string dir = run.xdg.dataHome();
    const std::string mine = dir + "/mine", theirs = dir + "/theirs";
    std::filesystem::create_directories(mine);
    std::filesystem::create_directories(theirs);
    // The running copy's namesake, and the sender's file that a private bind mount puts at its path.
    writeBoxStl(theirs + "/namesake.stl", 9, 9, 9);
    writeBoxStl(mine + "/namesake.stl", 41, 5, 3);
    const bool namespaces = runProcess({"unshare", "-rm", "true"}, 30000).exitStatus == 0;
    const struct {
        const char* what;
        std::string script;  // run by sh with $K the program and $F the row's file
        bool opens;          // else refused, naming the path the sender was given
        std::string named;
    } rows[] = {
        {"standard input", "exec \"$K\" /dev/stdin < \"$F\"", true, ""},
        {"its own /proc/self", "exec \"$K\" /proc/self/fd/0 < \"$F\"", true, ""},
        {"a file descriptor", "exec \"$K\" /dev/fd/7 7< \"$F\"", true, ""},
        {"its own /proc/PID", "exec \"$K\" /proc/$$/fd/0 < \"$F\"", true, ""},
        {"standard input from a pipe", "cat \"$F\" | \"$K\" /dev/stdin", false, "/dev/stdin"},
        {"a folder of its private mount namespace",
         "exec unshare -rm sh -c 'mount --bind \"$0\" \"$1\" && exec \"$K\" \"$1/namesake.stl\"' " + mine + " " + theirs,
         false, theirs + "/namesake.stl"},
    };
    std::vector<std::string> opened;
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.named == theirs + "/namesake.stl" && !namespaces) {
            std::cerr << "No private mount namespace can be made here: that row is not run.\n";
            continue;
        }
        const std::string file = dir + "/own" + std::to_string(++n) + ".stl";
        writeBoxStl(file, 10.f + n, 20.f, 7.f);
        const size_t boxesBefore = occurrences(run.first.logText(), "Message box shown");
        ProcessResult sender;
        std::thread hand([&] {
            sender = runProcess({"env", "K=" + ProgramRun::binary(), "F=" + file, "sh", "-c", r.script}, 120000);
        });
        if (r.opens) {
            hand.join();
            EXPECT_EQ(sender.exitStatus, 0) << sender.err;
            std::string settings;
            ProgramRun::waitUntil([&] { return (settings = settingsOf(run.xdg)).find(jsonString(file)) != std::string::npos; },
                                  30000);
            EXPECT_NE(settings.find("\"recentFiles\":[" + jsonString(file)), std::string::npos) << settings;
            opened.push_back(file);
            continue;
        }
        // Refused in the running copy's window, naming the path, and by the sender in words.
        std::string log;
        EXPECT_TRUE(ProgramRun::waitUntil(
            [&] { return occurrences(log = run.first.logText(), "Message box shown") > boxesBefore; }, 60000))
            << log;
        const size_t shown = log.rfind("Message box shown");
        if (shown != std::string::npos) {
            const std::string line = log.substr(shown, log.find('\n', shown) - shown);
            EXPECT_NE(line.find(r.named + " is not opened"), std::string::npos) << line;
        }
        const std::string box = boxOver(run.main, 15000);
        if (!box.empty()) run.first.key(box, "Return");
        hand.join();
        EXPECT_NE(sender.exitStatus, 0);
        EXPECT_NE(sender.err.find("did not open \"" + r.named + "\""), std::string::npos) << sender.err;
        EXPECT_EQ(settingsOf(run.xdg).find(jsonString(r.named)), std::string::npos) << "opened as a recent file";
    }
    // Each opened tab holds its row's own box (admesh's extents): the file the sender meant.
    ASSERT_EQ(::kill(run.first.pid(), SIGTERM), 0);
    for (const std::string& f : opened)
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return autosaveHolds(run.xdg, f); }, 30000)) << f;
    EXPECT_TRUE(run.first.endProcesses());
}

TEST(SpineRun, EverySpellingOfTheRunningCopysDisplayHandsOver) {
    // The local socket's display N as ":N", "unix:N", "unix:N.0", "unix/:N" and ":0N" is one X
    // server (Xlib opens each). Before, each spelling but ":N.S" started a second running copy.
    KVQ_REQUIRE_DISPLAY();
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && display[0] == ':');
    const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    RunningCopy run;
    run.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    int n = 0;
    for (const std::string& spelling :
         {"unix:" + number, "unix:" + number + ".0", "unix/:" + number, ":0" + number, "unix/localhost:" + number}) {
        SCOPED_TRACE(spelling);
        ASSERT_EQ(runProcess({"xdpyinfo", "-display", spelling}, 30000).exitStatus, 0) << "not a spelling of the display";
        const std::string cube = run.xdg.dataHome() + "/spelt " + std::to_string(++n) + ".stl";
        copyCube(cube);
        // A second running copy would still run when the time-out ends it.
        const ProcessResult sender = runProcess({"env", "DISPLAY=" + spelling, ProgramRun::binary(), cube}, 60000);
        EXPECT_EQ(sender.exitStatus, 0) << sender.err;
        const std::string settings = recentFilesWith(run.xdg, cube);
        EXPECT_NE(settings.find("\"recentFiles\":[\"" + cube + "\""), std::string::npos) << settings;
    }
    EXPECT_EQ(run.first.close(), 0);
}

namespace {

// The display's top-level windows, top-most first (the X server's stacking order, as xwininfo
// lists the root's children), as xdotool's decimal ids.
std::vector<std::string> stackingTopFirst() {
    std::vector<std::string> ids;
    std::istringstream lines(runProcess({"xwininfo", "-root", "-children"}, 10000).out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("0x");
        if (at == std::string::npos || line.find('"') == std::string::npos) continue;
        ids.push_back(std::to_string(std::stoul(line.substr(at), nullptr, 16)));
    }
    return ids;
}

bool stackedAbove(const std::string& upper, const std::string& lower) {
    const std::vector<std::string> ids = stackingTopFirst();
    const auto u = std::find(ids.begin(), ids.end(), upper), l = std::find(ids.begin(), ids.end(), lower);
    return u != ids.end() && l != ids.end() && u < l;
}

}  // namespace

TEST(SpineRun, AHandOverKeepsTheRecoveredDocumentsWindowAboveTheMainWindow) {
    // Before, the hand-over raised the main window alone, over the window that offers the
    // documents an earlier run left.
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    const std::string autosaves = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/autosaves";
    std::filesystem::create_directories(autosaves);
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", autosaves + "/202612140101012-Thing.kvq");
    ProgramRun program;
    ASSERT_TRUE(program.start());
    const std::string main = program.waitForMainWindow(90000);
    ASSERT_FALSE(main.empty()) << program.logText();
    const std::string recovered = program.waitForWindow("^Recovered documents$", 30000);
    ASSERT_FALSE(recovered.empty()) << program.logText();
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return stackedAbove(recovered, main); }, 15000))
        << "the window is not above the main window before any hand-over";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string cube = xdg.dataHome() + "/handed" + std::to_string(i) + ".stl";
        copyCube(cube);
        const ProcessResult sender = runProcess({ProgramRun::binary(), cube}, 60000);
        ASSERT_EQ(sender.exitStatus, 0) << sender.err;
        ASSERT_NE(recentFilesWith(xdg, cube).find("\"recentFiles\":[\"" + cube + "\""), std::string::npos);
        // The order holds once the open is done and the frames after it are drawn.
        for (int look = 0; look < 10; ++look) {
            EXPECT_TRUE(stackedAbove(recovered, main)) << "look " << look;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    EXPECT_TRUE(program.endProcesses());
}

TEST(SpineRun, EveryHandOverThatOpensNothingIsSaidInTheWindowAndByTheSender) {
    // Every kind of file a running copy cannot open, handed over by a second copy: the running
    // copy's window says so naming the file, and the sender ends with a non-zero status naming it.
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string d = run.xdg.dataHome() + "/handed";
    std::filesystem::create_directories(d + "/a folder.stl");
    ASSERT_EQ(::mkfifo((d + "/pipe.stl").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string sockPath = d + "/socket.obj";
    std::strncpy(sa.sun_path, sockPath.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    const struct {
        std::string file;
        std::vector<std::string> hint;  // "-i" and its value, when given
    } rows[] = {
        {d + "/missing.stl", {}},
        {d + "/a folder.stl", {}},
        {d + "/pipe.stl", {}},
        {sockPath, {}},
        {d + "/empty.stl", {}},
        {d + "/empty.obj", {}},
        {d + "/empty.kvq", {}},
        {d + "/empty.plenara", {}},
        {d + "/empty.svg", {}},
        {d + "/empty.png", {}},
        {d + "/empty.jpg", {}},
        {d + "/notes.txt", {}},
        {d + "/empty cutter.svg", {"-i", "cookiecutter"}},
        {d + "/empty named.stl", {"-i", d + "/named.kvq"}},
        {d + "/missing cutter.svg", {"-i", "cookiecutter"}},
    };
    for (const auto& r : rows) {
        if (r.file.find("/empty") != std::string::npos) writeFileOrDie(r.file, "");
        if (r.file.ends_with("notes.txt")) writeFileOrDie(r.file, "not a model");
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file + (r.hint.empty() ? "" : " -i " + r.hint[1]));
        const size_t logFrom = run.first.logText().size();
        std::vector<std::string> argv = {ProgramRun::binary()};
        argv.insert(argv.end(), r.hint.begin(), r.hint.end());
        argv.push_back(r.file);
        std::atomic<bool> done{false};
        ProcessResult sender;
        std::thread hand([&] {
            sender = runProcess(argv, 120000);
            done = true;
        });
        // Every box is answered with its default button (a damage report offered is shown) and a
        // wizard is left with Escape, until the sender has its answer.
        bool named = false;
        ProgramRun::waitUntil(
            [&] {
                const std::string log = run.first.logText().substr(logFrom);
                for (size_t at = log.find("Message box shown"); at != std::string::npos;
                     at = log.find("Message box shown", at + 1))
                    named = named || log.substr(at, log.find('\n', at) - at).find(r.file) != std::string::npos;
                if (done) return true;
                const std::string other = otherWindow(run.first, run.main, 500);
                if (!other.empty()) run.first.key(other, log.find("Message box shown") != std::string::npos ? "Return" : "Escape");
                return false;
            },
            110000);
        hand.join();
        EXPECT_TRUE(named) << "no box named the file\n" << run.first.logText().substr(logFrom);
        EXPECT_NE(sender.exitStatus, 0) << sender.err;
        EXPECT_NE(sender.err.find("did not open \"" + r.file + "\""), std::string::npos) << sender.err;
    }
    ::close(sock);
    EXPECT_TRUE(run.first.endProcesses());
}

TEST(SpineRun, APathThatCannotBeOpenedSaysTheSystemsReasonHandedOverAndOnTheCommandLine) {
    // Paths that name no file that can be read, handed to a running copy and given to a first copy
    // on its command line: the box names the path and the reason in words, and a sender ends with
    // a non-zero status. Before, a link loop handed over was "cannot be found: there is no such
    // file", and on the command line every row was "The STL file cannot be read".
    KVQ_REQUIRE_DISPLAY();
    RunningCopy run;
    run.start({}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}});
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string d = run.xdg.dataHome() + "/unreadable";
    std::filesystem::create_directories(d);
    writeBoxStl(d + "/box.stl", 10, 10, 10);
    ASSERT_EQ(::symlink((d + "/loop-b.stl").c_str(), (d + "/loop-a.stl").c_str()), 0);
    ASSERT_EQ(::symlink((d + "/loop-a.stl").c_str(), (d + "/loop-b.stl").c_str()), 0);
    const struct {
        std::string file;
        const char* why;
    } rows[] = {
        {d + "/missing.stl", "there is no such file"},
        {d + "/loop-a.stl", "symbolic links lead round in a loop"},
        {d + "/" + std::string(300, 'n') + ".stl", "longer than the system allows"},
        {d + "/box.stl/inner.stl", "a name on its way that should be a folder is a file"},
    };
    // The newest box line of a log after a point, once there.
    auto boxLine = [](const ProgramRun& program, size_t from) {
        std::string line;
        ProgramRun::waitUntil(
            [&] {
                const std::string log = program.logText();
                const size_t at = log.rfind("Message box shown");
                if (at == std::string::npos || at < from) return false;
                line = log.substr(at, log.find('\n', at) - at);
                return true;
            },
            60000);
        return line;
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const size_t from = run.first.logText().size();
        ProcessResult sender;
        std::thread hand([&] { sender = runProcess({ProgramRun::binary(), r.file}, 120000); });
        const std::string line = boxLine(run.first, from);
        EXPECT_NE(line.find(r.file + " is not opened: "), std::string::npos) << line;
        EXPECT_NE(line.find(r.why), std::string::npos) << line;
        const std::string box = boxOver(run.main, 15000);
        if (!box.empty()) run.first.key(box, "Return");
        hand.join();
        EXPECT_NE(sender.exitStatus, 0);
        EXPECT_NE(sender.err.find("did not open \"" + r.file + "\""), std::string::npos) << sender.err;
    }
    EXPECT_TRUE(run.first.endProcesses());
    // A first copy (no copy runs) says the same in its own window.
    for (const auto& r : {rows[1], rows[3]}) {
        SCOPED_TRACE("command line: " + r.file);
        TempXdg xdg;
        ASSERT_TRUE(seedReturningUser(xdg));
        ProgramRun own;
        ASSERT_TRUE(own.start({r.file}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
        const std::string line = boxLine(own, 0);
        EXPECT_NE(line.find(r.file + " is not opened: "), std::string::npos) << line;
        EXPECT_NE(line.find(r.why), std::string::npos) << line;
        EXPECT_TRUE(own.endProcesses());
    }
}

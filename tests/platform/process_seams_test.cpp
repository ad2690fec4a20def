#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <set>
#include <sstream>

#include "platform/child_process.h"
#include "platform/shell_open.h"
#include "temp_xdg.h"

namespace {

using platform::ChildProcess;
using platform::SpawnOptions;

SpawnOptions piped() {
    SpawnOptions o;
    o.pipeStdin = o.pipeStdout = o.pipeStderr = true;
    return o;
}

// A status of -1 lies outside the exit codes 0 to 255, so a child that did not start or had not
// ended cannot pass for one that returned a result.
struct Ran {
    std::string out, err;
    int status = -1;
};

// A failed start is noted as a test failure and gives back the default Ran, so callers can go on
// to their own checks without touching a null child.
Ran run(const std::vector<std::string>& argv, const SpawnOptions& o = piped(), const std::string& input = "") {
    Ran r;
    auto child = ChildProcess::start(argv, o);
    EXPECT_NE(child, nullptr) << argv[0];
    if (!child) return r;
    EXPECT_TRUE(child->communicate(input, r.out, r.err, 60000));
    // The zero timeout only collects a status that is already there; an empty result becomes -1.
    auto st = child->wait(0);
    r.status = st ? *st : -1;
    return r;
}

TEST(ChildProcess, ArgumentsArriveVerbatim) {
    const std::string tricky = "a b \"q\" 'x' $(id) `id` ; | > *";
    // printf repeats its format for each remaining argument, so the empty one must show up as a
    // blank line. A shell in between, or a dropped empty argument, would change the output.
    Ran r = run({"printf", "%s\\n", tricky, "", "two words"});
    EXPECT_EQ(r.out, tricky + "\n\ntwo words\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ChildProcess, ReadsBothLargeStreamsAndReportsStatus) {
    // stderr first: a parent that drains stdout before stderr would deadlock here.
    Ran r = run({"sh", "-c", "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; exit 3"});
    EXPECT_EQ(r.out.size(), 1048576u);
    EXPECT_EQ(r.err.size(), 1048576u);
    EXPECT_EQ(r.status, 3);

    // More than a Linux pipe holds by default (64 KiB), so cat stalls on its output unless the
    // parent reads while it is still writing.
    Ran echo = run({"cat"}, piped(), std::string(300000, 'z'));
    EXPECT_EQ(echo.out, std::string(300000, 'z'));
    // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL gives 137.
    EXPECT_EQ(run({"sh", "-c", "kill -9 $$"}).status, 128 + 9);
}

TEST(ChildProcess, InheritsOnlyStandardDescriptors) {
    TempDir dir;
    writeFileOrDie(dir.file("f"), "x");
    int leaky = ::open(dir.file("f").c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 0);
    // /proc/self is resolved inside ls, so the listing shows what the child itself holds open.
    Ran r = run({"ls", "-l", "/proc/self/fd"});
    ::close(leaky);
    std::set<int> fds;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        std::string target = line.substr(arrow + 4);
        if (target.size() >= 3 && target.compare(target.size() - 3, 3, "/fd") == 0) continue;  // ls's own listing
        // In "... 12:00 1 -> pipe:[77]" the arrow match begins at the space after the 1, so
        // searching back from arrow - 1 finds the space before the name and leaves "1".
        size_t nameEnd = arrow, nameStart = line.rfind(' ', arrow - 1) + 1;
        fds.insert(std::atoi(line.substr(nameStart, nameEnd - nameStart).c_str()));
    }
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2})) << r.out;
}

TEST(ChildProcess, WorkingFolderAndStartFailure) {
    TempDir dir;
    SpawnOptions o = piped();
    o.workingFolder = dir.path();
    char real[4096];
    // pwd -P prints the path with symbolic links resolved, so the expected folder has to be
    // resolved too.
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(run({"pwd", "-P"}, o).out, std::string(real) + "\n");

    std::string why;
    EXPECT_EQ(ChildProcess::start({"/nonexistent/kvq-no-such-program"}, piped(), &why), nullptr);
    EXPECT_NE(why.find("kvq-no-such-program"), std::string::npos) << why;
    EXPECT_EQ(ChildProcess::start({}, piped()), nullptr);
}

TEST(ChildProcess, FoundByResolvedExecutableUntilItEnds) {
    TempDir dir;
    const std::string exe = dir.file("kvq-sleeper");
    {
        // A copy under a name of its own keeps the lookup from finding some other sleep running on
        // the machine.
        Ran cp = run({"cp", "/bin/sleep", exe});
        ASSERT_EQ(cp.status, 0);
    }
    ASSERT_EQ(::symlink(exe.c_str(), dir.file("link").c_str()), 0);
    SpawnOptions quiet;
    auto child = ChildProcess::start({exe, "60"}, quiet);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->running());
    EXPECT_FALSE(child->wait(0).has_value());
    // The link and the "/./" spelling both lead to the same file; comparing the texts of the paths
    // would miss the child.
    EXPECT_EQ(platform::findProcessByExecutable(dir.file("link")), child->pid());
    EXPECT_EQ(platform::findProcessByExecutable(dir.path() + "/./kvq-sleeper"), child->pid());
    child->terminate();
    EXPECT_FALSE(child->running());
    // The status stays readable after running() has seen the end: SIGTERM is 15, so 143.
    EXPECT_EQ(child->wait(0), std::optional<int>(128 + 15));
    EXPECT_EQ(platform::findProcessByExecutable(exe), 0);
    EXPECT_EQ(platform::findProcessByExecutable(dir.file("missing")), 0);
}

// Puts a recording xdg-open first on PATH for its lifetime.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(dir.file("bin").c_str(), 0700);
        record = dir.file("record");
        // The script writes the argument count and then each argument, closed by a NUL, the one
        // byte an argument cannot contain. The redirection truncates the file, so each call
        // replaces the previous record.
        writeFileOrDie(dir.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + record + "'\n");
        ::chmod(dir.file("bin/xdg-open").c_str(), 0700);
        const char* old = getenv("PATH");
        // Copied because the setenv below may invalidate the pointer that getenv returned.
        savedPath = old ? old : "";
        setenv("PATH", (dir.file("bin") + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }
    // Splits at each NUL; a missing or empty record gives an empty list.
    std::vector<std::string> recorded() {
        std::string raw = readFileOrEmpty(record);
        std::vector<std::string> parts;
        size_t start = 0, nul;
        while ((nul = raw.find('\0', start)) != std::string::npos) {
            parts.push_back(raw.substr(start, nul - start));
            start = nul + 1;
        }
        return parts;
    }
    TempDir dir;
    std::string record, savedPath;
};

TEST_F(FakeXdgOpen, UrlArrivesAsOneArgument) {
    const std::string url = "https://x/?a=1;b=$(id)";
    // Results above 32 mean success, as with ShellExecute on Windows.
    EXPECT_GT(platform::openWithShellAndWait(url, 30000), 32);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1", url}));
    EXPECT_GT(platform::openWithShellAndWait("MAILTO:someone@example.org", 30000), 32);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1", "MAILTO:someone@example.org"}));
}

TEST_F(FakeXdgOpen, LocalPathsArePassedAbsolute) {
    // A name with a leading dash would be read as options if handed on as it stands; the absolute
    // form starts with a slash.
    writeFileOrDie(dir.file("-rf"), "x");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    int rc = platform::openWithShellAndWait("-rf", 30000);
    // The working folder belongs to the whole process, so it is put back before the result is
    // checked.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_GT(rc, 32);
    char real[4096];
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    auto rec = recorded();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[1].front(), '/');
    EXPECT_EQ(rec[1].substr(rec[1].size() - 4), "/-rf");
}

TEST_F(FakeXdgOpen, RefusedTextsNeverReachXdgOpen) {
    for (const char* bad : {"file:///etc/passwd", "kvq-custom:open", "javascript:alert(1)", "smb://host/share",
                            "/no/such/file", "", "https://x/\nsecond"}) {
        SCOPED_TRACE(bad);
        EXPECT_LE(platform::openWithShellAndWait(bad, 30000), 32);
        EXPECT_LE(openWithShell(bad), 32);
    }
    EXPECT_EQ(platform::openWithShellAndWait("/no/such/file", 1000), platform::kShellOpenNotFound);
    // The script creates this file when it runs, so its absence stands for no launch.
    EXPECT_NE(::access(record.c_str(), F_OK), 0);
}

}  // namespace

namespace {

// Whether pid names a live process (a zombie waiting for its reaper has ended).
bool alive(pid_t pid) {
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets.
    // Searching for the last ')' copes with that: in "12 (a) b) S 1" the state is the S two places
    // after it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

TEST(ChildProcess, AChildEndsWithItsProgramEvenAKilledOneButADetachedOneLivesOn) {
    // A stand-in program starts a child the way the program starts its file chooser and slicer
    // (piped output, waiting on it) and is killed with SIGKILL, which no handler sees.
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "attached");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(fds[0]);
            SpawnOptions o;
            o.detached = detached;
            o.pipeStdout = !detached;
            auto child = ChildProcess::start({"sleep", "600"}, o);
            const pid_t pid = child ? child->pid() : -1;
            // The grandchild's pid has to travel through the pipe because only the forked program
            // knows it; -1 reports a failed start. The fork leaves through _exit so that it does
            // not run the remaining tests or the exit handlers of its parent.
            if (::write(fds[1], &pid, sizeof pid) != sizeof pid) ::_exit(2);
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        pid_t child = -1;
        ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
        ::close(fds[0]);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(alive(child));
        ::kill(program, SIGKILL);
        int ws = 0;
        ASSERT_EQ(::waitpid(program, &ws, 0), program);
        bool gone = false;
        // An attached child gets up to 200 x 50 ms = 10 s to end, and the loop stops as soon as it
        // has. A detached one is watched for 20 x 50 ms = 1 s and must still be there.
        for (int i = 0; i < (detached ? 20 : 200) && !gone; ++i) {
            gone = !alive(child);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(gone, !detached);
        ::kill(child, SIGKILL);
    }
}

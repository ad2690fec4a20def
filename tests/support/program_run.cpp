#include "kvq_build_paths.h"
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "run_process.h"
#include "temp_xdg.h"

extern char** environ;

namespace {

// The caller's environment with vars set (replaced or added).
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& vars) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : vars) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The environment variable that marks every process of a run: "<build folder>|<test pid>|<test
// process start time>|<run number>". The start time tells a live test process from a reused pid.
const char* const kMarkName = "KVQ_PROGRAM_RUN";

// A process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat); empty when gone.
std::string startTime(pid_t pid) {
    const std::string stat = readFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::string();
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && in >> field; ++i) {
    }
    return field;
}

// The run mark in a process's environment; empty when it has none.
std::string markOf(pid_t pid) {
    const std::string env = readFileOrEmpty("/proc/" + std::to_string(pid) + "/environ");
    const std::string key = std::string(kMarkName) + "=";
    size_t p = 0;
    while (p < env.size()) {
        size_t end = env.find('\0', p);
        if (end == std::string::npos) end = env.size();
        if (env.compare(p, key.size(), key) == 0) return env.substr(p + key.size(), end - p - key.size());
        p = end + 1;
    }
    return std::string();
}

std::vector<pid_t> allProcesses() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = d.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != ::getpid()) out.push_back(pid);
    }
    return out;
}

// Gone, or a zombie its parent has yet to reap.
bool ended(pid_t pid) {
    const std::string stat = readFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// Signals the processes, then SIGKILL to those still there after graceMs. True when all are gone.
bool endAll(const std::vector<pid_t>& pids, int graceMs) {
    for (pid_t p : pids) ::kill(p, SIGTERM);
    auto gone = [&] {
        for (pid_t p : pids)
            if (!ended(p)) return false;
        return true;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!gone() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (gone()) return true;
    for (pid_t p : pids) ::kill(p, SIGKILL);
    const auto hard = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (!gone() && std::chrono::steady_clock::now() < hard) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return gone();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// Visible windows of one process (the display may hold windows of other programs).
std::vector<std::string> visibleWindows(const std::string& titleRegex, pid_t pid) {
    return lines(
        runProcess({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", titleRegex}, 5000)
            .out);
}

int windowWidth(const std::string& xid) {
    const std::string out = runProcess({"xdotool", "getwindowgeometry", "--shell", xid}, 5000).out;
    const size_t p = out.find("WIDTH=");
    return p == std::string::npos ? 0 : std::atoi(out.c_str() + p + 6);
}

std::string clickLogFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Documents/KVQ_Autotest";
}

}  // namespace

ProgramRun::ProgramRun() = default;

ProgramRun::~ProgramRun() {
    if (running()) close(10000);
    endProcesses(500);
}

std::string ProgramRun::binary() { return std::string(KVQ_BINARY_DIR) + "/Korvanelle3D"; }

bool ProgramRun::start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    endOrphanedRuns();
    static std::atomic<int> runs{0};
    mark_ = std::string(KVQ_BINARY_DIR) + "|" + std::to_string(::getpid()) + "|" + startTime(::getpid()) + "|" +
            std::to_string(++runs);
    std::vector<std::pair<std::string, std::string>> vars = env;
    const char* path = std::getenv("PATH");
    vars.push_back({"PATH", std::string(KVQ_SOURCE_DIR) + "/tests/widgets/fake-zenity:" + KVQ_SOURCE_DIR +
                                "/tests/screens/fake-bin:" + (path ? path : "/usr/bin:/bin")});
    vars.push_back({kMarkName, mark_});
    const std::vector<std::string> envText = environmentWith(vars);
    std::vector<std::string> argv{binary(), "-l", "-D", "autotest"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Everything the child needs is made before the fork: it only makes system calls after it.
    const std::vector<int> ignored = inheritIgnored;
    std::vector<char*> argp, envp;
    for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Its own process group (ended as a whole), and it dies with the test process.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        for (int sig : ignored) ::signal(sig, SIG_IGN);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::closefrom(3);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also here: no race with a signal to the group
    pid_ = pid;
    reaped_ = false;
    status_ = -1;
    mainXid_.clear();
    return true;
}

std::optional<int> ProgramRun::waitExit(int ms) const {
    if (pid_ <= 0) return std::nullopt;
    if (reaped_) return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int ws = 0;
        const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            status_ = r == pid_ ? (WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1) : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ProgramRun::running() const { return pid_ > 0 && !waitExit(0); }

bool ProgramRun::waitUntil(const std::function<bool()>& cond, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

std::string ProgramRun::waitForMainWindow(int ms) {
    waitUntil(
        [&] {
            if (!running()) return true;
            for (const auto& id : visibleWindows("^Korvanelle 3D$", pid_))
                if (windowWidth(id) >= 900) mainXid_ = id;
            return !mainXid_.empty();
        },
        ms);
    return mainXid_;
}

std::string ProgramRun::waitForWindow(const std::string& titleRegex, int ms) {
    std::string found;
    waitUntil(
        [&] {
            auto ids = visibleWindows(titleRegex, pid_);
            if (!ids.empty()) found = ids.back();
            return !found.empty() || !running();
        },
        ms);
    return found;
}

bool ProgramRun::waitForWindowGone(const std::string& xid, int ms) {
    return waitUntil(
        [&] {
            for (const auto& id : visibleWindows(".", pid_))
                if (id == xid) return false;
            return true;
        },
        ms);
}

int ProgramRun::xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const ProcessResult r = runProcess(args, 10000);
    // A refusal says why on the test's output: a lost focus reads differently from a gone window.
    if (r.exitStatus != 0)
        std::fprintf(stderr, "xdotool %s: exit %d%s %s\n", args.size() > 1 ? args[1].c_str() : "", r.exitStatus,
                     r.timedOut ? " (timed out)" : "", r.err.c_str());
    return r.exitStatus;
}

bool ProgramRun::focus(const std::string& xid) { return xdo({"windowfocus", "--sync", xid}) == 0; }

bool ProgramRun::key(const std::string& xid, const std::string& keys) {
    if (!focus(xid)) return false;
    // Through the X server to the window that has the focus, press and release alike: a key sent
    // to a window by id has its release sent as a bare event once the press moved the focus on
    // (a box answered with Return), and the server then holds the key down and repeats it into
    // the next window.
    if (xdo({"key", "--delay", "60", keys}) == 0) return true;
    return runProcess({"xwininfo", "-id", xid}, 5000).exitStatus != 0;
}

bool ProgramRun::type(const std::string& xid, const std::string& text) {
    return focus(xid) && xdo({"type", "--window", xid, "--delay", "40", text}) == 0;
}

bool ProgramRun::click(const std::string& xid, int x, int y) {
    return focus(xid) &&
           xdo({"mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool ProgramRun::doubleClick(const std::string& xid, int x, int y) {
    return focus(xid) && xdo({"mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click",
                              "--repeat", "2", "--delay", "80", "1"}) == 0;
}

bool ProgramRun::screenshot(const std::string& xid, const std::string& pngPath) {
    if (runProcess({"import", "-window", xid, pngPath}, 20000).exitStatus != 0) return false;
    return runProcess({"pngcheck", "-q", pngPath}).exitStatus == 0;
}

std::string ProgramRun::regionPicture(const std::string& xid, int x, int y, int w, int h) {
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    ProcessResult r = runProcess({"import", "-window", xid, "-crop", crop, "+repage", "png:-"}, 20000);
    return r.exitStatus == 0 ? r.out : std::string();
}

std::string ProgramRun::logText() const {
    const char* state = std::getenv("XDG_STATE_HOME");
    return readFileOrEmpty(std::string(state ? state : "") + "/com.dravenholt.kvq/log.txt");
}

std::vector<std::string> ProgramRun::clickedLabels() const {
    std::error_code ec;
    std::vector<std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(clickLogFolder(), ec))
        for (const auto& l : lines(readFileOrEmpty(f.path().string()))) out.push_back(l.substr(0, l.find(',')));
    return out;
}

bool ProgramRun::waitForClick(const std::string& label, size_t from, int ms) const {
    return waitUntil(
        [&] {
            const auto all = clickedLabels();
            for (size_t i = from; i < all.size(); ++i)
                if (all[i] == label) return true;
            return false;
        },
        ms);
}

std::vector<pid_t> ProgramRun::processes() const {
    std::vector<pid_t> out;
    if (mark_.empty()) return out;
    for (pid_t p : allProcesses())
        if (markOf(p) == mark_ && !ended(p)) out.push_back(p);
    return out;
}

bool ProgramRun::endProcesses(int graceMs) {
    const bool done = endAll(processes(), graceMs);
    if (pid_ > 0 && !waitExit(2000)) {
        ::kill(-pid_, SIGKILL);  // what of its group has no mark
        waitExit(2000);
    }
    return done;
}

int ProgramRun::endOrphanedRuns() {
    const std::string build = std::string(KVQ_BINARY_DIR) + "|";
    std::vector<pid_t> orphans;
    for (pid_t p : allProcesses()) {
        const std::string mark = markOf(p);
        if (mark.rfind(build, 0) != 0 || ended(p)) continue;
        // "<test pid>|<start time>|<run>" after the build folder.
        std::istringstream rest(mark.substr(build.size()));
        std::string owner, started;
        std::getline(rest, owner, '|');
        std::getline(rest, started, '|');
        if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t test = static_cast<pid_t>(std::stol(owner));
        if (startTime(test) != started || ended(test)) orphans.push_back(p);
    }
    endAll(orphans, 500);
    return static_cast<int>(orphans.size());
}

// A question the program asks on close (SDL's message box: a window transient for the main window
// with no WM_CLASS, which the program's own windows have; xdotool's name search misses it) is answered with the middle of its row of buttons ("No" of
// Yes/No/Cancel): the buttons are centred in the box's lower part, so clicks up the centre column
// from the bottom find it. False when no question showed or it could not be answered.
bool ProgramRun::answerQuestion(int ms) {
    if (mainXid_.empty()) return false;
    char mainHex[32];
    std::snprintf(mainHex, sizeof mainHex, "0x%lx", std::strtoul(mainXid_.c_str(), nullptr, 10));
    std::string box;
    int w = 0, h = 0;
    const bool asked = waitUntil(
        [&] {
            if (!running()) return true;
            // Top-level windows: "0x... "title": (...)  WxH+X+Y  +X+Y".
            for (const auto& l : lines(runProcess({"xwininfo", "-root", "-children"}, 5000).out)) {
                std::istringstream in(l);
                std::string id;
                in >> id;
                if (id.rfind("0x", 0) != 0 || id == mainHex || l.find("\": ()") == std::string::npos) continue;
                const std::string transient = runProcess({"xprop", "-id", id, "WM_TRANSIENT_FOR"}, 5000).out;
                if (transient.find(std::string("# ") + mainHex) == std::string::npos) continue;
                const std::string geo = runProcess({"xwininfo", "-id", id}, 5000).out;
                auto value = [&](const char* key) {
                    const size_t p = geo.find(key);
                    return p == std::string::npos ? 0 : std::atoi(geo.c_str() + p + std::strlen(key));
                };
                if (geo.find("IsViewable") == std::string::npos) continue;
                w = value("Width:");
                h = value("Height:");
                box = std::to_string(std::strtoul(id.c_str(), nullptr, 16));
            }
            return !box.empty();
        },
        ms);
    if (!asked || box.empty() || w <= 0 || h <= 0 || !running()) return false;
    for (int y = h - 4; y > h / 3; y -= 4) {
        xdo({"mousemove", "--window", box, std::to_string(w / 2), std::to_string(y), "click", "1"});
        if (!running() || runProcess({"xwininfo", "-id", box}, 5000).exitStatus != 0) return true;
    }
    return false;
}

int ProgramRun::close(int ms) {
    if (pid_ <= 0) return -1;
    std::optional<int> status = waitExit(0);
    if (!status) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        auto left = [&] {
            return std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    end - std::chrono::steady_clock::now())
                                                    .count()));
        };
        if (!mainXid_.empty()) {
            runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", mainXid_}, 5000);
            // A question about an unsaved document is answered "No"; then it ends by itself.
            answerQuestion(std::min(left(), 8000));
            status = waitExit(left());
        }
        if (!status) {
            // The toolkit takes SIGTERM as a close request; a program stuck in a question ignores it.
            ::kill(-pid_, SIGTERM);
            status = waitExit(2000);
            if (!status) {
                ::kill(-pid_, SIGKILL);
                waitExit(5000);
            }
        }
    }
    const bool killed = !status;
    endProcesses(1000);
    return killed ? -1 : *status;
}

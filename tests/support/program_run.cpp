#include "program_run.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/child_process.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// Sets variables for the lifetime of the object, then puts the old values back.
class EnvOverride {
public:
    explicit EnvOverride(const std::vector<std::pair<std::string, std::string>>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
}

std::string ProgramRun::binary() { return std::string(KVQ_BINARY_DIR) + "/Korvanelle3D"; }

bool ProgramRun::start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::pair<std::string, std::string>> vars = env;
    const char* path = std::getenv("PATH");
    vars.push_back({"PATH", std::string(KVQ_SOURCE_DIR) + "/tests/widgets/fake-zenity:" + KVQ_SOURCE_DIR +
                                "/tests/screens/fake-bin:" + (path ? path : "/usr/bin:/bin")});
    EnvOverride scope(vars);
    std::vector<std::string> argv{binary(), "-l", "-D", "autotest"};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = platform::ChildProcess::start(argv, platform::SpawnOptions());
    return child_ != nullptr;
}

bool ProgramRun::running() const { return child_ && child_->running(); }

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
            for (const auto& id : visibleWindows("^Korvanelle 3D$", child_->pid()))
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
            auto ids = visibleWindows(titleRegex, child_ ? child_->pid() : 0);
            if (!ids.empty()) found = ids.back();
            return !found.empty() || !running();
        },
        ms);
    return found;
}

bool ProgramRun::waitForWindowGone(const std::string& xid, int ms) {
    return waitUntil(
        [&] {
            for (const auto& id : visibleWindows(".", child_ ? child_->pid() : 0))
                if (id == xid) return false;
            return true;
        },
        ms);
}

int ProgramRun::xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return runProcess(args, 10000).exitStatus;
}

bool ProgramRun::focus(const std::string& xid) { return xdo({"windowfocus", "--sync", xid}) == 0; }

bool ProgramRun::key(const std::string& xid, const std::string& keys) {
    return focus(xid) && xdo({"key", "--window", xid, "--delay", "60", keys}) == 0;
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

// Copies of the program started under this run's folders (a killed run can leave one behind
// whose parent is gone): found by executable and by the run's own state folder.
void killCopiesOf(const std::string& exe, const std::string& stateHome) {
    if (stateHome.empty()) return;
    std::error_code ec;
    const std::string mark = "XDG_STATE_HOME=" + stateHome;
    for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = d.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::filesystem::read_symlink(d.path() / "exe", ec) != std::filesystem::path(exe)) continue;
        const std::string env = readFileOrEmpty((d.path() / "environ").string());
        if (env.find(mark + '\0') == std::string::npos) continue;
        ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    }
}

int ProgramRun::close(int ms) {
    if (!child_) return -1;
    if (!mainXid_.empty()) runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", mainXid_}, 5000);
    std::optional<int> status = child_->wait(ms);
    const char* state = std::getenv("XDG_STATE_HOME");
    if (!status) {
        child_->terminate(500);
        killCopiesOf(binary(), state ? state : "");
        return -1;
    }
    killCopiesOf(binary(), state ? state : "");
    return *status;
}

#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/crash_handler.h"

extern char** environ;

namespace platform {
namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int statusFromWait(int ws) {
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
    return -1;
}

// Milliseconds left until deadline (never negative); -1 stays "no limit".
int remainingMs(int64_t deadline) {
    if (deadline < 0) return -1;
    int64_t left = deadline - static_cast<int64_t>(clock().now());
    return left > 0 ? static_cast<int>(left) : 0;
}

int64_t deadlineAfter(int timeoutMs) {
    return timeoutMs < 0 ? -1 : static_cast<int64_t>(clock().now()) + timeoutMs;
}

struct Pipe {
    int r = -1, w = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        r = fds[0];
        w = fds[1];
        return true;
    }
    void close() {
        closeFd(r);
        closeFd(w);
    }
};

}  // namespace

void ignoreWriteSignals() {
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
    sigaction(SIGXFSZ, &sa, nullptr);
}

namespace {
// The signal the window system's layer turns into a close request (SIGTERM, or SIGINT when TERM was
// inherited as ignored and the layer left it so).
volatile sig_atomic_t g_quitSignal = SIGTERM;
void passOnAsQuit(int) { ::kill(::getpid(), g_quitSignal); }

bool handledHere(int sig) {
    struct sigaction now = {};
    return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler != SIG_DFL &&
           now.sa_handler != SIG_IGN;
}
}  // namespace

namespace {
std::function<void()> g_whileWaiting;
}  // namespace

void setWhileWaiting(std::function<void()> tick) { g_whileWaiting = std::move(tick); }

void whileWaiting() {
    if (g_whileWaiting) g_whileWaiting();
}

void endingSignalsAsTerm() {
    if (handledHere(SIGTERM))
        g_quitSignal = SIGTERM;
    else if (handledHere(SIGINT))
        g_quitSignal = SIGINT;
    else
        return;  // nothing turns them into a close request: they keep their default
    struct sigaction sa = {};
    sa.sa_handler = &passOnAsQuit;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGQUIT}) {
        struct sigaction inherited = {};
        // Ignored by whoever started us (nohup): it stays ignored.
        if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN &&
            !(inherited.sa_flags & SA_SIGINFO))
            continue;
        sigaction(sig, &sa, nullptr);
    }
    // The other signals that end a process without a core by default: left at that default, any
    // one of them would end it with the work unsaved. Faults (SEGV, ABRT, ...) go to the crash handler.
    std::vector<int> others = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGIO, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) others.push_back(sig);
    for (int sig : others) {
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
            sigaction(sig, &sa, nullptr);
    }
}

namespace {

// The file execve runs for argv0: itself when it holds a "/", else the first executable regular
// file of that name in a folder of PATH (as execvp looks, done before fork: the child may only
// make async-signal-safe calls).
std::string programFile(const std::string& argv0) {
    if (argv0.find('/') != std::string::npos) return argv0;
    const char* env = std::getenv("PATH");
    const std::string folders = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder = ".";
        const std::string file = folder + "/" + argv0;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return file;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

// Makes fd the child's descriptor target (close-on-exec cleared), or /dev/null opened with flags.
bool childStdio(int fd, int target, int flags) {
    if (fd < 0) {
        fd = ::open("/dev/null", flags | O_CLOEXEC);
        if (fd < 0) return false;
    }
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// In the forked child: only async-signal-safe calls until execve. A failure is written to report
// as its errno.
[[noreturn]] void execChild(const char* file, char* const* argv, const SpawnOptions& options, int in, int out,
                            int err, int report, pid_t parent) {
    auto fail = [report] {
        const int code = errno;
        ssize_t ignored = ::write(report, &code, sizeof code);
        (void)ignored;
        ::_exit(127);
    };
    if (options.detached) {
        if (::setsid() < 0) fail();
        // A fork handler of the program may have tied this child to it; a detached one lives on.
        ::prctl(PR_SET_PDEATHSIG, 0);
    } else {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
    }
    // Every signal back to its default, none blocked (the parent blocked them all around fork).
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    if (!childStdio(in, 0, O_RDONLY) || !childStdio(out, 1, O_WRONLY)) fail();
    if (options.stderrToStdout ? ::dup2(1, 2) != 2 : !childStdio(err, 2, O_WRONLY)) fail();
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) fail();
    // Everything above 2 closes but the report pipe, which closes on exec.
    if (report > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(file, argv, environ);
    fail();
    ::_exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options, std::string* error) {
    auto fail = [&](const std::string& what, int code) -> std::unique_ptr<ChildProcess> {
        if (error) *error = what + ": " + std::strerror(code);
        return nullptr;
    };
    if (argv.empty() || argv[0].empty()) return fail("no program", EINVAL);
    const std::string file = programFile(argv[0]);
    if (file.empty()) return fail(argv[0], ENOENT);
    const bool detached = options.detached;
    Pipe in, out, err, report;
    if ((!detached && options.pipeStdin && !in.open()) || (!detached && options.pipeStdout && !out.open()) ||
        (!detached && options.pipeStderr && !options.stderrToStdout && !err.open()) || !report.open()) {
        int e = errno;
        in.close();
        out.close();
        err.close();
        report.close();
        return fail("pipe", e);
    }

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // No handler of ours may run in the child before its signals are reset.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) execChild(file.c_str(), args.data(), options, in.r, out.w, err.w, report.w, parent);
    const int forkErrno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    closeFd(in.r);
    closeFd(out.w);
    closeFd(err.w);
    closeFd(report.w);
    int code = 0;
    if (pid > 0) {
        // Nothing to read once execve closed the pipe; an errno when the child failed before it.
        ssize_t n;
        while ((n = ::read(report.r, &code, sizeof code)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof code)) code = 0;
    }
    closeFd(report.r);
    if (pid < 0 || code != 0) {
        if (pid > 0) {
            int ws;
            while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
            }
        }
        in.close();
        out.close();
        err.close();
        return fail(argv[0], pid < 0 ? forkErrno : code);
    }

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    child->detached_ = detached;
    if (detached) {
        child->reaped_ = true;
        std::thread([pid] {
            prepareThreadForCrashes();
            int ws;
            while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return child;
    }
    child->in_ = in.w;
    child->out_ = out.r;
    child->err_ = err.r;
    child->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return child;
}

ChildProcess::~ChildProcess() {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
    closeFd(pidfd_);
    // A child still running is left alone; it is reaped in the background when it ends.
    if (!reaped_ && pid_ > 0) {
        pid_t pid = pid_;
        int ws;
        if (::waitpid(pid, &ws, WNOHANG) == 0) {
            std::thread([pid] {
                prepareThreadForCrashes();
                int s;
                while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
}

bool ChildProcess::writeStdin(const std::string& data) {
    if (in_ < 0) return false;
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (!ok) {
        struct timespec zero = {0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);  // drop the SIGPIPE this thread caused
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

void ChildProcess::closeStdin() { closeFd(in_); }

bool ChildProcess::communicate(const std::string& input, std::string& out, std::string& err, int timeoutMs) {
    const int64_t deadline = deadlineAfter(timeoutMs);
    size_t written = 0;
    if (in_ >= 0 && input.empty()) closeStdin();
    if (in_ >= 0) ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool timedOut = false;
    char buf[65536];
    while (in_ >= 0 || out_ >= 0 || err_ >= 0) {
        pollfd fds[3];
        int n = 0;
        int idxIn = -1, idxOut = -1, idxErr = -1;
        if (in_ >= 0) fds[idxIn = n++] = {in_, POLLOUT, 0};
        if (out_ >= 0) fds[idxOut = n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[idxErr = n++] = {err_, POLLIN, 0};
        int r = ::poll(fds, static_cast<nfds_t>(n), remainingMs(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) {
            timedOut = true;
            break;
        }
        if (idxIn >= 0 && fds[idxIn].revents) {
            ssize_t w = ::write(in_, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeStdin();
        }
        auto drain = [&](int idx, int& fd, std::string& sink) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0)
                sink.append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                closeFd(fd);
        };
        drain(idxOut, out_, out);
        drain(idxErr, err_, err);
    }
    struct timespec zero = {0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (timedOut) return false;
    return wait(remainingMs(deadline)).has_value();
}

std::optional<int> ChildProcess::wait(int timeoutMs) {
    if (reaped_) {
        if (detached_) return std::nullopt;
        return status_;
    }
    const int64_t deadline = deadlineAfter(timeoutMs);
    for (;;) {
        int ws = 0;
        pid_t r = ::waitpid(pid_, &ws, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = statusFromWait(ws);
            termSignal_ = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
            closeFd(pidfd_);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            reaped_ = true;  // not our child any more
            return std::nullopt;
        }
        int left = remainingMs(deadline);
        if (left == 0) return std::nullopt;
        if (pidfd_ >= 0) {
            pollfd p = {pidfd_, POLLIN, 0};
            int pr = ::poll(&p, 1, left);
            if (pr == 0) return std::nullopt;
        } else {
            clock().sleepMs(static_cast<uint32_t>(left < 0 || left > 5 ? 5 : left));
        }
    }
}

bool ChildProcess::running() {
    if (reaped_) return false;
    return !wait(0).has_value() && !reaped_;
}

void ChildProcess::terminate(int graceMs) {
    if (reaped_ || pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (wait(graceMs)) return;
    ::kill(pid_, SIGKILL);
    wait(-1);
}

pid_t findProcessByExecutable(const std::string& exePath) {
    char resolved[PATH_MAX];
    if (!::realpath(exePath.c_str(), resolved)) return 0;
    struct stat want;
    if (::stat(resolved, &want) != 0) return 0;
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    const pid_t self = ::getpid();
    pid_t found = 0;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        char target[PATH_MAX];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Compare the resolved link text, and the file itself (a replaced file reads " (deleted)").
        struct stat st;
        if (std::strcmp(target, resolved) == 0 ||
            (::stat(link.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace platform

/*
 * Starts a detached service process and recognises it later by the file it runs. A pid alone
 * proves nothing, because the system reuses pids, so liveness compares the process's executable
 * link with the resolved path.
 */
#include "printing/service_process.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/child_process.h"

namespace printing {
namespace {

std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return std::string();
    return buf;
}

}  // namespace

std::string processExecutable(pid_t pid) {
    char buf[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string exe(buf, static_cast<size_t>(n));
    // Linux appends this suffix once the running file was unlinked, for example when an update
    // replaced it; without stripping it the path would no longer compare equal.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

int ServiceProcesses::spawnDetached(const std::string& path, pid_t& pid) {
    pid = 0;
    platform::SpawnOptions options;
    options.detached = true;  // own session, stdio on /dev/null, reaped in the background
    // Cleared so that an old error is not reported; ENOEXEC stands in when the start fails without
    // setting errno.
    errno = 0;
    auto child = platform::ChildProcess::start({path}, options);
    if (!child) return errno ? errno : ENOEXEC;
    pid = child->pid();
    return 0;
}

bool ServiceProcesses::isRunning(pid_t pid, const std::string& executable) {
    if (pid <= 0) return false;
    // An exited child has no executable link (as a zombie) or is gone; a reused pid
    // names another file.
    std::string want = realPath(executable);
    // A path that does not resolve gives an empty string and so counts as not running.
    return !want.empty() && processExecutable(pid) == want;
}

pid_t ServiceProcesses::findByExecutable(const std::string& path) {
    return platform::findProcessByExecutable(path);
}

ServiceProcesses& systemServiceProcesses() {
    static ServiceProcesses p;
    return p;
}

}  // namespace printing

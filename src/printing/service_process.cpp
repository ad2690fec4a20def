#include "printing/service_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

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
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string exe(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe;
}

int ServiceProcesses::spawnDetached(const std::string& path, pid_t& pid) {
    pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&fa)) return e;
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&fa);
        return e;
    }
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t dflt;
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGPIPE);
    sigaddset(&dflt, SIGTERM);
    sigaddset(&dflt, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    int e = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) pid = 0;
    return e;
}

bool ServiceProcesses::isRunning(pid_t pid, const std::string& executable) {
    if (pid <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return false;  // our child ended and is reaped now
    if (r == 0) return true;     // our child, still running
    // Not our child (adopted): it runs while /proc names the same executable.
    std::string want = realPath(executable);
    return !want.empty() && processExecutable(pid) == want;
}

pid_t ServiceProcesses::findByExecutable(const std::string& path) {
    std::string want = realPath(path);
    if (want.empty()) return 0;
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    pid_t found = 0;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long n = std::strtol(e->d_name, &end, 10);
        if (n <= 0 || *end != '\0') continue;
        if (processExecutable(static_cast<pid_t>(n)) == want) {
            found = static_cast<pid_t>(n);
            break;
        }
    }
    ::closedir(d);
    return found;
}

ServiceProcesses& systemServiceProcesses() {
    static ServiceProcesses p;
    return p;
}

}  // namespace printing

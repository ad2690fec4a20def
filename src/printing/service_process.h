#pragma once
// Process stand-ins the link-service keeper needs: detached start, liveness and reaping of
// our own child, and look-up of a running process by its resolved executable path.
#include <string>
#include <sys/types.h>

namespace printing {

class ServiceProcesses {
public:
    virtual ~ServiceProcesses() = default;
    // Starts path with no arguments in a new session, stdio on /dev/null, no inherited
    // descriptors. Returns 0 and the pid, or the spawn error number.
    virtual int spawnDetached(const std::string& path, pid_t& pid);
    // True while pid runs the given executable (our own children are reaped in the background).
    virtual bool isRunning(pid_t pid, const std::string& executable);
    // A running process whose executable resolves to the same file as path, or 0.
    virtual pid_t findByExecutable(const std::string& path);
};

ServiceProcesses& systemServiceProcesses();
// The resolved executable of a process, " (deleted)" stripped; empty when unknown.
std::string processExecutable(pid_t pid);

}  // namespace printing

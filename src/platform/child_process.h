#pragma once
// Child processes started with an argument vector (never a shell). The child inherits no
// descriptor but 0-2; our own descriptors are opened close-on-exec anyway. A child that is not
// detached ends with the program, however the program ends (SIGKILL included): a file chooser or
// a slicer left behind would answer no one.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A write to a pipe or socket whose reader has gone fails with EPIPE instead of ending the process
// (a child's stdin, a peer that closed, the display's connection), and a write past the file-size
// limit (ulimit -f) fails with EFBIG, so a save reports it and unsaved work survives. Called first
// thing by the program; children get the default disposition back (start() resets every signal).
void ignoreWriteSignals();

// Closing the terminal (SIGHUP) and its quit key (SIGQUIT) end the program as SIGTERM and SIGINT
// do: they are passed on as SIGTERM (SIGINT when TERM was inherited as ignored), which the window
// system's layer turns into a close request (unsaved work is asked about). One inherited as ignored
// (nohup) stays ignored. So does every other signal whose default would end the process at once
// (a CPU-time limit's SIGXCPU, a power daemon's SIGPWR, a stray SIGUSR1, a real-time signal) where
// nothing has taken it already. Called once that layer has set up its own handlers.
void endingSignalsAsTerm();

// A wait that holds the main thread (a file chooser, a native message box) calls whileWaiting()
// every so often, so that an ending signal still has the unsaved work kept at once: the session
// kills the program after its grace, whatever the wait.
void setWhileWaiting(std::function<void()> tick);
void whileWaiting();

struct SpawnOptions {
    std::string workingFolder;  // empty: the parent's
    bool pipeStdin = false;     // otherwise /dev/null
    bool pipeStdout = false;    // otherwise /dev/null
    bool pipeStderr = false;    // otherwise /dev/null
    bool stderrToStdout = false;  // the child's stderr goes where its stdout goes
    // A detached child runs in its own session, is reaped in the background and
    // cannot be waited for; no pipes. It may outlive the program (a browser, the printer service).
    bool detached = false;
};

class ChildProcess {
public:
    // argv[0] without a "/" is looked up on PATH. Returns nullptr when the child cannot be
    // started; error (if given) then tells why.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const SpawnOptions& options = SpawnOptions(),
                                               std::string* error = nullptr);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    int stdinFd() const { return in_; }
    int stdoutFd() const { return out_; }
    int stderrFd() const { return err_; }

    // Writes all of data to the child's stdin (when piped); false on a broken pipe.
    bool writeStdin(const std::string& data);
    void closeStdin();

    // Feeds input, reads stdout and stderr together (no deadlock when both fill) until
    // both end, then waits for the exit. Returns false on time-out (the child keeps running).
    bool communicate(const std::string& input, std::string& out, std::string& err, int timeoutMs);

    // Exit status: the exit code, or 128 + signal number. Nothing on time-out.
    std::optional<int> wait(int timeoutMs);
    // The signal that ended the child once wait() has reaped it; 0 when it exited by itself.
    int termSignal() const { return termSignal_; }
    bool running();
    // SIGTERM, then SIGKILL when the child has not ended after graceMs; reaps it.
    void terminate(int graceMs = 2000);

private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    bool detached_ = false;
    int status_ = -1;
    int termSignal_ = 0;
};

// Pid of a running process whose executable (/proc/<pid>/exe) resolves to the same file as
// exePath; 0 when there is none. The calling process itself is skipped.
pid_t findProcessByExecutable(const std::string& exePath);

}  // namespace platform

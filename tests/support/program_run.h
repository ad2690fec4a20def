#pragma once
// The real program (the build's Korvanelle3D) on the test display, driven from outside with
// xdotool. It runs with the caller's environment: a TempXdg gives it its own folders. The fake
// zenity and xdg-open come first on its PATH; "-D autotest" makes it log every click with the
// clicked widget's label (`clickedLabels`), so a test sees what its click hit.
//
// Nothing of a run stays behind: the program runs in a process group of its own and dies with the
// test process; everything it starts carries the run's mark in its environment (the printer
// service in its own session, the toolkit's message-box child), and closing the run ends what
// still carries it. A later run ends what a killed test process left behind.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ProgramRun {
public:
    ProgramRun();
    ~ProgramRun();  // as close(), when still running; then ends whatever carries the run's mark
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts the program with "-l -D autotest" and args; env entries are set for the child only.
    // The program is killed when the starting thread ends: start it from the test's own thread.
    bool start(const std::vector<std::string>& args = {},
               const std::vector<std::pair<std::string, std::string>>& env = {});
    // The main window's X id once it is shown (the splash is smaller); empty on time-out.
    std::string waitForMainWindow(int ms = 60000);
    // The newest visible window whose title matches the regular expression; empty on time-out.
    std::string waitForWindow(const std::string& titleRegex, int ms = 15000);
    bool waitForWindowGone(const std::string& xid, int ms = 15000);
    bool running() const;

    // Polls cond (every 50 ms of real time: the program runs on its own) until it holds.
    static bool waitUntil(const std::function<bool()>& cond, int ms = 15000);

    // xdotool against one window (focused first; the program reads real X input only).
    static int xdo(std::vector<std::string> args);
    bool focus(const std::string& xid);
    bool key(const std::string& xid, const std::string& keys);
    bool type(const std::string& xid, const std::string& text);
    // A left click at window coordinates.
    bool click(const std::string& xid, int x, int y);
    bool doubleClick(const std::string& xid, int x, int y);
    // The window's picture as a PNG (ImageMagick's import); false when it could not be taken.
    bool screenshot(const std::string& xid, const std::string& pngPath);

    // The pixels of a window region as PNG bytes (empty when they could not be taken): a test
    // compares two of them to see that something was drawn anew, e.g. a field taking the focus.
    static std::string regionPicture(const std::string& xid, int x, int y, int w, int h);

    // The program's log file and its click log ("label, x, y" lines), as they are now.
    std::string logText() const;
    std::vector<std::string> clickedLabels() const;
    // Waits until the click log holds label after the first `from` entries.
    bool waitForClick(const std::string& label, size_t from, int ms = 5000) const;

    // The close request through the window's close button; a question the program asks then
    // (an unsaved document) is answered with its middle button, "No". Past ms the program's
    // process group gets SIGTERM, then SIGKILL. Whatever else carries the run's mark is ended.
    // The exit status, -1 when the program had to be killed.
    int close(int ms = 20000);

    // The program's process id (its process group's too); -1 before start.
    pid_t pid() const { return pid_; }
    // Processes carrying this run's mark: the program, its children, the service it launched.
    std::vector<pid_t> processes() const;
    // Ends this run's marked processes (SIGTERM, then SIGKILL after graceMs); true when none is left.
    bool endProcesses(int graceMs = 1000);
    // Ends the marked processes of this build's runs whose test process has gone (a run killed
    // with its test); start() does this first. Returns how many were ended.
    static int endOrphanedRuns();

    static std::string binary();

    // Signals the program inherits as ignored (as under nohup); every other one has its default.
    std::vector<int> inheritIgnored;

    // Answers a question box the main window owns (one that waits up to ms to show) with its
    // middle button, "No"; true once the box or the program has gone.
    bool answerQuestion(int ms);

private:
    std::optional<int> waitExit(int ms) const;  // reaps the program once it has ended

    pid_t pid_ = -1;
    mutable bool reaped_ = false;
    mutable int status_ = -1;
    std::string mark_;
    std::string mainXid_;
};

/*
 * Runs a child program with its standard streams on pipes: it writes the input, gathers output and
 * error text until both pipes close, then reaps the child. Reading and exit share one deadline,
 * which starts once the input is written. A spawn failure or a time-out returns early, before
 * exitStatus is set. An xdotool call on a shared display fails the current test, yet the command
 * still runs.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// xdotool moves the focus, the pointer and the keys of the whole display, and finds windows by
// name: on the display every test of the run shares, another test's window takes the focus now
// and then and the keys go nowhere. Such tests run on a display of their own (kvq_own_display).
void requireOwnDisplayForXInput(const std::vector<std::string>& argv) {
    if (argv.size() < 2 || argv[0] != "xdotool" || argv[1] == "version") return;
    const char* shared = std::getenv("KVQ_REQUIRE_DISPLAY");
    const char* own = std::getenv("KVQ_OWN_DISPLAY");
    if (!shared || std::strcmp(shared, "1") != 0 || (own && std::strcmp(own, "1") == 0)) return;
    static const ::testing::TestInfo* reported = nullptr;  // once for each test
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test && test == reported) return;
    reported = test;
    ADD_FAILURE() << "xdotool " << argv[1]
                  << " runs on the display the whole test run shares; list the test with kvq_own_display";
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, int timeoutMs, const std::string& stdinText) {
    requireOwnDisplayForXInput(argv);
    ProcessResult r;
    int inP[2], outP[2], errP[2];
    // Close-on-exec keeps the parent's pipe ends out of the child, which would never see its input
    // end if it held the write end itself. The dup2 copies on 0, 1 and 2 lack the flag and
    // survive.
    if (pipe2(inP, O_CLOEXEC) || pipe2(outP, O_CLOEXEC) || pipe2(errP, O_CLOEXEC)) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inP[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outP[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errP[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held these write ends of the output pipes, its reads would never reach end
    // of file.
    close(inP[0]);
    close(outP[1]);
    close(errP[1]);
    if (rc != 0) {
        close(inP[1]);
        close(outP[0]);
        close(errP[0]);
        return r;
    }
    // Set for the whole process and left so: writing to a child that has closed its input then
    // fails and ends the loop, where the signal would kill the test.
    signal(SIGPIPE, SIG_IGN);
    if (!stdinText.empty()) {
        size_t off = 0;
        while (off < stdinText.size()) {
            ssize_t n = write(inP[1], stdinText.data() + off, stdinText.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }
    close(inP[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{outP[0], POLLIN, 0}, {errP[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        // A time-out or an interrupted poll goes back to the deadline check.
        if (poll(fds, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (r.timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return r;
    }
    // Closed output does not mean the child has exited, so this polls for it up to the same
    // deadline.
    while (true) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            return r;
        }
        usleep(2000);
    }
    // Death by a signal reads as in a shell: SIGKILL, 9, gives 137.
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

const std::string& testPython() {
    static const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return python;
}

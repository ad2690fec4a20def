#pragma once
// A forked child a test talks to: killed and reaped should a failed assertion end the test before
// it is let go (the child would otherwise wait for ever). Set done once it has ended by itself.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

struct ForkedChildGuard {
    pid_t pid;
    bool done = false;
    ~ForkedChildGuard() {
        if (done) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

#pragma once
// Runs a measurement in a child process of its own, so that its peak resident size is its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace bench_support {

template <class Body>
void inChildProcess(Body body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        if (child > 0) waitpid(child, &status, 0);
        return;
    }
    body();
    std::fflush(stdout);
    _exit(0);
}

}  // namespace bench_support

#pragma once
#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;  // exit code, or 128 + signal; -1 when it could not start or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH) with a time-out, reading stdout and stderr fully.
ProcessResult runProcess(const std::vector<std::string>& argv, int timeoutMs = 30000,
                         const std::string& stdinText = std::string());

// The Python interpreter for the tests' scripts and oracles: Debian's, which install-deps.sh gives
// the modules they import; python3 on PATH only where it is missing. One found first on PATH (a
// version manager's shim) may lack those modules, and its start alone can cost seconds.
const std::string& testPython();

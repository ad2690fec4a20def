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

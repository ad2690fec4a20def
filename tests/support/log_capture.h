/*
 * Keeps log lines in memory as level and text pairs, filled by a sink and read through const
 * methods.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

// Collects every log line written during its lifetime.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    std::vector<std::string> lines() const;
    std::vector<std::string> errors() const;
    bool contains(const std::string& needle) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<LogLevel, std::string>> lines_;
    int id_;
    // When true, the console stays off until the destructor turns it on.
    bool quiet_;
};

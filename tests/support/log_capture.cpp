/*
 * The constructor registers a log sink that stores each line with its level under a mutex. The
 * readers take the same mutex and return copies or a plain answer, so a test can call them while
 * other threads still log.
 */
#include "log_capture.h"

LogCapture::LogCapture(bool quiet) : quiet_(quiet) {
    id_ = addLogSink([this](LogLevel l, const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(l, s);
    });
    if (quiet_) setLogToConsole(false);
}

LogCapture::~LogCapture() {
    // The sink holds this object's address, so it goes before the members it writes to are
    // destroyed.
    removeLogSink(id_);
    if (quiet_) setLogToConsole(true);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.second);
    return out;
}

std::vector<std::string> LogCapture::errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.first == LogLevel::Error) out.push_back(l.second);
    return out;
}

bool LogCapture::contains(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
        if (l.second.find(needle) != std::string::npos) return true;
    return false;
}

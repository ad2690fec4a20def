#include "platform/log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {
struct SinkTable {
    std::mutex mutex;
    std::vector<std::pair<int, LogSink>> sinks;
    int nextId = 1;
};
SinkTable& table() {
    static SinkTable t;
    return t;
}
std::atomic<bool> g_console{true};

// As SDL's log writes its lines where no output function is set, so that a program without SDL
// logs as one with it.
void writeToStderr(LogLevel level, const char* line) {
    std::fprintf(stderr, "%s: %s\n", level == LogLevel::Error ? "ERROR" : "INFO", line);
}
std::atomic<LogConsoleOutput> g_consoleOutput{&writeToStderr};

// Lines carry the seconds since the program started on the monotonic clock, so that the log
// shows where time goes (start-up above all) whatever the wall clock does.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

std::string vformat(const char* fmt, va_list ap) {
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}
}  // namespace

void logMessage(LogLevel level, const std::string& text) {
    if (g_console.load(std::memory_order_relaxed)) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%9.3f] ", seconds);
        std::string line = stamp + text;
        // One line each, as SDL's log cuts a final line end.
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
        }
        g_consoleOutput.load()(level, line.c_str());
    }
    SinkTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& s : t.sinks) s.second(level, text);
}

void logInfo(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    logMessage(LogLevel::Info, text);
}

void logError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    logMessage(LogLevel::Error, text);
}

int addLogSink(LogSink sink) {
    SinkTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int id = t.nextId++;
    t.sinks.emplace_back(id, std::move(sink));
    return id;
}

void removeLogSink(int id) {
    SinkTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.sinks.begin(); it != t.sinks.end(); ++it) {
        if (it->first == id) {
            t.sinks.erase(it);
            return;
        }
    }
}

void setLogToConsole(bool on) { g_console.store(on); }

void setLogConsoleOutput(LogConsoleOutput output) { g_consoleOutput.store(output ? output : &writeToStderr); }

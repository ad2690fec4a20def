#pragma once
// Program-wide log facade over SDL's log. Usable before SDL starts and from any thread.
// Text from outside (file names, server messages) always goes in as a "%s" argument.
#include <functional>
#include <string>

enum class LogLevel { Info, Error };

void logInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logMessage(LogLevel level, const std::string& text);

// Extra receivers of every formatted line (the -l log file, test captures).
using LogSink = std::function<void(LogLevel, const std::string&)>;
int addLogSink(LogSink sink);
void removeLogSink(int id);
// When false, lines go only to the sinks (tests keep their output quiet).
void setLogToConsole(bool on);

#pragma once
// Program-wide log. Usable from any thread, in programs with or without SDL.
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
// Where console lines go: by default stderr, as "INFO: line" or "ERROR: line" (as SDL writes its
// own). The program sends them where its -l option sends SDL's lines; nullptr restores stderr.
using LogConsoleOutput = void (*)(LogLevel level, const char* line);
void setLogConsoleOutput(LogConsoleOutput output);

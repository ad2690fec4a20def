/*
 * Carries engine failures to the console and to an appended log file. Both report functions write
 * through corkErrorLog, which opens the file on first use, heads it with the time and registers
 * the closing block for program exit. They share one stream, a first-use flag and a folder, with
 * no lock around them. The path is read at opening, so a folder set later does not move an open
 * log.
 */
#include "booleans/engine/error_log.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "app/core/file_system.h"
#include "platform/clock.h"
#include "platform/known_folders.h"

namespace {

std::ofstream& stream() {
    static std::ofstream s;
    return s;
}
bool g_firstUse = true;
std::string g_folder;
bool g_folderSet = false;

// The application's log folder: the common data folder, beside "log.txt".
std::string defaultLogFolder() { return commonAppDataFolder() + "/com.dravenholt.kvq"; }

// The text ends in its own newline, as ctime_r writes it, and so does the fallback.
std::string nowCtime() {
    time_t t = static_cast<time_t>(platform::clock().wallSeconds());
    char buf[64];
    if (!ctime_r(&t, buf)) return "?\n";
    return buf;
}

// Engine sources are named by their path below src/.
const char* shortName(const char* file) {
    // Cuts after the last "/src/": "/a/src/booleans/x.cpp" gives "booleans/x.cpp". The result
    // points into the argument; a path without that part comes back whole.
    std::string_view f(file);
    size_t p = f.rfind("/src/");
    return p == std::string_view::npos ? file : file + p + 5;
}

void openStream() {
    std::ofstream& s = stream();
    if (s.is_open()) {
        s.setstate(std::ios::failbit);
    } else {
        // The program's own state folder may not exist yet (a command-line tool, a first run).
        if (!g_folderSet) {
            createDirectoryTree(commonAppDataFolder().c_str());
            createSharedDirectory(defaultLogFolder());
        }
        s.open(corkErrorLogPath(), std::ios::out | std::ios::app);
        // With failbit set, later writes do nothing, so a log that cannot be opened never stops a
        // report.
        if (!s.is_open()) s.setstate(std::ios::failbit);
        else s.clear();
    }
    s << "Begining error logging at " << std::endl;
    s << nowCtime();
    // stream() has built its static by now, and exit runs in reverse order, so the closing block
    // is written before the stream is destroyed.
    std::atexit(corkErrorLogClose);
}

}  // namespace

void setCorkErrorLogFolder(const std::string& folder) {
    g_folder = folder;
    g_folderSet = true;
}
std::string corkErrorLogFolder() { return g_folderSet ? g_folder : defaultLogFolder(); }
std::string corkErrorLogPath() { return corkErrorLogFolder() + "/error_log.txt"; }

std::ostream& corkErrorLog() {
    if (!g_firstUse) return stream();
    openStream();
    g_firstUse = false;
    return stream();
}

void corkErrorLogOpen() { openStream(); }

void corkErrorLogClose() {
    std::ofstream& s = stream();
    s << "Ending error logging at " << std::endl;
    s << nowCtime() << std::endl;
    s.close();
    if (s.fail()) s.setstate(std::ios::failbit);
}

// Closing a stream that is not open sets failbit; clear drops it.
void corkErrorLogResetForTest() {
    stream().close();
    stream().clear();
    g_firstUse = true;
}

// The exception holds only the fixed text; the condition and place are found in the reports alone.
void corkEnsureFailed(const char* condition, const char* file, int line) {
    const char* name = shortName(file);
    std::cerr << "ENSURE FAILED at " << name << ", line #" << line << ":\n    " << condition << std::endl;
    corkErrorLog() << "ENSURE FAILED at " << name << ", line #" << line << ":\n    " << condition << std::endl;
    throw std::runtime_error("ENSURE FAILED");
}

void corkReportError(const std::string& message, const char* file, int line) {
    const char* name = shortName(file);
    std::cerr << "error at " << name << ", line #" << line << ": " << message << std::endl;
    corkErrorLog() << "error at " << name << ", line #" << line << ": " << message << std::endl;
}

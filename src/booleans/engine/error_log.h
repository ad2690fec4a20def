#pragma once
// Engine error reporting: ENSURE (report, then throw) and reportEngineError (report only).
// Both write to std::cerr and to "error_log.txt", opened on the first report.
#include <ostream>
#include <string>

// Folder of "error_log.txt"; defaults to the application's log folder.
void setCorkErrorLogFolder(const std::string& folder);
std::string corkErrorLogFolder();
std::string corkErrorLogPath();

std::ostream& corkErrorLog();
void corkErrorLogOpen();
void corkErrorLogClose();
// Tests: closes the file without the closing block and makes the next report open it again.
void corkErrorLogResetForTest();

[[noreturn]] void corkEnsureFailed(const char* condition, const char* file, int line);
void corkReportError(const std::string& message, const char* file, int line);

#define ENSURE(cond)                                                      \
    do {                                                                  \
        if (!(cond)) corkEnsureFailed(#cond, __FILE__, __LINE__);         \
    } while (0)

#define reportEngineError(message) corkReportError((message), __FILE__, __LINE__)

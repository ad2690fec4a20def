#pragma once
// File helpers of the printing subsystem over the core's file functions.
#include <string>

namespace printing {

// The local data root: "Dravenholt/Korvanelle 3D" in the local application-data folder.
std::string localDataRoot();
bool readWholeFile(const std::string& path, std::string& out);
// Temporary file beside path, flushed, renamed over it; the old file survives a failure.
bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error = nullptr);
bool makeFolders(const std::string& path);

}  // namespace printing

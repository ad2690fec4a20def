#pragma once
// File helpers of the printing subsystem: the local data root, whole-file reads and
// writes that replace a file atomically (temporary file in the same folder, then rename).
#include <string>

namespace printing {

// "$XDG_DATA_HOME/Dravenholt/Korvanelle 3D" (default ~/.local/share); empty when unknown.
std::string localDataRoot();
bool readWholeFile(const std::string& path, std::string& out);
// Writes bytes to a temporary file beside path, flushes it and renames it over path.
// On failure the old file is untouched and false is returned (error set).
bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error = nullptr);
bool makeFolders(const std::string& path);

}  // namespace printing

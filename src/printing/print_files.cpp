/*
 * Wraps the core's file functions for the printing code, with results as strings, booleans and
 * optional error text.
 */
#include "printing/print_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/core/file_system.h"
#include "platform/known_folders.h"

namespace printing {

std::string localDataRoot() {
    std::string base = appDataFolder(true);
    // Passes the failure on; appending to an empty base would give a path at the file system's
    // root.
    if (base.empty()) return std::string();
    return base + "/Dravenholt/Korvanelle 3D";
}

bool readWholeFile(const std::string& path, std::string& out) {
    std::vector<uint8_t> bytes;
    out.clear();
    // The leading :: reaches the core's function, which this one hides.
    if (!::readWholeFile(path, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool makeFolders(const std::string& path) {
    createDirectoryTree(path.c_str());  // private, as every folder the program makes
    // The check decides, so a folder that already existed counts as success.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string* error) {
    // Cleared so that an older error is not reported as the reason.
    errno = 0;
    if (writeFileReplacing(path, bytes)) return true;
    if (error) *error = errno ? std::strerror(errno) : "write failed";
    return false;
}

}  // namespace printing

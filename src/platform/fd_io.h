#pragma once
// Whole reads and writes on file descriptors, retrying after signals and short transfers.
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {
bool writeAll(int fd, const void* data, size_t size);
// Reads until end of file, appending to out; false on a read error.
bool readAll(int fd, std::string& out);
// Reads into data until size bytes or end of file; the count read, or -1 on a read error.
ssize_t readAll(int fd, void* data, size_t size);
// Opens path read-only and close-on-exec (optionally refusing a symbolic link) and reads it whole.
bool readWholeFd(const std::string& path, std::string& out, bool noFollow = false);
}  // namespace platform

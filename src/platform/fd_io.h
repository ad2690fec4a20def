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
// Opens path read-only and close-on-exec (optionally refusing a symbolic link) and reads it whole;
// only a regular file is read (see openRegularFile).
bool readWholeFd(const std::string& path, std::string& out, bool noFollow = false);

// Opens a regular file read-only and close-on-exec. Opening never waits: a FIFO (which would wait
// for a writer), a device or a socket is refused with errno EINVAL. flags adds to O_RDONLY.
int openRegularFile(const std::string& path, int flags = 0);
// The same for name below the folder descriptor dir.
int openRegularFileAt(int dir, const std::string& name, int flags = 0);

// A file the user names is read only when it is a regular file: true for a FIFO, a device or a
// socket, told by the name alone (without opening it, which could wait for ever).
bool isSpecialFile(const std::string& path);
// True only when the name leads to nothing (no such file, a link to nothing, a file where a folder
// should be); a file that exists but cannot be read is not missing.
bool isMissingFile(const std::string& path);
// Why a file the user names cannot be opened for reading: 0 when it can (a FIFO, a device or a
// socket included: they are refused by isSpecialFile), else the system's errno (ENOENT, ELOOP,
// EACCES, ENAMETOOLONG, ENOTDIR, ...), EISDIR for a folder. Opening never waits.
int unreadableFileError(const std::string& path);
}  // namespace platform

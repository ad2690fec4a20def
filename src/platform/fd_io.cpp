/*
 * Wraps the POSIX open, read and write calls in loops and checks. readWholeFd joins them: it opens
 * through openRegularFile, hands the descriptor to readAll and passes the data on only when the
 * whole read succeeded. The functions that judge a path use stat or a trial open and read no
 * contents.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t w = ::write(fd, p, size);
        if (w < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write the rest follows: if 4 of 10 bytes went out, the next round offers
        // 6.
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

// On an error, out keeps the bytes appended before it.
bool readAll(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

ssize_t readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int openRegularFileAt(int dir, const std::string& name, int flags) {
    // O_NONBLOCK lets the open return on a FIFO that has no writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
    if (fd < 0) {
        // A socket cannot be opened at all.
        if (errno == ENXIO) errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The reason is worked out first and stored after close, which may itself change errno.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return -1;
    }
    // Reads of a regular file block as usual.
    if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openRegularFile(const std::string& path, int flags) { return openRegularFileAt(AT_FDCWD, path, flags); }

bool isSpecialFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool isMissingFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int unreadableFileError(const std::string& path) {
    if (path.empty()) return ENOENT;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st;
    // Taken before close for the same reason: the error must be that of fstat.
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd);
    return error;
}

bool readWholeFd(const std::string& path, std::string& out, bool noFollow) {
    int fd = openRegularFile(path, noFollow ? O_NOFOLLOW : 0);
    if (fd < 0) return false;
    std::string data;
    struct stat st;
    // The size is only a hint that saves reallocations; readAll still goes on to the end of the
    // file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    bool ok = readAll(fd, data);
    ::close(fd);
    // Replaces the contents of out instead of appending, and leaves out untouched after a failure.
    if (ok) out = std::move(data);
    return ok;
}

}  // namespace platform

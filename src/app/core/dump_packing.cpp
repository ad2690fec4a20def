#include "app/core/dump_packing.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/file_system.h"
#include "app/core/text.h"

namespace {
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::string packDumpFile(std::string& dumpPath) {
    FdGuard src{::open(dumpPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (src.fd < 0) return std::string();
    struct stat st;
    if (::fstat(src.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::string();

    const std::string packedPath = dumpPath + ".gz";
    ::unlink(packedPath.c_str());  // a leftover or planted entry; O_EXCL below refuses anything else
    FdGuard out{::open(packedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return std::string();

    struct archive* a = archive_write_new();
    bool ok = a && archive_write_add_filter_gzip(a) == ARCHIVE_OK && archive_write_set_format_raw(a) == ARCHIVE_OK &&
              archive_write_open_fd(a, out.fd) == ARCHIVE_OK;
    if (ok) {
        struct archive_entry* entry = archive_entry_new();
        size_t slash = dumpPath.rfind('/');
        archive_entry_set_pathname(entry, slash == std::string::npos ? dumpPath.c_str() : dumpPath.c_str() + slash + 1);
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, st.st_size);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        char buf[8192];
        while (ok) {
            ssize_t n = ::read(src.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            if (archive_write_data(a, buf, static_cast<size_t>(n)) != n) ok = false;
        }
        archive_entry_free(entry);
    }
    int64_t packedLength = 0;
    if (a) {
        if (archive_write_close(a) != ARCHIVE_OK) ok = false;
        if (ok) packedLength = archive_filter_bytes(a, -1);
        archive_write_free(a);
    }
    if (::fsync(out.fd) != 0) ok = false;
    std::string packed;
    if (!ok || packedLength <= 0 || !readFileToString(packedPath, packed) ||
        packed.size() != static_cast<size_t>(packedLength)) {
        ::unlink(packedPath.c_str());
        return std::string();
    }
    ::unlink(dumpPath.c_str());
    dumpPath = packedPath;
    std::string text;
    base64Append(text, packed.data(), packed.size());
    return text;
}

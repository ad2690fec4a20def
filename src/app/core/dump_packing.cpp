/*
 * Gzips one file into a new file beside it and returns the packed bytes as base64 text.
 * packDumpFile feeds the source to libarchive, which hands its output to writePacked; that
 * callback writes it to the new file and adds the name to the first block. The PackedSink they
 * share must live until the archive is closed, because closing still sends data through the
 * callback. The source is deleted only after the packed file was synced and read back at the
 * expected length.
 */
#include "app/core/dump_packing.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/file_system.h"
#include "app/core/text.h"
#include "platform/fd_io.h"

namespace {
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

// Receives the packed stream. libarchive 3.6's gzip filter cannot store a name, so the first
// block's gzip header gets the FNAME flag and the entry's base name inserted after its fixed
// ten bytes (the trailer's CRC covers the data only, so nothing else changes).
struct PackedSink {
    int fd;
    std::string name;
    bool first = true;
    // Bytes that libarchive does not know about, the name and its terminating zero: "a.dmp" gives
    // 6. They stay 0 when the header was passed through unchanged.
    size_t inserted = 0;
};

la_ssize_t writePacked(struct archive*, void* user, const void* buffer, size_t length) {
    auto* sink = static_cast<PackedSink*>(user);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    constexpr unsigned char kNameFlag = 0x08;
    bool ok;
    // The whole ten-byte header has to be in this first block to be patched; a header that already
    // carries a name is written as it came.
    if (sink->first && length >= 10 && bytes[0] == 0x1f && bytes[1] == 0x8b && (bytes[3] & kNameFlag) == 0) {
        unsigned char head[10];
        std::memcpy(head, bytes, sizeof head);
        head[3] |= kNameFlag;
        ok = platform::writeAll(sink->fd, head, sizeof head) &&
             platform::writeAll(sink->fd, sink->name.c_str(), sink->name.size() + 1) &&
             platform::writeAll(sink->fd, bytes + 10, length - 10);
        sink->inserted = sink->name.size() + 1;
    } else {
        ok = platform::writeAll(sink->fd, bytes, length);
    }
    sink->first = false;
    // libarchive is told its own length, without the inserted name, so its byte count covers only
    // what it produced.
    return ok ? static_cast<la_ssize_t>(length) : -1;
}
}  // namespace

std::string packDumpFile(std::string& dumpPath) {
    FdGuard src{::open(dumpPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (src.fd < 0) return std::string();
    struct stat st;
    // Checked on the open descriptor, so the file tested is the file read.
    if (::fstat(src.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::string();

    const std::string packedPath = dumpPath + ".gz";
    ::unlink(packedPath.c_str());  // a leftover or planted entry; O_EXCL below refuses anything else
    FdGuard out{::open(packedPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return std::string();

    const size_t slash = dumpPath.rfind('/');
    PackedSink sink{out.fd, slash == std::string::npos ? dumpPath : dumpPath.substr(slash + 1)};
    struct archive* a = archive_write_new();
    bool ok = a && archive_write_add_filter_gzip(a) == ARCHIVE_OK && archive_write_set_format_raw(a) == ARCHIVE_OK &&
              archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&  // no padding after the stream
              archive_write_open2(a, &sink, nullptr, writePacked, nullptr, nullptr) == ARCHIVE_OK;
    if (ok) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, sink.name.c_str());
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
        // Closing flushes the remaining compressed data and the trailer, so it can still fail, and
        // the byte count is complete only afterwards.
        if (archive_write_close(a) != ARCHIVE_OK) ok = false;
        if (ok) packedLength = archive_filter_bytes(a, -1) + static_cast<int64_t>(sink.inserted);
        archive_write_free(a);
    }
    if (::fsync(out.fd) != 0) ok = false;
    std::string packed;
    // With 1000 bytes counted by libarchive and 6 inserted, the file read back must hold exactly
    // 1006; otherwise it is removed and the dump kept.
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

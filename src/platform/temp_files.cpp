/*
 * Makes temporary files that exist as long as their TemporaryFile object, either in memory or in a
 * private folder under the user's cache. An in-memory request falls back to disk when the system
 * refuses it. The object owns the descriptor, and its destructor closes it and deletes a disk file
 * unless it is to be kept.
 */
#include "platform/temp_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fd_io.h"
#include "platform/known_folders.h"

namespace platform {

std::string temporaryFolder() {
    std::string cache = cacheFolder();
    if (cache.empty()) return std::string();
    // The cache folder itself may be missing on a fresh account.
    std::string built;
    // Starts at 1 to pass the leading slash; "/a/b" then makes "/a" and "/a/b". Failures show up
    // when the last folder is made.
    for (size_t p = 1; p <= cache.size(); ++p) {
        if (p == cache.size() || cache[p] == '/') {
            built = cache.substr(0, p);
            ::mkdir(built.c_str(), 0700);
        }
    }
    std::string folder = cache + "/korvanelle3d";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st;
    // lstat does not follow a symbolic link, so a link or another user's folder in this place is
    // rejected.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::string();
    return folder;
}

std::unique_ptr<TemporaryFile> TemporaryFile::inMemory(const std::string& name) {
    int fd = ::memfd_create(name.empty() ? "kvq" : name.c_str(), MFD_CLOEXEC);
    if (fd < 0) return onDisk();
    std::unique_ptr<TemporaryFile> f(new TemporaryFile());
    f->fd_ = fd;
    f->memory_ = true;
    // This path names the descriptor of whichever process opens it, so it works only inside this
    // one.
    f->path_ = "/proc/self/fd/" + std::to_string(fd);
    return f;
}

std::unique_ptr<TemporaryFile> TemporaryFile::onDisk(const std::string& suffix) {
    std::string folder = temporaryFolder();
    if (folder.empty() || suffix.find('/') != std::string::npos) return nullptr;
    std::string tmpl = folder + "/tmp-XXXXXX" + suffix;
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // The X's are replaced in the buffer itself, and the suffix length tells where they end.
    int fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<TemporaryFile> f(new TemporaryFile());
    f->fd_ = fd;
    f->path_ = buf.data();
    return f;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!memory_ && !keep_ && !path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::write(const std::string& bytes) { return writeAll(fd_, bytes.data(), bytes.size()); }

std::string TemporaryFile::readAll() const {
    std::string out;
    char buf[65536];
    off_t pos = 0;
    for (;;) {
        // Reading at explicit offsets starts from the beginning without moving the position that
        // writes use.
        ssize_t n = ::pread(fd_, buf, sizeof buf, pos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        pos += n;
    }
    return out;
}

}  // namespace platform

// The program's one way to write a file that matters: a temporary file beside the target, synced,
// renamed over it, the folder synced. A crash at any moment leaves the old file or the new one.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "app/core/file_system.h"
#include "app/core/write_fault.h"
#include "platform/fd_io.h"
#include "platform/log.h"

namespace {

// The temporary files' mark: ".<name>.kvqtmp-XXXXXX", or ".kvqtmp-XXXXXX" beside a name too long
// to take the prefix.
constexpr const char* kTempMark = ".kvqtmp-";
constexpr size_t kTempRandom = 6;

bool isOurTemporary(const char* name) {
    const size_t n = std::strlen(name);
    const size_t mark = std::strlen(kTempMark);
    if (name[0] != '.' || n < mark + kTempRandom) return false;
    return std::memcmp(name + n - kTempRandom - mark, kTempMark, mark) == 0;
}

std::string folderOf(const std::string& p) {
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string joinName(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// The file a path finally names: symbolic links are followed, so saving through a link replaces
// the file it points to and keeps the link.
std::string resolveLinks(std::string p) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n <= 0) return p;
        target.resize(static_cast<size_t>(n));
        p = target[0] == '/' ? target : joinName(folderOf(p), target);
    }
    return p;
}

}  // namespace

// A live writer keeps a lock on its temporary file until it is renamed, so a file nobody holds
// was left by a process that was killed or lost power.
void removeStaleTemporaryFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (!isOurTemporary(e->d_name)) continue;
        const std::string p = joinName(folder, e->d_name);
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(p.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(p.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

namespace {

// Creates the temporary file exclusively. A new file gets 0666 less the umask from the kernel
// itself (the process umask is never changed); otherwise it starts private and gets its mode later.
int createTemporary(const std::string& folder, const std::string& base, mode_t createMode, std::string& name) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const bool prefixed = base.size() + 1 + std::strlen(kTempMark) + kTempRandom <= NAME_MAX;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[kTempRandom];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return -1;
        std::string leaf = prefixed ? "." + base + kTempMark : std::string(kTempMark);
        for (unsigned char b : bytes) leaf += kAlphabet[b % (sizeof kAlphabet - 1)];
        name = joinName(folder, leaf);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// An output buffer straight over a file descriptor.
class FdBuf : public std::streambuf {
public:
    explicit FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // Large pieces (writers that fill blocks of their own) go to the file as they are, not
    // copied through the buffer.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n < kDirect) return std::streambuf::xsputn(s, n);
        if (!drain()) return 0;
        if (!platform::writeAll(fd_, s, static_cast<size_t>(n))) {
            failed_ = true;
            return 0;
        }
        return n;
    }
    int sync() override { return drain() ? 0 : -1; }
    // Writers that patch sizes in afterwards seek back.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        if (!drain()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
        return at < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(at));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    bool drain() {
        const size_t n = static_cast<size_t>(pptr() - pbase());
        if (n && !failed_ && !platform::writeAll(fd_, pbase(), n)) failed_ = true;
        setp(buf_, buf_ + sizeof buf_);
        return !failed_;
    }
    static constexpr std::streamsize kDirect = 16384;
    int fd_;
    bool failed_ = false;
    char buf_[1 << 16];
};

// What a target that is not a regular file is, for the messages; nullptr for the kinds that are
// written straight into.
const char* refusedKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISCHR(mode) || S_ISFIFO(mode)) return nullptr;
    return "a special file";
}

// Content writers report their own faults, so a failed write is not logged again (quiet); a
// caller that takes the text reports it itself.
bool fail(const ReplaceOptions& options, int error, const std::string& text, bool quiet = false) {
    if (options.failure) *options.failure = text;
    else if (!quiet) logError("%s", text.c_str());
    errno = error;
    return false;
}

// Runs the content writer over an open descriptor; false when it or a write failed.
bool writeContent(int fd, const std::string& target, const std::function<bool(std::ostream&)>& write,
                  const ReplaceOptions& options) {
    FdBuf file(fd);
    std::streambuf* buf = options.filter ? options.filter(&file) : &file;
    std::ostream out(buf ? buf : &file);
    bool ok;
    try {
        ok = write(out);
    } catch (const std::exception& e) {
        logError("Writing '%s' failed: %s", target.c_str(), e.what());
        ok = false;
    }
    ok = static_cast<bool>(out.flush()) && ok;
    return file.pubsync() == 0 && !file.failed() && ok;
}

// A character device or a FIFO is written into as it stands: replacing it would put a regular
// file where the device or pipe was. A FIFO nobody reads is refused rather than waited on.
bool writeStraight(const std::string& path, const std::string& target, const std::function<bool(std::ostream&)>& write,
                   const ReplaceOptions& options) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO) return fail(options, error, "Cannot write '" + path + "': no program reads from that pipe");
        return fail(options, error, "Cannot write '" + path + "': " + std::strerror(error));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Something else took the name between the look and the open.
        ::close(fd);
        return fail(options, EINVAL, "Cannot write '" + path + "': it is a special file, not a file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A reader that goes away must fail this write, not end the process: SIGPIPE is held for this
    // thread and a pending one taken back before the mask is restored.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    errno = 0;
    const bool ok = writeContent(fd, target, write, options);
    const int error = errno ? errno : EIO;
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(fd);
    if (!ok) return fail(options, error, "Cannot write '" + path + "': " + std::strerror(error), true);
    return true;
}

}  // namespace

bool writeFileReplacing(const std::string& path, const std::function<bool(std::ostream&)>& write,
                        const ReplaceOptions& options) {
    if (path.empty() || path.back() == '/') return false;
    if (const int fault = injectedWriteFault(path))
        return fail(options, fault, "Cannot write '" + path + "': " + std::strerror(fault));
    const std::string target = resolveLinks(path);
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    // Only a regular file is ever replaced.
    if (replacing && !S_ISREG(old.st_mode)) {
        if (const char* kind = refusedKind(old.st_mode))
            return fail(options, S_ISDIR(old.st_mode) ? EISDIR : EINVAL,
                        "Cannot write '" + path + "': it is " + kind + ", not a file");
        return writeStraight(path, target, write, options);
    }
    // The rename would replace a file whatever its own mode says: a file the user may not write
    // (or whose owner has taken the write permission away, which binds root too) is left alone.
    if (replacing) {
        int error = 0;
        if (!(old.st_mode & S_IWUSR))
            error = EACCES;
        else if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            error = errno == EROFS ? EROFS : EACCES;
        if (error) return fail(options, error, "Cannot write '" + path + "': " + std::strerror(error));
    }
    const std::string folder = folderOf(target);
    const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    removeStaleTemporaryFiles(folder);
    const bool ownMode = options.mode < 0 && !replacing;
    std::string tmp;
    const int fd = createTemporary(folder, base, ownMode ? 0666 : 0600, tmp);
    if (fd < 0) {
        const int error = errno;
        return fail(options, error, "Cannot create a file in '" + folder + "': " + std::strerror(error));
    }
    // The lock tells a later save's clean-up that this temporary file is still being written.
    ::flock(fd, LOCK_EX);
    bool ok = true;
    if (replacing) {
        // Owner and group first: changing them may clear the set-id bits the mode then restores.
        struct stat now;
        if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (options.mode >= 0)
        ok = ::fchmod(fd, static_cast<mode_t>(options.mode)) == 0;
    else if (replacing)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;

    errno = 0;
    if (ok) ok = writeContent(fd, target, write, options);
    ok = ok && ::fsync(fd) == 0;
    if (ok) {
        const int rc = options.rename ? options.rename(tmp.c_str(), target.c_str()) : ::rename(tmp.c_str(), target.c_str());
        ok = rc == 0;
    }
    if (!ok) {
        const int error = errno ? errno : EIO;
        ::unlink(tmp.c_str());
        ::close(fd);
        return fail(options, error, "Cannot write '" + path + "': " + std::strerror(error), true);
    }
    ::close(fd);
    // The rename itself reaches the disk with the folder.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool writeFileReplacing(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
    return writeFileReplacing(
        path, [bytes](std::ostream& out) { return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))); },
        options);
}

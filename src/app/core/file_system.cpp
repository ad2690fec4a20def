/*
 * Reads, writes, copies, lists and deletes files through POSIX calls and turns errors into return
 * values. The three plain write functions share writeInPlace, which truncates its target, while
 * copyFileUnderFreeName saves through writeFileReplacing. In-place writes, copyFile and
 * moveFileReplace first ask injectedWriteFault, whose hook is shared by all threads under
 * g_faultLock. Tree deletion instead keeps its state per thread, for the callback that nftw runs.
 */
#include "app/core/file_system.h"
#include "app/core/write_fault.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/core/text.h"
#include "platform/clock.h"
#include "platform/fd_io.h"
#include "platform/log.h"

namespace {

// Removes path only when it is a regular file (never a device such as /dev/full).
void removeIfRegular(const std::string& p) {
    // lstat looks at the name itself, so a symbolic link is left in place too.
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
}

std::mutex g_faultLock;
// Held by shared pointer so that a running call keeps its hook alive while another thread replaces
// it.
std::shared_ptr<const std::function<int(const std::string&)>> g_fault;

bool writeInPlace(const std::string& p, const char* data, size_t n) {
    // Asked before the open, so an injected fault leaves the existing file untruncated.
    if (injectedWriteFault(p)) return false;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = platform::writeAll(fd, data, n);
    // A delayed write error may only show up at close, so it counts as a failed write.
    if (::close(fd) != 0) ok = false;
    if (!ok) removeIfRegular(p);
    return ok;
}

}  // namespace

void createDirectoryTree(const char* text) {
    if (!text || !*text) return;
    std::string t(text);
    struct stat st;
    if (::stat(t.c_str(), &st) == 0) return;
    // Relative texts are made relative to the working folder, one component at a time.
    std::string built = t[0] == '/' ? "/" : "";
    // "/a//b" makes "/a", then "/a/b": the empty pieces are skipped. A mkdir that fails because
    // the parent exists does no harm.
    for (const auto& c : splitOn(t, "/")) {
        if (c.empty()) continue;
        if (!built.empty() && built.back() != '/') built += '/';
        built += c;
        ::mkdir(built.c_str(), 0700);
    }
}

bool createSharedDirectory(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    // An existing folder fails here, before the chmod, which is how it keeps its mode.
    if (::mkdir(p.c_str(), 0700) != 0) return false;
    return ::chmod(p.c_str(), 0700) == 0;  // the umask must not widen or narrow it
}

int listDirectory(std::string folder, std::string suffix, std::vector<std::string>& out, bool filesOnly) {
    // An empty folder text becomes "/" and so lists the root.
    if (folder.empty() || folder.back() != '/') folder += '/';
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!endsWithNoCase(name, suffix.c_str())) continue;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems do not report the type in the entry. lstat then keeps a link to a
        // folder counted as a non-folder, just as its reported type would.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = ::lstat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) {
            if (filesOnly) continue;
            name += '/';
        } else if (!suffix.empty()) {
            // With suffix ".txt", "Notes.TXT" becomes "Notes"; a folder keeps its full name.
            name.resize(name.size() - suffix.size());
        }
        found.push_back(std::move(name));
    }
    ::closedir(d);
    // Only the new names are sorted; entries already in out keep their places in front.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return 0;
}

bool readFileToString(const std::string& p, std::string& out) { return platform::readWholeFd(p, out); }

bool readWholeFile(const std::string& p, std::vector<uint8_t>& out) {
    std::string data;
    if (!readFileToString(p, data)) return false;
    out.assign(data.begin(), data.end());
    return true;
}

std::string readTextFile(const char* p) {
    std::string data;
    // A failed read and an empty file give the same result; callers that must tell them apart need
    // readFileToString.
    return readFileToString(p ? p : "", data) ? data : std::string();
}

bool writeBytes(const std::string& p, const void* data, uint32_t count) {
    return writeInPlace(p, static_cast<const char*>(data), count);
}

bool writeWholeFile(const std::string& p, const std::vector<uint8_t>& bytes) {
    return writeInPlace(p, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool writeTextFile(const char* p, const std::string& text) { return writeInPlace(p, text.data(), text.size()); }

bool copyFile(const std::string& source, const std::string& destination) {
    if (injectedWriteFault(destination)) return false;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!platform::writeAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) removeIfRegular(destination);
    return ok;
}

// Reads the source whole, since its bytes are compared with each file already holding a candidate
// name.
std::string copyFileUnderFreeName(const std::string& source, const std::string& folder, const std::string& name) {
    std::string bytes;
    if (!readFileToString(source, bytes)) return {};
    const size_t dot = name.rfind('.');
    // A leading dot starts no extension, so ".profile" becomes ".profile-2", while "a.tar.gz"
    // becomes "a.tar-2.gz".
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (int n = 1; n <= 1000; ++n) {
        const std::string candidate = n == 1 ? name : stem + "-" + std::to_string(n) + ext;
        const std::string target = base + candidate;
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            // Only ENOENT proves the name free; after another error, trying further numbers is
            // given up.
            if (errno != ENOENT) return {};
            return writeFileReplacing(target, bytes) ? candidate : std::string();
        }
        std::string existing;
        // A folder, a link or a file with other bytes falls through to the next number.
        if (S_ISREG(st.st_mode) && readFileToString(target, existing) && existing == bytes) return candidate;
    }
    return {};
}

std::string readFileJoined(std::string p, std::string separator) {
    std::string out;
    for (const auto& line : readLines(p.c_str())) {
        out += line;
        // The separator also follows the last line: "a" and "b" with ";" give "a;b;".
        out += separator;
    }
    return out;
}

void readLinesInto(std::string p, std::vector<std::string>& out) {
    auto lines = readLines(p.c_str());
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

namespace {
// nftw passes no user data to its callback, so the result and the keep-the-top flag travel here,
// one set per thread.
thread_local bool t_deleteOk;
thread_local const char* t_deleteTop;

int removeEntry(const char* p, const struct stat*, int type, struct FTW* ftw) {
    if (ftw->level == 0 && t_deleteTop == nullptr) return 0;  // contentsOnly: keep the folder
    int rc = (type == FTW_DP) ? ::rmdir(p) : ::unlink(p);
    // An entry that has already vanished counts as deleted. Other failures are recorded and the
    // walk goes on, so one stuck file does not keep the rest.
    if (rc != 0 && errno != ENOENT) {
        t_deleteOk = false;
        logError("Cannot delete \"%s\": %s", p, std::strerror(errno));
    }
    return 0;
}
}  // namespace

bool deleteWithShell(std::string p, bool contentsOnly) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Tested after the trailing slashes are cut, so "///" is refused as "/".
    if (p.empty() || p[0] != '/' || p == "/") {
        logError("Refusing to delete \"%s\"", p.c_str());
        return false;
    }
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return false;
    if (contentsOnly && !S_ISDIR(st.st_mode)) return false;
    t_deleteOk = true;
    t_deleteTop = contentsOnly ? nullptr : p.c_str();
    // FTW_DEPTH visits a folder after its contents, as rmdir needs it empty. The callback returns
    // 0 in every case, so a nonzero result comes from nftw itself.
    if (::nftw(p.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0) {
        logError("Cannot delete \"%s\": %s", p.c_str(), std::strerror(errno));
        t_deleteOk = false;
    }
    return t_deleteOk;
}

void setFileWriteFault(std::function<int(const std::string& path)> fault) {
    std::lock_guard<std::mutex> hold(g_faultLock);
    // An empty function clears the hook.
    g_fault = fault ? std::make_shared<const std::function<int(const std::string&)>>(std::move(fault)) : nullptr;
}

int injectedWriteFault(const std::string& p) {
    std::shared_ptr<const std::function<int(const std::string&)>> fault;
    {
        std::lock_guard<std::mutex> hold(g_faultLock);
        fault = g_fault;
    }
    // Called on a copy after the lock is released, so the hook may itself call setFileWriteFault
    // without deadlock. errno is set for callers that report it.
    const int err = fault ? (*fault)(p) : 0;
    if (err) errno = err;
    return err;
}

bool moveFileReplace(const std::string& source, const std::string& destination) {
    if (injectedWriteFault(destination)) return false;
    return ::rename(source.c_str(), destination.c_str()) == 0;
}

std::string formatCurrentTime(std::string pattern) {
    time_t t = static_cast<time_t>(platform::clock().wallSeconds());
    struct tm local;
    if (!localtime_r(&t, &local)) return std::string();
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, pattern.c_str());
    return out.str();
}

std::string setFileAside(const std::string& file, const char* why) {
    const std::string stamp = formatCurrentTime("%Y%m%d-%H%M%S");
    const std::string base = file + "." + why + "-" + stamp;
    std::string aside = base;
    // Links are not followed, so a dangling one counts as taken; the rename would otherwise
    // replace it. The second file in the same second gets "-2".
    for (int n = 2; ::faccessat(AT_FDCWD, aside.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0; ++n)
        aside = base + "-" + std::to_string(n);
    return moveFileReplace(file, aside) ? aside : std::string();
}

/*
 * Clears the program's working files, guards autosaves with file locks, and prepares the folders
 * autosaves go to. Files and folders are registered with TemporaryFileRemover, whose lists share
 * one mutex, and removeAll() works through copies of them. A copy of the program owns an autosave
 * as long as it keeps the descriptor from holdFileWhileRunning() open. autosaveFolders() fixes the
 * order of the candidates, and prepareAutosaveFolder() depends on that order because index 0
 * follows looser rules than the fallbacks.
 */
#include "app/core/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "app/core/file_system.h"
#include "app/core/text.h"
#include "platform/known_folders.h"
#include "platform/log.h"

std::shared_ptr<TemporaryFileRemover> TemporaryFileRemover::instance() {
    // Whoever keeps a copy of this pointer keeps the remover alive even after the static one is
    // destroyed at exit.
    static std::shared_ptr<TemporaryFileRemover> holder = std::make_shared<TemporaryFileRemover>();
    return holder;
}

void TemporaryFileRemover::add(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(std::move(folder));
}

void TemporaryFileRemover::addFile(std::string file) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(files_.begin(), files_.end(), file) == files_.end()) files_.push_back(std::move(file));
}

void TemporaryFileRemover::forgetFile(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
}

void TemporaryFileRemover::keepFile(std::string file) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(file));
}

void TemporaryFileRemover::removeAll() {
    // Device and inode identify a file, so another spelling of the path or a hard link to it still
    // counts as kept.
    std::set<std::pair<dev_t, ino_t>> kept;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& file : kept_)
            if (struct stat st{}; ::lstat(file.c_str(), &st) == 0) kept.insert({st.st_dev, st.st_ino});
    }
    // The block above has to end first: folders() locks the same mutex, which is not recursive. It
    // returns a copy, so no lock is held while files are deleted.
    for (const auto& folder : folders()) {
        if (kept.empty()) {
            deleteWithShell(folder, true);
            continue;
        }
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        // Names are collected first and deleted after closedir(), so the folder does not change
        // while readdir() walks it.
        std::vector<std::string> doomed;
        for (const dirent* e = ::readdir(dir); e; e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string entry = folder + "/" + name;
            struct stat st{};
            if (::lstat(entry.c_str(), &st) == 0 && kept.count({st.st_dev, st.st_ino})) continue;
            doomed.push_back(entry);
        }
        ::closedir(dir);
        for (const auto& entry : doomed) deleteWithShell(entry, false);
    }
    // A file that is already gone (ENOENT) is the wanted result and is not logged.
    for (const auto& file : files())
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) logError("Cannot delete \"%s\"", file.c_str());
}

std::vector<std::string> TemporaryFileRemover::folders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_;
}

std::vector<std::string> TemporaryFileRemover::files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

int holdFileWhileRunning(const std::string& file) {
    // O_NONBLOCK keeps open() from waiting on a pipe, and O_NOFOLLOW refuses a link as the last
    // name. Without O_CLOEXEC a started program would inherit the descriptor and could keep the
    // lock after this process ends.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    // Exclusive: of two copies that reach for one recovered autosave at the same moment, one gets it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must leave it open, since closing it gives up the lock.
    return fd;
}

bool fileHeldByRunningCopy(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // A lock of our own on another open file conflicts too, so the test is the same for every copy.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // Closing also ended the lock the test may have taken itself, so asking leaves no lock behind.
    return held;
}

bool makePrivateFolder(const std::string& dir) {
    // EEXIST is let through because the checks below decide whether what is there will do.
    if (dir.empty() || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) return false;
    // The mode is set through the folder opened without following a link: what the name holds
    // (a file, a link, a pipe, another user's folder) is never changed, nor anything swapped in
    // after a check by name.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    // The owner is checked before the mode is touched. An own folder with mode 0755 has 0055 left
    // under the mask and is narrowed to 0700; one with 0700 stays as it is.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                    ((st.st_mode & 0077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
}

bool claimPrivateFolder(const std::string& dir) {
    if (makePrivateFolder(dir)) return true;
    struct stat st{};
    // If lstat() finds nothing, the name is free and creation failed for another reason, such as a
    // missing parent, so moving aside would not help.
    if (dir.empty() || ::lstat(dir.c_str(), &st) != 0) return false;
    // Something that is not ours holds the name: it moves aside whole (a link as the link) and
    // stays there for the user, untouched.
    const std::string aside = setFileAside(dir, "not-ours");
    if (aside.empty()) {
        logError("%s is not a folder of this user's and cannot be moved aside: not used", dir.c_str());
        return false;
    }
    logError("%s was not a folder of this user's: moved to %s", dir.c_str(), aside.c_str());
    return makePrivateFolder(dir);
}

std::string privateTemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored. The user id keeps users apart in a shared folder: user 1000
    // gets a name ending in "-1000".
    return std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/korvanelle3d-" + std::to_string(::getuid());
}

std::vector<std::string> autosaveFolders(const std::string& localDataFolder) {
    std::vector<std::string> out;
    // Trailing slashes go before the comparison, so "/data" and "/data/" both become
    // "/data/autosaves" and are listed once.
    auto add = [&out](std::string base) {
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        if (base.empty() || base[0] != '/') return;
        base += "/autosaves";
        if (std::find(out.begin(), out.end(), base) == out.end()) out.push_back(std::move(base));
    };
    // If this folder is dropped, an empty entry takes index 0, so that no fallback lands on the
    // index prepareAutosaveFolder() treats apart.
    add(localDataFolder);
    // A data folder that is not absolute names no place: the fallbacks still do.
    if (out.empty()) out.emplace_back();
    const std::string state = commonAppDataFolder();
    if (!state.empty()) add(state + "/com.dravenholt.kvq");
    add(privateTemporaryFolder());
    return out;
}

bool prepareAutosaveFolder(const std::vector<std::string>& folders, size_t i) {
    if (i >= folders.size() || folders[i].empty()) return false;
    const std::string& folder = folders[i];
    if (i == 0) {
        createDirectoryTree(folder.c_str());
        struct stat st{};
        // stat() follows links, so the preferred folder may be a link to a folder, and its owner
        // and mode are not examined.
        return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // A fallback is this user's alone: its parent is made here only in the temporary folder,
    // where anyone may have put a folder of that name first.
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // makePrivateFolder() makes one level only, so for "/s/x/autosaves" the tree "/s" is made
    // here, then "/s/x" and the folder itself below.
    if (parent != privateTemporaryFolder()) createDirectoryTree(parent.substr(0, parent.rfind('/')).c_str());
    return makePrivateFolder(parent) && makePrivateFolder(folder);
}

bool isAutosaveName(const std::string& name) {
    constexpr size_t kTimeDigits = 14;
    // The first dash ends the digits, so the label may hold more dashes. It needs at least one
    // character: 14 digits, "-a" and ".kvq" are 20 bytes, above the limit of 19, while the same
    // name without the "a" is refused.
    const size_t dash = name.find('-');
    if (dash == std::string::npos || dash < kTimeDigits || name.size() <= dash + 1 + 4 || !endsWith(name, ".kvq"))
        return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash),
                       [](char c) { return c >= '0' && c <= '9'; });
}

DocumentKind documentKindFromExtension(const char* extension) {
    static const struct {
        const char* ext;
        DocumentKind kind;
    } kTable[] = {
        {"kvz", kDocDesignKit}, {"kve", kDocSnapKit}, {"plenara", kDocPlenara}, {"plenara3", kDocPlenara3},
        {"qzt", kDocQzt},       {"stl", kDocStl},     {"kvq", kDocKvq},         {"obj", kDocObj},
        {"jpg", kDocImage},     {"jpeg", kDocImage},  {"png", kDocImage},       {"svg", kDocSvg},
    };
    if (!extension) return kDocUnknown;
    std::string lower(extension);
    // The table is in lower case and compared whole: "STL" gives kDocStl, but ".stl" with its dot
    // gives kDocUnknown.
    toLowerInPlace(lower);
    for (const auto& e : kTable)
        if (lower == e.ext) return e.kind;
    return kDocUnknown;
}

DocumentKind documentKindFromFileName(const std::string& name) {
    const int dot = lastDotPosition(name);
    if (dot == -1) return kDocUnknown;
    // For "a." this points at the terminating NUL, an empty extension that matches no entry.
    return documentKindFromExtension(name.c_str() + dot + 1);
}

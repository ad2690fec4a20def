#pragma once
// The kinds of thing a file writer's target name can stand for, and what each must be left as:
// only a regular file is ever replaced; a character device or a FIFO is written into as it
// stands; a FIFO nobody reads, a socket, a block device and a folder are refused, untouched.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "temp_xdg.h"
#include "unix_socket.h"

enum class TargetKind { Regular, Missing, CharDevice, FifoWithReader, FifoWithoutReader, Socket, BlockDevice, Folder, LinkToDevice };

struct TargetCase {
    const char* name;
    TargetKind kind;
};

inline const TargetCase kTargetCases[] = {
    {"regular file", TargetKind::Regular},
    {"missing file", TargetKind::Missing},
    {"character device", TargetKind::CharDevice},
    {"FIFO with a reader", TargetKind::FifoWithReader},
    {"FIFO without a reader", TargetKind::FifoWithoutReader},
    {"socket", TargetKind::Socket},
    {"block device", TargetKind::BlockDevice},
    {"folder", TargetKind::Folder},
    {"link to a character device", TargetKind::LinkToDevice},
};

// Gathers what a writer puts into a FIFO, from a thread of its own so that a writer filling the
// pipe is never stuck; stop() takes what is left once the writer is done.
class FifoReader {
public:
    explicit FifoReader(const std::string& fifo) {
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { run(); });
    }
    ~FifoReader() { stop(); }
    bool opened() const { return fd_ >= 0; }
    // The bytes read until the writer closed the FIFO or stop was called.
    const std::string& stop() {
        if (thread_.joinable()) {
            (void)!::write(wake_[1], "x", 1);
            thread_.join();
        }
        for (int* fd : {&fd_, &wake_[0], &wake_[1]})
            if (*fd >= 0) ::close(*fd), *fd = -1;
        return bytes_;
    }

private:
    // Before any writer opens the FIFO, poll reports nothing on it; after the last writer closed
    // it, a hang-up.
    void run() {
        char buf[65536];
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) {
                    bytes_.append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0) return;
            }
            if (p[1].revents) {
                // The writer is done: take what it left in the pipe.
                ssize_t n;
                while ((n = ::read(fd_, buf, sizeof buf)) > 0) bytes_.append(buf, static_cast<size_t>(n));
                return;
            }
        }
    }
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::string bytes_;
};

// One target set up in a fresh folder of its own, as its kind asks.
struct WriteTarget {
    TempDir dir;
    TargetKind kind;
    std::string path;     // the name a writer is given
    std::string skipWhy;  // set when this machine cannot make the kind (mknod needs root)
    struct stat before {};
    std::unique_ptr<FifoReader> reader;
    int socketFd = -1;

private:
    std::string leaf_;

public:

    // leaf: the target's file name (tools choose the format by its extension).
    WriteTarget(TargetKind k, const std::string& leaf) : kind(k), path(dir.file(leaf)), leaf_(leaf) {
        const std::string node = kind == TargetKind::LinkToDevice ? dir.file("device") : path;
        switch (kind) {
            case TargetKind::Regular: writeFileOrDie(path, "old content"); break;
            case TargetKind::Missing: break;
            case TargetKind::CharDevice:
            case TargetKind::LinkToDevice:
            case TargetKind::BlockDevice:
                // The memory driver's null device; an unused experimental major for the block one.
                if (::mknod(node.c_str(), (kind == TargetKind::BlockDevice ? S_IFBLK : S_IFCHR) | 0666,
                            kind == TargetKind::BlockDevice ? makedev(240, 0) : makedev(1, 3)) != 0) {
                    skipWhy = std::string("mknod is not allowed here: ") + std::strerror(errno);
                    return;
                }
                if (kind == TargetKind::LinkToDevice && ::symlink("device", path.c_str()) != 0) skipWhy = "no symlink";
                break;
            case TargetKind::FifoWithReader:
            case TargetKind::FifoWithoutReader:
                if (::mkfifo(path.c_str(), 0666) != 0) skipWhy = "no FIFO";
                if (kind == TargetKind::FifoWithReader) reader = std::make_unique<FifoReader>(path);
                break;
            case TargetKind::Socket: socketFd = boundUnixSocket(path, 1); break;
            case TargetKind::Folder:
                ::mkdir(path.c_str(), 0755);
                writeFileOrDie(path + "/inner", "keep");
                break;
        }
        ::lstat(path.c_str(), &before);
    }
    ~WriteTarget() {
        if (socketFd >= 0) ::close(socketFd);
    }
    const std::string& leaf() const { return leaf_; }

    // Whether a writer must succeed on this kind.
    bool writable() const {
        return kind == TargetKind::Regular || kind == TargetKind::Missing || kind == TargetKind::CharDevice ||
               kind == TargetKind::FifoWithReader || kind == TargetKind::LinkToDevice;
    }
};

// Checks the target after a writer ran: written is what the writer reported, expected the bytes
// it writes to a fresh regular file, message what it said. Returns what went wrong, "" when all
// is as the kind asks.
inline std::string checkWriteTarget(WriteTarget& t, bool written, const std::string& expected,
                                    const std::string& message) {
    std::string wrong;
    const auto need = [&](bool ok, const std::string& what) {
        if (!ok) wrong += what + "; ";
    };
    need(written == t.writable(), written ? "written though it must be refused" : "refused though it must be written");
    struct stat now {};
    const bool exists = ::lstat(t.path.c_str(), &now) == 0;
    switch (t.kind) {
        case TargetKind::Regular:
        case TargetKind::Missing:
            need(exists && S_ISREG(now.st_mode), "not a regular file afterwards");
            need(readFileOrEmpty(t.path) == expected, "the file does not hold the written bytes");
            break;
        case TargetKind::LinkToDevice: {
            need(exists && S_ISLNK(now.st_mode), "the link was replaced");
            struct stat dev {};
            need(::lstat(t.dir.file("device").c_str(), &dev) == 0 && S_ISCHR(dev.st_mode) && dev.st_rdev == makedev(1, 3),
                 "the device behind the link was replaced");
            break;
        }
        case TargetKind::FifoWithReader:
            need(t.reader && t.reader->stop() == expected, "the reader did not get the written bytes");
            [[fallthrough]];
        default:
            need(exists && (now.st_mode & S_IFMT) == (t.before.st_mode & S_IFMT) && now.st_ino == t.before.st_ino &&
                     now.st_rdev == t.before.st_rdev,
                 "the target was replaced");
    }
    if (t.kind == TargetKind::Folder) need(readFileOrEmpty(t.path + "/inner") == "keep", "the folder lost its content");
    if (!t.writable()) need(message.find(t.path) != std::string::npos, "the message does not name the path: " + message);
    // Nothing else is left beside the target (no temporary or partial file).
    if (DIR* d = ::opendir(t.dir.path().c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != t.leaf() && !(n == "device" && t.kind == TargetKind::LinkToDevice))
                wrong += "left beside the target: " + n + "; ";
        }
        ::closedir(d);
    }
    return wrong;
}

// Runs a command that writes the file "OUT" stands for in argv (leaf its file name) against
// every target kind. What it writes to a fresh regular file is what every writable target must
// get. The kinds this machine cannot make are added to skipped.
inline void checkCommandOnEveryTarget(const std::vector<std::string>& argv, const std::string& leaf,
                                      std::string& skipped) {
    const auto withOut = [&](const std::string& out) {
        std::vector<std::string> a = argv;
        for (std::string& s : a)
            if (s == "OUT") s = out;
        return a;
    };
    TempDir reference;
    const ProcessResult first = runProcess(withOut(reference.file(leaf)), 60000);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const std::string expected = readFileOrEmpty(reference.file(leaf));
    ASSERT_FALSE(expected.empty());
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.name);
        WriteTarget t(c.kind, leaf);
        if (!t.skipWhy.empty()) {
            skipped += std::string(c.name) + ": " + t.skipWhy + "; ";
            continue;
        }
        const ProcessResult r = runProcess(withOut(t.path), 60000);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(checkWriteTarget(t, r.exitStatus == 0, expected, r.err), "") << r.err;
    }
}

#include "app/instance_handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "platform/crash_handler.h"
#include "platform/known_folders.h"
#include "platform/log.h"

namespace {

// The X server a display name reaches, in one spelling: the local socket's forms (":1",
// "unix:1", "unix/host:1", ":01") are one server, whatever the screen after the dot. A name
// through the network ("localhost:1", as ssh's forwarding gives) may be another server behind
// that port: it stays as typed but for its screen. The parse follows Xlib's: a decimal number.
std::string x11Server(const std::string& display) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return display;
    const std::string before = display.substr(0, colon);
    const size_t slash = before.find('/');
    const std::string protocol = slash == std::string::npos ? std::string() : before.substr(0, slash);
    const std::string host = slash == std::string::npos ? before : before.substr(slash + 1);
    std::string number = display.substr(colon + 1);
    const size_t dot = number.find('.');
    if (dot != std::string::npos) number.erase(dot);
    const bool localSocket = protocol == "unix" || (slash == std::string::npos && (host.empty() || host == "unix"));
    const char* digits = number.c_str();
    while (*digits == ' ' || *digits == '\t') ++digits;
    if (*digits == '+') ++digits;
    const bool decimal = *digits && std::strspn(digits, "0123456789") == std::strlen(digits) &&
                         (colon == 0 || display[colon - 1] != ':');
    if (!localSocket || !decimal) return before + ":" + number;
    while (digits[0] == '0' && digits[1]) ++digits;
    return std::string("unix:") + digits;
}

// The display this process's windows go to, as SDL picks it: X11's server and Wayland's socket
// (a name without a folder lies in the runtime folder).
std::string displayName() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string w = wayland ? wayland : "";
    const std::string runtime = runtimeFolder();
    if (!w.empty() && w[0] != '/' && !runtime.empty()) w = runtime + "/" + w;
    return x11Server(x11 ? x11 : "") + '\0' + w;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

bool fillSockaddr(const std::string& p, sockaddr_un& sa) {
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (p.empty() || p.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Reads exactly n bytes or fails at the deadline.
// closed (when given) tells a peer that closed the connection or failed from one that was slow.
bool readFull(int fd, char* out, size_t n, std::chrono::steady_clock::time_point deadline, bool* closed = nullptr) {
    size_t got = 0;
    while (got < n) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return false;
        if (r < 0) {
            if (closed) *closed = true;
            return false;
        }
        ssize_t k = ::recv(fd, out + got, n - got, 0);
        if (k <= 0) {
            if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (closed) *closed = true;
            return false;
        }
        got += static_cast<size_t>(k);
    }
    return true;
}

bool writeFull(int fd, const char* data, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        ssize_t k = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        sent += static_cast<size_t>(k);
    }
    return true;
}

uint32_t readLe32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

void putLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string handOverSocketPath() {
    // A copy hands over only to one that shows its windows on the same display and keeps its
    // files in the same folders: the login's runtime folder, or without one the home folder. A
    // start in another session (another display, another home) opens its own window. A runtime
    // folder that is missing or takes no folder of ours still names the session; the socket then
    // lies in the private temporary folder, so a second start still finds the first.
    const std::string runtime = runtimeFolder();
    const std::string session = runtime.empty() ? homeFolder() : runtime;
    // Hashed: display names and folders are the user's own and of any length, a socket path is not.
    char name[40];
    std::snprintf(name, sizeof name, "/instance-%016llx.sock",
                  static_cast<unsigned long long>(fnv1a(displayName() + '\0' + session)));
    // A runtime folder too long for a socket's address takes none either: no copy could bind or
    // reach a socket there.
    const auto fits = [&name](const std::string& folder) {
        return folder.size() + std::strlen(name) < sizeof(sockaddr_un{}.sun_path);
    };
    std::string dir = runtime.empty() ? std::string() : runtime + "/korvanelle3d";
    if (dir.empty() || !fits(dir) || !makePrivateFolder(dir)) {
        dir = privateTemporaryFolder();
        if (!fits(dir) || !makePrivateFolder(dir)) return std::string();
    }
    return dir + name;
}

std::string encodeHandOverFrame(const std::string& text) {
    if (text.size() + 1 > kHandOverMaxBytes) return std::string();
    std::string out;
    putLe32(out, kHandOverTag);
    putLe32(out, static_cast<uint32_t>(text.size() + 1));
    out += text;
    out.push_back('\0');
    return out;
}

std::optional<std::string> decodeHandOverFrame(const std::string& bytes) {
    if (bytes.size() < 8) return std::nullopt;
    if (readLe32(bytes.data()) != kHandOverTag) return std::nullopt;
    const uint32_t n = readLe32(bytes.data() + 4);
    if (n == 0 || n > kHandOverMaxBytes || bytes.size() != 8 + static_cast<size_t>(n)) return std::nullopt;
    return bytes.substr(8);
}

namespace {

// "device:inode" of the file at p (links followed), empty when there is none (error then says why).
std::string fileIdOf(const std::string& p, int* error = nullptr) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) {
        if (error) *error = errno;
        return std::string();
    }
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// The path with every link resolved (through /proc/self/fd, a stream's link gives the file's own
// path); empty when it does not resolve to a path (a pipe, a deleted file).
std::string resolvedPathOf(const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r) return std::string();
    std::string out(r);
    std::free(r);
    return out;
}

// The path that names the sender's file here: the path as sent, else the path it resolved to; empty
// when neither does.
std::string sameFileHere(const HandOverFields& f) {
    if (f.fileId.empty()) return std::string();
    if (fileIdOf(f.documentPath) == f.fileId) return f.documentPath;
    if (!f.resolvedPath.empty() && f.resolvedPath[0] == '/' && fileIdOf(f.resolvedPath) == f.fileId)
        return f.resolvedPath;
    return std::string();
}

// True when resolving p goes through /proc (by its own name or a link: /dev/stdin, /dev/fd/N,
// /proc/self, /proc/PID): what it names depends on the process that resolves it.
bool throughProc(std::string p) {
    for (int hops = 0; hops < 40; ++hops) {
        if (p == "/proc" || p.rfind("/proc/", 0) == 0) return true;
        bool linked = false;
        for (size_t end = p.find('/', 1);; end = p.find('/', end + 1)) {
            const std::string prefix = p.substr(0, end);
            struct stat st{};
            if (::lstat(prefix.c_str(), &st) != 0) return false;
            if (S_ISLNK(st.st_mode)) {
                std::string target(4096, '\0');
                const ssize_t n = ::readlink(prefix.c_str(), target.data(), target.size());
                if (n <= 0) return false;
                target.resize(size_t(n));
                if (target[0] != '/') target = prefix.substr(0, prefix.rfind('/') + 1) + target;
                p = target + (end == std::string::npos ? std::string() : p.substr(end));
                linked = true;
                break;
            }
            if (end == std::string::npos) break;
        }
        if (!linked) return false;
    }
    return false;
}

}  // namespace

std::string handOverTextFor(const std::string& importHint, const std::string& documentPath) {
    if (documentPath.empty()) return importHint.find('|') == std::string::npos ? importHint + "|" : std::string("|");
    int error = 0;
    const std::string id = fileIdOf(documentPath, &error);
    const std::string resolved = id.empty() ? std::string() : resolvedPathOf(documentPath);
    // A name of this process's own (its streams' links) is no name for the document: the file's
    // own path goes in its place where it has one, as every other copy sees it.
    const bool ownName = !resolved.empty() && !throughProc(resolved) && throughProc(documentPath);
    const std::string nul(1, '\0');
    const std::string head = importHint + nul + (ownName ? resolved : documentPath) + nul +
                             (id.empty() ? "errno:" + std::to_string(error ? error : ENOENT) : id) + nul;
    // The resolved path is only a second name: left out where the text would pass the frame's limit.
    return head.size() + resolved.size() + 1 > kHandOverMaxBytes ? head : head + resolved;
}

std::optional<HandOverFields> readHandOverText(const std::string& text) {
    const std::vector<std::string> parts = splitOn(text, std::string(1, '\0'));
    if (parts.size() == 4) {
        if (parts[1].empty()) return std::nullopt;
        return HandOverFields{parts[0], parts[1], true, parts[2], parts[3]};
    }
    if (parts.size() == 2) {
        if (parts[1].empty()) return std::nullopt;
        return HandOverFields{parts[0], parts[1]};
    }
    if (parts.size() != 1) return std::nullopt;
    const std::vector<std::string> bars = splitOn(text, "|");
    if (bars.size() >= 2) return HandOverFields{bars[0], bars[1]};
    return HandOverFields{std::string(), text};
}

namespace {

// The tag, a size within bounds and a terminating zero, and the fields before it.
std::optional<HandOverFields> handOverFields(uint32_t tag, const std::string& data) {
    if (tag != kHandOverTag || data.empty() || data.size() > kHandOverMaxBytes || data.back() != '\0')
        return std::nullopt;
    return readHandOverText(data.substr(0, data.size() - 1));
}

}  // namespace

bool onCopyDataMessage(uint32_t tag, const std::string& data, HandOverTarget& target, bool* opened) {
    if (opened) *opened = false;
    const std::optional<HandOverFields> fields = handOverFields(tag, data);
    if (!fields) return false;
    const std::string& hint = fields->hint;
    const bool haveHint = !hint.empty();
    // The main window comes to the front first: a wizard or message the document opens stands above it.
    target.restoreOrRaise();
    bool ok = true;
    if (!fields->documentPath.empty()) {
        // Only the sender's file opens: a path that names another one here is refused, never read.
        const std::string file = fields->checked ? sameFileHere(*fields) : fields->documentPath;
        if (file.empty()) {
            // The sender's reason when it found no file; a file it found is another one here.
            const std::string& id = fields->fileId;
            const bool none = id.empty() || id.rfind("errno:", 0) == 0;
            const int error = id.empty() ? ENOENT : std::atoi(id.c_str() + 6);
            target.refuseDocument(fields->documentPath, none ? HandOverRefusal::Unreadable : HandOverRefusal::NotTheSame,
                                  none && error > 0 ? error : ENOENT);
            ok = false;
        } else {
            ok = target.openDocument(file, true, haveHint ? &hint : nullptr);
        }
    }
    if (opened) *opened = ok;
    target.setNeedsLayout();
    return true;
}

HandOverResult sendHandOver(const std::string& socketPath, const std::string& text, int ackMs,
                            const HandOverWaiting& waiting, int reportMs) {
    sockaddr_un sa;
    if (!fillSockaddr(socketPath, sa)) return HandOverResult::NoReceiver;
    const std::string frame = encodeHandOverFrame(text);
    if (frame.empty()) return HandOverResult::Rejected;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandOverResult::NoReceiver;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return HandOverResult::NoReceiver;
    }
    using Clock = std::chrono::steady_clock;
    HandOverResult result = HandOverResult::TimedOut;
    char answer = 0;
    bool closed = !writeFull(fd, frame.data(), frame.size());
    if (!closed && readFull(fd, &answer, 1, Clock::now() + std::chrono::milliseconds(ackMs), &closed)) {
        if (answer != 'A') {
            result = HandOverResult::Rejected;
        } else {
            // Taken into the running copy's queue: wait for the open while that copy lives. Giving
            // up earlier would leave the document with a copy that may still end without opening it.
            const auto taken = Clock::now();
            for (;;) {
                if (readFull(fd, &answer, 1, Clock::now() + std::chrono::milliseconds(reportMs), &closed)) {
                    result = answer == 'T'   ? HandOverResult::Taken
                             : answer == 'W' ? HandOverResult::InWizard
                                             : HandOverResult::Rejected;
                    break;
                }
                if (closed) {
                    result = HandOverResult::NoReceiver;
                    break;
                }
                if (waiting)
                    waiting(static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count()));
            }
        }
    } else if (closed) {
        // Closed unanswered: the copy ended (or is ending) before it took the document.
        result = HandOverResult::NoReceiver;
    }
    ::close(fd);
    return result;
}

HandOverReceiver::~HandOverReceiver() { stop(); }

bool HandOverReceiver::bind(const std::string& socketPath) {
    sockaddr_un sa;
    ownedByAnother_ = false;
    if (!fillSockaddr(socketPath, sa)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // However many copies start at once, each waits in the queue to be read.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            listenFd_ = fd;
            path_ = socketPath;
            struct stat st{};
            if (::lstat(socketPath.c_str(), &st) == 0) socketFile_ = {st.st_dev, st.st_ino};
            return true;
        }
        const int err = errno;
        ::close(fd);
        if (err != EADDRINUSE) return false;
        // Someone's socket file: a live copy answers a connection; a stale one is replaced.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        if (probe >= 0) ::close(probe);
        if (alive) {
            ownedByAnother_ = true;
            return false;
        }
        // Only a socket of this user's is stale: anything else of that name is left alone.
        struct stat st{};
        if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            logError("%s is not a socket of this user's: no hand-over is received", socketPath.c_str());
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    return false;
}

void HandOverReceiver::start() {
    if (listenFd_ < 0 || running_) return;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    running_ = true;
    thread_ = std::thread([this] { acceptLoop(); });
}

void HandOverReceiver::stop() {
    const bool wasRunning = running_.exchange(false);
    if (wasRunning) {
        uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
    }
    // The socket goes before any sender learns that this copy ends, so that a sender carrying on
    // as the running copy finds it free.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        // The name goes only while it still is this copy's socket.
        struct stat st{};
        if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            std::make_pair(st.st_dev, st.st_ino) == socketFile_)
            ::unlink(path_.c_str());
    }
    if (wasRunning) {
        reapWorkers(true);
        // Documents taken but not opened are closed unanswered: their senders open them themselves.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Pending& p : pending_) ::close(p.fd);
        pending_.clear();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void HandOverReceiver::acceptLoop() {
    platform::prepareThreadForCrashes();
    // Peers read at once; one that sends nothing holds a reader until its read time is up. Past
    // this many, later peers wait in the listen queue (not refused) until a reader is free.
    constexpr size_t kMaxReaders = 16;
    while (running_) {
        reapWorkers(false);
        bool full;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full = workers_.size() >= kMaxReaders;
        }
        pollfd p[2] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        int r = ::poll(p, full ? 1 : 2, full ? 20 : -1);
        if (r < 0 && errno == EINTR) continue;
        if (!running_ || (p[0].revents & POLLIN)) break;
        if (full || !(p[1].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the peer stays in the backlog and its wait for the answer runs
            // out (it says this copy does not answer); no spinning on it meanwhile.
            if (errno == EMFILE || errno == ENFILE) {
                pollfd wake{wakeFd_, POLLIN, 0};
                ::poll(&wake, 1, 100);
            }
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.push_back({fd, std::thread([this, fd, done] {
                                platform::prepareThreadForCrashes();
                                // A connection not queued is ended now, not at the next reaping:
                                // its sender learns at once that nothing took its document.
                                if (!serve(fd)) ::shutdown(fd, SHUT_RDWR);
                                *done = true;
                            }),
                            done});
    }
}

void HandOverReceiver::reapWorkers(bool all) {
    std::vector<Worker> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (all || *it->done) {
                if (all) ::shutdown(it->fd, SHUT_RDWR);
                finished.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : finished) {
        if (w.thread.joinable()) w.thread.join();
        ::close(w.fd);
    }
}

bool HandOverReceiver::serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverReadMs);
    char header[8];
    if (!readFull(fd, header, 8, deadline)) return false;
    const uint32_t n = readLe32(header + 4);
    if (readLe32(header) != kHandOverTag || n == 0 || n > kHandOverMaxBytes) return false;
    std::string bytes(header, 8);
    bytes.resize(8 + n);
    if (!readFull(fd, bytes.data() + 8, n, deadline)) return false;
    // A second frame on the same connection is not read: one hand-over per connection.
    auto data = decodeHandOverFrame(bytes);
    if (!data) return false;
    // Acknowledged first: a sender that gave up waiting (this copy got no time for long) has
    // closed the connection and reported so, and its document is not opened behind its back.
    // From here the sender waits for the open however long this copy takes to reach its main loop.
    // The queue keeps the connection (its own descriptor) until the answer: this reader is free
    // for the next peer, however long the open waits on a question. Taken before the
    // acknowledgement: a copy out of descriptors must not take a document it cannot answer for.
    Pending pending{*data, ::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
    if (pending.fd < 0) {
        logError("A document handed over was not taken: %s", std::strerror(errno));
        return false;
    }
    if (!running_ || !writeFull(fd, "A", 1)) {
        ::close(pending.fd);
        return false;
    }
    // Logged as hint|path, whatever parts them.
    const std::optional<HandOverFields> fields = readHandOverText(pending.data.substr(0, pending.data.size() - 1));
    const std::string shown = fields ? fields->hint + "|" + fields->documentPath : std::string("(malformed)");
    std::lock_guard<std::mutex> lock(mutex_);
    // Ending meanwhile: the connection closes unanswered and the sender opens it itself.
    if (!running_) {
        ::close(pending.fd);
        return false;
    }
    pending_.push_back(std::move(pending));
    logInfo("Hand-over taken: %s", shown.c_str());
    return true;
}

int HandOverReceiver::poll(HandOverTarget* target) {
    int handled = 0;
    // One at a time: a document may open a window that takes no other until it is answered.
    while (!target || target->takesDocuments()) {
        Pending p;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) break;
            p = std::move(pending_.front());
            pending_.erase(pending_.begin());
        }
        // The answer is the open's result; the sender waits for it.
        bool opened = false;
        if (target) onCopyDataMessage(kHandOverTag, p.data, *target, &opened);
        ++handled;
        // A document that opened an import wizard (which then takes no other) is in only once
        // the wizard's user answers it: the sender is told so, not that it opened.
        const char answer = !opened ? 'R' : target && !target->takesDocuments() ? 'W' : 'T';
        (void)!::send(p.fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(p.fd);
    }
    return handled;
}

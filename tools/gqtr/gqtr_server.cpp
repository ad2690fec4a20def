/*
 * Answers one framed request per loopback connection from simulated printers, and can spoil, delay
 * or withhold replies through a queue of armed faults. The run loop polls the listening socket and
 * a wake pipe, and serves each connection to its end before accepting the next. One mutex guards
 * the simulation, the faults, the recorded requests and the held sockets, so other threads can use
 * the public calls meanwhile. Listening must succeed before the loop starts, and stopping sets a
 * flag, wakes the poll and joins the thread.
 */
#include "gqtr_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/clock.h"

namespace gqtr {
namespace {

constexpr uint32_t kMaxRequest = 1024 * 1024;
// Applies to each wait on a socket, not to a whole request, so progress starts it afresh.
constexpr int kIoTimeoutMs = 2000;

// True also when poll reports an error or hang-up; the caller's next recv or send then finds out.
// An interrupted wait starts again with the full time.
bool waitFd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// Sockets are non-blocking, so it reads first and waits only when nothing is there. A peer that
// closes before n bytes have come counts as failure.
bool readExact(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
        } else if (r == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFd(fd, POLLIN, kIoTimeoutMs)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error instead of a signal.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFd(fd, POLLOUT, kIoTimeoutMs)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Four magic bytes, then the length with its highest byte first: 300 becomes 00 00 01 2C.
std::string header(const char magic[4], uint32_t n) {
    return std::string(magic, 4) + std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                               static_cast<char>(n >> 8), static_cast<char>(n)};
}

}  // namespace

// An unknown name leaves out untouched. Fault::Reply has no name here, because it needs a text and
// is armed through addReplyFault.
bool faultFromName(const std::string& name, Fault& out) {
    static const std::pair<const char*, Fault> names[] = {
        {"delay", Fault::Delay},         {"hang", Fault::Hang},
        {"close", Fault::CloseAfterAccept}, {"chunked", Fault::Chunked},
        {"magic", Fault::WrongMagic},    {"len0", Fault::LenZero},
        {"lenffffffff", Fault::LenFFFFFFFF}, {"len7fffffff", Fault::Len7FFFFFFF},
        {"json", Fault::InvalidJson},    {"types", Fault::WrongTypes},
        {"missing", Fault::MissingPrinter},
    };
    for (const auto& n : names)
        if (name == n.first) {
            out = n.second;
            return true;
        }
    return false;
}

Server::Server(const SimOptions& options) : options_(options), sim_(options.printers) {
    int fds[2];
    // The read end must not block, since run empties the pipe by reading until nothing is left.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

Server::~Server() {
    // The thread must have ended before the descriptors it polls are closed.
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

bool Server::listen(std::string& error) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
        // The error text is taken before close, which may change errno.
        error = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    port_ = ntohs(addr.sin_port);
    lastMs_ = platform::clock().now();
    return true;
}

int Server::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!options_.control) {
                uint64_t now = platform::clock().now();
                // Elapsed milliseconds become simulated seconds: 50 ms at speed 10 advances the
                // printers by 0.5 s.
                sim_.advance(static_cast<double>(now - lastMs_) / 1000.0 * options_.speed);
                lastMs_ = now;
            }
            // A stop ends the loop at once, while a quit request waits until no printer is busy.
            if (stopping_ || (sim_.quitRequested() && !sim_.anyBusy())) break;
        }
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // Under outside control the clock is not followed, so the poll can sleep until something
        // arrives; otherwise it wakes every 50 ms to move the simulation on.
        int r = ::poll(fds, 2, options_.control ? -1 : 50);
        // After an interrupted poll both revents are still zero from the initialisation, so the
        // loop simply goes round again.
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            while (::read(wakeRead_, buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) serveOne(fd);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : hung_) ::close(fd);
    hung_.clear();
    exited_ = true;
    return 0;
}

// Call with the mutex held. A fault with count 3 serves three connections; a count of 0 or less
// still serves one, because it is lowered before the test.
bool Server::nextFault(ArmedFault& out) {
    if (faults_.empty()) return false;
    out = faults_.front();
    if (--faults_.front().count <= 0) faults_.pop_front();
    return true;
}

// Call with the mutex held. The log is reopened for each request, so every line is written out by
// the time this returns.
void Server::logRequest(const std::string& body) {
    requests_.push_back(body);
    if (options_.logPath.empty()) return;
    std::ofstream log(options_.logPath, std::ios::app | std::ios::binary);
    log << body << '\n';
}

void Server::serveOne(int fd) {
    ArmedFault fault{};
    bool faulty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The fault is used up on accept, even if the peer then sends no complete request.
        faulty = nextFault(fault);
    }
    if (faulty && fault.kind == Fault::CloseAfterAccept) {
        ::close(fd);
        return;
    }
    char head[8];
    if (!readExact(fd, head, 8)) {
        ::close(fd);
        return;
    }
    // The casts through uint8_t matter where char is signed: byte 0x80 would otherwise widen to
    // 0xFFFFFF80 and spoil the upper bits.
    uint32_t n = (uint32_t(uint8_t(head[4])) << 24) | (uint32_t(uint8_t(head[5])) << 16) |
                 (uint32_t(uint8_t(head[6])) << 8) | uint32_t(uint8_t(head[7]));
    // The length is checked before the body is allocated; a refused request is neither answered
    // nor recorded.
    if (std::memcmp(head, "9A:o", 4) != 0 || n > kMaxRequest) {
        ::close(fd);
        return;
    }
    std::string body(n, '\0');
    if (n > 0 && !readExact(fd, body.data(), n)) {
        ::close(fd);
        return;
    }
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logRequest(body);
        // Catches up with the clock first, so the reply shows the printers as they are now and not
        // as of the last poll.
        if (!options_.control) {
            uint64_t now = platform::clock().now();
            sim_.advance(static_cast<double>(now - lastMs_) / 1000.0 * options_.speed);
            lastMs_ = now;
        }
        reply = sim_.handle(body, options_.control, faulty && fault.kind == Fault::WrongTypes,
                            faulty && fault.kind == Fault::MissingPrinter);
        // Faults requested by this message start with the next connection, since this one's was
        // already drawn. Unknown names are dropped.
        for (const auto& f : sim_.takeFaultRequests()) {
            Fault k;
            if (faultFromName(f.kind, k)) faults_.push_back(ArmedFault{k, f.count, f.ms, f.chunk, {}});
        }
    }
    // The request has been handled and recorded, but its socket stays open without a reply until
    // releaseHung or the end of run.
    if (faulty && fault.kind == Fault::Hang) {
        std::lock_guard<std::mutex> lock(mutex_);
        hung_.push_back(fd);
        return;
    }
    // Serves as a pause that ends early if the peer sends more or closes.
    if (faulty && fault.kind == Fault::Delay) waitFd(fd, POLLIN, fault.ms);
    if (faulty && fault.kind == Fault::InvalidJson) reply = "{\"response\":";
    if (faulty && fault.kind == Fault::Reply) reply = fault.text;
    const char magic[4] = {'9', 'A', ':', 'o'};
    const char badMagic[4] = {'X', 'X', 'X', 'X'};
    std::string frame;
    // The length faults still send the whole reply, so only the announced size is wrong.
    if (faulty && fault.kind == Fault::LenZero)
        frame = header(magic, 0) + reply;
    else if (faulty && fault.kind == Fault::LenFFFFFFFF)
        frame = header(magic, 0xFFFFFFFFu) + reply;
    else if (faulty && fault.kind == Fault::Len7FFFFFFF)
        frame = header(magic, 0x7FFFFFFFu) + reply;
    else
        frame = header(faulty && fault.kind == Fault::WrongMagic ? badMagic : magic,
                       static_cast<uint32_t>(reply.size())) + reply;
    if (faulty && fault.kind == Fault::Chunked) {
        // At least 1, or the loop would never advance. A frame of 10 bytes with chunk 4 goes out
        // as 4, 4 and 2.
        size_t k = static_cast<size_t>(std::max(1, fault.chunk));
        // Without this option TCP may hold back small pieces and join them.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &yes, sizeof yes);
        for (size_t i = 0; i < frame.size(); i += k) {
            if (!writeAll(fd, frame.data() + i, std::min(k, frame.size() - i))) break;
            // Give the peer a chance to read each piece on its own (ms: a service that trickles).
            waitFd(fd, POLLIN, std::max(1, fault.ms));
        }
    } else {
        writeAll(fd, frame.data(), frame.size());
    }
    ::close(fd);
}

void Server::startThread() {
    thread_ = std::thread([this] { run(); });
}

void Server::stop() {
    {
        // The flag is set before the wake byte, so the woken loop sees it. The lock is released
        // before joining, because run needs it to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (wakeWrite_ >= 0) {
        char c = 1;
        (void)!::write(wakeWrite_, &c, 1);
    }
    if (thread_.joinable()) thread_.join();
}

void Server::addFault(Fault kind, int count, int ms, int chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(ArmedFault{kind, count, ms, chunk, {}});
}

// The text replaces the reply's body, while the header still carries its true length.
void Server::addReplyFault(const std::string& text, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(ArmedFault{Fault::Reply, count, 0, 1, text});
}

void Server::releaseHung() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The waiting peers see the connection end without an answer.
    for (int fd : hung_) ::close(fd);
    hung_.clear();
}

void Server::advance(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    sim_.advance(seconds);
}

// Returns a copy made under the lock, so the caller's list does not change while the server runs
// on.
std::vector<SimPrinter> Server::printers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_.printers();
}

std::vector<std::string> Server::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool Server::exited() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exited_;
}

}  // namespace gqtr

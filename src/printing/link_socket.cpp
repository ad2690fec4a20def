/*
 * Talks TCP to a port on the local machine through a non-blocking socket, so that the waiting
 * happens in poll, where a time bound or the abort descriptor can end it. connect must succeed
 * before sendAll or recvExact; these two try the transfer first and wait only when the kernel
 * reports that it would block. Failures come back as false with a text, and timedOut tells a
 * time-out from the rest. A failed connect closes the socket, while a failed transfer leaves it
 * open with part of the data possibly moved.
 */
#include "printing/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace printing {

// The remainder is cut to whole milliseconds: with 0.9 ms left this gives 0, and poll then checks
// once without waiting. It must not go negative, which poll would take as no time limit.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

namespace {

// Waits for the given poll events, or for abortFd to become readable (then ECANCELED);
// returns 1 ready, 0 time-out, -1 error (errno set).
int waitFor(int fd, short events, int timeoutMs, int abortFd) {
    pollfd p[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
    for (;;) {
        int r = ::poll(p, abortFd >= 0 ? 2 : 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        // The abort is looked at before the socket, so it wins when both are ready. Any event
        // counts, a hang-up on the abort descriptor included.
        if (abortFd >= 0 && p[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
        // Ready may also mean an error or hang-up on the socket; the caller's next socket call
        // brings out which.
        return 1;
    }
}

}  // namespace

// waitFor until the deadline, with the error texts set: "timeout" (and timedOut) or the system's text.
bool LoopbackSocket::waitReady(short events, std::chrono::steady_clock::time_point deadline, std::string& error,
                               bool& timedOut) {
    int r = waitFor(fd_, events, msLeft(deadline), abortFd_);
    if (r > 0) return true;
    timedOut = r == 0;
    error = r == 0 ? "timeout" : std::strerror(errno);
    return false;
}

LoopbackSocket::~LoopbackSocket() { close(); }

void LoopbackSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LoopbackSocket::connect(uint16_t port, int timeoutMs, std::string& error, bool& timedOut) {
    timedOut = false;
    // Drops an earlier connection, so one object can connect repeatedly.
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    // An interrupted connect carries on in the background, just like one in progress, so both go
    // on to the wait.
    if (errno != EINPROGRESS && errno != EINTR) {
        error = std::strerror(errno);
        close();
        return false;
    }
    int r = waitFor(fd_, POLLOUT, timeoutMs, abortFd_);
    if (r == 0) {
        timedOut = true;
        error = "timeout";
        close();
        return false;
    }
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
    // otherwise the error number. After a failed or aborted wait errno takes its place.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (r < 0) soErr = errno;
    else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) {
        error = std::strerror(soErr);
        close();
        return false;
    }
    return true;
}

bool LoopbackSocket::sendAll(const void* data, size_t size, int timeoutMs, std::string& error,
                             bool& timedOut) {
    timedOut = false;
    // The deadline is fixed once, so partial sends share one time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(POLLOUT, deadline, error, timedOut)) return false;
            continue;
        }
        error = n == 0 ? "connection closed" : std::strerror(errno);
        return false;
    }
    return true;
}

bool LoopbackSocket::recvExact(void* data, size_t size, int timeoutMs, std::string& error,
                               bool& timedOut) {
    timedOut = false;
    // One bound for the whole read: a peer that trickles bytes does not restart it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char* p = static_cast<char*>(data);
    // A size of 0 succeeds at once without touching the socket.
    while (size > 0) {
        ssize_t n = ::recv(fd_, p, size, 0);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0) {
            error = "connection closed";
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitReady(POLLIN, deadline, error, timedOut)) return false;
            continue;
        }
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace printing

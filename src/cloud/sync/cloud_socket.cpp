/*
 * Keeps one TCP connection to the notification server on a background thread and turns its
 * messages into a sync request flag. start() stores a JSON hello and raises running_; the thread
 * then connects, sends the hello and reads NUL-terminated messages until the connection ends or
 * stop() is called. While running_ stays set, each ended attempt is followed by a wait and another
 * attempt. Callers and thread share the atomic flags, the hello under helloLock_, and two wake-up
 * paths: an event descriptor for poll and a condition variable for the waits.
 */
#include "cloud/sync/cloud_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

#include "cloud/cloud_service.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"
#include "platform/log.h"

namespace {
constexpr int kConnectTimeoutMs = 15000;

// Printable text for the log: other bytes as \xNN.
std::string escapeForLog(const char* s, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The backslash is escaped too, so a literal "\x0A" in a message cannot be mistaken for an
        // escaped byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            // High half first: byte 0x1F gives 1 and 15, so "\x1F".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}
}  // namespace

CloudSocket::CloudSocket(CloudService* service) : service_(service) {
    // Created before the thread, which reads wakeFd_ without a lock.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

CloudSocket::~CloudSocket() {
    // Cleared before stop(), so that a thread woken by it sees the end and leaves run().
    alive_ = false;
    stop();
    {
        // Taking the lock, even for nothing, means the thread is either before its check of the
        // flags or already waiting. Without it the notify could fall between the two and be lost,
        // and join() would hang.
        std::lock_guard<std::mutex> lock(wakeLock_);
    }
    // Needed besides stop(), which returns early without notifying when the socket was not
    // running.
    wakeSignal_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void CloudSocket::start(const std::string& userId, const std::string& email) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("connection_type");
    w.Int(2);
    w.Key("user_id");
    w.String(userId.c_str());
    w.Key("client_hash");
    std::string hash = service_ ? service_->deviceHash() : std::string();
    w.String(hash.c_str());
    w.EndObject();
    {
        // The hello is stored before running_ is raised, so the woken thread cannot connect with
        // an old one. On a live connection it is used only at the next connect.
        std::lock_guard<std::mutex> lock(helloLock_);
        hello_.assign(buf.GetString(), buf.GetSize());
        email_ = email;
    }
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
        running_ = true;
    }
    wakeSignal_.notify_all();
}

void CloudSocket::stop() {
    // Only the call that turns running_ off does the waking; repeated calls do nothing.
    if (!running_.exchange(false)) return;
    uint64_t one = 1;
    // Wakes the thread out of poll; the notify below covers it when it sleeps on the condition
    // variable instead.
    if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
    }
    wakeSignal_.notify_all();
}

void CloudSocket::run() {
    platform::prepareThreadForCrashes();
    while (alive_) {
        {
            std::unique_lock<std::mutex> lock(wakeLock_);
            wakeSignal_.wait(lock, [this] { return running_.load() || !alive_.load(); });
        }
        while (running_ && alive_) {
            uint64_t drain = 0;
            // A stop() during the retry wait leaves the event set, which would end the next
            // connection at once. Reading resets it, and the next non-blocking read fails and ends
            // the loop.
            while (wakeFd_ >= 0 && read(wakeFd_, &drain, sizeof drain) > 0) {
            }
            connectOnce();
            if (!running_ || !alive_) break;
            std::unique_lock<std::mutex> lock(wakeLock_);
            // Failed and dropped connections alike wait kRetryMs; stop() or destruction cuts it
            // short.
            platform::clock().waitUntil(wakeSignal_, lock, platform::clock().now() + kRetryMs,
                                        [this] { return !running_.load() || !alive_.load(); });
        }
    }
}

// A message may span several calls: "syn" then "c\0" still yields "sync", as messageLength_
// persists between them. Bytes past the 60th are dropped, which leaves index 60 for the
// terminator.
void CloudSocket::feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            message_[messageLength_] = '\0';
            handleMessage();
            messageLength_ = 0;
        } else if (messageLength_ < 60) {
            message_[messageLength_++] = data[i];
        }
    }
}

void CloudSocket::handleMessage() {
    // Matches a prefix, so "sync1" counts too. The length test keeps bytes left from an earlier
    // message out of the comparison.
    if (messageLength_ >= 4 && std::memcmp(message_, "sync", 4) == 0) {
        logInfo("[CloudSocket] sync message received");
        syncRequested_ = true;
    } else {
        logInfo("[CloudSocket] message received: %s", escapeForLog(message_, messageLength_).c_str());
    }
}

void CloudSocket::connectOnce() {
    connectFailed_ = false;
    CloudServerAddress address;
    if (!service_ || !service_->fetchApiSettings(address)) return;
    std::string hello, email;
    {
        // Copied so that the lock is not held during network calls, where start() would block on
        // it.
        std::lock_guard<std::mutex> lock(helloLock_);
        hello = hello_;
        email = email_;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        connectFailed_ = true;
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The host is used as it stands, so it must already be in network byte order; the port is in
    // host order.
    sa.sin_addr.s_addr = address.host;
    sa.sin_port = htons(address.port);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        // A timeout or a wake-up by stop() leaves rc at -1.
        rc = poll(p, 2, kConnectTimeoutMs) == 1 && (p[0].revents & POLLOUT) ? 0 : -1;
        int err = 0;
        socklen_t len = sizeof err;
        // Writable only means the connect has finished; SO_ERROR tells whether it succeeded.
        if (rc == 0 && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) {
            errno = err;
            rc = -1;
        }
    }
    if (rc != 0) {
        // Saved first because close() may overwrite errno.
        const int err = errno;
        close(fd);
        connectFailed_ = true;
        if (running_) logError("[CloudSocket] %s: %s", "cannot connect", strerror(err));
        return;
    }
    logInfo("[CloudSocket] connected: %s", email.c_str());
    size_t sent = 0;
    while (sent < hello.size() && running_) {
        // send() may take only part: of 80 bytes it may accept 50, and the next round sends 30
        // from offset 50. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
        ssize_t n = send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
            if (poll(p, 2, kConnectTimeoutMs) > 0 && (p[0].revents & POLLOUT)) continue;
        }
        break;
    }
    if (sent < hello.size()) {
        if (running_) logError("[CloudSocket] %s: %s", "error", "cannot send the hello");
        close(fd);
        return;
    }
    // Drops a partial message left by the previous connection.
    messageLength_ = 0;
    char buf[512];
    while (running_) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Waits without limit, so an idle connection is left only through the wake event.
        int pr = poll(p, 2, -1);
        if (pr < 0 && errno == EINTR) continue;
        if (!running_ || (p[1].revents & POLLIN)) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            if (running_) logError("[CloudSocket] %s: %s", "error", n == 0 ? "connection closed" : strerror(errno));
            break;
        }
        feed(buf, static_cast<size_t>(n));
    }
    close(fd);
}

// Serves arbitrary bytes as the reply frame of one link exchange over loopback, then feeds
// the reply text to the status poll's apply step.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log.h"
#include "printing/printer_link.h"
#include "printing/printer_manager.h"

namespace {

// A loopback peer that answers each connection with the current bytes, then closes.
class ReplyPeer {
public:
    ReplyPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) std::abort();
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    uint16_t port() const { return port_; }
    void set(std::string bytes) {
        std::lock_guard<std::mutex> lock(m_);
        bytes_ = std::move(bytes);
    }

private:
    void serve() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            char buf[4096];
            pollfd p{c, POLLIN, 0};
            // Read the request (it is small), then answer.
            if (::poll(&p, 1, 1000) > 0) (void)!::recv(c, buf, sizeof buf, 0);
            std::string out;
            {
                std::lock_guard<std::mutex> lock(m_);
                out = bytes_;
            }
            size_t off = 0;
            while (off < out.size()) {
                ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::mutex m_;
    std::string bytes_;
};

}  // namespace

int kvqFuzzLinkReply(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    static ReplyPeer peer;
    static printing::PrinterManager* manager = [] {
        printing::PrinterManagerOptions o;
        o.port = peer.port();
        o.dataRoot = "/nonexistent/kvq-fuzz";
        o.resourceDir = "/nonexistent/kvq-fuzz";
        o.linkServicePath = "/nonexistent/kvq-fuzz/GQTR";
        o.startPollTimer = false;
        return new printing::PrinterManager(o);
    }();
    peer.set(std::string(reinterpret_cast<const char*>(data), size));
    printing::QTRLink link(peer.port(), 1000, 200);
    printing::QTRLinkesponce r = link.exchange(printing::QTRLinkCommand{"kelmprops", "", "", ""});
    if (r.reply.size() > static_cast<size_t>(printing::kMaxReplyLength)) std::abort();
    // The body itself also goes straight to the apply step, so short inputs reach it too.
    manager->applyStatusReply(r.reply);
    manager->applyStatusReply(std::string(reinterpret_cast<const char*>(data), size));
    auto keys = manager->printerNames();
    for (const auto& key : keys) (void)manager->getPrinter(key);
    // Every new identifier adds a printer; keep the long-lived manager small.
    if (keys.size() > 64)
        for (const auto& key : keys) manager->eraseByKey(key);
    return 0;
}

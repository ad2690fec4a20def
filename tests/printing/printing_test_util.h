#pragma once
// Shared fixtures of the printing tests: the in-process simulated service and bounded waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"
#include "gqtr_server.h"
#include "printing/printer_link.h"

namespace printing_test {

// Waits (yielding, never sleeping) until cond holds or the bound passes.
inline bool waitUntil(const std::function<bool()>& cond, int boundMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// The simulated service on an ephemeral port, with test control of time and faults.
class Service {
public:
    explicit Service(std::vector<std::string> printers = {"A1"}) {
        gqtr::SimOptions o;
        o.port = 0;
        o.control = true;
        o.printers = std::move(printers);
        server = std::make_unique<gqtr::Server>(o);
        std::string err;
        ok = server->listen(err);
        if (ok) server->startThread();
    }
    ~Service() { server->stop(); }
    uint16_t port() const { return server->port(); }
    printing::QTRLink link(int replyTimeoutMs = 5000) const { return printing::QTRLink(port(), 2000, replyTimeoutMs); }
    // Sends one command through the real link.
    printing::QTRLinkesponce send(const std::string& command, const std::string& data = "",
                                  const std::string& kelmid = "", const std::string& jobuuid = "") const {
        return link().exchange(printing::QTRLinkCommand{command, jobuuid, data, kelmid});
    }
    // Boots the printers to "ready".
    void boot() { server->advance(3.0); }

    std::unique_ptr<gqtr::Server> server;
    bool ok = false;
};

// A port with nothing listening on it (bound, then released).
inline uint16_t freePort() { return freeLoopbackPort(); }

}  // namespace printing_test

#pragma once
// Small loopback TCP client for the printer link: every connect, send and receive
// is bounded by a time-out, and a reply is read until it is complete however TCP splits it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace printing {

class LoopbackSocket {
public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Connects to 127.0.0.1:port. On failure returns false and sets error to the system's text
    // ("timeout" when the bound was hit).
    bool connect(uint16_t port, int timeoutMs, std::string& error, bool& timedOut);
    // Sends all bytes (no SIGPIPE). Returns false with the error text on failure or time-out.
    bool sendAll(const void* data, size_t size, int timeoutMs, std::string& error, bool& timedOut);
    // Reads exactly size bytes, each wait bounded by timeoutMs. A peer that closes early is
    // an error ("connection closed").
    bool recvExact(void* data, size_t size, int timeoutMs, std::string& error, bool& timedOut);
    void close();

private:
    int fd_ = -1;
};

}  // namespace printing

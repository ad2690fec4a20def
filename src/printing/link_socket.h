#pragma once
// Small loopback TCP client for the printer link: every connect, send and receive
// is bounded by a time-out, and a reply is read until it is complete however TCP splits it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace printing {

// Milliseconds left until deadline (0 once passed).
int msLeft(std::chrono::steady_clock::time_point deadline);

class LoopbackSocket {
public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Connects to 127.0.0.1:port. On failure returns false and sets error to the system's text
    // ("timeout" when the bound was hit).
    bool connect(uint16_t port, int timeoutMs, std::string& error, bool& timedOut);
    // Sends all bytes (no SIGPIPE) within timeoutMs. Returns false with the error text on failure or time-out.
    bool sendAll(const void* data, size_t size, int timeoutMs, std::string& error, bool& timedOut);
    // Reads exactly size bytes within timeoutMs in all. A peer that closes early is an error
    // ("connection closed").
    bool recvExact(void* data, size_t size, int timeoutMs, std::string& error, bool& timedOut);
    void close();
    // Every wait also ends, as an error, once abortFd becomes readable (-1: none).
    void setAbortFd(int abortFd) { abortFd_ = abortFd; }

private:
    bool waitReady(short events, std::chrono::steady_clock::time_point deadline, std::string& error, bool& timedOut);
    int fd_ = -1;
    int abortFd_ = -1;
};

}  // namespace printing

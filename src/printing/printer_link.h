#pragma once
// Printer link: one framed JSON request and reply per TCP connection to the local
// link service, and the numbered queue that runs each exchange on a worker.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace printing {

constexpr uint16_t kDefaultLinkPort = 53151;
// Replies declaring more than this are refused before anything is allocated.
constexpr int32_t kMaxReplyLength = 16 * 1024 * 1024;

struct QTRLinkCommand {
    std::string command;
    std::string jobuuid;
    std::string data;
    std::string kelmid;
};

struct QTRLinkesponce {
    std::string command;
    std::string jobuuid;
    std::string data;
    std::string reply;
    std::string error;
};

// The compact JSON body and the whole request frame (magic, big-endian length, body).
std::string linkRequestBody(const QTRLinkCommand& cmd);
std::string linkRequestFrame(const QTRLinkCommand& cmd);

class QTRLink {
public:
    explicit QTRLink(uint16_t port = kDefaultLinkPort, int connectTimeoutMs = 2000,
                     int replyTimeoutMs = 5000)
        : port_(port), connectTimeoutMs_(connectTimeoutMs), replyTimeoutMs_(replyTimeoutMs) {}

    // One complete exchange, blocking but bounded by the time-outs (the reply's for sending and
    // reading it all); abortFd readable ends it at once as failed. Never throws.
    QTRLinkesponce exchange(const QTRLinkCommand& cmd, int abortFd = -1) const;
    QTRLinkesponce exchangeSync(const QTRLinkCommand& cmd) const { return exchange(cmd); }

    uint16_t port() const { return port_; }

private:
    uint16_t port_;
    int connectTimeoutMs_;
    int replyTimeoutMs_;
};

// Runs every request on a worker and keeps its reply under a number until taken.
// Numbers are never reused; slot 0 belongs to the status poll. Taken entries are freed,
// and finished replies nobody took within a minute are dropped.
class QTRLinkQueue {
public:
    explicit QTRLinkQueue(QTRLink link = QTRLink());
    ~QTRLinkQueue();  // ends the exchanges still running and waits for their workers to return
    QTRLinkQueue(const QTRLinkQueue&) = delete;
    QTRLinkQueue& operator=(const QTRLinkQueue&) = delete;

    int push(const QTRLinkCommand& cmd);
    int replace(const QTRLinkCommand& cmd, int slot);
    // Waits (outside the queue lock) for the slot's exchange and frees the slot. A freed,
    // dropped or unknown slot gives the preset reply "{}".
    QTRLinkesponce take(int slot);
    // True when the slot holds a finished exchange.
    bool isReady(int slot) const;
    bool holds(int slot) const;
    // Blocks (outside the queue lock) until the slot's exchange has ended; leaves the reply.
    void waitFor(int slot) const;
    size_t storedSlots() const;
    const QTRLink& link() const { return link_; }

    static constexpr uint64_t kUntakenLifetimeMs = 60000;

private:
    struct Pending;
    struct Workers;
    std::shared_ptr<Pending> start(const QTRLinkCommand& cmd);
    void pruneLocked();

    QTRLink link_;
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<Pending>> slots_;
    int nextId_ = 0;
    uint64_t lastPruneMs_ = 0;
    std::shared_ptr<Workers> workers_;
};

}  // namespace printing

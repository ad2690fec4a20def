/*
 * Turns a command into one framed JSON request, sends it over a fresh loopback connection and
 * brings back the reply, or an error text in place of an exception for a failed step. The queue
 * runs each such exchange on a detached thread and files its shared result under a number. The
 * worker fills that result and signals it, while callers poll for it, wait on it or take it. The
 * map lock guards the numbers, each result has a lock of its own, and a separate count of running
 * workers lets destruction wait for them.
 */
#include "printing/printer_link.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/json_parse.h"
#include "platform/clock.h"
#include "platform/crash_handler.h"
#include "printing/link_socket.h"

namespace printing {

// Empty optional fields leave out their key, while "command" is written even when empty. A command
// "kelmstop" with kelmid "42" and nothing else gives {"command":"kelmstop","kelmid":"42"}.
std::string linkRequestBody(const QTRLinkCommand& cmd) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    // Each field counts up to its first NUL.
    auto member = [&w](const char* key, const std::string& value, bool always) {
        std::string v(value.c_str());
        if (v.empty() && !always) return;
        w.Key(key);
        w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    };
    w.StartObject();
    member("command", cmd.command, true);
    member("data", cmd.data, false);
    member("jobuuid", cmd.jobuuid, false);
    member("kelmid", cmd.kelmid, false);
    w.EndObject();
    return std::string(sb.GetString(), sb.GetSize());
}

std::string linkRequestFrame(const QTRLinkCommand& cmd) {
    std::string body = linkRequestBody(cmd);
    uint32_t n = static_cast<uint32_t>(body.size());
    // The length goes out highest byte first and counts the body alone, not these eight bytes: a
    // body of 258 bytes is announced as 00 00 01 02.
    std::string frame = {'\x39', '\x41', '\x3A', '\x6F', static_cast<char>(n >> 24),
                         static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    frame += body;
    return frame;
}

QTRLinkesponce QTRLink::exchange(const QTRLinkCommand& cmd, int abortFd) const {
    QTRLinkesponce r;
    // The request's own fields are copied into the result first, so a failed exchange still tells
    // its caller which command and job it belonged to.
    r.command = cmd.command;
    r.jobuuid = cmd.jobuuid;
    r.data = cmd.data;
    // Without a command nothing is sent, and the result comes back with both reply and error
    // empty.
    if (cmd.command.empty()) return r;
    std::string frame = linkRequestFrame(cmd);

    LoopbackSocket sock;
    sock.setAbortFd(abortFd);
    std::string err;
    bool timedOut = false;
    auto fail = [&](const char* prefix, const char* step) {
        // These texts are more than log output: PrinterManager's reachedService matches their
        // beginnings to decide whether a request got to the service. A timed-out connect reads
        // "E:timeout: connect"; changing a prefix or step name here means changing it there too.
        r.error = timedOut ? std::string("E:timeout: ") + step : prefix + err;
        return r;
    };
    if (!sock.connect(port_, connectTimeoutMs_, err, timedOut)) return fail("SDLNet_TCP_Open: ", "connect");
    // One bound for sending the request and reading the whole reply: a service that answers a
    // byte at a time fails the exchange like one that does not answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
    if (!sock.sendAll(frame.data(), frame.size(), msLeft(deadline), err, timedOut))
        return fail("SDLNet_TCP_Send: ", "send");
    unsigned char head[4];
    if (!sock.recvExact(head, 4, msLeft(deadline), err, timedOut))
        return fail("E:recv failed magic: ", "recv magic");
    if (!sock.recvExact(head, 4, msLeft(deadline), err, timedOut))
        return fail("E:recv failed len: ", "recv len");
    // The bytes are joined unsigned and only then read as signed, so 00 00 01 02 gives 258, while
    // a first byte of 80 or more gives a negative length, refused below.
    int32_t n = static_cast<int32_t>((uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                                     (uint32_t(head[2]) << 8) | uint32_t(head[3]));
    if (n < 0 || n > kMaxReplyLength) {
        r.error = "E:recv failed len: " + std::to_string(n);
        return r;
    }
    std::string body(static_cast<size_t>(n), '\0');
    if (n > 0 && !sock.recvExact(body.data(), body.size(), msLeft(deadline), err, timedOut))
        return fail("E:recv failed msg: ", "recv msg");
    sock.close();
    r.reply = std::move(body);
    rapidjson::Document doc;
    // A reply that does not parse is still handed over in full; only the error marks it.
    if (!platform::parseJson(doc, r.reply)) r.error = "E: Reponce pass error";
    return r;
}

// One exchange's result, filled by its worker.
struct QTRLinkQueue::Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    uint64_t doneAtMs = 0;
    QTRLinkesponce reply;
};

// Counts running workers so the queue's destruction can wait for them.
// Its pipe's write end, once written, ends every exchange still waiting on the service.
struct QTRLinkQueue::Workers {
    Workers() {
        // Without a pipe both ends stay -1: exchanges then run with no abort descriptor, and
        // destruction waits until they end by themselves or time out.
        if (::pipe2(abort, O_CLOEXEC) != 0) abort[0] = abort[1] = -1;
    }
    ~Workers() {
        for (int fd : abort)
            if (fd >= 0) ::close(fd);
    }
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    int abort[2] = {-1, -1};
};

QTRLinkQueue::QTRLinkQueue(QTRLink link) : link_(link), workers_(std::make_shared<Workers>()) {
    lastPruneMs_ = platform::clock().now();
    QTRLinkCommand first;
    first.command = "kelmprops";
    // This first push takes number 0, the slot the status poll later refills through replace, so
    // ordinary requests are numbered from 1.
    push(first);
}

QTRLinkQueue::~QTRLinkQueue() {
    // Exit never waits for the service: the exchanges still running end now, as failed.
    if (workers_->abort[1] >= 0) {
        const char byte = 1;
        while (::write(workers_->abort[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    std::unique_lock<std::mutex> lock(workers_->m);
    workers_->cv.wait(lock, [this] { return workers_->running == 0; });
}

std::shared_ptr<QTRLinkQueue::Pending> QTRLinkQueue::start(const QTRLinkCommand& cmd) {
    auto pending = std::make_shared<Pending>();
    // The worker holds its own reference to the counter, because the queue may be gone as soon as
    // the count reaches zero, while the worker is still notifying.
    auto workers = workers_;
    {
        std::lock_guard<std::mutex> lock(workers->m);
        // Counted before the thread exists, so destruction cannot see zero while a worker is about
        // to start.
        ++workers->running;
    }
    QTRLink link = link_;
    try {
        std::thread([pending, workers, link, cmd] {
            platform::prepareThreadForCrashes();
            QTRLinkesponce r = link.exchange(cmd, workers->abort[0]);
            {
                std::lock_guard<std::mutex> lock(pending->m);
                pending->reply = std::move(r);
                pending->doneAtMs = platform::clock().now();
                pending->done = true;
            }
            pending->cv.notify_all();
            std::lock_guard<std::mutex> lock(workers->m);
            --workers->running;
            workers->cv.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        // No thread: the request fails like a connection that could not be made.
        {
            std::lock_guard<std::mutex> lock(pending->m);
            pending->reply.command = cmd.command;
            pending->reply.jobuuid = cmd.jobuuid;
            pending->reply.data = cmd.data;
            pending->reply.error = std::string("SDLNet_TCP_Open: ") + e.what();
            pending->doneAtMs = platform::clock().now();
            pending->done = true;
        }
        std::lock_guard<std::mutex> lock(workers->m);
        // Takes back the count raised above, since no worker will do it; otherwise destruction
        // would wait forever.
        --workers->running;
        workers->cv.notify_all();
    }
    return pending;
}

void QTRLinkQueue::pruneLocked() {
    uint64_t now = platform::clock().now();
    // Called with mutex_ held. The map is walked at most once a second, however fast requests are
    // pushed.
    if (now - lastPruneMs_ < 1000) return;
    lastPruneMs_ = now;
    for (auto it = slots_.begin(); it != slots_.end();) {
        Pending& p = *it->second;
        bool drop = false;
        {
            std::lock_guard<std::mutex> lock(p.m);
            drop = p.done && now - p.doneAtMs > kUntakenLifetimeMs;
        }
        // The result's lock has ended with the block above, as erasing may destroy the result
        // together with its mutex.
        it = drop ? slots_.erase(it) : std::next(it);
    }
}

int QTRLinkQueue::push(const QTRLinkCommand& cmd) {
    auto pending = start(cmd);
    std::lock_guard<std::mutex> lock(mutex_);
    pruneLocked();
    int id = nextId_++;
    slots_[id] = std::move(pending);
    return id;
}

int QTRLinkQueue::replace(const QTRLinkCommand& cmd, int slot) {
    auto pending = start(cmd);
    std::shared_ptr<Pending> old;  // released outside the lock; never waits for its worker
    std::lock_guard<std::mutex> lock(mutex_);
    // Creates the entry when the slot was already taken, which is the usual case for the poll. A
    // displaced exchange runs on unseen and still counts as a running worker.
    auto& entry = slots_[slot];
    old = std::move(entry);
    entry = std::move(pending);
    // Keeps later numbers clear of a slot chosen by the caller: filling slot 7 while the next
    // number is 3 makes the next push return 8.
    if (slot >= nextId_) nextId_ = slot + 1;
    return slot;
}

QTRLinkesponce QTRLinkQueue::take(int slot) {
    QTRLinkesponce preset;
    preset.reply = "{}";
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = slots_.find(slot);
        if (it == slots_.end()) return preset;
        pending = std::move(it->second);
        // The slot is freed before the wait, so a second take of the same number gets the preset
        // at once, and holds turns false even while the exchange runs.
        slots_.erase(it);
    }
    std::unique_lock<std::mutex> lock(pending->m);
    pending->cv.wait(lock, [&] { return pending->done; });
    return std::move(pending->reply);
}

bool QTRLinkQueue::isReady(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(slot);
    if (it == slots_.end()) return false;
    // Locks nest in this order, map first and result second, as in pruneLocked; workers take no
    // map lock, so they cannot block against it.
    std::lock_guard<std::mutex> plock(it->second->m);
    return it->second->done;
}

void QTRLinkQueue::waitFor(int slot) const {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = slots_.find(slot);
        if (it == slots_.end()) return;
        // A reference of its own keeps the result alive if the slot is taken, replaced or pruned
        // during the wait.
        pending = it->second;
    }
    std::unique_lock<std::mutex> lock(pending->m);
    pending->cv.wait(lock, [&] { return pending->done; });
}

bool QTRLinkQueue::holds(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.count(slot) != 0;
}

size_t QTRLinkQueue::storedSlots() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

}  // namespace printing

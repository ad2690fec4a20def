#pragma once
// Single-instance hand-over over a Unix stream socket in a private per-user folder. A second
// copy sends one frame ("Open", a 32-bit little-endian length, the text and its NUL) and waits
// for a one-byte answer; the running copy accepts only peers of the same user.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

constexpr uint32_t kHandOverTag = 0x6E65704F;  // "Open" in memory order
constexpr size_t kHandOverMaxBytes = 64 * 1024;

enum class HandOverResult { Taken, Rejected, NoReceiver, TimedOut };

// The running copy's side of a received hand-over.
class HandOverTarget {
public:
    virtual ~HandOverTarget() = default;
    // True when the document opened.
    virtual bool openDocument(const std::string& path, bool addToRecent, const std::string* importHint) = 0;
    virtual void restoreOrRaise() = 0;
    virtual void setNeedsLayout() = 0;
};

// The socket path: $XDG_RUNTIME_DIR/korvanelle3d/instance.sock (folder made 0700), else a
// per-user folder under TMPDIR whose owner and mode are checked. Empty when neither is usable.
std::string handOverSocketPath();

// Encodes the frame for a text; empty when the text is over the limit.
std::string encodeHandOverFrame(const std::string& text);
// Decodes one frame: the data bytes (text and NUL) when the tag, the length and the bytes are
// complete and valid; nothing otherwise.
std::optional<std::string> decodeHandOverFrame(const std::string& bytes);

// Steps 1-5 of taking a hand-over: data is cbData bytes (the text and its NUL).
bool onCopyDataMessage(uint32_t tag, const std::string& data, HandOverTarget& target);

// Sends the text to a running copy; waits at most timeoutMs for its answer.
HandOverResult sendHandOver(const std::string& socketPath, const std::string& text, int timeoutMs = 3000);

// The running copy's listener. bind() makes this process the receiver (a stale socket is
// replaced); false when another copy answers on it. Accepted frames are queued; the UI thread
// takes them with poll(), which hands each to onCopyDataMessage and answers the sender.
class HandOverReceiver {
public:
    HandOverReceiver() = default;
    ~HandOverReceiver();
    HandOverReceiver(const HandOverReceiver&) = delete;
    HandOverReceiver& operator=(const HandOverReceiver&) = delete;

    bool bind(const std::string& socketPath);
    // Starts accepting (connections made before wait in the backlog).
    void start();
    // On the UI thread: handles every frame received so far. Returns how many.
    int poll(HandOverTarget* target);
    void stop();

private:
    struct Pending {
        std::string data;
        std::promise<bool> taken;
    };
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Pending>> pending_;
};

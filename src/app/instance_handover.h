#pragma once
// Single-instance hand-over over a Unix stream socket in a private per-user folder. A second
// copy sends one frame ("Open", a 32-bit little-endian length, the text and its NUL); the running
// copy (which accepts only peers of the same user) answers 'A' as soon as it has read the frame,
// then 'T' once the document opened, 'W' when it opened in an import wizard (which imports it
// once answered) or 'R' when it did not. The sender keeps the connection
// until that answer, however long the running copy is busy (a start-up question can wait on the
// user): a copy that ends before opening the document closes the connection unanswered, and the
// sender then runs on as the program and opens it itself. So a handed document is never left
// with a copy that no longer runs.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

constexpr uint32_t kHandOverTag = 0x6E65704F;  // "Open" in memory order
constexpr size_t kHandOverMaxBytes = 64 * 1024;
// How long a sender waits for the running copy to take its frame, and how long that copy waits
// for a connected peer's frame. Both sides answer from threads of their own, not from the UI, so
// only a copy that gets no time at all (a loaded machine) or one that is stuck takes longer.
constexpr int kHandOverAckMs = 30000;
constexpr int kHandOverReadMs = 10000;

// Taken: opened by the running copy. InWizard: opened in the running copy's import wizard, which
// imports it once its user answers it. Rejected: the running copy could not open it. NoReceiver:
// no copy runs, or the one that took the document ended before opening it. TimedOut: a copy holds
// the socket but does not take the document (it is stuck).
enum class HandOverResult { Taken, InWizard, Rejected, NoReceiver, TimedOut };

// Why a handed document was not opened before any reader saw it.
enum class HandOverRefusal {
    Unreadable,   // the sender found no file it could name at the path (the errno it met goes along)
    NotTheSame,   // the path names another file here (a path of the sender's own: its standard input,
                  // /proc/self, a folder only its mount namespace shows)
};

// The running copy's side of a received hand-over.
class HandOverTarget {
public:
    virtual ~HandOverTarget() = default;
    // True when the document opened.
    virtual bool openDocument(const std::string& path, bool addToRecent, const std::string* importHint) = 0;
    // Says in the window why the document named by path was not opened; error is the system's
    // reason for Unreadable (ENOENT from builds that sent none).
    virtual void refuseDocument(const std::string& path, HandOverRefusal why, int error) = 0;
    // False while a document could not open without dropping another (an import wizard waits for
    // its answer about the file it holds): handed documents then wait in the queue, in order.
    virtual bool takesDocuments() const { return true; }

    virtual void restoreOrRaise() = 0;
    virtual void setNeedsLayout() = 0;
};

// The socket path: $XDG_RUNTIME_DIR/korvanelle3d/instance.sock (folder made 0700), else a
// per-user folder under TMPDIR whose owner and mode are checked. Empty when neither is usable.
std::string handOverSocketPath();

// The text handed over for an import hint and a document path. A path names a file as this
// process sees it, and a running copy may see another file there (this process's standard input,
// /proc/self, a folder of its own mount namespace): so a path goes with the file it names here,
// its device and inode ("errno:N" when the sender cannot name a file there: the system's reason,
// ENOENT, ELOOP, EACCES...), and the path it resolves to without links.
// The fields are parted by NULs, which no argument or path can hold: hint, path, "device:inode",
// resolved path. Without a path the text is the hint and "|" (or "|" alone when the hint holds a
// bar: a hint means nothing without a document). Older builds sent "hint|path", or the two parted
// by one NUL; a text of either form is still read, and opens unchecked.
std::string handOverTextFor(const std::string& importHint, const std::string& documentPath);

// A received text's fields: the hint and path always; checked when the sender said which file it
// meant (fileId empty when it found none).
struct HandOverFields {
    std::string hint;  // empty: none
    std::string documentPath;
    bool checked = false;
    std::string fileId;  // "device:inode", or "errno:N" (empty from older builds) when none
    std::string resolvedPath;
};
// The fields of a text (without its terminating NUL); nothing when it is malformed.
std::optional<HandOverFields> readHandOverText(const std::string& text);

// Encodes the frame for a text; empty when the text is over the limit.
std::string encodeHandOverFrame(const std::string& text);
// Decodes one frame: the data bytes (text and NUL) when the tag, the length and the bytes are
// complete and valid; nothing otherwise.
std::optional<std::string> decodeHandOverFrame(const std::string& bytes);

// Steps 1-5 of taking a hand-over: data is cbData bytes (the text and its NUL). A text without
// an inner NUL is split at its bars (what older builds send); one with a single inner NUL is the
// hint and a non-empty path. False for a malformed message; opened tells whether the named
// document opened (true when none was named).
bool onCopyDataMessage(uint32_t tag, const std::string& data, HandOverTarget& target, bool* opened = nullptr);

// Called every reportMs while a copy that took the document has not yet opened it; waitedMs is
// the time since it took it.
using HandOverWaiting = std::function<void(int waitedMs)>;

// Sends the text to a running copy: waits at most ackMs for it to take the frame, then for the
// result of the open for as long as that copy holds the connection.
HandOverResult sendHandOver(const std::string& socketPath, const std::string& text, int ackMs = kHandOverAckMs,
                            const HandOverWaiting& waiting = {}, int reportMs = 5000);

// The running copy's listener. bind() makes this process the receiver (a stale socket is
// replaced); false when another copy answers on it (ownedByAnother) or the socket cannot be
// made. Each connection is read on a thread of its own, so a peer that sends nothing delays no
// other (past 16 readers, later peers wait in the listen queue: none is refused); a complete
// frame is acknowledged at once and queued (and logged) with its connection only when the
// acknowledgement reached a sender still waiting for it. The UI thread takes
// them with poll(), which hands each to onCopyDataMessage and answers the sender with the open's
// result.
class HandOverReceiver {
public:
    HandOverReceiver() = default;
    ~HandOverReceiver();
    HandOverReceiver(const HandOverReceiver&) = delete;
    HandOverReceiver& operator=(const HandOverReceiver&) = delete;

    bool bind(const std::string& socketPath);
    bool ownedByAnother() const { return ownedByAnother_; }
    // Starts accepting (connections made before wait in the backlog).
    void start();
    // On the UI thread: handles the frames received so far, in order, while the target takes
    // documents (the rest wait for a later poll). Returns how many it handled.
    int poll(HandOverTarget* target);
    void stop();

private:
    struct Pending {
        std::string data;
        int fd = -1;  // the sender's connection, answered 'T' or 'R' once opened, closed unanswered at stop
    };
    void acceptLoop();
    // True when the connection went into the queue; otherwise it is the caller's to shut.
    bool serve(int fd);
    void reapWorkers(bool all);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::string path_;
    std::pair<dev_t, ino_t> socketFile_{};  // the socket file bind() made at path_
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::vector<Pending> pending_;
    bool ownedByAnother_ = false;
    // Connection threads and their sockets (shut down at stop so none waits on a silent peer).
    struct Worker {
        int fd;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
};

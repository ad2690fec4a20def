#pragma once
// A client that takes the X clipboard and never answers a request for it (a hung program), to
// show what a paste does to such an owner. Its own connection to the display in DISPLAY.
#include <memory>
#include <string>

class SilentClipboardOwner {
public:
    SilentClipboardOwner();  // takes the clipboard
    ~SilentClipboardOwner();
    SilentClipboardOwner(const SilentClipboardOwner&) = delete;
    SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;
    // Whether this client still owns the clipboard.
    bool owns();
    // Counts the requests for the clipboard and the notices of its loss received so far.
    void read();
    int requests = 0, clears = 0;

private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};

// A client that owns the clipboard and offers a text in one target only: it answers TARGETS and
// that target and refuses every other (xclip answers any target asked, whatever it lists).
class StrictClipboardOwner {
public:
    StrictClipboardOwner(const std::string& target, const std::string& bytes);
    ~StrictClipboardOwner();
    StrictClipboardOwner(const StrictClipboardOwner&) = delete;
    StrictClipboardOwner& operator=(const StrictClipboardOwner&) = delete;
    bool tookTheClipboard() const { return took_; }

private:
    struct Server;
    std::unique_ptr<Server> s_;
    bool took_ = false;
};

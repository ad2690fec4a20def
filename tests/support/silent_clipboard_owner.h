#pragma once
// A client that takes the X clipboard and never answers a request for it (a hung program), to
// show what a paste does to such an owner. Its own connection to the display in DISPLAY.
#include <memory>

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

/*
 * Plays two X clients that hold the CLIPBOARD selection, each with its own display connection and
 * a 1x1 window that is not mapped. One just counts the events sent to it, when read() is called,
 * so a requester gets no reply. The other hands its connection to a thread that answers requests
 * until the destructor stops it. Without a display both do nothing and report no ownership.
 */
#include "silent_clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <thread>

struct SilentClipboardOwner::Connection {
    Display* d = XOpenDisplay(nullptr);
    Window w = 0;
    Atom clipboard = 0;
};

SilentClipboardOwner::SilentClipboardOwner() : c_(std::make_unique<Connection>()) {
    if (!c_->d) return;
    c_->clipboard = XInternAtom(c_->d, "CLIPBOARD", False);
    c_->w = XCreateSimpleWindow(c_->d, DefaultRootWindow(c_->d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(c_->d, c_->clipboard, c_->w, CurrentTime);
    XSync(c_->d, False);
}

SilentClipboardOwner::~SilentClipboardOwner() {
    if (!c_->d) return;
    XDestroyWindow(c_->d, c_->w);
    XCloseDisplay(c_->d);
}

bool SilentClipboardOwner::owns() {
    if (!c_->d) return false;
    // False keeps the events this round trip brings in, so read() can still count them.
    XSync(c_->d, False);
    return XGetSelectionOwner(c_->d, c_->clipboard) == c_->w;
}

void SilentClipboardOwner::read() {
    while (c_->d && XPending(c_->d)) {
        XEvent ev;
        XNextEvent(c_->d, &ev);
        if (ev.type == SelectionRequest) ++requests;
        if (ev.type == SelectionClear) ++clears;
    }
}

struct StrictClipboardOwner::Server {
    Display* d = XOpenDisplay(nullptr);
    Window w = 0;
    Atom clipboard = 0, targets = 0, offered = 0;
    std::string bytes;
    std::atomic<bool> stop{false};
    std::thread thread;

    void answer(const XSelectionRequestEvent& r) {
        XSelectionEvent n{};
        n.type = SelectionNotify;
        n.display = r.display;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        // None tells the requestor it was refused; it stays so for a target other than the two
        // handled below.
        n.property = None;
        // Older clients may name no property; by the ICCCM convention the target then serves as
        // its name.
        const Atom property = r.property != None ? r.property : r.target;
        if (r.target == targets) {
            const Atom list[] = {targets, offered};
            // Format 32 means an array of C longs to Xlib, which Atom matches even where long has
            // 64 bits.
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            n.property = property;
        } else if (r.target == offered) {
            XChangeProperty(d, r.requestor, property, offered, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
            n.property = property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
        XFlush(d);
    }
    void serve() {
        while (!stop) {
            // Drained before poll, since Xlib may already have read events into its own queue, and
            // the socket no longer signals those.
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            // The 50 ms limit lets the loop notice stop even when no event comes.
            poll(&p, 1, 50);
        }
    }
};

StrictClipboardOwner::StrictClipboardOwner(const std::string& target, const std::string& bytes)
    : s_(std::make_unique<Server>()) {
    Server& s = *s_;
    if (!s.d) return;
    s.bytes = bytes;
    s.clipboard = XInternAtom(s.d, "CLIPBOARD", False);
    s.targets = XInternAtom(s.d, "TARGETS", False);
    s.offered = XInternAtom(s.d, target.c_str(), False);
    s.w = XCreateSimpleWindow(s.d, DefaultRootWindow(s.d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(s.d, s.clipboard, s.w, CurrentTime);
    XSync(s.d, False);
    took_ = XGetSelectionOwner(s.d, s.clipboard) == s.w;
    // The connection is the server thread's alone from here on.
    s.thread = std::thread([&s] { s.serve(); });
}

StrictClipboardOwner::~StrictClipboardOwner() {
    Server& s = *s_;
    if (!s.d) return;
    s.stop = true;
    // Joined before the display closes, as the thread uses it until serve() returns.
    if (s.thread.joinable()) s.thread.join();
    XDestroyWindow(s.d, s.w);
    XCloseDisplay(s.d);
}

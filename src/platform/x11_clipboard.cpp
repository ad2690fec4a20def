#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

#include "app/core/text.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    Display* d = XOpenDisplay(nullptr);
    Window w = 0;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (!d) return;
        if (w) XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
};

// The next event of `type` for window w; false when the time runs out first.
bool waitFor(Display* d, Window w, int type, XEvent& ev, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(d)) {
            XNextEvent(d, &ev);
            if (ev.type == type && ev.xany.window == w) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// Reads and deletes the property (the deletion asks an incremental sender for its next piece).
bool takeProperty(Display* d, Window w, Atom property, Atom& type, std::string& bytes) {
    bytes.clear();
    long offset = 0;  // in 32-bit units
    for (;;) {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, property, offset, 1L << 20, False, AnyPropertyType, &actual, &format, &items,
                               &after, &data) != Success)
            return false;
        type = actual;
        // Items of format 32 arrive as longs, whatever a long's size.
        const size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        if (data) {
            bytes.append(reinterpret_cast<const char*>(data), items * size);
            XFree(data);
        }
        if (after == 0) break;
        offset += static_cast<long>(items * static_cast<unsigned long>(format) / 32);
    }
    XDeleteProperty(d, w, property);
    XFlush(d);
    return true;
}

}  // namespace

unsigned long x11ClipboardOwner() {
    Connection c;
    return c.d ? XGetSelectionOwner(c.d, XInternAtom(c.d, "CLIPBOARD", False)) : 0;
}

bool readX11ClipboardText(std::string& out, int timeoutMs) {
    Connection c;
    if (!c.d) return false;
    Display* d = c.d;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               incr = XInternAtom(d, "INCR", False), property = XInternAtom(d, "KVQ_CLIPBOARD", False);
    if (XGetSelectionOwner(d, clipboard) == None) return false;
    c.w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, c.w, PropertyChangeMask);
    // The text in the target asked for: false when the owner refuses it or a step times out.
    auto convert = [&](Atom target, Atom& type, std::string& text) {
        XConvertSelection(d, clipboard, target, property, c.w, CurrentTime);
        XFlush(d);
        XEvent ev;
        if (!waitFor(d, c.w, SelectionNotify, ev, timeoutMs) || ev.xselection.property == None) return false;
        if (!takeProperty(d, c.w, property, type, text)) return false;
        if (type != incr) return true;
        // The pieces come as new values of the property, each after the last was deleted; an
        // empty one ends the transfer.
        text.clear();
        for (;;) {
            if (!waitFor(d, c.w, PropertyNotify, ev, timeoutMs)) return false;
            if (ev.xproperty.atom != property || ev.xproperty.state != PropertyNewValue) continue;
            std::string piece;
            if (!takeProperty(d, c.w, property, type, piece)) return false;
            if (piece.empty()) return true;
            text += piece;
        }
    };
    Atom type = None;
    std::string text;
    // An owner without UTF-8 text may still offer the older STRING, which holds Latin-1 (ICCCM).
    if (!(convert(utf8, type, text) && type == utf8) && !(convert(XA_STRING, type, text) && type == XA_STRING))
        return false;
    if (type == XA_STRING) text = latin1ToUtf8(text.c_str());
    out = std::move(text);
    return true;
}

}  // namespace platform

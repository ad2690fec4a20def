#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <vector>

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
               incr = XInternAtom(d, "INCR", False), property = XInternAtom(d, "KVQ_CLIPBOARD", False),
               targets = XInternAtom(d, "TARGETS", False), mimeUtf8 = XInternAtom(d, "text/plain;charset=utf-8", False),
               text = XInternAtom(d, "TEXT", False), compound = XInternAtom(d, "COMPOUND_TEXT", False),
               mimePlain = XInternAtom(d, "text/plain", False);
    if (XGetSelectionOwner(d, clipboard) == None) return false;
    c.w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, c.w, PropertyChangeMask);
    enum class Answer { Data, Refused, Silent };
    // The owner's data in the target asked for. Silent: a step waited past timeoutMs.
    auto convert = [&](Atom target, Atom& type, std::string& data) {
        XConvertSelection(d, clipboard, target, property, c.w, CurrentTime);
        XFlush(d);
        XEvent ev;
        if (!waitFor(d, c.w, SelectionNotify, ev, timeoutMs)) return Answer::Silent;
        if (ev.xselection.property == None || !takeProperty(d, c.w, property, type, data)) return Answer::Refused;
        if (type != incr) return Answer::Data;
        // The pieces come as new values of the property, each after the last was deleted; an
        // empty one ends the transfer.
        data.clear();
        for (;;) {
            if (!waitFor(d, c.w, PropertyNotify, ev, timeoutMs)) return Answer::Silent;
            if (ev.xproperty.atom != property || ev.xproperty.state != PropertyNewValue) continue;
            std::string piece;
            if (!takeProperty(d, c.w, property, type, piece)) return Answer::Refused;
            if (piece.empty()) return Answer::Data;
            data += piece;
        }
    };
    // Text targets, best first: UTF-8 (X's and the MIME name), Latin-1 STRING (ICCCM), then the
    // owner's choice of encoding (TEXT) and MIME text of no stated charset.
    const Atom preferred[] = {utf8, mimeUtf8, XA_STRING, text, mimePlain};
    std::vector<Atom> ask;
    Atom type = None;
    std::string data;
    // An owner that does not answer at all is asked nothing more: each further request would
    // only wait as long again.
    switch (convert(targets, type, data)) {
        case Answer::Silent: return false;
        case Answer::Refused: break;
        case Answer::Data:
            if (type != XA_ATOM) break;
            for (Atom want : preferred)
                for (size_t i = 0; i + sizeof(long) <= data.size(); i += sizeof(long)) {
                    long offered = 0;
                    std::memcpy(&offered, data.data() + i, sizeof(long));
                    if (static_cast<Atom>(offered) == want) {
                        ask.push_back(want);
                        break;
                    }
                }
            if (ask.empty()) return false;  // no text offered
    }
    // An owner without TARGETS is asked for the two text targets every X client knows.
    if (ask.empty()) ask = {utf8, XA_STRING};
    for (Atom target : ask) {
        const Answer a = convert(target, type, data);
        if (a == Answer::Silent) return false;
        if (a == Answer::Refused) continue;
        // The type the owner answered with names the encoding (TEXT is answered as any of them).
        if (type == XA_STRING) {
            out = latin1ToUtf8(data.c_str());
        } else if (type == compound) {
            XTextProperty prop{reinterpret_cast<unsigned char*>(data.data()), compound, 8, data.size()};
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) < Success || !list) continue;
            out.clear();
            for (int i = 0; i < count; ++i) out += list[i];
            XFreeStringList(list);
        } else {
            out = std::move(data);  // UTF-8, or text of an unstated charset: the field mends ill-formed bytes
        }
        return true;
    }
    return false;
}

}  // namespace platform

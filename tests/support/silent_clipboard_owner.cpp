#include "silent_clipboard_owner.h"

#include <X11/Xlib.h>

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

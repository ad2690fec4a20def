#include "platform/x11_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

int ignoreFocusError(Display*, XErrorEvent*) { return 0; }

struct FocusConnection {
    Display* d = XOpenDisplay(nullptr);
    XErrorHandler previous = XSetErrorHandler(ignoreFocusError);  // windows may go at any moment
    FocusConnection() = default;
    FocusConnection(const FocusConnection&) = delete;
    FocusConnection& operator=(const FocusConnection&) = delete;
    ~FocusConnection() {
        if (d) XCloseDisplay(d);
        XSetErrorHandler(previous);
    }
};

// One CARDINAL or WINDOW value of a property; false when the window lacks it.
bool propertyValue(Display* d, Window w, Atom property, Atom type, unsigned long& value) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &n, &after, &data) ==
                        Success &&
                    data && actual == type && format == 32 && n == 1;
    if (ok) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return ok;
}

// A window manager names a child window of its own on the root, which names itself again; a
// manager that has ended leaves the root's property naming a window that is gone.
bool windowManagerRuns(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    unsigned long child = 0, again = 0;
    return propertyValue(d, DefaultRootWindow(d), check, XA_WINDOW, child) &&
           propertyValue(d, Window(child), check, XA_WINDOW, again) && again == child;
}

}  // namespace

bool giveKeyboardToProcessWindow(long pid) {
    FocusConnection c;
    if (!c.d || windowManagerRuns(c.d)) return true;
    const Atom pidAtom = XInternAtom(c.d, "_NET_WM_PID", True);
    if (pidAtom == None) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(c.d, DefaultRootWindow(c.d), &root, &parent, &children, &n)) return false;
    bool done = false;
    // The topmost shown window of the process: without a manager, top-level windows are the root's children.
    for (unsigned int i = n; i-- > 0 && !done;) {
        unsigned long owner = 0;
        XWindowAttributes a{};
        if (!propertyValue(c.d, children[i], pidAtom, XA_CARDINAL, owner) || long(owner) != pid) continue;
        if (!XGetWindowAttributes(c.d, children[i], &a) || a.map_state != IsViewable) continue;
        XRaiseWindow(c.d, children[i]);
        XSetInputFocus(c.d, children[i], RevertToParent, CurrentTime);
        XSync(c.d, False);
        done = true;
    }
    if (children) XFree(children);
    return done;
}

void giveKeyboardBackTo(uint64_t window) {
    FocusConnection c;
    if (!c.d || !window || windowManagerRuns(c.d)) return;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(c.d, Window(window), &a) || a.map_state != IsViewable) return;
    XSetInputFocus(c.d, Window(window), RevertToParent, CurrentTime);
    XSync(c.d, False);
}

}  // namespace platform

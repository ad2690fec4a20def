/*
 * Draws a modal question box with plain Xlib calls and blocks until the user answers it.
 * showX11MessageBox opens its own display connection, loads a font set under the environment's
 * locale and hands both to a Box. The Box fixes its lines and geometry while it is constructed;
 * run() then creates the window and loops over its events, which move the focus or arm a key or
 * mouse button, and a release gives the answer. Drawing and hit tests share the laid-out
 * rectangles, matched by index with the request's buttons.
 */
#include "platform/x11_message_box.h"

#include "platform/log.h"

#include <SDL.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <vector>

#include "platform/child_process.h"
#include "platform/window_queries.h"

namespace platform {
namespace {

// SDL's default message box colours.
constexpr unsigned long kBackground = 0x383635, kText = 0xD1CFCD, kBorder = 0x8C8781, kButton = 0x696663,
                        kSelected = 0xCDCA35;
// The core font SDL's box asks for: 12 points, any family, every character set of the locale.
constexpr const char* kFontPattern = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";

// Xlib's default handler ends the process on a protocol error; returning from this one lets the
// program go on.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Borrows the display, the font set and the request, which must outlive it; it owns just the
// window and the graphics context that create() makes.
class Box {
public:
    Box(Display* d, XFontSet fonts, const MessageBoxRequest& request, const std::string& message)
        : d_(d), fonts_(fonts), request_(request) {
        // No taller than the screen: the lines past what it holds give way in the middle.
        const XFontSetExtents* e = XExtentsOfFontSet(fonts_);
        const int lineHeight = std::max<int>(e->max_logical_extent.height, 1);
        // Three pads and a button row two lines high make up the five line heights. On a screen
        // 1080 high with lines of 16, room is 972 - 80 = 892, which holds 55 lines.
        const int room = DisplayHeight(d_, DefaultScreen(d_)) * 9 / 10 - 5 * lineHeight;  // pads and buttons
        const std::string shown = elideMiddleLines(message, size_t(std::max(3, room / lineHeight)));
        for (size_t start = 0;;) {
            const size_t end = shown.find('\n', start);
            lines_.push_back(shown.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        focus_ = request.buttons.empty() ? 0 : returnKeyButton(request);
        escape_ = escapeKeyButton(request);
        layOut();
    }
    ~Box() {
        if (gc_) XFreeGC(d_, gc_);
        if (w_) XDestroyWindow(d_, w_);
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    int run() {
        create();
        for (;;) {
            // The box holds the main thread while it waits for its answer: an ending signal
            // meanwhile still has the unsaved work kept.
            while (!XPending(d_)) {
                // XPending has already moved the socket's data into Xlib's queue, so sleeping is
                // right once that queue is empty. After 100 ms without input whileWaiting runs; a
                // poll cut short by a signal returns -1 and just goes round again.
                pollfd p = {ConnectionNumber(d_), POLLIN, 0};
                if (::poll(&p, 1, 100) == 0) whileWaiting();
            }
            XEvent ev;
            XNextEvent(d_, &ev);
            if (ev.xany.window != w_) continue;
            switch (ev.type) {
                // The server refuses focus to a window that is not viewable, so this waits for the
                // map event instead of following XMapRaised directly.
                case MapNotify: takeKeyboard(); break;
                case Expose:
                    // The count tells how many Expose events still follow; one full draw after the
                    // last covers the series.
                    if (ev.xexpose.count == 0) draw();
                    break;
                case KeyPress: {
                    // A key held since before the box opened (the Return that opened it) acts
                    // here only once released and pressed again: its auto-repeat is not an answer.
                    if (heldAtOpen(ev.xkey.keycode)) break;
                    // Index 0 is the key's unshifted symbol, so Shift+Tab can arrive as XK_Tab and
                    // the shift state is looked at separately.
                    const KeySym key = XLookupKeysym(&ev.xkey, 0);
                    const bool shift = ev.xkey.state & ShiftMask;
                    if (key == XK_Tab || key == XK_ISO_Left_Tab) moveFocus(shift || key == XK_ISO_Left_Tab ? -1 : 1, true);
                    else if (key == XK_Left || key == XK_KP_Left) moveFocus(-1, false);
                    else if (key == XK_Right || key == XK_KP_Right) moveFocus(1, false);
                    // Answered when the key comes up, so its release does not reach the window below.
                    else if (key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape)
                        armedKey_ = ev.xkey.keycode;
                    break;
                }
                case KeyRelease: {
                    // Comes before the armed test: a key held at opening was not armed, yet its
                    // release must clear it for later presses.
                    heldAtOpen_.erase(std::remove(heldAtOpen_.begin(), heldAtOpen_.end(), ev.xkey.keycode), heldAtOpen_.end());
                    // The last armed key decides: after Return and then Space go down, letting go
                    // of Return does nothing and letting go of Space answers.
                    if (ev.xkey.keycode != armedKey_) break;
                    const KeySym key = XLookupKeysym(&ev.xkey, 0);
                    if (key == XK_Escape) return idOf(escape_);
                    // Read at release, so a focus moved while the key was down answers with the
                    // newly focused button.
                    return idOf(focus_);
                }
                case MotionNotify:
                    if (const int at = buttonAt(ev.xmotion.x, ev.xmotion.y); at >= 0 && size_t(at) != focus_) {
                        focus_ = size_t(at);
                        draw();
                    }
                    break;
                case ButtonPress:
                    // A press beside the buttons stores -1, so dragging onto a button and
                    // releasing there does not answer.
                    if (ev.xbutton.button == Button1) armedButton_ = buttonAt(ev.xbutton.x, ev.xbutton.y);
                    break;
                case ButtonRelease:
                    if (ev.xbutton.button == Button1 && armedButton_ >= 0 &&
                        buttonAt(ev.xbutton.x, ev.xbutton.y) == armedButton_)
                        return idOf(size_t(armedButton_));
                    armedButton_ = -1;
                    break;
                case ClientMessage:
                    if (Atom(ev.xclient.data.l[0]) == deleteWindow_) return idOf(escape_);
                    break;
                default: break;
            }
        }
    }

private:
    int textWidth(const std::string& s) const {
        XRectangle ink{}, logical{};
        Xutf8TextExtents(fonts_, s.data(), int(s.size()), &ink, &logical);
        return logical.width;
    }
    // With lines of 16, three lines of text up to 300 wide and two labels up to 40 wide, a button
    // is 72 by 32 and the row 2 * 72 + 16 = 160. The box becomes 332 by 128, with the buttons at x
    // 86 and 174, y 80.
    void layOut() {
        const XFontSetExtents* e = XExtentsOfFontSet(fonts_);
        lineHeight_ = std::max<int>(e->max_logical_extent.height, 1);
        // The logical extent's y is the top relative to the baseline, normally negative; negated,
        // it is how far the baseline lies below a line's top.
        ascent_ = -e->max_logical_extent.y;
        pad_ = lineHeight_;
        int textW = 0, labelW = 0;
        for (const auto& l : lines_) textW = std::max(textW, textWidth(l));
        for (const auto& b : request_.buttons) labelW = std::max(labelW, textWidth(b.label));
        const int n = int(request_.buttons.size());
        const int buttonW = std::max(64, labelW + 2 * pad_), buttonH = 2 * lineHeight_;
        const int buttonsW = n * buttonW + std::max(0, n - 1) * pad_;
        width_ = std::max(200, std::max(textW, buttonsW) + 2 * pad_);
        height_ = std::max(100, pad_ + int(lines_.size()) * lineHeight_ + pad_ + (n ? buttonH + pad_ : 0));
        for (int i = 0, x = (width_ - buttonsW) / 2; i < n; ++i, x += buttonW + pad_)
            buttons_.push_back({x, height_ - pad_ - buttonH, buttonW, buttonH});
    }
    bool heldAtOpen(unsigned code) const {
        return std::find(heldAtOpen_.begin(), heldAtOpen_.end(), code) != heldAtOpen_.end();
    }
    void create() {
        // A held key then sends presses alone, no release between them, and the keys down now
        // are known: released, they are up for good.
        XkbSetDetectableAutoRepeat(d_, True, nullptr);
        char keys[32] = {};
        XQueryKeymap(d_, keys);
        // One bit for each of 256 keycodes, low bit first: keycode 36 is bit 4 of byte 4.
        for (unsigned code = 0; code < 256; ++code)
            if (keys[code / 8] & (1 << (code % 8))) heldAtOpen_.push_back(code);
        const int screen = DefaultScreen(d_);
        int x = (DisplayWidth(d_, screen) - width_) / 2, y = (DisplayHeight(d_, screen) - height_) / 2;
        int px = 0, py = 0, pw = 0, ph = 0;
        if (request_.parent && windowRectangle(request_.parent, &px, &py, &pw, &ph)) {
            x = px + (pw - width_) / 2;
            y = py + (ph - height_) / 2;
        }
        // The inner max keeps the upper bound from falling below 0 when the box is larger than the
        // screen; std::clamp has no defined result for crossed bounds.
        x = std::clamp(x, 0, std::max(0, DisplayWidth(d_, screen) - width_));
        y = std::clamp(y, 0, std::max(0, DisplayHeight(d_, screen) - height_));
        w_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), x, y, unsigned(width_), unsigned(height_), 0, kBackground,
                                 kBackground);
        // Selected before the window is mapped, or the first MapNotify and Expose could be lost,
        // and with them the keyboard and the first drawing.
        XSelectInput(d_, w_,
                     ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                         PointerMotionMask | StructureNotifyMask);
        // With this protocol announced, a window manager asks for closing by a ClientMessage,
        // which run() treats like Escape, instead of cutting the connection.
        deleteWindow_ = XInternAtom(d_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d_, w_, &deleteWindow_, 1);
        XStoreName(d_, w_, request_.title.c_str());
        XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(request_.title.data()),
                        int(request_.title.size()));
        const Atom dialog = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        if (const uint64_t parent = nativeWindowHandle(request_.parent)) XSetTransientForHint(d_, w_, Window(parent));
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        // Equal minimum and maximum ask for a fixed size, since the layout is computed once.
        hints->min_width = hints->max_width = width_;
        hints->min_height = hints->max_height = height_;
        XSetWMNormalHints(d_, w_, hints);
        XFree(hints);
        XWMHints wm{};
        wm.flags = InputHint;
        wm.input = True;
        XSetWMHints(d_, w_, &wm);
        gc_ = XCreateGC(d_, w_, 0, nullptr);
        XMapRaised(d_, w_);
    }
    // Without a window manager nothing gives the new window the keyboard.
    void takeKeyboard() {
        // The window may stop being viewable before the focus request arrives. XSync brings such
        // an error in while the ignoring handler is still set; without it the error could reach
        // the previous one.
        auto* previous = XSetErrorHandler(ignoreXError);
        XRaiseWindow(d_, w_);
        XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
        XSync(d_, False);
        XSetErrorHandler(previous);
    }
    void draw() {
        XSetForeground(d_, gc_, kBackground);
        XFillRectangle(d_, w_, gc_, 0, 0, unsigned(width_), unsigned(height_));
        XSetForeground(d_, gc_, kText);
        for (size_t i = 0; i < lines_.size(); ++i)
            Xutf8DrawString(d_, w_, fonts_, gc_, pad_, pad_ + int(i) * lineHeight_ + ascent_, lines_[i].data(),
                            int(lines_[i].size()));
        for (size_t i = 0; i < buttons_.size(); ++i) {
            const Rect& r = buttons_[i];
            const bool focused = i == focus_;
            XSetForeground(d_, gc_, kButton);
            XFillRectangle(d_, w_, gc_, r.x, r.y, unsigned(r.w), unsigned(r.h));
            // The focus mark: a doubled border and the label in the selection colour.
            XSetForeground(d_, gc_, focused ? kSelected : kBorder);
            // XDrawRectangle covers one pixel more than the width and height it is given. For x 86
            // and w 72 the outer frame spans 86 to 157 and the inner one 87 to 156.
            XDrawRectangle(d_, w_, gc_, r.x, r.y, unsigned(r.w - 1), unsigned(r.h - 1));
            if (focused) XDrawRectangle(d_, w_, gc_, r.x + 1, r.y + 1, unsigned(r.w - 3), unsigned(r.h - 3));
            const std::string& label = request_.buttons[i].label;
            const int tx = r.x + (r.w - textWidth(label)) / 2, ty = r.y + (r.h - lineHeight_) / 2 + ascent_;
            XSetForeground(d_, gc_, focused ? kSelected : kText);
            Xutf8DrawString(d_, w_, fonts_, gc_, tx, ty, label.data(), int(label.size()));
        }
        XFlush(d_);
    }
    // Tab goes round; Left and Right stop at the ends.
    void moveFocus(int step, bool wrap) {
        const int n = int(buttons_.size());
        if (n == 0) return;
        int next = int(focus_) + step;
        // Adding n keeps the left side of % from going negative: with three buttons, -1 from 0
        // gives 2, and +1 from 2 gives 0.
        next = wrap ? (next + n) % n : std::clamp(next, 0, n - 1);
        if (size_t(next) == focus_) return;
        focus_ = size_t(next);
        draw();
    }
    int buttonAt(int x, int y) const {
        for (size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i].contains(x, y)) return int(i);
        return -1;
    }
    // An index past the end, as in a request without buttons, gives -1.
    int idOf(size_t button) const { return button < request_.buttons.size() ? request_.buttons[button].id : -1; }

    Display* d_;
    XFontSet fonts_;
    const MessageBoxRequest& request_;
    std::vector<std::string> lines_;
    std::vector<Rect> buttons_;
    size_t focus_ = 0, escape_ = 0;
    int lineHeight_ = 0, ascent_ = 0, pad_ = 0, width_ = 0, height_ = 0;
    Window w_ = 0;
    GC gc_ = nullptr;
    Atom deleteWindow_ = None;
    // The key whose release will answer; X keycodes start at 8, so 0 matches none.
    unsigned armedKey_ = 0;
    int armedButton_ = -1;
    std::vector<unsigned> heldAtOpen_;
};

}  // namespace

// With no driver name the box counts as available, so it can come up before video starts;
// showX11MessageBox still fails if no display opens.
bool x11MessageBoxAvailable() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return !driver || std::strcmp(driver, "x11") == 0;
}

// Blocks the calling thread until the box is answered. On failure `pressed` keeps the value it
// had.
bool showX11MessageBox(const MessageBoxRequest& request, const std::string& wrappedMessage, int& pressed,
                       std::string& failure) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        failure = "cannot open the X display";
        return false;
    }
    // The font set takes its character sets from the locale; the program's own is put back after.
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale may overwrite the string it returned.
    const std::string saved = current ? current : "C";
    std::setlocale(LC_ALL, "");
    char** missing = nullptr;
    int missingCount = 0;
    char* defaultString = nullptr;
    XFontSet fonts = XCreateFontSet(d, kFontPattern, &missing, &missingCount, &defaultString);
    // Missing character sets are no failure: the list is freed and the font set is used without
    // them.
    if (missing) XFreeStringList(missing);
    bool shown = false;
    if (!fonts) {
        failure = "no core font for the message box";
    } else {
        {
            // The inner scope destroys the box while the font set and the connection still exist;
            // its destructor needs the connection.
            Box box(d, fonts, request, wrappedMessage);
            logInfo("Message box shown: %s: %s", request.title.c_str(), request.message.c_str());
            pressed = box.run();
        }
        XFreeFontSet(d, fonts);
        shown = true;
    }
    XCloseDisplay(d);
    std::setlocale(LC_ALL, saved.c_str());
    return shown;
}

}  // namespace platform

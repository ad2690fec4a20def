/*
 * Answers questions about X11 windows, held keys and the user's language that SDL's portable calls
 * leave open. The window and key queries first make sure, through SDL's window manager data, that
 * they deal with X11, and give up otherwise. The language lookup goes down a chain: the X server's
 * active keyboard layout through one table, then the locale variables through another, then an
 * empty text. Results are not cached here, so a layout switch shows at the next call.
 */
#include "platform/window_queries.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#endif
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The current group's layout from the root window's _XKB_RULES_NAMES property, through a
// dynamically loaded libX11 so the toolkit links no X library.
std::string xkbCurrentLayout() {
    // Without the library the layout comes back empty, and the caller falls back to the locale.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return {};
    using Display = void;
    using Atom = unsigned long;
    using Window = unsigned long;
    // XkbGetState writes straight into this struct, so the order and sizes of its fields must
    // match Xlib's XkbStateRec, including those not read here.
    struct XkbState {
        unsigned char group, locked_group;
        unsigned short base_group, latched_group;
        unsigned char mods, base_mods, latched_mods, locked_mods, compat_state, grab_mods, compat_grab_mods,
            lookup_mods, compat_lookup_mods;
        unsigned short ptr_buttons;
    };
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
    auto defaultRoot = reinterpret_cast<Window (*)(Display*)>(dlsym(x11, "XDefaultRootWindow"));
    auto getProperty = reinterpret_cast<int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*,
                                                unsigned long*, unsigned long*, unsigned char**)>(
        dlsym(x11, "XGetWindowProperty"));
    auto xfree = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
    auto getState = reinterpret_cast<int (*)(Display*, unsigned int, XkbState*)>(dlsym(x11, "XkbGetState"));
    std::string layout;
    // XkbGetState is left out of this test because it is optional: without it the group stays 0
    // and the first layout is taken.
    if (openDisplay && closeDisplay && internAtom && defaultRoot && getProperty && xfree) {
        if (Display* d = openDisplay(nullptr)) {
            // The last argument asks for an existing atom only, so a server that lacks the name
            // returns 0 and nothing is created on it.
            Atom prop = internAtom(d, "_XKB_RULES_NAMES", 1);
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // The length 1024 counts 32-bit units, so up to 4096 bytes are read. A missing
            // property also reports success but leaves data null, hence the extra test.
            if (prop && getProperty(d, defaultRoot(d), prop, 0, 1024, 0, 31 /* XA_STRING */, &type, &format, &n, &after,
                                    &data) == 0 &&
                data) {
                // rules, model, layout, variant, options: zero-separated
                std::vector<std::string> fields;
                size_t i = 0;
                while (i < n) {
                    const char* s = reinterpret_cast<const char*>(data) + i;
                    // Bounded by the bytes left, so a last field without its zero is still read
                    // correctly. Empty fields are kept, since the layout is found by its position.
                    // With "evdev", "pc105", "us,de" the fields start at 0, 6 and 12.
                    size_t len = strnlen(s, n - i);
                    fields.emplace_back(s, len);
                    i += len + 1;
                }
                xfree(data);
                if (fields.size() > 2) {
                    unsigned group = 0;
                    XkbState st{};
                    if (getState && getState(d, 0x0100 /* XkbUseCoreKbd */, &st) == 0) group = st.group;
                    std::string all = fields[2];
                    size_t start = 0;
                    // Walks the comma list to the entry of the active group. For "us,de,fr" and
                    // group 1, the first pass moves start to 3, and the second finds the comma at
                    // 5 and takes "de". A group beyond the list leaves the layout empty.
                    for (unsigned g = 0;; ++g) {
                        size_t comma = all.find(',', start);
                        if (g == group) {
                            layout = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                            break;
                        }
                        if (comma == std::string::npos) break;
                        start = comma + 1;
                    }
                }
            }
            closeDisplay(d);
        }
    }
    // Has to come after the last call through the pointers above, which are invalid once the
    // library is unloaded.
    dlclose(x11);
    return layout;
}

// Whether SDL runs on X11 (true before SDL's video is up: the X server is asked directly).
bool onX11() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return !driver || std::strcmp(driver, "x11") == 0;
}

bool isX11Window(SDL_Window* window) {
    if (!window) return false;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version to learn which struct layout the caller was built
    // with, so it must be filled in first.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

uint64_t nativeWindowHandle(SDL_Window* window) {
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL declares the x11 member only when built with X11 support, so the line must stay inside
    // the condition.
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}

bool windowRectangle(SDL_Window* window, int* left, int* top, int* width, int* height) {
    if (!isX11Window(window)) return false;
    int x = 0, y = 0, w = 0, h = 0, bt = 0, bl = 0, bb = 0, br = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    // Unknown borders count as zero, which makes the outer rectangle equal the client area. With a
    // client area of 800x600 at 100,100, a top border of 25 and 5 on the other sides, the result
    // is 810x630 at 95,75.
    if (SDL_GetWindowBordersSize(window, &bt, &bl, &bb, &br) != 0) bt = bl = bb = br = 0;
    if (left) *left = x - bl;
    if (top) *top = y - bt;
    if (width) *width = w + bl + br;
    if (height) *height = h + bt + bb;
    return true;
}

bool cursorPositionInWindow(SDL_Window* window, int* x, int* y) {
    if (!isX11Window(window)) return false;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    // The global state also covers a pointer outside the window, so the results can be negative or
    // larger than the window.
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window, &wx, &wy);
    if (x) *x = gx - wx;
    if (y) *y = gy - wy;
    return true;
}

std::string userLocaleName() {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* s = std::getenv(v);
        if (s && *s) return s;
    }
    return {};
}

std::string keyboardLayoutAbbreviation(const std::string& l) {
    struct Map {
        const char *layout, *abbr;
    } static const table[] = {{"us", "enu"}, {"gb", "eng"}, {"kr", "kor"}, {"jp", "jpn"}, {"cn", "chs"},
                              {"tw", "cht"}, {"de", "deu"}, {"fr", "fra"}, {"es", "esn"}, {"pt", "ptg"},
                              {"br", "ptb"}};
    // Only whole names match; an unlisted layout gives an empty text, which sends
    // keyboardLanguageAbbreviation on to the locale.
    for (const auto& m : table)
        if (l == m.layout) return m.abbr;
    return {};
}

std::string keyboardLanguageAbbreviation() {
    if (!onX11()) return {};
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        std::string a = keyboardLayoutAbbreviation(xkbCurrentLayout());
        if (!a.empty()) return a;
    }
    // From the locale's language.
    const std::string loc = userLocaleName();
    // "de_DE.UTF-8" is cut at the underscore to "de" and becomes "deu". A name without a
    // separator, such as "C", stays whole and matches nothing.
    const std::string lang = loc.substr(0, loc.find_first_of("_.@"));
    struct Map {
        const char *lang, *abbr;
    } static const table[] = {{"en", "enu"}, {"ko", "kor"}, {"ja", "jpn"}, {"zh", "chs"}, {"de", "deu"},
                              {"fr", "fra"}, {"es", "esn"}, {"pt", "ptg"}};
    for (const auto& m : table)
        if (lang == m.lang) return m.abbr;
    return {};
}

int rawKeyEvent(const SDL_Event& e, unsigned* keycode, uint64_t* ms) {
    // SDL queues these events only after SDL_EventState has enabled SDL_SYSWMEVENT.
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (e.syswm.msg->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type != KeyPress && x.type != KeyRelease) return 0;
    if (keycode) *keycode = x.xkey.keycode;
    if (ms) *ms = x.xkey.time;
    return x.type == KeyPress ? 1 : -1;
#else
    (void)keycode;
    (void)ms;
    return 0;
#endif
}

bool rawKeysDown(SDL_Window* window, std::vector<unsigned>& down, unsigned& repeatDelayMs) {
    down.clear();
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    char keys[32] = {};
    XQueryKeymap(info.info.x11.display, keys);
    // The 32 bytes hold one bit per key code, lowest bit first: code 38 is bit 6 of byte 4.
    for (unsigned code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
    unsigned interval = 0;
    // The call needs a place for the interval, which is not used. If the rate cannot be read, the
    // delay becomes 660 ms.
    if (!XkbGetAutoRepeatRate(info.info.x11.display, XkbUseCoreKbd, &repeatDelayMs, &interval)) repeatDelayMs = 660;
    return true;
#else
    (void)window;
    (void)repeatDelayMs;
    return false;
#endif
}

}  // namespace platform

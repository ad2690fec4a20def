#include "ovu/languages.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ovu {
namespace {

std::string localeName() {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* s = std::getenv(v);
        if (s && *s) return s;
    }
    return {};
}

// The current group's layout from the root window's _XKB_RULES_NAMES property, through a
// dynamically loaded libX11 so the toolkit links no X library.
std::string xkbCurrentLayout() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return {};
    using Display = void;
    using Atom = unsigned long;
    using Window = unsigned long;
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
    if (openDisplay && closeDisplay && internAtom && defaultRoot && getProperty && xfree) {
        if (Display* d = openDisplay(nullptr)) {
            Atom prop = internAtom(d, "_XKB_RULES_NAMES", 1);
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (prop && getProperty(d, defaultRoot(d), prop, 0, 1024, 0, 31 /* XA_STRING */, &type, &format, &n, &after,
                                    &data) == 0 &&
                data) {
                // rules, model, layout, variant, options: zero-separated
                std::vector<std::string> fields;
                size_t i = 0;
                while (i < n) {
                    const char* s = reinterpret_cast<const char*>(data) + i;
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
    dlclose(x11);
    return layout;
}

}  // namespace

const char* systemUiLanguage() {
    const std::string loc = localeName();
    const std::string lang = loc.substr(0, loc.find_first_of("_.@"));
    for (const char* c : {"en", "pt", "es", "fr", "de", "ko"})
        if (lang == c) return c;
    if (lang == "ja") return "jp";
    return "en";
}

std::string layoutAbbreviation(const std::string& l) {
    struct Map {
        const char *layout, *abbr;
    } static const table[] = {{"us", "enu"}, {"gb", "eng"}, {"kr", "kor"}, {"jp", "jpn"}, {"cn", "chs"},
                              {"tw", "cht"}, {"de", "deu"}, {"fr", "fra"}, {"es", "esn"}, {"pt", "ptg"},
                              {"br", "ptb"}};
    for (const auto& m : table)
        if (l == m.layout) return m.abbr;
    return {};
}

std::string keyboardLayoutLanguage() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        std::string a = layoutAbbreviation(xkbCurrentLayout());
        if (!a.empty()) return a;
    }
    // From the locale: language and territory ("ko_KR" -> kr).
    const std::string loc = localeName();
    const std::string lang = loc.substr(0, loc.find_first_of("_.@"));
    struct Map {
        const char *lang, *abbr;
    } static const table[] = {{"en", "enu"}, {"ko", "kor"}, {"ja", "jpn"}, {"zh", "chs"}, {"de", "deu"},
                              {"fr", "fra"}, {"es", "esn"}, {"pt", "ptg"}};
    for (const auto& m : table)
        if (lang == m.lang) return m.abbr;
    return {};
}

}  // namespace ovu

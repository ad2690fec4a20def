#include "ovu/languages.h"

#include <cstdlib>

namespace ovu {
namespace {

std::string localeName() {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* s = std::getenv(v);
        if (s && *s) return s;
    }
    return {};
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

}  // namespace ovu

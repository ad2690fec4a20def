/*
 * Reduces the user's locale name to one of seven fixed language codes, with English as the
 * fallback.
 */
#include "ovu/languages.h"

#include "platform/window_queries.h"

namespace ovu {

const char* systemUiLanguage() {
    const std::string loc = platform::userLocaleName();
    // "pt_BR.UTF-8" gives "pt"; with no separator the whole name is compared.
    const std::string lang = loc.substr(0, loc.find_first_of("_.@"));
    for (const char* c : {"en", "pt", "es", "fr", "de", "ko"})
        if (lang == c) return c;
    if (lang == "ja") return "jp";
    return "en";
}

}  // namespace ovu

#pragma once
// The user's UI language, the keyboard layout's language and the UI font that covers it.
#include <string>

namespace ovu {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as one of "en", "pt",
// "es", "fr", "de", "ko", "jp" ("en" for anything else).
const char* systemUiLanguage();
// The current XKB group's layout as a lower-case three-letter abbreviation ("enu", "kor", ...);
// derived from the locale when the X server gives nothing, empty when neither does.
std::string keyboardLayoutLanguage();
// Maps an XKB layout name ("us", "de", "kr", ...) to its abbreviation; empty when unknown.
std::string layoutAbbreviation(const std::string& xkbLayout);

}  // namespace ovu

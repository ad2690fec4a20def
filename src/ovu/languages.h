#pragma once
// The user's UI language.
#include <string>

namespace ovu {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as one of "en", "pt",
// "es", "fr", "de", "ko", "jp" ("en" for anything else).
const char* systemUiLanguage();
// The keyboard layout's language: platform::keyboardLanguageAbbreviation.

}  // namespace ovu

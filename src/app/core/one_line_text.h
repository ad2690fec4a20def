#pragma once
// Outside text shown on one line (a file name in a tab, a menu, a message): a name may hold any
// byte but '/' and NUL, and a line feed or escape in it would break the line or the text around it.
#include <string>

// Each control character (C0, DEL, C1) becomes U+FFFD, as does each ill-formed UTF-8 part, so that
// it shows where it is; everything else is kept.
std::string oneLineText(const std::string& text);

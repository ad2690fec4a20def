#pragma once
// Outside text shown on one line (a file name in a tab, a menu, a message): a name may hold any
// byte but '/' and NUL, and a line feed or escape in it would break the line or the text around it.
#include <string>

// A line break (line feed, carriage return, vertical tab, form feed, next line, the line and
// paragraph separators) shows as U+23CE, a tab as a space, every other control character (C0, DEL,
// C1) as U+FFFD, as does each ill-formed UTF-8 part: each shows where it is in a glyph the UI
// face has. Everything else is kept.
std::string oneLineText(const std::string& text);

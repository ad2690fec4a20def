/*
 * Decodes the text one code point at a time and re-encodes it with substitutes.
 */
#include "app/core/one_line_text.h"

#include "app/core/text.h"

std::string oneLineText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = utf8Decode(text.data(), text.size(), i);
        // Tested first: a line feed is also a control character.
        if (isLineBreakCodePoint(cp)) cp = 0x23CE;
        else if (cp == '\t') cp = ' ';
        else if (isControlCodePoint(cp)) cp = 0xFFFD;
        utf8EncodeCodePoint(out, cp);
    }
    return out;
}

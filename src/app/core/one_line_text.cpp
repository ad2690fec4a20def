#include "app/core/one_line_text.h"

#include "app/core/text.h"

std::string oneLineText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = utf8Decode(text.data(), text.size(), i);
        const bool lineBreak = (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (lineBreak) cp = 0x23CE;
        else if (cp == '\t') cp = ' ';
        else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp = 0xFFFD;
        utf8EncodeCodePoint(out, cp);
    }
    return out;
}

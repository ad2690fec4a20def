// Helpers that read outside text: path parsing, the language-file splitter, tag stripping,
// UTF-8 stepping and decoding, and the wide conversions.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "app/core/text.h"

int kvqFuzzTextHelpers(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    path p(text);
    // Written back with the backslash, the text reads as the same text again.
    std::string back = p.toString('\\');
    if (path(back).toString('\\') != back) __builtin_trap();
    (void)p.toString();
    (void)p.fileName();
    (void)p.stem();
    (void)p.isAbsolute();
    (void)p.child(text);
    try {
        path q(p);
        q.replaceExtension(text.substr(0, 8));
        (void)(path("/base") / p);
    } catch (const std::runtime_error&) {
    }

    (void)splitOnTabs(text);
    (void)splitOn(text, "|");
    std::vector<std::string> tokens;
    tokenize(text, tokens, " \t");
    std::string stripped = text;
    stripTags(stripped);
    std::string replaced = text;
    replaceAll(replaced, "%1", "%1%1");

    // The stepping functions expect NUL-terminated text; cut at the first NUL.
    const std::string z(text.c_str());
    const char* s = z.c_str();
    const int len = static_cast<int>(z.size());
    int i = 0;
    while (s[i]) {
        int before = i;
        utf8StepForward(s, i);
        if (i <= before || i > len) __builtin_trap();
    }
    while (i > 0) {
        int before = i;
        utf8StepBack(s, i);
        if (i >= before || i < 0) __builtin_trap();
    }
    i = 0;
    while (s[i]) {
        (void)utf8NextChar(s, i);
        if (i > len) __builtin_trap();
    }
    (void)utf8Length(s);
    (void)utf8PrefixBytes(s, len + 2);
    (void)utf8CharIndex(s, len);
    if (len > 0) (void)utf8DecodeChar(s + len - 1);
    std::u16string w = utf8ToWide(text);
    std::string u = wideToUtf8(w);
    if (utf8ToWide(u) != w) __builtin_trap();  // valid after one pass
    float f;
    parseFloat(&f, s);
    return 0;
}

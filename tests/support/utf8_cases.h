#pragma once
// UTF-8 texts and the characters every decoder of the program must read from them: valid
// sequences, and each kind of ill-formed one, which reads as U+FFFD once per maximal ill-formed
// part (a lead byte and the continuation bytes that may follow it, or one byte that starts nothing).
#include <cstdint>
#include <string>
#include <vector>

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<uint32_t> codePoints;
};

inline const std::vector<Utf8Case>& utf8Cases() {
    static const std::vector<Utf8Case> cases = {
        {"ascii", "Az", {0x41, 0x7A}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"mixed", "a\xC3\xA9\xE2\x82\xAC", {0x61, 0xE9, 0x20AC}},
        {"lone continuation", "\x80" "b", {0xFFFD, 0x62}},
        {"continuations", "\x80\xBF", {0xFFFD, 0xFFFD}},
        {"truncated two at end", "a\xC3", {0x61, 0xFFFD}},
        {"truncated three before text", "\xE2\x82" "A", {0xFFFD, 0x41}},
        {"truncated four at end", "\xF0\x9F\x98", {0xFFFD}},
        {"lead then ascii", "\xE2" "ab", {0xFFFD, 0x61, 0x62}},
        {"Latin-1 name", "latin1_\xE9t\xE9", {'l', 'a', 't', 'i', 'n', '1', '_', 0xFFFD, 't', 0xFFFD}},
        {"overlong two", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"overlong three", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"overlong four", "\xF0\x80\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"no lead byte", "\xF5\xFE\xFF", {0xFFFD, 0xFFFD, 0xFFFD}},
    };
    return cases;
}

/*
 * Writes and parses numbers with std::to_chars and std::from_chars, so the process locale never
 * changes a decimal point. The writers append to the caller's string and spell out infinities and
 * NaN themselves before to_chars is reached. On the reading side, readFloatList cuts text into
 * tokens and passes each to readFloatToken, which sets its output only when it returns kRead.
 */
#include "formats/common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace formats {

void appendFixed6(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (v < 0 ? "-inf" : "inf");
        return;
    }
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so to_chars cannot run out of room.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

std::string fixed6(double v) {
    std::string s;
    appendFixed6(s, v);
    return s;
}

void appendFixed6Line(std::string& out, const char* lead, float x, float y, float z, const char* end) {
    out += lead;
    appendFixed6(out, x);
    out += ' ';
    appendFixed6(out, y);
    out += ' ';
    appendFixed6(out, z);
    out += end;
}

void appendGeneral6(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

NumberToken readFloatToken(std::string_view token, float& out) {
    const char* b = token.data();
    const char* e = b + token.size();
    const bool plus = b < e && *b == '+';
    if (plus) ++b;
    // from_chars takes a minus but no plus, so the plus was skipped by hand; without this test
    // "+-1" would read as -1.
    if (b == e || (plus && *b == '-')) return NumberToken::kNotANumber;
    float v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the float range either way: a tiny value rounds to zero, a huge one is not finite.
        double d = 0;
        const auto rd = std::from_chars(b, e, d);
        if (rd.ptr != e) return NumberToken::kNotANumber;
        if (rd.ec == std::errc()) {
            v = static_cast<float>(d);
        } else {
            // Beyond the double range too, from_chars stores no value, so the exponent's sign
            // decides: "1e-400" becomes zero, "1e400" is not finite.
            const char* x = std::find_if(b, e, [](char c) { return c == 'e' || c == 'E'; });
            const bool tiny = x + 1 < e && x[1] == '-';
            if (!tiny) return NumberToken::kNotFinite;
            v = *b == '-' ? -0.f : 0.f;
        }
        r.ptr = e;
        r.ec = std::errc();
    }
    if (r.ec != std::errc() || r.ptr != e) return NumberToken::kNotANumber;
    if (!std::isfinite(v)) return NumberToken::kNotFinite;
    out = v;
    return NumberToken::kRead;
}

bool readFloatList(std::string_view text, float* out, size_t least, size_t most, std::string& bad) {
    bad.clear();
    size_t n = 0, i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) break;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        const std::string_view token = text.substr(i, j - i);
        // One token too many ends here with bad still empty, and out is never written past most
        // values.
        if (n == most) return false;
        if (readFloatToken(token, out[n]) != NumberToken::kRead) {
            bad.assign(token);
            return false;
        }
        ++n;
        i = j;
    }
    return n >= least;
}

size_t byteOrderMarkLength(std::string_view text) {
    return text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

}  // namespace formats

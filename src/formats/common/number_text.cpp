#include "formats/common/number_text.h"

#include <charconv>
#include <cmath>

namespace formats {

void appendFixed6(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (v < 0 ? "-inf" : "inf");
        return;
    }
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

}  // namespace formats

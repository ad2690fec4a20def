// Number reading, text preparation and matrices of the SVG reader.
#include <charconv>
#include <cmath>

#include "import2d/svg/svg_reader.h"

float svgReadFloat(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars also takes "inf" and "nan"; only a decimal start is a number here.
    const char* d = first;
    if (d < last && *d == '-') ++d;
    if (d == last || !((*d >= '0' && *d <= '9') || (*d == '.' && d + 1 < last && d[1] >= '0' && d[1] <= '9')))
        throw SvgConversionError(std::string(text));
    float value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(value)) throw SvgConversionError(std::string(text));
    if (end < last && (*end == 'x' || *end == 'X') && end - d == 1 && *d == '0')
        throw SvgConversionError(std::string(text));
    return value;
}

std::vector<float> splitNumbers(std::string_view text) {
    std::vector<float> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        if (j > i) out.push_back(svgReadFloat(text.substr(i, j - i)));
        i = j + 1;
    }
    return out;
}

std::string normalizeSvgText(std::string text) {
    // In place: the output never runs ahead of the input.
    size_t j = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == ',' || c == '\n' || c == '\t') c = ' ';
        else if (c == '\'') c = '"';
        text[j++] = c;
    }
    text.resize(j);
    return text;
}

SvgMatrix SvgMatrix::multiply(const SvgMatrix& a, const SvgMatrix& b) {
    SvgMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += a.m[i * 3 + k] * b.m[k * 3 + j];
            r.m[i * 3 + j] = s;
        }
    return r;
}

void SvgBox::grow(const Vec2& p) {
    if (p.x == kSvgUnset && p.y == kSvgUnset) return;
    if (maxX == kSvgUnset && maxY == kSvgUnset) { maxX = p.x; maxY = p.y; }
    if (minX == kSvgUnset && minY == kSvgUnset) { minX = p.x; minY = p.y; }
    if (p.x > maxX) maxX = p.x;
    else if (p.x < minX) minX = p.x;
    if (p.y > maxY) maxY = p.y;
    else if (p.y < minY) minY = p.y;
}

void applyMatrixToContour(const SvgMatrix& m, BezierContour& contour) {
    for (auto* list : {&contour.points, &contour.inHandles, &contour.outHandles})
        for (Vec2& p : *list)
            if (!(p.x == kSvgUnset && p.y == kSvgUnset)) p = m.map(p);
}

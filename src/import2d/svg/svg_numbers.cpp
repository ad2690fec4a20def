// Number reading, text preparation and matrices of the SVG reader.
#include <charconv>
#include <cmath>

#include "import2d/svg/svg_reader.h"

namespace {

// The number at the start of text (after white space and one '+'); end is set past it.
float readLeadingFloat(std::string_view text, size_t& end) {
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
    auto [stop, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(value)) throw SvgConversionError(std::string(text));
    if (stop < last && (*stop == 'x' || *stop == 'X') && stop - d == 1 && *d == '0')
        throw SvgConversionError(std::string(text));
    end = static_cast<size_t>(stop - text.data());
    return value;
}

bool startsNumber(std::string_view rest) {
    if (rest.empty()) return false;
    const char c = rest[0];
    if (c >= '0' && c <= '9') return true;
    if ((c == '-' || c == '+' || c == '.') && rest.size() > 1)
        return (rest[1] >= '0' && rest[1] <= '9') ||
               (c != '.' && rest[1] == '.' && rest.size() > 2 && rest[2] >= '0' && rest[2] <= '9');
    return false;
}

}  // namespace

float svgReadFloat(std::string_view text) {
    size_t end = 0;
    return readLeadingFloat(text, end);
}

std::vector<float> splitNumbers(std::string_view text) {
    std::vector<float> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        // A piece may hold numbers written without a separator ("10-5", ".5.5", "1e2-3"); a unit
        // or other letters after a number end the piece.
        std::string_view piece = text.substr(i, j - i);
        while (!piece.empty()) {
            size_t end = 0;
            out.push_back(readLeadingFloat(piece, end));
            piece.remove_prefix(end);
            if (!startsNumber(piece)) break;
        }
        i = j + 1;
    }
    return out;
}

std::string normalizeSvgText(std::string text) {
    // In place: the output never runs ahead of the input. Every XML line end (CR LF, a lone LF or
    // a lone CR) and TAB becomes one space.
    size_t j = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == ',' || c == '\n' || c == '\r' || c == '\t') c = ' ';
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

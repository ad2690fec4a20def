// Cutter walls: every contour stroked into a band and lifted into a low wide base and a thin
// tall blade, as ASCII STL text (vertex coordinates halved, "%f" digits in the "C" locale).
#include <charconv>
#include <cmath>

#include "app/core/file_system.h"
#include "outlines/bezier_path.h"
#include "outlines/contour_style.h"
#include "outlines/line_buffers.h"
#include "platform/log.h"

namespace {

// std::to_chars ignores the locale, so 1.5 always becomes 1.500000. The longest finite float takes
// 47 characters (sign, 39 digits, point, 6 decimals), so 64 are enough.
void appendFixed(std::string& out, float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

void appendTriple(std::string& out, const Vec3& v) {
    appendFixed(out, v.x);
    out += ' ';
    appendFixed(out, v.y);
    out += ' ';
    appendFixed(out, v.z);
    out += '\n';
}

// Takes x and y from the shared line buffer and sets its own height, so it reads the right band
// only until the next stroke overwrites the buffer.
Vec3 at(int i, float z) { return {outlinebuf::linePoints()[3 * i], outlinebuf::linePoints()[3 * i + 1], z}; }

// Right-handed normal of p, q, r; a facet without area gets a zero vector instead of a division by
// zero.
Vec3 facetNormal(const Vec3& p, const Vec3& q, const Vec3& r) {
    Vec3 n = Vec3::cross(q - p, r - p);
    const float len = n.length();
    if (len > 0.0f) n = n / len;
    return n;
}

// Strokes the contour into the line buffer with origin 0, scale 1 and the given half-width.
uint32_t strokeBand(BezierContour& c, float halfWidth) {
    c.lineCount = 0;
    c.textureScale = 0.0f;
    // The default style has no dashes, so the band is not broken by gaps.
    ContourStyle style;
    style.strokeWidth = halfWidth;
    float u = 0.0f;
    c.appendToLineBuffer(Vec2(), 1.0f, style, u, 0.0f);
    return c.lineCount;
}

const char kHead[] = "solid cutterPaths\n";
const char kTail[] = "endsolid cutterPaths\n";

}  // namespace

void appendStlFacet(std::string& out, const Vec3& p, const Vec3& q, const Vec3& r) {
    out += "facet normal ";
    appendTriple(out, facetNormal(p, q, r));
    out += "outer loop\nvertex ";
    appendTriple(out, p * 0.5f);
    out += "vertex ";
    appendTriple(out, q * 0.5f);
    out += "vertex ";
    appendTriple(out, r * 0.5f);
    out += "endloop\nendfacet\n";
}

// Even points lie along one edge of the band, odd points along the other. Each step of two makes
// one section of eight facets: two on top, two below and two on each side, so six points give two
// sections and 16 facets. bottom.y is the starting height; widthHeight holds half-width and
// height.
void BezierContour::appendCutterWallFacets(std::string& out, const Vec2& bottom, const Vec2& widthHeight) {
    const uint32_t n = strokeBand(*this, widthHeight.x);
    if (n <= 2) return;
    const float lo = bottom.y, hi = bottom.y + widthHeight.y;
    for (uint32_t i = 0; i + 2 < n; i += 2) {
        const int k = static_cast<int>(i);
        const Vec3 b0 = at(k, lo), b1 = at(k + 1, lo), b2 = at(k + 2, lo), b3 = at(k + 3, lo);
        const Vec3 t0 = at(k, hi), t1 = at(k + 1, hi), t2 = at(k + 2, hi), t3 = at(k + 3, hi);
        appendStlFacet(out, t0, t1, t2);
        appendStlFacet(out, t1, t3, t2);
        // The corners run the other way round from the top's, so that the two faces point in
        // opposite directions.
        appendStlFacet(out, b0, b2, b1);
        appendStlFacet(out, b1, b2, b3);
        appendStlFacet(out, b0, t0, b2);
        appendStlFacet(out, t0, t2, b2);
        appendStlFacet(out, b3, t1, b1);
        appendStlFacet(out, b3, t3, t1);
    }
}

// The caps come first as 2n band points, bottom forwards and then top backwards, followed by the
// side walls as separate triangles: six band points give 12 + 24 = 36 vertices. Each vertex gets
// one normal, so both lists grow alike.
void BezierContour::appendWallMesh(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, const Vec2& bottom,
                                   const Vec2& widthHeight) {
    const uint32_t n = strokeBand(*this, widthHeight.x);
    const float lo = bottom.y, hi = bottom.y + widthHeight.y;
    for (uint32_t i = 0; i < n; ++i) {
        vertices.push_back(at(static_cast<int>(i), lo));
        normals.emplace_back(0.0f, 0.0f, -1.0f);
    }
    // Counts from n - 1 down to 0 without the unsigned index wrapping inside the loop, and does
    // nothing when n is 0.
    for (uint32_t i = n; i-- > 0;) {
        vertices.push_back(at(static_cast<int>(i), hi));
        normals.emplace_back(0.0f, 0.0f, 1.0f);
    }
    const auto tri = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        const Vec3 nn = facetNormal(a, b, c);
        for (const Vec3* v : {&a, &b, &c}) {
            vertices.push_back(*v);
            normals.push_back(nn);
        }
    };
    for (uint32_t i = 0; i + 2 < n; i += 2) {
        const int k = static_cast<int>(i);
        tri(at(k, lo), at(k, hi), at(k + 2, lo));
        tri(at(k, hi), at(k + 2, hi), at(k + 2, lo));
        tri(at(k + 3, lo), at(k + 1, hi), at(k + 1, lo));
        tri(at(k + 3, lo), at(k + 3, hi), at(k + 1, hi));
    }
}

// Each contour is stroked twice because the base and the blade have their own widths. With
// baseHeight 3 and totalHeight 12 the blade starts at 3 and is 9 high; halved in the file, it runs
// from 1.5 to 6. totalHeight must be above baseHeight for the blade to rise from the base.
void BezierPath::writeCutterPathsText(std::string& out, float baseHalfWidth, float bladeHalfWidth, float baseHeight,
                                      float totalHeight) {
    out += kHead;
    for (BezierContour& c : contours) {
        c.appendCutterWallFacets(out, Vec2(0.0f, 0.0f), Vec2(baseHalfWidth, baseHeight));
        c.appendCutterWallFacets(out, Vec2(0.0f, baseHeight), Vec2(bladeHalfWidth, totalHeight - baseHeight));
    }
    out += kTail;
}

bool BezierPath::writeCutterPathsStl(const std::string& filePath, float baseHalfWidth, float bladeHalfWidth,
                                     float baseHeight, float totalHeight) {
    std::string text;
    writeCutterPathsText(text, baseHalfWidth, bladeHalfWidth, baseHeight, totalHeight);
    // Outlines that give no wall make no file: an empty solid is no cutter.
    if (text.size() == sizeof kHead - 1 + sizeof kTail - 1) {
        logError("No cutter wall to write to %s", filePath.c_str());
        return false;
    }
    // A temporary file beside the target, renamed over it: a failure never leaves half a file.
    if (writeFileReplacing(filePath, text)) return true;
    logError("Cannot write cutter STL %s", filePath.c_str());
    return false;
}

// The outline drawing's static buffers and the headless stroke and fill-edge generation.
#include "outlines/line_buffers.h"

#include <cmath>

#include "outlines/bezier_path.h"
#include "outlines/contour_style.h"
#include "platform/log.h"

namespace {

float g_linePoints[outlinebuf::kLinePoints * 3];
// Runs parallel to g_linePoints under the same index. Only band points write it, so after a thin
// line these entries still hold whatever an earlier stroke left.
float g_lineUV[outlinebuf::kLinePoints * 2];
Vec2 g_pieceSamples[outlinebuf::kPieceSamples];
float g_fillEdges[outlinebuf::kFillEdges * 3];
// The one write cursor for both line arrays. Contours copy it to and from their own lineCount,
// while polygons and the free functions simply append at it.
uint32_t g_lineCount = 0;

constexpr int kMax = outlinebuf::kLinePoints;

// The capacity test here is a silent last guard; callers that must report a dropped piece test the
// room themselves and log.
void putLinePoint(const Vec2& p, float z) {
    if (g_lineCount >= static_cast<uint32_t>(kMax)) return;
    float* d = g_linePoints + 3 * g_lineCount;
    d[0] = p.x;
    d[1] = p.y;
    d[2] = z;
    ++g_lineCount;
}

// The texture pair has to be stored before putLinePoint, which advances the shared cursor. That is
// also why the capacity is tested here and not left to putLinePoint alone.
void putBandPoint(const Vec2& p, float u, float v) {
    if (g_lineCount >= static_cast<uint32_t>(kMax)) return;
    g_lineUV[2 * g_lineCount] = u;
    g_lineUV[2 * g_lineCount + 1] = v;
    putLinePoint(p, outlinebuf::kStrokeZ);
}

// Converts a length to a texture distance: 50 units at a texScale of 200 give 0.25. A scale of
// zero or less gives 0, which avoids the division and keeps u constant.
float chordU(float length, float texScale) { return texScale > 0.0f ? length / texScale : 0.0f; }

// The dash loops end only once nextDash brings dashRemaining back to zero or more. A pattern whose
// total is not above zero cannot be relied on for that, so callers draw it solid.
float dashCycle(const ContourStyle& style) {
    float total = 0.0f;
    for (float d : style.dashes) total += d;
    return total;
}

}  // namespace

namespace outlinebuf {

float* linePoints() { return g_linePoints; }
float* lineUV() { return g_lineUV; }
Vec2* pieceSamples() { return g_pieceSamples; }
float* fillEdges() { return g_fillEdges; }
// Returns the live cursor, not a copy: assigning to it moves the place where the next point is
// written.
uint32_t& lineCount() { return g_lineCount; }
void logExceeded() { logError("Exceeded Max poly points!"); }

}  // namespace outlinebuf

void appendBandQuad(const Vec2& a, const Vec2& b, float w, float u0, float du, bool withEndPair) {
    const Vec2 e = b - a;
    const float len = e.length();
    if (!(len > 0.0f)) return;  // a zero-length chord has no direction
    const Vec2 d(e.x / len * w, e.y / len * w);
    // The chord direction scaled to w and turned a quarter. For a = (0,0), b = (10,0) and w = 2, d
    // is (2,0) and n is (0,-2), so the start pair is (0,-2) and (0,2) and the band is 2w wide.
    const Vec2 n(d.y, -d.x);
    // Asks for room for four vertices even when two are written, and drops the chord whole, so a
    // pair is never split. The last cursor value accepted is 15995.
    if (!(g_lineCount + 4 < static_cast<uint32_t>(kMax))) {
        outlinebuf::logExceeded();
        return;
    }
    putBandPoint(a + n, u0, 0.01f);
    putBandPoint(a - n, u0, 0.99f);
    // Without the end pair, the strip runs on from this chord's start pair to whichever pair is
    // appended next.
    if (withEndPair) {
        putBandPoint(b + n, u0 + du, 0.01f);
        putBandPoint(b - n, u0 + du, 0.99f);
    }
}

namespace {

// A pair of two equal vertices: the quad strip's joins to and from it have no area, so the gap
// between two dashes stays empty.
void appendCollapsedPair(const Vec2& m, float u) {
    if (!(g_lineCount + 2 < static_cast<uint32_t>(kMax))) {
        outlinebuf::logExceeded();
        return;
    }
    putBandPoint(m, u, 0.01f);
    putBandPoint(m, u, 0.99f);
}

}  // namespace

void appendDashedChord(const Vec2& a, const Vec2& b, float w, ContourStyle& style, float& u, float texScale) {
    const float len = (b - a).length();
    const float du = chordU(len, texScale);
    if (style.dashes.empty() || !(dashCycle(style) > 0.0f)) {
        appendBandQuad(a, b, w, u, du, true);
        u += du;
        return;
    }
    // The whole chord is charged to the current dash at once. A negative result means the dash
    // ends inside this chord, and dashRemaining + len is then the distance from a to that end.
    style.dashRemaining -= len;
    Vec2 start = a;
    // Both exits leave dashRemaining at zero or more. A zero-length chord therefore does not enter
    // the loop, provided the state came in non-negative, and the division by len is not reached.
    while (style.dashRemaining < 0.0f) {
        // With len 10 and 4 units left, dashRemaining is -6 and the break lies at (-6 + 10) / 10 =
        // 0.4 of the chord. If nextDash raises it to -1, the next break is at 0.9.
        const Vec2 m = a + (b - a) * ((style.dashRemaining + len) / len);
        if (style.isDashDrawn()) {
            appendBandQuad(start, m, w, u, du, true);
            appendCollapsedPair(m, u);
        }
        // The state must be read on both sides of this call: before it for the dash that ends at
        // m, after it for the one that begins there. A drawn dash is closed by a collapsed pair
        // and the next drawn one opened by another.
        style.nextDash();
        if (style.isDashDrawn()) appendCollapsedPair(m, u);
        start = m;
    }
    if (style.isDashDrawn()) appendBandQuad(start, b, w, u, du, true);
    // Gaps count as length too: u moves on by the full chord, and the reference carries it to the
    // next one.
    u += du;
}

void pushLinePoints(const Vec2& a, const Vec2& b) {
    // Both points go in or neither does, so later points keep their pairing.
    if (g_lineCount + 2 > static_cast<uint32_t>(kMax - 1)) {
        outlinebuf::logExceeded();
        return;
    }
    putLinePoint(a, outlinebuf::kStrokeZ);
    putLinePoint(b, outlinebuf::kStrokeZ);
}

void appendDashedLine(const Vec2& a, const Vec2& b, ContourStyle& style) {
    if (style.dashes.empty() || !(dashCycle(style) > 0.0f)) {
        pushLinePoints(a, b);
        return;
    }
    const float len = (b - a).length();
    // Same dash walk as in appendDashedChord, but each drawn part is its own pair of points, so
    // gaps need no collapsed vertices.
    style.dashRemaining -= len;
    Vec2 start = a;
    while (style.dashRemaining < 0.0f) {
        const Vec2 m = a + (b - a) * ((style.dashRemaining + len) / len);
        if (style.isDashDrawn()) pushLinePoints(start, m);
        style.nextDash();
        start = m;
    }
    if (style.isDashDrawn()) pushLinePoints(start, b);
}

// The count belongs to the caller, and the box grows only for entries that were really stored.
bool appendFillEdge(int& count, float flag, const Vec2& p, boundingBox& box) {
    if (count < 0 || count >= outlinebuf::kFillEdges) return false;
    float* d = g_fillEdges + 3 * count;
    d[0] = flag;
    d[1] = p.x;
    d[2] = p.y;
    ++count;
    box.grow(p);
    return true;
}

// ---- Contours into the line buffer ------------------------------------------------------------

void BezierContour::appendCubicToLineBuffer(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3,
                                            ContourStyle& style, float& u, float texScale, bool isFirstPiece,
                                            bool updateBounds) {
    // The step is in the curve parameter, not in length, so a piece yields about 1 / s points.
    const float s = flatteningStepOf(p0, c1, c2, p3, 6.0f, 14.0f);
    if (!(style.strokeWidth > 0.0f)) {
        // Written for every piece whatever isFirstPiece says, so a joint appears twice in a thin
        // line: as the end of one piece and the start of the next.
        if (g_lineCount < static_cast<uint32_t>(kMax)) {
            putLinePoint(p0, outlinebuf::kStrokeZ);
            if (updateBounds) bounds.grow(p0);
        }
        // Estimates the points still to come as 1 / s. If they do not fit, the piece stops here
        // with p0 already stored, and lineCount is still brought up to date.
        if (!(1.0f / s + static_cast<float>(g_lineCount) < static_cast<float>(kMax))) {
            outlinebuf::logExceeded();
            lineCount = g_lineCount;
            return;
        }
        // Stopping short of 1 keeps accumulated steps from landing almost on p3, which is then
        // added exactly. With s = 0.25 the loop gives 0.25, 0.5 and 0.75.
        for (float t = s; t < 0.999f; t += s) {
            const Vec2 q = cubicPoint(p0, c1, c2, p3, t);
            putLinePoint(q, outlinebuf::kStrokeZ);
            if (updateBounds) bounds.grow(q);
        }
        putLinePoint(p3, outlinebuf::kStrokeZ);
        if (updateBounds) bounds.grow(p3);
        lineCount = g_lineCount;
        return;
    }

    Vec2* samples = g_pieceSamples;
    int k = 0;
    if (isFirstPiece) samples[k++] = p0;
    // The limit on k keeps one slot free for p3, whose index is therefore at most 511 in the
    // 512-entry table.
    for (float t = s; t < 0.999f && k < outlinebuf::kPieceSamples - 1; t += s) samples[k++] = cubicPoint(p0, c1, c2, p3, t);
    samples[k] = p3;
    // Here k is the index of the last sample, not the number of samples, and so equals the number
    // of chords.
    appendSampleTable(k, style, u, texScale);
}

// Reads the shared sample table, so nothing may refill it between the flattening and this call.
void BezierContour::appendSampleTable(int last, ContourStyle& style, float& u, float texScale) {
    const Vec2* samples = g_pieceSamples;
    for (int j = 1; j <= last; ++j) {
        if (style.dashes.empty()) {
            const float du = chordU((samples[j] - samples[j - 1]).length(), texScale);
            // On a closed contour each piece ends with its own end pair, because the table of the
            // following piece leaves the joint out.
            appendBandQuad(samples[j - 1], samples[j], style.strokeWidth, u, du, closed && j == last);
            u += du;
        } else {
            appendDashedChord(samples[j - 1], samples[j], style.strokeWidth, style, u, texScale);
        }
    }
    lineCount = g_lineCount;
}

void BezierContour::appendToLineBuffer(const Vec2& origin, float scale, ContourStyle& style, float& u,
                                       float texScale) {
    // Writing resumes at the contour's own lineCount, so that value decides whether the stroke
    // starts afresh or continues, and it must be set before the call.
    g_lineCount = lineCount;
    const size_t n = points.size();
    // A closed contour has one more piece, from the last point back to the first. The n > 1 test
    // keeps an empty open contour from wrapping the unsigned n - 1.
    const size_t pieces = closed ? n : (n > 1 ? n - 1 : 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        const Vec2 p0 = points[i] * scale + origin;
        // Handles are stored relative to their point, so they are added before the scaling.
        const Vec2 c1 = (points[i] + outHandles[i]) * scale + origin;
        const Vec2 c2 = (points[j] + inHandles[j]) * scale + origin;
        const Vec2 p3 = points[j] * scale + origin;
        appendCubicToLineBuffer(p0, c1, c2, p3, style, u, texScale, i == 0, false);
    }
    if (closed && pieces > 0) {
        // Joins the end to the start by repeating entries 0 and 1 with their texture values. They
        // are this contour's first pair only if its stroke began at index 0.
        if (g_lineCount + 2 < static_cast<uint32_t>(kMax) && g_lineCount >= 2) {
            for (int e = 0; e < 2; ++e) {
                g_linePoints[3 * g_lineCount + 0] = g_linePoints[3 * e + 0];
                g_linePoints[3 * g_lineCount + 1] = g_linePoints[3 * e + 1];
                g_linePoints[3 * g_lineCount + 2] = g_linePoints[3 * e + 2];
                g_lineUV[2 * g_lineCount + 0] = g_lineUV[2 * e + 0];
                g_lineUV[2 * g_lineCount + 1] = g_lineUV[2 * e + 1];
                ++g_lineCount;
            }
        } else if (g_lineCount >= 2) {
            outlinebuf::logExceeded();
        }
    }
    lineCount = g_lineCount;
}

// Applies the same transform and piece count as appendToLineBuffer, so the result is in the units
// of the stroked line.
float BezierContour::contourLength(const Vec2& origin, float scale) const {
    float total = 0.0f;
    const size_t n = points.size();
    const size_t pieces = closed ? n : (n > 1 ? n - 1 : 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        total += pieceLength(points[i] * scale + origin, (points[i] + outHandles[i]) * scale + origin,
                             (points[j] + inHandles[j]) * scale + origin, points[j] * scale + origin);
    }
    return total;
}

void BezierContour::appendFillEdges(int& count, const Vec2& origin, const Vec2& scale, float offset,
                                    boundingBox& box) const {
    // Adds the origin before scaling, whereas the stroke scales first: x = 10 with origin 5 and
    // scale 2 gives 30 here and 25 there.
    const auto tf = [&](const Vec2& p) { return Vec2((p.x + origin.x) * scale.x, (p.y + origin.y) * scale.y); };
    // Flag 0 marks the first entry of this call and 1 the rest, so several contours can share the
    // buffer. If count comes in as 120, entry 120 gets 0 and entry 121 gets 1.
    const int startCount = count;
    const auto emit = [&](const Vec2& p) {
        if (appendFillEdge(count, count == startCount ? 0.0f : 1.0f, p, box)) return true;
        outlinebuf::logExceeded();
        return false;
    };
    const size_t n = points.size();
    const size_t pieces = closed ? n : (n > 1 ? n - 1 : 0);
    Vec2 normal;
    const auto offsetPoint = [&](const Vec2& from, const Vec2& to) {
        const Vec2 d = to - from;
        const float len = d.length();
        // The normal is kept across steps and pieces, so a zero-length step reuses the last
        // direction instead of dividing by zero. A step along (1,0) gives (0,-1).
        if (len > 0.0f) normal = Vec2(d.y / len, -d.x / len);
        return to + normal * offset;
    };
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        const Vec2 p0 = tf(points[i]);
        const Vec2 c1 = tf(points[i] + outHandles[i]);
        const Vec2 c2 = tf(points[j] + inHandles[j]);
        const Vec2 p3 = tf(points[j]);
        const float s = flatteningStepOf(p0, c1, c2, p3, 6.0f, 14.0f);
        if (offset == 0.0f) {
            if (!emit(p0)) return;
            for (float t = s; t < 0.999f; t += s)
                if (!emit(cubicPoint(p0, c1, c2, p3, t))) return;
            if (!emit(p3)) return;
        } else {
            // An offset point is shifted by the normal of the chord leading to it, so p0 only
            // seeds prev and is not emitted itself.
            Vec2 prev = p0;
            for (float t = s; t < 0.999f; t += s) {
                const Vec2 q = cubicPoint(p0, c1, c2, p3, t);
                if (!emit(offsetPoint(prev, q))) return;
                prev = q;
            }
            if (!emit(offsetPoint(prev, p3))) return;
        }
    }
}

void BezierContour::appendFillEdgesOffset(int& count, const Vec2& origin, float size, const ContourStyle& style,
                                          boundingBox& box) const {
    if (style.fillColour == 0) return;
    // The stroke width serves as the offset, so a width of exactly 0 takes the unshifted branch,
    // which also emits the start of each piece.
    appendFillEdges(count, origin, Vec2(size, size), style.strokeWidth, box);
}

// ---- Polygons into the line buffer --------------------------------------------------------------

void OutlinePolygon::appendToLineBuffer(const Vec2& origin, float scale, ContourStyle& style, float& u,
                                        float texScale) const {
    const size_t n = points.size();
    // Must precede the chord count, since n - 1 would wrap for an open polygon without points.
    if (n == 0) return;
    // Origin first, then scale, as for fill edges but not for stroked contours. Points go in at
    // the shared cursor, which this method neither resets nor copies back.
    const auto tf = [&](const Vec2& p) { return (p + origin) * scale; };
    const size_t chords = closed ? n : n - 1;
    if (style.strokeWidth > 0.0f) {
        for (size_t i = 0; i < chords; ++i) {
            const Vec2 a = tf(points[i]), b = tf(points[(i + 1) % n]);
            if (style.dashes.empty()) {
                const float du = chordU((b - a).length(), texScale);
                // Other chords end at the start pair of the next one; the last chord of a closed
                // polygon has no successor and brings its own end pair.
                appendBandQuad(a, b, style.strokeWidth, u, du, closed && i + 1 == chords);
                u += du;
            } else {
                appendDashedChord(a, b, style.strokeWidth, style, u, texScale);
            }
        }
        return;
    }
    if (style.dashes.empty()) {
        // Runs one past the chord count to include the final point. A closed square writes points
        // 0, 1, 2, 3, 0; an open one stops at 3, and a single open point is written once.
        for (size_t i = 0; i <= chords; ++i) {
            if (g_lineCount + 1 > static_cast<uint32_t>(kMax - 1)) {
                outlinebuf::logExceeded();
                return;
            }
            putLinePoint(tf(points[i % n]), outlinebuf::kStrokeZ);
        }
        return;
    }
    // The dash state lives in style, so the pattern carries on around corners instead of
    // restarting at each chord.
    for (size_t i = 0; i < chords; ++i) appendDashedLine(tf(points[i]), tf(points[(i + 1) % n]), style);
}

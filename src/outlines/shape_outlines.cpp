/*
 * Computes the outlines of an arrow, a rounded rectangle and a callout as point lists, then fills
 * or strokes them. Each draw function has a builder fill its stack array, then passes the points
 * on as a polygon or closed line. Arcs and rounded rectangles append through a bounds-checked
 * counter, while the arrow and callout write a fixed 7 and 52 points. The current colour is shared
 * drawing state, so it is set before the calls that use it.
 */
#include "outlines/shape_outlines.h"

#include <algorithm>
#include <cmath>

#include "platform/draw2d.h"
#include "platform/log.h"

namespace {

constexpr float kDegrees = 0.017453292f;

// Counts points dropped during one builder call and logs them once.
struct DropLog {
    int before;
    int& count;
    int wanted = 0;
    DropLog(int& c) : before(c), count(c) {}
    ~DropLog() {
        // Runs as the builder returns: starting at 490 with 20 wanted, count stops at 500, so 490
        // + 20 - 500 = 10 are reported.
        if (before + wanted > count) logError("Shape outline: %d points beyond %d dropped", before + wanted - count, kShapePointCapacity);
    }
};

void arc(Vec2* p, int& c, int n, float cx, float cy, float a0, float a1, float r) {
    for (int i = 0; i < n; ++i) {
        const float a = (a0 + (a1 - a0) / static_cast<float>(n) * static_cast<float>(i)) * kDegrees;
        // Screen y grows downward, hence the minus: 0 degrees gives (cx, cy - r), 90 gives (cx +
        // r, cy).
        appendPoint(p, c, cx + std::sin(a) * r, cy - std::cos(a) * r);
    }
}

}  // namespace

bool appendPoint(Vec2* points, int& count, float x, float y) {
    if (count < 0 || count >= kShapePointCapacity) return false;
    points[count++] = Vec2(x, y);
    return true;
}

void appendArcPoints(Vec2* points, int& count, int n, float cx, float cy, float startAngle, float endAngle, float radius) {
    DropLog log(count);
    log.wanted = std::max(n, 0);
    arc(points, count, n, cx, cy, startAngle, endAngle, radius);
}

void buildRoundedRectPoints(Vec2* p, int& count, float x, float y, float w, float h, int n, float r) {
    DropLog log(count);
    // From an empty array n = 124 still fits (498 points); n = 125 wants 502 and loses the last
    // two.
    log.wanted = 2 + 4 * std::max(n, 0);
    appendPoint(p, count, x + r, y);
    appendPoint(p, count, x + w - r, y);
    arc(p, count, n, x + w - r, y + r, 0, 90, r);
    arc(p, count, n, x + w - r, y + h - r, 90, 180, r);
    arc(p, count, n, x + r, y + h - r, 180, 270, r);
    arc(p, count, n, x + r, y + r, 270, 360, r);
}

void buildArrowPoints(Vec2 out[7], float x, float y, float w, float h, float s, float t) {
    // Half the shaft's width and the y of the head's base: w = 100 and s = 0.4 give a = 20.
    const float m = x + w / 2, a = w * s / 2, b = y + h * t;
    const Vec2 pts[7] = {{m, y}, {x + w, b}, {m + a, b}, {m + a, y + h}, {m - a, y + h}, {m - a, b}, {x, b}};
    for (int i = 0; i < 7; ++i) out[i] = pts[i];
}

void buildCalloutPoints(Vec2 out[52], float x, float y, float w, float h, float r) {
    int c = 0;
    const auto put = [&](float px, float py) { out[c++] = Vec2(px, py); };
    put(x - r, y + 2 * r);
    put(x, y);
    put(x + r, y + 2 * r);
    const Vec2 centres[4] = {{x - 4 * r + w - r, y + 3 * r},
                             {x - 4 * r + w - r, y + 2 * r + h - r},
                             {x - 3 * r, y + 2 * r + h - r},
                             {x - 3 * r, y + 3 * r}};
    for (int k = 0; k < 48; ++k) {
        const float a = static_cast<float>(k) * 7.5f * kDegrees;
        // Twelve steps of 7.5 degrees per corner; k = 12 starts the second corner at 90.
        const Vec2& ctr = centres[k / 12];
        put(ctr.x + std::sin(a) * r, ctr.y - std::cos(a) * r);
    }
    // The 360 degree end of the last arc, closing the body's top left corner.
    put(x - 3 * r, y + 2 * r);
}

void drawArrowShape(const Vec2& corner, const Vec2& size, float s, float t, uint32_t colour, bool filled) {
    Vec2 pts[7];
    buildArrowPoints(pts, corner.x, corner.y, size.x, size.y, s, t);
    set2DColour(colour);
    if (filled) fill2DPolygon(pts, 7);
    else draw2DPolyline(pts, 7, true);
}

void drawShadowedRoundedRect(float x, float y, float w, float h, int n, float r, uint32_t fillColour,
                             uint32_t outlineColour, bool shadow, uint32_t shadowColour, float d) {
    Vec2 pts[kShapePointCapacity];
    int count = 0;
    if (!shadow) {
        buildRoundedRectPoints(pts, count, x, y, w, h, n, r);
    } else {
        set2DColour(shadowColour);
        // Largest first, six passes; k = 0 leaves the unexpanded rectangle in pts for the fill and
        // outline below.
        for (int k = 10; k >= 0; k -= 2) {
            const float t = static_cast<float>(k) * d;
            count = 0;
            buildRoundedRectPoints(pts, count, x - t, y - t, w + 2 * t, h + 2 * t, n, static_cast<float>(k) * 0.5f * d + r);
            fill2DPolygon(pts, count);
        }
    }
    set2DColour(fillColour);
    fill2DPolygon(pts, count);
    set2DColour(outlineColour);
    draw2DPolyline(pts, count, true);
}

void drawCalloutShape(float x, float y, float w, float h, float r, uint32_t fillColour, uint32_t outlineColour) {
    Vec2 pts[52];
    buildCalloutPoints(pts, x, y, w, h, r);
    set2DColour(fillColour);
    draw2DPolyline(pts, 3, true);
    fill2DPolygon(pts, 3);
    // The tail is points 0 to 2, the body the other 49.
    fill2DPolygon(pts + 3, 49);
    set2DColour(outlineColour);
    draw2DPolyline(pts, 52, true);
}

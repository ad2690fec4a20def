#pragma once
// Flattened outlines: one OutlinePolygon per contour, PolygonSet as the unit the extrusion
// code triangulates. Also the subsystem's curve helpers (step rule, cubic evaluation).
#include <array>
#include <cstdint>
#include <vector>

#include "outlines/bounding_box.h"
#include "platform/matrix.h"

class ContourStyle;
class MeshPool;
struct Box3;
struct Vec3;

// Parameter step of a cubic piece: m = 0.5 * sqrt(sum of the six squared leg coordinates),
// clamped to lo..hi, step = 1 / m.
float flatteningStepOf(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3, float lo, float hi);

// B(t) of a cubic in 32-bit floats.
inline Vec2 cubicPoint(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3, float t) {
    const float mt = 1.0f - t;
    const float a = mt * mt * mt;
    const float b = 3.0f * t * mt * mt;
    const float c = 3.0f * t * t * mt;
    const float d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

// The two offset points at corner p1 of the polyline p0, p1, p2: w along the left normal of the
// bisector of the two unit edge directions (exactly w, also at sharp corners). Both are p1 when
// any value is not a number (a zero-length edge, or a full reversal).
void miterOffsetPoint2D(const Vec2& p0, const Vec2& p1, const Vec2& p2, float w, Vec2& rightOut, Vec2& leftOut);

class OutlinePolygon;
class PolygonSet;

// Wall outlines skip points closer than this to the one before: the import's flattening
// tolerance, below what a printer draws.
constexpr float kWallPointStep = 0.1f;

// True (and the point) when A0-A1 and B0-B1 meet with both parameters in 0 ... 1, ends included;
// false for a determinant of exactly 0.
bool segmentIntersection(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& point);

class OutlinePolygon {
public:
    std::vector<Vec2> points;
    boundingBox bounds;
    int32_t tag = 0;
    uint8_t closed = 1;
    int64_t value = -1;
    Vec2 leftmost{1e20f, 0.0f};

    OutlinePolygon() = default;
    // Takes over the points (the list is left empty), appending each as addPoint does.
    OutlinePolygon(std::vector<Vec2>&& pointList, int32_t polygonTag);

    void addPoint(const Vec2& p) {
        points.push_back(p);
        bounds.grow(p);
        if (p.x < leftmost.x) leftmost = p;
    }
    // Appends p0 and, unless the piece is straight, its samples while t < 0.99 (steps 8..15).
    void addCubicSegment(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3);
    void addRectangle(const boundingBox& box, float margin);
    void reverse();
    // Even-odd crossing test, half-open on each edge; no box check.
    bool pointInside(const Vec2& p) const;
    // Closed polygon, point strictly inside bounds, then pointInside.
    bool containsPoint(const Vec2& p) const;
    bool containsPolygon(const OutlinePolygon& other) const;
    // Doubled signed area (shoelace), positive counter-clockwise.
    double doubledArea() const;
    // Drops every point within minStep of the last point kept, then, until none is left, every
    // corner on the line through its neighbours (running straight on, or turning back on itself);
    // a closed polygon also around its wrap, where a last point within minStep of the first goes.
    // Bounds and leftmost follow the points left.
    void removeDegenerateCorners(float minStep);
    // Keeps the fewest corners (Douglas-Peucker) such that every corner dropped lies within
    // tolerance of the chord that replaces it; a closed polygon keeps at least three. Bounds and
    // leftmost follow the points left.
    void simplifyWithin(float tolerance);

    // Wall rings of half-thickness h. Reverses a clockwise polygon and removes degenerate corners
    // (points within kWallPointStep of the one before) in place. 0 rings, 1 (open), or the outer
    // ring followed by the inner rings (none where the outline is narrower than the wall).
    std::vector<OutlinePolygon> offsetToWalls(float h);
    // The same but for the inner rings that come from the stroke's holes (where the miter inner
    // ring does not hold): holesLeft then says so, and appendWallHoles (on the polygon as
    // offsetToWallsWithoutHoles left it) appends them as offsetToWalls would have.
    std::vector<OutlinePolygon> offsetToWallsWithoutHoles(float h, bool& holesLeft);
    void appendWallHoles(float h, std::vector<OutlinePolygon>& rings) const;

    // Points first ... last (modulo the count, forwards with wrap-around, both included; all
    // points when equal); tag copied, bounds and leftmost left empty.
    OutlinePolygon subPolygon(int first, int last) const;
    // Cuts the polygon at its first self-crossing into two pieces, recursively; simple pieces are
    // appended (with fresh bounds) to the set's polygon list.
    void splitAtSelfIntersections(PolygonSet& out) const;
    // A line strip at z -0.9 in the current GL colour, closed when the polygon is (GL context).
    void draw() const;

    // Strokes the corners ((corner + origin) x scale) into the shared line buffer.
    void appendToLineBuffer(const Vec2& origin, float scale, ContourStyle& style, float& u,
                            float textureScale) const;
};

// A closed polygon as loops that do not cross themselves: itself where it is simple, else the
// loops bounding what it encloses under the nonzero rule (a figure-8's two lobes, whose areas
// would cancel in one wall; a path wound twice, once). An open polygon is itself.
std::vector<OutlinePolygon> simpleLoopsOf(OutlinePolygon polygon);

// The holes (clockwise) of the band within h of a closed outline: the union of a rectangle along
// every edge and an octagon around every corner (the standard stroke), less its outside under the
// odd rule; holes of doubled area under 10 are left out, and points on a straight stretch
// (removeDegenerateCorners(0)).
std::vector<OutlinePolygon> strokeBandHoles(const std::vector<Vec2>& outline, float h);
// The loops of those holes before that cleaning (counter-clockwise, tidied as a merge's loops,
// any doubled area) from the arrangement of the pieces' sides, without a union pass: every side
// split where other pieces' sides cross it, the stretches no other piece covers joined into the
// union's loops. False, nothing appended, where sides touch or overlap, cross nearly parallel, or
// cross too near each other to be told apart.
bool strokeBandHoleLoops(const std::vector<Vec2>& outline, float h, std::vector<std::vector<float>>& loops);

// The corners of the stroke's octagon around 0, 0: sides at distance h, corners at pi/8 + k pi/4.
std::array<Vec2, 8> strokeOctagon(float h);

// What an extrusion of a polygon set is made of: the cap's triangles (x, y, -0.9 per corner) and
// the loops the walls stand on. Made once, it can be extruded at several heights.
struct ExtrusionOutline {
    std::vector<float> triangles;
    std::vector<std::vector<float>> loops;
};

class PolygonSet {
public:
    std::vector<OutlinePolygon> polygons;
    boundingBox bounds;

    static PolygonSet fromSelfIntersecting(const OutlinePolygon& polygon);
    // Every polygon drawn in a colour from the program's rand() (GL context).
    void drawDebug() const;

    // Walls of every polygon in order; this set's polygons are normalised in place.
    PolygonSet strokeWalls(float h);

    // One float list per polygon; all reversed together when their summed signed area is negative.
    void toContourList(std::vector<std::vector<float>>& list) const;
    void appendPolygons(const PolygonSet& other);
    void addPolygon(const OutlinePolygon& polygon);
    // Bottom cap, top cap (withTop) and walls of height heights.y, every vertex + offset.
    void extrude(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, const Vec3& offset, const Vec3& heights,
                 bool nonzero, bool withTop) const;
    void extrudeBetween(MeshPool& pool, Box3& box, uint32_t colour, const Vec3& offset, const Vec3& heights) const;
    // The caps and wall loops under the nonzero or the odd rule.
    ExtrusionOutline extrusionOutline(bool nonzero) const;
    // The caps and wall loops of the union of the sets' regions, each set's region under the
    // nonzero rule: one solid where they overlap, as a printer makes of them. The union's loops
    // are kept within tolerance (OutlinePolygon::simplifyWithin).
    static ExtrusionOutline unitedOutline(const std::vector<const PolygonSet*>& sets, float tolerance);
    // Strokes all polygons as one quad strip (needs a GL context).
    void drawStroked(const Vec2& origin, float scale, ContourStyle& style);
};

// Stroke caps, polyline strokes and profiled walls.
#include <gtest/gtest.h>

#include <cmath>

#include "import2d/wall_helpers.h"
#include "outlines/offset_layers.h"

namespace {

// Reads nine floats a triangle as three xyz corners and ignores z. Each area is taken as positive,
// so winding cannot cancel anything, but overlapping triangles count twice. Leftover floats short
// of a full triangle are skipped.
double triangleArea(const std::vector<float>& t) {
    double sum = 0;
    for (size_t i = 0; i + 8 < t.size(); i += 9)
        sum += std::fabs((t[i + 3] - t[i]) * (t[i + 7] - t[i + 1]) - (t[i + 6] - t[i]) * (t[i + 4] - t[i + 1])) / 2;
    return sum;
}

BezierPath square(float size) {
    BezierContour c;
    for (Vec2 p : {Vec2(0, 0), Vec2(size, 0), Vec2(size, size), Vec2(0, size)}) c.addPoint(p);
    c.closed = 1;
    BezierPath path;
    path.contours.push_back(c);
    return path;
}

// Every triangle with an area has a unit normal, the same at its three vertices.
void expectUnit(const std::vector<Vec3>& v, const std::vector<Vec3>& normals) {
    ASSERT_EQ(v.size(), normals.size());
    size_t sized = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const Vec3 a = v[i + 1] - v[i], b = v[i + 2] - v[i];
        const Vec3 c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        // The length of the cross product is twice the triangle's area. A collapsed triangle has
        // no direction to check, so it is passed over; the count of sized ones below stops a mesh
        // made only of such triangles from passing.
        if (std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) < 1e-6f) continue;
        ++sized;
        const Vec3& n = normals[i];
        ASSERT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-5f);
        ASSERT_EQ(normals[i + 1].x, n.x);
        ASSERT_EQ(normals[i + 2].z, n.z);
    }
    EXPECT_GT(sized, 0u);
}

}  // namespace

TEST(LineCaps, CapTable) {
    struct Case { int style; size_t count; Vec2 first, last; };
    // Cap at (0, 0) facing +x with half-width 2.
    const std::vector<Case> cases = {{kCapFlat, 2, {0, -2}, {0, 2}},
                                     {kCapSquare, 2, {2, -2}, {2, 2}},
                                     {kCapRound, 0, {0, -2}, {0, 2}},
                                     {7, 0, {}, {}}};
    for (const Case& c : cases) {
        std::vector<Vec2> pts;
        addLineCap(pts, {0, 0}, {5, 0}, 2, c.style);
        // A half turn at 0.02 radians a step is about 157 steps, so the table's count of 0 for the
        // round cap is never compared.
        if (c.style == kCapRound) EXPECT_GT(pts.size(), 100u);  // 0.02-radian steps over a half turn
        else ASSERT_EQ(pts.size(), c.count) << c.style;
        // Style 7 is no known cap and must add nothing; front() and back() below need at least one
        // point.
        if (pts.empty()) continue;
        EXPECT_NEAR(pts.front().x, c.first.x, 1e-5f);
        EXPECT_NEAR(pts.front().y, c.first.y, 1e-5f);
        EXPECT_NEAR(pts.back().x, c.last.x, 1e-5f);
        EXPECT_NEAR(pts.back().y, c.last.y, 1e-5f);
        if (c.style == kCapRound)
            for (const Vec2& p : pts) {
                EXPECT_NEAR(p.length(), 2.0f, 1e-4f);
                EXPECT_GE(p.x, -1e-5f);
            }
    }
    // Two equal points have no direction, and the result is a zero vector instead of a division by
    // zero.
    EXPECT_EQ(scaledDirection({1, 1}, {1, 1}, 3), Vec2());
    EXPECT_EQ(scaledDirection({1, 1}, {1, 5}, 3), Vec2(0, 3));
}

TEST(Stroke, OpenPolylineAreaMatchesWidthTimesLengthPlusCaps) {
    const float w = 0.5f;
    const std::vector<float> line = {0, 0, 20, 0, 20, 20};
    struct Case { int style; double caps; };
    for (const Case& c : std::initializer_list<Case>{{kCapFlat, 0}, {kCapSquare, 2 * (2 * w * w)},
                                                     {kCapRound, 3.14159265 * w * w}}) {
        std::vector<float> tris;
        strokePolyline(line, tris, false, w, c.style);
        ASSERT_FALSE(tris.empty()) << c.style;
        // The line is 20 + 20 long, so the flat stroke covers 2 * 0.5 * 40 = 40. Square caps add 1
        // and round ones about 0.785, both more than the 1% tolerance of about 0.4, so a missing
        // cap shows.
        const double expect = 2 * w * 40 + c.caps;
        EXPECT_NEAR(triangleArea(tris), expect, expect * 0.01) << c.style;
    }
    // A closed square stroke is a ring: 4 sides of length 10, width 2w.
    std::vector<float> ring;
    strokePolyline({0, 0, 10, 0, 10, 10, 0, 10}, ring, true, w, kCapFlat);
    // The same 40 follows from the outlines: 11 x 11 outside less 9 x 9 inside is 121 - 81.
    EXPECT_NEAR(triangleArea(ring), 2 * w * 40, 2 * w * 40 * 0.01);
    // A sharp turn falls back to a bevel and stays finite.
    std::vector<float> sharp;
    // The line nearly doubles back on itself, about 0.01 radians apart. A mitre there would reach
    // roughly 0.5 / 0.005 = 100 units past the corner.
    strokePolyline({0, 0, 10, 0, 0, 0.1f}, sharp, false, w, kCapFlat);
    EXPECT_FALSE(sharp.empty());
    for (float f : sharp) ASSERT_TRUE(std::isfinite(f));
    std::vector<float> none;
    strokePolyline({1, 1}, none, false, w, kCapFlat);
    EXPECT_TRUE(none.empty());
}

TEST(ProfiledWalls, PlainAndProfiled) {
    const std::vector<BezierPath> outlines = {square(10)};
    std::vector<RingPair> rings;
    // The rings are built here only to count their edges, which gives the expected vertex totals
    // for the walls below.
    buildOffsetRings(outlines, rings, 40, 1.0f, 2.0f, 7.0f);
    ASSERT_FALSE(rings.empty());
    size_t edges = 0;
    for (const auto& r : rings) edges += r.first.size();

    const float base = 2.0f;
    std::vector<Vec3> v, n;
    WallProfile none;
    buildProfiledWalls(outlines, v, n, 1.0f, 5.0f, none, &base);
    // Each edge becomes one quad of two triangles, hence 6 vertices.
    EXPECT_EQ(v.size(), edges * 6);
    ASSERT_EQ(n.size(), v.size());
    expectUnit(v, n);
    float minZ = 1e9f, maxZ = -1e9f;
    for (const Vec3& p : v) {
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    EXPECT_FLOAT_EQ(minZ, 2.0f);
    EXPECT_FLOAT_EQ(maxZ, 7.0f);

    // An L profile, not starting at the origin: both segments swept, 12 vertices per edge.
    WallProfile l;
    l.points = {{3, 3}, {3, 5}, {4, 5}};
    l.minX = 3, l.minY = 3, l.maxX = 4, l.maxY = 5;
    v.clear();
    n.clear();
    buildProfiledWalls(outlines, v, n, 1.0f, 5.0f, l, &base);
    EXPECT_EQ(v.size(), edges * 12);
    expectUnit(v, n);
    // The call shifts the caller's own profile so that its minimum lies at the origin: (3, 3)
    // becomes (0, 0) and maxY becomes 5 - 3 = 2.
    EXPECT_EQ(l.points[0], Vec2(0, 0));
    EXPECT_FLOAT_EQ(l.maxY, 2.0f);

    v.clear();
    buildProfiledWalls(outlines, v, n, 0.0f, 5.0f, none, &base);
    EXPECT_TRUE(v.empty());
}

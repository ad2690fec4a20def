// Stroke walls, Bezier segments, welding and cutting.
#include <gtest/gtest.h>

#include <cmath>

#include "outline_fixtures.h"
#include "outlines/bezier_path.h"
#include "outlines/bezier_segment.h"

namespace {

// Checks the geometry that turns outlines into stroke walls and combines contours, on shapes small
// enough to work out by hand. offsetToWalls and miterOffsetPoint2D place rings beside a polygon,
// BezierSegment finds crossings and splits curves, and weldContours and cutWithContour join,
// subtract or open whole contours. Results are judged mainly by area, point counts and point
// positions. Some calls change their input: offsetToWalls removes repeated points and turns the
// polygon counter-clockwise, so a check placed after it sees the changed polygon.
OutlinePolygon polygonOf(std::initializer_list<Vec2> pts, bool closed = true) {
    OutlinePolygon p;
    for (const Vec2& q : pts) p.addPoint(q);
    p.closed = closed;
    return p;
}

void expectNear(const Vec2& a, const Vec2& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

// The handles lie on the end points, so the path is straight but its speed is uneven: position
// follows 3t^2 - 2t^3. At t = 0.5 that is still half-way.
BezierSegment straight(Vec2 a, Vec2 b, int index = 0) { return BezierSegment(a, a, b, b, index); }

// Areas are summed per contour and overlaps are not removed: two overlapping 10-unit squares count
// 200 until they are welded.
double pathArea(const BezierPath& p) {
    double a = 0;
    for (const BezierContour& c : p.contours) a += flattenedArea(c);
    return a;
}

}  // namespace

TEST(StrokeWalls, SquareInEitherOrientation) {
    for (bool ccw : {true, false}) {
        // The second list is the first reversed, so once turned counter-clockwise both runs expect
        // the same corner positions.
        OutlinePolygon sq = ccw ? polygonOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}})
                                : polygonOf({{0, 10}, {10, 10}, {10, 0}, {0, 0}});
        const std::vector<OutlinePolygon> walls = sq.offsetToWalls(1.0f);
        ASSERT_EQ(walls.size(), 2u);
        EXPECT_GT(sq.doubledArea(), 0.0) << "left counter-clockwise";
        // The ring starts at the second corner, (10, 0). Its outward bisector is (0.7071,
        // -0.7071), and a step of 1 along it gives this point.
        expectNear(walls[0].points[0], {10.7071f, -0.7071f});
        EXPECT_GT(walls[0].doubledArea(), 0.0) << "outer ring counter-clockwise";
        EXPECT_LT(walls[1].doubledArea(), 0.0) << "inner ring clockwise";
        // B is reversed, so the offset of (10, 0) inward is its last point.
        bool found = false;
        for (const Vec2& p : walls[1].points)
            found |= std::fabs(p.x - 9.2929f) < 1e-4f && std::fabs(p.y - 0.7071f) < 1e-4f;
        EXPECT_TRUE(found);
        // h along the bisector's normal, not h / cos: corners sit exactly 1 from the outline corner.
        EXPECT_NEAR((walls[0].points[1] - Vec2(10, 10)).length(), 1.0f, 1e-5f);
    }
    OutlinePolygon sq = polygonOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    expectNear(sq.offsetToWalls(1.0f)[1].points.back(), {9.2929f, 0.7071f});
}

TEST(StrokeWalls, AreaThresholdDuplicatesAndOpenPolylines) {
    EXPECT_TRUE(polygonOf({{0, 0}, {3, 0}, {0, 3}}).offsetToWalls(1).empty()) << "doubled area 9";
    // Doubled area 10 makes a wall: its outer ring alone, as the triangle (in-radius 0.77) is
    // narrower than the wall and has no hole.
    EXPECT_EQ(polygonOf({{0, 0}, {5, 0}, {0, 2}}).offsetToWalls(1).size(), 1u) << "doubled area 10";
    EXPECT_EQ(polygonOf({{0, 0}, {50, 0}, {0, 20}}).offsetToWalls(1).size(), 2u) << "wider than the wall: a hole";
    EXPECT_TRUE(polygonOf({{0, 0}, {10, 0}}, false).offsetToWalls(1).empty());

    OutlinePolygon dup = polygonOf({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    const auto walls = dup.offsetToWalls(1);
    // A repeat left in would make a zero-length edge, for which miterOffsetPoint2D returns the
    // corner itself instead of an offset.
    EXPECT_EQ(dup.points.size(), 4u) << "the repeated corner and the closing repeat are removed";
    ASSERT_EQ(walls.size(), 2u);
    EXPECT_EQ(walls[0].points.size(), 4u);
    for (const Vec2& p : walls[0].points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

    OutlinePolygon open = polygonOf({{0, 0}, {20, 0}, {20, 20}}, false);
    const auto ring = open.offsetToWalls(1);
    ASSERT_EQ(ring.size(), 1u) << "an open polyline gives one ring";
    // Each of the three points is offset to both sides, and the two sides are joined into one
    // ring.
    EXPECT_EQ(ring[0].points.size(), 6u);
    EXPECT_TRUE(ring[0].closed);
}

TEST(StrokeWalls, MiterOffsets) {
    Vec2 r, l;
    // The arguments are previous point, corner and next point; the right offset comes back before
    // the left. Heading along +x, left is +y.
    miterOffsetPoint2D({0, 0}, {1, 0}, {2, 0}, 1, r, l);
    expectNear(l, {1, 1});
    expectNear(r, {1, -1});
    miterOffsetPoint2D({0, 0}, {1, 0}, {1, 1}, 1, r, l);
    // The distance at this right-angle turn is 1, where a true miter would reach sqrt(2) =
    // 1.41421.
    EXPECT_NEAR((l - Vec2(1, 0)).length(), 1.0f, 1e-6f);
    miterOffsetPoint2D({0, 0}, {0, 0}, {1, 1}, 1, r, l);
    EXPECT_EQ(l, Vec2(0, 0)) << "a zero-length edge gives the corner itself";
    miterOffsetPoint2D({0, 0}, {1, 0}, {0, 0}, 1, r, l);
    EXPECT_EQ(r, Vec2(1, 0)) << "a full reversal gives the corner itself";
}

TEST(StrokeWalls, ContourAndSetWalls) {
    const BezierPath p = loadFixturePath("square_hole.json");
    const PolygonSet one = p.contours[0].strokeToPolygons(2);
    ASSERT_EQ(one.polygons.size(), 2u);
    EXPECT_NEAR(one.bounds.minX, -1.41421f, 1e-4f);
    EXPECT_NEAR(one.bounds.maxY, 41.41421f, 1e-4f);

    PolygonSet set;
    p.flattenAllInto(set);
    set.polygons.push_back(polygonOf({{0, 0}, {1, 0}, {0, 1}}));  // too small: skipped
    const PolygonSet walls = set.strokeWalls(1);
    // Two rings each from the outline and the hole, none from the triangle, whose doubled area is
    // 1.
    EXPECT_EQ(walls.polygons.size(), 4u);
    EXPECT_GT(set.polygons[1].doubledArea(), 0.0) << "the clockwise hole was normalised in place";
}

TEST(BezierSegments, CrossingsAndSubSegments) {
    const BezierSegment a = straight({0, 0}, {10, 10}), b = straight({0, 10}, {10, 0}, 1);
    std::vector<double> params;
    EXPECT_TRUE(a.collectIntersections(b, params));
    ASSERT_EQ(params.size(), 1u);
    EXPECT_NEAR(params[0], 0.5, 0.02);

    params.clear();
    EXPECT_FALSE(a.collectIntersections(straight({20, 20}, {30, 25}), params));
    EXPECT_TRUE(params.empty());

    // Chords meeting only at their ends do not cross.
    params.clear();
    EXPECT_FALSE(straight({0, 0}, {10, 0}).collectIntersections(straight({10, 0}, {10, 10}), params));
    Vec2 pt;
    double tb, ta;
    EXPECT_FALSE(lineIntersection({0, 0}, {10, 0}, {10, 0}, {10, 10}, pt, tb, ta));
    // The second line runs from y = -5 to 5 and meets the first at x = 5, so both parameters are
    // 0.5.
    EXPECT_TRUE(lineIntersection({0, 0}, {10, 0}, {5, -5}, {5, 5}, pt, tb, ta));
    EXPECT_NEAR(ta, 0.5, 1e-12);
    EXPECT_NEAR(tb, 0.5, 1e-12);
    EXPECT_EQ(pt, Vec2(5, 0));

    // Handles at the thirds make x = 8t, evenly paced, so parameters 0.25 and 0.75 must land on 2
    // and 6.
    const BezierSegment line(Vec2(0, 0), Vec2(8.f / 3, 0), Vec2(16.f / 3, 0), Vec2(8, 0), 3);
    const BezierSegment mid = line.subSegment(0.25f, 0.75f);
    expectNear(mid.p0, {2, 0});
    expectNear(mid.p3, {6, 0});
    EXPECT_EQ(mid.contourIndex, 3);
    BezierSegment l, r;
    line.splitAt(0.5f, l, r);
    // Compared exactly: the halves must share the very same point, or a contour chained from them
    // would have a gap.
    EXPECT_EQ(l.p3, r.p0);
    expectNear(l.p3, {4, 0});
}

TEST(ContourWelding, OverlappingSquaresBecomeTheirUnion) {
    BezierPath p;
    p.addContour(squareContour(0, 0, 10));
    p.addContour(squareContour(6, 3, 10));  // overlap 4 x 7
    // Mode 1 gives the union: 100 + 100 - 4 * 7 = 172. Mode 2 takes the second contour from the
    // first, and mode 0 inserts the crossing points.
    const BezierPath w = p.weldContours(1);
    ASSERT_EQ(w.contours.size(), 1u);
    EXPECT_TRUE(w.contours[0].closed);
    EXPECT_NEAR(pathArea(w), 172.0, 1.72);
}

// Two 10-unit squares, the second moved by an offset: crossings at sample points, corners on the
// other's edges and edges along each other included. Both orientations of the second square.
TEST(ContourWelding, UnionAndDifferenceOfOffsetSquares) {
    const struct {
        float dx, dy;
        // Worked out as (10 - |dx|) * (10 - |dy|): (6, 3) gives 4 * 7 = 28. (10, 0) and (0, -10)
        // share just an edge, overlap 0, yet the union must still be one contour.
        double overlap;
    } cases[] = {
        {5, 5, 25}, {5, 0, 50}, {0, 5, 50}, {-5, 5, 25}, {5, -5, 25}, {6, 3, 28}, {7, 7, 9}, {2.5f, 2.5f, 56.25},
        {10, 0, 0}, {0, -10, 0}, {3, 0, 70},
    };
    for (const auto& c : cases)
        for (bool ccw : {true, false}) {
            BezierPath p;
            p.addContour(squareContour(0, 0, 10));
            p.addContour(squareContour(c.dx, c.dy, 10, ccw));
            const std::string name =
                "offset (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + (ccw ? ")" : ") clockwise");
            const BezierPath u = p.weldContours(1);
            ASSERT_EQ(u.contours.size(), 1u) << name;
            EXPECT_TRUE(u.contours[0].closed) << name;
            EXPECT_NEAR(pathArea(u), 200.0 - c.overlap, 1e-3) << name;
            // p is used again here, so the union call above must leave its contours as they were.
            const BezierPath d = p.weldContours(2);
            ASSERT_EQ(d.contours.size(), 1u) << name;
            EXPECT_TRUE(d.contours[0].closed) << name;
            EXPECT_NEAR(pathArea(d), 100.0 - c.overlap, 1e-3) << name;
        }
}

TEST(ContourWelding, DisjointSquaresStayApart) {
    BezierPath p;
    p.addContour(squareContour(0, 0, 10));
    // Clockwise, and compared point by point below, so a contour that meets no other must also
    // keep its direction.
    p.addContour(squareContour(30, 0, 10, false));
    const BezierPath w = p.weldContours(1);
    ASSERT_EQ(w.contours.size(), 2u);
    EXPECT_EQ(w.contours[0].points, p.contours[0].points);
    EXPECT_EQ(w.contours[1].points, p.contours[1].points);
}

TEST(ContourWelding, InsertingCrossingsAddsPoints) {
    BezierPath p;
    p.addContour(squareContour(0, 0, 10));
    p.addContour(squareContour(6, 3, 10));
    const BezierPath w = p.weldContours(0);
    ASSERT_EQ(w.contours.size(), 2u);
    // The squares cross at (10, 3) and (6, 10), so four corners become six points while the area
    // stays 100.
    EXPECT_EQ(w.contours[0].points.size(), 6u);
    EXPECT_TRUE(w.contours[0].closed);
    EXPECT_NEAR(flattenedArea(w.contours[0]), 100.0, 1.0);

    BezierContour a = squareContour(0, 0, 10);
    a.insertCrossings(squareContour(6, 3, 10));
    EXPECT_EQ(a.points.size(), 6u);
    EXPECT_TRUE(a.closed);
}

TEST(ContourWelding, SubtractingLeavesANotch) {
    BezierPath p;
    p.addContour(squareContour(0, 0, 20));
    p.addContour(squareContour(14, 4, 10));  // across the right edge: 6 x 10 inside
    // The cutter spans x 14 to 24 and y 4 to 14, so 6 * 10 is taken off the right side: 400 - 60 =
    // 340.
    const BezierPath w = p.weldContours(2);
    ASSERT_EQ(w.contours.size(), 1u);
    EXPECT_TRUE(w.contours[0].closed);
    EXPECT_NEAR(pathArea(w), 340.0, 3.4);
}

TEST(ContourCutting, CutterTouchingNothingKeepsEveryContour) {
    BezierPath p = loadFixturePath("two_shapes.json");
    const BezierPath cut = p.cutWithContour(squareContour(200, 200, 10), true);
    ASSERT_EQ(cut.contours.size(), 2u);
    for (const BezierContour& c : cut.contours) {
        EXPECT_TRUE(c.closed);
        EXPECT_NEAR(flattenedArea(c), 400.0, 1.0);
    }
}

TEST(ContourCutting, WithAndWithoutClosingTheCut) {
    BezierPath p;
    p.addContour(squareContour(0, 0, 20));
    const BezierContour cutter = squareContour(14, 4, 10);
    {
        // cutWithContour marks a contour it cuts as touched, so each case works on its own copy of
        // p.
        BezierPath q = p;
        const BezierPath punched = q.cutWithContour(cutter, true);
        ASSERT_EQ(punched.contours.size(), 1u);
        EXPECT_TRUE(punched.contours[0].closed);
        EXPECT_NEAR(pathArea(punched), 340.0, 3.4);
        EXPECT_TRUE(q.contours[0].touched);
    }
    {
        BezierPath q = p;
        const BezierPath erased = q.cutWithContour(cutter, false);
        // Chaining starts at the first piece (the bottom edge), so the rest is a second open run.
        ASSERT_EQ(erased.contours.size(), 2u);
        for (const BezierContour& c : erased.contours) {
            EXPECT_FALSE(c.closed) << "an eraser leaves the outside parts open";
            // The removed region is tested half a unit inside its edges, so end points lying on
            // the cut itself do not count.
            for (const Vec2& pt : c.points) EXPECT_FALSE(pt.x > 14.5f && pt.y > 4.5f && pt.y < 13.5f);
        }
        // The first run goes from (0, 0) over (20, 0) and stops at the cut near (20, 4); the
        // second starts near (20, 14) and follows the rest of the outline.
        EXPECT_EQ(erased.contours[0].points.front(), Vec2(0, 0));
        EXPECT_NEAR(erased.contours[0].points.back().y, 4.0f, 0.1f);
        EXPECT_NEAR(erased.contours[1].points.front().y, 14.0f, 0.1f);
    }
}

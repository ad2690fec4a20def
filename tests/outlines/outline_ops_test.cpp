// Outline operations: point budget, boxes, transforms, hit tests, joining, smoothing, flattening.
#include <gtest/gtest.h>

#include <cmath>

#include "log_capture.h"
#include "outline_fixtures.h"
#include "outlines/bezier_path.h"
#include "outlines/textured_quad.h"

namespace {

BezierContour openLine(int n) {
    BezierContour c;
    // Points one unit apart on the x axis; whole numbers of this size are exact in a float, so box
    // checks can use equality.
    for (int i = 0; i < n; ++i) c.addPoint({float(i), 0.0f});
    return c;
}

BezierPath pathWithPoints(int n) {
    BezierPath p;
    // Holds only while n stays under the point budget tested below.
    EXPECT_TRUE(p.addContour(openLine(n)));
    return p;
}

}  // namespace

TEST(OutlineBudget, ContourThatReachesTwoHundredThousandIsRefused) {
    struct Case {
        int extra;
        // The limit itself is out: 199990 + 9 = 199999 fits, 199990 + 10 = 200000 does not.
        bool accepted;
    } cases[] = {{9, true}, {10, false}};
    for (const Case& c : cases) {
        BezierPath p = pathWithPoints(199990);
        const boundingBox before = p.bounds;
        LogCapture log;
        BezierContour extra = openLine(c.extra);
        // Lifted off the axis so that the box tells the outcome: maxY becomes 5 if the contour is
        // taken and stays 0 if it is refused.
        extra.translate({0.0f, 5.0f});
        EXPECT_EQ(p.addContour(std::move(extra)), c.accepted) << c.extra;
        EXPECT_TRUE(extra.points.empty()) << "the argument is left empty either way";
        EXPECT_EQ(p.contours.size(), c.accepted ? 2u : 1u);
        EXPECT_EQ(p.pointCount, c.accepted ? 199999u : 199990u);
        EXPECT_EQ(log.contains("Exceeded Max contour points!"), !c.accepted);
        EXPECT_EQ(p.bounds.maxY, c.accepted ? 5.0f : before.maxY);
    }
}

TEST(OutlineBudget, AppendContoursKeepsLaterContoursThatFit) {
    BezierPath p = pathWithPoints(199990);
    BezierPath other;
    other.addContour(openLine(10));
    other.addContour(openLine(5));
    other.addContour(openLine(5));
    LogCapture log;
    // 199990 + 10 reaches the limit and is refused, the first 5 give 199995, and the next 5 would
    // reach 200000 again. One refusal does not end the loop.
    p.appendContours(other);
    ASSERT_EQ(p.contours.size(), 2u);
    EXPECT_EQ(p.contours[1].points.size(), 5u);
    EXPECT_EQ(p.pointCount, 199995u);
    EXPECT_EQ(log.errors().size(), 2u) << "the 10-point and the second 5-point contour are refused";
}

TEST(OutlineBoxes, ScaleMirrorsAndKeepsEmptyBoxesEmpty) {
    struct Case {
        // The unscaled box is {1, 2, 5, 6}. A negative factor swaps its ends: with sx = -1, 1 and
        // 5 become -1 and -5, so the old maximum supplies the new minimum.
        float sx, sy;
        boundingBox expected;
    } cases[] = {{-1, 1, {-5, 2, -1, 6}}, {2, 2, {2, 4, 10, 12}}, {1, -3, {1, -18, 5, -6}}};
    for (const Case& c : cases) {
        BezierPath p;
        BezierContour k;
        // The out handle points to (0, 2), left of the anchors, yet the expected boxes start at x
        // = 1: they cover anchor points only.
        k.addPoint({1, 2}, {1, 1}, {-1, 0});
        k.addPoint({5, 6});
        p.addContour(std::move(k));
        p.addContour(BezierContour());  // an empty contour keeps its empty box
        p.scale(c.sx, c.sy);
        EXPECT_EQ(p.bounds, c.expected);
        EXPECT_EQ(p.contours[0].bounds, c.expected);
        EXPECT_TRUE(p.contours[1].bounds.isEmpty());
        // Handles are offsets from their point, so they take the same factors and flip along with
        // a mirrored contour.
        EXPECT_EQ(p.contours[0].inHandles[0].x, 1 * c.sx);
        EXPECT_EQ(p.contours[0].outHandles[0].x, -1 * c.sx);
        BezierPath empty;
        empty.scale(c.sx, c.sy);
        EXPECT_TRUE(empty.bounds.isEmpty());
    }
}

TEST(OutlineBoxes, TranslateMovesPointsAndBoxesButNotHandles) {
    BezierPath p = loadFixturePath("ring_o.json");
    const BezierPath before = p;
    p.translate({3, -4});
    EXPECT_EQ(p.bounds.minX, before.bounds.minX + 3);
    EXPECT_EQ(p.bounds.maxY, before.bounds.maxY - 4);
    EXPECT_EQ(p.contours[1].points[2].x, before.contours[1].points[2].x + 3);
    // An offset from the point stays the same when the point moves.
    EXPECT_EQ(p.contours[1].outHandles[2], before.contours[1].outHandles[2]);
}

TEST(OutlineBoxes, CurveBoundsFollowTheSampledCurve) {
    BezierPath p = loadFixturePath("circle_r110.json");
    BezierContour& c = p.contours[0];
    // Replaces the box of the anchors with one of points sampled along the curve.
    c.updateCurveBounds();
    // The anchor box is the circle's box; the sampled curve stays inside it and close to it.
    EXPECT_NEAR(c.bounds.minX, 10.0f, 0.5f);
    EXPECT_NEAR(c.bounds.maxY, 230.0f, 0.5f);
    // Samples lie on or inside the circle, whose left end is at 10, so the box may fall short of
    // it but not pass it.
    EXPECT_GE(c.bounds.minX, 10.0f);

    // With one point there is no piece to sample, and the box must shrink to that point.
    BezierContour one;
    one.addPoint({7, 8});
    one.updateCurveBounds();
    EXPECT_NEAR(one.bounds.minX, 7, 1e-5);
    EXPECT_NEAR(one.bounds.maxX, 7, 1e-5);
    EXPECT_NEAR(one.bounds.maxY, 8, 1e-5);
}

TEST(OutlineBoxes, ClearKeepsShowPointsAndEmptiesBounds) {
    BezierPath p = loadFixturePath("square.json");
    p.showPoints = 1;
    p.flag = 1;
    // The display choice survives, while the contours, the count and flag go back to their initial
    // state.
    p.clear();
    EXPECT_EQ(p.showPoints, 1);
    EXPECT_EQ(p.flag, 0);
    EXPECT_EQ(p.pointCount, 0u);
    EXPECT_EQ(p.bounds, boundingBox());
}

TEST(OutlineHitTest, DistanceAndContourHits) {
    const BezierContour sq = squareContour(0, 0, 10);
    struct Case {
        Vec2 p;
        float margin, tolerance;
        bool hit;
    } cases[] = {
        {{5, 0.5f}, 2, 2, true},     // close to the bottom edge (chord midpoints 1.3 away)
        {{5, 5}, 2, 1, false},       // the middle is far from every chord
        {{-2, 5}, 2, 5, false},      // exactly on the grown box edge: rejected (strict)
        {{-1.9f, 5}, 2, 5, true},    // just inside it
        {{12.5f, 5}, 2, 5, false},   // outside the grown box
    };
    for (const Case& c : cases) {
        // A miss gives 1e20, whether the grown box rejects the point or no chord comes within the
        // tolerance, so callers can simply compare the result with their tolerance.
        const float d = sq.distanceToPoint(c.p, c.margin, c.tolerance);
        if (c.hit) {
            EXPECT_LT(d, c.tolerance) << c.p.x << "," << c.p.y;
        } else {
            EXPECT_EQ(d, 1e20f) << c.p.x << "," << c.p.y;
        }
    }
    BezierContour single;
    single.addPoint({1, 1});
    EXPECT_EQ(single.distanceToPoint({1, 1}, 5, 100), 1e20f) << "one open point has no piece";

    // A zero-length chord never hits; off it on an axis, its midpoint counts.
    EXPECT_EQ(distanceToSegment({3, 3}, {3, 3}, {3, 3}), 1e20f);
    // The offset is (3, 4), hence 5.
    EXPECT_FLOAT_EQ(distanceToSegment({3, 3}, {3, 3}, {6, 7}), 5.0f);
    // (4, 0) lies on the chord but one unit from its midpoint (5, 0), so the answer 0 cannot be
    // the midpoint distance.
    EXPECT_FLOAT_EQ(std::fabs(distanceToSegment({0, 0}, {10, 0}, {4, 0})), 0.0f);

    // The big square's first chord is far from (41, 50); the small square's is close.
    BezierPath p;
    p.addContour(squareContour(0, 0, 100));
    p.addContour(squareContour(40, 40, 20));
    // The point also lies inside the big square, but only closeness to an outline counts: the
    // small square's left side is 1 away, the big one's sides 40 or more.
    EXPECT_EQ(p.hitContour(41, 50, 3), 1);
    EXPECT_EQ(p.hitContour(1, 50, 3), 0);
    // Four units beyond the side at x = 100, more than the tolerance of 3, so no index is
    // returned.
    EXPECT_EQ(p.hitContour(104, 50, 3), -1);
}

TEST(OutlineJoin, JoinsOpenChainsAtMatchingEnds) {
    const auto chain = [](std::initializer_list<Vec2> pts) {
        BezierContour c;
        float k = 1;
        // Handle lengths number the points within their chain, so after a join a handle tells
        // which chain and which point it came from.
        for (const Vec2& p : pts) c.addPoint(p, {-k, 0}, {k, 0}), k += 1;
        return c;
    };
    {  // end to start
        // Ends need not coincide: (10, 0) and (11, 1) still match, while the last block's gap of 2
        // in x does not. The matching ends merge into one point, 2 + 3 - 1 = 4.
        BezierContour a = chain({{0, 0}, {10, 0}}), b = chain({{11, 1}, {20, 0}, {30, 0}});
        ASSERT_TRUE(a.joinWith(b));
        ASSERT_EQ(a.points.size(), 4u);
        EXPECT_EQ(a.points[3], Vec2(30, 0));
        EXPECT_EQ(a.outHandles[1], Vec2(1, 0)) << "the meeting point takes other's first out handle";
        EXPECT_FALSE(a.closed);
        EXPECT_EQ(a.bounds.maxX, 30);
    }
    {  // start to end: this contour continues other
        BezierContour a = chain({{20, 0}, {30, 0}}), b = chain({{0, 0}, {10, 0}, {19, 1}});
        // The result lands in a although b comes first in it, so b's points have to go in front of
        // a's.
        ASSERT_TRUE(a.joinWith(b));
        ASSERT_EQ(a.points.size(), 4u);
        EXPECT_EQ(a.points[0], Vec2(0, 0));
        EXPECT_EQ(a.points[3], Vec2(30, 0));
        EXPECT_EQ(a.bounds.minX, 0);
    }
    {  // a join that closes the chain
        // Both ends meet, so two points merge away and 2 + 3 - 2 = 3 remain.
        BezierContour a = chain({{0, 0}, {10, 0}}), b = chain({{10, 0}, {10, 10}, {0.5f, 0.5f}});
        ASSERT_TRUE(a.joinWith(b));
        EXPECT_EQ(a.points.size(), 3u);
        EXPECT_TRUE(a.closed);
        EXPECT_EQ(a.inHandles[0], Vec2(-3, 0)) << "the first point takes the closing point's in handle";
    }
    {  // no match
        BezierContour a = chain({{0, 0}, {10, 0}}), b = chain({{12, 0}, {20, 0}});
        // Copies taken beforehand show that a failed join leaves the contours as they were.
        const BezierContour a0 = a, b0 = b;
        EXPECT_FALSE(a.joinWith(b));
        EXPECT_EQ(a.points, a0.points);
        EXPECT_EQ(b.points, b0.points);
        EXPECT_EQ(a.outHandles, a0.outHandles);
    }
}

TEST(OutlineSmoothing, HandlesAlongTheNeighbourChord) {
    Vec2 in, out;
    // The handles point along the line from the previous to the next point, each sized by its own
    // side's share of the total distance.
    smoothHandles({0, 0}, {10, 0}, {10, 30}, in, out);
    // g = 10, h = 30, D = (10, 30).
    EXPECT_NEAR(in.x, -0.5523f * 10 / 40 * 10, 1e-5f);
    // A quarter of the distance lies before the point: 0.5523 x 0.25 x 30 = 4.14 for the in
    // handle, against 0.5523 x 0.75 x 30 = 12.43 for the out handle.
    EXPECT_NEAR(in.y, -0.5523f * 10 / 40 * 30, 1e-5f);
    EXPECT_NEAR(out.y, 0.5523f * 30 / 40 * 30, 1e-5f);

    OutlinePolygon poly;
    // The middle of the three equal points has distance 0 to both neighbours, where the shares g /
    // (g + h) and h / (g + h) would be 0 / 0.
    for (Vec2 p : {Vec2(0, 0), Vec2(5, 5), Vec2(5, 5), Vec2(5, 5), Vec2(10, 0)}) poly.addPoint(p);
    const BezierContour c(std::move(poly));
    EXPECT_TRUE(poly.points.empty());
    ASSERT_EQ(c.points.size(), 5u);
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.inHandles[2], Vec2()) << "a point on top of both neighbours gets zero handles";
    EXPECT_EQ(c.outHandles[2], Vec2());
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::isfinite(c.outHandles[i].x) && std::isfinite(c.inHandles[i].y));

    OutlinePolygon tri;
    for (Vec2 p : {Vec2(0, 0), Vec2(10, 0), Vec2(5, 8)}) tri.addPoint(p);
    // Handles are worked out round the whole triangle before its last point is dropped, so that
    // point still shapes the ones that remain.
    const BezierContour open = BezierContour::fromPolygonOpen(std::move(tri));
    EXPECT_EQ(open.points.size(), 2u);
    EXPECT_FALSE(open.closed);
    EXPECT_NE(open.inHandles[0], Vec2()) << "the first point's neighbour is the last polygon point";
}

TEST(OutlineFlattening, SquareGivesItsCornersClosed) {
    BezierContour sq;
    for (Vec2 p : {Vec2(10, 0), Vec2(10, 10), Vec2(0, 10), Vec2(0, 0)}) sq.addPoint(p);
    sq.closed = 1;
    const OutlinePolygon p = sq.toPolygon();
    // Straight pieces add no samples, and the start is not repeated at the end; only the closed
    // flag tells that the loop returns.
    EXPECT_EQ(p.points, sq.points);
    EXPECT_TRUE(p.closed);
    // (0, 10) and (0, 0) tie on x, and the earlier one is kept.
    EXPECT_EQ(p.leftmost, Vec2(0, 10)) << "the first point with the smallest x";
    EXPECT_EQ(p.bounds, (boundingBox{0, 0, 10, 10}));
}

TEST(OutlineFlattening, CubicSampleCountsFollowTheStepRule) {
    struct Case {
        Vec2 p0, c1, c2, p3;
        // With 8 steps t runs from 0.125 to 0.875, giving 7 samples. Stopping at 0.99 keeps a t
        // rounded to just under 1 from adding a near copy of the end point.
        size_t samples;  // t = s, 2s ... while t < 0.99, steps clamped to 8 ... 15
    } cases[] = {
        {{0, 0}, {1, 1}, {2, 1}, {3, 0}, 7},       // m = 1.1 -> 8 steps
        {{0, 0}, {0, 10}, {10, 10}, {10, 0}, 8},   // m = 8.66 -> t = 8 / 8.66 is the last
        {{0, 0}, {10, 20}, {20, 20}, {30, 0}, 14}, // m = 16.6 -> 15 steps
    };
    for (const Case& c : cases) {
        BezierContour k;
        // Contours store handles relative to their anchor, so the absolute control points are
        // converted here; addCubicSegment below takes them as they are.
        k.addPoint(c.p0, {}, c.c1 - c.p0);
        k.addPoint(c.p3, c.c2 - c.p3, {});
        const OutlinePolygon p = k.toPolygon();
        EXPECT_EQ(p.points.size(), c.samples + 2) << "start, samples, then the open end";
        EXPECT_EQ(p.points.front(), c.p0);
        EXPECT_EQ(p.points.back(), c.p3);
        EXPECT_FALSE(p.closed);

        OutlinePolygon direct;
        direct.addCubicSegment(c.p0, c.c1, c.c2, c.p3);
        EXPECT_EQ(direct.points.size(), c.samples + 1) << "addCubicSegment leaves the end to the next piece";
    }
}

TEST(OutlineFlattening, OnePointOpenContourGivesAnEmptyOpenPolygon) {
    BezierContour c;
    c.addPoint({4, 4});
    OutlinePolygon p;
    c.flattenInto(p);
    // Points are added piece by piece, so a lone point with no piece is not carried over.
    EXPECT_TRUE(p.points.empty());
    EXPECT_FALSE(p.closed);
}

TEST(OutlineFlattening, EvenOddTestsAreHalfOpen) {
    OutlinePolygon sq;
    for (Vec2 p : {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)}) sq.addPoint(p);
    struct Case {
        Vec2 p;
        bool inside;
    } cases[] = {{{5, 5}, true}, {{5, 0}, false}, {{5, 10}, true}, {{0, 5}, false}, {{10, 5}, true}, {{11, 5}, false}};
    // The low sides x = 0 and y = 0 count as outside, the high sides as inside. Of two squares
    // sharing a side, just one therefore claims a point on it.
    for (const Case& c : cases) EXPECT_EQ(sq.pointInside(c.p), c.inside) << c.p.x << "," << c.p.y;

    EXPECT_TRUE(sq.containsPoint({5, 5}));
    EXPECT_FALSE(sq.containsPoint({5, 10})) << "strict box test";
    sq.closed = 0;
    // Unlike pointInside, this test also asks for a closed polygon.
    EXPECT_FALSE(sq.containsPoint({5, 5}));

    const BezierPath o = loadFixturePath("ring_o.json");
    const OutlinePolygon outer = o.contours[0].toPolygon(), inner = o.contours[1].toPolygon();
    EXPECT_TRUE(outer.containsPolygon(inner));
    EXPECT_FALSE(inner.containsPolygon(outer));
    EXPECT_TRUE(outer.pointInside({60, 60}));
    // Each polygon is tested alone, so the hole's centre is inside both; the hole appears only
    // when the two are counted together.
    EXPECT_TRUE(inner.pointInside({60, 60}));
}

TEST(OutlineFlattening, RectangleWithMargin) {
    OutlinePolygon p;
    p.addRectangle({0, 0, 10, 10}, 5);
    // Each side moves out by the margin, from 0 to -5 and from 10 to 15; the contour below must
    // give the same corners in the same order.
    const std::vector<Vec2> expected{{-5, -5}, {15, -5}, {15, 15}, {-5, 15}};
    EXPECT_EQ(p.points, expected);
    EXPECT_TRUE(p.closed);
    BezierContour c;
    c.addRectangle({0, 0, 10, 10}, 5);
    EXPECT_EQ(c.points, expected);
    EXPECT_TRUE(c.closed);
}

TEST(OutlineFlattening, PathFlattensContoursOfTwoPointsOrMore) {
    BezierPath p = loadFixturePath("two_shapes.json");
    BezierContour single;
    // Placed far away so that the box would grow to 1000 if this lone point were carried over.
    single.addPoint({1000, 1000});
    p.addContour(std::move(single));
    PolygonSet set;
    p.flattenAllInto(set);
    ASSERT_EQ(set.polygons.size(), 2u);
    EXPECT_EQ(set.bounds, (boundingBox{0, 0, 520, 520}));

    // The conversion empties the set it is given, so it works on a copy.
    PolygonSet copy = set;
    const BezierPath back = BezierPath::fromPolygonSet(std::move(copy));
    EXPECT_TRUE(copy.polygons.empty());
    EXPECT_EQ(back.contours.size(), 2u);
    EXPECT_EQ(back.pointCount, 8u);
    EXPECT_TRUE(back.contours[1].closed);
}

TEST(TexturedQuadHit, StrictWithTolerance) {
    TexturedQuad q({10, 10}, {20, 5});
    // The quad spans 10..30 in x. Tolerance 2 widens that to 8..32, which takes in 9; tolerance 1
    // gives 9..31, and both 9 and 31 fall on the border, which is outside.
    EXPECT_TRUE(q.hitTest(9, 12, 2));
    EXPECT_FALSE(q.hitTest(9, 12, 1));
    EXPECT_FALSE(q.hitTest(31, 12, 1));
    q.rotateUV(1);
    const Vec2 turned[4] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q.uv[i], turned[i]);
    // Turns are counted from the unturned quad, not added up: had -1 undone the +1, the corners
    // would be unturned again, but corner 0 goes from (1, 0) to the opposite (0, 1).
    q.rotateUV(-1);
    const Vec2 back[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q.uv[i], back[i]);
    q.setTexture("", false);
    EXPECT_EQ(q.texture, nullptr);
}

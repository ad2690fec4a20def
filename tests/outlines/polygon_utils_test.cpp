// Polygon-set utilities, shape outlines and bevel strips.
#include <gtest/gtest.h>

#include <cmath>

#include "log_capture.h"
#include "outlines/bevel_strips.h"
#include "outlines/outline_polygon.h"
#include "outlines/shape_outlines.h"

namespace {

// Tagged 7, so that the tag can be followed through the operations.
OutlinePolygon taggedPolygon(std::vector<Vec2> pts) { return OutlinePolygon(std::move(pts), 7); }

// The square of side 100, clockwise, closed by repeating its first point.
OutlinePolygon bevelSquare() { return taggedPolygon({{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}}); }

}  // namespace

TEST(PolygonUtils, PolygonsFromPointsAndSubRanges) {
    // Two points tie for the smallest x, (1, 2) and (1, 5); leftmost must be (1, 2).
    std::vector<Vec2> pts{{3, 1}, {1, 2}, {1, 5}};
    const OutlinePolygon p(std::move(pts), 9);
    // A vector that has been moved from by construction is empty, so this shows that the points
    // were taken over and not copied.
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(p.tag, 9);
    EXPECT_EQ(p.value, -1);
    EXPECT_EQ(p.leftmost, Vec2(1, 2));
    EXPECT_EQ(p.bounds, (boundingBox{1, 1, 3, 5}));

    // Indices wrap around the six points and both ends are included. 5..1 gives points 5, 0 and 1;
    // 7..2 starts at 7 - 6 = 1. Equal ends mean the whole polygon, in its own order and not
    // starting at point 4. The tag is carried over, the bounds are left empty.
    const OutlinePolygon six = taggedPolygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    struct Case {
        int first, last;
        std::vector<Vec2> expected;
    } cases[] = {{5, 1, {{5, 0}, {0, 0}, {1, 0}}}, {7, 2, {{1, 0}, {2, 0}}}, {4, 4, six.points}};
    for (const Case& c : cases) {
        const OutlinePolygon s = six.subPolygon(c.first, c.last);
        EXPECT_EQ(s.points, c.expected) << c.first << ".." << c.last;
        EXPECT_EQ(s.tag, 7);
        EXPECT_TRUE(s.bounds.isEmpty());
    }
}

TEST(PolygonUtils, SplittingAtSelfIntersections) {
    // The first edge, (0, 0) to (10, 10), crosses the third, (10, 0) to (0, 10), at (5, 5). One
    // piece takes the points between the crossed edges, the other the remaining points past the
    // wrap, and each ends with the crossing.
    const PolygonSet bow = PolygonSet::fromSelfIntersecting(taggedPolygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}}));
    ASSERT_EQ(bow.polygons.size(), 2u);
    EXPECT_EQ(bow.polygons[0].points, (std::vector<Vec2>{{10, 10}, {10, 0}, {5, 5}}));
    EXPECT_EQ(bow.polygons[1].points, (std::vector<Vec2>{{0, 10}, {0, 0}, {5, 5}}));
    EXPECT_EQ(bow.polygons[0].bounds, (boundingBox{5, 0, 10, 10}));
    EXPECT_TRUE(bow.bounds.isEmpty()) << "the set's own bounds are not widened";

    OutlinePolygon simple = taggedPolygon({{0, 0}, {10, 0}, {10, 10}});
    // Deliberately wrong bounds: even a polygon that needs no split must come back with bounds
    // measured from its points.
    simple.bounds = {-100, -100, 100, 100};
    const PolygonSet one = PolygonSet::fromSelfIntersecting(simple);
    ASSERT_EQ(one.polygons.size(), 1u);
    EXPECT_EQ(one.polygons[0].bounds, (boundingBox{0, 0, 10, 10})) << "fresh bounds";
    EXPECT_TRUE(PolygonSet::fromSelfIntersecting(taggedPolygon({{0, 0}, {1, 1}})).polygons.empty());

    Vec2 x;
    EXPECT_TRUE(segmentIntersection({0, 0}, {10, 0}, {10, 0}, {10, 5}, x)) << "touching ends count";
    EXPECT_EQ(x, Vec2(10, 0));
    EXPECT_FALSE(segmentIntersection({0, 0}, {10, 0}, {5, 0}, {15, 0}, x)) << "collinear: determinant 0";
    // The second segment's line meets y = 0 at x = 5, but a quarter of its length before its start
    // at y = 1, so there is no hit.
    EXPECT_FALSE(segmentIntersection({0, 0}, {10, 0}, {5, 1}, {5, 5}, x));

    PolygonSet a, b;
    a.addPolygon(taggedPolygon({{0, 0}, {2, 2}}));
    b.addPolygon(taggedPolygon({{5, 5}, {6, 9}}));
    // Unlike fromSelfIntersecting, adding and appending do widen the set's bounds: (0, 0, 2, 2)
    // joined with (5, 5, 6, 9) gives (0, 0, 6, 9).
    a.appendPolygons(b);
    EXPECT_EQ(a.polygons.size(), 2u);
    EXPECT_EQ(a.bounds, (boundingBox{0, 0, 6, 9}));
}

TEST(ShapeOutlines, PointLists) {
    Vec2 pts[kShapePointCapacity];
    int count = 0;
    // With no arc points only the ends of the top edge remain, each drawn in by the radius: 10 + 5
    // = 15 and 10 + 100 - 5 = 105.
    buildRoundedRectPoints(pts, count, 10, 20, 100, 50, 0, 5);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(pts[0], Vec2(15, 20));
    EXPECT_EQ(pts[1], Vec2(105, 20));

    count = 0;
    buildRoundedRectPoints(pts, count, 10, 20, 100, 50, 3, 5);
    // The two top edge points plus 3 for each of the 4 corners. So the first arc starts at index 2
    // and the second at index 5, both around the centre (105, 25).
    ASSERT_EQ(count, 14);
    EXPECT_NEAR(pts[2].x, 105, 1e-4) << "first arc starts straight up from its centre";
    EXPECT_NEAR(pts[2].y, 20, 1e-4);
    EXPECT_NEAR(pts[5].x, 110, 1e-4) << "second arc starts at 90 degrees, to the right";

    LogCapture log;
    count = 0;
    // By the same count this asks for 2 + 4 * 200 = 802 points, more than the array holds; the
    // surplus is cut off and logged once.
    buildRoundedRectPoints(pts, count, 0, 0, 100, 100, 200, 10);
    EXPECT_EQ(count, kShapePointCapacity) << "stays inside its array";
    EXPECT_EQ(log.errors().size(), 1u);

    Vec2 arrow[7];
    // The box runs from (10, 20) to (50, 100). The tip is in the middle of its top, 10 + 40 / 2 =
    // 30, and the head takes a quarter of the height, so it ends at 20 + 0.25 * 80 = 40.
    buildArrowPoints(arrow, 10, 20, 40, 80, 1.0f, 0.25f);
    EXPECT_EQ(arrow[0], Vec2(30, 20)) << "the tip";
    EXPECT_EQ(arrow[3], Vec2(50, 100)) << "shaft fraction 1: the shaft spans the box";
    EXPECT_EQ(arrow[4], Vec2(10, 100));
    EXPECT_EQ(arrow[1].y, 40.0f);

    Vec2 callout[52];
    buildCalloutPoints(callout, 100, 10, 80, 40, 4);
    EXPECT_EQ(callout[1], Vec2(100, 10)) << "the pointer's tip";
    // The body spans x from 100 - 16 = 84 to 164. Drawn in by the corner radius of 4, its top edge
    // runs from 88, the last point, to 160, which is point 3, both at y = 18.
    EXPECT_EQ(callout[51], Vec2(88, 18));
    EXPECT_NEAR(callout[3].x, 100 - 16 + 80 - 4, 1e-4);
    EXPECT_NEAR(callout[3].y, 10 + 12 - 4, 1e-4);
}

TEST(BevelStrips, MarchAndPieces) {
    const OutlinePolygon sq = bevelSquare();
    std::vector<BevelPoint> outer, inner;
    Vec2 lastOuter, lastInner;
    const float k = std::sqrt(0.5f);
    // The march goes in unit steps along the diagonal while the distance to the outline stays
    // within the width of 10: 14 steps reach 9.8995, a 15th would reach 10.607. Height grows from
    // 1 to 3 in proportion to that distance, so here it is 1 + 2 * 9.8995 / 10 = 2.98.
    bevelEdgeSample({0, 0}, {0, 100}, {k, k}, {k, k}, outer, inner, sq, 10, 1, 3, lastOuter, lastInner);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_NEAR(inner[0].x, 14 * k, 1e-3) << "14 unit steps along the diagonal";
    EXPECT_NEAR(inner[0].height, 1 + 0.98995f * 2, 1e-3);
    EXPECT_EQ(outer[0].height, 1.0f);

    // Along an edge nothing is gained: the march stops at the step limit.
    const OutlinePolygon big = taggedPolygon({{0, 0}, {0, 5000}, {5000, 5000}, {5000, 0}, {0, 0}});
    // Samples are appended to outer and inner, so this one is at index 1. The march runs along the
    // side y = 0, where the distance to the outline remains 0 and the height stays 1.
    bevelEdgeSample({10, 0}, {60, 0}, {1, 0}, {1, 0}, outer, inner, big, 10, 1, 3, lastOuter, lastInner);
    EXPECT_NEAR(inner[1].x, 10 + kBevelStepLimit, 1e-2);
    EXPECT_EQ(inner[1].height, 1.0f);

    std::vector<BevelPiece> pieces;
    // Six points, but only four distinct corners: one is repeated in the middle and the last
    // closes the loop. Each corner gives one outer and one inner point.
    OutlinePolygon repeated = taggedPolygon({{0, 0}, {0, 100}, {0, 100}, {100, 100}, {100, 0}, {0, 0}});
    buildBevelStrips(pieces, repeated, 10, 1, 3);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].outer.size(), 4u) << "the repeated point is skipped";
    EXPECT_EQ(pieces[0].inner.size(), 4u);
    for (const BevelPoint& p : pieces[0].inner) {
        EXPECT_GT(p.x, 0.0f);
        EXPECT_LT(p.x, 100.0f);
        EXPECT_NEAR(p.height, 1 + 0.98995f * 2, 1e-3);
    }
    std::vector<BevelPiece> none;
    // Without the closing point only two distinct points remain, which enclose nothing, so no
    // piece is added.
    buildBevelStrips(none, taggedPolygon({{0, 0}, {5, 5}, {0, 0}}), 10, 1, 3);
    EXPECT_TRUE(none.empty());
}

#include <polyclipping/clipper.hpp>

// The bevel's faces (the quads between consecutive pairs of a piece) neither cross one another
// nor leave the outline, for outlines that fold back on themselves (a notch, thin parts, a
// sliver) in both orientations. Oracle: Clipper. Overlapping or twisted faces make the union of
// the faces smaller than the sum of their areas; a face outside the outline leaves area in the
// difference faces - outline.
TEST(BevelStrips, FacesNeitherCrossNorLeaveTheOutline) {
    std::vector<Vec2> star, circle;
    // Ten corners, 36 degrees apart, alternately 50 and 15 from the centre (50, 50): five tips and
    // five deep notches.
    for (int i = 0; i < 10; ++i) {
        const double a = M_PI * i / 5, r = i % 2 ? 15 : 50;
        star.push_back({float(50 + r * std::cos(a)), float(50 + r * std::sin(a))});
    }
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * M_PI * i / 64;
        circle.push_back({float(50 + 40 * std::cos(a)), float(50 + 40 * std::sin(a))});
    }
    const struct {
        const char* name;
        std::vector<Vec2> ccw;  // listed counter-clockwise; the bevel's own orientation is the reverse
        float w;
        // In the thin bar no point is farther than 1 from an edge, so with a width of 10 the
        // height could reach only 1 + 2 * 1 / 10 = 1.2. The narrow U has arms 14 wide: an inset of
        // 7 with a width of 20 gives 1.7.
        bool rises;  // the clockwise bevel keeps a slope somewhere
    } shapes[] = {
        {"U", {{0, 0}, {60, 0}, {60, 60}, {40, 60}, {40, 10}, {20, 10}, {20, 60}, {0, 60}}, 15, true},
        {"narrow U", {{0, 0}, {30, 0}, {30, 60}, {16, 60}, {16, 4}, {14, 4}, {14, 60}, {0, 60}}, 20, true},
        {"L", {{0, 0}, {100, 0}, {100, 20}, {20, 20}, {20, 100}, {0, 100}}, 10, true},
        {"wide L", {{0, 0}, {100, 0}, {100, 20}, {20, 20}, {20, 100}, {0, 100}}, 30, true},
        {"square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10, true},
        {"star", star, 8, true},
        {"circle", circle, 10, true},
        {"thin bar", {{0, 0}, {100, 0}, {100, 2}, {0, 2}}, 10, false},
        {"sliver", {{0, 0}, {100, 0}, {50, 0.01f}}, 5, false},
        {"repeated point", {{0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}}, 3, true},
    };
    // Clipper works on integers. The sliver's height of 0.01 still makes 10 grid steps, and areas
    // come out a million times larger, so the allowance of 10 below is 0.00001 in the shapes' own
    // units.
    constexpr double k = 1000;  // Clipper's grid: 0.001
    auto pt = [&](float x, float y) { return ClipperLib::IntPoint(std::llround(x * k), std::llround(y * k)); };
    for (const auto& s : shapes)
        for (const bool clockwise : {true, false}) {
            const std::string label = std::string(s.name) + (clockwise ? " clockwise" : " counter-clockwise");
            std::vector<Vec2> pts = s.ccw;
            if (clockwise) std::reverse(pts.begin(), pts.end());
            // The outline is closed by repeating its first point, and this must follow the
            // reversal so that the copy matches the new first point.
            pts.push_back(pts.front());
            std::vector<BevelPiece> pieces;
            buildBevelStrips(pieces, taggedPolygon(pts), s.w, 1, 3);
            ASSERT_EQ(pieces.size(), 1u) << label;
            const BevelPiece& p = pieces[0];
            // Needed before the loop, which indexes inner with outer's positions.
            ASSERT_EQ(p.inner.size(), p.outer.size()) << label;
            ClipperLib::Paths faces;
            double sum = 0;
            float top = 1;
            for (size_t i = 0; i < p.outer.size(); ++i) {
                // The last pair joins up with the first, so the faces form a closed band around
                // the outline.
                const size_t j = (i + 1) % p.outer.size();
                ClipperLib::Path q{pt(p.outer[i].x, p.outer[i].y), pt(p.outer[j].x, p.outer[j].y),
                                   pt(p.inner[j].x, p.inner[j].y), pt(p.inner[i].x, p.inner[i].y)};
                // Area is signed by winding, and the faces turn the other way when the outline
                // does, hence the absolute value.
                sum += std::fabs(ClipperLib::Area(q));
                faces.push_back(q);
                top = std::max(top, p.inner[i].height);
                EXPECT_GE(p.inner[i].height, 1.0f) << label;
                EXPECT_LE(p.inner[i].height, 3.0f) << label;
            }
            ClipperLib::Paths joined, outside;
            ClipperLib::Clipper u;
            u.AddPaths(faces, ClipperLib::ptSubject, true);
            u.Execute(ClipperLib::ctUnion, joined, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            double unionArea = 0;
            // Signed areas on purpose: the flat middle that the band leaves open comes back as a
            // hole with negative area and has to be subtracted. Where two faces overlap, the sum
            // counts the area twice and the union once.
            for (const auto& r : joined) unionArea += ClipperLib::Area(r);
            EXPECT_NEAR(unionArea, sum, 1e-6 * sum + 10) << label << ": faces overlap or twist";
            ClipperLib::Path outline;
            // The closing point is left out, as Clipper closes the path itself.
            for (size_t i = 0; i + 1 < pts.size(); ++i) outline.push_back(pt(pts[i].x, pts[i].y));
            ClipperLib::Clipper d;
            d.AddPaths(joined, ClipperLib::ptSubject, true);
            d.AddPath(outline, ClipperLib::ptClip, true);
            d.Execute(ClipperLib::ctDifference, outside, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            double outsideArea = 0;
            // Absolute values here, so that no loop can cancel another and hide a face that sticks
            // out.
            for (const auto& r : outside) outsideArea += std::fabs(ClipperLib::Area(r));
            EXPECT_LT(outsideArea, 10) << label << ": faces outside the outline";
            // The counter-clockwise outlines are held only to the height range and the two area
            // checks, not to rising.
            if (clockwise && s.rises) {
                EXPECT_GT(top, 1.5f) << label << ": the bevel rises (the widest inset is at least 7, W at most 30)";
            }
        }
}

// Offset layers, ridge walls and offset rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "outline_fixtures.h"
#include "outlines/offset_layers.h"

namespace {

BezierPath rect(float x0, float y0, float w, float h) {
    BezierPath p;
    BezierContour c;
    for (Vec2 q : {Vec2(x0, y0), Vec2(x0 + w, y0), Vec2(x0 + w, y0 + h), Vec2(x0, y0 + h)}) c.addPoint(q);
    c.closed = 1;
    p.addContour(std::move(c));
    return p;
}

struct Layers {
    PolygonSet grown, wall, lip, rim, plug;
    Layers(const std::vector<BezierPath>& paths, float grow, float band, float rimWidth, bool fit) {
        buildOffsetLayers(paths, grown, wall, lip, rim, plug, grow, band, rimWidth, fit);
    }
};

std::pair<float, float> radiusRange(const OutlinePolygon& p, Vec2 c) {
    float lo = 1e9f, hi = 0;
    for (const Vec2& q : p.points) {
        lo = std::min(lo, (q - c).length());
        hi = std::max(hi, (q - c).length());
    }
    return {lo, hi};
}

}  // namespace

TEST(OffsetLayers, SmallOrThinContoursGiveNothing) {
    BezierPath p = rect(0, 0, 1, 5);  // not wider than 1
    BezierContour two;
    two.addPoint({0, 0});
    two.addPoint({50, 50});
    two.closed = 1;
    p.addContour(std::move(two));
    const Layers l({p}, 5, 2.5f, 1.5f, false);
    for (const PolygonSet* s : {&l.grown, &l.wall, &l.lip, &l.rim, &l.plug}) EXPECT_TRUE(s->polygons.empty());
}

TEST(OffsetLayers, SeparateShapesAndHoles) {
    BezierPath o = loadFixturePath("ring_o.json");
    o.translate({100, 0});
    const Layers l({rect(0, 0, 4, 20), o}, 5, 2.5f, 1.5f, false);
    ASSERT_EQ(l.grown.polygons.size(), 2u) << "an i and an o: two grown outer shapes";
    for (const OutlinePolygon& p : l.grown.polygons) EXPECT_GT(p.doubledArea(), 0.0) << "no hole";
    EXPECT_EQ(l.wall.polygons.size(), 4u) << "a wall band (two rings) around each";
    EXPECT_EQ(l.lip.polygons.size(), 2u) << "the lip follows only the first outline";
    EXPECT_EQ(l.plug.polygons.size(), 1u);
    EXPECT_EQ(l.rim.polygons.size(), 4u);

    const Layers flat({o}, 3, 0, 1, false);
    EXPECT_EQ(flat.grown.polygons.size(), 1u);
    EXPECT_EQ(flat.rim.polygons.size(), 2u);
    EXPECT_TRUE(flat.wall.polygons.empty() && flat.lip.polygons.empty() && flat.plug.polygons.empty());
}

TEST(OffsetLayers, LargeOutlinesScaleTheDistances) {
    const BezierPath circle = loadFixturePath("circle_r110.json");  // centre (120, 120)
    EXPECT_NEAR(outlinesMaxRadius({circle}), 110.0f, 1e-3f);
    EXPECT_FLOAT_EQ(offsetScaleFactor({circle}, true), 2.0f);
    EXPECT_FLOAT_EQ(offsetScaleFactor({circle}, false), 1.0f);
    const Layers l({circle}, 5, 2.5f, 1.5f, true);
    ASSERT_GE(l.wall.polygons.size(), 2u);
    // The wall band spans 3 to 13 outside the outline (corners move exactly their offset).
    const auto outer = radiusRange(l.wall.polygons[0], {120, 120});
    const auto inner = radiusRange(l.wall.polygons[1], {120, 120});
    EXPECT_NEAR(outer.second, 123.0f, 0.5f);
    EXPECT_NEAR(inner.first, 113.0f, 0.5f);
    const auto plug = radiusRange(l.plug.polygons.at(0), {120, 120});
    EXPECT_NEAR(plug.first, 109.0f, 0.5f) << "the plug at -0.5 e";
}

TEST(OffsetLayers, TinyShapeIsSafe) {
    const Layers l({rect(0, 0, 3, 3)}, 5, 2.5f, 1.5f, false);
    EXPECT_TRUE(Layers({rect(0, 0, 1.1f, 1.1f)}, 5, 2.5f, 1.5f, false).grown.polygons.empty()) << "doubled area under 10";
    EXPECT_EQ(l.grown.polygons.size(), 1u);
    EXPECT_LE(l.plug.polygons.size(), 1u);
}

TEST(OffsetLayers, MergeAndOddBoundary) {
    PolygonSet set;
    BezierPath two = rect(0, 0, 10, 10);
    two.appendContours(rect(5, 5, 10, 10));
    two.appendContours(rect(2, 2, 2, 2));  // inside the first: under the odd rule a hole
    two.flattenAllInto(set);
    const PolygonSet merged = mergeOuterOutlines(set);
    ASSERT_EQ(merged.polygons.size(), 1u);
    EXPECT_NEAR(merged.polygons[0].doubledArea(), 2 * 175.0, 1e-3);
    const PolygonSet odd = oddBoundaryOf(set);
    EXPECT_EQ(odd.polygons.size(), 3u) << "the overlap and the small square become holes";
}

TEST(OffsetLayers, RidgeWallsAndOffsetRings) {
    std::vector<Vec3> v, n;
    extrudeRidgeWalls({{0, 0, 10, 0, 20, 0, 30, 0}}, v, n, 1, {0, 0, 0}, 2);
    EXPECT_EQ(v.size(), 3u * 2u * 6u) << "two sloped quads per step after the first";
    for (const Vec3& q : n) EXPECT_NEAR(q.length(), 1.0f, 1e-5f);

    std::vector<RingPair> rings;
    buildOffsetRings({rect(0, 0, 10, 10)}, rings, 40, 1, 0.5f, 3);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].first.size(), 4u);
    ASSERT_EQ(rings[0].second.size(), 4u);
    const Vec2 corners[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (size_t i = 0; i < 4; ++i) {
        const Vec3 lo = rings[0].first[i], hi = rings[0].second[i];
        EXPECT_EQ(lo.z, 0.5f);
        EXPECT_EQ(hi.z, 3.0f);
        EXPECT_EQ(lo.x, hi.x);
        const Vec2 d = Vec2(lo.x, lo.y) - corners[i];
        EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
        EXPECT_TRUE(lo.x < 0 || lo.x > 10) << "outside its corner";
    }
}

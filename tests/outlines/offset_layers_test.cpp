// Offset layers, ridge walls and offset rings.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

// ---- Merged walls against the merge of the strokes -----------------------------------------------

namespace {

OutlinePolygon ringOf(const std::vector<Vec2>& pts) {
    OutlinePolygon p;
    for (const Vec2& q : pts) p.addPoint(q);
    p.closed = 1;
    return p;
}

// A star of `spikes` spikes between radii lo and hi, `per` points a spike (2: straight sides),
// turned by `turn`; clockwise with `cw`. Between sharp notches the spikes bulge; `pointed` spikes
// have sharp tips and hollow sides.
OutlinePolygon starRing(Vec2 c, int spikes, int per, float lo, float hi, float turn = 0.0f, bool cw = false, bool pointed = false) {
    std::vector<Vec2> pts;
    const int n = spikes * per;
    for (int i = 0; i < n; ++i) {
        const float a = turn + 6.2831853f * static_cast<float>(cw ? n - i : i) / static_cast<float>(n);
        const float bulge = std::fabs(std::sin(3.14159265f * static_cast<float>(spikes * i) / static_cast<float>(n)));
        const float f = per == 2 ? float(i % 2) : (pointed ? 1.0f - bulge : bulge);
        const float r = lo + (hi - lo) * f;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return ringOf(pts);
}

// A comb: a bar with `teeth` teeth of width w and length len, points every `step` along the
// straight runs (collinear runs), gaps as wide as the teeth.
OutlinePolygon combRing(Vec2 o, int teeth, float w, float len, float step) {
    std::vector<Vec2> pts;
    const auto run = [&](Vec2 a, Vec2 b) {
        const int k = std::max(1, static_cast<int>((b - a).length() / step));
        for (int i = 0; i < k; ++i) pts.push_back(a + (b - a) * (static_cast<float>(i) / static_cast<float>(k)));
    };
    const float width = w * static_cast<float>(2 * teeth - 1);
    run(o, {o.x + width, o.y});
    for (int t = teeth - 1; t >= 0; --t) {
        const float x0 = o.x + 2.0f * w * static_cast<float>(t), x1 = x0 + w;
        run({x1, o.y + (t == teeth - 1 ? 0.0f : w)}, {x1, o.y + w + len});
        run({x1, o.y + w + len}, {x0, o.y + w + len});
        run({x0, o.y + w + len}, {x0, o.y + w});
        if (t > 0) run({x0, o.y + w}, {x0 - w, o.y + w});
    }
    run({o.x, o.y + w}, o);
    return ringOf(pts);
}

// Area of Clipper's nonzero union of the contours, its outer loops alone (holes filled).
double clipperOuterArea(const PolygonSet& strokes) {
    constexpr double kScale = 1048576.0;
    std::vector<std::vector<float>> list;
    strokes.toContourList(list);
    ClipperLib::Paths paths;
    for (const std::vector<float>& c : list) {
        ClipperLib::Path p;
        for (size_t i = 0; i + 1 < c.size(); i += 2) p.push_back({std::llround(c[i] * kScale), std::llround(c[i + 1] * kScale)});
        paths.push_back(p);
    }
    ClipperLib::Clipper clipper;
    // A hole pinched off where regions touch is a loop of its own, not a notch of the outer one.
    clipper.StrictlySimple(true);
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double area = 0.0;
    for (const ClipperLib::Path& p : out) area += std::max(0.0, ClipperLib::Area(p));
    return area / (kScale * kScale);
}

struct WallsCase {
    std::string name;
    std::vector<OutlinePolygon> outlines;
    float h;
};

std::vector<WallsCase> wallsCases() {
    std::vector<WallsCase> cases;
    // Lone stars whose spikes are narrower than the wall: the stroke's holes, not the miter ring.
    cases.push_back({"lone straight-sided star", {starRing({0, 0}, 60, 2, 40, 90)}, 3.0f});
    cases.push_back({"lone star, sharp tips", {starRing({0, 0}, 60, 12, 60, 110, 0.0f, false, true)}, 3.0f});
    cases.push_back({"lone smooth star", {starRing({0, 0}, 120, 20, 400, 460)}, 2.0f});
    cases.push_back({"lone clockwise star", {starRing({5, -3}, 45, 10, 30, 70, 0.1f, true, true)}, 2.5f});
    cases.push_back({"lone comb, collinear runs", {combRing({0, 0}, 12, 3, 40, 0.5f)}, 2.0f});
    // Stars apart (boxes far apart) and near (boxes overlapping, bands crossing).
    const OutlinePolygon sharp = starRing({0, 0}, 40, 10, 50, 70, 0.0f, false, true);
    cases.push_back({"stars far apart", {sharp, starRing({400, 50}, 50, 10, 55, 80, 0.3f)}, 3.0f});
    cases.push_back({"stars overlapping", {sharp, starRing({120, 20}, 50, 10, 55, 80, 0.3f)}, 3.0f});
    cases.push_back({"stars with boxes meeting", {sharp, starRing({143, 0}, 40, 10, 50, 70, 0.05f, false, true)}, 3.0f});
    // A small contour in a star's band hole: its wall is an island there, the star's hole matters.
    cases.push_back({"island in a star's hole", {starRing({0, 0}, 60, 12, 60, 110, 0.0f, false, true), starRing({0, 0}, 5, 2, 8, 16)}, 3.0f});
    cases.push_back({"island in a smooth star's hole", {starRing({0, 0}, 120, 20, 400, 460), starRing({0, 0}, 7, 20, 40, 90)}, 2.0f});
    cases.push_back({"star in a star in a star",
                     {starRing({0, 0}, 90, 10, 150, 200, 0.0f, false, true), starRing({0, 0}, 50, 10, 80, 120, 0.02f),
                      starRing({1, 1}, 20, 10, 20, 50, 0.1f, false, true)},
                     3.0f});
    cases.push_back({"plain square in a comb's hole",
                     {combRing({0, 0}, 12, 3, 40, 0.5f), ringOf({{30, 10}, {36, 10}, {36, 16}, {30, 16}})}, 2.0f});
    // Bands that touch: outlines 2h apart, and one star's wall just reaching the other's box.
    {
        // The second comb's wall starts where the first's ends: their boxes touch.
        const OutlinePolygon a = combRing({0, 0}, 6, 3, 30, 1.0f);
        OutlinePolygon b = a;
        PolygonSet one, other;
        one.polygons = {a};
        other.polygons = {b};
        const float gap = one.strokeWalls(2.0f).bounds.maxY - other.strokeWalls(2.0f).bounds.minY;
        for (Vec2& q : b.points) q.y += gap;
        cases.push_back({"bands whose boxes touch", {a, ringOf(b.points)}, 2.0f});
    }
    // Near duplicates: the same star twice, a hair apart; a star with every point doubled.
    {
        OutlinePolygon a = starRing({0, 0}, 30, 10, 40, 60, 0.0f, false, true), b = a;
        for (Vec2& q : b.points) q = q + Vec2(1e-4f, -1e-4f);
        cases.push_back({"star and its near duplicate", {a, b}, 3.0f});
        std::vector<Vec2> doubled;
        for (const Vec2& q : a.points) doubled.insert(doubled.end(), {q, q + Vec2(1e-5f, 0)});
        cases.push_back({"star with near-duplicate points", {ringOf(doubled)}, 3.0f});
    }
    // A self-crossing outline (a pentagram) and a figure of eight, lone.
    {
        std::vector<Vec2> p;
        for (int i = 0; i < 5; ++i) p.push_back({60 * std::cos(6.2831853f * 2 * i / 5), 60 * std::sin(6.2831853f * 2 * i / 5)});
        cases.push_back({"pentagram", {ringOf(p)}, 4.0f});
        cases.push_back({"figure of eight", {ringOf({{0, 0}, {40, 30}, {40, 0}, {0, 30}})}, 3.0f});
    }
    {
        // One outline around two stars, the second the other way round and nearly as large: the
        // outer ring winds little area, the stroke's holes (in both) much more.
        std::vector<Vec2> pts = starRing({0, 0}, 60, 12, 60, 110, 0.0f, false, true).points;
        const std::vector<Vec2> other = starRing({300, 0}, 60, 12, 59, 109, 0.0f, true, true).points;
        pts.insert(pts.end(), other.begin(), other.end());
        cases.push_back({"stars wound either way in one outline", {ringOf(pts)}, 3.0f});
    }
    // Bad input: a point that is not a number.
    cases.push_back({"point not a number", {starRing({0, 0}, 30, 2, 30, 60), ringOf({{0, 0}, {10, 0}, {std::nanf(""), 10}, {0, 10}})}, 3.0f});
    // Seeded random: jagged stars and random polygons (crossing themselves), scattered so that
    // some lie alone, some overlap and some sit in each other's holes.
    ProgramRandom rnd(20261215);
    const auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rnd.next()) / 32767.0f; };
    for (int trial = 0; trial < 24; ++trial) {
        WallsCase c{"random " + std::to_string(trial), {}, uniform(0.5f, 4.0f)};
        const int count = 1 + rnd.next() % 5;
        const float span = uniform(50.0f, 600.0f);
        for (int k = 0; k < count; ++k) {
            const Vec2 centre(uniform(0, span), uniform(0, span));
            if (rnd.next() % 4 == 0) {
                std::vector<Vec2> pts;
                const int n = 3 + rnd.next() % 12;
                for (int i = 0; i < n; ++i) pts.push_back(centre + Vec2(uniform(-60, 60), uniform(-60, 60)));
                c.outlines.push_back(ringOf(pts));
            } else {
                const int spikes = 5 + rnd.next() % 80;
                const float lo = uniform(5.0f, 60.0f);
                std::vector<Vec2> pts;
                const int n = spikes * 2;
                for (int i = 0; i < n; ++i) {
                    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
                    const float r = i % 2 ? lo + uniform(1.0f, 50.0f) : lo * uniform(0.8f, 1.0f);
                    pts.push_back(centre + Vec2(r * std::cos(a), r * std::sin(a)));
                }
                if (rnd.next() % 3 == 0) std::reverse(pts.begin(), pts.end());
                c.outlines.push_back(ringOf(pts));
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace

// The walls merged in one call are today's merge of the strokes, point for point, and their area
// is that of Clipper's union of the strokes with the holes filled.
TEST(OffsetLayers, MergedWallsAreTheMergeOfTheStrokes) {
    for (const WallsCase& c : wallsCases()) {
        PolygonSet set;
        for (const OutlinePolygon& p : c.outlines) set.polygons.push_back(p);
        PolygonSet toStroke = set;
        const PolygonSet strokes = toStroke.strokeWalls(c.h);
        const PolygonSet expected = mergeOuterOutlines(strokes);
        const PolygonSet merged = outerOutlinesOfWalls(set, c.h);
        EXPECT_EQ(merged.polygons.size(), expected.polygons.size()) << c.name;
        if (merged.polygons.size() != expected.polygons.size()) continue;
        double area = 0.0;
        for (size_t k = 0; k < merged.polygons.size(); ++k) {
            EXPECT_EQ(merged.polygons[k].points, expected.polygons[k].points) << c.name << ", loop " << k;
            area += merged.polygons[k].doubledArea() * 0.5;
        }
        // Clipper has no place for a point that is not a number; where an outline crosses itself
        // the merge keeps the loops wound counter-clockwise alone, which Clipper's union does not
        // tell apart.
        bool simple = true;
        for (const OutlinePolygon& p : c.outlines) {
            std::vector<float> flat;
            for (const Vec2& q : p.points) flat.insert(flat.end(), {q.x, q.y});
            simple = simple && contourIsSimple(flat);
        }
        if (c.name == "point not a number" || !simple) continue;
        const double oracle = clipperOuterArea(strokes);
        // Loops of doubled area under 10 go, and points a step off a straight run.
        EXPECT_NEAR(area, oracle, 1e-5 * oracle + 5.0 * static_cast<double>(merged.polygons.size() + 1)) << c.name;
    }
}

// Large nonzero inputs: unions of spatial groups and tiles against one GLU pass.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/random.h"
#include "outline_fixtures.h"
#include "outlines/bezier_path.h"
#include "outlines/extrusion.h"
#include "outlines/tessellation.h"

// Its own namespace: the region-union tests of the same unity batch build shapes of the same names.
namespace split_parts {
namespace {

std::vector<float> square2(float x0, float y0, float side, bool ccw) {
    if (ccw) return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side};
    return {x0, y0, x0, y0 + side, x0 + side, y0 + side, x0 + side, y0};
}

std::vector<float> circle(float cx, float cy, float r, int n, bool ccw) {
    std::vector<float> c;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(ccw ? i : n - i) / static_cast<float>(n);
        c.insert(c.end(), {cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

// Many overlapping rings (outer counter-clockwise, inner clockwise), as strokes of circles give.
ContourList overlappingRings(int count, float ringWidth) {
    ContourList list;
    ProgramRandom rnd(7);
    const float span = 12.0f * std::sqrt(static_cast<float>(count));
    for (int k = 0; k < count; ++k) {
        const float cx = span * static_cast<float>(rnd.next()) / 32767.0f;
        const float cy = span * static_cast<float>(rnd.next()) / 32767.0f;
        list.push_back(circle(cx, cy, 6.0f + ringWidth, 24, true));
        list.push_back(circle(cx, cy, 6.0f - ringWidth, 24, false));
    }
    return list;
}

// A grid of square frames whose bands overlap their neighbours', each with an island in its
// hole, and a row of separate squares: unions where most loops meet nothing of the other side.
ContourList framesWithIslands() {
    ContourList list;
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 12; ++k) {
            const float x = 38.0f * static_cast<float>(i), y = 38.0f * static_cast<float>(k);
            list.push_back(square2(x, y, 40, true));
            list.push_back(square2(x + 5, y + 5, 30, false));
            list.push_back(square2(x + 15, y + 15, 10, true));
        }
    for (int i = 0; i < 40; ++i) list.push_back(square2(20.0f * static_cast<float>(i), -100, 10, true));
    return list;
}

// The two miter rings of a 300-spike star stroked at half-width 20: they cross themselves everywhere.
ContourList starStroke() {
    BezierContour star;
    const int n = 300 * 20;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / n;
        const float r = 400.0f + 60.0f * std::fabs(std::sin(3.14159265f * 300.0f * static_cast<float>(i) / n));
        star.addPoint({r * std::cos(a), r * std::sin(a)});
    }
    star.closed = 1;
    ContourList list;
    star.strokeToPolygons(20.0f).toContourList(list);
    return list;
}

double signedArea(const ContourList& loops) {
    double a = 0;
    for (const std::vector<float>& l : loops) a += contourShoelaceSum(l) * 0.5;
    return a;
}

size_t points(const ContourList& loops) {
    size_t n = 0;
    for (const std::vector<float>& l : loops) n += l.size() / 2;
    return n;
}

ContourList onePass(const ContourList& in) {
    ContourList loops;
    tessellateContours(&in, nullptr, &loops, true, kTessWindingNonzero);
    return loops;
}

}  // namespace

TEST(TessellationParts, SameRegionAsOnePass) {
    const struct {
        const char* name;
        ContourList in;
    } cases[] = {
        {"thin rings, holes stay open", overlappingRings(200, 1.0f)},
        {"wide rings, holes mostly covered", overlappingRings(200, 5.0f)},
        {"star stroke", starStroke()},
        {"frames with islands", framesWithIslands()},
    };
    for (const auto& c : cases) {
        const ContourList direct = onePass(c.in);
        ASSERT_FALSE(direct.empty()) << c.name;
        ContourList grouped, tiled;
        // Inner rings find their outer rings, so no group is wound negatively.
        ASSERT_TRUE(nonzeroBoundaryInParts(c.in, grouped, 64)) << c.name;
        EXPECT_EQ(grouped.size(), direct.size()) << c.name;
        EXPECT_NEAR(signedArea(grouped), signedArea(direct), 1e-5 * signedArea(direct)) << c.name;
        ASSERT_TRUE(nonzeroBoundaryInTiles(c.in, tiled, 6)) << c.name;
        EXPECT_EQ(tiled.size(), direct.size()) << c.name;
        EXPECT_NEAR(signedArea(tiled), signedArea(direct), 1e-5 * signedArea(direct)) << c.name;
        EXPECT_EQ(points(tiled), points(direct)) << c.name << ": the points where loops crossed a cut are gone";

        // Through the front end (above the size where it splits the work): the same caps.
        std::vector<float> tri;
        ContourList loops;
        tessellateNonzero(c.in, &tri, &loops);
        EXPECT_NEAR(signedArea(loops), signedArea(direct), 1e-5 * signedArea(direct)) << c.name;
    }
}

// Loop lists as nonzero passes leave them, placed so that loops meet the other list only in part:
// a hole crossed while its outline is clear, loops inside or around the other list's loops, loops
// that touch at a corner, at a vertex on an edge or along an edge. The union agrees with one pass
// over both lists, whichever list comes first.
TEST(TessellationParts, UnionOfLoopListsAgreesWithOnePass) {
    const auto rect = [](float x0, float y0, float x1, float y1, bool ccw) {
        return ccw ? std::vector<float>{x0, y0, x1, y0, x1, y1, x0, y1} : std::vector<float>{x0, y0, x0, y1, x1, y1, x1, y0};
    };
    const ContourList frame{square2(0, 0, 100, true), square2(10, 10, 80, false)};
    const struct {
        const char* name;
        ContourList a, b;
        double area;
    } cases[] = {
        {"hole crossed, its outline clear", frame, {square2(5, 40, 10, true)}, 3600.0 + 50.0},
        {"island in the other's hole", frame, {square2(40, 40, 20, true), square2(200, 0, 10, true)}, 3600.0 + 400.0 + 100.0},
        {"hole covered by the other", {square2(0, 0, 100, true), square2(40, 40, 20, false)}, {square2(30, 30, 40, true)},
         10000.0},
        {"wholly inside the other", {square2(0, 0, 100, true)}, {square2(10, 10, 10, true)}, 10000.0},
        // The touching point is not the first of its loop.
        {"corner touch", {square2(0, 0, 10, true)}, {{20, 10, 20, 20, 10, 20, 10, 10}}, 200.0},
        {"vertex on an edge", {square2(0, 0, 10, true)}, {{15, 0, 20, 5, 15, 10, 10, 5}}, 150.0},
        {"shared edge", {square2(0, 0, 10, true)}, {square2(10, 0, 10, true)}, 200.0},
        // An island of one list in a hole of the other, in a hole of the first, in the other's outline.
        {"nested both ways",
         {square2(0, 0, 100, true), square2(10, 10, 80, false), square2(40, 40, 20, true)},
         {rect(-5, 5, 95, 95, true), square2(20, 20, 60, false)},
         10000.0 + 450.0 - 3600.0 + 400.0},
        {"crossing frames", frame, {rect(50, 0, 150, 100, true), rect(60, 10, 140, 90, false)},
         15000.0 - (6400.0 - 800.0) - 3200.0},
    };
    for (const auto& c : cases)
        for (const bool swapped : {false, true}) {
            const std::string name = std::string(c.name) + (swapped ? ", swapped" : "");
            ContourList both = c.a;
            both.insert(both.end(), c.b.begin(), c.b.end());
            const ContourList direct = onePass(both);
            const ContourList merged = swapped ? unionOfLoopLists(c.b, c.a) : unionOfLoopLists(c.a, c.b);
            EXPECT_NEAR(signedArea(direct), c.area, 1e-3) << name;
            EXPECT_NEAR(signedArea(merged), c.area, 1e-3) << name;
            // Each loop is where one pass has it: the same loops, wound the same way, none twice.
            double unsignedMerged = 0, unsignedDirect = 0;
            for (const std::vector<float>& l : merged) unsignedMerged += std::fabs(contourShoelaceSum(l)) * 0.5;
            for (const std::vector<float>& l : direct) unsignedDirect += std::fabs(contourShoelaceSum(l)) * 0.5;
            EXPECT_NEAR(unsignedMerged, unsignedDirect, 1e-3) << name;
            EXPECT_EQ(points(merged), points(direct)) << name << ": a vertex on an edge splits it";
            ContourList odd;
            tessellateContours(&merged, nullptr, &odd, true, kTessWindingOdd);
            EXPECT_NEAR(signedArea(odd), c.area, 1e-3) << name << ": winds 0 or 1";
        }
}

TEST(TessellationParts, DeclinesWhatAUnionWouldGetWrong) {
    // A clockwise square far from a counter-clockwise one: each is filled under the nonzero rule
    // only by its own winding, which a union of non-negative groups cannot represent.
    const ContourList mixed{square2(0, 0, 10, false), square2(100, 0, 20, true)};
    ContourList out{{1, 2, 3}};
    EXPECT_FALSE(nonzeroBoundaryInParts(mixed, out, 4));
    EXPECT_EQ(out.size(), 1u) << "untouched";
    ContourList tiled;
    ASSERT_TRUE(nonzeroBoundaryInTiles(mixed, tiled, 3));
    EXPECT_NEAR(signedArea(tiled), 500.0, 1e-3) << "tiles keep every winding";

    // A clockwise hole given apart from its outline in the list still cancels it.
    const ContourList holed{square2(0, 0, 30, true), square2(200, 0, 10, true), square2(10, 10, 10, false)};
    ContourList grouped;
    ASSERT_TRUE(nonzeroBoundaryInParts(holed, grouped, 4));
    EXPECT_NEAR(signedArea(grouped), 900.0 - 100.0 + 100.0, 1e-3);

    const ContourList negativeTotal{square2(0, 0, 10, false), square2(20, 0, 10, false)};
    EXPECT_FALSE(nonzeroBoundaryInParts(negativeTotal, out, 4));
    EXPECT_FALSE(nonzeroBoundaryInTiles(negativeTotal, out, 3));
    EXPECT_FALSE(nonzeroBoundaryInParts({square2(0, 0, 10, true)}, out, 4)) << "one contour";
    EXPECT_EQ(out.size(), 1u);
}

TEST(TessellationParts, TiledExtrusionsAreClosedSolids) {
    // A 500-spike star outline (10,000 points, triangulated in tiles), its stroke (split for the
    // boundary too) and many overlapping rings: walls and caps meet edge to edge.
    ContourList starOutline{{}};
    for (int i = 0; i < 10000; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 10000.0f;
        const float r = 400.0f + 60.0f * std::fabs(std::sin(3.14159265f * 500.0f * static_cast<float>(i) / 10000.0f));
        starOutline[0].insert(starOutline[0].end(), {r * std::cos(a), r * std::sin(a)});
    }
    const struct {
        const char* name;
        ContourList in;
    } cases[] = {{"star outline", starOutline}, {"star stroke", starStroke()}, {"rings", overlappingRings(200, 3.0f)}};
    for (const auto& c : cases) {
        PolygonSet set;
        contourListToPolygonSet(c.in, set);
        std::vector<Vec3> v, n;
        set.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 2, 0), true, true);
        ASSERT_GT(v.size(), 3u) << c.name;
        EXPECT_TRUE(closedSoup(v)) << c.name;
        EXPECT_NEAR(soupSignedVolume(v), 2.0 * signedArea(onePass(c.in)), 1e-4 * signedArea(onePass(c.in))) << c.name;
    }
}

TEST(TessellationParts, CrossingCountDecidesTheSplit) {
    const struct {
        const char* name;
        ContourList in;
        size_t crossings;
    } cases[] = {
        {"square", {square2(0, 0, 10, true)}, 0},
        {"two overlapping squares", {square2(0, 0, 10, true), square2(5, 5, 10, true)}, 2},
        {"touching squares", {square2(0, 0, 10, true), square2(10, 0, 10, true)}, 0},
        {"bow-tie", {{0, 0, 10, 10, 10, 0, 0, 10}}, 1},
        {"ring of 24", {circle(0, 0, 7, 24, true), circle(0, 0, 5, 24, false)}, 0},
        {"crossing rings", {circle(0, 0, 7, 24, true), circle(6, 0, 7, 24, true)}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(countEdgeCrossings(c.in, 1000), c.crossings) << c.name;
    // Counting stops at the limit; the star's stroke crosses itself far more than once per 8 points.
    const ContourList stroke = starStroke();
    size_t n = 0;
    for (const std::vector<float>& l : stroke) n += l.size() / 2;
    EXPECT_EQ(countEdgeCrossings(stroke, n / 8), n / 8);
}

}  // namespace split_parts

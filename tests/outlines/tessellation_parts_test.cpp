// Large nonzero inputs: unions of spatial groups and tiles against one GLU pass.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/random.h"
#include "outline_fixtures.h"
#include "outlines/bezier_path.h"
#include "outlines/extrusion.h"
#include "outlines/tessellation.h"

// Its own namespace: the file-local names of the region-union tests share its unity batch.
namespace split_parts {
namespace {

// A grid of square frames whose bands overlap their neighbours', each with an island in its
// hole, and a row of separate squares: unions where most loops meet nothing of the other side.
ContourList framesWithIslands() {
    ContourList list;
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 12; ++k) {
            const float x = 38.0f * static_cast<float>(i), y = 38.0f * static_cast<float>(k);
            list.push_back(squareLoop(x, y, 40, true));
            list.push_back(squareLoop(x + 5, y + 5, 30, false));
            list.push_back(squareLoop(x + 15, y + 15, 10, true));
        }
    for (int i = 0; i < 40; ++i) list.push_back(squareLoop(20.0f * static_cast<float>(i), -100, 10, true));
    return list;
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
        {"thin rings, holes stay open", overlappingRingLoops(200, 1.0f)},
        {"wide rings, holes mostly covered", overlappingRingLoops(200, 5.0f)},
        {"star stroke", starStrokeLoops()},
        {"frames with islands", framesWithIslands()},
    };
    for (const auto& c : cases) {
        const ContourList direct = onePass(c.in);
        ASSERT_FALSE(direct.empty()) << c.name;
        ContourList grouped, tiled;
        // Inner rings find their outer rings, so no group is wound negatively.
        ASSERT_TRUE(nonzeroBoundaryInParts(c.in, grouped, 64)) << c.name;
        EXPECT_EQ(grouped.size(), direct.size()) << c.name;
        EXPECT_NEAR(loopsSignedArea(grouped), loopsSignedArea(direct), 1e-5 * loopsSignedArea(direct)) << c.name;
        ASSERT_TRUE(nonzeroBoundaryInTiles(c.in, tiled, 6)) << c.name;
        EXPECT_EQ(tiled.size(), direct.size()) << c.name;
        EXPECT_NEAR(loopsSignedArea(tiled), loopsSignedArea(direct), 1e-5 * loopsSignedArea(direct)) << c.name;
        EXPECT_EQ(points(tiled), points(direct)) << c.name << ": the points where loops crossed a cut are gone";

        // Through the front end (above the size where it splits the work): the same caps.
        std::vector<float> tri;
        ContourList loops;
        tessellateNonzero(c.in, &tri, &loops);
        EXPECT_NEAR(loopsSignedArea(loops), loopsSignedArea(direct), 1e-5 * loopsSignedArea(direct)) << c.name;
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
    const ContourList frame{squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false)};
    const struct {
        const char* name;
        ContourList a, b;
        double area;
    } cases[] = {
        {"hole crossed, its outline clear", frame, {squareLoop(5, 40, 10, true)}, 3600.0 + 50.0},
        {"island in the other's hole", frame, {squareLoop(40, 40, 20, true), squareLoop(200, 0, 10, true)}, 3600.0 + 400.0 + 100.0},
        {"hole covered by the other", {squareLoop(0, 0, 100, true), squareLoop(40, 40, 20, false)}, {squareLoop(30, 30, 40, true)},
         10000.0},
        {"wholly inside the other", {squareLoop(0, 0, 100, true)}, {squareLoop(10, 10, 10, true)}, 10000.0},
        // The touching point is not the first of its loop.
        {"corner touch", {squareLoop(0, 0, 10, true)}, {{20, 10, 20, 20, 10, 20, 10, 10}}, 200.0},
        {"vertex on an edge", {squareLoop(0, 0, 10, true)}, {{15, 0, 20, 5, 15, 10, 10, 5}}, 150.0},
        {"shared edge", {squareLoop(0, 0, 10, true)}, {squareLoop(10, 0, 10, true)}, 200.0},
        // An island of one list in a hole of the other, in a hole of the first, in the other's outline.
        {"nested both ways",
         {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false), squareLoop(40, 40, 20, true)},
         {rect(-5, 5, 95, 95, true), squareLoop(20, 20, 60, false)},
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
            EXPECT_NEAR(loopsSignedArea(direct), c.area, 1e-3) << name;
            EXPECT_NEAR(loopsSignedArea(merged), c.area, 1e-3) << name;
            // Each loop is where one pass has it: the same loops, wound the same way, none twice.
            double unsignedMerged = 0, unsignedDirect = 0;
            for (const std::vector<float>& l : merged) unsignedMerged += std::fabs(contourShoelaceSum(l)) * 0.5;
            for (const std::vector<float>& l : direct) unsignedDirect += std::fabs(contourShoelaceSum(l)) * 0.5;
            EXPECT_NEAR(unsignedMerged, unsignedDirect, 1e-3) << name;
            EXPECT_EQ(points(merged), points(direct)) << name << ": a vertex on an edge splits it";
            ContourList odd;
            tessellateContours(&merged, nullptr, &odd, true, kTessWindingOdd);
            EXPECT_NEAR(loopsSignedArea(odd), c.area, 1e-3) << name << ": winds 0 or 1";
        }
}

TEST(TessellationParts, DeclinesWhatAUnionWouldGetWrong) {
    // A clockwise square far from a counter-clockwise one: each is filled under the nonzero rule
    // only by its own winding, which a union of non-negative groups cannot represent.
    const ContourList mixed{squareLoop(0, 0, 10, false), squareLoop(100, 0, 20, true)};
    ContourList out{{1, 2, 3}};
    EXPECT_FALSE(nonzeroBoundaryInParts(mixed, out, 4));
    EXPECT_EQ(out.size(), 1u) << "untouched";
    ContourList tiled;
    ASSERT_TRUE(nonzeroBoundaryInTiles(mixed, tiled, 3));
    EXPECT_NEAR(loopsSignedArea(tiled), 500.0, 1e-3) << "tiles keep every winding";

    // A clockwise hole given apart from its outline in the list still cancels it.
    const ContourList holed{squareLoop(0, 0, 30, true), squareLoop(200, 0, 10, true), squareLoop(10, 10, 10, false)};
    ContourList grouped;
    ASSERT_TRUE(nonzeroBoundaryInParts(holed, grouped, 4));
    EXPECT_NEAR(loopsSignedArea(grouped), 900.0 - 100.0 + 100.0, 1e-3);

    const ContourList negativeTotal{squareLoop(0, 0, 10, false), squareLoop(20, 0, 10, false)};
    EXPECT_FALSE(nonzeroBoundaryInParts(negativeTotal, out, 4));
    EXPECT_FALSE(nonzeroBoundaryInTiles(negativeTotal, out, 3));
    EXPECT_FALSE(nonzeroBoundaryInParts({squareLoop(0, 0, 10, true)}, out, 4)) << "one contour";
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
    } cases[] = {{"star outline", starOutline}, {"star stroke", starStrokeLoops()}, {"rings", overlappingRingLoops(200, 3.0f)}};
    for (const auto& c : cases) {
        PolygonSet set;
        contourListToPolygonSet(c.in, set);
        std::vector<Vec3> v, n;
        set.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 2, 0), true, true);
        ASSERT_GT(v.size(), 3u) << c.name;
        EXPECT_TRUE(closedSoup(v)) << c.name;
        EXPECT_NEAR(soupSignedVolume(v), 2.0 * loopsSignedArea(onePass(c.in)), 1e-4 * loopsSignedArea(onePass(c.in))) << c.name;
    }
}

TEST(TessellationParts, CrossingCountDecidesTheSplit) {
    const struct {
        const char* name;
        ContourList in;
        size_t crossings;
    } cases[] = {
        {"square", {squareLoop(0, 0, 10, true)}, 0},
        {"two overlapping squares", {squareLoop(0, 0, 10, true), squareLoop(5, 5, 10, true)}, 2},
        {"touching squares", {squareLoop(0, 0, 10, true), squareLoop(10, 0, 10, true)}, 0},
        {"bow-tie", {{0, 0, 10, 10, 10, 0, 0, 10}}, 1},
        {"ring of 24", {circleLoop(0, 0, 7, 24, true), circleLoop(0, 0, 5, 24, false)}, 0},
        {"crossing rings", {circleLoop(0, 0, 7, 24, true), circleLoop(6, 0, 7, 24, true)}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(countEdgeCrossings(c.in, 1000), c.crossings) << c.name;
    // Counting stops at the limit; the star's stroke crosses itself far more than once per 8 points.
    const ContourList stroke = starStrokeLoops();
    size_t n = 0;
    for (const std::vector<float>& l : stroke) n += l.size() / 2;
    EXPECT_EQ(countEdgeCrossings(stroke, n / 8), n / 8);
}

}  // namespace split_parts

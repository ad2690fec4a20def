// The tessellation front end over GLU.
#include <gtest/gtest.h>

#include <cmath>

#include "model/contour_tessellator.h"
#include "outlines/tessellation.h"

namespace {

std::vector<float> square(float x0, float y0, float side, bool ccw = true) {
    if (ccw) return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side};
    return {x0, y0, x0, y0 + side, x0 + side, y0 + side, x0 + side, y0};
}

double triangleArea(const std::vector<float>& t) {
    double a = 0;
    for (size_t i = 0; i + 8 < t.size(); i += 9)
        a += 0.5 * std::fabs((t[i + 3] - t[i]) * double(t[i + 7] - t[i + 1]) - (t[i + 6] - t[i]) * double(t[i + 4] - t[i + 1]));
    return a;
}

}  // namespace

TEST(Tessellation, SquareGivesTwoTriangles) {
    const ContourList c{square(0, 0, 10)};
    std::vector<float> tri;
    tessellateContours(&c, &tri, nullptr, false, kTessWindingOdd);
    ASSERT_EQ(tri.size(), 18u);
    for (size_t i = 2; i < tri.size(); i += 3) EXPECT_EQ(tri[i], -0.9f);
    EXPECT_DOUBLE_EQ(triangleArea(tri), 100.0);
    // Counter-clockwise input gives counter-clockwise triangles.
    const double cross = (tri[3] - tri[0]) * double(tri[7] - tri[1]) - (tri[6] - tri[0]) * double(tri[4] - tri[1]);
    EXPECT_GT(cross, 0.0);
    tessellateContours(nullptr, &tri, nullptr, false, kTessWindingOdd);
    EXPECT_EQ(tri.size(), 18u);
}

TEST(Tessellation, WindingRulesAndBoundaries) {
    struct Case {
        bool innerSameOrientation;
        double rule;
        double area;
    } cases[] = {{true, kTessWindingOdd, 84.0}, {false, kTessWindingOdd, 84.0}, {true, kTessWindingNonzero, 100.0},
                 {false, kTessWindingNonzero, 84.0}};
    for (const Case& c : cases) {
        const ContourList in{square(0, 0, 10), square(3, 3, 4, c.innerSameOrientation)};
        std::vector<float> tri;
        tessellateContours(&in, &tri, nullptr, false, c.rule);
        EXPECT_NEAR(triangleArea(tri), c.area, 1e-3) << c.rule << " " << c.innerSameOrientation;
    }

    const ContourList overlapping{square(0, 0, 10), square(5, 5, 10)};
    ContourList loops;
    std::vector<float> tri;
    tessellateNonzero(overlapping, &tri, &loops);
    ASSERT_EQ(loops.size(), 1u) << "the union outline";
    EXPECT_NEAR(std::fabs(contourShoelaceSum(loops[0])), 2 * 175.0, 1e-3);
    EXPECT_NEAR(triangleArea(tri), 175.0, 1e-3) << "triangles of the boundary loops";

    // tessellateOdd: odd-rule loops, then the triangles of those loops.
    ContourList oddLoops;
    std::vector<float> oddTri;
    tessellateOdd(ContourList{square(0, 0, 10), square(3, 3, 4)}, &oddTri, &oddLoops);
    EXPECT_EQ(oddLoops.size(), 2u) << "the ring's two loops";
    EXPECT_NEAR(triangleArea(oddTri), 84.0, 1e-3);

    // An outer square given clockwise comes back clockwise.
    const ContourList clockwise{square(0, 0, 10, false)};
    ContourList cw;
    tessellateContours(&clockwise, nullptr, &cw, true, kTessWindingOdd);
    ASSERT_EQ(cw.size(), 1u);
    EXPECT_LT(contourShoelaceSum(cw[0]), 0.0);
}

TEST(Tessellation, BoundaryByOrientation) {
    // Doubled area 9.99 and 10: triangles (0,0) (a,0) (0,1) have doubled area a.
    const ContourList in{square(0, 0, 10), square(3, 3, 4, false), {20, 0, 29.99f, 0, 20, 1}, {40, 0, 50, 0, 40, 1}};
    ContourList out;
    boundaryByOrientation(in, out, false);
    ASSERT_EQ(out.size(), 2u) << "the hole and the 9.99 loop are dropped";
    EXPECT_NEAR(contourShoelaceSum(out[0]) + contourShoelaceSum(out[1]), 200.0 + 10.0, 1e-3) << "the outer square and the loop of exactly 10";

    ContourList clockwiseOuter;
    boundaryByOrientation(ContourList{square(0, 0, 10, false)}, clockwiseOuter, false);
    EXPECT_TRUE(clockwiseOuter.empty()) << "the tessellator follows the input's orientation";
    ContourList kept;
    boundaryByOrientation(ContourList{square(0, 0, 10, false)}, kept, true);
    EXPECT_EQ(kept.size(), 1u);

    std::vector<float> c = square(0, 0, 10, false);
    EXPECT_LT(contourShoelaceSum(c), 0.0);
    makeContourCounterClockwise(c);
    EXPECT_DOUBLE_EQ(contourShoelaceSum(c), 200.0);
}

TEST(Tessellation, PlaneSplitSeamUsesThisTessellator) {
    installOutlineTessellator();
    std::vector<float> tri;
    contourTessellator()({square(0, 0, 10), square(3, 3, 4, false)}, &tri, false, kWindingOdd);
    EXPECT_NEAR(triangleArea(tri), 84.0, 1e-3);
    contourTessellator() = tessellateContoursWithGlu;
}

namespace {

// Whether two edges of a closed contour meet but neighbours at their shared end, pair by pair: a
// proper crossing, or an end of one on the other (ends at the same point do not count).
bool simpleByEveryPair(const std::vector<float>& c) {
    const size_t n = c.size() / 2;
    const auto p = [&](size_t k) { return &c[2 * (k % n)]; };
    const auto turn = [](const float* o, const float* u, const float* v) {
        const double t = (double(u[0]) - o[0]) * (double(v[1]) - o[1]) - (double(u[1]) - o[1]) * (double(v[0]) - o[0]);
        return t > 0.0 ? 1 : (t < 0.0 ? -1 : 0);
    };
    const auto same = [](const float* u, const float* v) { return u[0] == v[0] && u[1] == v[1]; };
    const auto within = [](const float* q, const float* u, const float* v) {
        return std::min(u[0], v[0]) <= q[0] && q[0] <= std::max(u[0], v[0]) && std::min(u[1], v[1]) <= q[1] && q[1] <= std::max(u[1], v[1]);
    };
    for (size_t k = 0; k < n; ++k)
        for (size_t j = k + 2; j < n; ++j) {
            if ((j + 1) % n == k) continue;
            const float *a = p(k), *b = p(k + 1), *d = p(j), *e = p(j + 1);
            if (same(a, d) || same(a, e) || same(b, d) || same(b, e)) continue;
            const int d1 = turn(a, b, d), d2 = turn(a, b, e), d3 = turn(d, e, a), d4 = turn(d, e, b);
            if ((d1 == 0 && within(d, a, b)) || (d2 == 0 && within(e, a, b)) || (d3 == 0 && within(a, d, e)) ||
                (d4 == 0 && within(b, d, e)) || (d1 * d2 < 0 && d3 * d4 < 0))
                return false;
        }
    return true;
}

// A wobbly circle of n points around (cx, cy): short edges spread over its box.
std::vector<float> wobblyCircle(size_t n, float cx, float cy, float r) {
    std::vector<float> c;
    for (size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * double(i) / double(n);
        const double radius = r * (1.0 + 0.05 * std::sin(37.0 * a));
        c.insert(c.end(), {static_cast<float>(cx + radius * std::cos(a)), static_cast<float>(cy + radius * std::sin(a))});
    }
    return c;
}

// A comb on integer points: a bar, m teeth of width 2 rising from it to `heights[i]`, and a lid
// from the left side along y = lid - 1 .. lid over them all (long edges across the whole box).
std::vector<float> comb(const std::vector<float>& heights, float lid) {
    const float m = static_cast<float>(heights.size());
    std::vector<float> c{0, 0, 4 * m + 2, 0, 4 * m + 2, 2};
    for (size_t i = heights.size(); i-- > 0;) {
        const float x0 = 4.0f * float(i) + 2, x1 = x0 + 2;
        c.insert(c.end(), {x1, 2, x1, heights[i], x0, heights[i], x0, 2});
    }
    c.insert(c.end(), {1, 2, 1, lid - 1, 4 * m + 2, lid - 1, 4 * m + 2, lid, 0, lid});
    return c;
}

}  // namespace

// A contour is simple exactly where no two of its edges meet, pair by pair, whichever way its
// edges are indexed (a grid of cells where they spread, a tree where long edges cross the box):
// contours simple by construction, with two neighbouring points swapped (a crossing), and with a
// tooth of a comb touching or crossing the lid.
TEST(Tessellation, SimpleContoursAreThoseWhoseEdgesMeetNowhere) {
    std::vector<float> swapped = wobblyCircle(3000, 5000.0f, -2000.0f, 700.0f);
    std::swap(swapped[2 * 1234], swapped[2 * 1235]);
    std::swap(swapped[2 * 1234 + 1], swapped[2 * 1235 + 1]);
    const std::vector<float> teeth(200, 15.0f);
    std::vector<float> touching = teeth, crossing = teeth;
    touching[77] = 19.0f;  // its top on the lid's lower side
    crossing[150] = 21.0f;  // through the lid
    const struct {
        const char* name;
        std::vector<float> contour;
        bool simple;
    } cases[] = {
        {"wobbly circle", wobblyCircle(3000, 0.0f, 0.0f, 50.0f), true},
        {"wobbly circle far out", wobblyCircle(2000, 5000.0f, -2000.0f, 700.0f), true},
        {"wobbly circle, two points swapped", swapped, false},
        {"comb", comb(teeth, 20.0f), true},
        {"comb, a tooth touching the lid", comb(touching, 20.0f), false},
        {"comb, a tooth through the lid", comb(crossing, 20.0f), false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(simpleByEveryPair(c.contour), c.simple) << c.name << ": the fixture";
        EXPECT_EQ(contourIsSimple(c.contour), c.simple) << c.name;
    }
}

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

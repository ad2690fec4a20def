// The floating-point separating-axis tests that spare the exact ones where triangles lie far
// apart: never telling apart a triangle and a box, or two triangles, that meet (CGAL's exact
// kernel as the oracle), over seeded random pairs built to lie close: sharing a corner or a side,
// side by side in one plane, a corner on the other's side or face, nearly touching.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "booleans/triangle_box.h"
#include "cgal_reference.h"

namespace {

using Tri = double[3][3];

// A random float triangle near the origin, of the given size, sometimes long and thin.
void randomTriangle(std::mt19937& rng, double size, Tri& t) {
    std::uniform_real_distribution<double> u(-1, 1);
    const bool thin = rng() % 3 == 0;
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) t[k][a] = float(size * u(rng) * (thin && k == 2 && a != 0 ? 0.01 : 1));
    if (thin) for (int a = 0; a < 3; ++a) t[2][a] = float(t[2][a] + 0.5 * (t[0][a] + t[1][a]));
}

// A second triangle placed against the first by one of the ways above.
void nearTriangle(std::mt19937& rng, const Tri& p, Tri& q) {
    std::uniform_real_distribution<double> u(0, 1);
    randomTriangle(rng, 1, q);
    const auto along = [&](const double* x, const double* y, double s, double* out) {
        for (int a = 0; a < 3; ++a) out[a] = float(x[a] + s * (y[a] - x[a]));
    };
    switch (rng() % 6) {
        case 0:  // a shared corner
            for (int a = 0; a < 3; ++a) q[0][a] = p[0][a];
            break;
        case 1:  // a shared side, the far corner on either side or in the plane
            for (int a = 0; a < 3; ++a) q[0][a] = p[1][a], q[1][a] = p[0][a];
            if (rng() % 2)
                for (int a = 0; a < 3; ++a) q[2][a] = float(p[0][a] + p[1][a] - p[2][a]);
            break;
        case 2:  // a corner on the other's side
            along(p[0], p[1], u(rng), q[0]);
            break;
        case 3: {  // a corner on the other's face
            const double s = u(rng), t = u(rng) * (1 - s);
            for (int a = 0; a < 3; ++a) q[0][a] = float(p[0][a] + s * (p[1][a] - p[0][a]) + t * (p[2][a] - p[0][a]));
            break;
        }
        case 4:  // in the same plane, side by side
            for (int k = 0; k < 3; ++k) {
                const double s = 2 * u(rng) - 0.5, t = 2 * u(rng) - 0.5;
                for (int a = 0; a < 3; ++a) q[k][a] = float(p[0][a] + s * (p[1][a] - p[0][a]) + t * (p[2][a] - p[0][a]));
            }
            break;
        default:  // anywhere near
            break;
    }
}

// A box grown by a few float steps at the size of its coordinates, as the callers grow theirs.
void grown(const double (&lo)[3], const double (&hi)[3], double (&glo)[3], double (&ghi)[3]) {
    for (int a = 0; a < 3; ++a) {
        const double g = 0x1p-30 * std::max({std::fabs(lo[a]), std::fabs(hi[a]), 1.0});
        glo[a] = lo[a] - g, ghi[a] = hi[a] + g;
    }
}

TEST(SeparatingAxes, NeverPartTrianglesOrBoxesThatMeet) {
    std::mt19937 rng(94);
    int meetingPairs = 0, partedPairs = 0, meetingBoxes = 0, partedBoxes = 0;
    for (int i = 0; i < 20000; ++i) {
        Tri p, q;
        randomTriangle(rng, 1, p);
        nearTriangle(rng, p, q);
        const bool meet = cgalTrianglesMeet(p, q);
        const bool may = trianglesMayMeet(p, q);
        if (meet) EXPECT_TRUE(may) << "a pair that meets was parted, case " << i;
        meetingPairs += meet;
        partedPairs += !may;
        // q's box, sometimes flattened along an axis so that it only touches p or just misses it.
        double lo[3], hi[3], glo[3], ghi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min({q[0][a], q[1][a], q[2][a]});
            hi[a] = std::max({q[0][a], q[1][a], q[2][a]});
        }
        if (rng() % 2) {
            const int a = int(rng() % 3);
            hi[a] = float(lo[a] + 0.1 * (hi[a] - lo[a]));
        }
        grown(lo, hi, glo, ghi);
        const bool inBox = cgalTriangleMeetsBox(p, lo, hi);
        // Exact but for the arithmetic's error: a triangle meeting the box meets it grown, and one
        // said to meet it meets it grown.
        if (inBox) EXPECT_TRUE(triangleMeetsBox(p, glo, ghi)) << "a triangle that meets a box was parted, case " << i;
        if (triangleMeetsBox(p, lo, hi)) EXPECT_TRUE(cgalTriangleMeetsBox(p, glo, ghi)) << "case " << i;
        (inBox ? meetingBoxes : partedBoxes) += 1;
    }
    // Both answers come up often enough for the comparisons to mean something.
    EXPECT_GT(meetingBoxes, 1000);
    EXPECT_GT(partedBoxes, 1000);
    EXPECT_GT(meetingPairs, 1000);
    EXPECT_GT(partedPairs, 1000);
}

}  // namespace

// The cookie cutter and the stencil (pool-only builders).
#include <gtest/gtest.h>

#include <cmath>

#include "model/mesh_pool.h"
#include "outline_fixtures.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"

namespace {

float horizontalExtent(const PLXRmesh& m) { return m.box.max.x - m.box.min.x; }

// Whether a top-cap triangle (normal +Y) at height y covers (x, z).
bool solidAt(const MeshPool& pool, float x, float z, float y) {
    for (const PLXRmesh& m : pool.meshes)
        for (size_t i = 0; i + 2 < m.vertices.size(); i += 3) {
            if (m.normals[i].y < 0.5f || std::fabs(m.vertices[i].y - y) > 1e-4f) continue;
            const Vec3 a = m.vertices[i], b = m.vertices[i + 1], c = m.vertices[i + 2];
            const auto side = [&](const Vec3& p, const Vec3& q) { return (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x); };
            const float s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
            if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
        }
    return false;
}

double poolVolume(const MeshPool& pool) {
    double v = 0;
    for (const PLXRmesh& m : pool.meshes) v += soupSignedVolume(m.vertices);
    return v;
}

}  // namespace

TEST(CookieCutter, LayersPoolOrderAndScale) {
    BezierPath circle = loadFixturePath("circle_r110.json");
    circle.translate({-120, -120});
    circle.scale(-1, 1);  // as the import mirrors it
    {
        MeshPool pool;
        buildCookieCutter(pool, {circle}, 0xff00ff00u, false, {65, 65, 130});
        ASSERT_EQ(pool.meshes.size(), 10u) << "flange, wall, 8 slices";
        EXPECT_NEAR(horizontalExtent(pool.meshes[0]), 2 * (110 + 5), 0.5) << "e = 1 without fit";
        EXPECT_FLOAT_EQ(pool.meshes[0].box.max.y, 2.0f);
        EXPECT_FLOAT_EQ(pool.meshes[1].box.min.y, 2.0f);
        EXPECT_FLOAT_EQ(pool.meshes[1].box.max.y, 12.0f);
        EXPECT_FLOAT_EQ(pool.meshes[9].box.max.y, 14.0f);
        EXPECT_NEAR(horizontalExtent(pool.meshes[9]), 2 * (110 + 0.10625), 0.05);
        EXPECT_GT(poolVolume(pool), 0.0);
    }
    {
        MeshPool pool;
        buildCookieCutter(pool, {circle}, 0xff00ff00u, true, {65, 65, 130});
        // e = 2: before fitting the flange reaches 120 and the blade ends 0.2125 off the outline;
        // the fit scales X and Z by 65 over the result's radius, half its horizontal diagonal.
        const float f = 65.0f / (120.0f * std::sqrt(2.0f));
        EXPECT_NEAR(horizontalExtent(pool.meshes[0]), 240 * f, 0.5);
        EXPECT_NEAR(horizontalExtent(pool.meshes[9]), 2 * (110 + 0.2125) * f, 0.1);
        EXPECT_NEAR(pool.meshes[0].box.min.x + pool.meshes[0].box.max.x, 0.0f, 0.5f) << "centred";
        EXPECT_FLOAT_EQ(pool.meshes[0].box.min.y, 0.0f);
    }
    {  // two paths: flanges of both, walls of both, then slice by slice
        MeshPool pool;
        BezierPath a, b;
        a.addContour(squareContour(0, 0, 20));
        b.addContour(squareContour(100, 0, 20));
        buildCookieCutter(pool, {a, b}, 0, false, {65, 65, 130});
        ASSERT_EQ(pool.meshes.size(), 20u);
        EXPECT_LT(pool.meshes[0].box.max.x, 50.0f);
        EXPECT_GT(pool.meshes[1].box.min.x, 50.0f);
        EXPECT_FLOAT_EQ(pool.meshes[1].box.max.y, 2.0f);
        EXPECT_FLOAT_EQ(pool.meshes[3].box.max.y, 12.0f);
        EXPECT_FLOAT_EQ(pool.meshes[4].box.min.y, 12.0f);
        EXPECT_FLOAT_EQ(pool.meshes[5].box.min.y, 12.0f);
        EXPECT_GT(pool.meshes[5].box.min.x, 50.0f);
    }
}

TEST(Stencil, RingHoleAndIsland) {
    const BezierPath o = loadFixturePath("ring_o.json");  // centre (60, 60), radii 50 and 30
    MeshPool pool;
    buildStencil(pool, {o}, 0, false, {65, 65, 130}, true, 0.1f);
    ASSERT_EQ(pool.meshes.size(), 1u);
    EXPECT_TRUE(solidAt(pool, 60, 60, 2)) << "the island";
    EXPECT_FALSE(solidAt(pool, 60 + 40, 60, 2)) << "the ring is cut out";
    EXPECT_TRUE(solidAt(pool, 7, 7, 2)) << "the frame corner";
    EXPECT_FALSE(solidAt(pool, 3, 3, 2)) << "beyond the 5-wide frame";
    EXPECT_FLOAT_EQ(pool.meshes[0].box.min.x, 5.0f) << "frame from the bounds minus 5";
    EXPECT_GT(poolVolume(pool), 0.0);

    MeshPool rectPool;
    BezierPath r;
    r.addContour(squareContour(0, 0, 40));
    r.contours[0].points[2] = {40, 20};
    r.contours[0].points[3] = {0, 20};
    buildStencil(rectPool, {r}, 0, false, {65, 65, 130}, true, 0.1f);
    EXPECT_NEAR(poolVolume(rectPool), (50 * 30 - 40 * 20) * 2.0, 1.0);
}

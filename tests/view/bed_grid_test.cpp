/*
 * Checks the points the bed grid builds and the colours it stores, then the gizmo's vertices,
 * indices and colour. The grid tests read the point list as pairs, one pair per line; classify
 * sorts the lines by direction into sets of offsets, which are compared with the expected
 * positions.
 */
#include <gtest/gtest.h>

#include <set>

#include "view/bed_grid.h"
#include "platform/texture.h"
#include "view/gizmo.h"

namespace {

struct Lines {
    std::set<float> alongZ;  // x of lines running along z
    std::set<float> alongX;  // z of lines running along x
};

// Both ends must match exactly in x or z. Equal offsets merge in the sets, so a line drawn twice
// shows only in the point count.
Lines classify(const std::vector<Vec3>& pts) {
    Lines l;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
        if (pts[i].x == pts[i + 1].x) l.alongZ.insert(pts[i].x);
        else if (pts[i].z == pts[i + 1].z) l.alongX.insert(pts[i].z);
        else ADD_FAILURE() << "a grid line runs diagonally";
    }
    return l;
}

TEST(BedGrid, RoundBedLineSets) {
    grid3d g(0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0, 0, 0, 0);
    std::vector<Vec3> pts;
    const int fine = g.buildRoundBedPoints(g.smallSpacing, pts);
    // Lines every 5 mm from -60 to 60 make 25 each way: 50 lines of two points.
    EXPECT_EQ(fine, 100);
    Lines l = classify(pts);
    EXPECT_EQ(l.alongZ.size(), 25u);
    EXPECT_EQ(l.alongX.size(), 25u);
    EXPECT_EQ(*l.alongZ.begin(), -60.f);
    EXPECT_EQ(*l.alongZ.rbegin(), 60.f);
    for (const Vec3& p : pts) EXPECT_LT(p.x * p.x + p.z * p.z, 62.f * 62.f);  // 3 mm inside the edge
    // At 100 mm just the two centre lines fit, giving 4 points. The builder must replace the old
    // contents of pts, or the sets below would still hold the fine lines.
    EXPECT_EQ(g.buildRoundBedPoints(g.largeSpacing, pts), 4);
    l = classify(pts);
    EXPECT_EQ(l.alongZ, std::set<float>{0.f});
    EXPECT_EQ(l.alongX, std::set<float>{0.f});
}

TEST(BedGrid, RectangularLinesStartAtTheMinusEdges) {
    const struct {
        float width, depth, spacing;
        std::set<float> xs, zs;
    } cases[] = {
        {100, 60, 100, {-50.f}, {-30.f}},
        {20, 10, 5, {-10.f, -5.f, 0.f, 5.f}, {-5.f, 0.f}},
    };
    for (const auto& c : cases) {
        grid3d g(1, {}, {c.width, c.depth, 100}, {c.spacing, c.spacing}, {c.spacing, c.spacing}, 0, 0, 0, 0);
        std::vector<Vec3> pts;
        g.buildRectangularPoints(g.largeSpacing, pts);
        const Lines l = classify(pts);
        EXPECT_EQ(l.alongZ, c.xs) << c.width;
        EXPECT_EQ(l.alongX, c.zs) << c.width;
    }
}

TEST(BedGrid, SetUpAndColours) {
    grid3d g(0, {1, 2, 3}, {65, 65, 130}, {100, 100}, {5, 5}, 0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff00u);
    EXPECT_EQ(g.radius, 65.f);
    // Element 0 is the lowest byte: 0x11223344 gives 0x44 first and 0x11 last.
    EXPECT_EQ(g.gridColour[0], 0x44);
    EXPECT_EQ(g.gridColour[3], 0x11);
    g.setColours(0xff0000ffu, 0, 0, 0xff00ff00u);
    EXPECT_EQ(g.gridColour[0], 0xff);
    EXPECT_EQ(g.gridBrimColour[1], 0xff);
    ASSERT_TRUE(g.material);
}

TEST(Gizmo, FigureIndicesAndColour) {
    gizmo g;
    EXPECT_EQ(g.count, 34);
    // The index table simply counts up, and is checked past the 34 in count.
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(gizmo::indices()[i], i);
    const Vec3* v = gizmo::vertices();
    // Letter Y above the y tip in the x-y plane; X beyond the x tip and Z beyond the z tip in x-z.
    for (int i = 6; i < 12; ++i) {
        EXPECT_EQ(v[i].z, 0.f);
        EXPECT_GT(v[i].y, 10.f);
    }
    for (int i = 18; i < 22; ++i) {
        EXPECT_EQ(v[i].y, 0.f);
        EXPECT_GT(v[i].x, 10.f);
    }
    for (int i = 28; i < 34; ++i) {
        EXPECT_EQ(v[i].y, 0.f);
        EXPECT_GT(v[i].z, 10.f);
    }
    // The material holds colours as fractions of 1, so 170 is kept as about 0.667.
    EXPECT_NEAR(g.material->colour[0] * 255.f, 170.f, 1e-3);
    EXPECT_NEAR(g.material->colour[1] * 255.f, 68.f, 1e-3);
    EXPECT_NEAR(g.material->colour[2] * 255.f, 51.f, 1e-3);
    EXPECT_EQ(g.material->colour[3], 1.f);
}

}  // namespace

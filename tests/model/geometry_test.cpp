/*
 * Checks node transforms, boxes, triangle queries, angles and quaternions on inputs small enough
 * to work out by hand. Each test builds its own data, so no state passes between them. Matrices
 * are followed by the points they move, and quaternions by the matrix they turn back into. Exact
 * comparison marks results that are a rule in themselves, such as the order of section points or
 * the depth that means a miss.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/geometry.h"
#include "model/quaternion.h"
#include "model/scene_model.h"
#include "model_test_support.h"

using namespace model_test;

TEST(Transforms, NestedNodeIsPlacedByLocalThenParentThenGrandparent) {
    MeshPool pool;
    const int cube = addUnitCube(pool);
    SceneModel leaf(cube, pool);
    leaf.localTransform = rotationY(kHalfPi);  // own turn first
    SceneModel parent;
    parent.initGroupWith(leaf, 0);
    parent.localTransform = translation(10, 0, 0);
    SceneModel grand;
    grand.initGroupWith(parent, 0);
    grand.localTransform = rotationY(kHalfPi);

    Matrix34 w;
    // The search must hand back the product of the transforms along the whole path, not the leaf's
    // own; without a match the checks on w would mean nothing.
    ASSERT_TRUE(grand.findMeshTransform(cube, w));
    // (1,0,0): turned to (0,0,-1), moved to (10,0,-1), turned again to (-1,0,-10).
    const Vec3 p = w.transformPoint({1, 0, 0});
    EXPECT_NEAR(p.x, -1, 1e-5);
    EXPECT_NEAR(p.y, 0, 1e-5);
    EXPECT_NEAR(p.z, -10, 1e-5);
}

TEST(Box3Radius, FollowsHowTheBoxWasBuilt) {
    Box3 two;
    two.addPoint({0, 0, 0});
    EXPECT_EQ(two.radius, 0.f);
    two.addPoint({3, 7, 4});
    // The radius is horizontal: half the x-z diagonal, sqrt(9 + 16) / 2 = 2.5, with the height of
    // 7 left out.
    EXPECT_FLOAT_EQ(two.radius, 2.5f);

    const std::vector<Vec3> cross{{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    Box3 fromV;
    fromV.fromVertices(cross);
    Box3 grown;
    for (const Vec3& v : cross) grown.addPoint(v);
    // fromVertices measures to the farthest vertex, here 1, while adding points one by one takes
    // half the diagonal of the 2 by 2 box, sqrt(2).
    EXPECT_FLOAT_EQ(fromV.radius, 1.f);
    EXPECT_FLOAT_EQ(grown.radius, std::sqrt(2.f));

    const std::vector<Vec3> corners{{1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}, {0, 5, 0}};
    Box3 c;
    c.fromVertices(corners);
    EXPECT_FLOAT_EQ(c.radius, std::sqrt(2.f));

    Box3 moved = grown;
    moved.translate({5, 5, 5});
    // Moving and then scaling takes min from (-1, 0, -1) to (4, 5, 4) to (12, 15, 12), yet the
    // stored radius stays as built.
    moved.scale({3, 3, 3});
    EXPECT_EQ(moved.radius, grown.radius);
    EXPECT_EQ(moved.min, (Vec3{12, 15, 12}));
}

TEST(Box3Transform, RotatedBoxHoldsAllTurnedCorners) {
    Box3 b;
    // Unequal extents on both sides of the origin make a swapped axis or a lost sign show up.
    b.addPoint({-1, -2, -3});
    b.addPoint({4, 5, 6});
    Matrix34 r = rotationY(0.7f);
    Matrix34 tilt;
    tilt.setAxis(1, {0, std::cos(0.4f), std::sin(0.4f)});
    tilt.setAxis(2, {0, -std::sin(0.4f), std::cos(0.4f)});
    r = r.multiply(tilt);
    const Box3 t = b.transformed(r);
    for (int i = 0; i < 8; ++i) {
        const Vec3 p = r.transformPoint(b.corner(i));
        for (int a = 0; a < 3; ++a) {
            // There is no tolerance here: a bound that rounds to just inside a turned corner
            // fails.
            EXPECT_LE(t.min[a], p[a]);
            EXPECT_GE(t.max[a], p[a]);
        }
    }
}

TEST(Box3Section, UnitBoxSections) {
    Box3 unit;
    unit.addPoint({0, 0, 0});
    unit.addPoint({1, 1, 1});
    // The stale point shows that the call replaces the contents of out and does not append.
    std::vector<Vec3> out{{9, 9, 9}};

    ASSERT_TRUE(unit.sectionWithPlane({0, 1, 0}, {0, 0.5f, 0}, out));
    // The comparison covers the starting point and the direction, not just the set of points.
    const std::vector<Vec3> clockwise{{0, 0.5f, 0}, {1, 0.5f, 0}, {1, 0.5f, 1}, {0, 0.5f, 1}};
    EXPECT_EQ(out, clockwise);

    EXPECT_FALSE(unit.sectionWithPlane({0, 1, 0}, {0, 2, 0}, out));
    EXPECT_TRUE(out.empty());

    // x + y = 1 runs along the edge x = 1, y = 0 and x = 0, y = 1: repeated points stay in.
    ASSERT_TRUE(unit.sectionWithPlane({1, 1, 0}, {1, 0, 0}, out));
    EXPECT_EQ(out.front(), (Vec3{1, 0, 0}));
    // Only four distinct box corners lie on this plane, so a larger count means repeats.
    EXPECT_GT(out.size(), 4u);
    for (const Vec3& p : out) EXPECT_NEAR(p.x + p.y, 1.f, 1e-6);
}

TEST(Box3Triangle, SeparatingAxes) {
    Box3 unit;
    unit.addPoint({0, 0, 0});
    unit.addPoint({1, 1, 1});
    // A triangle lying in the top face only touches the box, and touching does not count.
    EXPECT_FALSE(unit.intersectsTriangle({0.2f, 1, 0.2f}, {0.8f, 1, 0.2f}, {0.5f, 1, 0.8f}));
    // All three corners are outside, but the triangle's inside covers the box at y = 0.5, so
    // testing corners alone would miss it.
    EXPECT_TRUE(unit.intersectsTriangle({-5, 0.5f, -1}, {5, 0.5f, -1}, {0, 0.5f, 10}));
    EXPECT_FALSE(unit.intersectsTriangle({5, 0.5f, 5}, {6, 0.5f, 5}, {5, 0.5f, 6}));

    const Vec3 miss = triangleZAtPoint({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0});
    // Outside the triangle, z is the marker -1e20, which callers must tell apart from a real
    // depth.
    EXPECT_EQ(miss.z, -1e20f);
    const Vec3 hit = triangleZAtPoint({0, 0, -3}, {1, 0, -3}, {0, 1, -3}, {0.2f, 0.2f, 0});
    EXPECT_FLOAT_EQ(hit.z, -3.f);
}

TEST(Angles, SignRules) {
    EXPECT_FLOAT_EQ(signedAngle2D({1, 0}, {0, 1}), kHalfPi);
    EXPECT_FLOAT_EQ(signedAngle2D({0, 1}, {1, 0}), -kHalfPi);
    // A vector of no length has no direction; the result is 0, not NaN.
    EXPECT_EQ(signedAngle2D({0, 0}, {1, 0}), 0.f);
    // Cross product (0, 0, 0) sums to 0: negative.
    EXPECT_LT(angleAtPoint({1, 0, 0}, {0, 0, 0}, {-1, 0, 0}), 0.f);
    EXPECT_EQ(angleAtPoint({0, 0, 0}, {0, 0, 0}, {1, 0, 0}), 0.f);
    // At z = -800 with an identity view the scale is one, so x and y come through unchanged.
    const Vec3 p = projectPoint({3, 4, -800}, Matrix34Identity, false);
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 4);
}

TEST(Quaternions, AllFourBranchesAndAxisTurns) {
    struct Case {
        const char* name;
        Matrix34 m;
    };
    auto axes = [](Vec3 x, Vec3 y, Vec3 z) {
        Matrix34 m;
        m.setAxis(0, x);
        m.setAxis(1, y);
        m.setAxis(2, z);
        return m;
    };
    // The half turns have trace -1 and hence w = 0, so they can't be solved by dividing by w; each
    // has a different largest diagonal entry.
    const Case cases[] = {
        {"identity (trace branch)", Matrix34Identity},
        {"pi about x", axes({1, 0, 0}, {0, -1, 0}, {0, 0, -1})},
        {"pi about y", axes({-1, 0, 0}, {0, 1, 0}, {0, 0, -1})},
        {"pi about z", axes({-1, 0, 0}, {0, -1, 0}, {0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quaternion q;
        q.fromRotation(c.m);
        const Matrix34 back = q.toMatrix34();
        // Matrices are compared because q and -q stand for the same rotation.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.m[i], c.m.m[i], 1e-6);
    }
    Quaternion px;
    px.fromRotation(cases[1].m);
    EXPECT_EQ(px.x, 1.f);
    EXPECT_EQ(px.w, 0.f);

    Quaternion a, b;
    a.rotateZ(kHalfPi);
    b.rotateAboutAxis(0, 0, 1, kHalfPi);
    // A quaternion holds the half angle: a turn of pi/2 gives sin(pi/4) for z.
    EXPECT_NEAR(a.z, std::sin(kPi / 4), 1e-6);
    EXPECT_NEAR(a.w, std::cos(kPi / 4), 1e-6);
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
    EXPECT_NEAR(a.w, b.w, 1e-6);
    const Vec3 xImage = a.toMatrix34().transformPoint({1, 0, 0});
    EXPECT_NEAR(xImage.y, 1.f, 1e-6);
}

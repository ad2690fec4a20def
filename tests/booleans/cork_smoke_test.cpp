/*
 * Runs union, difference and intersection on overlapping boxes and a union on spheres, checking
 * box volumes and passing every result to isSolid.
 */
#include <gtest/gtest.h>

#include "app/core/random.h"
#include "booleans/engine/cork.h"
#include "cork_fixtures.h"

TEST(CorkSmoke, OverlappingBoxes) {
    programRandReseed(1);
    FlatMesh a = boxMesh(0, 0, 0, 2, 2, 2), b = boxMesh(1, 1, 1, 3, 3, 3);
    CorkResult u, d, i;
    corkUnion(a.view(), b.view(), &u.mesh);
    corkDifference(a.view(), b.view(), &d.mesh);
    corkIntersection(a.view(), b.view(), &i.mesh);
    // Each box holds 8 and they share a unit cube: 8 + 8 - 1 = 15, and 8 - 1 = 7.
    EXPECT_NEAR(u.volume(), 15.0, 1e-4);
    EXPECT_NEAR(d.volume(), 7.0, 1e-4);
    EXPECT_NEAR(i.volume(), 1.0, 1e-4);
    EXPECT_TRUE(isSolid(u.mesh));
    EXPECT_TRUE(isSolid(d.mesh));
    EXPECT_TRUE(isSolid(i.mesh));
    FlatMesh s = sphereMesh(0.3f, 0.2f, 0.1f, 1.3f), t = sphereMesh(1.1f, 0.9f, 0.7f, 1.1f);
    CorkResult su;
    corkUnion(s.view(), t.view(), &su.mesh);
    EXPECT_TRUE(isSolid(su.mesh));
    std::printf("sphere union %u tris vol %f (%f %f)\n", su.mesh.n_triangles, su.volume(), volumeOf(s), volumeOf(t));
}

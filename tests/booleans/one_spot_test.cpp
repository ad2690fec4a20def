// Solids of the shape panel standing on one spot: a cylinder and a truncated cone of the same
// bottom ring share their whole bottom, triangle for triangle, and their tops lie in one plane.
// The exact route lays each shared bottom anew from its ring, both alike, instead of clipping
// thousands of coplanar triangles against their copies; the answer stays exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "model/primitives.h"

namespace {

FlatMesh panelSolid(PanelShape shape, int segments) {
    std::vector<float> soup;
    appendWorldTriangleSoup(createPanelShape(shape, 0xffffffffu, segments), Matrix34(), soup);
    const OwnedCorkMesh operand = buildBooleanOperand(std::move(soup));
    return FlatMesh::from(operand.get());
}

// Triangles of m with all three corners on the bed (y = 0).
uint32_t trianglesOnTheBed(const CorkTriMesh& m) {
    uint32_t n = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        bool on = true;
        for (int k = 0; k < 3; ++k) on = on && m.vertices[3 * size_t(m.triangles[3 * size_t(t) + k]) + 1] == 0.f;
        n += on ? 1 : 0;
    }
    return n;
}

TEST(OneSpot, SharedBottomIsLaidFromItsRingAndAnsweredExactly) {
    constexpr int kSegments = 32;
    FlatMesh cylinder = panelSolid(PanelShape::Cylinder, kSegments);
    FlatMesh cone = panelSolid(PanelShape::TruncatedCone, kSegments);
    const ShapeMeasure mc = measureShape(cylinder), mt = measureShape(cone);
    ASSERT_TRUE(mc.closed && mt.closed);
    ASSERT_GT(trianglesOnTheBed(cylinder.view()), 10u * kSegments) << "the bottom is not a dense grid";
    // The cone lies within the cylinder: each answer's volume follows from the operands'.
    struct Case {
        BooleanOp op;
        double volume;
    };
    const Case cases[] = {{kBooleanUnion, mc.volume},
                          {kBooleanDifference, mc.volume - mt.volume},
                          {kBooleanIntersection, mt.volume}};
    for (const Case& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.op));
        CorkResult out;
        seededExactBoolean(5, c.op, cylinder, cone, out);
        const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
        EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike";
        EXPECT_NEAR(shape.volume, c.volume, 1e-6 * mc.volume);
        EXPECT_EQ(cgalSelfIntersectingPairs(out.mesh), 0) << "crosses itself";
        // Laid from its ring of kSegments corners, the bottom has fewer triangles than corners.
        EXPECT_LT(trianglesOnTheBed(out.mesh), uint32_t(kSegments)) << "the shared bottom was clipped as a grid";
    }
}

}  // namespace

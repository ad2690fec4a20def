// Operands in general position but for one thing: an edge of one crosses the other exactly on a
// side between two triangles of one flat face (a cylinder's corner on the diagonal of a plate's
// top, as six digits put it there, or where both diagonals cross). The face is the same however it
// is split, so the engine answers such a pair itself rather than handing the whole operands to
// the exact route. Each answer is compared with CGAL's exact corefinement.
#include <gtest/gtest.h>

#include <string>

#include "booleans/boolean_driver.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "shapes.h"

namespace {

struct SideCase {
    const char* name;
    FlatMesh a, b;
};

TEST(FlatSideCrossings, AreAnsweredExactlyByTheEngine) {
    // The plate's top runs from (-10, -10) to (10, 10) in x and z; its split runs along x = z.
    const FlatMesh plate = boxMesh(-10, 0, -10, 10, 2, 10);
    SideCase cases[] = {
        {"strip-capped cylinder, corners on the diagonal", plate, stripCapCylinder(5, 6, 64, 0, 1.9, 0)},
        {"fan-capped cylinder, corners on the diagonal", plate, stripCapCylinder(5, 6, 64, 0, 1.9, 0, 0, true)},
        {"the cylinder first", stripCapCylinder(5, 6, 96, 0, 1.9, 0), plate},
        {"a block's upright edge on the diagonal", plate, boxMesh(2, 1, -1, 3, 5, 2)},
        {"a corner where both diagonals cross", plate, stripCapCylinder(3, 6, 64, -3, 1.9, 0)},
        {"blocks whose edges cross each other's face diagonals", boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3)},
    };
    for (SideCase& c : cases) {
        const ShapeMeasure ma = measureShape(c.a), mb = measureShape(c.b);
        ASSERT_TRUE(ma.closed && mb.closed) << c.name;
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            SCOPED_TRACE(std::string(c.name) + ", op " + std::to_string(op));
            const CgalAnswer cgal = cgalBoolean(c.a.view(), c.b.view(), op, true);
            ASSERT_TRUE(cgal.ok);
            CorkResult out;
            EXPECT_FALSE(seededExactBoolean(3, op, c.a, c.b, out)) << "the whole operands went to the exact route";
            const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
            EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike";
            EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * (ma.volume + mb.volume));
            EXPECT_EQ(cgalSelfIntersectingPairs(out.mesh), 0) << "crosses itself";
        }
    }
}

}  // namespace

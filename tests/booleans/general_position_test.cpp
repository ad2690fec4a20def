// Operands in general position (no shared corner, no face in another's plane) are answered by the
// engine and its rounded answer is mended where the rounding moved a corner: dense curves of
// crossings put crossing points a few float steps apart near where three surfaces nearly meet, and
// such an answer must not leave for the exact corefinement, several times slower.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "shapes.h"

namespace {

const char* const kOps[] = {"union", "difference", "reverse difference", "intersection"};

// Two dense icospheres, the second moved by a third of the radius off every axis and turned; the
// level-7 pair's union folds where crossing points lie 4 float steps apart.
TEST(GeneralPosition, OffsetDenseSpheresStayOnTheEngineRouteAndAnswerAsCgal) {
    struct Case {
        int level;
        BooleanOp op;
    };
    const Case cases[] = {{7, kBooleanUnion}, {7, kBooleanIntersection}, {6, kBooleanUnion}, {6, kBooleanDifference}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kOps[c.op]) + " at level " + std::to_string(c.level));
        FlatMesh a = icosphere(c.level, 10.f), b = placed(icosphere(c.level, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f);
        // The engine's nudges are drawn from the program's random numbers: a fixed start.
        programRandReseed(1);
        CorkTriMesh out{};
        bool corefined = true;
        ASSERT_NO_THROW(exactBoolean(c.op, a.view(), b.view(), &out, &corefined));
        const double ours = volumeOf(out.vertices, out.triangles, out.n_triangles);
        const bool clear = clearOfCrossingsPairwise(out);
        const bool solid = isSolid(out);
        freeCorkTriMesh(&out);
        EXPECT_FALSE(corefined) << "general position left the engine route";
        EXPECT_TRUE(clear);
        EXPECT_TRUE(solid);
        const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), c.op, false);
        ASSERT_TRUE(cgal.ok);
        EXPECT_NEAR(ours, cgal.volume, 1e-6 * cgal.volume);
    }
}

}  // namespace

// Operands in general position (no shared corner, no face in another's plane) are answered by the
// engine and its rounded answer is mended where the rounding moved a corner: dense curves of
// crossings put crossing points a few float steps apart near where three surfaces nearly meet, and
// such an answer must not leave for the exact corefinement, several times slower.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "shapes.h"

namespace {

const char* const kOps[] = {"union", "difference", "reverse difference", "intersection"};

// Two dense icospheres, the second moved by a third of the radius off every axis and turned; the
// level-7 pair's union folds where crossing points lie 4 float steps apart. The engine's nudges are
// drawn from the program's random numbers: the level-7 pair goes through every operation under
// several starts, each answered on the engine route (a nudge that moves an edge's end across the
// other surface used to refuse the pair, or fold the answer past mending, for some starts).
TEST(GeneralPosition, OffsetDenseSpheresStayOnTheEngineRouteAndAnswerAsCgal) {
    struct Case {
        int level;
        BooleanOp op;
        uint32_t seed;
    };
    std::vector<Case> cases = {{6, kBooleanUnion, 1}, {6, kBooleanDifference, 1}};
    const BooleanOp ops[] = {kBooleanUnion, kBooleanDifference, kBooleanIntersection};
    for (uint32_t seed = 1; seed <= 6; ++seed) cases.push_back({7, ops[(seed - 1) % 3], seed});
    std::map<std::pair<int, BooleanOp>, CgalAnswer> cgal;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kOps[c.op]) + " at level " + std::to_string(c.level) + ", start " + std::to_string(c.seed));
        FlatMesh a = icosphere(c.level, 10.f), b = placed(icosphere(c.level, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f);
        programRandReseed(c.seed);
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
        auto known = cgal.find({c.level, c.op});
        if (known == cgal.end()) known = cgal.emplace(std::make_pair(c.level, c.op), cgalBoolean(a.view(), b.view(), c.op, false)).first;
        ASSERT_TRUE(known->second.ok);
        EXPECT_NEAR(ours, known->second.volume, 1e-6 * known->second.volume);
    }
}

}  // namespace

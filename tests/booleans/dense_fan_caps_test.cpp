// Two upright cylinders whose side walls cross, their caps fans from the centre (as CAD exports
// write them): bottoms flush on one plane, or the second lifted. The union through the boolean's
// entry must match CGAL's exact corefinement of the same solids, and the engine's work must grow
// with the triangles, not with their square: the pairs of triangles its search finds near each
// other (two fans lying on each other meet a stretch of each other's each) and the triangles its
// classification looks at round the sides it walks across (a fan's centre has them all).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "cgal_reference.h"
#include "shapes.h"

namespace {

struct Work {
    long nearPairs = 0, walkSteps = 0;
};

Work unionOfCrossingCylinders(int segments, float lift) {
    const std::string what = std::to_string(segments) + " segments, lifted " + std::to_string(lift);
    FlatMesh a = cylinderMesh(10.f, 10.f, segments);
    FlatMesh b = placed(cylinderMesh(10.f, 10.f, segments), 0, 0.1234, 0, 1.f, 7.3f, lift, 0);
    programRandReseed(1);
    CorkTriMesh out{};
    bool corefined = false;
    EXPECT_NO_THROW(exactBoolean(kBooleanUnion, a.view(), b.view(), &out, &corefined, OperandsClear{true, true})) << what;
    const CorkStats stats = corkLastStats();
    FlatMesh answer = FlatMesh::from(out);
    freeCorkTriMesh(&out);
    const ShapeMeasure m = measureShape(answer);
    const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), kBooleanUnion, true);
    EXPECT_TRUE(cgal.ok) << what;
    EXPECT_TRUE(m.closed) << what;
    EXPECT_NEAR(m.volume, cgal.volume, 1e-6 * cgal.volume) << what;
    return Work{stats.nearPairs, stats.walkSteps};
}

TEST(DenseFanCaps, CrossingCylindersMatchCgalAndCostTheEngineInProportionToTheirTriangles) {
    const struct {
        const char* name;
        float lift;
    } stands[] = {{"flush bottoms", 0.f}, {"lifted 0.1", 0.1f}};
    for (const auto& stand : stands) {
        const Work small = unionOfCrossingCylinders(64, stand.lift);
        const Work large = unionOfCrossingCylinders(256, stand.lift);
        // Four times the segments: about four times the work, sixteen where it grows with the square.
        EXPECT_LE(large.nearPairs, 5 * small.nearPairs + 64) << stand.name << ": " << small.nearPairs << " -> " << large.nearPairs;
        EXPECT_LE(large.walkSteps, 5 * small.walkSteps + 64) << stand.name << ": " << small.walkSteps << " -> " << large.walkSteps;
    }
}

}  // namespace

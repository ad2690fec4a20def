// Booleans of cylinders whose caps are strips of long thin triangles from side to side, their
// corners written with six significant digits (exports of few digits give such solids), on a
// plate or on each other: standing flush on it, sunk into it, hanging over its edge, under it, or
// stacked cap on cap with another ring. Each pair goes through the boolean command and is compared
// with CGAL's exact corefinement of the same solids: the volume, closed and turned alike, not
// crossing itself; and where a strip cap lies flush in a plane of the other's faces, it was laid
// anew from its rim before the corefinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "shapes.h"

namespace {

enum class Stand { kFlush, kSunk, kOverhanging, kUnder, kStacked };
const char* const kStandNames[] = {"flush", "sunk", "overhanging", "under", "stacked"};

void runStripCase(uint32_t seed) {
    std::mt19937 rng(seed);
    const Stand stand = Stand(rng() % 5);
    const int segs[] = {24, 40, 64, 96};
    const int segsA = segs[rng() % 4], segsB = segs[rng() % 4];
    const double radius = 4 + 0.5 * (rng() % 9), phase = 0.01 * (rng() % 628);
    const double cx = 0.25 * (int(rng() % 17) - 8), cz = 0.25 * (int(rng() % 17) - 8);
    // The plate: 20 x 2 x 20 about the origin, its top at y = 2.
    FlatMesh a = boxMesh(-10, 0, -10, 10, 2, 10), b;
    switch (stand) {
        case Stand::kFlush: b = stripCapCylinder(radius, 6, segsB, cx, 2, cz, phase); break;
        case Stand::kSunk: b = stripCapCylinder(radius, 6, segsB, cx, 1.9, cz, phase); break;
        case Stand::kOverhanging: b = stripCapCylinder(radius, 6, segsB, 10 - radius / 2, 2, cz, phase); break;
        case Stand::kUnder: b = stripCapCylinder(radius, 6, segsB, cx, -6, cz, phase); break;
        case Stand::kStacked:
            a = stripCapCylinder(radius, 4, segsA, 0, 0, 0);
            b = stripCapCylinder(radius + 0.25 * (int(rng() % 5) - 2), 4, segsB, cx / 4, 4, cz / 4, phase);
            break;
    }
    const std::string what = std::string(kStandNames[int(stand)]) + ", " + std::to_string(segsB) + " segments, radius " +
                             std::to_string(radius);
    const ShapeMeasure ma = measureShape(a), mb = measureShape(b);
    ASSERT_TRUE(ma.closed && ma.volume > 0 && mb.closed && mb.volume > 0) << "seed " << seed << ": operand not a solid";
    // CGAL's answers; the volume of the common part from whichever it gives.
    CgalAnswer cgal[4];
    double common = -1;
    for (int op = 0; op < 4; ++op) {
        cgal[op] = cgalBoolean(a.view(), b.view(), op, true);
        if (common >= 0 || !cgal[op].ok) continue;
        common = op == 0 ? ma.volume + mb.volume - cgal[op].volume
                 : op == 1 ? ma.volume - cgal[op].volume
                 : op == 2 ? mb.volume - cgal[op].volume
                           : cgal[op].volume;
    }
    ASSERT_GE(common, 0) << "seed " << seed << " (" << what << "): CGAL refused every operation";
    const double expected[4] = {ma.volume + mb.volume - common, ma.volume - common, mb.volume - common, common};
    const double tolerance = 1e-6 * std::max(ma.volume, mb.volume) + (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " op " + std::to_string(op) + " (" + what + ")");
        MeshPool pool;
        const std::vector<SceneModel> models{meshModel(pool, plxrOf(a)), meshModel(pool, plxrOf(b))};
        const size_t relaidBefore = corefinementsWithFlatContactsRelaid();
        programRandReseed(seed + 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const double want = expected[int(op)];
        if (stand != Stand::kSunk) EXPECT_GT(corefinementsWithFlatContactsRelaid(), relaidBefore) << "the strip cap was not laid anew";
        if (!made) {
            EXPECT_LE(want, tolerance) << "refused: " << booleanFailureReason();
            continue;
        }
        FlatMesh answer = weldedFlat(pool.meshes.back());
        const ShapeMeasure shape = measureShape(answer);
        EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike (volume " << shape.volume << ")";
        EXPECT_NEAR(shape.volume, want, tolerance);
        // Every answer handed out, kept with folds its rounding left or not.
        EXPECT_FALSE(answerCrossesItself(answer.view())) << "crosses itself";
    }
}

class StripCaps : public SeededBooleans {};

TEST_P(StripCaps, MatchCgalOnTheSameSolids) {
    for (int i = 0; i < 5; ++i) runStripCase(uint32_t(410000 + GetParam() * 5 + i));
}
INSTANTIATE_TEST_SUITE_P(Seeds, StripCaps, ::testing::Range(0, 4));

}  // namespace

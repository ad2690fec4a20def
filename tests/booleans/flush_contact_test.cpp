// Booleans of the shape panel's solids placed on one spot or on grid offsets of it: faces that lie
// flush in one plane without sharing whole triangles (a cylinder's cap on a block's face), sides
// that touch along lines (a cylinder in a block of its size) or at points (a sphere in it). Each
// pair goes through the boolean command under one world transform (quarter turns, scales,
// mirrors) and is compared with CGAL's exact corefinement of the same world solids: the volume
// (where CGAL refuses an answer whose shells touch along a line, from the volumes it gives for the
// other operations), closed and turned alike, not crossing itself (answers whose shells touch at
// a corner are split there for CGAL's judgement, those touching along a line judged by the exact
// pairwise check); and the flush regions were laid anew from their rims before the corefinement.
// KVQ_FLUSH_CONTACT_SEEDS=n runs n seeds instead of the fixed sample (from 300000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "booleans/shared_faces.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "model/primitives.h"
#include "shapes.h"

namespace {

enum class Solid { kCube, kCylinder, kCone, kSphere };
const char* const kSolidNames[] = {"cube", "cylinder", "cone", "sphere"};

// A panel solid standing on y = 0 (radius 10, height 20), of a few segments so that CGAL's
// exact answer stays quick.
PLXRmesh panelSolid(Solid kind, int segments) {
    switch (kind) {
        case Solid::kCube: return createCuboidMesh({0, 10, 0}, {10, 10, 10}, std::max(1, segments / 4), 0xffffffffu, false);
        case Solid::kCylinder: return createCylinderMesh({0, 0, 0}, 10, 20, 0xffffffffu, segments);
        case Solid::kCone: return createConeMesh({0, 0, 0}, 10, 20, 0xffffffffu, 0, segments, segments / 2);
        default: return createSphereMesh({0, 10, 0}, 10, 0xffffffffu, 0, segments / 2, segments, false);
    }
}

struct FlushTally {
    int cases = 0, failures = 0, relaid = 0, keptWithFolds = 0;
};

void runFlushCase(uint32_t seed, FlushTally& tally) {
    std::mt19937 rng(seed);
    // The first is a cube or a cylinder (flat faces to stand on), the second any solid; both
    // stand on one plane, the second on one spot, moved along the plane, or stacked on top.
    const Solid first = rng() % 2 ? Solid::kCube : Solid::kCylinder;
    const Solid second = Solid(rng() % 4);
    const int segsA = 4 * int(2 + rng() % 4), segsB = 4 * int(2 + rng() % 4);
    const float steps[] = {0, 0, 5, 10, -10};
    const float dx = steps[rng() % 5], dz = rng() % 2 ? 0 : steps[rng() % 5], dy = rng() % 4 == 0 ? 20.f : 0.f;
    const std::string what = std::string(kSolidNames[int(first)]) + " " + std::to_string(segsA) + " and " +
                             kSolidNames[int(second)] + " " + std::to_string(segsB) + " at " + std::to_string(dx) + "," +
                             std::to_string(dy) + "," + std::to_string(dz);
    Matrix34 world = randomPlacement(rng);
    while (std::count(world.m, world.m + 9, 0.f) != 6) world = randomPlacement(rng);
    Matrix34 moved = Matrix34();
    moved.m[9] = dx, moved.m[10] = dy, moved.m[11] = dz;
    const Matrix34 worldB = moved.multiply(world);
    const PLXRmesh pa = panelSolid(first, segsA), pb = panelSolid(second, segsB);
    FlatMesh wa = worldSolid({{&pa, world}}), wb = worldSolid({{&pb, worldB}});
    const ShapeMeasure ma = measureShape(wa), mb = measureShape(wb);
    ASSERT_TRUE(ma.closed && ma.volume > 0 && mb.closed && mb.volume > 0) << "seed " << seed << ": operand not a solid";
    const double slack = (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
    // CGAL's answers; the volume of the common part from whichever it gives.
    CgalAnswer cgal[4];
    double common = -1;
    for (int op = 0; op < 4; ++op) {
        cgal[op] = cgalBoolean(wa.view(), wb.view(), op, true);
        if (common >= 0 || !cgal[op].ok) continue;
        common = commonVolumeFrom(op, ma.volume, mb.volume, cgal[op].volume);
    }
    ASSERT_GE(common, 0) << "seed " << seed << " (" << what << "): CGAL refused every operation";
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        ++tally.cases;
        MeshPool pool;
        std::vector<SceneModel> models;
        PLXRmesh ka = pa, kb = pb;
        ka.setSolidity(MeshSolidity::kSolid);
        kb.setSolidity(MeshSolidity::kSolid);
        models.push_back(meshModel(pool, ka));
        models.back().localTransform = world;
        models.push_back(meshModel(pool, kb));
        models.back().localTransform = worldB;
        const size_t relaidBefore = corefinementsWithFlatContactsRelaid();
        programRandReseed(seed + 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
        const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        // An answer kept with folds its rounding left is counted, and judged as every other.
        tally.keptWithFolds += log.find("kept with folds") != std::string::npos ? 1 : 0;
        tally.relaid += corefinementsWithFlatContactsRelaid() > relaidBefore ? 1 : 0;
        const double want = volumeFromCommon(op, ma.volume, mb.volume, common);
        const double tolerance = 1e-6 * std::max(ma.volume, mb.volume) + slack;
        std::string fault;
        if (made) {
            FlatMesh answer = weldedFlat(pool.meshes.back());
            const ShapeMeasure shape = measureShape(answer);
            if (!shape.closed || shape.volume <= 0) fault = "not closed and turned alike (volume " + std::to_string(shape.volume) + ")";
            else if (std::fabs(shape.volume - want) > tolerance)
                fault = "volume " + std::to_string(shape.volume) + ", CGAL " + std::to_string(want);
            // Every answer handed out is clear of crossing itself.
            else if (answerCrossesItself(answer.view()))
                fault = "crosses itself";
        } else if (want > tolerance) {
            fault = "refused: " + booleanFailureReason() + "; CGAL's volume " + std::to_string(want);
        }
        if (!fault.empty()) {
            ++tally.failures;
            ADD_FAILURE() << "seed " << seed << " op " << op << " (" << what << "): " << fault
                          << (corefinementsWithFlatContactsRelaid() > relaidBefore ? ", flush regions laid anew" : "");
        }
    }
}

class FlushContacts : public SeededBooleans {};

TEST_P(FlushContacts, MatchCgalOnTheSameWorldSolids) {
    FlushTally tally;
    for (int i = 0; i < 6; ++i) runFlushCase(uint32_t(300000 + GetParam() * 6 + i), tally);
    // Flush faces are met on most placements; those the contact path lays anew must be seen.
    EXPECT_GT(tally.relaid, 0);
}
INSTANTIATE_TEST_SUITE_P(Seeds, FlushContacts, ::testing::Range(0, 4));

TEST_F(FlushContacts, LongRun) {
    const char* env = std::getenv("KVQ_FLUSH_CONTACT_SEEDS");
    if (!env) GTEST_SKIP() << "set KVQ_FLUSH_CONTACT_SEEDS to run";
    FlushTally tally;
    const int seeds = std::atoi(env);
    for (int s = 0; s < seeds; ++s) runFlushCase(300000 + uint32_t(s), tally);
    std::printf("seeds %d, cases %d, failures %d, flush regions laid anew %d, kept with folds %d\n", seeds, tally.cases,
                tally.failures, tally.relaid, tally.keptWithFolds);
}

// The quick look for shared triangles that the boolean command takes first samples one triangle
// in 64 by the high bits of its hash; solids on a grid hash alike there, so far more than that
// share can be sampled. The look must end, and finding a shared triangle in its sample means the
// whole look finds one too.
TEST_F(FlushContacts, TheSampledLookForSharedTrianglesEnds) {
    for (uint32_t seed = 0; seed < 200; ++seed) {
        std::mt19937 rng(seed);
        const Solid first = Solid(rng() % 4), second = Solid(rng() % 4);
        const int segsA = 4 * int(2 + rng() % 6), segsB = 4 * int(2 + rng() % 6);
        Matrix34 world = randomPlacement(rng);
        while (std::count(world.m, world.m + 9, 0.f) != 6) world = randomPlacement(rng);
        Matrix34 moved = Matrix34();
        moved.m[9] = float(5 * int(rng() % 5) - 10);
        const PLXRmesh pa = panelSolid(first, segsA), pb = panelSolid(second, segsB);
        FlatMesh wa = worldSolid({{&pa, world}}), wb = worldSolid({{&pb, moved.multiply(world)}});
        const bool sampled = mayShareTriangles(wa.view(), wb.view(), 64);
        EXPECT_TRUE(!sampled || mayShareTriangles(wa.view(), wb.view(), 1)) << "seed " << seed;
    }
}

// The shape panel's cube and cylinder on one spot (the cylinder's caps flush in the cube's faces,
// its side touching each side face along a line): the flush faces are laid anew before the
// corefinement, and each operation gives CGAL's volume as a closed surface.
TEST_F(FlushContacts, PanelCubeAndCylinderOnOneSpot) {
    const PLXRmesh cube = createPanelShape(PanelShape::Cube, 0xffffffffu), cylinder = createPanelShape(PanelShape::Cylinder, 0xffffffffu);
    const double pi = std::acos(-1.0), cylinderVolume = 60 * 100 * std::sin(2 * pi / 60) / 2 * 20;
    struct Case {
        BooleanOp op;
        double volume;
    };
    for (const Case& c : {Case{kBooleanUnion, 8000}, Case{kBooleanDifference, 8000 - cylinderVolume},
                          Case{kBooleanIntersection, cylinderVolume}}) {
        MeshPool pool;
        std::vector<SceneModel> models{meshModel(pool, cube), meshModel(pool, cylinder)};
        const size_t relaidBefore = corefinementsWithFlatContactsRelaid();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(booleanCombineModels(models, pool, c.op, 0xffffffffu)) << "op " << c.op << ": " << booleanFailureReason();
        testing::internal::GetCapturedStdout();
        EXPECT_GT(corefinementsWithFlatContactsRelaid(), relaidBefore) << "op " << c.op;
        FlatMesh answer = weldedFlat(pool.meshes.back());
        const ShapeMeasure shape = measureShape(answer);
        EXPECT_TRUE(shape.closed) << "op " << c.op;
        EXPECT_NEAR(shape.volume, c.volume, 1e-6 * 8000) << "op " << c.op;
        EXPECT_FALSE(answerCrossesItself(answer.view())) << "op " << c.op;
    }
}

// A cylinder of four sides lying along x (its corners at cos 90°, a rounding off zero) whose side
// face passes along the top edge of a block within that rounding, past the block's end: the
// edge crosses the face at a grazing angle, and the exact answer's sliver there, thinner than a
// float step, folded once rounded, and the command refused the answer. Turned two ways, so that
// the face passes above the edge and below it. Each operation with the block first or second,
// through the command and the corefinement: an answer clear of crossing itself, closed, of the
// volume CGAL gives.
TEST(EdgeAlongAFaceWithinARounding, IsAnsweredClearOfCrossingItself) {
    const struct {
        const char* name;
        int zSign;  // z = zSign * the cylinder's x; y = 0.5 + zSign * its z
    } turns[] = {{"the face above the edge", -1}, {"the face below the edge", 1}};
    FlatMesh block = boxMesh(-1, -1, -5.5f, 1, 1, 0.5f);
    for (const auto& turn : turns) {
        FlatMesh cylinder = cylinderMesh(1, 2, 4);
        for (size_t i = 0; i < cylinder.verts.size(); i += 3) {
            const float x = cylinder.verts[i], y = cylinder.verts[i + 1], z = cylinder.verts[i + 2];
            cylinder.verts[i] = y - 0.5f;
            cylinder.verts[i + 1] = 0.5f + float(turn.zSign) * z;
            cylinder.verts[i + 2] = float(turn.zSign) * x;
        }
        const ShapeMeasure ma = measureShape(block), mb = measureShape(cylinder);
        ASSERT_TRUE(mb.closed && mb.volume > 0) << turn.name;
        double common = -1;
        for (int op = 0; op < 4 && common < 0; ++op) {
            const CgalAnswer cgal = cgalBoolean(block.view(), cylinder.view(), op, true);
            if (cgal.ok) common = commonVolumeFrom(op, ma.volume, mb.volume, cgal.volume);
        }
        ASSERT_GE(common, 0) << turn.name;
        const double tolerance = 1e-6 * ma.volume + (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
        for (int op = 0; op < 4; ++op)
            for (const bool blockFirst : {true, false}) {
                SCOPED_TRACE(std::string(turn.name) + ", op " + std::to_string(op) + (blockFirst ? "" : ", block second"));
                const int asked = blockFirst ? op : op == 1 ? 2 : op == 2 ? 1 : op;
                FlatMesh& a = blockFirst ? block : cylinder;
                FlatMesh& b = blockFirst ? cylinder : block;
                const double want = volumeFromCommon(op, ma.volume, mb.volume, common);
                CorkResult exact;
                std::string why;
                bool corefined = false;
                try {
                    corefined = corefineExactly(a.view(), b.view(), asked, &exact.mesh, why);
                } catch (const std::runtime_error& e) {
                    why = e.what();
                }
                EXPECT_TRUE(corefined) << why;
                if (corefined) {
                    const ShapeMeasure shape = measureShape(exact.mesh.vertices, exact.mesh.triangles, exact.mesh.n_triangles);
                    EXPECT_TRUE(shape.closed);
                    EXPECT_NEAR(shape.volume, want, tolerance);
                    EXPECT_FALSE(answerCrossesItself(exact.mesh));
                }
                MeshPool pool;
                const std::vector<SceneModel> models{meshModel(pool, plxrOf(a)), meshModel(pool, plxrOf(b))};
                testing::internal::CaptureStdout();
                testing::internal::CaptureStderr();
                const bool made = booleanCombineModels(models, pool, BooleanOp(asked), 0xffffffffu);
                testing::internal::GetCapturedStdout();
                testing::internal::GetCapturedStderr();
                EXPECT_TRUE(made) << booleanFailureReason();
                if (!made) continue;
                FlatMesh answer = weldedFlat(pool.meshes.back());
                const ShapeMeasure command = measureShape(answer);
                EXPECT_TRUE(command.closed);
                EXPECT_NEAR(command.volume, want, tolerance);
                EXPECT_FALSE(answerCrossesItself(answer.view()));
            }
    }
}

}  // namespace

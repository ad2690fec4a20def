// Booleans of models that share whole triangles or lie flush on each other, through the boolean
// command (two models of the scene with one world transform: turns, scales, mirrors), against
// CGAL's exact corefinement of the same world solids (for an identical copy, the copy itself or
// nothing): the answer's volume, closed and turned alike, not crossing itself. Identical copies,
// blocks sharing a face and copies with a corner moved in or out are decided from their shared
// triangles; flush stacks, partly overlapping faces and pairs that share triangles but also meet
// elsewhere still go to the corefinement.
// Pairs flush as designed are also placed by turns that are no quarter turns, where their faces
// lie nearly flush and the exact answer is a sliver or holds a slit thinner than a float step.
// KVQ_SHARED_TRIANGLE_SEEDS=n runs n seeds instead of the fixed sample (from 200000, the nearly
// flush pairs from 300000, and turned pairs of every kind in every operation from
// KVQ_SHARED_TRIANGLE_FIRST, or 400000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "booleans/shared_faces.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "shapes.h"

namespace {

enum class Pair {
    kIdentical,
    kSharedFace,
    kCornerMoved,
    kFlushStack,
    kPartlyOverlapping,
    kCornerSlid,
    kCornerSidestep,
    kRidgeSlid,
    kOtherShellsCross
};
const char* const kPairNames[] = {"identical copy",
                                  "blocks sharing a face",
                                  "copy with a corner moved",
                                  "flush stack",
                                  "partly overlapping faces",
                                  "copy of a block with a corner slid along its faces",
                                  "copy with a corner moved sideways",
                                  "copy of a roofed block with its ridge point slid",
                                  "two shells, one shared, the others crossing"};

// A solid of 3 to 64 segments, or a sphere, or a block.
FlatMesh randomSolid(std::mt19937& rng) {
    const float r = float(1 + rng() % 4), h = float(1 + rng() % 5);
    switch (rng() % 4) {
        case 0: return icosphere(1 + int(rng() % 2), r);
        case 1: return cylinderMesh(r, h, 3 + int(rng() % 62));
        case 2: return torusMesh(r + 1, 0.5f + float(rng() % 2) * 0.25f, 6 + int(rng() % 10), 3 + int(rng() % 8));
        default: return boxMesh(0, 0, 0, r, h, float(1 + rng() % 3));
    }
}

// A block w x d x h whose top is a roof of four triangles up to the point (x, y, h + rise).
FlatMesh roofedBlock(float w, float d, float h, float x, float y, float rise) {
    FlatMesh m = boxMesh(0, 0, 0, w, d, h);
    // The box's top quad (corners 4, 5, 7, 6) goes; the roof's four triangles take its place.
    m.tris.erase(m.tris.begin() + 6, m.tris.begin() + 12);
    m.addVert(x, y, h + rise);
    const uint32_t ring[4] = {4, 5, 7, 6};
    for (int k = 0; k < 4; ++k) m.addTri(ring[k], ring[(k + 1) % 4], 8);
    return m;
}

// Two blocks side by side along one axis, the second's face against the first's: sharing that
// face whole, smaller on it, or moved half its size along it.
std::pair<FlatMesh, FlatMesh> blocks(std::mt19937& rng, Pair kind) {
    float lo[3] = {0, 0, 0}, hi[3] = {float(1 + rng() % 4), float(1 + rng() % 4), float(1 + rng() % 4)};
    const int axis = int(rng() % 3), along = (axis + 1) % 3;
    float blo[3] = {lo[0], lo[1], lo[2]}, bhi[3] = {hi[0], hi[1], hi[2]};
    blo[axis] = hi[axis];
    bhi[axis] = hi[axis] + float(1 + rng() % 3);
    if (kind == Pair::kFlushStack) {
        for (int k : {along, (axis + 2) % 3}) blo[k] += 0.25f, bhi[k] -= 0.25f;
    } else if (kind == Pair::kPartlyOverlapping) {
        blo[along] += hi[along] / 2;
        bhi[along] += hi[along] / 2;
    }
    return {boxMesh(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]), boxMesh(blo[0], blo[1], blo[2], bhi[0], bhi[1], bhi[2])};
}

struct SharedTally {
    int cases = 0, failures = 0, decidedByShared = 0;
};

// A pair placed by a turn that is no quarter turn (faces flush as designed then lie a rounding
// apart, nearly flush), with one operation.
struct TurnedPair {
    Pair kind;
    BooleanOp op;
};
// Those whose exact answer is a sliver thinner than a float step.
const TurnedPair kSliverPairs[] = {{Pair::kFlushStack, kBooleanIntersection},
                                   {Pair::kPartlyOverlapping, kBooleanIntersection},
                                   {Pair::kCornerSlid, kBooleanReverseDifference}};

// One pair of models through the boolean command: all four operations, or a turned pair.
void runSharedCase(uint32_t seed, SharedTally& tally, const TurnedPair* turned = nullptr) {
    std::mt19937 rng(seed);
    const bool anyTurn = turned != nullptr;
    const Pair kind = turned ? turned->kind : Pair(rng() % 9);
    FlatMesh a, b;
    if (kind == Pair::kIdentical) {
        a = b = randomSolid(rng);
    } else if (kind == Pair::kCornerMoved || kind == Pair::kCornerSidestep) {
        std::tie(a, b) = sphereAndCopyWithACornerMoved(rng, kind == Pair::kCornerSidestep);
    } else if (kind == Pair::kRidgeSlid) {
        // Both roofs stand on the same rim and each ridge point lies above the other roof: the
        // union of the two as they are would be closed but cross itself.
        const float w = float(2 + rng() % 3), d = float(2 + rng() % 3), h = float(1 + rng() % 3), rise = 0.5f * float(1 + rng() % 2);
        a = roofedBlock(w, d, h, w / 2, d / 2, rise);
        b = roofedBlock(w, d, h, w / 2 + w / 4, d / 2, rise);
    } else if (kind == Pair::kOtherShellsCross) {
        // A corner of either crossing shell tells nothing of the whole shell.
        const FlatMesh shared = boxMesh(0, 0, 0, 2, 2, 2);
        const float u = 0.25f * float(rng() % 2);
        a = joined(shared, boxMesh(5, 0, 0, 7, 2, 2));
        b = joined(shared, boxMesh(5.5f + u, 0.25f, -0.5f, 7.5f + u, 2.25f, 1.5f));
    } else if (kind == Pair::kCornerSlid) {
        // Its triangles on the faces through that corner overlap the first block's there: the
        // pair shares triangles but meets elsewhere too.
        a = b = boxMesh(0, 0, 0, float(1 + rng() % 4), float(1 + rng() % 4), float(1 + rng() % 4));
        const int axis = int(rng() % 3);
        b.verts[axis] = 0.5f;
    } else {
        std::tie(a, b) = blocks(rng, kind);
    }
    // Faces that lie flush only as designed stay flush under quarter turns, and crossings of
    // faces on grid planes fall on floats; shared triangles stay shared under any turn.
    Matrix34 world = randomPlacement(rng);
    const bool flushOnly = kind == Pair::kFlushStack || kind == Pair::kPartlyOverlapping || kind == Pair::kCornerSlid ||
                           kind == Pair::kRidgeSlid || kind == Pair::kOtherShellsCross;
    const auto quarterTurn = [&] { return std::count(world.m, world.m + 9, 0.f) == 6; };
    while (flushOnly && quarterTurn() == anyTurn) world = randomPlacement(rng);
    // Known as solids (as the shape panel makes them), or checked by the command (imported).
    const bool known = rng() % 2 == 0;
    const std::string what = std::string(kPairNames[int(kind)]) + (known ? ", known solids" : ", imported");
    const PLXRmesh pa = plxrOf(a), pb = plxrOf(b);
    FlatMesh wa = worldSolid({{&pa, world}}), wb = worldSolid({{&pb, world}});
    const ShapeMeasure ma = measureShape(wa), mb = measureShape(wb);
    ASSERT_TRUE(ma.closed && ma.volume > 0 && mb.closed && mb.volume > 0) << "seed " << seed << ": operand not a solid";
    // Corners the corefinement makes are rounded to floats.
    const double slack = (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
    std::vector<BooleanOp> ops{kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection};
    if (turned) ops = {turned->op};
    for (BooleanOp op : ops) {
        ++tally.cases;
        MeshPool pool;
        std::vector<SceneModel> models;
        for (const PLXRmesh* mesh : {&pa, &pb}) {
            PLXRmesh m = *mesh;
            if (known) m.setSolidity(MeshSolidity::kSolid);
            models.push_back(meshModel(pool, m));
            models.back().localTransform = world;
        }
        // A copy united or intersected with itself is itself, and less itself is nothing: the
        // corefinement takes seconds on every face of a copy lying on its twin.
        CgalAnswer cgal;
        if (kind == Pair::kIdentical) {
            cgal.ok = true;
            cgal.volume = op == kBooleanUnion || op == kBooleanIntersection ? ma.volume : 0;
            cgal.triangles = op == kBooleanUnion || op == kBooleanIntersection ? wa.triangleCount() : 0;
        } else {
            cgal = cgalBoolean(wa.view(), wb.view(), op, true);
            // CGAL refuses an answer whose shells touch along a line (blocks lying nearly flush
            // side by side): its volume follows from the common part's, which another gives.
            for (int other = 0; other < 4 && !cgal.ok; ++other) {
                if (other == op) continue;
                const CgalAnswer known = cgalBoolean(wa.view(), wb.view(), other, true);
                if (!known.ok) continue;
                cgal.ok = true;
                cgal.volume = volumeFromCommon(op, ma.volume, mb.volume, commonVolumeFrom(other, ma.volume, mb.volume, known.volume));
            }
        }
        programRandReseed(seed + 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
        const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        std::string fault;
        double volume = 0;
        if (made) {
            FlatMesh answer = weldedFlat(pool.meshes.back());
            const ShapeMeasure shape = measureShape(answer);
            volume = shape.volume;
            if (!shape.closed || volume <= 0) fault = "not closed and turned alike (volume " + std::to_string(volume) + ")";
            else if (cgalSelfIntersectingPairs(answer.view()) > 0) fault = "crosses itself";
            else if (!cgal.ok || std::fabs(volume - cgal.volume) > 1e-6 * std::fabs(cgal.volume) + slack)
                fault = "volume " + std::to_string(volume) + ", CGAL " + (cgal.ok ? std::to_string(cgal.volume) : "refused");
        } else if (!cgal.ok || std::fabs(cgal.volume) > slack) {
            // An exact answer thinner than a float step rounds away.
            fault = "refused: " + booleanFailureReason() + (cgal.ok ? "; CGAL's volume " + std::to_string(cgal.volume) : "");
        }
        // Pairs that meet only in their shared triangles' corners and sides are decided by them,
        // with the command's answer; pairs that also meet elsewhere are not.
        CorkResult direct;
        const bool decided = resolveSharedTriangles(wa.view(), wb.view(), op, &direct.mesh);
        tally.decidedByShared += decided ? 1 : 0;
        // (Under other turns a slid corner may lie a rounding off the faces it was slid along.)
        if (kind == Pair::kCornerSidestep || (kind == Pair::kCornerSlid && quarterTurn()) || kind == Pair::kRidgeSlid ||
            kind == Pair::kOtherShellsCross) {
            if (decided) fault += " decided by its shared triangles";
        } else if (fault.empty() && (kind == Pair::kIdentical || kind == Pair::kSharedFace || kind == Pair::kCornerMoved)) {
            if (!decided) fault = "not decided by its shared triangles";
            else if (std::fabs(direct.volume() - volume) > 1e-9 * std::fabs(ma.volume)) fault = "decided apart from the command";
        }
        // Other tests take the command at its word and leave an answer it says it kept with folds
        // unjudged: it says so only of the answer it hands out, which here must have none.
        if (made && log.find("kept with folds") != std::string::npos) fault += " said to be kept with folds";
        if (!fault.empty()) {
            ++tally.failures;
            ADD_FAILURE() << "seed " << seed << " op " << op << " (" << what << "): " << fault;
        }
    }
}

class SharedTriangles : public SeededBooleans {};

TEST_P(SharedTriangles, MatchCgalOnTheSameWorldSolids) {
    SharedTally tally;
    for (int i = 0; i < 40; ++i) runSharedCase(uint32_t(200000 + GetParam() * 40 + i), tally);
}
INSTANTIATE_TEST_SUITE_P(Seeds, SharedTriangles, ::testing::Range(0, 6));

// Copies with a corner moved sideways: the difference is slivers between the two fans of
// triangles around the corner, pinched where crossing curves run nearly through one point, so two
// crossing points there lie a few float steps apart and rounding folds the answer where no turned
// side undoes it (seed 2778 was refused so). Every sideways copy of a run of seeds, in every
// operation: answered, closed, as CGAL's and clear of crossing itself.
TEST_F(SharedTriangles, CopiesWithACornerMovedSidewaysAreAnsweredInEveryOperation) {
    SharedTally tally;
    for (uint32_t seed = 2700; seed < 2900; ++seed) {
        std::mt19937 first{seed};
        if (Pair(first() % std::size(kPairNames)) == Pair::kCornerSidestep) runSharedCase(seed, tally);
    }
}

// Nearly flush faces whose exact answer is a sliver: closed, turned alike and not crossing itself
// once rounded, or empty where the sliver is thinner than a float step.
TEST_F(SharedTriangles, SliversOfNearlyFlushFacesAreSolidOrEmpty) {
    SharedTally tally;
    for (uint32_t seed = 300000; seed < 300090; ++seed) runSharedCase(seed, tally, &kSliverPairs[seed % std::size(kSliverPairs)]);
}

// Unions of nearly flush blocks whose exact answer holds a slit thinner than a float step: its
// walls, rounded, cross each other where the mending cannot turn them apart, and the rounded
// answer made the union of its own parts resolves them. The last one's rounded answer, once its
// corners nearly flush were put flush, crosses itself where CGAL's union of its own parts breaks
// its own checks: the program died there.
TEST_F(SharedTriangles, SlitsOfNearlyFlushUnionsAreResolved) {
    const TurnedPair stack{Pair::kFlushStack, kBooleanUnion}, overlap{Pair::kPartlyOverlapping, kBooleanUnion};
    const std::pair<uint32_t, const TurnedPair*> cases[] = {{300000, &stack}, {300108, &stack}, {300073, &overlap}, {300133, &overlap}, {400078, &overlap}};
    SharedTally tally;
    for (const auto& [seed, pair] : cases) runSharedCase(seed, tally, pair);
}

// Unions of nearly flush blocks (stacked, or side by side half overlapping) as the long run takes
// them: faces within the engine's nudge of each other may cross on the nudged corners and not on
// the given ones (or the other way round), and a whole block was taken for inside the other, an
// answer of a plausible volume.
const TurnedPair kNearlyFlushUnions[] = {{Pair::kFlushStack, kBooleanUnion}, {Pair::kPartlyOverlapping, kBooleanUnion}};

TEST_F(SharedTriangles, NearlyFlushBlocksAreNotTakenForInsideEachOther) {
    for (const uint32_t seed : {300437u, 300556u}) {
        SharedTally tally;
        runSharedCase(seed, tally, &kNearlyFlushUnions[seed % 2]);
    }
}

// Unions of nearly flush blocks side by side whose shells touch along a line, which CGAL refuses:
// judged by the volume of the common part CGAL gives for another operation.
TEST_F(SharedTriangles, UnionsCgalRefusesAreJudgedByTheCommonPart) {
    for (const uint32_t seed : {300059u, 300271u}) {
        SharedTally tally;
        runSharedCase(seed, tally, &kNearlyFlushUnions[seed % 2]);
    }
}

// Unions of nearly flush blocks whose exact answer holds slits thinner than a float step that the
// rounding folds where neither the mending nor the union of the rounded answer's own parts undoes
// it (some answers' shells touch at a corner there): the corners nearly flush with the other's
// faces are put onto them, and the answer is closed, turned alike and does not cross itself. The
// face they lie on, designed flat, is itself two triangles at a grazing angle once turned: the
// last eight seeds' corners, put onto the planes of different ones, left a slit over the crease.
TEST_F(SharedTriangles, SlitsThinnerThanAFloatStepLeaveNoFolds) {
    const uint32_t seeds[] = {300018, 300035, 300075, 300133, 300194, 300202, 300217, 300233, 300247, 300255, 300295,
                              300335, 300363, 300367, 300404, 300419, 300420, 300439, 300494, 300517, 300521,
                              300020, 300064, 300074, 300227, 300318, 300527, 300572, 300594};
    SharedTally tally;
    for (const uint32_t seed : seeds) runSharedCase(seed, tally, &kNearlyFlushUnions[seed % 2]);
}

// Pairs of every kind placed by a turn that is no quarter turn, in each operation: the pair of
// seed s is of kind s mod 9, the same pair for all four.
void runTurnedInEveryOperation(uint32_t seed, SharedTally& tally) {
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        const TurnedPair pair{Pair(seed % std::size(kPairNames)), op};
        runSharedCase(seed, tally, &pair);
    }
}

TEST_P(SharedTriangles, TurnedPairsOfEveryKindMatchCgalInEveryOperation) {
    SharedTally tally;
    for (int i = 0; i < 18; ++i) runTurnedInEveryOperation(uint32_t(400000 + GetParam() * 18 + i), tally);
}

TEST_F(SharedTriangles, LongRun) {
    const char* env = std::getenv("KVQ_SHARED_TRIANGLE_SEEDS");
    if (!env) GTEST_SKIP() << "set KVQ_SHARED_TRIANGLE_SEEDS to run";
    SharedTally tally;
    const int seeds = std::atoi(env);
    for (int s = 0; s < seeds; ++s) runSharedCase(200000 + uint32_t(s), tally);
    for (uint32_t s = 0; s < uint32_t(seeds); ++s) {
        runSharedCase(300000 + s, tally, &kSliverPairs[(300000 + s) % std::size(kSliverPairs)]);
        runSharedCase(300000 + s, tally, &kNearlyFlushUnions[s % 2]);
    }
    const char* first = std::getenv("KVQ_SHARED_TRIANGLE_FIRST");
    const uint32_t start = first ? uint32_t(std::atoi(first)) : 400000;
    for (uint32_t s = 0; s < uint32_t(seeds); ++s) runTurnedInEveryOperation(start + s, tally);
    std::printf("seeds %d, cases %d, failures %d, decided by shared triangles %d\n", seeds, tally.cases, tally.failures,
                tally.decidedByShared);
}

// An operand that crosses itself, not known to be clear of that, is made the union of its parts
// before its shared triangles are trusted: two overlapping blocks as one surface, and its copy.
TEST_F(SharedTriangles, OperandsNotShownClearAreCheckedForCrossingThemselves) {
    FlatMesh a = joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3)), b = a;
    struct Case {
        BooleanOp op;
        double volume;  // of the union of the parts (15), or nothing
    };
    for (const Case& c : {Case{kBooleanUnion, 15}, Case{kBooleanIntersection, 15}, Case{kBooleanDifference, 0}}) {
        CorkResult answer;
        testing::internal::CaptureStdout();
        exactBoolean(c.op, a.view(), b.view(), &answer.mesh);
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(answer.volume(), c.volume, 1e-9) << "op " << c.op;
        if (answer.mesh.n_triangles > 0) EXPECT_EQ(cgalSelfIntersectingPairs(answer.mesh), 0) << "op " << c.op;
    }
}

}  // namespace

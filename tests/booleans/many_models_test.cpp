// Booleans of several models in one command: solids of the shape panel stacked on one spot (all
// on the bed, their bottoms, walls and rims flush) or placed at grid-snapped offsets, against
// CGAL's exact corefinement of the same solids one after another; each answer closed, turned out
// and free of crossing itself by CGAL's judgement.
// KVQ_MANY_MODELS_SEEDS=n runs n random scenes (from KVQ_MANY_MODELS_FIRST, 1000 unless set).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/scene_model.h"

// Named apart: the unity build puts this file beside others with helpers of the same names.
namespace many_models {
namespace {

struct Placed {
    PanelShape shape;
    Vec3 offset;
};

struct Scene {
    std::vector<Placed> solids;
    int segments = 0;  // the panel's own where 0
    std::string what() const {
        std::string s = "segments " + std::to_string(segments) + ":";
        for (const Placed& p : solids)
            s += " " + std::to_string(int(p.shape)) + "@(" + std::to_string(p.offset.x) + "," +
                 std::to_string(p.offset.y) + "," + std::to_string(p.offset.z) + ")";
        return s;
    }
};

// A solid of the shape panel at its size: with segments set, the cube, pyramid and wedge get a
// few cells a side instead of the panel's thirty, so that a scene of them runs in a moment.
PLXRmesh panelSolid(PanelShape shape, int segments) {
    namespace ps = panel_shape;
    const uint32_t c = 0xffffffffu;
    const int cells = std::max(1, segments / 4);
    PLXRmesh m = createPanelShape(shape, c, segments);
    if (segments > 0 && shape == PanelShape::Cube) m = createCuboidMesh(ps::kCubeCentre, ps::kCubeHalfSize, cells, c, false);
    if (segments > 0 && shape == PanelShape::Pyramid) m = createPyramidMesh({0, 0, 0}, ps::kPyramidSize, cells, c);
    if (segments > 0 && shape == PanelShape::Wedge) m = createWedgeMesh({0, 0, 0}, ps::kWedgeSize, cells, c);
    return m;
}

struct Tally {
    int cases = 0, failures = 0, cgalRefused = 0;
};

// CGAL's answer of op between the first solid and the union of the others, united one after
// another in exact arithmetic. A union along the way that is no manifold (shells touching along
// an edge) is refused by CGAL: the others are then united in another order.
CgalAnswer cgalOfScene(std::vector<FlatMesh>& solids, BooleanOp op) {
    // The driver's op between base and tools; CGAL's between the united parts (a) and base (b).
    const int swapped[] = {0, 2, 1, 3};
    std::vector<CorkTriMesh> tools;
    for (size_t i = 1; i < solids.size(); ++i) tools.push_back(solids[i].view());
    CgalAnswer answer;
    for (size_t turn = 0; turn < tools.size() && !answer.ok; ++turn) {
        answer = cgalBooleanOfUnitedParts(tools, solids[0].view(), swapped[op]);
        std::rotate(tools.begin(), tools.begin() + 1, tools.end());
    }
    return answer;
}

// What is wrong with an answer: not closed and turned out, a volume off CGAL's (by more than a
// millionth and slack), or triangles crossing; empty where nothing is.
std::string faultOf(FlatMesh answer, const CgalAnswer& cgal, double slack) {
    const ShapeMeasure shape = measureShape(answer);
    if (!shape.closed || shape.volume <= 0) return "not closed and turned out (volume " + std::to_string(shape.volume) + ")";
    if (cgal.ok && std::fabs(shape.volume - cgal.volume) > 1e-6 * std::fabs(cgal.volume) + slack)
        return "volume " + std::to_string(shape.volume) + ", CGAL " + std::to_string(cgal.volume);
    const long crossings = cgalSelfIntersectingPairs(answer.view());
    return crossings > 0 ? std::to_string(crossings) + " pairs of triangles cross" : std::string();
}

// Every operation of the command on the scene's models, each answer checked against CGAL's.
// mayRefuse: a refusal is no fault (an answer must still be right).
void runScene(const Scene& scene, Tally& tally, const std::vector<BooleanOp>& ops, bool mayRefuse = false) {
    MeshPool pool;
    pool.meshes.reserve(scene.solids.size());
    std::vector<SceneModel> models;
    std::vector<FlatMesh> solids;
    double slack = 0;
    for (const Placed& p : scene.solids) {
        SceneModel model = meshModel(pool, panelSolid(p.shape, scene.segments));
        model.localTransform.setTranslation(p.offset);
        models.push_back(model);
        solids.push_back(worldSolid({{&pool.meshes.back(), model.localTransform}}));
        const ShapeMeasure m = measureShape(solids.back());
        ASSERT_TRUE(m.closed && m.volume > 0) << scene.what() << ": operand not a solid";
        // Crossing points are rounded to floats: the volume may move by that much over the surfaces.
        slack += m.area * m.floatStep();
    }
    const size_t before = pool.meshes.size();
    for (BooleanOp op : ops) {
        ++tally.cases;
        const CgalAnswer cgal = cgalOfScene(solids, op);
        if (!cgal.ok) ++tally.cgalRefused;
        programRandReseed(7);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        std::string fault;
        if (made) {
            fault = faultOf(weldedFlat(pool.meshes.back()), cgal, slack);
            pool.meshes.resize(before);
        } else if (!mayRefuse && (!cgal.ok || cgal.volume > slack)) {
            // Nothing made: right only where the answer is empty (CGAL's exact one may be a sliver
            // of no volume at float precision).
            fault = "refused (" + booleanFailureReason() + ")" +
                    (cgal.ok ? "; CGAL's volume " + std::to_string(cgal.volume) : "");
        }
        if (!fault.empty()) {
            ++tally.failures;
            ADD_FAILURE() << scene.what() << " op " << op << ": " << fault;
        }
    }
}

const std::vector<BooleanOp> kAllOps = {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference,
                                        kBooleanIntersection};

// Runs of consecutive panel shapes, first to last, all on one spot.
Scene onOneSpot(int first, int last, int segments) {
    Scene scene;
    scene.segments = segments;
    for (int s = first; s <= last; ++s) scene.solids.push_back({PanelShape(s), Vec3{0, 0, 0}});
    return scene;
}

// Three to six panel shapes, a few segments each, on one spot or 2.5 mm grid steps apart (on the
// bed mostly, some lifted by whole steps), so that bottoms, walls and rims meet flush.
Scene randomScene(uint32_t seed) {
    std::mt19937 rng(seed);
    Scene scene;
    scene.segments = 4 + int(rng() % 9);
    const int count = 3 + int(rng() % 4);
    const bool oneSpot = rng() % 3 == 0;
    for (int i = 0; i < count; ++i) {
        const auto step = [&](int range) { return float(int(rng() % uint32_t(2 * range + 1)) - range) * 2.5f; };
        Vec3 offset{0, 0, 0};
        if (!oneSpot) offset = Vec3{step(3), rng() % 4 == 0 ? std::fabs(step(2)) : 0.f, step(3)};
        scene.solids.push_back({PanelShape(rng() % 10), offset});
    }
    return scene;
}

class ManyModels : public SeededBooleans {};

// Stacked on one spot, the unions made along the way have shells touching along an edge or cross
// themselves once rounded: the runs of the full panel were refused so, and so was the second. A
// union takes the first model's solids and the others' in one run, the largest first.
TEST_F(ManyModels, StackedOnOneSpotAreAnswered) {
    Tally tally;
    runScene(onOneSpot(0, 9, 4), tally, {kBooleanUnion});
    runScene(onOneSpot(2, 9, 8), tally, {kBooleanReverseDifference});
}

// A random scene whose others' union meets a wedge's slanted wall along a pyramid's edge lying in
// it: a curve of crossing points runs along that edge a float step or less off it, fanned into
// needles from the edge's corner, which rounded cross each other and the faces beside them. The
// mending laid them anew only in some orders of the triangles, and the difference of the others
// less the first was refused. Every operation is answered, closed, and as CGAL's.
TEST_F(ManyModels, NeedlesAlongAnEdgeInAWallAreAnswered) {
    Tally tally;
    runScene(randomScene(1098), tally, kAllOps);
}

// A sphere taken away from a pyramid, a block and a cone: a rim edge of the sphere lies along the
// pyramid's wall, a float step off it, with both its corners beyond the wall's ends (so neither is
// over it), and the pyramid's edge passes it there. Only corners over a face were put onto its
// plane, and the slit thinner than a float step between the edge and the wall folded the rounded
// answer, which was refused. Every operation is answered, closed, and as CGAL's.
TEST_F(ManyModels, AnEdgeAlongAWallPastItsEndsIsAnswered) {
    Tally tally;
    runScene(randomScene(1247), tally, kAllOps);
}

// Two domes, two tubes, a truncated cone and a torus on one spot: their bottoms, designed on the
// bed, lie a few 1e-7 apart once made, so the all-at-once corefinement cuts slivers thinner than a
// float step between them, which rounding folds into an answer crossing itself. Every operation
// is answered, closed, and as CGAL's.
TEST_F(ManyModels, NearlyFlushBottomsAllAtOnceAreAnswered) {
    Scene scene;
    scene.segments = 12;
    for (int shape : {3, 3, 8, 6, 7, 8}) scene.solids.push_back({PanelShape(shape), Vec3{0, 0, 0}});
    Tally tally;
    runScene(scene, tally, kAllOps);
}

// The same solids given to the all-at-once combination itself as not shown clear of crossing
// themselves (the command's are shown clear), whose folded answer the rounding refuses at once:
// every operation answered and as CGAL's.
TEST_F(ManyModels, NearlyFlushBottomsNotShownClearCombinedAtOnceAreAnswered) {
    std::vector<FlatMesh> solids;
    double slack = 0;
    for (int shape : {3, 3, 8, 6, 7, 8}) {
        const PLXRmesh mesh = panelSolid(PanelShape(shape), 12);
        solids.push_back(worldSolid({{&mesh, Matrix34()}}));
        const ShapeMeasure m = measureShape(solids.back());
        slack += m.area * m.floatStep();
    }
    std::vector<CorkTriMesh> views;
    for (FlatMesh& f : solids) views.push_back(f.view());
    std::vector<char> first(views.size(), 0);
    first[0] = 1;
    for (BooleanOp op : kAllOps) {
        SCOPED_TRACE("op " + std::to_string(op));
        const CgalAnswer cgal = cgalOfScene(solids, op);
        CorkTriMesh out{};
        std::string why;
        ASSERT_TRUE(combineManyExactly(views, first, op, &out, why, std::vector<char>(views.size(), 0))) << why;
        FlatMesh answer = FlatMesh::from(out);
        freeCorkTriMesh(&out);
        // Empty only where the exact answer is (the first dome lies in its copy).
        if (answer.tris.empty()) EXPECT_TRUE(cgal.ok && cgal.volume <= slack) << "empty; CGAL's volume " << cgal.volume;
        else EXPECT_EQ(faultOf(answer, cgal, slack), "");
    }
}

// Blocks as models (the first model's, then the others').
struct BlockModels {
    MeshPool pool;
    std::vector<SceneModel> models;
    std::vector<FlatMesh> parts;
    // grouped: all the blocks children of one group, which is the command's only model.
    explicit BlockModels(const std::vector<std::array<float, 6>>& blocks, bool grouped = false) {
        pool.meshes.reserve(blocks.size() + 1);
        for (const auto& b : blocks) {
            models.push_back(meshModel(pool, boxPLXR(b[0], b[1], b[2], b[3], b[4], b[5])));
            parts.push_back(boxMesh(b[0], b[1], b[2], b[3], b[4], b[5]));
        }
        if (grouped) {
            SceneModel group;
            group.modelType = kGroupModel;
            group.children = std::move(models);
            models = {group};
        }
    }
    // The command op's answer closed, clear of crossing itself and of the exact volume of op between
    // the first block and the others' union (the blocks are convex).
    void expectCombinedExactly(BooleanOp op) {
        std::vector<CorkTriMesh> views;
        for (size_t i = 1; i < parts.size(); ++i) views.push_back(parts[i].view());
        const int swapped[] = {0, 2, 1, 3};
        const CgalAnswer exact = cgalBooleanOfConvexParts(views, parts[0].view(), swapped[op]);
        ASSERT_TRUE(exact.ok);
        testing::internal::CaptureStderr();
        const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(made) << booleanFailureReason();
        FlatMesh answer = weldedFlat(pool.meshes.back());
        const ShapeMeasure m = measureShape(answer);
        EXPECT_TRUE(m.closed);
        EXPECT_NEAR(m.volume, exact.volume, 1e-6 * exact.volume);
        EXPECT_FALSE(answerCrossesItself(answer.view()));
    }
};

// Blocks, each a model, two of the others touching along an upright edge: a union of those two on
// the way has shells touching there and can be no operand of the next step. Such a step is put off
// until the others are united (one over the edge fills it); where it still touches, a union unites
// it last, where the answer may touch itself, and a difference takes it away last. Neither
// corefines all the models' operands together, which took minutes for the panel's dense solids
// stacked on one spot. Each
// answer is closed, turned out, clear of crossing itself, and of the exact volume (the blocks are
// convex).
TEST_F(ManyModels, AUnionOnTheWayTouchingItselfAlongAnEdgeIsPutOff) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 6>> blocks;  // the first model's, then the others'
        std::vector<BooleanOp> ops;
    };
    // The others' first two touch along the edge x = y = 2; the first block reaches over half of it.
    const std::array<float, 6> base{0.5f, 0.5f, -0.5f, 2.5f, 2.5f, 0.5f}, first{1, 1, 0, 2, 2, 1}, corner{2, 2, 0, 3, 3, 1};
    const Case cases[] = {
        {"a block over the edge", {base, first, corner, {1.5f, 1.5f, 0, 2.5f, 2.5f, 1}}, kAllOps},
        {"no block over the edge", {base, first, corner, {0.75f, 0.75f, 0, 1.5f, 1.5f, 1.5f}},
         {kBooleanUnion, kBooleanDifference}},
    };
    for (const Case& c : cases)
        for (BooleanOp op : c.ops) {
            SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(op));
            BlockModels scene(c.blocks);
            const size_t combined = booleansCombinedAtOnce();
            scene.expectCombinedExactly(op);
            EXPECT_EQ(booleansCombinedAtOnce(), combined);
        }
}

// A step of the union of the models whose exact answer crosses itself once rounded (it follows
// how the corefinement laid the faces where the operands meet, which follows the heap's layout) is
// put off like one touching itself: the others are united first, or where it is the last, a union
// unites it with the answer last and a difference takes it away last. Before, the command
// corefined all the models' operands together (minutes for the panel's dense solids stacked on one
// spot), or failed where that route is not taken (as here: with the engine replaced, the first
// union with the block named fails as such a step does). The union of one model's own operands
// (a group) dropped the block whose last step was put off, and answered without it.
TEST_F(ManyModels, AStepWhoseRoundedAnswerCrossesItselfIsPutOff) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 6>> blocks;  // the first model's, then the others'
        size_t refusedBlock;                       // the block whose first union fails
        std::vector<BooleanOp> ops;
        bool grouped = false;
    };
    // The largest operands are united first: base, d, then b and c.
    const std::array<float, 6> base{0, 0, 0, 3, 3, 1}, b{0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 2}, c{1.25f, 1.25f, 0.25f, 2.25f, 2.25f, 1.75f},
                               d{1.75f, 0.25f, 0.75f, 2.75f, 1.4f, 2.5f};
    const Case cases[] = {{"others after the step", {base, b, c, d}, 1, kAllOps},
                          {"the last step", {base, b, c}, 2, {kBooleanUnion, kBooleanDifference}},
                          {"one group's last step", {base, b, c}, 2, {kBooleanUnion}, true}};
    for (const Case& cs : cases)
        for (BooleanOp op : cs.ops) {
            SCOPED_TRACE(std::string(cs.name) + " op " + std::to_string(op));
            BlockModels scene(cs.blocks, cs.grouped);
            int refused = 0;
            setBooleanEngineForTests([&](BooleanOp o, CorkTriMesh x, CorkTriMesh y, CorkTriMesh* out) {
                const auto is = [&](const CorkTriMesh& m) {
                    return m.n_triangles == 12 && boxOfCorners(m) == cs.blocks[cs.refusedBlock];
                };
                if (o == kBooleanUnion && refused == 0 && (is(x) || is(y))) {
                    ++refused;
                    throw std::runtime_error(kRoundedAnswerCrosses);
                }
                exactBoolean(o, x, y, out);
            });
            scene.expectCombinedExactly(op);
            setBooleanEngineForTests(nullptr);
            EXPECT_EQ(refused, 1) << "no union with the block named was tried";
        }
}

TEST_P(ManyModels, RandomScenesMatchCgal) {
    Tally tally;
    runScene(randomScene(uint32_t(GetParam())), tally, kAllOps);
}
INSTANTIATE_TEST_SUITE_P(Seeds, ManyModels, ::testing::Range(2, 6));

// Random scenes, then runs of the panel's shapes stacked on one spot with a few segments.
TEST_F(ManyModels, LongRun) {
    const char* env = std::getenv("KVQ_MANY_MODELS_SEEDS");
    if (!env) GTEST_SKIP() << "set KVQ_MANY_MODELS_SEEDS to run";
    Tally tally;
    const int seeds = std::atoi(env);
    const char* first = std::getenv("KVQ_MANY_MODELS_FIRST");
    const uint32_t start = first ? uint32_t(std::atoi(first)) : 1000;
    for (int s = 0; s < seeds; ++s) runScene(randomScene(start + uint32_t(s)), tally, kAllOps);
    for (const Scene& scene : {onOneSpot(0, 9, 12), onOneSpot(0, 8, 8), onOneSpot(1, 9, 8), onOneSpot(2, 9, 8)})
        runScene(scene, tally, kAllOps);
    std::printf("seeds %d, cases %d, failures %d, CGAL refused %d\n", seeds, tally.cases, tally.failures,
                tally.cgalRefused);
}

// The panel's own solids stacked on one spot, as a user unites them (slow: about two minutes
// each on one core). KVQ_MANY_MODELS_PANEL=1 runs them.
TEST_F(ManyModels, FullPanelOnOneSpot) {
    if (!std::getenv("KVQ_MANY_MODELS_PANEL")) GTEST_SKIP() << "set KVQ_MANY_MODELS_PANEL to run";
    Tally tally;
    for (const Scene& scene : {onOneSpot(0, 8, 0), onOneSpot(1, 9, 0), onOneSpot(2, 9, 0)})
        runScene(scene, tally, {kBooleanUnion});
}

}  // namespace
}  // namespace many_models

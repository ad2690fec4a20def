// Booleans of placed scene models through the driver's own path (world transforms with turns,
// non-uniform scales and mirrors, positions on a grid so that faces and edges meet), against
// CGAL's exact corefinement of the same solids, wound outward in world space by this test; each
// answer free of crossing itself by CGAL's judgement.
// KVQ_BOOLEAN_SCENE_SEEDS=n runs n seeds instead of the fixed sample (from KVQ_BOOLEAN_SCENE_FIRST,
// 100000 unless set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/error_log.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/scene_model.h"
#include "outlines/text/text_letters.h"
#include "platform/installed_fonts.h"
#include "temp_xdg.h"

namespace {

// The letters of a short text set in DejaVu Sans (empty when fontconfig does not find it).
const std::vector<PLXRmesh>& textLetters() {
    static std::vector<PLXRmesh> letters = [] {
        platform::MatchedFont font;
        if (!platform::matchFont("DejaVu Sans", font)) return std::vector<PLXRmesh>();
        SceneText text;
        text.text = "Ko";
        buildTextLetterMeshes(text, font.file, true, 1, 50.f, 3.f);
        return text.letters;
    }();
    return letters;
}

// A solid of the shape panel with few segments, its base on y = 0 around the y axis.
PLXRmesh randomPrimitive(std::mt19937& rng) {
    const uint32_t c = 0xffffffffu;
    const int segments = 3 + int(rng() % 62);
    const float r = float(2 + rng() % 5), h = float(2 + rng() % 8);
    switch (rng() % 8) {
        case 0: return createCuboidMesh({0, h / 2, 0}, {r, h / 2, float(1 + rng() % 4)}, 1 + int(rng() % 3), c, false);
        case 1: return createConeMesh({0, 0, 0}, r, h, c, 0, segments, 1 + int(rng() % 3));
        case 2: return createCylinderMesh({0, 0, 0}, r, h, c, segments);
        case 3: return createTruncatedConeMesh({0, 0, 0}, r, r / 2, h, c, segments);
        case 4: return createTubeMesh({0, 0, 0}, r / 2, r, h, c, segments);
        case 5: return createSphereMesh({0, r, 0}, r, c, 0, 3 + int(rng() % 6), segments, false);
        case 6: return createPyramidMesh({0, 0, 0}, {2 * r, h, 2 * r}, 1 + int(rng() % 2), c);
        default: return createWedgeMesh({0, 0, 0}, {2 * r, h, 2 * r}, 1 + int(rng() % 2), c);
    }
}

// A model (a mesh, a text, or a mesh in a group whose transform adds to its own), the meshes
// it brings into the pool and its world transform.
struct Placed {
    std::string what;  // for failure reports
    SceneModel model;
    std::vector<std::pair<const PLXRmesh*, Matrix34>> parts;
};

Placed randomModel(std::mt19937& rng, MeshPool& pool, std::vector<std::unique_ptr<PLXRmesh>>& texts) {
    Placed p;
    const Matrix34 world = randomPlacement(rng);
    if (rng() % 6 == 0 && !textLetters().empty()) {
        p.what = "text";
        p.model.modelType = kTextModel;
        p.model.text.letters = textLetters();
        // Letters about 10 mm high.
        Matrix34 shrink;
        for (int k = 0; k < 9; ++k) shrink.m[k] *= 0.25f;
        p.model.localTransform = shrink.multiply(world);
        for (const PLXRmesh& l : p.model.text.letters) {
            texts.push_back(std::make_unique<PLXRmesh>(l));
            p.parts.push_back({texts.back().get(), p.model.localTransform});
        }
        return p;
    }
    pool.meshes.push_back(randomPrimitive(rng));
    p.what = pool.meshes.back().name + " (" + std::to_string(pool.meshes.back().indices.size() / 3) + " triangles)";
    SceneModel mesh;
    mesh.modelType = kMeshModel;
    mesh.meshIndex = int32_t(pool.meshes.size() - 1);
    if (rng() % 4 == 0) {
        // The group mirrors or scales; its child only turns by quarter turns.
        Matrix34 child;
        child.m[0] = child.m[8] = 0, child.m[2] = 1, child.m[6] = -1;
        mesh.localTransform = child;
        p.what += " in a group";
        p.model.modelType = kGroupModel;
        p.model.localTransform = world;
        p.model.children.push_back(mesh);
        p.parts.push_back({&pool.meshes.back(), child.multiply(world)});
    } else {
        mesh.localTransform = world;
        p.model = mesh;
        p.parts.push_back({&pool.meshes.back(), world});
    }
    return p;
}

struct Tally {
    int cases = 0, failures = 0, cgalRefused = 0;
};

// One pair of models, all four operations. Failures are reported with the seed.
void runCase(uint32_t seed, Tally& tally) {
    std::mt19937 rng(seed);
    MeshPool pool;
    pool.meshes.reserve(8);  // parts point into the pool
    std::vector<std::unique_ptr<PLXRmesh>> texts;
    const Placed a = randomModel(rng, pool, texts), b = randomModel(rng, pool, texts);
    FlatMesh wa = worldSolid(a.parts), wb = worldSolid(b.parts);
    const ShapeMeasure ma = measureShape(wa), mb = measureShape(wb);
    ASSERT_TRUE(ma.closed && ma.volume > 0 && mb.closed && mb.volume > 0) << "seed " << seed << ": operand not a solid";
    // Crossing points are rounded to floats: the volume may move by that much over the surfaces.
    const double slack = (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        ++tally.cases;
        const CgalAnswer cgal = cgalBoolean(wa.view(), wb.view(), op, true);
        const size_t before = pool.meshes.size();
        programRandReseed(seed + 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool made = booleanCombineModels({a.model, b.model}, pool, op, 0xffffffffu);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        bool ok = true;
        std::string what;
        if (!cgal.ok) ++tally.cgalRefused;
        if (made) {
            // Welded by position, as the result's corners are one per facet.
            FlatMesh answer = weldedFlat(pool.meshes.back());
            const ShapeMeasure shape = measureShape(answer);
            const double v = shape.volume;
            pool.meshes.resize(before);
            // Shells that touch along an edge or at a corner are no mesh CGAL can hold (-1).
            const long crossings = cgalSelfIntersectingPairs(answer.view());
            if (!shape.closed || v <= 0) {
                ok = false;
                what = "not closed and outward (volume " + std::to_string(v) + ")";
            } else if (cgal.ok && std::fabs(v - cgal.volume) > 1e-6 * std::fabs(cgal.volume) + slack) {
                ok = false;
                what = "volume " + std::to_string(v) + ", CGAL " + std::to_string(cgal.volume);
            } else if (crossings > 0) {
                ok = false;
                what = std::to_string(crossings) + " pairs of triangles cross";
            }
        } else if (!cgal.ok || cgal.volume > slack) {
            // Nothing made: right only where the answer is empty (CGAL's exact one may be a sliver
            // of no volume at float precision).
            ok = false;
            what = cgal.ok ? "refused; CGAL's volume " + std::to_string(cgal.volume) : "refused";
        }
        if (!ok) {
            ++tally.failures;
            ADD_FAILURE() << "seed " << seed << " op " << op << ": " << what << "; " << a.what << " and " << b.what;
        }
    }
}

class SceneBooleans : public SeededBooleans {};

TEST_P(SceneBooleans, MatchCgalOnTheSameWorldSolids) {
    Tally tally;
    for (int i = 0; i < 20; ++i) runCase(uint32_t(GetParam() * 20 + i), tally);
}
INSTANTIATE_TEST_SUITE_P(Seeds, SceneBooleans, ::testing::Range(0, 10));

// Cases the long run found: planes told apart on the grid that meet in no single point as
// given (the answer took a corner that is no number, or one far from the crossing).
TEST_F(SceneBooleans, FoundByTheLongRun) {
    Tally tally;
    for (uint32_t seed : {100304u, 100661u}) runCase(seed, tally);
}

TEST_F(SceneBooleans, LongRun) {
    const char* env = std::getenv("KVQ_BOOLEAN_SCENE_SEEDS");
    if (!env) GTEST_SKIP() << "set KVQ_BOOLEAN_SCENE_SEEDS to run";
    Tally tally;
    const int seeds = std::atoi(env);
    const char* first = std::getenv("KVQ_BOOLEAN_SCENE_FIRST");
    const uint32_t start = first ? uint32_t(std::atoi(first)) : 100000;
    for (int s = 0; s < seeds; ++s) runCase(start + uint32_t(s), tally);
    std::printf("seeds %d, cases %d, failures %d, CGAL refused %d\n", seeds, tally.cases, tally.failures,
                tally.cgalRefused);
}

}  // namespace

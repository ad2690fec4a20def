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

// A turn (quarter turns mostly, so that faces stay on grid planes), a scale per axis, a mirror
// on each axis by chance, and a position on a 0.5 mm grid.
Matrix34 randomPlacement(std::mt19937& rng) {
    double rot[3][3];
    if (rng() % 4 != 0) {
        // A signed permutation: the images of the axes are axes.
        int perm[3] = {0, 1, 2};
        std::shuffle(perm, perm + 3, rng);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rot[i][j] = perm[i] == j ? (rng() % 2 ? -1.0 : 1.0) : 0.0;
    } else {
        std::uniform_real_distribution<double> angle(0, 2 * M_PI);
        const double a = angle(rng), b = angle(rng), g = angle(rng);
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                     sg = std::sin(g);
        const double m[3][3] = {{cb * cg, sa * sb * cg - ca * sg, ca * sb * cg + sa * sg},
                                {cb * sg, sa * sb * sg + ca * cg, ca * sb * sg - sa * cg},
                                {-sb, sa * cb, ca * cb}};
        std::copy(&m[0][0], &m[0][0] + 9, &rot[0][0]);
    }
    const double scales[] = {0.5, 1, 1.5, 2};
    Matrix34 out;
    for (int axis = 0; axis < 3; ++axis) {
        const double s = scales[rng() % 4] * (rng() % 3 == 0 ? -1 : 1);
        for (int k = 0; k < 3; ++k) out.m[3 * axis + k] = float(rot[k][axis] * s);
    }
    for (int k = 0; k < 3; ++k) out.m[9 + k] = float(int(rng() % 17) - 8) * 0.5f;
    return out;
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

// The model's world triangles as one welded mesh, each facet turned over where its transform
// mirrors, computed here independently of the scene code.
FlatMesh worldSolid(const Placed& p) {
    FlatMesh f;
    std::map<std::array<float, 3>, uint32_t> ids;
    for (const auto& [mesh, m] : p.parts) {
        const float* a = m.m;
        const double det = double(a[0]) * (double(a[4]) * a[8] - double(a[5]) * a[7]) -
                           double(a[1]) * (double(a[3]) * a[8] - double(a[5]) * a[6]) +
                           double(a[2]) * (double(a[3]) * a[7] - double(a[4]) * a[6]);
        for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            uint32_t corner[3];
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = mesh->vertices[mesh->indices[i + k]];
                const std::array<float, 3> w{a[0] * v.x + a[3] * v.y + a[6] * v.z + a[9],
                                             a[1] * v.x + a[4] * v.y + a[7] * v.z + a[10],
                                             a[2] * v.x + a[5] * v.y + a[8] * v.z + a[11]};
                auto [it, fresh] = ids.insert({w, uint32_t(ids.size())});
                if (fresh) f.addVert(w[0], w[1], w[2]);
                corner[k] = it->second;
            }
            if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) continue;
            if (det < 0) std::swap(corner[1], corner[2]);
            f.addTri(corner[0], corner[1], corner[2]);
        }
    }
    return f;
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
    FlatMesh wa = worldSolid(a), wb = worldSolid(b);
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
        } else if (!cgal.ok || cgal.triangles > 0) {
            // Nothing made: right only where the answer is empty.
            ok = false;
            what = cgal.ok ? "refused; CGAL's volume " + std::to_string(cgal.volume) : "refused";
        }
        if (!ok) {
            ++tally.failures;
            ADD_FAILURE() << "seed " << seed << " op " << op << ": " << what << "; " << a.what << " and " << b.what;
        }
    }
}

class SceneBooleans : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
    }
    void TearDown() override { corkErrorLogResetForTest(); }
    TempDir dir;
};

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

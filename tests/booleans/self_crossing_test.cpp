// The boolean command's check for an operand whose surface crosses itself, against CGAL's
// self-intersection test.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "formats/stl/stl_file.h"
#include "model/primitives.h"
#include "shapes.h"
#include "tiny_crossing_answers.h"

namespace {

// Every shape of the panel as the boolean command takes it, a turned dense sphere, a torus and
// cylinders (flat fans on their caps): solids the pairwise check clears on its own, without the
// engine's slower sweep.
TEST(SelfCrossingCheck, ClearsOrdinarySolidsOnItsOwn) {
    std::vector<std::pair<std::string, FlatMesh>> solids;
    for (int s = int(PanelShape::Cube); s <= int(PanelShape::Wedge); ++s) {
        std::vector<float> soup;
        appendWorldTriangleSoup(createPanelShape(PanelShape(s), 0xffffffffu), Matrix34(), soup);
        solids.emplace_back("panel shape " + std::to_string(s), FlatMesh::from(buildBooleanOperand(std::move(soup)).get()));
    }
    solids.emplace_back("turned sphere", placed(icosphere(4, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f));
    solids.emplace_back("torus", torusMesh(10.f, 3.f, 48, 24));
    solids.emplace_back("cylinder", cylinderMesh(10.f, 10.f, 40));
    for (auto& [name, mesh] : solids) {
        ASSERT_EQ(cgalSelfIntersects(mesh.view()), 0) << name;
        EXPECT_TRUE(clearOfCrossingsPairwise(mesh.view())) << name;
        EXPECT_FALSE(mayCrossItself(mesh.view())) << name;
    }
}

// Seeded random surfaces: solids with corners pushed about (some then cross themselves, some
// snapped to a coarse grid where corners land exactly in other faces' planes), and two boxes on
// a quarter grid that overlap, touch or stand apart. The pairwise check clears exactly those CGAL
// finds free of self-intersections and finds as many crossing pairs; the whole check never
// clears one CGAL finds crossing.
TEST(SelfCrossingCheck, AgreesWithCgalOnRandomSurfaces) {
    std::mt19937 rng(91);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    auto coarse = [&](float step) { return std::round(unit(rng) / step) * step; };
    int crossing = 0, clear = 0, counted = 0, several = 0;
    for (int round = 0; round < 400; ++round) {
        FlatMesh m;
        const int kind = round % 4;
        if (kind == 0) m = icosphere(1, 1.f);
        else if (kind == 1) m = torusMesh(1.f, 0.4f, 10, 6);
        else if (kind == 2) m = cylinderMesh(1.f, 1.f, 8);
        else {
            const float x = coarse(0.25f), y = coarse(0.25f), z = coarse(0.25f);
            m = joined(boxMesh(0, 0, 0, 1, 1, 1), boxMesh(x, y, z, x + 1, y + 0.5f, z + 0.75f));
        }
        if (kind != 3) {
            const float reach = round % 3 == 0 ? 0.1f : round % 3 == 1 ? 0.35f : 1.f;
            const int pushes = 1 + int(rng() % 4);
            for (int k = 0; k < pushes; ++k) {
                const size_t v = 3 * (rng() % (m.verts.size() / 3));
                for (int a = 0; a < 3; ++a) m.verts[v + a] += unit(rng) * reach;
            }
            if (round % 5 == 0)
                for (float& c : m.verts) c = std::round(c * 4) / 4;
        }
        // Every crossing pair, as the mending looks for them: CGAL's count. Where the boxes touch
        // (corners of both at one point) the two count touching shells otherwise: CGAL by each
        // shell on its own, the mending by corners welded.
        std::vector<std::array<float, 3>> corners;
        for (size_t v = 0; v < m.verts.size(); v += 3) corners.push_back({m.verts[v], m.verts[v + 1], m.verts[v + 2]});
        std::sort(corners.begin(), corners.end());
        const bool touching = std::adjacent_find(corners.begin(), corners.end()) != corners.end();
        const long pairs = cgalSelfIntersectingPairs(m.view()), ours = crossingPairsPairwise(m.view());
        if (!touching && pairs >= 0 && ours >= 0) {
            EXPECT_EQ(ours, pairs) << "round " << round;
            ++counted;
            several += pairs > 1;
        }
        const int cgal = cgalSelfIntersects(m.view());
        if (cgal < 0) continue;  // a triangle without area: neither check judges those alike
        ++(cgal ? crossing : clear);
        EXPECT_EQ(clearOfCrossingsPairwise(m.view()), cgal == 0) << "round " << round;
        if (cgal) EXPECT_TRUE(mayCrossItself(m.view())) << "round " << round;
    }
    // Both answers came up often enough for the comparison to mean something.
    EXPECT_GT(crossing, 40);
    EXPECT_GT(clear, 40);
    EXPECT_GT(counted, 200);
    EXPECT_GT(several, 30);
}

}  // namespace

namespace {

// Operands crossing themselves by less than the engine's grid step where the grid's pairwise
// check cannot decide (a far part of many small triangles, or a triangle of no area): none that
// crosses is taken as clear. Beside many small triangles the check agrees with CGAL, so those
// just apart stay clear; an operand with a triangle of no area is never shown clear.
TEST(SelfCrossingCheck, TinyCrossingsAmongLargeOrFlatTrianglesAreNeverTakenAsClear) {
    int crossing = 0, apart = 0;
    for (const TinyCrossing& c : tinyCrossings(7, 12)) {
        FlatMesh m = c.operand();
        ASSERT_FALSE(clearOfCrossingsPairwise(m.view())) << c.name;  // left to the slower check
        const bool crosses = crossesItself(c);
        ++(crosses ? crossing : apart);
        EXPECT_EQ(mayCrossItself(m.view()), crosses || c.flat) << c.name;
    }
    EXPECT_GT(crossing, 30);
    EXPECT_GE(apart, 4);
}

// The same operands through the boolean command, each united with a box crossing it: a fold
// through itself is refused by name, two parts overlapping are made their union, and every
// answer is closed, clear of crossing itself and of CGAL's volume.
TEST(SelfCrossingCheck, TheBooleanCommandRefusesOrUnitesTinyCrossings) {
    for (const TinyCrossing& c : tinyCrossings(11, 3)) {
        SCOPED_TRACE(c.name);
        MeshPool pool;
        PLXRmesh operand = plxrOf(c.operand());
        operand.name = c.name;
        const std::vector<SceneModel> models{meshModel(pool, operand), meshModel(pool, plxrOf(c.cutter))};
        const bool made = booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu);
        if (mustBeRefused(c)) {
            EXPECT_FALSE(made);
            EXPECT_EQ(booleanRefusedModel(), c.name);
            EXPECT_EQ(booleanFailureReason().rfind(c.name + " is not a solid", 0), 0u) << booleanFailureReason();
            EXPECT_EQ(pool.meshes.size(), 2u);
            continue;
        }
        ASSERT_TRUE(made) << booleanFailureReason();
        FlatMesh answer = weldedFlat(pool.meshes.back());
        const ShapeMeasure m = measureShape(answer);
        EXPECT_TRUE(m.closed);
        EXPECT_EQ(cgalSelfIntersectingPairs(answer.view()), 0);
        const double volume = unionVolume(c);
        EXPECT_NEAR(m.volume, volume, 1e-6 * volume);
    }
}

}  // namespace

namespace {

// A tetrahedron facing out.
FlatMesh tetrahedron(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c,
                     const std::array<float, 3>& d) {
    FlatMesh m;
    for (const auto& p : {a, b, c, d}) m.addVert(p[0], p[1], p[2]);
    m.tris = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
    if (measureShape(m).volume < 0)
        for (size_t i = 0; i < m.tris.size(); i += 3) std::swap(m.tris[i + 1], m.tris[i + 2]);
    return m;
}

// The test helper that judges answers by CGAL's self-intersection test also judges shells that
// touch at one corner (no mesh CGAL holds as they are): pairs meeting exactly in that corner alone
// do not count, a shell reaching through the other from it does; shells touching along a side
// are still not judged.
TEST(SelfCrossingCheck, ShellsTouchingAtACornerAreJudged) {
    const FlatMesh cube = boxMesh(0, 0, 0, 1, 1, 1);
    struct Case {
        const char* name;
        FlatMesh other;
        int crosses;  // 1 crosses, 0 meets in the corner alone, -1 not judged
    };
    Case cases[] = {
        {"cube on the far corner", boxMesh(1, 1, 1, 2, 2, 2), 0},
        {"cube on a near corner", boxMesh(-1, -1, 1, 0, 0, 2), 0},
        {"tetrahedron on a corner, outside", tetrahedron({1, 1, 1}, {2, 1.5f, 1.25f}, {1.5f, 2, 1.25f}, {1.5f, 1.5f, 2}), 0},
        {"tetrahedron from a corner through the cube", tetrahedron({1, 1, 1}, {0.5f, 0.5f, 0.5f}, {2, 1.5f, 1.25f}, {1.5f, 2, 1.25f}), 1},
        {"tetrahedron from a corner along a face", tetrahedron({1, 1, 1}, {0.25f, 0.5f, 1}, {2, 1.5f, 1.25f}, {1.5f, 2, 1.75f}), 1},
        {"cube along a side", boxMesh(1, 1, 0, 2, 2, 1), -1},
    };
    for (Case& c : cases) {
        FlatMesh touching = weldedFlat(plxrOf(joined(cube, c.other)));
        ASSERT_EQ(measureShape(touching).closed, true) << c.name;
        ASSERT_EQ(cgalSolidity(touching.view()), CgalSolidity::kNotManifold) << c.name;
        const long pairs = cgalSelfIntersectingPairs(touching.view());
        EXPECT_EQ(pairs < 0 ? -1 : pairs > 0 ? 1 : 0, c.crosses) << c.name << ": " << pairs << " pairs";
        // Apart, each shell alone is clear of crossing itself.
        EXPECT_EQ(cgalSelfIntersectingPairs(c.other.view()), 0) << c.name;
    }
}

// The judge of shells touching at a corner does not hang on the order of their triangles (in
// some orders CGAL's mesh takes the two fans about the corner as one corner of one fan): a union
// the boolean command answered, two shells meeting at a corner, clear in its own order and in
// shuffled ones.
TEST(SelfCrossingCheck, ShellsTouchingAtACornerAreJudgedInAnyOrderOfTheirTriangles) {
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    ASSERT_EQ(stl::readStlFile(std::string(KVQ_SOURCE_DIR) + "/tests/fixtures/booleans/shells_touching_at_a_corner.stl", meshes,
                               0xffffffffu, bounds),
              stl::kStlOk);
    ASSERT_EQ(meshes.size(), 1u);
    FlatMesh answer = weldedFlat(meshes[0]);
    ASSERT_TRUE(measureShape(answer).closed);
    ASSERT_EQ(cgalSolidity(answer.view()), CgalSolidity::kNotManifold) << "the fixture's shells do not touch";
    std::mt19937 rng(17);
    for (int order = 0; order < 12; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        EXPECT_EQ(cgalSelfIntersectingPairs(answer.view()), 0);
        std::vector<std::array<uint32_t, 3>> tris(answer.tris.size() / 3);
        for (size_t t = 0; t < tris.size(); ++t) tris[t] = {answer.tris[3 * t], answer.tris[3 * t + 1], answer.tris[3 * t + 2]};
        std::shuffle(tris.begin(), tris.end(), rng);
        for (size_t t = 0; t < tris.size(); ++t)
            for (int k = 0; k < 3; ++k) answer.tris[3 * t + k] = tris[t][k];
    }
}

}  // namespace

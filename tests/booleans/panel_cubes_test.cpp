// Booleans of the shape panel's cube (a 20 mm cuboid, 30 x 30 cells per face) as the left tool
// bar adds it: moved so that nothing coincides, and touching exactly; and of every panel solid
// with a moved copy of itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/mesh.h"
#include "driver_fixtures.h"
#include "engine_test_fixture.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/scene_model.h"

namespace {

constexpr uint32_t kColour = 0xff20a0f0u;
// The cube spans (-10, 0, -10) to (10, 20, 10); the second one is moved by this much.
const Vec3 kMove{7.3f, 4.1f, 2.9f};
// Overlap of the moved cubes: 12.7 x 15.9 x 17.1.
constexpr double kOverlap = 12.7 * 15.9 * 17.1;

Matrix34 translation(const Vec3& d) {
    Matrix34 m;
    m.setTranslation(d);
    return m;
}

// One cube operand, prepared as the driver prepares every mesh.
OwnedCorkMesh cubeOperand(const Vec3& move) {
    std::vector<float> soup;
    appendWorldTriangleSoup(createPanelShape(PanelShape::Cube, kColour), translation(move), soup);
    return buildBooleanOperand(std::move(soup));
}

struct Box {
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    void add(const float* p) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], p[k]);
            hi[k] = std::fmax(hi[k], p[k]);
        }
    }
};

Box boxOf(const CorkTriMesh& m) {
    Box b;
    for (uint32_t i = 0; i < 3 * m.n_triangles; ++i) b.add(m.vertices + 3 * size_t(m.triangles[i]));
    return b;
}

void expectBox(const Box& b, const std::array<float, 3>& lo, const std::array<float, 3>& hi, float tolerance) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.lo[k], lo[k], tolerance) << "axis " << k;
        EXPECT_NEAR(b.hi[k], hi[k], tolerance) << "axis " << k;
    }
}

bool closedSurface(FlatMesh& f) {
    CorkMesh mesh;
    CorkMesh::fromCorkTriMesh(f.view(), mesh);
    return mesh.isClosedSurface();
}

class PanelCubes : public EngineTest {
protected:
    // Two panel cubes in a pool, the second moved, as the tool bar leaves them.
    std::vector<SceneModel> twoCubes(MeshPool& pool, const Vec3& move) {
        std::vector<SceneModel> models;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(pool.addMesh(createPanelShape(PanelShape::Cube, kColour)));
            SceneModel m;
            m.modelType = kMeshModel;
            m.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
            if (i == 1) m.localTransform = translation(move);
            models.push_back(m);
        }
        return models;
    }

    LogCapture logs;
};

TEST_F(PanelCubes, OperandIsAClosedWeldedCube) {
    const OwnedCorkMesh cube = cubeOperand(kMove);
    EXPECT_EQ(cube.get().n_vertices, 6u * 30 * 30 + 2);
    EXPECT_EQ(cube.triangles(), 6u * 30 * 30 * 2);
    EXPECT_FALSE(logs.contains("open edges"));
    EXPECT_FALSE(logs.contains("shared edges"));
    EXPECT_TRUE(isSolid(cube.get()));
}

// Engine level: the operands carry no nudge, so the boxes are exact up to the weld's grid.
TEST_F(PanelCubes, MovedCubesGiveClosedBoxesOfTheExpectedVolume) {
    struct Case {
        const char* name;
        void (*run)(CorkTriMesh, CorkTriMesh, CorkTriMesh*);
        double volume;
        std::array<float, 3> lo, hi;
    };
    const Case cases[] = {
        {"union", corkUnion, 2 * 8000.0 - kOverlap, {-10, 0, -10}, {17.3f, 24.1f, 12.9f}},
        {"difference", corkDifference, 8000.0 - kOverlap, {-10, 0, -10}, {10, 20, 10}},
        {"intersection", corkIntersection, kOverlap, {-2.7f, 4.1f, -7.1f}, {10, 20, 10}},
    };
    const OwnedCorkMesh a = cubeOperand({0, 0, 0}), b = cubeOperand(kMove);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorkResult r{};
        ASSERT_NO_THROW(c.run(a.get(), b.get(), &r.mesh));
        ASSERT_GT(r.mesh.n_triangles, 0u);
        EXPECT_TRUE(isSolid(r.mesh));
        // The weld moves coordinates toward zero by less than 0.0001.
        EXPECT_NEAR(r.volume(), c.volume, 0.3);
        expectBox(boxOf(r.mesh), c.lo, c.hi, 2e-4f);
    }
}

// The tool bar's path: the scene's two models through the driver.
TEST_F(PanelCubes, DriverUnitesTheMovedCubes) {
    MeshPool pool;
    const std::vector<SceneModel> models = twoCubes(pool, kMove);
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, kColour));
    ASSERT_EQ(pool.meshes.size(), 3u);
    const PLXRmesh& r = pool.meshes.back();
    EXPECT_EQ(r.name, "BOOLEAN");
    FlatMesh f = weldedFlat(r);
    EXPECT_TRUE(closedSurface(f));
    // The weld moves coordinates toward zero by less than 0.0001; nothing else moves them.
    EXPECT_NEAR(volumeOf(f), 2 * 8000.0 - kOverlap, 0.3);
    Box b;
    for (const Vec3& p : r.vertices) {
        const float q[3] = {p.x, p.y, p.z};
        b.add(q);
    }
    expectBox(b, {-10, 0, -10}, {17.3f, 24.1f, 12.9f}, 2e-4f);
    EXPECT_FALSE(logs.contains("open edges"));
    EXPECT_FALSE(logs.contains("Boolean operation failed"));
}

struct TouchAnswer {
    double volume;  // 0: no result
    int shells;
    std::array<float, 3> lo, hi;
};
struct TouchCase {
    const char* name;
    Vec3 move;
    TouchAnswer answers[3];  // union, difference, intersection
};
const TouchAnswer kNone{0, 0, {}, {}};
const TouchAnswer kCube{8000, 1, {-10, 0, -10}, {10, 20, 10}};
const TouchCase kTouchCases[] = {
    {"SideBySide", {20, 0, 0}, {{16000, 1, {-10, 0, -10}, {30, 20, 10}}, kCube, kNone}},
    {"SideBySideOnTheOtherSide", {-20, 0, 0}, {{16000, 1, {-30, 0, -10}, {10, 20, 10}}, kCube, kNone}},
    {"Stacked", {0, 20, 0}, {{16000, 1, {-10, 0, -10}, {10, 40, 10}}, kCube, kNone}},
    {"StackedBelow", {0, -20, 0}, {{16000, 1, {-10, -20, -10}, {10, 20, 10}}, kCube, kNone}},
    {"TheSameCubeTwice", {0, 0, 0}, {kCube, kNone, kCube}},
    {"HalfOverlapFourFacePlanesShared", {10, 0, 0},
     {{12000, 1, {-10, 0, -10}, {20, 20, 10}}, {4000, 1, {-10, 0, -10}, {0, 20, 10}}, {4000, 1, {0, 0, -10}, {10, 20, 10}}}},
    {"CornerOverlapOnGridRows", {10, 10, 10},
     {{15000, 1, {-10, 0, -10}, {20, 30, 20}}, {7000, 1, {-10, 0, -10}, {10, 20, 10}}, {1000, 1, {0, 10, 0}, {10, 20, 10}}}},
    {"OnlyAnEdgeShared", {20, 20, 0}, {{16000, 2, {-10, 0, -10}, {30, 40, 10}}, kCube, kNone}},
};

// One operation and one placement per test: each exact answer of these dense cubes takes seconds.
class TouchingPanelCubes : public PanelCubes, public ::testing::WithParamInterface<std::tuple<BooleanOp, int>> {};

TEST_F(PanelCubes, TouchingCubesAreRefusedByTheEngine) {
    const OwnedCorkMesh a = cubeOperand({0, 0, 0}), b = cubeOperand({20, 0, 0});
    CorkTriMesh out{};
    EXPECT_THROW(corkIntersection(a.get(), b.get(), &out), std::runtime_error);
    EXPECT_EQ(out.n_triangles, 0u);
}

// Cubes that share faces, or planes of their faces, exactly: the driver gives the exact answer:
// its volume, one shell where the cubes fuse, the exact box.
TEST_P(TouchingPanelCubes, GiveTheExactAnswer) {
    const BooleanOp op = std::get<0>(GetParam());
    const TouchCase& c = kTouchCases[std::get<1>(GetParam())];
    const int column = op == kBooleanUnion ? 0 : op == kBooleanDifference ? 1 : 2;
    const TouchAnswer& expected = c.answers[column];
    MeshPool pool;
    const std::vector<SceneModel> models = twoCubes(pool, c.move);
    const bool made = booleanCombineModels(models, pool, op, kColour);
    ASSERT_EQ(made, expected.volume > 0);
    ASSERT_EQ(pool.meshes.size(), made ? 3u : 2u);
    EXPECT_FALSE(logs.contains("Boolean operation failed"));
    if (!made) {
        EXPECT_TRUE(logs.contains("Boolean result is empty"));
        return;
    }
    const ShapeMeasure m = measureShape(weldedFlat(pool.meshes.back()));
    EXPECT_TRUE(m.closed);
    EXPECT_EQ(m.shells, expected.shells);
    EXPECT_NEAR(m.volume, expected.volume, expected.volume * 1e-6);
    expectBoxNear(m, expected.lo, expected.hi, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Placements, TouchingPanelCubes,
                         ::testing::Combine(::testing::Values(kBooleanUnion, kBooleanDifference, kBooleanIntersection),
                                            ::testing::Range(0, int(std::size(kTouchCases)))),
                         [](const ::testing::TestParamInfo<std::tuple<BooleanOp, int>>& info) {
                             const BooleanOp op = std::get<0>(info.param);
                             return std::string(op == kBooleanUnion        ? "Union"
                                                : op == kBooleanDifference ? "Difference"
                                                                           : "Intersection") +
                                    "_" + kTouchCases[std::get<1>(info.param)].name;
                         });

class PanelSolidPairs : public PanelCubes, public ::testing::WithParamInterface<PanelShape> {
protected:
    // The driver's result of op on the solid and its moved copy: its volume, or -1.
    double combinedVolume(BooleanOp op) {
        MeshPool pool;
        std::vector<SceneModel> models;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(pool.addMesh(createPanelShape(GetParam(), kColour)));
            SceneModel m;
            m.modelType = kMeshModel;
            m.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
            if (i == 1) m.localTransform = translation(kMove);
            models.push_back(m);
        }
        if (!booleanCombineModels(models, pool, op, kColour)) return -1;
        FlatMesh f = weldedFlat(pool.meshes.back());
        EXPECT_TRUE(closedSurface(f)) << "operation " << op;
        return volumeOf(f);
    }
};

// Every solid of the panel welds into a closed operand, and with a moved copy of itself gives
// closed results whose volumes add up: union + intersection = 2 V, difference = V - intersection.
TEST_P(PanelSolidPairs, CombineIntoClosedSolidsWhoseVolumesAddUp) {
    std::vector<float> soup;
    appendWorldTriangleSoup(createPanelShape(GetParam(), kColour), Matrix34(), soup);
    FlatMesh single = FlatMesh::from(buildBooleanOperand(std::move(soup)).get());
    EXPECT_FALSE(logs.contains("open edges"));
    EXPECT_FALSE(logs.contains("shared edges"));
    ASSERT_TRUE(closedSurface(single));
    const double v = volumeOf(single);
    ASSERT_GT(v, 100.0);

    const double united = combinedVolume(kBooleanUnion);
    const double common = combinedVolume(kBooleanIntersection);
    const double cut = combinedVolume(kBooleanDifference);
    ASSERT_GT(common, 0.0) << "the copies overlap";
    EXPECT_LT(common, v);
    // The copy's corners are rounded to floats where it was moved.
    EXPECT_NEAR(united + common, 2 * v, 1e-5 * v);
    EXPECT_NEAR(cut, v - common, 1e-5 * v);
    EXPECT_FALSE(logs.contains("Boolean operation failed"));
}

std::string shapeName(const ::testing::TestParamInfo<PanelShape>& info) {
    static const char* const names[] = {"Cube",   "Cone",          "Cylinder", "Dome", "Pyramid",
                                        "Sphere", "TruncatedCone", "Torus",    "Tube", "Wedge"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Shapes, PanelSolidPairs,
                         ::testing::Values(PanelShape::Cube, PanelShape::Cone, PanelShape::Cylinder, PanelShape::Dome,
                                           PanelShape::Pyramid, PanelShape::Sphere, PanelShape::TruncatedCone,
                                           PanelShape::Torus, PanelShape::Tube, PanelShape::Wedge),
                         shapeName);

}  // namespace

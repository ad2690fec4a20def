// Operands of closed shells one inside another (parts in parts, hollows, islands in hollows) or
// apart, as the exact boolean, the corefinement and the boolean command take them: the answer is
// that of the solid the shells bound, or a refusal with its reason where a shell is inside out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"

namespace nested_shells {

struct Shell {
    float lo[3], hi[3];
    bool inward;
};

FlatMesh shellMesh(const Shell& s) {
    FlatMesh m = boxMesh(s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2]);
    if (s.inward)
        for (size_t t = 0; t < m.tris.size(); t += 3) std::swap(m.tris[t + 1], m.tris[t + 2]);
    return m;
}

FlatMesh shellsMesh(const std::vector<Shell>& shells, const std::vector<size_t>& which) {
    FlatMesh m = shellMesh(shells[which[0]]);
    for (size_t i = 1; i < which.size(); ++i) m = joined(m, shellMesh(shells[which[i]]));
    return m;
}

struct NestingCase {
    const char* name;
    std::vector<Shell> shells;
    Shell other;
    // The shells whose surface bounds the same solid as a volume CGAL takes; empty where a shell
    // is inside out in no shell facing out, and the operand is refused.
    std::vector<size_t> solid;
};

const NestingCase kNestingCases[] = {
    {"part in a part", {{{0, 0, 0}, {4, 4, 4}, false}, {{1, 1, 1}, {2, 2, 2}, false}}, {{1.5f, 1.5f, 1.5f}, {5, 5, 5}, false}, {0}},
    {"hollow", {{{0, 0, 0}, {4, 4, 4}, false}, {{1, 1, 1}, {2, 2, 2}, true}}, {{1.5f, 1.5f, 1.5f}, {5, 5, 5}, false}, {0, 1}},
    {"three parts each in the next",
     {{{0, 0, 0}, {6, 6, 6}, false}, {{1, 1, 1}, {5, 5, 5}, false}, {{2, 2, 2}, {4, 4, 4}, false}},
     {{3, 3, 3}, {7, 7, 7}, false},
     {0}},
    {"island in a hollow",
     {{{0, 0, 0}, {6, 6, 6}, false}, {{1, 1, 1}, {5, 5, 5}, true}, {{2, 2, 2}, {4, 4, 4}, false}},
     {{3, 3, 3}, {7, 7, 7}, false},
     {0, 1, 2}},
    {"hollow in a part in a part",
     {{{0, 0, 0}, {6, 6, 6}, false}, {{1, 1, 1}, {5, 5, 5}, false}, {{2, 2, 2}, {4, 4, 4}, true}},
     {{3, 3, 3}, {7, 7, 7}, false},
     {0}},
    {"part in a part beside a hollow",
     {{{0, 0, 0}, {8, 4, 4}, false}, {{1, 1, 1}, {3, 3, 3}, false}, {{5, 1, 1}, {7, 3, 3}, true}},
     {{2, 2, 2}, {6, 5, 5}, false},
     {0, 2}},
    {"part in a part touching its face", {{{0, 0, 0}, {4, 4, 4}, false}, {{1, 1, 0}, {2, 2, 2}, false}}, {{1.5f, 1.5f, -1}, {5, 5, 1}, false}, {0}},
    {"parts apart", {{{0, 0, 0}, {2, 2, 2}, false}, {{3, 0, 0}, {5, 2, 2}, false}}, {{1, 1, 1}, {4, 3, 3}, false}, {0, 1}},
    {"a part inside out apart", {{{0, 0, 0}, {4, 4, 4}, false}, {{5, 0, 0}, {6, 1, 1}, true}}, {{1.5f, 1.5f, 1.5f}, {5, 5, 5}, false}, {}},
    {"hollow in a hollow",
     {{{0, 0, 0}, {6, 6, 6}, false}, {{1, 1, 1}, {5, 5, 5}, true}, {{2, 2, 2}, {4, 4, 4}, true}},
     {{3, 3, 3}, {7, 7, 7}, false},
     {}},
    // Every shell facing in: "everything but" the blocks, no solid, whether the other operand
    // lies apart (a difference would hand the operand back as it is) or crosses it.
    {"inside out", {{{0, 0, 0}, {2, 2, 2}, true}}, {{3, 0, 0}, {4, 1, 1}, false}, {}},
    {"all inside out apart", {{{0, 0, 0}, {2, 2, 2}, true}, {{3, 0, 0}, {5, 2, 2}, true}}, {{0, 3, 0}, {1, 4, 1}, false}, {}},
    {"all inside out crossed", {{{0, 0, 0}, {2, 2, 2}, true}, {{3, 0, 0}, {5, 2, 2}, true}}, {{1, 1, 1}, {4, 3, 3}, false}, {}},
};

// Each operation with the shells first or second: the other operation of the pair taken so.
const struct Position {
    const char* name;
    bool second;
} kPositions[] = {{"first", false}, {"second", true}};

int swappedOperation(int op) { return op == 1 ? 2 : op == 2 ? 1 : op; }

std::vector<size_t> allShells(const NestingCase& c) {
    std::vector<size_t> all(c.shells.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

// The case's operands in their position, and the operation asked of them for op.
struct PlacedCase {
    FlatMesh shells, other;
    bool second;
    int asked;
    FlatMesh& a() { return second ? other : shells; }
    FlatMesh& b() { return second ? shells : other; }
};

PlacedCase placedCase(const NestingCase& c, int op, const Position& at) {
    return {shellsMesh(c.shells, allShells(c)), shellMesh(c.other), at.second, at.second ? swappedOperation(op) : op};
}

// The answer closed (each side once each way) and of CGAL's volume for the solid's surface.
void expectSolidOf(const NestingCase& c, int op, const float* vertices, const uint32_t* triangles, uint32_t n) {
    FlatMesh solid = shellsMesh(c.shells, c.solid);
    FlatMesh other = shellMesh(c.other);
    const CgalAnswer cgal = cgalBoolean(solid.view(), other.view(), op, true);
    ASSERT_TRUE(cgal.ok);
    if (n == 0) {
        EXPECT_EQ(cgal.triangles, 0u);
        return;
    }
    const ShapeMeasure shape = measureShape(vertices, triangles, n);
    EXPECT_TRUE(shape.closed);
    EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * std::max(1.0, cgal.volume));
}

TEST(NestedShells, ExactBooleanAnswersForTheSolidOrRefusesAShellInsideOut) {
    for (const NestingCase& c : kNestingCases)
        for (int op = 0; op < 4; ++op)
            for (const Position& at : kPositions) {
                SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(op) + ", shells " + at.name);
                PlacedCase placed = placedCase(c, op, at);
                CorkResult out;
                if (c.solid.empty()) {
                    std::string why;
                    try {
                        exactBoolean(placed.asked, placed.a().view(), placed.b().view(), &out.mesh);
                    } catch (const std::runtime_error& e) {
                        why = e.what();
                    }
                    EXPECT_NE(why.find("turned inside out"), std::string::npos) << why;
                    continue;
                }
                seededExactBoolean(7, placed.asked, placed.a(), placed.b(), out);
                expectSolidOf(c, op, out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
            }
}

TEST(NestedShells, CorefinementAnswersForTheSolidOrRefusesAShellInsideOut) {
    for (const NestingCase& c : kNestingCases)
        for (int op = 0; op < 4; ++op)
            for (const Position& at : kPositions) {
                SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(op) + ", shells " + at.name);
                PlacedCase placed = placedCase(c, op, at);
                CorkResult out;
                std::string why;
                const bool made = corefineExactly(placed.a().view(), placed.b().view(), placed.asked, &out.mesh, why);
                if (c.solid.empty()) {
                    EXPECT_FALSE(made);
                    EXPECT_NE(why.find("turned inside out"), std::string::npos) << why;
                    continue;
                }
                ASSERT_TRUE(made) << why;
                expectSolidOf(c, op, out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
            }
}

// The boolean command makes each model's operand solid first: the same answers, the refusals
// naming the model.
TEST(NestedShells, BooleanCommandAnswersForTheSolidOrRefusesTheModel) {
    TempDir dir;
    corkErrorLogResetForTest();
    setCorkErrorLogFolder(dir.path());
    for (const NestingCase& c : kNestingCases)
        for (int op = 0; op < 4; ++op)
            for (const Position& at : kPositions) {
                SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(op) + ", shells " + at.name);
                programRandReseed(7);
                MeshPool pool;
                PLXRmesh shells = plxrOf(shellsMesh(c.shells, allShells(c)));
                shells.name = "shells";
                std::vector<SceneModel> models{meshModel(pool, shells), meshModel(pool, plxrOf(shellMesh(c.other)))};
                if (at.second) std::swap(models[0], models[1]);
                const size_t before = pool.meshes.size();
                testing::internal::CaptureStdout();
                const bool made = booleanCombineModels(models, pool, at.second ? swappedOperation(op) : op, 0xff808080u);
                testing::internal::GetCapturedStdout();
                if (c.solid.empty()) {
                    EXPECT_FALSE(made);
                    EXPECT_EQ(booleanRefusedModel(), "shells");
                    EXPECT_NE(booleanFailureReason().find("turned inside out"), std::string::npos) << booleanFailureReason();
                    continue;
                }
                if (!made) {
                    EXPECT_EQ(booleanFailureReason(), "");
                    expectSolidOf(c, op, nullptr, nullptr, 0);
                    continue;
                }
                ASSERT_EQ(pool.meshes.size(), before + 1);
                FlatMesh answer = weldedFlat(pool.meshes.back());
                expectSolidOf(c, op, answer.verts.data(), answer.tris.data(), answer.triangleCount());
            }
    corkErrorLogResetForTest();
}

}  // namespace nested_shells

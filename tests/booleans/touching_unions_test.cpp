// Operands of overlapping shells two of which meet at a corner or along an edge alone: their union
// on the way touches itself there, which CGAL's corefinement cannot take as an operand (it crashed
// on it). Blocks and cylinders on a half-unit grid, as drawn by the overlapping shells test.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "formats/stl/stl_file.h"
#include "run_process.h"
#include "shapes.h"
#include "temp_xdg.h"
#include "tiny_crossings.h"

// A namespace of its own: the unity build puts other tests' helpers beside these.
namespace touching_unions {

// A block from lo to hi or a cylinder (radius, height, segments) along y, then turned a quarter
// turn (the image of axis k is axis perm[k], times sign[k]) and moved; or a block turned by the
// angles of turnOf.
struct Shape {
    char kind;  // 'b' block, 'c' cylinder, 't' turned block
    float p[6];
    int perm[3], sign[3];
    float move[3];
    double angles[3];
};

FlatMesh shapeMesh(const Shape& s) {
    if (s.kind == 't') return turnedBox(turnOf(s.angles[0], s.angles[1], s.angles[2]), s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]);
    FlatMesh m = s.kind == 'c' ? cylinderMesh(s.p[0], s.p[1], int(s.p[2])) : boxMesh(s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]);
    for (size_t i = 0; i < m.verts.size(); i += 3) {
        const float q[3] = {m.verts[i], m.verts[i + 1], m.verts[i + 2]};
        for (int k = 0; k < 3; ++k) m.verts[i + k] = float(s.sign[k]) * q[s.perm[k]] + s.move[k];
    }
    return m;
}

struct Case {
    const char* name;
    std::vector<Shape> parts;
    Shape other;
};

// Each draw's parts, the first two (or a later pair) meeting at a corner or along an edge alone.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"28",
         {{'b', {-1, -1, -1, 1, 1, 3}, {1, 0, 2}, {1, -1, 1}, {0, -0.5f, -0.5f}, {}},
          {'t', {-2, -2, 0, 2, 2, 4}, {}, {}, {}, {2.8701009824460906, 0.86608094591945495, 1.737654182096839}},
          {'c', {1.5f, 2, 4}, {0, 2, 1}, {1, -1, 1}, {-1, 1, 1}, {}},
          {'c', {1, 2, 8}, {0, 1, 2}, {1, -1, -1}, {1, 0.5f, 1}, {}}},
         {'b', {-2, -2, 1, 2, 2, 5}, {2, 0, 1}, {-1, -1, 1}, {-0.5f, 0.5f, -0.5f}, {}}},
        {"62",
         {{'b', {-1, 0, -2, 1, 4, 0}, {2, 0, 1}, {1, -1, -1}, {-1, 0.5f, 0}, {}},
          {'b', {-1, -2, -2, 3, 0, 2}, {2, 1, 0}, {1, -1, 1}, {1, -0.5f, 1}, {}},
          {'b', {-1, 1, -2, 3, 5, 2}, {1, 0, 2}, {1, 1, -1}, {0.5f, -1, -0.5f}, {}},
          {'t', {0, -2, -1, 2, 0, 3}, {}, {}, {}, {0.54845983768284556, 4.3550797610603498, 2.0489963586578033}}},
         {'b', {-2, -1, -2, 2, 3, 2}, {0, 1, 2}, {1, -1, -1}, {0, 0.5f, -1}, {}}},
        {"73",
         {{'b', {1, -1, -2, 3, 3, 0}, {2, 1, 0}, {1, -1, 1}, {1, -1, 0.5f}, {}},
          {'c', {1, 2, 4}, {1, 2, 0}, {1, 1, 1}, {1, -0.5f, 0.5f}, {}},
          {'c', {2, 2, 6}, {1, 2, 0}, {1, -1, -1}, {1, 0.5f, -1}, {}},
          {'b', {-2, 1, 1, 2, 5, 5}, {0, 1, 2}, {-1, -1, 1}, {1, 0.5f, -0.5f}, {}}},
         {'t', {-1, -2, -2, 1, 0, 0}, {}, {}, {}, {5.9232670130747991, 3.3050264277867973, 4.073989061899856}}},
        {"98",
         {{'c', {1.5f, 2, 6}, {1, 2, 0}, {1, 1, 1}, {-0.5f, -0.5f, 1}, {}},
          {'b', {1, 0, -2, 5, 4, 2}, {2, 0, 1}, {1, -1, -1}, {0, 1, 1}, {}},
          {'b', {1, -1, 1, 3, 3, 5}, {0, 1, 2}, {1, -1, -1}, {-1, 1, 0}, {}},
          {'b', {0, -1, 0, 2, 1, 4}, {1, 2, 0}, {1, 1, 1}, {-1, 0, -1}, {}}},
         {'b', {0, 1, -2, 2, 5, 2}, {2, 0, 1}, {1, -1, -1}, {-0.5f, 0.5f, 0}, {}}},
        {"123",
         {{'b', {-2, -2, 1, 0, 0, 3}, {1, 0, 2}, {1, 1, -1}, {0.5f, 0.5f, -1}, {}},
          {'c', {1, 4, 4}, {1, 0, 2}, {1, 1, -1}, {-1, 0.5f, -1}, {}},
          {'c', {1.5f, 2, 6}, {2, 0, 1}, {-1, -1, 1}, {0, -0.5f, 1}, {}},
          {'b', {-2, 0, 1, 0, 2, 5}, {2, 1, 0}, {1, -1, 1}, {-0.5f, 0.5f, -1}, {}}},
         {'b', {-2, -1, -1, 2, 3, 1}, {0, 2, 1}, {-1, 1, 1}, {-0.5f, 0, 1}, {}}},
        {"173",
         {{'c', {1.5f, 2, 8}, {2, 0, 1}, {1, 1, 1}, {0.5f, 0.5f, 0}, {}},
          {'b', {-2, -2, 1, 2, 2, 5}, {1, 2, 0}, {1, 1, 1}, {0.5f, 1, -1}, {}},
          {'b', {-2, 1, -2, 0, 3, 2}, {2, 0, 1}, {-1, -1, 1}, {-1, 0, -1}, {}}},
         {'b', {-1, 1, -2, 1, 3, 0}, {2, 1, 0}, {-1, -1, -1}, {-0.5f, 0.5f, -0.5f}, {}}},
        {"175",
         {{'b', {-2, 1, -2, 2, 3, 0}, {0, 1, 2}, {-1, -1, 1}, {0.5f, 0, 1}, {}},
          {'c', {2, 2, 16}, {2, 0, 1}, {-1, -1, 1}, {1, -0.5f, -1}, {}},
          {'c', {1.5f, 4, 6}, {1, 0, 2}, {1, 1, -1}, {0, -1, -1}, {}},
          {'b', {-1, 0, -2, 1, 4, 2}, {0, 1, 2}, {-1, 1, -1}, {-0.5f, 0.5f, -0.5f}, {}}},
         {'b', {0, -2, -2, 4, 0, 2}, {0, 1, 2}, {1, 1, 1}, {0, -1, 0}, {}}},
    };
    return all;
}

const char* const kOps[] = {"union", "diff", "rdiff", "inter"};

// The answer is closed and consistently oriented (each side walked once each way) and does not
// cross itself (CGAL's pairs, or the exact pairwise check where CGAL's mesh cannot hold it).
void expectSound(const CorkTriMesh& answer) {
    EXPECT_TRUE(measureShape(answer.vertices, answer.triangles, answer.n_triangles).closed);
    const long crossings = cgalSelfIntersectingPairs(answer);
    if (crossings < 0) EXPECT_FALSE(mayCrossItself(answer));
    else EXPECT_EQ(crossings, 0);
}

// The operand stored as one surface of all the parts, through booltool (the program's boolean
// command in a process of its own): never a crash; an answer, sound and of the volume CGAL gives
// for the union of the parts combined with the other operand, where CGAL gives one, or the operand
// refused by name (where the surface as stored meets itself along an edge).
TEST(ShellsWhoseUnionTouchesItself, AreCombinedByBooltoolWithoutACrash) {
    TempXdg xdg;
    TempDir dir;
    const std::string tool = std::string(KVQ_BINARY_DIR) + "/tools/booltool";
    for (const Case& c : cases()) {
        std::vector<FlatMesh> parts;
        for (const Shape& s : c.parts) parts.push_back(shapeMesh(s));
        FlatMesh operand = parts[0], other = shapeMesh(c.other);
        for (size_t i = 1; i < parts.size(); ++i) operand = joined(operand, parts[i]);
        writeFlatMeshStl(dir.file("parts.stl"), operand);
        writeFlatMeshStl(dir.file("other.stl"), other);
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : parts) views.push_back(p.view());
        for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(std::string(c.name) + " " + kOps[op]);
            const std::string out = dir.file("out.stl");
            std::remove(out.c_str());
            const ProcessResult r = runProcess({tool, "--op", kOps[op], dir.file("parts.stl"), dir.file("other.stl"), "-o", out});
            ASSERT_FALSE(r.timedOut);
            if (r.exitStatus == 1) {
                EXPECT_NE(r.err.find("booltool: the boolean failed: parts.stl is not a solid: "), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
            std::vector<PLXRmesh> meshes;
            Box3 bounds;
            ASSERT_EQ(stl::readStlFile(out, meshes, 0xffffffffu, bounds), stl::kStlOk);
            ASSERT_FALSE(meshes.empty());
            FlatMesh answer = weldedFlat(meshes[0]);
            expectSound(answer.view());
            const CgalAnswer cgal = cgalBooleanOfUnitedParts(views, other.view(), op);
            if (cgal.ok) EXPECT_NEAR(measureShape(answer).volume, cgal.volume, 1e-6 * std::max(1.0, cgal.volume));
        }
    }
}

// The unions on the way, as the command makes them (the first two parts, then the others), handed
// straight to the exact routes: each answers soundly with the volume of the union of all the parts
// (CGAL's, where it gives one) or refuses the union touching itself as an operand; never a crash.
// All the parts corefined at once always answer.
TEST(ShellsWhoseUnionTouchesItself, AreRefusedAsOperandsOfTheCorefinementOrUnitedSoundly) {
    const Shape far = {'b', {20, 20, 20, 21, 21, 21}, {0, 1, 2}, {1, 1, 1}, {0, 0, 0}, {}};
    FlatMesh away = shapeMesh(far);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<FlatMesh> parts;
        for (const Shape& s : c.parts) parts.push_back(shapeMesh(s));
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : parts) views.push_back(p.view());
        const CgalAnswer cgal = cgalBooleanOfUnitedParts(views, away.view(), 1);
        CorkResult first, rest;
        exactBoolean(kBooleanUnion, views[0], views[1], &first.mesh);
        if (views.size() == 4) exactBoolean(kBooleanUnion, views[2], views[3], &rest.mesh);
        const CorkTriMesh second = views.size() == 4 ? rest.mesh : views[2];
        for (const bool driver : {false, true}) {
            SCOPED_TRACE(driver ? "exactBoolean" : "corefineExactly");
            CorkResult united;
            std::string why;
            bool made = false;
            try {
                if (driver) exactBoolean(kBooleanUnion, first.mesh, second, &united.mesh);
                else made = corefineExactly(first.mesh, second, kBooleanUnion, &united.mesh, why);
                made = made || driver;
            } catch (const std::runtime_error& e) {
                why = e.what();
            }
            if (!made) {
                EXPECT_TRUE(surfaceTouchesItself(first.mesh) || surfaceTouchesItself(second));
                EXPECT_EQ(why, kOperandTouchesItself);
                continue;
            }
            expectSound(united.mesh);
            if (cgal.ok) EXPECT_NEAR(measureShape(united.mesh.vertices, united.mesh.triangles, united.mesh.n_triangles).volume,
                                     cgal.volume, 1e-6 * std::max(1.0, cgal.volume));
        }
        CorkResult all;
        std::string why;
        ASSERT_TRUE(combineManyExactly(views, std::vector<char>(views.size(), 1), kBooleanUnion, &all.mesh, why)) << why;
        expectSound(all.mesh);
        if (cgal.ok)
            EXPECT_NEAR(measureShape(all.mesh.vertices, all.mesh.triangles, all.mesh.n_triangles).volume, cgal.volume,
                        1e-6 * std::max(1.0, cgal.volume));
    }
}

// Which surfaces the corefinement refuses as touching themselves: shells sharing a corner or a
// side (welded, as the command's operands are), not shells apart, overlapping or one inside
// another, nor one shell. Through corefineExactly, with a block far from all of them.
TEST(ShellsWhoseUnionTouchesItself, AreTheSurfacesSharingACornerOrASide) {
    const struct {
        const char* name;
        float lo[3], hi[3];  // the second block beside the unit cube at the origin
        bool touches;
    } kinds[] = {
        {"sharing a corner", {1, 1, 1}, {2, 2, 2}, true},
        {"sharing a side", {1, 1, 0}, {2, 2, 1}, true},
        {"apart", {2, 2, 2}, {3, 3, 3}, false},
        {"overlapping", {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, false},
        {"inside", {0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}, false},
    };
    FlatMesh far = boxMesh(10, 10, 10, 11, 11, 11);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Welded as the command welds its operands: shared corners are one corner.
        OwnedCorkMesh surface = buildBooleanOperand([&] {
            const FlatMesh two = joined(boxMesh(0, 0, 0, 1, 1, 1), boxMesh(k.lo[0], k.lo[1], k.lo[2], k.hi[0], k.hi[1], k.hi[2]));
            std::vector<float> soup;
            for (uint32_t c : two.tris) soup.insert(soup.end(), &two.verts[3 * size_t(c)], &two.verts[3 * size_t(c)] + 3);
            return soup;
        }());
        EXPECT_EQ(surfaceTouchesItself(surface.get()), k.touches);
        EXPECT_FALSE(surfaceTouchesItself(far.view()));
        CorkResult out;
        std::string why;
        const bool made = corefineExactly(surface.get(), far.view(), kBooleanUnion, &out.mesh, why);
        EXPECT_EQ(made, !k.touches) << why;
        if (!made) EXPECT_EQ(why, kOperandTouchesItself);
    }
}

}  // namespace touching_unions

// Operands stored as one surface of several overlapping closed shells (blocks and cylinders on a
// grid, so that faces, edges and the diagonals of faces meet), combined by booltool, which runs
// the program's boolean command in a process of its own: a crash there fails the case.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "formats/stl/stl_file.h"
#include "run_process.h"
#include "shapes.h"
#include "temp_xdg.h"
#include "tiny_crossings.h"

// A namespace of its own: the unity build puts other tests' helpers beside these.
namespace overlapping_shells {

const std::string kShellsTool = std::string(KVQ_BINARY_DIR) + "/tools/booltool";

// A quarter turn that mirrors nothing (the images of the axes are axes), then a move on a
// half-unit grid: corners on the grid stay on it.
FlatMesh quarterTurnedOnGrid(FlatMesh m, std::mt19937& rng) {
    int perm[3] = {0, 1, 2};
    std::shuffle(perm, perm + 3, rng);
    int sign[3];
    for (int& s : sign) s = rng() % 2 ? -1 : 1;
    const int parity = (perm[0] > perm[1]) + (perm[0] > perm[2]) + (perm[1] > perm[2]);
    if ((parity % 2 == 1) != (sign[0] * sign[1] * sign[2] < 0)) sign[0] = -sign[0];
    float move[3];
    for (float& t : move) t = float(int(rng() % 5) - 2) * 0.5f;
    for (size_t i = 0; i < m.verts.size(); i += 3) {
        const float p[3] = {m.verts[i], m.verts[i + 1], m.verts[i + 2]};
        for (int k = 0; k < 3; ++k) m.verts[i + k] = float(sign[k]) * p[perm[k]] + move[k];
    }
    return m;
}

// One closed shell near the origin: a block of even sides on the unit grid (its faces' diagonals
// pass through grid points), quarter-turned or, now and then, turned at random; or a cylinder of
// few segments, quarter-turned.
FlatMesh randomGridShell(std::mt19937& rng) {
    const int kind = int(rng() % 5);
    if (kind == 4) {
        const float radius = 1.f + 0.5f * float(rng() % 3), height = 2.f * float(1 + rng() % 2);
        const int segments[] = {4, 6, 8, 16};
        return quarterTurnedOnGrid(cylinderMesh(radius, height, segments[rng() % 4]), rng);
    }
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = float(int(rng() % 4) - 2);
        hi[k] = lo[k] + 2.f * float(1 + rng() % 2);
    }
    if (kind == 3) return turnedBox(randomTurn(rng), lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    return quarterTurnedOnGrid(boxMesh(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]), rng);
}

// Two to four shells near the origin stored as one surface, and the operand they are combined with.
struct ShellsCase {
    std::vector<FlatMesh> parts;
    FlatMesh other;
    FlatMesh operand() const {
        FlatMesh m = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) m = joined(m, parts[i]);
        return m;
    }
};

ShellsCase randomShellsCase(std::mt19937& rng) {
    ShellsCase c;
    c.parts.resize(2 + rng() % 3);
    for (FlatMesh& p : c.parts) p = randomGridShell(rng);
    c.other = randomGridShell(rng);
    return c;
}

// A draw of the seeded test of booltool below: the case, and the operation tried after the union.
struct ShellsDraw {
    ShellsCase c;
    int op = 0;
};
ShellsDraw nextShellsDraw(std::mt19937& rng) {
    ShellsDraw d;
    d.c = randomShellsCase(rng);
    d.op = 1 + int(rng() % 3);
    return d;
}
std::mt19937 shellsDrawSeed(int seed) { return std::mt19937(2711 + seed); }

// What booltool made of the case's operand (named name) and the other operand, op as its
// --op: refused with a reason (naming the operand, or not), an empty answer, or an answer that
// is closed, consistently oriented and clear of crossing itself (which it checks), in answer.
struct Outcome {
    bool ran = false, refusedByName = false, refused = false, empty = false;
    FlatMesh answer;
    std::string err;
};

Outcome combineByBooltool(const TempDir& dir, const std::string& name, const ShellsCase& c, const char* op) {
    Outcome o;
    writeFlatMeshStl(dir.file(name), c.operand());
    writeFlatMeshStl(dir.file("other.stl"), c.other);
    const std::string out = dir.file("out.stl");
    std::remove(out.c_str());
    const ProcessResult r = runProcess({kShellsTool, "--op", op, dir.file(name), dir.file("other.stl"), "-o", out});
    if (r.timedOut || (r.exitStatus != 0 && r.exitStatus != 1)) {
        ADD_FAILURE() << "exit status " << r.exitStatus << "\n" << r.out << r.err;
        return o;
    }
    o.ran = true;
    o.err = r.err;
    if (r.exitStatus == 1) {
        o.refusedByName = r.err.find("booltool: the boolean failed: " + name + " is not a solid") != std::string::npos;
        o.empty = r.err.find("booltool: the result is empty") != std::string::npos;
        o.refused = r.err.find("booltool: the boolean failed: ") != std::string::npos;
        EXPECT_TRUE(o.refused || o.empty) << r.err;
        return o;
    }
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    EXPECT_EQ(stl::readStlFile(out, meshes, 0xffffffffu, bounds), stl::kStlOk);
    if (meshes.empty()) return o;
    o.answer = weldedFlat(meshes[0]);
    EXPECT_TRUE(measureShape(o.answer).closed);
    EXPECT_FALSE(answerCrossesItself(o.answer.view()));
    return o;
}

const char* const kShellOps[] = {"union", "diff", "rdiff", "inter"};

// Seeded operands of overlapping shells, each combined with a block or a cylinder on the grid:
// every answer is of the volume CGAL gives for the union of the parts combined with the other
// operand (or empty where CGAL's is); an operand may instead be refused by name.
// Each seed is a test of its own, so that each holds few runs of the tool.
class OverlappingShells : public ::testing::TestWithParam<int> {};

TEST_P(OverlappingShells, BooltoolUnitesTheShellsOrRefusesTheOperandByName) {
    TempXdg xdg;
    TempDir dir;
    std::mt19937 rng = shellsDrawSeed(GetParam());
    int compared = 0, refused = 0;
    for (int round = 0; round < 6; ++round) {
        ShellsDraw draw = nextShellsDraw(rng);
        ShellsCase& c = draw.c;
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : c.parts) views.push_back(p.view());
        // The union, and one of the others: the operand is made solid before either.
        for (const int op : {0, draw.op}) {
            SCOPED_TRACE("round " + std::to_string(round) + " " + kShellOps[op]);
            const Outcome o = combineByBooltool(dir, "parts" + std::to_string(round) + ".stl", c, kShellOps[op]);
            if (!o.ran) continue;
            refused += o.refusedByName ? 1 : 0;
            if (o.refusedByName) continue;
            CgalAnswer cgal = cgalBooleanOfUnitedParts(views, c.other.view(), op);
            // Where CGAL's union of the parts touches itself along an edge, the parts (blocks and
            // prisms, all convex) tell the volume through their common parts.
            if (!cgal.ok) cgal = cgalBooleanOfConvexParts(views, c.other.view(), op);
            if (!cgal.ok) continue;
            ++compared;
            // Empty where CGAL's exact answer is a sliver of no volume at float precision
            // (operands touching within a rounding, as the cylinders' corners at cos 90° do).
            EXPECT_NEAR(o.empty ? 0 : measureShape(o.answer).volume, cgal.volume, 1e-6 * std::max(1.0, cgal.volume));
        }
    }
    // Most operands are answered, and compared with CGAL.
    EXPECT_GT(compared, 3 * refused);
    EXPECT_GE(compared, 6);
}

// Draws of the test above whose parts, united, meet along an edge (blocks sharing an edge, a
// prism's edge on a block's face): no operand CGAL's corefinement takes, but a solid all the same.
// Its union and the draw's other operation with the other operand are answered, through booltool
// and through the scene's command: closed, consistently oriented, clear of crossing itself and of
// the volume CGAL gives through the common parts of the convex parts. In seed 10's sixth draw a
// prism's edge lies a few 1e-16 off a block's face (cos 90°): zeroed once rounded, two corners of
// the answer lay on one point apart, and their triangles crossed there. In seed 199's second draw
// the other operand lies within the parts: its difference is empty, which booltool must say.
const struct {
    int seed, round;
} kPartsMeetingAlongAnEdge[] = {{10, 5}, {26, 0}, {39, 1}, {62, 0}, {121, 3}, {157, 0}, {199, 1}, {201, 1}, {263, 0}};

TEST(PartsMeetingAlongAnEdge, AreCombinedAllAtOnce) {
    TempXdg xdg;
    TempDir dir;
    for (const auto& d : kPartsMeetingAlongAnEdge) {
        std::mt19937 rng = shellsDrawSeed(d.seed);
        ShellsDraw draw;
        for (int round = 0; round <= d.round; ++round) draw = nextShellsDraw(rng);
        ShellsCase& c = draw.c;
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : c.parts) views.push_back(p.view());
        // CGAL cannot unite the parts into an operand: they meet along an edge.
        ASSERT_FALSE(cgalBooleanOfUnitedParts(views, c.other.view(), 0).ok) << d.seed;
        for (const int op : {0, draw.op}) {
            SCOPED_TRACE("seed " + std::to_string(d.seed) + " round " + std::to_string(d.round) + " " + kShellOps[op]);
            const CgalAnswer cgal = cgalBooleanOfConvexParts(views, c.other.view(), op);
            ASSERT_TRUE(cgal.ok);
            const double tolerance = 1e-6 * std::max(1.0, cgal.volume);
            // Straight to the route that combines all at once, the parts as operands of their own.
            std::vector<CorkTriMesh> many = views;
            many.push_back(c.other.view());
            std::vector<char> first(views.size(), 1);
            first.push_back(0);
            CorkTriMesh out{};
            std::string why;
            EXPECT_TRUE(combineManyExactly(many, first, op, &out, why, std::vector<char>(many.size(), 1))) << why;
            const ShapeMeasure exact = measureShape(out.vertices, out.triangles, out.n_triangles);
            EXPECT_TRUE(out.n_triangles == 0 || exact.closed);
            EXPECT_FALSE(out.n_triangles > 0 && answerCrossesItself(out));
            EXPECT_NEAR(exact.volume, cgal.volume, tolerance);
            freeCorkTriMesh(&out);
            const Outcome o = combineByBooltool(dir, "edge.stl", c, kShellOps[op]);
            if (o.ran) {
                EXPECT_FALSE(o.refused) << o.err;
                if (!o.refused) EXPECT_NEAR(o.empty ? 0 : measureShape(o.answer).volume, cgal.volume, tolerance);
            }
            programRandReseed(7);
            MeshPool pool;
            PLXRmesh operand = plxrOf(c.operand());
            operand.name = "parts";
            const std::vector<SceneModel> models{meshModel(pool, operand), meshModel(pool, plxrOf(c.other))};
            testing::internal::CaptureStdout();
            const bool made = booleanCombineModels(models, pool, BooleanOp(op), 0xff808080u);
            testing::internal::GetCapturedStdout();
            if (!made) {
                // Only an empty answer makes nothing without a reason.
                EXPECT_EQ(booleanFailureReason(), "");
                EXPECT_NEAR(cgal.volume, 0, tolerance);
                continue;
            }
            FlatMesh answer = weldedFlat(pool.meshes.back());
            const ShapeMeasure shape = measureShape(answer);
            EXPECT_TRUE(shape.closed);
            EXPECT_FALSE(answerCrossesItself(answer.view()));
            EXPECT_NEAR(shape.volume, cgal.volume, tolerance);
        }
    }
}

// CGAL's volume of the union of the case's parts, the last a hollow (facing in) inside the first,
// with its other operand, where the parts meet along an edge: all are convex, and the union is
// that of the solid parts and the other operand less what of the hollow lies in neither the other
// parts nor the other operand.
CgalAnswer cgalUnionWithAHollow(ShellsCase& c) {
    FlatMesh cavity = c.parts.back();
    for (size_t i = 0; i < cavity.tris.size(); i += 3) std::swap(cavity.tris[i + 1], cavity.tris[i + 2]);
    std::vector<CorkTriMesh> solids, around;
    for (size_t i = 0; i + 1 < c.parts.size(); ++i) solids.push_back(c.parts[i].view());
    around.assign(solids.begin() + 1, solids.end());
    around.push_back(c.other.view());
    CgalAnswer all = cgalBooleanOfConvexParts(solids, c.other.view(), 0);
    const CgalAnswer filled = cgalBooleanOfConvexParts(around, cavity.view(), 3);
    all.ok = all.ok && filled.ok;
    all.volume -= measureShape(cavity).volume - filled.volume;
    return all;
}

// The same operands with one shell turned inside out, which is no union of parts, or with a small
// hollow (a block inside out) inside the first shell, which makes that shell a part with a hollow:
// never a crash (CGAL's union of the surface's own parts crashed where crossing faces lie flush),
// a refusal with its reason or a sound answer, and where there is a hollow, of CGAL's volume for
// the union of the parts (the first with its hollow).
TEST_P(OverlappingShells, ShellsTurnedInsideOutNeverCrashAndHollowsAreKept) {
    TempXdg xdg;
    TempDir dir;
    std::mt19937 rng(4409 + GetParam());
    int compared = 0;
    for (int round = 0; round < 8; ++round) {
        ShellsCase c = randomShellsCase(rng);
        const bool hollow = round % 2 == 1;
        size_t flipped = rng() % c.parts.size();
        if (hollow) {
            const FlatMesh& first = c.parts[0];
            double mid[3] = {0, 0, 0};
            for (size_t i = 0; i < first.verts.size(); ++i) mid[i % 3] += first.verts[i] / double(first.verts.size() / 3);
            const float x = float(mid[0]), y = float(mid[1]), z = float(mid[2]);
            c.parts.push_back(boxMesh(x - 0.1f, y - 0.1f, z - 0.1f, x + 0.1f, y + 0.1f, z + 0.1f));
            flipped = c.parts.size() - 1;
        }
        std::vector<uint32_t>& tris = c.parts[flipped].tris;
        for (size_t i = 0; i < tris.size(); i += 3) std::swap(tris[i + 1], tris[i + 2]);
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "turned" + std::to_string(round) + ".stl";
        const Outcome o = combineByBooltool(dir, name, c, "union");
        if (!hollow || !o.ran || o.refused) continue;
        std::vector<FlatMesh> parts(c.parts.begin() + 1, c.parts.end() - 1);
        const FlatMesh& cavity = c.parts.back();
        parts.insert(parts.begin(), joined(c.parts[0], cavity));
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : parts) views.push_back(p.view());
        CgalAnswer cgal = cgalBooleanOfUnitedParts(views, c.other.view(), 0);
        if (!cgal.ok) cgal = cgalUnionWithAHollow(c);
        if (!cgal.ok) continue;
        ++compared;
        EXPECT_NEAR(measureShape(o.answer).volume, cgal.volume, 1e-6 * std::max(1.0, cgal.volume));
    }
    EXPECT_GE(compared, 2);
}

// The volume of (the union of the solids) op other, from CGAL: its answer of op, or where CGAL
// cannot build that (its shells touch along an edge, as blocks on the grid do), from the first
// other operation it builds, through the volume common to both. False where it builds none.
bool cgalVolumeOfUnitedSolids(const std::vector<CorkTriMesh>& solids, const CorkTriMesh& other, int op, double& volume) {
    const CgalAnswer direct = cgalBooleanOfUnitedParts(solids, other, op);
    if (direct.ok) {
        volume = direct.volume;
        return true;
    }
    // The union's own volume: the solids less a block far from them.
    FlatMesh far = boxMesh(1000, 1000, 1000, 1001, 1001, 1001);
    const CgalAnswer united = cgalBooleanOfUnitedParts(solids, far.view(), 1);
    if (!united.ok) return false;
    const double b = measureShape(other.vertices, other.triangles, other.n_triangles).volume;
    for (int k = 0; k < 4; ++k) {
        const CgalAnswer answer = k == op ? direct : cgalBooleanOfUnitedParts(solids, other, k);
        if (!answer.ok) continue;
        volume = volumeFromCommon(op, united.volume, b, commonVolumeFrom(k, united.volume, b, answer.volume));
        return true;
    }
    return false;
}

// Operands of shells clear of each other (blocks one inside another or apart), some turned
// inside out: each kind is answered as CGAL answers for the union of its solids (groups of shells,
// a shell with the hollows in it) or refused, by the model's name where one of its shells is
// inside out in no shell facing out, as an operand inside out where the whole surface is.
// Moved and quarter-turned on the grid, combined with a block or a cylinder on the grid.
TEST_P(OverlappingShells, ShellsApartAreKeptAsSolidsWithHollowsOrRefused) {
    struct Shell {
        float lo, hi;  // a cube from (lo, lo, lo) to (hi, hi, hi), or beside the first: moved along x
        bool beside, inward;
    };
    enum Expect { kAnswer, kRefusedByName, kWholeInsideOut };
    struct Kind {
        const char* name;
        std::vector<Shell> shells;
        Expect expect;
        std::vector<std::vector<size_t>> solids;  // for an answer: CGAL's parts, shells joined
    };
    const Kind kinds[] = {
        {"apart", {{0, 2, false, false}, {0, 2, true, false}}, kAnswer, {{0}, {1}}},
        {"hollow", {{0, 4, false, false}, {1, 2, false, true}}, kAnswer, {{0, 1}}},
        {"island in a hollow", {{0, 6, false, false}, {1, 5, false, true}, {2, 4, false, false}}, kAnswer, {{0, 1}, {2}}},
        {"block in a block", {{0, 4, false, false}, {1, 2, false, false}}, kAnswer, {{0}, {1}}},
        {"hollow in a block in a block", {{0, 6, false, false}, {1, 5, false, false}, {2, 4, false, true}}, kAnswer, {{0}, {1, 2}}},
        {"inside out alone", {{0, 2, false, false}, {0, 2, true, true}}, kRefusedByName, {}},
        {"hollow in a hollow", {{0, 6, false, false}, {1, 5, false, true}, {2, 4, false, true}}, kRefusedByName, {}},
        {"inside out around a block", {{0, 4, false, true}, {1, 2, false, false}}, kRefusedByName, {}},
        {"all inside out", {{0, 2, false, true}, {0, 2, true, true}}, kWholeInsideOut, {}},
    };
    TempXdg xdg;
    TempDir dir;
    std::mt19937 rng(6151 + GetParam());
    for (const Kind& kind : kinds) {
        const float scale = 0.5f * float(1 + rng() % 3), move = -0.5f * float(rng() % 7);
        const std::mt19937 turn = rng;
        rng.discard(8);
        auto placed = [&](size_t i) {
            const Shell& s = kind.shells[i];
            const float x = s.beside ? 3.f : 0.f, lo = s.lo * scale + move, hi = s.hi * scale + move;
            FlatMesh m = boxMesh(lo + x * scale, lo, lo, hi + x * scale, hi, hi);
            if (s.inward)
                for (size_t t = 0; t < m.tris.size(); t += 3) std::swap(m.tris[t + 1], m.tris[t + 2]);
            std::mt19937 same = turn;
            return quarterTurnedOnGrid(m, same);
        };
        ShellsCase c;
        for (size_t i = 0; i < kind.shells.size(); ++i) c.parts.push_back(placed(i));
        c.other = randomGridShell(rng);
        std::vector<FlatMesh> solids;
        for (const std::vector<size_t>& group : kind.solids) {
            solids.push_back(placed(group[0]));
            for (size_t k = 1; k < group.size(); ++k) solids.back() = joined(solids.back(), placed(group[k]));
        }
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : solids) views.push_back(p.view());
        for (const int op : {0, 1 + int(rng() % 3)}) {
            SCOPED_TRACE(std::string(kind.name) + " " + kShellOps[op]);
            const std::string name = "apart.stl";
            const Outcome o = combineByBooltool(dir, name, c, kShellOps[op]);
            if (!o.ran) continue;
            if (kind.expect == kRefusedByName) {
                EXPECT_NE(o.err.find("booltool: the boolean failed: " + name +
                                     " is not a solid: a part of its surface is turned inside out"),
                          std::string::npos)
                    << o.err;
                continue;
            }
            if (kind.expect == kWholeInsideOut) {
                EXPECT_NE(o.err.find("booltool: the boolean failed: " + name + " is not a solid: it is turned inside out"),
                          std::string::npos)
                    << o.err;
                continue;
            }
            EXPECT_FALSE(o.refused) << o.err;
            double expected = 0;
            ASSERT_TRUE(cgalVolumeOfUnitedSolids(views, c.other.view(), op, expected));
            EXPECT_NEAR(o.empty ? 0 : measureShape(o.answer).volume, expected, 1e-6 * std::max(1.0, expected));
        }
    }
}

// A block from lo to hi, each face split along the diagonal from its first corner or, where its
// bit is set in flips, along the other one (faces: z low, z high, y low, x high, y high, x low).
FlatMesh blockSplit(const float lo[3], const float hi[3], unsigned flips) {
    const uint32_t quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    FlatMesh m;
    for (int k = 0; k < 8; ++k)
        m.addVert((k == 1 || k == 2 || k == 5 || k == 6) ? hi[0] : lo[0], (k == 2 || k == 3 || k == 6 || k == 7) ? hi[1] : lo[1],
                  k >= 4 ? hi[2] : lo[2]);
    for (int f = 0; f < 6; ++f) {
        const uint32_t* q = quads[f];
        if (flips >> f & 1) m.addTri(q[0], q[1], q[3]), m.addTri(q[1], q[2], q[3]);
        else m.addTri(q[0], q[1], q[2]), m.addTri(q[0], q[2], q[3]);
    }
    return m;
}

// A prism over the triangle (x, y) turning counter-clockwise, from z = 0 to z = 2; side i (from
// corner i to the next) split along the other diagonal where its bit is set in flips.
FlatMesh prismSplit(const float (&base)[3][2], unsigned flips) {
    FlatMesh m;
    for (float z : {0.f, 2.f})
        for (const auto& p : base) m.addVert(p[0], p[1], z);
    m.addTri(0, 2, 1);
    m.addTri(3, 4, 5);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t j = (i + 1) % 3;
        if (flips >> i & 1) m.addTri(i, j, 3 + i), m.addTri(j, 3 + j, 3 + i);
        else m.addTri(i, j, 3 + j), m.addTri(i, 3 + j, 3 + i);
    }
    return m;
}

// The mesh turned in doubles and rounded once: corners that shells share stay shared.
FlatMesh turnedWhole(const FlatMesh& m, const Turn& r) {
    FlatMesh turned = m;
    turned.verts.clear();
    for (size_t i = 0; i < m.verts.size(); i += 3) addTurned(turned, r, m.verts[i], m.verts[i + 1], m.verts[i + 2]);
    return turned;
}

// Closed shells of one operand touching face to face (parts exported side by side): where the
// touching faces have the same triangles, each appears twice, once each way, and each side of
// the face has four triangles; elsewhere the faces are split differently or overlap in part.
// Quarter-turned and moved on the grid, or also turned at random, combined with a block or a
// cylinder on the grid by each operation: the answer is never refused; it is closed, consistently
// oriented, clear of crossing itself and of the volume CGAL gives for the union of the parts
// combined with the other operand (where CGAL can unite them).
TEST_P(OverlappingShells, ShellsTouchingFaceToFaceAreUnited) {
    const float o[3] = {0, 0, 0}, two[3] = {2, 2, 2}, x2[3] = {2, 0, 0}, x4[3] = {4, 2, 2}, x6[3] = {6, 2, 2};
    const float smallLo[3] = {2, 0.5f, 0.5f}, smallHi[3] = {3, 1.5f, 1.5f};
    const float edgeLo[3] = {2, 0, 0}, edgeHi[3] = {3, 1, 2}, x4lo[3] = {4, 0, 0};
    const float first[3][2] = {{0, 0}, {2, 0}, {0, 2}}, second[3][2] = {{2, 0}, {2, 2}, {0, 2}};
    // The block from x = 2 to 4 has its face x = 2 split as the first block's when bit 5 is set.
    const struct {
        const char* name;
        std::vector<FlatMesh> parts;
    } kinds[] = {
        {"prisms, the same triangles", {prismSplit(first, 0), prismSplit(second, 4)}},
        {"prisms, split differently", {prismSplit(first, 0), prismSplit(second, 0)}},
        {"blocks, the same triangles", {blockSplit(o, two, 0), blockSplit(x2, x4, 32)}},
        {"blocks, split differently", {blockSplit(o, two, 0), blockSplit(x2, x4, 0)}},
        {"a row of three", {blockSplit(o, two, 0), blockSplit(x2, x4, 32), blockSplit(x4lo, x6, 32)}},
        {"a row of three split differently", {blockSplit(x2, x4, 0), blockSplit(o, two, 0), blockSplit(x4lo, x6, 0)}},
        {"a small block on a face", {blockSplit(o, two, 0), blockSplit(smallLo, smallHi, 0)}},
        {"a narrow block along an edge", {blockSplit(o, two, 0), blockSplit(edgeLo, edgeHi, 0)}},
    };
    TempXdg xdg;
    TempDir dir;
    std::mt19937 rng(8237 + GetParam()), turns(9173 + GetParam());
    for (const auto& kind : kinds)
      for (const bool atRandom : {false, true}) {
        ShellsCase c;
        std::mt19937& draw = atRandom ? turns : rng;
        const std::mt19937 turn = draw;
        draw.discard(8);
        const Turn random = randomTurn(turns);
        for (const FlatMesh& part : kind.parts) {
            std::mt19937 same = turn;
            c.parts.push_back(quarterTurnedOnGrid(part, same));
            if (atRandom) c.parts.back() = turnedWhole(c.parts.back(), random);
        }
        c.other = randomGridShell(draw);
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : c.parts) views.push_back(p.view());
        int compared = 0;
        for (int op = 0; op < 4; ++op) {
            if (atRandom && op != 0 && op != 1 + GetParam() % 3) continue;  // the union and one other
            SCOPED_TRACE(std::string(kind.name) + (atRandom ? " turned at random " : " ") + kShellOps[op]);
            const Outcome out = combineByBooltool(dir, "touching.stl", c, kShellOps[op]);
            if (!out.ran) continue;
            // Turned off the grid, corners the faces do not share are rounded off their plane and
            // the shells cross or part there by a sliver: they are united all the same.
            EXPECT_FALSE(out.refused) << out.err;
            const CgalAnswer cgal = cgalBooleanOfUnitedParts(views, c.other.view(), op);
            if (!cgal.ok || out.refused) continue;  // CGAL's answer touches itself along an edge
            ++compared;
            // Empty where CGAL's exact answer is a sliver of no volume at float precision.
            EXPECT_NEAR(out.empty ? 0 : measureShape(out.answer).volume, cgal.volume, 1e-6 * std::max(1.0, cgal.volume));
        }
        if (!atRandom) EXPECT_GE(compared, 1) << kind.name;
    }
}

// The volume of the union of the case's parts combined with its other operand: CGAL's, or where
// CGAL cannot unite the parts (they part by a sliver and touch along a side or at a corner
// alone), what each part holds, the parts overlapping by a sliver at most.
double volumeOfUnitedParts(ShellsCase& c, int op) {
    std::vector<CorkTriMesh> views;
    for (FlatMesh& p : c.parts) views.push_back(p.view());
    const CgalAnswer cgal = cgalBooleanOfUnitedParts(views, c.other.view(), op);
    if (cgal.ok) return cgal.volume;
    double within = 0, parted = 0;
    for (FlatMesh& p : c.parts) {
        const CgalAnswer common = cgalBoolean(p.view(), c.other.view(), 3, true);
        EXPECT_TRUE(common.ok);
        within += common.volume;
        parted += measureShape(p).volume;
    }
    const double other = measureShape(c.other).volume;
    const double expected[] = {parted + other - within, parted - within, other - within, within};
    return expected[op];
}

// Each operation of the case's operand (stored in name) with its other operand, through the command:
// never refused; closed, consistently oriented, clear of crossing itself (combineByBooltool checks
// those) and of the volume of the united parts combined with the other operand.
void expectEachOperationOfUnitedParts(const TempDir& dir, const std::string& name, ShellsCase& c) {
    for (int op = 0; op < 4; ++op) {
        SCOPED_TRACE(kShellOps[op]);
        const Outcome out = combineByBooltool(dir, name, c, kShellOps[op]);
        if (!out.ran) continue;
        EXPECT_FALSE(out.refused) << out.err;
        if (out.refused) continue;
        const double expected = volumeOfUnitedParts(c, op);
        EXPECT_NEAR(out.empty ? 0 : measureShape(out.answer).volume, expected, 1e-6 * std::max(1.0, expected));
    }
}

// A block on a face of a larger one, turned at random with it: the corners they share (a side
// along one edge of that face, one corner of it, or none) stay shared, but the smaller block's
// others on that face are rounded a float step off it, so that the shells there cross or part by
// a sliver. Users export parts side by side and turn them: each operation with a block or a
// cylinder on the grid unites the parts first. The answer is never refused; it is closed,
// consistently oriented, clear of crossing itself and of the volume CGAL gives for the union of
// the parts combined with the other operand, or, where CGAL cannot unite the parts (they part by
// a sliver and touch along the side or at the corner alone), for their sum combined with it.
TEST_P(OverlappingShells, BlocksNearlyFlushFaceToFaceTurnedAtRandomAreUnited) {
    const float o[3] = {0, 0, 0}, two[3] = {2, 2, 2};
    const struct {
        const char* name;
        float lo[3], hi[3];
        int draws;
    } kinds[] = {
        {"a narrow block along an edge", {2, 0, 0}, {3, 1, 2}, 8},
        {"a small block on a face", {2, 0.5f, 0.5f}, {3, 1.5f, 1.5f}, 3},
        {"a block at a corner", {2, 0, 0}, {3, 1, 1}, 3},
    };
    TempXdg xdg;
    TempDir dir;
    std::mt19937 rng(5339 + GetParam());
    for (const auto& kind : kinds)
        for (int draw = 0; draw < kind.draws; ++draw) {
            const FlatMesh parts[] = {blockSplit(o, two, 0), blockSplit(kind.lo, kind.hi, 0)};
            ShellsCase c;
            const Turn random = randomTurn(rng);
            for (const FlatMesh& part : parts) c.parts.push_back(turnedWhole(part, random));
            c.other = randomGridShell(rng);
            SCOPED_TRACE(std::string(kind.name) + ", draw " + std::to_string(draw));
            expectEachOperationOfUnitedParts(dir, "nearlyflush.stl", c);
        }
}

// Draws of the test above whose answers crossed themselves (3 to 15 pairs): the smaller block's
// face rounded a sliver off the larger one's, sharing no corner with it, so that the shells were
// taken for apart and the answer's slit between them, thinner than a float step, folded once
// rounded. The turn's angles (as turnOf takes them) and the other operand of each: the block from
// lo to hi, its faces split as blockSplit's flips tell, or where flips is negative the cylinder of
// 16 sides standing in that block along y.
struct SlitDraw {
    const char* seed;
    double angles[3];
    float lo[3], hi[3];
    int flips;
};
const SlitDraw kSlitDraws[] = {
    {"64", {1.0893012897419929, 0.95382065656572668, 0.79965306675531556}, {-2, -2, 0.5f}, {2, 2, 2.5f}, 39},
    {"99", {3.5635577326491168, 1.9915042827216858, 3.9981487366887567}, {-3, -1.5f, -2}, {1, 2.5f, 2}, 27},
    {"167", {5.0953330071344354, 2.1910556037105726, 0.2336296950491368}, {-3, -3.5f, -3}, {1, -1.5f, -1}, 12},
    {"167", {0.044895865957465399, 2.3426023239526366, 0.92120663270595837}, {-1, -0.5f, -1}, {3, 3.5f, 3}, -1},
    {"195", {1.2985911241024337, 3.0557603355022418, 3.0226843797372478}, {0.5f, -2.5f, -4}, {4.5f, 1.5f, 0}, 39},
    {"196", {3.2025846523002199, 3.368769186868608, 0.12845510296855217}, {-3, -1, 0}, {-1, 1, 2}, 27},
};

ShellsCase slitCase(const SlitDraw& d) {
    const float o[3] = {0, 0, 0}, two[3] = {2, 2, 2}, lo[3] = {2, 0.5f, 0.5f}, hi[3] = {3, 1.5f, 1.5f};
    const Turn turn = turnOf(d.angles[0], d.angles[1], d.angles[2]);
    ShellsCase c;
    c.parts = {turnedWhole(blockSplit(o, two, 0), turn), turnedWhole(blockSplit(lo, hi, 0), turn)};
    const float radius = (d.hi[0] - d.lo[0]) / 2;
    c.other = d.flips >= 0 ? blockSplit(d.lo, d.hi, unsigned(d.flips))
                           : placed(cylinderMesh(radius, d.hi[1] - d.lo[1], 16), 0, 0, 0, 1, d.lo[0] + radius, d.lo[1], d.lo[2] + radius);
    return c;
}

// Through the command: the parts are put flush and united before each operation.
TEST(SmallBlockASliverOffAFace, IsUnitedBeforeEachOperation) {
    TempXdg xdg;
    TempDir dir;
    for (const SlitDraw& d : kSlitDraws) {
        SCOPED_TRACE(std::string("seed ") + d.seed);
        ShellsCase c = slitCase(d);
        expectEachOperationOfUnitedParts(dir, "slit.stl", c);
    }
}

// The two blocks as one operand shown clear of crossing itself (they are apart) and the other
// operand, straight to the exact routes: each answers without crossing itself once rounded, or
// refuses so; none hands out the folded slit. The routes that combine all at once take the blocks
// as operands of their own.
TEST(SmallBlockASliverOffAFace, ExactRoutesNeverHandOutAnAnswerCrossingItself) {
    for (const SlitDraw& d : kSlitDraws) {
        ShellsCase c = slitCase(d);
        FlatMesh operand = c.operand();
        ASSERT_FALSE(mayCrossItself(operand.view())) << d.seed;
        for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(std::string("seed ") + d.seed + " " + kShellOps[op]);
            const std::vector<CorkTriMesh> many = {c.parts[0].view(), c.parts[1].view(), c.other.view()};
            for (const bool allAtOnce : {false, true}) {
                CorkTriMesh out{};
                std::string why;
                bool made = false;
                try {
                    made = allAtOnce ? combineManyExactly(many, {1, 1, 0}, op, &out, why, {1, 1, 1})
                                     : corefineExactly(operand.view(), c.other.view(), op, &out, why, OperandsClear{true, true});
                } catch (const std::runtime_error& e) {
                    why = e.what();
                }
                if (!made) {
                    EXPECT_EQ(why, kRoundedAnswerCrosses) << allAtOnce;
                    continue;
                }
                if (out.n_triangles == 0) continue;
                const ShapeMeasure shape = measureShape(out.vertices, out.triangles, out.n_triangles);
                EXPECT_TRUE(shape.closed) << allAtOnce;
                EXPECT_FALSE(answerCrossesItself(out)) << allAtOnce;
                const double expected = volumeOfUnitedParts(c, op);
                EXPECT_NEAR(shape.volume, expected, 1e-6 * std::max(1.0, expected)) << allAtOnce;
                freeCorkTriMesh(&out);
            }
        }
    }
}

// A block meeting a larger one at a corner of a face, turned at random (a draw that rounded the
// smaller block a sliver off that face), cut by a block on the grid: the shells are put flush
// and united, where they were kept apart by the sliver and the answers crossed themselves.
TEST(ShellsNearlyFlushAtACorner, AreUnitedBeforeTheBoolean) {
    const float corners[2][8][3] = {
        {{0, 0, 0}, {1.05511665f, 1.38503814f, -0.984072208f}, {0.39742285f, 2.78606725f, 0.282638699f},
         {-0.657693803f, 1.40102899f, 1.26671088f}, {1.56657839f, -0.344654799f, 1.19459009f},
         {2.62169504f, 1.04038334f, 0.210517839f}, {1.96400118f, 2.44141245f, 1.47722876f},
         {0.908884525f, 1.05637419f, 2.46130085f}},
        {{1.05511665f, 1.38503814f, -0.984072208f}, {1.58267498f, 2.07755733f, -1.47610831f},
         {1.25382805f, 2.77807188f, -0.842752874f}, {0.726269782f, 2.08555269f, -0.35071674f},
         {1.83840585f, 1.21271074f, -0.386777192f}, {2.36596417f, 1.90522981f, -0.878813267f},
         {2.03711724f, 2.60574436f, -0.245457828f}, {1.50955892f, 1.91322529f, 0.246578261f}},
    };
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, cutLo[3] = {0.5f, 1, -1.5f}, cutHi[3] = {1.5f, 2, -0.5f};
    ShellsCase c;
    for (const auto& part : corners) {
        c.parts.push_back(blockSplit(lo, hi, 0));
        c.parts.back().verts.assign(&part[0][0], &part[0][0] + 24);
    }
    c.other = blockSplit(cutLo, cutHi, 0);
    TempXdg xdg;
    TempDir dir;
    expectEachOperationOfUnitedParts(dir, "corner.stl", c);
}

// Two blocks sharing a corner, one turned a float step into the other's face (a draw of the test
// above), and a block apart from both: CGAL unites the two into a surface whose sliver shell
// shares two corners with the rest, and a mesh of it that circulates one fan of each. Corefined
// again, that mesh crashed the reference; it is no answer, for each operation.
TEST(CgalReference, UnionOfPartsSharingCornersIsNoAnswer) {
    const float corners[2][8][3] = {
        {{0, 0, 0}, {-0.00105227286f, 1.57655311f, -1.23064172f}, {0.0117056062f, 2.8071754f, 0.345875382f},
         {0.0127578788f, 1.23062217f, 1.57651711f}, {1.99995899f, -0.00702072633f, -0.0107042119f},
         {1.99890673f, 1.56953239f, -1.241346f}, {2.01166463f, 2.80015469f, 0.335171193f},
         {2.01271701f, 1.22360146f, 1.56581295f}},
        {{-0.00105227286f, 1.57655311f, -1.23064172f}, {-0.00157840922f, 2.36482978f, -1.84596264f},
         {0.00480053015f, 2.98014069f, -1.05770409f}, {0.00532666687f, 2.19186425f, -0.44238317f},
         {0.998927236f, 1.57304275f, -1.23599386f}, {0.998401105f, 2.3613193f, -1.85131478f},
         {1.00478005f, 2.97663045f, -1.06305611f}, {1.00530612f, 2.18835378f, -0.44773528f}},
    };
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, apartLo[3] = {-3, -3, -1}, apartHi[3] = {-1, 1, 3};
    std::vector<FlatMesh> parts;
    for (const auto& part : corners) {
        parts.push_back(blockSplit(lo, hi, 0));
        parts.back().verts.assign(&part[0][0], &part[0][0] + 24);
    }
    FlatMesh apart = blockSplit(apartLo, apartHi, 0);
    const std::vector<CorkTriMesh> views = {parts[0].view(), parts[1].view()};
    for (int op = 0; op < 4; ++op) EXPECT_FALSE(cgalBooleanOfUnitedParts(views, apart.view(), op).ok) << kShellOps[op];
}

// A surface made of blocks, two of which meet at one corner, a third crossing them where that
// corner lies on its face, along its side, at its corner or inside it: made solid, it is never a
// crash (CGAL's union of the surface's own parts, built without its checks, crashed or ran without
// end where such a corner lies on the third's surface); it is refused with a reason, or its answer
// is closed, does not cross itself and holds the volume CGAL gives for the union of the blocks.
// Inside the third, CGAL makes it solid, and so must the command.
TEST(SurfacesMeetingThemselvesAtACorner, AreMadeSolidOrRefusedWithoutACrash) {
    const float lo[3] = {0, 0, 0}, mid[3] = {1, 1, 1}, hi[3] = {2, 2, 2};
    const float far[2][3] = {{10, 10, 10}, {11, 11, 11}};
    const struct {
        const char* where;
        float lo[3], hi[3];
        bool solid;  // CGAL makes it solid
    } crossing[] = {
        {"on a face", {0.5f, 0.5f, 1}, {1.5f, 1.5f, 1.5f}, false},
        {"on a side", {0.5f, 1, 1}, {1.5f, 1.5f, 1.5f}, false},
        {"at a corner", {1, 0.5f, 0.5f}, {1.5f, 1, 1}, false},
        {"inside", {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, true},
    };
    for (const auto& c : crossing) {
        SCOPED_TRACE(c.where);
        std::vector<FlatMesh> parts = {blockSplit(lo, mid, 0), blockSplit(mid, hi, 0), blockSplit(c.lo, c.hi, 0)};
        FlatMesh surface = joined(joined(parts[0], parts[1]), parts[2]);
        CorkTriMesh solid{};
        std::string why;
        if (!solidifyExactly(surface.view(), &solid, why)) {
            EXPECT_FALSE(c.solid) << why;
            // Refused where one of the checks CGAL makes of its own work fired, which are built
            // into the autorefinement alone.
            EXPECT_EQ(why, "an operand intersects itself where CGAL cannot make it the union of its own parts");
            continue;
        }
        const ShapeMeasure shape = measureShape(solid.vertices, solid.triangles, solid.n_triangles);
        EXPECT_TRUE(shape.closed);
        EXPECT_FALSE(answerCrossesItself(solid));
        freeCorkTriMesh(&solid);
        std::vector<CorkTriMesh> views;
        for (FlatMesh& p : parts) views.push_back(p.view());
        FlatMesh away = blockSplit(far[0], far[1], 0);
        const CgalAnswer cgal = cgalBooleanOfUnitedParts(views, away.view(), 1);
        ASSERT_TRUE(cgal.ok);
        EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * cgal.volume);
    }
}

// KVQ_OVERLAPPING_SHELLS_SEEDS=n runs seeds 0 to n - 1 of each test instead of the first four.
int overlappingShellsSeeds() {
    const char* env = std::getenv("KVQ_OVERLAPPING_SHELLS_SEEDS");
    return env ? std::max(1, std::atoi(env)) : 4;
}

INSTANTIATE_TEST_SUITE_P(Seeds, OverlappingShells, ::testing::Range(0, overlappingShellsSeeds()));

}  // namespace overlapping_shells

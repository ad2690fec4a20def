#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>

#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "run_process.h"
#include "shapes.h"
#include "temp_xdg.h"
#include "tiny_crossing_answers.h"

namespace {

const std::string kTool = std::string(KVQ_BINARY_DIR) + "/tools/booltool";

// The STL file the tool wrote: closed and facing out, of this many shells and this volume.
void expectWrittenSolid(const std::string& path, int shells, double volume) {
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    ASSERT_EQ(stl::readStlFile(path, meshes, 0xffffffffu, bounds), stl::kStlOk);
    const ShapeMeasure m = measureShape(weldedFlat(meshes[0]));
    EXPECT_TRUE(m.closed);
    EXPECT_EQ(m.shells, shells);
    EXPECT_NEAR(m.volume, volume, 1e-6 * volume);
}

// The STL file the tool wrote as one welded mesh. The reader turns file axes into scene axes, a
// rotation: volumes and crossings are kept.
FlatMesh writtenMesh(const std::string& path) {
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    EXPECT_EQ(stl::readStlFile(path, meshes, 0xffffffffu, bounds), stl::kStlOk);
    return meshes.empty() ? FlatMesh{} : weldedFlat(meshes[0]);
}

TEST(Booltool, CombinesStlFilesAndReportsTheResult) {
    TempXdg xdg;
    TempDir dir;
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(-10, -10, 0, 10, 10, 10));
    writeFlatMeshStl(dir.file("cyl.stl"), placed(cylinderMesh(4, 14, 32), M_PI / 2, 0, 0, 1, 1.3f, 0.7f, -2));
    struct Case {
        const char* op;
        double volume;  // analytic: the cylinder is a 32-gon prism of length 14, 10 of it inside
    };
    const double hole = 0.5 * 32 * 16 * std::sin(2 * M_PI / 32) * 10;
    const Case cases[] = {{"diff", 4000 - hole}, {"union", 4000 + hole * 0.4}, {"inter", hole}};
    for (const Case& c : cases) {
        const std::string out = dir.file(std::string("out_") + c.op + ".stl");
        ProcessResult r = runProcess({kTool, "--op", c.op, dir.file("box.stl"), dir.file("cyl.stl"), "-o", out, "--check"});
        ASSERT_EQ(r.exitStatus, 0) << c.op << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("result solid: yes"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("seed 1\n"), std::string::npos);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("result: ([0-9]+) triangles, volume ([0-9.]+)")));
        const double printed = std::stod(m[2]);
        EXPECT_NEAR(printed, c.volume, c.volume * 1e-5) << c.op;
        std::vector<PLXRmesh> meshes;
        Box3 bounds;
        ASSERT_EQ(stl::readStlFile(out, meshes, 0xffffffffu, bounds), stl::kStlOk);
        EXPECT_EQ(meshes[0].indices.size() / 3, std::stoul(m[1]));
        std::vector<float> v;
        std::vector<uint32_t> idx;
        for (uint32_t i : meshes[0].indices) {
            v.insert(v.end(), {meshes[0].vertices[i].x, meshes[0].vertices[i].y, meshes[0].vertices[i].z});
            idx.push_back(uint32_t(idx.size()));
        }
        // The reader turns file axes into scene axes, a rotation: the volume is kept.
        EXPECT_NEAR(volumeOf(v.data(), idx.data(), uint32_t(idx.size() / 3)), printed, printed * 1e-5) << c.op;
    }
}

TEST(Booltool, FailuresExitNonZeroWithAMessage) {
    TempDir dir;
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(0, 0, 0, 1, 1, 1));
    writeFileOrDie(dir.file("bad.off"), "OFF\n3 1 0\n0 0 0\n");
    ProcessResult missing = runProcess({kTool, "--op", "union", dir.file("box.stl"), dir.file("none.stl"), "-o", dir.file("o.stl")});
    EXPECT_NE(missing.exitStatus, 0);
    EXPECT_NE(missing.err.find("booltool: cannot read STL file"), std::string::npos) << missing.err;
    ProcessResult bad = runProcess({kTool, "--op", "union", dir.file("box.stl"), dir.file("bad.off"), "-o", dir.file("o.stl")});
    EXPECT_NE(bad.exitStatus, 0);
    EXPECT_NE(bad.err.find("bad vertex"), std::string::npos) << bad.err;
    ProcessResult usage = runProcess({kTool, "--op", "merge", dir.file("box.stl"), dir.file("box.stl"), "-o", dir.file("o.stl")});
    EXPECT_EQ(usage.exitStatus, 2);
    // Identical operands: nothing is left of a difference, and no output file appears.
    ProcessResult same = runProcess({kTool, "--op", "diff", dir.file("box.stl"), dir.file("box.stl"), "-o", dir.file("o.stl")});
    EXPECT_EQ(same.exitStatus, 1);
    EXPECT_NE(same.err.find("booltool: the result is empty"), std::string::npos) << same.err;
    EXPECT_TRUE(readFileOrEmpty(dir.file("o.stl")).empty());
}

// Solids that touch exactly, as files: the answer the program's command gives, exactly.
TEST(Booltool, TouchingSolidsGiveTheExactAnswer) {
    TempXdg xdg;
    TempDir dir;
    writeFlatMeshStl(dir.file("cube.stl"), boxMesh(0, 0, 0, 10, 10, 10));
    writeFlatMeshStl(dir.file("right.stl"), boxMesh(10, 0, 0, 20, 10, 10));
    writeFlatMeshStl(dir.file("pocket.stl"), boxMesh(2.5f, 2.5f, 0, 7.5f, 7.5f, 5));
    struct Case {
        const char* op;
        const char* a;
        const char* b;
        double volume;
        int shells;
        std::array<double, 3> lo, hi;
    };
    const Case cases[] = {
        {"union", "cube.stl", "right.stl", 2000, 1, {0, 0, 0}, {20, 10, 10}},
        {"union", "cube.stl", "cube.stl", 1000, 1, {0, 0, 0}, {10, 10, 10}},
        {"inter", "cube.stl", "cube.stl", 1000, 1, {0, 0, 0}, {10, 10, 10}},
        {"diff", "cube.stl", "pocket.stl", 875, 1, {0, 0, 0}, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.a + " " + c.b);
        const std::string out = dir.file("out.stl");
        ProcessResult r = runProcess({kTool, "--op", c.op, dir.file(c.a), dir.file(c.b), "-o", out});
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        std::vector<PLXRmesh> meshes;
        Box3 bounds;
        ASSERT_EQ(stl::readStlFile(out, meshes, 0xffffffffu, bounds), stl::kStlOk);
        // The reader gives scene axes (x, z, -y); back to the file's.
        FlatMesh f = weldedFlat(meshes[0]);
        for (size_t i = 0; i < f.verts.size(); i += 3) {
            const float y = f.verts[i + 1], z = f.verts[i + 2];
            f.verts[i + 1] = -z;
            f.verts[i + 2] = y;
        }
        const ShapeMeasure m = measureShape(f);
        EXPECT_TRUE(m.closed);
        EXPECT_EQ(m.shells, c.shells);
        EXPECT_NEAR(m.volume, c.volume, c.volume * 1e-6);
        expectBoxNear(m, c.lo, c.hi, 1e-6);
    }
    // The bare engine, for diagnosis, still refuses operands that touch everywhere.
    ProcessResult bare = runProcess({kTool, "--op", "union", dir.file("cube.stl"), dir.file("cube.stl"), "-o",
                                     dir.file("bare.stl"), "--engine-only"});
    EXPECT_EQ(bare.exitStatus, 1);
    EXPECT_NE(bare.err.find("booltool: the boolean failed: "), std::string::npos) << bare.err;
}

// Exports with few digits put three corners of a cap in a row: a triangle of no area next to the
// extreme corner, which turned the corefinement's orientation test around and then stopped the
// corefinement itself; and corners of the dense rim nearly on top of each other, so that the
// cylinder crosses itself and the answer's thin triangles fold over when rounded. The plate and
// the cylinder sunk 0.1 mm into it, as openscad writes them: each answer is a solid (CGAL's
// judgement, independent of ours) of the right volume, or the cylinder is refused by name.
TEST(Booltool, OpenscadExportsWithCrowdedRimsGiveASolidOrAreRefused) {
    TempXdg xdg;
    TempDir dir;
    const std::string fixtures = std::string(KVQ_SOURCE_DIR) + "/tests/fixtures/booleans/";
    const std::string plate = fixtures + "plate_openscad.stl", cylinder = fixtures + "cylinder2000_sunk_openscad.stl";
    struct Case {
        const char* op;
        double plateShare, cylinderShare;  // of the plate's and the cylinder's volume
    };
    // 0.1 of the cylinder's 10 mm height lies inside the plate.
    const Case cases[] = {{"union", 1, 0.99}, {"diff", 1, -0.01}, {"inter", 0, 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        const std::string out = dir.file("out.stl");
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", c.op, plate, cylinder, "-o", out});
        if (r.exitStatus != 0) {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_NE(r.err.find("booltool: the boolean failed: cylinder2000_sunk_openscad.stl is not a solid: "),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(readFileOrEmpty(out).empty());
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("B: [0-9]+ triangles, volume ([0-9.]+)"))) << r.out;
        expectWrittenSolid(out, 1, 3200 * c.plateShare + std::stod(m[1]) * c.cylinderShare);
        std::vector<PLXRmesh> meshes;
        Box3 bounds;
        ASSERT_EQ(stl::readStlFile(out, meshes, 0xffffffffu, bounds), stl::kStlOk);
        FlatMesh written = weldedFlat(meshes[0]);
        EXPECT_EQ(cgalSolidity(written.view()), CgalSolidity::kSolid);
    }
}

// A cone cut short (radius r0 at its base, r1 at its top, height h, its base centred on the
// origin, its axis along z) of many segments, turned about x, then y, then z (degrees) and moved,
// computed in doubles and rounded once, as a modeller exports it.
FlatMesh turnedTruncatedCone(double r0, double r1, double h, int segs, const std::array<double, 3>& degrees,
                             const std::array<double, 3>& move) {
    const double ax = degrees[0] * M_PI / 180, ay = degrees[1] * M_PI / 180, az = degrees[2] * M_PI / 180;
    FlatMesh m;
    auto add = [&](double x, double y, double z) {
        double y1 = y * std::cos(ax) - z * std::sin(ax), z1 = y * std::sin(ax) + z * std::cos(ax);
        double x2 = x * std::cos(ay) + z1 * std::sin(ay), z2 = -x * std::sin(ay) + z1 * std::cos(ay);
        double x3 = x2 * std::cos(az) - y1 * std::sin(az), y3 = x2 * std::sin(az) + y1 * std::cos(az);
        m.addVert(float(x3 + move[0]), float(y3 + move[1]), float(z2 + move[2]));
    };
    for (int j = 0; j < segs; ++j) {
        const double a = 2 * M_PI * j / segs;
        add(r0 * std::cos(a), r0 * std::sin(a), 0);
        add(r1 * std::cos(a), r1 * std::sin(a), h);
    }
    const uint32_t bottom = 2 * uint32_t(segs), top = bottom + 1;
    add(0, 0, 0);
    add(0, 0, h);
    for (uint32_t j = 0; j < uint32_t(segs); ++j) {
        const uint32_t b0 = 2 * j, t0 = b0 + 1, b1 = 2 * ((j + 1) % uint32_t(segs)), t1 = b1 + 1;
        m.addTri(b0, b1, t1);
        m.addTri(b0, t1, t0);
        m.addTri(bottom, b1, b0);
        m.addTri(top, t0, t1);
    }
    return m;
}

// Sound operands whose exact answer has slivers along the crossing curve thinner than a float
// step (a box and a dense, turned cone cut short, crossing it through three of its faces): the
// answer, its corners rounded to floats, must still not cross itself. Judged by CGAL: no two
// triangles of the written file meet beyond what they share, and its volume is CGAL's answer.
TEST(Booltool, AnswersWithSliversThinnerThanAFloatStepDoNotCrossThemselves) {
    TempXdg xdg;
    TempDir dir;
    FlatMesh box = boxMesh(0, 0, 0, 17.3f, 11.1f, 9.7f);
    FlatMesh cone = turnedTruncatedCone(8, 3, 20, 2000, {13, 27, 5}, {5.1, 4.3, -2.2});
    ASSERT_EQ(cgalSolidity(cone.view()), CgalSolidity::kSolid);
    writeFlatMeshStl(dir.file("box.stl"), box);
    writeFlatMeshStl(dir.file("cone.stl"), cone);
    const ShapeMeasure mb = measureShape(box), mc = measureShape(cone);
    const double slack = (mb.area + mc.area) * std::max(mb.floatStep(), mc.floatStep());
    const std::pair<const char*, int> ops[] = {{"union", 0}, {"diff", 1}, {"inter", 3}};
    for (const auto& [op, code] : ops) {
        SCOPED_TRACE(op);
        const std::string out = dir.file("out.stl");
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", op, dir.file("box.stl"), dir.file("cone.stl"), "-o", out});
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        FlatMesh written = writtenMesh(out);
        const ShapeMeasure m = measureShape(written);
        EXPECT_TRUE(m.closed);
        const CgalAnswer cgal = cgalBoolean(box.view(), cone.view(), code, true);
        ASSERT_TRUE(cgal.ok);
        EXPECT_NEAR(m.volume, cgal.volume, 1e-6 * cgal.volume + slack);
        EXPECT_EQ(cgalSelfIntersectingPairs(written.view()), 0);
    }
}

// Operands that are not solids: turned inside out, refused with the file named where it is the
// model's fault; crossing themselves, made solid first. Blocks meeting along an edge are a solid.
// An answer is of the volume of the solids and shells as many as those that do not share a side.
TEST(Booltool, OperandsThatAreNotSolidsAreRefusedByNameOrMadeSolid) {
    TempXdg xdg;
    TempDir dir;
    FlatMesh inverted = boxMesh(0, 0, 0, 10, 10, 10);
    for (size_t t = 0; t < inverted.tris.size(); t += 3) std::swap(inverted.tris[t + 1], inverted.tris[t + 2]);
    writeFlatMeshStl(dir.file("inverted.stl"), inverted);
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(5, 5, 5, 15, 15, 15));
    writeFlatMeshStl(dir.file("blocks.stl"), joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 2, 0, 4, 4, 2)));
    writeFlatMeshStl(dir.file("crossing.stl"), joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3)));
    writeFlatMeshStl(dir.file("far.stl"), boxMesh(10, 10, 10, 11, 11, 11));
    struct Case {
        const char* a;
        const char* b;
        const char* error;  // empty: an answer of this volume and these shells
        double volume;
        int shells;
    };
    const Case cases[] = {
        {"box.stl", "inverted.stl", "inverted.stl is not a solid: it is turned inside out", 0, 0},
        {"blocks.stl", "far.stl", "", 17, 3},
        {"far.stl", "blocks.stl", "", 17, 3},
        {"crossing.stl", "far.stl", "", 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        const std::string out = dir.file("o.stl");
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", "union", dir.file(c.a), dir.file(c.b), "-o", out, "--check"});
        if (*c.error) {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_NE(r.err.find(std::string("booltool: the boolean failed: ") + c.error), std::string::npos) << r.err;
            EXPECT_TRUE(readFileOrEmpty(out).empty());
            continue;
        }
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("result solid: yes"), std::string::npos) << r.out;
        expectWrittenSolid(out, c.shells, c.volume);
    }
}

// Operands whose shells overlap along whole faces bound a solid all the same: one box stored twice,
// a box nested in another with faces flush in the other's (sharing sides and whole triangles, or
// lying inside its faces). Each is united with a box through the tool and answered as openscad
// answers the union of the same shells: closed, facing out, of its volume.
TEST(Booltool, ShellsOverlappingAlongWholeFacesAreAnsweredAsOpenscad) {
    TempXdg xdg;
    TempDir dir;
    const FlatMesh outer = boxMesh(0, 0, 0, 10, 10, 10);
    struct Case {
        const char* name;
        FlatMesh operand;
        const char* scad;  // the operand as openscad builds it
    };
    const Case cases[] = {
        {"twice", joined(outer, outer), "cube(10); cube(10);"},
        {"nested_four_faces", joined(outer, boxMesh(0, 0, 3, 10, 10, 6)), "cube(10); translate([0, 0, 3]) cube([10, 10, 3]);"},
        {"nested_five_faces", joined(outer, boxMesh(0, 0, 0, 10, 10, 4)), "cube(10); cube([10, 10, 4]);"},
        {"nested_one_face", joined(outer, boxMesh(0, 2, 2, 5, 8, 8)), "cube(10); translate([0, 2, 2]) cube([5, 6, 6]);"},
    };
    const char* const other = "translate([5, 3, 2]) cube([8, 8, 12]);";
    writeFlatMeshStl(dir.file("other.stl"), boxMesh(5, 3, 2, 13, 11, 14));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string operand = dir.file(std::string(c.name) + ".stl"), out = dir.file("o.stl"),
                          scad = dir.file("peer.scad"), peer = dir.file("peer.stl");
        writeFlatMeshStl(operand, c.operand);
        writeFileOrDie(scad, std::string("union() { ") + c.scad + " " + other + " }\n");
        ProcessResult expected = runProcess({"openscad", "-o", peer, scad}, 120000);
        ASSERT_EQ(expected.exitStatus, 0) << expected.err;
        const double volume = measureShape(writtenMesh(peer)).volume;
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", "union", operand, dir.file("other.stl"), "-o", out, "--check"});
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("result solid: yes"), std::string::npos) << r.out;
        const ShapeMeasure m = measureShape(writtenMesh(out));
        EXPECT_TRUE(m.closed);
        EXPECT_NEAR(m.volume, volume, 1e-6 * volume);
    }
}

// Files that cross themselves by less than the engine's grid step, beside triangles far larger
// than most or of no area: a fold through itself is refused naming the file, two parts
// overlapping are united first; every answer is closed, clear of crossing itself and of CGAL's volume.
TEST(Booltool, TinyCrossingsAreRefusedByNameOrUnitedFirst) {
    TempXdg xdg;
    TempDir dir;
    for (const TinyCrossing& c : tinyCrossings(13, 1)) {
        SCOPED_TRACE(c.name);
        const std::string operand = dir.file(c.name + ".stl"), cutter = dir.file("cutter.stl"), out = dir.file("o.stl");
        writeFlatMeshStl(operand, c.operand());
        writeFlatMeshStl(cutter, c.cutter);
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", "union", operand, cutter, "-o", out});
        if (mustBeRefused(c)) {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_NE(r.err.find("booltool: the boolean failed: " + c.name + ".stl is not a solid"), std::string::npos) << r.err;
            EXPECT_TRUE(readFileOrEmpty(out).empty());
            continue;
        }
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        FlatMesh answer = writtenMesh(out);
        const ShapeMeasure m = measureShape(answer);
        EXPECT_TRUE(m.closed);
        EXPECT_EQ(cgalSelfIntersectingPairs(answer.view()), 0);
        const double volume = unionVolume(c);
        EXPECT_NEAR(m.volume, volume, 1e-6 * volume);
    }
}

// The engine's error log goes to the program's state folder, made when it is missing.
TEST(Booltool, EngineReportsReachTheStateFolderEvenWhenItIsMissing) {
    TempXdg xdg;
    TempDir dir;
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(0, 0, 0, 1, 1, 1));
    writeFileOrDie(dir.file("empty.off"), "OFF\n0 0 0\n");
    const std::string log = xdg.stateHome() + "/com.dravenholt.kvq/error_log.txt";
    ProcessResult r = runProcess({kTool, "--op", "union", dir.file("empty.off"), dir.file("box.stl"), "-o", dir.file("o.stl")});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(readFileOrEmpty(log).find("empty mesh input to Cork routine."), std::string::npos) << r.err;
}

}  // namespace

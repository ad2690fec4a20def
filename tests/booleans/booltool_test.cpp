#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>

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

// The answer is told empty only where the exact one is: one whose every part is thinner than a
// float step (a tip one step into a face) fails saying so.
TEST(Booltool, ToldEmptyOnlyWhereTheExactAnswerIs) {
    TempDir dir;
    FlatMesh tip;  // a square pyramid standing on its apex, one float step below z = 10
    for (const auto& [x, y] : {std::pair{4.f, 4.f}, {6.f, 4.f}, {6.f, 6.f}, {4.f, 6.f}}) tip.addVert(x, y, 20);
    tip.addVert(5, 5, std::nextafter(10.f, 0.f));
    for (uint32_t k = 0; k < 4; ++k) tip.addTri(k, 4, (k + 1) % 4);
    tip.addTri(0, 1, 2);
    tip.addTri(0, 2, 3);
    ASSERT_GT(volumeOf(tip), 0);
    writeFlatMeshStl(dir.file("tip.stl"), tip);
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(0, 0, 0, 10, 10, 10));
    writeFlatMeshStl(dir.file("far.stl"), boxMesh(30, 0, 0, 40, 10, 10));
    const struct {
        const char* a;
        const char* op;
        const char* b;
        const char* error;
    } cases[] = {
        {"box.stl", "diff", "box.stl", "booltool: the result is empty"},
        {"box.stl", "inter", "far.stl", "booltool: the result is empty"},
        {"tip.stl", "inter", "box.stl", "booltool: the boolean failed: every part of the answer is thinner than a float step"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
        const std::string out = dir.file("o.stl");
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", c.op, dir.file(c.a), dir.file(c.b), "-o", out});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(readFileOrEmpty(out).empty());
    }
}

// Two crossing 10 mm boxes moved far out along one axis, or along all three: every operation
// answers CGAL's solid, beyond 2^31 steps of the operands' 0.0001 mm weld as within them.
TEST(Booltool, SolidsFarFromTheOriginGiveCgalsAnswer) {
    TempXdg xdg;
    TempDir dir;
    struct Place {
        float d;
        int axis;  // 3: all three axes
    };
    std::vector<Place> places;
    for (float d : {2.1e5f, 2.2e5f, 3e5f, 1e6f, -1e6f})
        for (int axis = 0; axis < 3; ++axis) places.push_back({d, axis});
    places.push_back({1e6f, 3});
    places.push_back({-3e5f, 3});
    const std::pair<const char*, int> ops[] = {{"union", 0}, {"diff", 1}, {"inter", 3}};
    for (const Place& p : places) {
        float o[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            if (p.axis == i || p.axis == 3) o[i] = p.d;
        FlatMesh a = boxMesh(o[0], o[1], o[2], o[0] + 10, o[1] + 10, o[2] + 10);
        FlatMesh b = boxMesh(o[0] + 5, o[1] + 5, o[2] + 3, o[0] + 15, o[1] + 15, o[2] + 13);
        writeFlatMeshStl(dir.file("a.stl"), a);
        writeFlatMeshStl(dir.file("b.stl"), b);
        for (const auto& [op, code] : ops) {
            SCOPED_TRACE(std::string(op) + " at " + std::to_string(p.d) + " on axis " + std::to_string(p.axis));
            const std::string out = dir.file("out.stl");
            std::remove(out.c_str());
            ProcessResult r = runProcess({kTool, "--op", op, dir.file("a.stl"), dir.file("b.stl"), "-o", out});
            ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
            const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), code, true);
            ASSERT_TRUE(cgal.ok);
            FlatMesh written = writtenMesh(out);
            EXPECT_NEAR(volumeAboutACorner(written), cgal.volume, 1e-6 * cgal.volume);
            EXPECT_EQ(cgalSolidity(written.view()), CgalSolidity::kSolid);
        }
    }
}

// An operand whose every triangle is smaller than the weld's step has nothing left to combine: it
// is refused by name, and no operation on it reads as an empty answer.
TEST(Booltool, OperandsThatTheWeldFlattensAreRefusedByName) {
    TempXdg xdg;
    TempDir dir;
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(0, 0, 0, 1, 1, 1));
    writeFlatMeshStl(dir.file("speck.stl"), boxMesh(0.5f, 0.5f, 0.5f, 0.50005f, 0.50005f, 0.50005f));
    for (const char* op : {"union", "diff", "inter"}) {
        SCOPED_TRACE(op);
        const std::string out = dir.file("out.stl");
        ProcessResult r = runProcess({kTool, "--op", op, dir.file("box.stl"), dir.file("speck.stl"), "-o", out});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("booltool: the boolean failed: speck.stl is not a solid: all its triangles have no area"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(readFileOrEmpty(out).empty());
    }
}

// A command-line tool loads only what it uses: no library of the window, sound, network or desktop
// (their loading alone took booltool tens of milliseconds a run, and a machine running it need not
// have them). ldd lists every library the loader would bring in, its own needs included.
TEST(Booltool, LoadsNoWindowSoundNetworkOrDesktopLibrary) {
    const std::set<std::string> foreign = {
        "libSDL2", "libSDL2_image", "libSDL2_net", "libGL", "libGLX", "libOpenGL", "libGLdispatch", "libGLEW",
        "libGLU", "libEGL", "libX11", "libxcb", "libXext", "libwayland", "libdecor", "libxkbcommon", "libdrm",
        "libgbm", "libasound", "libpulse", "libcurl", "libssl", "libsecret", "libglib", "libgio", "libsystemd",
        "libdbus", "libfontconfig", "libfreetype", "libharfbuzz", "libfribidi", "libpng16", "libjpeg", "libtiff"};
    const ProcessResult r = runProcess({"ldd", kTool});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::string line, loaded;
    int libraries = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        const std::string stem = name.substr(name.rfind('/') + 1);
        ++libraries;
        if (foreign.count(stem.substr(0, stem.find_first_of(".-")))) loaded += " " + stem;
    }
    EXPECT_GT(libraries, 0) << r.out;
    EXPECT_TRUE(loaded.empty()) << "booltool loads" << loaded;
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

// booltool's answer of each operation (its name and code) between a and b: closed, of CGAL's volume
// (within a float step over the surfaces) and, by CGAL's judgement, no two triangles of the written
// file meeting beyond what they share.
void expectAnswersCgalsAndClear(FlatMesh& a, FlatMesh& b, const std::vector<std::pair<const char*, int>>& ops) {
    TempDir dir;
    writeFlatMeshStl(dir.file("a.stl"), a);
    writeFlatMeshStl(dir.file("b.stl"), b);
    const ShapeMeasure ma = measureShape(a), mb = measureShape(b);
    const double slack = (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
    for (const auto& [op, code] : ops) {
        SCOPED_TRACE(op);
        const std::string out = dir.file("out.stl");
        ProcessResult r = runProcess({kTool, "--op", op, dir.file("a.stl"), dir.file("b.stl"), "-o", out});
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        FlatMesh written = writtenMesh(out);
        const ShapeMeasure m = measureShape(written);
        EXPECT_TRUE(m.closed);
        const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), code, true);
        ASSERT_TRUE(cgal.ok);
        EXPECT_NEAR(m.volume, cgal.volume, 1e-6 * cgal.volume + slack);
        EXPECT_EQ(cgalSelfIntersectingPairs(written.view()), 0);
        std::remove(out.c_str());
    }
}

// Sound operands whose exact answer has slivers along the crossing curve thinner than a float
// step (a box and a dense, turned cone cut short, crossing it through three of its faces): the
// answer, its corners rounded to floats, must still not cross itself.
TEST(Booltool, AnswersWithSliversThinnerThanAFloatStepDoNotCrossThemselves) {
    TempXdg xdg;
    FlatMesh box = boxMesh(0, 0, 0, 17.3f, 11.1f, 9.7f);
    FlatMesh cone = turnedTruncatedCone(8, 3, 20, 2000, {13, 27, 5}, {5.1, 4.3, -2.2});
    ASSERT_EQ(cgalSolidity(cone.view()), CgalSolidity::kSolid);
    expectAnswersCgalsAndClear(box, cone, {{"union", 0}, {"diff", 1}, {"inter", 3}});
}

// A sphere less its copy with a corner moved sideways, and the other way round, is slivers between
// the two fans of triangles around the corner, pinched where crossing curves run nearly through
// one point: two crossing points there lie a few float steps apart, and rounding folded the answer
// where no turned side undoes it (refused). Each seed's pair (as the shared-triangle cases draw
// it), in every operation.
TEST(Booltool, SpheresLessTheirCopyWithACornerMovedSidewaysAreAnswered) {
    TempXdg xdg;
    for (const uint32_t seed : {94u, 2778u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng{seed};
        rng();  // the shared-triangle cases' kind
        const auto [a, b] = sphereAndCopyWithACornerMoved(rng, true);
        const Matrix34 world = randomPlacement(rng);
        const PLXRmesh pa = plxrOf(a), pb = plxrOf(b);
        FlatMesh wa = worldSolid({{&pa, world}}), wb = worldSolid({{&pb, world}});
        expectAnswersCgalsAndClear(wa, wb, {{"union", 0}, {"diff", 1}, {"rdiff", 2}, {"inter", 3}});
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

// A box of whole-number corners from lo to hi, sheared by the whole-number matrix m (determinant 1:
// its corners stay whole numbers, its faces planes and its volume) and turned inside out where
// asked; and the same box as openscad builds it.
using Shear = std::array<std::array<int, 3>, 3>;
FlatMesh shearedBox(const Shear& m, const std::array<int, 3>& lo, const std::array<int, 3>& hi, bool inward) {
    FlatMesh box = boxMesh(float(lo[0]), float(lo[1]), float(lo[2]), float(hi[0]), float(hi[1]), float(hi[2]));
    for (size_t v = 0; v < box.verts.size(); v += 3) {
        const float p[3] = {box.verts[v], box.verts[v + 1], box.verts[v + 2]};
        for (int r = 0; r < 3; ++r) box.verts[v + size_t(r)] = float(m[r][0]) * p[0] + float(m[r][1]) * p[1] + float(m[r][2]) * p[2];
    }
    if (inward)
        for (size_t t = 0; t < box.tris.size(); t += 3) std::swap(box.tris[t + 1], box.tris[t + 2]);
    return box;
}

std::string shearedBoxScad(const Shear& m, const std::array<int, 3>& lo, const std::array<int, 3>& hi) {
    std::ostringstream s;
    s << "multmatrix([";
    for (int r = 0; r < 3; ++r) s << (r ? ", " : "") << "[" << m[r][0] << ", " << m[r][1] << ", " << m[r][2] << ", 0]";
    s << "]) translate([" << lo[0] << ", " << lo[1] << ", " << lo[2] << "]) cube([" << hi[0] - lo[0] << ", "
      << hi[1] - lo[1] << ", " << hi[2] - lo[2] << "]);";
    return s.str();
}

// An upright box of float corners, as openscad builds it (every digit of the floats written).
std::string boxScad(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    std::ostringstream s;
    s.precision(17);
    s << "translate([" << double(lo[0]) << ", " << double(lo[1]) << ", " << double(lo[2]) << "]) cube(["
      << double(hi[0]) - lo[0] << ", " << double(hi[1]) - lo[1] << ", " << double(hi[2]) - lo[2] << "]);";
    return s.str();
}

// A hollow whose wall lies in its part's outer wall, on any of the box's sides and on several, beside
// a second hollow sharing a wall with the first: the solid is the part less its hollows (as openscad
// makes it). Seeded boxes, slanted every way by whole-number shears so that shared walls stay
// exactly in one plane, are united with a box crossing them: closed, facing out, clear of crossing
// itself, of openscad's volume. A hollow reaching out through the wall, or into another hollow,
// leaves places inside out: refused.
TEST(Booltool, HollowsWithWallsInTheOuterWallAreAnsweredAsOpenscad) {
    TempXdg xdg;
    TempDir dir;
    using Corner = std::array<int, 3>;
    for (int seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng{uint32_t(seed)};
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Shear m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        for (int s = 0; s < 3; ++s) {
            // m = m * (I + f e_ij): a shear, determinant 1.
            const int i = pick(0, 2), j = (i + pick(1, 2)) % 3, f = pick(-1, 1);
            for (int r = 0; r < 3; ++r) m[r][j] += f * m[r][i];
        }
        const Corner size{pick(6, 12), pick(6, 12), pick(6, 12)};
        // Which of the six walls the first hollow lies in: one to five of them.
        std::array<int, 6> walls{0, 1, 2, 3, 4, 5};
        std::shuffle(walls.begin(), walls.end(), rng);
        const int shared = 1 + (seed - 1) % 5;
        Corner lo{}, hi{};
        for (int a = 0; a < 3; ++a) {
            lo[a] = pick(1, size[a] / 2 - 1);
            hi[a] = pick(size[a] / 2 + 1, size[a] - 1);
        }
        for (int w = 0; w < shared; ++w) {
            const int a = walls[size_t(w)] % 3;
            if (walls[size_t(w)] < 3) lo[a] = 0;
            else hi[a] = size[a];
        }
        std::vector<std::pair<Corner, Corner>> hollows{{lo, hi}};
        // Every other seed a second hollow beyond the first along an axis where it is walled in,
        // sharing part of a wall with it (and with the part where it reaches it).
        for (int a = 0; a < 3 && seed % 2 == 0; ++a)
            if (hi[a] < size[a]) {
                Corner lo2{}, hi2{};
                for (int b = 0; b < 3; ++b) {
                    lo2[b] = pick(0, size[b] / 2);
                    hi2[b] = pick(size[b] / 2 + 1, size[b]);
                }
                lo2[a] = hi[a];
                hi2[a] = pick(hi[a] + 1, size[a]);
                hollows.push_back({lo2, hi2});
                break;
            }
        FlatMesh operand = shearedBox(m, {0, 0, 0}, size, false);
        std::string scad = "union() { difference() { " + shearedBoxScad(m, {0, 0, 0}, size);
        for (const auto& [l, h] : hollows) {
            operand = joined(operand, shearedBox(m, l, h, true));
            scad += " " + shearedBoxScad(m, l, h);
        }
        // Its sides off the whole numbers, each by its own fraction, so that the union does not
        // meet itself along an edge where a side of the box met a slanted wall.
        const std::array<float, 3> otherLo{float(size[0] / 2) + 0.31f, float(size[1] / 3) + 0.37f, -1.73f},
            otherHi{float(size[0]) + 2.61f, float(size[1]) + 1.53f, float(size[2] / 2) + 0.43f};
        scad += " } " + boxScad(otherLo, otherHi) + " }\n";
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + scad);
        const std::string path = dir.file("hollow.stl"), other = dir.file("other.stl"), out = dir.file("o.stl"),
                          scadPath = dir.file("peer.scad"), peer = dir.file("peer.stl");
        writeFlatMeshStl(path, operand);
        writeFlatMeshStl(other, boxMesh(otherLo[0], otherLo[1], otherLo[2], otherHi[0], otherHi[1], otherHi[2]));
        writeFileOrDie(scadPath, scad);
        ProcessResult expected = runProcess({"openscad", "-o", peer, scadPath}, 120000);
        ASSERT_EQ(expected.exitStatus, 0) << expected.err;
        const double volume = measureShape(writtenMesh(peer)).volume;
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", "union", path, other, "-o", out, "--check"});
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("result solid: yes"), std::string::npos) << r.out;
        FlatMesh answer = writtenMesh(out);
        const ShapeMeasure got = measureShape(answer);
        EXPECT_TRUE(got.closed);
        EXPECT_NEAR(got.volume, volume, 1e-6 * volume);
        EXPECT_EQ(cgalSelfIntersectingPairs(answer.view()), 0);
    }
    // Hollows that leave places inside out, in the same part.
    const Shear identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const FlatMesh part = shearedBox(identity, {0, 0, 0}, {10, 10, 10}, false);
    struct Refused {
        const char* name;
        FlatMesh operand;
    };
    const Refused refused[] = {
        {"through_the_wall", joined(part, shearedBox(identity, {-1, 2, 2}, {6, 8, 7}, true))},
        {"wall_in_the_wall_reaching_out", joined(part, shearedBox(identity, {0, 2, 2}, {6, 8, 11}, true))},
        {"into_another_hollow",
         joined(joined(part, shearedBox(identity, {0, 2, 2}, {6, 8, 7}, true)), shearedBox(identity, {5, 3, 3}, {8, 7, 6}, true))},
    };
    writeFlatMeshStl(dir.file("far.stl"), boxMesh(20, 20, 20, 21, 21, 21));
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".stl"), out = dir.file("o.stl");
        writeFlatMeshStl(path, c.operand);
        std::remove(out.c_str());
        ProcessResult r = runProcess({kTool, "--op", "union", path, dir.file("far.stl"), "-o", out});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("booltool: the boolean failed: " + std::string(c.name) +
                             ".stl is not a solid: a part of its surface is turned inside out"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(readFileOrEmpty(out).empty());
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

// The engine's error log goes to the program's state folder, made when it is missing. The box less
// an empty operand: the engine is given the empty one (a union skips it) and reports it.
TEST(Booltool, EngineReportsReachTheStateFolderEvenWhenItIsMissing) {
    TempXdg xdg;
    TempDir dir;
    writeFlatMeshStl(dir.file("box.stl"), boxMesh(0, 0, 0, 1, 1, 1));
    writeFileOrDie(dir.file("empty.off"), "OFF\n0 0 0\n");
    const std::string log = xdg.stateHome() + "/com.dravenholt.kvq/error_log.txt";
    ProcessResult r = runProcess({kTool, "--op", "rdiff", dir.file("empty.off"), dir.file("box.stl"), "-o", dir.file("o.stl")});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(readFileOrEmpty(log).find("empty mesh input to Cork routine."), std::string::npos) << r.err;
}

}  // namespace

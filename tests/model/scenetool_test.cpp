// Runs tools/scenetool and checks its STL files with admesh and with their own bytes.
#include "kvq_build_paths.h"
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "formats/stl/stl_file.h"
#include "model/mesh_check.h"
#include "model/primitives.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

struct StlFacts {
    bool ok = false;
    uint32_t facets = 0;
    double signedVolume = 0;
};

StlFacts readStl(const std::string& path) {
    StlFacts f;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 84) return f;
    std::memcpy(&f.facets, &b[80], 4);
    if (b.size() != 84 + 50ull * f.facets) return f;
    for (uint32_t i = 0; i < f.facets; ++i) {
        float v[12];
        std::memcpy(v, &b[84 + 50ull * i], 48);
        const double ax = v[3], ay = v[4], az = v[5], bx = v[6], by = v[7], bz = v[8], cx = v[9], cy = v[10],
                     cz = v[11];
        f.signedVolume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
    }
    f.ok = true;
    return f;
}

struct AdmeshFacts {
    bool ran = false;
    long facets = -1, backwards = -1, degenerate = -1;
    double volume = 0;
};

long field(const std::string& text, const std::string& label) {
    const std::regex re(label + R"(\s*:\s*(-?[0-9]+))");
    std::smatch m;
    return std::regex_search(text, m, re) ? std::stol(m[1]) : -1;
}

AdmeshFacts admesh(const std::string& path) {
    AdmeshFacts a;
    const ProcessResult r = runProcess({"admesh", "--exact", "--nearby", path}, 60000);
    if (r.exitStatus != 0) return a;
    a.ran = true;
    a.facets = field(r.out, "Number of facets");
    a.backwards = field(r.out, "Backwards edges");
    a.degenerate = field(r.out, "Degenerate facets");
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex(R"(Volume\s*:\s*([0-9.]+))"))) a.volume = std::stod(m[1]);
    return a;
}

// Facets and volume of a profile revolved into K-gon rings: each band is a prismatoid, two
// triangles per segment, one where the band ends on the axis.
struct Expected {
    size_t facets;
    double volume;
};

Expected revolved(const std::vector<Vec2>& p, int k) {
    size_t perSegment = 0;
    double sum = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] == p[i + 1]) continue;
        perSegment += (p[i].x != 0) + (p[i + 1].x != 0);
        const double x0 = p[i].x, x1 = p[i + 1].x, xm = (x0 + x1) / 2;
        sum += (p[i].y - p[i + 1].y) / 6.0 * (x0 * x0 + 4 * xm * xm + x1 * x1);
    }
    const double area = k / 2.0 * std::sin(2 * M_PI / k);
    return {perSegment * static_cast<size_t>(k), std::fabs(sum * area)};
}

std::vector<Vec2> segments(std::initializer_list<std::pair<Vec2, int>> pieces, Vec2 end) {
    std::vector<Vec2> p;
    auto it = pieces.begin();
    while (it != pieces.end()) {
        const auto cur = *it++;
        const Vec2 to = it != pieces.end() ? it->first : end;
        appendProfileSegment(p, cur.first, to, cur.second);
    }
    return p;
}

std::vector<Vec2> sphereProfile(float r, float cut, int n) {
    std::vector<Vec2> p;
    if (cut != 0) p.push_back({0, 0});
    const float span = (1 - cut) * kPi;
    for (int i = 0; i < n; ++i) {
        const float t = kPi - span + span * static_cast<float>(i) / static_cast<float>(n);
        p.push_back({-r * std::sin(t), -r * std::cos(t)});
    }
    p.push_back({0, r});
    return p;
}

std::vector<Vec2> torusProfile(float big, float small, int n) {
    std::vector<Vec2> p;
    for (int i = 0; i <= n; ++i) {
        const float t = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        p.push_back({big + small * std::sin(t), small * std::cos(t)});
    }
    return p;
}

// Also sound for the mesh checker.
void expectGoodStl(const std::string& path, size_t facets, double volume) {
    const StlFacts s = readStl(path);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.facets, facets);
    EXPECT_GT(s.signedVolume, 0.0);
    const AdmeshFacts a = admesh(path);
    ASSERT_TRUE(a.ran) << "admesh failed on " << path;
    EXPECT_EQ(a.facets, static_cast<long>(facets));
    EXPECT_EQ(a.backwards, 0);
    EXPECT_EQ(a.degenerate, 0);
    std::vector<PLXRmesh> meshes;
    Box3 box;
    ASSERT_EQ(stl::readStlFile(path, meshes, 0, box), stl::kStlOk);
    const MeshCheck c = checkMeshes(meshes);
    EXPECT_TRUE(c.sound()) << c.summary();
    if (volume > 0) {
        EXPECT_NEAR(a.volume, volume, volume * 0.01);
    }
}

}  // namespace

TEST(SceneTool, PrimitivesAreClosedOutwardSolids) {
    TempDir dir;
    const float t = 6.6666665f;
    struct Case {
        const char* name;
        Expected expected;
    };
    // The pyramid's four sides and the wedge's two ends close at a point or an edge: one
    // triangle fewer per cell there.
    const Case cases[] = {
        {"cube", {10800, 8000}},
        {"cone", revolved(segments({{{0, 20}, 60}, {{10, 0}, 60}}, {0, 0}), 60)},
        {"cylinder", revolved(segments({{{0, 20}, 60}, {{10, 20}, 60}, {{10, 0}, 60}}, {0, 0}), 60)},
        {"dome", revolved(sphereProfile(10, 0.5f, 30), 60)},
        {"pyramid", {9000 - 4 * 30, 4.0 / 3 * 10 * 10 * 20}},
        {"sphere", revolved(sphereProfile(10, 0, 60), 60)},
        {"tcone", revolved(segments({{{0, 20}, 60}, {{t, 20}, 60}, {{10, 0}, 60}}, {0, 0}), 60)},
        {"torus", revolved(torusProfile(20, t, 32), 60)},
        {"tube", revolved(segments({{{t, 20}, 15}, {{10, 20}, 60}, {{10, 0}, 15}, {{t, 0}, 60}}, {t, 20}), 60)},
        {"wedge", {9000 - 2 * 30, 20.0 * 20 * 10 / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string(c.name) + ".stl");
        const ProcessResult r = runProcess({KVQ_SCENETOOL, "primitive", c.name, "--out", out});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        expectGoodStl(out, c.expected.facets, c.expected.volume);
    }
}

TEST(SceneTool, LithophanesOfAGreyGradient) {
    TempDir dir;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 17);
            p[3] = 255;
        }
    const std::string png = dir.file("grey.png");
    ASSERT_EQ(IMG_SavePNG(s, png.c_str()), 0);
    SDL_FreeSurface(s);

    struct Case {
        const char* flag;
        size_t facets;
    };
    // Flat: top and bottom 15 x 7 cells, front/back 15 strips, left/right 7. Half tube: relief,
    // two end walls of 7 strips and one more triangle at the foot's step, three rings of 15
    // quads (top, bottom, step), and the inner and foot walls: one quad per column, except the
    // columns beside the end walls, fanned to their 3 and 4 row spacings.
    const Case cases[] = {{nullptr, 2 * (15 * 7 * 2) + 2 * 15 * 2 + 2 * 7 * 2},
                          {"--half", 15 * 7 * 2 + 2 * (7 * 2 + 1) + 3 * 15 * 2 + (13 * 2 + 2 * 4) + (13 * 2 + 2 * 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "flat");
        const std::string out = dir.file(c.flag ? "half.stl" : "flat.stl");
        std::vector<std::string> argv{KVQ_SCENETOOL, "lithophane", png};
        if (c.flag) argv.push_back(c.flag);
        argv.insert(argv.end(), {"--out", out});
        const ProcessResult r = runProcess(argv);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        expectGoodStl(out, c.facets, 0);
    }
    const ProcessResult bad = runProcess({KVQ_SCENETOOL, "lithophane", dir.file("none.png"), "--out", dir.file("x.stl")});
    EXPECT_NE(bad.exitStatus, 0);
}

TEST(SceneTool, SplitHalvesAreClosedAndKeepTheVolume) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* plane;
    };
    const Case cases[] = {{"sphere", "0.3,1,0.2,1,12.5,0"}, {"tube", "1,0.4,0,2.5,0,0"}, {"torus", "0,1,0.6,3,8,1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir.file(std::string(c.name) + ".stl");
        const std::string prefix = dir.file(c.name);
        ASSERT_EQ(runProcess({KVQ_SCENETOOL, "primitive", c.name, "--segments", "120", "--out", whole}).exitStatus, 0);
        const ProcessResult r =
            runProcess({KVQ_SCENETOOL, "split", "--primitive", c.name, "--segments", "120", "--plane", c.plane,
                        "--out-prefix", prefix});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        double sum = 0;
        for (const char* half : {"_neg.stl", "_pos.stl"}) {
            const std::string path = prefix + half;
            const StlFacts s = readStl(path);
            ASSERT_TRUE(s.ok);
            EXPECT_GT(s.signedVolume, 0.0);
            sum += s.signedVolume;
            const ProcessResult a = runProcess({"admesh", "--exact", "--nearby", path}, 60000);
            ASSERT_EQ(a.exitStatus, 0);
            // The second column is after exact and nearby matching.
            for (const char* label : {"Facets with 1 disconnected edge", "Facets with 2 disconnected edges",
                                      "Facets with 3 disconnected edges"}) {
                std::smatch m;
                ASSERT_TRUE(std::regex_search(a.out, m, std::regex(std::string(label) + R"(\s*:\s*\d+\s+(\d+))")));
                EXPECT_EQ(m[1], "0") << label;
            }
            EXPECT_EQ(field(a.out, "Backwards edges"), 0);
        }
        const double total = readStl(whole).signedVolume;
        EXPECT_NEAR(sum, total, total * 0.001);
    }
}

TEST(SceneTool, SliceReportsLayersAndOutlines) {
    const ProcessResult r = runProcess({KVQ_SCENETOOL, "slice", "--primitive", "cube", "--layer", "1"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("20 layers\n"), std::string::npos);
    EXPECT_NE(r.out.find("layer 19: 1 outlines"), std::string::npos);
    EXPECT_NE(runProcess({KVQ_SCENETOOL, "slice", "--primitive", "cube", "--layer", "0"}).exitStatus, 0);
    EXPECT_NE(runProcess({KVQ_SCENETOOL, "split", "--primitive", "cube", "--plane", "0,1,0,0,50,0", "--out-prefix",
                          "/nonexistent/x"}).exitStatus, 0);
}

// Cuts through rows of vertices and along mesh edges, by the split, the knife and the stretch
// (file axes, z up: the panel cube spans z 0..20, the sphere's equator is at z = 10). Every file
// written is sound for the mesh checker and for admesh, and the volumes add up.
TEST(SceneTool, CutsThroughVertexRowsAndEdgesAreClosed) {
    TempDir dir;
    auto check = [](const std::string& path) {
        std::vector<PLXRmesh> meshes;
        Box3 box;
        EXPECT_EQ(stl::readStlFile(path, meshes, 0, box), stl::kStlOk) << path;
        const MeshCheck c = checkMeshes(meshes);
        EXPECT_TRUE(c.sound()) << path << ": " << c.summary();
        const ProcessResult a = runProcess({"admesh", "--exact", path}, 60000);
        EXPECT_EQ(a.exitStatus, 0);
        EXPECT_NE(a.out.find("Total disconnected facets        :     0"), std::string::npos) << path << "\n" << a.out;
        return c.volume;
    };
    for (const char* shape : {"cube", "sphere"})
        ASSERT_EQ(runProcess({KVQ_SCENETOOL, "primitive", shape, "--out", dir.file(std::string(shape) + ".stl")}).exitStatus, 0);
    const double cube = 8000, sphere = std::fabs(check(dir.file("sphere.stl")));

    struct Split {
        const char* shape;
        const char* plane;  // mesh axes, y up
        double whole;
    };
    for (const Split& s : {Split{"cube", "0,1,0,0,10,0", cube}, Split{"cube", "1,0,0,0,0,0", cube},
                           Split{"cube", "1,1,0,0,10,0", cube}, Split{"sphere", "0,1,0,0,10,0", sphere},
                           Split{"sphere", "0,0,1,0,0,0", sphere}}) {
        SCOPED_TRACE(std::string(s.shape) + " split " + s.plane);
        const std::string prefix = dir.file("split");
        const ProcessResult r = runProcess({KVQ_SCENETOOL, "split", "--primitive", s.shape, "--plane", s.plane,
                                            "--out-prefix", prefix});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NEAR(check(prefix + "_neg.stl") + check(prefix + "_pos.stl"), s.whole, s.whole * 1e-4);
    }
    for (const char* plane : {"0,0,1,0,0,10", "0,0,1,0,0,10.3", "1,0,0,0,0,0"}) {
        SCOPED_TRACE(std::string("knife ") + plane);
        const std::string prefix = dir.file("knife");
        const ProcessResult r = runProcess({KVQ_SCENETOOL, "knife", dir.file("cube.stl"), "--plane", plane,
                                            "--out-prefix", prefix});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NEAR(check(prefix + "_1.stl") + check(prefix + "_2.stl"), cube, cube * 1e-4);
    }
    struct Stretch {
        const char* shape;
        const char* plane;
        double volume;
    };
    // The sphere's meridian section is a 120-gon of radius 10: area 60 * 100 * sin(3 degrees).
    for (const Stretch& s : {Stretch{"cube", "0,0,1,0,0,10", 10000}, Stretch{"cube", "1,0,0,0,0,0", 10000},
                             Stretch{"sphere", "1,0,0,0,0,0", sphere + 5 * 6000 * std::sin(kPi / 60)}}) {
        SCOPED_TRACE(std::string(s.shape) + " stretch " + s.plane);
        const std::string out = dir.file("stretched.stl");
        const ProcessResult r = runProcess({KVQ_SCENETOOL, "stretch", dir.file(std::string(s.shape) + ".stl"),
                                            "--plane", s.plane, "--amount", "5", "--out", out});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NEAR(check(out), s.volume, s.volume * 1e-3);
    }
}

// Models of a hundredth of a millimetre, turned and cut at a slant through their centre by the
// knife: both files written are closed, without T-junctions, for the mesh checker and admesh.
TEST(SceneTool, KnifeClosesTinyModelsCutAtASlant) {
    TempDir dir;
    for (const char* shape : {"cube", "sphere"}) {
        const std::string source = dir.file(std::string(shape) + ".stl");
        ASSERT_EQ(runProcess({KVQ_SCENETOOL, "primitive", shape, "--out", source}).exitStatus, 0);
        std::vector<PLXRmesh> meshes;
        Box3 box;
        ASSERT_EQ(stl::readStlFile(source, meshes, 0, box), stl::kStlOk);
        for (const float degrees : {30.f, 45.f}) {
            SCOPED_TRACE(std::string(shape) + " turned " + std::to_string(degrees));
            // File axes: brought to 0.01 mm about its centre, turned about x and then z.
            const float a = degrees * static_cast<float>(kPi) / 180, c = std::cos(a), s = std::sin(a);
            const Vec3 mid = box.centre();
            const float scale = 0.01f / box.size().length();
            std::vector<float> tris;
            for (const Vec3& v : meshes[0].vertices) {
                const Vec3 p = (Vec3{v.x, -v.z, v.y} - Vec3{mid.x, -mid.z, mid.y}) * scale;  // scene axes to file axes
                const Vec3 q{p.x, c * p.y - s * p.z, s * p.y + c * p.z};
                tris.insert(tris.end(), {c * q.x - s * q.y, s * q.x + c * q.y, q.z});
            }
            const std::string tiny = dir.file("tiny.stl");
            {
                std::ofstream out(tiny, std::ios::binary);
                ASSERT_TRUE(stl::writeBinaryStl(out, tris));
            }
            const std::string prefix = dir.file("tiny_cut");
            const ProcessResult r =
                runProcess({KVQ_SCENETOOL, "knife", tiny, "--plane", "0.3,0.2,1,0,0,0", "--out-prefix", prefix});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            for (const char* half : {"_1.stl", "_2.stl"}) {
                std::vector<PLXRmesh> got;
                Box3 b;
                ASSERT_EQ(stl::readStlFile(prefix + half, got, 0, b), stl::kStlOk) << half;
                const MeshCheck check = checkMeshes(got);
                EXPECT_TRUE(check.sound()) << half << ": " << check.summary();
                const ProcessResult a = runProcess({"admesh", "--exact", prefix + half}, 60000);
                EXPECT_NE(a.out.find("Total disconnected facets        :     0"), std::string::npos) << half << "\n"
                                                                                                   << a.out;
            }
        }
    }
}

// Every layer of a sliced solid holds the outlines of its section: one for a solid without a
// hole, two (outside and hole) for a torus or a tube, each a traced loop, whatever layer
// thickness puts a cut exactly through a ring of corners (a cube's side rows, a cylinder's or a
// sphere's rings). A cut through a ring used to skip the triangles on both of its sides and
// leave the layer with no outline, or a tube without its hole.
TEST(SceneTool, SlicedLayersHoldEveryOutlineOfTheirSectionWhereverTheCutMeetsARing) {
    const struct {
        const char* primitive;
        size_t outlines;
    } solids[] = {{"cube", 1},    {"cylinder", 1}, {"sphere", 1}, {"cone", 1},  {"tcone", 1},
                  {"pyramid", 1}, {"wedge", 1},    {"dome", 1},   {"torus", 2}, {"tube", 2}};
    for (const auto& s : solids)
        for (const char* layer : {"4", "1.3333334", "0.5", "0.2", "20"}) {
            SCOPED_TRACE(std::string(s.primitive) + " at " + layer);
            const ProcessResult r = runProcess({KVQ_SCENETOOL, "slice", "--primitive", s.primitive, "--layer", layer});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            std::istringstream lines(r.out);
            std::string line;
            ASSERT_TRUE(std::getline(lines, line));
            const size_t layers = std::stoul(line);
            size_t seen = 0;
            while (std::getline(lines, line)) {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(layer (\d+): (\d+) outlines((?: \d+)*))"))) << line;
                EXPECT_EQ(std::stoul(m[1]), seen++);
                EXPECT_EQ(std::stoul(m[2]), s.outlines) << line;
                std::istringstream points(m[3].str());
                for (size_t n; points >> n;) EXPECT_GE(n, 5u) << line;  // a loop closed by its first point
            }
            EXPECT_EQ(seen, layers);
        }
}

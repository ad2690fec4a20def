#include "formats/stl/stl_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log_capture.h"
#include "model/mesh.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "temp_xdg.h"

namespace {

std::string binaryStl(const std::vector<std::array<float, 9>>& tris, uint32_t count, const char* header = "") {
    std::string b(80, '\0');
    std::memcpy(b.data(), header, std::strlen(header));
    b.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : tris) {
        const float n[3] = {0, 0, 1};
        b.append(reinterpret_cast<const char*>(n), 12);
        b.append(reinterpret_cast<const char*>(t.data()), 36);
        b.append(2, '\0');
    }
    return b;
}

std::vector<std::array<float, 9>> someTriangles(int n) {
    std::vector<std::array<float, 9>> t;
    for (int i = 0; i < n; ++i) t.push_back({0, 0, float(i), 10, 0, float(i), 0, 10, float(i)});
    return t;
}

const char* kAsciiTwo =
    "solid part\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 1 2 3\n"
    "      vertex 4 5 6\n"
    "      vertex 7 8 9\n"
    "    endloop\n"
    "  endfacet\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 10 0 0\n"
    "      vertex 0 10 0\n"
    "    endloop\n"
    "  endfacet\n"
    "endsolid part\n";

struct Read {
    int result;
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
};

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

Read readBytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeFileOrDie(dir.file(name), bytes);
    Read r;
    r.meshes.emplace_back("existing", 0, 0xff00ff00u);
    r.result = stl::readStlFile(dir.file(name), r.meshes, 0xff0000ffu, r.bounds);
    return r;
}

}  // namespace

std::string asciiUpperCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string asciiWithEvery(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

TEST(Stl, AsciiOrBinaryDetection) {
    const struct {
        std::string line1, line2;
        bool ascii;
    } cases[] = {
        {"solid x", "  facet normal 0 0 1", true},
        {"solid x", std::string(50, ' ') + "facet normal", false},
        {"solid x", std::string(49, ' ') + "facet", true},
        {"solid x", "", false},
        {"soli", "facet", false},
        {"Solid x", "facet", true},  // keywords in any case, as other readers take them
        {"SOLID BLOCK", "  FACET NORMAL 0 0 1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(stl::looksLikeAsciiStl(c.line1, c.line2), c.ascii) << c.line2.size();
}

TEST(Stl, Reading) {
    LogCapture log;
    TempDir dir;
    auto crlf = [](std::string s) {
        std::string o;
        for (char c : s) o += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return o;
    };
    const std::string blankLines = std::string("solid a\n  facet normal 0 0 1\n\n   outer loop\n vertex 1 2 3\n\n") +
                                   "vertex 4 5 6\nvertex 7 8 9\nend loop\nendfacet\nendsolid\nsolid b\n" +
                                   "facet normal 1 0 0\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\nendfacet\n";
    const std::string badNumber = "solid a\nfacet normal 0 0 1\nvertex 1 2 x\nvertex 4 5 6\nvertex 7 8 9\nendfacet\n"
                                  "facet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendfacet\n";
    const struct {
        const char* name;
        std::string bytes;
        int result;
        size_t triangles;  // of the new mesh; 0 = no new mesh
        int modelId;
    } cases[] = {
        {"binary", binaryStl(someTriangles(3), 3), 0, 3, 0},
        {"binary with a solid header", binaryStl(someTriangles(2), 2, "solid but binary"), 0, 2, 0},
        {"binary count 0", binaryStl({}, 0), 3, 0, 0},
        {"binary count smaller than records", binaryStl(someTriangles(3), 2), 0, 2, 0},
        {"binary cut to 84 + 50m", binaryStl(someTriangles(2), 5), 4, 0, 0},
        {"binary cut to 84 + 50m + 20", binaryStl(someTriangles(2), 5) + std::string(20, '\0'), 4, 0, 0},
        {"40-byte file", std::string(40, 'x'), 4, 0, 0},
        {"ascii", kAsciiTwo, 0, 2, 13},
        {"ascii crlf", withCrlf(kAsciiTwo), 0, 2, 13},
        {"ascii blank lines, two solids, end loop", blankLines, 0, 2, 13},
        {"ascii unreadable number refuses the file", badNumber, stl::kStlBadNumber, 0, 13},
        {"ascii without a complete facet", "solid a\nendsolid a\n", stl::kStlEmpty, 0, 13},
        {"ascii facet ended by endsolid", "solid a\nfacet normal 0 0 1\nvertex 1 2 3\nendsolid a\n", stl::kStlBadFacet, 0, 13},
        {"ascii normal not a number is ignored", replaced(kAsciiTwo, "normal 0 0 1", "normal nan nan nan"), 0, 2, 13},
        // Every facet has three corners and every line is one the grammar has.
        {"ascii facet of two corners refused", replaced(kAsciiTwo, "      vertex 7 8 9\n", ""), stl::kStlBadFacet, 0, 13},
        {"ascii fourth corner refused", replaced(kAsciiTwo, "vertex 7 8 9\n", "vertex 7 8 9\nvertex 1 1 1\n"),
         stl::kStlBadFacet, 0, 13},
        {"ascii misspelt keyword refused", replaced(kAsciiTwo, "vertex 4 5 6", "vertx 4 5 6"), stl::kStlBadFacet, 0, 13},
        {"ascii upper case", asciiUpperCase(kAsciiTwo), 0, 2, 13},
        {"ascii CR line ends", asciiWithEvery(kAsciiTwo, '\n', '\r'), 0, 2, 13},
        {"ascii tabs", asciiWithEvery(kAsciiTwo, ' ', '\t'), 0, 2, 13},
    };
    for (const auto& c : cases) {
        const Read r = readBytes(dir, "bracket.stl", c.bytes);
        EXPECT_EQ(r.result, c.result) << c.name;
        ASSERT_EQ(r.meshes.size(), c.triangles ? 2u : 1u) << c.name;
        EXPECT_EQ(r.meshes[0].name, "existing") << c.name;
        if (!c.triangles) continue;
        const PLXRmesh& m = r.meshes[1];
        EXPECT_EQ(m.name, "bracket0") << c.name;
        EXPECT_EQ(m.modelId, c.modelId) << c.name;
        EXPECT_EQ(m.material.diffuse, 0xff0000ffu) << c.name;
        ASSERT_EQ(m.vertices.size(), 3 * c.triangles) << c.name;
        ASSERT_EQ(m.normals.size(), 3 * c.triangles) << c.name;
        ASSERT_EQ(m.indices.size(), 3 * c.triangles) << c.name;
        EXPECT_EQ(m.elementCount, 3 * c.triangles);
        for (size_t i = 0; i < m.indices.size(); ++i) EXPECT_EQ(m.indices[i], i);
        for (size_t t = 0; t < c.triangles; ++t) {
            EXPECT_EQ(m.normals[3 * t], m.normals[3 * t + 1]);
            EXPECT_EQ(m.normals[3 * t], m.normals[3 * t + 2]);
        }
    }
    const Read ascii = readBytes(dir, "a.stl", kAsciiTwo);
    EXPECT_EQ(ascii.meshes[1].vertices[0], Vec3(1, 3, -2));
    std::vector<PLXRmesh> meshes;
    Box3 b;
    EXPECT_EQ(stl::readStlFile(dir.file("missing.stl"), meshes, 0, b), 1);
    EXPECT_EQ(stl::readStlFile(dir.path(), meshes, 0, b), 1);  // a folder
    EXPECT_TRUE(meshes.empty());
}

// Files cut short or holding coordinates that are not finite are refused with a message naming
// the reason, and the mesh list and bounds stay as they were.
TEST(Stl, RefusesCutAndNotFiniteFiles) {
    TempDir dir;
    auto withCorner = [](float value) {
        auto t = someTriangles(3);
        t[1][4] = value;
        return binaryStl(t, 3);
    };
    // A real ASCII file of many facets, cut in half.
    PLXRmesh big("big", 0, 0);
    for (int t = 0; t < 400; ++t)
        for (const Vec3& v : {Vec3(0, 0, float(t)), Vec3(1, 0, float(t)), Vec3(0, 1, float(t))}) {
            big.vertices.push_back(v);
            big.normals.push_back({0, 0, 1});
        }
    ASSERT_EQ(stl::saveStlAscii(big, dir.file("whole.stl")), 0);
    const std::string whole = readFileOrEmpty(dir.file("whole.stl"));
    const std::string two = kAsciiTwo;
    const struct {
        const char* name;
        std::string bytes;
        int result;
        const char* logged;
    } cases[] = {
        {"binary NaN corner", withCorner(std::nanf("")), stl::kStlNotFinite, "triangle 2 has a corner"},
        {"binary infinite corner", withCorner(-INFINITY), stl::kStlNotFinite, "triangle 2 has a corner"},
        {"ascii NaN corner", replaced(kAsciiTwo, "vertex 4 5 6", "vertex 4 nan 6"), stl::kStlNotFinite,
         "line 5 holds a coordinate"},
        {"ascii infinite corner", replaced(kAsciiTwo, "vertex 10 0 0", "vertex 10 0 -inf"), stl::kStlNotFinite,
         "line 12 holds a coordinate"},
        {"ascii cut in half", whole.substr(0, whole.size() / 2), stl::kStlTruncated, "is cut short"},
        {"ascii cut inside a number", two.substr(0, two.find("7 8 9") + 3), stl::kStlTruncated,
         "is cut short"},
        {"ascii whole", whole, stl::kStlOk, ""},
        {"ascii facet of two corners", replaced(kAsciiTwo, "      vertex 7 8 9\n", ""), stl::kStlBadFacet,
         "line 6: the facet of line 2 has 2 corners, not 3"},
        {"ascii misspelt keyword", replaced(kAsciiTwo, "vertex 4 5 6", "vertx 4 5 6"), stl::kStlBadFacet,
         "line 5: 'vertx' where"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Read r = readBytes(dir, "part.stl", c.bytes);
        EXPECT_EQ(r.result, c.result) << c.name;
        if (c.result == stl::kStlOk) {
            EXPECT_EQ(r.meshes.size(), 2u) << c.name;
            continue;
        }
        EXPECT_EQ(r.meshes.size(), 1u) << c.name;
        EXPECT_TRUE(r.bounds.isEmpty()) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        EXPECT_TRUE(log.contains("part0")) << c.name;
    }
    EXPECT_STREQ(stl::resultText(stl::kStlNotFinite), "a coordinate is not a finite number");
    EXPECT_STREQ(stl::resultText(stl::kStlTruncated), "the file is cut short");
}

// A file of several read blocks: the file reader and the in-memory reader build the same mesh,
// with the box Box3::fromVertices gives and the bounds radius over every vertex.
TEST(Stl, LargeFileMatchesInMemoryRead) {
    LogCapture log;
    TempDir dir;
    std::vector<std::array<float, 9>> tris;
    for (int i = 0; i < 40000; ++i) {
        const float a = 0.001f * float(i), r = 5.f + float(i % 97);
        tris.push_back({r * std::cos(a), r * std::sin(a), float(i % 13), 1 - r, 2, -3, 4, float(i % 7) - 50, 6});
    }
    const std::string bytes = binaryStl(tris, uint32_t(tris.size()));
    writeFileOrDie(dir.file("big.stl"), bytes);
    std::vector<PLXRmesh> fromFile, fromBytes;
    Box3 fileBounds, byteBounds;
    ASSERT_EQ(stl::readStlFile(dir.file("big.stl"), fromFile, 0, fileBounds), 0);
    ASSERT_EQ(stl::readStlData("big0", bytes, fromBytes, 0, byteBounds), 0);
    const PLXRmesh& a = fromFile[0];
    const PLXRmesh& b = fromBytes[0];
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.indices, b.indices);
    ASSERT_EQ(a.vertices.size(), 3 * tris.size());
    EXPECT_EQ(a.vertices[3 * 39999 + 2], Vec3(4, 6, 50 - float(39999 % 7)));
    Box3 expected;
    expected.fromVertices(a.vertices);
    EXPECT_EQ(a.box.min, expected.min);
    EXPECT_EQ(a.box.max, expected.max);
    EXPECT_EQ(a.box.radius, expected.radius);
    EXPECT_EQ(fileBounds.min, expected.min);
    EXPECT_EQ(fileBounds.radius, expected.radius);  // bounds empty before: the same centre
    EXPECT_EQ(byteBounds.radius, fileBounds.radius);
}

TEST(Stl, BoundsOfOneTriangle) {
    LogCapture log;
    TempDir dir;
    const Read r = readBytes(dir, "t.stl", binaryStl({{0, 0, 0, 10, 0, 0, 0, 10, 0}}, 1));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.bounds.min, Vec3(0, 0, -10));
    EXPECT_EQ(r.bounds.max, Vec3(10, 0, 0));
    EXPECT_NEAR(r.bounds.radius, std::sqrt(50.f), 1e-4);
    int finished = 0;
    std::vector<float> fractions;
    std::vector<PLXRmesh> meshes;
    Box3 b;
    stl::readStlFile(dir.file("t.stl"), meshes, 0, b, [&](void*, float f) { fractions.push_back(f); }, nullptr,
                     [&](void*) { ++finished; });
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(fractions.empty());
    EXPECT_FLOAT_EQ(fractions.back(), 1.f);
}

TEST(Stl, WritersAreReadByUsAndByAdmesh) {
    LogCapture log;
    TempDir dir;
    PLXRmesh m("cube part", 0, 0xff808080u);
    for (int t = 0; t < 12; ++t) {
        const Vec3 c[3] = {{0, 0, float(t)}, {1, 0, float(t)}, {0, 1, float(t)}};
        for (const Vec3& v : c) {
            m.vertices.push_back(v);
            m.normals.push_back({0, 0, 1});
        }
    }
    ASSERT_EQ(stl::saveStl(m, dir.file("b.stl"), 0), 0);
    ASSERT_EQ(stl::saveStl(m, dir.file("a.stl"), 1), 0);
    EXPECT_EQ(stl::saveStl(m, dir.file("x.stl"), 2), 1);
    EXPECT_EQ(stl::saveStl(m, dir.file("no/such/folder.stl"), 0), 1);
    std::vector<float> soup;
    for (const Vec3& v : m.vertices) soup.insert(soup.end(), {v.x, v.y, v.z});
    {
        std::ofstream out(dir.file("shared.stl"), std::ios::binary);
        ASSERT_TRUE(stl::writeBinaryStl(out, soup));
    }
    // Same triangles and normals: the mesh writer and the shared writer give the same bytes.
    EXPECT_EQ(readFileOrEmpty(dir.file("b.stl")).size(), 84u + 12 * 50);
    EXPECT_EQ(readFileOrEmpty(dir.file("b.stl")), readFileOrEmpty(dir.file("shared.stl")));
    const std::string ascii = readFileOrEmpty(dir.file("a.stl"));
    EXPECT_EQ(ascii.rfind("solid cube part\n  facet normal 0.000000 0.000000 1.000000\n    outer loop\n", 0), 0u);
    const std::string tail = "    endloop\n  endfacet\nendsolid cube part";
    EXPECT_EQ(ascii.substr(ascii.size() - tail.size()), tail);

    for (const char* f : {"a.stl", "b.stl", "shared.stl"}) {
        std::vector<PLXRmesh> meshes;
        Box3 b;
        EXPECT_EQ(stl::readStlFile(dir.file(f), meshes, 0, b), 0) << f;
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0].vertices.size(), 36u) << f;
        const ProcessResult p = runProcess({"admesh", dir.file(f)});
        EXPECT_EQ(p.exitStatus, 0) << f << p.err;
        EXPECT_NE(p.out.find("Number of facets                 :    12"), std::string::npos) << f << p.out;
    }
}

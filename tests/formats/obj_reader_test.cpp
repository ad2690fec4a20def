/*
 * Feeds short OBJ and MTL texts to the readers and compares the meshes, snap points, log lines and
 * thrown codes that come back. The table tests pass their text through one helper, which normally
 * puts a mesh in the pool first, so a successful read shows its first new mesh at index 1.
 * In-memory cases get their material library from a callback, while the file tests write to a
 * temporary folder and one of them runs the mesh tool as a process.
 */
#include "formats/obj/obj_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "formats/document/kvq_png.h"
#include "formats/obj/mtl.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "model/random_id.h"
#include "model/snap_point.h"
#include "kvq_build_paths.h"
#include "run_process.h"
#include "platform/texture.h"
#include "temp_xdg.h"

namespace {

struct ObjRead {
    MeshPool pool;
    std::vector<SnapPoint> snaps;
    std::vector<std::string> log;
    Box3 box;
    int thrown = 0;
};

const char* kVerts = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0.25 0.25\n"
                     "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvn 0 0 -1\n";

// Reads text into r and turns a thrown int into r.thrown, so table rows can hold the expected
// code; 0 stands for a normal return. With mtl left empty the sibling callback reports that there
// is no library.
void readText(ObjRead& r, const std::string& text, bool mergeAll = false, const std::string& mtl = "",
              bool emptyPool = false) {
    // With this mesh in place the first new one lands at index 1, and a refused read that leaves
    // nothing behind shows as a pool size of still 1.
    if (!emptyPool) r.pool.addMesh(PLXRmesh("before", 0, 0));
    obj::SiblingReader sibling = [&](const std::string& name, std::string& out) {
        if (name != "lib.mtl" || mtl.empty()) return false;
        out = mtl;
        return true;
    };
    try {
        obj::readObjText(r.pool, text, "/nowhere", sibling, 0xff445566u, mergeAll, r.box, r.snaps, r.log);
    } catch (int code) {
        r.thrown = code;
    }
}

// Makes snap point ids predictable by replacing the source of random bytes. Byte i of each request
// is i, whatever was asked before, because the lambda keeps no state.
class DeterministicIds : public ::testing::Test {
protected:
    void SetUp() override {
        setRandomByteSource([](unsigned char* b, int n) {
            for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
            return true;
        });
    }
    // The source is set through a free function and outlives the test object; without this reset
    // later tests in the same process would get the counting bytes too.
    void TearDown() override { setRandomByteSource(nullptr); }
};

}  // namespace

// Covers the forms a face may take and the ways it is refused. The expected code follows the form
// of the face's first corner: 102 for v, 101 for v//vn, 100 for v/vt/vn and 103 for v/vt. So "f
// 1/1 2 3/3" gives 103 although its second corner is a bare number.
TEST(ObjReader, Faces) {
    LogCapture log;
    const struct {
        const char* name;
        std::string faces;
        size_t triangles;
        int thrown;
        bool texCoords;
    } cases[] = {
        {"triangle", "f 1 2 3\n", 1, 0, false},
        {"quad", "f 1 2 3 4\n", 2, 0, false},
        {"five corners fan", "f 1 2 3 4 5\n", 3, 0, false},
        {"trailing blanks", "f 1 2 3   \n", 1, 0, false},
        {"v/vt/vn", "f 1/1/1 2/2/2 3/3/3\n", 1, 0, true},
        {"v//vn", "f 1//1 2//2 3//3\n", 1, 0, false},
        {"v/vt", "f 1/1 2/2 3/3\n", 1, 0, true},
        {"mixed forms in one section", "f 1 2 3\nf 1/1 2/2 3/3 4/4\nf 1//4 2//4 3//4\n", 4, 0, true},
        {"number 0", "f 0 1 2\n", 0, 102, false},
        {"relative numbers: -1 the latest", "f -1 1 2\n", 1, 0, false},
        {"relative v/vt/vn", "f -5/-4/-4 -4/-3/-3 -3/-2/-2\n", 1, 0, true},
        {"relative before the first vertex", "f -6 1 2\n", 0, 102, false},
        {"relative before the first normal", "f 1//-5 2//1 3//1\n", 0, 101, false},
        {"a corner of another form", "f 1/1 2 3/3\n", 0, 103, false},
        {"a fourth number in a corner", "f 1/1/1/1 2/2/2 3/3/3\n", 0, 100, false},
        {"one beyond the vertices", "f 1 2 6\n", 0, 102, false},
        {"one beyond the normals", "f 1//1 2//2 3//5\n", 0, 101, false},
        {"one beyond the texture coordinates", "f 1/5/1 2/2/2 3/3/3\n", 0, 100, false},
        {"one beyond in v/vt", "f 1/1 2/2 3/9\n", 0, 103, false},
        {"tabs between the words", "f\t1\t2 \t3\n", 1, 0, false},
        {"two corners", "f 1 2\n", 0, 102, false},
        {"one corner", "f 3\n", 0, 102, false},
        {"characters after an index", "f 1 2 3x\n", 0, 102, false},
        {"text after the corners", "f 1 2 3 x\n", 0, 102, false},
        {"comment after the corners", "f 1 2 3 # last\n", 1, 0, false},
    };
    for (const auto& c : cases) {
        for (const bool windows : {false, true}) {
            ObjRead r;
            const std::string text = std::string(kVerts) + "o part\n" + c.faces;
            readText(r, windows ? withCrlf(text) : text);
            EXPECT_EQ(r.thrown, c.thrown) << c.name;
            if (c.thrown) {
                EXPECT_EQ(r.pool.meshes.size(), 1u) << c.name;
                // The refusal names the face's line.
                ASSERT_FALSE(r.log.empty()) << c.name;
                // The face is the last line of each refused text, so the number of line feeds is
                // its line number: 13 + 1 + 1 = 15. The CRLF text has the same count.
                EXPECT_NE(r.log.back().find("line " + std::to_string(std::count(text.begin(), text.end(), '\n'))),
                          std::string::npos)
                    << c.name << ": " << r.log.back();
                continue;
            }
            ASSERT_EQ(r.pool.meshes.size(), 2u) << c.name;
            const PLXRmesh& m = r.pool.meshes[1];
            EXPECT_EQ(m.name, "part") << c.name << windows;
            // Triangles do not share corners. A face with n corners is fanned into n - 2
            // triangles, so five corners give 3 triangles and 9 vertices. Normals are present even
            // where the face names none.
            EXPECT_EQ(m.vertices.size(), 3 * c.triangles) << c.name;
            EXPECT_EQ(m.normals.size(), 3 * c.triangles) << c.name;
            EXPECT_EQ(!m.texCoords.empty(), c.texCoords) << c.name;
            EXPECT_EQ(m.elementCount, 3 * c.triangles);
        }
    }
    // Fan order: (1 2 3) (1 3 4), axes (x, y, z) -> (x, z, -y), v -> 1 - v.
    ObjRead r;
    // The added vertex is number 6, because each kind has its own count and the vt and vn lines in
    // between do not matter. The quad fills slots 0 to 5, the second face slots 6 to 8.
    readText(r, std::string(kVerts) + "v 1 2 3\nf 1 2 3 4\nf 6/4 1/1 2/2\n");
    const PLXRmesh& m = r.pool.meshes[1];
    EXPECT_EQ(m.vertices[3], Vec3(0, 0, 0));
    EXPECT_EQ(m.vertices[4], Vec3(1, 0, -1));
    EXPECT_EQ(m.vertices[5], Vec3(0, 0, -1));
    EXPECT_EQ(m.vertices[6], Vec3(1, 3, -2));
    // Corners of faces without texture coordinates get (0, 0) in a mesh that has some.
    ASSERT_EQ(m.texCoords.size(), m.vertices.size());
    // The filled-in (0, 0) goes through the same flip of v, so it is stored as (0, 1).
    EXPECT_EQ(m.texCoords[0], Vec2(0, 1));
    EXPECT_EQ(m.texCoords[6], Vec2(0.25f, 0.75f));
    EXPECT_EQ(m.normals[0], Vec3(0, 1, 0));  // flat normal (0, 0, 1) of the first triangle, converted
}

// A refused face is told with its line and why: which corner, which number, and how many of its
// kind come before it (one line continued over two is named by its first).
TEST(ObjReader, RefusedFacesSayWhy) {
    LogCapture log;
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "OBJ: line 4: corner 3 '9' names vertex 9, but 3 vertices come before it"},
        {"v 0 0 0\nf 1 1 -2\n", "OBJ: line 2: corner 3 '-2' names vertex -2, but 1 vertex comes before it"},
        {"f 1 2 3\nv 0 0 0\n", "OBJ: line 1: corner 1 '1' names vertex 1, but 0 vertices come before it"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 \\\n 3/1\n",
         "OBJ: line 5: corner 2 '2/2' names texture coordinate 2, but 1 texture coordinate comes before it"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n",
         "OBJ: line 4: corner 1 '1//1' names normal 1, but 0 normals come before it"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2 3\n",
         "OBJ: line 5: corner 2 '2' is not of the form v/vt of the face's first corner"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3x\n", "OBJ: line 4: corner 3 '3x': '3x' is not a vertex number"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "OBJ: line 3: the face has 2 corners, fewer than three"},
    };
    for (const auto& c : cases) {
        ObjRead r;
        readText(r, c.text);
        EXPECT_NE(r.thrown, 0) << c.text;
        ASSERT_FALSE(r.log.empty()) << c.text;
        EXPECT_EQ(r.log.back(), c.said) << c.text;
    }
}

TEST_F(DeterministicIds, ObjReaderObjects) {
    LogCapture log;
    const std::string mtl = "newmtl Red\nKd 1 0 0\n";
    const std::string pyramid = "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 5\n"
                                "f 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 2 3\nf 1 3 4\n";
    struct Case {
        const char* name;
        std::string text;
        bool mergeAll;
        bool emptyPool;
        // Holds the case's expectations. The lambdas return void, as the ASSERT_ macros require,
        // and a failed ASSERT_ leaves just the lambda, so the loop goes on with the next case.
        std::function<void(const ObjRead&)> check;
    };
    const Case cases[] = {
        {"o then usemtl names the mesh after the material",
         std::string(kVerts) + "mtllib lib.mtl\no Cube\nusemtl Red\nf 1 2 3\n", false, false,
         [](const ObjRead& r) {
             ASSERT_EQ(r.pool.meshes.size(), 2u);
             EXPECT_EQ(r.pool.meshes[1].name, "Red_coloured");
             EXPECT_EQ(r.pool.meshes[1].material.diffuse, 0xff0000ffu);
         }},
        {"merge all gives one mesh", std::string(kVerts) + "o a\nf 1 2 3\no b\nf 1 2 3\ng c\nf 2 3 4\n", true, false,
         [](const ObjRead& r) {
             ASSERT_EQ(r.pool.meshes.size(), 2u);
             EXPECT_EQ(r.pool.meshes[1].vertices.size(), 9u);
             EXPECT_EQ(r.pool.meshes[1].material.diffuse, 0xff445566u);
         }},
        {"snap marker with a group label", std::string(kVerts) + "o part\nf 1 2 3\no #snap-gp_'7'\nf 1 2 3\n", false,
         false,
         [](const ObjRead& r) {
             ASSERT_EQ(r.snaps.size(), 1u);
             EXPECT_EQ(r.snaps[0].secondName, "7");
             EXPECT_EQ(r.snaps[0].type, 1);
             EXPECT_EQ(r.snaps[0].flipped, 0);
             EXPECT_EQ(r.snaps[0].id.size(), 40u);
             // The middle of the marker's extent, (0.5, 0.5, 0), after the change of axes. The
             // mean of its three corners would be (2/3, 1/3, 0) instead.
             EXPECT_EQ(r.snaps[0].position(), Vec3(0.5f, 0, -0.5f));
             EXPECT_EQ(r.pool.meshes.size(), 2u);
         }},
        {"18-corner pyramid frame", pyramid + "o #weld\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 2 3\nf 1 3 4\n", false,
         false,
         [](const ObjRead& r) {
             ASSERT_EQ(r.snaps.size(), 1u);
             const SnapPoint& p = r.snaps[0];
             EXPECT_EQ(p.type, 2);
             EXPECT_EQ(p.flipped, 1);
             EXPECT_EQ(p.position(), Vec3(1, 0, -1));
             EXPECT_NEAR(p.frame[4], 1.f, 1e-6);  // first axis: base centre to apex, up in the scene
         }},
        {"marker into an empty pool is dropped", std::string(kVerts) + "o #snap\nf 1 2 3\n", false, true,
         [](const ObjRead& r) {
             EXPECT_TRUE(r.snaps.empty());
             EXPECT_TRUE(r.pool.meshes.empty());
         }},
        {"support and text markers; #defaultPosition ignored",
         std::string(kVerts) + "#defaultPosition 1 2 3\no #supp\nf 1 2 3\no #text\nf 1 2 3\n", false, false,
         [](const ObjRead& r) {
             // The #supp object stays a mesh and is flagged, while #text turns into a snap point,
             // so the two objects add one mesh.
             ASSERT_EQ(r.pool.meshes.size(), 2u);
             EXPECT_EQ(r.pool.meshes[1].support, 1);
             ASSERT_EQ(r.snaps.size(), 1u);
             EXPECT_EQ(r.snaps[0].type, 3);
             EXPECT_EQ(r.snaps[0].showsLetter, 1);
         }},
    };
    for (const auto& c : cases) {
        for (const bool windows : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (windows ? " (CRLF)" : ""));
            ObjRead r;
            readText(r, windows ? withCrlf(c.text) : c.text, c.mergeAll, windows ? withCrlf(mtl) : mtl, c.emptyPool);
            EXPECT_EQ(r.thrown, 0);
            c.check(r);
        }
    }
}

TEST_F(DeterministicIds, SecondSnapPointForm) {
    const SnapPoint p = obj::makeSnapPoint("n", "l", {1, 2, 3}, {0, 1, 0}, 2.f, 0xff00ff00u);
    EXPECT_EQ(p.name, "n");
    EXPECT_EQ(p.secondName, "l");
    EXPECT_EQ(p.position(), Vec3(1, 2, 3));
    // Perpendicular unit axes, stored from frame[3] on. The first is the direction passed in and
    // the third is the second crossed with the first: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
    const float axes[9] = {0, 1, 0, 0, 0, 1, -1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.frame[3 + i], axes[i]) << i;
    EXPECT_EQ(p.markerSize, 2.f);
    EXPECT_EQ(p.colour, 0xff00ff00u);
    EXPECT_EQ(p.spareInt, 7);
    // The bytes 0x00 to 0x13 appear as hex digits with the last byte first.
    EXPECT_EQ(p.id, "131211100f0e0d0c0b0a09080706050403020100");  // 20 bytes of the injected source
    EXPECT_EQ(p.type, 0);
}

TEST(ObjReader, FileAccess) {
    LogCapture log;
    TempDir dir;
    MeshPool pool;
    std::vector<SnapPoint> snaps;
    std::vector<std::string> lines;
    Box3 box;
    EXPECT_FALSE(obj::readObjFile(pool, dir.path(), "missing.obj", 0, false, box, snaps, lines));
    EXPECT_FALSE(obj::readObjFile(pool, dir.path(), ".", 0, false, box, snaps, lines));  // a folder
    EXPECT_TRUE(pool.meshes.empty());
    // The library is asked for as LIB.MTL but stored as lib.mtl, so the green diffuse colour below
    // shows that it is found whatever its letter case.
    writeFileOrDie(dir.file("a.obj"), "mtllib LIB.MTL\nv 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl m\nf 1 2 3\n");
    writeFileOrDie(dir.file("lib.mtl"), "newmtl m\nKd 0 1 0\n");
    std::vector<float> progress;
    EXPECT_TRUE(obj::readObjFile(pool, dir.path(), "a.obj", 0, false, box, snaps, lines,
                                 [&](void*, float f) { progress.push_back(f); }));
    ASSERT_EQ(pool.meshes.size(), 1u);
    EXPECT_EQ(pool.meshes[0].material.diffuse, 0xff00ff00u);
    EXPECT_EQ(progress.size(), 6u);
    // The file has 58 bytes, 6 of them line feeds, so the last report is 52 / 58, about 0.9, and
    // does not reach 1.
    EXPECT_FLOAT_EQ(progress.back(), 52.f / 58.f);  // line ends are not counted
    EXPECT_NEAR(box.radius, std::sqrt(50.f), 1e-4);
}

// An "mtllib" line names one or more libraries, a name with blanks among them: every library
// named is read, through the real tool, and each one that is not there is a warning line naming
// it (the read goes on, exit 0) while the meshes of its materials keep the default colour.
TEST(ObjReader, EveryMaterialLibraryOfALineIsReadOrWarnedMissing) {
    const std::string meshtool = std::string(KVQ_BINARY_DIR) + "/tools/meshtool";
    TempDir dir;
    writeFileOrDie(dir.file("red.mtl"), "newmtl Red\nKd 1 0 0\n");
    writeFileOrDie(dir.file("blue.mtl"), "newmtl Blue\nKd 0 0 1\n");
    writeFileOrDie(dir.file("both.mtl"), "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n");
    writeFileOrDie(dir.file("my colours.mtl"), "newmtl Red\nKd 1 0 0\nnewmtl Blue\nKd 0 0 1\n");
    writeFileOrDie(dir.file("my red.mtl"), "newmtl Red\nKd 1 0 0\n");
    // Packed 0xAABBGGRR: Kd 1 0 0, Kd 0 0 1, and meshtool's default colour.
    const uint32_t red = 0xff0000ffu, blue = 0xffff0000u, none = 0xff808080u;
    // The last two rows have a blank inside a name. Taken word by word, "my" and "colours.mtl"
    // name no file, so the words have to be joined again, and in the last row another library
    // follows the joined name.
    const struct {
        const char* libraries;  // the rest of the mtllib line
        uint32_t first, second;  // the diffuse colours of the Red and the Blue mesh
        const char* missing;     // the library warned missing, "" for none
    } cases[] = {
        {"both.mtl", red, blue, ""},
        {"red.mtl blue.mtl", red, blue, ""},
        {"red.mtl\tblue.mtl", red, blue, ""},
        {"red.mtl gone.mtl", red, none, "gone.mtl"},
        {"gone.mtl", none, none, "gone.mtl"},
        {"my colours.mtl", red, blue, ""},
        {"my red.mtl blue.mtl", red, blue, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.libraries);
        writeFileOrDie(dir.file("part.obj"), std::string("mtllib ") + c.libraries +
                                                 "\nv 0 0 0\nv 10 0 0\nv 0 10 0\no red\nusemtl Red\nf 1 2 3\n"
                                                 "o blue\nusemtl Blue\nf 1 2 3\n");
        const ProcessResult info = runProcess({meshtool, "info", dir.file("part.obj")});
        EXPECT_EQ(info.exitStatus, 0) << info.err;
        char expected[2][80];
        // The mesh is called Red_coloured even when no library defines Red: the name comes from
        // the usemtl line, and a missing material changes just the colour.
        std::snprintf(expected[0], sizeof expected[0], "mesh 'Red_coloured': model id 0, 1 triangles, diffuse 0x%08x",
                      c.first);
        std::snprintf(expected[1], sizeof expected[1], "mesh 'Blue_coloured': model id 0, 1 triangles, diffuse 0x%08x",
                      c.second);
        for (const char* line : expected) EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
        if (*c.missing) {
            EXPECT_NE(info.err.find("warning"), std::string::npos) << info.err;
            EXPECT_NE(info.err.find("'" + std::string(c.missing) + "'"), std::string::npos) << info.err;
        } else {
            EXPECT_EQ(info.err, "");
        }
    }
}

// Parses seven material blocks and applies them to fresh mesh materials. Diffuse colour, specular
// colour and opacity carry over from block to block until a line sets them again, but a texture
// stays with the block that names it.
TEST(Mtl, Materials) {
    LogCapture log;
    TempDir dir;
    const uint8_t px[4] = {1, 2, 3, 255};
    const std::string png = kvq::encodePng(1, 1, 4, px);
    writeFileOrDie(dir.file("wood.png"), png);
    writeFileOrDie(dir.file("x.png"), png);
    MeshPool pool;
    std::vector<obj::MtlMaterial> list;
    // Positions in the list follow the text: 0 A, 1 B, 2 the second A, 3 Bright, 4 Up, 5 Abs, 6
    // Missing. The Ks line stands before the first newmtl and acts as a starting value.
    obj::parseMtlText("Ks 0.5 0.5 0.5\n"
                      "newmtl A\nKd 1 0 0\nd 0.5\nmap_Kd Wood.PNG\n"
                      "newmtl B\n"
                      "newmtl A\nKd 0 0 1\n"
                      "newmtl Bright\nKd 1.2 -0.5 0.5\nd 3\n"
                      "newmtl Up\nmap_Kd ../x.png\n"
                      "newmtl Abs\nmap_Kd /abs/x.png\n"
                      "newmtl Missing\nmap_Kd ../nothing.png\n"
                      "Kd\t0 1 0\n",
                      dir.path(), list, &pool);
    ASSERT_EQ(list.size(), 7u);
    auto applied = [&](size_t i) {
        MeshMaterial m;
        obj::applyMtlMaterial(list[i], m, &pool);
        return m;
    };
    const MeshMaterial a = applied(0);
    // Fractions are cut off, not rounded: opacity 0.5 * 255 = 127.5 gives 0x7f in the top byte,
    // and red 1 gives 0xff in the lowest.
    EXPECT_EQ(a.diffuse, 0x7f0000ffu);
    EXPECT_EQ(a.emissive, 0x7f00003cu);
    EXPECT_EQ(a.specular, 0x007f7f7fu);  // carried over from before the first block
    EXPECT_EQ(a.textureFile, "Wood.PNG");
    ASSERT_GE(a.textureIndex, 0);
    EXPECT_TRUE(pool.textures[static_cast<size_t>(a.textureIndex)]->pixels);  // found as wood.png
    const MeshMaterial b = applied(1);
    EXPECT_EQ(b.diffuse, 0x7f0000ffu);  // inherited
    EXPECT_EQ(b.textureIndex, -1);
    EXPECT_EQ(list[2].name, "A");        // a second "A": the first one is used by name lookups
    EXPECT_EQ(applied(3).diffuse, 0xff7f00ffu);  // clamped components and opacity
    // The folder part of the map_Kd path is dropped, so ../x.png and /abs/x.png both lead to the
    // x.png beside the library.
    for (size_t i : {4u, 5u}) {
        const MeshMaterial m = applied(i);
        EXPECT_EQ(m.textureFile, "x.png") << i;
        EXPECT_TRUE(pool.textures[static_cast<size_t>(m.textureIndex)]->pixels) << i;
    }
    // A texture that is not found still gets a pool entry and a usable index, but the entry has no
    // pixels.
    EXPECT_FALSE(pool.textures[static_cast<size_t>(applied(6).textureIndex)]->pixels);
    EXPECT_EQ(applied(6).diffuse, applied(3).diffuse);  // the tab line was not a "Kd" line
}

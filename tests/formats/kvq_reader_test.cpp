/*
 * Exercises the document reader as a whole: scenes are written to bytes, read into a new pool and
 * scene, and compared, first intact and then with single words or chunks damaged. A CRITICAL line
 * carries a key that names why a document was refused, while ERROR lines report damage after which
 * the rest is still read. Damage is made by finding a chunk's tag in the written bytes and
 * patching at a fixed distance from it, so these offsets depend on the layout the writer produces.
 * Mesh indices in a file count from that file's first mesh and are shifted by what the pool
 * already holds. The last tests cover deep nesting, truncation and text models whose letters must
 * be rebuilt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "formats/document/fonts_provider.h"
#include "formats/document/kvq_png.h"
#include "kvq_test_util.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "temp_xdg.h"

using namespace kvqtest;

namespace {

// Fills the pixels with a pattern that repeats only after 256 bytes, since 37 is odd. Neighbouring
// bytes, channels and rows therefore differ, and a swapped channel or shifted row shows up in the
// comparison.
std::shared_ptr<CIwTexture> texture(int w, int h, int bpp) {
    auto t = std::make_shared<CIwTexture>();
    std::vector<uint8_t> px(static_cast<size_t>(w * h * bpp));
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
    t->copyPixels(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, static_cast<uint16_t>(bpp), px.data());
    return t;
}

// The four vectors are parallel and a texture index addresses all of them, so each texture must
// add one entry to each. The empty material keeps that list in step. A mesh refers to the texture
// by its file name.
void addTexture(MeshPool& pool, std::shared_ptr<CIwTexture> t, const std::string& file) {
    pool.textures.push_back(std::move(t));
    pool.materials.push_back(nullptr);
    pool.textureFolders.push_back("folder");
    pool.textureFiles.push_back(file);
}

std::vector<std::string> errorsOf(const ReadResult& r) { return r.ctx.criticalLines; }

}  // namespace

// ---- round trip -----------------------------------------------------------------------------

TEST(KvqRoundTrip, EqualUpToTheStoredQuantisation) {
    LogCapture log;
    // Each case fills a pool and scene, and its check receives the pool as written, the pool as
    // read and the scene as read. Values that are stored exactly are compared exactly, the others
    // within the error their storage allows.
    struct Case {
        const char* name;
        std::function<void(MeshPool&, Scene&)> build;
        std::function<void(const MeshPool& before, const MeshPool& pool, const Scene& scene)> check;
    };
    const Case cases[] = {
        {"attributes and support flag",
         [](MeshPool& pool, Scene& s) {
             PLXRmesh m = soup(2);
             // Two triangles have six vertices, so every per-vertex list needs six entries. The
             // values include negative axes, slanted directions and texture coordinates well
             // outside 0 to 1, since those must survive storage as well.
             m.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {-1, 0, 0}, {0, -1, 0}};
             m.texCoords = {{0, 0}, {1, 1}, {-0.5f, 1}, {7.9f, -7.9f}, {0.25f, 0.75f}, {0.1f, 0.2f}};
             m.colours = {1, 2, 3, 4, 5, 0xff00ff00u};
             m.support = 1;
             m.tag = 77;
             m.modelId = 13;
             pool.addMesh(m);
             s.models.push_back(meshModel(pool, 0));
         },
         [](const MeshPool& before, const MeshPool& pool, const Scene&) {
             const PLXRmesh& a = before.meshes[0];
             const PLXRmesh& b = pool.meshes[0];
             EXPECT_EQ(b.vertices, a.vertices);
             EXPECT_EQ(b.indices, a.indices);
             EXPECT_EQ(b.colours, a.colours);
             EXPECT_EQ(b.support, 1);
             EXPECT_EQ(b.tag, 77u);
             EXPECT_EQ(b.modelId, 13);
             ASSERT_EQ(b.normals.size(), a.normals.size());
             // Normals are stored with limited precision, so each component may be off by up to
             // 0.004. A component of -1 must still come back as -1, or axis-aligned faces would
             // tilt.
             for (size_t i = 0; i < a.normals.size(); ++i)
                 for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.normals[i][k], a.normals[i][k], 0.004f);
             EXPECT_FLOAT_EQ(b.normals[2].z, -1.f);
             ASSERT_EQ(b.texCoords.size(), a.texCoords.size());
             for (size_t i = 0; i < a.texCoords.size(); ++i) {
                 EXPECT_NEAR(b.texCoords[i].x, a.texCoords[i].x, 1.f / 4095);
                 EXPECT_NEAR(b.texCoords[i].y, a.texCoords[i].y, 1.f / 4095);
             }
         }},
        {"16- and 32-bit indices, 70,000 vertices with one triangle",
         [](MeshPool& pool, Scene& s) {
             // Here 21,000 triangles use 63,000 vertices, so each index still fits in 16 bits.
             pool.addMesh(soup(21000));
             // Only three indices, but the highest is 69,999 and the 16-bit limit is 65,535.
             // Choosing the width by the number of indices would store 69,999 - 65,536 = 4,463 and
             // point the triangle at the wrong vertex.
             PLXRmesh big("big", 0, 0xff808080u);
             big.vertices.resize(70000);
             big.vertices[69999] = {1, 2, 3};
             big.indices = {0, 69999, 5};
             big.elementCount = 3;
             big.box.fromVertices(big.vertices);
             pool.addMesh(big);
             s.models.push_back(meshModel(pool, 0));
             s.models.push_back(meshModel(pool, 1));
         },
         [](const MeshPool& before, const MeshPool& pool, const Scene&) {
             ASSERT_EQ(pool.meshes.size(), 2u);
             EXPECT_EQ(pool.meshes[0].indices, before.meshes[0].indices);
             EXPECT_EQ(pool.meshes[1].indices, (std::vector<uint32_t>{0, 69999, 5}));
             EXPECT_EQ(pool.meshes[1].vertices[69999], Vec3(1, 2, 3));
         }},
        {"groups three deep, flags, colours and transforms",
         [](MeshPool& pool, Scene& s) {
             pool.addMesh(soup(1));
             SceneModel leaf = meshModel(pool, 0);
             leaf.lineColour = 0xff112233u;
             leaf.material.diffuse = 0xff0000ffu;
             leaf.material.name = "Red";
             // Two of these coordinates lie outside the range that survives a round trip: 1000
             // returns as 800 and -900 as -800, while 5 is unchanged. The expected translation
             // below is therefore not the one set here.
             leaf.localTransform.setTranslation({1000, 5, -900});
             leaf.hasBody = 1;
             leaf.printable = 0;
             leaf.laiddown = 1;
             leaf.tabRef = 4;
             // The innermost group holds the same leaf twice, and the check looks at the second
             // copy, so a reader that lost its place after the first child would be noticed.
             SceneModel g1(std::vector<SceneModel>{leaf, leaf});
             SceneModel g2(std::vector<SceneModel>{g1});
             SceneModel g3(std::vector<SceneModel>{g2});
             // The flags are set on the outermost group only, to show that group models keep their
             // own flags and not just the leaves.
             g3.weldedGroup = 1;
             g3.selected = 1;
             s.models.push_back(g3);
         },
         [](const MeshPool&, const MeshPool&, const Scene& scene) {
             ASSERT_EQ(scene.models.size(), 1u);
             const SceneModel& g3 = scene.models[0];
             EXPECT_EQ(g3.weldedGroup, 1);
             EXPECT_EQ(g3.selected, 1);
             ASSERT_EQ(g3.children.size(), 1u);
             ASSERT_EQ(g3.children[0].children.size(), 1u);
             const auto& g1 = g3.children[0].children[0];
             ASSERT_EQ(g1.children.size(), 2u);
             const SceneModel& leaf = g1.children[1];
             EXPECT_EQ(leaf.lineColour, 0xff112233u);
             EXPECT_EQ(leaf.material.diffuse, 0xff0000ffu);
             EXPECT_EQ(leaf.material.specular, 0xff101010u);
             EXPECT_EQ(leaf.material.name, "Red");
             EXPECT_EQ(leaf.localTransform.translation(), Vec3(800, 5, -800));
             EXPECT_EQ(leaf.hasBody, 1);
             EXPECT_EQ(leaf.printable, 0);
             EXPECT_EQ(leaf.laiddown, 1);
             EXPECT_EQ(leaf.tabRef, 4);
             EXPECT_EQ(leaf.meshIndex, 0);
         }},
        {"text with stored letters and snap points of kinds 1 and 2",
         [](MeshPool&, Scene& s) {
             SceneModel t;
             t.modelType = kTextModel;
             t.text.text = "Ab";
             t.text.font = "DejaVu Sans";
             t.text.fontFile = "DejaVuSans.ttf";
             t.text.style = 4;
             t.text.letters = {soup(2, "A"), soup(3, "b")};
             SnapPoint p1, p2;
             p1.type = 1;
             p1.name = "s1";
             p1.id = std::string(40, 'a');
             p1.partnerId = "partner";
             p1.colour = 0xff00ff00u;
             p1.frame[0] = 3;
             p1.flags[2] = 1;
             p1.showsLetter = 1;
             p1.spareFloats[4] = 2.5f;
             p2.type = 2;
             t.snapPoints = {p1, p2};
             s.models.push_back(t);
             // The same text model with only the kind 2 point. Neither model has hasSnap set here,
             // yet the first must return with 1 and this one with 0: the flag follows from the
             // presence of a kind 1 point.
             SceneModel only2 = t;
             only2.snapPoints = {p2};
             s.models.push_back(only2);
         },
         [](const MeshPool&, const MeshPool&, const Scene& scene) {
             ASSERT_EQ(scene.models.size(), 2u);
             const SceneModel& t = scene.models[0];
             EXPECT_EQ(t.text.text, "Ab");
             EXPECT_EQ(t.text.style, 4);
             ASSERT_EQ(t.text.letters.size(), 2u);
             EXPECT_EQ(t.text.letters[1].vertices, soup(3, "b").vertices);
             ASSERT_EQ(t.snapPoints.size(), 2u);
             const SnapPoint& p = t.snapPoints[0];
             EXPECT_EQ(p.name, "s1");
             EXPECT_EQ(p.id, std::string(40, 'a'));
             EXPECT_EQ(p.partnerId, "partner");
             EXPECT_EQ(p.colour, 0xff00ff00u);
             EXPECT_EQ(p.frame[0], 3.f);
             EXPECT_EQ(p.flags[2], 1);
             EXPECT_EQ(p.flags[1], 0);
             EXPECT_EQ(p.showsLetter, 1);
             EXPECT_EQ(p.spareFloats[4], 2.5f);
             EXPECT_EQ(t.hasSnap, 1);
             EXPECT_EQ(scene.models[1].hasSnap, 0);
         }},
        {"RGB and RGBA textures keep their pixels",
         [](MeshPool& pool, Scene& s) {
             // Five pixels of three bytes make rows of 15 bytes, not a multiple of four, so row
             // padding added on either side would shift the pixels.
             addTexture(pool, texture(5, 3, 3), "rgb.png");
             addTexture(pool, texture(4, 4, 4), "rgba.png");
             PLXRmesh m = soup(1);
             m.material.textureFile = "rgba.png";
             pool.addMesh(m);
             m.material.textureFile = "rgb.png";
             pool.addMesh(m);
             // The references are crossed on purpose: model 0 uses texture 1 and model 1 uses
             // texture 0. If the order of first use became the texture index, both the file names
             // and the indices checked below would be wrong.
             for (int i : {0, 1}) {
                 s.models.push_back(meshModel(pool, i));
                 s.models.back().material.textureIndex = 1 - i;
             }
         },
         [](const MeshPool& before, const MeshPool& pool, const Scene& scene) {
             ASSERT_EQ(pool.textures.size(), 2u);
             for (size_t i = 0; i < 2; ++i) {
                 const CIwTexture& a = *before.textures[i];
                 const CIwTexture& b = *pool.textures[i];
                 EXPECT_EQ(pool.textureFiles[i], before.textureFiles[i]);
                 ASSERT_EQ(b.bytesPerPixel, a.bytesPerPixel);
                 ASSERT_EQ(b.width, a.width);
                 EXPECT_EQ(0, std::memcmp(a.pixels.get(), b.pixels.get(), size_t(a.width * a.height * a.bytesPerPixel)));
             }
             EXPECT_EQ(scene.models[0].material.textureIndex, 1);
             EXPECT_EQ(scene.models[1].material.textureIndex, 0);
         }},
        {"a model deeper than 1000 along z stays",
         [](MeshPool& pool, Scene& s) {
             pool.addMesh(soup(3, "deep", 0));
             // One vertex is moved far away, and the box must then be computed again so that the
             // stored box agrees with the mesh. That agreement is what lets a model this deep
             // stay; one whose box alone is deep is dropped.
             pool.meshes[0].vertices[0].z = 5000;
             pool.meshes[0].box.fromVertices(pool.meshes[0].vertices);
             s.models.push_back(meshModel(pool, 0));
         },
         [](const MeshPool&, const MeshPool&, const Scene& scene) {
             ASSERT_EQ(scene.models.size(), 1u);
             EXPECT_EQ(scene.models[0].modelBox.max.z, 5000.f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPool before;
        Scene scene;
        c.build(before, scene);
        const std::string bytes = write(before, scene, false, "profile text");
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(bytes, pool, back, r);
        // Calling front() is fine here because gtest evaluates the streamed message only when the
        // expectation fails, and then the list has a line.
        EXPECT_TRUE(r.ctx.criticalLines.empty()) << r.ctx.criticalLines.front();
        EXPECT_EQ(r.profile, "profile text");
        c.check(before, pool, back);
    }
}

TEST(KvqRoundTrip, FileWithNonAsciiNameAndSecondReadIntoOnePool) {
    LogCapture log;
    TempDir dir;
    MeshPool src;
    src.addMesh(soup(1, "a"));
    src.addMesh(soup(2, "b"));
    Scene scene;
    scene.models.push_back(meshModel(src, 1));
    // The name has letters and a symbol outside ASCII, so the path must reach the file system
    // unchanged on writing and on reading.
    const std::string path = dir.file("Größe ✓.kvq");
    kvq::KvqDocumentContext wctx;
    ASSERT_TRUE(kvq::saveKvqDocumentToFile(wctx, path, src, scene, "", false, ""));

    MeshPool pool;
    // A mesh already in the pool makes the shift visible. The file holds a single mesh, the one
    // the scene uses, stored as index 0. The first read places it at 0 + 1 = 1 and the second at 0
    // + 2 = 2, so the pool ends with three meshes.
    pool.addMesh(soup(1, "existing"));
    Scene s1, s2;
    std::string profile = "kept";
    kvq::KvqDocumentContext c1, c2;
    kvq::readKvqDocument(c1, path, pool, s1, profile);
    kvq::readKvqDocument(c2, path, pool, s2, profile);
    EXPECT_TRUE(c1.criticalLines.empty());
    // The document was saved with an empty profile, and reading it leaves the caller's text alone
    // instead of clearing it.
    EXPECT_EQ(profile, "kept");
    ASSERT_EQ(pool.meshes.size(), 3u);
    ASSERT_EQ(s2.models.size(), 1u);
    EXPECT_EQ(s1.models[0].meshIndex, 1);
    EXPECT_EQ(s2.models[0].meshIndex, 2);
    EXPECT_EQ(c1.logLines[0], "File: '' (Version )");
    EXPECT_EQ(c1.logLines[2], "File version = 07");
    EXPECT_EQ(c1.path, path);
    EXPECT_EQ(c1.versionText, "0,7");
}

// ---- failures -------------------------------------------------------------------------------

namespace {

// The smallest document the writer makes: no meshes, textures or models. The failure cases start
// from it so that the one patch applied is the only thing wrong.
std::string emptyDoc() {
    MeshPool pool;
    Scene scene;
    return write(pool, scene);
}

// Removes the first chunk with this tag, which must be present. The size of the enclosing chunk
// still counts the removed bytes, and the expected lines take that into account.
std::string without(std::string b, const std::string& tag) {
    eraseChunk(b, b.find(tag));
    return b;
}

}  // namespace

TEST(KvqReader, FailureLines) {
    LogCapture log;
    const std::string doc = emptyDoc();
    // The version word follows the outer tag and size, at byte 8, with the main version in its
    // upper half: 0x00060000 is version 6. Versions 5 and 8 lie just outside the accepted range
    // and 6 is its lower edge.
    auto withVersion = [&](uint32_t w) {
        std::string b = doc;
        putU32(b, 8, w);
        return b;
    };
    const size_t spolAt = doc.find("SPOL");
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
        std::string key;
    };
    // A missing required chunk gives two lines: the general one with the end of the chunk before
    // it, then the key. HEAD starts at byte 12 and takes 148 bytes, so without MPOL the end shown
    // is 12 + 148 = 160. For SPOL it is the place where that chunk used to begin.
    const Case cases[] = {
        {"empty file", "", {"ERROR: Expected tag 'KVQ1' not found! (skip to 0)", "CRITICAL: kvq_not_recognised"},
         "kvq_not_recognised"},
        {"not a document", "GIF89a....", {"ERROR: Expected tag 'KVQ1' not found! (skip to 0)", "CRITICAL: kvq_not_recognised"},
         "kvq_not_recognised"},
        {"version 5", withVersion(0x00050000), {"CRITICAL: kvq_no_longer_supported"}, "kvq_no_longer_supported"},
        {"version 8", withVersion(0x00080000), {"CRITICAL: kvq_too_new"}, "kvq_too_new"},
        {"version 6", withVersion(0x00060000), {}, ""},
        // The stale KVQ1 size is clamped to the data, so the chunk end shown is the file's end.
        {"no HEAD", without(doc, "HEAD"),
         {"ERROR: Expected tag 'HEAD' not found! (skip to " + std::to_string(doc.size() - 148) + ")",
          "CRITICAL: kvq_no_file_header"},
         "kvq_no_file_header"},
        {"no MPOL", without(doc, "MPOL"),
         {"ERROR: Expected tag 'MPOL' not found! (skip to 160)", "CRITICAL: kvq_no_meshes"}, "kvq_no_meshes"},
        {"no SPOL", without(doc, "SPOL"),
         {"ERROR: Expected tag 'SPOL' not found! (skip to " + std::to_string(spolAt) + ")",
          "CRITICAL: kvq_no_scene_models"},
         "kvq_no_scene_models"},
    };
    for (const auto& c : cases) {
        MeshPool pool;
        Scene scene;
        ReadResult r;
        read(c.bytes, pool, scene, r);
        EXPECT_EQ(errorsOf(r), c.lines) << c.name;
        EXPECT_EQ(r.ctx.firstCritical(), c.key) << c.name;
        // The profile text keeps its starting value whether the document is refused or merely has
        // no profile.
        EXPECT_EQ(r.profile, "unchanged") << c.name;
    }
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    kvq::readKvqDocument(ctx, "/nonexistent/x.kvq", pool, scene, profile);
    EXPECT_EQ(ctx.criticalLines, std::vector<std::string>{"CRITICAL: kvq_cannot_open"});
    EXPECT_EQ(ctx.firstCritical(), "kvq_cannot_open");
    TempDir folder;  // a folder opens as a stream but is no document file
    kvq::KvqDocumentContext onFolder;
    kvq::readKvqDocument(onFolder, folder.path(), pool, scene, profile);
    EXPECT_EQ(onFolder.firstCritical(), "kvq_cannot_open");
}

TEST(KvqReader, WithoutTexturesTheSceneTagIsSeenTwice) {
    LogCapture log;
    MeshPool pool;
    Scene scene;
    ReadResult r;
    const std::string doc = emptyDoc();
    read(doc, pool, scene, r);
    std::vector<std::string> spol;
    for (const auto& l : r.ctx.logLines)
        if (l.rfind("TAG: SPOL", 0) == 0) spol.push_back(l);
    // The first sighting comes from looking for the optional TPOL: the reader meets SPOL, goes
    // back and reads the same tag again as the scene. The first line has the position in the file,
    // the second has 8, which counts from the start of the SPOL chunk itself. Both show the size
    // 76.
    ASSERT_EQ(spol.size(), 2u);
    EXPECT_EQ(spol[0], "TAG: SPOL,76," + std::to_string(doc.find("SPOL") + 8));
    EXPECT_EQ(spol[1], "TAG: SPOL,76,8");
    EXPECT_NE(std::find(r.ctx.logLines.begin(), r.ctx.logLines.end(), "Optional tag 'TPOL' not found"),
              r.ctx.logLines.end());
}

TEST(KvqReader, MeshChunkDamage) {
    LogCapture log;
    MeshPool src;
    src.addMesh(soup(3));
    // The mesh gets ten vertices but only one triangle. Ten is no multiple of three, which the
    // cases without indices rely on, and it leaves most index values out of range.
    src.meshes[0].vertices.resize(10);
    src.meshes[0].indices = {0, 1, 2};
    src.meshes[0].texCoords.assign(10, Vec2(0.5f, 0.5f));
    Scene scene;
    scene.models.push_back(meshModel(src, 0));
    const std::string doc = write(src, scene);
    src.meshes[0].indices.clear();
    const std::string noIndices = write(src, scene);
    // Without INDX the vertices are taken three by three: nine make three triangles, ten none, as
    // which triangle the tenth belongs to is unknown.
    src.meshes[0].vertices.resize(9);
    src.meshes[0].texCoords.resize(9);
    const std::string noIndicesNine = write(src, scene);

    struct Case {
        const char* name;
        std::function<std::string(std::string)> patch;
        std::vector<uint32_t> indices;
        size_t texCoords;
        std::string line;
    };
    // Counts sit 8 bytes after a tag, behind the size word, and the first index of INDX at 12. The
    // word 0x00ff0000 written there covers two 16-bit indices, 0 and 255, and 255 is beyond the
    // ten vertices.
    const size_t uvco = doc.find("UVCO");
    const Case cases[] = {
        {"no INDX, nine vertices", [&](std::string) { return noIndicesNine; }, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9,
         "ERROR: Expected tag 'INDX' not found! (skip to "},
        {"no INDX, ten vertices", [&](std::string) { return noIndices; }, {}, 0,
         "ERROR: Expected tag 'INDX' not found! (skip to "},
        {"UVCO count 0", [&](std::string b) { putU32(b, uvco + 8, 0); return b; }, {0, 1, 2}, 0,
         "ERROR: UV coord size too big (0)"},
        {"UVCO count 2^31", [&](std::string b) { putU32(b, uvco + 8, 0x80000000u); return b; }, {0, 1, 2}, 0,
         "ERROR: UV coord size too big (-536870912)"},
        {"index beyond the vertices", [&](std::string b) { putU32(b, b.find("INDX") + 12, 0x00ff0000u); return b; },
         {}, 0, "ERROR: Mesh 'm' index out of range"},
        {"short texture coordinates", [&](std::string b) { putU32(b, uvco + 8, 9); return b; }, {0, 1, 2}, 0,
         "ERROR: Mesh 'm' texture coordinates do not match its vertices"},
    };
    for (const auto& c : cases) {
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(c.patch(doc), pool, back, r);
        // The damaged mesh stays in the pool even when its triangles are dropped, so that models
        // referring to later meshes would keep the right numbers. Bad texture coordinates cost
        // only themselves and the triangles remain; bad indices cost both. None of this is
        // critical, so firstCritical stays empty.
        ASSERT_EQ(pool.meshes.size(), 1u) << c.name;
        EXPECT_EQ(pool.meshes[0].indices, c.indices) << c.name;
        EXPECT_EQ(pool.meshes[0].texCoords.size(), c.texCoords) << c.name;
        ASSERT_FALSE(r.ctx.criticalLines.empty()) << c.name;
        EXPECT_EQ(r.ctx.criticalLines[0].rfind(c.line, 0), 0u) << c.name << ": " << r.ctx.criticalLines[0];
        EXPECT_EQ(r.ctx.firstCritical(), "") << c.name;
    }
}

TEST(KvqReader, HeaderFieldsOnReading) {
    LogCapture log;
    MeshPool src;
    for (int i = 0; i < 3; ++i) src.addMesh(soup(1, "m" + std::to_string(i)));
    Scene scene;
    scene.models.push_back(meshModel(src, 2));
    // These fields hold values a reader must not take as they are: a negative tabRef, a texture
    // index with no texture behind it and a file name the pool does not have.
    scene.models[0].tabRef = -3;
    scene.models[0].material.textureIndex = 9;
    scene.models[0].material.textureFile = "not-in-pool.png";
    scene.models[0].material.specular = 0xff00ff00u;
    const std::string doc = write(src, scene);

    MeshPool pool;
    for (int i = 0; i < 5; ++i) pool.addMesh(soup(1));
    Scene back;
    ReadResult r;
    read(doc, pool, back, r);
    ASSERT_EQ(back.models.size(), 1u);
    const SceneModel& m = back.models[0];
    EXPECT_EQ(m.tabRef, 0);
    // Five meshes were in the pool before, so stored index 0 becomes 5. The name m2 proves that
    // the mesh written was the one the model used, not the first of the source pool.
    EXPECT_EQ(m.meshIndex, 5 + 0);  // the only written mesh is saved as index 0
    EXPECT_EQ(pool.meshes[5].name, "m2");
    // With no texture of that name the index becomes -1, and the stored 9 is not kept, as it could
    // later address an unrelated texture. The specular colour is not taken from the document: the
    // value set above returns as the fixed 0xff101010.
    EXPECT_EQ(m.material.textureIndex, -1);
    EXPECT_EQ(m.material.specular, 0xff101010u);

    // Stored index 2 into a pool of 5 refers to mesh 7.
    std::string three = write(src, scene);
    MeshPool all;
    Scene s3;
    // With all three meshes in use each is written, in order, so the last model is stored with
    // index 2 and lands at 5 + 2 = 7.
    s3.models = {meshModel(src, 0), meshModel(src, 1), meshModel(src, 2)};
    three = write(src, s3);
    MeshPool five;
    for (int i = 0; i < 5; ++i) five.addMesh(soup(1));
    Scene b3;
    ReadResult r3;
    read(three, five, b3, r3);
    ASSERT_EQ(b3.models.size(), 3u);
    EXPECT_EQ(b3.models[2].meshIndex, 7);
}

// ---- hostile documents ----------------------------------------------------------------------

TEST(KvqReader, HostileDocumentsGiveLinesOnly) {
    LogCapture log;
    MeshPool src;
    src.addMesh(soup(2));
    Scene scene;
    SceneModel group({meshModel(src, 0), meshModel(src, 0)});
    scene.models.push_back(group);
    scene.models.push_back(meshModel(src, 0));
    const std::string doc = write(src, scene);
    // The last SMSH belongs to the second top-level model, not to a child of the group. Cases that
    // patch it can lose that one model while the group before it stays.
    const size_t smsh = doc.rfind("SMSH");
    const size_t mehd = doc.find("MEHD");
    struct Case {
        const char* name;
        std::function<void(std::string&)> patch;
        std::string line;  // one of the lines, "" for any
        size_t models;
    };
    // A chunk's end is its tag position plus 4 plus its size. The mesh index lies directly after
    // MMAT, so it is found that way and set to 5 in a pool of one mesh. The word 0x7fc00000 is a
    // float NaN, placed in the first bound of the model's box. A damaged mesh still leaves both
    // models, while a model count of 2^31 yields none, as the count is refused before any model is
    // read.
    const Case cases[] = {
        {"string length 0x7FFFFFFF", [&](std::string& b) { putU32(b, mehd + 8, 0x7fffffffu); }, "ERROR: Bad mesh name", 2},
        {"vertex count 2^31", [&](std::string& b) { putU32(b, b.find("VERT") + 8, 0x80000000u); },
         "ERROR: Mesh vertex count out of range (-2147483648)", 2},
        {"model count 2^31", [&](std::string& b) { putU32(b, b.find("SGSM") + 8, 0x80000000u); },
         "ERROR: SceneModelGroup '' count out of range (-2147483648)", 0},
        {"mesh index beyond the pool",
         [&](std::string& b) { putU32(b, b.find("MMAT", smsh) + 4 + u32At(b, b.find("MMAT", smsh) + 4), 5); },
         "ERROR: SceneModel mesh reference out of range", 1},
        {"unknown model tag", [&](std::string& b) { b.replace(smsh, 4, "SMXX"); },
         "ERROR: SceneModelGroup '' has a count error (2 objects expected, but only found 1)", 1},
        {"kind does not match the tag", [&](std::string& b) { b.replace(smsh, 4, "SMGP"); },
         "ERROR: SceneModel kind 0 does not match chunk 'SMGP'", 1},
        {"non-finite bounds", [&](std::string& b) { putU32(b, smsh + 16, 0x7fc00000u); },
         "ERROR: ** Mesh model corrupt - invalid bounds**", 1},
    };
    for (const auto& c : cases) {
        std::string b = doc;
        c.patch(b);
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(b, pool, back, r);
        EXPECT_NE(std::find(r.ctx.criticalLines.begin(), r.ctx.criticalLines.end(), c.line), r.ctx.criticalLines.end())
            << c.name << ": " << (r.ctx.criticalLines.empty() ? "" : r.ctx.criticalLines[0]);
        EXPECT_EQ(back.models.size(), c.models) << c.name;
        // Whatever survives must be usable: no mesh model may keep an index outside the pool,
        // since later code would use it to look up the mesh.
        for (const auto& m : back.models)
            if (m.modelType == kMeshModel) {
                EXPECT_TRUE(pool.isValidMesh(m.meshIndex)) << c.name;
            }
    }
}

// A mesh model whose stored box is deeper than 1000 along z while its mesh is not is corrupt: it is
// dropped with a line, and a group keeps its other children and says one is missing. Depths around
// the limit, in a group and at the top. (A model whose mesh is that deep round-trips: see above.)
TEST(KvqReader, MeshModelsWithBoxesDeeperThanTheLimitAreDropped) {
    LogCapture log;
    MeshPool src;
    src.addMesh(soup(2));
    Scene scene;
    scene.models.push_back(SceneModel({meshModel(src, 0), meshModel(src, 0), meshModel(src, 0)}));
    scene.models.push_back(meshModel(src, 0));
    const std::string doc = write(src, scene);
    std::vector<size_t> headers;  // the group's, its three children's, the last model's
    // The search meets headers in file order: a group's own header first, then those of its
    // children. Index 2 is therefore the middle child and index 4 the last top-level model.
    for (size_t p = doc.find("SMHD"); p != std::string::npos; p = doc.find("SMHD", p + 4)) headers.push_back(p);
    ASSERT_EQ(headers.size(), 5u);
    // The box is six floats beginning 8 bytes after the tag, the minimum before the maximum, so
    // the lowest z is at 16 and the highest at 28. Only the highest is changed, which makes the
    // box deeper while the mesh stays flat enough to contradict it.
    const auto setDepth = [](std::string& b, size_t header, float depth) {
        float minZ = 0;
        std::memcpy(&minZ, b.data() + header + 16, 4);
        const float maxZ = minZ + depth;
        uint32_t bits = 0;
        std::memcpy(&bits, &maxZ, 4);
        putU32(b, header + 28, bits);
    };
    struct Case {
        const char* name;
        size_t header;
        float depth;
        size_t models, children;
        bool dropped;
    };
    // The limit itself is allowed: 1000 keeps the model and 1000.5 drops it. The dropped middle
    // child leaves two of three children, and the dropped last model leaves one of two models.
    const Case cases[] = {
        {"middle child 2000 deep", headers[2], 2000.f, 2, 2, true},
        {"middle child 1000 deep", headers[2], 1000.f, 2, 3, false},
        {"last model 1000.5 deep", headers[4], 1000.5f, 1, 3, true},
        {"last model 999 deep", headers[4], 999.f, 2, 3, false},
    };
    for (const Case& c : cases) {
        std::string b = doc;
        setDepth(b, c.header, c.depth);
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(b, pool, back, r);
        const auto has = [&](const std::string& line) {
            return std::find(r.ctx.criticalLines.begin(), r.ctx.criticalLines.end(), line) != r.ctx.criticalLines.end();
        };
        EXPECT_EQ(has("ERROR: ** Mesh model corrupt - invalid bounds**"), c.dropped) << c.name;
        // Only a group reports a missing child. A model dropped at the top level gives the bounds
        // line alone.
        EXPECT_EQ(has("ERROR: SceneModel subgroup count error"), c.dropped && c.header != headers[4]) << c.name;
        ASSERT_EQ(back.models.size(), c.models) << c.name;
        EXPECT_EQ(back.models[0].children.size(), c.children) << c.name;
    }
}

// A count lower than its chunk holds would drop the rest without a word; what was read is kept and the bytes
// left over are reported, naming the chunk.
TEST(KvqReader, CountsBelowWhatAChunkHoldsAreReported) {
    LogCapture log;
    MeshPool src;
    src.addMesh(soup(2));
    // A soup of 21,845 triangles has 65,535 indices, which gives the wide layout, while the small
    // mesh has 6 indices of two bytes each. The two layouts must count their leftover bytes
    // separately.
    src.addMesh(soup(21845, "wide"));  // 65535 indices are stored as 32-bit values
    Scene scene;
    scene.name = "s";
    scene.models.push_back(
        SceneModel({meshModel(src, 0), SceneModel(std::vector<SceneModel>{meshModel(src, 0)})}));
    scene.models.push_back(meshModel(src, 0));
    scene.models.push_back(meshModel(src, 1));
    const std::string doc = write(src, scene);
    // The second SMGM lies inside the first, because the outer group's second child is itself a
    // group. Cutting the outer count to 1 therefore removes the inner group as well.
    const size_t sgsm = doc.find("SGSM"), outer = doc.find("SMGM"), inner = doc.find("SMGM", outer + 4);
    const size_t narrow = doc.find("INDX"), wide = doc.find("INDX", narrow + 4);
    ASSERT_NE(inner, std::string::npos);
    ASSERT_NE(wide, std::string::npos);
    struct Case {
        const char* name;
        size_t at;
        uint32_t count;
        std::string line;  // "" when nothing is reported
        size_t models, outerChildren, innerChildren, narrowIndices, wideIndices;
    };
    // The leftover bytes follow from the count: 5 of 6 narrow indices leave one of 2 bytes, 0
    // leaves 6 * 2 = 12, and 65,532 of 65,535 wide ones leave 3 * 4 = 12. As 65,532 is 21,844
    // whole triangles, those are kept.
    const Case cases[] = {
        {"as written", 0, 0, "", 3, 2, 1, 6, 65535},
        {"SGSM one short", sgsm, 2, "ERROR: SceneModelGroup 's' count error (SGSM holds", 2, 2, 1, 6, 65535},
        {"SGSM zero", sgsm, 0, "ERROR: SceneModelGroup 's' count error (SGSM holds", 0, 0, 0, 6, 65535},
        {"outer SMGM one short", outer, 1, "ERROR: SceneModel subgroup count error (SMGM holds", 3, 1, 0, 6, 65535},
        {"inner SMGM zero", inner, 0, "ERROR: SceneModel subgroup count error (SMGM holds", 3, 2, 0, 6, 65535},
        // Five indices are no whole triangles: the mesh is not taken.
        {"16-bit INDX one short", narrow, 5, "ERROR: Mesh 'm' index count error (INDX holds 2 bytes", 3, 2, 1, 0, 65535},
        {"16-bit INDX zero", narrow, 0, "ERROR: Mesh 'm' index count error (INDX holds 12 bytes", 3, 2, 1, 0, 65535},
        {"32-bit INDX three short", wide, 65532, "ERROR: Mesh 'wide' index count error (INDX holds 12 bytes", 3, 2, 1, 6,
         65532},
    };
    for (const auto& c : cases) {
        std::string b = doc;
        // Position 0 marks the unpatched case. It can never be a real target, since the document's
        // own tag starts there.
        if (c.at) putU32(b, c.at + 8, c.count);
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(b, pool, back, r);
        if (c.line.empty()) {
            EXPECT_TRUE(r.ctx.criticalLines.empty()) << c.name << ": " << r.ctx.criticalLines[0];
        } else {
            EXPECT_TRUE(std::any_of(r.ctx.criticalLines.begin(), r.ctx.criticalLines.end(),
                                    [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }))
                << c.name << ": " << (r.ctx.criticalLines.empty() ? "no line" : r.ctx.criticalLines[0]);
        }
        EXPECT_EQ(r.ctx.firstCritical(), "") << c.name;
        ASSERT_EQ(back.models.size(), c.models) << c.name;
        // Shorter scenes may have lost the group, so its children are looked at only when all
        // three models are present. In the same way the inner group is checked only if the outer
        // one kept both children.
        if (c.models == 3) {
            ASSERT_EQ(back.models[0].children.size(), c.outerChildren) << c.name;
            if (c.outerChildren == 2) EXPECT_EQ(back.models[0].children[1].children.size(), c.innerChildren) << c.name;
        }
        // Both meshes are always in the pool, whatever happened to the scene or the indices,
        // because a short count must not stop the reading of what follows its chunk.
        ASSERT_EQ(pool.meshes.size(), 2u) << c.name;
        EXPECT_EQ(pool.meshes[0].indices.size(), c.narrowIndices) << c.name;
        EXPECT_EQ(pool.meshes[1].indices.size(), c.wideIndices) << c.name;
    }
}

TEST(KvqReader, DeepNestingIsCutAndEveryTruncationReadsCleanly) {
    LogCapture log;
    MeshPool src;
    src.addMesh(soup(1));
    SceneModel node = meshModel(src, 0);
    // Builds 10,000 nested groups from the inside out. The node is moved at each step, since a
    // copy would walk, and recurse through, all the levels made so far.
    for (int i = 0; i < 10000; ++i) {
        SceneModel g;
        g.modelType = kGroupModel;
        g.children.push_back(std::move(node));
        node = std::move(g);
    }
    Scene deep;
    deep.models.push_back(std::move(node));
    const std::string nested = write(src, deep);
    {
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(nested, pool, back, r);
        EXPECT_NE(std::find(r.ctx.criticalLines.begin(), r.ctx.criticalLines.end(), "ERROR: SceneModel nesting too deep"),
                  r.ctx.criticalLines.end());
        // The lines are bounded too: levels that are unwound after the cut may each have something
        // to report, but no more than the limit plus one closing line is kept.
        EXPECT_LE(r.ctx.criticalLines.size(), static_cast<size_t>(kvq::kMaxErrorLines) + 1);
    }
    while (!deep.models.empty()) {
        // Unwind iteratively: the default destructor would recurse 10,000 levels.
        std::vector<SceneModel> kids = std::move(deep.models.back().children);
        deep.models.pop_back();
        for (auto& k : kids) deep.models.push_back(std::move(k));
    }

    Scene small;
    small.models.push_back(SceneModel({meshModel(src, 0)}));
    const std::string doc = write(src, small);
    // Tries each length from an empty file to one byte short. Up to the resources chunk a cut must
    // leave at least one line, so that a partly loaded scene is never taken for a complete one.
    for (size_t cut = 0; cut < doc.size(); ++cut) {
        MeshPool pool;
        Scene back;
        ReadResult r;
        read(doc.substr(0, cut), pool, back, r);
        // Only the optional resources chunk may go missing without a line.
        if (cut < doc.find("RSRC")) {
            EXPECT_FALSE(r.ctx.criticalLines.empty()) << cut;
        }
        // The scene is one group around one mesh model, so checking the children covers the only
        // mesh references it can have.
        for (const auto& m : back.models)
            for (const auto& c : m.children) EXPECT_TRUE(pool.isValidMesh(c.meshIndex)) << cut;
    }
}

TEST(KvqDump, DeepChunkNestingIsCutAtTheReadersLimit) {
    // 100,000 container chunks, each holding the next: without a limit the dump recursed once per
    // level and ran out of stack.
    const int levels = 100000;
    std::string bytes(static_cast<size_t>(levels) * 8, '\0');
    for (int i = 0; i < levels; ++i) {
        std::memcpy(bytes.data() + size_t(i) * 8, "MESH", 4);
        // Each level is just a tag and a size that reaches to the end of the data. Level 0 has
        // 100,000 * 8 - 4 = 799,996 and the innermost has 8 - 4 = 4, an empty chunk, so all the
        // sizes are consistent and only the depth is unusual.
        putU32(bytes, size_t(i) * 8 + 4, static_cast<uint32_t>((levels - i) * 8 - 4));
    }
    const std::string text = dump(bytes);
    // One line is printed for each level from 0 to the limit, which makes the limit plus one. The
    // last, indented by two spaces a level, says that it stops there; the data below it is not
    // visited.
    EXPECT_EQ(countOf(text, "\n"), static_cast<size_t>(kvq::kMaxNesting) + 1);
    EXPECT_EQ(countOf(text, "MESH @"), static_cast<size_t>(kvq::kMaxNesting) + 1);
    EXPECT_NE(text.find(std::string(size_t(kvq::kMaxNesting) * 2, ' ') + "MESH @" +
                        std::to_string(kvq::kMaxNesting * 8) + " size=" +
                        std::to_string((levels - kvq::kMaxNesting) * 8 - 4) + " nested too deep\n"),
              std::string::npos);
}

// ---- text models ----------------------------------------------------------------------------

namespace {

// Stands in for the font lookup: it answers from a table, with an empty path for an unknown
// family, and records each request so that a test can check what was asked and how often.
class FakeFonts : public IFontsProvider {
public:
    std::map<std::string, std::string> paths;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string findFontFile(const std::string& family, const std::string& file) override {
        calls.emplace_back(family, file);
        auto it = paths.find(family);
        return it == paths.end() ? std::string() : it->second;
    }
};

}  // namespace

TEST(KvqReader, TextModelsWithAndWithoutStoredLetters) {
    LogCapture log;
    std::vector<std::string> built;
    // The builder is a hook shared by the whole program. This one notes the font path and supplies
    // a single recognisable letter together with its box, so no real font is needed.
    SceneText::letterBuilder() = [&](SceneText& t, const std::string& path, uint32_t, int, int, float, float) {
        built.push_back(path);
        t.letters = {soup(1, "built")};
        t.box = t.letters[0].box;
    };
    MeshPool src;
    SceneModel stored;
    stored.modelType = kTextModel;
    stored.text.text = "Hi";
    stored.text.font = "Sans";
    stored.text.fontFile = "sans.ttf";
    stored.text.letters = {soup(2, "H"), soup(1, "i")};
    Scene scene;
    scene.models.push_back(stored);
    const std::string withLetters = write(src, scene);
    // The same document with the letters flag cleared and SMTM dropped.
    std::string noLetters = withLetters;
    {
        // The flags word is 180 bytes into the header's payload, and bit 11 is the one for stored
        // letters. The flag and the chunk must go together, so that the document consistently says
        // it has no letters.
        const size_t smhd = noLetters.find("SMHD") + 8;
        putU32(noLetters, smhd + 180, u32At(noLetters, smhd + 180) & ~(1u << 11));
        eraseChunk(noLetters, noLetters.find("SMTM"));
    }

    struct Case {
        const char* name;
        const std::string* bytes;
        bool provider;
        std::string family;
        std::vector<std::string> letters;
        std::vector<std::string> builtPaths;
        size_t errorLines;
    };
    // Stored letters win and nothing is built. Without them the path comes from the provider, or
    // is the font file named in the document when there is no provider. A provider that knows only
    // "Other" gives no path for "Sans", so no letters are built and one line is added.
    const Case cases[] = {
        {"stored letters kept", &withLetters, true, "Sans", {"H", "i"}, {}, 0},
        {"built from the provider's path", &noLetters, true, "Sans", {"built"}, {"/fonts/sans.ttf"}, 0},
        {"unknown font", &noLetters, true, "Other", {}, {}, 1},
        {"no provider uses the font file", &noLetters, false, "", {"built"}, {"sans.ttf"}, 0},
    };
    for (const auto& c : cases) {
        FakeFonts fonts;
        fonts.paths[c.family] = "/fonts/sans.ttf";
        built.clear();
        MeshPool pool;
        Scene back;
        ReadResult r;
        // The context holds a plain pointer to a provider that lives for this one round, so the
        // provider must exist before the read and outlast it.
        r.ctx.fontsProvider = c.provider ? &fonts : nullptr;
        read(*c.bytes, pool, back, r);
        ASSERT_EQ(back.models.size(), 1u) << c.name;
        std::vector<std::string> names;
        for (const auto& l : back.models[0].text.letters) names.push_back(l.name);
        EXPECT_EQ(names, c.letters) << c.name;
        EXPECT_EQ(built, c.builtPaths) << c.name;
        EXPECT_EQ(r.ctx.criticalLines.size(), c.errorLines) << c.name;
        if (c.provider) {
            // The provider is asked exactly once, with the family and the file name, even when the
            // stored letters make its answer unnecessary.
            EXPECT_EQ(fonts.calls, (std::vector<std::pair<std::string, std::string>>{{"Sans", "sans.ttf"}})) << c.name;
        }
    }
    // The hook refers to the local list of built paths, so it must be removed before this test
    // returns, or a later text model would write into a list that is gone.
    SceneText::letterBuilder() = nullptr;
}

/*
 * Checks the writer by turning small scenes built in memory into document bytes, then comparing
 * those with hand-worked words, with a text dump or with what the reader makes of them. A mesh
 * goes into a MeshPool, a SceneModel refers to it by pool index, write returns the bytes and
 * payloadOf finds a chunk inside them. The tests of saving to disk work in a TempDir and look at
 * the files left there, also after forced failures. The failure hooks outlive a single save, so a
 * test that sets them must clear them before the next one.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kvq_test_util.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "temp_xdg.h"

using namespace kvqtest;

namespace {

// Takes two digits at a time and skips spaces and newlines between pairs, so expected bytes can be
// grouped by field. A space must not split a pair, because a digit pulls in the character after
// it. "4b56 51" gives three bytes.
std::string hex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ' || h[i] == '\n') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}
// Builds a length-prefixed string. lengthHex is the padded length in little-endian order and is
// not checked against the text, so the two must be changed together.
std::string padded(const std::string& text, const std::string& lengthHex) {
    // One to four zero bytes are added, so the text always ends in a zero. "Tags:" has 5
    // characters and gets 3, making 8; a text of 8 characters would get 4, making 12.
    return hex(lengthHex) + text + std::string(4 - text.size() % 4, '\0');
}

}  // namespace

TEST(KvqWriter, EmptySceneMatchesHandDerivedBytes) {
    LogCapture log;
    // The header carries a date and time, so the whole document can be compared only while the
    // clock is fixed.
    FixedTime time;
    MeshPool pool;
    Scene scene;
    // A chunk's size counts the bytes after its tag, its own size word included. SGNM is 4 for the
    // size, 4 for the length and 4 zero bytes, so 12. SPOL is 4 for the size, 4 for the count and
    // 68 for SGMG with its tag, so 76. A field added inside a chunk therefore also changes the
    // size of the chunks around it, up to KVQ1.
    const std::string expected =
        hex("4b565131 04010000  00000700") +                          // KVQ1, size 260, version 0.7
        hex("48454144 90000000  00000000") +                          // HEAD, size 144, flags
        padded("Author: Korvanelle3D Software", "20000000") +         // 29 -> 32
        padded("Date:14-Nov-2023 22:13:20", "1c000000") +             // 25 -> 28
        padded("Copyright: <Undefined>", "18000000") +                // 22 -> 24
        padded("Email/Web: <Undefined>", "18000000") +                // 22 -> 24
        padded("Tags:", "08000000") +                                 // 5 -> 8
        hex("4d504f4c 08000000 00000000") +                           // MPOL count 0
        hex("53504f4c 4c000000 01000000") +                           // SPOL size 76, count 1
        hex("53474d47 40000000") +                                    // SGMG size 64
        hex("53474e4d 0c000000 04000000 00000000") +                  // SGNM ""
        hex("53474445 0c000000 04000000 00000000") +                  // SGDE ""
        hex("53475447 0c000000 04000000 00000000") +                  // SGTG ""
        hex("5347534d 08000000 00000000") +                           // SGSM count 0
        hex("52535243 08000000 01000000");                            // RSRC count 1, no INIF
    EXPECT_EQ(write(pool, scene), expected);
}

TEST(KvqWriter, MeshAndModelFieldsAreStoredInTheirPackedForms) {
    LogCapture log;
    MeshPool pool;
    PLXRmesh mesh = soup(1);
    // Axis normals keep the words easy to work out. A component is scaled by 511 into ten signed
    // bits, x lowest and z from bit 20. For z = -1 that is -511, stored as 1024 - 511 = 513.
    mesh.normals = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    mesh.texCoords = {{-0.5f, 1.0f}, {0, 0}, {1, 1}};
    mesh.tag = 0x1122334455667788ull;
    pool.addMesh(mesh);
    Scene scene;
    SceneModel model = meshModel(pool, 0);
    model.material.diffuse = 0xff0000ffu;  // red in memory (red in the low byte)
    model.hasWeld = 1;                     // bit 15
    model.hasBody = 0;                     // bit 16
    model.storedByte = 1;                  // bit 17
    SnapPoint p;
    p.flags[0] = 0;
    // One of the four flags is set, so a change in their bit order shows up in the flags word.
    p.flags[1] = 1;   // second boolean after the kind -> bit 2
    p.flags[2] = 0;
    p.flags[3] = 0;
    p.flipped = 1;    // bit 4
    p.showsLetter = 0;
    model.snapPoints.push_back(p);
    scene.models.push_back(model);
    const std::string b = write(pool, scene);

    const size_t norm = payloadOf(b, "NORM");
    ASSERT_NE(norm, std::string::npos);
    EXPECT_EQ(u32At(b, norm), 3u);
    EXPECT_EQ(u32At(b, norm + 4), 511u);           // (1, 0, 0)
    EXPECT_EQ(u32At(b, norm + 8), 513u << 20);     // (0, 0, -1)
    const size_t uv = payloadOf(b, "UVCO");
    // u fills the low half and v the high half, as signed 16-bit counts of 1/4095. -0.5 * 4095 is
    // -2047.5, which goes to -2048 or 0xf800; 1.0 gives 4095 or 0x0fff.
    EXPECT_EQ(u32At(b, uv + 4), 0x0fff0000u | 0xf800u);  // u -2048 (-2047.5 rounded), v 4095
    const size_t mehd = payloadOf(b, "MEHD");
    // The sum adds up the widths of the fields ahead of the flags. It holds while the name field
    // takes 8 bytes, so a longer mesh name would move the flags.
    const size_t meshFlags = mehd + 8 /*name*/ + 4 + 28 + 4 + 4 + 8;
    EXPECT_EQ(u32At(b, meshFlags), 0x0fu);  // vertices, normals, indices, texcoords

    const size_t smhd = payloadOf(b, "SMHD");
    const uint32_t modelFlags = u32At(b, smhd + 184 - 4);
    EXPECT_EQ(modelFlags & 0xfu, 0u);
    // The shift drops bits 0 to 13, and comparing without a mask also requires bits 18 to 31 to be
    // zero.
    EXPECT_EQ(modelFlags >> 14, 0b1011u);  // snaps, bit 15, not 16, bit 17
    const size_t mmat = payloadOf(b, "MMAT");
    EXPECT_EQ(u32At(b, mmat + 8), 0xff808080u);  // ambient from the mesh colour (grey either way)
    // Red and blue change places on the way out: 0xff0000ff in memory becomes 0xffff0000. The grey
    // ambient value cannot show this swap, which is why the diffuse colour is pure red.
    EXPECT_EQ(u32At(b, mmat + 12), 0xffff0000u); // diffuse stored as ARGB
    const size_t snpt = payloadOf(b, "SNPT");
    // The flags lie 52 bytes past the snap colour checked below: 4 for the colour itself and 48
    // for what follows it.
    const size_t snapFlags = snpt + 4 * 8 + 48 + 4 + 4 + 40 + 4 + 48;
    EXPECT_EQ(u32At(b, snapFlags), (1u << 2) | (1u << 4));
    EXPECT_EQ(u32At(b, snpt + 4 * 8 + 48 + 4 + 4 + 40), 0xffff0000u);  // snap colour 0xff0000ff in memory
}

// Packed normals and texture coordinates keep their words through any number of
// open-and-save cycles, and each word decodes to the nearest step of the value written.
TEST(KvqWriter, PackedNormalsAndTexCoordsAreStableThroughSaveAndOpen) {
    LogCapture log;
    PLXRmesh mesh = soup(21845);  // 65,535 vertices: every texture-coordinate step once
    const size_t n = mesh.vertices.size();
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    uint32_t seed = 2024;
    // The unsigned product wraps by design. The top 24 bits are kept because a float holds them
    // exactly, and they are mapped to the range from -1 up to, but not including, 1.
    auto unit = [&] { return ((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) * 2.f - 1.f; };
    for (size_t i = 0; i < n; ++i) {
        Vec3 normal;
        if (i < 1023) {
            // Every 10-bit step in each component (not unit vectors: the steps are the point).
            const float k = float(int(i) - 511) / 511.f;
            // Halving the third component puts it between two steps whenever the code is odd: i =
            // 512 gives k = 1/511 and half a step here. That exercises the rounding as well as the
            // exact steps.
            normal = Vec3(k, -k, k * 0.5f);
        } else if (i < 1029) {
            const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            normal = Vec3(axes[i - 1023][0], axes[i - 1023][1], axes[i - 1023][2]);
        } else {
            normal = Vec3(unit(), unit(), unit());
            // The floor on the length keeps a vector close to zero from causing a division by
            // zero.
            normal = normal * (1.f / std::max(normal.length(), 1e-3f));
        }
        mesh.normals.push_back(normal);
        // i = 0 gives -32767/4095, about -8.0017, i = 32767 gives 0 and i = 65534 gives the
        // positive end. v stays within 7 either way, so it never leaves the stored range.
        const float u = float(int(i) - 32767) / 4095.f;
        mesh.texCoords.push_back(Vec2(u, unit() * 7.f));
    }
    // The cycles below compare with these values and not with the previous cycle's, so a small
    // drift that builds up is caught.
    const PLXRmesh original = mesh;
    std::string bytes;
    std::vector<std::string> norms, uvs;
    {
        MeshPool pool;
        pool.addMesh(mesh);
        Scene scene;
        scene.models.push_back(meshModel(pool, 0));
        bytes = write(pool, scene);
    }
    // The words are recorded before the bytes are read back. Entry 0 is therefore the first save,
    // and entries 1 and 2 come from documents that were opened and written again.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const size_t norm = payloadOf(bytes, "NORM"), uv = payloadOf(bytes, "UVCO");
        ASSERT_NE(norm, std::string::npos);
        ASSERT_NE(uv, std::string::npos);
        // One count word and one word per vertex: 4 + 4 * 65535 = 262144 bytes.
        norms.push_back(bytes.substr(norm, 4 + 4 * n));
        uvs.push_back(bytes.substr(uv, 4 + 4 * n));
        // A new pool and scene for each cycle, so the bytes are the one thing carried over.
        MeshPool pool;
        Scene scene;
        ReadResult r;
        read(bytes, pool, scene, r);
        ASSERT_EQ(pool.meshes.size(), 1u);
        const PLXRmesh& back = pool.meshes[0];
        ASSERT_EQ(back.normals.size(), n);
        ASSERT_EQ(back.texCoords.size(), n);
        // Within half a step of what was first written: a rounding, not a truncating, code.
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(back.normals[i][k], original.normals[i][k], 0.5f / 511 + 1e-6f) << "vertex " << i;
            ASSERT_NEAR(back.texCoords[i].x, original.texCoords[i].x, 0.5f / 4095 + 1e-5f) << "vertex " << i;
            ASSERT_NEAR(back.texCoords[i].y, original.texCoords[i].y, 0.5f / 4095 + 1e-5f) << "vertex " << i;
        }
        // 1, 0 and -1 fall on the codes 511, 0 and -511, so they can be compared without a
        // tolerance.
        for (size_t i = 1023; i < 1029; ++i) EXPECT_EQ(back.normals[i], original.normals[i]) << "an axis is exact";
        bytes = write(pool, scene);
    }
    EXPECT_TRUE(norms[1] == norms[0] && norms[2] == norms[0]) << "normal words change on a save and open";
    EXPECT_TRUE(uvs[1] == uvs[0] && uvs[2] == uvs[0]) << "texture-coordinate words change on a save and open";
}

// The texture repeats, so a triangle's mapping is its corners' fractional positions and the
// differences between its corners. A save and open through the named (autosave) path keeps both
// for triangles far beyond the stored range of about +-8, for separate triangles and for pieces
// whose triangles share vertices; only a piece spanning more than the range is held, and told.
TEST(KvqWriter, TexCoordsKeepEachTrianglesMappingModuloWholeRepeats) {
    LogCapture log;
    // The range ends at 32767/4095, about 8.0017, so a piece wider than about 16.003 fits nowhere.
    // A reach of 15.5 from 0 fits when moved by -8, giving -8 to 7.5, and -40.5 to -25.5 fits when
    // moved by 33. With 7.9 and a reach of 0.3 the first corner is inside but the other is at 8.2,
    // so the triangle has to move as a whole.
    const struct {
        float u, v;        // the first corner
        float spanU, spanV;  // how far the other corners reach from it
        bool shared;       // two triangles joined by two vertices, else a separate triangle each
        bool kept;         // whether the mapping can be kept
    } cases[] = {
        {0.25f, 0.5f, 1, 1, false, true},       {20, 19.75f, -0.5f, 1, false, true},
        {-19.875f, 12.5f, 0.5f, -2, false, true}, {7.9f, -7.9f, 0.3f, -0.3f, false, true},
        {100.25f, -1000.5f, 2, 3, false, true},  {0, 0, 15.5f, -15.5f, false, true},
        {-3000.125f, 3.5f, -14, 6, false, true}, {12, 18, 1, 2, true, true},
        {-40.5f, 9, 15, -1, true, true},         {0, 0, 17, 0.5f, false, false},
        {30, 2, 2, 20, true, false},
    };
    MeshPool pool;
    Scene scene;
    for (const auto& c : cases) {
        PLXRmesh m(c.shared ? "shared" : "separate", 0, 0xff808080u);
        const Vec2 a(c.u, c.v), b(c.u + c.spanU, c.v), d(c.u, c.v + c.spanV), e(c.u + c.spanU, c.v + c.spanV);
        if (c.shared) {
            // Both triangles use b and d, so moving one of them by whole repeats moves the other
            // too. The piece has to fit the range as a unit.
            m.texCoords = {a, b, d, e};
            m.indices = {0, 1, 2, 2, 1, 3};
        } else {
            // b and d are repeated here, which leaves each triangle free to move without its
            // neighbour.
            m.texCoords = {a, b, d, b, e, d};
            m.indices = {0, 1, 2, 3, 4, 5};
        }
        for (size_t i = 0; i < m.texCoords.size(); ++i) m.vertices.push_back({float(i), float(i % 2), 0});
        // The mesh is put together by hand, so its count and box are set once the arrays are
        // complete.
        m.elementCount = static_cast<uint32_t>(m.indices.size());
        m.box.fromVertices(m.vertices);
        pool.addMesh(m);
        // Refers to the mesh just added. Case k, mesh k and model k stay in step, and the
        // comparison after opening relies on that.
        scene.models.push_back(meshModel(pool, static_cast<int>(pool.meshes.size()) - 1));
    }
    TempDir dir;
    kvq::KvqDocumentContext saved;
    ASSERT_TRUE(kvq::saveKvqDocumentNamed(saved, dir.path(), "tiled", pool, scene, "", false, ""));
    MeshPool backPool;
    Scene backScene;
    kvq::KvqDocumentContext opened;
    std::string profile;
    kvq::readKvqDocument(opened, dir.file("tiled.kvq"), backPool, backScene, profile);
    ASSERT_EQ(backPool.meshes.size(), std::size(cases));
    const float step = 1.f / 4095;
    size_t lost = 0;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE("case " + std::to_string(k));
        const PLXRmesh& was = pool.meshes[k];
        const PLXRmesh& back = backPool.meshes[k];
        ASSERT_EQ(back.texCoords.size(), was.texCoords.size());
        // Gathers the result over both axes and all triangles of the mesh, because a case that
        // cannot be kept must come out false here and a single bad corner is enough for that.
        bool same = true;
        for (size_t t = 0; t + 3 <= was.indices.size(); t += 3) {
            for (int axis = 0; axis < 2; ++axis) {
                auto at = [&](const PLXRmesh& mesh, size_t corner) {
                    const Vec2& p = mesh.texCoords[mesh.indices[t + corner]];
                    return double(axis == 0 ? p.x : p.y);
                };
                // Whole repeats apart, within a half step (plus the float's own rounding).
                const double moved = at(back, 0) - at(was, 0);
                // The last term grows with the coordinate because floats are coarser there. Near
                // 3000 it is about 0.0003, more than the half step of about 0.00012.
                const double slack = 0.5 * step + 1e-6 + 1e-7 * std::fabs(at(was, 0));
                same = same && std::fabs(moved - std::round(moved)) <= slack;
                // Two corners may each be half a step off, so their difference may be off by a
                // whole one. Corners moved by different numbers of repeats would pass the check
                // above but fail here.
                for (size_t corner = 1; corner < 3; ++corner)
                    same = same && std::fabs((at(back, corner) - at(back, 0)) - (at(was, corner) - at(was, 0))) <=
                                       step + 1e-6;
                // This holds for the cases that cannot be kept as well: their coordinates must
                // still end up within the range.
                for (size_t corner = 0; corner < 3; ++corner)
                    EXPECT_LE(std::fabs(at(back, corner)), 32767.0 / 4095) << "outside the stored range";
            }
        }
        EXPECT_EQ(same, c.kept) << "the mapping of each triangle, modulo whole repeats";
        if (!c.kept) ++lost;
    }
    size_t told = 0;
    // Each matching line adds 1, so a mesh reported twice would make the total differ from the
    // number of lost cases.
    for (const std::string& line : saved.criticalLines) told += line.find("texture coordinates") != std::string::npos;
    EXPECT_EQ(told, lost) << "each mesh whose mapping is held is named once";
}

TEST(KvqWriter, WideIndicesWhenCountOrValueNeedsThem) {
    LogCapture log;
    // The two limits differ by one. 65,534 indices stay narrow and 65,535 go wide, while an index
    // value of 65,535 still fits 16 bits and stays narrow.
    const struct {
        size_t indices;
        uint32_t maxIndex;
        bool wide;
    } cases[] = {{65534, 10, false}, {65535, 10, true}, {3, 69999, true}, {3, 65535, false}};
    for (const auto& c : cases) {
        MeshPool pool;
        PLXRmesh m("w", 0, 0xff808080u);
        // One more vertex than the highest index, so that index refers to a vertex that exists.
        m.vertices.resize(c.maxIndex + 1);
        m.indices.assign(c.indices, 0);
        // The other indices are 0: a single large value has to be enough to widen the whole list.
        m.indices[0] = c.maxIndex;
        pool.addMesh(m);
        std::stringstream out;
        // Writes the chunk on its own, so no scene is needed around it.
        kvq::writeMeshChunk(out, m);
        const std::string b = out.str();
        const size_t mehd = payloadOf(b, "MEHD");
        // Bit 6 of the mesh flags tells the index width. The offset is the one used for the flags
        // in the packed-forms test and again needs a name field of 8 bytes.
        EXPECT_EQ((u32At(b, mehd + 8 + 4 + 28 + 4 + 4 + 8) >> 6) & 1u, c.wide ? 1u : 0u) << c.indices;
    }
}

TEST(KvqWriter, SelectionRules) {
    LogCapture log;
    // A case fills a new pool and scene, then gives text that must occur in the dump and exact
    // numbers of occurrences. A count of 0 states that something must be absent.
    struct Case {
        const char* name;
        bool selectionOnly;
        std::function<void(MeshPool&, Scene&)> build;
        std::vector<std::string> present;  // dump fragments that must appear
        std::vector<std::pair<std::string, size_t>> counts;
    };
    // Both meshes are in the pool even when a case uses one or none, so a writer that copied the
    // whole pool would be caught by the MESH counts.
    auto twoMeshes = [](MeshPool& pool) {
        pool.addMesh(soup(1, "a"));
        pool.addMesh(soup(2, "b"));
    };
    const Case cases[] = {
        {"hidden model",
         false,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             s.models.push_back(meshModel(pool, 0));
             s.models.push_back(meshModel(pool, 1));
             s.models.back().visible = 0;
         },
         {"SGSM", "count=1", "name='a'"},
         {{"SMSH", 1}, {"MESH", 1}}},
        {"unselected group of selected children",
         true,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             SceneModel g({meshModel(pool, 0), meshModel(pool, 1)});
             // The children are selected but the group is not. The group's own state decides, so
             // nothing below it is written, while the MPOL chunk is still there.
             for (auto& c : g.children) c.selected = 1;
             s.models.push_back(g);
         },
         {"MPOL @"},
         {{"SMGP", 0}, {"SMSH", 0}, {"MESH", 0}}},
        {"group of hidden and deleted children",
         false,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             SceneModel g({meshModel(pool, 0), meshModel(pool, 1)});
             // The children drop out for two different reasons, and a group left without children
             // must not be written either.
             g.children[0].visible = 0;
             g.children[1].deleted = 1;
             s.models.push_back(g);
         },
         {},
         {{"SMGP", 0}, {"MESH", 0}}},
        {"shared mesh written once, deleted-only mesh not at all",
         false,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             // Mesh b has pool index 1 but is expected as mesh=0: the document numbers the meshes
             // it holds, not those in the pool. Two models share it, so there are two SMSH and one
             // MESH.
             s.models.push_back(meshModel(pool, 1));
             s.models.push_back(meshModel(pool, 1));
             s.models.push_back(meshModel(pool, 0));
             s.models.back().deleted = 1;
         },
         {"name='b'", "mesh=0"},
         {{"SMSH", 2}, {"MESH", 1}, {"name='a'", 0}}},
        {"used texture without pixels",
         false,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             // The four lists get one entry each, so index 0 means the same texture in all of
             // them. This texture was given no pixels, and the whole TPOL chunk is expected to
             // disappear, not just its TXTR.
             pool.textures.push_back(std::make_shared<CIwTexture>());
             pool.materials.push_back(nullptr);
             pool.textureFolders.push_back("f");
             pool.textureFiles.push_back("t.png");
             s.models.push_back(meshModel(pool, 0));
             s.models.back().material.textureIndex = 0;
             s.models.back().material.textureFile = "t.png";
         },
         {},
         {{"TPOL", 0}, {"TXTR", 0}}},
        {"text letters inside SMTX only",
         false,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             SceneModel t;
             t.modelType = kTextModel;
             t.text.text = "Hi";
             // The letters carry their own meshes and are not in the pool. The two MESH chunks
             // come from them, while the unused a and b stay out.
             t.text.letters = {soup(1, "H"), soup(1, "i")};
             s.models.push_back(t);
         },
         {"SMTM", "name='H'", "text='Hi'"},
         {{"MPOL @8", 0}, {"MESH", 2}, {"count=0", 1}}},
        {"model naming a missing mesh",
         false,
         [&](MeshPool& pool, Scene& s) {
             twoMeshes(pool);
             s.models.push_back(meshModel(pool, 0));
             // The pool holds two meshes and no textures, so both 9 and 4 are out of range. The
             // model is left out, not written with a reference that leads nowhere.
             s.models.back().meshIndex = 9;
             s.models.back().material.textureIndex = 4;
         },
         {},
         {{"SMSH", 0}, {"MESH", 0}}},
    };
    for (const auto& c : cases) {
        MeshPool pool;
        Scene scene;
        c.build(pool, scene);
        const std::string d = dump(write(pool, scene, c.selectionOnly));
        for (const auto& p : c.present) EXPECT_NE(d.find(p), std::string::npos) << c.name << ": " << p << "\n" << d;
        for (const auto& [what, n] : c.counts) EXPECT_EQ(countOf(d, what), n) << c.name << ": " << what << "\n" << d;
        // Every counted chunk counts exactly the chunks that follow it.
        std::stringstream check(d);
        // Relies on the dump marking a mismatch with an exclamation mark. A mesh or text
        // containing one would fail here too.
        EXPECT_EQ(d.find('!'), std::string::npos) << c.name;
    }
}

TEST(KvqWriter, NamedSaveKeepsOrAppendsTheExtension) {
    EXPECT_EQ(kvq::kvqDocumentPathFor("/d", "a.kvq"), "/d/a.kvq");
    // The extension is compared with case, so .KVQ does not count and a second extension is added.
    EXPECT_EQ(kvq::kvqDocumentPathFor("/d", "a.KVQ"), "/d/a.KVQ.kvq");
    EXPECT_EQ(kvq::kvqDocumentPathFor("/d", "a"), "/d/a.kvq");
    LogCapture log;
    TempDir dir;
    MeshPool pool;
    Scene scene;
    kvq::KvqDocumentContext ctx;
    // Letters outside ASCII and a space must reach the file name unchanged.
    ASSERT_TRUE(kvq::saveKvqDocumentNamed(ctx, dir.path(), "Ünïcode plan", pool, scene, "", false, ""));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Ünïcode plan.kvq"));
}

TEST(KvqWriter, FailedSaveLeavesThePreviousDocumentAndNoTemporary) {
    LogCapture log;
    TempDir dir;
    const std::string path = dir.file("doc.kvq");
    writeFileOrDie(path, "previous document");
    MeshPool pool;
    // Makes the document long enough to break off: 200 triangles have 600 vertices, far more than
    // the 300 bytes after which the stream fails.
    pool.addMesh(soup(200));
    Scene scene;
    scene.models.push_back(meshModel(pool, 0));

    struct Case {
        const char* name;
        int64_t failAfter;
        bool failRename;
    };
    for (const Case& c : {Case{"stream fails midway", 300, false}, Case{"rename fails", -1, true}}) {
        kvq::kvqSaveHooks().failAfterBytes = c.failAfter;
        // Reports failure without moving anything, so this case gets past writing the document and
        // fails at the last step.
        if (c.failRename) kvq::kvqSaveHooks().rename = [](const char*, const char*) { return -1; };
        kvq::KvqDocumentContext ctx;
        // An EXPECT and not an ASSERT, because leaving the test here would keep the hooks set for
        // the tests that follow.
        EXPECT_FALSE(kvq::saveKvqDocumentToFile(ctx, path, pool, scene, "", false, "")) << c.name;
        kvq::kvqSaveHooks() = {};
        EXPECT_EQ(readFileOrEmpty(path), "previous document") << c.name;
        // The count must stay at 1: a leftover temporary file would make it 2.
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << c.name;
    }
    // With the hooks cleared the same save succeeds, which shows that the failures above came from
    // the hooks and not from the scene.
    kvq::KvqDocumentContext ctx;
    EXPECT_TRUE(kvq::saveKvqDocumentToFile(ctx, path, pool, scene, "", false, ""));
    EXPECT_EQ(readFileOrEmpty(path).substr(0, 4), "KVQ1");
    EXPECT_FALSE(kvq::saveKvqDocumentToFile(ctx, dir.file("missing/x.kvq"), pool, scene, "", false, ""));
}

TEST(KvqWriter, SavingKeepsTheDocumentsIdentity) {
    LogCapture log;
    MeshPool pool;
    pool.addMesh(soup(20));
    Scene scene;
    scene.models.push_back(meshModel(pool, 0));
    auto save = [&](const std::string& p) {
        // A new context for each save, so what is kept has to come from the file on disk and not
        // from an earlier save.
        kvq::KvqDocumentContext ctx;
        return kvq::saveKvqDocumentToFile(ctx, p, pool, scene, "", false, "");
    };
    // With follow false the link itself is examined, not its target. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    auto statOf = [](const std::string& p, bool follow) {
        struct stat st {};
        EXPECT_EQ(follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st), 0) << p;
        return st;
    };
    auto isKvq = [](const std::string& p) { return readFileOrEmpty(p).substr(0, 4) == "KVQ1"; };

    {
        SCOPED_TRACE("a private document stays private");
        TempDir dir;
        const std::string doc = dir.file("doc.kvq");
        writeFileOrDie(doc, "old");
        ::chmod(doc.c_str(), 0600);
        ASSERT_TRUE(save(doc));
        // The mask removes the file type and keeps the permission bits. A new file moved into
        // place would not have the old one's mode by itself.
        EXPECT_EQ(statOf(doc, false).st_mode & 07777, 0600u);
        EXPECT_TRUE(isKvq(doc));
    }
    {
        SCOPED_TRACE("a linked document is written through its link");
        TempDir dir;
        ::mkdir(dir.file("real").c_str(), 0700);
        writeFileOrDie(dir.file("real/doc.kvq"), "old");
        // A relative target is resolved from the folder of the link, not from the working
        // directory of the test.
        ASSERT_EQ(::symlink("real/doc.kvq", dir.file("link.kvq").c_str()), 0);
        ASSERT_TRUE(save(dir.file("link.kvq")));
        // A rename onto the link's own path would have replaced the link with a regular file.
        EXPECT_TRUE(S_ISLNK(statOf(dir.file("link.kvq"), false).st_mode));
        EXPECT_TRUE(isKvq(dir.file("real/doc.kvq")));
        size_t inReal = 0, inTop = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("real"))) inReal += e.exists() ? 1 : 0;
        // The iterator does not descend, so the document inside the folder is not counted. exists
        // follows links, so a link without its target would be missing from the count.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) inTop += e.exists() ? 1 : 0;
        EXPECT_EQ(inReal, 1u);
        EXPECT_EQ(inTop, 2u);  // the folder and the link
    }
    // Giving a file to another user needs root, so this part is skipped for other users.
    if (::geteuid() == 0) {
        SCOPED_TRACE("another user's document keeps its owner and group");
        TempDir dir;
        const std::string doc = dir.file("doc.kvq");
        writeFileOrDie(doc, "old");
        ASSERT_EQ(::chown(doc.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(save(doc));
        const struct stat st = statOf(doc, false);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    {
        SCOPED_TRACE("a killed save's temporary file goes at the next save; a live one and other files stay");
        TempDir dir;
        const std::string stale = dir.file(".doc.kvq.kvqtmp-Ab12Cd"), live = dir.file(".other.kvq.kvqtmp-Zz99Yy");
        writeFileOrDie(stale, "half");
        writeFileOrDie(live, "being written");
        writeFileOrDie(dir.file("doc.kvq.backup"), "mine");
        // A flock belongs to the open file, not to the process. A second open of the same path
        // meets this lock even from here, which lets the test play a save that is still running.
        const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // The save must run before the descriptor is closed, since closing it releases the lock.
        ASSERT_TRUE(save(dir.file("doc.kvq")));
        ::close(held);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        // A directory is listed in no fixed order. The exact list then shows both that the stale
        // file is gone and that nothing else was removed or added.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".other.kvq.kvqtmp-Zz99Yy", "doc.kvq", "doc.kvq.backup"}));
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/scene.h"
#include "model_test_support.h"

using namespace model_test;

namespace {
// A scene over a pool holding one 2 mm cube centred at the origin.
struct CubeScene {
    MeshPool pool;
    Scene scene;
    int cube;
    // The pool starts empty, so a successful addMesh puts the cube at index 0; -1 marks a failure.
    CubeScene() { cube = pool.addMesh(createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false)) ? 0 : -1; }
    // The reference points into the models vector and may dangle once another model is added, so
    // use it before the next add.
    SceneModel& add() {
        scene.models.emplace_back(cube, pool);
        return scene.models.back();
    }
    std::vector<float> merge(bool zUp, bool normals, bool selectedOnly = false, bool bed = false, int bedIndex = 0,
                             Vec3 offset = {0, 0, 0}) {
        std::vector<float> out;
        EXPECT_TRUE(scene.mergeTriangles(pool, out, zUp, normals, selectedOnly, bed, bedIndex, offset));
        return out;
    }
};

// Adds up the signed volumes of the tetrahedra between the origin and each triangle. Triangles
// wound outwards give a positive total (8 for the 2 mm cube) and inside-out ones a negative total,
// so the sign checks the winding.
double signedVolume(const std::vector<float>& f, bool normals) {
    const size_t stride = normals ? 12 : 9, skip = normals ? 3 : 0;
    double v = 0;
    for (size_t i = 0; i + stride <= f.size(); i += stride) {
        const float* p = &f[i + skip];
        v += (p[0] * (p[4] * p[8] - p[5] * p[7]) - p[1] * (p[3] * p[8] - p[5] * p[6]) +
              p[2] * (p[3] * p[7] - p[4] * p[6])) / 6.0;
    }
    return v;
}
}  // namespace

TEST(WorldTriangles, SizesAxesAndOffset) {
    CubeScene s;
    s.add();
    // A cube has 12 triangles: 12 x 12 = 144 floats with normals, 12 x 9 = 108 without.
    EXPECT_EQ(s.merge(true, true).size(), 144u);
    EXPECT_EQ(s.merge(true, false).size(), 108u);

    PLXRmesh one;
    one.vertices = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    one.indices = {0, 1, 2};
    struct Case {
        bool zUp;
        Vec3 offset;
        Vec3 expect;
    };
    // Z-up writes (x, y, z) as (x, -z, y), so (1, 2, 3) becomes (1, -3, 2). The x offset of 10
    // adds to the first float in both layouts.
    const Case cases[] = {{true, {0, 0, 0}, {1, -3, 2}}, {true, {10, 0, 0}, {11, -3, 2}}, {false, {10, 0, 0}, {11, 2, 3}}};
    for (const Case& c : cases) {
        std::vector<float> out;
        ASSERT_TRUE(one.appendWorldTriangles(Matrix34Identity, out, c.zUp, false, c.offset));
        EXPECT_EQ((Vec3{out[0], out[1], out[2]}), c.expect);
    }
}

TEST(WorldTriangles, NormalsTurnWithTheModel) {
    CubeScene s;
    s.add().applyTransform(rotationY(kHalfPi), true);
    const std::vector<float> out = s.merge(false, true);
    // Face 0 faces -z; turned 90 degrees about y it faces -x.
    EXPECT_NEAR(out[0], -1, 1e-6);
    EXPECT_NEAR(out[2], 0, 1e-6);
}

TEST(WorldTriangles, Filters) {
    CubeScene s;
    s.add();                        // 0: plain
    s.add().visible = 0;            // 1: hidden
    s.add().deleted = 1;            // 2: deleted
    SceneModel& onBed = s.add();    // 3: bed 1, placed by its bed transform
    onBed.bedIndex = 1;
    onBed.bedTransform = translation(100, 0, 0);
    SceneModel group;               // 4: selected group of two unselected children
    SceneModel child(s.cube, s.pool);
    std::vector<SceneModel> members{child, child};
    group.initAsGroup(members, 0);
    group.selected = 1;
    s.scene.models.push_back(group);

    // Four cubes remain: the plain one, the one on bed 1 and the group's two children.
    EXPECT_EQ(s.merge(false, false).size(), 108u * 4);
    // The children count as selected through their group, although their own flags are clear.
    EXPECT_EQ(s.merge(false, false, true).size(), 108u * 2);
    const std::vector<float> bed = s.merge(false, false, false, true, 1);
    ASSERT_EQ(bed.size(), 108u);
    // The bed transform moves the cube to x = 99 to 101; its unmoved corners would lie between -1
    // and 1.
    EXPECT_GT(bed[0], 98.f);
}

TEST(WorldTriangles, MirroredAndScaledModelsStayOutwardWithUnitNormals) {
    for (const float sx : {-2.f, 3.f}) {
        SCOPED_TRACE(sx);
        CubeScene s;
        Matrix34 m;
        m.m[0] = sx;
        s.add().applyTransform(m, true);
        const std::vector<float> out = s.merge(true, true);
        // The expected volumes are 16 for -2 and 24 for 3. The mirrored cube reaches a positive
        // volume only if its winding is turned back.
        EXPECT_NEAR(signedVolume(out, true), 8.0 * std::fabs(sx), 1e-3);
        for (size_t i = 0; i < out.size(); i += 12) {
            const Vec3 n{out[i], out[i + 1], out[i + 2]};
            EXPECT_NEAR(n.length(), 1.f, 1e-5);
            const Vec3 a{out[i + 3], out[i + 4], out[i + 5]}, b{out[i + 6], out[i + 7], out[i + 8]},
                c{out[i + 9], out[i + 10], out[i + 11]};
            // The written normal must agree with the one the written corner order gives, so
            // flipping just one of the two would fail here.
            EXPECT_GT(dot(n, triangleNormal(a, b, c)), 0.99f);
        }
    }
}

// Each facet's floats are those of transforming its own three corners and taking the normal
// corner by corner, whether or not the writer shares the work between facets that meet at a
// vertex or between neighbouring facets: exports stay byte for byte the same.
TEST(WorldTriangles, SharedCornersGiveTheFloatsOfACornerByCornerTransform) {
    // A waved 5 x 5 grid (every inner vertex in six facets), then a collapsed facet with a
    // stored normal, one without (its zero normal keeps the signs its differences gave), a
    // facet naming a vertex that does not exist, one whose normal overflows and one whose
    // squared length underflows.
    PLXRmesh grid;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            grid.vertices.push_back({c * 1.37f - 2.1f, std::sin(c * 0.9f + r * 0.4f) * 0.77f, r * 1.13f + 0.31f});
            grid.normals.push_back(normalised(Vec3{0.2f * c, 1, 0.1f * r}));
        }
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            // A grid cell's corners: a and b on one row, d and e on the next. Two facets per cell
            // over 4 x 4 cells make 32.
            const uint32_t a = r * 5 + c, b = a + 1, d = a + 5, e = d + 1;
            grid.indices.insert(grid.indices.end(), {a, d, b, b, d, e});
        }
    grid.vertices.insert(grid.vertices.end(), {{1, 2, 3}, {1, 2, 5}, {1, 2, 7}, {3e37f, 0, 0}, {0, 3e37f, 0},
                                               {0, 0, 3e37f}, {1e-30f, 0, 0}, {0, 1e-30f, 0}, {0, 0, 1e-30f}});
    // The first 25 vertices have stored normals and the nine added ones do not. Facet 7, 7, 7 can
    // therefore fall back on a normal, while 25, 26, 27, three points on a line, cannot.
    grid.indices.insert(grid.indices.end(), {7, 7, 7, 25, 26, 27, 3, 100000, 4, 28, 29, 30, 31, 32, 33});
    // The same facets each with corners of its own, as a read STL file holds them.
    PLXRmesh separate;
    for (size_t i = 0; i < grid.indices.size(); ++i) {
        const uint32_t v = grid.indices[i];
        // An index without a vertex is copied unchanged; 100000 is still out of range in the new
        // mesh, so that facet stays invalid.
        separate.indices.push_back(v < grid.vertices.size() ? static_cast<uint32_t>(separate.vertices.size()) : v);
        if (v >= grid.vertices.size()) continue;
        separate.vertices.push_back(grid.vertices[v]);
        if (v < grid.normals.size()) separate.normals.push_back(grid.normals[v]);
    }
    // There are 96 + 15 = 111 indices and 110 vertices: just the one invalid index has no vertex
    // of its own.
    ASSERT_LE(separate.indices.size(), separate.vertices.size() + 1);

    Matrix34 turned = rotationY(0.7f).multiply(translation(3.3f, -1.7f, 0.9f));
    turned.m[4] = 1.9f;
    Matrix34 mirrored = turned;
    // Negating these three entries reverses the handedness of the transform, so facets come out
    // inside out unless two corners are swapped.
    mirrored.m[0] = -mirrored.m[0];
    mirrored.m[1] = -mirrored.m[1];
    mirrored.m[2] = -mirrored.m[2];
    const struct {
        const char* what;
        Matrix34 m;
        bool mirrored, zUp, normals;
        Vec3 offset;
    } cases[] = {{"identity, z up", Matrix34Identity, false, true, true, {0, 0, 0}},
                 {"turned and stretched, offset", turned, false, true, true, {12.5f, -4.25f, 0.1f}},
                 {"mirrored, y up", mirrored, true, false, true, {0, 0, 0}},
                 {"mirrored, corners only", mirrored, true, true, false, {1, 2, 3}}};
    for (const PLXRmesh* mesh : {&grid, &separate})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mesh == &grid ? ", shared corners" : ", separate corners"));
            std::vector<float> expect;
            const PLXRmesh& g = *mesh;
            for (size_t t = 0; t < g.indices.size() / 3; ++t) {
                uint32_t i[3] = {g.indices[3 * t], g.indices[3 * t + 1], g.indices[3 * t + 2]};
                // One bad index drops the whole facet, which keeps the output a whole number of
                // triangles.
                if (i[0] >= g.vertices.size() || i[1] >= g.vertices.size() || i[2] >= g.vertices.size()) continue;
                // Swapping the last two corners turns the winding back and leaves corner 0, whose
                // stored normal may be needed, in place.
                if (c.mirrored) std::swap(i[1], i[2]);
                Vec3 p[3];
                // The offset is added before the axes are exchanged, so under Z-up its y and z
                // parts are exchanged too.
                for (int k = 0; k < 3; ++k) p[k] = c.m.transformPoint(g.vertices[i[k]]) + c.offset;
                auto put = [&](const Vec3& v) {
                    const Vec3 a = c.zUp ? Vec3{v.x, -v.z, v.y} : v;
                    expect.insert(expect.end(), {a.x, a.y, a.z});
                };
                if (c.normals) {
                    Vec3 n = cross(p[1] - p[0], p[2] - p[0]);
                    const float length = n.length();
                    // A zero length is left undivided, so the zeros keep their signs; dividing
                    // would give not-a-number.
                    if (length > 0) n *= 1.f / length;
                    // Negative zero also compares equal to 0, so a collapsed facet takes its first
                    // corner's stored normal if there is one.
                    if (n.x == 0 && n.y == 0 && n.z == 0 && i[0] < g.normals.size())
                        n = normalised(c.m.transformDirection(g.normals[i[0]]));
                    put(n);
                }
                for (const Vec3& v : p) put(v);
            }
            // The 32 grid facets plus four of the five extra ones; the facet naming vertex 100000
            // is skipped.
            ASSERT_EQ(expect.size(), (32u + 4u) * (c.normals ? 12u : 9u));
            std::vector<float> out;
            ASSERT_TRUE(g.appendWorldTriangles(c.m, out, c.zUp, c.normals, c.offset));
            ASSERT_EQ(out.size(), expect.size());
            // Bytes are compared because the overflowing facet's normal is not-a-number, which
            // does not equal itself, and because == would take 0 and -0 for the same.
            EXPECT_EQ(std::memcmp(out.data(), expect.data(), out.size() * sizeof(float)), 0);
        }
}

TEST(WorldTriangles, BooleanConversionThroughTheEngineSeam) {
    // Replaces the boolean engine while it lives and clears the hook at the end, so that later
    // tests do not run with it. No operands means failure, one operand gives a copy of its mesh,
    // and more give an empty mesh named BOOLEAN.
    struct EngineDouble {
        EngineDouble() {
            Scene::booleanCombiner() = [](std::vector<SceneModel>& ops, MeshPool& pool, int, uint32_t colour) {
                if (ops.empty()) return false;
                PLXRmesh r("BOOLEAN", 17, colour);
                if (ops.size() == 1) {
                    const PLXRmesh* m = ops[0].poolMesh(pool);
                    if (!m || m->vertices.empty()) return false;
                    r = *m;
                }
                return pool.addMesh(r);
            };
        }
        ~EngineDouble() { Scene::booleanCombiner() = nullptr; }
    } engine;
    CubeScene s;
    s.add();
    s.add();
    // Nothing is selected yet, so the conversion has to fail without adding a mesh or deleting a
    // model.
    EXPECT_FALSE(s.scene.booleanConversion(s.pool, 0, 0xff0000ffu));
    EXPECT_EQ(s.pool.meshes.size(), 1u);
    EXPECT_FALSE(s.scene.models[0].deleted);

    s.scene.models[0].selected = s.scene.models[1].selected = 1;
    EXPECT_TRUE(s.scene.booleanConversion(s.pool, 0, 0xff0000ffu));
    EXPECT_EQ(s.pool.meshes.size(), 2u);
    EXPECT_EQ(s.pool.meshes.back().name, "BOOLEAN");
    // Covers the whole model list: both operands are gone, and the result is found in the pool,
    // not as a live model.
    for (const SceneModel& m : s.scene.models) {
        EXPECT_TRUE(m.deleted);
        EXPECT_FALSE(m.selected);
    }
}

TEST(IndexedCollection, IndicesContinuePastEarlierMeshes) {
    CubeScene s;
    s.add();
    s.add();
    std::vector<Vec3> pos, nor;
    std::vector<uint32_t> idx;
    s.scene.appendWorldVertices(s.pool, pos, nor, idx, false, true, false, false, 0);
    ASSERT_EQ(pos.size(), 72u);
    // The cube has 36 vertices, so the second cube's first index, 0 in its own mesh, is written as
    // 36.
    EXPECT_EQ(idx[36], 36u);

    PLXRmesh shared;  // 26 shared vertices, 96 indices
    shared.vertices.resize(26, {1, 2, 3});
    shared.normals.resize(26, {1, 0, 0});
    for (uint32_t i = 0; i < 96; ++i) shared.indices.push_back(i % 26);
    pos.clear();
    nor.clear();
    idx.clear();
    // Passed by reference and moved on by the vertex count of the mesh just appended: 26 after the
    // first call, 62 after the second. Without that, the cube's indices would point into the first
    // mesh's vertices.
    uint32_t base = 0;
    shared.appendWorldVertices(rotationY(kHalfPi), pos, nor, idx, base, true, true);
    s.pool.meshes[0].appendWorldVertices(Matrix34Identity, pos, nor, idx, base, true, true);
    EXPECT_EQ(idx[96], 26u);
    EXPECT_EQ(base, 26u + 36u);
    // (1, 2, 3) turned about y is (3, 2, -1), written Z-up as (3, 1, 2); the normal (1, 0, 0)
    // follows the model's x axis to (0, 0, -1), Z-up (0, 1, 0).
    EXPECT_NEAR(pos[0].x, 3, 1e-5);
    EXPECT_NEAR(pos[0].y, 1, 1e-5);
    EXPECT_NEAR(pos[0].z, 2, 1e-5);
    EXPECT_NEAR(nor[0].y, 1, 1e-6);
}

// Many small meshes (a text model's letters) are gathered in linear time: the buffer is
// reserved once for the whole scene, and a caller appending mesh by mesh sees geometric growth.
TEST(WorldTriangles, GatheringManyMeshesCopiesTheBufferRarely) {
    const PLXRmesh letter = createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false);
    std::vector<float> out;
    int moves = 0;
    const float* last = nullptr;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(letter.appendWorldTriangles(Matrix34Identity, out, true, false, {0, 0, 0}));
        // A changed data pointer means the buffer was reallocated and its contents copied. The
        // very first allocation counts as well.
        if (out.data() != last) ++moves;
        last = out.data();
    }
    // Doubling the buffer reaches 2000 letters in about a dozen moves, while reserving the exact
    // size on each call could move it up to 2000 times.
    EXPECT_LT(moves, 40);

    SceneModel text;
    text.modelType = kTextModel;
    text.text.letters.assign(500, letter);
    CubeScene s;
    s.add();
    s.scene.models.push_back(text);
    const std::vector<float> all = s.merge(true, true);
    EXPECT_EQ(all.size(), 501u * 12 * 12);
    // Equal capacity and size point to one exact reserve for the 501 meshes; growing step by step
    // would usually leave spare room.
    EXPECT_EQ(all.capacity(), all.size());
}

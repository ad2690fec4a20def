/*
 * Exercises mesh data on small hand-made meshes whose results can be worked out on paper: normals,
 * sculpting with undo, picking, consistency checks and texture assignment in the pool. Sculpt
 * strokes carry their state in three vectors owned by the caller, which are handed to each dab and
 * later to the swap. The last test runs the same dabs with and without a topology and demands
 * exactly equal floats, so the quick path may not even round differently.
 */
#include <gtest/gtest.h>

#include "model/mesh.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model_test_support.h"

using namespace model_test;

TEST(Mesh, DefaultConstructorValues) {
    const PLXRmesh m;
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.modelId, 0);
    EXPECT_EQ(m.primitiveMode, 4u);
    EXPECT_EQ(m.tag, 0u);
    EXPECT_EQ(m.material.ambient, 0xff808080u);
    EXPECT_EQ(m.material.diffuse, 0xff808080u);
    EXPECT_EQ(m.material.specular, 0xff000000u);
    EXPECT_EQ(m.material.emissive, 0u);
    EXPECT_EQ(m.material.shininess, 20);
    EXPECT_EQ(m.material.textureIndex, -1);
    // An empty box is stored inverted, with min above max.
    EXPECT_EQ(m.box.min.x, 1e8f);
    EXPECT_EQ(m.box.max.y, -1e8f);
    EXPECT_TRUE(m.isConsistent());
}

// Normals are written by vertex index, so a later triangle overwrites what an earlier one left at
// a shared vertex. The first triangle gives +z; the second gives (0,0,1) x (1,0,0) = +y. Vertices
// 0 and 1 end with +y, and vertex 2, used by the first triangle alone, keeps +z.
TEST(Mesh, SharedVerticesTakeTheLastTrianglesNormal) {
    PLXRmesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.indices = {0, 1, 2, 0, 3, 1};  // second triangle faces -y... its own normal
    m.elementCount = 6;
    m.computeNormals();
    // The array is as long as the index list, 6, and not the vertex list, 4, although its entries
    // are looked up by vertex.
    ASSERT_EQ(m.normals.size(), 6u);
    const Vec3 second = triangleNormal(m.vertices[0], m.vertices[3], m.vertices[1]);
    EXPECT_EQ(m.normals[0], second);
    EXPECT_EQ(m.normals[1], second);
    EXPECT_EQ(m.normals[2], (Vec3{0, 0, 1}));

    PLXRmesh noIndices;
    noIndices.vertices = {{0, 0, 0}};
    noIndices.computeNormals();
    EXPECT_TRUE(noIndices.normals.empty());
}

TEST(Mesh, SculptStrokeRecordsEachVertexOnceAndSwapRestores) {
    PLXRmesh m;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {0.5f, 0, 0}, {9, 9, 9}};
    m.indices = {0, 1, 2};
    m.elementCount = 3;
    std::vector<uint32_t> bits, touched;
    std::vector<Vec3> saved;
    const SculptBrush brush{{0, 0, 0}, {0, 1, 0}};
    // Radius 2 and strength 0.5 move the vertex at the centre by 2 * 0.5 = 1 along +y. Vertex 1
    // lies at distance 2, so the radius itself is excluded.
    m.sculptBrush(brush, Matrix34Identity, 2.f, 0.5f, bits, touched, saved);
    EXPECT_EQ(m.vertices[0], (Vec3{0, 1.f, 0}));  // r * s * D at the centre
    EXPECT_EQ(m.vertices[1], (Vec3{2, 0, 0}));    // exactly at the rim: untouched
    EXPECT_EQ(m.vertices[3], (Vec3{9, 9, 9}));
    // The same three vectors go into the second dab. Vertices 0 and 2 are already recorded, so
    // saved must keep their positions from before the stroke, not those between the dabs.
    m.sculptBrush(brush, Matrix34Identity, 2.f, 0.5f, bits, touched, saved);
    EXPECT_EQ(touched, (std::vector<uint32_t>{0, 2}));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(saved[1], (Vec3{0.5f, 0, 0}));

    const std::vector<Vec3> after = m.vertices;
    std::vector<Vec3> positions = saved;
    // The swap exchanges mesh and buffer, so one call undoes the stroke and leaves the sculpted
    // positions in the buffer; the same call again redoes it.
    m.swapVertices(touched, positions);
    EXPECT_EQ(m.vertices[0], (Vec3{0, 0, 0}));
    m.swapVertices(touched, positions);
    EXPECT_EQ(m.vertices, after);
    EXPECT_EQ(positions, saved);
}

namespace {
// Corners are not shared, so triangle t starts at vertex 3 * t and a hit's vertex index tells
// which triangle won.
PLXRmesh triangles(const std::vector<Vec3>& corners) {
    PLXRmesh m;
    m.vertices = corners;
    for (uint32_t i = 0; i < corners.size(); ++i) m.indices.push_back(i);
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    return m;
}
// Spans the view axis at z = -10, so a pick at (0, 0) passes through it.
const Vec3 A{-1, -1, -10}, B{1, -1, -10}, C{0, 1, -10};
}  // namespace

TEST(MeshPick, NearestHitRules) {
    // A fresh record holds vertex -1, meaning no hit. The answer reflects the record and not just
    // this mesh: with 77 already stored, a miss still returns true and leaves 77 in place.
    struct Case {
        const char* name;
        std::vector<Vec3> corners;
        bool priorHit;
        bool expectHit;
        int32_t expectVertex;
    };
    const Vec3 P{0.3f, 0.3f, -5};
    const Case cases[] = {
        {"plain hit", {A, B, C}, false, true, 0},
        {"collapsed triangle never hits", {P, P, P}, false, false, -1},
        {"equal depths: first keeps the hit", {A, B, C, A, B, C}, false, true, 0},
        {"a record already holding a hit answers true", {{5, 5, -10}, {6, 5, -10}, {5, 6, -10}}, true, true, 77},
        {"a triangle behind the eye loses", {{-1, -1, 10}, {0, 1, 10}, {1, -1, 10}, A, B, C}, false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PLXRmesh m = triangles(c.corners);
        PickHit hit;
        if (c.priorHit) hit.vertexIndex = 77;
        EXPECT_EQ(m.pick({0, 0}, hit, Matrix34Identity, Matrix34Identity, -800.f), c.expectHit);
        EXPECT_EQ(hit.vertexIndex, c.expectVertex);
    }
}

TEST(Mesh, ConsistencyCheckRejectsBrokenIndices) {
    PLXRmesh ok = createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false);
    EXPECT_TRUE(ok.isConsistent());
    PLXRmesh outOfRange = ok;
    // The vertex count is the smallest invalid index, one past the last vertex.
    outOfRange.indices[4] = static_cast<uint32_t>(outOfRange.vertices.size());
    EXPECT_FALSE(outOfRange.isConsistent());
    PLXRmesh countMismatch = ok;
    // Adding 3 keeps the count a whole number of triangles, so just the mismatch with the index
    // list can fail the check.
    countMismatch.elementCount += 3;
    EXPECT_FALSE(countMismatch.isConsistent());
    PLXRmesh shortColours = ok;
    shortColours.colours = {1, 2};
    EXPECT_FALSE(shortColours.isConsistent());
}

TEST(MeshPool, CopiesAreIndependentAndTextureNamesMatchExactly) {
    MeshPool pool;
    PLXRmesh m("a", 3, 0xff0000ffu);
    m.vertices = {{1, 2, 3}};
    m.material.textureFile = "wood.png";
    ASSERT_TRUE(pool.addMesh(m));
    // Changing the source after adding it must not reach the pool's copy.
    m.vertices[0] = {9, 9, 9};
    EXPECT_EQ(pool.meshes[0].vertices[0], (Vec3{1, 2, 3}));

    PLXRmesh other;
    pool.addMesh(other);
    pool.setTextureIndexByFile("Wood.png", 4);
    EXPECT_EQ(pool.meshes[0].material.textureIndex, -1);
    pool.setTextureIndexByFile("wood.png", 4);
    EXPECT_EQ(pool.meshes[0].material.textureIndex, 4);
    EXPECT_EQ(pool.meshes[1].material.textureIndex, -1);
    pool.setTextureIndexByFile("", 2);
    EXPECT_EQ(pool.meshes[1].material.textureIndex, 2);
}

// Dabs with the stroke topology give exactly the normals of the full pass: on a welded sphere
// (vertices shared by up to six triangles), and with a triangle the normal pass skips (an index
// past the vertices) and one with a repeated corner.
TEST(Mesh, PartialNormalUpdatesEqualTheFullPass) {
    PLXRmesh sphere = createSphereMesh({0, 0, 0}, 10.f, 0xffffffffu, 0.f, 24, 48, false);
    ASSERT_GT(sphere.triangleCount(), 500u);
    PLXRmesh odd;
    odd.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}, {2, 0, 0}};
    // Triangle 1, 9, 2 points past the five vertices and 3, 3, 4 repeats a corner; valid triangles
    // around them share their vertices.
    odd.indices = {0, 1, 2, 1, 3, 2, 1, 9, 2, 3, 3, 4, 1, 4, 3};
    odd.elementCount = static_cast<uint32_t>(odd.indices.size());
    for (PLXRmesh* start : {&sphere, &odd}) {
        PLXRmesh full = *start, partial = *start;
        // Both copies need complete normals first, because a partial update leaves normals away
        // from the dab as they were.
        full.computeNormals();
        partial.computeNormals();
        SculptTopology topology;
        topology.build(partial);
        ASSERT_TRUE(topology.fits(partial));
        std::vector<uint32_t> bitsF, bitsP, touchedF, touchedP;
        std::vector<Vec3> savedF, savedP;
        // With radius 4 the first two dabs reach the sphere's surface and the last two the small
        // mesh near the origin, so each mesh is really sculpted.
        const SculptBrush dabs[] = {{{0, 10, 0}, {0, 1, 0}}, {{3, 9, 2}, {0.3f, 0.9f, 0.1f}},
                                    {{0.5f, 0.5f, 0}, {0, 0, 1}}, {{1, 1, 0}, {0, 0, -1}}};
        for (const SculptBrush& b : dabs) {
            full.sculptBrush(b, Matrix34Identity, 4.f, 0.05f, bitsF, touchedF, savedF);
            partial.sculptBrush(b, Matrix34Identity, 4.f, 0.05f, bitsP, touchedP, savedP, &topology);
            // Compared after every dab, since the dabs build on each other and a wrong normal
            // could be overwritten by a later one.
            ASSERT_EQ(partial.vertices, full.vertices);
            ASSERT_EQ(partial.normals, full.normals);
        }
        EXPECT_FALSE(touchedP.empty());
    }
    // A topology of another mesh size falls back to the full pass.
    SculptTopology stale;
    // Built from 5 vertices and 15 indices, so it cannot describe the sphere. The loop above
    // sculpted copies, which leaves the sphere here in its first shape.
    stale.build(odd);
    PLXRmesh other = sphere, reference = sphere;
    reference.computeNormals();
    other.computeNormals();
    std::vector<uint32_t> b1, b2, t1, t2;
    std::vector<Vec3> s1, s2;
    other.sculptBrush({{0, 10, 0}, {0, 1, 0}}, Matrix34Identity, 4.f, 0.05f, b1, t1, s1, &stale);
    reference.sculptBrush({{0, 10, 0}, {0, 1, 0}}, Matrix34Identity, 4.f, 0.05f, b2, t2, s2);
    EXPECT_EQ(other.normals, reference.normals);
}

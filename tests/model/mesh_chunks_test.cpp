/*
 * Checks that grouping a mesh's triangles into bounded runs loses nothing and changes no pick
 * result. Each test builds chunks from a torus in builder order and from a shuffled copy with bad
 * triangles. One test compares the runs with the triangle list itself, the other picks the same
 * points with and without them. Bounds belong to the vertex positions they were computed from, so
 * they are refreshed once the vertices move.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "model/mesh_chunks.h"
#include "model/primitives.h"

namespace {

// A torus (shared corners, in builder order) and the same triangles shuffled, with a few that
// name a missing vertex or have a corner that is not a number.
std::vector<PLXRmesh> chunkTestMeshes() {
    std::vector<PLXRmesh> meshes;
    meshes.push_back(createTorusMesh({0, 0, 0}, 30.f, 10.f, 0xffffffffu, 40, 120));
    PLXRmesh soup = meshes.back();
    // The fixed seed repeats the same shuffle on each run.
    std::mt19937 rng(7);
    std::vector<uint32_t> tris(soup.indices.size() / 3);
    for (uint32_t i = 0; i < tris.size(); ++i) tris[i] = i;
    std::shuffle(tris.begin(), tris.end(), rng);
    std::vector<uint32_t> shuffled;
    for (uint32_t t : tris) shuffled.insert(shuffled.end(), {soup.indices[3 * t], soup.indices[3 * t + 1], soup.indices[3 * t + 2]});
    // With n vertices this names n + 5, which is still missing after the NaN vertex below is added
    // as number n.
    shuffled.insert(shuffled.end(), {0, 1, static_cast<uint32_t>(soup.vertices.size()) + 5});
    soup.vertices.push_back({std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f});
    const uint32_t nan = static_cast<uint32_t>(soup.vertices.size()) - 1;
    shuffled.insert(shuffled.end(), {0, 1, nan});
    soup.indices = shuffled;
    // The count must follow the longer index list, or the two added triangles would not be looked
    // at.
    soup.elementCount = static_cast<uint32_t>(shuffled.size());
    meshes.push_back(std::move(soup));
    return meshes;
}

TEST(MeshChunks, RunsHoldEveryDrawableTriangleOnceWithinTheirBounds) {
    for (const PLXRmesh& mesh : chunkTestMeshes()) {
        MeshChunks chunks;
        chunks.build(mesh);
        // Holds the position of each triangle's first index. The NaN triangle belongs here, since
        // its indices are in range; only the one naming a missing vertex drops out.
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i + 2 < mesh.elementCount; i += 3)
            if (mesh.indices[i] < mesh.vertices.size() && mesh.indices[i + 1] < mesh.vertices.size() &&
                mesh.indices[i + 2] < mesh.vertices.size())
                expected.push_back(i);
        std::vector<uint32_t> got = chunks.order;
        // Building reorders the triangles, so a sorted copy is compared; equality also rules out
        // duplicates.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        // Division rounded up: kRun + 1 triangles need two runs, the last one partly filled.
        ASSERT_EQ(chunks.runs.size(), (chunks.order.size() + MeshChunks::kRun - 1) / MeshChunks::kRun);
        for (size_t r = 0; r < chunks.runs.size(); ++r) {
            const MeshChunks::Bounds& b = chunks.runs[r];
            for (uint32_t k = chunks.runStart(r); k < chunks.runStart(r) + chunks.runLength(r); ++k)
                for (int c = 0; c < 3; ++c) {
                    // An entry of order is already an index position, not a triangle number, so
                    // adding c reaches its corners.
                    const Vec3& p = mesh.vertices[mesh.indices[chunks.order[k] + static_cast<uint32_t>(c)]];
                    // Comparisons with NaN are false, so this corner would fail any bounds.
                    if (std::isnan(p.x)) continue;
                    EXPECT_TRUE(p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y &&
                                p.z >= b.min.z && p.z <= b.max.z);
                }
        }
        // The runs are compact whatever the triangle order: together they fill little more than
        // the mesh's box (runs of a shuffled list would each fill most of it).
        double volume = 0;
        for (const auto& b : chunks.runs) volume += (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
        // The torus's box is 80 by 80 by 20. A NaN that got into a run's bounds would fail here
        // too.
        EXPECT_LT(volume, 3.0 * 80.0 * 80.0 * 20.0);
    }
}

TEST(MeshChunks, RayTestOverRunsLeavesTheRecordAsTheFullTest) {
    for (PLXRmesh& mesh : chunkTestMeshes()) {
        MeshChunks chunks;
        chunks.build(mesh);
        struct View {
            Vec3 eye;
            float turn;
        };
        // From outside, from close by (corners behind the eye) and from inside the ring.
        for (const View& v : {View{{0, 30, 150}, 0.f}, View{{5, 3, 25}, 0.4f}, View{{30, 0, 0}, 1.2f}}) {
            Matrix34 view;
            view.setAxis(0, {std::cos(v.turn), 0, -std::sin(v.turn)});
            view.setAxis(2, {std::sin(v.turn), 0, std::cos(v.turn)});
            // The argument is worked out while the translation is still zero, so -eye is only
            // turned; the eye then lands on the origin.
            view.setTranslation(view.transformPoint(-v.eye));
            Matrix34 model;
            model.setTranslation({1.5f, -2.f, 0.5f});
            int hits = 0;
            for (int y = -300; y <= 300; y += 25)
                for (int x = -400; x <= 400; x += 25) {
                    // Fresh records for each point keep a depth from an earlier hit out of the
                    // comparison.
                    PickHit full, runs;
                    const Vec2 p{static_cast<float>(x) + 0.37f, static_cast<float>(y) - 0.21f};
                    const bool a = mesh.pick(p, full, model, view, -800.f);
                    const bool b = pickByChunks(mesh, chunks, p, runs, model, view, -800.f);
                    ASSERT_EQ(a, b) << x << "," << y;
                    hits += a;
                    // The fields must match exactly, on misses as well. Runs visit triangles in
                    // another order, so a tie in depth must not be settled by which came first.
                    EXPECT_EQ(full.vertexIndex, runs.vertexIndex);
                    EXPECT_EQ(full.depth, runs.depth);
                    EXPECT_EQ(full.normal, runs.normal);
                    EXPECT_EQ(full.corners[2], runs.corners[2]);
                }
            // Of the 825 points per view, enough must hit, or agreement could come from misses
            // alone.
            EXPECT_GT(hits, 40) << v.eye.x << " " << v.eye.z;
        }
        // After vertices move the bounds follow and the test still agrees.
        mesh.translate({0, 40, 0});
        // Without this the bounds would stay 40 too low and runs could be skipped wrongly.
        chunks.refreshBounds(mesh);
        Matrix34 view;
        view.setTranslation({0, 0, -150});
        int hits = 0;
        for (int x = -300; x <= 300; x += 10) {
            // At distance 150 the height 200 becomes 200 * 150 / 800 = 37.5, close to the moved
            // centre at 40.
            PickHit full, runs;
            mesh.pick({static_cast<float>(x), 200.f}, full, Matrix34Identity, view, -800.f);
            pickByChunks(mesh, chunks, {static_cast<float>(x), 200.f}, runs, Matrix34Identity, view, -800.f);
            EXPECT_EQ(full.vertexIndex, runs.vertexIndex) << x;
            // A negative vertexIndex means that nothing was hit.
            hits += full.vertexIndex >= 0;
        }
        EXPECT_GT(hits, 10);
    }
}

}  // namespace

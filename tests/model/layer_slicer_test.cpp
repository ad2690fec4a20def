/*
 * Slices a ten unit cube into layers of outlines in two ways, through a raster whose points are
 * cell coordinates and through a graph of triangles whose points stay in model units. The tests
 * also call the raster and degenerate triangle steps directly. Both slicers take an explicit index
 * count and fill the layers passed in.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "model/layer_slicer.h"
#include "model/primitives.h"

namespace {
struct Soup {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
};
// Centre (0, 5, 0) with half sizes of 5 puts the cube on y = 0 with its top at 10.
Soup cube10() {
    const PLXRmesh m = createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false);
    return {m.vertices, m.indices};
}
}  // namespace

TEST(LayerSlicer, TenMillimetreCube) {
    const Soup s = cube10();
    std::vector<SliceLayer> layers;
    LogCapture log;
    sliceMeshToLayers(layers, 0.2f, s.positions, s.indices, s.indices.size());
    // A height of 10 cut every 0.2 gives 50 layers.
    ASSERT_EQ(layers.size(), 50u);
    for (size_t k = 0; k < layers.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(layers[k].size(), 1u);
        const SliceOutline& o = layers[k][0];
        // Four corners plus the first point repeated at the end make at least five.
        ASSERT_GE(o.points.size(), 5u);
        EXPECT_TRUE(o.closed);
        EXPECT_EQ(o.points.front(), o.points.back());
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const Vec2& p : o.points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        EXPECT_EQ(o.points.front(), (Vec2{minX, minY}));  // the top-left cell
        // Ten units span about 300 cells, give or take rounding at each side.
        EXPECT_NEAR(maxX - minX, 300, 2);
        EXPECT_NEAR(maxY - minY, 300, 2);
    }
    EXPECT_TRUE(log.contains("Time taken to slice = "));
}

TEST(LayerSlicer, NothingToSliceLogsNothing) {
    const Soup s = cube10();
    std::vector<SliceLayer> layers;
    LogCapture log;
    // The count decides, not the size of the index list.
    sliceMeshToLayers(layers, 0.2f, s.positions, s.indices, 0);
    EXPECT_TRUE(layers.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(LayerSlicer, TouchingSegmentsListASharedCellOnce) {
    const int w = 10, h = 10;
    std::vector<int32_t> raster(w * h, 0);
    std::vector<std::vector<int>> rows(h);
    // Two segments whose upper ends round to cell (3, 2).
    rasterizeLayerSegments({{3.2f, 2.1f}, {6, 6}, {2.9f, 1.8f}, {1, 6}}, raster, w, h, rows);
    // Cell (3, 2) is 2 * 10 + 3 = 23; both segments go on to row 6, so row 2 holds nothing else.
    EXPECT_EQ(rows[2], (std::vector<int>{2 * w + 3}));
    EXPECT_EQ(raster[2 * w + 3], -1);
}

TEST(LayerSlicer, OutlineLongerThanThePathBufferStopsCleanly) {
    const Soup s = cube10();
    std::vector<SliceLayer> layers;
    // The first test's outlines run about 4 * 300 cells, far beyond a path limit of 100, so the
    // walk ends early and keeps an open outline.
    sliceMeshToLayers(layers, 5.f, s.positions, s.indices, s.indices.size(), 100);
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_EQ(layers[0].size(), 1u);
    EXPECT_FALSE(layers[0][0].closed);
    EXPECT_FALSE(layers[0][0].points.empty());
}

TEST(LayerSlicer, GraphAlternativeWalksOneOutlinePerLayer) {
    const Soup s = cube10();
    std::vector<SliceLayer> layers;
    sliceTrianglesToOutlines(layers, 1.f, s.positions, s.indices, s.indices.size(), 10.f);
    ASSERT_EQ(layers.size(), 10u);
    for (const SliceLayer& layer : layers) {
        ASSERT_EQ(layer.size(), 1u);
        EXPECT_TRUE(layer[0].closed);
        ASSERT_GE(layer[0].points.size(), 4u);
        for (const Vec2& p : layer[0].points)  // every point lies on the square's outline
            EXPECT_TRUE(std::fabs(p.x) == 5 || std::fabs(p.y) == 5) << p.x << "," << p.y;
    }
    // The first triangle names vertex 0 twice and gets its first index overwritten; the second is
    // sound and stays.
    std::vector<uint32_t> ix{0, 0, 1, 0, 1, 2};
    markDegenerateTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, ix, ix.size());
    EXPECT_EQ(ix[0], 0xffffffffu);
    EXPECT_EQ(ix[3], 0u);
}

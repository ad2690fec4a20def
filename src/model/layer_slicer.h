#pragma once
// Experimental raster slicer: cuts a triangle soup into horizontal layers and traces each
// layer's outlines on a raster of 30 cells per millimetre. Outline points are in raster cells.
#include <cstdint>
#include <vector>

#include "platform/matrix.h"

struct SliceOutline {
    std::vector<Vec2> points;
    bool closed = false;
};
using SliceLayer = std::vector<SliceOutline>;

inline constexpr float kSliceCellsPerMm = 30.f;
inline constexpr size_t kSlicePathCells = 500000;

// Fills one layer per thickness step (layers below y = 0 stay empty). Nothing for an index count
// of 0. pathCells bounds the cells one outline may trace; a longer outline stops there.
void sliceMeshToLayers(std::vector<SliceLayer>& layers, float thickness, const std::vector<Vec3>& positions,
                       const std::vector<uint32_t>& indices, size_t indexCount, size_t pathCells = kSlicePathCells);

// The graph alternative: crossing points rounded to whole units of 1/scale mm, joined through
// nodes of shared end cells; one outline per layer walked from the first node, in millimetres.
void sliceTrianglesToOutlines(std::vector<SliceLayer>& layers, float thickness, const std::vector<Vec3>& positions,
                              const std::vector<uint32_t>& indices, size_t indexCount, float scale);
// Sets the first index of every triangle with two equal vertices to 0xffffffff.
void markDegenerateTriangles(const std::vector<Vec3>& positions, std::vector<uint32_t>& indices, size_t indexCount);

// Raster routines (cells: 0 empty, -1 segment, seed, visited).
inline constexpr int32_t kSliceSeed = static_cast<int32_t>(0xff0000ffu);
inline constexpr int32_t kSliceVisited = static_cast<int32_t>(0xff00ffffu);
int rasterLine(std::vector<int32_t>& raster, int width, int x0, int y0, int x1, int y1, int32_t value);
// Draws a layer's segments (pairs of raster points) and lists, per row, the upper end cells
// that were still empty.
void rasterizeLayerSegments(const std::vector<Vec2>& segments, std::vector<int32_t>& raster, int width, int height,
                            std::vector<std::vector<int>>& rows);
void traceLayerContours(std::vector<int32_t>& raster, int width, int height, SliceLayer& layer,
                        const std::vector<int>& seeds, size_t pathCells = kSlicePathCells);
bool triangleLayerCrossing(float h, const Vec3& low, const Vec3& mid, const Vec3& high, Vec2& p1, Vec2& p2);
float pointLineDistance(float a, float b, float c, float d, float px, float py);
float absAngleBetween(int ux, int uy, int vx, int vy);

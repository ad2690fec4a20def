#pragma once
// GL copies of meshes: vertex, normal, colour and texture-coordinate buffers and a triangle
// index buffer in spatial runs (MeshChunks), made on a mesh's first draw and renewed only when
// its draw stamp says it changed (vertex data alone when the indices stayed). A triangle draw
// leaves out the runs outside the view volume, and inside a PixelOnlyDraw the runs whose
// window box misses that pixel. Buffers of a mesh that goes are deleted at the next draw;
// those of a context that went are forgotten. UI thread, with the GL context current.
#include <cstdint>

#include "model/mesh_chunks.h"

namespace meshgl {

// The mesh as drawMesh draws it (mode 1: lines from the line-index cache).
void draw(PLXRmesh& mesh, uint32_t mode);
// The runs of the mesh as it is now, built when missing or stale; valid until the next call
// into this module.
const MeshChunks& chunksOf(const PLXRmesh& mesh);
// Number of meshes that hold GL buffers now (for tests of the release path).
size_t liveBufferCount();

// While one lives, triangle draws of meshes keep only the runs that may cover window pixel
// (x, y) (y from the bottom) and the GL scissor holds that pixel alone.
class PixelOnlyDraw {
public:
    PixelOnlyDraw(int x, int y);
    ~PixelOnlyDraw();
    PixelOnlyDraw(const PixelOnlyDraw&) = delete;
    PixelOnlyDraw& operator=(const PixelOnlyDraw&) = delete;

private:
    bool scissorWasOn_ = false;
    int scissorBox_[4] = {0, 0, 0, 0};
};

}  // namespace meshgl

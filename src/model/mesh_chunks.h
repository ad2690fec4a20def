#pragma once
// A mesh's triangles in spatial runs, so that a draw or a ray test can leave out whole runs
// that lie outside the view or away from the pointer: the triangles are ordered along a
// Morton curve of their centres and cut into runs of kRun, each with the bounds of its corners.
#include <cstdint>
#include <vector>

#include "model/mesh.h"

struct MeshChunks {
    static constexpr uint32_t kRun = 512;
    struct Bounds {
        Vec3 min, max;
    };
    // Index position (3 * triangle) of every triangle whose corners are all vertices, in curve
    // order; the first elementCount / 3 triangles only (those a draw covers).
    std::vector<uint32_t> order;
    // One per run of kRun entries of order (the last run may be shorter).
    std::vector<Bounds> runs;

    void build(const PLXRmesh& mesh);
    // After vertices moved without a change of indices: the bounds again, the order kept.
    void refreshBounds(const PLXRmesh& mesh);
    uint32_t runStart(size_t run) const { return static_cast<uint32_t>(run) * kRun; }
    uint32_t runLength(size_t run) const;
};

// PLXRmesh::pick over the runs whose corners project around the point (a run with a corner at
// or behind the eye is always tried); the triangles are tried in index order, so the record
// ends as the full pick leaves it. chunks must be built for the mesh as it is now and cover
// all its indices (elementCount equal to the index count).
bool pickByChunks(const PLXRmesh& mesh, const MeshChunks& chunks, const Vec2& point, PickHit& hit,
                  const Matrix34& model, const Matrix34& view, float focal);

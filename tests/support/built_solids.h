#pragma once
// The solids an outline builder put into a mesh pool, checked one by one with the mesh checker
// (header only: for test programs linking the model library). Stacked layers of a cookie cutter
// or a box touch each other; each layer on its own must be a sound solid.
#include <string>
#include <vector>

#include "model/mesh_check.h"
#include "model/mesh_pool.h"

namespace built_solids {

// The builders' vertex limit per mesh (kMaxMeshVertices of outlines/extrusion.h).
constexpr size_t kMeshVertexLimit = 65529;

// One extrusion cut into several meshes is a run of welded meshes, each but the last full (less
// the few facets a fit may drop); every other mesh is a solid of its own.
inline std::vector<std::vector<PLXRmesh>> of(const MeshPool& pool) {
    std::vector<std::vector<PLXRmesh>> solids;
    const PLXRmesh* previous = nullptr;
    for (const PLXRmesh& m : pool.meshes) {
        if (!(previous && previous->welded && m.welded && previous->vertices.size() + 3 * 64 >= kMeshVertexLimit))
            solids.emplace_back();
        solids.back().push_back(m);
        previous = &m;
    }
    return solids;
}

// Empty when every solid is sound (closed, consistently oriented, no edge of more than two
// facets, no zero-area facet, outward), else what the first unsound one has.
inline std::string firstDefect(const MeshPool& pool) {
    size_t k = 0;
    for (const std::vector<PLXRmesh>& solid : of(pool)) {
        const MeshCheck c = checkMeshes(solid);
        if (!c.sound()) return "solid " + std::to_string(k) + ": " + c.summary();
        ++k;
    }
    return std::string();
}

}  // namespace built_solids

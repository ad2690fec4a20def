#pragma once
// Small meshes for the engine tests.
#include <cstdint>
#include <vector>

#include "booleans/engine/mesh.h"
#include "booleans/engine/topo_cache.h"

inline CorkMesh makeMesh(const std::vector<CorkVertex>& verts, const std::vector<std::vector<uint32_t>>& tris) {
    RawCorkMesh raw;
    raw.vertices = verts;
    for (const auto& t : tris) raw.triangles.push_back(CorkTriangle{t[0], t[1], t[2], 0});
    return CorkMesh(raw);
}

// Vertices identified by their x coordinate (x = index).
inline std::vector<CorkVertex> numberedVerts(uint32_t n) {
    std::vector<CorkVertex> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = CorkVertex{double(i), 0, 0};
    return v;
}

// Closed, outward-oriented tetrahedron.
inline CorkMesh tetrahedron() {
    return makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// The live records of a pool, newest first as the pool walks them.
template <class T>
std::vector<T*> liveRecords(CorkRecordPool<T>& pool) {
    std::vector<T*> out;
    pool.forEach([&](T* r) { out.push_back(r); });
    return out;
}

inline TopoTri* triWithRef(TopoCache& c, uint32_t ref) {
    TopoTri* found = nullptr;
    c.tris.forEach([&](TopoTri* t) {
        if (t->ref == ref) found = t;
    });
    return found;
}

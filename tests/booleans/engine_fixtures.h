#pragma once
// Small meshes for the engine tests.
#include <cstdint>
#include <vector>

#include "booleans/engine/mesh.h"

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

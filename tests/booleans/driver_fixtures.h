#pragma once
// Scene models and pool meshes for tests that go through the boolean driver.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "cork_fixtures.h"
#include "model/mesh.h"
#include "model/mesh_pool.h"
#include "model/scene_model.h"

inline PLXRmesh plxrOf(const FlatMesh& f) {
    PLXRmesh m("box", 0, 0xff00ff00u);
    for (size_t i = 0; i < f.verts.size(); i += 3) m.vertices.push_back(Vec3{f.verts[i], f.verts[i + 1], f.verts[i + 2]});
    m.indices = f.tris;
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    return m;
}

inline PLXRmesh boxPLXR(float x0, float y0, float z0, float x1, float y1, float z1) {
    return plxrOf(boxMesh(x0, y0, z0, x1, y1, z1));
}

// A top-level mesh model of a new pool mesh.
inline SceneModel meshModel(MeshPool& pool, const PLXRmesh& mesh) {
    pool.meshes.push_back(mesh);
    SceneModel m;
    m.modelType = kMeshModel;
    m.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
    return m;
}

// A pool mesh (three corners per triangle) welded by exact position, as an engine mesh.
inline FlatMesh weldedFlat(const PLXRmesh& m) {
    FlatMesh f;
    std::map<std::array<float, 3>, uint32_t> ids;
    for (uint32_t i : m.indices) {
        const Vec3& p = m.vertices[i];
        auto [it, fresh] = ids.insert({{p.x, p.y, p.z}, uint32_t(ids.size())});
        if (fresh) f.addVert(p.x, p.y, p.z);
        f.tris.push_back(it->second);
    }
    return f;
}

// The measured box within tolerance of lo..hi on every axis.
template <class Coords>
void expectBoxNear(const ShapeMeasure& m, const Coords& lo, const Coords& hi, double tolerance) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m.lo[k], lo[k], tolerance) << "axis " << k;
        EXPECT_NEAR(m.hi[k], hi[k], tolerance) << "axis " << k;
    }
}

#pragma once
// The scene's meshes with their world transforms, visited in place: the exports that write
// large scenes take them in short runs instead of copying every triangle first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/geometry.h"

class MeshPool;
class PLXRmesh;
class Scene;
class SceneModel;

// One mesh and its world transform; returning false stops the walk.
using WorldMeshVisit = std::function<bool(const PLXRmesh& mesh, const Matrix34& world)>;

// Every mesh Scene::mergeTriangles takes with the same filters, in its order. False when a
// visit returned false.
bool forEachWorldMesh(const Scene& scene, const MeshPool& pool, bool selectedOnly, bool bedLayout, int bedIndex,
                      const WorldMeshVisit& visit);
bool forEachWorldMesh(const SceneModel& node, const MeshPool& pool, const Matrix34& parent, bool selectedOnly,
                      bool bedLayout, int bedIndex, int depth, const WorldMeshVisit& visit);

// Single triangles of a mesh in world space, as PLXRmesh::appendWorldTriangles writes them.
class WorldTriangles {
public:
    WorldTriangles(const PLXRmesh& mesh, const Matrix34& m, bool zUp, const Vec3& offset);
    // Triangles [first, end), the written ones stride bytes apart from out: each its unit
    // normal then its three corners (12 floats; withNormals false: the three corners only, 9
    // floats); a triangle with an index that names no vertex is left out. Returns how many
    // were written; out has room for all.
    size_t get(size_t first, size_t end, bool withNormals, char* out, size_t stride) const;

private:
    const PLXRmesh& mesh_;
    const Matrix34& m_;
    Vec3 offset_;
    bool zUp_;
    // Every vertex transformed once, three floats each, when facets share vertices (a welded
    // mesh names each about six times); null for a mesh of separate facets or when memory is short.
    std::unique_ptr<float[]> corners_;
};

// Triangles [first, end) of the mesh's index list as PLXRmesh::appendWorldTriangles writes them.
bool appendWorldTriangleRange(const PLXRmesh& mesh, const Matrix34& m, std::vector<float>& out, bool zUp,
                              bool withNormals, const Vec3& offset, size_t first, size_t end);
// The triangles appendWorldTriangles writes of the mesh: those whose three indices name vertices.
size_t worldTriangleCount(const PLXRmesh& mesh);

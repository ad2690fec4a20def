// Flattening the model tree into world-space triangle lists and indexed meshes.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "model/layer_slicer.h"
#include "model/scene.h"
#include "model/world_meshes.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

float determinant3(const Matrix34& m) {
    const float* a = m.m;
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

Vec3 axes(const Vec3& v, bool zUp) { return zUp ? Vec3{v.x, -v.z, v.y} : v; }

void put(std::vector<float>& out, const Vec3& v) {
    out.push_back(v.x);
    out.push_back(v.y);
    out.push_back(v.z);
}

bool passesTopFilter(const SceneModel& n, bool selectedOnly, bool bedLayout, int bedIndex, int depth) {
    if (!n.isLive()) return false;
    if (depth == 0 && bedLayout && n.bedIndex != bedIndex) return false;
    if (depth == 0 && selectedOnly && !n.selected) return false;
    return true;
}

Matrix34 nodeWorld(const SceneModel& n, const Matrix34& parent, bool bedLayout, int depth) {
    return (bedLayout && depth == 0 ? n.bedTransform : n.localTransform).multiply(parent);
}

// Triangles appendWorldTriangles would visit under the same filters, so the caller reserves once.
size_t worldTriangleCount(const SceneModel& n, const MeshPool& pool, bool selectedOnly, bool bedLayout, int bedIndex,
                          int depth) {
    if (!passesTopFilter(n, selectedOnly, bedLayout, bedIndex, depth)) return 0;
    size_t count = 0;
    if (n.modelType == kMeshModel) {
        if (const PLXRmesh* m = n.poolMesh(pool)) count = m->triangleCount();
    } else if (n.modelType == kGroupModel) {
        for (const SceneModel& c : n.children) count += worldTriangleCount(c, pool, selectedOnly, bedLayout, bedIndex, depth + 1);
    } else if (n.modelType == kTextModel) {
        for (const PLXRmesh& l : n.text.letters) count += l.triangleCount();
    }
    return count;
}

}  // namespace

WorldTriangles::WorldTriangles(const PLXRmesh& mesh, const Matrix34& m, bool zUp, const Vec3& offset)
    : mesh_(mesh), m_(m), offset_(offset), zUp_(zUp), mirrored_(determinant3(m) < 0) {
    if (mesh.indices.size() <= mesh.vertices.size()) return;
    try {
        corners_.reserve(mesh.vertices.size());
        for (const Vec3& v : mesh.vertices) corners_.push_back(m.transformPoint(v) + offset);
    } catch (const std::bad_alloc&) {
        std::vector<Vec3>().swap(corners_);  // each facet transforms its own corners
    }
}

size_t WorldTriangles::get(size_t first, size_t end, bool withNormals, char* out, size_t stride) const {
    const size_t nv = mesh_.vertices.size();
    const Vec3* corners = corners_.empty() ? nullptr : corners_.data();
    // The work is done in the model's axes and turned when written: turning first would
    // change the signs of some zero differences, and so the bytes of some normals.
    // Blocks of facets go through each step in turn, so the roots and divisions of a block do
    // not wait on one another.
    constexpr size_t kBlock = 256;
    Vec3 c[kBlock][3];
    float nx[kBlock], ny[kBlock], nz[kBlock];
    uint32_t lead[kBlock];
    size_t written = 0;
    for (size_t b = first; b < end; b += kBlock) {
        const size_t e = std::min(end, b + kBlock);
        size_t k = 0;
        for (size_t t = b; t < e; ++t) {
            uint32_t idx[3] = {mesh_.indices[3 * t], mesh_.indices[3 * t + 1], mesh_.indices[3 * t + 2]};
            if (idx[0] >= nv || idx[1] >= nv || idx[2] >= nv) continue;
            if (mirrored_) std::swap(idx[1], idx[2]);
            for (int j = 0; j < 3; ++j)
                c[k][j] = corners ? corners[idx[j]] : m_.transformPoint(mesh_.vertices[idx[j]]) + offset_;
            if (withNormals) {
                const Vec3 n = cross(c[k][1] - c[k][0], c[k][2] - c[k][0]);
                nx[k] = n.x;
                ny[k] = n.y;
                nz[k] = n.z;
                lead[k] = idx[0];
            }
            ++k;
        }
        if (withNormals) {
            // Unit facet normal of the written corners, as Vec3::length and *= give it; a
            // collapsed facet falls back to its turned stored normal, made unit length.
            for (size_t i = 0; i < k; ++i) {
                const float length = std::sqrt(nx[i] * nx[i] + ny[i] * ny[i] + nz[i] * nz[i]);
                if (length > 0) {
                    const float scale = 1.f / length;
                    nx[i] *= scale;
                    ny[i] *= scale;
                    nz[i] *= scale;
                }
            }
            for (size_t i = 0; i < k; ++i)
                if (nx[i] == 0 && ny[i] == 0 && nz[i] == 0 && lead[i] < mesh_.normals.size()) {
                    const Vec3 n = normalised(m_.transformDirection(mesh_.normals[lead[i]]));
                    nx[i] = n.x;
                    ny[i] = n.y;
                    nz[i] = n.z;
                }
        }
        // One loop for each axis choice and layout, so that none asks per value.
        auto write = [&](auto zUp, auto normals) {
            for (size_t i = 0; i < k; ++i, out += stride) {
                float f[12];
                float* p = f;
                auto put = [&](float x, float y, float z) {
                    *p++ = x;
                    *p++ = zUp ? -z : y;
                    *p++ = zUp ? y : z;
                };
                if (normals) put(nx[i], ny[i], nz[i]);
                for (const Vec3& v : c[i]) put(v.x, v.y, v.z);
                std::memcpy(out, f, (normals ? 12 : 9) * sizeof(float));  // a fixed size: no call
            }
        };
        using Yes = std::true_type;
        using No = std::false_type;
        if (zUp_)
            withNormals ? write(Yes(), Yes()) : write(Yes(), No());
        else
            withNormals ? write(No(), Yes()) : write(No(), No());
        written += k;
    }
    return written;
}

bool appendWorldTriangleRange(const PLXRmesh& mesh, const Matrix34& m, std::vector<float>& out, bool zUp,
                              bool withNormals, const Vec3& offset, size_t firstTriangle, size_t endTriangle) {
    const size_t start = out.size();
    const size_t end = std::min(mesh.indices.size() / 3, endTriangle);
    const size_t width = withNormals ? 12 : 9;
    const WorldTriangles triangles(mesh, m, zUp, offset);
    try {
        // Growth stays geometric: an exact reservation per mesh would copy the whole buffer
        // once per mesh when many small meshes (text letters) are gathered.
        const size_t need = start + (end > firstTriangle ? end - firstTriangle : 0) * width;
        if (out.capacity() < need) out.reserve(std::max(need, out.capacity() * 2));
        constexpr size_t kRun = 256;
        float run[kRun * 12];
        for (size_t t = firstTriangle; t < end; t += kRun) {
            const size_t n = triangles.get(t, std::min(end, t + kRun), withNormals, reinterpret_cast<char*>(run),
                                           width * sizeof(float));
            out.insert(out.end(), run, run + n * width);
        }
    } catch (const std::bad_alloc&) {
        out.resize(start);
        logError("Not enough memory to create triangle mesh");
        return false;
    }
    return true;
}

bool PLXRmesh::appendWorldTriangles(const Matrix34& m, std::vector<float>& out, bool zUp, bool withNormals,
                                    const Vec3& offset) const {
    return appendWorldTriangleRange(*this, m, out, zUp, withNormals, offset, 0, indices.size() / 3);
}

size_t worldTriangleCount(const PLXRmesh& mesh) {
    const size_t nv = mesh.vertices.size();
    const std::vector<uint32_t>& idx = mesh.indices;
    size_t n = 0;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) n += idx[i] < nv && idx[i + 1] < nv && idx[i + 2] < nv;
    return n;
}

void PLXRmesh::appendWorldVertices(const Matrix34& m, std::vector<Vec3>& positions, std::vector<Vec3>& normalsOut,
                                   std::vector<uint32_t>& indicesOut, uint32_t& base, bool zUp,
                                   bool withNormals) const {
    const bool mirrored = determinant3(m) < 0;
    for (const Vec3& v : vertices) positions.push_back(axes(m.transformPoint(v), zUp));
    if (withNormals)
        for (const Vec3& n : normals) normalsOut.push_back(axes(m.transformDirection(n), zUp));
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        indicesOut.push_back(indices[i] + base);
        indicesOut.push_back(indices[mirrored ? i + 2 : i + 1] + base);
        indicesOut.push_back(indices[mirrored ? i + 1 : i + 2] + base);
    }
    base += static_cast<uint32_t>(vertices.size());
}

bool PLXRmesh::appendWorldIndexedMesh(const Matrix34& m, std::vector<float>& points, std::vector<uint32_t>& indicesOut,
                                      uint32_t& base) const {
    const size_t p0 = points.size(), i0 = indicesOut.size();
    const bool mirrored = determinant3(m) < 0;
    try {
        for (const Vec3& v : vertices) put(points, m.transformPoint(v));
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            indicesOut.push_back(indices[i] + base);
            indicesOut.push_back(indices[mirrored ? i + 2 : i + 1] + base);
            indicesOut.push_back(indices[mirrored ? i + 1 : i + 2] + base);
        }
    } catch (const std::bad_alloc&) {
        points.resize(p0);
        indicesOut.resize(i0);
        logError("Not enough memory to create triangle mesh");
        return false;
    }
    base += static_cast<uint32_t>(vertices.size());
    return true;
}

bool forEachWorldMesh(const SceneModel& node, const MeshPool& pool, const Matrix34& parent, bool selectedOnly,
                      bool bedLayout, int bedIndex, int depth, const WorldMeshVisit& visit) {
    if (!passesTopFilter(node, selectedOnly, bedLayout, bedIndex, depth)) return true;
    const Matrix34 w = nodeWorld(node, parent, bedLayout, depth);
    if (node.modelType == kMeshModel) {
        if (const PLXRmesh* m = node.poolMesh(pool)) return visit(*m, w);
    } else if (node.modelType == kGroupModel) {
        for (const SceneModel& c : node.children)
            if (!forEachWorldMesh(c, pool, w, selectedOnly, bedLayout, bedIndex, depth + 1, visit)) return false;
    } else if (node.modelType == kTextModel) {
        for (const PLXRmesh& l : node.text.letters)
            if (!visit(l, w)) return false;
    }
    return true;
}

bool SceneModel::appendWorldTriangles(const MeshPool& pool, const Matrix34& parent, std::vector<float>& out, bool zUp,
                                      bool withNormals, bool selectedOnly, bool bedLayout, int bedIndex, int depth,
                                      const Vec3& offset) const {
    return forEachWorldMesh(*this, pool, parent, selectedOnly, bedLayout, bedIndex, depth,
                            [&](const PLXRmesh& m, const Matrix34& w) {
                                return m.appendWorldTriangles(w, out, zUp, withNormals, offset);
                            });
}

void SceneModel::appendWorldVertices(uint32_t& base, const MeshPool& pool, const Matrix34& parent,
                                     std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                                     std::vector<uint32_t>& indices, bool zUp, bool withNormals, bool selectedOnly,
                                     bool bedLayout, int bedIndex, int depth) const {
    if (!passesTopFilter(*this, selectedOnly, bedLayout, bedIndex, depth)) return;
    const Matrix34 w = nodeWorld(*this, parent, bedLayout, depth);
    if (modelType == kMeshModel) {
        if (const PLXRmesh* m = poolMesh(pool))
            m->appendWorldVertices(w, positions, normals, indices, base, zUp, withNormals);
    } else if (modelType == kGroupModel) {
        for (const SceneModel& c : children)
            c.appendWorldVertices(base, pool, w, positions, normals, indices, zUp, withNormals, selectedOnly, bedLayout,
                                  bedIndex, depth + 1);
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters) l.appendWorldVertices(w, positions, normals, indices, base, zUp, withNormals);
    }
}

bool SceneModel::appendWorldIndexedMesh(const MeshPool& pool, const Matrix34& parent, std::vector<float>& points,
                                        std::vector<uint32_t>& indices, uint32_t& base, bool selectedOnly,
                                        int depth) const {
    if (!passesTopFilter(*this, selectedOnly, false, 0, depth)) return true;
    const Matrix34 w = localTransform.multiply(parent);
    if (modelType == kMeshModel) {
        if (const PLXRmesh* m = poolMesh(pool)) return m->appendWorldIndexedMesh(w, points, indices, base);
    } else if (modelType == kGroupModel) {
        for (const SceneModel& c : children)
            if (!c.appendWorldIndexedMesh(pool, w, points, indices, base, selectedOnly, depth + 1)) return false;
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters)
            if (!l.appendWorldIndexedMesh(w, points, indices, base)) return false;
    }
    return true;
}

bool Scene::mergeTriangles(const MeshPool& pool, std::vector<float>& out, bool zUp, bool withNormals,
                           bool selectedOnly, bool bedLayout, int bedIndex, const Vec3& offset) const {
    logInfo("No of models to merge triangles = %d", static_cast<int>(models.size()));
    const uint64_t start = platform::clock().now();
    size_t total = 0;
    for (const SceneModel& m : models) total += worldTriangleCount(m, pool, selectedOnly, bedLayout, bedIndex, 0);
    try {
        out.reserve(out.size() + total * (withNormals ? 12 : 9));
    } catch (const std::bad_alloc&) {
        logError("Not enough memory to create triangle mesh");
        return false;
    }
    for (const SceneModel& m : models)
        if (!m.appendWorldTriangles(pool, localTransform, out, zUp, withNormals, selectedOnly, bedLayout, bedIndex, 0,
                                    offset))
            return false;
    logInfo("Time taken to merge triangles: %d", static_cast<int>(platform::clock().now() - start));
    return true;
}

bool forEachWorldMesh(const Scene& scene, const MeshPool& pool, bool selectedOnly, bool bedLayout, int bedIndex,
                      const WorldMeshVisit& visit) {
    for (const SceneModel& m : scene.models)
        if (!forEachWorldMesh(m, pool, scene.localTransform, selectedOnly, bedLayout, bedIndex, 0, visit)) return false;
    return true;
}

void Scene::appendWorldVertices(const MeshPool& pool, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                                std::vector<uint32_t>& indices, bool zUp, bool withNormals, bool selectedOnly,
                                bool bedLayout, int bedIndex) const {
    uint32_t base = 0;
    for (const SceneModel& m : models)
        m.appendWorldVertices(base, pool, localTransform, positions, normals, indices, zUp, withNormals, selectedOnly,
                              bedLayout, bedIndex, 0);
}

bool Scene::appendWorldIndexedMesh(const MeshPool& pool, std::vector<float>& points, std::vector<uint32_t>& indices,
                                   bool selectedOnly) const {
    uint32_t base = 0;
    for (const SceneModel& m : models)
        if (!m.appendWorldIndexedMesh(pool, localTransform, points, indices, base, selectedOnly, 0)) return false;
    return true;
}

bool Scene::appendWorldTriangles(const SceneModel& model, const MeshPool& pool, std::vector<float>& out) const {
    return model.appendWorldTriangles(pool, localTransform, out, true, false, false, false, 0, 0, {0, 0, 0});
}

Scene::BooleanCombiner& Scene::booleanCombiner() {
    static BooleanCombiner combiner;
    return combiner;
}

bool Scene::booleanConversion(MeshPool& pool, int op, uint32_t colour) {
    logInfo("*************** BOOLEAN CONVERSION *******************");
    std::vector<SceneModel> operands;
    for (const SceneModel& m : models)
        if (m.selected && m.isLive()) operands.push_back(m);
    const BooleanCombiner& combine = booleanCombiner();
    if (!combine || !combine(operands, pool, op, colour)) {
        logInfo("*************** ERROR IN BOOLEAN CONVERSION *******************");
        return false;
    }
    for (SceneModel& m : models)
        if (m.selected && m.isLive()) {
            m.selected = 0;
            m.deleted = 1;
        }
    logInfo("*************** BOOLEAN CONVERSION COMPLETE *******************");
    return true;
}

void Scene::sliceAtHeight(float thickness, const MeshPool& pool, int bedIndex) const {
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    appendWorldVertices(pool, positions, normals, indices, false, false, false, true, bedIndex);
    std::vector<SliceLayer> layers;
    sliceMeshToLayers(layers, thickness, positions, indices, indices.size());
}

#pragma once
// Scene models and pool meshes for tests that go through the boolean driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/error_log.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "cork_fixtures.h"
#include "shapes.h"
#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "model/mesh_pool.h"
#include "model/scene_model.h"
#include "temp_xdg.h"

// The driver's exact boolean of a and b, the engine's nudges seeded and its log kept off the
// output; true where the exact route answered rather than the engine.
inline bool seededExactBoolean(uint32_t seed, BooleanOp op, FlatMesh& a, FlatMesh& b, CorkResult& out) {
    programRandReseed(seed);
    bool corefined = true;
    testing::internal::CaptureStderr();
    exactBoolean(op, a.view(), b.view(), &out.mesh, &corefined);
    testing::internal::GetCapturedStderr();
    return corefined;
}

// Whether an answer crosses itself: CGAL's judgement or, where its mesh cannot hold the answer
// (shells touching along an edge), the exact pairwise check (itself compared with CGAL).
inline bool answerCrossesItself(const CorkTriMesh& m) {
    const long crossings = cgalSelfIntersectingPairs(m);
    return crossings < 0 ? mayCrossItself(m) : crossings > 0;
}

inline PLXRmesh plxrOf(const FlatMesh& f) {
    PLXRmesh m("box", 0, 0xff00ff00u);
    for (size_t i = 0; i < f.verts.size(); i += 3) m.vertices.push_back(Vec3{f.verts[i], f.verts[i + 1], f.verts[i + 2]});
    m.indices = f.tris;
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    return m;
}

// The mesh as a binary STL file, for the tests that run booltool.
inline void writeFlatMeshStl(const std::string& path, const FlatMesh& m) {
    std::vector<float> tris;
    for (uint32_t i : m.tris)
        for (int a = 0; a < 3; ++a) tris.push_back(m.verts[3 * i + a]);
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(stl::writeBinaryStl(out, tris));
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

// Volumes of operands a and b (va, vb) and their common part: the common part's from the volume v
// of operation op's answer (0 a ∪ b, 1 a − b, 2 b − a, 3 a ∩ b), and op's answer's from the
// common part's. Where CGAL refuses one operation (shells touching along a line), another tells.
inline double commonVolumeFrom(int op, double va, double vb, double v) {
    return op == 0 ? va + vb - v : op == 1 ? va - v : op == 2 ? vb - v : v;
}
inline double volumeFromCommon(int op, double va, double vb, double common) {
    return op == 0 ? va + vb - common : op == 1 ? va - common : op == 2 ? vb - common : common;
}

// A sphere (an icosphere of level 1 or 2, radius 1 to 4) and its copy with one corner moved in or
// out along its radius (its triangles then meet the first's only along their ring), or sideways
// by a fifth of the radius (its triangles cross the first's).
inline std::pair<FlatMesh, FlatMesh> sphereAndCopyWithACornerMoved(std::mt19937& rng, bool sideways) {
    const float r = float(1 + rng() % 4);
    FlatMesh a = icosphere(1 + int(rng() % 2), r), b = a;
    const size_t v = 3 * (rng() % (b.verts.size() / 3));
    const float s = rng() % 2 ? 1.25f : 0.8f;
    const float p[3] = {b.verts[v], b.verts[v + 1], b.verts[v + 2]};
    const float side[3] = {p[1] - p[2], p[2] - p[0], p[0] - p[1]};  // across (1, 1, 1)
    const float n = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    for (int k = 0; k < 3; ++k) b.verts[v + k] = sideways ? p[k] + (n > 0 ? 0.2f * r * side[k] / n : 0.2f * r) : p[k] * s;
    return {a, b};
}

// A turn (quarter turns mostly, so that faces stay on grid planes), a scale per axis, a mirror
// on each axis by chance, and a position on a 0.5 mm grid.
inline Matrix34 randomPlacement(std::mt19937& rng) {
    double rot[3][3];
    if (rng() % 4 != 0) {
        // A signed permutation: the images of the axes are axes.
        int perm[3] = {0, 1, 2};
        std::shuffle(perm, perm + 3, rng);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rot[i][j] = perm[i] == j ? (rng() % 2 ? -1.0 : 1.0) : 0.0;
    } else {
        std::uniform_real_distribution<double> angle(0, 2 * M_PI);
        const double a = angle(rng), b = angle(rng), g = angle(rng);
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                     sg = std::sin(g);
        const double m[3][3] = {{cb * cg, sa * sb * cg - ca * sg, ca * sb * cg + sa * sg},
                                {cb * sg, sa * sb * sg + ca * cg, ca * sb * sg - sa * cg},
                                {-sb, sa * cb, ca * cb}};
        std::copy(&m[0][0], &m[0][0] + 9, &rot[0][0]);
    }
    const double scales[] = {0.5, 1, 1.5, 2};
    Matrix34 out;
    for (int axis = 0; axis < 3; ++axis) {
        const double s = scales[rng() % 4] * (rng() % 3 == 0 ? -1 : 1);
        for (int k = 0; k < 3; ++k) out.m[3 * axis + k] = float(rot[k][axis] * s);
    }
    for (int k = 0; k < 3; ++k) out.m[9 + k] = float(int(rng() % 17) - 8) * 0.5f;
    return out;
}

// A model's world triangles (meshes, each with its world transform) as one welded mesh, each
// facet turned over where its transform mirrors, computed apart from the scene code.
inline FlatMesh worldSolid(const std::vector<std::pair<const PLXRmesh*, Matrix34>>& parts) {
    FlatMesh f;
    std::map<std::array<float, 3>, uint32_t> ids;
    for (const auto& [mesh, m] : parts) {
        const float* a = m.m;
        const double det = double(a[0]) * (double(a[4]) * a[8] - double(a[5]) * a[7]) -
                           double(a[1]) * (double(a[3]) * a[8] - double(a[5]) * a[6]) +
                           double(a[2]) * (double(a[3]) * a[7] - double(a[4]) * a[6]);
        for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
            uint32_t corner[3];
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = mesh->vertices[mesh->indices[i + k]];
                const std::array<float, 3> w{a[0] * v.x + a[3] * v.y + a[6] * v.z + a[9],
                                             a[1] * v.x + a[4] * v.y + a[7] * v.z + a[10],
                                             a[2] * v.x + a[5] * v.y + a[8] * v.z + a[11]};
                auto [it, fresh] = ids.insert({w, uint32_t(ids.size())});
                if (fresh) f.addVert(w[0], w[1], w[2]);
                corner[k] = it->second;
            }
            if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) continue;
            if (det < 0) std::swap(corner[1], corner[2]);
            f.addTri(corner[0], corner[1], corner[2]);
        }
    }
    return f;
}

// Seeded runs of booleans; the engine's error log goes to a folder of the test's own.
class SeededBooleans : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
    }
    void TearDown() override { corkErrorLogResetForTest(); }
    TempDir dir;
};

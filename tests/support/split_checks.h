#pragma once
// Plane splits over the planes that used to leave holes, checked half by half with the mesh
// checker (header only: for test programs linking the model library).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/mesh_check.h"
#include "model/plane_split.h"

namespace split_checks {

struct CutPlane {
    std::string what;
    Vec3 normal, point;
};

inline Vec3 corner(const PLXRmesh& m, size_t i) { return m.vertices[m.indices[i]]; }

// Planes through a vertex (one per axis, through the vertex nearest the middle), through an edge
// (the nearest facet's first edge), through up to two whole facets, and each of them again
// 0.1 mm further along its normal; only planes with the solid on both sides.
inline std::vector<CutPlane> degeneratePlanes(const PLXRmesh& m) {
    Box3 box;
    box.fromVertices(m.vertices);
    const Vec3 mid = box.centre();
    const float size = box.size().length();
    auto cuts = [&](const Vec3& n, const Vec3& at) {
        bool below = false, above = false;
        for (const Vec3& p : m.vertices) {
            const float d = dot(p - at, n);
            below = below || d < -1e-3f * size;
            above = above || d > 1e-3f * size;
        }
        return below && above;
    };
    size_t nearest = 0;
    for (size_t i = 0; i < m.indices.size(); ++i)
        if ((corner(m, i) - mid).length() < (corner(m, nearest) - mid).length()) nearest = i;
    const Vec3 v = corner(m, nearest);
    std::vector<CutPlane> planes = {{"x through a vertex", {1, 0, 0}, v},
                                    {"y through a vertex", {0, 1, 0}, v},
                                    {"z through a vertex", {0, 0, 1}, v}};
    const size_t t = nearest / 3 * 3;
    const Vec3 a = corner(m, t), e = corner(m, t + 1) - a;
    const Vec3 axis = std::fabs(e.x) <= std::fabs(e.y) && std::fabs(e.x) <= std::fabs(e.z) ? Vec3{1, 0, 0}
                      : std::fabs(e.y) <= std::fabs(e.z)                                   ? Vec3{0, 1, 0}
                                                                                           : Vec3{0, 0, 1};
    planes.push_back({"through an edge", normalised(cross(e, axis)), a});
    int faces = 0;
    for (size_t f = 0; f + 2 < m.indices.size() && faces < 2; f += 3) {
        const Vec3 n = triangleNormal(corner(m, f), corner(m, f + 1), corner(m, f + 2));
        if (n.length() < 0.5f || !cuts(n, corner(m, f))) continue;
        bool known = false;
        for (const CutPlane& q : planes) known = known || (q.what == "through a whole facet" && dot(q.normal, n) > 0.9999f);
        if (known) continue;
        planes.push_back({"through a whole facet", n, corner(m, f)});
        ++faces;
    }
    const size_t exact = planes.size();
    for (size_t i = 0; i < exact; ++i)
        planes.push_back({planes[i].what + ", 0.1 mm off", planes[i].normal, planes[i].point + planes[i].normal * 0.1f});
    std::vector<CutPlane> cutting;
    for (const CutPlane& q : planes)
        if (cuts(q.normal, q.point)) cutting.push_back(q);
    return cutting;
}

// Splits the mesh by each plane, in place and mirrored in x; both capped halves are sound and
// keep the volume together. A facet of no area the mesh brings may stay in a half; the cut adds
// none. A plane exactly through a notch's edge (the crotch of a V) leaves two solids meeting
// along that edge: touching edges are allowed there, never 0.1 mm off.
inline void expectSoundSplits(const PLXRmesh& mesh, const std::string& name) {
    const MeshCheck input = checkMesh(mesh);
    const double whole = input.volume;
    const std::vector<CutPlane> planes = degeneratePlanes(mesh);
    EXPECT_FALSE(planes.empty()) << name;
    for (const bool mirrored : {false, true}) {
        Matrix34 world;
        if (mirrored) world.m[0] = -1;
        for (const CutPlane& plane : planes) {
            const std::string where = name + (mirrored ? " mirrored, " : ", ") + plane.what;
            const Vec3 n = mirrored ? Vec3{-plane.normal.x, plane.normal.y, plane.normal.z} : plane.normal;
            MeshPlaneSplit s(mesh, world, n, world.transformPoint(plane.point));
            if (!s.split(false)) {
                ADD_FAILURE() << where << ": the plane does not cut";
                continue;
            }
            s.buildCap();
            const MeshCheck halves[2] = {checkMesh(s.negativeVertices, s.negativeIndices),
                                         checkMesh(s.positiveVertices, s.positiveIndices)};
            for (MeshCheck c : halves) {
                EXPECT_LE(c.zeroAreaFacets, input.zeroAreaFacets) << where << ": " << c.summary();
                c.zeroAreaFacets = 0;
                if (plane.what.find("off") == std::string::npos) c.touchingEdges = 0;
                EXPECT_TRUE(c.sound()) << where << ": " << c.summary();
            }
            EXPECT_NEAR(halves[0].volume + halves[1].volume, whole, 1e-4 * std::fabs(whole)) << where;
        }
    }
}

}  // namespace split_checks

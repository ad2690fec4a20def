/*
 * Counts the defects of a triangle mesh and its signed volume. The entry points flatten their
 * input to nine floats per triangle, checkSoup welds equal corners into shared points, and
 * checkWelded walks the facets to sum volume and edge uses. Only edges that fail to pair are then
 * searched for T-junctions. Triangles with an index out of range never reach the weld; they are
 * tallied apart and added at the end by withBad.
 */
#include "model/mesh_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "model/mesh_maps.h"

namespace {

struct DVec {
    double x, y, z;
};
DVec sub(const DVec& a, const DVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec crossD(const DVec& a, const DVec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dotD(const DVec& a, const DVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Welded points (x, y, z triples) and facets as index triples into them.
MeshCheck checkWelded(const std::vector<float>& pts, const std::vector<uint32_t>& ix) {
    MeshCheck r;
    const size_t np = pts.size() / 3;
    auto point = [&](uint32_t i) { return DVec{pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]}; };
    auto finite = [&](uint32_t i) {
        return std::isfinite(pts[3 * i]) && std::isfinite(pts[3 * i + 1]) && std::isfinite(pts[3 * i + 2]);
    };

    struct Uses {
        uint32_t forward = 0, backward = 0;  // lo -> hi, hi -> lo
    };
    std::unordered_map<uint64_t, Uses> edges;
    edges.reserve(ix.size());
    // A closed mesh has the same volume from any origin, so measuring from one of its own points
    // only keeps the numbers, and with them the rounding error, small for a mesh far from zero.
    DVec origin{0, 0, 0};
    for (uint32_t i : ix)
        if (finite(i)) {
            origin = point(i);
            break;
        }
    // Includes the facets skipped below as non-finite or collapsed, but not those appendCorners
    // dropped.
    r.facets = ix.size() / 3;
    for (size_t t = 0; t + 2 < ix.size(); t += 3) {
        const uint32_t a = ix[t], b = ix[t + 1], c = ix[t + 2];
        // A corner without coordinates (NaN never welds) leaves its facet out of everything else.
        const int bad = !finite(a) + !finite(b) + !finite(c);
        if (bad) {
            r.nonFiniteVertices += static_cast<size_t>(bad);
            continue;
        }
        if (a == b || b == c || c == a) {
            ++r.zeroAreaFacets;  // collapsed: bounds nothing, pairs nothing
            continue;
        }
        const DVec pa = sub(point(a), origin), pb = sub(point(b), origin), pc = sub(point(c), origin);
        const DVec n = crossD(sub(pb, pa), sub(pc, pa));
        // Squared length of the longest edge. With length 10 it is 100 and the bound below is
        // 1e-8, so |n| must exceed 1e-4, a height of 1e-5. A sliver that fails is counted but
        // still adds its edges, as its neighbours need them to pair.
        const double longest = std::max({dotD(sub(pb, pa), sub(pb, pa)), dotD(sub(pc, pb), sub(pc, pb)),
                                         dotD(sub(pa, pc), sub(pa, pc))});
        // |n| / sqrt(longest) is the height over the longest edge.
        if (!(dotD(n, n) > 1e-12 * longest * longest)) ++r.zeroAreaFacets;
        // Signed volume of the tetrahedron from origin to the facet: corners (1,0,0), (0,1,0),
        // (0,0,1) around a zero origin give 1/6. Facets turned the other way subtract, which
        // cancels the space outside the solid.
        r.volume += dotD(pa, crossD(pb, pc)) / 6.0;
        const uint32_t corner[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const uint32_t u = corner[k], v = corner[(k + 1) % 3];
            // The smaller index fills the high half of the key, so both directions share one
            // entry: 3 -> 7 counts as forward and 7 -> 3 as backward under the same key.
            Uses& e = edges[(static_cast<uint64_t>(std::min(u, v)) << 32) | std::max(u, v)];
            ++(u < v ? e.forward : e.backward);
        }
    }

    std::vector<std::pair<uint32_t, uint32_t>> unpaired;
    for (const auto& [key, e] : edges) {
        const uint32_t total = e.forward + e.backward;
        if (total == 2 && e.forward == 1) continue;
        // Two uses each way count as touching; three and one also total four but fall through to
        // non-manifold.
        if (total >= 4 && e.forward == e.backward) {
            ++r.touchingEdges;  // paired, but more than one pair
            continue;
        }
        if (total == 1) ++r.openEdges;
        else if (total >= 3) ++r.nonManifoldEdges;
        else ++r.misorientedEdges;
        unpaired.push_back({static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)});
    }
    if (unpaired.empty()) return r;

    // T-junctions: a point strictly inside an unpaired edge. Points sorted by x bound the search.
    std::vector<uint32_t> byX(np);
    for (uint32_t i = 0; i < np; ++i) byX[i] = i;
    std::sort(byX.begin(), byX.end(), [&](uint32_t p, uint32_t q) { return pts[3 * p] < pts[3 * q]; });
    // A point inside several unpaired edges counts once.
    std::vector<uint8_t> counted(np, 0);
    for (const auto& [u, v] : unpaired) {
        const DVec pu = point(u), pv = point(v), d = sub(pv, pu);
        const double len2 = dotD(d, d);
        if (!(len2 > 0)) continue;
        // Both values came from floats, so the cast back is exact and the search range loses
        // nothing at its ends.
        const float lo = static_cast<float>(std::min(pu.x, pv.x)), hi = static_cast<float>(std::max(pu.x, pv.x));
        auto it = std::lower_bound(byX.begin(), byX.end(), lo, [&](uint32_t p, float x) { return pts[3 * p] < x; });
        for (; it != byX.end() && pts[3 * *it] <= hi; ++it) {
            const uint32_t w = *it;
            if (w == u || w == v || counted[w] || !finite(w)) continue;
            const DVec pw = sub(point(w), pu);
            const double t = dotD(pw, d) / len2;
            if (t <= 1e-9 || t >= 1 - 1e-9) continue;
            // Its length is the distance from the line times the edge length. For an edge of
            // length 2, len2 is 4 and the bound 1.6e-9, so the distance may reach 2e-5.
            const DVec off = crossD(pw, d);
            if (dotD(off, off) <= 1e-10 * len2 * len2) {  // distance below 1e-5 of the edge length
                counted[w] = 1;
                ++r.tJunctions;
            }
        }
    }
    return r;
}

MeshCheck checkSoup(const std::vector<float>& corners, float weldStep) {
    std::vector<float> pts;
    std::vector<uint32_t> ix;
    if (weldStep > 0) weldVerticesOnGrid(corners, pts, ix, weldStep);
    else weldVerticesExact(corners, pts, ix);
    return checkWelded(pts, ix);
}

// Adds one to bad per dropped triangle, however many of its indices are out of range. Leftover
// indices that make no full triple are ignored.
void appendCorners(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix, std::vector<float>& out,
                   MeshCheck& bad) {
    for (size_t i = 0; i + 2 < ix.size(); i += 3) {
        if (ix[i] >= v.size() || ix[i + 1] >= v.size() || ix[i + 2] >= v.size()) {
            ++bad.nonFiniteVertices;  // a corner that does not exist has no coordinates
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = v[ix[i + k]];
            out.insert(out.end(), {p.x, p.y, p.z});
        }
    }
}

MeshCheck withBad(MeshCheck r, const MeshCheck& bad) {
    r.nonFiniteVertices += bad.nonFiniteVertices;
    return r;
}

}  // namespace

std::string MeshCheck::summary() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "facets %zu, open edges %zu, non-manifold edges %zu, touching edges %zu, misoriented edges %zu, "
                  "T-junctions %zu, zero-area facets %zu, non-finite vertices %zu, volume %.4f",
                  facets, openEdges, nonManifoldEdges, touchingEdges, misorientedEdges, tJunctions, zeroAreaFacets,
                  nonFiniteVertices, volume);
    return buf;
}

MeshCheck checkMesh(const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, float weldStep) {
    std::vector<float> corners;
    corners.reserve(indices.size() * 3);
    MeshCheck bad;
    appendCorners(vertices, indices, corners, bad);
    return withBad(checkSoup(corners, weldStep), bad);
}

MeshCheck checkMesh(const PLXRmesh& mesh, float weldStep) { return checkMesh(mesh.vertices, mesh.indices, weldStep); }

MeshCheck checkMeshes(const std::vector<PLXRmesh>& meshes, float weldStep) {
    std::vector<float> corners;
    MeshCheck bad;
    // One soup for all, so edges pair across meshes and each mesh's indices need no offset.
    for (const PLXRmesh& m : meshes) appendCorners(m.vertices, m.indices, corners, bad);
    return withBad(checkSoup(corners, weldStep), bad);
}

MeshCheck checkTriangleSoup(const std::vector<float>& data, size_t stride, size_t first, float weldStep) {
    std::vector<float> corners;
    // No room for nine floats: the empty list yields zero facets, which sound() rejects. This also
    // keeps a zero stride from the division below.
    if (stride < first + 9) return checkSoup(corners, weldStep);
    corners.reserve(data.size() / stride * 9);
    for (size_t i = 0; i + stride <= data.size(); i += stride)
        corners.insert(corners.end(), data.begin() + i + first, data.begin() + i + first + 9);
    return checkSoup(corners, weldStep);
}

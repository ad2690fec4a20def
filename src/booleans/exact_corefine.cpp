// The driver's only translation unit that includes CGAL (it compiles slowly).
#include "booleans/exact_corefine.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Gmpq.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "booleans/engine/isct_problem.h"
#include "booleans/engine/mesh.h"
#include "model/mesh_maps.h"
#include "platform/watched_work.h"

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Stops the corefinement between its steps when the watcher of the work asked it to.
struct CancelPoints : PMP::Corefinement::Default_visitor<SM> {
    void progress_filtering_intersections(double) const { platform::throwIfWorkCancelled(); }
    void edge_face_intersections_step() const { platform::throwIfWorkCancelled(); }
    void intersection_of_coplanar_faces_step() const { platform::throwIfWorkCancelled(); }
    void build_output_step() const { platform::throwIfWorkCancelled(); }
};

// The corefinement visits every face around a corner for each face pair that meets there, so a
// corner with many faces on the other operand's surface (the centre of a dense cylinder's cap
// standing on a plate) costs the square of their number. Such a corner inside a flat, convex
// region is dropped and its region triangulated anew by halving (no corner then has more than
// a few dozen faces): the same surface, with exact predicates deciding flat and convex.
constexpr size_t kFanLimit = 48;

void splitDenseFlatFans(const CorkTriMesh& m, std::vector<std::array<uint32_t, 3>>& faces);

// The mesh with such corners split; its triangles are held in storage, its corners are m's.
CorkTriMesh withDenseFlatFansSplit(const CorkTriMesh& m, std::vector<uint32_t>& storage) {
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i)
        if (m.triangles[i] >= m.n_vertices) return m;  // refused as not closed later
    std::vector<std::array<uint32_t, 3>> faces(m.n_triangles);
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        faces[t] = {m.triangles[3 * size_t(t)], m.triangles[3 * size_t(t) + 1], m.triangles[3 * size_t(t) + 2]};
    splitDenseFlatFans(m, faces);
    storage.clear();
    storage.reserve(3 * faces.size());
    for (const auto& f : faces) storage.insert(storage.end(), f.begin(), f.end());
    return CorkTriMesh{static_cast<uint32_t>(faces.size()), m.n_vertices, storage.data(), m.vertices};
}

void splitDenseFlatFans(const CorkTriMesh& m, std::vector<std::array<uint32_t, 3>>& faces) {
    using P = CGAL::Exact_predicates_inexact_constructions_kernel::Point_3;
    std::vector<uint32_t> degree(m.n_vertices, 0);
    for (const auto& f : faces)
        for (uint32_t c : f) ++degree[c];
    std::vector<uint32_t> dense;
    for (uint32_t v = 0; v < m.n_vertices; ++v)
        if (degree[v] > kFanLimit) dense.push_back(v);
    if (dense.empty()) return;
    auto point = [&](size_t v) { return P(m.vertices[3 * v], m.vertices[3 * v + 1], m.vertices[3 * v + 2]); };
    std::vector<std::vector<size_t>> around(m.n_vertices);
    for (size_t i = 0; i < faces.size(); ++i)
        for (uint32_t c : faces[i])
            if (degree[c] > kFanLimit) around[c].push_back(i);
    std::vector<bool> dropped(faces.size(), false);
    std::vector<std::array<uint32_t, 3>> added;
    for (uint32_t v : dense) {
        // The far side of each face, in the faces' turning order: one closed ring or nothing.
        std::map<uint32_t, uint32_t> next;
        bool usable = true;
        for (size_t i : around[v]) {
            const auto& f = faces[i];
            const int k = f[0] == v ? 0 : f[1] == v ? 1 : 2;
            usable = usable && !dropped[i] && next.emplace(f[(k + 1) % 3], f[(k + 2) % 3]).second;
        }
        if (!usable || next.size() != around[v].size()) continue;
        std::vector<uint32_t> ring{next.begin()->first};
        while (ring.size() <= next.size()) {
            const auto it = next.find(ring.back());
            if (it == next.end() || it->second == ring.front()) break;
            ring.push_back(it->second);
        }
        if (ring.size() != next.size() || next[ring.back()] != ring.front()) continue;
        const size_t n = ring.size();
        // Flat: every corner in the plane of the first face. Convex: every corner of the ring
        // turns as the first face does.
        const P pv = point(v), p0 = point(ring[0]), p1 = point(ring[1]);
        const CGAL::Orientation turn = CGAL::coplanar_orientation(pv, p0, p1);
        if (turn == CGAL::COLLINEAR) continue;
        bool flatConvex = true;
        for (size_t k = 0; k < n && flatConvex; ++k) {
            const P a = point(ring[k]), b = point(ring[(k + 1) % n]), c = point(ring[(k + 2) % n]);
            flatConvex = CGAL::orientation(pv, p0, p1, b) == CGAL::COPLANAR && CGAL::coplanar_orientation(a, b, c) == turn;
        }
        if (!flatConvex) continue;
        for (size_t i : around[v]) dropped[i] = true;
        // Halves of the ring's arcs: corners first, middle and last of each.
        auto halve = [&](auto&& self, size_t i, size_t j) -> void {
            if (j - i < 2) return;
            const size_t mid = (i + j) / 2;
            added.push_back({ring[i], ring[mid], ring[j % n]});
            self(self, i, mid);
            self(self, mid, j);
        };
        added.push_back({ring[0], ring[n / 3], ring[2 * n / 3]});
        halve(halve, 0, n / 3);
        halve(halve, n / 3, 2 * n / 3);
        halve(halve, 2 * n / 3, n);
    }
    if (added.empty()) return;
    std::vector<std::array<uint32_t, 3>> kept;
    kept.reserve(faces.size() + added.size());
    for (size_t i = 0; i < faces.size(); ++i)
        if (!dropped[i]) kept.push_back(faces[i]);
    kept.insert(kept.end(), added.begin(), added.end());
    faces.swap(kept);
}

// False when the triangles do not bound closed shells. Shells that touch along an edge or at a
// corner (an earlier exact union may give such) get their own copies of the shared corners.
template <class Mesh>
bool toSurface(const CorkTriMesh& m, Mesh& sm) {
    using Point = typename Mesh::Point;
    std::vector<Point> points(m.n_vertices);
    for (uint32_t i = 0; i < m.n_vertices; ++i) points[i] = Point(m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]);
    std::vector<std::array<size_t, 3>> faces(m.n_triangles);
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return false;
        faces[t] = {c[0], c[1], c[2]};
    }
    bool manifold = true;
    {
        std::vector<typename Mesh::Vertex_index> ids;
        for (const Point& p : points) ids.push_back(sm.add_vertex(p));
        for (const auto& f : faces)
            if (sm.add_face(ids[f[0]], ids[f[1]], ids[f[2]]) == Mesh::null_face()) {
                manifold = false;
                break;
            }
    }
    if (!manifold) {
        sm.clear();
        PMP::orient_polygon_soup(points, faces);
        PMP::polygon_soup_to_polygon_mesh(points, faces, sm);
    }
    return CGAL::is_closed(sm);
}

}  // namespace

// The sign of the volume the triangles enclose (positive when they face out), exact. CGAL's
// orientation test looks only at the faces around one extreme corner, which a triangle of no
// area there (three rounded corners in a row, as exports with few digits give) turns around.
int enclosedVolumeSign(const CorkTriMesh& m) {
    double sum = 0, bound = 0;
    const float* o = m.vertices;
    auto term = [&](uint32_t t, int axis) { return double(m.vertices[3 * size_t(m.triangles[3 * size_t(t) + axis / 3]) + axis % 3]) - o[axis % 3]; };
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const double ax = term(t, 0), ay = term(t, 1), az = term(t, 2), bx = term(t, 3), by = term(t, 4), bz = term(t, 5),
                     cx = term(t, 6), cy = term(t, 7), cz = term(t, 8);
        sum += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
        bound += std::abs(ax) * (std::abs(by * cz) + std::abs(bz * cy)) + std::abs(ay) * (std::abs(bx * cz) + std::abs(bz * cx)) +
                 std::abs(az) * (std::abs(bx * cy) + std::abs(by * cx));
    }
    // The differences of floats are exact in doubles; each product and sum rounds by at most
    // a few units in the last place of the bound.
    if (std::abs(sum) > bound * 1e-12) return sum > 0 ? 1 : -1;
    CGAL::Gmpq exact = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        CGAL::Gmpq c[9];
        for (int k = 0; k < 9; ++k) c[k] = CGAL::Gmpq(term(t, k));
        exact += c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) + c[2] * (c[3] * c[7] - c[4] * c[6]);
    }
    return CGAL::sign(exact);
}

namespace {

// Every two triangles whose boxes meet, shown to meet nowhere but in what they share: exact
// predicates on the float corners, each pair found once through a grid of cells about as large
// as a triangle. Far cheaper than the engine's sweep, which builds its whole topology first.
namespace pairwise {

using E = CGAL::Exact_predicates_inexact_constructions_kernel;
using P = E::Point_3;

// The ray from v through x lies outside the closed wedge at v bounded by the line v-r, on the
// side away from inner: strictly across the line, or on it pointing away from r.
bool outsideOf(const P& v, const P& r, const P& inner, const P& x) {
    const CGAL::Orientation o = CGAL::coplanar_orientation(v, r, inner, x);
    return o == CGAL::NEGATIVE || (o == CGAL::COLLINEAR && CGAL::angle(r, v, x) == CGAL::OBTUSE);
}

// Both rays v-x and v-y outside the wedge of triangle (v, r1, r2), by one of its sides.
bool wedgeMisses(const P& v, const P& r1, const P& r2, const P& x, const P& y) {
    return (outsideOf(v, r1, r2, x) && outsideOf(v, r1, r2, y)) || (outsideOf(v, r2, r1, x) && outsideOf(v, r2, r1, y));
}

// Triangles (v, a1, a2) and (v, b1, b2), neither without area, meet only at v.
bool apartButCorner(const P& v, const P& a1, const P& a2, const P& b1, const P& b2) {
    const CGAL::Orientation oa1 = CGAL::orientation(v, b1, b2, a1), oa2 = CGAL::orientation(v, b1, b2, a2);
    if (oa1 == oa2 && oa1 != CGAL::COPLANAR) return true;  // the first meets the second's plane only at v
    const CGAL::Orientation ob1 = CGAL::orientation(v, a1, a2, b1), ob2 = CGAL::orientation(v, a1, a2, b2);
    if (ob1 == ob2 && ob1 != CGAL::COPLANAR) return true;
    // In one plane: apart when a side of one wedge keeps the other wedge out.
    if (oa1 == CGAL::COPLANAR && oa2 == CGAL::COPLANAR) return wedgeMisses(v, a1, a2, b1, b2) || wedgeMisses(v, b1, b2, a1, a2);
    // Otherwise a triangle with a corner on the other's plane meets that plane along its side to
    // that corner, which must leave the other's wedge at once.
    if (oa1 == CGAL::COPLANAR || oa2 == CGAL::COPLANAR) {
        const P& on = oa1 == CGAL::COPLANAR ? a1 : a2;
        return outsideOf(v, b1, b2, on) || outsideOf(v, b2, b1, on);
    }
    if (ob1 == CGAL::COPLANAR || ob2 == CGAL::COPLANAR) {
        const P& on = ob1 == CGAL::COPLANAR ? b1 : b2;
        return outsideOf(v, a1, a2, on) || outsideOf(v, a2, a1, on);
    }
    // Each crosses the other's plane along a segment from v on their common line: they overlap
    // beyond v exactly when the shorter segment's far end, on the opposite side, lies in the other.
    return !CGAL::do_intersect(E::Segment_3(a1, a2), E::Triangle_3(v, b1, b2)) &&
           !CGAL::do_intersect(E::Segment_3(b1, b2), E::Triangle_3(v, a1, a2));
}

P pointAt(const float* vertices, uint32_t v) {
    const float* p = vertices + 3 * size_t(v);
    return P(p[0], p[1], p[2]);
}

// Triangles a and b (corner indices into vertices), neither without area, meet nowhere but in
// the corners they share and the side between them.
bool apart(const uint32_t* a, const uint32_t* b, const float* vertices) {
    int shared = 0, inA[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a[i] == b[j]) {
                inA[i] = j;
                ++shared;
            }
    const P pa[3] = {pointAt(vertices, a[0]), pointAt(vertices, a[1]), pointAt(vertices, a[2])};
    const P pb[3] = {pointAt(vertices, b[0]), pointAt(vertices, b[1]), pointAt(vertices, b[2])};
    if (shared == 0) {
        const CGAL::Orientation o0 = CGAL::orientation(pa[0], pa[1], pa[2], pb[0]);
        if (o0 != CGAL::COPLANAR && o0 == CGAL::orientation(pa[0], pa[1], pa[2], pb[1]) &&
            o0 == CGAL::orientation(pa[0], pa[1], pa[2], pb[2]))
            return true;
        return !CGAL::do_intersect(E::Triangle_3(pa[0], pa[1], pa[2]), E::Triangle_3(pb[0], pb[1], pb[2]));
    }
    if (shared == 3) return false;
    if (shared == 2) {
        // Two triangles on one side meet beyond it only folded flat onto each other.
        const int x = inA[0] < 0 ? 0 : inA[1] < 0 ? 1 : 2;
        int y = 0;
        while (y == inA[(x + 1) % 3] || y == inA[(x + 2) % 3]) ++y;
        const P& p = pa[(x + 1) % 3];
        const P& q = pa[(x + 2) % 3];
        if (CGAL::orientation(p, q, pa[x], pb[y]) != CGAL::COPLANAR) return true;
        return CGAL::coplanar_orientation(p, q, pa[x], pb[y]) == CGAL::NEGATIVE;
    }
    const int i = inA[0] >= 0 ? 0 : inA[1] >= 0 ? 1 : 2, j = inA[i];
    return apartButCorner(pa[i], pa[(i + 1) % 3], pa[(i + 2) % 3], pb[(j + 1) % 3], pb[(j + 2) % 3]);
}

}  // namespace pairwise

// What the pairwise check tells: every pair apart, a pair that surely meets beyond what it shares,
// or nothing (a triangle without area, or more pairs than the mesh has triangles many times over).
enum class Pairwise { kClear, kMet, kUntold };

Pairwise clearedPairwise(const CorkTriMesh& m) {
    const uint32_t n = m.n_triangles;
    for (size_t i = 0; i < 3 * size_t(n); ++i)
        if (m.triangles[i] >= m.n_vertices) return Pairwise::kUntold;
    for (size_t i = 0; i < 3 * size_t(m.n_vertices); ++i)
        if (!std::isfinite(m.vertices[i])) return Pairwise::kUntold;
    std::vector<std::array<float, 6>> boxes(n);
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    double extent = 0;
    for (uint32_t t = 0; t < n; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (CGAL::collinear(pairwise::pointAt(m.vertices, c[0]), pairwise::pointAt(m.vertices, c[1]),
                            pairwise::pointAt(m.vertices, c[2])))
            return Pairwise::kUntold;
        auto& b = boxes[t];
        float largest = 0;
        for (int k = 0; k < 3; ++k) {
            const float x = m.vertices[3 * size_t(c[0]) + k], y = m.vertices[3 * size_t(c[1]) + k], z = m.vertices[3 * size_t(c[2]) + k];
            b[k] = std::min({x, y, z});
            b[k + 3] = std::max({x, y, z});
            lo[k] = std::min(lo[k], b[k]);
            hi[k] = std::max(hi[k], b[k + 3]);
            largest = std::max(largest, b[k + 3] - b[k]);
        }
        extent += largest;
    }
    if (n < 2) return Pairwise::kClear;
    // Cells about the mean triangle's size, at most 2^20 along an axis.
    double cell = extent / n;
    for (int k = 0; k < 3; ++k) cell = std::max(cell, (double(hi[k]) - lo[k]) / (1 << 20));
    if (!(cell > 0)) return Pairwise::kUntold;
    auto cellOf = [&](int k, float x) { return uint32_t(std::min((double(x) - lo[k]) / cell, double((1 << 20) - 1))); };
    auto key = [](uint64_t x, uint64_t y, uint64_t z) { return (x << 42) | (y << 21) | z; };
    std::vector<std::array<uint32_t, 6>> cells(n);
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    entries.reserve(4 * size_t(n));
    for (uint32_t t = 0; t < n; ++t) {
        auto& c = cells[t];
        for (int k = 0; k < 6; ++k) c[k] = cellOf(k % 3, boxes[t][k]);
        for (uint64_t x = c[0]; x <= c[3]; ++x)
            for (uint64_t y = c[1]; y <= c[4]; ++y)
                for (uint64_t z = c[2]; z <= c[5]; ++z) entries.emplace_back(key(x, y, z), t);
        // Triangles far larger than most crowd the cells; the sweep takes such meshes.
        if (entries.size() > 64 * size_t(n)) return Pairwise::kUntold;
    }
    std::sort(entries.begin(), entries.end());
    // Many triangles in one cell (far larger ones among many small) would make the pairs
    // quadratic; the sweep takes such meshes.
    size_t pairs = 0;
    for (size_t first = 0, last = 0; first < entries.size(); first = last) {
        while (last < entries.size() && entries[last].first == entries[first].first) ++last;
        pairs += (last - first) * (last - first - 1) / 2;
    }
    if (pairs > 64 * size_t(n)) return Pairwise::kUntold;
    for (size_t first = 0; first < entries.size();) {
        size_t last = first;
        while (last < entries.size() && entries[last].first == entries[first].first) ++last;
        for (size_t i = first; i < last; ++i)
            for (size_t j = i + 1; j < last; ++j) {
                const uint32_t s = entries[i].second, t = entries[j].second;
                const auto &a = boxes[s], &b = boxes[t];
                bool meet = true;
                for (int k = 0; k < 3 && meet; ++k) meet = a[k] <= b[k + 3] && b[k] <= a[k + 3];
                // Each pair once: in the cell holding the low corner of their boxes' overlap.
                if (!meet || key(std::max(cells[s][0], cells[t][0]), std::max(cells[s][1], cells[t][1]),
                                 std::max(cells[s][2], cells[t][2])) != entries[first].first)
                    continue;
                if (!pairwise::apart(m.triangles + 3 * size_t(s), m.triangles + 3 * size_t(t), m.vertices)) return Pairwise::kMet;
            }
        first = last;
    }
    return Pairwise::kClear;
}

// Two triangles on one side, folded flat onto each other: the engine's sweep below passes over
// them (it tries no side against a triangle that shares a corner with it), so they are looked
// for first. Triangles of no area are left to the sweep, which takes them as doubtful.
bool anyFoldedSide(const CorkTriMesh& m) {
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> sides;
    sides.reserve(3 * size_t(m.n_triangles));
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return false;
        if (CGAL::collinear(pairwise::pointAt(m.vertices, c[0]), pairwise::pointAt(m.vertices, c[1]),
                            pairwise::pointAt(m.vertices, c[2])))
            continue;
        for (int k = 0; k < 3; ++k) sides.push_back({std::minmax(c[k], c[(k + 1) % 3]), t});
    }
    std::sort(sides.begin(), sides.end());
    for (size_t i = 0; i + 1 < sides.size(); ++i) {
        if (sides[i].first != sides[i + 1].first) continue;
        const uint32_t* a = m.triangles + 3 * size_t(sides[i].second);
        const uint32_t* b = m.triangles + 3 * size_t(sides[i + 1].second);
        if (!pairwise::apart(a, b, m.vertices)) return true;
    }
    return false;
}

// The pairwise check decides most operands; the engine's sweep of edges against triangles, slower
// but not troubled by triangles of no area or far larger than the rest, takes what it cannot tell,
// where CGAL's box test pairs every two triangles of a fan around one corner (the cap of a dense
// cylinder); only what neither clears (a crossing, or a touch they cannot decide) goes to CGAL.
bool mayIntersectItself(const CorkTriMesh& m) {
    if (m.n_triangles == 0) return false;
    const Pairwise told = clearedPairwise(m);
    if (told != Pairwise::kUntold) return told == Pairwise::kMet;
    if (anyFoldedSide(m)) return true;
    CorkMesh mesh;
    CorkMesh::fromCorkTriMesh(m, mesh);
    if (mesh.tris.empty()) return true;
    IsctProblem ip(&mesh);
    return ip.anyIntersectionQuiet();
}

// The faces of a corefined mesh (every face wholly inside, outside or on the other surface),
// classified against the other mesh, chosen and turned by the operation. Used where the answer
// has edges or corners where shells touch, which the corefinement's own output builder refuses.
void classifyInto(const SM& from, const SM& other, bool fromIsA, int op,
                  const std::map<std::array<K::Point_3, 3>, bool>& otherFaces, std::vector<std::array<K::Point_3, 3>>& out) {
    CGAL::Side_of_triangle_mesh<SM, K> side(other);
    for (SM::Face_index f : from.faces()) {
        std::array<K::Point_3, 3> p;
        int k = 0;
        for (SM::Vertex_index v : CGAL::vertices_around_face(from.halfedge(f), from)) p[k++] = from.point(v);
        const CGAL::Bounded_side where = side(CGAL::centroid(p[0], p[1], p[2]));
        // Keep and flip: union keeps the outside of both; intersection the inside of both;
        // a − b keeps a outside b and b inside a, turned over.
        const bool minuend = (op == 1 && fromIsA) || (op == 2 && !fromIsA);
        const bool subtrahend = (op == 1 && !fromIsA) || (op == 2 && fromIsA);
        if (where == CGAL::ON_BOUNDARY) {
            // A face shared with the other surface: the corefinement made both the same triangle.
            // Kept once, from a: for union and intersection where both face the same way, for a
            // difference where they face opposite ways.
            if (subtrahend || (op != 1 && op != 2 && !fromIsA)) continue;
            std::array<K::Point_3, 3> key = p;
            std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
            const bool same = otherFaces.count(key) > 0;
            std::array<K::Point_3, 3> flipped{p[0], p[2], p[1]};
            std::rotate(flipped.begin(), std::min_element(flipped.begin(), flipped.end()), flipped.end());
            const bool opposite = otherFaces.count(flipped) > 0;
            if (!same && !opposite) throw std::runtime_error("a face on the other surface matches none of its faces");
            if ((minuend && opposite) || (!minuend && same)) out.push_back(p);
            continue;
        }
        const bool inside = where == CGAL::ON_BOUNDED_SIDE;
        if (op == 0 && !inside) out.push_back(p);
        else if (op == 3 && inside) out.push_back(p);
        else if (minuend && !inside) out.push_back(p);
        else if (subtrahend && inside) out.push_back({p[0], p[2], p[1]});
    }
}

std::map<std::array<K::Point_3, 3>, bool> faceKeys(const SM& sm) {
    std::map<std::array<K::Point_3, 3>, bool> keys;
    for (SM::Face_index f : sm.faces()) {
        std::array<K::Point_3, 3> p;
        int k = 0;
        for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) p[k++] = sm.point(v);
        std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
        keys[p] = true;
    }
    return keys;
}

std::vector<std::array<K::Point_3, 3>> trianglesOf(const SM& sm) {
    std::vector<std::array<K::Point_3, 3>> tris;
    tris.reserve(sm.number_of_faces());
    for (SM::Face_index f : sm.faces()) {
        std::array<K::Point_3, 3> p;
        int k = 0;
        for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) p[k++] = sm.point(v);
        tris.push_back(p);
    }
    return tris;
}

// The exact coordinate as a double. Where the interval around it is one double the value is
// that double, and no exact number need be made (most corners of an answer are the operands'
// own); zero comes back without a sign, as from the exact number.
double exactCoordinate(const K::FT& c) {
    const CGAL::Interval_nt<false>& near = CGAL::approx(c);
    if (near.inf() == near.sup()) return near.inf() + 0.0;
    return CGAL::to_double(CGAL::exact(c));
}

// Exact positions rounded to floats; corners that round together are welded and the
// triangles that collapse are dropped.
void toCork(const std::vector<std::array<K::Point_3, 3>>& tris, CorkTriMesh* out) {
    std::vector<float> soup;
    soup.reserve(9 * tris.size());
    for (const auto& t : tris) {
        for (const K::Point_3& p : t) {
            soup.push_back(static_cast<float>(exactCoordinate(p.x())));
            soup.push_back(static_cast<float>(exactCoordinate(p.y())));
            soup.push_back(static_cast<float>(exactCoordinate(p.z())));
        }
    }
    std::vector<float> points;
    std::vector<uint32_t> welded, kept;
    weldVerticesExact(soup, points, welded);
    appendNonDegenerateTriangles(welded, kept);
    *out = CorkTriMesh{};
    if (kept.empty()) return;
    out->n_triangles = static_cast<uint32_t>(kept.size() / 3);
    out->n_vertices = static_cast<uint32_t>(points.size() / 3);
    out->triangles = new uint32_t[kept.size()];
    try {
        out->vertices = new float[points.size()];
    } catch (...) {
        delete[] out->triangles;
        *out = CorkTriMesh{};
        throw;
    }
    std::copy(kept.begin(), kept.end(), out->triangles);
    std::copy(points.begin(), points.end(), out->vertices);
}

std::atomic<size_t>& corefinementChecks() {
    static std::atomic<size_t> count{0};
    return count;
}

// One operand as a surface the corefinement takes: closed, facing out, without triangles of no
// area and, where it crossed itself, the union of its own parts. False with why otherwise.
// clear: the caller has shown it does not cross itself.
bool prepareOperand(const CorkTriMesh& m, SM& sm, std::string& why, bool clear = false) {
    std::vector<uint32_t> split;
    const CorkTriMesh flat = withDenseFlatFansSplit(m, split);
    if (!toSurface(flat, sm)) {
        why = "an operand is not a closed surface";
        return false;
    }
    if (m.n_triangles == 0) return true;
    const int sign = enclosedVolumeSign(m);
    if (sign <= 0) {
        why = sign < 0 ? "an operand is turned inside out" : "an operand encloses no volume";
        return false;
    }
    // Triangles of no area (three corners in a row) stop the corefinement; flipping the long
    // side away leaves the same surface without them.
    const auto faces = sm.faces();
    const bool degenerate =
        std::any_of(faces.begin(), faces.end(), [&](SM::Face_index f) { return PMP::is_degenerate_triangle_face(f, sm); });
    if (degenerate) {
        if (!PMP::remove_degenerate_faces(sm) || !CGAL::is_closed(sm) || !sm.is_valid(false)) {
            why = "an operand has triangles of no area that cannot be removed";
            return false;
        }
        sm.collect_garbage();
    }
    // An operand made of overlapping parts (letters of a text, say) is first made the union of
    // its parts; one whose surface crosses itself otherwise is refused.
    platform::throwIfWorkCancelled();
    if (clear) return true;
    ++corefinementChecks();
    if (!mayIntersectItself(flat) || !PMP::does_self_intersect(sm)) return true;
    if (!PMP::experimental::autorefine_and_remove_self_intersections(sm) || !CGAL::is_closed(sm)) {
        why = "an operand intersects itself";
        return false;
    }
    return true;
}

}  // namespace

size_t corefinementSelfCrossingChecks() { return corefinementChecks().load(); }

bool clearOfCrossingsPairwise(const CorkTriMesh& m) { return clearedPairwise(m) == Pairwise::kClear; }

bool trianglesApart(const uint32_t* a, const uint32_t* b, const float* vertices) { return pairwise::apart(a, b, vertices); }

bool crossesItself(const CorkTriMesh& m) {
    if (!mayIntersectItself(m)) return false;
    // Every two triangles whose boxes meet, on corners welded where they lie together (shells
    // that touch share them), decided by exact predicates; triangles of no area cross nothing.
    std::vector<float> soup, points;
    soup.reserve(9 * size_t(m.n_triangles));
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i) {
        if (m.triangles[i] >= m.n_vertices) return false;
        const float* p = m.vertices + 3 * size_t(m.triangles[i]);
        soup.insert(soup.end(), p, p + 3);
    }
    std::vector<uint32_t> tris;
    weldVerticesExact(soup, points, tris);
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;
    std::vector<Box> boxes;
    for (uint32_t t = 0; 3 * size_t(t) < tris.size(); ++t) {
        const uint32_t* c = tris.data() + 3 * size_t(t);
        const pairwise::P a = pairwise::pointAt(points.data(), c[0]), b = pairwise::pointAt(points.data(), c[1]),
                          d = pairwise::pointAt(points.data(), c[2]);
        if (CGAL::collinear(a, b, d)) continue;
        const CGAL::Bbox_3 box = a.bbox() + b.bbox() + d.bbox();
        boxes.emplace_back(box, t);
    }
    bool met = false;
    CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const Box& x, const Box& y) {
        if (!met) met = !pairwise::apart(tris.data() + 3 * size_t(x.info()), tris.data() + 3 * size_t(y.info()), points.data());
    });
    return met;
}

bool mayCrossItself(const CorkTriMesh& m) {
    std::vector<uint32_t> split;
    return mayIntersectItself(withDenseFlatFansSplit(m, split));
}

bool solidifyExactly(const CorkTriMesh& m, CorkTriMesh* out, std::string& why) {
    SM sm;
    try {
        if (!prepareOperand(m, sm, why)) return false;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const platform::WorkCancelled&) {
        throw;
    } catch (const std::exception& e) {
        // The mending throws on crossings it does not resolve (three faces through one point).
        why = e.what();
        return false;
    }
    toCork(trianglesOf(sm), out);
    return true;
}

bool corefineExactly(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out, std::string& why,
                     OperandsClear clear) {
    if (op < 0 || op > 3) {
        why = "unknown operation";
        return false;
    }
    // Where faces of the two operands lie in one plane, the corefinement clips each face of the
    // mesh at the lower address by the other's face: a small face inside a large one then needs
    // no new point, the large one clipped by the small one six, each made exact to place the
    // small face's corners. The operand of more (so, mostly, smaller) faces goes first; the
    // answer is the same.
    SM pair[2], result;
    const bool aFirst = a.n_triangles >= b.n_triangles;
    SM& sa = pair[aFirst ? 0 : 1];
    SM& sb = pair[aFirst ? 1 : 0];
    if (!prepareOperand(a, sa, why, clear.a) || !prepareOperand(b, sb, why, clear.b)) return false;
    // With an empty operand the answer is the other operand or nothing.
    if (sa.is_empty() || sb.is_empty()) {
        const bool keepA = !sa.is_empty() && (op == 0 || op == 1);
        const bool keepB = !sb.is_empty() && (op == 0 || op == 2);
        toCork(trianglesOf(keepA ? sa : keepB ? sb : SM()), out);
        return true;
    }
    platform::throwIfWorkCancelled();
    bool ok = false;
    const auto cancel = PMP::parameters::visitor(CancelPoints());
    switch (op) {
        case 0: ok = PMP::corefine_and_compute_union(sa, sb, result, cancel); break;
        case 1: ok = PMP::corefine_and_compute_difference(sa, sb, result, cancel); break;
        case 2: ok = PMP::corefine_and_compute_difference(sb, sa, result, cancel); break;
        case 3: ok = PMP::corefine_and_compute_intersection(sa, sb, result, cancel); break;
        default: break;
    }
    if (ok) {
        toCork(trianglesOf(result), out);
        return true;
    }
    // The answer has shells touching along edges or at corners.
    PMP::corefine(sa, sb, cancel);
    std::vector<std::array<K::Point_3, 3>> tris;
    classifyInto(sa, sb, true, op, faceKeys(sb), tris);
    classifyInto(sb, sa, false, op, faceKeys(sa), tris);
    toCork(tris, out);
    return true;
}

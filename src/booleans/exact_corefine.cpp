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
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/squared_distance_3.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "booleans/box_tree.h"
#include "booleans/checked_self_union.h"
#include "booleans/first_meeting.h"
#include "booleans/float_orientation.h"
#include "booleans/passing_pairs.h"
#include "booleans/engine/cork.h"
#include "booleans/triangle_box.h"
#include "model/mesh_maps.h"
#include "platform/log.h"
#include "platform/watched_work.h"

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Items put in order of (corner, then less): counted into one bucket per corner (cornerOf, below
// corners), then each bucket, mostly a handful, sorted on its own. The same order as one sort by
// both, which on a large answer's sides costs several times more. starts, when given, gets where
// each corner's items begin, and their end after the last.
template <class Item, class CornerOf, class Less>
void sortByCorner(std::vector<Item>& items, uint32_t corners, CornerOf cornerOf, Less less,
                  std::vector<size_t>* starts = nullptr) {
    std::vector<size_t> start(size_t(corners) + 1, 0);
    for (const Item& item : items) ++start[cornerOf(item) + 1];
    for (size_t c = 0; c < corners; ++c) start[c + 1] += start[c];
    std::vector<Item> sorted(items.size());
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (Item& item : items) sorted[next[cornerOf(item)]++] = std::move(item);
    for (size_t c = 0; c < corners; ++c)
        if (start[c + 1] - start[c] > 1)
            std::sort(sorted.begin() + ptrdiff_t(start[c]), sorted.begin() + ptrdiff_t(start[c + 1]), less);
    items.swap(sorted);
    if (starts) starts->swap(start);
}

// A side of a triangle: its corners, the lower first, and a number of the caller's.
struct CornerSide {
    uint32_t low, high, at;
};
// Sides given in order of at (below corners), put in order of low, then high, then at: two
// stable counting passes, by high and then by low, instead of a sort of each corner's few.
void inCornerOrder(std::vector<CornerSide>& sides, uint32_t corners) {
    std::vector<CornerSide> byHigh(sides.size());
    std::vector<uint32_t> next(size_t(corners) + 1);
    const auto countedBy = [&](const std::vector<CornerSide>& from, std::vector<CornerSide>& to, uint32_t CornerSide::*corner) {
        std::fill(next.begin(), next.end(), 0);
        for (const CornerSide& side : from) ++next[side.*corner + 1];
        for (size_t c = 0; c < corners; ++c) next[c + 1] += next[c];
        for (const CornerSide& side : from) to[next[side.*corner]++] = side;
    };
    countedBy(sides, byHigh, &CornerSide::high);
    countedBy(byHigh, sides, &CornerSide::low);
}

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

// A convex ring of corners (no three in a row) laid as triangles turned as the ring, by halving
// its arcs: no corner gets more than a few dozen of them.
void layConvexRing(const std::vector<uint32_t>& ring, std::vector<std::array<uint32_t, 3>>& added) {
    const size_t n = ring.size();
    if (n < 3) return;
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
        layConvexRing(ring, added);
    }
    if (added.empty()) return;
    std::vector<std::array<uint32_t, 3>> kept;
    kept.reserve(faces.size() + added.size());
    for (size_t i = 0; i < faces.size(); ++i)
        if (!dropped[i]) kept.push_back(faces[i]);
    kept.insert(kept.end(), added.begin(), added.end());
    faces.swap(kept);
}

}  // namespace

// CGAL's mesh holds such a surface only with a copy of the corner or side for each shell, and
// copies that touch are a surface crossing itself to the corefinement, which crashes on it.
bool surfaceTouchesItself(const CorkTriMesh& m) {
    const size_t slots = 3 * size_t(m.n_triangles);
    // Each side's two ends as slots (triangle's corner), keyed by the side from its lower corner.
    std::vector<std::pair<uint64_t, std::pair<uint32_t, uint32_t>>> sides;
    sides.reserve(slots);
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t j = i - i % 3 + (i + 1) % 3, u = m.triangles[i], v = m.triangles[j];
        if (u >= m.n_vertices || v >= m.n_vertices) return true;  // no surface
        sides.push_back(u < v ? std::make_pair(uint64_t(u) << 32 | v, std::make_pair(i, j))
                              : std::make_pair(uint64_t(v) << 32 | u, std::make_pair(j, i)));
    }
    sortByCorner(sides, m.n_vertices, [](const auto& side) { return uint32_t(side.first >> 32); }, std::less<>());
    std::vector<uint32_t> root(slots);
    for (uint32_t i = 0; i < slots; ++i) root[i] = i;
    const auto find = [&](uint32_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].first == sides[i].first) ++j;
        if (j - i != 2) return true;
        root[find(sides[i].second.first)] = find(sides[i + 1].second.first);
        root[find(sides[i].second.second)] = find(sides[i + 1].second.second);
        i = j;
    }
    // One fan per corner: the first slot's fan is the corner's, any other is a second fan.
    std::vector<uint32_t> fanOf(m.n_vertices, UINT32_MAX);
    for (uint32_t i = 0; i < slots; ++i) {
        uint32_t& fan = fanOf[m.triangles[i]];
        const uint32_t r = find(i);
        if (fan == UINT32_MAX) fan = r;
        else if (fan != r) return true;
    }
    return false;
}

bool sidesWalkedBothWays(const CorkTriMesh& m) {
    std::vector<CornerSide> sides;
    sides.reserve(3 * size_t(m.n_triangles));
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i) {
        const uint32_t u = m.triangles[i], v = m.triangles[i - i % 3 + (i + 1) % 3];
        if (u >= m.n_vertices || v >= m.n_vertices) return false;
        if (u != v) sides.push_back({std::min(u, v), std::max(u, v), u < v ? 1u : 0u});  // one way is the other
    }
    inCornerOrder(sides, m.n_vertices);
    for (size_t i = 0; i < sides.size();) {
        size_t j = i, up = 0;
        for (; j < sides.size() && sides[j].low == sides[i].low && sides[j].high == sides[i].high; ++j) up += sides[j].at;
        if (2 * up != j - i) return false;
        i = j;
    }
    return true;
}

namespace {

// For each side of the faces (3 t + k, leaving corner k of face t), the side walked the other way
// (across); false where a side is not walked exactly once each way, or has one corner twice or
// one not below corners.
bool sidesPaired(const std::vector<std::array<uint32_t, 3>>& faces, uint32_t corners, std::vector<uint32_t>& across) {
    const size_t n = 3 * faces.size();
    // Sides by their corners, the lower first, then by their place (face, then corner).
    std::vector<CornerSide> sides(n);
    for (size_t t = 0; t < faces.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t u = faces[t][k], v = faces[t][(k + 1) % 3];
            if (u == v || u >= corners || v >= corners) return false;
            sides[3 * t + k] = {std::min(u, v), std::max(u, v), uint32_t(3 * t + k)};
        }
    inCornerOrder(sides, corners);
    const auto from = [&](uint32_t side) { return faces[side / 3][side % 3]; };
    const auto same = [&](size_t i, size_t j) { return sides[i].low == sides[j].low && sides[i].high == sides[j].high; };
    across.resize(n);
    for (size_t i = 0; i < n; i += 2) {
        if (i + 1 >= n || !same(i + 1, i) || (i + 2 < n && same(i + 2, i))) return false;
        const uint32_t a = sides[i].at, b = sides[i + 1].at;
        if (from(a) == from(b)) return false;  // walked one way twice
        across[a] = b;
        across[b] = a;
    }
    return true;
}

// sm made of corners 0 .. corners - 1 (pointAt(v)) and faces, where those close a surface: each
// side walked once each way, the faces round each corner one fan. Faces, edges and halfedges are
// numbered as adding the faces one by one numbers them. False, sm left empty, where they do not.
// Adding them one by one searches the fans of each face's corners; on a closed surface the sides
// pair up in one sort.
template <class Mesh, class PointAt>
bool closedSurfaceOf(uint32_t corners, PointAt pointAt, const std::vector<std::array<uint32_t, 3>>& faces, Mesh& sm) {
    using H = typename Mesh::Halfedge_index;
    using V = typename Mesh::Vertex_index;
    sm.clear();
    const size_t n = 3 * faces.size();
    std::vector<uint32_t> across;
    if (!sidesPaired(faces, corners, across)) return false;
    sm.reserve(corners, n / 2, faces.size());
    for (uint32_t v = 0; v < corners; ++v) sm.add_vertex(pointAt(v));
    // A side's halfedge: the first of a new edge where its face comes first, as add_face makes it.
    std::vector<H> half(n);
    for (uint32_t side = 0; side < n; ++side)
        if (across[side] > side) {
            half[side] = sm.add_edge();
            half[across[side]] = sm.opposite(half[side]);
        }
    std::vector<uint32_t> uses(corners, 0);
    for (size_t t = 0; t < faces.size(); ++t) {
        const auto f = sm.add_face();
        sm.set_halfedge(f, half[3 * t + 2]);
        for (int k = 0; k < 3; ++k) {
            const H h = half[3 * t + k];
            const V to(faces[t][(k + 1) % 3]);
            sm.set_target(h, to);
            sm.set_face(h, f);
            sm.set_next(h, half[3 * t + (k + 1) % 3]);
            sm.set_halfedge(to, h);
            ++uses[faces[t][k]];
        }
    }
    // One fan round each corner: turning round it meets every face that uses it.
    for (uint32_t v = 0; v < corners; ++v) {
        if (uses[v] == 0) continue;
        const H first = sm.halfedge(V(v));
        H h = first;
        uint32_t met = 0;
        do {
            h = sm.opposite(sm.next(h));
            ++met;
        } while (h != first && met <= uses[v]);
        if (met != uses[v]) {
            sm.clear();
            return false;
        }
    }
    return true;
}

// False when the triangles do not bound closed shells. Shells that touch along an edge or at a
// corner (an earlier exact union may give such) get their own copies of the shared corners.
template <class Mesh>
bool toSurface(const CorkTriMesh& m, Mesh& sm) {
    using Point = typename Mesh::Point;
    std::vector<Point> points(m.n_vertices);
    for (uint32_t i = 0; i < m.n_vertices; ++i) points[i] = Point(m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]);
    std::vector<std::array<uint32_t, 3>> faces(m.n_triangles);
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return false;
        faces[t] = {c[0], c[1], c[2]};
    }
    if (closedSurfaceOf(m.n_vertices, [&](uint32_t v) { return points[v]; }, faces, sm)) return true;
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
        std::vector<std::array<size_t, 3>> soup;
        for (const auto& f : faces) soup.push_back({f[0], f[1], f[2]});
        PMP::orient_polygon_soup(points, soup);
        PMP::polygon_soup_to_polygon_mesh(points, soup, sm);
    }
    return CGAL::is_closed(sm);
}

}  // namespace

double enclosedVolume(const CorkTriMesh& m) {
    if (m.n_triangles == 0) return 0;
    const float* o = m.vertices + 3 * size_t(m.triangles[0]);
    double v = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) p[k][i] = double(m.vertices[3 * size_t(m.triangles[3 * size_t(t) + k]) + i]) - o[i];
        v += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
              p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
             6;
    }
    return v;
}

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

// CGAL's orientation and coplanar orientation, told in integers where the corners allow (see
// float_orientation.h): corners exactly in one plane would send nearly every test to CGAL's
// arbitrary precision.
CGAL::Orientation orientation(const P& p, const P& q, const P& r, const P& s) {
    const double a[3] = {p.x(), p.y(), p.z()}, b[3] = {q.x(), q.y(), q.z()}, c[3] = {r.x(), r.y(), r.z()},
                 d[3] = {s.x(), s.y(), s.z()};
    int sign;
    return float_exact::orientation(a, b, c, d, sign) ? CGAL::Orientation(sign) : CGAL::orientation(p, q, r, s);
}

// The same for exact points: those whose approximation is one double (corners that came as
// floats) are told in integers as above, others by CGAL.
CGAL::Orientation orientation(const K::Point_3& p, const K::Point_3& q, const K::Point_3& r, const K::Point_3& s) {
    double c[4][3];
    const K::Point_3* points[4] = {&p, &q, &r, &s};
    for (int i = 0; i < 4; ++i) {
        const auto& near = CGAL::approx(*points[i]);
        for (int k = 0; k < 3; ++k) {
            if (!near[k].is_point()) return CGAL::orientation(p, q, r, s);
            c[i][k] = near[k].inf();
        }
    }
    int sign;
    return float_exact::orientation(c[0], c[1], c[2], c[3], sign) ? CGAL::Orientation(sign) : CGAL::orientation(p, q, r, s);
}

CGAL::Orientation coplanarOrientation(const P& p, const P& q, const P& r, const P& s) {
    const double a[3] = {p.x(), p.y(), p.z()}, b[3] = {q.x(), q.y(), q.z()}, c[3] = {r.x(), r.y(), r.z()},
                 d[3] = {s.x(), s.y(), s.z()};
    int sign;
    return float_exact::coplanarOrientation(a, b, c, d, sign) ? CGAL::Orientation(sign) : CGAL::coplanar_orientation(p, q, r, s);
}

// The ray from v through x lies outside the closed wedge at v bounded by the line v-r, on the
// side away from inner: strictly across the line, or on it pointing away from r.
bool outsideOf(const P& v, const P& r, const P& inner, const P& x) {
    const CGAL::Orientation o = coplanarOrientation(v, r, inner, x);
    return o == CGAL::NEGATIVE || (o == CGAL::COLLINEAR && CGAL::angle(r, v, x) == CGAL::OBTUSE);
}

// Both rays v-x and v-y outside the wedge of triangle (v, r1, r2), by one of its sides.
bool wedgeMisses(const P& v, const P& r1, const P& r2, const P& x, const P& y) {
    return (outsideOf(v, r1, r2, x) && outsideOf(v, r1, r2, y)) || (outsideOf(v, r2, r1, x) && outsideOf(v, r2, r1, y));
}

// Triangles (v, a1, a2) and (v, b1, b2), neither without area, meet only at v.
bool apartButCorner(const P& v, const P& a1, const P& a2, const P& b1, const P& b2) {
    const CGAL::Orientation oa1 = orientation(v, b1, b2, a1), oa2 = orientation(v, b1, b2, a2);
    if (oa1 == oa2 && oa1 != CGAL::COPLANAR) return true;  // the first meets the second's plane only at v
    const CGAL::Orientation ob1 = orientation(v, a1, a2, b1), ob2 = orientation(v, a1, a2, b2);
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
std::atomic<size_t>& pairsLookedAt() {
    static std::atomic<size_t> count{0};
    return count;
}

bool apart(const uint32_t* a, const uint32_t* b, const float* vertices) {
    pairsLookedAt().fetch_add(1, std::memory_order_relaxed);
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
        const CGAL::Orientation o0 = orientation(pa[0], pa[1], pa[2], pb[0]);
        if (o0 != CGAL::COPLANAR && o0 == orientation(pa[0], pa[1], pa[2], pb[1]) &&
            o0 == orientation(pa[0], pa[1], pa[2], pb[2]))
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
        if (orientation(p, q, pa[x], pb[y]) != CGAL::COPLANAR) return true;
        return coplanarOrientation(p, q, pa[x], pb[y]) == CGAL::NEGATIVE;
    }
    const int i = inA[0] >= 0 ? 0 : inA[1] >= 0 ? 1 : 2, j = inA[i];
    return apartButCorner(pa[i], pa[(i + 1) % 3], pa[(i + 2) % 3], pb[(j + 1) % 3], pb[(j + 2) % 3]);
}

}  // namespace pairwise

// What the pairwise check tells: every pair apart, a pair that surely meets beyond what it shares,
// or nothing (a triangle without area, or more pairs than the mesh has triangles many times over).
enum class Pairwise { kClear, kMet, kUntold };

// With met given, every pair that meets beyond what it shares goes there (as crossingPairs finds
// them, on corners welded where they lie together) instead of the first ending the check: a
// rounded answer with a few folds is then searched once, not by the grid up to its first fold and
// by the box intersection after.
Pairwise clearedPairwise(const CorkTriMesh& m, std::vector<std::pair<uint32_t, uint32_t>>* met = nullptr) {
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
        // Counted before they are listed: one triangle far larger than most spans millions.
        const uint64_t spanned = uint64_t(c[3] - c[0] + 1) * (c[4] - c[1] + 1) * (c[5] - c[2] + 1);
        if (entries.size() + spanned > 64 * size_t(n)) return Pairwise::kUntold;
        for (uint64_t x = c[0]; x <= c[3]; ++x)
            for (uint64_t y = c[1]; y <= c[4]; ++y)
                for (uint64_t z = c[2]; z <= c[5]; ++z) entries.emplace_back(key(x, y, z), t);
    }
    std::sort(entries.begin(), entries.end());
    // Many triangles in one cell (far larger ones among many small) would make the pairs
    // quadratic; the box intersection takes such meshes.
    size_t pairs = 0;
    for (size_t first = 0, last = 0; first < entries.size(); first = last) {
        while (last < entries.size() && entries[last].first == entries[first].first) ++last;
        pairs += (last - first) * (last - first - 1) / 2;
    }
    if (pairs > 64 * size_t(n)) return Pairwise::kUntold;
    // Corners at one position as one corner (as crossingPairs welds them), made when a pair first
    // meets on its own numbers.
    std::vector<float> weldedPoints;
    std::vector<uint32_t> weldedAs;
    const auto apartWelded = [&](uint32_t s, uint32_t t) {
        if (weldedAs.empty())
            weldVerticesExact(std::vector<float>(m.vertices, m.vertices + 3 * size_t(m.n_vertices)), weldedPoints, weldedAs);
        uint32_t a[3], b[3];
        for (int k = 0; k < 3; ++k) a[k] = weldedAs[m.triangles[3 * size_t(s) + k]], b[k] = weldedAs[m.triangles[3 * size_t(t) + k]];
        return pairwise::apart(a, b, weldedPoints.data());
    };
    bool anyMet = false;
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
                if (pairwise::apart(m.triangles + 3 * size_t(s), m.triangles + 3 * size_t(t), m.vertices)) continue;
                if (!met) return Pairwise::kMet;
                if (apartWelded(s, t)) continue;
                met->emplace_back(std::min(s, t), std::max(s, t));
                anyMet = true;
            }
        first = last;
    }
    return anyMet ? Pairwise::kMet : Pairwise::kClear;
}

// Flat regions that cannot overlap themselves. The box checks try every two triangles whose boxes
// meet, and a dense flat region of long thin triangles (a cap cut as a strip or a fan, a face laid
// round a dense rim) has boxes that nearly all meet: the pairs grow with the square of its size.
// A region of triangles in one plane, joined side by side, each facing the same way, every inner
// corner's triangles going once round it and every rim corner's less than once, whose rim does
// not meet itself but at the corners it shares, lies in its plane without overlapping itself (it
// is locally one sheet and its rim is simple): two of its triangles meet only in what they share,
// so such pairs need no look (exact predicates throughout).
namespace flat {

using E = pairwise::E;
using P2 = E::Point_2;

constexpr size_t kMinRegion = 16;

uint64_t directed(uint32_t u, uint32_t v) { return uint64_t(u) << 32 | v; }

// The regions of a surface: of, for each triangle, the one it lies in or -1; each region's plane
// (three corners; axis, where they share that coordinate); the corners and the sides (either way)
// of each region's triangles, sorted.
struct Regions {
    std::vector<int32_t> of;
    std::vector<std::array<pairwise::P, 3>> planes;
    std::vector<int> axes;
    std::vector<std::pair<int32_t, uint32_t>> corners;
    std::vector<std::pair<int32_t, uint64_t>> sides;

    // Which side of region r's plane point p lies on.
    int sideOf(int32_t r, const pairwise::P& p) const {
        const auto& s = planes[size_t(r)];
        const int axis = axes[size_t(r)];
        if (axis >= 0) return p[axis] < s[0][axis] ? -1 : p[axis] > s[0][axis] ? 1 : 0;
        return int(pairwise::orientation(s[0], s[1], s[2], p));
    }
    // Whether triangle c (corners into points) meets region r's triangles at most in corners and
    // sides it shares with them: it lies on one side of the plane, touching it only in a corner of
    // the region or along a side of it (the region does not overlap itself, so nothing else of it
    // is there).
    bool clearOf(const uint32_t* c, int32_t r, const float* points) const {
        int side[3], on = 0, above = 0, below = 0;
        for (int k = 0; k < 3; ++k) {
            side[k] = sideOf(r, pairwise::pointAt(points, c[k]));
            on += side[k] == 0, above += side[k] > 0, below += side[k] < 0;
        }
        if (above && below) return false;
        if (on == 0) return true;
        if (on == 3) return false;
        const auto hasCorner = [&](uint32_t v) { return std::binary_search(corners.begin(), corners.end(), std::make_pair(r, v)); };
        if (on == 1) {
            for (int k = 0; k < 3; ++k)
                if (side[k] == 0) return hasCorner(c[k]);
        }
        const int k = side[0] != 0 ? 1 : side[1] != 0 ? 2 : 0;
        const uint32_t u = c[k], v = c[(k + 1) % 3];
        const uint64_t key = u < v ? uint64_t(u) << 32 | v : uint64_t(v) << 32 | u;
        return std::binary_search(sides.begin(), sides.end(), std::make_pair(r, key));
    }
};

// For each triangle (corners in tris, into points, three floats a corner), the region it lies in,
// or -1 (regions of fewer than kMinRegion triangles are none).
Regions embeddedRegions(const uint32_t* tris, uint32_t n, const float* points) {
    Regions out;
    std::vector<int32_t>& region = out.of;
    region.assign(n, -1);
    if (n < kMinRegion) return out;
    std::vector<std::pair<uint64_t, uint32_t>> sides;
    sides.reserve(3 * size_t(n));
    for (uint32_t t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) sides.emplace_back(directed(tris[3 * size_t(t) + k], tris[3 * size_t(t) + (k + 1) % 3]), t);
    std::sort(sides.begin(), sides.end());
    // The one triangle on the directed side u-v, or -1 (none, or several).
    const auto owner = [&](uint32_t u, uint32_t v) -> int64_t {
        const uint64_t key = directed(u, v);
        const auto it = std::lower_bound(sides.begin(), sides.end(), std::make_pair(key, uint32_t(0)));
        if (it == sides.end() || it->first != key || (it + 1 != sides.end() && (it + 1)->first == key)) return -1;
        return it->second;
    };
    const auto corner = [&](uint32_t t, int k) { return tris[3 * size_t(t) + (k % 3)]; };
    const auto at = [&](uint32_t v) { return pairwise::pointAt(points, v); };
    std::vector<char> flatArea(n), taken(n, 0);
    for (uint32_t t = 0; t < n; ++t) flatArea[t] = CGAL::collinear(at(corner(t, 0)), at(corner(t, 1)), at(corner(t, 2)));
    // Needles: triangles thinner than 64 float steps at their largest coordinate (three crossing
    // points of a dense curve nearly in a row, which the rounding folds). Where a corner breaks the
    // rule its needles go first, and its other triangles only if it still breaks it in the next
    // round: a cap's long fan triangles cut by a dense curve would otherwise go with every folded
    // needle at their ends, leaving the cap in hundreds of regions and the long triangles between
    // them to be paired with everything near.
    std::vector<char> needle(n, 0);
    for (uint32_t t = 0; t < n; ++t) {
        double p[3][3], largest = 0, longest = 0;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                p[k][a] = points[3 * size_t(corner(t, k)) + a];
                largest = std::max(largest, std::fabs(p[k][a]));
            }
        double u[3][3];
        for (int k = 0; k < 3; ++k) {
            for (int a = 0; a < 3; ++a) u[k][a] = p[(k + 1) % 3][a] - p[k][a];
            longest = std::max(longest, std::sqrt(u[k][0] * u[k][0] + u[k][1] * u[k][1] + u[k][2] * u[k][2]));
        }
        const double c[3] = {u[0][1] * u[1][2] - u[0][2] * u[1][1], u[0][2] * u[1][0] - u[0][0] * u[1][2],
                             u[0][0] * u[1][1] - u[0][1] * u[1][0]};
        needle[t] = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < 64 * largest * 0x1p-24 * longest;
    }
    std::vector<int64_t> mark(n, -1);
    std::vector<uint32_t> members;
    std::vector<std::pair<uint32_t, uint32_t>> fans;  // (corner, member triangle)
    int32_t next = 0;
    for (uint32_t seed = 0; seed < n; ++seed) {
        if (taken[seed] || flatArea[seed]) continue;
        const uint32_t s[3] = {corner(seed, 0), corner(seed, 1), corner(seed, 2)};
        const pairwise::P s0 = at(s[0]), s1 = at(s[1]), s2 = at(s[2]);
        // A plane of one coordinate is told by that coordinate; others by orientation.
        int axis = -1;
        for (int k = 0; k < 3 && axis < 0; ++k)
            if (s0[k] == s1[k] && s1[k] == s2[k]) axis = k;
        int drop = axis;
        if (drop < 0) {
            const double ux = s1.x() - s0.x(), uy = s1.y() - s0.y(), uz = s1.z() - s0.z();
            const double vx = s2.x() - s0.x(), vy = s2.y() - s0.y(), vz = s2.z() - s0.z();
            const double nrm[3] = {std::fabs(uy * vz - uz * vy), std::fabs(uz * vx - ux * vz), std::fabs(ux * vy - uy * vx)};
            drop = nrm[0] >= nrm[1] && nrm[0] >= nrm[2] ? 0 : nrm[1] >= nrm[2] ? 1 : 2;
        }
        // The plane seen along the dropped axis: one to one where the seed keeps an area there.
        const auto flatAt = [&](uint32_t v) {
            const float* p = points + 3 * size_t(v);
            return P2(p[(drop + 1) % 3], p[(drop + 2) % 3]);
        };
        const CGAL::Orientation facing = CGAL::orientation(flatAt(s[0]), flatAt(s[1]), flatAt(s[2]));
        if (facing == CGAL::COLLINEAR) continue;
        const auto inPlane = [&](uint32_t v) {
            return axis >= 0 ? points[3 * size_t(v) + axis] == s0[axis] : pairwise::orientation(s0, s1, s2, at(v)) == CGAL::COPLANAR;
        };
        // The triangles of the plane joined to the seed.
        members.assign(1, seed);
        taken[seed] = 1;
        for (size_t i = 0; i < members.size(); ++i) {
            const uint32_t t = members[i];
            for (int k = 0; k < 3; ++k) {
                if (owner(corner(t, k), corner(t, k + 1)) < 0) continue;
                const int64_t o = owner(corner(t, k + 1), corner(t, k));
                if (o < 0 || taken[o] || flatArea[o]) continue;
                uint32_t far = 0;
                for (int j = 0; j < 3; ++j)
                    if (corner(uint32_t(o), j) != corner(t, k) && corner(uint32_t(o), j) != corner(t, k + 1)) far = corner(uint32_t(o), j);
                if (!inPlane(far)) continue;
                taken[o] = 1;
                members.push_back(uint32_t(o));
            }
        }
        if (members.size() < kMinRegion) continue;
        // A triangle turned over (the rounding folds thin ones) goes; so do those round a corner
        // that breaks the rule or on a rim side that meets another, a few rounds; the pieces left
        // joined side by side are regions of their own.
        std::vector<uint32_t> kept;
        for (uint32_t t : members)
            if (CGAL::orientation(flatAt(corner(t, 0)), flatAt(corner(t, 1)), flatAt(corner(t, 2))) == facing) kept.push_back(t);
        for (int round = 0; round < 12 && kept.size() >= kMinRegion; ++round) {
            const int64_t id = int64_t(seed) * 16 + round;
            for (uint32_t t : kept) mark[t] = id;
            const auto inRegion = [&](int64_t t) { return t >= 0 && mark[t] == id; };
            std::vector<uint32_t> dropped;
            const auto drop = [&](uint32_t t) {
                if (inRegion(t)) dropped.push_back(t);
            };
            // Each corner's triangles, walked round it: one run, going round once (inner corner) or
            // less than once from its first side (rim corner). The triangle after (v, a, b) round v
            // is the one on the side v-b; a wedge holds direction d past its first side when d lies
            // strictly left of v-a and b not right of v-d (seen as the region faces).
            fans.clear();
            for (uint32_t t : kept)
                for (int k = 0; k < 3; ++k) fans.emplace_back(corner(t, k), t);
            std::sort(fans.begin(), fans.end());
            const auto turn = [&](uint32_t v, uint32_t a, uint32_t b) {
                return int(CGAL::orientation(flatAt(v), flatAt(a), flatAt(b))) * int(facing);
            };
            const auto wedge = [&](uint32_t t, uint32_t v, uint32_t& a, uint32_t& b) {
                const int k = corner(t, 0) == v ? 0 : corner(t, 1) == v ? 1 : 2;
                a = corner(t, k + 1);
                b = corner(t, k + 2);
            };
            for (size_t first = 0; first < fans.size();) {
                size_t last = first;
                while (last < fans.size() && fans[last].first == fans[first].first) ++last;
                const uint32_t v = fans[first].first;
                int64_t start = -1;
                size_t starts = 0;
                for (size_t i = first; i < last; ++i) {
                    uint32_t a, b;
                    wedge(fans[i].second, v, a, b);
                    if (!inRegion(owner(a, v))) ++starts, start = fans[i].second;
                }
                const bool inner = starts == 0;
                bool sound = starts <= 1;
                if (sound) {
                    if (inner) start = fans[first].second;
                    uint32_t d, unused;
                    wedge(uint32_t(start), v, d, unused);
                    size_t walked = 0, holding = 0;
                    for (int64_t t = start; inRegion(t) && walked <= last - first;) {
                        uint32_t a, b;
                        wedge(uint32_t(t), v, a, b);
                        ++walked;
                        if (turn(v, a, d) > 0 && turn(v, d, b) >= 0) ++holding;
                        t = owner(v, b);
                        if (t == start) break;
                    }
                    sound = walked == last - first && holding == (inner ? 1u : 0u);
                }
                if (!sound) {
                    bool needles = false;
                    for (size_t i = first; i < last; ++i)
                        if (needle[fans[i].second]) drop(fans[i].second), needles = true;
                    if (!needles)
                        for (size_t i = first; i < last; ++i) drop(fans[i].second);
                }
                first = last;
            }
            // The rim: sides whose other triangle is not in the region; no two meet but at a corner
            // they share, and two from one corner do not run along each other.
            using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 2, uint32_t>;
            std::vector<std::array<uint32_t, 3>> rim;  // corners and triangle
            std::vector<Box> boxes;
            for (uint32_t t : kept)
                for (int k = 0; k < 3; ++k)
                    if (!inRegion(owner(corner(t, k + 1), corner(t, k)))) {
                        const P2 p = flatAt(corner(t, k)), q = flatAt(corner(t, k + 1));
                        boxes.emplace_back(p.bbox() + q.bbox(), uint32_t(rim.size()));
                        rim.push_back({corner(t, k), corner(t, k + 1), t});
                    }
            CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const Box& x, const Box& y) {
                const auto &e = rim[x.info()], &f = rim[y.info()];
                const bool sharesFirst = e[0] == f[0] || e[0] == f[1], sharesSecond = e[1] == f[0] || e[1] == f[1];
                bool meet;
                if (sharesFirst && sharesSecond) {
                    meet = true;
                } else if (!sharesFirst && !sharesSecond) {
                    meet = CGAL::do_intersect(E::Segment_2(flatAt(e[0]), flatAt(e[1])), E::Segment_2(flatAt(f[0]), flatAt(f[1])));
                } else {
                    const uint32_t w = sharesFirst ? e[0] : e[1], x0 = sharesFirst ? e[1] : e[0], y0 = f[0] == w ? f[1] : f[0];
                    meet = CGAL::collinear(flatAt(w), flatAt(x0), flatAt(y0)) && CGAL::angle(flatAt(x0), flatAt(w), flatAt(y0)) == CGAL::ACUTE;
                }
                if (meet) drop(e[2]), drop(f[2]);
            });
            if (dropped.empty()) {
                // Sound: each piece joined side by side is a region.
                for (uint32_t t : kept) {
                    if (region[t] >= 0) continue;
                    std::vector<uint32_t> piece{t};
                    region[t] = next;
                    for (size_t i = 0; i < piece.size(); ++i)
                        for (int k = 0; k < 3; ++k) {
                            const int64_t o = owner(corner(piece[i], k + 1), corner(piece[i], k));
                            if (inRegion(o) && region[o] < 0) region[o] = next, piece.push_back(uint32_t(o));
                        }
                    if (piece.size() < kMinRegion) {
                        for (uint32_t u : piece) region[u] = -1;
                        continue;
                    }
                    out.planes.push_back({s0, s1, s2});
                    out.axes.push_back(axis);
                    for (uint32_t u : piece)
                        for (int k = 0; k < 3; ++k) {
                            const uint32_t a = corner(u, k), b = corner(u, k + 1);
                            out.corners.emplace_back(next, a);
                            out.sides.emplace_back(next, a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a);
                        }
                    ++next;
                }
                break;
            }
            for (uint32_t t : dropped) mark[t] = -1;
            kept.erase(std::remove_if(kept.begin(), kept.end(), [&](uint32_t t) { return mark[t] != id; }), kept.end());
        }
    }
    std::sort(out.corners.begin(), out.corners.end());
    std::sort(out.sides.begin(), out.sides.end());
    return out;
}

// Calls test for every two triangles that may meet (see passing_pairs.h), but for two of one
// region: the triangles outside regions among themselves and against those in regions, and the
// regions against each other, split in halves so that no two triangles of one region are ever
// paired. A triangle shown clear of a region (see clearOf) is not paired with its triangles.
template <class Box, class Test>
void pairsAcrossRegions(const std::vector<Box>& boxes, const Regions& regions, const uint32_t* tris, const float* points,
                        Test test) {
    const std::vector<int32_t>& region = regions.of;
    const auto cornerAt = [&](uint32_t v, double* p) {
        for (int a = 0; a < 3; ++a) p[a] = points[3 * size_t(v) + a];
    };
    const auto shapesOf = [&](auto first, auto last) {
        std::vector<passing_pairs::Shape> shapes;
        shapes.reserve(size_t(last - first));
        for (auto it = first; it != last; ++it) {
            passing_pairs::Shape& s = shapes.emplace_back();
            for (int k = 0; k < 3; ++k) cornerAt(tris[3 * size_t(it->info()) + k], s.p[k]);
            s.box = CGAL::Bbox_3(it->min_coord(0), it->min_coord(1), it->min_coord(2), it->max_coord(0), it->max_coord(1),
                                 it->max_coord(2));
        }
        return shapes;
    };
    std::vector<Box> rest, held;
    for (const Box& b : boxes) (region[b.info()] < 0 ? rest : held).push_back(b);
    passing_pairs::within(shapesOf(rest.begin(), rest.end()), [&](uint32_t i, uint32_t j) { test(rest[i], rest[j]); });
    if (held.empty()) return;
    std::sort(held.begin(), held.end(), [&](const Box& x, const Box& y) { return region[x.info()] < region[y.info()]; });
    {
        // Each triangle outside the regions against the box of each region: one shown clear of a
        // region is paired with none of its triangles, whose boxes it may meet by the thousand (a
        // dense region's long thin triangles reach far across a rim's side walls). Region boxes
        // are numbered past the triangles.
        const uint32_t past = uint32_t(region.size());
        std::vector<std::pair<size_t, size_t>> runs;
        std::vector<Box> regionBoxes;
        for (size_t i = 0; i < held.size();) {
            size_t j = i;
            CGAL::Bbox_3 box;
            for (; j < held.size() && region[held[j].info()] == region[held[i].info()]; ++j) {
                const Box& b = held[j];
                box += CGAL::Bbox_3(b.min_coord(0), b.min_coord(1), b.min_coord(2), b.max_coord(0), b.max_coord(1), b.max_coord(2));
            }
            regionBoxes.emplace_back(box, past + uint32_t(runs.size()));
            runs.emplace_back(i, j);
            i = j;
        }
        std::vector<std::vector<Box>> near(runs.size());
        CGAL::box_intersection_d(rest.begin(), rest.end(), regionBoxes.begin(), regionBoxes.end(), [&](const Box& x, const Box& r) {
            const size_t k = r.info() - past;
            if (!regions.clearOf(tris + 3 * size_t(x.info()), region[held[runs[k].first].info()], points)) near[k].push_back(x);
        });
        for (size_t k = 0; k < runs.size(); ++k) {
            if (near[k].empty()) continue;
            const auto first = held.begin() + ptrdiff_t(runs[k].first);
            passing_pairs::across(shapesOf(first, held.begin() + ptrdiff_t(runs[k].second)), shapesOf(near[k].begin(), near[k].end()),
                                  [&](uint32_t i, uint32_t j) { test(near[k][j], first[i]); });
        }
    }
    // Regions in one plane (one cap cut into pieces by the triangles its rounding folded) are
    // sorted together. Two sound regions of one plane meet only where a rim side of one meets a
    // triangle of the other (where one overlaps or holds the other, the rim of the overlap runs
    // along such sides), so each region's triangles go against the others' rim sides only: all
    // their pairs would be the square of a fan's long thin triangles.
    const size_t regionCount = regions.planes.size();
    std::vector<int32_t> planeOf(regionCount, -1);
    for (size_t r = 0; r < regionCount; ++r) {
        if (planeOf[r] >= 0) continue;
        planeOf[r] = int32_t(r);
        for (size_t q = r + 1; q < regionCount; ++q)
            if (planeOf[q] < 0 && regions.sideOf(int32_t(r), regions.planes[q][0]) == 0 &&
                regions.sideOf(int32_t(r), regions.planes[q][1]) == 0 && regions.sideOf(int32_t(r), regions.planes[q][2]) == 0)
                planeOf[q] = int32_t(r);
    }
    const auto planeAt = [&](const Box& b) { return planeOf[size_t(region[b.info()])]; };
    std::stable_sort(held.begin(), held.end(), [&](const Box& x, const Box& y) { return planeAt(x) < planeAt(y); });
    // The regions of one plane: every triangle against the other regions' rim sides.
    const auto acrossOnePlane = [&](size_t lo, size_t hi) {
        // Each rim side as a shape (its second corner twice), with the place in held of its triangle.
        std::vector<passing_pairs::Shape> rims;
        std::vector<uint32_t> rimOf;
        for (size_t i = lo; i < hi; ++i) {
            const uint32_t t = held[i].info();
            const uint32_t* c = tris + 3 * size_t(t);
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = c[k], b = c[(k + 1) % 3];
                const auto key = std::make_pair(region[t], a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a);
                const auto [first, last] = std::equal_range(regions.sides.begin(), regions.sides.end(), key);
                if (last - first != 1) continue;
                passing_pairs::Shape& s = rims.emplace_back();
                cornerAt(a, s.p[0]);
                cornerAt(b, s.p[1]);
                cornerAt(b, s.p[2]);
                s.box = pairwise::pointAt(points, a).bbox() + pairwise::pointAt(points, b).bbox();
                rimOf.push_back(uint32_t(i));
            }
        }
        std::vector<std::pair<uint32_t, uint32_t>> met;  // into held, the lesser first
        passing_pairs::across(shapesOf(held.begin() + ptrdiff_t(lo), held.begin() + ptrdiff_t(hi)), rims, [&](uint32_t m, uint32_t side) {
            const uint32_t i = uint32_t(lo) + m, j = rimOf[side];
            if (region[held[i].info()] != region[held[j].info()]) met.emplace_back(std::min(i, j), std::max(i, j));
        });
        std::sort(met.begin(), met.end());
        met.erase(std::unique(met.begin(), met.end()), met.end());
        for (const auto& [i, j] : met) test(held[i], held[j]);
    };
    std::vector<std::pair<size_t, size_t>> spans{{0, held.size()}};
    while (!spans.empty()) {
        const auto [lo, hi] = spans.back();
        spans.pop_back();
        if (region[held[lo].info()] == region[held[hi - 1].info()]) continue;
        if (planeAt(held[lo]) == planeAt(held[hi - 1])) {
            acrossOnePlane(lo, hi);
            continue;
        }
        // Split at a plane's end near the middle.
        size_t mid = lo + (hi - lo) / 2;
        const int32_t r = planeAt(held[mid]);
        while (mid > lo && planeAt(held[mid - 1]) == r) --mid;
        if (mid == lo)
            while (mid < hi && planeAt(held[mid]) == r) ++mid;
        const auto left = held.begin() + ptrdiff_t(lo), right = held.begin() + ptrdiff_t(mid);
        passing_pairs::across(shapesOf(left, right), shapesOf(right, held.begin() + ptrdiff_t(hi)),
                              [&](uint32_t i, uint32_t j) { test(left[i], right[j]); });
        spans.emplace_back(lo, mid);
        spans.emplace_back(mid, hi);
    }
}

}  // namespace flat

// Every two triangles whose boxes meet (CGAL's box intersection) shown apart as the grid above
// shows them: exact whatever the triangles' sizes, where the grid's cells would crowd (triangles
// far larger than most, as a dense cap split by halving gives), at some cost. kUntold where a
// triangle has no area.
Pairwise boxedPairwise(const CorkTriMesh& m) {
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;
    std::vector<Box> boxes;
    boxes.reserve(m.n_triangles);
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        const pairwise::P a = pairwise::pointAt(m.vertices, c[0]), b = pairwise::pointAt(m.vertices, c[1]),
                          d = pairwise::pointAt(m.vertices, c[2]);
        if (CGAL::collinear(a, b, d)) return Pairwise::kUntold;
        boxes.emplace_back(a.bbox() + b.bbox() + d.bbox(), t);
    }
    size_t tried = 0;
    const flat::Regions regions = flat::embeddedRegions(m.triangles, m.n_triangles, m.vertices);
    const bool met = first_meeting::found(
        [&](auto visit) { flat::pairsAcrossRegions(boxes, regions, m.triangles, m.vertices, visit); },
        [&](const Box& x, const Box& y) {
            if ((++tried & 0xffff) == 0) platform::throwIfWorkCancelled();
            return !pairwise::apart(m.triangles + 3 * size_t(x.info()), m.triangles + 3 * size_t(y.info()), m.vertices);
        });
    return met ? Pairwise::kMet : Pairwise::kClear;
}

// The grid's pairwise check decides most operands; what it cannot tell goes to the box
// intersection. Only a surface shown clear is clear: the engine's sweep, which reads corners on its
// own grid, passed over crossings smaller than its step. A triangle of no area is never shown
// clear (its neighbours meet beyond what they share, and corners that close together fold the
// rounded answer): such an operand is made solid first, where those triangles are flipped away.
bool mayIntersectItself(const CorkTriMesh& m) {
    if (m.n_triangles == 0) return false;
    const Pairwise told = clearedPairwise(m);
    if (told != Pairwise::kUntold) return told == Pairwise::kMet;
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i)
        if (m.triangles[i] >= m.n_vertices) return true;
    for (size_t i = 0; i < 3 * size_t(m.n_vertices); ++i)
        if (!std::isfinite(m.vertices[i])) return true;
    return boxedPairwise(m) != Pairwise::kClear;
}

// Whether an answer the rounding left folded is shown crossing itself by CGAL's check (one whose
// shells touch along an edge or at a corner is judged with its own copies of the corners there).
// Such an answer is refused, never handed out.
bool roundedAnswerCrosses(const CorkTriMesh& m) {
    SM sm;
    return mayIntersectItself(m) && toSurface(m, sm) && PMP::does_self_intersect(sm);
}

std::atomic<size_t>& narrowedSearches() {
    static std::atomic<size_t> count{0};
    return count;
}

// Whether two triangles whose boxes meet, on corners welded where they lie together (shells
// that touch share them), meet beyond what they share (exact predicates); with pairs given,
// every such pair goes there, else the first ends the search. Triangles of no area cross nothing.
// With only given (sorted), just the pairs with one of those triangles are looked at.
// With apart given (a flag a triangle), the pairs of two flagged triangles are known apart and
// not looked at (only is then unused).
bool crossingPairs(const CorkTriMesh& m, std::vector<std::pair<uint32_t, uint32_t>>* pairs,
                   const std::vector<uint32_t>* only = nullptr, const std::vector<char>* apart = nullptr) {
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i)
        if (m.triangles[i] >= m.n_vertices) return false;
    const auto boxOf = [&](uint32_t t) {
        CGAL::Bbox_3 box;
        for (int k = 0; k < 3; ++k) box += pairwise::pointAt(m.vertices, m.triangles[3 * size_t(t) + k]).bbox();
        return box;
    };
    // Where most triangles are to be looked at, one search of all pairs skipping those known
    // apart costs less than a search of those triangles against all.
    const bool all = !only && (!apart || 4 * size_t(std::count(apart->begin(), apart->end(), 0)) > apart->size());
    const auto lookedAt = [&](uint32_t t) { return apart ? !(*apart)[t] : std::binary_search(only->begin(), only->end(), t); };
    // The triangles searched (as numbered in m): where some are looked at, only those whose boxes
    // meet the box around those can meet one, and only they are welded and boxed (the rounding
    // leaves most of a large answer as it was).
    std::vector<uint32_t> searched;
    if (all) {
        searched.resize(m.n_triangles);
        for (uint32_t t = 0; t < m.n_triangles; ++t) searched[t] = t;
    } else {
        CGAL::Bbox_3 around;
        bool any = false;
        for (uint32_t t = 0; t < m.n_triangles; ++t)
            if (lookedAt(t)) {
                around += boxOf(t);
                any = true;
            }
        if (!any) return false;
        for (uint32_t t = 0; t < m.n_triangles; ++t)
            if (CGAL::do_overlap(boxOf(t), around)) searched.push_back(t);
        if (searched.size() < m.n_triangles) ++narrowedSearches();
    }
    std::vector<float> soup, points;
    soup.reserve(9 * searched.size());
    for (uint32_t t : searched)
        for (int k = 0; k < 3; ++k) {
            const float* p = m.vertices + 3 * size_t(m.triangles[3 * size_t(t) + k]);
            soup.insert(soup.end(), p, p + 3);
        }
    // Welded, the i-th triangle searched is tris[3 i .. 3 i + 2].
    std::vector<uint32_t> tris;
    weldVerticesExact(soup, points, tris);
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;
    std::vector<Box> boxes;
    for (uint32_t i = 0; 3 * size_t(i) < tris.size(); ++i) {
        const uint32_t* c = tris.data() + 3 * size_t(i);
        const pairwise::P a = pairwise::pointAt(points.data(), c[0]), b = pairwise::pointAt(points.data(), c[1]),
                          d = pairwise::pointAt(points.data(), c[2]);
        if (CGAL::collinear(a, b, d)) continue;
        const CGAL::Bbox_3 box = a.bbox() + b.bbox() + d.bbox();
        boxes.emplace_back(box, i);
    }
    bool met = false;
    const size_t before = pairs ? pairs->size() : 0;
    const auto cornersAt = [&](uint32_t i, double (&p)[3][3]) {
        const uint32_t* c = tris.data() + 3 * size_t(i);
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) p[k][a] = points[3 * size_t(c[k]) + a];
    };
    const auto test = [&](const Box& x, const Box& y) {
        if ((met && !pairs) || x.info() == y.info()) return;
        // Pairs that an axis parts go without the exact test: thin triangles side by side in one
        // plane (a cap's pieces along a dense curve) meet many of each other's boxes.
        double p[3][3], q[3][3];
        cornersAt(x.info(), p);
        cornersAt(y.info(), q);
        if (!trianglesMayMeet(p, q)) return;
        if (pairwise::apart(tris.data() + 3 * size_t(x.info()), tris.data() + 3 * size_t(y.info()), points.data())) return;
        met = true;
        const uint32_t s = searched[x.info()], t = searched[y.info()];
        if (pairs) pairs->emplace_back(std::min(s, t), std::max(s, t));
    };
    if (all) {
        const flat::Regions regions = flat::embeddedRegions(tris.data(), uint32_t(tris.size() / 3), points.data());
        flat::pairsAcrossRegions(boxes, regions, tris.data(), points.data(), [&](const Box& x, const Box& y) {
            if (!apart || !(*apart)[searched[x.info()]] || !(*apart)[searched[y.info()]]) test(x, y);
        });
        return met;
    }
    // The few looked at go in the tree, every box asks it: a tree of all would cost more to build
    // than the search.
    std::vector<CGAL::Bbox_3> some;
    std::vector<uint32_t> someAt;
    for (uint32_t i = 0; i < boxes.size(); ++i)
        if (lookedAt(searched[boxes[i].info()])) {
            some.push_back(boxes[i].bbox());
            someAt.push_back(i);
        }
    // Each triangle asks only for the boxes it passes through (a long thin one of a fan lies across
    // the boxes of a whole stretch of a dense curve near its rim, which its box meets), grown by
    // a few float steps at the largest coordinate there: the test is in floating point, and a
    // pair whose triangles meet is never left out.
    const BoxTree tree(some);
    for (const Box& b : boxes) {
        if (met && !pairs) break;
        double p[3][3];
        cornersAt(b.info(), p);
        tree.eachNear(
            b.bbox(), [&](const CGAL::Bbox_3& box) { return passing_pairs::passesThrough(p, box); },
            [&](uint32_t j) { test(boxes[someAt[j]], b); });
    }
    // A pair of two of them is found from either side.
    if (pairs) {
        std::sort(pairs->begin() + ptrdiff_t(before), pairs->end());
        pairs->erase(std::unique(pairs->begin() + ptrdiff_t(before), pairs->end()), pairs->end());
    }
    return met;
}

// Mending an answer whose exact corners were rounded to floats. Where the exact answer has a
// triangle thinner than a float step (three crossing points of a dense curve nearly in a row), the
// rounding can turn it over onto its neighbour in nearly the same plane, or flatten it to no area.
// Turning the side the two share (the other diagonal of their four corners) undoes that without
// moving a corner: the volume changes by the sliver of their tetrahedron, no more than a float
// step over their area.
namespace mending {

using P = pairwise::P;
using P2 = pairwise::E::Point_2;

uint64_t sideKey(uint32_t a, uint32_t b) { return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a; }

struct Sides {
    // The triangles on each side; a side of more than two is never turned.
    std::unordered_map<uint64_t, std::array<uint32_t, 3>> of;
    // The triangles laid anew.
    std::vector<uint32_t> changed;
    void add(uint32_t a, uint32_t b, uint32_t t) {
        auto& s = of.try_emplace(sideKey(a, b), std::array<uint32_t, 3>{UINT32_MAX, UINT32_MAX, 0}).first->second;
        if (s[2] < 2) s[s[2]] = t;
        ++s[2];
    }
    void replace(uint32_t a, uint32_t b, uint32_t from, uint32_t to) {
        auto& s = of.at(sideKey(a, b));
        for (int k = 0; k < 2; ++k)
            if (s[k] == from) s[k] = to;
    }
};

std::array<double, 3> at(const CorkTriMesh& m, uint32_t v) {
    const float* p = m.vertices + 3 * size_t(v);
    return {p[0], p[1], p[2]};
}

std::array<double, 3> normal(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

double length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Turns the side of triangle t from its corner k to the next, where the two triangles on it lie in
// nearly one plane (within flat) and one is turned over or without area as seen along the larger's
// normal, while both new ones would face its way. True when it turned it.
bool turnSide(CorkTriMesh& m, Sides& sides, uint32_t t, int k, double flat) {
    uint32_t* t1 = m.triangles + 3 * size_t(t);
    const uint32_t a = t1[k], b = t1[(k + 1) % 3], c = t1[(k + 2) % 3];
    const auto found = sides.of.find(sideKey(a, b));
    if (found == sides.of.end() || found->second[2] != 2) return false;
    const uint32_t u = found->second[0] == t ? found->second[1] : found->second[0];
    uint32_t* t2 = m.triangles + 3 * size_t(u);
    int j = 0;
    while (j < 3 && !(t2[j] == b && t2[(j + 1) % 3] == a)) ++j;
    if (j == 3) return false;  // the two face opposite ways
    const uint32_t d = t2[(j + 2) % 3];
    if (c == d || sides.of.count(sideKey(c, d))) return false;
    const auto pa = at(m, a), pb = at(m, b), pc = at(m, c), pd = at(m, d);
    const auto n1 = normal(pa, pb, pc), n2 = normal(pb, pa, pd);
    const double l1 = length(n1), l2 = length(n2);
    if (!(std::max(l1, l2) > 0)) return false;
    const double lift = n1[0] * (pd[0] - pa[0]) + n1[1] * (pd[1] - pa[1]) + n1[2] * (pd[2] - pa[2]);
    if (!(std::fabs(lift) <= flat * (l1 + l2))) return false;
    // Seen along the larger triangle's normal: its largest axis is dropped, the other two taken in
    // turn, so that a triangle facing that way turns counterclockwise.
    const auto& n = l1 >= l2 ? n1 : n2;
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) > std::fabs(n[axis])) axis = i;
    const int x = (axis + 1) % 3, y = (axis + 2) % 3;
    const CGAL::Orientation facing = n[axis] > 0 ? CGAL::LEFT_TURN : CGAL::RIGHT_TURN;
    auto turn = [&](const std::array<double, 3>& p, const std::array<double, 3>& q, const std::array<double, 3>& r) {
        return CGAL::orientation(P2(p[x], p[y]), P2(q[x], q[y]), P2(r[x], r[y]));
    };
    if (turn(pa, pb, pc) == facing && turn(pb, pa, pd) == facing) return false;
    if (turn(pa, pd, pc) != facing || turn(pd, pb, pc) != facing) return false;
    // (a, b, c) and (b, a, d) become (a, d, c) and (d, b, c).
    t1[0] = a, t1[1] = d, t1[2] = c;
    t2[0] = d, t2[1] = b, t2[2] = c;
    sides.changed.insert(sides.changed.end(), {t, u});
    sides.of.erase(found);
    sides.add(c, d, t);
    sides.add(c, d, u);
    sides.replace(a, d, u, t);
    sides.replace(b, c, t, u);
    return true;
}

// The triangles of no area, as exact predicates on the float corners tell.
void flatTriangles(const CorkTriMesh& m, std::vector<uint32_t>& out) {
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (CGAL::collinear(pairwise::pointAt(m.vertices, c[0]), pairwise::pointAt(m.vertices, c[1]),
                            pairwise::pointAt(m.vertices, c[2])))
            out.push_back(t);
    }
}

// Drops the triangles marked gone, and the corners no triangle uses then. flags, when given (one
// a triangle), go with their triangles.
void dropTriangles(CorkTriMesh& m, const std::vector<char>& gone, std::vector<char>* flags = nullptr) {
    uint32_t kept = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        if (!gone[t]) {
            std::copy(m.triangles + 3 * size_t(t), m.triangles + 3 * size_t(t) + 3, m.triangles + 3 * size_t(kept));
            if (flags) (*flags)[kept] = (*flags)[t];
            ++kept;
        }
    if (flags) flags->resize(kept);
    m.n_triangles = kept;
    const std::vector<float> was(m.vertices, m.vertices + 3 * size_t(m.n_vertices));
    std::vector<uint32_t> index(m.n_vertices, UINT32_MAX);
    uint32_t used = 0;
    for (size_t i = 0; i < 3 * size_t(kept); ++i) {
        uint32_t& c = m.triangles[i];
        if (index[c] == UINT32_MAX) {
            index[c] = used;
            std::copy(was.begin() + 3 * ptrdiff_t(c), was.begin() + 3 * ptrdiff_t(c) + 3, m.vertices + 3 * size_t(used++));
        }
        c = index[c];
    }
    m.n_vertices = used;
}

// Collapses sides of the suspect triangles no longer than flat, the first corner onto the second,
// where that keeps the surface a closed manifold (the corners' only common neighbours are the two
// triangles' far corners); corners a collapse moved or kept are left until the next round. The
// triangles of the side go, the corners left unused are dropped. True when one collapsed.
// asExact, when given, is cleared for the triangles a collapse changes.
bool collapseShortSides(CorkTriMesh& m, const std::vector<uint32_t>& suspects, double flat, std::vector<char>* asExact) {
    std::vector<std::vector<uint32_t>> around(m.n_vertices);
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k) around[m.triangles[3 * size_t(t) + k]].push_back(t);
    std::vector<char> touched(m.n_vertices, 0), gone(m.n_triangles, 0);
    auto neighbours = [&](uint32_t v) {
        std::vector<uint32_t> n;
        for (uint32_t t : around[v])
            if (!gone[t])
                for (int k = 0; k < 3; ++k)
                    if (m.triangles[3 * size_t(t) + k] != v) n.push_back(m.triangles[3 * size_t(t) + k]);
        std::sort(n.begin(), n.end());
        n.erase(std::unique(n.begin(), n.end()), n.end());
        return n;
    };
    bool collapsed = false;
    for (uint32_t t : suspects) {
        if (gone[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t u = m.triangles[3 * size_t(t) + k], v = m.triangles[3 * size_t(t) + (k + 1) % 3];
            if (touched[u] || touched[v]) continue;
            const auto pu = at(m, u), pv = at(m, v);
            const double d[3] = {pu[0] - pv[0], pu[1] - pv[1], pu[2] - pv[2]};
            if (!(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= flat)) continue;
            std::vector<uint32_t> onSide;
            for (uint32_t s : around[u])
                if (!gone[s] && std::count(m.triangles + 3 * size_t(s), m.triangles + 3 * size_t(s) + 3, v)) onSide.push_back(s);
            if (onSide.size() != 2) continue;
            const std::vector<uint32_t> nu = neighbours(u), nv = neighbours(v);
            std::vector<uint32_t> common;
            std::set_intersection(nu.begin(), nu.end(), nv.begin(), nv.end(), std::back_inserter(common));
            if (common.size() != 2) continue;
            for (uint32_t s : around[u]) {
                if (gone[s]) continue;
                if (s == onSide[0] || s == onSide[1]) {
                    gone[s] = 1;
                    continue;
                }
                std::replace(m.triangles + 3 * size_t(s), m.triangles + 3 * size_t(s) + 3, u, v);
                if (asExact) (*asExact)[s] = 0;
                around[v].push_back(s);
            }
            for (uint32_t w : nu) touched[w] = 1;
            touched[u] = touched[v] = 1;
            collapsed = true;
            break;
        }
    }
    if (!collapsed) return false;
    dropTriangles(m, gone, asExact);
    return true;
}

// Each corner in zeroed (moved onto a position by zeroing its tiny coordinates) made one with the
// corner already at that position, if any; the triangles that then repeat a corner go. Corners at
// one position that neither moved stay apart (copies kept where shells touch).
void weldZeroedCorners(CorkTriMesh& m, const std::vector<char>& zeroed, std::vector<char>* asExact) {
    std::map<std::array<float, 3>, uint32_t> first;
    std::vector<uint32_t> to(m.n_vertices);
    for (uint32_t v = 0; v < m.n_vertices; ++v) {
        const float* p = m.vertices + 3 * size_t(v);
        const uint32_t w = first.emplace(std::array<float, 3>{p[0], p[1], p[2]}, v).first->second;
        to[v] = zeroed[v] || zeroed[w] ? w : v;
    }
    std::vector<char> gone(m.n_triangles, 0);
    bool merged = false;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        uint32_t* c = m.triangles + 3 * size_t(t);
        for (int k = 0; k < 3; ++k) {
            if (to[c[k]] == c[k]) continue;
            c[k] = to[c[k]];
            merged = true;
            if (asExact) (*asExact)[t] = 0;
        }
        gone[t] = c[0] == c[1] || c[1] == c[2] || c[0] == c[2];
    }
    if (merged) dropTriangles(m, gone, asExact);
}

// Parts of the surface that enclose no volume at float precision go: two triangles on the same
// three corners facing opposite ways (a wall of no thickness), and whole shells whose mean
// thickness (twice their volume over their area) is within thin, which the rounding may have
// folded (a sliver where faces lay nearly flush), or within four times that and turned inside
// out (collapsing the rounding's short sides moves corners by up to a few float steps more).
// True when some went (or, without drop, would go: nothing changes then). flags, when given (one a
// triangle), go with their triangles.
// perUnit, when not zero, makes a shell's thin perUnit times its own largest coordinate instead
// (a float step there is what the rounding moved its corners by, however far the rest of the
// answer reaches), and keeps every closed shell all of whose triangles are flagged and that
// encloses some volume: as exact, or looked at and found in no crossing, such a shell is no fold,
// however thin.
bool dropThinParts(CorkTriMesh& m, double thin, bool drop, std::vector<char>* flags = nullptr, double perUnit = 0) {
    const uint32_t n = m.n_triangles;
    std::vector<char> gone(n, 0);
    bool dropped = false;
    {
        std::vector<std::pair<std::array<uint32_t, 3>, uint32_t>> keys(n);
        for (uint32_t t = 0; t < n; ++t) {
            std::array<uint32_t, 3> k{m.triangles[3 * size_t(t)], m.triangles[3 * size_t(t) + 1], m.triangles[3 * size_t(t) + 2]};
            std::sort(k.begin(), k.end());
            keys[t] = {k, t};
        }
        sortByCorner(keys, m.n_vertices, [](const auto& key) { return key.first[0]; }, std::less<>());
        const auto even = [&](uint32_t t, const std::array<uint32_t, 3>& k) {
            const uint32_t* c = m.triangles + 3 * size_t(t);
            return (c[0] == k[0] && c[1] == k[1]) || (c[1] == k[0] && c[2] == k[1]) || (c[2] == k[0] && c[0] == k[1]);
        };
        std::vector<uint32_t> up, down;
        for (size_t i = 0; i < keys.size();) {
            size_t j = i + 1;
            while (j < keys.size() && keys[j].first == keys[i].first) ++j;
            if (j - i >= 2) {
                // Pairs of opposite facing cancel; what is left over of one way stays.
                up.clear();
                down.clear();
                for (size_t q = i; q < j; ++q) (even(keys[q].second, keys[i].first) ? up : down).push_back(keys[q].second);
                for (size_t q = 0; q < std::min(up.size(), down.size()); ++q) gone[up[q]] = gone[down[q]] = dropped = 1;
            }
            i = j;
        }
    }
    // Shells: triangles joined over sides of exactly two of them.
    std::vector<uint32_t> shellOf;
    const uint32_t count = shellsOf(
        m,
        [](uint32_t, uint32_t, std::vector<uint32_t>& around) {
            around.clear();
            return true;
        },
        shellOf, &gone);
    // Volume about the shell's first corner, so that far from the origin it keeps its digits.
    std::vector<std::array<double, 5>> shells(count);  // origin x, y, z, volume, area
    std::vector<char> fresh(count, 1);
    std::vector<double> reach(count, 0);      // largest coordinate
    std::vector<char> unflagged(count, 0);    // holds a triangle not flagged
    for (uint32_t t = 0; t < n; ++t) {
        if (gone[t]) continue;
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (perUnit > 0) {
            for (int k = 0; k < 9; ++k)
                reach[shellOf[t]] = std::max(reach[shellOf[t]], double(std::fabs(m.vertices[3 * size_t(c[k / 3]) + k % 3])));
            if (!flags || !(*flags)[t]) unflagged[shellOf[t]] = 1;
        }
        auto& s = shells[shellOf[t]];
        if (fresh[shellOf[t]]) {
            const auto o = mending::at(m, c[0]);
            s = {o[0], o[1], o[2], 0, 0};
            fresh[shellOf[t]] = 0;
        }
        std::array<double, 3> p[3];
        for (int k = 0; k < 3; ++k) {
            const auto q = mending::at(m, c[k]);
            p[k] = {q[0] - s[0], q[1] - s[1], q[2] - s[2]};
        }
        const auto cross = mending::normal(std::array<double, 3>{0, 0, 0}, p[1], p[2]);
        s[3] += (p[0][0] * cross[0] + p[0][1] * cross[1] + p[0][2] * cross[2]) / 6;
        s[4] += mending::length(mending::normal(p[0], p[1], p[2])) / 2;
    }
    const auto isThin = [&](uint32_t shell) {
        const auto& s = shells[shell];
        const double within = perUnit > 0 ? perUnit * reach[shell] : thin;
        return 2 * std::fabs(s[3]) <= (s[3] < 0 ? 4 : 1) * within * s[4];
    };
    // Thin shells the flags keep, where each of their sides is one of exactly two triangles (a
    // closed surface of its own, not a fin of a wall where more meet).
    std::vector<char> kept(count, 0);
    if (perUnit > 0) {
        bool any = false;
        for (uint32_t shell = 0; shell < count; ++shell) {
            kept[shell] = !fresh[shell] && !unflagged[shell] && shells[shell][3] > 0 && isThin(shell);
            any = any || kept[shell];
        }
        if (any) {
            std::vector<uint64_t> keys;
            for (uint32_t t = 0; t < n; ++t)
                if (!gone[t] && kept[shellOf[t]])
                    for (int k = 0; k < 3; ++k) keys.push_back(mending::sideKey(m.triangles[3 * size_t(t) + k], m.triangles[3 * size_t(t) + (k + 1) % 3]));
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            std::vector<uint32_t> held(keys.size(), 0);
            for (uint32_t t = 0; t < n; ++t) {
                if (gone[t]) continue;
                for (int k = 0; k < 3; ++k) {
                    const uint64_t key = mending::sideKey(m.triangles[3 * size_t(t) + k], m.triangles[3 * size_t(t) + (k + 1) % 3]);
                    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
                    if (at != keys.end() && *at == key) ++held[size_t(at - keys.begin())];
                }
            }
            for (uint32_t t = 0; t < n; ++t)
                if (!gone[t] && kept[shellOf[t]])
                    for (int k = 0; k < 3; ++k) {
                        const uint64_t key = mending::sideKey(m.triangles[3 * size_t(t) + k], m.triangles[3 * size_t(t) + (k + 1) % 3]);
                        if (held[size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin())] != 2) kept[shellOf[t]] = 0;
                    }
        }
    }
    for (uint32_t t = 0; t < n; ++t)
        if (!gone[t] && !kept[shellOf[t]] && isThin(shellOf[t])) gone[t] = dropped = 1;
    if (dropped && drop) dropTriangles(m, gone, flags);
    return dropped;
}

// Whether corners a, b, c lie within flat of a line: the triangle's height over its longest side.
bool needle(const CorkTriMesh& m, uint32_t a, uint32_t b, uint32_t c, double flat) {
    const auto p = at(m, a), q = at(m, b), r = at(m, c);
    const double longest = std::max({length({q[0] - p[0], q[1] - p[1], q[2] - p[2]}), length({r[0] - q[0], r[1] - q[1], r[2] - q[2]}),
                                     length({p[0] - r[0], p[1] - r[1], p[2] - r[2]})});
    return length(normal(p, q, r)) <= flat * longest;
}
bool needle(const CorkTriMesh& m, uint32_t t, double flat) {
    const uint32_t* c = m.triangles + 3 * size_t(t);
    return needle(m, c[0], c[1], c[2], flat);
}

// The patch's triangles laid anew from its rim, where they form a disk (every corner on the rim,
// which goes round once): the rim seen along normal n is cut into ears, each facing that way,
// none holding a rim corner, ears that are no needle first (one of a rim's corners nearly in a row
// would fold again). Nothing moves, and a flat region keeps its area. True when it laid them.
bool layDisk(CorkTriMesh& m, Sides& sides, const std::vector<uint32_t>& patch, const std::array<double, 3>& n, double flat) {
    auto other = [&](uint32_t a, uint32_t b, uint32_t s) -> int64_t {
        const auto f = sides.of.find(sideKey(a, b));
        if (f == sides.of.end() || f->second[2] != 2) return -1;
        return f->second[0] == s ? f->second[1] : f->second[0];
    };
    // The rim: sides whose other triangle is outside; every side of the patch of one or two.
    std::map<uint32_t, uint32_t> next;
    std::vector<uint32_t> corners;
    std::vector<uint64_t> inner;  // sides within the patch, which may be laid again
    for (uint32_t s : patch)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m.triangles[3 * size_t(s) + k], b = m.triangles[3 * size_t(s) + (k + 1) % 3];
            const auto f = sides.of.find(sideKey(a, b));
            if (f == sides.of.end() || f->second[2] > 2) return false;
            corners.push_back(a);
            const int64_t u = other(a, b, s);
            if (u >= 0 && std::find(patch.begin(), patch.end(), uint32_t(u)) != patch.end()) {
                inner.push_back(sideKey(a, b));
                continue;
            }
            if (!next.emplace(a, b).second) return false;
        }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    if (next.size() != corners.size() || corners.size() != patch.size() + 2) return false;
    std::vector<uint32_t> rim{next.begin()->first};
    while (rim.size() < next.size()) rim.push_back(next.at(rim.back()));
    if (next.at(rim.back()) != rim.front()) return false;
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) > std::fabs(n[axis])) axis = i;
    const int x = (axis + 1) % 3, y = (axis + 2) % 3;
    const CGAL::Orientation facing = n[axis] > 0 ? CGAL::LEFT_TURN : CGAL::RIGHT_TURN;
    auto flatAt = [&](uint32_t v) {
        const float* p = m.vertices + 3 * size_t(v);
        return P2(p[x], p[y]);
    };
    std::vector<std::array<uint32_t, 3>> laid;
    std::vector<uint32_t> left = rim;
    bool anyEar = false;
    while (left.size() > 3) {
        bool cut = false, thin = false;
        for (size_t i = 0; i < left.size() && !cut; ++i) {
            const uint32_t a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
            const P2 pa = flatAt(a), pb = flatAt(b), pc = flatAt(c);
            if (CGAL::orientation(pa, pb, pc) != facing) continue;
            if (sides.of.count(sideKey(a, c)) && std::find(inner.begin(), inner.end(), sideKey(a, c)) == inner.end()) continue;
            bool empty = true;
            for (uint32_t v : left)
                if (v != a && v != b && v != c && CGAL::orientation(pa, pb, flatAt(v)) != -facing &&
                    CGAL::orientation(pb, pc, flatAt(v)) != -facing && CGAL::orientation(pc, pa, flatAt(v)) != -facing)
                    empty = false;
            if (!empty) continue;
            if (!anyEar && needle(m, a, b, c, flat)) {
                thin = true;
                continue;
            }
            laid.push_back({a, b, c});
            left.erase(left.begin() + ptrdiff_t(i));
            cut = true;
        }
        if (!cut && thin && !anyEar) {
            anyEar = true;  // only needles are left to cut: any ear then
            continue;
        }
        if (!cut) return false;
        anyEar = false;
    }
    if (CGAL::orientation(flatAt(left[0]), flatAt(left[1]), flatAt(left[2])) != facing) return false;
    laid.push_back({left[0], left[1], left[2]});
    // The patch's old inner sides go, the new ones come; rim sides keep their outer triangle.
    for (uint32_t s : patch)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m.triangles[3 * size_t(s) + k], b = m.triangles[3 * size_t(s) + (k + 1) % 3];
            auto f = sides.of.find(sideKey(a, b));
            if (f == sides.of.end()) continue;
            auto& e = f->second;
            if (e[0] == s) e[0] = e[1];
            e[1] = UINT32_MAX;
            if (--e[2] == 0) sides.of.erase(f);
        }
    for (size_t i = 0; i < patch.size(); ++i) {
        std::copy(laid[i].begin(), laid[i].end(), m.triangles + 3 * size_t(patch[i]));
        sides.changed.push_back(patch[i]);
        for (int k = 0; k < 3; ++k) sides.add(laid[i][k], laid[i][(k + 1) % 3], patch[i]);
    }
    return true;
}

// The triangles around suspect t that lie within flat of the plane of t and its near-flat
// neighbours, grown side by side for depth steps over sides of two triangles, are laid anew from
// their rim: where they form a disk (every corner on the rim, which goes round once), the rim seen
// along that plane's normal is cut into ears, each facing that way, none holding a rim corner.
// Nothing moves, and a flat region keeps its area. True when it laid them.
bool relayPatch(CorkTriMesh& m, Sides& sides, uint32_t t, int depth, double flat) {
    const uint32_t* seed = m.triangles + 3 * size_t(t);
    // The plane: of the largest triangle among t and its neighbours.
    std::array<double, 3> n{0, 0, 0}, origin = at(m, seed[0]);
    auto consider = [&](uint32_t s) {
        const uint32_t* c = m.triangles + 3 * size_t(s);
        const auto ns = normal(at(m, c[0]), at(m, c[1]), at(m, c[2]));
        if (length(ns) > length(n)) n = ns, origin = at(m, c[0]);
    };
    auto other = [&](uint32_t a, uint32_t b, uint32_t s) -> int64_t {
        const auto f = sides.of.find(sideKey(a, b));
        if (f == sides.of.end() || f->second[2] != 2) return -1;
        return f->second[0] == s ? f->second[1] : f->second[0];
    };
    consider(t);
    for (int k = 0; k < 3; ++k)
        if (const int64_t u = other(seed[k], seed[(k + 1) % 3], t); u >= 0) consider(uint32_t(u));
    const double ln = length(n);
    if (!(ln > 0)) return false;
    auto near = [&](uint32_t s) {
        for (int k = 0; k < 3; ++k) {
            const auto p = at(m, m.triangles[3 * size_t(s) + k]);
            const double lift = (n[0] * (p[0] - origin[0]) + n[1] * (p[1] - origin[1]) + n[2] * (p[2] - origin[2])) / ln;
            if (!(std::fabs(lift) <= flat)) return false;
        }
        return true;
    };
    if (!near(t)) return false;
    std::vector<uint32_t> patch{t};
    for (int step = 0, first = 0; step < depth; ++step) {
        const int last = int(patch.size());
        for (int i = first; i < last; ++i)
            for (int k = 0; k < 3; ++k) {
                const uint32_t* c = m.triangles + 3 * size_t(patch[i]);
                const int64_t u = other(c[k], c[(k + 1) % 3], patch[i]);
                if (u >= 0 && std::find(patch.begin(), patch.end(), uint32_t(u)) == patch.end() && near(uint32_t(u)))
                    patch.push_back(uint32_t(u));
            }
        first = last;
    }
    if (patch.size() < 2 || patch.size() > 64) return false;
    return layDisk(m, sides, patch, n, flat);
}

// Needles joined side by side with t (triangles whose corners lie within flat of a line: crossing
// points of a curve that runs a float step or less along a side of the exact answer, fanned from
// one corner) have no plane of their own, and turning sides among them only trades one needle for
// another. Where every corner of theirs lies within flat of the plane of a triangle across their
// rim that is none, they are laid anew with it from the rim (its corner facing their strip taking
// their place). tried marks needles already looked at this round.
bool relayNeedles(CorkTriMesh& m, Sides& sides, uint32_t t, double flat, std::vector<char>& tried) {
    if (tried[t] || !needle(m, t, flat)) return false;
    const auto other = [&](uint32_t a, uint32_t b, uint32_t s) -> int64_t {
        const auto f = sides.of.find(sideKey(a, b));
        if (f == sides.of.end() || f->second[2] != 2) return -1;
        return f->second[0] == s ? f->second[1] : f->second[0];
    };
    // The needles (at most as many as a patch is laid from), then the triangles across their rim.
    constexpr size_t kMost = 64;
    std::vector<uint32_t> strip{t}, beside;
    tried[t] = 1;
    for (size_t i = 0; i < strip.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const uint32_t* c = m.triangles + 3 * size_t(strip[i]);
            const int64_t u = other(c[k], c[(k + 1) % 3], strip[i]);
            if (u < 0 || std::find(strip.begin(), strip.end(), uint32_t(u)) != strip.end()) continue;
            if (!needle(m, uint32_t(u), flat)) {
                beside.push_back(uint32_t(u));
                continue;
            }
            if (strip.size() >= kMost) return false;
            tried[u] = 1;
            strip.push_back(uint32_t(u));
        }
    std::vector<uint32_t> corners;
    for (uint32_t s : strip) corners.insert(corners.end(), m.triangles + 3 * size_t(s), m.triangles + 3 * size_t(s) + 3);
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    // The largest first: its plane is the best told.
    std::sort(beside.begin(), beside.end());
    beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
    const auto area = [&](uint32_t s) {
        const uint32_t* c = m.triangles + 3 * size_t(s);
        return length(normal(at(m, c[0]), at(m, c[1]), at(m, c[2])));
    };
    std::stable_sort(beside.begin(), beside.end(), [&](uint32_t a, uint32_t b) { return area(a) > area(b); });
    for (uint32_t b : beside) {
        const uint32_t* c = m.triangles + 3 * size_t(b);
        const auto n = normal(at(m, c[0]), at(m, c[1]), at(m, c[2])), origin = at(m, c[0]);
        const double ln = length(n);
        const bool near = std::all_of(corners.begin(), corners.end(), [&](uint32_t v) {
            const auto p = at(m, v);
            return std::fabs(n[0] * (p[0] - origin[0]) + n[1] * (p[1] - origin[1]) + n[2] * (p[2] - origin[2])) <= flat * ln;
        });
        if (!near) continue;
        std::vector<uint32_t> patch = strip;
        patch.push_back(b);
        if (layDisk(m, sides, patch, n, flat)) return true;
    }
    return false;
}

}  // namespace mending

constexpr uint32_t kNoTriangle = UINT32_MAX;

// The triangle across each side of each triangle (3 t + k, from corner k to k + 1) where exactly
// two triangles have that side and joins(its side key) holds, else kNoTriangle.
template <class Joins>
std::vector<uint32_t> trianglesAcross(const std::vector<std::array<uint32_t, 3>>& faces, uint32_t corners, Joins joins) {
    std::vector<uint32_t> across(3 * faces.size(), kNoTriangle);
    std::vector<std::pair<uint64_t, uint32_t>> sides;
    sides.reserve(3 * faces.size());
    for (size_t t = 0; t < faces.size(); ++t)
        for (int k = 0; k < 3; ++k) sides.emplace_back(mending::sideKey(faces[t][k], faces[t][(k + 1) % 3]), uint32_t(3 * t + k));
    sortByCorner(sides, corners, [](const auto& side) { return uint32_t(side.first >> 32); }, std::less<>());
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].first == sides[i].first) ++j;
        if (j - i == 2 && joins(sides[i].first)) {
            across[sides[i].second] = sides[i + 1].second / 3;
            across[sides[i + 1].second] = sides[i].second / 3;
        }
        i = j;
    }
    return across;
}

// The flat regions holding suspect triangles laid anew from their rims (defined with the relay of
// flat contacts, below). True when one was.
// foldedOnly: only regions holding a triangle turned over or of no area.
bool relayFoldedRegions(CorkTriMesh& m, const std::vector<uint32_t>& suspects, std::vector<char>* asExact, bool foldedOnly);

// Mends folds and triangles of no area left by rounding, a few rounds while each turns some
// side, and drops the parts that enclose no volume at float precision (an answer that is only a
// sliver is then empty); true when the surface then neither crosses itself nor holds a triangle
// of no area.
// keepThin: parts that enclose no volume make it false instead of going (an answer whose sides
// were classified on nudged positions, which may have taken a part of it for a sliver).
// asExact, when given (one a triangle), flags the triangles that are exactly as in an exact answer
// that does not cross itself (none of their corners was rounded): two of those cannot meet beyond
// what they share, so only pairs with another triangle are looked at (a dense cap's long thin
// triangles, untouched, would otherwise be tried against each other). The mending keeps it, and
// flags as well those it has looked at against all and found in no crossing (until they change).
// wider: short sides up to 16 times the reach of the first collapse go where turning sides does
// not undo a fold (always so with keepThin).
bool mendFolds(CorkTriMesh& m, bool keepThin = false, std::vector<char>* asExact = nullptr, bool wider = false) {
    if (m.n_triangles == 0) return true;
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i)
        if (m.triangles[i] >= m.n_vertices) return false;
    double largest = 0;
    for (size_t i = 0; i < 3 * size_t(m.n_vertices); ++i) largest = std::max(largest, double(std::fabs(m.vertices[i])));
    // Floats near zero are far finer than elsewhere in the answer, so the error of the arithmetic
    // that placed a corner on a flat side at zero (a few 1e-16) outlives the rounding there and
    // tilts the side's triangles: such coordinates are zero, as they would round elsewhere.
    // A corner of a triangle flagged as exact is one of the exact answer, placed by no arithmetic:
    // it stays where it is (a film a few 1e-6 above zero beside a solid far away).
    const float noise = float(largest * 0x1p-40);
    std::vector<char> zeroed(m.n_vertices, 0), exactCorner(m.n_vertices, 0);
    if (asExact)
        for (uint32_t t = 0; t < m.n_triangles; ++t)
            if ((*asExact)[t])
                for (int k = 0; k < 3; ++k) exactCorner[m.triangles[3 * size_t(t) + k]] = 1;
    bool anyZeroed = false;
    for (size_t i = 0; i < 3 * size_t(m.n_vertices); ++i)
        if (std::fabs(m.vertices[i]) < noise && !exactCorner[i / 3]) {
            if (m.vertices[i] != 0) zeroed[i / 3] = 1, anyZeroed = true;
            m.vertices[i] = 0;
        }
    if (asExact)
        for (uint32_t t = 0; t < m.n_triangles; ++t)
            for (int k = 0; k < 3; ++k)
                if (zeroed[m.triangles[3 * size_t(t) + k]]) (*asExact)[t] = 0;
    // Corners a few 1e-16 apart (a side at cos 90° beside one at zero) are zeroed onto one
    // position: they are one corner, else their triangles meet there beyond what they share. The
    // triangles that collapse go.
    if (anyZeroed) mending::weldZeroedCorners(m, zeroed, asExact);
    // A few float steps at the largest coordinate.
    const double flat = 4 * largest * 0x1p-24;
    // The engine's answer was classified on nudged positions on a grid over the whole answer: a
    // part of it a few times thinner than that may be a contact it misread, which the exact routes
    // decide. Elsewhere a part goes only where the rounding may have folded it: thin at its own
    // coordinates, and, where triangles are flagged, holding one neither exact nor looked at and
    // found clear (so with flags the thin parts are looked for once the crossings are known).
    const bool foldedOnly = !keepThin && asExact;
    const auto dropThin = [&] {
        return keepThin ? mending::dropThinParts(m, 4 * flat, false, asExact)
                        : mending::dropThinParts(m, 0, true, asExact, 4 * 0x1p-24);
    };
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::vector<uint32_t> suspects, changed;
    bool whole = true, relaid = false;
    // Flat regions the rounding turned triangles over in are laid anew before their pairs are
    // looked at: the region checks skip only sound regions, and a dense one folded pairs its
    // slivers. An answer the grid shows clear is left as it is.
    bool foldsLookedFor = false;
    const auto relayFolded = [&] {
        foldsLookedFor = true;
        std::vector<uint32_t> all(m.n_triangles);
        for (uint32_t t = 0; t < m.n_triangles; ++t) all[t] = t;
        relaid = relayFoldedRegions(m, all, asExact, true);
        return relaid;
    };
    if (asExact) relayFolded();
    // Turns that undo and redo one another leave as many crossing pairs round after round: once
    // four rounds found no fewer than the fewest, more rounds will not mend the engine's answer,
    // which the exact routes then answer.
    size_t fewest = SIZE_MAX;
    int stale = 0;
    for (int round = 0; round < 16; ++round) {
        platform::throwIfWorkCancelled();
        // Nothing dropped from the whole answer: the same look after a round that changes nothing
        // finds nothing either.
        bool noneThin = false;
        if (whole && !foldedOnly) {
            const bool dropped = dropThin();
            if (dropped && keepThin) return false;
            noneThin = !dropped;
        }
        if (m.n_triangles == 0) return true;
        suspects.clear();
        mending::flatTriangles(m, suspects);
        if (whole) {
            // Not the engine's sweep: it reads the corners on its own grid, where a crossing by
            // less than its step (a corner a rounding off a flat side) is none.
            pairs.clear();
            if (asExact) {
                if (std::find(asExact->begin(), asExact->end(), 0) != asExact->end()) crossingPairs(m, &pairs, nullptr, asExact);
                // A triangle just looked at against all and in no crossing pair meets none beyond
                // what it shares, as long as it stays as it is (a change clears its flag): the next
                // rounds, after a collapse renumbered the triangles, look only at the others again
                // instead of at every rounded triangle once a round.
                std::vector<char> crossed(m.n_triangles, 0);
                for (const auto& [s, t] : pairs) crossed[s] = crossed[t] = 1;
                for (uint32_t t = 0; t < m.n_triangles; ++t)
                    if (!crossed[t]) (*asExact)[t] = 1;
                if (foldedOnly) {
                    for (uint32_t t : suspects) (*asExact)[t] = 0;
                    if (dropThin()) {
                        if (m.n_triangles == 0) return true;
                        continue;  // the triangles are numbered anew
                    }
                }
            } else if (const Pairwise told = clearedPairwise(m, &pairs); told != Pairwise::kClear) {
                if (!foldsLookedFor && relayFolded()) continue;  // the triangles are numbered anew
                if (told == Pairwise::kUntold) {
                    pairs.clear();
                    crossingPairs(m, &pairs);
                }
            }
        } else {
            // Only triangles laid anew can meet anything anew; the other pairs stand.
            std::sort(changed.begin(), changed.end());
            changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
            const auto anew = [&](uint32_t t) { return std::binary_search(changed.begin(), changed.end(), t); };
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const auto& p) { return anew(p.first) || anew(p.second); }),
                        pairs.end());
            crossingPairs(m, &pairs, &changed);
        }
        // Collapses may have left a part thinner still, or turned it inside out.
        if (pairs.empty() && suspects.empty()) return noneThin || !(dropThin() && keepThin);
        if (pairs.size() + suspects.size() < fewest) fewest = pairs.size() + suspects.size(), stale = 0;
        else if (keepThin && ++stale >= 4) return false;
        for (const auto& [s, t] : pairs) suspects.insert(suspects.end(), {s, t});
        std::sort(suspects.begin(), suspects.end());
        suspects.erase(std::unique(suspects.begin(), suspects.end()), suspects.end());
        // Corners a rounding apart first (near-tangent contacts put crossing points nearly on top
        // of each other); where none is, sides are turned.
        if (mending::collapseShortSides(m, suspects, flat, asExact)) {
            whole = true;  // the triangles are numbered anew
            // A folded region whose rim the rounding ran through itself there may now be laid
            // anew, before the whole answer is searched again for its pairs (most of a dense fan's).
            if (asExact && !relaid) relayFolded();
            continue;
        }
        // A dense flat region folded in many places (long thin triangles fanned onto a dense rim,
        // laid on nudged positions) is laid anew from its rim at once: turning its sides one pair
        // at a time goes round in circles there.
        if (!relaid && relayFoldedRegions(m, suspects, asExact, false)) {
            relaid = true;
            whole = true;  // the triangles are numbered anew
            continue;
        }
        mending::Sides sides;
        sides.of.reserve(3 * size_t(m.n_triangles) / 2);
        for (uint32_t t = 0; t < m.n_triangles; ++t)
            for (int k = 0; k < 3; ++k) sides.add(m.triangles[3 * size_t(t) + k], m.triangles[3 * size_t(t) + (k + 1) % 3], t);
        // Needle strips first: turning their sides goes round in circles.
        bool turned = false;
        std::vector<char> tried(m.n_triangles, 0);
        for (uint32_t t : suspects) turned = mending::relayNeedles(m, sides, t, flat, tried) || turned;
        if (!turned)
            for (uint32_t t : suspects)
                for (int k = 0; k < 3; ++k) turned = mending::turnSide(m, sides, t, k, flat) || turned;
        // Where turning one side will not do (three or more crossing points nearly in a row),
        // the flat region around is laid anew.
        for (int depth = 1; depth <= 3 && !turned; ++depth)
            for (uint32_t t : suspects) turned = mending::relayPatch(m, sides, t, depth, flat) || turned;
        // Two crossing points of a curve nearly through a third surface (a triple point's
        // neighbourhood) can lie a few float steps apart, too far for the first collapse but a
        // fold no turn undoes (or that turns undo and redo round by round): in the engine's
        // answer the short side between them goes, moving a corner by that little. The exact
        // routes retry such an answer on the corners put together instead.
        if ((keepThin || wider) && (!turned || round >= 2)) {
            bool collapsed = false;
            for (double wider = 4 * flat; wider <= 16 * flat && !collapsed; wider *= 2)
                collapsed = mending::collapseShortSides(m, suspects, wider, asExact);
            if (collapsed) {
                whole = true;  // the triangles are numbered anew
                continue;
            }
        }
        if (!turned) return false;
        whole = false;
        changed.swap(sides.changed);
        if (asExact)
            for (uint32_t t : changed) (*asExact)[t] = 0;
    }
    return false;
}

using CutSides = SM::Property_map<SM::Edge_index, bool>;

std::array<K::Point_3, 3> cornersOf(const SM& sm, SM::Face_index f) {
    std::array<K::Point_3, 3> p;
    int k = 0;
    for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) p[k++] = sm.point(v);
    return p;
}

// The corners in their order as points, whichever way the face turns: one key for a triangle and
// its copy.
std::array<K::Point_3, 3> sortedCorners(std::array<K::Point_3, 3> p) {
    std::sort(p.begin(), p.end());
    return p;
}

// Where points lie towards a closed surface, for a few points: each tells by how often a segment
// from it to a point beyond the surface crosses the surface (exact predicates on every face whose
// box meets the segment's), with no search tree, whose building costs as much as a few hundred
// such points on a surface of the corefinement's size. A segment through a side or a corner is
// drawn again another way; beyond kFewPoints points, or where no way is clear, the search tree
// decides.
class SideOfSurface {
public:
    explicit SideOfSurface(const SM& sm) : sm_(sm) {
        faces_.reserve(sm.number_of_faces());
        for (SM::Face_index f : sm.faces()) {
            CGAL::Bbox_3 box;
            for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) box += CGAL::approx(sm.point(v)).bbox();
            faces_.push_back({box, f});
            whole_ += box;
        }
    }

    CGAL::Bounded_side operator()(const K::Point_3& q) {
        if (faces_.empty()) return CGAL::ON_UNBOUNDED_SIDE;
        if (asked_++ < kFewPoints) {
            // Nearly along x, turned off it by small angles unlike any of a model's.
            static constexpr double kTurns[][2] = {{0.0123457, 0.0271828}, {-0.0314159, 0.0141421}, {0.0173205, -0.0223607},
                                                   {-0.0264575, -0.0331662}};
            for (const auto& turn : kTurns) {
                const CGAL::Bounded_side at = alongSegment(q, turn[0], turn[1]);
                if (at != kUnclear) return at;
            }
        }
        if (!tree_) tree_ = std::make_unique<CGAL::Side_of_triangle_mesh<SM, K>>(sm_);
        return (*tree_)(q);
    }

private:
    static constexpr int kFewPoints = 64;
    static constexpr CGAL::Bounded_side kUnclear = CGAL::Bounded_side(2);
    struct Face {
        CGAL::Bbox_3 box;
        SM::Face_index face;
    };

    CGAL::Bounded_side alongSegment(const K::Point_3& q, double dy, double dz) const {
        const CGAL::Bbox_3 at = CGAL::approx(q).bbox();
        const double reach = whole_.xmax() - std::min(at.xmin(), whole_.xmin()) + 1;
        const double x = std::max(at.xmax(), whole_.xmax()) + 1;
        const K::Point_3 r(x, CGAL::to_double(CGAL::approx(q).y()) + dy * reach, CGAL::to_double(CGAL::approx(q).z()) + dz * reach);
        const CGAL::Bbox_3 along = at + CGAL::approx(r).bbox();
        bool inside = false;
        for (const Face& f : faces_) {
            if (!CGAL::do_overlap(f.box, along)) continue;
            const std::array<K::Point_3, 3> p = cornersOf(sm_, f.face);
            const CGAL::Orientation fromQ = CGAL::orientation(p[0], p[1], p[2], q), fromR = CGAL::orientation(p[0], p[1], p[2], r);
            if (fromQ == CGAL::COPLANAR) {
                if (CGAL::collinear(p[0], p[1], p[2])) return kUnclear;
                if (K::Triangle_3(p[0], p[1], p[2]).has_on(q)) return CGAL::ON_BOUNDARY;
                // Off the face, and the segment meets its plane only there, or lies in it.
                if (fromR == CGAL::COPLANAR) return kUnclear;
                continue;
            }
            if (fromR == CGAL::COPLANAR) return kUnclear;
            if (fromQ == fromR) continue;
            const CGAL::Orientation s0 = CGAL::orientation(q, r, p[0], p[1]), s1 = CGAL::orientation(q, r, p[1], p[2]),
                                    s2 = CGAL::orientation(q, r, p[2], p[0]);
            if (s0 == CGAL::COPLANAR || s1 == CGAL::COPLANAR || s2 == CGAL::COPLANAR) return kUnclear;
            if (s0 == s1 && s1 == s2) inside = !inside;
        }
        return inside ? CGAL::ON_BOUNDED_SIDE : CGAL::ON_UNBOUNDED_SIDE;
    }

    const SM& sm_;
    std::vector<Face> faces_;
    CGAL::Bbox_3 whole_;
    int asked_ = 0;
    std::unique_ptr<CGAL::Side_of_triangle_mesh<SM, K>> tree_;
};

// A surface corefined with another: its corners by number, its faces by corner numbers, and the
// sides along which the surfaces meet (sorted keys of their two corners, the lower first).
// near: the faces that went to the corefinement (only those can lie on the other surface).
struct Corefined {
    std::vector<K::Point_3> points;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<uint64_t> cut;
    std::vector<char> near;
};

// A triangle's corners, first the least: one key for a triangle however its corners are
// numbered, and another for it turned over.
using TriangleKey = std::array<K::Point_3, 3>;
TriangleKey keyOf(TriangleKey p) {
    std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
    return p;
}
// Hashed on the corners' approximations rounded to floats, which copies of one point built apart
// (their intervals a few doubles wide) share but where a float step falls within them: the rare
// face missed so is found on the other surface the longer way.
struct TriangleKeyHash {
    size_t operator()(const TriangleKey& key) const {
        size_t h = 0;
        for (const K::Point_3& p : key) {
            const auto& a = CGAL::approx(p);
            for (int d = 0; d < 3; ++d) h = h * 1000003u ^ std::hash<float>()(float((a[d].inf() + a[d].sup()) / 2) + 0.0f);
        }
        return h;
    }
};

// The faces of a corefined surface (every face wholly inside, outside or on the other surface),
// classified against the other surface whole, chosen and turned by the operation. Faces joined
// across sides not cut lie on one side of the other surface, so one point of a face tells for
// all of them (as the corefinement's output builder tells its patches), and only faces on the
// other surface are told one by one: where the other's corefined faces (otherCorefined) hold
// the same triangle.
void classifyInto(const Corefined& from, const SM& other, bool fromIsA, int op, const Corefined& otherCorefined,
                  std::vector<std::array<K::Point_3, 3>>& out) {
    const size_t n = from.faces.size();
    // The face across each side, none where the side is cut.
    const std::vector<uint32_t> across = trianglesAcross(from.faces, uint32_t(from.points.size()), [&](uint64_t side) {
        return !std::binary_search(from.cut.begin(), from.cut.end(), side);
    });
    SideOfSurface side(other);
    // The other's faces that may lie on this surface, by their corners: a face of this one that
    // is one of them lies on the other surface, told without a point's side.
    std::unordered_set<TriangleKey, TriangleKeyHash> otherFaces;
    if (std::find(from.near.begin(), from.near.end(), 1) != from.near.end())
        for (size_t g = 0; g < otherCorefined.faces.size(); ++g)
            if (otherCorefined.near[g]) {
                const auto& c = otherCorefined.faces[g];
                otherFaces.insert(keyOf({otherCorefined.points[c[0]], otherCorefined.points[c[1]], otherCorefined.points[c[2]]}));
            }
    std::set<TriangleKey> otherExactly;
    constexpr char kNotYet = 2;  // not a Bounded_side
    std::vector<char> where(n, kNotYet);
    std::vector<uint32_t> patch;
    for (uint32_t f = 0; f < n; ++f) {
        const std::array<uint32_t, 3>& c = from.faces[f];
        const TriangleKey p{from.points[c[0]], from.points[c[1]], from.points[c[2]]};
        const bool same = from.near[f] && otherFaces.count(keyOf(p)) > 0;
        const bool opposite = from.near[f] && otherFaces.count(keyOf({p[0], p[2], p[1]})) > 0;
        if (where[f] == kNotYet && (same || opposite)) where[f] = char(CGAL::ON_BOUNDARY);
        if (where[f] == kNotYet) {
            where[f] = char(side(CGAL::centroid(p[0], p[1], p[2])));
            if (where[f] != char(CGAL::ON_BOUNDARY)) {
                patch.assign(1, f);
                while (!patch.empty()) {
                    const uint32_t g = patch.back();
                    patch.pop_back();
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t h = across[3 * size_t(g) + k];
                        if (h == kNoTriangle || where[h] != kNotYet) continue;
                        where[h] = where[f];
                        patch.push_back(h);
                    }
                }
            }
        }
        // Keep and flip: union keeps the outside of both; intersection the inside of both;
        // a − b keeps a outside b and b inside a, turned over.
        const bool minuend = (op == 1 && fromIsA) || (op == 2 && !fromIsA);
        const bool subtrahend = (op == 1 && !fromIsA) || (op == 2 && fromIsA);
        if (where[f] == char(CGAL::ON_BOUNDARY)) {
            // A face shared with the other surface: the corefinement made both the same triangle.
            // Kept once, from a: for union and intersection where both face the same way, for a
            // difference where they face opposite ways.
            if (subtrahend || (op != 1 && op != 2 && !fromIsA)) continue;
            bool sameWay = same, otherWay = opposite;
            if (!sameWay && !otherWay) {
                // Missed by the hash: the other's faces compared exactly, made for the first such.
                if (otherExactly.empty())
                    for (const TriangleKey& key : otherFaces) otherExactly.insert(key);
                sameWay = otherExactly.count(keyOf(p)) > 0;
                otherWay = otherExactly.count(keyOf({p[0], p[2], p[1]})) > 0;
            }
            if (!sameWay && !otherWay) throw std::runtime_error("a face on the other surface matches none of its faces");
            if ((minuend && otherWay) || (!minuend && sameWay)) out.push_back(p);
            continue;
        }
        const bool inside = where[f] == char(CGAL::ON_BOUNDED_SIDE);
        if (op == 0 && !inside) out.push_back(p);
        else if (op == 3 && inside) out.push_back(p);
        else if (minuend && !inside) out.push_back(p);
        else if (subtrahend && inside) out.push_back({p[0], p[2], p[1]});
    }
}

// The faces of each surface whose boxes meet a face box of the other: every face the other
// surface crosses or touches is one of them. With mayA and mayB (by face index), only the faces
// they flag can be near (those near a larger surface the face came from).
void nearFaces(const SM& sa, const SM& sb, std::vector<char>& nearA, std::vector<char>& nearB,
               const std::vector<char>* mayA = nullptr, const std::vector<char>* mayB = nullptr) {
    // The flagged faces' boxes, and their faces.
    const auto boxesOf = [](const SM& sm, const std::vector<char>* may, std::vector<SM::Face_index>& faces) {
        std::vector<CGAL::Bbox_3> boxes;
        for (SM::Face_index f : sm.faces()) {
            if (may && !(*may)[f]) continue;
            CGAL::Bbox_3 box;
            for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) box += CGAL::approx(sm.point(v)).bbox();
            boxes.push_back(box);
            faces.push_back(f);
        }
        return boxes;
    };
    const auto near = [](const SM& sm, const std::vector<CGAL::Bbox_3>& boxes, const std::vector<SM::Face_index>& faces,
                         const BoxTree& other, std::vector<char>& out) {
        out.assign(sm.number_of_faces() + sm.number_of_removed_faces(), 0);
        for (size_t i = 0; i < faces.size(); ++i) out[faces[i]] = other.meets(boxes[i]);
    };
    std::vector<SM::Face_index> facesA, facesB;
    std::vector<CGAL::Bbox_3> a = boxesOf(sa, mayA, facesA), b = boxesOf(sb, mayB, facesB);
    near(sa, a, facesA, BoxTree(b), nearA);
    near(sb, b, facesB, BoxTree(a), nearB);
}

// Of the near faces (nearFaces), only those that meet a near face of the other surface (exact
// predicates): a box meets many boxes about where curved surfaces cross, while a face whose
// triangle meets none of the other's has no side or corner on the other surface, which is all the
// corefinement of the near parts needs of the rest.
void narrowToMeetingFaces(const SM& sa, const SM& sb, std::vector<char>& nearA, std::vector<char>& nearB) {
    using Corners = std::array<K::Point_3, 3>;
    using D = pairwise::E;  // exact predicates on doubles: the corners that are doubles, most of them
    struct Near {
        std::vector<SM::Face_index> faces;
        std::vector<Corners> corners;
        std::vector<std::array<D::Point_3, 3>> doubles;
        std::vector<char> exact;  // the corners are the doubles
        std::vector<CGAL::Bbox_3> boxes;
    };
    const auto gather = [](const SM& sm, const std::vector<char>& near) {
        Near n;
        for (SM::Face_index f : sm.faces()) {
            if (!near[f]) continue;
            n.faces.push_back(f);
            n.corners.push_back(cornersOf(sm, f));
            CGAL::Bbox_3 box;
            std::array<D::Point_3, 3> d;
            bool exact = true;
            for (int k = 0; k < 3; ++k) {
                const auto at = CGAL::approx(n.corners.back()[k]);
                box += at.bbox();
                for (int i = 0; i < 3; ++i) exact = exact && at[i].is_point();
                d[k] = D::Point_3(at.x().inf(), at.y().inf(), at.z().inf());
            }
            n.doubles.push_back(d);
            n.exact.push_back(exact);
            n.boxes.push_back(box);
        }
        return n;
    };
    // Each corner of one strictly on one side of the other's plane.
    const auto beside = [](const auto& p, const auto& q) {
        const CGAL::Orientation o = CGAL::orientation(p[0], p[1], p[2], q[0]);
        return o != CGAL::COPLANAR && o == CGAL::orientation(p[0], p[1], p[2], q[1]) && o == CGAL::orientation(p[0], p[1], p[2], q[2]);
    };
    // A triangle of no area is taken as meeting: the triangle test holds none.
    const auto meet = [&](const auto& p, const auto& q, auto triangle) {
        if (beside(p, q) || beside(q, p)) return false;
        if (CGAL::collinear(p[0], p[1], p[2]) || CGAL::collinear(q[0], q[1], q[2])) return true;
        return CGAL::do_intersect(triangle(p), triangle(q));
    };
    const auto exactTriangle = [](const Corners& c) { return K::Triangle_3(c[0], c[1], c[2]); };
    const auto doubleTriangle = [](const std::array<D::Point_3, 3>& c) { return D::Triangle_3(c[0], c[1], c[2]); };
    // Each side against the other's faces kept so far: a face of the second meets a face of the
    // first only if that face was kept.
    const auto narrow = [&](const Near& from, std::vector<char>& near, const Near& other) {
        const BoxTree tree(other.boxes);
        for (size_t i = 0; i < from.faces.size(); ++i)
            near[from.faces[i]] = tree.meets(from.boxes[i], [&](uint32_t j) {
                return from.exact[i] && other.exact[j] ? meet(from.doubles[i], other.doubles[j], doubleTriangle)
                                                       : meet(from.corners[i], other.corners[j], exactTriangle);
            });
    };
    const Near b = gather(sb, nearB);
    narrow(gather(sa, nearA), nearA, b);
    narrow(b, nearB, gather(sa, nearA));
}

// The near faces of sm as a surface of their own (open where they meet the rest); whole[v]: the
// corner of sm each of its corners is. False where one could not be added.
bool partOf(const SM& sm, const std::vector<char>& near, SM& part, std::vector<uint32_t>& whole) {
    part.clear();
    std::vector<SM::Vertex_index> at(sm.number_of_vertices() + sm.number_of_removed_vertices(), SM::null_vertex());
    whole.clear();
    for (SM::Face_index f : sm.faces()) {
        if (!near[f]) continue;
        std::array<SM::Vertex_index, 3> corners;
        int k = 0;
        for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) {
            if (at[v] == SM::null_vertex()) {
                at[v] = part.add_vertex(sm.point(v));
                whole.push_back(uint32_t(v));
            }
            corners[k++] = at[v];
        }
        if (part.add_face(corners[0], corners[1], corners[2]) == SM::null_face()) return false;
    }
    return true;
}

// sm with its near faces as corefined (part, whose corners whole names in sm up to the corners
// the corefinement added): sm's faces in their order, each near one as the part's face of its
// number (the piece of it that kept the number), then the pieces the corefinement added.
Corefined joinedWithPart(const SM& sm, const std::vector<char>& near, const SM& part, const std::vector<uint32_t>& whole,
                         const CutSides& cut) {
    Corefined c;
    const size_t own = sm.number_of_vertices() + sm.number_of_removed_vertices();
    c.points.reserve(own + part.number_of_vertices() - whole.size());
    for (size_t v = 0; v < own; ++v) c.points.push_back(sm.point(SM::Vertex_index(uint32_t(v))));
    std::vector<uint32_t> number(part.number_of_vertices() + part.number_of_removed_vertices());
    for (SM::Vertex_index v : part.vertices()) {
        if (size_t(v) < whole.size()) {
            number[v] = whole[v];
        } else {
            number[v] = uint32_t(c.points.size());
            c.points.push_back(part.point(v));
        }
    }
    const auto cornersIn = [](const SM& m, SM::Face_index f, const auto& name) {
        std::array<uint32_t, 3> corners;
        int k = 0;
        for (SM::Vertex_index v : CGAL::vertices_around_face(m.halfedge(f), m)) corners[k++] = name(v);
        return corners;
    };
    const auto ownName = [](SM::Vertex_index v) { return uint32_t(v); };
    const auto partName = [&](SM::Vertex_index v) { return number[v]; };
    c.faces.reserve(sm.number_of_faces() + part.number_of_faces());
    uint32_t nextPart = 0;
    for (SM::Face_index f : sm.faces()) {
        if (!near[f]) {
            c.faces.push_back(cornersIn(sm, f, ownName));
            c.near.push_back(0);
            continue;
        }
        const SM::Face_index g(nextPart++);
        if (part.is_removed(g)) continue;
        c.faces.push_back(cornersIn(part, g, partName));
        c.near.push_back(1);
    }
    for (SM::Face_index f : part.faces())
        if (uint32_t(f) >= nextPart) {
            c.faces.push_back(cornersIn(part, f, partName));
            c.near.push_back(1);
        }
    for (SM::Edge_index e : part.edges())
        if (cut[e]) c.cut.push_back(mending::sideKey(number[part.source(part.halfedge(e))], number[part.target(part.halfedge(e))]));
    std::sort(c.cut.begin(), c.cut.end());
    return c;
}

std::atomic<size_t>& facesLeftOut() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& nearPartsCorefined() {
    static std::atomic<size_t> count{0};
    return count;
}

// The two surfaces corefined where they meet: only the faces near the other go to the
// corefinement, whose every step (the search for meeting boxes first) costs by the faces it is
// given, and the rest joins them unchanged (no side of it meets the other surface, so none is
// split). Either may be open. nearA, nearB: their near faces (nearFaces).
void corefineNearParts(const SM& sa, const SM& sb, std::vector<char> nearA, std::vector<char> nearB, Corefined& ca,
                       Corefined& cb) {
    std::vector<uint32_t> wholeA, wholeB;
    SM partA, partB;
    // A part whose corners two of its rims meet at (near faces in more than one fan about it)
    // may not be built face by face in the surface's order: then the surface whole, which the
    // corefinement holds. (Such corners lie off the other surface, so the corefinement does not
    // come near them.)
    for (auto [sm, near, part, whole] : {std::tie(sa, nearA, partA, wholeA), std::tie(sb, nearB, partB, wholeB)}) {
        if (!partOf(sm, near, part, whole)) {
            std::fill(near.begin(), near.end(), 1);
            if (!partOf(sm, near, part, whole)) throw std::runtime_error("an operand's faces cannot be taken apart");
        }
    }
    facesLeftOut() += sa.number_of_faces() - partA.number_of_faces() + sb.number_of_faces() - partB.number_of_faces();
    ++nearPartsCorefined();
    const CutSides cutA = partA.add_property_map<SM::Edge_index, bool>("e:cut", false).first;
    const CutSides cutB = partB.add_property_map<SM::Edge_index, bool>("e:cut", false).first;
    if (!partA.is_empty() && !partB.is_empty())
        PMP::corefine(partA, partB, PMP::parameters::visitor(CancelPoints()).edge_is_constrained_map(cutA),
                      PMP::parameters::edge_is_constrained_map(cutB));
    platform::throwIfWorkCancelled();
    ca = joinedWithPart(sa, nearA, partA, wholeA, cutA);
    cb = joinedWithPart(sb, nearB, partB, wholeB, cutB);
}

std::vector<std::array<K::Point_3, 3>> trianglesOf(const SM& sm) {
    std::vector<std::array<K::Point_3, 3>> tris;
    tris.reserve(sm.number_of_faces());
    for (SM::Face_index f : sm.faces()) tris.push_back(cornersOf(sm, f));
    return tris;
}

// The exact coordinate as a float. Where the interval around it is one double the value is that
// double, and no exact number need be made (most corners of an answer are the operands' own);
// zero comes back without a sign, as from the exact number. rounded is set when the float is not
// the exact value (or might not be: where the interval is no one double).
float floatCoordinate(const K::FT& c, bool& rounded) {
    const CGAL::Interval_nt<false>& near = CGAL::approx(c);
    if (near.inf() == near.sup()) {
        const float f = cornerFloat(near.inf() + 0.0);
        rounded = rounded || double(f) != near.inf();
        return f;
    }
    // Rounding is monotone: where both ends of the interval round to one float, so does the value
    // within, which that float, lying outside, is not.
    const float low = cornerFloat(near.inf()), high = cornerFloat(near.sup());
    if (low == high && (double(low) < near.inf() || double(low) > near.sup())) {
        rounded = true;
        return low;
    }
    const auto& exact = CGAL::exact(c);
    const double d = CGAL::to_double(exact);
    float f = cornerFloat(d);
    using Exact = std::decay_t<decltype(exact)>;
    const int beyond = int(CGAL::compare(exact, Exact(d)));
    // d, the nearest double, can fall halfway between two floats where the exact value does not:
    // the side of d it lies on picks the float, where ties-to-even could pick the farther one.
    if (beyond != 0 && std::isfinite(f) && double(f) != d) {
        const float other = std::nextafter(f, double(f) < d ? HUGE_VALF : -HUGE_VALF);
        if ((double(f) + double(other)) / 2 == d && (double(other) - d) * beyond > 0) f = other;
    }
    rounded = rounded || double(f) != d || beyond != 0;
    return f;
}

bool prepareOperand(const CorkTriMesh& m, SM& sm, std::string& why, bool clear = false);

// A copy of m in arrays of its own, which freeCorkTriMesh releases.
CorkTriMesh ownedCopy(const CorkTriMesh& m) {
    CorkTriMesh c{m.n_triangles, m.n_vertices, new uint32_t[3 * size_t(m.n_triangles)], nullptr};
    try {
        c.vertices = new float[3 * size_t(m.n_vertices)];
    } catch (...) {
        delete[] c.triangles;
        throw;
    }
    std::copy(m.triangles, m.triangles + 3 * size_t(m.n_triangles), c.triangles);
    std::copy(m.vertices, m.vertices + 3 * size_t(m.n_vertices), c.vertices);
    return c;
}

// Exact positions rounded to floats; corners that round together are welded and the
// triangles that collapse are dropped.
// soundOperands: both operands were shown clear of crossing themselves. Their answer is closed
// and turned alike however far the mending went, and it is handed out where folds are left (a
// cylinder standing in a cube of its size, faces flush and sides touching, leaves a few); an
// answer of an operand made solid is not (its folds come from corners crowded in the file).
// again < 0: folds the mending leaves are left to the caller (settleFolds), the answer handed
// back as mended so far and keptFolds set.
void settleFolds(CorkTriMesh* out, bool soundOperands, int again, bool* keptFolds);
std::atomic<size_t>& foldsSettled() {
    static std::atomic<size_t> count{0};
    return count;
}
void toCork(const std::vector<std::array<K::Point_3, 3>>& tris, CorkTriMesh* out, bool soundOperands = false, int again = 1,
            bool* keptFolds = nullptr) {
    std::vector<float> soup;
    soup.reserve(9 * tris.size());
    // The triangles none of whose corners was rounded, which are as in the exact answer.
    std::vector<char> asExact(tris.size(), 1);
    // A corner is held by each of its triangles as a copy of one exact point: rounded once.
    struct Rounded {
        std::array<float, 3> at;
        bool rounded;
    };
    std::unordered_map<CGAL::Handle::Id_type, Rounded> roundedAt;
    roundedAt.reserve(tris.size());
    for (size_t t = 0; t < tris.size(); ++t) {
        bool rounded = false;
        for (const K::Point_3& p : tris[t]) {
            const auto [it, added] = roundedAt.try_emplace(p.id());
            if (added) {
                bool r = false;
                it->second.at = {floatCoordinate(p.x(), r), floatCoordinate(p.y(), r), floatCoordinate(p.z(), r)};
                it->second.rounded = r;
            }
            soup.insert(soup.end(), it->second.at.begin(), it->second.at.end());
            rounded = rounded || it->second.rounded;
        }
        asExact[t] = !rounded;
    }
    std::vector<float> points;
    std::vector<uint32_t> welded, kept;
    weldVerticesExact(soup, points, welded);
    // Corners that round together are welded; the triangles that collapse go.
    size_t left = 0;
    for (size_t t = 0; 3 * t + 2 < welded.size(); ++t) {
        const uint32_t a = welded[3 * t], b = welded[3 * t + 1], c = welded[3 * t + 2];
        if (a == b || a == c || b == c) continue;
        kept.insert(kept.end(), {a, b, c});
        asExact[left++] = asExact[t];
    }
    asExact.resize(left);
    *out = CorkTriMesh{};
    // An exact answer that is not empty is never handed out as one: every part of it went as
    // thinner than a float step where it lies, and the operation fails saying so.
    const auto keptSome = [&] {
        if (out->n_triangles > 0 || tris.empty()) return;
        freeCorkTriMesh(out);
        *out = CorkTriMesh{};
        throw std::runtime_error(kAnswerBelowFloats);
    };
    if (kept.empty()) return keptSome();
    *out = ownedCopy(CorkTriMesh{uint32_t(kept.size() / 3), uint32_t(points.size() / 3), kept.data(), points.data()});
    if (mendFolds(*out, false, &asExact)) return keptSome();
    if (again < 0) {
        if (keptFolds) *keptFolds = true;
        return;
    }
    settleFolds(out, soundOperands, again, keptFolds);
}

// The rounded answer out mended again where its folds are crossing points a few float steps
// apart that no turned side parts (two crossing curves nearly through one corner of the exact
// answer, where its pieces are thinner than the rounding): the short sides between them go, up to
// 16 times the first collapse's reach. Taken where nothing then crosses and the volume moved by no
// more than the surface swept that far.
bool collapsedWider(CorkTriMesh* out) {
    std::vector<uint32_t> triangles(out->triangles, out->triangles + 3 * size_t(out->n_triangles));
    std::vector<float> points(out->vertices, out->vertices + 3 * size_t(out->n_vertices));
    CorkTriMesh m{out->n_triangles, out->n_vertices, triangles.data(), points.data()};
    double largest = 0, area = 0;
    for (float c : points) largest = std::max(largest, double(std::fabs(c)));
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const auto p = mending::at(m, m.triangles[3 * size_t(t)]), q = mending::at(m, m.triangles[3 * size_t(t) + 1]),
                   r = mending::at(m, m.triangles[3 * size_t(t) + 2]);
        const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    const double was = enclosedVolume(*out);
    if (!mendFolds(m, false, nullptr, true) || m.n_triangles == 0) return false;
    // The reach mendFolds collapses to at most.
    const double reach = 16 * 4 * largest * 0x1p-24;
    if (std::fabs(enclosedVolume(m) - was) > area * reach || roundedAnswerCrosses(m)) return false;
    const CorkTriMesh mended = ownedCopy(m);
    freeCorkTriMesh(out);
    *out = mended;
    return true;
}

// The rounded answer out, whose folds the mending could not undo, kept as it is where the
// operands were sound (keptFolds set), else refused; first, again times, remade as below.
void settleFolds(CorkTriMesh* out, bool soundOperands, int again, bool* keptFolds) {
    ++foldsSettled();
    // Folds the mending cannot undo are thin walls of the exact answer lying on each other once
    // rounded (a slit where faces lay nearly flush): the rounded surface made the union of its
    // own parts resolves where they cross, and its new corners are rounded in turn.
    if (again > 0) {
        SM sm;
        std::string why;
        bool solid = false;
        try {
            solid = prepareOperand(*out, sm, why);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const platform::WorkCancelled&) {
            throw;
        } catch (const std::exception&) {
        }
        // Kept where it encloses what the folded answer did (a union of parts that went wrong
        // would lose whole regions).
        CorkTriMesh remade{};
        try {
            if (solid) toCork(trianglesOf(sm), &remade, soundOperands, again - 1, keptFolds);
        } catch (const std::runtime_error&) {
        }
        const double was = enclosedVolume(*out), is = enclosedVolume(remade);
        if (solid && remade.n_triangles > 0 && std::fabs(is - was) <= 1e-6 * std::fabs(was) + 1e-9) {
            freeCorkTriMesh(out);
            *out = remade;
            return;
        }
        freeCorkTriMesh(&remade);
    }
    if (collapsedWider(out)) return;
    if (soundOperands) {
        if (keptFolds) *keptFolds = true;
        return;
    }
    freeCorkTriMesh(out);
    *out = CorkTriMesh{};
    throw std::runtime_error(kRoundedAnswerCrosses);
}

std::atomic<size_t>& relaidContacts() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& twinsLeftOut() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& flushLaidAlike() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& retriedOnNearCorners() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& retriedOnNearPlanes() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& corefinementChecks() {
    static std::atomic<size_t> count{0};
    return count;
}

// Where a flat region of one operand lies in the plane of faces of the other (a cylinder's cap on
// a block's face), the corefinement cuts every triangle of each by every side of the other's that
// crosses it: two dense triangulations of one region give tens of thousands of pieces, each
// corner an exact number. Such a region is laid anew from its rim, its inner corners dropped: the
// same surface (no corner moves, none is made), of far fewer triangles.
namespace flat_regions {

using E = CGAL::Exact_predicates_inexact_constructions_kernel;
using P = E::Point_3;
using P2 = E::Point_2;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<uint32_t, E>;
using Fbb = CGAL::Triangulation_face_base_with_info_2<int, E>;
using Fb = CGAL::Constrained_triangulation_face_base_2<E, Fbb>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<E, Tds, CGAL::No_constraint_intersection_tag>;
using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;

P pointOf(const CorkTriMesh& m, uint32_t v) { return pairwise::pointAt(m.vertices, v); }

using mending::sideKey;

struct Region {
    std::vector<uint32_t> faces;
    CGAL::Bbox_3 box;
};

// A surface's triangles, how many use each corner, and the triangle across each side
// (trianglesAcross).
struct Surface {
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<uint32_t> useCount;
    std::vector<uint32_t> across;
};

Surface surfaceOf(const CorkTriMesh& m) {
    Surface s;
    const uint32_t n = m.n_triangles;
    s.faces.resize(n);
    s.useCount.assign(m.n_vertices, 0);
    for (uint32_t t = 0; t < n; ++t) {
        auto& f = s.faces[t];
        f = {m.triangles[3 * size_t(t)], m.triangles[3 * size_t(t) + 1], m.triangles[3 * size_t(t) + 2]};
        for (uint32_t c : f) ++s.useCount[c];
    }
    s.across = trianglesAcross(s.faces, m.n_vertices, [](uint64_t) { return true; });
    return s;
}

// The region of first: the triangles joined to it across sides of exactly two triangles, not
// taken yet, whose far corner lies in first's plane and that joins(f, k, g) accepts (g across
// side k of f); each is marked taken.
template <class Joins>
Region regionFrom(const CorkTriMesh& m, const Surface& s, uint32_t first, std::vector<char>& taken, Joins joins) {
    Region r;
    r.faces.push_back(first);
    taken[first] = 1;
    const auto& seed = s.faces[first];
    const P a = pointOf(m, seed[0]), b = pointOf(m, seed[1]), c = pointOf(m, seed[2]);
    for (size_t q = 0; q < r.faces.size(); ++q) {
        const auto f = s.faces[r.faces[q]];
        for (int k = 0; k < 3; ++k) {
            const uint32_t g = s.across[3 * size_t(r.faces[q]) + k];
            if (g == kNoTriangle || taken[g]) continue;
            const auto& h = s.faces[g];
            const uint32_t far = h[0] != f[k] && h[0] != f[(k + 1) % 3] ? h[0] : h[1] != f[k] && h[1] != f[(k + 1) % 3] ? h[1] : h[2];
            if (pairwise::orientation(a, b, c, pointOf(m, far)) != CGAL::COPLANAR || !joins(f, k, g, far)) continue;
            taken[g] = 1;
            r.faces.push_back(g);
        }
    }
    return r;
}

// The triangles of the region laid from its rim, turned as its faces, or false where that cannot
// be shown to cover exactly the region: the new triangles all face its way and their sides that
// no other new triangle has are its rim's sides, each walked as its faces walk it. byPosition: laid
// so that a copy of the region (its corners numbered otherwise, or walked the other way) is laid
// alike: a convex rim from its least corner by position towards its lesser neighbour, any other
// (corners in a row, a ring with a hole) by a constrained triangulation fed by position.
constexpr size_t kStripFaces = 16;

bool relay(const CorkTriMesh& m, const std::vector<std::array<uint32_t, 3>>& faces, const Region& region,
           const std::vector<uint32_t>& useCount, std::vector<std::array<uint32_t, 3>>& laid, bool byPosition = false) {
    using Side = std::pair<uint32_t, uint32_t>;
    // Each item of a sorted list with how often it occurs.
    const auto counted = [](auto items) {
        std::sort(items.begin(), items.end());
        std::vector<std::pair<typename decltype(items)::value_type, uint32_t>> runs;
        for (const auto& item : items) {
            if (runs.empty() || runs.back().first != item) runs.push_back({item, 0});
            ++runs.back().second;
        }
        return runs;
    };
    // The rim: the sides walked once within the region.
    std::vector<Side> sidesWalked;
    std::vector<uint32_t> cornersUsed;
    for (uint32_t f : region.faces)
        for (int k = 0; k < 3; ++k) {
            sidesWalked.emplace_back(faces[f][k], faces[f][(k + 1) % 3]);
            cornersUsed.push_back(faces[f][k]);
        }
    const auto walked = counted(std::move(sidesWalked));
    const auto inRegion = counted(std::move(cornersUsed));
    // In order of sides, so by the corners they leave: one side leaves each rim corner.
    std::vector<Side> rim;
    for (const auto& [side, count] : walked) {
        const auto back = std::lower_bound(walked.begin(), walked.end(), std::make_pair(Side(side.second, side.first), 0u));
        if (back != walked.end() && back->first == Side(side.second, side.first)) {
            if (count != 1 || back->second != 1) return false;
            continue;
        }
        if (count != 1 || (!rim.empty() && rim.back().first == side.first)) return false;
        rim.push_back(side);
    }
    if (rim.empty()) return false;  // faces folded onto each other all round
    // The rim side leaving v, or null.
    const auto leaving = [&](uint32_t v) -> const Side* {
        const auto it = std::lower_bound(rim.begin(), rim.end(), Side(v, 0));
        return it != rim.end() && it->first == v ? &*it : nullptr;
    };
    size_t inner = 0;
    for (const auto& [v, count] : inRegion) {
        if (leaving(v)) continue;
        // An inner corner used by a triangle off the region (a surface pinched there) stays.
        if (useCount[v] != count) return false;
        ++inner;
    }
    // A region of many faces all on its rim (a cap cut as a strip of long thin triangles from
    // side to side, as some exports give) is laid anew as well: a line across it then meets a few
    // of the halved triangles instead of most of the strip's.
    if (inner == 0 && region.faces.size() < kStripFaces) return false;
    const std::array<uint32_t, 3>& seed = faces[region.faces[0]];
    const P s0 = pointOf(m, seed[0]), s1 = pointOf(m, seed[1]), s2 = pointOf(m, seed[2]);
    const E::Vector_3 n = CGAL::cross_product(s1 - s0, s2 - s0);
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) > std::fabs(n[axis])) axis = i;
    // A copy's seed may round its normal otherwise: where two axes nearly tie, it might be seen
    // along the other one and triangulated otherwise.
    if (byPosition)
        for (int i = 0; i < 3; ++i)
            if (i != axis && std::fabs(n[i]) > (1 - 1e-6) * std::fabs(n[axis])) return false;
    const int x = (axis + 1) % 3, y = (axis + 2) % 3;
    auto flat = [&](uint32_t v) {
        const float* p = m.vertices + 3 * size_t(v);
        return P2(p[x], p[y]);
    };
    // Seen along the axis the seed faces (exactly: its turn there), the region's faces turn so.
    const CGAL::Orientation facing = CGAL::orientation(flat(seed[0]), flat(seed[1]), flat(seed[2]));
    if (facing == CGAL::COLLINEAR) return false;
    // One rim loop with no three corners in a row: halves of its arcs; otherwise a constrained
    // triangulation of the rim, its triangles inside an odd number of loops.
    const auto next = [&](uint32_t v) { return leaving(v)->second; };  // of a rim corner
    bool convex = true;
    std::vector<uint32_t> ring{rim.front().first};
    while (ring.size() < rim.size() && leaving(ring.back()) && next(ring.back()) != ring.front()) ring.push_back(next(ring.back()));
    convex = ring.size() == rim.size() && leaving(ring.back()) && next(ring.back()) == ring.front();
    for (size_t k = 0; convex && k < ring.size(); ++k)
        convex = CGAL::orientation(flat(ring[k]), flat(ring[(k + 1) % ring.size()]), flat(ring[(k + 2) % ring.size()])) == facing;
    laid.clear();
    auto less = [&](uint32_t u, uint32_t v) {
        return std::lexicographical_compare(m.vertices + 3 * size_t(u), m.vertices + 3 * size_t(u) + 3,
                                            m.vertices + 3 * size_t(v), m.vertices + 3 * size_t(v) + 3);
    };
    if (byPosition && convex) {
        std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end(), less), ring.end());
        if (less(ring.back(), ring[1])) std::reverse(ring.begin() + 1, ring.end());
        layConvexRing(ring, laid);
        for (auto& t : laid)
            if (CGAL::orientation(flat(t[0]), flat(t[1]), flat(t[2])) != facing) std::swap(t[1], t[2]);
    } else if (convex) {
        layConvexRing(ring, laid);
    } else {
        // byPosition: corners and sides go in by position (a side from its lesser corner), so
        // that a copy of the region, numbered or walked otherwise, is triangulated alike.
        std::vector<uint32_t> corners;
        for (const auto& [v, w] : rim) corners.push_back(v);
        std::vector<std::pair<uint32_t, uint32_t>> sides = rim;
        if (byPosition) {
            std::sort(corners.begin(), corners.end(), less);
            for (auto& [u, v] : sides)
                if (less(v, u)) std::swap(u, v);
            std::sort(sides.begin(), sides.end(), [&](const auto& x, const auto& y) {
                return less(x.first, y.first) || (!less(y.first, x.first) && less(x.second, y.second));
            });
        }
        Cdt cdt;
        std::map<uint32_t, Cdt::Vertex_handle> at;
        try {
            // All at once, sorted along a space-filling curve by the triangulation: one by one in
            // the rim's order, each walked from the last across the region, and a cap's rim of
            // corners nearly on one circle met most of the triangles' circles each.
            std::vector<std::pair<P2, uint32_t>> points;
            points.reserve(corners.size());
            for (uint32_t v : corners) points.emplace_back(flat(v), v + 1);
            cdt.insert(points.begin(), points.end());
            if (cdt.number_of_vertices() != corners.size()) return false;  // two rim corners on one point
            for (auto h = cdt.finite_vertices_begin(); h != cdt.finite_vertices_end(); ++h) at[h->info() - 1] = h;
            for (const auto& [u, v] : sides) cdt.insert_constraint(at.at(u), at.at(v));
        } catch (const std::exception&) {
            return false;  // rim sides that cross
        }
        if (cdt.number_of_vertices() != rim.size()) return false;
        // Nesting: 0 outside, then one more across each rim side.
        for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
        std::vector<Cdt::Face_handle> queue{cdt.infinite_face()}, border;
        cdt.infinite_face()->info() = 0;
        for (int level = 0; !queue.empty(); ++level) {
            while (!queue.empty()) {
                const Cdt::Face_handle f = queue.back();
                queue.pop_back();
                for (int i = 0; i < 3; ++i) {
                    const Cdt::Face_handle g = f->neighbor(i);
                    if (g->info() != -1) continue;
                    if (cdt.is_constrained({f, i})) {
                        border.push_back(g);
                    } else {
                        g->info() = level;
                        queue.push_back(g);
                    }
                }
            }
            for (const Cdt::Face_handle g : border)
                if (g->info() == -1) {
                    g->info() = level + 1;
                    queue.push_back(g);
                }
            border.clear();
        }
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
            if (f->info() % 2 != 1) continue;
            std::array<uint32_t, 3> t{f->vertex(0)->info() - 1, f->vertex(1)->info() - 1, f->vertex(2)->info() - 1};
            if (CGAL::orientation(flat(t[0]), flat(t[1]), flat(t[2])) != facing) std::swap(t[1], t[2]);
            laid.push_back(t);
        }
    }
    // The same surface: every new triangle faces the region's way, and the new triangles' sides
    // that none of them walks back are the rim's, walked its way.
    if (laid.size() + 2 * inner != region.faces.size()) return false;
    std::vector<Side> sides;
    for (const auto& t : laid) {
        if (CGAL::orientation(flat(t[0]), flat(t[1]), flat(t[2])) != facing) return false;
        for (int k = 0; k < 3; ++k) sides.emplace_back(t[k], t[(k + 1) % 3]);
    }
    std::sort(sides.begin(), sides.end());
    if (std::adjacent_find(sides.begin(), sides.end()) != sides.end()) return false;
    size_t open = 0;
    for (const auto& side : sides) {
        if (std::binary_search(sides.begin(), sides.end(), Side(side.second, side.first))) continue;
        const Side* out = leaving(side.first);
        if (!out || out->second != side.second) return false;
        ++open;
    }
    return open == rim.size();
}

// The triangles not gone followed by those added, or empty where a side would not join two
// triangles walking it opposite ways (a new side between two rim corners that a triangle off the
// regions already joins would be shared by four).
std::vector<uint32_t> relaidTriangles(const std::vector<std::array<uint32_t, 3>>& faces, const std::vector<char>& gone,
                                      const std::vector<std::array<uint32_t, 3>>& added, uint32_t corners) {
    std::vector<std::array<uint32_t, 3>> kept;
    kept.reserve(faces.size() + added.size());
    for (size_t t = 0; t < faces.size(); ++t)
        if (!gone[t]) kept.push_back(faces[t]);
    kept.insert(kept.end(), added.begin(), added.end());
    std::vector<uint32_t> across;
    if (!sidesPaired(kept, corners, across)) return {};
    std::vector<uint32_t> relaid;
    relaid.reserve(3 * kept.size());
    for (const auto& t : kept) relaid.insert(relaid.end(), t.begin(), t.end());
    return relaid;
}

}  // namespace flat_regions

namespace flat_regions {

// Regions: faces joined across sides of two faces, in the plane of the region's first face and
// not folded back over the side.
std::vector<Region> flatRegionsOf(const CorkTriMesh& m, const Surface& surface) {
    const uint32_t n = m.n_triangles;
    const auto& faces = surface.faces;
    std::vector<char> flatFace(n, 0);
    for (uint32_t t = 0; t < n; ++t)
        flatFace[t] = !CGAL::collinear(pointOf(m, faces[t][0]), pointOf(m, faces[t][1]), pointOf(m, faces[t][2]));
    std::vector<char> taken(n, 0);
    std::vector<Region> regions;
    for (uint32_t first = 0; first < n; ++first) {
        if (taken[first] || !flatFace[first]) continue;
        regions.push_back(regionFrom(m, surface, first, taken, [&](const std::array<uint32_t, 3>& f, int k, uint32_t g, uint32_t far) {
            return flatFace[g] && pairwise::coplanarOrientation(pointOf(m, f[k]), pointOf(m, f[(k + 1) % 3]), pointOf(m, f[(k + 2) % 3]),
                                                             pointOf(m, far)) == CGAL::NEGATIVE;
        }));
    }
    return regions;
}

// A triangle's corner positions, least first: the same for a copy numbered or turned otherwise.
std::array<float, 9> positionKey(const CorkTriMesh& m, const std::array<uint32_t, 3>& f) {
    std::array<std::array<float, 3>, 3> c;
    for (int k = 0; k < 3; ++k) {
        const float* p = m.vertices + 3 * size_t(f[k]);
        c[k] = {p[0], p[1], p[2]};
    }
    std::sort(c.begin(), c.end());
    return {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
}

}  // namespace flat_regions

// The faces of m with each flat region that lies in a plane of the other operand's faces laid
// anew from its rim (see above); corners are m's, the triangles held in storage.
CorkTriMesh withFlatContactsRelaid(const CorkTriMesh& m, const CorkTriMesh& other, std::vector<uint32_t>& storage) {
    using namespace flat_regions;
    for (const CorkTriMesh* x : {&m, &other})
        for (size_t i = 0; i < 3 * size_t(x->n_triangles); ++i)
            if (x->triangles[i] >= x->n_vertices) return m;  // refused as not closed later
    const uint32_t n = m.n_triangles;
    const Surface surface = surfaceOf(m);
    const auto& faces = surface.faces;
    const auto& useCount = surface.useCount;
    std::vector<Region> regions = flatRegionsOf(m, surface);
    // Regions with inner corners (more faces than rim sides can hold) whose box meets a face of
    // the other operand lying in their plane.
    std::vector<Box> candidates, others;
    for (uint32_t i = 0; i < regions.size(); ++i) {
        Region& r = regions[i];
        if (r.faces.size() < 4) continue;
        r.box = CGAL::Bbox_3();
        for (uint32_t f : r.faces)
            for (uint32_t c : faces[f]) r.box += pointOf(m, c).bbox();
        candidates.emplace_back(r.box, i);
    }
    if (candidates.empty()) return m;
    for (uint32_t t = 0; t < other.n_triangles; ++t) {
        const uint32_t* c = other.triangles + 3 * size_t(t);
        others.emplace_back(pointOf(other, c[0]).bbox() + pointOf(other, c[1]).bbox() + pointOf(other, c[2]).bbox(), t);
    }
    std::vector<char> inContact(regions.size(), 0);
    const auto meet = [&](const Box& r, const Box& o) {
        if (inContact[r.info()]) return;
        const auto& f = faces[regions[r.info()].faces[0]];
        const P a = pointOf(m, f[0]), b = pointOf(m, f[1]), c = pointOf(m, f[2]);
        const uint32_t* t = other.triangles + 3 * size_t(o.info());
        bool coplanar = true;
        for (int k = 0; k < 3 && coplanar; ++k) coplanar = pairwise::orientation(a, b, c, pointOf(other, t[k])) == CGAL::COPLANAR;
        inContact[r.info()] = coplanar;
    };
    // A few regions are looked at against every triangle of the other at less cost than sorting
    // all those triangles' boxes takes.
    if (candidates.size() * others.size() <= (size_t(1) << 22)) {
        for (const Box& r : candidates)
            for (const Box& o : others)
                if (!inContact[r.info()] && CGAL::do_overlap(r.bbox(), o.bbox())) meet(r, o);
    } else {
        CGAL::box_intersection_d(candidates.begin(), candidates.end(), others.begin(), others.end(), meet);
    }
    // Where the other's faces share most corners of the region (grids that line up), the cuts
    // fall on corners both have and the region is kept: laid anew, its long thin triangles would
    // be cut at new points, whose rounding can fold them.
    std::vector<std::array<float, 3>> otherCorners(other.n_vertices);
    for (uint32_t v = 0; v < other.n_vertices; ++v)
        otherCorners[v] = {other.vertices[3 * size_t(v)], other.vertices[3 * size_t(v) + 1], other.vertices[3 * size_t(v) + 2]};
    std::sort(otherCorners.begin(), otherCorners.end());
    auto cornersShared = [&](const Region& r) {
        std::vector<uint32_t> corners;
        for (uint32_t f : r.faces) corners.insert(corners.end(), faces[f].begin(), faces[f].end());
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        size_t shared = 0;
        for (uint32_t v : corners) {
            const float* p = m.vertices + 3 * size_t(v);
            shared += std::binary_search(otherCorners.begin(), otherCorners.end(), std::array<float, 3>{p[0], p[1], p[2]}) ? 1 : 0;
        }
        return 8 * shared > corners.size();
    };
    // A region the other has as well, the same triangles making up one of its regions (solids
    // standing on one spot share their bottom), is laid anew by position: the other lays its copy
    // alike, and the corefinement meets a few triangles on each side instead of thousands.
    std::map<std::array<float, 9>, uint32_t> otherFaces;
    std::vector<uint32_t> otherRegionOf;
    std::vector<Region> otherRegions;
    auto copiedByOther = [&](const Region& r) {
        if (otherRegionOf.empty()) {
            const Surface os = surfaceOf(other);
            otherRegions = flatRegionsOf(other, os);
            otherRegionOf.assign(other.n_triangles, uint32_t(-1));
            for (uint32_t q = 0; q < otherRegions.size(); ++q)
                for (uint32_t f : otherRegions[q].faces) otherRegionOf[f] = q;
            for (uint32_t t = 0; t < other.n_triangles; ++t) otherFaces.emplace(positionKey(other, os.faces[t]), t);
        }
        uint32_t in = uint32_t(-1);
        for (uint32_t f : r.faces) {
            const auto found = otherFaces.find(positionKey(m, faces[f]));
            if (found == otherFaces.end()) return false;
            const uint32_t q = otherRegionOf[found->second];
            if (q == uint32_t(-1) || (in != uint32_t(-1) && q != in)) return false;
            in = q;
        }
        return in != uint32_t(-1) && otherRegions[in].faces.size() == r.faces.size();
    };
    // Whether a corner of the region has all its triangles in the region. Laid anew, a region
    // without one has as many triangles as before, so a copy the other has is alike already (two
    // cylinders' side strips on one spot): the relay would only cost.
    std::vector<uint32_t> usesInRegion(m.n_vertices, 0);
    auto hasInnerCorner = [&](const Region& r) {
        for (uint32_t f : r.faces)
            for (uint32_t c : faces[f]) ++usesInRegion[c];
        bool inner = false;
        for (uint32_t f : r.faces)
            for (uint32_t c : faces[f]) {
                inner = inner || usesInRegion[c] == useCount[c];
                usesInRegion[c] = 0;
            }
        return inner;
    };
    std::vector<char> dropped(n, 0);
    std::vector<std::array<uint32_t, 3>> added, laid;
    for (uint32_t i = 0; i < regions.size(); ++i) {
        if (!inContact[i]) continue;
        const bool shared = cornersShared(regions[i]);
        if (shared && !hasInnerCorner(regions[i])) continue;
        if ((shared && !copiedByOther(regions[i])) || !relay(m, faces, regions[i], useCount, laid, shared)) continue;
        for (uint32_t f : regions[i].faces) dropped[f] = 1;
        added.insert(added.end(), laid.begin(), laid.end());
    }
    if (added.empty()) return m;
    // Else the operand is kept as it was.
    std::vector<uint32_t> relaid = relaidTriangles(faces, dropped, added, m.n_vertices);
    if (relaid.empty()) return m;
    storage.swap(relaid);
    return CorkTriMesh{uint32_t(storage.size() / 3), m.n_vertices, storage.data(), m.vertices};
}

bool relayFoldedRegions(CorkTriMesh& m, const std::vector<uint32_t>& suspects, std::vector<char>* asExact, bool foldedOnly) {
    using namespace flat_regions;
    const uint32_t n = m.n_triangles;
    const Surface surface = surfaceOf(m);
    const auto& faces = surface.faces;
    // Each region: the triangles in the plane of a suspect joined to it across sides of two
    // triangles, folded ones and those of no area too (the rounding made them so; their rim is
    // what the surface must keep).
    std::vector<char> taken(n, 0), gone(n, 0);
    std::vector<std::array<uint32_t, 3>> added, laid;
    for (uint32_t seed : suspects) {
        if (taken[seed]) continue;
        const P a = pointOf(m, faces[seed][0]), b = pointOf(m, faces[seed][1]), c = pointOf(m, faces[seed][2]);
        if (CGAL::collinear(a, b, c)) continue;
        Region r = regionFrom(m, surface, seed, taken, [](const std::array<uint32_t, 3>&, int, uint32_t, uint32_t) { return true; });
        // Few triangles are the turning's and the patches' to mend.
        if (r.faces.size() < flat::kMinRegion) continue;
        // The relay takes the region's way from its first triangle: one facing as the region's
        // area does (seen along the plane's main axis), not one the rounding turned over.
        const E::Vector_3 normal = CGAL::cross_product(b - a, c - a);
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(normal[i]) > std::fabs(normal[axis])) axis = i;
        const int x = (axis + 1) % 3, y = (axis + 2) % 3;
        std::vector<double> areas;
        double total = 0;
        for (uint32_t f : r.faces) {
            const float* p[3];
            for (int k = 0; k < 3; ++k) p[k] = m.vertices + 3 * size_t(faces[f][k]);
            areas.push_back((double(p[1][x]) - p[0][x]) * (double(p[2][y]) - p[0][y]) -
                            (double(p[1][y]) - p[0][y]) * (double(p[2][x]) - p[0][x]));
            total += areas.back();
        }
        size_t best = 0;
        for (size_t i = 1; i < areas.size(); ++i)
            if (areas[i] * total > areas[best] * total) best = i;
        if (!(areas[best] * total > 0)) continue;
        if (foldedOnly) {
            const auto flatAt = [&](uint32_t v) {
                const float* p = m.vertices + 3 * size_t(v);
                return P2(p[x], p[y]);
            };
            const CGAL::Orientation facing = total > 0 ? CGAL::LEFT_TURN : CGAL::RIGHT_TURN;
            bool folded = false;
            for (size_t i = 0; i < r.faces.size() && !folded; ++i) {
                const auto& f = faces[r.faces[i]];
                folded = CGAL::orientation(flatAt(f[0]), flatAt(f[1]), flatAt(f[2])) != facing;
            }
            if (!folded) continue;
        }
        std::swap(r.faces[0], r.faces[best]);
        if (!relay(m, faces, r, surface.useCount, laid)) continue;
        for (uint32_t f : r.faces) gone[f] = 1;
        added.insert(added.end(), laid.begin(), laid.end());
    }
    if (added.empty()) return false;
    // Else the surface stays as it was.
    const std::vector<uint32_t> relaid = relaidTriangles(faces, gone, added, m.n_vertices);
    if (relaid.empty()) return false;
    std::vector<char> flags;
    if (asExact) {
        for (uint32_t t = 0; t < n; ++t)
            if (!gone[t]) flags.push_back((*asExact)[t]);
        flags.resize(relaid.size() / 3, 0);
    }
    std::copy(relaid.begin(), relaid.end(), m.triangles);
    m.n_triangles = uint32_t(relaid.size() / 3);
    // The corners inside a region are no longer used: they go.
    mending::dropTriangles(m, std::vector<char>(m.n_triangles, 0), asExact ? &flags : nullptr);
    if (asExact) asExact->swap(flags);
    return true;
}

// One operand as a surface the corefinement takes: closed, facing out, without triangles of no
// area and, where it crossed itself, the union of its own parts. False with why otherwise.
// clear: the caller has shown it does not cross itself.
bool prepareOperand(const CorkTriMesh& m, SM& sm, std::string& why, bool clear) {
    std::vector<uint32_t> split;
    const CorkTriMesh flat = withDenseFlatFansSplit(m, split);
    if (!toSurface(flat, sm)) {
        why = "an operand is not a closed surface";
        return false;
    }
    if (m.n_triangles == 0) return true;
    if (surfaceTouchesItself(flat)) {
        why = kOperandTouchesItself;
        return false;
    }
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
    const std::vector<K::Point_3> corners(sm.points().begin(), sm.points().end());
    ExactSoup soup;
    meshToSoup(sm, soup);
    if (!uniteOwnParts(soup, why)) return false;
    if (!soupToMesh(soup, sm)) {
        why = "an operand intersects itself";
        return false;
    }
    // Shells of the union that touch at a corner or along a side are held as copies there, which
    // touch: still crossing itself to the corefinement.
    if (PMP::does_self_intersect(sm)) {
        why = kOperandTouchesItself;
        return false;
    }
    // The union of its own parts holds every corner of its parts. A corner left outside means a
    // fold turned part of the surface inside out, which is no union of parts (the mending drops
    // such a part whole, and the answer would lose it).
    CGAL::Side_of_triangle_mesh<SM, K> side(sm);
    for (const K::Point_3& p : corners)
        if (side(p) == CGAL::ON_UNBOUNDED_SIDE) {
            why = "an operand intersects itself";
            return false;
        }
    return true;
}

namespace nearly_flush {

using Point = std::array<double, 3>;

// Where x lies in the plane coordinates of the triangle a, q, r (s along a-q, t along a-r), and
// near in those units: not numbers where the triangle has no area.
Point onFace(const Point& a, const Point& q, const Point& r, const Point& x, double near) {
    const double u[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]}, w[3] = {r[0] - a[0], r[1] - a[1], r[2] - a[2]};
    const double d[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2],
                 ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2], du = d[0] * u[0] + d[1] * u[1] + d[2] * u[2],
                 dw = d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
    const double det = uu * ww - uw * uw;
    if (!(det > 0)) return Point{NAN, NAN, NAN};
    return Point{(du * ww - dw * uw) / det, (dw * uu - du * uw) / det, near / std::sqrt(std::min(uu, ww))};
}

// Whether x lies within near of the plane of the triangle a, q, r (false where it has no area).
bool nearPlane(const Point& a, const Point& q, const Point& r, const Point& x, double near) {
    const double u[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]}, w[3] = {r[0] - a[0], r[1] - a[1], r[2] - a[2]};
    const double d[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    return nn > 0 && std::fabs(d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) <= near * std::sqrt(nn);
}

// Whether x lies within near of the plane of the triangle a, q, r and over it (within near of its
// sides).
bool nearFace(const Point& a, const Point& q, const Point& r, const Point& x, double near) {
    if (!nearPlane(a, q, r, x, near)) return false;
    const auto [s, t, slack] = onFace(a, q, r, x, near);
    return s >= -slack && t >= -slack && s + t <= 1 + slack;
}

// Whether the segment x-y, seen along the normal of the triangle a, q, r, passes over it (within
// near of its sides): the part of it on the inner side of each of its sides is clipped in turn.
bool passesOver(const Point& a, const Point& q, const Point& r, const Point& x, const Point& y, double near) {
    const Point p = onFace(a, q, r, x, near), o = onFace(a, q, r, y, near);
    const double slack = p[2];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(o[0]) || !std::isfinite(o[1])) return false;
    // Each side as value(l) = from + l (to - from) >= 0 along the segment, l in [0, 1].
    const double from[3] = {p[0] + slack, p[1] + slack, 1 + slack - p[0] - p[1]};
    const double to[3] = {o[0] + slack, o[1] + slack, 1 + slack - o[0] - o[1]};
    double low = 0, high = 1;
    for (int k = 0; k < 3; ++k) {
        const double dv = to[k] - from[k];
        if (dv == 0) {
            if (from[k] < 0) return false;
            continue;
        }
        const double l = -from[k] / dv;
        if (dv > 0) low = std::max(low, l);
        else high = std::min(high, l);
    }
    return low <= high;
}

// Whether the edge x-y lies along the triangle a, q, r within near, though its corners may lie
// beyond it: both within near of its plane, the edge passing over it.
bool edgeAlongFace(const Point& a, const Point& q, const Point& r, const Point& x, const Point& y, double near) {
    return nearPlane(a, q, r, x, near) && nearPlane(a, q, r, y, near) && passesOver(a, q, r, x, y, near);
}

}  // namespace nearly_flush

// Faces of the two operands that lie nearly flush (designed in one plane, their corners rounded
// apart by a transform) cross each other at tiny angles: the exact answer then holds slits and
// slivers thinner than a float step, which the rounding folds where nothing can mend it. A corner
// of one operand within near of the plane of a face of the other, over that face (or at an end of
// an edge within near of that plane that passes over it), is moved exactly onto that plane, or onto
// the line or point where such planes meet (a corner on an edge of the other); a face whose
// corners go onto a plane takes its other corners within near of that plane along (a face reaching
// past the other's edge), and so on across a flat region; without spread, only corners near one
// plane over its face go. With flat, a region of onto's faces designed flat
// (below) is made one plane, its own corners put onto it too. Those faces then lie flush, which
// the corefinement decides exactly, and rounding the answer puts the corners back within a float
// step. A corner on its planes stays; one that would move further than a few times near (planes
// meeting at a grazing angle) stays too. True when one moved.
bool snapNearlyFlushCorners(SM& moved, SM& onto, double near, bool spread, bool flat) {
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;
    const auto planeOf = [&](uint32_t face) {
        const SM::Halfedge_index h = onto.halfedge(SM::Face_index(face));
        return std::array<const K::Point_3*, 3>{&onto.point(onto.target(h)), &onto.point(onto.target(onto.next(h))),
                                                &onto.point(onto.source(h))};
    };
    const auto toD = [](const K::Point_3& p) {
        return std::array<double, 3>{CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())};
    };
    const auto cornersOf = [&](uint32_t face) {
        const auto c = planeOf(face);
        return std::array<nearly_flush::Point, 3>{toD(*c[0]), toD(*c[1]), toD(*c[2])};
    };
    // The corner's distance from the face's plane within near; over the face (within near of its
    // sides) too when over is set.
    const auto close = [&](uint32_t face, const K::Point_3& x, bool over) {
        const auto c = cornersOf(face);
        return over ? nearly_flush::nearFace(c[0], c[1], c[2], toD(x), near) : nearly_flush::nearPlane(c[0], c[1], c[2], toD(x), near);
    };
    const auto samePlane = [&](uint32_t f, uint32_t g) {
        const auto c = planeOf(f), e = planeOf(g);
        for (const K::Point_3* p : e)
            if (CGAL::orientation(*c[0], *c[1], *c[2], *p) != CGAL::COPLANAR) return false;
        return true;
    };
    // Planes at a grazing angle (faces of onto that were designed in one plane) are one plane
    // here: the first found is kept.
    const auto normalOf = [&](uint32_t face) {
        const auto c = planeOf(face);
        const auto a = toD(*c[0]), q = toD(*c[1]), r = toD(*c[2]);
        const double u[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]}, w[3] = {r[0] - a[0], r[1] - a[1], r[2] - a[2]};
        std::array<double, 3> n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& e : n) e /= l;
        return n;
    };
    const auto grazing = [&](uint32_t f, uint32_t g) {
        const auto n = normalOf(f), m = normalOf(g);
        const double c[3] = {n[1] * m[2] - n[2] * m[1], n[2] * m[0] - n[0] * m[2], n[0] * m[1] - n[1] * m[0]};
        return c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-6;
    };
    // The planes (faces of onto, one a plane) each corner goes onto.
    std::unordered_map<uint32_t, std::vector<uint32_t>> planes;
    const auto holds = [&](uint32_t face, uint32_t corner) {
        const auto c = planeOf(face);
        return CGAL::orientation(*c[0], *c[1], *c[2], moved.point(SM::Vertex_index(corner))) == CGAL::COPLANAR;
    };
    // A face of onto designed flat is rounded into triangles at a grazing angle, a crease thinner
    // than a float step: corners put onto the planes of different ones would leave a slit over
    // the crease, which rounding the answer folds. The triangles joined side by side at a grazing
    // angle whose corners all lie within near of the first one's plane are one region, and that
    // plane is the region's: its corners are put onto it too.
    std::vector<uint32_t> regionOf(onto.number_of_faces() + onto.number_of_removed_faces(), UINT32_MAX);
    std::vector<uint32_t> regionsUsed;
    const auto region = [&](uint32_t face) {
        if (regionOf[face] != UINT32_MAX) return regionOf[face];
        regionOf[face] = face;
        std::vector<uint32_t> todo{face};
        while (!todo.empty()) {
            const SM::Face_index f(todo.back());
            todo.pop_back();
            for (SM::Halfedge_index h : CGAL::halfedges_around_face(onto.halfedge(f), onto)) {
                const SM::Face_index g = onto.face(onto.opposite(h));
                if (g == SM::null_face() || regionOf[g.idx()] != UINT32_MAX || !grazing(face, uint32_t(g.idx()))) continue;
                bool flush = true;
                for (SM::Vertex_index v : CGAL::vertices_around_face(onto.halfedge(g), onto))
                    flush = flush && close(face, onto.point(v), false);
                if (!flush) continue;
                regionOf[g.idx()] = face;
                todo.push_back(uint32_t(g.idx()));
            }
        }
        return face;
    };
    const auto add = [&](uint32_t corner, uint32_t anyFace) {
        const uint32_t face = flat ? region(anyFace) : anyFace;
        if (flat && std::find(regionsUsed.begin(), regionsUsed.end(), face) == regionsUsed.end()) regionsUsed.push_back(face);
        std::vector<uint32_t>& list = planes[corner];
        for (uint32_t& g : list)
            if (samePlane(g, face) || grazing(g, face)) {
                // Of two at a grazing angle, the one the corner lies on already.
                if (!holds(g, corner) && holds(face, corner)) g = face;
                return false;
            }
        list.push_back(face);
        return true;
    };
    std::vector<Box> faces, corners;
    faces.reserve(onto.number_of_faces());
    for (SM::Face_index f : onto.faces()) {
        CGAL::Bbox_3 box;
        for (SM::Vertex_index v : CGAL::vertices_around_face(onto.halfedge(f), onto)) box += onto.point(v).bbox();
        faces.emplace_back(CGAL::Bbox_3(box.xmin() - near, box.ymin() - near, box.zmin() - near, box.xmax() + near,
                                        box.ymax() + near, box.zmax() + near),
                           uint32_t(f.idx()));
    }
    corners.reserve(moved.number_of_vertices());
    for (SM::Vertex_index v : moved.vertices()) corners.emplace_back(moved.point(v).bbox(), uint32_t(v.idx()));
    CGAL::box_intersection_d(corners.begin(), corners.end(), faces.begin(), faces.end(), [&](const Box& c, const Box& f) {
        if (close(f.info(), moved.point(SM::Vertex_index(c.info())), true)) add(c.info(), f.info());
    });
    // An edge whose corners both lie within near of a face's plane but beyond the face (a
    // sphere's rim edge lying along a pyramid's wall past the wall's ends) crosses that face at a
    // grazing angle all the same: both corners go onto its plane. Where a corner of it goes onto
    // a plane already, the spreading below decides its other corner, as before.
    std::vector<Box> edges;
    for (SM::Edge_index e : moved.edges()) {
        const SM::Vertex_index u = moved.vertex(e, 0), v = moved.vertex(e, 1);
        if (!planes.count(uint32_t(u.idx())) && !planes.count(uint32_t(v.idx())))
            edges.emplace_back(moved.point(u).bbox() + moved.point(v).bbox(), uint32_t(e.idx()));
    }
    std::vector<std::pair<uint32_t, uint32_t>> alongEdges;  // (corner, face)
    CGAL::box_intersection_d(edges.begin(), edges.end(), faces.begin(), faces.end(), [&](const Box& e, const Box& f) {
        const SM::Vertex_index u = moved.vertex(SM::Edge_index(e.info()), 0), v = moved.vertex(SM::Edge_index(e.info()), 1);
        const auto c = cornersOf(f.info());
        if (nearly_flush::edgeAlongFace(c[0], c[1], c[2], toD(moved.point(u)), toD(moved.point(v)), near))
            alongEdges.insert(alongEdges.end(), {{uint32_t(u.idx()), f.info()}, {uint32_t(v.idx()), f.info()}});
    });
    for (const auto& [corner, face] : alongEdges) add(corner, face);
    if (planes.empty()) return false;
    for (int round = 0; round < (spread ? 8 : 0); ++round) {
        bool grew = false;
        for (SM::Face_index f : moved.faces()) {
            std::vector<uint32_t> offered;
            for (SM::Vertex_index v : CGAL::vertices_around_face(moved.halfedge(f), moved)) {
                const auto it = planes.find(uint32_t(v.idx()));
                if (it != planes.end()) offered.insert(offered.end(), it->second.begin(), it->second.end());
            }
            for (uint32_t plane : offered) {
                bool all = true;
                for (SM::Vertex_index v : CGAL::vertices_around_face(moved.halfedge(f), moved)) all = all && close(plane, moved.point(v), false);
                if (!all) continue;
                for (SM::Vertex_index v : CGAL::vertices_around_face(moved.halfedge(f), moved)) grew = add(uint32_t(v.idx()), plane) || grew;
            }
        }
        // An edge lying within near of a plane one of its corners goes onto (an edge of a block
        // along a face of the other, past that face's end) takes its other corner along: left
        // off the plane, it crosses it at a grazing angle, a sliver thinner than a float step.
        for (SM::Halfedge_index h : moved.halfedges()) {
            const auto it = planes.find(uint32_t(moved.source(h).idx()));
            if (it == planes.end()) continue;
            const std::vector<uint32_t> offered = it->second;
            const uint32_t other = uint32_t(moved.target(h).idx());
            for (uint32_t plane : offered)
                if (close(plane, moved.point(SM::Vertex_index(other)), false)) grew = add(other, plane) || grew;
        }
        if (!grew) break;
    }
    // The regions' own corners off their planes, with the planes they go onto.
    std::unordered_map<uint32_t, std::vector<uint32_t>> flatten;
    for (size_t f = 0; f < regionOf.size(); ++f) {
        const uint32_t r = regionOf[f];
        if (r == UINT32_MAX || std::find(regionsUsed.begin(), regionsUsed.end(), r) == regionsUsed.end()) continue;
        for (SM::Vertex_index v : CGAL::vertices_around_face(onto.halfedge(SM::Face_index(uint32_t(f))), onto)) {
            std::vector<uint32_t>& list = flatten[uint32_t(v.idx())];
            if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
        }
    }
    // Where each corner goes, worked out before any moves (the planes are onto's).
    std::vector<std::tuple<SM*, uint32_t, const std::vector<uint32_t>*>> targets;
    for (const auto& [corner, list] : planes) targets.emplace_back(&moved, corner, &list);
    if (flat)
        for (const auto& [corner, list] : flatten) targets.emplace_back(&onto, corner, &list);
    std::vector<std::pair<K::Point_3*, K::Point_3>> moves;
    for (const auto& [mesh, corner, onList] : targets) {
        const std::vector<uint32_t>& list = *onList;
        K::Point_3& x = mesh->point(SM::Vertex_index(corner));
        std::vector<K::Plane_3> through;
        for (uint32_t face : list) {
            const auto c = planeOf(face);
            if (CGAL::orientation(*c[0], *c[1], *c[2], x) != CGAL::COPLANAR) through.emplace_back(*c[0], *c[1], *c[2]);
        }
        if (through.empty() || (!spread && list.size() > 1)) continue;
        // Onto where all the planes the corner lies near meet.
        K::Point_3 to = x;
        bool found = false;
        if (list.size() == 1) {
            to = through[0].projection(x), found = true;
        } else {
            std::vector<K::Plane_3> all;
            for (uint32_t face : list) {
                const auto c = planeOf(face);
                all.emplace_back(*c[0], *c[1], *c[2]);
            }
            if (all.size() == 2) {
                const auto line = CGAL::intersection(all[0], all[1]);
                if (line)
                    if (const K::Line_3* l = boost::get<K::Line_3>(&*line)) to = l->projection(x), found = true;
            } else {
                const auto point = CGAL::intersection(all[0], all[1], all[2]);
                if (point)
                    if (const K::Point_3* p = boost::get<K::Point_3>(&*point)) {
                        found = std::all_of(all.begin() + 3, all.end(), [&](const K::Plane_3& h) { return h.has_on(*p); });
                        to = *p;
                    }
            }
        }
        if (!found) continue;
        const auto from = toD(x), dest = toD(to);
        const double dx = dest[0] - from[0], dy = dest[1] - from[1], dz = dest[2] - from[2];
        if (!(dx * dx + dy * dy + dz * dz <= 16 * near * near)) continue;
        moves.emplace_back(&x, to);
    }
    for (auto& [x, to] : moves) *x = to;
    return !moves.empty();
}

}  // namespace

size_t corefinementSelfCrossingChecks() { return corefinementChecks().load(); }

size_t corefinementsWithFlatContactsRelaid() { return relaidContacts().load(); }

size_t corefinementsWithSharedTrianglesLeftOut() { return twinsLeftOut().load(); }

size_t corefinementsWithFlushFacesLaidAlike() { return flushLaidAlike().load(); }

size_t facesLeftOutOfCorefinements() { return facesLeftOut().load(); }

size_t corefinementsOfNearParts() { return nearPartsCorefined().load(); }

size_t roundedAnswersSettled() { return foldsSettled().load(); }

size_t foldedAnswersRetriedOnNearCorners() { return retriedOnNearCorners().load(); }

size_t foldedAnswersRetriedOnNearPlanes() { return retriedOnNearPlanes().load(); }

size_t crossingSearchesNarrowed() { return narrowedSearches().load(); }

bool clearOfCrossingsPairwise(const CorkTriMesh& m) { return clearedPairwise(m) == Pairwise::kClear; }

long crossingPairsPairwise(const CorkTriMesh& m) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    const Pairwise told = clearedPairwise(m, &pairs);
    return told == Pairwise::kUntold ? -1 : long(pairs.size());
}

bool trianglesApart(const uint32_t* a, const uint32_t* b, const float* vertices) { return pairwise::apart(a, b, vertices); }

bool mendRoundedFolds(CorkTriMesh& m, const std::vector<char>* rounded) {
    if (!rounded || rounded->size() != m.n_vertices) return mendFolds(m, true);
    // Triangles on the operands' own corners are the exact answer's: only those with a corner
    // the rounding moved can meet anything beyond what they share.
    std::vector<char> asExact(m.n_triangles, 1);
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k)
            if ((*rounded)[m.triangles[3 * size_t(t) + k]]) asExact[t] = 0;
    return mendFolds(m, true, &asExact);
}

size_t crossingChecksPairsLookedAt() { return pairwise::pairsLookedAt().load(); }

bool surfaceHolds(const CorkTriMesh& m, const float* p) { return sidesOfSurface(m, {{p[0], p[1], p[2]}})[0] == 1; }

std::vector<int> sidesOfSurface(const CorkTriMesh& m, const std::vector<std::array<double, 3>>& points) {
    std::vector<int> sides(points.size(), -1);
    SM sm;
    if (!toSurface(m, sm)) return sides;
    for (size_t i = 0; i < points.size(); ++i) {
        SideOfSurface side(sm);
        const CGAL::Bounded_side at = side(K::Point_3(points[i][0], points[i][1], points[i][2]));
        sides[i] = at == CGAL::ON_BOUNDED_SIDE ? 1 : at == CGAL::ON_BOUNDARY ? 0 : -1;
    }
    return sides;
}

uint32_t shellsOf(const CorkTriMesh& m, const SidePairing& pair, std::vector<uint32_t>& shellOf, const std::vector<char>* gone) {
    const uint32_t n = m.n_triangles;
    std::vector<uint32_t> root(n);
    for (uint32_t t = 0; t < n; ++t) root[t] = t;
    const auto find = [&](uint32_t t) {
        while (root[t] != t) t = root[t] = root[root[t]];
        return t;
    };
    // The sides in order of their corners, then of their triangle.
    std::vector<CornerSide> sides;
    sides.reserve(3 * size_t(n));
    for (uint32_t t = 0; t < n; ++t)
        if (!gone || !(*gone)[t])
            for (int k = 0; k < 3; ++k) {
                const uint32_t u = m.triangles[3 * size_t(t) + k], v = m.triangles[3 * size_t(t) + (k + 1) % 3];
                sides.push_back({std::min(u, v), std::max(u, v), t});
            }
    inCornerOrder(sides, m.n_vertices);
    std::vector<uint32_t> around;
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].low == sides[i].low && sides[j].high == sides[i].high) ++j;
        if (j - i == 2) {
            // Two triangles on a side are joined by every pairing.
            root[find(sides[i].at)] = find(sides[i + 1].at);
        } else if (j - i > 2) {
            around.clear();
            for (size_t k = i; k < j; ++k) around.push_back(sides[k].at);
            if (pair(sides[i].low, sides[i].high, around)) {
                for (size_t k = 0; k + 1 < around.size(); k += 2) root[find(around[k])] = find(around[k + 1]);
            } else {
                for (size_t k = i + 1; k < j; ++k) root[find(sides[k].at)] = find(sides[i].at);
            }
        }
        i = j;
    }
    shellOf.assign(n, UINT32_MAX);
    uint32_t shells = 0;
    for (uint32_t t = 0; t < n; ++t) {
        if (gone && (*gone)[t]) continue;
        const uint32_t r = find(t);
        if (shellOf[r] == UINT32_MAX) shellOf[r] = shells++;
        shellOf[t] = shellOf[r];
    }
    return shells;
}

std::array<float, 6> boxOfCorners(const CorkTriMesh& m) {
    std::array<float, 6> b = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i)
        for (int k = 0; k < 3; ++k) {
            b[k] = std::min(b[k], m.vertices[3 * size_t(m.triangles[i]) + k]);
            b[3 + k] = std::max(b[3 + k], m.vertices[3 * size_t(m.triangles[i]) + k]);
        }
    return b;
}

bool boxWithin(const std::array<float, 6>& inner, const std::array<float, 6>& outer) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] >= outer[2] && inner[3] <= outer[3] &&
           inner[4] <= outer[4] && inner[5] <= outer[5];
}

namespace {

// The triangles of m that keep(t) as a mesh of their own, in points and triangles, holding only
// the corners they use.
template <class Keep>
CorkTriMesh gatheredTriangles(const CorkTriMesh& m, Keep keep, std::vector<float>& points, std::vector<uint32_t>& triangles) {
    std::vector<uint32_t> index(m.n_vertices, UINT32_MAX);
    points.clear();
    triangles.clear();
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        if (!keep(t)) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = m.triangles[3 * size_t(t) + k];
            if (index[c] == UINT32_MAX) {
                index[c] = uint32_t(points.size() / 3);
                points.insert(points.end(), m.vertices + 3 * size_t(c), m.vertices + 3 * size_t(c) + 3);
            }
            triangles.push_back(index[c]);
        }
    }
    return CorkTriMesh{uint32_t(triangles.size() / 3), uint32_t(points.size() / 3), triangles.data(), points.data()};
}

}  // namespace

std::vector<size_t> innermostHolders(const std::vector<const CorkTriMesh*>& shells, const std::vector<double>& sizes) {
    const size_t n = shells.size();
    std::vector<std::array<float, 6>> boxes(n);
    for (size_t i = 0; i < n; ++i) boxes[i] = boxOfCorners(*shells[i]);
    std::vector<size_t> holder(n, n);
    for (size_t j = 0; j < n; ++j) {
        std::vector<size_t> within;
        for (size_t i = 0; i < n; ++i)
            if (i != j && sizes[i] <= sizes[j] && (holder[i] == n || sizes[j] < sizes[holder[i]]) && boxWithin(boxes[i], boxes[j]))
                within.push_back(i);
        if (within.empty()) continue;
        SM sm;
        if (!toSurface(*shells[j], sm)) continue;
        CGAL::Side_of_triangle_mesh<SM, K> side(sm);
        for (size_t i : within) {
            // Surfaces that do not cross lie one inside the other or apart: the first corner off
            // j's surface tells which.
            const CorkTriMesh& m = *shells[i];
            for (uint32_t v = 0; v < m.n_vertices; ++v) {
                const float* p = m.vertices + 3 * size_t(v);
                const CGAL::Bounded_side at = side(K::Point_3(p[0], p[1], p[2]));
                if (at == CGAL::ON_BOUNDARY) continue;
                if (at == CGAL::ON_BOUNDED_SIDE) holder[i] = j;
                break;
            }
        }
    }
    return holder;
}

ShellNesting nestingOfShells(const std::vector<const CorkTriMesh*>& shells, std::vector<char>* leftOut) {
    const size_t n = shells.size();
    std::vector<double> sizes;
    std::vector<int> signs;
    for (const CorkTriMesh* s : shells) {
        sizes.push_back(std::abs(enclosedVolume(*s)));
        signs.push_back(enclosedVolumeSign(*s));
    }
    if (std::all_of(signs.begin(), signs.end(), [](int s) { return s < 0; })) return ShellNesting::kSound;
    const std::vector<size_t> holder = innermostHolders(shells, sizes);
    const auto outerSign = [&](size_t i) { return holder[i] == n ? -1 : signs[holder[i]]; };
    ShellNesting nesting = ShellNesting::kSound;
    for (size_t i = 0; i < n; ++i) {
        if (signs[i] < 0 && outerSign(i) < 0) return ShellNesting::kInsideOut;
        if (signs[i] > 0 && outerSign(i) > 0) nesting = ShellNesting::kNestedParts;
    }
    if (leftOut) {
        // A part inside a part lies in that part's solid (no hollow of it holds the part, or that
        // hollow would be its smallest holder), and so does all it holds.
        leftOut->assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i; j < n && !(*leftOut)[i]; j = holder[j])
                (*leftOut)[i] = signs[j] > 0 && outerSign(j) > 0;
    }
    return nesting;
}

bool withNestedPartsLeftOut(const CorkTriMesh& m, bool clear, CorkTriMesh& kept, std::vector<float>& points,
                            std::vector<uint32_t>& triangles, std::string& why) {
    kept = m;
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i)
        if (m.triangles[i] >= m.n_vertices) return true;  // refused as not closed by the routes
    // A closed surface facing in as a whole bounds no solid ("everything but" its blocks). The
    // engine's difference of it with an operand apart would hand it back as it is, so it is
    // refused here, before any route, in every operation and either position. (An open surface
    // is refused as such by the routes.)
    int32_t open = 0, shared = 0;
    if (enclosedVolumeSign(m) < 0 &&
        !(countEdgeUses(std::vector<uint32_t>(m.triangles, m.triangles + 3 * size_t(m.n_triangles)), open, shared) & 1)) {
        why = "an operand is turned inside out";
        return false;
    }
    // Corners joined through triangles first, cheaper than the shells' sorted sides: most
    // operands are one such piece, which holds no part apart inside it. (A part inside another
    // and touching it at a corner is one piece; the driver's check of its operands finds it.)
    {
        std::vector<uint32_t> root(m.n_vertices);
        for (uint32_t v = 0; v < m.n_vertices; ++v) root[v] = v;
        const auto find = [&](uint32_t v) {
            while (root[v] != v) v = root[v] = root[root[v]];
            return v;
        };
        for (size_t i = 0; i < 3 * size_t(m.n_triangles); i += 3) {
            const uint32_t r = find(m.triangles[i]);
            root[find(m.triangles[i + 1])] = r;
            root[find(m.triangles[i + 2])] = r;
        }
        bool onePiece = true;
        for (size_t i = 1; i < 3 * size_t(m.n_triangles) && onePiece; ++i) onePiece = find(m.triangles[i]) == find(m.triangles[0]);
        if (onePiece) return true;
    }
    std::vector<uint32_t> shellOf;
    const uint32_t count = shellsOf(m, [](uint32_t, uint32_t, std::vector<uint32_t>&) { return false; }, shellOf);
    if (count < 2) return true;
    std::vector<std::vector<float>> shellPoints(count);
    std::vector<std::vector<uint32_t>> shellTriangles(count);
    std::vector<CorkTriMesh> shells;
    std::vector<std::array<float, 6>> boxes;
    int facingOut = 0;
    for (uint32_t s = 0; s < count; ++s) {
        shells.push_back(gatheredTriangles(m, [&](uint32_t t) { return shellOf[t] == s; }, shellPoints[s], shellTriangles[s]));
        boxes.push_back(boxOfCorners(shells.back()));
        facingOut += enclosedVolumeSign(shells.back()) > 0;
    }
    // Shells all facing out whose boxes do not nest are parts apart (or crossing, which the routes
    // resolve); all facing in, the operand was refused above as inside out.
    bool boxesNest = false;
    for (uint32_t i = 0; i < count && !boxesNest; ++i)
        for (uint32_t j = 0; j < count && !boxesNest; ++j) boxesNest = i != j && boxWithin(boxes[i], boxes[j]);
    if ((facingOut == int(count) && !boxesNest) || facingOut == 0) return true;
    // The holders below hold for shells clear of each other only.
    if (!clear && mayCrossItself(m)) return true;
    std::vector<const CorkTriMesh*> views;
    for (const CorkTriMesh& s : shells) views.push_back(&s);
    std::vector<char> leftOut;
    switch (nestingOfShells(views, &leftOut)) {
        case ShellNesting::kSound: return true;
        case ShellNesting::kInsideOut: why = "a part of an operand is turned inside out"; return false;
        case ShellNesting::kNestedParts: break;
    }
    kept = gatheredTriangles(m, [&](uint32_t t) { return !leftOut[shellOf[t]]; }, points, triangles);
    return true;
}

bool mayCrossItself(const CorkTriMesh& m) {
    std::vector<uint32_t> split;
    return mayIntersectItself(withDenseFlatFansSplit(m, split));
}

namespace {

// step(), where it throws other than for memory or a cancel (the mending throws on crossings it
// does not resolve, three faces through one point), false with why saying what went wrong.
template <class Step>
bool whyWhereThrown(std::string& why, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const platform::WorkCancelled&) {
        throw;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

}  // namespace

bool solidifyExactly(const CorkTriMesh& m, CorkTriMesh* out, std::string& why) {
    SM sm;
    if (!whyWhereThrown(why, [&] { return prepareOperand(m, sm, why); })) return false;
    toCork(trianglesOf(sm), out);
    return true;
}

namespace {

// How far a corner may lie off a face of the other surface and still be taken for flush with it:
// a few float steps at the two surfaces' largest coordinate.
double nearlyFlushReach(const CorkTriMesh& a, const CorkTriMesh& b) {
    double largest = 0;
    for (const CorkTriMesh* m : {&a, &b})
        for (size_t i = 0; i < 3 * size_t(m->n_vertices); ++i) largest = std::max(largest, double(std::fabs(m->vertices[i])));
    return 8 * largest * 0x1p-24;
}

// The corner of s numbered v.
std::array<float, 3> cornerAt(const CorkTriMesh& s, uint32_t v) {
    const float* p = s.vertices + 3 * size_t(v);
    return std::array<float, 3>{p[0], p[1], p[2]};
}

// Boxes (points) of m's corners that are no corner of other, each with its number.
std::vector<CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>> cornersOffOther(const CorkTriMesh& m,
                                                                                           const CorkTriMesh& other) {
    std::vector<std::array<float, 3>> theirs(other.n_vertices);
    for (uint32_t v = 0; v < other.n_vertices; ++v) theirs[v] = cornerAt(other, v);
    std::sort(theirs.begin(), theirs.end());
    std::vector<CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>> boxes;
    for (uint32_t v = 0; v < m.n_vertices; ++v) {
        const std::array<float, 3> p = cornerAt(m, v);
        if (!std::binary_search(theirs.begin(), theirs.end(), p))
            boxes.emplace_back(CGAL::Bbox_3(p[0], p[1], p[2], p[0], p[1], p[2]), v);
    }
    return boxes;
}

// m's corners each lying within near of a corner of other but on none (one point designed in
// both operands and rounded apart: the rim of a dome a float step above the bed and off the rim
// of a cylinder standing there) put onto that corner, in points (m's corners, copied); m's
// triangles stay. Unlike the corners the snapping below puts onto the other's planes, these keep
// float coordinates, so the corefinement decides them as fast as the operands as given, and a
// region they make flat with the other's (the dome's bottom on the cylinder's) is laid anew from
// its rim. False where no corner lies so, or where that would put two of m's corners together,
// flatten a triangle or make one cross another (m, clear of itself, changes only around them).
bool cornersPutOntoNearCorners(const CorkTriMesh& m, const CorkTriMesh& other, double near, std::vector<float>& points) {
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;
    std::vector<Box> mine = cornersOffOther(m, other), targets;
    for (uint32_t v = 0; v < other.n_vertices; ++v) {
        const std::array<float, 3> p = cornerAt(other, v);
        targets.emplace_back(CGAL::Bbox_3(p[0] - near, p[1] - near, p[2] - near, p[0] + near, p[1] + near, p[2] + near), v);
    }
    // Each corner's nearest corner of other within near.
    std::unordered_map<uint32_t, std::pair<double, uint32_t>> onto;
    CGAL::box_intersection_d(mine.begin(), mine.end(), targets.begin(), targets.end(), [&](const Box& c, const Box& t) {
        const std::array<float, 3> p = cornerAt(m, c.info()), q = cornerAt(other, t.info());
        double d = 0;
        for (int k = 0; k < 3; ++k) d += (double(p[k]) - q[k]) * (double(p[k]) - q[k]);
        if (!(d <= near * near)) return;
        const auto [it, added] = onto.emplace(c.info(), std::make_pair(d, t.info()));
        if (!added && d < it->second.first) it->second = {d, t.info()};
    });
    if (onto.empty()) return false;
    points.assign(m.vertices, m.vertices + 3 * size_t(m.n_vertices));
    for (const auto& [v, to] : onto)
        for (int k = 0; k < 3; ++k) points[3 * size_t(v) + k] = other.vertices[3 * size_t(to.second) + k];
    std::vector<std::array<float, 3>> placed(m.n_vertices);
    for (uint32_t v = 0; v < m.n_vertices; ++v)
        placed[v] = {points[3 * size_t(v)], points[3 * size_t(v) + 1], points[3 * size_t(v) + 2]};
    std::sort(placed.begin(), placed.end());
    if (std::adjacent_find(placed.begin(), placed.end()) != placed.end()) return false;
    std::vector<uint32_t> around;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (!onto.count(c[0]) && !onto.count(c[1]) && !onto.count(c[2])) continue;
        if (CGAL::collinear(pairwise::pointAt(points.data(), c[0]), pairwise::pointAt(points.data(), c[1]),
                            pairwise::pointAt(points.data(), c[2])))
            return false;
        around.push_back(t);
    }
    const CorkTriMesh moved{m.n_triangles, m.n_vertices, m.triangles, points.data()};
    return !crossingPairs(moved, nullptr, &around);
}

// Flush faces laid anew alike. Where faces of both operands lie in one plane (solids standing on
// one spot share the bed), the corefinement clips every face there against the other's faces in
// exact arithmetic and triangulates the pieces again: most of what such a pair costs. Instead
// both operands' faces in that plane are laid anew from one constrained triangulation of both
// their rims (their inner corners dropped), so that where they overlap both hold the very same
// triangles, which the corefinement then leaves out (corefinedWithoutSharedTriangles); faces
// beside the plane are split at the corners the triangulation put on their sides. Each surface
// stays the same; only rims that cross make new corners.
namespace flush_split {

struct Ends {
    int a = -1, b = -1;  // the corner's index in each operand, -1 where it has none there
};
struct Owners {
    int a = -1, b = -1;  // 1 where the triangle lies in each operand's faces, 0 where not, -1 not yet known
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<Ends, K>;
using Fbb = CGAL::Triangulation_face_base_with_info_2<Owners, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbb>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_triangulation_plus_2<CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_intersections_tag>>;
using Tri = std::array<K::Point_3, 3>;

bool inPlane(const Tri& plane, const K::Point_3& p) { return pairwise::orientation(plane[0], plane[1], plane[2], p) == CGAL::COPLANAR; }
bool inPlane(const Tri& plane, const Tri& p) { return inPlane(plane, p[0]) && inPlane(plane, p[1]) && inPlane(plane, p[2]); }

// A plane's points by two of their coordinates, the one dropped along which the plane's normal
// is not zero; taken cyclically, so that a face turns in the projection the way the normal's
// dropped coordinate points.
struct Projection {
    int drop = 2;
    K::Point_2 operator()(const K::Point_3& p) const {
        if (drop == 0) return {p.y(), p.z()};
        if (drop == 1) return {p.z(), p.x()};
        return {p.x(), p.y()};
    }
};

// One operand's faces in the plane.
struct Side {
    std::vector<SM::Face_index> faces;
    std::vector<char> chosen;  // by face index
    std::vector<Cdt::Vertex_handle> at;  // the triangulation's corner of each corner on the rim
    CGAL::Orientation turn = CGAL::COLLINEAR;  // of its faces in the projection, all alike
    std::vector<std::pair<SM::Halfedge_index, Cdt::Constraint_id>> rim;  // its faces' sides beside other faces
};
// A face's plane as a unit normal and its offset along it, in doubles, with a bound on how far
// the normal is off the exact one; wild where that bound is no bound (a face of almost no area).
struct RoughPlane {
    std::array<double, 3> normal;
    double offset, off;
    bool wild;
};
RoughPlane roughPlaneOf(const SM& sm, SM::Face_index face) {
    std::array<std::array<double, 3>, 3> c;
    int corner = 0;
    for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(face), sm)) {
        const auto& near = CGAL::approx(sm.point(v));
        c[corner++] = {CGAL::to_double(near.x()), CGAL::to_double(near.y()), CGAL::to_double(near.z())};
    }
    using mending::length;
    const std::array<double, 3> n = mending::normal(c[0], c[1], c[2]);
    const double e = length({c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]}),
                 f = length({c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]});
    const double size = length(n), reach = length(c[0]) + length(c[1]) + length(c[2]);
    RoughPlane plane{{0, 0, 0}, 0, 0, true};
    if (!(size > 0) || !std::isfinite(size)) return plane;
    // Each coordinate is within a double's step of the exact one, each product within one too;
    // the bound is a thousand times that.
    plane.off = std::ldexp(e * f + (e + f) * reach, -40) / size;
    if (!(plane.off < 1e-4)) return plane;
    for (int k = 0; k < 3; ++k) plane.normal[k] = n[k] / size;
    plane.offset = plane.normal[0] * c[0][0] + plane.normal[1] * c[0][1] + plane.normal[2] * c[0][2];
    plane.wild = false;
    return plane;
}

// Marks in mayA and mayB (by face index) the faces of each that may lie in one plane with a face of
// the other, faces turned either way: their normals and offsets, rounded, nearly alike. Most pairs
// of operands meeting in no plane then need no search of their faces' boxes at all. False where
// some face's plane cannot be bounded so (all faces may then lie in such a plane).
bool nearlyCoplanarFaces(const SM& sa, const SM& sb, std::vector<char>& mayA, std::vector<char>& mayB) {
    constexpr double kCell = 1.0 / 1024;
    // A face's normal's cell (of a grid of kCell over each coordinate) and its offset.
    struct Entry {
        uint64_t cell;
        double offset;
        bool operator<(const Entry& o) const { return cell != o.cell ? cell < o.cell : offset < o.offset; }
    };
    const auto planesOf = [](const SM& sm, std::vector<RoughPlane>& planes, double& reach, double& off) {
        planes.assign(sm.number_of_faces() + sm.number_of_removed_faces(), RoughPlane{});
        for (SM::Face_index f : sm.faces()) {
            planes[f] = roughPlaneOf(sm, f);
            if (planes[f].wild) return false;
            off = std::max(off, planes[f].off);
        }
        for (SM::Vertex_index v : sm.vertices()) {
            const auto& near = CGAL::approx(sm.point(v));
            reach = std::max({reach, std::fabs(CGAL::to_double(near.x())), std::fabs(CGAL::to_double(near.y())),
                              std::fabs(CGAL::to_double(near.z()))});
        }
        return true;
    };
    std::vector<RoughPlane> planesA, planesB;
    double reach = 0, off = 0;
    if (!planesOf(sa, planesA, reach, off) || !planesOf(sb, planesB, reach, off)) return false;
    // Coplanar faces' offsets along either's rounded normal differ by at most both normals' bounds
    // times how far the points lie from the origin, and a few steps of the sum.
    const double slack = 2 * off * 2 * reach * std::sqrt(3.0) + std::ldexp(reach + 1, -40);
    const auto cellOf = [](const std::array<double, 3>& u, int k0, int k1, int k2) {
        const auto at = [](double x, int k) { return uint64_t(int64_t(std::floor(x / kCell + 0.5)) + k + 2048) & 0x1fffff; };
        return at(u[0], k0) << 42 | at(u[1], k1) << 21 | at(u[2], k2);
    };
    const auto mark = [&](const SM& from, const std::vector<RoughPlane>& own, const SM& to, const std::vector<RoughPlane>& theirs,
                          std::vector<char>& may) {
        // The other's faces under each cell their normal (either way) reaches within both bounds.
        std::vector<Entry> entries;
        entries.reserve(2 * to.number_of_faces());
        for (SM::Face_index g : to.faces())
            for (const double way : {1.0, -1.0}) {
                const RoughPlane& q = theirs[g];
                const std::array<double, 3> u{way * q.normal[0], way * q.normal[1], way * q.normal[2]};
                std::array<int, 3> lo, hi;
                for (int k = 0; k < 3; ++k) {
                    lo[k] = int(std::floor((u[k] - q.off - off) / kCell + 0.5) - std::floor(u[k] / kCell + 0.5));
                    hi[k] = int(std::floor((u[k] + q.off + off) / kCell + 0.5) - std::floor(u[k] / kCell + 0.5));
                }
                for (int i = lo[0]; i <= hi[0]; ++i)
                    for (int j = lo[1]; j <= hi[1]; ++j)
                        for (int k = lo[2]; k <= hi[2]; ++k) entries.push_back({cellOf(u, i, j, k), way * q.offset});
            }
        // In buckets by a hash of the cell, each in order: a face looks in one bucket, mostly a
        // handful, instead of searching all.
        int bits = 1;
        while (bits < 31 && (size_t(1) << bits) < entries.size()) ++bits;
        const auto bucketOf = [bits](uint64_t cell) { return uint32_t((cell * 0x9e3779b97f4a7c15ULL) >> (64 - bits)); };
        std::vector<size_t> start;
        sortByCorner(entries, uint32_t(1) << bits, [&](const Entry& e) { return bucketOf(e.cell); }, std::less<>(), &start);
        may.assign(from.number_of_faces() + from.number_of_removed_faces(), 0);
        for (SM::Face_index f : from.faces()) {
            const RoughPlane& p = own[f];
            const uint64_t cell = cellOf(p.normal, 0, 0, 0);
            const uint32_t bucket = bucketOf(cell);
            const auto end = entries.begin() + ptrdiff_t(start[bucket + 1]);
            const auto first = std::lower_bound(entries.begin() + ptrdiff_t(start[bucket]), end, Entry{cell, p.offset - slack});
            may[f] = first != end && first->cell == cell && first->offset <= p.offset + slack;
        }
    };
    mark(sa, planesA, sb, planesB, mayA);
    mark(sb, planesB, sa, planesA, mayB);
    return true;
}

// The planes holding faces of both sa and sb whose boxes meet, other than the same triangle in
// both (left out as it is), one face of sa's each; none where they are more than a few: laying
// each anew costs more than it saves where operands meet in many narrow planes (side strips of
// two cylinders' grids).
std::vector<Tri> flushPlanes(const SM& sa, const SM& sb) {
    constexpr size_t kMostPlanes = 8;
    std::vector<char> mayA, mayB;
    const bool narrowed = nearlyCoplanarFaces(sa, sb, mayA, mayB);
    std::vector<CGAL::Bbox_3> boxesB;
    std::vector<SM::Face_index> facesB;
    for (SM::Face_index g : sb.faces()) {
        if (narrowed && !mayB[g]) continue;
        const Tri q = cornersOf(sb, g);
        boxesB.push_back(q[0].bbox() + q[1].bbox() + q[2].bbox());
        facesB.push_back(g);
    }
    if (boxesB.empty()) return {};
    // Each face of sa not in a plane found already asks for a face of sb in its plane: faces in
    // a fan meet most of the other's fan, and a search of every meeting pair goes through those.
    const BoxTree tree(boxesB);
    std::vector<Tri> planes;
    for (SM::Face_index f : sa.faces()) {
        if (narrowed && !mayA[f]) continue;
        const Tri p = cornersOf(sa, f);
        if (std::any_of(planes.begin(), planes.end(), [&](const Tri& plane) { return inPlane(plane, p); })) continue;
        const bool flush = tree.meets(p[0].bbox() + p[1].bbox() + p[2].bbox(), [&](uint32_t i) {
            const Tri q = cornersOf(sb, facesB[i]);
            return inPlane(p, q) && sortedCorners(p) != sortedCorners(q);
        });
        if (!flush) continue;
        planes.push_back(p);
        if (planes.size() > kMostPlanes) return {};
    }
    return planes;
}

// The faces of sm in plane.
void facesIn(const SM& sm, const Tri& plane, Side& side) {
    side.chosen.assign(sm.number_of_faces() + sm.number_of_removed_faces(), 0);
    for (SM::Face_index f : sm.faces())
        if (inPlane(plane, cornersOf(sm, f))) {
            side.faces.push_back(f);
            side.chosen[f] = 1;
        }
}

// The rim of side's faces put into cdt, its corners and sides; the region inside needs none of
// its inner corners. False where two of its corners fall on one point, or its faces do not all
// turn one way.
bool insertSide(const SM& sm, Side& side, bool isA, const Projection& proj, Cdt& cdt, std::map<Cdt::Constraint_id, bool>& ofA) {
    side.at.assign(sm.number_of_vertices() + sm.number_of_removed_vertices(), Cdt::Vertex_handle());
    // The search for each corner's place starts at the last corner put in: a face kept as a hint
    // may be gone, since putting in a side flips and splits faces.
    Cdt::Vertex_handle last;
    const auto corner = [&](SM::Vertex_index v) {
        if (side.at[v] != Cdt::Vertex_handle()) return true;
        const Cdt::Vertex_handle h = cdt.insert(proj(sm.point(v)), last == Cdt::Vertex_handle() ? Cdt::Face_handle() : last->face());
        last = h;
        int& own = isA ? h->info().a : h->info().b;
        if (own >= 0 && own != int(v)) return false;
        own = int(v);
        side.at[v] = h;
        return true;
    };
    for (SM::Face_index f : side.faces) {
        const Tri p = cornersOf(sm, f);
        const CGAL::Orientation turn = CGAL::orientation(proj(p[0]), proj(p[1]), proj(p[2]));
        if (side.turn != CGAL::COLLINEAR && turn != side.turn) return false;
        side.turn = turn;
        for (SM::Halfedge_index h : CGAL::halfedges_around_face(sm.halfedge(f), sm)) {
            const SM::Halfedge_index o = sm.opposite(h);
            if (sm.is_border(o)) return false;
            if (side.chosen[sm.face(o)]) continue;
            if (!corner(sm.source(h)) || !corner(sm.target(h))) return false;
            const Cdt::Constraint_id cid = cdt.insert_constraint(side.at[sm.source(h)], side.at[sm.target(h)]);
            ofA.emplace(cid, isA);
            side.rim.emplace_back(h, cid);
        }
    }
    return side.turn != CGAL::COLLINEAR;
}

// Each triangle of cdt marked inside or outside each operand's faces: from outside, crossing a
// rim side of an operand goes in or out of it. False where the rims do not close.
bool markOwners(Cdt& cdt, const std::map<Cdt::Constraint_id, bool>& ofA) {
    std::vector<Cdt::Face_handle> stack;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        if (cdt.is_infinite(f)) {
            f->info() = Owners{0, 0};
            stack.push_back(f);
        }
    while (!stack.empty()) {
        const Cdt::Face_handle g = stack.back();
        stack.pop_back();
        for (int e = 0; e < 3; ++e) {
            Owners next = g->info();
            if (cdt.is_constrained(Cdt::Edge(g, e))) {
                const Cdt::Vertex_handle x = g->vertex(Cdt::cw(e)), y = g->vertex(Cdt::ccw(e));
                for (auto c = cdt.contexts_begin(x, y); c != cdt.contexts_end(x, y); ++c) {
                    const auto it = ofA.find(c->id());
                    if (it == ofA.end()) return false;
                    int& in = it->second ? next.a : next.b;
                    in ^= 1;
                }
            }
            const Cdt::Face_handle across = g->neighbor(e);
            if (across->info().a < 0) {
                if (cdt.is_infinite(across)) continue;
                across->info() = next;
                stack.push_back(across);
            } else if (across->info().a != next.a || across->info().b != next.b) {
                return false;
            }
        }
    }
    return true;
}

// sm with side's faces replaced by the triangles of cdt inside them, and its other faces split
// at the corners the triangulation put on their sides; false where the surface cannot be made
// so (sm is then as it was).
bool laidAnew(SM& sm, const Side& side, bool isA, const Cdt& cdt, const K::Plane_3& supporting, int drop) {
    const uint32_t slots = uint32_t(sm.number_of_vertices() + sm.number_of_removed_vertices());
    std::vector<K::Point_3> points(slots);
    for (SM::Vertex_index v : sm.vertices()) points[v] = sm.point(v);
    std::map<Cdt::Vertex_handle, uint32_t> made;
    // A corner of the triangulation as a corner of sm: its own, or new, lifted onto the plane.
    const auto cornerOf = [&](Cdt::Vertex_handle v) -> uint32_t {
        const int own = isA ? v->info().a : v->info().b;
        if (own >= 0) return uint32_t(own);
        const auto it = made.find(v);
        if (it != made.end()) return it->second;
        const K::FT u = v->point().x(), w = v->point().y();
        const K::FT A = supporting.a(), B = supporting.b(), C = supporting.c(), D = supporting.d();
        points.push_back(drop == 0   ? K::Point_3(-(B * u + C * w + D) / A, u, w)
                         : drop == 1 ? K::Point_3(w, -(A * w + C * u + D) / B, u)
                                     : K::Point_3(u, w, -(A * u + B * w + D) / C));
        made.emplace(v, uint32_t(points.size() - 1));
        return uint32_t(points.size() - 1);
    };
    std::vector<std::array<uint32_t, 3>> faces;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if ((isA ? f->info().a : f->info().b) != 1) continue;
        const uint32_t c0 = cornerOf(f->vertex(0)), c1 = cornerOf(f->vertex(1)), c2 = cornerOf(f->vertex(2));
        if (side.turn == CGAL::LEFT_TURN) faces.push_back({c0, c1, c2});
        else faces.push_back({c0, c2, c1});
    }
    // The corners the triangulation put inside each rim side, from its source to its target, by
    // the rim side of the face beside it.
    std::map<SM::Halfedge_index, std::vector<uint32_t>> inside;
    for (const auto& [h, cid] : side.rim) {
        const SM::Halfedge_index o = sm.opposite(h);
        std::vector<Cdt::Vertex_handle> along(cdt.vertices_in_constraint_begin(cid), cdt.vertices_in_constraint_end(cid));
        const Cdt::Vertex_handle u = side.at[sm.source(o)], v = side.at[sm.target(o)];
        if (along.size() < 2) return false;
        if (along.front() != u) std::reverse(along.begin(), along.end());
        if (along.front() != u || along.back() != v) return false;
        if (along.size() == 2) continue;
        auto& list = inside[o];
        for (size_t k = 1; k + 1 < along.size(); ++k) list.push_back(cornerOf(along[k]));
    }
    std::vector<char> gone(sm.number_of_faces() + sm.number_of_removed_faces(), 0);
    for (SM::Face_index f : side.faces) gone[f] = 1;
    std::map<SM::Face_index, int> splitSides;
    for (const auto& entry : inside) ++splitSides[sm.face(entry.first)];
    for (const auto& [g, count] : splitSides) {
        gone[g] = 1;
        std::vector<uint32_t> ring;
        for (SM::Halfedge_index h : CGAL::halfedges_around_face(sm.halfedge(g), sm)) {
            ring.push_back(sm.source(h));
            const auto it = inside.find(h);
            if (it != inside.end()) ring.insert(ring.end(), it->second.begin(), it->second.end());
        }
        if (count == 1) {
            // Fanned from the corner facing the split side.
            size_t start = 0;
            for (SM::Halfedge_index h : CGAL::halfedges_around_face(sm.halfedge(g), sm))
                if (inside.count(h)) start = std::find(ring.begin(), ring.end(), uint32_t(sm.source(h))) - ring.begin();
            std::rotate(ring.begin(), ring.begin() + start, ring.end());
            for (size_t k = 0; k + 2 < ring.size(); ++k) faces.push_back({ring[k], ring[k + 1], ring.back()});
        } else {
            // Sides split on more than one side: fanned from the face's centroid.
            const Tri p = cornersOf(sm, g);
            points.push_back(CGAL::centroid(p[0], p[1], p[2]));
            const uint32_t c = uint32_t(points.size() - 1);
            for (size_t k = 0; k < ring.size(); ++k) faces.push_back({ring[k], ring[(k + 1) % ring.size()], c});
        }
    }
    for (SM::Face_index f : sm.faces())
        if (!gone[f]) {
            std::array<uint32_t, 3> c;
            int k = 0;
            for (SM::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) c[k++] = v;
            faces.push_back(c);
        }
    // The corners the faces use, numbered by first use.
    std::vector<uint32_t> to(points.size(), UINT32_MAX), used;
    for (auto& c : faces)
        for (uint32_t& v : c) {
            if (to[v] == UINT32_MAX) to[v] = uint32_t(used.size()), used.push_back(v);
            v = to[v];
        }
    SM laid;
    if (!closedSurfaceOf(uint32_t(used.size()), [&](uint32_t v) { return points[used[v]]; }, faces, laid)) {
        std::vector<SM::Vertex_index> at;
        for (uint32_t v : used) at.push_back(laid.add_vertex(points[v]));
        for (const auto& c : faces)
            if (laid.add_face(at[c[0]], at[c[1]], at[c[2]]) == SM::null_face()) return false;
        if (!CGAL::is_closed(laid)) return false;
    }
    sm = std::move(laid);
    return true;
}

// The faces of sa and sb in plane laid anew alike; false (both maybe changed) where they could
// not be.
bool splitPlane(SM& sa, SM& sb, const Tri& plane, Side& a, Side& b) {
    const K::Vector_3 normal = CGAL::cross_product(plane[1] - plane[0], plane[2] - plane[0]);
    Projection proj;
    double largest = -1;
    for (int k = 0; k < 3; ++k) {
        const double size = std::fabs(CGAL::to_double(normal[k]));
        if (size > largest) largest = size, proj.drop = k;
    }
    if (CGAL::sign(normal[proj.drop]) == CGAL::ZERO) return false;
    Cdt cdt;
    std::map<Cdt::Constraint_id, bool> ofA;
    if (!insertSide(sa, a, true, proj, cdt, ofA) || !insertSide(sb, b, false, proj, cdt, ofA)) return false;
    platform::throwIfWorkCancelled();
    if (!markOwners(cdt, ofA)) return false;
    const K::Plane_3 supporting(plane[0], plane[1], plane[2]);
    return laidAnew(sa, a, true, cdt, supporting, proj.drop) && laidAnew(sb, b, false, cdt, supporting, proj.drop);
}

}  // namespace flush_split

// sa and sb with the faces of both in each plane they share laid anew alike (above), true when
// they were; keptA and keptB then hold them as they came. Where a plane's faces cannot be laid
// so, both are left as they came.
bool splitFlushRegionsAlike(SM& sa, SM& sb, SM& keptA, SM& keptB) {
    using namespace flush_split;
    const std::vector<Tri> planes = flushPlanes(sa, sb);
    if (planes.empty()) return false;
    keptA = sa, keptB = sb;
    for (const Tri& plane : planes) {
        platform::throwIfWorkCancelled();
        Side a, b;
        facesIn(sa, plane, a);
        facesIn(sb, plane, b);
        if (!splitPlane(sa, sb, plane, a, b)) {
            sa = std::move(keptA);
            sb = std::move(keptB);
            return false;
        }
    }
    return true;
}

// The answer of op on corefined operands whose surfaces share whole triangles (the same three
// corners: a cylinder and a tube of its radius, side by side strips of one grid), into tris.
// Each shared pair is decided by how its copies face, as a face on the other surface; only the
// rest of each surface is corefined and classified against the other operand whole. Clipping
// thousands of coplanar copies against each other is most of what the corefinement of such
// operands costs, and cuts nothing: a clean operand's own triangle meets the other operand's
// remaining triangles only along its sides. False, with sa and sb untouched, where none or (but
// with evenIfFew) few triangles are shared, one is shared more than once, or the rest of a
// surface would have a corner where two of its rims meet (a surface the corefinement cannot
// hold). evenIfFew: the shared triangles are flush faces laid anew alike, whose clipping costs
// more than the classification even where they are few.
bool corefinedWithoutSharedTriangles(SM& sa, SM& sb, int op, std::vector<std::array<K::Point_3, 3>>& tris, bool evenIfFew,
                                     const std::vector<char>& nearA, const std::vector<char>& nearB) {
    using Key = std::array<K::Point_3, 3>;
    // A shared triangle is near the other surface (its copy there): only near faces are keyed.
    std::map<Key, SM::Face_index> ofA;
    for (SM::Face_index f : sa.faces())
        if (nearA[f] && !ofA.emplace(sortedCorners(cornersOf(sa, f)), f).second) return false;
    std::vector<std::pair<SM::Face_index, SM::Face_index>> twins;
    std::vector<char> pairedA(sa.number_of_faces() + sa.number_of_removed_faces(), 0);
    for (SM::Face_index g : sb.faces()) {
        if (!nearB[g]) continue;
        const auto it = ofA.find(sortedCorners(cornersOf(sb, g)));
        if (it == ofA.end()) continue;
        if (pairedA[it->second]) return false;
        pairedA[it->second] = 1;
        twins.emplace_back(it->second, g);
    }
    // Few shared triangles cost the corefinement less than copying both operands whole and taking
    // the shared ones out costs here.
    if (twins.empty() || (!evenIfFew && 4 * twins.size() < std::min(sa.number_of_faces(), sb.number_of_faces()))) return false;
    platform::throwIfWorkCancelled();
    SM wholeA = sa, wholeB = sb;
    // Which faces were near, kept through the renumbering below: only those can be near the
    // other's rest.
    const auto keepNear = [](SM& sm, const std::vector<char>& near) {
        auto flag = sm.add_property_map<SM::Face_index, char>("f:near", 0).first;
        for (SM::Face_index f : sm.faces()) flag[f] = near[f];
        return flag;
    };
    const auto flagA = keepNear(sa, nearA), flagB = keepNear(sb, nearB);
    // Union and intersection keep a's copy where both face one way, a difference the minuend's
    // where they face apart (as classifyInto keeps a face on the other surface).
    for (const auto& [f, g] : twins) {
        const Key p = keyOf(cornersOf(sa, f)), q = keyOf(cornersOf(sb, g));
        const bool same = p == q;
        if ((op == 0 || op == 3) ? same : (op == 1 && !same)) tris.push_back(p);
        else if (op == 2 && !same) tris.push_back(q);
    }
    for (const auto& [f, g] : twins) {
        CGAL::Euler::remove_face(sa.halfedge(f), sa);
        CGAL::Euler::remove_face(sb.halfedge(g), sb);
    }
    const auto restore = [&] {
        sa = std::move(wholeA);
        sb = std::move(wholeB);
        tris.clear();
        return false;
    };
    // Where two rims of what is left meet at a corner, the corner's faces form no single fan,
    // which the corefinement cannot hold.
    const auto pinched = [](const SM& sm) {
        std::vector<char> onRim(sm.number_of_vertices() + sm.number_of_removed_vertices(), 0);
        for (SM::Halfedge_index h : sm.halfedges())
            if (sm.is_border(h) && onRim[sm.target(h)]++) return true;
        return false;
    };
    if (pinched(sa) || pinched(sb)) return restore();
    sa.collect_garbage();
    sb.collect_garbage();
    const auto wasNear = [](SM& sm, SM::Property_map<SM::Face_index, char> flag) {
        std::vector<char> near(sm.number_of_faces(), 0);
        for (SM::Face_index f : sm.faces()) near[f] = flag[f];
        sm.remove_property_map(flag);
        return near;
    };
    const std::vector<char> mayA = wasNear(sa, flagA), mayB = wasNear(sb, flagB);
    try {
        std::vector<char> restA, restB;
        nearFaces(sa, sb, restA, restB, &mayA, &mayB);
        narrowToMeetingFaces(sa, sb, restA, restB);
        Corefined ca, cb;
        corefineNearParts(sa, sb, restA, restB, ca, cb);
        // The rest of each surface lies off the other's shared triangles (which are its own), so
        // the other operand whole tells inside from outside, and its corefined rest holds every
        // face that lies on it.
        classifyInto(ca, wholeB, true, op, cb, tris);
        classifyInto(cb, wholeA, false, op, ca, tris);
    } catch (const std::runtime_error&) {
        // A face on the other surface matching none of its faces: the operands meet where this
        // does not hold (one touching itself), and the whole corefinement decides.
        return restore();
    }
    ++twinsLeftOut();
    return true;
}

// The corefinement of the operands with flush regions laid anew (ra, rb), the first of more
// triangles going first; with snap, corners nearly flush with the other's faces are first put
// onto them (snap 1: corners over one face each; 2: also onto edges and along the faces that
// hold them; 3: as 2, with the other's flat regions they go onto made one plane each).
// keptFolds tells when the answer was handed out with folds its rounding left; without settle,
// an answer whose folds the mending left is handed back as it is, keptFolds set, for the caller
// to settle (settleFolds).
bool corefinePrepared(const CorkTriMesh& ra, const CorkTriMesh& rb, bool aFirst, int op, CorkTriMesh* out, std::string& why,
                      OperandsClear clear, int snap, bool* keptFolds, bool settle = true) {
    SM pair[2];
    SM& sa = pair[aFirst ? 0 : 1];
    SM& sb = pair[aFirst ? 1 : 0];
    if (!prepareOperand(ra, sa, why, clear.a) || !prepareOperand(rb, sb, why, clear.b)) return false;
    if (snap) {
        ++retriedOnNearPlanes();
        const double near = nearlyFlushReach(ra, rb);
        const bool moved = snapNearlyFlushCorners(sb, sa, near, snap > 1, snap > 2);
        if (!(snapNearlyFlushCorners(sa, sb, near, snap > 1, snap > 2) || moved)) {
            *keptFolds = true;  // the same operands fold the same way
            return true;
        }
        // Moved corners can fold a face over its neighbour: the corefinement takes only operands
        // that do not cross themselves, and crashes on others. (CGAL's check that a surface
        // bounds a volume is no guard here: it crashes itself on a shell joined with its hollow
        // put flush, and corners moved by a few float steps turn no shell inside out.)
        for (const SM* s : {&sa, &sb})
            if (PMP::does_self_intersect(*s)) {
                why = "an operand crosses itself once its nearly flush corners are put flush";
                return false;
            }
    }
    // With an empty operand the answer is the other operand or nothing.
    if (sa.is_empty() || sb.is_empty()) {
        const bool keepA = !sa.is_empty() && (op == 0 || op == 1);
        const bool keepB = !sb.is_empty() && (op == 0 || op == 2);
        toCork(trianglesOf(keepA ? sa : keepB ? sb : SM()), out, false, 1, keptFolds);
        return true;
    }
    platform::throwIfWorkCancelled();
    const bool sound = clear.a && clear.b;
    std::vector<char> nearA, nearB;
    {
        std::vector<std::array<K::Point_3, 3>> tris;
        // Flush faces laid anew alike become shared triangles; where the rest cannot be corefined
        // alone, the operands are corefined whole as they came.
        SM keptA, keptB;
        const bool laid = splitFlushRegionsAlike(sa, sb, keptA, keptB);
        nearFaces(sa, sb, nearA, nearB);
        if (corefinedWithoutSharedTriangles(sa, sb, op, tris, laid, nearA, nearB)) {
            if (laid) ++flushLaidAlike();
            toCork(tris, out, sound, settle ? 1 : -1, keptFolds);
            return true;
        }
        // Refused, the operands are as they were (their near faces too), or as before their flush
        // faces were laid anew.
        if (laid) {
            sa = std::move(keptA), sb = std::move(keptB);
            nearFaces(sa, sb, nearA, nearB);
        }
    }
    narrowToMeetingFaces(sa, sb, nearA, nearB);
    Corefined ca, cb;
    corefineNearParts(sa, sb, nearA, nearB, ca, cb);
    std::vector<std::array<K::Point_3, 3>> tris;
    classifyInto(ca, sb, true, op, cb, tris);
    classifyInto(cb, sa, false, op, ca, tris);
    toCork(tris, out, sound, settle ? 1 : -1, keptFolds);
    return true;
}

}  // namespace

bool corefineExactly(const CorkTriMesh& givenA, const CorkTriMesh& givenB, int op, CorkTriMesh* out, std::string& why,
                     OperandsClear clear) {
    if (op < 0 || op > 3) {
        why = "unknown operation";
        return false;
    }
    CorkTriMesh a{}, b{};
    std::vector<float> pointsA, pointsB;
    std::vector<uint32_t> trianglesA, trianglesB;
    if (!withNestedPartsLeftOut(givenA, clear.a, a, pointsA, trianglesA, why) ||
        !withNestedPartsLeftOut(givenB, clear.b, b, pointsB, trianglesB, why))
        return false;
    // Where faces of the two operands lie in one plane, the corefinement clips each face of the
    // mesh at the lower address by the other's face: a small face inside a large one then needs
    // no new point, the large one clipped by the small one six, each made exact to place the
    // small face's corners. The operand of more (so, mostly, smaller) faces goes first; the
    // answer is the same.
    const bool aFirst = a.n_triangles >= b.n_triangles;
    std::vector<uint32_t> relaidA, relaidB;
    const CorkTriMesh ra = withFlatContactsRelaid(a, b, relaidA), rb = withFlatContactsRelaid(b, a, relaidB);
    if (ra.triangles != a.triangles || rb.triangles != b.triangles) ++relaidContacts();
    // Folds the mending leaves are settled only where the tries below fail: remaking the folded
    // answer as the union of its own parts costs more than the corefinement did.
    bool folded = false;
    if (!corefinePrepared(ra, rb, aFirst, op, out, why, clear, 0, &folded, false)) return false;
    if (!folded) return true;
    // Folds left where faces lie nearly flush (slits thinner than a float step between them): the
    // same operands with those faces put flush answer without them, where they can. First with
    // a's corners put onto b's corners they nearly meet, which keeps float coordinates: the
    // retries below put corners onto b's planes, exact fractions that cost the corefinement, the
    // check for an operand crossing itself and the rounding many times the first try.
    CorkTriMesh flush{};
    std::vector<float> ontoCorners;
    if (cornersPutOntoNearCorners(a, b, nearlyFlushReach(a, b), ontoCorners)) {
        CorkTriMesh moved = a;
        moved.vertices = ontoCorners.data();
        std::vector<uint32_t> relaidMoved, relaidOther;
        const CorkTriMesh rm = withFlatContactsRelaid(moved, b, relaidMoved), ro = withFlatContactsRelaid(b, moved, relaidOther);
        bool stillFolded = false;
        std::string unused;
        try {
            if (corefinePrepared(rm, ro, aFirst, op, &flush, unused, clear, 0, &stillFolded, false) && !stillFolded) {
                freeCorkTriMesh(out);
                *out = flush;
                ++retriedOnNearCorners();
                return true;
            }
        } catch (const std::runtime_error&) {
        }
        freeCorkTriMesh(&flush);
        flush = CorkTriMesh{};
    }
    for (int snap = 1; snap <= 3; ++snap) {
        bool stillFolded = false;
        std::string unused;
        try {
            if (corefinePrepared(ra, rb, aFirst, op, &flush, unused, clear, snap, &stillFolded) && !stillFolded) {
                freeCorkTriMesh(out);
                *out = flush;
                return true;
            }
        } catch (const std::runtime_error&) {
        }
        freeCorkTriMesh(&flush);
        flush = CorkTriMesh{};
    }
    freeCorkTriMesh(&flush);
    bool kept = false;
    settleFolds(out, clear.a && clear.b, 1, &kept);
    // An answer of sound operands is kept with folds only where none is shown crossing (triangles
    // of no area left): one crossing itself is no answer.
    if (kept && roundedAnswerCrosses(*out)) {
        freeCorkTriMesh(out);
        *out = CorkTriMesh{};
        throw std::runtime_error(kRoundedAnswerCrosses);
    }
    // Said of the answer handed out only: one a retry replaced has none.
    if (kept) logInfo("Boolean answer kept with folds its rounding left unmended");
    return true;
}

namespace {

// Whether the answer of op holds a point that lies in the operands marked in within: (the union of
// those marked in first) op (the union of the others).
bool answerHolds(int op, const std::vector<char>& first, const std::vector<char>& within) {
    bool a = false, b = false;
    for (size_t k = 0; k < within.size(); ++k)
        if (within[k]) (first[k] ? a : b) = true;
    switch (op) {
        case 0: return a || b;
        case 1: return a && !b;
        case 2: return b && !a;
        default: return a && b;
    }
}

// Where a face of one operand lies on the surface of another: whether their faces there face the
// same way (else they face apart). That surface's face holding the face's centre in its plane
// tells.
bool facesSameWay(const std::array<K::Point_3, 3>& p, const K::Point_3& centre,
                  const CGAL::Side_of_triangle_mesh<SM, K>::AABB_tree& tree, const SM& other) {
    std::vector<SM::Face_index> holding;
    tree.all_intersected_primitives(centre, std::back_inserter(holding));
    const K::Vector_3 n = CGAL::normal(p[0], p[1], p[2]);
    for (SM::Face_index g : holding) {
        std::array<K::Point_3, 3> q;
        int k = 0;
        for (SM::Vertex_index v : CGAL::vertices_around_face(other.halfedge(g), other)) q[k++] = other.point(v);
        if (!CGAL::coplanar(p[0], p[1], p[2], q[0]) || !CGAL::coplanar(p[0], p[1], p[2], q[1]) ||
            !CGAL::coplanar(p[0], p[1], p[2], q[2]))
            continue;
        return CGAL::is_positive(CGAL::scalar_product(n, CGAL::normal(q[0], q[1], q[2])));
    }
    throw std::runtime_error("a face on the other surface matches none of its faces");
}

}  // namespace

namespace {

// Faces of different operands designed flush (bottoms on one bed) but rounded apart by a float
// step or so cut the exact answer into slivers thinner than a float step, which rounding it
// folds: as for two operands, each two operands whose boxes meet have their nearly flush corners
// put onto each other's planes (snap as in corefinePrepared). False where no corner moved or an
// operand then crosses itself (the corefinement takes no such operand).
bool snapNearlyFlushOperands(const std::vector<CorkTriMesh>& relaid, std::vector<SM>& sm, int snap, std::string& why) {
    const size_t n = sm.size();
    std::vector<CGAL::Bbox_3> box(n);
    for (size_t i = 0; i < n; ++i)
        for (SM::Vertex_index v : sm[i].vertices()) box[i] += sm[i].point(v).bbox();
    bool moved = false;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (sm[i].is_empty() || sm[j].is_empty()) continue;
            const double near = nearlyFlushReach(relaid[i], relaid[j]);
            const CGAL::Bbox_3& b = box[j];
            if (!CGAL::do_overlap(box[i], CGAL::Bbox_3(b.xmin() - near, b.ymin() - near, b.zmin() - near, b.xmax() + near,
                                                       b.ymax() + near, b.zmax() + near)))
                continue;
            platform::throwIfWorkCancelled();
            moved = snapNearlyFlushCorners(sm[j], sm[i], near, snap > 1, snap > 2) || moved;
            moved = snapNearlyFlushCorners(sm[i], sm[j], near, snap > 1, snap > 2) || moved;
        }
    if (!moved) return false;
    for (const SM& s : sm)
        if (!s.is_empty() && PMP::does_self_intersect(s)) {
            why = "an operand crosses itself once its nearly flush corners are put flush";
            return false;
        }
    return true;
}

// The faces of the answer of op between all the operands (made solid, flat contacts relaid),
// each kept or dropped against every other operand, in exact arithmetic; with snap, the
// operands' nearly flush corners first put flush (as snapNearlyFlushOperands). False where an
// operand cannot be taken (blamed set where one is to blame) or, with snap, where none moved.
bool answerFaces(const std::vector<CorkTriMesh>& relaid, const std::vector<char>& first, int op, const std::vector<char>& clear,
                 int snap, std::vector<std::array<K::Point_3, 3>>& tris, std::string& why, size_t* blamed);

bool combineMany(const std::vector<CorkTriMesh>& operands, const std::vector<char>& first, int op, CorkTriMesh* out,
                 std::string& why, const std::vector<char>& clear, size_t* blamed, bool flushFirst) {
    const size_t n = operands.size();
    if (op < 0 || op > 3 || first.size() != n) {
        why = "unknown operation";
        return false;
    }
    // Flat regions lying in planes of the others' faces (bottoms on one bed) laid anew from their
    // rims, as for two operands: the others' triangles side by side serve as the other operand.
    std::vector<std::vector<uint32_t>> storage(n);
    std::vector<CorkTriMesh> relaid(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<float> points;
        std::vector<uint32_t> tris;
        for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const CorkTriMesh& m = operands[j];
            const uint32_t offset = uint32_t(points.size() / 3);
            points.insert(points.end(), m.vertices, m.vertices + 3 * size_t(m.n_vertices));
            for (size_t k = 0; k < 3 * size_t(m.n_triangles); ++k) tris.push_back(offset + m.triangles[k]);
        }
        const CorkTriMesh others{uint32_t(tris.size() / 3), uint32_t(points.size() / 3), tris.data(), points.data()};
        relaid[i] = withFlatContactsRelaid(operands[i], others, storage[i]);
    }
    std::vector<std::array<K::Point_3, 3>> tris;
    const bool sound = clear.size() == n && std::all_of(clear.begin(), clear.end(), [](char c) { return c != 0; });
    // The answer rounded; folds the mending leaves are kept unless the answer, made a mesh, is
    // shown crossing itself (one whose shells touch along an edge makes no such mesh): this route
    // answers where the model by model one refused, and an answer crossing itself is no better
    // than that refusal.
    const auto rounded = [&](CorkTriMesh* into, bool& folded) {
        try {
            toCork(tris, into, sound, 1, &folded);
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != kRoundedAnswerCrosses) throw;
            return false;
        }
        return !(folded && roundedAnswerCrosses(*into));
    };
    // With flushFirst, operands lying nearly flush (a corner or an edge of one within a few float
    // steps of another's face) are put flush before the first try: left as they are, the answer
    // keeps the slivers between them, which may round without crossing itself but fold the
    // answers made with it. (Putting corners onto planes makes exact fractions, which cost the
    // corefinement of dense operands many times its first try: only asked for where needed.)
    std::vector<const CorkTriMesh*> views;
    for (const CorkTriMesh& m : operands) views.push_back(&m);
    const int snapFirst = flushFirst && shellsNearlyFlush(views) ? 3 : 0;
    bool folded = false, answered = false;
    const auto reset = [&] {
        freeCorkTriMesh(out);
        *out = CorkTriMesh{};
        tris.clear();
        folded = false;
    };
    // The operands with their nearly flush corners put flush (snap as in corefinePrepared): such an
    // answer is taken only with no folds left (one whose shells touch along an edge makes no mesh
    // to be shown crossing itself).
    const auto snapped = [&](int snap) {
        std::string unused;
        try {
            return answerFaces(relaid, first, op, clear, snap, tris, unused, nullptr) && rounded(out, folded) && !folded;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    if (snapFirst && !(answered = snapped(snapFirst))) reset();
    if (!answered) {
        if (!answerFaces(relaid, first, op, clear, 0, tris, why, blamed)) return false;
        answered = rounded(out, folded);
    }
    // Crossing once rounded: put flush, as the route for two operands retries.
    for (int snap = 1; snap <= 3 && !answered; ++snap) {
        if (snap == snapFirst) continue;
        reset();
        answered = snapped(snap);
    }
    if (!answered) {
        reset();
        throw std::runtime_error(kRoundedAnswerCrosses);
    }
    if (folded) logInfo("Boolean answer kept with folds its rounding left unmended");
    return true;
}

bool answerFaces(const std::vector<CorkTriMesh>& relaid, const std::vector<char>& first, int op, const std::vector<char>& clear,
                 int snap, std::vector<std::array<K::Point_3, 3>>& tris, std::string& why, size_t* blamed) {
    const size_t n = relaid.size();
    std::vector<SM> sm(n);
    for (size_t i = 0; i < n; ++i)
        if (!prepareOperand(relaid[i], sm[i], why, i < clear.size() && clear[i])) {
            if (blamed) *blamed = i;
            return false;
        }
    if (snap && !snapNearlyFlushOperands(relaid, sm, snap, why)) return false;
    // Every two operands whose boxes meet corefined: each face then lies wholly inside, outside or
    // on each other operand's surface, and the sides where that may change are marked.
    std::vector<CutSides> cut;
    std::vector<CGAL::Bbox_3> box(n);
    for (size_t i = 0; i < n; ++i) {
        cut.push_back(sm[i].add_property_map<SM::Edge_index, bool>("e:cut", false).first);
        for (SM::Vertex_index v : sm[i].vertices()) box[i] += sm[i].point(v).bbox();
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (sm[i].is_empty() || sm[j].is_empty() || !CGAL::do_overlap(box[i], box[j])) continue;
            platform::throwIfWorkCancelled();
            PMP::corefine(sm[i], sm[j], PMP::parameters::visitor(CancelPoints()).edge_is_constrained_map(cut[i]),
                          PMP::parameters::edge_is_constrained_map(cut[j]));
        }
    using Side = CGAL::Side_of_triangle_mesh<SM, K>;
    std::vector<std::unique_ptr<Side::AABB_tree>> trees(n);
    std::vector<std::unique_ptr<Side>> sides(n);
    for (size_t j = 0; j < n; ++j) {
        if (sm[j].is_empty()) continue;
        trees[j] = std::make_unique<Side::AABB_tree>(sm[j].faces().begin(), sm[j].faces().end(), sm[j]);
        sides[j] = std::make_unique<Side>(*trees[j]);
    }
    // A face is kept where the answer holds the points just behind it and not those just ahead
    // (turned over where the other way round). Of faces of several operands on one stretch of
    // surface, those of the first are kept. Towards each other operand a face lies outside,
    // inside, or on its surface facing the same way or the other way; faces joined across sides
    // not marked by a corefinement lie alike towards every other operand off whose surface they
    // lie, so one face of such a patch tells (those on a surface are told one by one, as for two
    // operands).
    enum : char { kOut, kIn, kOnSame, kOnApart, kNotYet };
    std::vector<char> behind(n), ahead(n);
    for (size_t i = 0; i < n; ++i) {
        const SM& from = sm[i];
        std::vector<char> where((from.number_of_faces() + from.number_of_removed_faces()) * n, kNotYet);
        std::vector<SM::Face_index> patch;
        platform::throwIfWorkCancelled();
        for (SM::Face_index f : from.faces()) {
            const std::array<K::Point_3, 3> p = cornersOf(from, f);
            char* at = &where[size_t(f) * n];
            if (at[0] == kNotYet) {
                const K::Point_3 centre = CGAL::centroid(p[0], p[1], p[2]);
                bool on = false;
                for (size_t j = 0; j < n; ++j) {
                    const CGAL::Bounded_side side = j == i || !sides[j] ? CGAL::ON_UNBOUNDED_SIDE : (*sides[j])(centre);
                    at[j] = side == CGAL::ON_BOUNDED_SIDE ? kIn
                            : side == CGAL::ON_UNBOUNDED_SIDE ? kOut
                            : facesSameWay(p, centre, *trees[j], sm[j]) ? kOnSame : kOnApart;
                    on = on || side == CGAL::ON_BOUNDARY;
                }
                for (patch.assign(on ? 0 : 1, f); !patch.empty();) {
                    const SM::Face_index g = patch.back();
                    patch.pop_back();
                    for (SM::Halfedge_index h : CGAL::halfedges_around_face(from.halfedge(g), from)) {
                        const SM::Face_index across = from.face(from.opposite(h));
                        if (across == SM::null_face() || cut[i][from.edge(h)] || where[size_t(across) * n] != kNotYet) continue;
                        std::copy(at, at + n, &where[size_t(across) * n]);
                        patch.push_back(across);
                    }
                }
            }
            bool copied = false;
            for (size_t j = 0; j < n; ++j) {
                copied = copied || (j < i && (at[j] == kOnSame || at[j] == kOnApart));
                behind[j] = j == i || at[j] == kIn || at[j] == kOnSame;
                ahead[j] = at[j] == kIn || at[j] == kOnApart;
            }
            if (copied) continue;
            const bool holdsBehind = answerHolds(op, first, behind), holdsAhead = answerHolds(op, first, ahead);
            if (holdsBehind && !holdsAhead) tris.push_back(p);
            else if (holdsAhead && !holdsBehind) tris.push_back({p[0], p[2], p[1]});
        }
    }
    return true;
}

}  // namespace

bool combineManyExactly(const std::vector<CorkTriMesh>& operands, const std::vector<char>& first, int op, CorkTriMesh* out,
                        std::string& why, const std::vector<char>& clear, size_t* blamed, bool flushFirst) {
    if (blamed) *blamed = operands.size();
    return whyWhereThrown(why, [&] { return combineMany(operands, first, op, out, why, clear, blamed, flushFirst); });
}

namespace {

// Whether m lies within near of a face of other where no corner of m is a corner of other: a
// corner of m (a part resting on another's face, or along its edge, rounded a few float steps off
// it), or an edge of m, its corners beyond the face (a block turned on another's face about its
// normal, their edges crossing in that plane; a prism lying on its edge across a face). Shells
// that touch only where they share corners need no snapping, which would move corners of whole
// flat regions by float steps.
bool nearlyOnAFace(const CorkTriMesh& m, const CorkTriMesh& other, double near) {
    using E = pairwise::E;
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;
    std::vector<Box> corners = cornersOffOther(m, other), faces;
    for (uint32_t t = 0; t < other.n_triangles; ++t) {
        CGAL::Bbox_3 box;
        for (int k = 0; k < 3; ++k) box += pairwise::pointAt(other.vertices, other.triangles[3 * size_t(t) + k]).bbox();
        faces.emplace_back(CGAL::Bbox_3(box.xmin() - near, box.ymin() - near, box.zmin() - near, box.xmax() + near,
                                        box.ymax() + near, box.zmax() + near),
                           t);
    }
    if (first_meeting::across(corners, faces, [&](const Box& c, const Box& f) {
            const uint32_t* t = other.triangles + 3 * size_t(f.info());
            const E::Triangle_3 face(pairwise::pointAt(other.vertices, t[0]), pairwise::pointAt(other.vertices, t[1]),
                                     pairwise::pointAt(other.vertices, t[2]));
            return !face.is_degenerate() && CGAL::squared_distance(pairwise::pointAt(m.vertices, c.info()), face) <= near * near;
        }))
        return true;
    // Each side once (from its lower-numbered corner), both its corners off other.
    std::vector<char> off(m.n_vertices, 0);
    for (const Box& c : corners) off[c.info()] = 1;
    const auto pointOf = [](const CorkTriMesh& s, uint32_t v) {
        const float* p = s.vertices + 3 * size_t(v);
        return nearly_flush::Point{p[0], p[1], p[2]};
    };
    std::vector<Box> edges;
    std::vector<std::array<uint32_t, 2>> ends;
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t u = m.triangles[3 * size_t(t) + size_t(k)], v = m.triangles[3 * size_t(t) + size_t((k + 1) % 3)];
            if (u >= v || v >= m.n_vertices || !off[u] || !off[v]) continue;
            edges.emplace_back(pairwise::pointAt(m.vertices, u).bbox() + pairwise::pointAt(m.vertices, v).bbox(), uint32_t(ends.size()));
            ends.push_back({u, v});
        }
    return first_meeting::across(edges, faces, [&](const Box& e, const Box& f) {
        const uint32_t* t = other.triangles + 3 * size_t(f.info());
        const auto& [u, v] = ends[e.info()];
        return nearly_flush::edgeAlongFace(pointOf(other, t[0]), pointOf(other, t[1]), pointOf(other, t[2]), pointOf(m, u),
                                           pointOf(m, v), near);
    });
}

}  // namespace

bool shellsNearlyFlush(const std::vector<const CorkTriMesh*>& shells) {
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, size_t>;
    // Each pair's reach is at most the largest shell's: boxes grown by that find every pair.
    double reach = 0;
    for (const CorkTriMesh* s : shells) reach = std::max(reach, nearlyFlushReach(*s, *s));
    std::vector<Box> boxes;
    for (size_t i = 0; i < shells.size(); ++i) {
        if (shells[i]->n_triangles == 0) continue;
        const std::array<float, 6> b = boxOfCorners(*shells[i]);
        boxes.emplace_back(CGAL::Bbox_3(b[0] - reach, b[1] - reach, b[2] - reach, b[3] + reach, b[4] + reach, b[5] + reach), i);
    }
    return first_meeting::within(boxes, [&](const Box& x, const Box& y) {
        const CorkTriMesh &a = *shells[x.info()], &b = *shells[y.info()];
        const double near = nearlyFlushReach(a, b);
        return nearlyOnAFace(a, b, near) || nearlyOnAFace(b, a, near);
    });
}

bool operandsShareACorner(const CorkTriMesh& a, const CorkTriMesh& b) { return cornersOffOther(a, b).size() < a.n_vertices; }

bool uniteNearlyFlushShells(const CorkTriMesh& a, const CorkTriMesh& b, CorkTriMesh* out, OperandsClear clear, bool* nearlyFlush) {
    const bool flush = shellsNearlyFlush({&a, &b});
    if (nearlyFlush) *nearlyFlush = flush;
    if (!flush) return false;
    const bool aFirst = a.n_triangles >= b.n_triangles;
    std::vector<uint32_t> relaidA, relaidB;
    const CorkTriMesh ra = withFlatContactsRelaid(a, b, relaidA), rb = withFlatContactsRelaid(b, a, relaidB);
    CorkTriMesh united{};
    bool folded = false, answered = false;
    std::string unused;
    try {
        // Onto edges too (a corner designed on the other's edge), with the other's flat faces
        // made one plane each: a face rounded into two at a crease would otherwise cross the face
        // put onto one of them at a tiny angle, and the union keep slivers of both.
        answered = corefinePrepared(ra, rb, aFirst, 0, &united, unused, clear, 3, &folded);
    } catch (const std::runtime_error&) {
        // Still crossing itself once rounded: the ordinary union decides.
    }
    int32_t open = 0, shared = 0;
    if (answered && !folded && united.n_triangles > 0 &&
        countEdgeUses(std::vector<uint32_t>(united.triangles, united.triangles + 3 * size_t(united.n_triangles)), open,
                      shared) == 0) {
        *out = united;
        return true;
    }
    freeCorkTriMesh(&united);
    return false;
}

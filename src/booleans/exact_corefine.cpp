// The driver's only translation unit that includes CGAL (it compiles slowly).
#include "booleans/exact_corefine.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Gmpq.h>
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
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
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
bool toSurface(const CorkTriMesh& m, SM& sm) {
    std::vector<K::Point_3> points(m.n_vertices);
    for (uint32_t i = 0; i < m.n_vertices; ++i) points[i] = K::Point_3(m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]);
    std::vector<std::array<size_t, 3>> faces(m.n_triangles);
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return false;
        faces[t] = {c[0], c[1], c[2]};
    }
    bool manifold = true;
    {
        std::vector<SM::Vertex_index> ids;
        for (const K::Point_3& p : points) ids.push_back(sm.add_vertex(p));
        for (const auto& f : faces)
            if (sm.add_face(ids[f[0]], ids[f[1]], ids[f[2]]) == SM::null_face()) {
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

// The sign of the volume the triangles enclose (positive when they face out), exact. CGAL's
// orientation test looks only at the faces around one extreme corner, which a triangle of no
// area there (three rounded corners in a row, as exports with few digits give) turns around.
int volumeSign(const CorkTriMesh& m) {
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

// The engine's sweep of edges against triangles clears most operands in near linear time, where
// CGAL's box test pairs every two triangles of a fan around one corner (the cap of a dense
// cylinder); only what it cannot clear (a crossing, or a touch it cannot decide) goes to CGAL.
bool mayIntersectItself(const CorkTriMesh& m) {
    if (m.n_triangles == 0) return false;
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

// Exact positions rounded to floats; corners that round together are welded and the
// triangles that collapse are dropped.
void toCork(const std::vector<std::array<K::Point_3, 3>>& tris, CorkTriMesh* out) {
    std::vector<float> soup;
    soup.reserve(9 * tris.size());
    for (const auto& t : tris) {
        for (const K::Point_3& p : t) {
            soup.push_back(static_cast<float>(CGAL::to_double(CGAL::exact(p.x()))));
            soup.push_back(static_cast<float>(CGAL::to_double(CGAL::exact(p.y()))));
            soup.push_back(static_cast<float>(CGAL::to_double(CGAL::exact(p.z()))));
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

// One operand as a surface the corefinement takes: closed, facing out, without triangles of no
// area and, where it crossed itself, the union of its own parts. False with why otherwise.
bool prepareOperand(const CorkTriMesh& m, SM& sm, std::string& why) {
    std::vector<uint32_t> split;
    const CorkTriMesh flat = withDenseFlatFansSplit(m, split);
    if (!toSurface(flat, sm)) {
        why = "an operand is not a closed surface";
        return false;
    }
    if (m.n_triangles == 0) return true;
    const int sign = volumeSign(m);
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
    if (!mayIntersectItself(flat) || !PMP::does_self_intersect(sm)) return true;
    if (!PMP::experimental::autorefine_and_remove_self_intersections(sm) || !CGAL::is_closed(sm)) {
        why = "an operand intersects itself";
        return false;
    }
    return true;
}

}  // namespace

bool mayCrossItself(const CorkTriMesh& m) {
    std::vector<uint32_t> split;
    return mayIntersectItself(withDenseFlatFansSplit(m, split));
}

bool solidifyExactly(const CorkTriMesh& m, CorkTriMesh* out, std::string& why) {
    SM sm;
    if (!prepareOperand(m, sm, why)) return false;
    toCork(trianglesOf(sm), out);
    return true;
}

bool corefineExactly(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out, std::string& why) {
    if (op < 0 || op > 3) {
        why = "unknown operation";
        return false;
    }
    SM sa, sb, result;
    if (!prepareOperand(a, sa, why) || !prepareOperand(b, sb, why)) return false;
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

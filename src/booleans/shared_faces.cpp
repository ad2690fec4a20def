#include "booleans/shared_faces.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "booleans/first_meeting.h"
#include "model/mesh_maps.h"
#include "platform/watched_work.h"

namespace shared_faces {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Surface = CGAL::Surface_mesh<Point>;
using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, uint32_t>;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Each corner's position hashed, and a triangle's hash the same for its corners in any order
// (kNone for a corner out of range).
std::vector<uint64_t> cornerHashes(const CorkTriMesh& m) {
    std::vector<uint64_t> h(m.n_vertices);
    for (uint32_t v = 0; v < m.n_vertices; ++v) {
        const float* p = m.vertices + 3 * size_t(v);
        h[v] = positionKeyHash(p[0], p[1], p[2]) | 1;
    }
    return h;
}

uint64_t triangleHash(const CorkTriMesh& m, const std::vector<uint64_t>& corners, uint32_t t) {
    const uint32_t* c = m.triangles + 3 * size_t(t);
    if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return kNone;
    const uint64_t h = corners[c[0]] + corners[c[1]] + corners[c[2]];
    return h == 0 ? 1 : h;
}

}  // namespace

bool mayShare(const CorkTriMesh& a, const CorkTriMesh& b, uint32_t oneIn) {
    // A triangle is looked at when its hash is a multiple of oneIn: the same triangles of both.
    // Corners out of range are taken as shared (the full check refuses them).
    const uint64_t mask = oneIn <= 1 ? 0 : uint64_t(oneIn) - 1;  // oneIn a power of two
    const std::vector<uint64_t> ofA = cornerHashes(a), ofB = cornerHashes(b);
    std::vector<uint64_t> looked;
    for (uint32_t t = 0; t < a.n_triangles; ++t) {
        const uint64_t h = triangleHash(a, ofA, t);
        if (h == kNone) return true;
        if (!((h >> 40) & mask)) looked.push_back(h);
    }
    // The table is sized by the triangles looked at, not by their expected share: the hashes of
    // corners on a grid are far from even, so many more than one in oneIn can be looked at, and a
    // full table would never end a probe.
    size_t cap = 16;
    while (cap < 2 * looked.size() + 2) cap <<= 1;
    std::vector<uint64_t> table(cap, 0);
    for (const uint64_t h : looked) {
        size_t i = h & (cap - 1);
        while (table[i] != 0 && table[i] != h) i = (i + 1) & (cap - 1);
        table[i] = h;
    }
    for (uint32_t t = 0; t < b.n_triangles; ++t) {
        const uint64_t h = triangleHash(b, ofB, t);
        if (h == kNone) return true;
        if ((h >> 40) & mask) continue;
        for (size_t i = h & (cap - 1); table[i] != 0; i = (i + 1) & (cap - 1))
            if (table[i] == h) return true;
    }
    return false;
}

namespace {

// Both operands on one list of corners (equal positions are one corner): a's triangles, then b's.
struct Welded {
    std::vector<float> points;
    std::vector<uint32_t> tris;
    uint32_t firstOfB = 0;
    uint32_t count() const { return uint32_t(tris.size() / 3); }
    const uint32_t* tri(uint32_t t) const { return tris.data() + 3 * size_t(t); }
    Point point(uint32_t v) const { return Point(points[3 * size_t(v)], points[3 * size_t(v) + 1], points[3 * size_t(v) + 2]); }
};

bool weld(const CorkTriMesh& a, const CorkTriMesh& b, Welded& w) {
    std::vector<float> corners;
    corners.reserve(3 * (size_t(a.n_vertices) + b.n_vertices));
    for (const CorkTriMesh* m : {&a, &b}) {
        for (size_t i = 0; i < 3 * size_t(m->n_triangles); ++i)
            if (m->triangles[i] >= m->n_vertices) return false;
        for (size_t i = 0; i < 3 * size_t(m->n_vertices); ++i)
            if (!std::isfinite(m->vertices[i])) return false;
        corners.insert(corners.end(), m->vertices, m->vertices + 3 * size_t(m->n_vertices));
    }
    std::vector<uint32_t> at;
    weldVerticesExact(corners, w.points, at);
    w.tris.reserve(3 * (size_t(a.n_triangles) + b.n_triangles));
    for (size_t i = 0; i < 3 * size_t(a.n_triangles); ++i) w.tris.push_back(at[a.triangles[i]]);
    for (size_t i = 0; i < 3 * size_t(b.n_triangles); ++i) w.tris.push_back(at[a.n_vertices + b.triangles[i]]);
    w.firstOfB = a.n_triangles;
    for (uint32_t t = 0; t < w.count(); ++t) {
        const uint32_t* c = w.tri(t);
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) return false;
    }
    return true;
}

uint64_t sideKey(uint32_t u, uint32_t v) { return (uint64_t(std::min(u, v)) << 32) | std::max(u, v); }

// Every side of the triangles walked exactly once each way: a closed surface with two
// triangles on each side, turned alike.
bool closedAndTurnedAlike(const std::vector<uint32_t>& tris) {
    std::vector<uint64_t> sides;
    sides.reserve(tris.size());
    for (size_t t = 0; t < tris.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t u = tris[t + k], v = tris[t + (k + 1) % 3];
            // The key of the side in its low bits' order, the way it is walked in bit 0.
            sides.push_back((sideKey(u, v) << 1) | (u > v ? 1 : 0));
        }
    std::sort(sides.begin(), sides.end());
    if (sides.size() % 2 != 0) return false;
    for (size_t i = 0; i < sides.size(); i += 2)
        if ((sides[i] | 1) != sides[i + 1] || (sides[i] & 1) != 0 || (i + 2 < sides.size() && sides[i + 2] >> 1 == sides[i] >> 1))
            return false;
    return true;
}

// Every unshared triangle of a shown to meet every unshared triangle of b whose box meets its own
// only in corners and a side they share; false also where a triangle has no area.
bool apart(const Welded& w, const std::vector<uint32_t>& first, const std::vector<uint32_t>& second) {
    if (first.empty() || second.empty()) return true;
    auto boxesOf = [&](const std::vector<uint32_t>& list, std::vector<Box>& boxes) {
        boxes.reserve(list.size());
        for (uint32_t t : list) {
            const uint32_t* c = w.tri(t);
            const Point p = w.point(c[0]), q = w.point(c[1]), r = w.point(c[2]);
            if (CGAL::collinear(p, q, r)) return false;
            boxes.emplace_back(p.bbox() + q.bbox() + r.bbox(), t);
        }
        return true;
    };
    std::vector<Box> x, y;
    if (!boxesOf(first, x) || !boxesOf(second, y)) return false;
    return !first_meeting::across(
        x, y, [&](const Box& s, const Box& t) { return !trianglesApart(w.tri(s.info()), w.tri(t.info()), w.points.data()); });
}

// Whether each unshared triangle of one operand lies inside the other operand. Over a part of
// the surface joined across sides the other operand does not have, no point lies on the other
// surface (the operands meet only in corners and sides they share), so one corner off the other
// surface tells for the whole part. False where a part has no such corner, or the other surface
// is not one the inside test takes.
bool classify(const Welded& w, const std::vector<uint32_t>& rest, const std::vector<uint32_t>& otherTris,
              std::vector<char>& inside) {
    if (rest.empty()) return true;
    // The unshared triangles on each side: a walk crosses a side between two of them.
    std::vector<std::pair<uint64_t, uint32_t>> sides;
    sides.reserve(3 * rest.size());
    for (uint32_t t : rest)
        for (int k = 0; k < 3; ++k) sides.emplace_back(sideKey(w.tri(t)[k], w.tri(t)[(k + 1) % 3]), t);
    std::sort(sides.begin(), sides.end());
    std::vector<uint64_t> otherSides;
    std::vector<char> otherCorner(w.points.size() / 3, 0);
    otherSides.reserve(3 * otherTris.size());
    for (uint32_t t : otherTris) {
        const uint32_t* c = w.tri(t);
        for (int k = 0; k < 3; ++k) {
            otherSides.push_back(sideKey(c[k], c[(k + 1) % 3]));
            otherCorner[c[k]] = 1;
        }
    }
    std::sort(otherSides.begin(), otherSides.end());
    Surface other;
    std::unique_ptr<CGAL::Side_of_triangle_mesh<Surface, Kernel>> side;
    std::vector<char> seen(w.count(), 0);
    std::vector<uint32_t> part;
    for (uint32_t first : rest) {
        if (seen[first]) continue;
        part.assign(1, first);
        seen[first] = 1;
        uint32_t corner = kNone;
        for (size_t q = 0; q < part.size(); ++q) {
            const uint32_t* c = w.tri(part[q]);
            for (int k = 0; k < 3; ++k) {
                if (corner == kNone && !otherCorner[c[k]]) corner = c[k];
                const uint64_t key = sideKey(c[k], c[(k + 1) % 3]);
                if (std::binary_search(otherSides.begin(), otherSides.end(), key)) continue;
                for (auto it = std::lower_bound(sides.begin(), sides.end(), std::make_pair(key, uint32_t(0)));
                     it != sides.end() && it->first == key; ++it) {
                    if (seen[it->second]) continue;
                    seen[it->second] = 1;
                    part.push_back(it->second);
                }
            }
        }
        if (corner == kNone) return false;
        if (!side) {
            std::vector<Surface::Vertex_index> at(w.points.size() / 3);
            for (uint32_t t : otherTris)
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = w.tri(t)[k];
                    if (at[v] == Surface::Vertex_index()) at[v] = other.add_vertex(w.point(v));
                }
            for (uint32_t t : otherTris) {
                const uint32_t* c = w.tri(t);
                if (other.add_face(at[c[0]], at[c[1]], at[c[2]]) == Surface::null_face()) return false;
            }
            side = std::make_unique<CGAL::Side_of_triangle_mesh<Surface, Kernel>>(other);
        }
        const CGAL::Bounded_side where = (*side)(w.point(corner));
        if (where == CGAL::ON_BOUNDARY) return false;
        for (uint32_t t : part) inside[t] = where == CGAL::ON_BOUNDED_SIDE;
        platform::throwIfWorkCancelled();
    }
    return true;
}

bool resolve(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out, OperandsClear clear) {
    if (op < 0 || op > 3 || a.n_triangles == 0 || b.n_triangles == 0) return false;
    if (!mayShare(a, b, 1)) return false;
    Welded w;
    if (!weld(a, b, w)) return false;
    const uint32_t n = w.count();

    // Each triangle's twin: the other operand's triangle on the same three corners.
    std::vector<uint32_t> twin(n, kNone);
    {
        std::vector<std::pair<std::array<uint32_t, 3>, uint32_t>> keys(n);
        for (uint32_t t = 0; t < n; ++t) {
            std::array<uint32_t, 3> k{w.tri(t)[0], w.tri(t)[1], w.tri(t)[2]};
            std::sort(k.begin(), k.end());
            keys[t] = {k, t};
        }
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            if (keys[i].first != keys[i + 1].first) continue;
            // Two copies within one operand, or three in all, are no pair of closed surfaces.
            const uint32_t s = keys[i].second, t = keys[i + 1].second;
            if ((s < w.firstOfB) == (t < w.firstOfB) || (i + 2 < keys.size() && keys[i + 2].first == keys[i].first)) return false;
            twin[s] = t;
            twin[t] = s;
        }
    }
    if (std::all_of(twin.begin(), twin.end(), [](uint32_t t) { return t == kNone; })) return false;
    platform::throwIfWorkCancelled();

    // Each operand a solid facing out: closed (the caller's check of crossings finds open ones),
    // turned alike, enclosing a volume, not crossing itself.
    const CorkTriMesh operands[2] = {a, b};
    const bool shown[2] = {clear.a, clear.b};
    for (int i = 0; i < 2; ++i) {
        if (!shown[i]) {
            const auto first = w.tris.begin() + (i == 0 ? 0 : 3 * size_t(w.firstOfB));
            const auto last = i == 0 ? w.tris.begin() + 3 * size_t(w.firstOfB) : w.tris.end();
            if (!closedAndTurnedAlike(std::vector<uint32_t>(first, last)) || mayCrossItself(operands[i])) return false;
        }
        if (enclosedVolumeSign(operands[i]) <= 0) return false;
        platform::throwIfWorkCancelled();
    }

    // The operands meet only where they share corners and sides: the unshared triangles of each
    // against those of the other (a shared triangle is either operand's own, and neither crosses
    // itself).
    std::vector<uint32_t> restA, restB, ofA, ofB;
    for (uint32_t t = 0; t < n; ++t) {
        (t < w.firstOfB ? ofA : ofB).push_back(t);
        if (twin[t] == kNone) (t < w.firstOfB ? restA : restB).push_back(t);
    }
    if (!apart(w, restA, restB)) return false;
    platform::throwIfWorkCancelled();
    std::vector<char> inside(n, 0);
    if (!classify(w, restA, ofB, inside) || !classify(w, restB, ofA, inside)) return false;

    // Union keeps the outside of both, intersection the inside of both, a − b a's outside and b's
    // inside turned over. A shared triangle is kept once where both copies face one way (union,
    // intersection) or opposite ways (the minuend's copy of a difference); else dropped.
    std::vector<uint32_t> kept;
    kept.reserve(w.tris.size());
    for (uint32_t t = 0; t < n; ++t) {
        const bool ofFirst = t < w.firstOfB;
        const bool minuend = (op == 1 && ofFirst) || (op == 2 && !ofFirst);
        const bool subtrahend = (op == 1 && !ofFirst) || (op == 2 && ofFirst);
        const uint32_t* c = w.tri(t);
        if (twin[t] != kNone) {
            // The twin's corners in the same turning order as this one's, or the opposite.
            const uint32_t* d = w.tri(twin[t]);
            const int k = d[0] == c[0] ? 0 : d[1] == c[0] ? 1 : 2;
            const bool same = d[(k + 1) % 3] == c[1];
            if ((op == 0 || op == 3) ? (ofFirst && same) : (minuend && !same)) kept.insert(kept.end(), c, c + 3);
            continue;
        }
        if (subtrahend) {
            if (inside[t]) kept.insert(kept.end(), {c[0], c[2], c[1]});
        } else if (op == 3 ? inside[t] : !inside[t]) {
            kept.insert(kept.end(), c, c + 3);
        }
    }
    // Shells that would touch along a side (an answer CGAL's surface cannot hold either) are left
    // to the corefinement's own handling.
    if (!closedAndTurnedAlike(kept)) return false;

    // Only the corners the answer uses, in their order.
    std::vector<uint32_t> renumber(w.points.size() / 3, kNone);
    uint32_t used = 0;
    for (uint32_t& v : kept) {
        if (renumber[v] == kNone) renumber[v] = used++;
        v = renumber[v];
    }
    *out = CorkTriMesh{};
    if (kept.empty()) return true;
    out->n_triangles = uint32_t(kept.size() / 3);
    out->n_vertices = used;
    out->triangles = new uint32_t[kept.size()];
    try {
        out->vertices = new float[3 * size_t(used)];
    } catch (...) {
        delete[] out->triangles;
        *out = CorkTriMesh{};
        throw;
    }
    std::copy(kept.begin(), kept.end(), out->triangles);
    for (uint32_t v = 0; v < renumber.size(); ++v)
        if (renumber[v] != kNone) std::copy_n(w.points.data() + 3 * size_t(v), 3, out->vertices + 3 * size_t(renumber[v]));
    return true;
}

}  // namespace
}  // namespace shared_faces

bool resolveSharedTriangles(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out, OperandsClear clear) {
    return shared_faces::resolve(a, b, op, out, clear);
}

bool mayShareTriangles(const CorkTriMesh& a, const CorkTriMesh& b, uint32_t oneIn) {
    return shared_faces::mayShare(a, b, oneIn);
}

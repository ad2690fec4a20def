/*
 * Puts questions about indexed float meshes and single points to CGAL: booleans, clips, crossings,
 * solidity and exact side tests. A CorkTriMesh is first rebuilt as a CGAL::Surface_mesh by
 * toSurface, or by toManifoldSurface where corners with several fans must be refused. Booleans
 * then go through runOn, which computes and measures the answer; cgalBooleanOfConvexParts alone
 * works from volumes. A mesh that CGAL's structure cannot hold comes back as a value (a default
 * CgalAnswer, -1, kNotManifold or an empty list), not as an exception. No state is kept between
 * calls.
 */
#include "cgal_reference.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/manifoldness.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

// Adds m's vertices and triangles to sm, which callers pass in empty, so vertex and face numbers
// equal the indices in m. Corners are joined by index alone: two vertices at one position stay
// separate. An open mesh is accepted, so callers that need a closed one ask CGAL::is_closed
// themselves. On false, sm is left half filled.
template <class K>
bool toSurface(const CorkTriMesh& m, CGAL::Surface_mesh<typename K::Point_3>& sm) {
    using SM = CGAL::Surface_mesh<typename K::Point_3>;
    std::vector<typename SM::Vertex_index> ids(m.n_vertices);
    for (uint32_t i = 0; i < m.n_vertices; ++i)
        ids[i] = sm.add_vertex(typename K::Point_3(m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]));
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        // Checked before ids is read: an index past the vertices would read beyond its end.
        if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return false;
        // CGAL gives null_face where the triangle does not fit, for example when another triangle
        // already runs along one of its sides in the same direction.
        if (sm.add_face(ids[c[0]], ids[c[1]], ids[c[2]]) == SM::null_face()) return false;
    }
    return true;
}

// As toSurface, false where the triangles about a corner form more than one fan (shells touching
// there): in some orders of the triangles the mesh is built all the same, the corner then seen
// from one fan only, and CGAL reports pairs of the fans as crossing.
template <class K>
bool toManifoldSurface(const CorkTriMesh& m, CGAL::Surface_mesh<typename K::Point_3>& sm) {
    using SM = CGAL::Surface_mesh<typename K::Point_3>;
    if (!toSurface<K>(m, sm)) return false;
    // held[v] is the number of triangle corners in m that name v. The indices are known to be in
    // range here, since toSurface returned true.
    std::vector<uint32_t> held(m.n_vertices, 0);
    for (size_t i = 0; i < 3 * size_t(m.n_triangles); ++i) ++held[m.triangles[i]];
    for (typename SM::Vertex_index v : sm.vertices()) {
        // Counts the faces met on one walk round v; border halfedges give null_face and add
        // nothing. Two tetrahedra sharing only corner v give held 6, but the walk sees the 3 faces
        // of one of them, so the mesh is refused. A vertex without triangles has 0 for both and
        // passes.
        uint32_t around = 0;
        if (!sm.is_isolated(v))
            for (typename SM::Face_index f : CGAL::faces_around_target(sm.halfedge(v), sm)) around += f != SM::null_face();
        if (around != held[uint32_t(v)]) return false;
    }
    return true;
}

template <class K>
CgalAnswer runOn(CGAL::Surface_mesh<typename K::Point_3>& sa, CGAL::Surface_mesh<typename K::Point_3>& sb, int op);

// Both operands are converted before the clock in runOn starts, so the time reported is that of
// the boolean alone.
template <class K>
CgalAnswer run(const CorkTriMesh& a, const CorkTriMesh& b, int op) {
    using SM = CGAL::Surface_mesh<typename K::Point_3>;
    SM sa, sb;
    if (!toSurface<K>(a, sa) || !toSurface<K>(b, sb)) return CgalAnswer();
    return runOn<K>(sa, sb, op);
}

// The codes of op are 0 for the union, 1 for sa less sb, 2 for sb less sa and 3 for the common
// part. Corefinement cuts its inputs along their crossing lines in place, so sa and sb are changed
// afterwards; callers that need a surface again must pass a copy.
template <class K>
CgalAnswer runOn(CGAL::Surface_mesh<typename K::Point_3>& sa, CGAL::Surface_mesh<typename K::Point_3>& sb, int op) {
    using SM = CGAL::Surface_mesh<typename K::Point_3>;
    CgalAnswer answer;
    SM out;
    const auto start = std::chrono::steady_clock::now();
    try {
        switch (op) {
            case 0: answer.ok = PMP::corefine_and_compute_union(sa, sb, out); break;
            case 1: answer.ok = PMP::corefine_and_compute_difference(sa, sb, out); break;
            case 2: answer.ok = PMP::corefine_and_compute_difference(sb, sa, out); break;
            case 3: answer.ok = PMP::corefine_and_compute_intersection(sa, sb, out); break;
            default: break;
        }
    } catch (const std::exception&) {
        // A CGAL exception, such as a failed precondition, counts as no answer, so the calling
        // test can report the case and go on.
        answer.ok = false;
    }
    // Read before the measuring below, so that volume and bounds do not count as boolean time.
    answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!answer.ok) return answer;
    answer.triangles = out.number_of_faces();
    // An empty result is a valid answer: ok stays true, while volume and bounds keep their
    // defaults, as there is no vertex to take bounds from.
    if (answer.triangles == 0) return answer;
    // With the exact kernel the volume is summed exactly and rounded once, here.
    answer.volume = CGAL::to_double(PMP::volume(out));
    bool first = true;
    for (typename SM::Vertex_index v : out.vertices()) {
        const typename K::Point_3& p = out.point(v);
        const double c[3] = {CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())};
        for (int k = 0; k < 3; ++k) {
            // The first vertex sets both bounds, so the defaults of lo and hi never enter the
            // minimum or maximum.
            answer.lo[k] = first ? c[k] : std::min(answer.lo[k], c[k]);
            answer.hi[k] = first ? c[k] : std::max(answer.hi[k], c[k]);
        }
        first = false;
    }
    return answer;
}

}  // namespace

// With exactKernel the crossing points are held exactly; without it the predicates are still
// exact, but new points are rounded to doubles.
CgalAnswer cgalBoolean(const CorkTriMesh& a, const CorkTriMesh& b, int op, bool exactKernel) {
    if (exactKernel) return run<CGAL::Exact_predicates_exact_constructions_kernel>(a, b, op);
    return run<CGAL::Exact_predicates_inexact_constructions_kernel>(a, b, op);
}

// Unites the parts first and then applies op to that union and b, with the codes of runOn. The
// answer's time covers only this last boolean, not the uniting.
CgalAnswer cgalBooleanOfUnitedParts(const std::vector<CorkTriMesh>& parts, const CorkTriMesh& b, int op) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    using SM = CGAL::Surface_mesh<K::Point_3>;
    SM united, other;
    if (parts.empty() || !toSurface<K>(parts[0], united) || !toSurface<K>(b, other)) return CgalAnswer();
    // CGAL's corefinement takes closed meshes that do not cross themselves and whose corners each
    // have one fan of faces; on others it corrupts memory. A union of the parts that is none of
    // those (shells sharing a corner, which CGAL hands out as a valid-looking mesh circulating
    // one fan of each such corner only) is no union CGAL can go on with.
    const auto operand = [](const SM& sm) {
        std::vector<SM::Halfedge_index> pinched;
        PMP::non_manifold_vertices(sm, std::back_inserter(pinched));
        return sm.is_valid(false) && CGAL::is_closed(sm) && pinched.empty() && !PMP::does_self_intersect(sm);
    };
    try {
        if (!operand(united) || !operand(other)) return CgalAnswer();
        // left[i - 1] holds parts[i], because parts[0] already is the start of united.
        std::vector<SM> left(parts.size() - 1);
        for (size_t i = 1; i < parts.size(); ++i)
            if (!toSurface<K>(parts[i], left[i - 1]) || !operand(left[i - 1])) return CgalAnswer();
        // Parts meeting at a corner alone unite into no operand, while with a part over that
        // corner they do: the next part is the first whose union with the others so far is one.
        while (!left.empty()) {
            bool grown = false;
            for (size_t i = 0; i < left.size() && !grown; ++i) {
                // Works on a copy, since corefinement cuts its inputs and left[i] may be tried
                // again in a later round.
                SM part = left[i], next;
                if (!PMP::corefine_and_compute_union(united, part, next) || !operand(next)) continue;
                united = std::move(next);
                // The erase shifts the later parts down; the loop then ends through grown, and the
                // next round starts again from the first part left.
                left.erase(left.begin() + long(i));
                grown = true;
            }
            // A full round without a usable union would repeat for ever, so it ends in no answer.
            if (!grown) return CgalAnswer();
        }
    } catch (const std::exception&) {
        return CgalAnswer();
    }
    return runOn<K>(united, other, op);
}

// Gets the volume by inclusion and exclusion, without building the union: volumes of single parts
// are added, those of pairs subtracted, those of triples added, and so on. Two parts of volume 8
// sharing 2 give 8 + 8 - 2 = 14. Only ok and volume are filled in.
CgalAnswer cgalBooleanOfConvexParts(const std::vector<CorkTriMesh>& parts, const CorkTriMesh& b, int op) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    using SM = CGAL::Surface_mesh<K::Point_3>;
    const size_t n = parts.size();
    // The work doubles with each part: 16 parts already mean 65536 sets. op is checked because it
    // indexes volumes at the end.
    if (n == 0 || n > 16 || op < 0 || op > 3) return CgalAnswer();
    std::vector<SM> solids(n);
    SM other;
    if (!toSurface<K>(b, other) || !CGAL::is_closed(other)) return CgalAnswer();
    for (size_t i = 0; i < n; ++i)
        if (!toSurface<K>(parts[i], solids[i]) || !CGAL::is_closed(solids[i])) return CgalAnswer();
    // The common part of the parts in each set (by bits), made from the set less its highest part.
    std::vector<SM> common(size_t(1) << n);
    K::FT united = 0, withOther = 0;
    try {
        for (size_t set = 1; set < common.size(); ++set) {
            size_t top = 0;
            while ((set >> (top + 1)) != 0) ++top;
            // rest is smaller than set, so its common part is already made. For set 5 (bits 0 and
            // 2), top is 2 and rest is 1: common[5] is common[1] cut with solids[2].
            const size_t rest = set & ~(size_t(1) << top);
            if (rest == 0) {
                common[set] = solids[top];
            } else if (!common[rest].is_empty()) {
                SM a = common[rest], c = solids[top];
                if (!PMP::corefine_and_compute_intersection(a, c, common[set])) return CgalAnswer();
            }
            // An empty common part adds nothing, and larger sets built on it stay empty without
            // another call to CGAL.
            if (common[set].is_empty()) continue;
            SM a = common[set], c = other, both;
            if (!PMP::corefine_and_compute_intersection(a, c, both)) return CgalAnswer();
            // Sets with an odd number of parts add, even ones subtract: set 7 counts +1, set 5
            // counts -1.
            const int sign = __builtin_popcountll(set) % 2 == 1 ? 1 : -1;
            united += sign * PMP::volume(common[set]);
            if (!both.is_empty()) withOther += sign * PMP::volume(both);
        }
    } catch (const std::exception&) {
        return CgalAnswer();
    }
    const K::FT alone = PMP::volume(other);
    // Ordered by the codes of op: union, parts less b, b less parts, common part. With united 14,
    // alone 10 and withOther 4 they are 20, 10, 6 and 4.
    const K::FT volumes[] = {united + alone - withOther, united - withOther, alone - withOther, withOther};
    CgalAnswer answer;
    answer.ok = true;
    answer.volume = CGAL::to_double(volumes[op]);
    return answer;
}

// Keeps the side where plane[0]*x + plane[1]*y + plane[2]*z + plane[3] is negative: {0, 0, 1, -5}
// keeps what lies below z = 5. clip_volume closes the cut with a cap instead of leaving a hole.
CgalAnswer cgalClip(const CorkTriMesh& m, const double plane[4]) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    CgalAnswer answer;
    if (!toSurface<K>(m, sm)) return answer;
    const auto start = std::chrono::steady_clock::now();
    try {
        answer.ok = PMP::clip(sm, K::Plane_3(plane[0], plane[1], plane[2], plane[3]), CGAL::parameters::clip_volume(true));
    } catch (const std::exception&) {
        answer.ok = false;
    }
    answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // An open result has no meaningful volume, so it is turned into a failure before measuring.
    answer.ok = answer.ok && CGAL::is_closed(sm);
    if (!answer.ok) return answer;
    answer.triangles = sm.number_of_faces();
    answer.volume = PMP::volume(sm);
    return answer;
}

// Gives 1 for crossing, 0 for none, and -1 where the question is not put: the mesh cannot be built
// or a triangle has no area.
int cgalSelfIntersects(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    if (!toSurface<K>(m, sm)) return -1;
    for (auto f : sm.faces())
        if (PMP::is_degenerate_triangle_face(f, sm)) return -1;
    return PMP::does_self_intersect(sm) ? 1 : 0;
}

namespace {

// The mesh with each corner split into one copy per fan of its triangles (triangles around it
// joined across sides of exactly two): shells touching at a corner then touch at copies, which
// CGAL's mesh holds. False where a side has other than two triangles (open, or shells touching
// along it). original gets, per copy, the corner it was made from.
bool splitAtCorners(const CorkTriMesh& m, std::vector<uint32_t>& triangles, std::vector<uint32_t>& original) {
    // A slot is one corner of one triangle, numbered 3 * t + k. Slots are joined into groups, and
    // each group becomes one copy of its corner.
    const size_t slots = 3 * size_t(m.n_triangles);
    std::vector<uint32_t> parent(slots);
    for (size_t i = 0; i < slots; ++i) parent[i] = uint32_t(i);
    // Finds the slot that stands for i's group, shortening the chain on the way so that later
    // lookups stay quick.
    const auto root = [&](uint32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    // (lower corner, higher corner) -> slots of the side's ends in each triangle on it.
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>>> sides;
    sides.reserve(slots);
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = 3 * t + uint32_t(k), j = 3 * t + uint32_t(k + 1) % 3;
            const uint32_t u = m.triangles[i], v = m.triangles[j];
            // The slots are swapped together with the corners, so the first slot belongs to the
            // lower corner whichever way the triangle runs. A side from corner 7 at slot 0 to
            // corner 4 at slot 1 is stored as (4, 7) with slots (1, 0).
            sides.push_back(u < v ? std::make_pair(std::make_pair(u, v), std::make_pair(i, j))
                                  : std::make_pair(std::make_pair(v, u), std::make_pair(j, i)));
        }
    // Brings the triangles on one side next to each other, to be counted as a run.
    std::sort(sides.begin(), sides.end());
    for (size_t i = 0; i < sides.size();) {
        size_t j = i;
        while (j < sides.size() && sides[j].first == sides[i].first) ++j;
        if (j - i != 2) return false;
        // Joins lower end with lower end and higher with higher, so a group holds slots of one
        // corner only. Fans that share just the corner have no side in common there and stay
        // apart: two tetrahedra touching at a corner leave two groups of three slots.
        parent[root(sides[i].second.first)] = root(sides[i + 1].second.first);
        parent[root(sides[i].second.second)] = root(sides[i + 1].second.second);
        i = j;
    }
    std::vector<uint32_t> copyOf(slots, UINT32_MAX);
    triangles.resize(slots);
    original.clear();
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t r = root(i);
        if (copyOf[r] == UINT32_MAX) {
            copyOf[r] = uint32_t(original.size());
            // Any slot of the group would give the same corner, so the root's serves.
            original.push_back(m.triangles[r]);
        }
        triangles[i] = copyOf[r];
    }
    return true;
}

// Triangles s and t of m (corner indices) meet only in the corners they share, exactly.
bool meetOnlyInSharedCorners(const CorkTriMesh& m, const uint32_t* s, const uint32_t* t) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    const auto point = [&](uint32_t v) {
        const float* p = m.vertices + 3 * size_t(v);
        return K::Point_3(p[0], p[1], p[2]);
    };
    std::vector<K::Point_3> shared;
    // Corners are compared by index, so s and t must come from the mesh before splitting; the
    // copies of a split corner have different numbers.
    for (int i = 0; i < 3; ++i)
        if (std::count(t, t + 3, s[i])) shared.push_back(point(s[i]));
    if (shared.empty()) return false;
    const K::Triangle_3 a(point(s[0]), point(s[1]), point(s[2])), b(point(t[0]), point(t[1]), point(t[2]));
    // A triangle without area is not judged; false makes the caller count the pair as crossing.
    if (a.is_degenerate() || b.is_degenerate()) return false;
    const auto meet = CGAL::intersection(a, b);
    if (!meet) return true;
    const auto isShared = [&](const K::Point_3& p) { return std::find(shared.begin(), shared.end(), p) != shared.end(); };
    if (const K::Point_3* p = boost::get<K::Point_3>(&*meet)) return isShared(*p);
    // A common segment is allowed only if it runs between two shared corners, that is, along a
    // shared side.
    if (const K::Segment_3* g = boost::get<K::Segment_3>(&*meet)) return isShared(g->source()) && isShared(g->target());
    // What remains is an overlap with area, of triangles in one plane.
    return false;
}

}  // namespace

// Returns the number of crossing pairs of triangles, or -1 where the mesh cannot be judged, even
// after splitting.
long cgalSelfIntersectingPairs(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    using SM = CGAL::Surface_mesh<K::Point_3>;
    SM sm;
    if (toManifoldSurface<K>(m, sm)) {
        std::vector<std::pair<SM::Face_index, SM::Face_index>> pairs;
        PMP::self_intersections(sm, std::back_inserter(pairs));
        return long(pairs.size());
    }
    // Shells touching at a corner: split there, the pairs CGAL then finds that meet only in the
    // corners they shared are judged exactly and not counted.
    std::vector<uint32_t> triangles, original;
    if (!splitAtCorners(m, triangles, original)) return -1;
    std::vector<float> vertices;
    vertices.reserve(3 * original.size());
    for (uint32_t v : original) vertices.insert(vertices.end(), m.vertices + 3 * size_t(v), m.vertices + 3 * size_t(v) + 3);
    // split only points into the two local vectors, which must outlive its use; toSurface copies
    // what it needs.
    CorkTriMesh split{};
    split.n_triangles = m.n_triangles;
    split.n_vertices = uint32_t(original.size());
    split.triangles = triangles.data();
    split.vertices = vertices.data();
    SM sm2;
    if (!toSurface<K>(split, sm2)) return -1;
    std::vector<std::pair<SM::Face_index, SM::Face_index>> pairs;
    PMP::self_intersections(sm2, std::back_inserter(pairs));
    long crossing = 0;
    // Splitting keeps the order of the triangles and toSurface adds faces in that order, so a face
    // number of sm2 is also the triangle's number in m.
    for (const auto& [f, g] : pairs)
        if (!meetOnlyInSharedCorners(m, m.triangles + 3 * size_t(f.idx()), m.triangles + 3 * size_t(g.idx()))) ++crossing;
    return crossing;
}

// kNotManifold means that CGAL's mesh cannot hold the shape, which says nothing against it;
// kNotSolid is a verdict: open, facing inwards or crossing itself.
CgalSolidity cgalSolidity(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    if (!toManifoldSurface<K>(m, sm)) return CgalSolidity::kNotManifold;
    // Asked first because the orientation test needs a closed mesh.
    if (!CGAL::is_closed(sm)) return CgalSolidity::kNotSolid;
    return PMP::is_outward_oriented(sm) && !PMP::does_self_intersect(sm) ? CgalSolidity::kSolid
                                                                         : CgalSolidity::kNotSolid;
}

// As cgalSolidity, but without the search for self-intersections: a closed, outward mesh that
// crosses itself still gives kSolid.
CgalSolidity cgalClosedOutward(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    if (!toManifoldSurface<K>(m, sm)) return CgalSolidity::kNotManifold;
    return CGAL::is_closed(sm) && PMP::is_outward_oriented(sm) ? CgalSolidity::kSolid : CgalSolidity::kNotSolid;
}

// Gives 1 for inside, 0 for on the surface and -1 for outside, in the order of points. The list is
// empty if m cannot be built, so check its size before indexing. m must be closed for inside to
// mean anything; that is not tested here.
std::vector<int> cgalSidesOfSurface(const CorkTriMesh& m, const std::vector<std::array<double, 3>>& points) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    if (!toSurface<K>(m, sm)) return {};
    // Built once for all the points. It refers to sm, which must stay alive and unchanged while it
    // is used.
    const CGAL::Side_of_triangle_mesh<CGAL::Surface_mesh<K::Point_3>, K> side(sm);
    std::vector<int> sides;
    for (const auto& p : points) {
        const CGAL::Bounded_side at = side(K::Point_3(p[0], p[1], p[2]));
        sides.push_back(at == CGAL::ON_BOUNDED_SIDE ? 1 : at == CGAL::ON_BOUNDARY ? 0 : -1);
    }
    return sides;
}

// The sign of the volume spanned by q - p, r - p and s - p, or 0 when the four lie in one plane.
// For p at the origin, q, r and s one step along x, y and z, it is 1.
int cgalOrientation(const double* p, const double* q, const double* r, const double* s) {
    using Point = CGAL::Exact_predicates_exact_constructions_kernel::Point_3;
    const auto at = [](const double* c) { return Point(c[0], c[1], c[2]); };
    return int(CGAL::orientation(at(p), at(q), at(r), at(s)));
}

// Gives 1 if r and s lie on the same side of the line pq, -1 if on opposite sides, 0 if s is on
// it. The four points must share a plane and p, q, r must not be in line. With p (0,0,0), q
// (4,0,0), r (0,4,0) and s (1,-1,0) it is -1.
int cgalCoplanarOrientation(const double* p, const double* q, const double* r, const double* s) {
    using Point = CGAL::Exact_predicates_exact_constructions_kernel::Point_3;
    const auto at = [](const double* c) { return Point(c[0], c[1], c[2]); };
    return int(CGAL::coplanar_orientation(at(p), at(q), at(r), at(s)));
}

// Touching counts as meeting, even at a single point.
bool cgalTrianglesMeet(const double (&p)[3][3], const double (&q)[3][3]) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    const auto triangle = [](const double (&c)[3][3]) {
        return K::Triangle_3(K::Point_3(c[0][0], c[0][1], c[0][2]), K::Point_3(c[1][0], c[1][1], c[1][2]),
                             K::Point_3(c[2][0], c[2][1], c[2][2]));
    };
    return CGAL::do_intersect(triangle(p), triangle(q));
}

// The box is solid and includes its faces: a triangle wholly inside it, or just touching a face,
// meets it.
bool cgalTriangleMeetsBox(const double (&p)[3][3], const double (&lo)[3], const double (&hi)[3]) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    const K::Triangle_3 t(K::Point_3(p[0][0], p[0][1], p[0][2]), K::Point_3(p[1][0], p[1][1], p[1][2]),
                          K::Point_3(p[2][0], p[2][1], p[2][2]));
    return CGAL::do_intersect(t, K::Iso_cuboid_3(K::Point_3(lo[0], lo[1], lo[2]), K::Point_3(hi[0], hi[1], hi[2])));
}

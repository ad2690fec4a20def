#include "cgal_reference.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

template <class K>
bool toSurface(const CorkTriMesh& m, CGAL::Surface_mesh<typename K::Point_3>& sm) {
    using SM = CGAL::Surface_mesh<typename K::Point_3>;
    std::vector<typename SM::Vertex_index> ids(m.n_vertices);
    for (uint32_t i = 0; i < m.n_vertices; ++i)
        ids[i] = sm.add_vertex(typename K::Point_3(m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]));
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        if (c[0] >= m.n_vertices || c[1] >= m.n_vertices || c[2] >= m.n_vertices) return false;
        if (sm.add_face(ids[c[0]], ids[c[1]], ids[c[2]]) == SM::null_face()) return false;
    }
    return true;
}

template <class K>
CgalAnswer runOn(CGAL::Surface_mesh<typename K::Point_3>& sa, CGAL::Surface_mesh<typename K::Point_3>& sb, int op);

template <class K>
CgalAnswer run(const CorkTriMesh& a, const CorkTriMesh& b, int op) {
    using SM = CGAL::Surface_mesh<typename K::Point_3>;
    SM sa, sb;
    if (!toSurface<K>(a, sa) || !toSurface<K>(b, sb)) return CgalAnswer();
    return runOn<K>(sa, sb, op);
}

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
        answer.ok = false;
    }
    answer.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!answer.ok) return answer;
    answer.triangles = out.number_of_faces();
    if (answer.triangles == 0) return answer;
    answer.volume = CGAL::to_double(PMP::volume(out));
    bool first = true;
    for (typename SM::Vertex_index v : out.vertices()) {
        const typename K::Point_3& p = out.point(v);
        const double c[3] = {CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())};
        for (int k = 0; k < 3; ++k) {
            answer.lo[k] = first ? c[k] : std::min(answer.lo[k], c[k]);
            answer.hi[k] = first ? c[k] : std::max(answer.hi[k], c[k]);
        }
        first = false;
    }
    return answer;
}

}  // namespace

CgalAnswer cgalBoolean(const CorkTriMesh& a, const CorkTriMesh& b, int op, bool exactKernel) {
    if (exactKernel) return run<CGAL::Exact_predicates_exact_constructions_kernel>(a, b, op);
    return run<CGAL::Exact_predicates_inexact_constructions_kernel>(a, b, op);
}

CgalAnswer cgalBooleanOfUnitedParts(const std::vector<CorkTriMesh>& parts, const CorkTriMesh& b, int op) {
    using K = CGAL::Exact_predicates_exact_constructions_kernel;
    using SM = CGAL::Surface_mesh<K::Point_3>;
    SM united, other;
    if (parts.empty() || !toSurface<K>(parts[0], united) || !toSurface<K>(b, other)) return CgalAnswer();
    try {
        for (size_t i = 1; i < parts.size(); ++i) {
            SM part, next;
            if (!toSurface<K>(parts[i], part) || !PMP::corefine_and_compute_union(united, part, next)) return CgalAnswer();
            united = std::move(next);
        }
    } catch (const std::exception&) {
        return CgalAnswer();
    }
    return runOn<K>(united, other, op);
}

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
    answer.ok = answer.ok && CGAL::is_closed(sm);
    if (!answer.ok) return answer;
    answer.triangles = sm.number_of_faces();
    answer.volume = PMP::volume(sm);
    return answer;
}

int cgalSelfIntersects(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    if (!toSurface<K>(m, sm)) return -1;
    for (auto f : sm.faces())
        if (PMP::is_degenerate_triangle_face(f, sm)) return -1;
    return PMP::does_self_intersect(sm) ? 1 : 0;
}

long cgalSelfIntersectingPairs(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    using SM = CGAL::Surface_mesh<K::Point_3>;
    SM sm;
    if (!toSurface<K>(m, sm)) return -1;
    std::vector<std::pair<SM::Face_index, SM::Face_index>> pairs;
    PMP::self_intersections(sm, std::back_inserter(pairs));
    return long(pairs.size());
}

CgalSolidity cgalSolidity(const CorkTriMesh& m) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    CGAL::Surface_mesh<K::Point_3> sm;
    if (!toSurface<K>(m, sm)) return CgalSolidity::kNotManifold;
    if (!CGAL::is_closed(sm)) return CgalSolidity::kNotSolid;
    return PMP::is_outward_oriented(sm) && !PMP::does_self_intersect(sm) ? CgalSolidity::kSolid
                                                                         : CgalSolidity::kNotSolid;
}

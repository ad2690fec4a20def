// The only translation unit of the model and the boolean engine that includes CGAL.
#include "model/triangulate_cdt.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_face_base_2.h>
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <limits>
#include <queue>
#include <utility>

namespace {
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<uint32_t, K>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<int, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Itag = CGAL::No_constraint_intersection_requiring_constructions_tag;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, Itag>;
using DT = CGAL::Delaunay_triangulation_2<K, Tds>;
// Inserts the points, each its own vertex, and the segments between them. False when two points share a
// vertex, an index is out of range, a segment is a point (when refused) or segments cross: a point on another
// segment splits it, so the region's outline would no longer be the segments.
bool insertPointsAndSegments(CDT& cdt, const std::vector<double>& points, const std::vector<uint32_t>& segments,
                             bool refusePointSegments) {
    const size_t n = points.size() / 2;
    std::vector<CDT::Vertex_handle> handles(n);
    for (size_t i = 0; i < n; ++i) {
        handles[i] = cdt.insert(K::Point_2(points[2 * i], points[2 * i + 1]));
        if (cdt.number_of_vertices() != i + 1) return false;
        handles[i]->info() = static_cast<uint32_t>(i);
    }
    try {
        for (size_t s = 0; s + 1 < segments.size(); s += 2) {
            if (segments[s] >= n || segments[s + 1] >= n) return false;
            if (refusePointSegments && segments[s] == segments[s + 1]) return false;
            cdt.insert_constraint(handles[segments[s]], handles[segments[s + 1]]);
        }
    } catch (const CDT::Intersection_of_constraints_exception&) {
        return false;
    }
    return cdt.number_of_vertices() == n;
}
}  // namespace

bool triangulateConstrained(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                            std::vector<uint32_t>& triangles) {
    triangles.clear();
    CDT cdt;
    if (!insertPointsAndSegments(cdt, points, segments, false)) return false;
    // Faces reachable from outside without crossing a segment are dropped.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = 0;
    std::queue<CDT::Face_handle> queue;
    cdt.infinite_face()->info() = 1;
    queue.push(cdt.infinite_face());
    while (!queue.empty()) {
        CDT::Face_handle f = queue.front();
        queue.pop();
        for (int i = 0; i < 3; ++i) {
            CDT::Face_handle g = f->neighbor(i);
            if (g->info() != 0 || cdt.is_constrained(CDT::Edge(f, i))) continue;
            g->info() = 1;
            queue.push(g);
        }
    }
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->info() != 0) continue;
        for (int k = 0; k < 3; ++k) triangles.push_back(f->vertex(k)->info());
    }
    return true;
}

bool triangulateOddDepth(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                         std::vector<uint32_t>& triangles) {
    triangles.clear();
    CDT cdt;
    if (!insertPointsAndSegments(cdt, points, segments, true)) return false;
    size_t constrained = 0;
    for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end(); ++e) constrained += cdt.is_constrained(*e);
    if (2 * constrained != segments.size()) return false;
    // Depth parity by a walk from outside: crossing a segment steps one level in or out.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = 0;
    std::vector<CDT::Face_handle> stack{cdt.infinite_face()};
    cdt.infinite_face()->info() = 1;
    while (!stack.empty()) {
        const CDT::Face_handle f = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            const CDT::Face_handle g = f->neighbor(i);
            const int depth = cdt.is_constrained(CDT::Edge(f, i)) ? 3 - f->info() : f->info();
            if (g->info() == 0) {
                g->info() = depth;
                stack.push_back(g);
            } else if (g->info() != depth) {
                return false;  // segments that do not close into loops
            }
        }
    }
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->info() != 2) continue;
        for (int k = 0; k < 3; ++k) triangles.push_back(f->vertex(k)->info());
    }
    return true;
}

namespace {
// A constrained face with a byte for the walk from outside (0 not reached yet, 1 at an even depth,
// 2 at an odd one), where a face with an int of information is 8 bytes larger.
template <class Gt, class Base = CGAL::Constrained_triangulation_face_base_2<Gt>>
class WalkedFaceBase : public Base {
public:
    using Base::Base;
    template <class Tds2>
    struct Rebind_TDS {
        using Other = WalkedFaceBase<Gt, typename Base::template Rebind_TDS<Tds2>::Other>;
    };
    uint8_t side = 0;
};

// The caps' triangulation keeps no index in its vertices (their points are the loops' own floats)
// and a byte in its faces: fewer fresh pages for the largest part of its memory.
using LoopTds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<K>, WalkedFaceBase<K>>;
using LoopCdt = CGAL::Constrained_Delaunay_triangulation_2<K, LoopTds, Itag>;
using LoopDt = CGAL::Delaunay_triangulation_2<K, LoopTds>;

// A loop point with its number through all the loops, sorted along the space-filling curve as its
// point read from the floats (half the size of a point of doubles with its index).
struct LoopPoint {
    float x, y;
    uint32_t index;
};
struct LoopPointMap {
    using key_type = LoopPoint;
    using value_type = K::Point_2;
    using reference = K::Point_2;
    using category = boost::readable_property_map_tag;
    friend K::Point_2 get(const LoopPointMap&, const LoopPoint& p) { return K::Point_2(p.x, p.y); }
};
}  // namespace

bool triangulateLoops(const std::vector<std::vector<float>>& loops, size_t first, float z, bool clockwise,
                      std::vector<float>& corners) {
    size_t n = 0;
    for (size_t l = first; l < loops.size(); ++l) n += loops[l].size() / 2;
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    // Points go in along a space-filling curve (CGAL's spatial sort, as its bulk insertion does),
    // each located from the one before. A point equal to one inserted before is that vertex, so
    // loops may touch at corners.
    std::vector<LoopTds::Vertex_handle> handles(n);
    LoopCdt cdt;
    {
        std::vector<LoopPoint> order;
        order.reserve(n);
        for (size_t l = first; l < loops.size(); ++l)
            for (size_t k = 0; k + 1 < loops[l].size(); k += 2)
                order.push_back({loops[l][k], loops[l][k + 1], static_cast<uint32_t>(order.size())});
        CGAL::spatial_sort(order.begin(), order.end(), CGAL::Spatial_sort_traits_adapter_2<K, LoopPointMap>());
        // The points make a Delaunay triangulation first, which the constrained one then takes
        // over (no edge is constrained yet, so it is the same triangulation): its flips after each
        // point skip the constraint tests that the constrained triangulation makes at every edge.
        LoopDt dt;
        LoopDt::Face_handle near;
        for (const LoopPoint& p : order) {
            handles[p.index] = dt.insert(K::Point_2(p.x, p.y), near);
            near = handles[p.index]->face();
        }
        static_cast<LoopCdt::Triangulation&>(cdt).swap(dt);
    }
    const size_t unique = cdt.number_of_vertices();
    try {
        for (size_t l = first, start = 0; l < loops.size(); start += loops[l].size() / 2, ++l)
            for (size_t k = 0, size = loops[l].size() / 2; k < size; ++k) {
                const LoopCdt::Vertex_handle a = handles[start + k];
                const LoopCdt::Vertex_handle b = handles[start + (k + 1) % size];
                if (a == b) continue;
                // Most loop edges are edges of the triangulation already: marked in place, without
                // the search (and its work list) that insert_constraint starts with.
                LoopCdt::Face_handle f;
                int i = 0;
                if (cdt.dimension() == 2 && cdt.is_edge(a, b, f, i)) {
                    f->set_constraint(i, true);
                    f->neighbor(i)->set_constraint(cdt.mirror_index(f, i), true);
                } else {
                    cdt.insert_constraint(a, b);
                }
            }
    } catch (const LoopCdt::Intersection_of_constraints_exception&) {
        return false;
    }
    if (cdt.number_of_vertices() != unique) return false;
    std::vector<LoopTds::Vertex_handle>().swap(handles);
    // Nesting depth by a walk from outside: crossing a loop edge steps one level in or out. The
    // faces of a depth spread from a queue whose done part is dropped as it grows (a depth's region
    // can hold most faces; its front line is far shorter).
    std::vector<LoopCdt::Face_handle> level{cdt.infinite_face()}, next;
    cdt.infinite_face()->side = 1;
    size_t inside = 0;
    for (uint8_t side = 1; !level.empty(); side = 3 - side) {
        next.clear();
        // Faces of this depth spread without crossing an edge; across one they are the next depth.
        for (size_t q = 0; q < level.size(); ++q) {
            if (q >= 1024 && 2 * q >= level.size()) {
                level.erase(level.begin(), level.begin() + static_cast<long>(q));
                q = 0;
            }
            const LoopCdt::Face_handle f = level[q];
            for (int i = 0; i < 3; ++i) {
                const LoopCdt::Face_handle g = f->neighbor(i);
                if (g->side != 0) continue;
                if (cdt.is_constrained(LoopCdt::Edge(f, i))) {
                    next.push_back(g);
                    continue;
                }
                g->side = side;
                level.push_back(g);
                inside += side == 2;
            }
        }
        level.clear();
        for (const LoopCdt::Face_handle& g : next)
            if (g->side == 0) {
                g->side = 3 - side;
                level.push_back(g);
                inside += side == 1;
            }
    }
    const size_t at = corners.size();
    corners.resize(at + 9 * inside);
    float* out = corners.data() + at;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->side != 2) continue;
        for (int k = 0; k < 3; ++k, out += 3) {
            const K::Point_2& p = f->vertex(clockwise ? 2 - k : k)->point();
            out[0] = static_cast<float>(p.x()), out[1] = static_cast<float>(p.y()), out[2] = z;
        }
    }
    return true;
}

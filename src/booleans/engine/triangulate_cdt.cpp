// The only translation unit of the engine that includes CGAL.
#include "booleans/engine/triangulate_cdt.h"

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
}  // namespace

bool triangulateConstrained(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                            std::vector<uint32_t>& triangles) {
    triangles.clear();
    CDT cdt;
    const size_t n = points.size() / 2;
    std::vector<CDT::Vertex_handle> handles(n);
    for (size_t i = 0; i < n; ++i) {
        handles[i] = cdt.insert(K::Point_2(points[2 * i], points[2 * i + 1]));
        if (cdt.number_of_vertices() != i + 1) return false;  // two points on one vertex
        handles[i]->info() = static_cast<uint32_t>(i);
    }
    try {
        for (size_t s = 0; s + 1 < segments.size(); s += 2) {
            if (segments[s] >= n || segments[s + 1] >= n) return false;
            cdt.insert_constraint(handles[segments[s]], handles[segments[s + 1]]);
        }
    } catch (const CDT::Intersection_of_constraints_exception&) {
        return false;
    }
    if (cdt.number_of_vertices() != n) return false;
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

bool triangulateLoops(const std::vector<double>& points, const std::vector<uint32_t>& loopSizes,
                      std::vector<uint32_t>& triangles) {
    triangles.clear();
    const size_t n = points.size() / 2;
    // Points go in along a space-filling curve (CGAL's spatial sort, as its bulk insertion does),
    // each located from the one before. A point equal to one inserted before is that vertex, so
    // loops may touch at corners.
    std::vector<size_t> starts;
    starts.reserve(loopSizes.size());
    size_t first = 0;
    for (size_t l = 0; l < loopSizes.size(); ++l) {
        if (first + loopSizes[l] > n) return false;
        starts.push_back(first);
        first += loopSizes[l];
    }
    // Each point sorted with its index (no lookup through the index at every comparison).
    std::vector<std::pair<K::Point_2, uint32_t>> order;
    order.reserve(first);
    for (size_t i = 0; i < first; ++i) order.emplace_back(K::Point_2(points[2 * i], points[2 * i + 1]), static_cast<uint32_t>(i));
    using ByPoint = CGAL::Spatial_sort_traits_adapter_2<K, CGAL::First_of_pair_property_map<std::pair<K::Point_2, uint32_t>>>;
    CGAL::spatial_sort(order.begin(), order.end(), ByPoint());
    CDT cdt;
    std::vector<CDT::Vertex_handle> handles(n);
    // The points make a Delaunay triangulation first, which the constrained one then takes over
    // (no edge is constrained yet, so it is the same triangulation): its flips after each point
    // skip the constraint tests that the constrained triangulation makes at every edge.
    {
        DT dt;
        DT::Face_handle near;
        for (const auto& [p, i] : order) {
            const size_t before = dt.number_of_vertices();
            handles[i] = dt.insert(p, near);
            if (dt.number_of_vertices() != before) handles[i]->info() = static_cast<uint32_t>(i);
            near = handles[i]->face();
        }
        static_cast<CDT::Triangulation&>(cdt).swap(dt);
    }
    const size_t unique = cdt.number_of_vertices();
    try {
        for (size_t l = 0; l < starts.size(); ++l)
            for (uint32_t k = 0, size = loopSizes[l]; k < size; ++k) {
                const CDT::Vertex_handle a = handles[starts[l] + k];
                const CDT::Vertex_handle b = handles[starts[l] + (k + 1) % size];
                if (a == b) continue;
                // Most loop edges are edges of the triangulation already: marked in place, without
                // the search (and its work list) that insert_constraint starts with.
                CDT::Face_handle f;
                int i = 0;
                if (cdt.dimension() == 2 && cdt.is_edge(a, b, f, i)) {
                    f->set_constraint(i, true);
                    f->neighbor(i)->set_constraint(cdt.mirror_index(f, i), true);
                } else {
                    cdt.insert_constraint(a, b);
                }
            }
    } catch (const CDT::Intersection_of_constraints_exception&) {
        return false;
    }
    if (cdt.number_of_vertices() != unique) return false;
    // Nesting depth by a walk from outside: crossing a loop edge steps one level in or out.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
    std::vector<CDT::Face_handle> level{cdt.infinite_face()}, next;
    cdt.infinite_face()->info() = 0;
    for (int depth = 0; !level.empty(); ++depth) {
        next.clear();
        // Faces of this depth spread without crossing an edge; across one they are the next depth.
        for (size_t q = 0; q < level.size(); ++q) {
            const CDT::Face_handle f = level[q];
            for (int i = 0; i < 3; ++i) {
                const CDT::Face_handle g = f->neighbor(i);
                if (g->info() != -1) continue;
                if (cdt.is_constrained(CDT::Edge(f, i))) {
                    next.push_back(g);
                    continue;
                }
                g->info() = depth;
                level.push_back(g);
            }
        }
        level.clear();
        for (const CDT::Face_handle& g : next)
            if (g->info() == -1) {
                g->info() = depth + 1;
                level.push_back(g);
            }
    }
    // Faces inside number at most the points plus two for each loop (one allocation).
    triangles.reserve(3 * (first + 2 * loopSizes.size()));
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->info() % 2 != 1) continue;
        for (int k = 0; k < 3; ++k) triangles.push_back(f->vertex(k)->info());
    }
    return true;
}

#pragma once
// CGAL's union of a surface's own parts (its autorefinement), run with CGAL's own checks.
#include <boost/multiprecision/gmp.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A surface as exact corners (the exact numbers of CGAL's exact kernel) and triangles of them.
// No CGAL type crosses this interface: checked_self_union.cpp builds CGAL in a namespace of its
// own (CMakeLists.txt says why).
using ExactNumber = boost::multiprecision::mpq_rational;
struct ExactSoup {
    std::vector<std::array<ExactNumber, 3>> corners;
    std::vector<std::array<size_t, 3>> triangles;
};

// A CGAL Surface_mesh of exact points as a soup, and back (false where its triangles make no such
// mesh). Written with the mesh's members only: each file instantiates them for its own CGAL.
template <class Mesh>
void meshToSoup(const Mesh& sm, ExactSoup& soup) {
    soup.corners.clear();
    soup.triangles.clear();
    std::vector<size_t> index(sm.number_of_vertices() + sm.number_of_removed_vertices());
    for (const auto v : sm.vertices()) {
        index[v.idx()] = soup.corners.size();
        const auto& p = sm.point(v);
        soup.corners.push_back({p.x().exact(), p.y().exact(), p.z().exact()});
    }
    for (const auto f : sm.faces()) {
        const auto h = sm.halfedge(f);
        soup.triangles.push_back({index[sm.target(h).idx()], index[sm.target(sm.next(h)).idx()],
                                  index[sm.target(sm.next(sm.next(h))).idx()]});
    }
}

template <class Mesh>
bool soupToMesh(const ExactSoup& soup, Mesh& sm) {
    using Point = typename Mesh::Point;
    using Number = std::decay_t<decltype(std::declval<Point>().x())>;
    sm.clear();
    std::vector<typename Mesh::Vertex_index> ids;
    ids.reserve(soup.corners.size());
    for (const auto& c : soup.corners) ids.push_back(sm.add_vertex(Point(Number(c[0]), Number(c[1]), Number(c[2]))));
    for (const auto& t : soup.triangles)
        if (t[0] >= ids.size() || t[1] >= ids.size() || t[2] >= ids.size() ||
            sm.add_face(ids[t[0]], ids[t[1]], ids[t[2]]) == Mesh::null_face())
            return false;
    return true;
}

// Makes soup the union of its own parts and true, or false with why (soup is then left unusable).
// CGAL's autorefinement documents no limit on its input, yet some surfaces that cross themselves
// (more than two faces through one line of crossing, a corner of two parts on a third) break the
// checks it makes of its own work; built without those checks it corrupts memory and the program
// dies. Here they are built in, and a broken one is a refusal.
bool uniteOwnParts(ExactSoup& soup, std::string& why);

#pragma once
// Pairs of triangles that may meet, found through trees of their boxes: each pair is asked for by
// a triangle that passes through the other's box. Box against box, a long thin triangle lying
// across its box's diagonal (a cap's fan from its centre to a dense rim) meets the boxes of
// everything near that diagonal, and every triangle standing in its box meets its box: a dense
// fan's triangles against the side walls round it pair with the square of the segments, though
// each passes through a few of the walls' boxes only. So a triangle whose box it fills little asks
// the tree of the others' boxes for those it passes through, and the others ask a tree of the
// boxes it fills well. Every two triangles that meet (in a corner or a side they share, too) are a
// pair: each passes through the other's box.
#include <CGAL/Bbox_3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "booleans/box_tree.h"
#include "booleans/triangle_box.h"

namespace passing_pairs {

// A triangle's corners (a side: its second corner twice) and their box.
struct Shape {
    double p[3][3];
    CGAL::Bbox_3 box;
};

// Whether the shape meets the box grown by a few float steps at the largest coordinate there: the
// test is in floating point, and a box that the shape touches is never left out.
inline bool passesThrough(const double (&p)[3][3], const CGAL::Bbox_3& box) {
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const double grow = 0x1p-30 * std::max({std::fabs(box.min(a)), std::fabs(box.max(a)), 1.0});
        lo[a] = box.min(a) - grow, hi[a] = box.max(a) + grow;
    }
    return triangleMeetsBox(p, lo, hi);
}

// Whether the triangle fills less than a sixteenth of its box's face across the axis it faces
// most (an upright right triangle along the axes fills half); a side, none.
inline bool fillsLittle(const Shape& s) {
    double u[3], v[3];
    for (int a = 0; a < 3; ++a) u[a] = s.p[1][a] - s.p[0][a], v[a] = s.p[2][a] - s.p[0][a];
    const double n[3] = {std::fabs(u[1] * v[2] - u[2] * v[1]), std::fabs(u[2] * v[0] - u[0] * v[2]),
                         std::fabs(u[0] * v[1] - u[1] * v[0])};
    const int axis = n[0] >= n[1] && n[0] >= n[2] ? 0 : n[1] >= n[2] ? 1 : 2;
    const int q = (axis + 1) % 3, r = (axis + 2) % 3;
    const double face = (s.box.max(q) - s.box.min(q)) * (s.box.max(r) - s.box.min(r));
    return face > 8 * n[axis];
}

// Each shape of asking that passes through the box of one of tree's, to visit(i into asking, j
// into tree's boxes).
template <class Visit>
void eachPassing(const BoxTree& tree, const std::vector<Shape>& asking, const std::vector<uint32_t>& which, Visit visit) {
    for (uint32_t i : which) {
        const Shape& s = asking[i];
        tree.eachNear(s.box, [&](const CGAL::Bbox_3& box) { return passesThrough(s.p, box); }, [&](uint32_t j) { visit(i, j); });
    }
}

// Every pair (i of a, j of b) whose shapes may meet, once, to visit(i, j): a's triangles that fill
// little of their boxes ask b's tree; all of b asks the tree of a's others. Only a's are judged:
// b may hold sides.
template <class Visit>
void across(const std::vector<Shape>& a, const std::vector<Shape>& b, Visit visit) {
    if (a.empty() || b.empty()) return;
    std::vector<uint32_t> little, well;
    for (uint32_t i = 0; i < a.size(); ++i) (fillsLittle(a[i]) ? little : well).push_back(i);
    if (!little.empty()) {
        std::vector<CGAL::Bbox_3> boxes;
        boxes.reserve(b.size());
        for (const Shape& s : b) boxes.push_back(s.box);
        eachPassing(BoxTree(boxes), a, little, visit);
    }
    if (!well.empty()) {
        std::vector<CGAL::Bbox_3> boxes;
        boxes.reserve(well.size());
        for (uint32_t i : well) boxes.push_back(a[i].box);
        std::vector<uint32_t> all(b.size());
        for (uint32_t j = 0; j < b.size(); ++j) all[j] = j;
        eachPassing(BoxTree(boxes), b, all, [&](uint32_t j, uint32_t k) { visit(well[k], j); });
    }
}

// Every two shapes of one list that may meet, once, to visit(i, j), i != j: those that fill
// little of their boxes ask the tree of all, the others the tree of the others (the lower number
// asks; each passes through the other's box where they meet).
template <class Visit>
void within(const std::vector<Shape>& s, Visit visit) {
    std::vector<uint32_t> little, well;
    std::vector<char> isLittle(s.size());
    for (uint32_t i = 0; i < s.size(); ++i) {
        isLittle[i] = fillsLittle(s[i]);
        (isLittle[i] ? little : well).push_back(i);
    }
    if (!little.empty()) {
        std::vector<CGAL::Bbox_3> boxes;
        boxes.reserve(s.size());
        for (const Shape& x : s) boxes.push_back(x.box);
        eachPassing(BoxTree(boxes), s, little, [&](uint32_t i, uint32_t j) {
            if (i != j && (!isLittle[j] || i < j)) visit(i, j);
        });
    }
    if (!well.empty()) {
        std::vector<CGAL::Bbox_3> boxes;
        boxes.reserve(well.size());
        for (uint32_t i : well) boxes.push_back(s[i].box);
        eachPassing(BoxTree(boxes), s, well, [&](uint32_t i, uint32_t k) {
            if (i < well[k]) visit(i, well[k]);
        });
    }
}

}  // namespace passing_pairs

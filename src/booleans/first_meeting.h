#pragma once
// Box searches that end at the first pair their test accepts. CGAL's box intersection calls back
// for every pair of boxes that meet and has no way to stop, so a search for any one pair went on
// through all the others (thousands where two surfaces lie on each other). An exception thrown
// from the callback ends it; the searched boxes are only left in another order.
#include <CGAL/box_intersection_d.h>

namespace first_meeting {

// Whether accept(x, y) holds for a pair that search(visit) hands to visit; search stops at the
// first such pair. search may run several box intersections with visit.
template <class Search, class Accept>
bool found(Search search, Accept accept) {
    struct Found {};
    try {
        search([&](const auto& x, const auto& y) {
            if (accept(x, y)) throw Found{};
        });
    } catch (const Found&) {
        return true;
    }
    return false;
}

// The same over the boxes of a against those of b.
template <class Boxes, class Accept>
bool across(Boxes& a, Boxes& b, Accept accept) {
    return found([&](auto visit) { CGAL::box_intersection_d(a.begin(), a.end(), b.begin(), b.end(), visit); }, accept);
}

// The same over every two boxes of one list.
template <class Boxes, class Accept>
bool within(Boxes& boxes, Accept accept) {
    return found([&](auto visit) { CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), visit); }, accept);
}

}  // namespace first_meeting

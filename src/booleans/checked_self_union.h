#pragma once
// CGAL's union of a surface's own parts (its autorefinement), run with CGAL's own checks.
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <string>

using ExactSurface = CGAL::Surface_mesh<CGAL::Exact_predicates_exact_constructions_kernel::Point_3>;

// Makes sm the union of its own parts and true, or false with why (sm is then left unusable).
// CGAL's autorefinement documents no limit on its input, yet some surfaces that cross themselves
// (more than two faces through one line of crossing, a corner of two parts on a third) break the
// checks it makes of its own work; built without those checks it corrupts memory and the program
// dies. Here they are built in, and a broken one is a refusal.
bool uniteOwnParts(ExactSurface& sm, std::string& why);

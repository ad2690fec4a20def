// Compiled without NDEBUG (see CMakeLists.txt): CGAL's assertions stay on in this file, and CGAL
// throws on a broken one instead of going on with a corrupted state.
#include "booleans/checked_self_union.h"

#include <CGAL/Polygon_mesh_processing/corefinement.h>

#ifdef CGAL_NO_ASSERTIONS
#error "the autorefinement must be built with CGAL's assertions"
#endif

bool uniteOwnParts(ExactSurface& sm, std::string& why) {
    try {
        if (CGAL::Polygon_mesh_processing::experimental::autorefine_and_remove_self_intersections(sm) && CGAL::is_closed(sm))
            return true;
    } catch (const CGAL::Failure_exception&) {
        why = "an operand intersects itself where CGAL cannot make it the union of its own parts";
        return false;
    }
    why = "an operand intersects itself";
    return false;
}

// CGAL's checks are on in this file only (CGAL_DEBUG, see CMakeLists.txt), and CGAL throws on a
// broken one instead of going on with a corrupted state. CGAL's namespace is named apart here
// (CGAL is a macro of the compile line), so that none of its templates built with checks shares a
// name with the copy other files build without them: the linker keeps one copy of each name, and
// either the autorefinement would lose its checks or the fast paths would pay for them.
#include "booleans/checked_self_union.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#ifdef CGAL_NO_ASSERTIONS
#error "the autorefinement must be built with CGAL's assertions"
#endif

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
static_assert(std::is_same_v<K::FT::ET, ExactNumber>, "the soup's numbers are the exact kernel's");

}  // namespace

bool uniteOwnParts(ExactSoup& soup, std::string& why) {
    try {
        SM sm;
        if (soupToMesh(soup, sm) && CGAL::Polygon_mesh_processing::experimental::autorefine_and_remove_self_intersections(sm) &&
            CGAL::is_closed(sm)) {
            meshToSoup(sm, soup);
            return true;
        }
    } catch (const CGAL::Failure_exception&) {
        why = "an operand intersects itself where CGAL cannot make it the union of its own parts";
        return false;
    }
    why = "an operand intersects itself";
    return false;
}

// The peer of a booltool run as a whole process: reads two OFF files with booltool's own reader and
// unites them with CGAL's corefinement (its usual filtered kernel), printing the answer's size.
// With no arguments it prints its usage, as booltool does.
#include <cstdio>
#include <string>

#include "cgal_reference.h"
#include "off_reader.h"

namespace {
CorkTriMesh view(OffMesh& m) {
    return CorkTriMesh{static_cast<uint32_t>(m.triangles.size() / 3), static_cast<uint32_t>(m.vertices.size() / 3),
                       m.triangles.data(), m.vertices.data()};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cgal-boolean-process A.off B.off   prints the union's triangles and volume\n");
        return 2;
    }
    OffMesh a, b;
    std::string error;
    if (!readOffFile(argv[1], a, error) || !readOffFile(argv[2], b, error)) {
        std::fprintf(stderr, "cgal-boolean-process: %s\n", error.c_str());
        return 1;
    }
    const CgalAnswer u = cgalBoolean(view(a), view(b), 0, false);
    if (!u.ok) {
        std::fprintf(stderr, "cgal-boolean-process: CGAL refused the operands\n");
        return 1;
    }
    std::printf("result: %zu triangles, volume %.6f\n", u.triangles, u.volume);
    return 0;
}

// Union of two overlapping icospheres, and of two moved cubes of the shape panel (as the driver
// prepares them): ours beside CGAL's corefinement.
//   boolean_bench [--quick] [--sphere-level N]
// The last line is ratio=<ours/CGAL> for the largest sphere size run.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "bench_timer.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "model/primitives.h"
#include "shapes.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using SM = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

SM toSurface(const FlatMesh& m) {
    SM sm;
    std::vector<SM::Vertex_index> ids;
    for (size_t i = 0; i < m.verts.size(); i += 3) ids.push_back(sm.add_vertex(K::Point_3(m.verts[i], m.verts[i + 1], m.verts[i + 2])));
    for (size_t t = 0; t < m.tris.size(); t += 3) sm.add_face(ids[m.tris[t]], ids[m.tris[t + 1]], ids[m.tris[t + 2]]);
    return sm;
}

// The panel's cube (30 x 30 cells a face) moved by (dx, dy, dz), welded as an operand.
FlatMesh panelCube(float dx, float dy, float dz) {
    Matrix34 move;
    move.setTranslation({dx, dy, dz});
    std::vector<float> soup;
    appendWorldTriangleSoup(createPanelShape(PanelShape::Cube, 0xffffffffu), move, soup);
    const OwnedCorkMesh operand = buildBooleanOperand(std::move(soup), OperandNudge{});
    return FlatMesh::from(operand.get());
}

double run(const std::string& label, FlatMesh a, FlatMesh b) {
    const CorkTriMesh va = a.view(), vb = b.view();

    programRandReseed(1);
    CorkTriMesh ours{};
    double oursMs = 0;
    bool ok = true;
    {
        BenchTimer t;
        try {
            corkUnion(va, vb, &ours);
        } catch (const std::exception& e) {
            std::printf("our union failed: %s\n", e.what());
            ok = false;
        }
        oursMs = t.ms();
    }
    const CorkStats stats = corkLastStats();
    const double oursVolume = ok ? volumeOf(ours.vertices, ours.triangles, ours.n_triangles) : 0;
    const uint32_t oursTris = ok ? ours.n_triangles : 0;
    if (ok) freeCorkTriMesh(&ours);

    SM sa = toSurface(a), sb = toSurface(b), out;
    double cgalMs = 0;
    bool cgalOk = false;
    {
        BenchTimer t;
        cgalOk = PMP::corefine_and_compute_union(sa, sb, out);
        cgalMs = t.ms();
    }
    const double cgalVolume = cgalOk ? PMP::volume(out) : 0;
    const double ratio = cgalMs > 0 ? oursMs / cgalMs : 0;
    std::printf(
        "%s: %zu triangles per operand | ours %.0f ms, CGAL %.0f ms, ratio %.2f | result triangles %u / %zu, "
        "volume %.4f / %.4f | attempts %d, exact %d / calls %d, triple points %d | peak RSS %ld kB\n",
        label.c_str(), a.tris.size() / 3, oursMs, cgalMs, ratio, oursTris, size_t(out.number_of_faces()), oursVolume,
        cgalVolume, stats.attempts, stats.exactCount, stats.callCount, stats.triplePoints, peakRssKb());
    return ratio;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> levels = {5, 6, 7};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) levels = {5};
        else if (std::strcmp(argv[i], "--sphere-level") == 0 && i + 1 < argc) levels = {std::atoi(argv[++i])};
    }
    run("panel cubes", panelCube(0, 0, 0), panelCube(7.3f, 4.1f, 2.9f));
    double ratio = 0;
    for (int level : levels) {
        // The second sphere moved by 0.35 radius along a direction off every axis.
        ratio = run("level " + std::to_string(level), icosphere(level, 10.f),
                    placed(icosphere(level, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f));
    }
    std::printf("ratio=%.3f\n", ratio);
    return 0;
}

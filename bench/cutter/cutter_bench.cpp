// The cookie cutter of a logo drawn as 16,000 dots (each an SVG circle of four cubic pieces, its
// own path, in a field 400 units across: the halftone of a detailed logo), fitted onto the 65 mm
// bed as the import does: processor time, peak memory and triangles. Beside it the peer's figure
// for the part of the work where one applies: Clipper offsetting every dot's outline into the same
// ten layers (flange, wall, eight edge slices, miter joins), each dot's ten offsets as its paths.
// Each side runs in a child process of its own, so each peak is its own.
//   bench_cutter            16,000 dots
//   bench_cutter --quick    1,600 dots (CTest, label bench)
#include <polyclipping/clipper.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "model/mesh_pool.h"
#include "outlines/builders.h"
#include "outlines/offset_layers.h"
#include "support/child_process.h"

namespace {

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

using bench_support::inChildProcess;

// A circle as an SVG reader gives it: four cubic pieces.
BezierContour dot(float cx, float cy, float r) {
    constexpr float k = 0.5522847f;
    BezierContour c;
    c.addPoint({cx + r, cy}, {0, -k * r}, {0, k * r});
    c.addPoint({cx, cy + r}, {k * r, 0}, {-k * r, 0});
    c.addPoint({cx - r, cy}, {0, k * r}, {0, -k * r});
    c.addPoint({cx, cy - r}, {-k * r, 0}, {k * r, 0});
    c.closed = 1;
    return c;
}

std::vector<BezierPath> dots(int count) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(-200, 200), radius(0.8f, 2.5f);
    std::vector<BezierPath> paths(static_cast<size_t>(count));
    for (BezierPath& p : paths) p.addContour(dot(at(rng), at(rng), radius(rng)));
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int count = quick ? 1600 : 16000;
    std::printf("cookie cutter of %d dots, fitted onto the 65 mm bed (processor time, peak memory in a process of its own)\n", count);
    inChildProcess([&] {
        std::vector<BezierPath> paths = dots(count);
        for (BezierPath& p : paths) p.scale(-1.0f, 1.0f);  // as the import mirrors them
        const double before = peakMb(), t0 = cpuMs();
        MeshPool pool;
        buildCookieCutter(pool, paths, 0, true, BedLimits::round(65, 130));
        const double ms = cpuMs() - t0;
        size_t tris = 0;
        for (const PLXRmesh& m : pool.meshes) tris += (m.indices.empty() ? m.vertices.size() : m.indices.size()) / 3;
        std::printf("  ours     %9.0f ms %8.0f MB peak (%.0f MB at start) %10zu triangles in %zu meshes\n", ms, peakMb(), before,
                    tris, pool.meshes.size());
    });
    inChildProcess([&] {
        const std::vector<BezierPath> paths = dots(count);
        const float e = offsetScaleFactor(paths, true);
        const double before = peakMb(), t0 = cpuMs();
        size_t points = 0;
        constexpr double kGrid = 1e4;
        for (const BezierPath& p : paths) {
            OutlinePolygon poly = p.contours[0].toPolygon();
            ClipperLib::Path path;
            for (const Vec2& q : poly.points) path.push_back({std::llround(q.x * kGrid), std::llround(q.y * kGrid)});
            for (int layer = 0; layer < 10; ++layer) {
                const double h = layer == 0 ? 5.0 : 0.5 - 0.05625 * std::max(0, layer - 2);
                ClipperLib::ClipperOffset o;
                o.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedLine);
                ClipperLib::Paths out;
                o.Execute(out, h * e * kGrid);
                for (const ClipperLib::Path& q : out) points += q.size();
            }
        }
        std::printf("  Clipper  %9.0f ms %8.0f MB peak (%.0f MB at start) %10zu offset corners (the ten layers' outlines, no caps)\n",
                    cpuMs() - t0, peakMb(), before, points);
    });
    return 0;
}

// Model benchmarks: operand preparation (grid weld, degenerate filter, edge table) against
// meshoptimizer's exact vertex remap and OpenMesh's topology build; lithophane builds against a
// reserve-and-fill lower bound; PLXRmesh::pick per call. Time in ms, peak resident MB.
// --quick runs the smallest size of each case once.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>
#include <sys/resource.h>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/lithophane.h"
#include "model/mesh_maps.h"
#include "model/primitives.h"
#include "support/gbench_main.h"

namespace {

// Each benchmark builds its input before the timed loop and starts every iteration with empty
// outputs, so allocation is part of the time. The three topology cases share gridSoup, the two
// lithophane cases share photo, and each lithophane has a reserve-and-fill row whose argument is a
// matching vertex count. Apart from the pick case they end in finish, which attaches the triangle
// count and the peak memory. registerAll chooses the sizes from quick, so the flag must have its
// final value before registerAll runs.
bool quick = false;

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // This is the peak since the process started, not that of one benchmark, so a later row never
    // shows less than an earlier one. Linux gives kilobytes.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A wavy grid surface as a triangle soup (three corners per triangle), about n triangles.
std::vector<float> gridSoup(int64_t n) {
    // Rounded down, then one more: n = 100000 gives side 224, which makes 2 * 224 * 224 = 100352
    // triangles. finish therefore gets the real count, not the requested one.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(n) / 2.0)) + 1;
    std::vector<float> soup;
    // Two triangles a cell, three corners each, three floats a corner: 18 floats.
    soup.reserve(static_cast<size_t>(side) * side * 18);
    auto put = [&](int x, int z) {
        soup.insert(soup.end(), {x * 0.1f, std::sin(x * 0.05f) * std::cos(z * 0.07f), z * 0.1f});
    };
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            // A corner shared by several triangles is computed from the same integers each time,
            // so its copies are bit for bit equal. An exact remap can therefore merge them just as
            // the grid weld does.
            put(x, z), put(x + 1, z + 1), put(x + 1, z);
            put(x, z), put(x, z + 1), put(x + 1, z + 1);
        }
    return soup;
}

void finish(benchmark::State& state, int64_t triangles) {
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peakMB"] = peakMb();
}

void BM_WeldFilterEdges(benchmark::State& state) {
    const std::vector<float> soup = gridSoup(state.range(0));
    for (auto _ : state) {
        std::vector<float> points;
        std::vector<uint32_t> welded, kept;
        // Each step feeds the next: the weld fills welded, the filter copies what it keeps into
        // kept, and the edge count reads kept.
        weldVerticesOnGrid(soup, points, welded, 0.0001f);
        appendNonDegenerateTriangles(welded, kept);
        std::vector<std::vector<uint32_t>> table;
        int32_t open = 0, shared = 0;
        benchmark::DoNotOptimize(countOpenAndSharedEdges(kept, table, open, shared));
    }
    finish(state, static_cast<int64_t>(soup.size() / 9));
}

void BM_MeshoptRemap(benchmark::State& state) {
    const std::vector<float> soup = gridSoup(state.range(0));
    const size_t count = soup.size() / 3;
    for (auto _ : state) {
        std::vector<unsigned int> remap(count);
        // The null index pointer tells meshoptimizer that the input is unindexed, so count serves
        // as both the index count and the vertex count.
        benchmark::DoNotOptimize(meshopt_generateVertexRemap(remap.data(), nullptr, count, soup.data(), count,
                                                             sizeof(float) * 3));
    }
    finish(state, static_cast<int64_t>(count / 3));
}

void BM_OpenMeshTopology(benchmark::State& state) {
    const std::vector<float> soup = gridSoup(state.range(0));
    std::vector<float> points;
    std::vector<uint32_t> welded;
    // OpenMesh finds neighbours through shared vertices, so it needs welded input. The weld stays
    // outside the loop and is not in its time.
    weldVerticesOnGrid(soup, points, welded, 0.0001f);
    using Mesh = OpenMesh::TriMesh_ArrayKernelT<>;
    for (auto _ : state) {
        Mesh mesh;
        std::vector<Mesh::VertexHandle> vh;
        vh.reserve(points.size() / 3);
        for (size_t i = 0; i + 2 < points.size(); i += 3)
            vh.push_back(mesh.add_vertex(Mesh::Point(points[i], points[i + 1], points[i + 2])));
        // vh turns a welded index into OpenMesh's handle, so it must hold one entry per point, in
        // the order of points.
        for (size_t i = 0; i + 2 < welded.size(); i += 3) mesh.add_face(vh[welded[i]], vh[welded[i + 1]], vh[welded[i + 2]]);
        benchmark::DoNotOptimize(mesh.n_edges());
    }
    finish(state, static_cast<int64_t>(welded.size() / 3));
}

std::vector<uint8_t> photo(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int k = 0; k < 4; ++k)
                px[(static_cast<size_t>(r) * w + c) * 4 + k] = static_cast<uint8_t>((r * 7 + c * 3 + (r * c) % 13) & 255);
    return px;
}

void BM_LithophaneFlat500(benchmark::State& state) {
    const std::vector<uint8_t> px = photo(500, 500);
    size_t n = 0;
    for (auto _ : state) {
        PLXRmesh m = createImageMesh(19, px.data(), 500, 500, 2000, 4, {0, 0, 0}, {50, 3, 50}, 0xffffffffu, 0.7f, true);
        // Kept outside the loop because finish needs the count after the mesh is gone.
        n = m.vertices.size();
        benchmark::DoNotOptimize(m.vertices.data());
    }
    finish(state, static_cast<int64_t>(n / 3));
}

void BM_LithophaneTube800(benchmark::State& state) {
    const std::vector<uint8_t> px = photo(800, 800);
    size_t n = 0;
    for (auto _ : state) {
        PLXRmesh m = createImageTubeMesh(21, px.data(), 800, 800, 3200, 4, {0, 0, 0}, 40, 3, 6.2831855f, 0xffffffffu,
                                         0.7f, true);
        n = m.vertices.size();
        benchmark::DoNotOptimize(m.vertices.data());
    }
    finish(state, static_cast<int64_t>(n / 3));
}

// The lower bound: reserve and fill the same number of positions and normals, plus indices.
void BM_ReserveAndFill(benchmark::State& state) {
    // The argument counts vertices, not triangles, hence the division by 3 at the end.
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<Vec3> v, nrm;
        std::vector<uint32_t> idx;
        v.reserve(n);
        nrm.reserve(n);
        idx.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            v.push_back({static_cast<float>(i), 1, 2});
            nrm.push_back({0, 1, 0});
            idx.push_back(static_cast<uint32_t>(i));
        }
        benchmark::DoNotOptimize(v.data());
    }
    finish(state, static_cast<int64_t>(n / 3));
}

void BM_Pick(benchmark::State& state) {
    // A sphere of about n triangles in front of the eye.
    const int k = std::max(8, static_cast<int>(std::sqrt(static_cast<double>(state.range(0)) / 2.0)));
    const PLXRmesh m = createSphereMesh({0, 0, -100}, 20, 0xffffffffu, 0, k, k, false);
    for (auto _ : state) {
        // A new hit for each call, so no pick starts from the result of the one before.
        PickHit hit;
        benchmark::DoNotOptimize(m.pick({3, 4}, hit, Matrix34Identity, Matrix34Identity, -800.f));
    }
    state.counters["triangles"] = static_cast<double>(m.indices.size() / 3);  // Time is per call
}

void registerAll() {
    const std::vector<int64_t> soups = quick ? std::vector<int64_t>{100000} : std::vector<int64_t>{100000, 500000, 2000000};
    for (int64_t n : soups) {
        benchmark::RegisterBenchmark("weld+filter+edges", BM_WeldFilterEdges)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("meshopt remap", BM_MeshoptRemap)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("OpenMesh topology", BM_OpenMeshTopology)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("lithophane flat 500x500", BM_LithophaneFlat500)->Unit(benchmark::kMillisecond);
    // The argument works out at 2999988 vertices, or 999996 triangles. It is written out from the
    // 500-pixel image (499 steps a side), so it must change along with the size in
    // BM_LithophaneFlat500.
    benchmark::RegisterBenchmark("reserve+fill (flat bound)", BM_ReserveAndFill)
        ->Arg(499 * 499 * 12 + 4 * 499 * 6)
        ->Unit(benchmark::kMillisecond);
    if (!quick) {
        benchmark::RegisterBenchmark("lithophane tube 800x800", BM_LithophaneTube800)->Unit(benchmark::kMillisecond);
        // As above for 800 pixels: 3830406 + 9588 + 23970 = 3863964 vertices, to be kept in step
        // with BM_LithophaneTube800.
        benchmark::RegisterBenchmark("reserve+fill (tube bound)", BM_ReserveAndFill)
            ->Arg(799 * 799 * 6 + 799 * 12 + 799 * 30)
            ->Unit(benchmark::kMillisecond);
    }
    const std::vector<int64_t> picks = quick ? std::vector<int64_t>{10000} : std::vector<int64_t>{10000, 100000, 1000000};
    for (int64_t n : picks) benchmark::RegisterBenchmark("pick", BM_Pick)->Arg(n)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // registerAll is passed uncalled, because calling it here would fix the sizes before the
    // command line has been looked at.
    return runGoogleBenchmarks(argc, argv, quick, registerAll);
}

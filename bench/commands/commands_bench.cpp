// Editor command benchmarks, each case with its time (ms) and throughput (MB/s):
// - one sculpt dab (brush loop plus the full normal pass) on indexed grids of 50k, 500k and 3M
//   vertices, and the normal pass alone on the same meshes; MB/s counts the vertex and index
//   bytes a dab reads.
// --quick runs the smallest size of each case briefly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/mesh_pool.h"
#include "platform/log.h"
#include "support/gbench_main.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

bool quick = false;

// A gently waved square grid of side x side vertices, 200 mm across, two triangles per cell.
PLXRmesh gridMesh(uint32_t side) {
    PLXRmesh m("grid", 0, 0xff808080u);
    const float step = 200.f / static_cast<float>(side - 1);
    m.vertices.reserve(static_cast<size_t>(side) * side);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c) {
            const float x = c * step - 100.f, z = r * step - 100.f;
            m.vertices.push_back({x, 5.f + std::sin(x * 0.05f) * std::cos(z * 0.05f), z});
        }
    m.indices.reserve(static_cast<size_t>(side - 1) * (side - 1) * 6);
    for (uint32_t r = 0; r + 1 < side; ++r)
        for (uint32_t c = 0; c + 1 < side; ++c) {
            const uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
            m.indices.insert(m.indices.end(), {a, d, b, b, d, e});
        }
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    m.computeNormals();
    m.box.fromVertices(m.vertices);
    return m;
}

uint32_t sideFor(int64_t vertices) { return static_cast<uint32_t>(std::lround(std::sqrt(double(vertices)))); }

double mb(double bytes) { return bytes / 1048576.0; }

// An editor over its own pool holding one model of the given mesh.
struct EditorWithMesh {
    MeshPool pool;
    DemoEditorHost host;
    std::unique_ptr<SceneEditor> editor;

    explicit EditorWithMesh(PLXRmesh mesh) {
        pool.meshes.push_back(std::move(mesh));
        editor = std::make_unique<SceneEditor>(1, &host);
        editor->meshPool = &pool;
        editor->scene.models.emplace_back(0, pool);
        editor->scene.update(false, &pool);
    }
    PLXRmesh& mesh() { return pool.meshes[0]; }
};

void BM_SculptDab(benchmark::State& state) {
    EditorWithMesh s(gridMesh(sideFor(state.range(0))));
    SceneEditor& e = *s.editor;
    e.toolMode = kToolSculpt;
    // The hovered triangle: the first one of the middle row.
    const PLXRmesh& m = s.mesh();
    const size_t t = (m.indices.size() / 6) / 2 * 6;
    PickHit& hit = e.pointerHit;
    for (int k = 0; k < 3; ++k) hit.corners[k] = m.vertices[m.indices[t + k]];
    hit.normal = {0, 1, 0};
    hit.vertexIndex = static_cast<int32_t>(m.indices[t]);
    hit.modelIndex = 0;
    hit.meshIndex = 0;
    hit.modelType = kMeshModel;
    hit.modelMatrix = Matrix34Identity;
    e.beginSculpt(0);
    bool lower = false;
    for (auto _ : state) {
        e.sculptStroke(lower);
        lower = !lower;
    }
    e.endSculpt();
    const double bytes = double(m.vertices.size() * sizeof(Vec3) + m.indices.size() * sizeof(uint32_t));
    state.counters["vertices"] = double(m.vertices.size());
    state.counters["touched"] = double(e.history.entries.empty() ? 0 : e.history.entries.back().touchedVertices.size());
    state.counters["MB/s"] = benchmark::Counter(mb(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NormalPass(benchmark::State& state) {
    PLXRmesh m = gridMesh(sideFor(state.range(0)));
    for (auto _ : state) {
        m.computeNormals();
        benchmark::DoNotOptimize(m.normals.data());
    }
    const double bytes = double(m.vertices.size() * sizeof(Vec3) + m.indices.size() * sizeof(uint32_t));
    state.counters["vertices"] = double(m.vertices.size());
    state.counters["MB/s"] = benchmark::Counter(mb(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll() {
    const std::vector<int64_t> dabs = quick ? std::vector<int64_t>{50000} : std::vector<int64_t>{50000, 500000, 3000000};
    for (int64_t n : dabs) {
        benchmark::RegisterBenchmark("sculpt dab", BM_SculptDab)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("normal pass alone", BM_NormalPass)->Arg(n)->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    return runGoogleBenchmarks(argc, argv, quick, registerAll);
}

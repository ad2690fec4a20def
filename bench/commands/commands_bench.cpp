// Editor command benchmarks, each case with its time (ms) and throughput (MB/s):
// - one sculpt dab (brush loop plus the full normal pass) on indexed grids of 50k, 500k and 3M
//   vertices, and the normal pass alone on the same meshes; MB/s counts the vertex and index
//   bytes a dab reads;
// - a knife cut (SceneEditor::cutSelectionWithPlane) of a 500x500 lithophane, slightly off the
//   pixel grid; MB/s counts the vertex and index bytes of the cut mesh;
// - autosave of scenes of 100k, 1M and 3M triangles; MB/s counts the document's bytes; "autosave
//   on disk" repeats 1M in /tmp, as the real data folder is on disk.
// The STL export cases are in export_cases.cpp. --quick runs the smallest size of each case briefly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands_common.h"
#include "model/lithophane.h"
#include "platform/log.h"
#include "support/gbench_main.h"

using namespace commands_bench;

void registerExportCases(bool quick);

namespace {

bool quick = false;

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

PLXRmesh lithophane500() {
    std::vector<uint8_t> px(500u * 500u * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i / 4 % 500) * 3 + i / 2000 % 7);
    return createImageMesh(19, px.data(), 500, 500, 2000, 4, {0, 0, 0}, {50, 3, 50}, 0xffffffffu, 0.7f, true);
}

void BM_KnifeLithophane(benchmark::State& state) {
    const PLXRmesh litho = lithophane500();
    const Vec3 normal = normalised(Vec3{1, 0, 0.01377f});
    const Vec3 point = litho.box.centre() + Vec3{0.33731f, 0, 0};
    size_t live = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<EditorWithMesh>(litho);
        s->editor->scene.models[0].selected = 1;
        state.ResumeTiming();
        s->editor->cutSelectionWithPlane(normal, point);
        state.PauseTiming();
        live = 0;
        for (const SceneModel& m : s->editor->scene.models) live += m.isLive() ? 1 : 0;
        s.reset();
        state.ResumeTiming();
    }
    if (live != 2) state.SkipWithError("the cut did not give two models");
    const double bytes = double(litho.vertices.size() * sizeof(Vec3) + litho.indices.size() * sizeof(uint32_t));
    state.counters["triangles"] = double(litho.triangleCount());
    state.counters["MB/s"] = benchmark::Counter(mb(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Autosave(benchmark::State& state) {
    EditorWithMesh s(gridMesh(sideForTriangles(state.range(0))));
    s.host.dataFolder = state.range(1) ? std::string("/tmp/kvq-commands-autosave") : workDir();
    bool ok = true;
    for (auto _ : state) ok = s.editor->autosave("bench") && ok;
    if (!ok) state.SkipWithError("autosave failed");
    const std::string file = s.editor->autosaveFileFolder + "/" + s.editor->autosaveFileName;
    const uint64_t bytes = fileSize(file);
    std::remove(file.c_str());
    if (state.range(1)) {
        std::error_code ec;
        std::filesystem::remove_all(s.host.dataFolder, ec);
    }
    state.counters["triangles"] = double(s.mesh().triangleCount());
    state.counters["MB/s"] = benchmark::Counter(mb(double(bytes)), benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll() {
    registerExportCases(quick);
    const std::vector<int64_t> dabs = quick ? std::vector<int64_t>{50000} : std::vector<int64_t>{50000, 500000, 3000000};
    for (int64_t n : dabs) {
        benchmark::RegisterBenchmark("sculpt dab", BM_SculptDab)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("normal pass alone", BM_NormalPass)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("knife cut, lithophane 500x500", BM_KnifeLithophane)->Unit(benchmark::kMillisecond);
    const std::vector<int64_t> saves = quick ? std::vector<int64_t>{100000} : std::vector<int64_t>{100000, 1000000, 3000000};
    for (int64_t n : saves)
        benchmark::RegisterBenchmark("autosave", BM_Autosave)->Args({n, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
    if (!quick)
        benchmark::RegisterBenchmark("autosave on disk", BM_Autosave)->Args({1000000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/kvq-commands-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return 1;
    workDir() = tmpl;
    const int rc = runGoogleBenchmarks(argc, argv, quick, registerAll);
    std::error_code ec;
    std::filesystem::remove_all(workDir(), ec);
    return rc;
}

// Scene benchmarks: plane split (ours, hashed section chaining) next to CGAL's clip on the same
// meshes with closedness and volume as the correctness column; world-triangle merging; the
// history's purge of deleted models. --quick runs the smallest size of each case once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cgal_reference.h"
#include "model/lithophane.h"
#include "model/mesh_maps.h"
#include "model/plane_split.h"
#include "model/primitives.h"
#include "model/scene.h"
#include "model/undo_history.h"
#include "platform/log.h"
#include "support/gbench_main.h"

namespace {

bool quick = false;

// Three floats per point and three indices per triangle, both flat.
struct Welded {
    std::vector<float> points;
    std::vector<uint32_t> indices;
};

// Expands the indexed mesh to loose corners, then merges corners on a 0.0001 grid, so vertices
// repeated along a seam end up with one index. closed() depends on this, as it compares indices
// and not positions. Triangles that collapse in the merge are dropped.
Welded weld(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
    std::vector<float> soup;
    soup.reserve(ix.size() * 3);
    for (uint32_t i : ix) soup.insert(soup.end(), {v[i].x, v[i].y, v[i].z});
    Welded w;
    std::vector<uint32_t> all;
    weldVerticesOnGrid(soup, w.points, all, 0.0001f);
    appendNonDegenerateTriangles(all, w.indices);
    return w;
}

// Closed when every directed edge has exactly one reverse partner.
bool closed(const Welded& w) {
    // Counts directed edges: triangle 0 1 2 adds (0,1), (1,2) and (2,0), and a neighbour across
    // the first edge must add (1,0).
    std::map<std::pair<uint32_t, uint32_t>, int> e;
    for (size_t i = 0; i + 2 < w.indices.size(); i += 3)
        for (int k = 0; k < 3; ++k) ++e[{w.indices[i + k], w.indices[i + (k + 1) % 3]}];
    // A count above 1 means two triangles run along an edge the same way, and a missing reverse
    // means an open border. A mesh with no triangles passes as closed.
    for (const auto& [key, n] : e) {
        const auto r = e.find({key.second, key.first});
        if (n != 1 || r == e.end() || r->second != 1) return false;
    }
    return true;
}

// Sums the signed volumes of the tetrahedra from the origin to each triangle. The corners (1,0,0),
// (0,1,0), (0,0,1) give 1/6. The sum is the enclosed volume only for a closed mesh, and its sign
// follows the winding.
double volume(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
    double s = 0;
    for (size_t i = 0; i + 2 < ix.size(); i += 3) s += dot(v[ix[i]], cross(v[ix[i + 1]], v[ix[i + 2]])) / 6.0;
    return s;
}

// A mesh and the plane that cuts it, given by a unit normal and a point on the plane.
struct Case {
    PLXRmesh mesh;
    Vec3 normal, point;
};

PLXRmesh ring(int segments, bool sphere) {
    if (sphere) return createSphereMesh({0, 0, 0}, 20, 0xffffffffu, 0, 8, segments, false);
    std::vector<Vec2> p;
    // The profile runs from the axis out to x = 10, down from y = 20 to 0 and back to the axis, so
    // revolving it gives both end discs as well as the side.
    appendProfileSegment(p, {0, 20}, {10, 20}, 1);
    appendProfileSegment(p, {10, 20}, {10, 0}, 1);
    appendProfileSegment(p, {10, 0}, {0, 0}, 1);
    return revolveProfile("Cylinder", 1, {0, 0, 0}, 0xffffffffu, p, 0, segments, 0, 1, true, 0);
}

// Kind 0 is the sphere, 1 the cylinder and 2 the lithophane, which ignores segments.
Case makeCase(int kind, int segments) {
    if (kind == 2) {
        std::vector<uint8_t> px(500u * 500u * 4);
        // All four bytes of a pixel get the same value, made from its column and row and wrapped
        // to 8 bits. Byte 4004 lies in column 1 of row 2, so it gets 1 * 3 + 2 = 5.
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i / 4 % 500) * 3 + i / 2000 % 7);
        return {createImageMesh(19, px.data(), 500, 500, 2000, 4, {0, 0, 0}, {50, 3, 50}, 0xffffffffu, 0.7f, true),
                normalised(Vec3{1, 0, 0.01377f}),
                {0.33731f, 0, 0}};
    }
    // The plane is slightly tilted: for the sphere it is y = 3.3 - 0.01x, so across x = -20 to 20
    // its height goes from 3.5 to 3.1.
    return {ring(segments, kind == 0), normalised(Vec3{0.01f, 1, 0}), {0, kind == 0 ? 3.3f : 7.3f, 0}};
}

void BM_Split(benchmark::State& state) {
    const Case c = makeCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    double vol = 0;
    bool isClosed = false;
    size_t segments = 0;
    for (auto _ : state) {
        MeshPlaneSplit s(c.mesh, Matrix34Identity, c.normal, c.point);
        s.split(false);
        s.buildCap();
        // Welding and the checks stay out of the measured time. The counters keep the values of
        // the last iteration. The split object is destroyed after timing resumes, so freeing it is
        // counted.
        state.PauseTiming();
        // The section is stored as point pairs, two for each segment.
        segments = s.sectionPoints.size() / 2;
        vol = volume(s.negativeVertices, s.negativeIndices);
        isClosed = closed(weld(s.negativeVertices, s.negativeIndices));
        state.ResumeTiming();
    }
    state.counters["sectionSegments"] = static_cast<double>(segments);
    state.counters["closed"] = isClosed;
    state.counters["volume"] = vol;
}

void BM_CgalClip(benchmark::State& state) {
    const Case c = makeCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Welded once before the loop, so the preparation is not measured. w must outlive m, which
    // only points into it.
    Welded w = weld(c.mesh.vertices, c.mesh.indices);
    CorkTriMesh m;  // a view of the welded arrays, which keep ownership
    m.n_vertices = static_cast<uint32_t>(w.points.size() / 3);
    m.n_triangles = static_cast<uint32_t>(w.indices.size() / 3);
    m.vertices = w.points.data();
    m.triangles = w.indices.data();
    // CGAL keeps the negative side of a*x + b*y + c*z + d = 0.
    const double plane[4] = {c.normal.x, c.normal.y, c.normal.z, -dot(c.normal, c.point)};
    CgalAnswer answer;
    for (auto _ : state) {
        answer = cgalClip(m, plane);
        // The clip reports its own milliseconds and the library expects seconds. The value is used
        // because registerAll() registers this benchmark with UseManualTime().
        state.SetIterationTime(answer.ms / 1000.0);
    }
    // Here the closed column is the clip's own ok flag, not the result of closed() as in BM_Split.
    state.counters["closed"] = answer.ok;
    state.counters["volume"] = answer.ok ? answer.volume : 0.0;
}

void BM_MergeTriangles(benchmark::State& state) {
    MeshPool pool;
    PLXRmesh m;
    const int64_t n = state.range(0);
    m.vertices.reserve(static_cast<size_t>(n) * 3);
    for (int64_t t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) {
            // Triangles are laid out in rows of 1000. Triangle 1001 with k = 2 gives the corner
            // (3, 1, 2).
            m.vertices.push_back({static_cast<float>(t % 1000) + k, static_cast<float>(t / 1000), static_cast<float>(k)});
            m.normals.push_back({0, 1, 0});
            // The size is read before the push, so the indices run 0, 1, 2 and so on, and no two
            // triangles share a vertex.
            m.indices.push_back(static_cast<uint32_t>(m.indices.size()));
        }
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    pool.addMesh(m);
    Scene scene;
    scene.models.emplace_back(0, pool);
    for (auto _ : state) {
        // A new vector for each iteration, so growing the output from empty is part of the
        // measured time.
        std::vector<float> out;
        scene.mergeTriangles(pool, out, true, true, false, false, 0, {0, 0, 0});
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = static_cast<double>(n);
    // The library multiplies n by the iteration count and divides by the elapsed time, which gives
    // triangles per second.
    state.counters["Mtri/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Builds 1000 groups of 8 models over one shared cuboid. The two snap points give every member a
// vector of its own, so copying the scene has nested allocations to make.
Scene groupedScene(MeshPool& pool) {
    pool.addMesh(createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false));
    Scene scene;
    for (int g = 0; g < 1000; ++g) {
        std::vector<SceneModel> members;
        for (int c = 0; c < 8; ++c) {
            SceneModel m(0, pool);
            m.snapPoints.resize(2);
            members.push_back(m);
        }
        SceneModel group;
        group.initAsGroup(members, 0);
        group.selected = 1;
        scene.models.push_back(group);
    }
    return scene;
}

// A commit after an undo purges the deleted half of 1000 grouped models.
void BM_CommitWithPurge(benchmark::State& state) {
    MeshPool pool;
    const Scene start = groupedScene(pool);
    for (auto _ : state) {
        state.PauseTiming();
        // Recording, undoing and marking all change the scene or the history, so each iteration
        // starts again from a copy, made while timing is paused.
        Scene scene = start;
        UndoHistory h;
        h.record(kUndoCreate, scene);
        h.undo(scene, pool);
        // Marks every second top-level model, so the timed record() has deleted entries spread
        // through the whole list.
        for (size_t i = 0; i < scene.models.size(); i += 2) scene.models[i].deleted = 1;
        state.ResumeTiming();
        h.record(kUndoDelete, scene);
        benchmark::DoNotOptimize(scene.models.size());
    }
}

// For comparison: one deep copy of the same model list.
void BM_DeepCopyModels(benchmark::State& state) {
    MeshPool pool;
    const Scene start = groupedScene(pool);
    for (auto _ : state) {
        // The copy dies at the end of each iteration, so the time covers freeing it as well as
        // making it.
        std::vector<SceneModel> copy = start.models;
        benchmark::DoNotOptimize(copy.data());
    }
}

// The pairs given to Args() are the kind and the segment count, which the benchmarks read back as
// range(0) and range(1) for makeCase(). Split and clip get the same pairs, so their rows can be
// compared.
void registerAll() {
    const std::vector<int64_t> rings = quick ? std::vector<int64_t>{500} : std::vector<int64_t>{500, 5000, 50000};
    for (int kind : {0, 1})
        for (int64_t k : rings) {
            const std::string name = kind == 0 ? "sphere" : "cylinder";
            benchmark::RegisterBenchmark(("split " + name).c_str(), BM_Split)->Args({kind, k})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("CGAL clip " + name).c_str(), BM_CgalClip)->Args({kind, k})->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    if (!quick) {
        // The 0 fills the segment slot, which kind 2 does not use.
        benchmark::RegisterBenchmark("split lithophane 500x500", BM_Split)->Args({2, 0})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("CGAL clip lithophane 500x500", BM_CgalClip)->Args({2, 0})->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    const std::vector<int64_t> merges = quick ? std::vector<int64_t>{100000} : std::vector<int64_t>{100000, 1000000, 5000000};
    for (int64_t n : merges) benchmark::RegisterBenchmark("mergeTriangles", BM_MergeTriangles)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("commit with purge, 1000 groups", BM_CommitWithPurge)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("deep copy, 1000 groups", BM_DeepCopyModels)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);  // the scene logs every merge and undo
    return runGoogleBenchmarks(argc, argv, quick, registerAll);
}

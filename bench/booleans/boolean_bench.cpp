// Booleans of two overlapping icospheres per level and operation, of two moved cubes of the shape
// panel, of the panel's cube and cylinder on one spot (and in general position), of the solids
// that touch exactly, of a dense cylinder flush on a plate (and sunk into it) and of a dense
// sphere with its identical copy: ours (the driver's exact path) beside CGAL's corefinement with
// its usual filtered kernel.
//   boolean_bench [--quick] [--sphere-level N] [--cylinders] [--panel-pair] [--strip-caps] [--copies N]...
//                 [--on-spot [--shapes I,J] [--all-ops] [--no-cgal]] [--stacked | --stack I,J]
//                 [--crossing [--segments N] [--stand K] [--cgal-up-to N]]
//   (--crossing: only the union of two crossing fan-capped cylinders, flush and lifted, at 3,000
//   and 12,000 segments; --segments N: only at N; --stand 0: only flush, 1: only lifted;
//   --cgal-up-to N: CGAL's column only up to N segments)
//   (--on-spot: only every pair of the panel's shapes standing on one spot beside the same pair in
//   general position and beside CGAL, one line a pair, the union or with --all-ops each operation;
//   --shapes I,J: only that pair, by the panel's order; --no-cgal: without CGAL's column)
//   (--stacked: only the runs of the panel's shapes 0..9, 0..8, 1..9 and 2..9 stacked on one spot, each
//   united in one command, beside the same models in general position and CGAL uniting them on
//   one spot; --stack I,J: only run I..J; --no-cgal: without CGAL's column)
//   (--cylinders: the cylinder rows only; --panel-pair: the panel's cube and cylinder rows only;
//   --strip-caps: only the rows of dense cylinders whose caps are strips, written with six digits;
//   --copies N: only the rows of the sphere of level N and its copy, identical and moved;
//   --segments N, --stand K: of the strip-capped rows only those of N segments, or of stand K:
//   0 flush, 1 a corner on the diagonal, 2 general position)
// The cylinders also through the boolean command as scene models, in either order: meshes known as
// solids (as the shape panel makes them) beside imported ones, which the command checks for
// crossing themselves. Times are processor times.
// Each moved sphere's self-crossing check: ours beside the engine's sweep.
// Then the peak memory a union adds at the largest level, each engine in a child process.
// The last line is ratio=<ours/CGAL>, the three operations' times summed, at the largest level run.
#include <malloc.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "bench_timer.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/isct_problem.h"
#include "booleans/engine/mesh.h"
#include "booleans/exact_corefine.h"
#include "booleans/shared_faces.h"
#include "cgal_reference.h"
#include "contact_cases.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/scene_model.h"
#include "shapes.h"

namespace {

const char* const kOpNames[] = {"union", "difference", "reverse difference", "intersection"};

// A solid of the shape panel placed by world, welded as an operand (segments 0: the panel's own).
FlatMesh panelOperand(PanelShape shape, const Matrix34& world, int segments = 0) {
    std::vector<float> soup;
    appendWorldTriangleSoup(createPanelShape(shape, 0xffffffffu, segments), world, soup);
    const OwnedCorkMesh operand = buildBooleanOperand(std::move(soup));
    return FlatMesh::from(operand.get());
}

// The panel's cube (30 x 30 cells a face) moved by (dx, dy, dz), welded as an operand.
FlatMesh panelCube(float dx, float dy, float dz) {
    Matrix34 move;
    move.setTranslation({dx, dy, dz});
    return panelOperand(PanelShape::Cube, move);
}

struct Times {
    double ours = 0, cgal = 0;
};

// clear: the operands are known not to cross themselves (solids as the shape panel makes them).
Times run(const std::string& label, FlatMesh& a, FlatMesh& b, BooleanOp op, OperandsClear clear = {}, bool withCgal = true) {
    programRandReseed(1);
    CorkTriMesh ours{};
    bool ok = true, corefined = false;
    Times t;
    {
        BenchTimer timer;
        try {
            exactBoolean(op, a.view(), b.view(), &ours, &corefined, clear);
        } catch (const std::exception& e) {
            std::printf("our %s failed: %s\n", kOpNames[op], e.what());
            ok = false;
        }
        t.ours = timer.ms();
    }
    const CorkStats stats = corkLastStats();
    const double oursVolume = ok ? volumeOf(ours.vertices, ours.triangles, ours.n_triangles) : 0;
    const uint32_t oursTris = ok ? ours.n_triangles : 0;
    if (ok) freeCorkTriMesh(&ours);
    const CgalAnswer cgal = withCgal ? cgalBoolean(a.view(), b.view(), op, false) : CgalAnswer{};
    t.cgal = cgal.ms;
    std::printf(
        "%s %s: %u / %u triangles | ours %.0f ms (%s), CGAL %.0f ms, ratio=%.2f | result triangles %u / %zu, "
        "volume %.4f / %.4f | exact %d / calls %d | peak RSS %ld kB\n",
        label.c_str(), kOpNames[op], a.triangleCount(), b.triangleCount(), t.ours, corefined ? "corefined" : "engine",
        t.cgal, t.cgal > 0 ? t.ours / t.cgal : 0.0, oursTris, cgal.triangles, oursVolume, cgal.volume,
        stats.exactCount, stats.callCount, peakRssKb());
    return t;
}

// The union of a and b through the boolean command, as two scene models: once with both meshes
// known as solids and once as imported meshes (checked for a surface crossing itself first). Each
// the least of three runs on a fresh pool: other work on the machine only adds to a figure.
void commandRow(const std::string& label, const FlatMesh& a, const FlatMesh& b) {
    double ms[2] = {0, 0};
    size_t checks[2] = {0, 0};
    for (int imported = 0; imported < 2; ++imported) {
        for (int run = 0; run < 3; ++run) {
            MeshPool pool;
            std::vector<SceneModel> models;
            for (const FlatMesh* f : {&a, &b}) {
                PLXRmesh m("operand", 0, 0xffffffffu);
                for (size_t i = 0; i + 2 < f->verts.size(); i += 3)
                    m.vertices.push_back(Vec3{f->verts[i], f->verts[i + 1], f->verts[i + 2]});
                m.indices = f->tris;
                m.elementCount = static_cast<uint32_t>(m.indices.size());
                if (!imported) m.setSolidity(MeshSolidity::kSolid);
                pool.meshes.push_back(std::move(m));
                SceneModel model;
                model.modelType = kMeshModel;
                model.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
                models.push_back(model);
            }
            programRandReseed(1);
            const size_t before = booleanSelfCrossingChecks();
            BenchTimer timer;
            const bool ok = booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu);
            const double took = timer.ms();
            ms[imported] = run == 0 ? took : std::min(ms[imported], took);
            checks[imported] = booleanSelfCrossingChecks() - before;
            if (!ok) std::printf("%s: the command failed: %s\n", label.c_str(), booleanFailureReason().c_str());
        }
    }
    std::printf("%s union, the command: known solids %.0f ms (%zu checked), imported %.0f ms (%zu checked)\n",
                label.c_str(), ms[0], checks[0], ms[1], checks[1]);
}

// The check the boolean command runs on each operand for a surface crossing itself (the grid's
// pairwise test, and where that cannot tell, the box intersection) beside the grid's test alone
// and the engine's sweep of edges against triangles it used before, which missed crossings
// smaller than its grid step.
void selfCrossingCheck(const std::string& label, FlatMesh& m) {
    double pairwise = 0, whole = 0, sweep = 0;
    bool cleared = false, mayCross = true, sweptFound = true;
    {
        BenchTimer timer;
        cleared = clearOfCrossingsPairwise(m.view());
        pairwise = timer.ms();
    }
    {
        BenchTimer timer;
        mayCross = mayCrossItself(m.view());
        whole = timer.ms();
    }
    {
        BenchTimer timer;
        CorkMesh mesh;
        CorkMesh::fromCorkTriMesh(m.view(), mesh);
        IsctProblem ip(&mesh);
        sweptFound = ip.anyIntersectionQuiet();
        sweep = timer.ms();
    }
    std::printf("%s self-crossing check: %u triangles | the check %.0f ms (%s), its pairwise test %.0f ms (%s), "
                "engine sweep %.0f ms (%s)\n",
                label.c_str(), m.triangleCount(), whole, mayCross ? "may cross" : "clear", pairwise,
                cleared ? "clear" : "not cleared", sweep, sweptFound ? "may cross" : "clear");
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The peak memory that work adds, in kB. It runs in a child process whose freed heap is given
// back first and whose peak is reset, so each engine's figure is its own.
long peakAddedKb(const std::function<void()>& work) {
    std::fflush(stdout);
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKb("VmRSS");
        work();
        const long added = statusKb("VmHWM") - before;
        const ssize_t written = write(channel[1], &added, sizeof added);
        _exit(written == sizeof added ? 0 : 1);
    }
    close(channel[1]);
    long added = -1;
    if (child < 0 || read(channel[0], &added, sizeof added) != sizeof added) added = -1;
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return added;
}

const char* const kPanelNames[] = {"cube", "cone", "cylinder", "dome", "pyramid", "sphere", "truncated cone", "torus", "tube", "wedge"};

// The least processor time of op over a few runs of ours (exactBoolean, the command's entry, with
// the operands known as solids as the panel makes them), which route answered and the volume.
struct Timed {
    double ms = 0, volume = 0;
    bool ok = false, corefined = false;
};
Timed timedOurs(FlatMesh& a, FlatMesh& b, BooleanOp op) {
    Timed t;
    for (int run = 0; run < 3; ++run) {
        programRandReseed(1);
        CorkTriMesh out{};
        bool corefined = false;
        BenchTimer timer;
        try {
            exactBoolean(op, a.view(), b.view(), &out, &corefined, OperandsClear{true, true});
        } catch (const std::exception& e) {
            std::printf("  our %s failed: %s\n", kOpNames[op], e.what());
            return t;
        }
        const double ms = timer.ms();
        t.ms = run == 0 ? ms : std::min(t.ms, ms);
        t.ok = true;
        t.corefined = corefined;
        t.volume = volumeOf(out.vertices, out.triangles, out.n_triangles);
        freeCorkTriMesh(&out);
        if (t.ms > 300) break;  // slow rows once: the figure is far above the noise
    }
    return t;
}

// The processor time of the boolean command on the panel's own solids (as models, meshes known as
// solids) placed on one spot: op between the first model and the others, as a user runs it.
Timed timedCommand(const std::vector<int>& shapes, BooleanOp op) {
    Timed t;
    MeshPool pool;
    pool.meshes.reserve(shapes.size() + 1);
    std::vector<SceneModel> models;
    for (int s : shapes) {
        pool.meshes.push_back(createPanelShape(PanelShape(s), 0xffffffffu, 0));
        SceneModel model;
        model.modelType = kMeshModel;
        model.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
        models.push_back(model);
    }
    programRandReseed(1);
    BenchTimer timer;
    t.ok = booleanCombineModels(models, pool, op, 0xffffffffu);
    t.ms = timer.ms();
    if (t.ok) {
        const PLXRmesh& m = pool.meshes.back();
        std::vector<float> v;
        for (const Vec3& p : m.vertices) v.insert(v.end(), {p.x, p.y, p.z});
        t.volume = volumeOf(v.data(), m.indices.data(), uint32_t(m.indices.size() / 3));
    }
    return t;
}

// Every pair of the panel's shapes on one spot (both as the panel places them: the same centre,
// on the bed), beside the second moved into general position (narrowed by a thousandth about its
// upright axis, turned a fifth of a degree about it and lifted 0.1 mm) and beside CGAL's
// corefinement of the pair on one spot. ratio: on one spot over general position.
void onSpotPairs(int onlyI, int onlyJ, bool allOps, bool withCgal) {
    constexpr int kShapes = 10;
    const double turn = 0.2 * M_PI / 180;
    Matrix34 general;
    general.setAxis(0, {float(0.999 * std::cos(turn)), 0, float(0.999 * std::sin(turn))});
    general.setAxis(2, {float(-0.999 * std::sin(turn)), 0, float(0.999 * std::cos(turn))});
    general.m[10] = 0.1f;
    double worst = 0, slowestCommand = 0;
    for (int i = 0; i < kShapes; ++i)
        for (int j = i + 1; j < kShapes; ++j) {
            if (onlyI >= 0 && (i != onlyI || j != onlyJ)) continue;
            FlatMesh a = panelOperand(PanelShape(i), Matrix34());
            FlatMesh b = panelOperand(PanelShape(j), Matrix34());
            FlatMesh moved = panelOperand(PanelShape(j), general);
            for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
                if (!allOps && op != kBooleanUnion) continue;
                const Timed spot = timedOurs(a, b, op), apart = timedOurs(a, moved, op), command = timedCommand({i, j}, op);
                const CgalAnswer cgal = withCgal ? cgalBoolean(a.view(), b.view(), op, false) : CgalAnswer{};
                const double ratio = apart.ms > 0 ? spot.ms / apart.ms : 0;
                worst = std::max(worst, ratio);
                slowestCommand = std::max(slowestCommand, command.ms);
                std::printf("%d %d %s + %s %s: on one spot %.0f ms (%s), general position %.0f ms (%s), the command %.0f ms "
                            "(%s), CGAL %.0f ms | volume %.4f / command %.4f / CGAL %.4f | ratio=%.2f\n",
                            i, j, kPanelNames[i], kPanelNames[j], kOpNames[op], spot.ms,
                            !spot.ok ? "failed" : spot.corefined ? "corefined" : "engine", apart.ms,
                            !apart.ok ? "failed" : apart.corefined ? "corefined" : "engine", command.ms,
                            command.ok ? "answered" : "failed", cgal.ms, spot.volume, command.volume, cgal.volume, ratio);
                std::fflush(stdout);
            }
        }
    std::printf("worst ratio=%.2f, slowest command %.0f ms\n", worst, slowestCommand);
}

// Runs of consecutive panel shapes (the panel's own solids) stacked on one spot, all on the bed,
// united in one command, beside the same models each turned about the upright axis by its own
// angle and lifted by its own height (general position). first, last: only that run.
void stackedRows(int onlyFirst, int onlyLast, bool withCgal) {
    const int runs[][2] = {{0, 9}, {0, 8}, {1, 9}, {2, 9}};
    for (const auto& run : runs) {
        if (onlyFirst >= 0 && (run[0] != onlyFirst || run[1] != onlyLast)) continue;
        double ms[2] = {0, 0};
        bool ok[2] = {false, false};
        size_t triangles[2] = {0, 0};
        double volume = 0;  // of the answer on one spot
        for (int general = 0; general < 2; ++general) {
            MeshPool pool;
            pool.meshes.reserve(size_t(run[1] - run[0] + 2));
            std::vector<SceneModel> models;
            for (int s = run[0]; s <= run[1]; ++s) {
                pool.meshes.push_back(createPanelShape(PanelShape(s), 0xffffffffu, 0));
                SceneModel model;
                model.modelType = kMeshModel;
                model.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
                if (general) {
                    const double turn = (0.3 + 0.7 * s) * M_PI / 180;
                    model.localTransform.setAxis(0, {float(std::cos(turn)), 0, float(std::sin(turn))});
                    model.localTransform.setAxis(2, {float(-std::sin(turn)), 0, float(std::cos(turn))});
                    model.localTransform.m[10] = 0.013f * float(s + 1);
                }
                models.push_back(model);
            }
            programRandReseed(1);
            BenchTimer timer;
            ok[general] = booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu);
            ms[general] = timer.ms();
            if (ok[general]) {
                const PLXRmesh& m = pool.meshes.back();
                triangles[general] = m.indices.size() / 3;
                std::vector<float> v;
                for (const Vec3& p : m.vertices) v.insert(v.end(), {p.x, p.y, p.z});
                if (!general) volume = volumeOf(v.data(), m.indices.data(), uint32_t(triangles[general]));
            } else
                std::printf("stack %d..%d: the command failed: %s\n", run[0], run[1], booleanFailureReason().c_str());
        }
        // CGAL's exact corefinement uniting the same solids on one spot one by one (in another
        // order where a union on the way is no operand it takes).
        std::vector<FlatMesh> solids;
        for (int s = run[0]; s <= run[1]; ++s) solids.push_back(panelOperand(PanelShape(s), Matrix34()));
        std::vector<CorkTriMesh> parts;
        for (size_t i = 1; i < solids.size(); ++i) parts.push_back(solids[i].view());
        BenchTimer timer;
        const CgalAnswer cgal = withCgal ? cgalBooleanOfUnitedParts(parts, solids[0].view(), 0) : CgalAnswer{};
        const double cgalMs = timer.ms();
        std::printf("stack %d..%d union, the command: on one spot %.0f ms (%s, %zu triangles), general position %.0f ms "
                    "(%s, %zu triangles) | ratio=%.2f | CGAL on one spot %.0f ms (%s) | volume on one spot %.4f / CGAL %.4f\n",
                    run[0], run[1], ms[0], ok[0] ? "answered" : "failed", triangles[0], ms[1], ok[1] ? "answered" : "failed",
                    triangles[1], ms[1] > 0 ? ms[0] / ms[1] : 0.0, cgalMs, cgal.ok ? "answered" : withCgal ? "refused" : "not run", volume, cgal.volume);
        std::fflush(stdout);
    }
}

// Two upright cylinders of radius 10 whose axes are 7.3 apart (each side wall through the other),
// their caps fans from the centre as CAD exports write them, the second turned off the first's
// corners: bottoms flush on one plane, and the second lifted 0.1 mm. Their union at 3,000 and
// 12,000 segments; the goal is the larger at most 5 times the smaller. CGAL's column only up to
// cgalUpTo segments (its time grows past what a bench run can wait for).
void crossingCylinders(int onlySegments, int onlyStand, int cgalUpTo) {
    const float lifts[] = {0.f, 0.1f};
    double ms[2][2] = {};
    const int sizes[] = {3000, 12000};
    for (int s = 0; s < 2; ++s) {
        if (onlySegments && s) break;
        const int segments = onlySegments ? onlySegments : sizes[s];
        for (int k = 0; k < 2; ++k) {
            if (onlyStand >= 0 && k != onlyStand) continue;
            FlatMesh a = cylinderMesh(10.f, 10.f, segments);
            FlatMesh b = placed(cylinderMesh(10.f, 10.f, segments), 0, 0.1234, 0, 1.f, 7.3f, lifts[k], 0);
            const std::string label = "crossing fan-capped cylinders " + std::to_string(segments) +
                                      (k ? " lifted 0.1 mm" : " flush bottoms");
            ms[s][k] = run(label, a, b, kBooleanUnion, {}, segments <= cgalUpTo).ours;
            std::fflush(stdout);
        }
    }
    if (!onlySegments)
        for (int k = 0; k < 2; ++k)
            std::printf("crossing fan-capped cylinders %s: 12000 segments over 3000 ratio=%.2f\n", k ? "lifted 0.1 mm" : "flush bottoms",
                        ms[0][k] > 0 ? ms[1][k] / ms[0][k] : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> levels = {5, 6, 7};
    std::vector<int> copiesLevels;
    bool quick = false, cylindersOnly = false, panelPair = false, stripCaps = false;
    int onlySegments = 0, onlyStand = -1, shapeI = -1, shapeJ = -1;
    bool onSpot = false, allOps = false, withCgal = true, stacked = false;
    int stackFirst = -1, stackLast = -1;
    bool crossing = false;
    int cgalUpTo = 12000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) levels = {5}, quick = true;
        else if (std::strcmp(argv[i], "--copies") == 0 && i + 1 < argc) copiesLevels.push_back(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--cylinders") == 0) cylindersOnly = true;
        else if (std::strcmp(argv[i], "--panel-pair") == 0) panelPair = true;
        else if (std::strcmp(argv[i], "--strip-caps") == 0) stripCaps = true;
        else if (std::strcmp(argv[i], "--segments") == 0 && i + 1 < argc) onlySegments = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--stand") == 0 && i + 1 < argc) onlyStand = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--sphere-level") == 0 && i + 1 < argc) levels = {std::atoi(argv[++i])};
        else if (std::strcmp(argv[i], "--on-spot") == 0) onSpot = true;
        else if (std::strcmp(argv[i], "--stacked") == 0) stacked = true;
        else if (std::strcmp(argv[i], "--stack") == 0 && i + 1 < argc &&
                 std::sscanf(argv[++i], "%d,%d", &stackFirst, &stackLast) == 2)
            stacked = true;
        else if (std::strcmp(argv[i], "--all-ops") == 0) allOps = true;
        else if (std::strcmp(argv[i], "--no-cgal") == 0) withCgal = false, cgalUpTo = 0;
        else if (std::strcmp(argv[i], "--crossing") == 0) crossing = true;
        else if (std::strcmp(argv[i], "--cgal-up-to") == 0 && i + 1 < argc) cgalUpTo = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--shapes") == 0 && i + 1 < argc &&
                 std::sscanf(argv[++i], "%d,%d", &shapeI, &shapeJ) == 2 && shapeI > shapeJ)
            std::swap(shapeI, shapeJ);
    }
    if (onSpot) {
        onSpotPairs(shapeI, shapeJ, allOps, withCgal);
        return 0;
    }
    if (stacked) {
        stackedRows(stackFirst, stackLast, withCgal);
        return 0;
    }
    if (crossing || (!quick && !cylindersOnly && !panelPair && !stripCaps && copiesLevels.empty())) {
        crossingCylinders(onlySegments, onlyStand, cgalUpTo);
        if (crossing) return 0;
    }
    // A dense cylinder of radius 10 whose caps are strips of long thin triangles from side to side
    // (or fans from a corner of the ring),
    // its corners written with six significant digits (as exports of few digits give it), on a
    // 40 x 2 x 40 plate: standing flush on it; sunk 0.1 mm into it, where a corner of its ring lies
    // on the diagonal of the plate's top (the digits put it there); and sunk with the ring turned off
    // that diagonal (general position). Imported solids, as the command gets them from files.
    if (stripCaps || (!quick && !cylindersOnly && !panelPair && copiesLevels.empty())) {
        FlatMesh plate = boxMesh(-20, 0, -20, 20, 2, 20);
        for (int segments : {2000, 8000}) {
            if (onlySegments && segments != onlySegments) continue;
            struct Stand {
                const char* name;
                double base, phase;
            };
            const Stand stands[] = {Stand{"flush on a plate", 2, 0}, Stand{"sunk 0.1 mm, a corner on the plate's diagonal", 1.9, 0},
                                    Stand{"sunk 0.1 mm, turned (general position)", 1.9, 0.1234}};
            for (bool fan : {false, true})
                for (int k = 0; k < 3; ++k) {
                    if (onlyStand >= 0 && k != onlyStand) continue;
                    const Stand& st = stands[k];
                    FlatMesh cylinder = stripCapCylinder(10, 10, segments, 0, st.base, 0, st.phase, fan);
                    run(std::string(fan ? "fan" : "strip") + "-capped cylinder " + std::to_string(segments) + " " + st.name, plate,
                        cylinder, kBooleanUnion);
                }
        }
        if (stripCaps) return 0;
    }
    for (const Contact& c : kContacts) {
        if (cylindersOnly || panelPair || !copiesLevels.empty()) break;
        FlatMesh a = c.a, b = placed(c.b, 0, 0, c.turnB, 1.f, 0, 0, 0);
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanIntersection})
            run(std::string("contact: ") + c.name, a, b, op);
    }
    if (!cylindersOnly && !panelPair && copiesLevels.empty()) {
        FlatMesh a = panelCube(0, 0, 0), b = panelCube(7.3f, 4.1f, 2.9f);
        run("panel cubes", a, b, kBooleanUnion);
    }
    // The panel's cube and cylinder on one spot (caps flush in the cube's faces, the side touching
    // each side face along a line), beside the cylinder narrowed by a thousandth about its axis and
    // lifted 0.013 mm (general position); known solids, as the panel makes them.
    if (panelPair || (!quick && !cylindersOnly && copiesLevels.empty())) {
        FlatMesh cube = panelCube(0, 0, 0), onSpot = panelOperand(PanelShape::Cylinder, Matrix34());
        Matrix34 narrowed;
        narrowed.m[0] = narrowed.m[8] = 0.999f;
        narrowed.m[10] = 0.013f;
        FlatMesh apart = panelOperand(PanelShape::Cylinder, narrowed);
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            run("panel cube and cylinder on one spot", cube, onSpot, op, OperandsClear{true, true});
            run("panel cube and cylinder in general position", cube, apart, op, OperandsClear{true, true});
        }
        // The panel's cylinder and truncated cone on one spot (bottoms flush on the bed, the same
        // ring), beside the cone narrowed by a thousandth about its axis, turned a fifth of a segment
        // about it and lifted 0.1 mm (general position); of the panel's segments or of --segments N.
        for (int segments : onlySegments ? std::vector<int>{onlySegments} : std::vector<int>{0, 600}) {
            const double turn = 0.2 * 2 * M_PI / (segments ? segments : panel_shape::kTconeSegments);
            Matrix34 lifted;
            lifted.setAxis(0, {float(0.999 * std::cos(turn)), 0, float(0.999 * std::sin(turn))});
            lifted.setAxis(2, {float(-0.999 * std::sin(turn)), 0, float(0.999 * std::cos(turn))});
            lifted.m[10] = 0.1f;
            FlatMesh pair[3] = {panelOperand(PanelShape::Cylinder, Matrix34(), segments),
                                panelOperand(PanelShape::TruncatedCone, Matrix34(), segments),
                                panelOperand(PanelShape::TruncatedCone, lifted, segments)};
            const std::string label = "panel cylinder and truncated cone (" + std::to_string(segments) + " segments)";
            run(label + " on one spot", pair[0], pair[1], kBooleanUnion, OperandsClear{true, true});
            run(label + ", the cone narrowed, turned and lifted 0.1 mm", pair[0], pair[2], kBooleanUnion, OperandsClear{true, true});
        }
        if (panelPair) return 0;
    }
    // A dense cylinder standing flush on a plate (its cap lies in the plate's top), beside the
    // same pair with the cylinder sunk 0.1 mm (no contact). Turned off the plate's diagonal.
    for (int segments : !copiesLevels.empty() ? std::vector<int>{} : quick ? std::vector<int>{2000} : std::vector<int>{2000, 8000}) {
        FlatMesh plate = boxMesh(-20, 0, -20, 20, 2, 20);
        for (float base : {2.f, 1.9f}) {
            FlatMesh cylinder = placed(cylinderMesh(10.f, 10.f, segments), 0, 0.1234, 0, 1.f, 0, base, 0);
            const std::string label =
                "cylinder " + std::to_string(segments) + (base == 2.f ? " flush on a plate" : " sunk 0.1 mm");
            if (base == 2.f) selfCrossingCheck("cylinder " + std::to_string(segments), cylinder);
            run(label, plate, cylinder, kBooleanUnion);
            commandRow(label, plate, cylinder);
            commandRow(label + ", the cylinder first", cylinder, plate);
        }
    }
    if (cylindersOnly) return 0;
    // A dense sphere united with an identical copy (every face shared), beside the same pair with
    // the copy moved off every axis (general position); as operands that are checked for
    // crossing themselves and as solids known not to.
    for (int level : copiesLevels.empty() ? (quick ? std::vector<int>{5} : std::vector<int>{5, 7}) : copiesLevels) {
        FlatMesh a = icosphere(level, 10.f), b = icosphere(level, 10.f);
        FlatMesh moved = placed(icosphere(level, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f);
        const std::string label = "sphere level " + std::to_string(level);
        run(label + " and its copy", a, b, kBooleanUnion);
        run(label + " and its copy, known solids", a, b, kBooleanUnion, OperandsClear{true, true});
        run(label + " and its copy moved", a, moved, kBooleanUnion, OperandsClear{true, true});
        {
            // What the search for shared triangles adds to a pair in general position: the sampled
            // search before the engine, the full one only where the engine refuses.
            double ms[2];
            bool found[2];
            for (int full = 0; full < 2; ++full) {
                BenchTimer timer;
                found[full] = mayShareTriangles(a.view(), moved.view(), full ? 1 : 64);
                ms[full] = timer.ms();
            }
            std::printf("%s and its copy moved: the search for shared triangles %.1f ms (%s), in full %.1f ms (%s)\n",
                        label.c_str(), ms[0], found[0] ? "found" : "none", ms[1], found[1] ? "found" : "none");
        }
        commandRow(label + " and its copy", a, b);
        commandRow(label + " and its copy moved", a, moved);
    }
    if (!copiesLevels.empty()) return 0;
    Times last;
    for (int level : levels) {
        // The second sphere moved by 0.35 radius along a direction off every axis.
        FlatMesh a = icosphere(level, 10.f), b = placed(icosphere(level, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f);
        selfCrossingCheck("level " + std::to_string(level), b);
        last = Times{};
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanIntersection}) {
            const Times t = run("level " + std::to_string(level), a, b, op);
            last.ours += t.ours;
            last.cgal += t.cgal;
        }
    }
    {
        const int level = levels.back();
        FlatMesh a = icosphere(level, 10.f), b = placed(icosphere(level, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f);
        const long ours = peakAddedKb([&] {
            CorkTriMesh out{};
            exactBoolean(kBooleanUnion, a.view(), b.view(), &out);
            freeCorkTriMesh(&out);
        });
        const long cgal = peakAddedKb([&] { cgalBoolean(a.view(), b.view(), kBooleanUnion, false); });
        std::printf("level %d union, peak memory added: ours %.1f MiB, CGAL %.1f MiB\n", level, ours / 1024.0,
                    cgal / 1024.0);
    }
    std::printf("ratio=%.3f\n", last.cgal > 0 ? last.ours / last.cgal : 0.0);
    return 0;
}

/*
 * Runs the boolean driver on small scenes and checks the meshes it adds to the pool, the operands
 * it hands to the engine and what it leaves behind when it fails. The fixture puts a recorder
 * between driver and engine, so a test can count the calls, read their operands or make one fail.
 * Expected volumes are worked out by hand from overlapping boxes. Engine, mesh adder and watcher
 * are hooks set for the whole process, so whatever a test installs has to be removed before the
 * next one. Input meshes live in the same pool as the results, so pool sizes are taken after the
 * scene is built.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "booleans/engine/mesh.h"
#include "driver_fixtures.h"
#include "log_capture.h"
#include "model/mesh.h"
#include "model/mesh_pool.h"
#include "model/scene_model.h"
#include "platform/watched_work.h"
#include "temp_xdg.h"

namespace {

SceneModel groupOf(std::vector<SceneModel> children, bool welded) {
    SceneModel g;
    g.modelType = kGroupModel;
    g.weldedGroup = welded ? 1 : 0;
    g.children = std::move(children);
    return g;
}

// Lays the vertices out as x, y, z runs, the form volumeOf reads, and passes the triangle count,
// which is a third of the index count.
double meshVolume(const PLXRmesh& m) {
    std::vector<float> v;
    for (const Vec3& p : m.vertices) {
        v.push_back(p.x);
        v.push_back(p.y);
        v.push_back(p.z);
    }
    return volumeOf(v.data(), m.indices.data(), static_cast<uint32_t>(m.indices.size() / 3));
}

// Records every engine call, then runs the engine (or fails on request).
struct EngineRecorder {
    struct Call {
        BooleanOp op;
        FlatMesh a, b;
    };
    // The operands are kept as FlatMesh because the tests read them after the driver has returned.
    std::vector<Call> calls;
    // Counted from 0; a negative value lets every call through.
    int failFrom = -1;  // every call from this one on fails
    void install() {
        // The hook holds a pointer to this recorder, so it must be taken out before the recorder
        // goes; the fixture does so in TearDown.
        setBooleanEngineForTests([this](BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out) {
            calls.push_back({op, FlatMesh::from(a), FlatMesh::from(b)});
            // The call is recorded before it may fail, so its own number is size() - 1 and a
            // failed call is counted as well. With failFrom = 1 the first call runs, the second
            // throws, and calls holds two entries.
            if (failFrom >= 0 && int(calls.size()) - 1 >= failFrom) throw std::runtime_error("ENSURE FAILED");
            exactBoolean(op, a, b, out);
        });
    }
};

class BooleanDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // The generator gets the same seed before each test, so results do not depend on which
        // tests ran earlier.
        programRandReseed(1);
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
        recorder.install();
    }
    // Runs before the members are destroyed, so no hook is left pointing at a dead recorder.
    void TearDown() override {
        setBooleanEngineForTests(nullptr);
        setBooleanAddMeshForTests(nullptr);
        corkErrorLogResetForTest();
    }
    TempDir dir;
    MeshPool pool;
    EngineRecorder recorder;
    LogCapture logs;
};

TEST_F(BooleanDriver, GroupOfTwoOverlappingMeshesBecomesOneBooleanMesh) {
    std::vector<SceneModel> models{
        groupOf({meshModel(pool, boxPLXR(0, 0, 0, 2, 2, 2)), meshModel(pool, boxPLXR(1, 1, 1, 3, 3, 3))}, false)};
    // Taken after the models are made, since meshModel has already put both boxes into the pool.
    const size_t before = pool.meshes.size();
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xff3366ccu));
    ASSERT_EQ(pool.meshes.size(), before + 1);
    const PLXRmesh& r = pool.meshes.back();
    EXPECT_EQ(r.name, "BOOLEAN");
    EXPECT_EQ(r.modelId, 17);
    EXPECT_EQ(r.material.diffuse, 0xff3366ccu);
    const size_t n = r.indices.size() / 3;
    ASSERT_GT(n, 0u);
    // The result shares no vertices: each triangle has three of its own, and index i is simply i.
    EXPECT_EQ(r.vertices.size(), 3 * n);
    for (size_t i = 0; i < r.indices.size(); ++i) ASSERT_EQ(r.indices[i], i);
    EXPECT_EQ(r.elementCount, 3 * n);
    EXPECT_EQ(r.normals.size(), 3 * n);
    // Two boxes of 8 share a unit cube: 8 + 8 - 1 = 15.
    EXPECT_NEAR(meshVolume(r), 15.0, 1e-3);
    ASSERT_EQ(recorder.calls.size(), 1u);
}

// No operand is moved or stretched, whatever the operation and however the boxes align.
TEST_F(BooleanDriver, OperandsReachTheOperationUnchanged) {
    struct Case {
        const char* name;
        float toolY0, toolY1;  // the base spans y 0..10
    };
    const Case cases[] = {{"both on the bed", 0, 4}, {"equal bottoms and tops", 0, 10}, {"neither aligned", 2, 6},
                          {"equal tops only", 7, 10}};
    // Four operations on four alignments. The base stays the first operand for the reverse
    // difference too; only the operation passed on tells the two differences apart.
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        for (const Case& c : cases) {
            MeshPool local;
            recorder.calls.clear();
            std::vector<SceneModel> models{meshModel(local, boxPLXR(0, 0, 0, 10, 10, 10)),
                                           meshModel(local, boxPLXR(2, c.toolY0, 2, 5, c.toolY1, 5))};
            booleanCombineModels(models, local, op, 0xffffffffu);
            ASSERT_EQ(recorder.calls.size(), 1u) << c.name;
            // Compared exactly: these whole numbers have exact float values, so even a tiny shift
            // of an operand would show.
            for (float v : recorder.calls[0].a.verts) EXPECT_TRUE(v == 0.f || v == 10.f) << c.name;
            const FlatMesh& tool = recorder.calls[0].b;
            for (size_t i = 0; i < tool.verts.size(); i += 3) {
                EXPECT_TRUE(tool.verts[i] == 2.f || tool.verts[i] == 5.f) << c.name;
                EXPECT_TRUE(tool.verts[i + 1] == c.toolY0 || tool.verts[i + 1] == c.toolY1) << c.name << " op " << op;
                EXPECT_TRUE(tool.verts[i + 2] == 2.f || tool.verts[i + 2] == 5.f) << c.name;
            }
        }
    }
}

TEST_F(BooleanDriver, GroupsContributeOperandsByKind) {
    // Welded: one operand with the hidden child, without the deleted one.
    SceneModel hidden = meshModel(pool, boxPLXR(3, 0, 0, 4, 1, 1));
    // The same hidden box is used in both halves of the test: it counts inside a welded group and
    // is left out of a plain one.
    hidden.visible = 0;
    SceneModel gone = meshModel(pool, boxPLXR(6, 0, 0, 7, 1, 1));
    gone.deleted = 1;
    std::vector<SceneModel> welded{groupOf({meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)), hidden, gone}, true)};
    ASSERT_TRUE(booleanCombineModels(welded, pool, kBooleanUnion, 0xffffffffu));
    // A single operand leaves nothing to combine, so the engine is not called.
    EXPECT_TRUE(recorder.calls.empty());
    // Two boxes of 12 triangles, the shown one and the hidden one; the deleted third would make it
    // 36.
    EXPECT_EQ(pool.meshes.back().indices.size(), 3u * 24u);

    // Plain: one operand per visible mesh.
    std::vector<SceneModel> plain{groupOf({meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)), hidden,
                                           meshModel(pool, boxPLXR(3, 0, 0, 4, 1, 1))},
                                          false)};
    ASSERT_TRUE(booleanCombineModels(plain, pool, kBooleanUnion, 0xffffffffu));
    // Three operands would need two calls, so a single one shows that the hidden box was left out.
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].a.triangleCount(), 12u);
    EXPECT_EQ(recorder.calls[0].b.triangleCount(), 12u);
}

TEST_F(BooleanDriver, EmptyOperands) {
    // A text without letters as base: a union skips it as any empty operand and yields the tool.
    SceneModel text;
    text.modelType = kTextModel;
    std::vector<SceneModel> models{text, meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1))};
    // Only one capture of stderr can be open at a time, so each one here is closed by
    // GetCapturedStderr, whose text is dropped.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(recorder.calls.empty());
    // 36 indices are the 12 triangles of the one box.
    EXPECT_EQ(pool.meshes.back().indices.size(), 36u);

    // An empty operand between two others is skipped; the running mesh survives it.
    recorder.calls.clear();
    std::vector<SceneModel> skipping{groupOf({meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)), text,
                                              meshModel(pool, boxPLXR(3, 0, 0, 4, 1, 1))},
                                             false)};
    ASSERT_TRUE(booleanCombineModels(skipping, pool, kBooleanUnion, 0xffffffffu));
    // The boxes lie apart, at x 0 to 1 and 3 to 4, so the union keeps all 24 triangles, which is
    // 72 indices.
    EXPECT_EQ(pool.meshes.back().indices.size(), 72u);

    // A tool that collapses under the weld.
    const size_t before = pool.meshes.size();
    std::vector<SceneModel> collapsing{meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)),
                                       meshModel(pool, boxPLXR(0, 0, 0, 0.00004f, 0.00004f, 0.00004f))};
    // The inputs themselves enlarge the pool, so the failed difference is measured against this
    // count and not the one before.
    const size_t withInputs = pool.meshes.size();
    EXPECT_FALSE(booleanCombineModels(collapsing, pool, kBooleanDifference, 0xffffffffu));
    EXPECT_EQ(pool.meshes.size(), withInputs);
    EXPECT_GT(withInputs, before);
}

TEST_F(BooleanDriver, OpenOperandIsLoggedAndStillRuns) {
    PLXRmesh open = boxPLXR(1, 1, 1, 3, 3, 3);
    // Dropping the last three indices removes one triangle, and its three edges are then left with
    // a single neighbour each: the 3 in the log line.
    open.indices.resize(open.indices.size() - 3);
    std::vector<SceneModel> models{meshModel(pool, boxPLXR(0, 0, 0, 2, 2, 2)), meshModel(pool, open)};
    booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu);
    EXPECT_TRUE(logs.contains("**** Mesh Error - 3 open edges"));
    EXPECT_FALSE(recorder.calls.empty());
}

// Pockets and holes flush with the base's faces are cut to the tool's exact depth: the result
// has the base's box and the exact volume.
TEST_F(BooleanDriver, PocketsAndHolesFlushWithTheBaseAreExact) {
    struct Case {
        const char* name;
        PLXRmesh base, tool;
        double volume;
    };
    // Volumes are base minus the part cut away: 1000000 - 200, 4000 - 120, 1000 - 125 and 1000 -
    // 144. In every case the tool ends exactly on at least one face of the base.
    const Case cases[] = {
        {"2 mm pocket from the top", boxPLXR(0, 0, 0, 100, 100, 100), boxPLXR(40, 98, 40, 50, 100, 50),
         1e6 - 10 * 10 * 2},
        {"through-hole in a raised base", boxPLXR(0, 10, 0, 20, 20, 20), boxPLXR(5, 10, 5, 8, 20, 9),
         20 * 10 * 20 - 3 * 4 * 10},
        {"5 mm pocket from the bottom", boxPLXR(0, 0, 0, 10, 10, 10), boxPLXR(2.5f, 0, 2.5f, 7.5f, 5, 7.5f), 875},
        {"slot flush with a side", boxPLXR(0, 0, 0, 10, 10, 10), boxPLXR(6, 2, 2, 10, 8, 8), 1000 - 4 * 6 * 6},
    };
    for (const Case& c : cases) {
        MeshPool local;
        std::vector<SceneModel> models{meshModel(local, c.base), meshModel(local, c.tool)};
        ASSERT_TRUE(booleanCombineModels(models, local, kBooleanDifference, 0xffffffffu)) << c.name;
        // The driver gives each triangle its own vertices, so they are joined first; without that
        // no edge would be shared, and neither closedness nor the number of shells could be
        // judged.
        const ShapeMeasure r = measureShape(weldedFlat(local.meshes.back()));
        // The tolerance is relative, a millionth of the volume: 0.000875 for the pocket of 875.
        EXPECT_NEAR(r.volume, c.volume, c.volume * 1e-6) << c.name;
        EXPECT_TRUE(r.closed) << c.name;
        EXPECT_EQ(r.shells, 1) << c.name;
        // The bounds have no tolerance. Corner 0 of the base box is its low corner and corner 7
        // its high one.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.lo[k], (&c.base.vertices[0].x)[k]) << c.name << " axis " << k;
            EXPECT_EQ(r.hi[k], (&c.base.vertices[7].x)[k]) << c.name << " axis " << k;
        }
    }
}

TEST_F(BooleanDriver, FlatToolsAreNotScaled) {
    PLXRmesh flat("flat", 0, 0xffffffffu);
    // A square sheet at y = 5 with no height at all, lying halfway up the base.
    flat.vertices = {Vec3{0, 5, 0}, Vec3{1, 5, 0}, Vec3{1, 5, 1}, Vec3{0, 5, 1}};
    flat.indices = {0, 1, 2, 0, 2, 3};
    std::vector<SceneModel> models{meshModel(pool, boxPLXR(0, 0, 0, 2, 10, 2)), meshModel(pool, flat)};
    testing::internal::CaptureStderr();
    booleanCombineModels(models, pool, kBooleanDifference, 0xffffffffu);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(recorder.calls.empty());
    // Starting at 1 in steps of 3 reads the y values only.
    for (size_t i = 1; i < recorder.calls[0].b.verts.size(); i += 3) EXPECT_EQ(recorder.calls[0].b.verts[i], 5.f);
}

TEST_F(BooleanDriver, AnyFailureLeavesThePoolUnchanged) {
    // Each group holds two overlapping boxes and so needs a union of its own before the two
    // results can be combined. The scene is built anew for each pool because its models refer to
    // meshes by their place in that pool.
    auto scene = [&](MeshPool& p) {
        return std::vector<SceneModel>{
            groupOf({meshModel(p, boxPLXR(0, 0, 0, 2, 2, 2)), meshModel(p, boxPLXR(1, 0.5f, 0.5f, 3, 2.5f, 2.5f))}, false),
            groupOf({meshModel(p, boxPLXR(1.5f, 1, 1, 4, 4, 4)), meshModel(p, boxPLXR(3, 1.2f, 1.3f, 5, 4.5f, 4.5f))},
                    false)};
    };
    // Calls: base union, tool union, final operation; a failure ends the command.
    for (int failFrom = 0; failFrom < 3; ++failFrom) {
        MeshPool local;
        std::vector<SceneModel> models = scene(local);
        recorder.calls.clear();
        recorder.failFrom = failFrom;
        const size_t before = local.meshes.size();
        EXPECT_FALSE(booleanCombineModels(models, local, kBooleanUnion, 0xffffffffu)) << failFrom;
        EXPECT_EQ(local.meshes.size(), before) << failFrom;
        // With failFrom = 1 the base union runs, the tool union throws, and the final operation
        // must not be tried: two calls.
        EXPECT_EQ(int(recorder.calls.size()), failFrom + 1) << "the call ends at the failure";
    }
    EXPECT_TRUE(logs.contains("Boolean operation failed"));
    // The recorder still holds three calls, so with failFrom left at 2 the next engine call would
    // fail, and the refusal tested below would never be reached.
    recorder.failFrom = -1;

    MeshPool refusing;
    std::vector<SceneModel> models = scene(refusing);
    // Here the engine succeeds and only the last step, adding the result, is refused. TearDown
    // removes the hook.
    setBooleanAddMeshForTests([](MeshPool&, const PLXRmesh&) { return false; });
    const size_t before = refusing.meshes.size();
    EXPECT_FALSE(booleanCombineModels(models, refusing, kBooleanUnion, 0xffffffffu));
    EXPECT_EQ(refusing.meshes.size(), before);
}

// A position that is no number (a broken file, a transform gone wild) is refused with a logged
// reason before either route sees it: the pool stays as it was and the process goes on.
TEST_F(BooleanDriver, PositionsThatAreNoNumbersAreRefused) {
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        MeshPool local;
        PLXRmesh tool = boxPLXR(1, 1, 1, 3, 3, 3);
        // One bad coordinate in one vertex of the second operand must be enough to refuse the
        // whole command.
        tool.vertices[2].y = bad;
        std::vector<SceneModel> models{meshModel(local, boxPLXR(0, 0, 0, 2, 2, 2)), meshModel(local, tool)};
        const size_t before = local.meshes.size();
        EXPECT_FALSE(booleanCombineModels(models, local, kBooleanUnion, 0xffffffffu)) << bad;
        EXPECT_EQ(local.meshes.size(), before) << bad;
    }
    EXPECT_TRUE(logs.contains("Boolean operands refused: a position is not a finite number"));
}

TEST_F(BooleanDriver, SplitResultMeshesHoldAtMost65535Vertices) {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (uint32_t t = 0; t < 30000; ++t) {
        // x carries the triangle's number, so a vertex in a split mesh tells which triangle it
        // came from. The three points lie on one line, which does no harm because this step
        // divides by count, not by shape.
        for (int k = 0; k < 3; ++k) positions.insert(positions.end(), {float(t), float(k), 0.f});
        indices.insert(indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    addBooleanResultMeshSplit(pool, positions, indices, 0xff0000ffu);
    ASSERT_EQ(pool.meshes.size(), 2u);
    EXPECT_EQ(pool.meshes[0].name, "BOOLEAN");
    EXPECT_EQ(pool.meshes[0].modelId, 17);
    // 65535 / 3 = 21845 whole triangles fill the first mesh exactly, so no triangle is torn
    // between two meshes.
    EXPECT_EQ(pool.meshes[0].vertices.size(), 65535u);
    EXPECT_EQ(pool.meshes[1].name, "");
    EXPECT_EQ(pool.meshes[1].modelId, 0);
    // The other 8155 triangles give 24465 vertices. Only the first mesh carries the name and the
    // model id; the colour goes to the second as well.
    EXPECT_EQ(pool.meshes[1].vertices.size(), 3u * (30000 - 21845));
    EXPECT_EQ(pool.meshes[1].material.diffuse, 0xff0000ffu);
    // Indices start from 0 again in each mesh, so the last one here is 24464.
    EXPECT_EQ(pool.meshes[1].indices.back(), pool.meshes[1].vertices.size() - 1);
    // The second mesh begins with triangle 21845, so none was lost or repeated at the cut.
    EXPECT_EQ(pool.meshes[1].vertices[0].x, 21845.f);
}

TEST_F(BooleanDriver, MeshIndicesOutsideThePoolAreRefused) {
    // The pool is empty, so index 0 is already past its end; -1 and 5 cover a negative index and
    // one further out.
    for (int32_t index : {-1, 0, 5}) {
        MeshPool local;
        SceneModel m;
        m.meshIndex = index;
        EXPECT_FALSE(booleanCombineModels({m}, local, kBooleanUnion, 0xffffffffu));
        EXPECT_TRUE(local.meshes.empty());
    }
    MeshPool empty;
    // A command without any models fails in the same way.
    EXPECT_FALSE(booleanCombineModels({}, empty, kBooleanUnion, 0xffffffffu));
}

}  // namespace

// A watcher's cancel stops both routes of the exact boolean (the engine's search and CGAL's
// corefinement check for it), and the driver then leaves the pool as it was and says so.
TEST_F(BooleanDriver, CancelStopsTheBooleanAndLeavesThePool) {
    // Takes the recorder out, so the driver calls below run without it.
    setBooleanEngineForTests(nullptr);
    struct Route {
        const char* name;
        FlatMesh a, b;
    };
    // The spheres cross at an offset, while the two boxes coincide completely; the labels name the
    // route each pair is there to exercise.
    std::vector<Route> routes{{"engine", sphereMesh(0, 0, 0, 10, 24, 32), sphereMesh(3, 2, 1, 10, 24, 32)},
                              {"corefinement", boxMesh(0, 0, 0, 2, 2, 2), boxMesh(0, 0, 0, 2, 2, 2)}};
    for (Route& r : routes) {
        // Shared between the watcher and the work, which wait on each other across threads, hence
        // atomic. The work spins until it is set, so the boolean never starts before the cancel
        // has been asked for.
        std::atomic<bool> asked{false};
        bool engineStopped = false;
        try {
            platform::runWatched(
                [&](uint64_t, bool) {
                    // The cancel comes first and the flag second; the other way round the work
                    // could start, and even finish, before it was cancelled.
                    platform::cancelWatchedWork();
                    asked = true;
                },
                [&] {
                    while (!asked) std::this_thread::yield();
                    CorkResult out;
                    try {
                        exactBoolean(kBooleanUnion, r.a.view(), r.b.view(), &out.mesh);
                    } catch (const platform::WorkCancelled&) {
                        // Noted here, inside the work, to show that the boolean itself stopped and
                        // the exception did not come from runWatched afterwards. It is then passed
                        // on so that the watched run ends as cancelled, and the outer catch takes
                        // it.
                        engineStopped = true;
                        throw;
                    }
                });
        } catch (const platform::WorkCancelled&) {
        }
        EXPECT_TRUE(engineStopped) << r.name;
    }

    const std::vector<SceneModel> models{meshModel(pool, boxPLXR(0, 0, 0, 2, 2, 2)),
                                         meshModel(pool, boxPLXR(1, 1, 1, 3, 3, 3))};
    const size_t before = pool.meshes.size();
    setBooleanWatcher([](uint64_t, bool) { platform::cancelWatchedWork(); });
    EXPECT_FALSE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu));
    // TearDown does not remove the watcher, so it is done here; it would also cancel the retry
    // below.
    setBooleanWatcher(nullptr);
    EXPECT_TRUE(booleanWasCancelled());
    EXPECT_EQ(pool.meshes.size(), before);
    // The same models now succeed and the flag is cleared: a cancel holds for one command and does
    // not spoil the next.
    EXPECT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu));
    EXPECT_FALSE(booleanWasCancelled());
}

// A text whose letters overlap is the union of its letters: each letter is an operand of its
// own (one soup of both would cross itself and give a wrong volume).
TEST_F(BooleanDriver, OverlappingLettersOfATextAreUnitedFirst) {
    // The volumes below are to come from the driver's own engine, without the recorder in between.
    setBooleanEngineForTests(nullptr);
    SceneModel text;
    text.modelType = kTextModel;
    text.text.letters = {boxPLXR(0, 0, 0, 2, 2, 1), boxPLXR(1, 1, 0, 3, 3, 1)};  // overlap 1 x 1 x 1
    const std::vector<SceneModel> models{text, meshModel(pool, boxPLXR(10, 0, 0, 11, 1, 1))};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu));
    testing::internal::GetCapturedStderr();
    // Two letters of 4 less the shared 1 give 7, and the separate unit box adds 1, so 8. Counting
    // the overlap twice would give 9.
    EXPECT_NEAR(meshVolume(pool.meshes.back()), 4 + 4 - 1 + 1, 1e-5);
    const size_t before = pool.meshes.size();
    // The box at x 10 to 11 does not meet the text, so the intersection is empty. That is reported
    // as a failure and adds no mesh.
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanIntersection, 0xffffffffu) == false);
    EXPECT_EQ(pool.meshes.size(), before);
    // The tool covers the whole text up to z = 0.5, half its height, so half of the 7 remains:
    // 3.5.
    std::vector<SceneModel> cut{text, meshModel(pool, boxPLXR(0, 0, 0, 3, 3, 0.5f))};
    ASSERT_TRUE(booleanCombineModels(cut, pool, kBooleanDifference, 0xffffffffu));
    EXPECT_NEAR(meshVolume(pool.meshes.back()), (4 + 4 - 1) * 0.5, 1e-5);
}

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "booleans/engine/mesh.h"
#include "cork_fixtures.h"
#include "log_capture.h"
#include "model/mesh.h"
#include "model/mesh_pool.h"
#include "model/scene_model.h"
#include "temp_xdg.h"

namespace {

PLXRmesh boxPLXR(float x0, float y0, float z0, float x1, float y1, float z1) {
    const FlatMesh f = boxMesh(x0, y0, z0, x1, y1, z1);
    PLXRmesh m("box", 0, 0xff00ff00u);
    for (size_t i = 0; i < f.verts.size(); i += 3) m.vertices.push_back(Vec3{f.verts[i], f.verts[i + 1], f.verts[i + 2]});
    m.indices = f.tris;
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    return m;
}

SceneModel meshModel(MeshPool& pool, const PLXRmesh& mesh) {
    pool.meshes.push_back(mesh);
    SceneModel m;
    m.modelType = kMeshModel;
    m.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
    return m;
}

SceneModel groupOf(std::vector<SceneModel> children, bool welded) {
    SceneModel g;
    g.modelType = kGroupModel;
    g.weldedGroup = welded ? 1 : 0;
    g.children = std::move(children);
    return g;
}

double meshVolume(const PLXRmesh& m) {
    std::vector<float> v;
    for (const Vec3& p : m.vertices) {
        v.push_back(p.x);
        v.push_back(p.y);
        v.push_back(p.z);
    }
    return volumeOf(v.data(), m.indices.data(), static_cast<uint32_t>(m.indices.size() / 3));
}

// The soup welded by exact position is a closed, consistently oriented surface.
bool weldedIsClosed(const PLXRmesh& m) {
    std::vector<float> v;
    std::vector<uint32_t> idx;
    std::map<std::array<float, 3>, uint32_t> ids;
    for (uint32_t i : m.indices) {
        const Vec3& p = m.vertices[i];
        auto [it, fresh] = ids.insert({{p.x, p.y, p.z}, uint32_t(ids.size())});
        if (fresh) {
            v.push_back(p.x);
            v.push_back(p.y);
            v.push_back(p.z);
        }
        idx.push_back(it->second);
    }
    CorkMesh mesh;
    CorkMesh::fromCorkVectors(v, idx, mesh);
    return mesh.isClosedSurface();
}

// Records every engine call, then runs the engine (or fails on request).
struct EngineRecorder {
    struct Call {
        BooleanOp op;
        FlatMesh a, b;
    };
    std::vector<Call> calls;
    int failFrom = -1;  // every call from this one on fails
    void install() {
        setBooleanEngineForTests([this](BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out) {
            calls.push_back({op, FlatMesh::from(a), FlatMesh::from(b)});
            if (failFrom >= 0 && int(calls.size()) - 1 >= failFrom) throw std::runtime_error("ENSURE FAILED");
            switch (op) {
                case 0: corkUnion(a, b, out); break;
                case 1: corkDifference(a, b, out); break;
                case 2: corkDifference(b, a, out); break;
                default: corkIntersection(a, b, out); break;
            }
        });
    }
};

class BooleanDriver : public ::testing::Test {
protected:
    void SetUp() override {
        programRandReseed(1);
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
        recorder.install();
    }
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
    const size_t before = pool.meshes.size();
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xff3366ccu));
    ASSERT_EQ(pool.meshes.size(), before + 1);
    const PLXRmesh& r = pool.meshes.back();
    EXPECT_EQ(r.name, "BOOLEAN");
    EXPECT_EQ(r.modelId, 17);
    EXPECT_EQ(r.material.diffuse, 0xff3366ccu);
    const size_t n = r.indices.size() / 3;
    ASSERT_GT(n, 0u);
    EXPECT_EQ(r.vertices.size(), 3 * n);
    for (size_t i = 0; i < r.indices.size(); ++i) ASSERT_EQ(r.indices[i], i);
    EXPECT_EQ(r.elementCount, 3 * n);
    EXPECT_EQ(r.normals.size(), 3 * n);
    EXPECT_NEAR(meshVolume(r), 15.0, 1e-3);
    ASSERT_EQ(recorder.calls.size(), 1u);
}

TEST_F(BooleanDriver, DifferenceStretchesTheToolsAboutTheirBottom) {
    struct Case {
        const char* name;
        float toolY0, toolY1;  // the base spans y 0..10
        float expectS, expectD;
    };
    const Case cases[] = {
        {"both on the bed", 0, 4, (4 + 0.1f) / 4, -0.001f},
        {"equal bottoms and tops", 0, 10, (10 + 0.2f) / 10, -0.001f},
        {"neither aligned", 2, 6, 1.f, 0.f},
        {"equal tops only", 7, 10, (3 + 0.1f) / 3, 0.f},
    };
    for (const Case& c : cases) {
        MeshPool local;
        recorder.calls.clear();
        std::vector<SceneModel> models{meshModel(local, boxPLXR(0, 0, 0, 10, 10, 10)),
                                       meshModel(local, boxPLXR(2, c.toolY0, 2, 5, c.toolY1, 5))};
        booleanCombineModels(models, local, kBooleanDifference, 0xffffffffu);
        ASSERT_EQ(recorder.calls.size(), 1u) << c.name;
        const FlatMesh& tool = recorder.calls[0].b;
        for (size_t i = 1; i < tool.verts.size(); i += 3) {
            const float y = tool.verts[i];
            const bool bottom = std::fabs(y - (c.toolY0 + c.expectD)) < 1e-4f;
            const float top = c.toolY0 + (c.toolY1 - c.toolY0) * c.expectS + c.expectD;
            EXPECT_TRUE(bottom || std::fabs(y - top) < 1e-4f) << c.name << ": y " << y << " expected top " << top;
        }
    }
}

TEST_F(BooleanDriver, UnionAndIntersectionRaiseToolsByOneGeneratorOffset) {
    for (BooleanOp op : {kBooleanUnion, kBooleanIntersection}) {
        MeshPool local;
        recorder.calls.clear();
        programRandReseed(1);
        std::vector<SceneModel> models{meshModel(local, boxPLXR(0, 0, 0, 2, 2, 2)),
                                       meshModel(local, boxPLXR(1, 1, 1, 3, 3, 3))};
        ASSERT_TRUE(booleanCombineModels(models, local, op, 0xffffffffu));
        ASSERT_EQ(recorder.calls.size(), 1u);
        const float d = float(41 & 0xfff) / 1e6f;  // the first value of the sequence
        const FlatMesh& base = recorder.calls[0].a;
        const FlatMesh& tool = recorder.calls[0].b;
        for (size_t i = 1; i < tool.verts.size(); i += 3) {
            const float y = tool.verts[i];
            EXPECT_TRUE(y == 1.f + d || y == 3.f + d) << y;
        }
        for (size_t i = 1; i < base.verts.size(); i += 3) EXPECT_TRUE(base.verts[i] == 0.f || base.verts[i] == 2.f);
    }
}

TEST_F(BooleanDriver, GroupsContributeOperandsByKind) {
    // Welded: one operand with the hidden child, without the deleted one.
    SceneModel hidden = meshModel(pool, boxPLXR(3, 0, 0, 4, 1, 1));
    hidden.visible = 0;
    SceneModel gone = meshModel(pool, boxPLXR(6, 0, 0, 7, 1, 1));
    gone.deleted = 1;
    std::vector<SceneModel> welded{groupOf({meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)), hidden, gone}, true)};
    ASSERT_TRUE(booleanCombineModels(welded, pool, kBooleanUnion, 0xffffffffu));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(pool.meshes.back().indices.size(), 3u * 24u);

    // Plain: one operand per visible mesh.
    std::vector<SceneModel> plain{groupOf({meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)), hidden,
                                           meshModel(pool, boxPLXR(3, 0, 0, 4, 1, 1))},
                                          false)};
    ASSERT_TRUE(booleanCombineModels(plain, pool, kBooleanUnion, 0xffffffffu));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].a.triangleCount(), 12u);
    EXPECT_EQ(recorder.calls[0].b.triangleCount(), 12u);
}

TEST_F(BooleanDriver, EmptyOperands) {
    // A text without letters as base: the final union runs on an empty base and yields the tool.
    SceneModel text;
    text.modelType = kTextModel;
    std::vector<SceneModel> models{text, meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1))};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].a.triangleCount(), 0u);
    EXPECT_EQ(pool.meshes.back().indices.size(), 36u);

    // An empty operand between two others is skipped; the running mesh survives it.
    recorder.calls.clear();
    std::vector<SceneModel> skipping{groupOf({meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)), text,
                                              meshModel(pool, boxPLXR(3, 0, 0, 4, 1, 1))},
                                             false)};
    ASSERT_TRUE(booleanCombineModels(skipping, pool, kBooleanUnion, 0xffffffffu));
    EXPECT_EQ(pool.meshes.back().indices.size(), 72u);

    // A tool that collapses under the weld.
    const size_t before = pool.meshes.size();
    std::vector<SceneModel> collapsing{meshModel(pool, boxPLXR(0, 0, 0, 1, 1, 1)),
                                       meshModel(pool, boxPLXR(0, 0, 0, 0.00004f, 0.00004f, 0.00004f))};
    const size_t withInputs = pool.meshes.size();
    EXPECT_FALSE(booleanCombineModels(collapsing, pool, kBooleanDifference, 0xffffffffu));
    EXPECT_EQ(pool.meshes.size(), withInputs);
    EXPECT_GT(withInputs, before);
}

TEST_F(BooleanDriver, OpenOperandIsLoggedAndStillRuns) {
    PLXRmesh open = boxPLXR(1, 1, 1, 3, 3, 3);
    open.indices.resize(open.indices.size() - 3);
    std::vector<SceneModel> models{meshModel(pool, boxPLXR(0, 0, 0, 2, 2, 2)), meshModel(pool, open)};
    booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu);
    EXPECT_TRUE(logs.contains("**** Mesh Error - 3 open edges"));
    EXPECT_FALSE(recorder.calls.empty());
}

TEST_F(BooleanDriver, PocketAndRaisedThroughHoleAreCut) {
    struct Case {
        const char* name;
        PLXRmesh base, tool;
        double volume;
    };
    const Case cases[] = {
        {"2 mm pocket from the top", boxPLXR(0, 0, 0, 100, 100, 100), boxPLXR(40, 98, 40, 50, 100, 50),
         1e6 - 10 * 10 * 2},
        {"through-hole in a raised base", boxPLXR(0, 10, 0, 20, 20, 20), boxPLXR(5, 10, 5, 8, 20, 9),
         20 * 10 * 20 - 3 * 4 * 10},
    };
    for (const Case& c : cases) {
        MeshPool local;
        std::vector<SceneModel> models{meshModel(local, c.base), meshModel(local, c.tool)};
        ASSERT_TRUE(booleanCombineModels(models, local, kBooleanDifference, 0xffffffffu)) << c.name;
        const PLXRmesh& r = local.meshes.back();
        EXPECT_NEAR(meshVolume(r), c.volume, c.volume * 1e-5) << c.name;
        EXPECT_TRUE(weldedIsClosed(r)) << c.name;
    }
}

TEST_F(BooleanDriver, FlatToolsAreNotScaled) {
    PLXRmesh flat("flat", 0, 0xffffffffu);
    flat.vertices = {Vec3{0, 5, 0}, Vec3{1, 5, 0}, Vec3{1, 5, 1}, Vec3{0, 5, 1}};
    flat.indices = {0, 1, 2, 0, 2, 3};
    std::vector<SceneModel> models{meshModel(pool, boxPLXR(0, 0, 0, 2, 10, 2)), meshModel(pool, flat)};
    testing::internal::CaptureStderr();
    booleanCombineModels(models, pool, kBooleanDifference, 0xffffffffu);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(recorder.calls.empty());
    for (size_t i = 1; i < recorder.calls[0].b.verts.size(); i += 3) EXPECT_EQ(recorder.calls[0].b.verts[i], 5.f);
}

TEST_F(BooleanDriver, AnyFailureLeavesThePoolUnchanged) {
    auto scene = [&](MeshPool& p) {
        return std::vector<SceneModel>{
            groupOf({meshModel(p, boxPLXR(0, 0, 0, 2, 2, 2)), meshModel(p, boxPLXR(1, 0.5f, 0.5f, 3, 2.5f, 2.5f))}, false),
            groupOf({meshModel(p, boxPLXR(1.5f, 1, 1, 4, 4, 4)), meshModel(p, boxPLXR(3, 1.2f, 1.3f, 5, 4.5f, 4.5f))},
                    false)};
    };
    // Calls: base union, tool union, final operation; each failure is tried once more.
    for (int failFrom = 0; failFrom < 3; ++failFrom) {
        MeshPool local;
        std::vector<SceneModel> models = scene(local);
        recorder.calls.clear();
        recorder.failFrom = failFrom;
        const size_t before = local.meshes.size();
        EXPECT_FALSE(booleanCombineModels(models, local, kBooleanUnion, 0xffffffffu)) << failFrom;
        EXPECT_EQ(local.meshes.size(), before) << failFrom;
        EXPECT_EQ(int(recorder.calls.size()), failFrom + 2) << "the call ends at the failure";
    }
    EXPECT_TRUE(logs.contains("Boolean operation failed"));
    recorder.failFrom = -1;

    // A single failure is survived by the second try with the operand shifted by a tiny step.
    {
        MeshPool local;
        std::vector<SceneModel> models = scene(local);
        recorder.calls.clear();
        setBooleanEngineForTests([&](BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out) {
            recorder.calls.push_back({op, FlatMesh::from(a), FlatMesh::from(b)});
            if (recorder.calls.size() == 3) throw std::runtime_error("Meshes touch without crossing");
            corkUnion(a, b, out);
        });
        EXPECT_TRUE(booleanCombineModels(models, local, kBooleanUnion, 0xffffffffu));
        ASSERT_EQ(recorder.calls.size(), 4u);
        const FlatMesh &first = recorder.calls[2].b, &second = recorder.calls[3].b;
        const float dx = second.verts[0] - first.verts[0], dz = second.verts[2] - first.verts[2];
        const float dy = second.verts[1] - first.verts[1];
        EXPECT_GT(dx + dz, 0.f);
        EXPECT_GT(dy, 0.f);  // also across horizontal planes
        EXPECT_LE(dx, 0.0041f);
        EXPECT_LE(dy, 0.0041f);
        EXPECT_LE(dz, 0.0041f);
        recorder.install();
    }

    MeshPool refusing;
    std::vector<SceneModel> models = scene(refusing);
    setBooleanAddMeshForTests([](MeshPool&, const PLXRmesh&) { return false; });
    const size_t before = refusing.meshes.size();
    EXPECT_FALSE(booleanCombineModels(models, refusing, kBooleanUnion, 0xffffffffu));
    EXPECT_EQ(refusing.meshes.size(), before);
}

TEST_F(BooleanDriver, SplitResultMeshesHoldAtMost65535Vertices) {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (uint32_t t = 0; t < 30000; ++t) {
        for (int k = 0; k < 3; ++k) positions.insert(positions.end(), {float(t), float(k), 0.f});
        indices.insert(indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    addBooleanResultMeshSplit(pool, positions, indices, 0xff0000ffu);
    ASSERT_EQ(pool.meshes.size(), 2u);
    EXPECT_EQ(pool.meshes[0].name, "BOOLEAN");
    EXPECT_EQ(pool.meshes[0].modelId, 17);
    EXPECT_EQ(pool.meshes[0].vertices.size(), 65535u);
    EXPECT_EQ(pool.meshes[1].name, "");
    EXPECT_EQ(pool.meshes[1].modelId, 0);
    EXPECT_EQ(pool.meshes[1].vertices.size(), 3u * (30000 - 21845));
    EXPECT_EQ(pool.meshes[1].material.diffuse, 0xff0000ffu);
    EXPECT_EQ(pool.meshes[1].indices.back(), pool.meshes[1].vertices.size() - 1);
    EXPECT_EQ(pool.meshes[1].vertices[0].x, 21845.f);
}

TEST_F(BooleanDriver, MeshIndicesOutsideThePoolAreRefused) {
    for (int32_t index : {-1, 0, 5}) {
        MeshPool local;
        SceneModel m;
        m.meshIndex = index;
        EXPECT_FALSE(booleanCombineModels({m}, local, kBooleanUnion, 0xffffffffu));
        EXPECT_TRUE(local.meshes.empty());
    }
    MeshPool empty;
    EXPECT_FALSE(booleanCombineModels({}, empty, kBooleanUnion, 0xffffffffu));
}

}  // namespace

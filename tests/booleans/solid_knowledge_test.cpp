// What a pool mesh is known to be as a solid: the panel's solids are solids wherever they are
// placed, every change of a mesh's geometry drops the knowledge (a model of the mesh checked after
// every step of random edits), and the boolean command checks an operand for a surface crossing
// itself only when nothing is known of its mesh, keeping what it finds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "driver_fixtures.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/scene_model.h"

namespace {

const PanelShape kPanelShapes[] = {PanelShape::Cube,   PanelShape::Cone,          PanelShape::Cylinder, PanelShape::Dome,
                                   PanelShape::Pyramid, PanelShape::Sphere,       PanelShape::TruncatedCone,
                                   PanelShape::Torus,  PanelShape::Tube,          PanelShape::Wedge};

// A turn off every axis, a scale per axis and, by choice, a mirror on x.
Matrix34 solidPlacement(bool mirror) {
    Matrix34 m;
    const float c = 0.8f, s = 0.6f;
    m.setAxis(0, {c * (mirror ? -1.5f : 1.5f), s * (mirror ? -1.5f : 1.5f), 0});
    m.setAxis(1, {-s * 0.5f, c * 0.5f, 0});
    m.setAxis(2, {0, 0, 2});
    m.setTranslation({3, -2, 7});
    return m;
}

// The mesh placed by world as the boolean command takes it: closed, every edge walked once each
// way, enclosing a positive volume and clear of itself. Empty when it is, else what is not.
std::string whatIsNotSolid(const PLXRmesh& mesh, const Matrix34& world) {
    MeshPool pool;
    SceneModel model = meshModel(pool, mesh);
    model.localTransform = world;
    std::vector<OwnedCorkMesh> list;
    if (!collectBooleanOperands(model, pool, Matrix34(), list) || list.size() != 1) return "no operand";
    const CorkTriMesh& m = list[0].get();
    const ShapeMeasure shape = measureShape(m.vertices, m.triangles, m.n_triangles);
    if (!shape.closed) return "not closed or not consistently turned";
    if (!(shape.volume > 0)) return "volume " + std::to_string(shape.volume);
    if (mayCrossItself(m)) return "crosses itself";
    return "";
}

TEST(SolidKnowledge, PanelSolidsAreKnownAsSolidsAndAreSoWhereverPlaced) {
    for (PanelShape shape : kPanelShapes)
        for (int segments : {0, 3, 4, 5, 8, 17, 64}) {
            // The flat-faced solids have no segments.
            const bool flatFaced = shape == PanelShape::Cube || shape == PanelShape::Pyramid || shape == PanelShape::Wedge;
            if (flatFaced && segments != 0) continue;
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << ", segments " << segments);
            const PLXRmesh mesh = createPanelShape(shape, 0xffffffffu, segments);
            EXPECT_EQ(mesh.solidity(), MeshSolidity::kSolid);
            for (bool mirror : {false, true}) EXPECT_EQ(whatIsNotSolid(mesh, solidPlacement(mirror)), "") << "mirror " << mirror;
        }
}

bool sameGeometry(const PLXRmesh& a, const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices) {
    return a.vertices.size() == vertices.size() && a.indices == indices &&
           (vertices.empty() || std::memcmp(a.vertices.data(), vertices.data(), vertices.size() * sizeof(Vec3)) == 0);
}

// The model: what was last known and the geometry it was known of. The mesh must report it while
// its geometry is that one, and nothing otherwise.
struct Knowledge {
    MeshSolidity known = MeshSolidity::kUnknown;
    std::vector<Vec3> vertices;
    std::vector<uint32_t> indices;

    MeshSolidity expected(const PLXRmesh& m) const {
        return sameGeometry(m, vertices, indices) ? known : MeshSolidity::kUnknown;
    }
    void set(MeshSolidity k, const PLXRmesh& m) {
        known = k;
        vertices = m.vertices;
        indices = m.indices;
    }
};

struct Snapshot {
    PLXRmesh mesh;
    Knowledge knowledge;
};

// How a step changes the model: it keeps what is known through a change of geometry (a move, a
// scale without a mirror), takes another mesh's knowledge with its geometry, or leaves the
// model alone (the mesh then reports it only while its geometry is the known one).
enum class Effect { kNone, kKeeps, kTakes };

struct EditContext {
    std::mt19937 rng;
    std::vector<Snapshot> snapshots;
    std::vector<std::pair<std::vector<uint32_t>, std::vector<Vec3>>> undo;  // sculpt-style swaps
    Knowledge taken;  // what a kTakes step brought
};

uint32_t anyVertex(EditContext& c, const PLXRmesh& m) { return m.vertices.empty() ? 0 : uint32_t(c.rng() % m.vertices.size()); }

struct EditStep {
    const char* name;
    Effect effect;
    std::function<void(PLXRmesh&, EditContext&)> apply;
};

const std::vector<EditStep>& editSteps() {
    static const std::vector<EditStep> list = {
        {"move", Effect::kKeeps,
         [](PLXRmesh& m, EditContext& c) { m.translate({float(int(c.rng() % 101) - 50), float(int(c.rng() % 7) - 3) * 0.25f, 1.5f}); }},
        {"scale without a mirror", Effect::kKeeps,
         [](PLXRmesh& m, EditContext& c) {
             const float f[] = {0.5f, 2, 1};
             const float sx = f[c.rng() % 3], sy = f[c.rng() % 3];
             // Two mirrors make a half turn.
             const bool turn = c.rng() % 3 == 0;
             m.scale({turn ? -sx : sx, turn ? -sy : sy, 2});
         }},
        {"scale with a mirror", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             Vec3 s{1, 1, 1};
             (c.rng() % 3 == 0 ? s.x : c.rng() % 2 ? s.y : s.z) = -1;
             m.scale(s);
         }},
        {"flatten", Effect::kNone, [](PLXRmesh& m, EditContext&) { m.scale({1, 0, 1}); }},
        {"recompute normals", Effect::kNone, [](PLXRmesh& m, EditContext&) { m.computeNormals(); }},
        {"recolour and rename", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             m.material.diffuse = 0xff000000u | uint32_t(c.rng() & 0xffffff);
             m.name = "renamed";
         }},
        {"wireframe", Effect::kNone, [](PLXRmesh& m, EditContext&) { m.buildLineIndices(); }},
        {"move one corner", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             if (!m.vertices.empty()) m.vertices[anyVertex(c, m)].y += 0.25f;
         }},
        {"turn a triangle over", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             if (m.indices.size() < 3) return;
             const size_t t = 3 * (c.rng() % (m.indices.size() / 3));
             std::swap(m.indices[t + 1], m.indices[t + 2]);
         }},
        {"add a triangle", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             for (int k = 0; k < 3; ++k) m.indices.push_back(anyVertex(c, m));
             m.elementCount = uint32_t(m.indices.size());
         }},
        {"drop a triangle", Effect::kNone,
         [](PLXRmesh& m, EditContext&) {
             if (m.indices.size() >= 3) m.indices.resize(m.indices.size() - 3);
             m.elementCount = uint32_t(m.indices.size());
         }},
        {"sculpt swap", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             if (m.vertices.empty()) return;
             std::vector<uint32_t> list{anyVertex(c, m), anyVertex(c, m)};
             std::vector<Vec3> positions;
             for (uint32_t v : list) positions.push_back(m.vertices[v] + Vec3{0, 0.5f, 0});
             m.swapVertices(list, positions);
             c.undo.emplace_back(std::move(list), std::move(positions));
         }},
        {"undo a sculpt swap", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) {
             if (c.undo.empty()) return;
             m.swapVertices(c.undo.back().first, c.undo.back().second);
             c.undo.pop_back();
         }},
        {"subtract offsets", Effect::kNone,
         [](PLXRmesh& m, EditContext& c) { m.subtractOffsets({anyVertex(c, m)}, {Vec3{0.125f, 0, 0}}); }},
        {"weld duplicate corners", Effect::kNone, [](PLXRmesh& m, EditContext&) { m.weldDuplicateVertices(); }},
        {"free the geometry", Effect::kNone, [](PLXRmesh& m, EditContext&) { m.freeGeometry(); }},
        {"clear", Effect::kNone, [](PLXRmesh& m, EditContext&) { m.clear(); }},
        {"copy a panel solid's geometry", Effect::kTakes,
         [](PLXRmesh& m, EditContext& c) {
             const PLXRmesh made = createPanelShape(kPanelShapes[c.rng() % 10], 0xffffffffu, 3 + int(c.rng() % 6));
             m.copyGeometryFrom(made);
             c.taken.set(MeshSolidity::kSolid, made);
         }},
        {"restore a copy", Effect::kTakes,
         [](PLXRmesh& m, EditContext& c) {
             if (c.snapshots.empty()) {
                 c.taken.set(c.taken.expected(m), m);
                 return;
             }
             const Snapshot& s = c.snapshots[c.rng() % c.snapshots.size()];
             m = s.mesh;
             c.taken = s.knowledge;
         }},
        {"record a check", Effect::kTakes,
         [](PLXRmesh& m, EditContext& c) {
             const MeshSolidity found = c.rng() % 2 ? MeshSolidity::kClearOfItself : MeshSolidity::kCrossesItself;
             m.setSolidity(found);
             c.taken.set(found, m);
         }},
    };
    return list;
}

TEST(SolidKnowledge, EveryEditDropsWhatIsKnownAndMovesKeepIt) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        EditContext c{std::mt19937(seed), {}, {}, {}};
        PLXRmesh mesh = createPanelShape(kPanelShapes[seed % 10], 0xffffffffu, 3 + int(seed));
        Knowledge model;
        model.set(MeshSolidity::kSolid, mesh);
        std::string trail;
        for (int i = 0; i < 80; ++i) {
            const EditStep& step = editSteps()[c.rng() % editSteps().size()];
            trail += std::string(step.name) + "; ";
            const MeshSolidity before = model.expected(mesh);
            step.apply(mesh, c);
            if (step.effect == Effect::kKeeps) model.set(before, mesh);
            if (step.effect == Effect::kTakes) model = c.taken;
            const MeshSolidity expected = model.expected(mesh);
            ASSERT_EQ(mesh.solidity(), expected) << "seed " << seed << " after " << trail;
            if (expected == MeshSolidity::kSolid)
                ASSERT_EQ(whatIsNotSolid(mesh, solidPlacement(i % 2 == 0)), "") << "seed " << seed << " after " << trail;
            if (c.rng() % 8 == 0) c.snapshots.push_back({mesh, model});
        }
    }
}

// Which pool meshes the command may take as known: those placed by a transform that flattens
// nothing, mirrors included; never parts of a welded group or letters.
TEST(SolidKnowledge, OperandsNameTheirMeshWhereItsKnowledgeHolds) {
    MeshPool pool;
    const SceneModel cube = meshModel(pool, createPanelShape(PanelShape::Cube, 0xffffffffu));
    Matrix34 flat, nan;
    flat.setAxis(1, {0, 0, 0});
    nan.m[4] = std::nanf("");
    SceneModel group;
    group.modelType = kGroupModel;
    group.children = {cube, cube};
    SceneModel welded = group;
    welded.weldedGroup = 1;
    SceneModel text;
    text.modelType = kTextModel;
    text.text.letters = {createPanelShape(PanelShape::Cube, 0xffffffffu)};
    struct Case {
        const char* name;
        SceneModel model;
        Matrix34 transform;
        std::vector<int32_t> sources;
    };
    const Case cases[] = {
        {"placed", cube, solidPlacement(false), {0}},
        {"mirrored", cube, solidPlacement(true), {0}},
        {"flattened", cube, flat, {-1}},
        {"not a number", cube, nan, {-1}},
        {"in a group", group, solidPlacement(true), {0, 0}},
        {"in a welded group", welded, Matrix34(), {-1}},
        {"a letter", text, Matrix34(), {-1}},
    };
    for (const Case& c : cases) {
        SceneModel model = c.model;
        model.localTransform = c.transform;
        std::vector<OwnedCorkMesh> list;
        std::vector<int32_t> sources;
        ASSERT_TRUE(collectBooleanOperands(model, pool, Matrix34(), list, &sources)) << c.name;
        EXPECT_EQ(sources, c.sources) << c.name;
        EXPECT_EQ(list.size(), sources.size()) << c.name;
    }
}

// A boolean of the scene's two models through the command: how many operands it checked, the
// result's volume, and what the first model's mesh is known to be afterwards.
struct CommandRun {
    size_t checks = 0;
    double volume = 0;
    MeshSolidity first = MeshSolidity::kUnknown;
};

CommandRun unite(MeshPool& pool, const std::vector<SceneModel>& models) {
    CommandRun r;
    const size_t before = booleanSelfCrossingChecks();
    const size_t meshes = pool.meshes.size();
    EXPECT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu)) << booleanFailureReason();
    r.checks = booleanSelfCrossingChecks() - before;
    if (pool.meshes.size() == meshes + 1) {
        const FlatMesh result = weldedFlat(pool.meshes.back());
        const ShapeMeasure m = measureShape(result);
        EXPECT_TRUE(m.closed);
        r.volume = m.volume;
        EXPECT_EQ(pool.meshes.back().solidity(), MeshSolidity::kSolid);
    }
    r.first = pool.meshes[0].solidity();
    return r;
}

TEST(SolidKnowledge, TheBooleanCommandChecksOnlyOperandsOfUnknownMeshes) {
    const FlatMesh crossing = joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3));
    Matrix34 mirror = solidPlacement(true), far;
    far.setTranslation({0, 0, 40});
    struct Case {
        const char* name;
        std::function<PLXRmesh()> first;  // the first model's mesh, placed by mirror
        std::function<void(PLXRmesh&)> edit;  // applied between the two runs
        size_t firstChecks, secondChecks;
        MeshSolidity learnt;
    };
    const auto keep = [](PLXRmesh&) {};
    const Case cases[] = {
        {"a panel solid", [] { return createPanelShape(PanelShape::Cylinder, 0xffffffffu, 9); }, keep, 0, 0,
         MeshSolidity::kSolid},
        {"an imported box", [] { return boxPLXR(0, 0, 0, 2, 3, 4); }, keep, 1, 0, MeshSolidity::kClearOfItself},
        {"an imported model crossing itself", [&] { return plxrOf(crossing); }, keep, 1, 0,
         MeshSolidity::kCrossesItself},
        {"a panel solid edited after the first run", [] { return createPanelShape(PanelShape::Cone, 0xffffffffu, 7); },
         [](PLXRmesh& m) { m.vertices[0] = m.vertices[0] * 0.999f; }, 0, 1, MeshSolidity::kClearOfItself},
        {"an imported box moved after the first run", [] { return boxPLXR(0, 0, 0, 2, 3, 4); },
         [](PLXRmesh& m) { m.translate({1, 2, 3}); }, 1, 0, MeshSolidity::kClearOfItself},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPool pool;
        SceneModel model = meshModel(pool, c.first());
        model.localTransform = mirror;
        SceneModel tool = meshModel(pool, createPanelShape(PanelShape::Sphere, 0xffffffffu, 8));
        tool.localTransform = far;
        const CommandRun first = unite(pool, {model, tool});
        EXPECT_EQ(first.checks, c.firstChecks);
        c.edit(pool.meshes[0]);
        const CommandRun second = unite(pool, {model, tool});
        EXPECT_EQ(second.checks, c.secondChecks);
        EXPECT_EQ(second.first, c.learnt);
        // The tool lies apart: the union holds both whole, whether the first was checked or known.
        const CommandRun again = unite(pool, {model, tool});
        EXPECT_EQ(again.checks, 0u);
        EXPECT_NEAR(again.volume, second.volume, 1e-9 * second.volume);
    }
    // A boolean's result is known: using it again checks nothing, nor does a welded group built
    // of known solids escape its check.
    MeshPool pool;
    const SceneModel a = meshModel(pool, createPanelShape(PanelShape::Cube, 0xffffffffu));
    SceneModel b = meshModel(pool, createPanelShape(PanelShape::Torus, 0xffffffffu, 12));
    b.localTransform = mirror;
    EXPECT_EQ(unite(pool, {a, b}).checks, 0u);
    SceneModel result;
    result.modelType = kMeshModel;
    result.meshIndex = int32_t(pool.meshes.size() - 1);
    result.localTransform = far;
    EXPECT_EQ(unite(pool, {result, a}).checks, 0u);
    SceneModel welded;
    welded.modelType = kGroupModel;
    welded.weldedGroup = 1;
    welded.children = {a};
    welded.localTransform = far;
    EXPECT_EQ(unite(pool, {welded, a}).checks, 1u);
}

// Each operand is checked for a surface crossing itself once per command: the exact path, which
// answers flush contacts, takes the command's answer (known, checked, or made the union of its
// own parts) instead of checking again; called on its own it still checks both.
TEST(SolidKnowledge, TheExactPathChecksNoOperandTheCommandShowedClear) {
    const FlatMesh crossing = joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3));
    struct Case {
        const char* name;
        PLXRmesh a, b;  // b stands flush on a's top
        bool known;
        size_t commandChecks;
        // Checks of the exact path: none, but one of an operand made the union of its parts, whose
        // corners were rounded to floats.
        size_t exactChecks;
        double volume;
    };
    const Case cases[] = {
        {"known solids", boxPLXR(0, 0, 0, 2, 2, 2), boxPLXR(0.5f, 0.5f, 2, 1.5f, 1.5f, 3), true, 0, 0, 9},
        {"imported boxes", boxPLXR(0, 0, 0, 2, 2, 2), boxPLXR(0.5f, 0.5f, 2, 1.5f, 1.5f, 3), false, 2, 0, 9},
        {"an imported model crossing itself", plxrOf(crossing), boxPLXR(1.5f, 1.5f, 3, 2.5f, 2.5f, 4), false, 2, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPool pool;
        PLXRmesh a = c.a, b = c.b;
        if (c.known) a.setSolidity(MeshSolidity::kSolid), b.setSolidity(MeshSolidity::kSolid);
        const SceneModel ma = meshModel(pool, a), mb = meshModel(pool, b);
        const size_t exactBefore = corefinementSelfCrossingChecks();
        const CommandRun run = unite(pool, {ma, mb});
        EXPECT_EQ(run.checks, c.commandChecks);
        EXPECT_EQ(corefinementSelfCrossingChecks() - exactBefore, c.exactChecks);
        EXPECT_NEAR(run.volume, c.volume, 1e-9 * c.volume);
        // The contact is the exact path's: on its own it checks both operands.
        FlatMesh fa = weldedFlat(a), fb = weldedFlat(b);
        CorkResult out;
        bool corefined = false;
        const size_t aloneBefore = corefinementSelfCrossingChecks();
        testing::internal::CaptureStderr();
        exactBoolean(kBooleanUnion, fa.view(), fb.view(), &out.mesh, &corefined);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(corefined);
        EXPECT_EQ(corefinementSelfCrossingChecks() - aloneBefore, 2u);
    }
}

}  // namespace

/*
 * Drives the scene editor's sculpt tool on finely divided slabs and checks what happens to
 * vertices, bounding boxes and undo history. Most tests call the editor directly: a fake picking
 * result goes into pointerHit, a stroke is begun, brush steps move pool vertices, and finishing
 * the pointer action closes the stroke as one undo step. The last test sends pointer events
 * through the canvas instead, which has to begin and step the stroke itself. The hit must be in
 * place before a stroke begins or steps, since the brush works from it. Vertices are compared in
 * mesh coordinates, while hits and boxes are in world space.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// A 40 x 12 x 40 mm slab centred on x = z = 0 with 1 mm cells on its top at y = 12; the 10 mm
// brush reaches neither its bottom nor its sides from the top centre.
constexpr float kTop = 12.f;
// The second argument holds half sizes: centre y 6 with half height 6 spans 0 to 12, which puts
// the top at kTop.
PLXRmesh slab() { return createCuboidMesh({0, 6, 0}, {20, 6, 20}, 40, 0xffffffffu, false); }

// What the picking pass leaves in pointerHit: the upward-facing triangle of model i nearest to p.
void hoverAt(SceneEditor& e, int i, const Vec3& p) {
    // The model must be a top-level one with a pool mesh: its localTransform alone is taken as the
    // world transform, so a child of a group needs its hit adjusted afterwards.
    const SceneModel& m = e.scene.models[static_cast<size_t>(i)];
    const PLXRmesh& mesh = e.meshPool->meshes[static_cast<size_t>(m.meshIndex)];
    PickHit& hit = e.pointerHit;
    float best = 1e30f;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        Vec3 c[3];
        for (int k = 0; k < 3; ++k) c[k] = m.localTransform.transformPoint(mesh.vertices[mesh.indices[t + k]]);
        const Vec3 n = normalised(cross(c[1] - c[0], c[2] - c[0]));
        // p is compared with the triangle's centroid and serves only to choose the triangle; the
        // hit stores the corners, not p itself.
        const float d = ((c[0] + c[1] + c[2]) * (1.f / 3.f) - p).lengthSquared();
        // Sides and bottom are skipped by their normals. On equal distances the first triangle in
        // index order wins, so the choice is repeatable.
        if (n.y < 0.9f || d >= best) continue;
        best = d;
        for (int k = 0; k < 3; ++k) hit.corners[k] = c[k];
        hit.normal = n;
        // A value of 0 or more marks a triangle as hovered; the tests write -1 here to take it
        // away again.
        hit.vertexIndex = static_cast<int32_t>(mesh.indices[t]);
    }
    hit.modelIndex = i;
    hit.meshIndex = m.meshIndex;
    hit.modelMatrix = m.localTransform;
    hit.modelType = m.modelType;
}

// Both lists must come from the same mesh, as entries are paired by index and the length is taken
// from `after`.
std::vector<Vec3> displacement(const std::vector<Vec3>& after, const std::vector<Vec3>& before) {
    std::vector<Vec3> d(after.size());
    for (size_t j = 0; j < after.size(); ++j) d[j] = after[j] - before[j];
    return d;
}

struct Sculpt : ::testing::Test {
    // Declared ahead of the editor, which keeps pointers to the pool and the host: members are
    // destroyed in reverse order, so the editor goes first.
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{1, &host};

    Sculpt() {
        editor.meshPool = &pool;
        editor.toolMode = kToolSculpt;
        editor.brushStrength = 0.05f;
    }
    // A slab model with its own pool mesh, centred at x.
    int addSlab(float x) {
        pool.addMesh(slab());
        // The mesh was just appended, so its index is the pool's size less one. The pool may hold
        // several equal slabs, which lets a test see which one was sculpted.
        editor.scene.models.emplace_back(static_cast<int32_t>(pool.meshes.size()) - 1, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate({x, 0, 0});
        m.update(&pool, Matrix34Identity);
        editor.scene.update(false, &pool);
        return static_cast<int>(editor.scene.models.size()) - 1;
    }
    const std::vector<Vec3>& vertices(int mesh) const { return pool.meshes[static_cast<size_t>(mesh)].vertices; }
    // One drag: a stroke begun at p on model i, `steps` brush steps, released.
    void drag(int i, const Vec3& p, bool lower, int steps = 1) {
        // The hit is set once and not refreshed between steps, so a drag of several steps works on
        // one spot with the corners as they were before the stroke.
        hoverAt(editor, i, p);
        editor.beginSculpt(i);
        for (int s = 0; s < steps; ++s) editor.sculptStroke(lower);
        editor.finishPointerAction(i, false);
    }
};

TEST_F(Sculpt, ShiftPushesInwardByTheSameAmount) {
    addSlab(0);
    const std::vector<Vec3> before = vertices(0);
    drag(0, {0, kTop, 0}, false, 3);
    const std::vector<Vec3> raised = displacement(vertices(0), before);
    // Read before the undo below, which brings the box back down.
    const float raisedTop = editor.scene.models[0].worldBox.max.y;
    ASSERT_TRUE(editor.history.canUndo());
    editor.undo();
    // Exact equality is meant: undo has to bring back the very same floats, and the lowering
    // stroke then starts from the mesh the raising one had.
    EXPECT_EQ(vertices(0), before);
    drag(0, {0, kTop, 0}, true, 3);
    const std::vector<Vec3> lowered = displacement(vertices(0), before);

    float top = 0.f;
    for (size_t j = 0; j < before.size(); ++j) {
        top = std::max(top, raised[j].y);
        EXPECT_NEAR(lowered[j].y, -raised[j].y, 1e-5f) << j;
        EXPECT_EQ(raised[j].x, 0.f);  // along the surface normal only
        EXPECT_EQ(raised[j].z, 0.f);
    }
    // Three steps near the brush centre: about 3 * radius * strength, outward.
    EXPECT_GT(top, 1.3f);
    // 3 steps * 10 mm * 0.05 = 1.5 mm. A single step therefore gives at most 0.5, which is why the
    // one-step tests ask for more than 0.4.
    EXPECT_LE(top, 1.5f);
    // The boxes follow the stroke when it closes.
    EXPECT_FLOAT_EQ(raisedTop, kTop + top);
    // After lowering, the box still ends at 12, because the top's rim lies 20 mm from the centre,
    // outside the brush, and keeps its height.
    EXPECT_FLOAT_EQ(editor.scene.models[0].worldBox.max.y, kTop);
}

TEST_F(Sculpt, MirroredStrokeActsAcrossTheModelCentre) {
    const struct {
        bool mirror;
        float centre, stroke;
    } cases[] = {{false, 0, 12}, {true, 0, 12}, {true, 30, 42}, {true, 30, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mirror << " " << c.centre << " " << c.stroke);
        // Both lists are emptied so that the new slab is model 0 and mesh 0 again, the indices
        // used below.
        editor.scene.models.clear();
        pool.meshes.clear();
        addSlab(c.centre);
        editor.mirrorSculpt = c.mirror;
        const std::vector<Vec3> before = vertices(0);
        drag(0, {c.stroke, kTop, 0}, false);
        const std::vector<Vec3> d = displacement(vertices(0), before);
        // In local x the stroke is at 12 * side and its mirror image at -12 * side.
        const float side = c.stroke > c.centre ? 1.f : -1.f;
        float strokeSide = 0, mirrorSide = 0, atStroke = 0, atMirror = 0;
        for (size_t j = 0; j < d.size(); ++j) {
            const Vec3& v = before[j];
            if (v.x * side > 0) strokeSide += d[j].y;
            if (v.x * side < 0) mirrorSide += d[j].y;
            // The 1 mm grid has a vertex at x = 12 or -12, z = 0. The height test keeps out the
            // bottom vertex below it.
            if (std::fabs(v.x - 12.f * side) < 0.01f && v.y == kTop && std::fabs(v.z) < 0.01f) atStroke = d[j].y;
            if (std::fabs(v.x + 12.f * side) < 0.01f && v.y == kTop && std::fabs(v.z) < 0.01f) atMirror = d[j].y;
        }
        EXPECT_GT(atStroke, 0.4f);
        EXPECT_GT(strokeSide, 0.f);
        if (c.mirror) {
            EXPECT_FLOAT_EQ(atMirror, atStroke);
            // The two sums add their floats in different orders, so the tolerance is a thousandth
            // of the sum rather than equality.
            EXPECT_NEAR(mirrorSide, strokeSide, 1e-3f * strokeSide);
        } else {
            EXPECT_EQ(atMirror, 0.f);
            // Exactly zero is right: a 10 mm brush at 12 mm from the centre plane stops about 2 mm
            // short of it.
            EXPECT_EQ(mirrorSide, 0.f);
        }
        EXPECT_TRUE(editor.history.canUndo());
    }
}

// Strokes that move no vertex, or that must not act, record nothing and leave the mesh alone.
TEST_F(Sculpt, StrokesThatTouchNothingRecordNothing) {
    addSlab(0);
    addSlab(60);
    const std::vector<Vec3> before = vertices(0);
    const struct {
        const char* name;
        float brush;
        int hoverAfterBegin;  // -1: stays on model 0; else the model the pointer moves to
        bool hideTriangle, modelDrag;
    } cases[] = {
        {"brush smaller than any corner distance", 0.01f, -1, false, false},
        {"pointer moved to another mesh", 10.f, 1, false, false},
        {"no triangle hovered", 10.f, -1, true, false},
        {"a model drag runs", 10.f, -1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.brushSize = c.brush;
        hoverAt(editor, 0, {0.25f, kTop, 0.25f});
        editor.beginSculpt(0);
        // Shows that a stroke really began, so the unchanged mesh below is due to the step being
        // refused or reaching nothing.
        EXPECT_EQ(editor.sculptMeshIndex, 0);
        if (c.hoverAfterBegin >= 0) hoverAt(editor, c.hoverAfterBegin, {60.25f, kTop, 0.25f});
        // Has to follow the hover calls, which set vertexIndex themselves.
        if (c.hideTriangle) editor.pointerHit.vertexIndex = -1;
        editor.modelDragActive = c.modelDrag;
        editor.sculptStroke(false);
        editor.finishPointerAction(0, false);
        EXPECT_EQ(vertices(0), before);
        // Comparing mesh 1 with mesh 0's vertices works because both slabs are built alike and the
        // 60 mm shift is in the model's transform, not in the mesh.
        EXPECT_EQ(vertices(1), before);
        EXPECT_FALSE(editor.history.canUndo());
        // A step left captured would be recorded by a later commit, even though this stroke
        // changed nothing.
        EXPECT_FALSE(editor.history.current.captured);
        EXPECT_EQ(editor.sculptMeshIndex, -1);
        EXPECT_TRUE(editor.touchedList.empty());
    }
    // Without a begun stroke a step does nothing.
    editor.brushSize = 10.f;
    hoverAt(editor, 0, {0, kTop, 0});
    editor.sculptStroke(false);
    EXPECT_EQ(vertices(0), before);
}

TEST_F(Sculpt, TextModelsStartNoStroke) {
    addSlab(0);
    const std::vector<Vec3> before = vertices(0);
    SceneModel text;
    text.modelType = kTextModel;
    // The letter's mesh lives in the model itself, not in the pool, so pool mesh 0 is still the
    // slab of model 0.
    text.text.letters.push_back(slab());
    editor.scene.models.push_back(text);
    // A letter hit names the letter's position (0), which is also a pool index.
    const struct {
        const char* name;
        int32_t reportedType;
    } cases[] = {{"text hit", kTextModel}, {"letter reported as a mesh", kMeshModel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hoverAt(editor, 0, {0, kTop, 0});
        // Only the model index and type are replaced; meshIndex stays 0. Code that went by the
        // hit's mesh alone would sculpt the unrelated slab.
        editor.pointerHit.modelIndex = 1;
        // In the second case the hit claims to be a mesh, so the stroke can be refused only by
        // looking at model 1's own type.
        editor.pointerHit.modelType = c.reportedType;
        editor.beginSculpt(1);
        EXPECT_EQ(editor.sculptMeshIndex, -1);
        editor.sculptStroke(false);
        editor.finishPointerAction(1, false);
        EXPECT_EQ(vertices(0), before);
        EXPECT_FALSE(editor.history.canUndo());
    }
}

TEST_F(Sculpt, MeshInsideAGroupIsSculptedInItsOwnFrame) {
    addSlab(0);
    const std::vector<Vec3> before = vertices(0);
    // Taken before grouping, while model 0 still is the slab whose triangles hoverAt reads.
    hoverAt(editor, 0, {0, kTop, 0});
    SceneModel group;
    group.modelType = kGroupModel;
    group.children.push_back(editor.scene.models[0]);
    group.localTransform.setTranslation({0, 0, 50});
    editor.scene.models[0] = group;
    editor.scene.update(false, &pool);
    // The hit of the child: its world transform is the group's.
    for (Vec3& corner : editor.pointerHit.corners) corner.z += 50;
    // Takes the corners back to the mesh's frame. Used as local coordinates, z = 50 would lie 30
    // mm beyond the slab's edge at 20, and a 10 mm brush would move nothing.
    editor.pointerHit.modelMatrix = group.localTransform;
    editor.beginSculpt(0);
    editor.sculptStroke(false);
    editor.finishPointerAction(0, false);
    const std::vector<Vec3> d = displacement(vertices(0), before);
    float top = 0;
    for (const Vec3& v : d) top = std::max(top, v.y);
    EXPECT_GT(top, 0.4f);
    ASSERT_TRUE(editor.history.canUndo());
    // The group's box has to grow with its child's mesh, although the group was not itself the
    // thing sculpted.
    EXPECT_FLOAT_EQ(editor.scene.models[0].worldBox.max.y, kTop + top);
    editor.undo();
    EXPECT_EQ(vertices(0), before);
}

// Through the canvas: the picking pass is simulated by setting the hover id, the pointer offset
// and the hit before each move.
struct SculptCanvas : ::testing::Test {
    ovu::UIManager ui;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas = std::make_shared<PLXRcanvas>();
    SceneEditor* e = nullptr;

    SculptCanvas() {
        // The pool is shared by the whole process. Emptying it here and in the destructor makes
        // the two slabs meshes 0 and 1, and leaves none to later tests.
        MeshPool::resetForTests();
        canvas->width = 800;
        canvas->height = 600;
        canvas->windowHeight = 600;
        canvas->attach(&host);
        e = canvas->current;
        host.currentEditor = e;
        e->toolMode = kToolSculpt;
        e->brushStrength = 0.05f;
        e->applyCamera();
        for (float x : {0.f, 60.f}) {
            MeshPool::instance().addMesh(slab());
            e->scene.models.emplace_back(static_cast<int32_t>(MeshPool::instance().meshes.size()) - 1,
                                         MeshPool::instance());
            e->scene.models.back().translate({x, 0, 0});
        }
        e->scene.update(false, &MeshPool::instance());
    }
    ~SculptCanvas() override { MeshPool::resetForTests(); }

    void frame(int model, const Vec3& p, float screenX) {
        // Model ids start at 256: model 0 is 256 and model 1 is 257.
        e->hoverPickId = 256 + model;
        // Measured from the middle of the 800 wide window, so it must agree with the x passed to
        // send: 600 - 400 = 200.
        e->pointerOffset = {screenX, 0};
        hoverAt(*e, model, p);
    }
    void send(int32_t code, int x) {
        ovu::TouchEvent t(code);
        t.buttons = 1;
        t.x = x;
        t.y = 300;
        // A press goes through onPointerMove like any move; only a release has its own entry
        // point.
        if (code == ovu::code::Release)
            canvas->onPointerUp(t, false);
        else
            canvas->onPointerMove(t);
    }
    const std::vector<Vec3>& vertices(int mesh) { return MeshPool::instance().meshes[static_cast<size_t>(mesh)].vertices; }
};

TEST_F(SculptCanvas, DragFromAToBIsOneStepOnAAndTheNextStrokeOnBIsAnother) {
    const std::vector<Vec3> a0 = vertices(0), b0 = vertices(1);
    frame(0, {0, kTop, 0}, 0);
    send(ovu::code::Press, 400);
    for (int i = 1; i <= 3; ++i) {
        // The hover moves 2 mm along the slab per event while the pointer moves 10 pixels, as a
        // new picking result would arrive before each move.
        frame(0, {2.f * i, kTop, 0}, 10.f * i);
        send(ovu::code::Move, 400 + 10 * i);
    }
    EXPECT_EQ(e->sculptMeshIndex, 0);
    // The pointer is now over B with the button still down. The stroke stays bound to mesh 0, so B
    // must not change.
    frame(1, {60, kTop, 0}, 200);
    send(ovu::code::Move, 600);
    send(ovu::code::Release, 600);
    const std::vector<Vec3> a1 = vertices(0);
    EXPECT_NE(a1, a0);
    EXPECT_EQ(vertices(1), b0);
    // One press, four moves and a release add up to a single step.
    EXPECT_EQ(e->history.index, 1);
    EXPECT_EQ(e->sculptMeshIndex, -1);
    EXPECT_EQ(e->scene.countSelected(), 0);  // sculpting never selects

    // The next drag starts over B, with Shift: a step of its own.
    canvas->shiftHeld = true;
    frame(1, {60, kTop, 0}, 200);
    send(ovu::code::Press, 600);
    frame(1, {61, kTop, 0}, 210);
    send(ovu::code::Move, 610);
    send(ovu::code::Release, 610);
    canvas->shiftHeld = false;
    const std::vector<Vec3> b1 = vertices(1);
    ASSERT_NE(b1, b0);
    float lowest = 0;
    // Starts from 0, so a stroke that raised B would leave it at 0 and fail the check below.
    for (size_t j = 0; j < b1.size(); ++j) lowest = std::min(lowest, b1[j].y - b0[j].y);
    EXPECT_LT(lowest, -0.4f);
    EXPECT_EQ(e->history.index, 2);

    // Steps come off in reverse: B's stroke first with A still sculpted, then A's. The single redo
    // brings back A's stroke alone.
    e->undo();
    EXPECT_EQ(vertices(1), b0);
    EXPECT_EQ(vertices(0), a1);
    e->undo();
    EXPECT_EQ(vertices(0), a0);
    e->redo();
    EXPECT_EQ(vertices(0), a1);
    EXPECT_EQ(vertices(1), b0);
}

}  // namespace

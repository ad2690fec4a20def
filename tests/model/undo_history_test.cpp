/*
 * Drives an undo history against a small scene and checks that undo and redo bring back
 * transforms, deletions, groups, materials and sculpted vertices. A test tells the history about a
 * change, makes the change on the scene itself, then steps back and forth and compares. The order
 * matters: record and the begin calls come before the scene is altered, while commitPending,
 * refreshLastEntry and the finish or end calls come after it.
 */
#include <gtest/gtest.h>

#include "model/undo_history.h"
#include "scene_fixture.h"

using namespace model_test;

namespace {
struct History : SceneFixture {
    UndoHistory h;
    void undo() { h.undo(scene, pool); }
    void redo() { h.redo(scene, pool); }
};
}  // namespace

TEST(UndoHistory, ContinuousGesturesMakeOneStep) {
    History t;
    t.add(10, true);
    const Matrix34 start = t.scene.models[0].localTransform;
    // Two presses of 0.3 go into one open step, so the single undo below has to take back the
    // whole 0.6 turn and not just the last press.
    for (int press = 0; press < 2; ++press) {
        t.h.addRotationX(0.3f, t.scene, {0, 0, 0});
        t.scene.rotateSelected(axisRotation(0, 0.3f), t.scene.singleSelectedIndex(), {0, 0, 0});
    }
    t.h.commitPending(t.scene);
    t.h.commitPending(t.scene);  // nothing open: no second step
    ASSERT_EQ(t.h.entries.size(), 1u);
    EXPECT_EQ(t.h.entries[0].kind, kUndoRotateX);
    t.undo();
    expectNear(t.scene.models[0].localTransform, start);

    // The moves add up to 1.5 + 2.25 - 0.5 = 3.25, which is why redo must land on 10 + 3.25 =
    // 13.25.
    for (float dx : {1.5f, 2.25f, -0.5f}) {
        t.h.addTranslation({dx, 0, 0}, t.scene);
        t.scene.models[0].translate({dx, 0, 0});
    }
    t.h.commitPending(t.scene);
    ASSERT_EQ(t.h.entries.size(), 1u);  // the undone rotation was discarded
    EXPECT_EQ(t.h.entries[0].kind, kUndoTranslate);
    EXPECT_FALSE(t.h.canRedo());
    t.undo();
    EXPECT_FLOAT_EQ(t.at(0).x, 10.f);
    t.redo();
    EXPECT_FLOAT_EQ(t.at(0).x, 13.25f);
}

TEST(UndoHistory, ReplacementIsOneStepAndRecordingDropsRedo) {
    History t;
    t.add(0, true);
    t.h.record(kUndoDelete, t.scene);
    t.scene.setSelectedDeleted(true);
    t.scene.deselectAll();
    t.add(0, true);
    // The replacement is recorded after the old shape was deleted and the new one added. Undoing
    // it also takes back the delete step before it, so the index goes from 2 to 0 in one call, and
    // redo goes from 0 to 2.
    t.h.record(kUndoReplaceShape, t.scene);
    t.undo();
    EXPECT_EQ(t.h.index, 0);
    EXPECT_FALSE(t.scene.models[0].deleted);
    EXPECT_TRUE(t.scene.models[1].deleted);
    t.redo();
    EXPECT_EQ(t.h.index, 2);
    EXPECT_TRUE(t.scene.models[0].deleted);
    EXPECT_FALSE(t.scene.models[1].deleted);

    t.h.undo(t.scene, t.pool);
    // The undo before this one already brought the index to 0, so this call has no step left and
    // must keep the redo steps.
    t.h.undo(t.scene, t.pool);
    EXPECT_TRUE(t.h.canRedo());
    t.h.record(kUndoCreate, t.scene);
    EXPECT_FALSE(t.h.canRedo());
}

TEST(UndoHistory, GroupAndMaterialSteps) {
    LetterBuilderScope letters;
    History t;
    t.add(0, true);
    t.add(5, true);
    // Recorded while the two members are still live; the group is then appended behind them, at
    // position 2.
    t.h.record(kUndoGroup, t.scene);
    t.scene.groupSelected(0);
    t.undo();
    EXPECT_FALSE(t.scene.models[0].deleted);
    EXPECT_TRUE(t.scene.models[0].selected);
    EXPECT_TRUE(t.scene.models[2].deleted);
    t.redo();
    EXPECT_TRUE(t.scene.models[0].deleted);
    EXPECT_TRUE(t.scene.models[2].selected);
    EXPECT_FALSE(t.scene.models[2].deleted);

    // Colour: materials come back inside the group; a text keeps its new colour on undo.
    SceneModel text;
    text.makeText("A", "Sans", "s.ttf", "/dev/null", 0, 0xff000001u, 0);
    text.selected = 1;
    t.scene.addModel(text);
    // An ambient value of its own lets the check after undo tell this child's restored material
    // from a default one.
    t.scene.models[2].children[1].material.ambient = 0xff777777u;
    MeshMaterial red;
    red.diffuse = 0xff0000ffu;
    t.h.recordMaterial(t.scene, red);
    t.scene.setSelectedColour(red.diffuse);
    t.undo();
    EXPECT_EQ(t.scene.models[2].children[0].material.diffuse, 0xff808080u);
    EXPECT_EQ(t.scene.models[2].children[1].material.ambient, 0xff777777u);
    EXPECT_EQ(t.scene.models[3].material.diffuse, 0xff0000ffu);
    t.redo();
    EXPECT_EQ(t.scene.models[2].children[1].material.diffuse, 0xff0000ffu);
}

TEST(UndoHistory, SculptAndEmptyScene) {
    History t;
    t.add(0, true);
    std::vector<uint32_t> bits, touched;
    const std::vector<Vec3> original = t.pool.meshes[0].vertices;
    t.h.beginSculpt(t.cube, 0);
    // The brush fills the open step's positions itself, so it has to run between beginSculpt and
    // finishSculpt.
    t.pool.meshes[0].sculptBrush({{0, 0, 0}, {0, 1, 0}}, Matrix34Identity, 0.5f, 1, bits, touched, t.h.current.positions);
    const std::vector<Vec3> sculpted = t.pool.meshes[0].vertices;
    t.h.finishSculpt(t.scene, touched);
    ASSERT_EQ(t.h.entries.size(), 1u);
    t.undo();
    // Shows that the brush reached the mesh; with no vertex touched, the comparisons with the
    // original and sculpted copies would prove nothing.
    EXPECT_FALSE(touched.empty());
    EXPECT_EQ(t.pool.meshes[0].vertices, original);
    t.redo();
    EXPECT_EQ(t.pool.meshes[0].vertices, sculpted);

    History empty;
    // With no models there is nothing to record: neither a step nor the dirty flag may result, and
    // undo on the empty history must not set the flag either.
    empty.h.record(kUndoDelete, empty.scene);
    empty.h.finishSculpt(empty.scene, {});
    EXPECT_TRUE(empty.h.entries.empty());
    EXPECT_FALSE(empty.h.isDirty());
    empty.undo();
    EXPECT_FALSE(empty.h.isDirty());
}

TEST(UndoHistory, FaultCases) {
    {
        SCOPED_TRACE("a purge keeps models a kept step can bring back");
        History t;
        t.add(0);       // B
        t.add(5, true); // A
        t.h.record(kUndoDelete, t.scene);
        t.scene.setSelectedDeleted(true);
        t.select({0});
        t.h.addRotationY(0.5f, t.scene, {0, 0, 0});
        t.scene.rotateSelected(axisRotation(1, 0.5f), 0, {0, 0, 0});
        t.h.commitPending(t.scene);
        t.undo();
        // Drops the undone rotation, but the delete step stays. Model 1 is deleted in the scene,
        // yet it has to keep its place because that step can still bring it back.
        t.h.record(kUndoCreate, t.scene);
        ASSERT_EQ(t.scene.models.size(), 2u);
        // The first undo takes back the create step, the second the deletion of model 1.
        t.undo();
        t.undo();
        EXPECT_FALSE(t.scene.models[1].deleted);
        EXPECT_EQ(t.at(1).x, 5.f);
    }
    {
        SCOPED_TRACE("an aligned selection redoes to its aligned positions");
        History t;
        t.add(3, true).translate({0, 2, 0});
        t.h.current.storeSelectedPositions(t.scene);
        t.h.record(kUndoFloor, t.scene);
        // The new position is set after record, and redo has to reach it. The history can first
        // see it inside undo, before the old position is put back.
        t.scene.models[0].setTranslation({-7, 2, 1});
        t.undo();
        EXPECT_EQ(t.at(0), (Vec3{3, 2, 0}));
        t.redo();
        EXPECT_EQ(t.at(0), (Vec3{-7, 2, 1}));
    }
    {
        SCOPED_TRACE("a model in both ungroup snapshots stays live after redo; the ungrouped one stays deleted");
        History t;
        t.add(0, true);
        t.add(1, true);
        t.h.record(kUndoUngroup, t.scene);
        t.scene.models[1].deleted = 1;  // ungrouped: deleted, and left selected as the command leaves it
        t.add(2, true);
        // Takes the state after the ungroup into the step. Model 1 is still selected there
        // although deleted, so being selected must not be enough for redo to revive it.
        t.h.refreshLastEntry(t.scene);
        t.undo();
        t.redo();
        EXPECT_FALSE(t.scene.models[0].deleted);
        EXPECT_TRUE(t.scene.models[1].deleted);
        EXPECT_FALSE(t.scene.models[2].deleted);
    }
    {
        SCOPED_TRACE("an attach that replaced a model is undone in one step");
        History t;
        const SnapPoint fixedCopy = t.addAttachScene(true);
        const Matrix34 start = t.scene.models[0].localTransform;
        t.h.beginTransform(t.scene);
        const int replaced = t.scene.attachModels(t.scene.models[0].snapPoints[0], fixedCopy, false);
        // The index returned by attachModels ties the replaced model to the transform step, so one
        // undo both revives model 2 and moves model 0 back.
        t.h.endTransform(t.scene, replaced);
        ASSERT_TRUE(t.scene.models[2].deleted);
        t.undo();
        EXPECT_FALSE(t.scene.models[2].deleted);
        expectNear(t.scene.models[0].localTransform, start);
        t.redo();
        EXPECT_TRUE(t.scene.models[2].deleted);
    }
    {
        SCOPED_TRACE("a group step without its group changes nothing");
        History t;
        t.add(0, true);
        t.h.record(kUndoGroup, t.scene);  // no group appended at position 1
        // Position 1 is past the end of the one-model list, so neither direction may reach for it,
        // and redo must not delete the would-be member.
        t.undo();
        t.redo();
        EXPECT_EQ(t.scene.models.size(), 1u);
        EXPECT_FALSE(t.scene.models[0].deleted);
    }
}

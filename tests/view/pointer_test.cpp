/*
 * Follows the pointer through selecting, dragging and snapping models without drawing. A test
 * writes the picked id into hoverPickId, lets pickUnderPointer start the gesture, moves the
 * selection by deltas and ends with finishPointerAction, which also allows the next pick. Further
 * tests check the rays from screen points to planes, the choice of drag plane and the calls that
 * setTool makes to the host. They share one editor, a bed grid with snapping off at first, and a
 * pool with a single cube.
 */
#include <gtest/gtest.h>

#include "model/geometry.h"
#include "model/primitives.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

struct Pointer : ::testing::Test {
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{1, &host};
    grid3d grid{0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0, 0, 0, 0};

    Pointer() {
        pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
        editor.meshPool = &pool;
        editor.bedGrid = &grid;
        host.currentEditor = &editor;
        // Builds the view matrix once, so that tests which keep the default camera can use it at
        // once.
        editor.applyCamera();
    }
    // Each model uses the one pooled cube, 10 wide and standing on y = 0. Unlike a picked model it
    // starts unselected.
    SceneModel& add(Vec3 at) {
        editor.scene.models.emplace_back(0, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        editor.scene.update(false, &pool);
        return m;
    }
    // A press over model i, the first move starting the drag.
    void pressOn(int i) {
        // Model ids start at 256, so the lower ids are left for handles and cube faces.
        editor.hoverPickId = 256 + i;
        ASSERT_EQ(editor.pickUnderPointer(), i);
    }
    void move(Vec3 delta, bool alt = false) { editor.dragSelection(delta, alt); }
};

TEST_F(Pointer, GridSnapJumpsInWholeSteps) {
    const struct {
        float start;
        int jumpAt;
    } cases[] = {{0.f, 25}, {1.2f, 13}};
    for (const auto& c : cases) {
        Vec3 anchor{c.start, 0, 0};
        // The anchor is the unsnapped position and snapped the grid point nearest to it. Both
        // carry over from call to call, so small deltas add up instead of being rounded away one
        // by one.
        Vec3 snapped = snappedToGrid(anchor, 5.f);
        int at = 0;
        Vec3 total;
        for (int i = 1; i <= 40 && !at; ++i) {
            total += snapDeltaToGrid({0.1f, 0, 0}, 5.f, anchor, snapped);
            if (total.x != 0.f) at = i;
        }
        // The jump comes when the anchor passes 2.5, halfway to the next grid point: 25 steps of
        // 0.1 from 0, but (2.5 - 1.2) / 0.1 = 13 from 1.2.
        EXPECT_EQ(at, c.jumpAt) << c.start;
        EXPECT_FLOAT_EQ(total.x, 5.f);
    }
    // Through a model drag: the selection moves with the snapped steps.
    grid.snap = true;
    add({0, 0, 0});
    pressOn(0);
    // 24 moves reach 2.4, still nearer to 0 than to 5, so the model has not moved yet.
    for (int i = 0; i < 24; ++i) move({0.1f, 0, 0});
    EXPECT_FLOAT_EQ(editor.scene.models[0].worldBox.min.x, -5.f);
    move({0.1f, 0, 0});
    EXPECT_NEAR(editor.scene.models[0].worldBox.min.x, 0.f, 1e-4);
}

TEST_F(Pointer, DragTolerancesAndDropPlacement) {
    add({0, 0, 0}).selected = 1;
    pressOn(0);
    move({700, 0, 0});
    EXPECT_TRUE(editor.modelDragActive);
    move({200, 0, 0});  // the centre would leave 800 mm of the point of interest
    EXPECT_FALSE(editor.modelDragActive);
    // The second move would take the centre from 700 to 900. It is refused whole, so the left edge
    // stays at 700 - 5.
    EXPECT_NEAR(editor.scene.models[0].worldBox.min.x, 695.f, 1e-3);
    editor.finishPointerAction(0, false);

    // While a new model is being placed the 800 mm limit does not end the drag, even at 5000.
    editor.dropPlacementActive = true;
    Vec3 far{5000, 0, 0};
    editor.dragSelection(far, false);
    EXPECT_TRUE(editor.modelDragActive);
    editor.hoverPickId = 0;
    editor.pointerOffset = {0, -300};  // well below the horizon of the bed plane
    editor.pointerToDragPlane({}, false);
    // The drag point must not sink below the bed, however low the pointer is.
    EXPECT_GE(editor.dragPoint[0].y, 0.f);
}

TEST_F(Pointer, AltDragMakesOneCopyPerGesture) {
    add({0, 0, 0});
    pressOn(0);
    // The first alt move makes the copy and the other four just drag on, so the scene change is
    // reported once.
    for (int i = 0; i < 5; ++i) move({1, 0, 0}, true);
    EXPECT_EQ(editor.scene.models.size(), 2u);
    EXPECT_EQ(host.sceneChangedCount, 1);
    // Ends the gesture; the next press may then copy again.
    editor.finishPointerAction(0, false);
    pressOn(1);
    move({1, 0, 0}, true);
    EXPECT_EQ(editor.scene.models.size(), 3u);
}

TEST_F(Pointer, CtrlDragAtTheSetUpCameraKeepsTheHeight) {
    // One component is dropped each time, the one along the axis the camera looks along most: y
    // from above, z from the front, x after a quarter turn.
    EXPECT_EQ(editor.constrainDragDelta({1, 2, 3}), Vec3(1, 0, 3));
    editor.camera.elevation = 0.f;
    EXPECT_EQ(editor.constrainDragDelta({1, 2, 3}), Vec3(1, 2, 0));
    editor.camera.azimuth = 1.6f;
    EXPECT_EQ(editor.constrainDragDelta({1, 2, 3}), Vec3(0, 2, 3));
}

TEST_F(Pointer, ClicksSelectDeselectAndToggle) {
    add({-20, 0, 0});
    add({20, 0, 0});
    pressOn(0);
    // The second argument marks the gesture as a click without a drag.
    editor.finishPointerAction(0, true);
    EXPECT_TRUE(editor.scene.models[0].selected);
    editor.shiftHeld = true;
    pressOn(1);
    editor.finishPointerAction(1, true);
    EXPECT_TRUE(editor.scene.models[0].selected);
    EXPECT_TRUE(editor.scene.models[1].selected);
    // With shift held, a click on a selected model takes it out and leaves the other one selected.
    pressOn(0);
    editor.finishPointerAction(0, true);
    EXPECT_FALSE(editor.scene.models[0].selected);
    EXPECT_TRUE(editor.scene.models[1].selected);
    editor.shiftHeld = false;
    editor.hoverPickId = 0;
    EXPECT_EQ(editor.pickUnderPointer(), -1);
    // Index -1 stands for empty space; a click there without shift clears the whole selection.
    editor.finishPointerAction(-1, true);
    EXPECT_EQ(editor.scene.countSelected(), 0);
}

TEST_F(Pointer, SecondPressBeforeTheReleasePicksNothing) {
    add({0, 0, 0});
    pressOn(0);
    // The first press is still open, so the pick is refused although a model is under the pointer.
    editor.hoverPickId = 256;
    EXPECT_EQ(editor.pickUnderPointer(), -1);
    // Finishing allows picking again even when the gesture had picked nothing.
    editor.finishPointerAction(-1, false);
    EXPECT_TRUE(editor.pickAllowed);
}

TEST_F(Pointer, SetToolShowsAndHidesHints) {
    editor.setTool(2, false);
    EXPECT_EQ(host.calls.back(), "showToolInfo mirror");
    // The host's list keeps growing, so it is emptied before each step whose calls are compared as
    // a whole.
    host.calls.clear();
    editor.setTool(2, false);
    EXPECT_TRUE(host.calls.empty());
    host.showToolInfoSetting = false;
    // With the hints switched off, a change of tool hides the old hint and shows no new one.
    editor.setTool(6, false);
    EXPECT_EQ(host.calls, std::vector<std::string>{"hideToolInfo"});
    EXPECT_STREQ(editor.toolName(), "stretch");
    host.calls.clear();
    editor.setTool(0, false);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resetToSelectTool", "hideToolInfo"}));
    host.calls.clear();
    editor.setTool(0, false);  // the select button always resets the tool bar
    EXPECT_EQ(host.calls, std::vector<std::string>{"resetToSelectTool"});
}

TEST_F(Pointer, RayMeetsThePlaneUnderThePointer) {
    // Perspective and orthographic: the plane point found for a screen point projects back to it.
    for (const bool ortho : {false, true}) {
        editor.camera.orthographic = ortho;
        editor.camera.azimuth = 0.5f;
        editor.camera.sceneOffset = {-10, 0, 5};
        editor.applyCamera();
        const Vec2 p{37, -21};
        // The point is measured from the centre of the view, and the plane is horizontal at y = 3.
        const Vec3 w = SceneEditor::screenPointOnPlane(p, -800.f, editor.camera.distance, ortho,
                                                       editor.camera.sceneOffset, editor.camera.viewMatrix, {0, 1, 0},
                                                       {0, 3, 0}, false);
        EXPECT_NEAR(w.y, 3.f, 1e-3) << ortho;
        const Vec3 q = editor.camera.viewMatrix.transformPoint(w);
        // In perspective the scale depends on depth: a point at q.z = -400 is enlarged by 2. In
        // orthographic view it is the same for all points and depends on the camera distance.
        const float scale = ortho ? -800.f / editor.camera.distance : -800.f / q.z;
        EXPECT_NEAR(q.x * scale, p.x, 0.05) << ortho;
        EXPECT_NEAR(q.y * scale, p.y, 0.05) << ortho;
    }
}

TEST_F(Pointer, OrthographicDragKeepsTheGrabbedPointUnderThePointer) {
    add({0, 0, 0}).selected = 1;
    editor.camera.orthographic = true;
    editor.applyCamera();
    editor.hoverPickId = 256;
    editor.pointerOffset = {10, 10};
    pressOn(0);
    // The point where the pointer first met the drag plane, copied because the next call
    // overwrites it.
    const Vec3 grabbed = editor.dragPoint[0];
    editor.pointerOffset = {50, 30};
    editor.pointerToDragPlane({}, false);
    // Slot 0 holds the new point and slot 1 the one before it, so their difference is the drag
    // step.
    Vec3 d = editor.dragPoint[0] - editor.dragPoint[1];
    move(d);
    const Vec3 moved = grabbed + d;
    const Vec3 q = editor.camera.viewMatrix.transformPoint(moved);
    const float scale = -800.f / editor.camera.distance;
    // The grabbed point, moved by that step, has to project to the new pointer offset of 50, 30.
    EXPECT_NEAR(q.x * scale, 50.f, 0.05);
    EXPECT_NEAR(q.y * scale, 30.f, 0.05);
}

TEST_F(Pointer, FixedDragPlanesFromTheViewAngles) {
    // The first three views look straight along an axis and get a side number; the others get 0
    // and the plane that faces them best. Their angles lie on both sides of 45 degrees, about
    // 0.785 rad: 0.3 keeps the z normal, while 1.0 and 0.8 change it to x and y.
    const struct {
        float e, a;
        int side;
        Vec3 normal;
    } cases[] = {
        {0.f, 0.f, 1, {0, 0, 1}},       {0.f, 1.5707964f, 2, {-1, 0, 0}}, {1.5707964f, 0.f, 5, {0, 1, 0}},
        {0.f, 0.3f, 0, {0, 0, 1}},      {0.f, 1.0f, 0, {-1, 0, 0}},       {0.8f, 0.f, 0, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        editor.chooseDragPlane(c.e, c.a);
        EXPECT_EQ(editor.viewSide, c.side) << c.e << " " << c.a;
        // Compared with a tolerance, because a normal worked out from rounded angles need not be
        // exact.
        EXPECT_NEAR(editor.dragPlaneNormal.x, c.normal.x, 1e-6) << c.e << " " << c.a;
        EXPECT_NEAR(editor.dragPlaneNormal.y, c.normal.y, 1e-6) << c.e << " " << c.a;
        EXPECT_NEAR(editor.dragPlaneNormal.z, c.normal.z, 1e-6) << c.e << " " << c.a;
    }
}

}  // namespace

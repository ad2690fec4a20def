/*
 * Checks the arithmetic of handle drags without drawing anything. A rig puts a selected box into
 * the scene, moves the manipulator's stored hit points by hand as a pointer would, and calls
 * dragHandle, which changes the models; the tests then read the world box or the applied angle.
 * Hit slot 3 serves the scale and lift handles and slot 2 the rotation about z. The last two tests
 * cover the choice of cursor and of the lift plane, which need no rig.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/geometry.h"
#include "model/primitives.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

constexpr float kDegree = 0.017453292f;

// Kept apart from the gtest fixture so that a test can build further rigs in its body, each with
// an untouched scene. Do not copy a rig: tm is a reference, and in the copy it would still name
// the first rig's manipulator.
struct DragRig {
    MeshPool pool;
    SceneEditor editor{1, nullptr};
    TransformManipulator& tm = editor.manipulator;

    // A selected box of the given size standing on the bed at the origin.
    SceneModel& addBox(Vec3 size) {
        // The centre lies at half the height, so {10, 10, 10} spans -5 to 5 in x and z and 0 to 10
        // in y.
        pool.addMesh(createCuboidMesh({0, size.y / 2, 0}, size * 0.5f, 1, 0xffffffffu, false));
        editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
        SceneModel& m = editor.scene.models.back();
        m.update(&pool, Matrix34Identity);
        m.selected = 1;
        editor.meshPool = &pool;
        editor.scene.update(false, &pool);
        tm.updateFromSelection(editor.scene, true);
        return m;
    }
    // One drawn frame: the plane hit of the scale/lift handles moves by d.
    bool step(int handle, Vec3 d, bool shift = false, float grid = 0.f) {
        // The old hit is saved first, so the difference between the two slots is exactly d.
        tm.previousHits[3] = tm.hits[3];
        tm.hits[3] = tm.hits[3] + d;
        // dragHandle applies nothing while the pointer equals lastPointer, so each simulated frame
        // has to move it as well.
        tm.pointer.x += 1.f;
        return tm.dragHandle(handle, editor.camera.viewMatrix, pool, editor.scene, editor.history, grid, shift);
    }
    // One frame of rotation handle 15 (about z) turning the hit by angle about the pivot.
    void turn(float angle, bool shift = false) {
        tm.previousHits[2] = tm.hits[2];
        const Vec3 r = tm.hits[2] - tm.pivot;
        const float c = std::cos(angle), s = std::sin(angle);
        // A plain rotation in the xy plane: the distance from the pivot is kept and the hit ends
        // at the pivot's z.
        tm.hits[2] = tm.pivot + Vec3{r.x * c - r.y * s, r.x * s + r.y * c, 0.f};
        tm.pointer.x += 1.f;
        tm.dragHandle(15, editor.camera.viewMatrix, pool, editor.scene, editor.history, 0.f, shift);
    }
    // Reads the first model, however many the scene holds.
    Box3 box() { return editor.scene.models[0].worldBox; }
};

struct ManipulatorDrag : ::testing::Test, DragRig {};

TEST_F(ManipulatorDrag, UnchangedPointerAppliesNothing) {
    addBox({10, 10, 10});
    tm.hits[3] = {5, 0, 0};
    // The hit has moved but the pointer has not, so the box must keep its edge at 5.
    tm.pointer = tm.lastPointer = {3, 3};
    tm.dragHandle(17, editor.camera.viewMatrix, pool, editor.scene, editor.history, 0.f, false);
    EXPECT_FLOAT_EQ(box().max.x, 5.f);
    EXPECT_EQ(tm.activeHandle, 0);
}

TEST_F(ManipulatorDrag, SideAndCornerHandlesScaleAboutTheOppositeSide) {
    addBox({10, 10, 10});
    // The x extent grows from -5..5 to -5..10: the side opposite the handle stays put and the
    // height is left alone.
    step(17, {5, 0, 0});
    EXPECT_NEAR(box().min.x, -5.f, 1e-4);
    EXPECT_NEAR(box().max.x, 10.f, 1e-4);
    EXPECT_NEAR(box().max.y, 10.f, 1e-4);
    // The four corner handles of the box grow it alike when dragged outwards by the same amount.
    const Vec3 outward[5] = {{}, {-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
    float first = 0.f;
    // Handle ids start at 1, so outward[0] is a filler that lets h index the array directly. A new
    // rig for each handle makes each one start from the unscaled cube.
    for (int h = 1; h <= 4; ++h) {
        DragRig fresh;
        fresh.addBox({10, 10, 10});
        // The cube is turned by 0.6 rad about y. Its world box would then be about 10 * (cos 0.6 +
        // sin 0.6) = 13.9 wide but 10 high, so equal x and y sizes below also show that getSize
        // does not measure along the world axes.
        fresh.editor.scene.models[0].transformAboutPoint(axisRotation(1, 0.6f), {0, 0, 0});
        fresh.editor.scene.models[0].update(&fresh.pool, Matrix34Identity);
        // The manipulator took its box before the turn, so it has to read the selection again
        // before the drag.
        fresh.tm.updateFromSelection(fresh.editor.scene, true);
        fresh.step(h, outward[h] * 2.f);
        const Vec3 size = fresh.tm.getSize(fresh.editor.scene);
        EXPECT_NEAR(size.x, size.y, 1e-3) << h;  // uniform
        EXPECT_GT(size.y, 10.5f) << h;
        if (h == 1) first = size.y;
        EXPECT_NEAR(size.y, first, 1e-3) << h;
    }
}

TEST_F(ManipulatorDrag, SmallOrFlatBoxesAreNotScaled) {
    const struct {
        Vec3 size;
        int handle;
        Vec3 d;
    } cases[] = {
        {{10, 1, 10}, 17, {5, 0, 0}},   // 1 mm thin on another axis
        {{0.5f, 10, 10}, 19, {0, 0, 5}},
        {{10, 0, 10}, 5, {0, 5, 0}},    // flat: the height handle has no extent to scale
    };
    for (const auto& c : cases) {
        DragRig t;
        t.addBox(c.size);
        // The transform is compared exactly with this copy: a refused drag must leave no trace,
        // not even a rounding error.
        const Matrix34 before = t.editor.scene.models[0].localTransform;
        t.step(c.handle, c.d);
        EXPECT_EQ(t.editor.scene.models[0].localTransform, before) << c.size.x << " " << c.size.y;
        // Dividing by a zero extent would give infinity or NaN, which could stay in the
        // manipulator's own matrix even when the model is untouched.
        for (float v : t.tm.transform.m) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(ManipulatorDrag, LiftStopsAtFiveHundredMillimetres) {
    addBox({10, 10, 10});
    // The centre starts at 5 and stands at 405 after four steps. The fifth would bring it to 505,
    // so it is refused whole, as are the rest; a clamped step would end with min.y at 495.
    for (int i = 0; i < 8; ++i) step(6, {0, 100, 0});
    EXPECT_NEAR(box().min.y, 400.f, 1e-3);  // the centre at 405; one more step would pass 500
}

TEST_F(ManipulatorDrag, RotationFloorsTheAccumulatedAngle) {
    addBox({10, 10, 10});
    editor.scene.models.emplace_back(0, pool);  // a second selected model: the pivot path
    editor.scene.models.back().selected = 1;
    tm.updateFromSelection(editor.scene, true);
    ASSERT_EQ(tm.attachedModel, -1);
    tm.hits[2] = tm.pivot + Vec3{10, 0, 0};
    // angleAtPoint counts a turn from +x towards +y as negative.
    ASSERT_LT(angleAtPoint({0, 1, 0}, {0, 0, 0}, {1, 0, 0}), 0.f);
    // Counts as +0.9 degrees, which floors to 0, so nothing is turned yet.
    turn(-0.9f * kDegree);
    EXPECT_EQ(tm.appliedAngle, 0.f);
    EXPECT_FALSE(tm.rotated);
    DragRig back;
    back.addBox({10, 10, 10});
    // Set by hand to take the same pivot path without adding a second model.
    back.tm.attachedModel = -1;
    back.tm.hits[2] = back.tm.pivot + Vec3{10, 0, 0};
    // Counts as -0.1 degrees. Flooring goes down, not towards zero, so this small turn already
    // applies a whole -1 degree.
    back.turn(0.1f * kDegree);
    EXPECT_NEAR(back.tm.appliedAngle, -kDegree, 1e-6);
    EXPECT_TRUE(back.tm.rotated);
    DragRig coarse;
    coarse.addBox({10, 10, 10});
    coarse.tm.attachedModel = -1;
    coarse.tm.hits[2] = coarse.tm.pivot + Vec3{10, 0, 0};
    // Shift makes the steps 15 degrees wide: 20 floors to 15.
    coarse.turn(-20.f * kDegree, true);
    EXPECT_NEAR(coarse.tm.appliedAngle, 15.f * kDegree, 1e-5);
}

TEST_F(ManipulatorDrag, GridSnapMovesInWholeSteps) {
    addBox({10, 10, 10});
    int moved = 0;
    // Stops at the first frame that lifts the box; moved stays 0 if none does.
    for (int i = 1; i <= 30 && !moved; ++i) {
        step(6, {0, 0.1f, 0}, false, 5.f);
        if (box().min.y > 0.f) moved = i;
    }
    // The hit has risen 25 * 0.1 = 2.5 by then, half of the 5 mm step, where the nearest grid
    // height changes from 0 to 5.
    EXPECT_EQ(moved, 25);
    EXPECT_NEAR(box().min.y, 5.f, 1e-4);
}

TEST(ManipulatorCursor, CornerCursorsTurnAtSectorBoundaries) {
    TransformManipulator tm(nullptr);
    tm.activeHandle = 1;
    const float deg = 0.017453292f;
    // The angles lie just beside 22.5, 67.5 and 112.5 degrees, so the sectors are 45 degrees wide.
    // Each boundary takes the cursor one down, wrapping from 0 to 3.
    EXPECT_EQ(tm.cursorForHandle(22.4f * deg), 1);
    EXPECT_EQ(tm.cursorForHandle(22.6f * deg), 0);
    EXPECT_EQ(tm.cursorForHandle(67.6f * deg), 3);
    EXPECT_EQ(tm.cursorForHandle(112.6f * deg), 2);
    // Corners 1 and 4 lie on one diagonal and share a cursor, as do 2 and 3 on the other.
    const struct {
        int handle, cursor;
    } atZero[] = {{1, 1}, {4, 1}, {2, 3}, {3, 3}, {16, 2}, {18, 0}, {5, 0}, {6, 0}, {13, 5}, {20, 4}, {0, 4}};
    for (const auto& c : atZero) {
        tm.activeHandle = c.handle;
        EXPECT_EQ(tm.cursorForHandle(0.f), c.cursor) << c.handle;
    }
}

TEST(ManipulatorLiftPlane, FacesTheCamera) {
    SceneCamera cam;
    cam.setUp();
    cam.applyCamera();
    EXPECT_EQ(TransformManipulator::liftPlaneNormal(cam.viewMatrix), Vec3(0, 0, 1));
    // About 91.7 degrees, a little past the quarter turn. The exact (1, 0, 0) expected below shows
    // that the normal is a world axis and not the tilted view direction.
    cam.azimuth = 1.6f;
    // The normal is read from the view matrix, which has to be rebuilt after the azimuth changes.
    cam.applyCamera();
    EXPECT_EQ(TransformManipulator::liftPlaneNormal(cam.viewMatrix), Vec3(1, 0, 0));
}

}  // namespace

/*
 * Drives the transform handles through real GL drawing: a model is added and selected, the
 * manipulator takes its box from the selection, and a pass is drawn whose pixel, drawnHandles or
 * picture is then checked. Handle ids and model ids come back from one picking pass, with models
 * numbered from 256 upwards. The tests share the fixture's editor, mesh pool and viewport, so a
 * change of selection made by hand has to be followed by updateFromSelection before the handles
 * are read.
 */
#include "kvq_build_paths.h"
#include "model/geometry.h"
#include "model/primitives.h"
#include "view/scene_editor.h"
#include "view/ui_shapes.h"
#include "view_gl_fixture.h"

namespace {

struct ManipulatorGl : ViewGl {
    MeshPool pool;
    UiShapeSet shapes;
    SceneEditor editor{0, nullptr};

    void SetUp() override {
        ViewGl::SetUp();
        // When the base fixture has not set ready_, nothing is loaded and the viewport stays
        // unset.
        if (!ready_) return;
        shapes.load(std::string(KVQ_SOURCE_DIR) + "/resources/uishapes/EditHandles.ashape");
        editor.manipulator.shapes = &shapes;
        editor.meshPool = &pool;
        // The viewport has to start at 0,0 and be kSize square, because pickAt and the render
        // calls take kSize / 2 as its centre.
        editor.setViewport(0, 0, kSize, kSize);
        editor.camera.distance = -150.f;
    }
    // Adds a cube standing on y = 0, so half = 10 spans y from 0 to 20 before the move to at. The
    // mesh index is the last one in the pool, which stays right after scene.models was cleared,
    // since the pool keeps its old meshes. Use the returned reference before the next add, which
    // may move the models.
    SceneModel& add(Vec3 at, float half = 10.f) {
        pool.addMesh(createCuboidMesh({0, half, 0}, {half, half, half}, 1, 0xffffffffu, false));
        editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        m.material.diffuse = editor.createColour;
        m.selected = 1;
        // The scene follows the model's update, and the manipulator follows the scene, as each
        // step reads what the one before it computed.
        editor.scene.update(false, &pool);
        editor.manipulator.updateFromSelection(editor.scene, true);
        return m;
    }
    int32_t pickAt(Vec3 scenePoint) {
        // The view matrix has to be current before the point is projected with it. projectPoint
        // gives an offset from the centre of the viewport, hence the kSize / 2 below.
        editor.applyCamera();
        const Vec3 p = projectPoint(scenePoint, editor.camera.viewMatrix, editor.camera.orthographic);
        clear();
        return editor.renderPickingPass(static_cast<int>(std::lround(kSize / 2 + p.x)),
                                        static_cast<int>(std::lround(kSize / 2 + p.y)), nullptr);
    }
    std::vector<int> handlesDrawn(bool picking) {
        clear();
        if (picking) {
            // The picked id is dropped; the pass is run for the drawnHandles list it leaves
            // behind.
            pickAt({0, 0, 0});
        } else {
            editor.render(kSize / 2, kSize / 2);
        }
        return editor.manipulator.drawnHandles;
    }
};

TEST_F(ManipulatorGl, IdsReadBackExactly) {
    // All 301 cubes stand on the same spot and the first 300 are then marked deleted, so a deleted
    // model that was still drawn could give its own id. The survivor has index 300 and id 256 +
    // 300 = 556, which does not fit into one byte.
    for (int i = 0; i < 301; ++i) add({0, 0, 0}).selected = 0;
    for (int i = 0; i < 300; ++i) editor.scene.models[static_cast<size_t>(i)].deleted = 1;
    editor.scene.models[300].selected = 0;
    EXPECT_EQ(pickAt({0, 10, 0}), 556);
    EXPECT_EQ(editor.pointerHit.modelIndex, 300);

    editor.scene.models[300].selected = 1;
    editor.manipulator.updateFromSelection(editor.scene, true);
    // The points follow from the box, which spans -10 to 10 in x and z and reaches y = 20: 1 to 4
    // are its corners, 16 to 19 its side middles and 5 the centre of its top.
    const struct {
        int id;
        Vec3 at;
    } squares[] = {{1, {-10, 0, -10}}, {2, {10, 0, -10}}, {3, {-10, 0, 10}}, {4, {10, 0, 10}},
                   {16, {-10, 0, 0}},  {17, {10, 0, 0}},  {18, {0, 0, -10}}, {19, {0, 0, 10}}, {5, {0, 20, 0}}};
    for (const auto& sq : squares) {
        EXPECT_EQ(pickAt(sq.at), sq.id) << sq.id;
        EXPECT_EQ(editor.manipulator.activeHandle, sq.id);
    }
    // A pointer on the viewport border reads nothing.
    clear();
    EXPECT_EQ(editor.renderPickingPass(0, kSize / 2, nullptr), 0);
    // During a handle drag the pass leaves the active handle alone.
    editor.draggedHandle = 17;
    editor.manipulator.activeHandle = 17;
    // The pass still returns 16, the handle under the pointer, while activeHandle keeps the 17
    // being dragged.
    EXPECT_EQ(pickAt({-10, 0, 0}), 16);
    EXPECT_EQ(editor.manipulator.activeHandle, 17);
}

TEST_F(ManipulatorGl, HandleSetsFollowModeAndSize) {
    add({0, 0, 0}, 1.f);  // radius ~1.4 at distance 150: too small for corners and grips
    EXPECT_EQ(handlesDrawn(true), (std::vector<int>{5, 6}));
    EXPECT_EQ(handlesDrawn(false), (std::vector<int>{0, 5, 6}));

    // Clearing the list first leaves one selected model, so the handles are measured on the larger
    // cube alone.
    editor.scene.models.clear();
    add({0, 0, 0});
    std::vector<int> all = handlesDrawn(true);
    // The nine are the squares listed in IdsReadBackExactly.
    EXPECT_EQ(all.size(), 9u + 3u + 1u);
    editor.manipulator.mode = kManipulatorAlign;  // one model: no icons
    EXPECT_TRUE(handlesDrawn(true).empty());
    EXPECT_EQ(handlesDrawn(false), std::vector<int>{0});
    editor.manipulator.mode = kManipulatorOutline;
    EXPECT_EQ(handlesDrawn(false), std::vector<int>{0});
    editor.manipulator.mode = kManipulatorHidden;
    EXPECT_TRUE(handlesDrawn(false).empty());
    EXPECT_TRUE(handlesDrawn(true).empty());
    editor.manipulator.mode = kManipulatorMirror;
    EXPECT_EQ(handlesDrawn(true).size(), 6u);
}

TEST_F(ManipulatorGl, ShiftShowsFifteenDegreeTicks) {
    add({0, 0, 0});
    // Set by hand, as no picking pass runs before the drawing here.
    editor.manipulator.activeHandle = 14;
    editor.shiftHeld = true;
    clear();
    editor.render(kSize / 2, kSize / 2);
    EXPECT_EQ(editor.manipulator.lastTickLines, 25);  // 24 ticks; the one at 2 pi repeats 0
    editor.shiftHeld = false;
    clear();
    editor.render(kSize / 2, kSize / 2);
    // Without shift the ticks are one degree apart: 0 to 360 inclusive makes 361, just as 360 / 15
    // + 1 makes 25 above.
    EXPECT_EQ(editor.manipulator.lastTickLines, 361);
}

TEST_F(ManipulatorGl, GoldenImagesOfTheModes) {
    add({-25, 0, 0});
    add({25, 0, 0});
    editor.scene.models[0].selected = 0;
    editor.manipulator.updateFromSelection(editor.scene, true);
    editor.camera.distance = -350.f;
    const struct {
        int mode;
        bool both;
        const char* name;
    } cases[] = {{0, false, "manipulator_mode0"}, {1, false, "manipulator_mode1"}, {2, true, "manipulator_mode2"}};
    for (const auto& c : cases) {
        // Model 1 is selected in each case and model 0 just where both is set, so no case depends
        // on the selection left by the one before.
        for (auto& m : editor.scene.models) m.selected = c.both ? 1 : 0;
        editor.scene.models[1].selected = 1;
        editor.manipulator.updateFromSelection(editor.scene, true);
        editor.manipulator.mode = c.mode;
        // The grey background is part of the compared picture, so changing it changes the golden
        // images too.
        clear(0x30, 0x30, 0x30);
        editor.render(kSize / 2, kSize / 2);
        glFinish();
        expectGolden(c.name);
    }
}

}  // namespace

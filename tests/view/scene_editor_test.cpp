/*
 * Tests the editor's state and bookkeeping without rendering: names, document paths, messages,
 * selection, undo, mesh use and the display toggles. The fixture connects an editor to a mesh pool
 * and to a host that records the calls made to it. Tests often set a model's selected flag
 * directly, which by itself informs nobody; a following call such as updateFromSelection,
 * onSelectionChanged or undo brings the manipulator and the host into line.
 */
#include <gtest/gtest.h>

#include "model/primitives.h"
#include "ovu/ui_manager.h"
#include "scripted_message_box.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// The editor refers to host and pool, so both are declared before it and outlive it. The shared
// cube spans 10 mm and stands on y = 0 with its centre at y = 5, which is where the sizes and
// pivots below come from.
struct EditorFixture : ::testing::Test {
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{1, &host};

    EditorFixture() {
        editor.meshPool = &pool;
        host.currentEditor = &editor;
        pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
    }
    // The update after the move keeps the model's world data in step with its transform, which
    // pivots and sizes are computed from.
    SceneModel& addCube(Vec3 at = {}) {
        editor.scene.models.emplace_back(0, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        return m;
    }
};

TEST(SceneEditorNames, FollowTheTabId) {
    // Id 0 has a fixed name; other ids, negative ones included, are written into the name.
    const struct {
        int16_t id;
        const char* name;
    } cases[] = {{0, "Scene"}, {3, "Edit mode 3"}, {-2, "Edit mode -2"}};
    for (const auto& c : cases) {
        SceneEditor e(c.id, nullptr);
        EXPECT_EQ(e.scene.name, c.name);
        EXPECT_EQ(e.tabId, c.id);
    }
}

TEST(SceneEditorSetUp, StartsWithTheDocumentedState) {
    SceneEditor e(0, nullptr);
    EXPECT_EQ(e.createColour, 0xfffca01fu);
    EXPECT_EQ(e.lineColour, 0xff8c7c16u);
    EXPECT_FLOAT_EQ(e.camera.elevation, 0.8f);
    EXPECT_FLOAT_EQ(e.camera.distance, -200.f);
    EXPECT_EQ(e.camera.viewportWidth, 800);
    EXPECT_TRUE(e.solidVisible);
    EXPECT_FALSE(e.wireframeVisible);
    EXPECT_TRUE(e.pickAllowed);
    EXPECT_EQ(e.sculptMeshIndex, -1);
    EXPECT_EQ(e.pasteOffset, Vec3(10, 0, 10));
    ASSERT_NE(e.selectionOverlay, nullptr);
    EXPECT_TRUE(e.selectionOverlay->hidden);
    // Indices use -1 for no model, because 0 is a valid one.
    EXPECT_EQ(e.manipulator.attachedModel, -1);
}

TEST(SceneEditorPaths, SetKvqPathNamesANativeDocument) {
    // A foreign file loses its folder and its last extension and gets .kvq, so
    // archive.version2.obj becomes archive.version2.kvq. A path that already ends in kvq, in upper
    // or lower case, is kept whole; with keepUnsaved false it is marked as origin 1 and the result
    // is false, and with true it is treated like a new document.
    const struct {
        const char* in;
        bool keepUnsaved;
        const char* out;
        int origin;
        bool result;
    } cases[] = {
        {"D:/a/b/part.STL", false, "part.kvq", 0, true},
        {"D:\\a\\b\\part.STL", false, "part.kvq", 0, true},
        {"D:/a/b/doc.KVQ", false, "D:/a/b/doc.KVQ", 1, false},
        {"D:/a/b/doc.KVQ", true, "D:/a/b/doc.KVQ", 0, true},
        {"/home/u/archive.version2.obj", false, "archive.version2.kvq", 0, true},
        {"noextension", false, "noextension.kvq", 0, true},
    };
    for (const auto& c : cases) {
        SceneEditor e(0, nullptr);
        path p(c.in);
        EXPECT_EQ(e.setKvqPath(p, c.keepUnsaved), c.result) << c.in;
        // The expected text goes through path as well, so both sides are compared with the same
        // separators.
        EXPECT_EQ(p.toString('/'), path(c.out).toString('/')) << c.in;
        EXPECT_EQ(p.toString('/').find('\\'), std::string::npos);
        EXPECT_EQ(e.documentPath.toString('/'), p.toString('/'));
        EXPECT_EQ(e.documentOrigin, c.origin) << c.in;
    }
}

TEST(SceneEditorPaths, LastDotPosition) {
    // The names "." and ".." count as having no extension dot, while a leading dot before other
    // text is found at 0.
    const struct {
        const char* s;
        int pos;
    } cases[] = {{"", -1}, {".", -1}, {"..", -1}, {"a.b.c", 3}, {"abc", -1}, {".hidden", 0}};
    for (const auto& c : cases) EXPECT_EQ(lastDotPosition(c.s), c.pos) << c.s;
}

TEST(SceneEditorMessages, ShowErrorShowsTheTranslatedKeyAsAWarning) {
    ovu::UIManager ui;
    // The table is tab separated, and its first row names the language columns, so the code set
    // next has to match "en". The placeholder %1 gets no argument here and disappears from the
    // message.
    ui.translations().loadText("key\ten\nNoMemory\tNot enough memory%1.\n");
    ui.translations().setLanguageCode("en");
    ScriptedMessageBoxes boxes;
    // The answer is scripted before showError runs, so the box needs no user.
    boxes.expectBox(0);
    SceneEditor e(0, nullptr);
    e.showError("NoMemory");
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Not enough memory.");
    EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);
    ASSERT_EQ(shown[0].buttons.size(), 1u);
}

TEST_F(EditorFixture, SelectAllEnablesAlignAtTwoVisibleModels) {
    addCube();
    editor.selectAll(true);
    EXPECT_FALSE(host.alignEnabled);
    addCube({30, 0, 0});
    // Selecting again after the add brings the new model in and makes two, the number from which
    // alignment is possible.
    editor.selectAll(true);
    EXPECT_TRUE(host.alignEnabled);
    EXPECT_EQ(editor.manipulator.selectedCount, 2);
    editor.selectAll(false);
    EXPECT_FALSE(host.alignEnabled);
}

TEST_F(EditorFixture, AlignToolIsLeftWhenTheSelectionDropsToOne) {
    addCube();
    addCube({30, 0, 0});
    editor.selectAll(true);
    editor.manipulator.mode = kManipulatorAlign;
    editor.toolMode = 5;
    editor.scene.models[1].selected = 0;
    editor.manipulator.updateFromSelection(editor.scene, true);
    // Clearing the log leaves just the calls made by onSelectionChanged for the exact comparison
    // below.
    host.calls.clear();
    editor.onSelectionChanged();
    EXPECT_EQ(editor.manipulator.mode, kManipulatorTransform);
    EXPECT_EQ(editor.toolMode, kToolSelect);
    // The count is 0 although model 0 still has its flag: leaving the align tool also empties the
    // manipulator. That is why the button is disabled a second time, after the reset to the select
    // tool.
    EXPECT_EQ(editor.manipulator.selectedCount, 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"setAlignButtonEnabled 0", "resetToSelectTool", "hideToolInfo",
                                                    "setAlignButtonEnabled 0"}));
}

TEST_F(EditorFixture, UndoAndRedoRefreshTheManipulatorWithNothingToUndo) {
    addCube({20, 0, 0});
    editor.scene.models[0].selected = 1;
    // A wrong transform is planted so that the refresh can be seen. Even with an empty history,
    // undo must notify the host and take the transform from the selected model again.
    editor.manipulator.transform.setTranslation({7, 7, 7});
    editor.undo();
    EXPECT_EQ(host.sceneChangedCount, 1);
    EXPECT_EQ(editor.manipulator.attachedModel, 0);
    EXPECT_TRUE(editor.manipulator.attached);
    EXPECT_EQ(editor.manipulator.transform, editor.scene.models[0].localTransform);
    editor.scene.models[0].selected = 0;
    editor.redo();
    EXPECT_EQ(host.sceneChangedCount, 2);
    EXPECT_EQ(editor.manipulator.attachedModel, -1);
    // With nothing selected the transform falls back to identity and does not keep the last
    // model's values.
    EXPECT_TRUE(editor.manipulator.transform == Matrix34Identity);
}

TEST_F(EditorFixture, MarkMeshUsageCountsDeletedHiddenAndNestedModels) {
    // With the fixture's cube the pool now holds four meshes, 0 to 3.
    pool.addMesh(createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffu, false));
    pool.addMesh(createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffu, false));
    pool.addMesh(createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffu, false));
    addCube().deleted = 1;
    SceneModel hidden(1, pool);
    hidden.visible = 0;
    SceneModel inner(3, pool);
    SceneModel group(std::vector<SceneModel>{SceneModel(std::vector<SceneModel>{inner})});
    editor.scene.models.push_back(hidden);
    editor.scene.models.push_back(group);
    SceneModel text;
    text.modelType = kTextModel;
    editor.scene.models.push_back(text);
    std::vector<uint8_t> flags(pool.meshes.size(), 0);
    editor.markMeshUsage(flags, 2);
    // Mesh 0 is used by the deleted cube, 1 by the hidden model and 3 by a model two groups deep.
    // Mesh 2 has no user and keeps its 0, and the text model adds no mark. The 2s are the value
    // passed in, not a count.
    EXPECT_EQ(flags, (std::vector<uint8_t>{2, 2, 0, 2}));
}

TEST_F(EditorFixture, ManipulatorPivotFollowsSelectionAndTarget) {
    SceneModel& m = addCube({20, 0, 0});
    m.selected = 1;
    editor.manipulator.updateFromSelection(editor.scene, true);
    EXPECT_NEAR(editor.manipulator.pivot.x, 20.f, 1e-4);
    EXPECT_NEAR(editor.manipulator.pivot.y, 0.f, 1e-4);
    // Taking the selection puts the pivot at the model's origin, on the bed. Setting the model as
    // target moves it to the centre of its box, so y goes from 0 to 5.
    editor.manipulator.setTarget(editor.scene.models[0]);
    EXPECT_NEAR(editor.manipulator.pivot.y, 5.f, 1e-4);
    EXPECT_EQ(editor.manipulator.selectedCount, 1);
    addCube({-20, 0, 0}).selected = 1;
    // Two models share one box from x = -25 to 25, so the pivot lies at (0, 5) and the manipulator
    // is attached to neither.
    editor.manipulator.updateFromSelection(editor.scene, true);
    EXPECT_FALSE(editor.manipulator.attached);
    EXPECT_NEAR(editor.manipulator.pivot.x, 0.f, 1e-4);
    EXPECT_NEAR(editor.manipulator.pivot.y, 5.f, 1e-4);
}

TEST_F(EditorFixture, SizeOfATurnedModelIsItsOwnExtentTimesScale) {
    SceneModel& m = addCube();
    m.scaleLocal({2, 1, 1});
    m.transformAboutPoint(axisRotation(1, 0.7f), {0, 0, 0});
    m.update(&pool, Matrix34Identity);
    m.selected = 1;
    editor.manipulator.updateFromSelection(editor.scene, true);
    // A box aligned to the world axes would grow with the 0.7 rad turn. The size is measured along
    // the model's own axes, so it stays 10 * 2 = 20 by 10 by 10.
    const Vec3 s = editor.manipulator.getSize(editor.scene);
    EXPECT_NEAR(s.x, 20.f, 1e-3);
    EXPECT_NEAR(s.y, 10.f, 1e-3);
    EXPECT_NEAR(s.z, 10.f, 1e-3);
}

TEST(SceneEditorModes, SolidAndWireframeToggles) {
    // At least one of the two modes stays on at each step. Switching wireframe on hides the solid,
    // a solid toggle then shows both, and switching wireframe off leaves the solid visible.
    SceneEditor e(0, nullptr);
    e.toggleSolid();  // solid cannot go while wireframe is off
    EXPECT_TRUE(e.solidVisible);
    e.toggleWireframe();
    EXPECT_TRUE(e.wireframeVisible);
    EXPECT_FALSE(e.solidVisible);
    e.toggleSolid();
    EXPECT_TRUE(e.solidVisible);
    EXPECT_TRUE(e.wireframeVisible);
    e.toggleWireframe();
    EXPECT_FALSE(e.wireframeVisible);
    EXPECT_TRUE(e.solidVisible);
}

}  // namespace

/*
 * Checks how an editor groups freshly converted meshes and whether overlapping ones are stacked.
 * It runs on the GL fixture because the models' footprints are made by a renderer hook, installed
 * after the GL setup and cleared before the teardown.
 */
#include "model/primitives.h"
#include "view/editor_host.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "view_gl_fixture.h"

namespace {

class AddGl : public ViewGl {
protected:
    void SetUp() override {
        ViewGl::SetUp();
        installFootprintRenderer();
    }
    void TearDown() override {
        // The hook is shared by all models, so it must not outlive this fixture.
        SceneModel::footprintRenderer() = nullptr;
        ViewGl::TearDown();
    }
};

TEST_F(AddGl, ConvertedMeshesStackOnlyWhenAsked) {
    const struct {
        bool stack;
        float secondBottom;
    } cases[] = {{false, 0.f}, {true, 10.f}};
    for (const auto& c : cases) {
        // A fresh pool for each case, declared before the editor that keeps a pointer to it, so it
        // is destroyed after the editor.
        MeshPool pool;
        DemoEditorHost host;
        SceneEditor editor(1, &host);
        editor.meshPool = &pool;
        // Two 10 mm cubes overlapping by half, and one beside them.
        pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
        pool.addMesh(createCuboidMesh({5, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
        pool.addMesh(createCuboidMesh({40, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
        // The three meshes become one group and one history entry. In x the cubes span -5 to 5, 0
        // to 10 and 35 to 45, so stacking lifts only the second, onto the first one's top at 10.
        editor.addConvertedMeshes(pool, 0, c.stack, false, true);
        ASSERT_EQ(editor.scene.models.size(), 1u);
        const SceneModel& g = editor.scene.models[0];
        ASSERT_EQ(g.children.size(), 3u);
        for (const SceneModel& child : g.children) EXPECT_GT(child.footprintWidth, 0u) << c.stack;
        EXPECT_GT(g.footprintWidth, 0u);
        EXPECT_NEAR(g.children[0].worldBox.min.y, 0.f, 1e-4f) << c.stack;
        EXPECT_NEAR(g.children[1].worldBox.min.y, c.secondBottom, 1e-4f) << c.stack;
        EXPECT_NEAR(g.children[2].worldBox.min.y, 0.f, 1e-4f) << c.stack;
        EXPECT_EQ(editor.history.index, 1);
    }
}

}  // namespace

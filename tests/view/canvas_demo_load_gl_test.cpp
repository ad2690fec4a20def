#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <string>

#include "gl_display.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// Two boxes side by side written by the editor as STL, OBJ and .kvq; canvas-demo loads each one
// with a tool chosen and shows the same 30 x 10 x 10 mm of models.
TEST(CanvasDemoLoad, ReadsStlObjAndNativeDocumentsWithATool) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor(1, &host);
    editor.meshPool = &pool;
    pool.addMesh(createCuboidMesh({5, 5, 5}, {5, 5, 5}, 1, 0xffffffffu, false));
    pool.addMesh(createCuboidMesh({25, 2.5f, 5}, {5, 2.5f, 5}, 1, 0xff00ff00u, false));
    for (int i = 0; i < 2; ++i) {
        editor.scene.models.emplace_back(i, pool);
        editor.scene.models.back().update(&pool, Matrix34Identity);
    }
    ASSERT_TRUE(editor.exportStl(dir.file("two.stl"), false));
    ASSERT_TRUE(editor.exportObj(dir.file("two.obj"), false));
    ASSERT_TRUE(editor.saveKvqDocumentNamed(dir.path(), "two", false, ""));

    const struct {
        const char* file;
        const char* tool;
        const char* state;  // imports become one model; the document keeps its two
    } cases[] = {
        {"two.stl", "align", "state models 1 undo 1 tool 1 size 30.00 10.00 10.00"},
        {"two.obj", "knife", "state models 1 undo 1 tool 5 size 30.00 10.00 10.00"},
        {"two.kvq", "sculpt", "state models 2 undo 0 tool 4 size 30.00 10.00 10.00"},
    };
    for (const auto& c : cases) {
        const ProcessResult run =
            runProcess({KVQ_CANVAS_DEMO, "--load", dir.file(c.file), "--tool", c.tool, "--frames", "2"}, 60000);
        ASSERT_EQ(run.exitStatus, 0) << c.file << "\n" << run.err;
        EXPECT_NE(run.out.find("loaded " + dir.file(c.file) + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("tool ") + c.tool + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string(c.state) + "\n"), std::string::npos) << c.file << "\n" << run.out;
    }
    // A file that cannot be read: the editor's message is logged (no modal box) and the demo ends.
    const ProcessResult absent = runProcess({KVQ_CANVAS_DEMO, "--load", dir.file("absent.stl"), "--frames", "1"}, 60000);
    EXPECT_EQ(absent.exitStatus, 1);
    EXPECT_NE(absent.out.find("message The STL file " + dir.file("absent.stl") + " cannot be read"), std::string::npos)
        << absent.out;
    EXPECT_EQ(runProcess({KVQ_CANVAS_DEMO, "--tool", "dice"}).exitStatus, 2);
}

}  // namespace

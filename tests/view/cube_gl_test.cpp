/*
 * Checks the orientation cube with real GL drawing: which id is read back at a pixel, and how the
 * cube looks against a stored image. The fixture ties a canvas, its editor and the cube together
 * through one host, all using the same square viewport. Each test first aims the camera with
 * view(), then clears the framebuffer and draws.
 */
#include "kvq_build_paths.h"
#include "ovu/ui_manager.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/orientation_cube.h"
#include "view/scene_editor.h"
#include "view_gl_fixture.h"

namespace {

struct CubeGl : ViewGl {
    std::unique_ptr<ovu::UIManager> ui;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas;
    std::shared_ptr<OrientationCube> cube;

    void SetUp() override {
        ViewGl::SetUp();
        // Without a usable GL setup the members stay null, which the resets in TearDown accept.
        if (!ready_) return;
        ui = std::make_unique<ovu::UIManager>();
        ui->setResourceFolder(std::string(KVQ_SOURCE_DIR) + "/resources");
        canvas = std::make_shared<PLXRcanvas>();
        cube = std::make_shared<OrientationCube>();
        host.canvas = canvas.get();
        host.cube = cube.get();
        canvas->width = canvas->height = kSize;
        canvas->windowHeight = kSize;
        canvas->attach(&host);
        cube->setOwner(&host);
        cube->width = cube->height = kSize;
        cube->windowHeight = kSize;
    }
    void TearDown() override {
        // The widgets go before the base fixture is torn down, so anything they hold in GL can
        // still be released.
        cube.reset();
        canvas.reset();
        ui.reset();
        ViewGl::TearDown();
    }
    SceneEditor& editor() { return *canvas->current; }
    // Angles are in radians. The camera must be set before applyCamera uses it, and the drag plane
    // is chosen for the same angles.
    void view(float elevation, float azimuth) {
        editor().camera.elevation = elevation;
        editor().camera.azimuth = azimuth;
        editor().setViewport(0, 0, kSize, kSize);
        editor().applyCamera();
        editor().chooseDragPlane(elevation, azimuth);
    }
};

TEST_F(CubeGl, FacesAndArrowsReadBackTheirIds) {
    // Quarter turns of azimuth at elevation 0 give the four sides, 7 to 10; elevation pi/2 looks
    // straight down on the top, 11.
    const struct {
        float e, a;
        int id;
    } faces[] = {{0.f, 0.f, 7}, {0.f, 1.5707964f, 8}, {0.f, 3.1415927f, 9}, {0.f, 4.712389f, 10},
                 {1.5707964f, 0.f, 11}};
    for (const auto& f : faces) {
        view(f.e, f.a);
        clear();
        EXPECT_EQ(editor().renderPickingPass(kSize / 2, kSize / 2, cube.get()), f.id) << f.id;
    }
    // On Top the arrow below the cube leads to Front (7); 1.1 units below the centre at depth 20.
    view(1.5707964f, 0.f);
    ASSERT_EQ(editor().viewSide, 5);
    clear();
    // 1.12 * 800 / 20 = 44.8, cut to 44 pixels. Picking y grows upwards, so subtracting goes below
    // the centre.
    EXPECT_EQ(editor().renderPickingPass(kSize / 2, kSize / 2 - static_cast<int>(1.12f * 800.f / 20.f), cube.get()), 7);
    clear();
    EXPECT_EQ(editor().renderPickingPass(kSize / 2, kSize / 2 + static_cast<int>(1.12f * 800.f / 20.f), cube.get()), 9);
    // Not looking straight at a face (view side 0): no arrows are drawn or picked.
    editor().viewSide = 0;
    clear();
    EXPECT_EQ(editor().renderPickingPass(kSize / 2, kSize / 2 - static_cast<int>(1.12f * 800.f / 20.f), cube.get()), 0);
}

TEST_F(CubeGl, CubeAtTiltedFrontMatchesItsGolden) {
    view(0.7853982f, 0.f);
    editor().camera.currentPreset = kPresetTiltedFront;
    clear(0xe8, 0xec, 0xf0);
    cube->drawContent();
    glFinish();
    // The packed value is the clear colour with red in the lowest byte. Counting differing pixels
    // catches an empty drawing before the image comparison.
    EXPECT_GT(countNot(0xfff0ece8u), 1000);
    expectGolden("cube_preset11");
}

}  // namespace

/*
 * Sends press, move and release events to the orientation cube and checks what becomes of the
 * editor's camera. No picking pass runs: the tests write the id under the pointer into hoverPickId
 * themselves, a press stores the face it stands for, and the release either starts that preset or,
 * after a drag, leaves the orbited view. Canvas and cube share one host, through which the cube
 * reaches the current editor.
 */
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/orientation_cube.h"
#include "view/scene_editor.h"

namespace {

// The host is declared before the canvas and the cube that are given its address, so it is
// destroyed after them.
struct CubeFixture : ::testing::Test {
    FakeClock clock;
    ovu::UIManager ui;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas = std::make_shared<PLXRcanvas>();
    std::shared_ptr<OrientationCube> cube = std::make_shared<OrientationCube>();

    CubeFixture() {
        host.canvas = canvas.get();
        canvas->attach(&host);
        cube->setOwner(&host);
    }
    SceneEditor& editor() { return *canvas->current; }
    void send(int32_t code, int buttons, int x, int y) {
        ovu::TouchEvent t(code);
        t.buttons = buttons;
        t.x = x;
        t.y = y;
        // Releases and double clicks go to onClick, the other codes to onPointer, so a whole
        // gesture passes through both methods.
        if (code == ovu::code::Release || code == ovu::code::DoubleClick) cube->onClick(t);
        else cube->onPointer(t);
    }
};

TEST_F(CubeFixture, ClickOnAFaceStartsItsPreset) {
    editor().hoverPickId = 7;
    // Drops the calls made during set-up, so that back() comes from this click.
    host.calls.clear();
    send(ovu::code::Press, 1, 10, 10);
    send(ovu::code::Release, 1, 10, 10);
    EXPECT_EQ(editor().camera.currentPreset, kPresetFront);
    EXPECT_TRUE(editor().camera.animation.animating);
    EXPECT_EQ(editor().camera.animation.endTick - editor().camera.animation.startTick, 300u);
    EXPECT_EQ(host.calls.back(), "syncViewControls");
    EXPECT_EQ(cube->pendingPreset, 0);
}

TEST_F(CubeFixture, ArrowsLeadToNeighbouringFaces) {
    uint8_t ids[4];
    ASSERT_TRUE(OrientationCube::arrowIds(5, ids));  // Top
    EXPECT_EQ(ids[0], 7);                             // below: Front
    EXPECT_EQ(ids[2], 9);                             // above: Back
    ASSERT_TRUE(OrientationCube::arrowIds(1, ids));
    // The same order as above, with the face below first and the one above third: 11 is the id
    // that leads to kPresetTop in the test of the unmoved last move.
    EXPECT_EQ((std::vector<int>{ids[0], ids[1], ids[2], ids[3]}), (std::vector<int>{12, 8, 11, 10}));
    EXPECT_FALSE(OrientationCube::arrowIds(0, ids));  // a corner view has no arrows
}

TEST_F(CubeFixture, DragOrbitsFiftyPixelsPerRadian) {
    editor().hoverPickId = 7;
    const float a = editor().camera.azimuth, e = editor().camera.elevation;
    send(ovu::code::Press, 1, 100, 100);
    // 50 pixels to the right take one radian off the azimuth. The next move keeps x at 150, so it
    // changes the elevation alone.
    send(ovu::code::Move, 1, 150, 100);
    EXPECT_FLOAT_EQ(editor().camera.azimuth, a - 1.f);
    send(ovu::code::Move, 1, 150, 150);
    EXPECT_FLOAT_EQ(editor().camera.elevation, e + 1.f);
    send(ovu::code::Release, 1, 150, 150);
    // The press was on face 7, but the drag cancels it, so the release starts no preset.
    EXPECT_EQ(editor().camera.currentPreset, 0);
    EXPECT_FALSE(editor().camera.animation.animating);
}

TEST_F(CubeFixture, AnUnmovedLastMoveStillAppliesThePressedFace) {
    editor().hoverPickId = 11;
    send(ovu::code::Press, 1, 100, 100);
    send(ovu::code::Move, 1, 120, 100);
    // The same point again, a move of zero. The last move decides whether the release counts as a
    // click, so the face is applied although the view has already been dragged 20 pixels.
    send(ovu::code::Move, 1, 120, 100);
    send(ovu::code::Release, 1, 120, 100);
    EXPECT_EQ(editor().camera.currentPreset, kPresetTop);
}

TEST_F(CubeFixture, RightPressAndMissingOwnerDoNothing) {
    editor().hoverPickId = 8;
    // A press with buttons = 4 neither starts a drag nor stores the hovered face.
    send(ovu::code::Press, 4, 100, 100);
    EXPECT_FALSE(cube->dragging);
    EXPECT_EQ(cube->pendingPreset, 0);
    // No owner is set, so each of the four calls has to return before it needs an editor.
    OrientationCube lonely;
    ovu::TouchEvent t(ovu::code::Press);
    t.buttons = 1;
    lonely.onPointer(t);
    lonely.onClick(t);
    lonely.drawContent();
    lonely.drawForPicking();
    EXPECT_FALSE(lonely.dragging);
}

}  // namespace

/*
 * Checks the camera's arithmetic without drawing anything: zoom limits, fitting, orthographic
 * extents, timed view changes, angles and the view matrix. Distances are negative, and values
 * nearer zero are closer. An animation is started by one call and then moves when the test
 * advances the fake clock and steps it, in that order; 300 ms completes it. The matrix is read
 * after applyCamera has built it from the current state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fake_clock.h"
#include "view/scene_editor.h"

namespace {

SceneCamera setUpCamera() {
    SceneCamera c;
    c.setUp();
    return c;
}

TEST(SceneCameraZoom, RelativeStepsClampAndAbsoluteFactorsSetThePercentage) {
    // Relative steps are added and then clamped to -800 and -20, so -790 - 20 = -810 becomes -800.
    // An absolute factor divides -200: 2.0 gives -100 and shows 200 percent, 0.5 gives -400 and
    // 50. A factor of zero or less changes neither value.
    const struct {
        float start, step;
        bool relative;
        float distance;
        int shown;
    } cases[] = {
        {-790, -20, true, -800, 0}, {-25, 10, true, -20, 0},  {-200, 2.0f, false, -100, 200},
        {-200, 0.5f, false, -400, 50}, {-150, 0.f, false, -150, 0}, {-150, -1.f, false, -150, 0},
    };
    for (const auto& c : cases) {
        SceneCamera cam = setUpCamera();
        cam.distance = c.start;
        cam.zoom(c.step, c.relative, false);
        EXPECT_FLOAT_EQ(cam.distance, c.distance) << c.start << " " << c.step;
        EXPECT_EQ(cam.zoomPercent, c.shown) << c.step;
    }
}

TEST(SceneCameraFit, EmptySceneFitsAsIfFiftyHighAndSurvivesResizes) {
    FakeClock clock;
    SceneEditor e(0, nullptr);
    e.fitSceneToWindow();
    clock.advance(301);
    e.stepCameraAnimation();
    EXPECT_NEAR(e.camera.distance, -221.7f, 0.05f);
    // The fitted value is stored before division by the viewport height: about -133022 / 600 =
    // -221.7. At height 900 the same value gives -147.8, so a resize can refit without looking at
    // the scene again.
    EXPECT_FLOAT_EQ(e.camera.fittedDistance, -640.f * std::sqrt(14400.f + 28800.f));
    e.setViewport(0, 0, 1200, 900);
    EXPECT_NEAR(e.camera.distance, e.camera.fittedDistance / 900.f, 1e-3);
    // A zoom by hand ends the fit, so the resize after it must leave the distance alone.
    e.zoom(10, true, false);
    const float kept = e.camera.distance;
    e.setViewport(0, 0, 400, 300);
    EXPECT_FLOAT_EQ(e.camera.distance, kept);
}

// Half extents are distance * half viewport / 800: at 10 that is 10 * 400 / 800 = 5 by 3.75. At 2
// the half height would be 0.75, so it is raised to 2 and the width follows the 800:600 aspect,
// about 2.67.
TEST(SceneCameraProjection, OrthographicFloorKeepsTwoMillimetres) {
    const struct {
        float distance;
        float halfWidth, halfHeight;
    } cases[] = {{-2, 800.f * 2 / 600, 2.f}, {-10, 5.f, 3.75f}};
    for (const auto& c : cases) {
        SceneCamera cam = setUpCamera();
        cam.distance = c.distance;
        const OrthoExtents e = cam.orthoExtents();
        EXPECT_NEAR(e.halfWidth, c.halfWidth, 1e-4) << c.distance;
        EXPECT_NEAR(e.halfHeight, c.halfHeight, 1e-4) << c.distance;
    }
}

TEST(SceneCameraAnimation, PresetsTurnOneWayAndEndWrapped) {
    // The azimuth increases even where turning back would be shorter: from 0.2 to the left view it
    // moves 4.51 forward, not 1.77 back. From 6.0 to the front it runs on to 2 pi and is then
    // wrapped to 0.
    const struct {
        float startAzimuth;
        uint16_t preset;
        float turned;  // signed azimuth change at the end of the animation
        float endAzimuth;
    } cases[] = {
        {6.0f, kPresetFront, 0.2831855f, 0.f},
        {0.2f, kPresetLeft, 4.512389f, 4.712389f},
        {0.f, kPresetBottom, 0.f, 3.1415927f},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        SceneCamera cam = setUpCamera();
        cam.azimuth = c.startAzimuth;
        cam.setViewPreset(c.preset, false);
        // The bottom row's turned value is not used; that case is checked by its midpoint and its
        // end.
        if (c.preset != kPresetBottom) {
            EXPECT_NEAR(cam.animation.endAzimuth - c.startAzimuth, c.turned, 1e-4) << c.preset;
        }
        clock.advance(150);
        EXPECT_TRUE(cam.stepAnimation());
        EXPECT_NEAR(cam.azimuth, c.startAzimuth + (cam.animation.endAzimuth - c.startAzimuth) * 0.5f, 1e-4);
        // 150 + 151 = 301 ms lies past the end, so this step sets the final angles and returns
        // false.
        clock.advance(151);
        EXPECT_FALSE(cam.stepAnimation());
        EXPECT_NEAR(cam.azimuth, c.endAzimuth, 1e-4) << c.preset;
        EXPECT_EQ(cam.currentPreset, c.preset);
    }
}

TEST(SceneCameraAnimation, ProjectionSwitchesOnlyAtTheEnd) {
    FakeClock clock;
    SceneCamera cam = setUpCamera();
    cam.setViewPreset(kPresetTop, true);
    // One millisecond before the end the view must still be in perspective, although orthographic
    // was requested.
    clock.advance(299);
    cam.stepAnimation();
    EXPECT_FALSE(cam.orthographic);
    clock.advance(2);
    cam.stepAnimation();
    EXPECT_TRUE(cam.orthographic);
    EXPECT_NEAR(cam.elevation, 1.5707964f, 1e-6);
}

TEST(SceneCameraAngles, ViewSideAndQuadrantTurns) {
    // Elevation above an eighth turn, about 0.785, counts as side 4 whatever the azimuth. Below
    // it, quarter turns centred on the axes give 0 to 3, and 6.1 wraps round to 0.
    EXPECT_EQ(SceneCamera::viewSideFromAngles(0.8f, 0.f), 4);
    EXPECT_EQ(SceneCamera::viewSideFromAngles(0.5f, 1.0f), 1);
    EXPECT_EQ(SceneCamera::viewSideFromAngles(0.f, 3.2f), 2);
    EXPECT_EQ(SceneCamera::viewSideFromAngles(0.f, 6.1f), 0);
    SceneCamera cam = setUpCamera();
    cam.azimuth = 1.6f;  // a quarter turn: +x becomes -z
    Vec3 v = cam.rotateByViewQuadrant({1, 0, 0});
    EXPECT_NEAR(v.x, 0.f, 1e-5);
    EXPECT_NEAR(v.z, -1.f, 1e-5);
    cam.azimuth = 0.7f;  // below the eighth turn: unchanged
    v = cam.rotateByViewQuadrant({1, 0, 0});
    EXPECT_NEAR(v.x, 1.f, 1e-5);
}

TEST(SceneCameraMatrix, ViewPutsThePointOfInterestOnTheAxisAtTheDistance) {
    SceneCamera cam = setUpCamera();
    // The offset is the negated point of interest, so the point to test is (10, 5, -3).
    cam.sceneOffset = {-10, -5, 3};
    cam.azimuth = 0.4f;
    cam.applyCamera();
    const Vec3 p = cam.viewMatrix.transformPoint({10, 5, -3});
    EXPECT_NEAR(p.x, 0.f, 1e-4);
    EXPECT_NEAR(p.y, 0.f, 1e-4);
    EXPECT_NEAR(p.z, -200.f, 1e-3);
    // At elevation 0.8 the scene's up axis tilts towards the viewer.
    const Vec3 up = cam.viewMatrix.transformDirection({0, 1, 0});
    EXPECT_GT(up.z, 0.f);
    // Panning right moves the point of interest left on screen by distance/800 mm per pixel.
    cam.pan(80, 0);
    // The matrix is built again before the second reading. At distance 200 the 80 px pan amounts
    // to 80 * 200 / 800 = 20 mm.
    cam.applyCamera();
    const Vec3 q = cam.viewMatrix.transformPoint({10, 5, -3});
    EXPECT_NEAR(q.x, 20.f, 1e-3);
}

TEST(SceneCameraMatrix, DegenerateZoomAndViewportStayFinite) {
    SceneEditor e(0, nullptr);
    // Each call brings in a zero that a division could meet: a zero factor, a 0 by 0 viewport, and
    // a target box holding a single point. One infinite or NaN result would spread through the
    // whole matrix.
    e.zoom(0.f, false, true);
    e.setViewport(0, 0, 0, 0);
    e.fitSceneToWindow();
    e.scene.models.emplace_back();
    e.scene.models.back().selected = 1;
    e.manipulator.targetBox.addPoint({1, 1, 1});
    e.zoomToSelection();
    e.applyCamera();
    for (float v : e.camera.viewMatrix.m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(e.camera.distance));
    EXPECT_FLOAT_EQ(e.camera.distance, -200.f);
}

}  // namespace

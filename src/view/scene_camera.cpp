/*
 * Keeps the camera as two angles in radians, a negative distance and a scene offset, and derives
 * the view matrix and projection from them. Input methods either change these values directly or
 * go through animateTo, which records a start and an end that stepAnimation blends by the clock.
 * Neither way touches viewMatrix: applyCamera has to run afterwards, and pan reads the matrix it
 * left. zoomPercent also holds a mode: above 0 a chosen percentage, 0 none, and -1 a fit that
 * setViewport renews when the size changes.
 */
#include "view/scene_camera.h"

#include <algorithm>
#include <cmath>

#include "model/geometry.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;

struct PresetAngles {
    const char* name;
    float elevation, azimuth;
};

// Preset n is entry n - 1. Negative angles are allowed, as stepAnimation wraps them when the move
// ends.
constexpr PresetAngles kPresets[] = {
    {"Front", 0.f, 0.f},
    {"Right", 0.f, kHalfPi},
    {"Back", 0.f, kPi},
    {"Left", 0.f, 4.712389f},
    {"Top", kHalfPi, 0.f},
    {"Bottom", 4.712389f, -kPi},
    {"LeftCorner", kQuarterPi, -kQuarterPi},
    {"RightCorner", kQuarterPi, kQuarterPi},
    {"BackLeftCorner", kQuarterPi, -2.3561945f},
    {"BackRightCorner", kQuarterPi, 2.3561945f},
    {"TiltedFront", kQuarterPi, 0.f},
};

// Brings an angle into 0 to 2 pi by a single turn, for example -0.5 to about 5.78. Input more than
// one turn outside stays outside.
float wrapOnce(float a) {
    if (a < 0.f) return a + SceneCamera::kTwoPi;
    if (a >= SceneCamera::kTwoPi) return a - SceneCamera::kTwoPi;
    return a;
}

float wrapAbove(float a) { return a > SceneCamera::kTwoPi ? a - SceneCamera::kTwoPi : a; }

// Writes only the four entries that turn, so the others must already be those of an identity
// matrix.
void rotationMatrices(float e, float a, Matrix34& rx, Matrix34& ry) {
    // Rows are the images of the axes; the columns given by the rotation are the transposes.
    const float ce = std::cos(e), se = std::sin(e);
    rx.m[4] = ce;
    rx.m[5] = se;
    rx.m[7] = -se;
    rx.m[8] = ce;
    const float ca = std::cos(-a), sa = std::sin(-a);
    ry.m[0] = ca;
    ry.m[2] = -sa;
    ry.m[6] = sa;
    ry.m[8] = ca;
}

}  // namespace

const char* viewPresetName(uint16_t preset) {
    if (preset >= 1 && preset <= 11) return kPresets[preset - 1].name;
    return "Front";
}

// Sets the values only; viewMatrix is the identity until applyCamera runs.
void SceneCamera::setUp() {
    elevation = 0.8f;
    azimuth = 0.f;
    distance = -200.f;
    sceneOffset = {};
    animation = {};
    viewportX = viewportY = 0;
    viewportWidth = 800;
    viewportHeight = 600;
    orthographic = false;
    translation.setIdentity();
    viewMatrix.setIdentity();
    currentPreset = 0;
    zoomPercent = 0;
}

// The view for given angles, offset and distance, leaving the camera itself unchanged. The offset
// is applied first, then the rotations; the distance is added last, along the view's own z axis.
Matrix34 SceneCamera::buildView(float e, float a, const Vec3& offset, float dist) {
    Matrix34 rx, ry, t;
    rotationMatrices(e, a, rx, ry);
    t.setTranslation(offset);
    Matrix34 v = t.multiply(ry).multiply(rx);
    v.m[11] += dist;
    return v;
}

void SceneCamera::applyCamera() {
    rotationMatrices(elevation, azimuth, rotationX, rotationY);
    translation.setTranslation(sceneOffset);
    viewMatrix = translation.multiply(rotationY).multiply(rotationX);
    viewMatrix.m[11] += distance;
}

OrthoExtents SceneCamera::orthoExtents() const {
    // Half the world size of a pixel: at distance -200 it is 0.125, so a viewport 800 wide shows
    // 100 units to each side.
    float c = distance / -1600.f;
    const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
    // Neither half extent may fall below 2, and both share one scale to keep the proportions. With
    // 800 x 600 at distance -2, c goes from 0.00125 to 0.0025 for the width, then to 0.00333 for
    // the height, giving about 2.67 by 2.
    if (w > 0.f && w * c < 2.f) c = 2.f / w;
    if (h > 0.f && h * c < 2.f) c = 2.f / h;
    return {w * c, h * c};
}

void SceneCamera::applyProjection() const {
    if (!hasArea()) return;
    if (!orthographic) {
        gfxSetFarNear(2500.f, 10.f);
        gfxSetPerspective(kFocal);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        return;
    }
    const OrthoExtents e = orthoExtents();
    gfxSetOrtho(-e.halfWidth, e.halfWidth, -e.halfHeight, e.halfHeight, 10.f, 2500.f);
}

void SceneCamera::setViewport(int x, int y, int width, int height) {
    // A fitted view follows the window. This must come before the new size is stored, or no change
    // would be seen; an empty size is skipped because it would divide by zero.
    if (zoomPercent == -1 && (width != viewportWidth || height != viewportHeight) && width > 0 && height > 0)
        distance = fittedDistance / static_cast<float>(std::min(width, height));
    viewportX = x;
    viewportY = y;
    viewportWidth = width;
    viewportHeight = height;
}

void SceneCamera::orbit(float dAzimuth, float dElevation) {
    azimuth = wrapOnce(azimuth - dAzimuth);
    elevation = wrapOnce(elevation - dElevation);
}

void SceneCamera::pan(float dx, float dy) {
    // World units per pixel, twice the factor in orthoExtents, so in the orthographic view the
    // scene follows the pointer: at distance -200 a pixel is 0.25 units.
    const float k = distance / -800.f;
    const Matrix34& v = viewMatrix;
    // Column j of the view rotation: (m[j], m[3+j], m[6+j]).
    sceneOffset.x += k * (dx * v.m[0] + dy * v.m[1]);
    sceneOffset.y += k * (dx * v.m[3] + dy * v.m[4]);
    sceneOffset.z += k * (dx * v.m[6] + dy * v.m[7]);
}

void SceneCamera::zoom(float step, bool relative, bool animated) {
    float target;
    if (relative) {
        // Distances are negative, so -20 is the nearest and -800 the farthest. Only relative steps
        // are clamped.
        target = std::min(-20.f, std::max(-800.f, distance + step));
        zoomPercent = 0;
    } else {
        // A factor of zero or less has no distance; keep the current one.
        if (!(step > 0.f) || !std::isfinite(step)) return;
        // Factor 1 stands for distance -200; a factor of 2 gives 200 percent and distance -100.
        zoomPercent = static_cast<int32_t>(step * 100.f);
        target = -200.f / step;
    }
    if (!animated) {
        distance = target;
        return;
    }
    animateTo(elevation, azimuth, target, sceneOffset, orthographic, 100);
}

void SceneCamera::fitToHeight(float top) {
    zoomPercent = -1;
    const float h = std::max(50.f, top);
    const float a = 2.4f * h;
    // This is distance times viewport side, kept so that setViewport can divide by a new side. A
    // top of 50 or less gives about -133000, which is -222 for a side of 600. It is stored before
    // the area check so that a later resize can still apply the fit.
    fittedDistance = -800.f * 0.8f * std::sqrt(a * a + 28800.f);
    if (!hasArea()) return;
    const float side = static_cast<float>(std::min(viewportWidth, viewportHeight));
    animateTo(elevation, azimuth, fittedDistance / side, Vec3{}, orthographic, 300);
}

void SceneCamera::resetView() {
    animateTo(elevation, azimuth, -200.f, Vec3{}, orthographic, 300);
    zoomPercent = 0;
}

// A number outside 1 to 11 keeps the angles but still animates to the wanted projection, and is
// recorded as the current preset.
void SceneCamera::setViewPreset(uint16_t preset, bool ortho) {
    float e = elevation, a = azimuth;
    if (preset >= 1 && preset <= 11) {
        e = kPresets[preset - 1].elevation;
        a = kPresets[preset - 1].azimuth;
    }
    animateTo(e, a, distance, sceneOffset, ortho, 300);
    currentPreset = preset;
}

void SceneCamera::animateTo(float endElevation, float endAzimuth, float endDistance, const Vec3& endOffset,
                            bool endOrtho, uint32_t durationMs) {
    CameraAnimation& an = animation;
    // Starts from the present values, so a call during a running animation carries on from where
    // the camera is.
    an.startElevation = elevation;
    an.startAzimuth = azimuth;
    an.startDistance = distance;
    an.startOffset = sceneOffset;
    // Only an end more than half a turn below the start is lifted by a full turn.
    if (an.startElevation - endElevation > (endElevation + kTwoPi) - an.startElevation) endElevation += kTwoPi;
    // From azimuth 4.71 to 0 the drop of 4.71 exceeds the 1.57 left to a full turn, so the end
    // becomes 6.28 and the camera makes a quarter turn forward. stepAnimation wraps it back to 0.
    if (an.startAzimuth - endAzimuth > (endAzimuth + kTwoPi) - an.startAzimuth) endAzimuth += kTwoPi;
    an.endElevation = endElevation;
    an.endAzimuth = endAzimuth;
    an.endDistance = endDistance;
    an.endOffset = endOffset;
    an.endOrthographic = endOrtho;
    an.animating = 1;
    an.startTick = platform::clock().now();
    an.endTick = platform::clock().now() + durationMs;
}

// True while the camera is between start and end. The call that sets the final values returns
// false, just like a call with no animation running.
bool SceneCamera::stepAnimation() {
    CameraAnimation& an = animation;
    if (!an.animating) return false;
    const uint64_t now = platform::clock().now();
    if (now > an.endTick) {
        elevation = an.endElevation;
        azimuth = an.endAzimuth;
        distance = an.endDistance;
        sceneOffset = an.endOffset;
        azimuth = wrapOnce(azimuth);
        elevation = wrapOnce(elevation);
        // The projection changes only here, so the whole move is shown in the old one.
        orthographic = an.endOrthographic;
        an.animating = 0;
        return false;
    }
    const uint64_t span = an.endTick - an.startTick;
    // A duration of 0 would divide zero by zero, so it counts as finished.
    const float t = span == 0 ? 1.f : static_cast<float>(now - an.startTick) / static_cast<float>(span);
    elevation = an.startElevation + (an.endElevation - an.startElevation) * t;
    azimuth = an.startAzimuth + (an.endAzimuth - an.startAzimuth) * t;
    sceneOffset = an.startOffset + (an.endOffset - an.startOffset) * t;
    distance = an.startDistance + (an.endDistance - an.startDistance) * t;
    return true;
}

Vec3 SceneCamera::rotateByViewQuadrant(const Vec3& v) const {
    // The added eighth of a turn centres each quadrant on a side. Azimuth 1.5 gives 2.29, quadrant
    // 1 and an angle of -1.57, which takes (1, 0, 0) to (0, 0, -1).
    const float w = wrapAbove(azimuth + kQuarterPi);
    const float q = std::floor(w / kHalfPi);
    const float angle = q * -kHalfPi;
    logInfo("Quadrant: %f, %f,%f,%f", angle, v.x, v.y, v.z);
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.z * s, v.y, v.z * c + v.x * s};
}

int SceneCamera::viewSideFromAngles(float e, float a) {
    // Elevations within an eighth of a turn of level fall in quadrant 0 and go on to the azimuth's
    // side, 0 to 3; others give 4. The 0.8 from setUp is just past that limit of 0.785, so it
    // gives 4.
    const float ew = wrapAbove(e + kQuarterPi);
    if (std::floor(ew / kHalfPi) != 0.f) return 4;
    const float w = wrapAbove(a + kQuarterPi);
    return static_cast<int>(std::floor(w / kHalfPi));
}

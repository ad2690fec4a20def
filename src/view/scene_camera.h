#pragma once
// The orbit camera of a scene editor: elevation and azimuth about a point of interest at a
// distance, perspective (focal length 800 px) or orthographic, with linear animations over
// the program clock.
#include <cstdint>

#include "platform/matrix.h"

enum ViewPreset : uint16_t {
    kPresetNone = 0,
    kPresetFront = 1,
    kPresetRight,
    kPresetBack,
    kPresetLeft,
    kPresetTop,
    kPresetBottom,
    kPresetLeftCorner,
    kPresetRightCorner,
    kPresetBackLeftCorner,
    kPresetBackRightCorner,
    kPresetTiltedFront,
};

// The view bar's name of a preset; "Front" for 0 and unknown values.
const char* viewPresetName(uint16_t preset);

struct CameraAnimation {
    int32_t animating = 0;
    uint64_t startTick = 0;
    uint64_t endTick = 0;
    float startElevation = 0.f, startAzimuth = 0.f;
    float endElevation = 0.f, endAzimuth = 0.f;
    float startDistance = 0.f, endDistance = 0.f;
    Vec3 startOffset, endOffset;
    bool endOrthographic = false;
};

struct OrthoExtents {
    float halfWidth = 0.f, halfHeight = 0.f;
};

class SceneCamera {
public:
    static constexpr float kFocal = 800.f;
    static constexpr float kTwoPi = 6.2831855f;

    float elevation = 0.f;
    float azimuth = 0.f;
    float distance = 0.f;
    Vec3 sceneOffset;
    Matrix34 viewMatrix;
    Matrix34 rotationX, rotationY, translation;
    int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    bool orthographic = false;
    uint16_t currentPreset = 0;
    int32_t zoomPercent = 0;
    float fittedDistance = 0.f;
    CameraAnimation animation;

    // The editor's set-up values: elevation 0.8, distance -200, viewport 800x600, no animation.
    void setUp();
    bool hasArea() const { return viewportWidth > 0 && viewportHeight > 0; }

    // Rebuilds viewMatrix = rotationX * rotationY * translation, distance added to z.
    void applyCamera();
    // Loads the GL projection.
    void applyProjection() const;
    // Half extents of the orthographic projection (at least 2 mm each way).
    OrthoExtents orthoExtents() const;
    void setViewport(int x, int y, int width, int height);
    void orbit(float dAzimuth, float dElevation);
    void pan(float dx, float dy);
    // Relative steps clamp the distance into [-800, -20]; an absolute factor must be positive.
    void zoom(float step, bool relative, bool animated);
    // Fit for a scene whose top is at height (empty scene: pass 0).
    void fitToHeight(float top);
    void resetView();
    void setViewPreset(uint16_t preset, bool ortho);
    void animateTo(float endElevation, float endAzimuth, float endDistance, const Vec3& endOffset, bool endOrtho,
                   uint32_t durationMs);
    // One frame of the running animation; true while it still runs.
    bool stepAnimation();
    // A direction turned about y by the azimuth rounded to a quarter turn.
    Vec3 rotateByViewQuadrant(const Vec3& v) const;
    // 0-3 the horizontal quadrant (front, right, back, left), 4 from above or below.
    static int viewSideFromAngles(float elevation, float azimuth);
    // The matrices of a view at these angles and offset, distance put in z (thumbnails).
    static Matrix34 buildView(float elevation, float azimuth, const Vec3& offset, float distance);
};

#pragma once
// The rotatable, scalable frame with handles around selected shapes.
#include <cstdint>

#include "platform/matrix.h"

class CIwTexture;

class SelectionFrame {
public:
    Vec2 centre;
    Vec2 size;
    Vec2 scale{1.f, 1.f};
    Vec2 previousScale{1.f, 1.f};
    Vec2 pivot;
    Vec2 startSize;
    bool handlesEnabled = true;
    bool spareFlag = true;
    bool singleHandle = false;
    float startAngle = 0.f;
    float angle = 0.f;  // degrees
    int32_t activeHandle = 0;
    float spareValueA = 1.f;
    float spareValueB = 0.f;
    Vec2 scaleSum{1.f, 1.f};
    bool visible = false;
    bool dragging = false;
    bool moveOnly = false;
    float handleSize = 0.f;
    float pixel = 0.f;
    float gap = 0.f;
    Matrix34 pivotMatrix;
    Matrix34 spareMatrix;
    CIwTexture* icons[4] = {nullptr, nullptr, nullptr, nullptr};

    SelectionFrame() = default;
    SelectionFrame(const Vec2& centre, const Vec2& size, float angle);

    void init(const Vec2& centre, const Vec2& size, const Vec2& pivot, bool visible, bool dragging, float angle);
    void resetKeepingPlace();
    void setShown(bool visible, bool dragging);
    void flipVertical() { scale.y = -scale.y; }
    void flipHorizontal() { scale.x = -scale.x; }

    Matrix34 apply(const Matrix34& m);
    Matrix34 applyForDrawing(const Matrix34& m, const Matrix34& parent);
    // Undoes apply: translation by -centre, rotation by -angle, scale by 1/scale, translation by +pivot.
    Matrix34 inverseMapping() const;
    // Rotation by angle - startAngle, as (a, b, c, d) with no translation.
    void rotationDelta(float out[4]) const;
    // Scale delta since the last query; adds it to scaleSum.
    void scaleDelta(float out[4]);

    // Corner and side-middle points, handle k at index k - 1.
    void handlePoints(Vec2 out[8]) const;
    int hitHandle(const Vec2& p) const;
    void dragHandle(int handle, const Vec2& p, const Vec2& previous);
    void draw(float zoom);
};

// The rotation by angle (degrees) and the scale with unusable components replaced.
Matrix34 frameRotation(float degrees);
float usableScale(float v);
// True when p lies within mx, my of q and nearer than best (then updated).
bool pointNearer(const Vec2& p, const Vec2& q, float mx, float my, float& best);
Vec2 turnedOffset(const Vec2& p, const Vec2& v, float degrees);

#pragma once
// One cubic piece lifted out of a contour, for splitting at crossings, welding and cutting.
#include <cstdint>
#include <vector>

#include "outlines/bounding_box.h"
#include "platform/matrix.h"

class BezierSegment {
public:
    int32_t contourIndex = 0;
    Vec2 p0, c1, c2, p3;
    boundingBox bounds;
    uint8_t used = 0;
    std::vector<int32_t> insideOf;
    float step = 1.0f / 6.0f;

    BezierSegment() = default;
    BezierSegment(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3, int32_t contourIndex);

    Vec2 pointAt(float t) const;
    Vec2 midpoint() const;
    void splitAt(float t, BezierSegment& left, BezierSegment& right) const;
    BezierSegment subSegment(float a, float b) const;
    // Reverses the direction (p3, c2, c1, p0), with a new box and step.
    void reverse();

    // The first chord of this segment that A0-A1 crosses: t on this segment, u on A0-A1.
    bool intersectChord(const Vec2& a0, const Vec2& a1, Vec2& point, double& t, double& u) const;
    // Appends the parameter on `other` of every point where this segment crosses it, ends on it or
    // runs along it (other's own ends left out); false when none, at once for disjoint boxes.
    bool collectIntersections(const BezierSegment& other, std::vector<double>& parameters) const;
    bool splitAtIntersection(BezierSegment& other, BezierSegment out[4]) const;

    void drawDebug(bool showHandles) const;
};

// Crossing of the lines through two chords in double precision; true when both chord
// parameters lie in [1e-5, 0.99999).
bool lineIntersection(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& point, double& tB,
                      double& tA);

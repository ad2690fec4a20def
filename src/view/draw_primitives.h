#pragma once
// Small immediate-mode shapes drawn through shared static arrays: every drawer rewrites them
// from entry 0 and issues one draw in the caller's transform, material and colour. All but
// drawQuad end with glFlush. Sample counts are clamped to the arrays.
#include <cstdint>

#include "platform/matrix.h"

struct SnapPoint;

namespace shapes {

constexpr int kArraySize = 1000;
constexpr float kAngleStep = 0.02f;

// What the last drawer wrote: GL mode and vertex count.
struct LastDraw {
    uint16_t mode = 0;
    int count = 0;
};
const LastDraw& lastDraw();
const float* vertexArray();  // 3 floats per vertex

// The shared vertex array for drawers elsewhere: write up to kArraySize vertices, then draw
// them (indices 0..count-1) and glFlush.
float* writableVertices();
void drawVertices(uint16_t mode, int count);

// Angle samples from start in steps of kAngleStep while below end, plus one at end exactly.
int angleSampleCount(float start, float end);

}  // namespace shapes

void drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c);
void drawLine(const Vec3& a, const Vec3& b);
void drawWireBox(const Vec3& min, const Vec3& max);
void drawProjectedWireBox(const Vec3& min, const Vec3& max, const Matrix34& view, bool orthographic);
void drawSolidBox(const Vec3& centre, const Vec3& halfSize);
// Arcs in the x-y plane.
void drawArc(const Vec3& centre, float radius, float start, float end);
void drawFilledArc(const Vec3& centre, float radius, float start, float end);
// axis 0: ring about y (x-z plane), 1: about z (x-y plane), 2: about x (y-z plane).
void drawRingSector(const Vec3& centre, int axis, float radiusA, float radiusB, float start, float end);
void drawQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, bool filled);
void drawThickLine(const Vec3& p0, const Vec3& p1, float halfWidth);
// The snap-point marker: an optional letter "A" and a circle of radius 8 * scale * markerSize.
void drawMarkerMesh(const Vec3& position, const SnapPoint& point, float scale, bool filled);

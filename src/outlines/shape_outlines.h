#pragma once
// Point lists of three decorative 2D shapes (an upward arrow, a rounded rectangle with an optional
// soft shadow, a callout bubble) in window pixels, and their drawing. Arc angles are degrees
// clockwise from straight up. Point arrays hold kShapePointCapacity points; appends beyond it are
// dropped with one log line per builder call.
#include <cstdint>

#include "platform/matrix.h"

constexpr int kShapePointCapacity = 500;

// False (nothing stored) when the array is full.
bool appendPoint(Vec2* points, int& count, float x, float y);
// n points at start + (end - start) / n x i; the end angle itself is not emitted.
void appendArcPoints(Vec2* points, int& count, int n, float cx, float cy, float startAngle, float endAngle, float radius);
// (x + r, y), (x + width - r, y), then four arcs of n points: 2 + 4n points, clockwise on screen.
void buildRoundedRectPoints(Vec2* points, int& count, float x, float y, float width, float height, int n, float radius);
void buildArrowPoints(Vec2 out[7], float x, float y, float w, float h, float shaftFraction, float headFraction);
void buildCalloutPoints(Vec2 out[52], float x, float y, float w, float h, float r);

void drawArrowShape(const Vec2& corner, const Vec2& size, float shaftFraction, float headFraction, uint32_t colour,
                    bool filled);
void drawShadowedRoundedRect(float x, float y, float width, float height, int n, float radius, uint32_t fillColour,
                             uint32_t outlineColour, bool shadow, uint32_t shadowColour, float shadowStep);
void drawCalloutShape(float x, float y, float w, float h, float r, uint32_t fillColour, uint32_t outlineColour);

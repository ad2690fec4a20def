#pragma once
// Flat drawing in window pixels in one current colour (packed 0xAABBGGRR). The caller has set
// a pixel projection (gfxSetScreenOrtho) and switched texturing and depth testing off.
// Every primitive leaves the vertex array on and the colour and texture-coordinate arrays off.
#include <array>
#include <cstdint>

#include "platform/matrix.h"

class CIwTexture;

inline constexpr int k2DVertexCapacity = 10000;
inline constexpr int k2DIndexCount = 65535;

void set2DColour(uint32_t colour);
// The colour with its alpha byte scaled by factor (integer part, low 8 bits).
void set2DColourWithAlpha(uint32_t colour, float factor);
void set2DColourRGB(uint8_t r, uint8_t g, uint8_t b);
void apply2DColour();
void set2DLineWidth(float width);
// 2D coordinates are used unchanged; kept for callers that pass a transform.
void set2DTransform(const float transform[6]);
std::array<float, 6> identity2DTransform();
// Address of the current colour's four bytes R, G, B, A.
uint8_t* get2DColour();
void init2DIndices();

void draw2DLine(Vec2 from, Vec2 to);
void fill2DRect(Vec2 position, Vec2 size);
void draw2DRect(Vec2 position, Vec2 size);
// Draws the first count vertices of the 2D vertex buffer (at most k2DVertexCapacity).
void draw2DVertices(uint32_t mode, int count);
// Any number of points: beyond the static buffer a temporary one of the call's size is used.
void draw2DPolyline(const Vec2* points, int n, bool closed);
void fill2DPolygon(const Vec2* points, int n);
// Angle 0 points straight up, angles grow clockwise (y-down screen), in radians.
void draw2DArc(Vec2 centre, Vec2 radii, float a, float b);
// A pie slice from the centre; the angles may come in either order.
void fill2DArc(Vec2 centre, Vec2 radii, float a, float b);
// uvs: four (u, v) pairs for the corners in fill2DRect order, or null for zeros.
void draw2DTexturedQuad(CIwTexture* texture, Vec2 position, Vec2 size, const float* uvs);

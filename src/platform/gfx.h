#pragma once
// Fixed-function render state on the current window's context: attributes, projection,
// model matrix, client-side vertex streams, drawing, lights, clearing.
#include <cstdint>

#include "platform/gl.h"
#include "platform/matrix.h"

// Context attributes for every context created afterwards (4x MSAA, 24-bit depth, double buffer).
bool gfxSetGLAttributes(uint8_t major, uint8_t minor);
// Near/far planes and light colours back to their defaults; no GL call.
void gfxResetState();

// Far first, then near.
void gfxSetFarNear(float farPlane, float nearPlane);
// Perspective over the current viewport; perspMul is the eye-to-screen distance in pixels.
// Leaves the projection matrix mode selected and depth testing on.
void gfxSetPerspective(float perspMul);
void gfxSetOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
// Pixel coordinates of the current window, origin top-left, y down.
void gfxSetScreenOrtho();
// The model-view matrix becomes exactly m (the camera is folded in by the caller).
void gfxSetModelMatrix(const Matrix34& m);
void gfxSetViewMatrix(const Matrix34& m);

// Client-side arrays; the pointers must live until the draw. Null switches an array off.
void gfxSetVertexStream(const float* xyz, int count = 0);
void gfxSetVertexStreamAlt(const float* xyz, int count = 0);
void gfxSetNormalStream(const float* xyz, int count = 0);
void gfxSetUVStream(const float* uv, int count = 0);
void gfxSetColourStream(const uint8_t* rgba, int count = 0);
void gfxSetVertexStream2D(const float* xy, int count = 0);
// Null indices draw the first count vertices in order, however many.
void gfxDrawElements(uint16_t mode, const uint32_t* indices, int count);

void gfxSetViewport(int x, int y, int width, int height);
void gfxClear(uint32_t mask);
void gfxFlush();
void gfxLightingOn();
void gfxLightingOff();
// Selector 0: ambient, 1: diffuse; others are ignored. Stored only.
void gfxSetLightColour(int selector, const uint8_t rgba[4]);
// Directional light n along direction, with the stored colours.
void gfxSetLightDirection(int n, const Vec3& direction);
void gfxSetLightDirectionAlt(int n, const Vec3& direction);
void gfxApplyLightColour(int n, int selector);
void gfxSetClearColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

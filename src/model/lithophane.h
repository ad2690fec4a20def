#pragma once
// Lithophane reliefs: the thickness follows the image's brightness, flat or wrapped around a
// vertical axis. Images arrive as 8-bit pixel buffers; the sample of a pixel is its luminance.
#include <cstdint>
#include <vector>

#include "model/mesh.h"

// The power of two a picture is shrunk by so that both sides fit the limit.
int downscaleShift(int width, int height, int limit);
// False when that shrinking leaves a side without a pixel: a picture too narrow for a relief.
bool reliefKeepsBothSides(int width, int height, int limit);
// Puts RGBA pixels over white and makes them opaque, so a transparent part prints as white
// paper (the thinnest) whatever colour its pixels hold.
void flattenOnWhite(uint8_t* pixels, int width, int height, int pitch);

// Shrinks by whole powers of two until both sides fit the limit. width, height, pitch and
// bytesPerPixel describe the source on entry and the output (4 bytes per pixel) on return.
void downscaleImageToFit(std::vector<uint8_t>& out, const uint8_t* pixels, int& width, int& height, int& pitch,
                         int& bytesPerPixel, int limit);
// The 5-6-5 pixel (red in the top bits) widened to 8-bit red, green and blue.
void widenRgb565(uint16_t pixel, uint8_t rgb[3]);
// Averages an n x n block of 5-6-5 pixels starting at pixels (row stride pitch) into RGBA.
void averageRgb565Block(const uint8_t* pixels, int pitch, int n, uint8_t rgba[4]);

inline constexpr int kFlatLithophaneLimit = 500;
inline constexpr int kTubeLithophaneLimit = 800;

// The box of the tube createImageTubeMesh builds of a picture of width x height pixels with inner
// radius t, thickness f and span s, its radius bounding the distance from the box's centre:
// what a fit to the bed measures before the mesh is built.
Box3 imageTubeBox(int width, int height, float t, float f, float s);

PLXRmesh createImageMesh(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch, int bytesPerPixel,
                         const Vec3& origin, const Vec3& size, uint32_t colour, float baseThickness, bool inverted);
PLXRmesh createImageTubeMesh(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch,
                             int bytesPerPixel, const Vec3& origin, float innerRadius, float thickness, float span,
                             uint32_t colour, float baseThickness, bool inverted);

// The lithophane wizard's choices and the values each passes (sizes at 10 px/mm of the image
// as loaded, before downscaling).
enum class LithophaneKind { Flat, Elevated, Tube, HalfTube, ThirdTube, QuarterTube };
PLXRmesh createWizardLithophane(LithophaneKind kind, const uint8_t* pixels, int width, int height, int pitch,
                                int bytesPerPixel, uint32_t colour);

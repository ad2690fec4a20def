#pragma once
// A PNG or JPEG picture to one lithophane model.
#include <string>

#include "import2d/import_target.h"

// Form codes: 1 flat, 2 tube, 3 half, 4 third, 5 quarter tube, 7 elevated; others build nothing.
struct LithophaneBuilderTable {
    using Flat = PLXRmesh (*)(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch,
                              int bytesPerPixel, const Vec3& origin, const Vec3& size, uint32_t colour,
                              float baseThickness, bool inverted);
    using Tube = PLXRmesh (*)(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch,
                              int bytesPerPixel, const Vec3& origin, float innerRadius, float thickness, float span,
                              uint32_t colour, float baseThickness, bool inverted);
    Flat flat;
    Tube tube;
    static LithophaneBuilderTable& active();
    static const LithophaneBuilderTable& real();
};

// Pre-multiplies and inverts RGB by alpha: v = 255 - ((v * alpha) >> 8), over width x height
// pixels of 4 bytes through the row pitch.
void invertByAlpha(uint8_t* pixels, int width, int height, int pitch);

// True once the image loaded (also for a form that builds nothing). Never throws.
bool importLithophane(int form, ImportTarget& target, std::string path, bool fitToBed);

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

// True once the image loaded (also for a form that builds nothing). False for a picture that does
// not load, and for one too narrow or too small for the form's relief, which is also told to the
// target. Never throws.
bool importLithophane(int form, ImportTarget& target, std::string path, bool fitToBed);

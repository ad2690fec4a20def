#pragma once
// Texture quads for widgets: a quad with optional texture coordinates, and a picture fitted
// uniformly into a box. Both use the current 2D colour (set2DColour) as the modulating colour.
#include "ovu/texture.h"

namespace ovu {

struct QuadRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The rectangle a texture of texW x texH takes when scaled uniformly into the box and centred.
QuadRect fittedRect(int texW, int texH, float x, float y, float w, float h);

// Quad with its top-left corner at (x, y); uvs: eight floats for the corners (x, y), (x, y + h),
// (x + w, y), (x + w, y + h), or null for the whole texture upright. Blending is left as set.
void drawQuad(const Texture& t, float x, float y, float w, float h, bool blend, const float* uvs = nullptr);
// The picture scaled uniformly into the box, centred, blended.
void drawFitted(const Texture& t, float x, float y, float w, float h);

}  // namespace ovu

#pragma once
// Minimal 2D drawing in window pixels (origin top-left) used by the toolkit's widgets.
#include <cstdint>

namespace ovu::draw2d {

void setColour(uint32_t abgr);
void fillRect(float x, float y, float w, float h);
void line(float x0, float y0, float x1, float y1);
// Pixel projection with the origin at the top left, viewport to the size, and the 2D state
// (no culling, no depth test, no texturing).
void begin2d(int width, int height);

}  // namespace ovu::draw2d

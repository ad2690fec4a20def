#pragma once
// The clip rectangle, in window pixels with the origin at the top left; width -32768 = none.
#include <cstdint>

namespace ovu {

struct ClipRect {
    int32_t x = 0, y = 0, width = -32768, height = -32768;
};
constexpr int32_t kNoClip = -32768;

void setScissor(int32_t x, int32_t y, int32_t w, int32_t h);
inline void setScissor(const ClipRect& r) { setScissor(r.x, r.y, r.width, r.height); }
// Narrows the clip rectangle to its intersection with the given one (empty clamps to 0).
void pushScissor(int32_t x, int32_t y, int32_t w, int32_t h);
ClipRect currentScissor();
void reapplyScissor();
void clearScissor();
// Drawable height of the window being drawn (GL's scissor origin is bottom-left).
void setScissorTargetHeight(int32_t h);

}  // namespace ovu

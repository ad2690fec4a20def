/*
 * Keeps one current clip rectangle and mirrors it into GL's scissor state, flipped by the target
 * height, which must be set before a box is applied.
 */
#include "ovu/scissor.h"

#include "platform/gl.h"

#include <algorithm>

namespace ovu {
namespace {
ClipRect g_clip;
int32_t g_targetHeight = 0;

void applyBox(const ClipRect& r) {
    glEnable(GL_SCISSOR_TEST);
    // A box at y 10 with height 50 in a 600 high target starts 540 from the bottom.
    glScissor(r.x, g_targetHeight - r.y - r.height, std::max(0, r.width), std::max(0, r.height));
}
}  // namespace

void setScissorTargetHeight(int32_t h) {
    g_targetHeight = h;
}

void setScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w == kNoClip) {
        glDisable(GL_SCISSOR_TEST);
        g_clip = ClipRect{x, y, kNoClip, h};
        return;
    }
    g_clip = ClipRect{x, y, w, h};
    applyBox(g_clip);
}

void pushScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (g_clip.width == kNoClip) {
        setScissor(x, y, w, h);
        return;
    }
    // A clip from x 0 to 100 narrowed by 80 to 130 leaves 80 to 100. Nothing is stacked: to widen
    // the clip again, the caller must set back the rectangle it had.
    int32_t x0 = std::max(x, g_clip.x), y0 = std::max(y, g_clip.y);
    int32_t x1 = std::min(x + w, g_clip.x + g_clip.width), y1 = std::min(y + h, g_clip.y + g_clip.height);
    // An empty intersection keeps a zero-sized box: nothing is drawn and GL gets no negative size.
    setScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

ClipRect currentScissor() {
    return g_clip;
}

void reapplyScissor() {
    if (g_clip.width != kNoClip) applyBox(g_clip);
    glFlush();
}

void clearScissor() {
    glDisable(GL_SCISSOR_TEST);
    g_clip.width = kNoClip;
}

}  // namespace ovu

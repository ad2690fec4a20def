/*
 * Forwards scalar coordinates to the platform's 2D calls and sets the GL state they rely on;
 * begin2d sets up projection and state before the fills and lines.
 */
#include "ovu/draw2d.h"

#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl.h"

namespace ovu::draw2d {

void setColour(uint32_t c) {
    set2DColour(c);
}

void fillRect(float x, float y, float w, float h) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    fill2DRect(Vec2{x, y}, Vec2{w, h});
}

void line(float x0, float y0, float x1, float y1) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw2DLine(Vec2{x0, y0}, Vec2{x1, y1});
}

void begin2d(int width, int height) {
    gfxSetViewport(0, 0, width, height);
    // Bottom is height and top is 0, so y grows downwards.
    gfxSetOrtho(0.f, static_cast<float>(width), static_cast<float>(height), 0.f, -1.f, 1.f);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace ovu::draw2d

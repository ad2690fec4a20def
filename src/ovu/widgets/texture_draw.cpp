/*
 * Places textures through fixed-function OpenGL: drawFitted gets its rectangle from fittedRect and
 * hands it to drawQuad, which sets the GL state, sends four corners and turns texturing off again.
 */
#include "ovu/widgets/texture_draw.h"

#include "platform/draw2d.h"
#include "platform/gl.h"

namespace ovu {

QuadRect fittedRect(int texW, int texH, float x, float y, float w, float h) {
    if (texW <= 0 || texH <= 0 || w <= 0 || h <= 0) return {x, y, 0, 0};
    const float a = static_cast<float>(texW) / static_cast<float>(texH);
    // Height is the limit here, width below: a 200x100 texture in a 100x100 box at (0, 0) has a =
    // 2 against 1 and gives {0, 25, 100, 50}.
    if (a <= w / h) return {x + (w - a * h) / 2, y, a * h, h};
    return {x, y + (h - w / a) / 2, w, w / a};
}

void drawQuad(const Texture& t, float x, float y, float w, float h, bool blend, const float* uvs) {
    static const float kUpright[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glBindTexture(GL_TEXTURE_2D, t.id);
    glEnable(GL_TEXTURE_2D);
    apply2DColour();
    const float z = -0.9f;
    // Left pair first, then right pair: in this order the strip's two triangles fill the quad.
    const float v[12] = {x, y, z, x, y + h, z, x + w, y, z, x + w, y + h, z};
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs ? uvs : kUpright);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

void drawFitted(const Texture& t, float x, float y, float w, float h) {
    const QuadRect r = fittedRect(t.width, t.height, x, y, w, h);
    if (r.w > 0 && r.h > 0) drawQuad(t, r.x, r.y, r.w, r.h, true);
}

}  // namespace ovu

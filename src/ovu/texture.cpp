/*
 * Decodes image files through SDL_image into GL textures and draws them as blended quads with
 * fixed-function calls. Loading, drawing and destruction all talk to GL directly, so each needs a
 * current context; the last shared_ptr must therefore be released while one exists.
 */
#include "ovu/texture.h"

#include "platform/gl.h"

#include <SDL.h>
#include <SDL_image.h>

namespace ovu {

Texture::~Texture() {
    if (id) {
        GLuint t = id;
        glDeleteTextures(1, &t);
    }
}

void Texture::draw(float x, float y) const {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float w = static_cast<float>(width), h = static_cast<float>(height), z = -0.9f;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x, y, z);
    glTexCoord2f(1, 0);
    glVertex3f(x + w, y, z);
    glTexCoord2f(1, 1);
    glVertex3f(x + w, y + h, z);
    glTexCoord2f(0, 1);
    glVertex3f(x, y + h, z);
    glEnd();
    // Blending stays on and the texture stays bound afterwards; only texturing is switched off, so
    // untextured shapes drawn next keep their plain colour.
    glDisable(GL_TEXTURE_2D);
}

std::shared_ptr<Texture> loadTextureFile(const std::string& path) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) return nullptr;
    const bool alpha = s->format->BytesPerPixel == 4;
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, alpha ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!conv) return nullptr;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, conv->pitch / conv->format->BytesPerPixel);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, conv->w, conv->h, 0, alpha ? GL_RGBA : GL_RGB,
                 GL_UNSIGNED_BYTE, conv->pixels);
    // Unpack settings belong to the context, so a leftover row length would skew later uploads; 0
    // means rows as wide as the image.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    auto t = std::make_shared<Texture>(tex, conv->w, conv->h);
    SDL_FreeSurface(conv);
    return t;
}

}  // namespace ovu

/*
 * Renders into an off-screen frame buffer, reads pixels back and writes them as PNG. The usual
 * path is create, draw, capture, then saveRGBAasPNG; capture turns GL's bottom-first rows into the
 * top-first order that the PNG writer expects. The frame buffer object records which context
 * generation made its GL names, so that it deletes them only there. Everything but the PNG writer
 * works on the current GL context.
 */
#include "platform/gl_utils.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>

#include "app/core/file_system.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/stream_rw.h"
#include "platform/window.h"

namespace platform {

OffscreenFramebuffer::~OffscreenFramebuffer() { release(); }

bool OffscreenFramebuffer::create(int width, int height, float nearPlane, float farPlane) {
    // An object can be created again: its earlier buffers go first.
    release();
    // glGenFramebuffers is a function pointer loaded by GLEW and is null when the function is not
    // available.
    if (width <= 0 || height <= 0 || !gfxHasCurrentContext() || !glGenFramebuffers) return false;
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Must be stored before the completeness check: release deletes the buffers only when this
    // number matches the current context.
    generation_ = gfxContextGeneration();
    width_ = width;
    height_ = height;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        logError("Off-screen frame buffer %dx%d is incomplete", width, height);
        release();
        return false;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // For a width of 101, x runs from 0 to 100 across the whole buffer. Here y grows upwards,
    // unlike in the screen projection.
    glOrtho(0, width - 1, 0, height - 1, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    // glClear obeys the colour mask, so a mask left by earlier drawing would keep channels from
    // being cleared.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4ub(255, 255, 255, 255);
    return true;
}

void OffscreenFramebuffer::release() {
    // GL names belong to their context. Once the generation has changed, the same numbers could
    // denote other objects, so they are then only forgotten.
    if (fbo_ && gfxHasCurrentContext() && generation_ == gfxContextGeneration()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &colour_);
        glDeleteRenderbuffers(1, &depth_);
        glDeleteFramebuffers(1, &fbo_);
    }
    fbo_ = colour_ = depth_ = 0;
    width_ = height_ = 0;
}

void OffscreenFramebuffer::bind() const {
    if (fbo_) glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

std::vector<uint8_t> OffscreenFramebuffer::capture() const {
    if (!fbo_) return {};
    // The frame buffer stays bound after the capture.
    bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return captureRGBA(width_, height_);
}

void readPixelsRGBA(int x, int y, int width, int height, uint8_t* out) {
    glFinish();
    GLint pack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    // Rows must come tightly packed: an alignment of 8 would pad a row of 3 pixels from 12 to 16
    // bytes and overrun the buffer. The caller's setting is restored afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
}

uint32_t readPixel(int x, int y) {
    uint8_t p[4] = {0, 0, 0, 0};
    readPixelsRGBA(x, y, 1, 1, p);
    // Bytes 0x11, 0x22, 0x33, 0xFF become 0xFF332211. The cast keeps an alpha of 128 or more from
    // being shifted into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> captureRGBA(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> glOrder(row * height), out(row * height);
    readPixelsRGBA(0, 0, width, height, glOrder.data());
    // With a height of 3, output row 0 is copied from GL row 2 and row 2 from GL row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + row * y, glOrder.data() + row * (height - 1 - y), row);
    return out;
}

bool saveRGBAasPNG(const std::string& path, const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0 || path.empty()) return false;
    // The surface borrows the pixels without copying them, so rgba must stay valid until the
    // surface is freed; saving only reads them, hence the const_cast.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32, width * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    if (!s) {
        logError("PNG surface: %s", SDL_GetError());
        return false;
    }
    const bool ok = writeFileReplacing(path, [s](std::ostream& out) {
        SDL_RWops* rw = rwOverStream(out);
        // The final 1 has SDL_image close rw itself, whether or not the encoding works.
        if (rw && IMG_SavePNG_RW(s, rw, 1) == 0) return true;
        logError("PNG encoding: %s", SDL_GetError());
        return false;
    });
    SDL_FreeSurface(s);
    return ok;
}

}  // namespace platform

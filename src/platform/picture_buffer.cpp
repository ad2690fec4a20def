/*
 * Keeps a drawn picture in an off-screen texture and blends it over the bound frame buffer with
 * fixed-function OpenGL. The order is prepare, beginDrawing, clear, the caller's drawing and
 * endDrawing; after that composite can be repeated from the same texture. Without multisampling
 * the drawing and resolve buffers are one object, which endDrawing and release both check for. The
 * GL names belong to one context generation, so a new context makes prepare build everything
 * again.
 */
#include "platform/picture_buffer.h"

#include <algorithm>

#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window.h"

namespace platform {

PictureBuffer::~PictureBuffer() { release(); }

int PictureBuffer::samplesOfBoundBuffer() {
    // These entry points are null where the driver does not offer them, and without both there is
    // no multisampled buffer and no way to resolve it.
    if (!glRenderbufferStorageMultisample || !glBlitFramebuffer) return 0;
    GLint samples = 0, most = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    return samples > 1 ? std::min(samples, most) : 0;
}

bool PictureBuffer::prepare(int width, int height, int samples) {
    // The generation is compared too, since names from an earlier context mean nothing in a new
    // one even when the size matches.
    if (texture_ && generation_ == gfxContextGeneration() && width == width_ && height == height_ && samples == samples_)
        return false;
    release();
    // Still true, because the old picture is gone; valid() is then false. The sizes stay 0 after
    // release, so the next call tries again.
    if (width <= 0 || height <= 0 || !gfxHasCurrentContext() || !glGenFramebuffers) return true;
    GLint draw = 0, read = 0, texture = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    generation_ = gfxContextGeneration();
    width_ = width;
    height_ = height;
    samples_ = samples;

    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The default minifying filter expects mipmaps, and this texture has a single level, so it
    // would count as incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glGenFramebuffers(1, &resolveFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // Checks the resolve buffer on its own; with samples the later check looks at the separate
    // drawing buffer.
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (samples > 0) {
        glGenFramebuffers(1, &drawFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    } else {
        // The shared name marks the single-sampled case: endDrawing then skips the blit and
        // release deletes the buffer once.
        drawFbo_ = resolveFbo_;  // drawn straight into the texture
    }
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // Depth needs the same sample count as the colour attachment, or the frame buffer is
    // incomplete.
    if (samples > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (!complete) {
        logError("Picture buffer %dx%d with %d samples is incomplete", width, height, samples);
        // Release also zeroes the sizes, so the region set below is empty and composite draws
        // nothing.
        release();
    }
    setRegion(0, 0, width_, height_);
    return true;
}

void PictureBuffer::setRegion(int x0, int y0, int x1, int y1) {
    region_[0] = std::clamp(x0, 0, width_);
    region_[1] = std::clamp(y0, 0, height_);
    // The lower bound is the clamped start, so the region can be empty but not inverted: at width
    // 100, x0 = 120 and x1 = 50 both become 100.
    region_[2] = std::clamp(x1, region_[0], width_);
    region_[3] = std::clamp(y1, region_[1], height_);
}

void PictureBuffer::beginDrawing() {
    // There is one set of saved values, so begin and end must come in pairs and cannot be nested.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &savedRead_);
    glGetIntegerv(GL_VIEWPORT, savedViewport_);
    savedScissor_ = glIsEnabled(GL_SCISSOR_TEST);
    // The name is 0 when prepare got no buffers, and 0 is the window's own frame buffer, so
    // valid() must hold before drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width_, height_);
}

void PictureBuffer::clear() {
    GLfloat colour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glClearColor(0, 0, 0, 0);
    // With the scissor switched off by beginDrawing this covers the whole buffer, not just the
    // region. The caller's clear colour is put back afterwards.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
}

void PictureBuffer::endDrawing() {
    if (drawFbo_ != resolveFbo_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        // A multisampled blit cannot scale, so source and target rectangles are equal. Texture
        // pixels outside the region keep what they held before.
        glBlitFramebuffer(region_[0], region_[1], region_[2], region_[3], region_[0], region_[1], region_[2], region_[3],
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(savedDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(savedRead_));
    glViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3]);
    // Comes after the blit, which the scissor would clip as well.
    if (savedScissor_) glEnable(GL_SCISSOR_TEST);
}

void PictureBuffer::composite() const {
    if (!texture_ || region_[2] <= region_[0] || region_[3] <= region_[1]) return;
    GLint texture = 0, blendSrc = 0, blendDst = 0, envMode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDst);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    lighting = glIsEnabled(GL_LIGHTING), cull = glIsEnabled(GL_CULL_FACE),
                    textured = glIsEnabled(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // With both matrices at identity the corner coordinates below are clip coordinates, whatever
    // the caller's camera is.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Takes the texel as it is; the caller's current colour would tint it under the modulating
    // mode.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    // The source is added whole: half-transparent red is stored as (0.5, 0, 0, 0.5) and gives (1,
    // 0.5, 0.5) over white.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied
    // The region's corners in the viewport's clip space and in the texture.
    const GLfloat u0 = static_cast<GLfloat>(region_[0]) / static_cast<GLfloat>(width_),
                  v0 = static_cast<GLfloat>(region_[1]) / static_cast<GLfloat>(height_),
                  u1 = static_cast<GLfloat>(region_[2]) / static_cast<GLfloat>(width_),
                  v1 = static_cast<GLfloat>(region_[3]) / static_cast<GLfloat>(height_);
    // Maps 0..1 to -1..1: at width 200 a region from 50 to 150 has u from 0.25 to 0.75 and x from
    // -0.5 to 0.5. A viewport of the buffer's size therefore shows texels one to one.
    const GLfloat corners[8] = {u0 * 2 - 1, v0 * 2 - 1, u1 * 2 - 1, v0 * 2 - 1, u1 * 2 - 1, v1 * 2 - 1, u0 * 2 - 1, v1 * 2 - 1};
    const GLfloat uvs[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
    // Saves the caller's array pointers and enables. A colour or normal array left on would be
    // read along with the four corners, so both are disabled.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glPopClientAttrib();
    glBlendFunc(static_cast<GLenum>(blendSrc), static_cast<GLenum>(blendDst));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    if (!blend) glDisable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (lighting) glEnable(GL_LIGHTING);
    if (cull) glEnable(GL_CULL_FACE);
    if (!textured) glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void PictureBuffer::release() {
    // Names are deleted only in the context generation that made them; in another one the same
    // numbers could belong to other objects, so they are just forgotten.
    if (texture_ && gfxHasCurrentContext() && generation_ == gfxContextGeneration()) {
        if (colour_) glDeleteRenderbuffers(1, &colour_);
        if (depth_) glDeleteRenderbuffers(1, &depth_);
        if (drawFbo_ && drawFbo_ != resolveFbo_) glDeleteFramebuffers(1, &drawFbo_);
        if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
        glDeleteTextures(1, &texture_);
    }
    drawFbo_ = colour_ = depth_ = resolveFbo_ = texture_ = 0;
    width_ = height_ = samples_ = 0;
}

}  // namespace platform

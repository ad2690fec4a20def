/*
 * Keeps the near and far planes and two light colours in file-wide variables and passes nearly
 * everything else straight to fixed-function OpenGL. Stored values reach GL only when a later call
 * reads them: the planes in gfxSetPerspective, the colours in gfxSetLightDirection and
 * gfxApplyLightColour. Set them first, therefore, and set the viewport before the perspective,
 * which reads it back from GL. The GL calls act on the context current on the calling thread.
 */
#include "platform/gfx.h"

#include <SDL.h>

#include "platform/window.h"

namespace {

float g_near = 1.f;
float g_far = 500.f;
float g_lightAmbient[4] = {0, 0, 0, 1};
float g_lightDiffuse[4] = {0.5f, 0.5f, 0.5f, 1};

// Null only switches the array off; GL keeps the old pointer but does not read through it until
// the array is enabled again.
void setStream(GLenum array, const void* p, void (*point)(const void*)) {
    if (p) {
        point(p);
        glEnableClientState(array);
    } else {
        glDisableClientState(array);
    }
}

}  // namespace

bool gfxSetGLAttributes(uint8_t major, uint8_t minor) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Refused by SDL while no context exists; the driver's default swap behaviour stays.
    SDL_GL_SetSwapInterval(1);
    // Planes and light colours chosen before this call are lost, so they have to be set after it.
    gfxResetState();
    return true;
}

void gfxResetState() {
    g_near = 1.f;
    g_far = 500.f;
    // Same values as the initialisers at the top of the file; keep both in step, so that a reset
    // equals a fresh start.
    const float ambient[4] = {0, 0, 0, 1}, diffuse[4] = {0.5f, 0.5f, 0.5f, 1};
    for (int i = 0; i < 4; ++i) {
        g_lightAmbient[i] = ambient[i];
        g_lightDiffuse[i] = diffuse[i];
    }
}

void gfxSetFarNear(float farPlane, float nearPlane) {
    g_far = farPlane;
    g_near = nearPlane;
}

void gfxSetPerspective(float perspMul) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    // Half the viewport height, scaled from the eye-to-screen distance down to the near plane.
    // With an 800 x 600 viewport, perspMul 600 and near 1, halfH is 0.5 and halfW 0.667. perspMul
    // must not be zero, and glFrustum needs positive planes.
    const double halfH = (vp[3] * 0.5 / perspMul) * g_near;
    const double halfW = vp[3] != 0 ? halfH * vp[2] / vp[3] : halfH;
    glFrustum(-halfW, halfW, -halfH, halfH, g_near, g_far);
    glEnable(GL_DEPTH_TEST);
}

void gfxSetOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, nearPlane, farPlane);
    // Ends in model-view mode with the identity loaded, so a model matrix has to be set after the
    // projection.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void gfxSetScreenOrtho() {
    // The height goes in as bottom and 0 as top, which turns the y axis over: in a window 600
    // pixels high, y = 0 is the upper edge and y = 600 the lower.
    gfxSetOrtho(0.f, static_cast<float>(gfxScreenWidth()), static_cast<float>(gfxScreenHeight()), 0.f, -1.f, 1.f);
}

void gfxSetModelMatrix(const Matrix34& m) {
    float gl[16];
    m.toGL(gl);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLoadMatrixf(gl);
}

void gfxSetViewMatrix(const Matrix34&) {}

// The count is not used in the stream setters; how many vertices are read is decided by the draw
// call. Stride 0 means tightly packed data.
void gfxSetVertexStream(const float* xyz, int) {
    setStream(GL_VERTEX_ARRAY, xyz, [](const void* p) { glVertexPointer(3, GL_FLOAT, 0, p); });
}

void gfxSetVertexStreamAlt(const float* xyz, int count) { gfxSetVertexStream(xyz, count); }

void gfxSetNormalStream(const float* xyz, int) {
    setStream(GL_NORMAL_ARRAY, xyz, [](const void* p) { glNormalPointer(GL_FLOAT, 0, p); });
}

void gfxSetUVStream(const float* uv, int) {
    setStream(GL_TEXTURE_COORD_ARRAY, uv, [](const void* p) { glTexCoordPointer(2, GL_FLOAT, 0, p); });
}

void gfxSetColourStream(const uint8_t* rgba, int) {
    setStream(GL_COLOR_ARRAY, rgba, [](const void* p) { glColorPointer(4, GL_UNSIGNED_BYTE, 0, p); });
}

void gfxSetVertexStream2D(const float*, int) {}

void gfxDrawElements(uint16_t mode, const uint32_t* indices, int count) {
    // Zero or negative counts draw nothing and never reach GL.
    if (count <= 0) return;
    if (indices)
        glDrawElements(mode, count, GL_UNSIGNED_INT, indices);
    else
        glDrawArrays(mode, 0, count);
}

void gfxSetViewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }
void gfxClear(uint32_t mask) { glClear(mask); }
void gfxFlush() { glFlush(); }

void gfxLightingOn() {
    // Only light 0 is switched on; a light set up under another number needs its own glEnable.
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

void gfxLightingOff() {
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

void gfxSetLightColour(int selector, const uint8_t rgba[4]) {
    float* target = selector == 0 ? g_lightAmbient : selector == 1 ? g_lightDiffuse : nullptr;
    if (!target) return;
    // Bytes become the 0 to 1 range: 255 gives 1.0 and 51 gives 0.2.
    for (int i = 0; i < 4; ++i) target[i] = rgba[i] / 255.f;
}

void gfxSetLightDirection(int n, const Vec3& direction) {
    const GLenum light = GL_LIGHT0 + n;
    glLightfv(light, GL_DIFFUSE, g_lightDiffuse);
    glLightfv(light, GL_AMBIENT, g_lightAmbient);
    // The fourth component 0 makes the light directional. GL transforms this vector by the
    // model-view matrix in force at the call, so that matrix must be right beforehand.
    const float position[4] = {direction.x, direction.y, direction.z, 0.f};
    glLightfv(light, GL_POSITION, position);
}

void gfxSetLightDirectionAlt(int n, const Vec3& direction) { gfxSetLightDirection(n, direction); }

// Sends one stored colour and leaves the light's direction alone; other selectors do nothing.
void gfxApplyLightColour(int n, int selector) {
    if (selector == 0)
        glLightfv(GL_LIGHT0 + n, GL_AMBIENT, g_lightAmbient);
    else if (selector == 1)
        glLightfv(GL_LIGHT0 + n, GL_DIFFUSE, g_lightDiffuse);
}

void gfxSetClearColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    glClearColor(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
}

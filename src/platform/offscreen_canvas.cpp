/*
 * Opens a hidden GL window with an off-screen target, and takes both down again. open() first
 * closes what was there, and a failure part-way leaves the finished pieces for close() or the
 * destructor to undo.
 */
#include "platform/offscreen_canvas.h"

#include <SDL.h>

#include "platform/gfx.h"

namespace platform {

bool startVideoOnX11() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    for (int attempt = 0; attempt < 20; ++attempt)
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    return false;
}

OffscreenCanvas::~OffscreenCanvas() { close(); }

bool OffscreenCanvas::open(const std::string& title, int width, int height) {
    close();
    if (!startVideoOnX11()) return false;
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    // Recorded before the steps that can fail, so close() switches sharing off again after a
    // failed open.
    sharedOn_ = true;
    if (!window_.create(title, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, "")) return false;
    window_.makeCurrent();
    if (!target_.create(width, height)) return false;
    glDisable(GL_DEPTH_TEST);
    gfxSetViewport(0, 0, width, height);
    gfxSetScreenOrtho();
    return true;
}

void OffscreenCanvas::close() {
    // The target goes first, while the window it was created under still exists.
    target_.release();
    window_.destroy();
    if (sharedOn_) setSharedGLContext(false);
    sharedOn_ = false;
}

}  // namespace platform

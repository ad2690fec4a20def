/*
 * Renders one screen into an off-screen buffer and saves it as a PNG, or runs it live until it is
 * closed. The capture reports failures as text. The live run turns a window's close button into a
 * quit request through an SDL event watch, and its loop ends on that request.
 */
#include "ovu/screen_capture.h"

#include <SDL.h>

#include <vector>

#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"

namespace ovu {
namespace {

int quitWatch(void* ui, SDL_Event* e) {
    // SDL sends SDL_QUIT by itself only when the last window closes, so the close of a single
    // window counts too.
    if (e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE))
        static_cast<UIManager*>(ui)->quit();
    return 1;
}

}  // namespace

std::string captureScreenPng(Screen& screen, const std::string& file, int frames, const std::function<void()>& draw) {
    if (!screen.window()) return "no window";
    const int w = screen.window()->width(), h = screen.window()->height();
    platform::OffscreenFramebuffer fbo;
    if (!fbo.create(w, h)) return "no off-screen buffer (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    screen.window()->begin2d();
    for (int frame = 0; frame < frames; ++frame) {
        if (draw) {
            draw();
        } else {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            screen.render(Point2{}, 1.f);
        }
    }
    // Must come before release, which gives up the buffer being read.
    const std::vector<uint8_t> px = fbo.capture();
    fbo.release();
    if (!platform::saveRGBAasPNG(file, px.data(), w, h)) return "cannot write " + file;
    return {};
}

void runScreenUntilClosed(UIManager& ui, Screen& screen) {
    SDL_AddEventWatch(&quitWatch, &ui);
    screen.showWindow();
    while (!ui.quitRequested()) {
        ui.processEvents();
        ui.render(false);
        platform::clock().sleepMs(16);
    }
    // The watch holds the address of ui, so it is removed before this call returns.
    SDL_DelEventWatch(&quitWatch, &ui);
}

}  // namespace ovu

#pragma once
// Everything a tool, benchmark or test needs to draw off-screen: SDL video on the X display
// (a failed connection to Xvfb is retried, and SDL is kept from falling back to its own
// off-screen driver), the shared GL context, a hidden window and an off-screen target of the
// window's size with a pixel projection (origin top-left, y down), depth test off.
// SDL is left running when the canvas goes: closing the X display can hang in Mesa's tear-down.
#include <string>

#include "platform/gl_utils.h"
#include "platform/window.h"

namespace platform {

bool startVideoOnX11();

class OffscreenCanvas {
public:
    OffscreenCanvas() = default;
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    ~OffscreenCanvas();

    // False (with SDL_GetError() telling why) when any step fails.
    bool open(const std::string& title, int width, int height);
    void close();
    PlatformWindow& window() { return window_; }
    OffscreenFramebuffer& target() { return target_; }

private:
    PlatformWindow window_;
    OffscreenFramebuffer target_;
    bool sharedOn_ = false;
};

}  // namespace platform

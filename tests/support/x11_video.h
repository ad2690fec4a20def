#pragma once
// SDL video on the test X display. Connecting to Xvfb fails now and then ("connection reset
// by peer"), and SDL would then silently fall back to its off-screen driver, so the driver is
// pinned to x11 and a failed start is repeated. Closing the display (SDL_Quit) can hang inside
// Mesa's tear-down under Xvfb: GL tests leave SDL running until the process ends.
#include <SDL.h>

inline bool kvqInitVideoOnX11() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    for (int attempt = 0; attempt < 20; ++attempt)
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    return false;
}

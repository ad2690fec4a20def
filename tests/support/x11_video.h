#pragma once
// SDL video on the test X display (see platform/offscreen_canvas.h): connecting to Xvfb fails
// now and then, so the driver is pinned to x11 and a failed start is repeated. Closing the
// display (SDL_Quit) can hang inside Mesa's tear-down under Xvfb: GL tests leave SDL running.
#include "platform/offscreen_canvas.h"

inline bool kvqInitVideoOnX11() { return platform::startVideoOnX11(); }

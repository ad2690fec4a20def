/*
 * Builds one line of text from the displays' sizes; the formatting gets its mode lookup as a
 * function, so only the second function touches SDL.
 */
#include "platform/display_info.h"

#include <SDL.h>

namespace platform {

std::string displayInfoText(int count, const std::function<bool(int, int*, int*)>& mode) {
    if (count < 0) return "error detecting display count";
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        int w = 0, h = 0;
        // An empty function counts as a failed lookup, so the display still gets its entry.
        if (mode && mode(i, &w, &h))
            text += std::to_string(w) + "x" + std::to_string(h);
        else
            text += "error retrieving display mode";
    }
    return text;
}

std::string monitorResolutionText() {
    return displayInfoText(SDL_GetNumVideoDisplays(), [](int i, int* w, int* h) {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(i, &m) != 0) return false;
        *w = m.w;
        *h = m.h;
        return true;
    });
}

}  // namespace platform

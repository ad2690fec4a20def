#pragma once
// What the toolkit asks the window system about an SDL window and the keyboard (X11; under any
// other video driver every query fails: false, 0 or an empty text, outputs untouched).
#include <cstdint>
#include <string>

struct SDL_Window;

namespace platform {

// The X11 window id; 0 when there is none.
uint64_t nativeWindowHandle(SDL_Window* window);
// The outer rectangle in screen coordinates: the position less the frame's left and top, the
// size plus the frame (no frame without a window manager). Null outputs are skipped.
bool windowRectangle(SDL_Window* window, int* left, int* top, int* width, int* height);
// The pointer in the window's client coordinates (the global position less the window's).
bool cursorPositionInWindow(SDL_Window* window, int* x, int* y);
// The current keyboard layout's language as a lower-case three-letter abbreviation ("enu",
// "kor", ...): the XKB group's layout, else the locale; empty when neither is known.
std::string keyboardLanguageAbbreviation();
// An XKB layout name ("us", "de", "kr", ...) as that abbreviation; empty when unknown.
std::string keyboardLayoutAbbreviation(const std::string& xkbLayout);
// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("" when none is).
std::string userLocaleName();

}  // namespace platform

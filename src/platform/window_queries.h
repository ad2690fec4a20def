#pragma once
// What the toolkit asks the window system about an SDL window and the keyboard (X11; under any
// other video driver every query fails: false, 0 or an empty text, outputs untouched).
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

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
// The window system's own key event an SDL_SYSWMEVENT carries: +1 a press, -1 a release, 0 any
// other event; `keycode` then holds the key's code (the system's, not an SDL scancode), `ms` the
// event's time in the window system's milliseconds.
int rawKeyEvent(const SDL_Event& e, unsigned* keycode, uint64_t* ms);
// The codes of the keys the window system holds down now, and its auto-repeat's delay in ms;
// false off X11.
bool rawKeysDown(SDL_Window* window, std::vector<unsigned>& down, unsigned& repeatDelayMs);
// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("" when none is).
std::string userLocaleName();

}  // namespace platform

#pragma once
// Keys that xdotool sends reach a window only while SDL gives it the keyboard: SDL takes an X
// focus change a moment after it comes, and sends keys that come before that to no window.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>

inline bool hasSdlKeyboardFocus(uint32_t windowId) {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    return focus && SDL_GetWindowID(focus) == windowId;
}

// Pumps until SDL gives the window the keyboard; false when it has not in `ms`.
inline bool waitForSdlKeyboardFocus(uint32_t windowId, const std::function<void()>& pump, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!hasSdlKeyboardFocus(windowId)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pump();
    }
    return true;
}

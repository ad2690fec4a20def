#pragma once
// The window manager's close button for a test window: an SDL close event for it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "ovu/screen.h"
#include "ovu/ui_manager.h"

inline void closeFromOutside(const std::shared_ptr<ovu::Screen>& s) {
    ASSERT_TRUE(s && s->window());
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = s->window()->id();
    ovu::UIManager::instance()->handleSdlEvent(&e);
}

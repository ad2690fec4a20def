#pragma once
// A hidden window of the given size on the shared GL context as a toolkit screen in pixel units,
// added to the runtime and made current.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "ovu/screen.h"
#include "ovu/sdl_window.h"
#include "ovu/ui_manager.h"

inline ::testing::AssertionResult openWindowScreen(ovu::UIManager& ui, const char* title, int width, int height,
                                                   std::shared_ptr<ovu::Screen>& screen,
                                                   std::shared_ptr<ovu::SdlNativeWindow>& win) {
    screen = std::make_shared<ovu::Screen>();
    win = std::make_shared<ovu::SdlNativeWindow>();
    if (!win->create(title, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""))
        return ::testing::AssertionFailure() << "no window: " << SDL_GetError();
    screen->setWindow(win);
    screen->widthUnit = screen->heightUnit = ovu::UnitPx;
    screen->widthValue = static_cast<float>(width);
    screen->heightValue = static_cast<float>(height);
    ui.addWindowScreen(screen);
    if (!ui.makeScreenCurrent(screen.get())) return ::testing::AssertionFailure() << "the screen is not current";
    return ::testing::AssertionSuccess();
}

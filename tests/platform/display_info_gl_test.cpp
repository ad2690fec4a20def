/*
 * Compares the monitor resolution text with what SDL reports for the displays of the running
 * desktop.
 */
#include "platform/display_info.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "gl_display.h"

namespace {

TEST(DisplayInfo, DesktopModesOfTheRunningDisplay) {
    KVQ_REQUIRE_DISPLAY();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const int n = SDL_GetNumVideoDisplays();
    ASSERT_GE(n, 1);
    SDL_DisplayMode m;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &m), 0);
    const std::string text = platform::monitorResolutionText();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(text.substr(0, text.find(',')), std::to_string(m.w) + "x" + std::to_string(m.h));
    // One "x" per display, as in "1920x1080", makes the count equal the number of displays.
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), n);
}

}  // namespace

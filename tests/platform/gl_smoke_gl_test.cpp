/*
 * Brings up SDL video, a hidden window and a GL context in that order, then clears to one colour
 * and reads a pixel back. Each step needs the one before it, so a failed ASSERT ends the test
 * before a null window, context or version string is used.
 */
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "gl_display.h"
#include "platform/offscreen_canvas.h"

TEST(GlSmoke, WindowContextAndClearReadBack) {
    KVQ_REQUIRE_DISPLAY();
    ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
    SDL_Window* win = SDL_CreateWindow("GlSmoke", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    ASSERT_NE(ctx, nullptr) << SDL_GetError();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version, "%d.%d", &major, &minor), 2) << version;
    // Version 2.1 gives 21 and passes, while 1.4 gives 14 and fails.
    EXPECT_GE(major * 10 + minor, 20) << version;

    glViewport(0, 0, 64, 48);
    // Each channel is a whole number of 255ths, so an 8-bit target returns exactly these bytes and
    // no tolerance is needed below.
    glClearColor(0x1C / 255.f, 0x7C / 255.f, 0x8C / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0x1C);
    EXPECT_EQ(px[1], 0x7C);
    EXPECT_EQ(px[2], 0x8C);
    EXPECT_EQ(px[3], 0xFF);

    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(win);
    // SDL stays up: closing the display can hang inside Mesa under Xvfb.
}

// The native window queries against a real X window, and their clean failure under the dummy
// video driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "gl_display.h"
#include "platform/offscreen_canvas.h"
#include "platform/window_queries.h"
#include "run_process.h"

namespace {

// Pumps SDL's events until done() or the time runs out, so the X server's answers arrive.
bool pumpUntil(const std::function<bool()>& done, int ms = 3000) {
    // A steady clock keeps the deadline independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        SDL_PumpEvents();
        if (done()) return true;
    }
    // Checks once more after the deadline, so a condition that came true late, or a wait of 0 ms,
    // still gets a fair answer.
    return done();
}

TEST(WindowQueries, AnswerForAnXWindow) {
    KVQ_REQUIRE_DISPLAY();
    ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
    // The process id keeps the title apart from windows of other test processes, since the window
    // is later searched for by title.
    const std::string title = "kvq-queries-" + std::to_string(getpid());
    SDL_Window* w = SDL_CreateWindow(title.c_str(), 130, 90, 200, 150, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(w) << SDL_GetError();
    SDL_SetWindowPosition(w, 130, 90);
    int left = -1, top = -1, width = -1, height = -1;
    // The result of the wait is ignored on purpose: the checks below then report the actual values
    // when the window did not get there.
    pumpUntil([&] { return platform::windowRectangle(w, &left, &top, &width, &height) && left == 130 && top == 90; });
    ASSERT_TRUE(platform::windowRectangle(w, &left, &top, &width, &height));
    EXPECT_EQ(left, 130);  // no window manager: no frame
    EXPECT_EQ(top, 90);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    int only = -1;
    // Each output pointer may be null on its own, and the others are still filled.
    EXPECT_TRUE(platform::windowRectangle(w, nullptr, nullptr, &only, nullptr));
    EXPECT_EQ(only, 200);

    int x = -1, y = -1;
    pumpUntil([&] {
        // The warp is repeated on every round, so one that has no effect at first does not make
        // the wait fail.
        SDL_WarpMouseInWindow(w, 30, 40);
        return platform::cursorPositionInWindow(w, &x, &y) && x == 30 && y == 40;
    });
    ASSERT_TRUE(platform::cursorPositionInWindow(w, &x, &y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);

    // The window is looked up by a separate program, which confirms the handle independently. The
    // ^ and $ anchors make the search match the whole title.
    const ProcessResult found = runProcess({"xdotool", "search", "--name", "^" + title + "$"});
    if (found.exitStatus == 0) {
        EXPECT_EQ(std::stoull(found.out), platform::nativeWindowHandle(w)) << found.out;
    } else {
        ADD_FAILURE() << "xdotool did not find the window: " << found.err;
    }
    EXPECT_NE(platform::nativeWindowHandle(w), 0u);
    EXPECT_EQ(platform::keyboardLanguageAbbreviation(), "enu");
    SDL_DestroyWindow(w);
    SDL_Quit();
}

TEST(WindowQueries, FailCleanlyUnderTheDummyDriver) {
    KVQ_REQUIRE_DISPLAY();  // a gl test like the rest of its binary; the dummy driver needs none
    // SDL chooses its video driver during SDL_Init, so the hint has to be set before it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("dummy", 10, 20, 64, 48, 0);
    ASSERT_TRUE(w) << SDL_GetError();
    // Four different start values, so a failed query that wrote to any output would show.
    int a = 7, b = 8, c = 9, d = 10;
    EXPECT_FALSE(platform::windowRectangle(w, &a, &b, &c, &d));
    EXPECT_FALSE(platform::cursorPositionInWindow(w, &a, &b));
    EXPECT_EQ(a, 7);  // outputs untouched
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(d, 10);
    EXPECT_EQ(platform::nativeWindowHandle(w), 0u);
    EXPECT_EQ(platform::keyboardLanguageAbbreviation(), "");
    EXPECT_FALSE(platform::windowRectangle(nullptr, &a, nullptr, nullptr, nullptr));
    SDL_DestroyWindow(w);
    SDL_Quit();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
}

}  // namespace

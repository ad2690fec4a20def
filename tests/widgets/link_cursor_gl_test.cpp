#include <SDL.h>
#include <gtest/gtest.h>

#include "gl_display.h"
#include "ovu/widgets/image_button.h"
#include "x11_video.h"

using namespace ovu;

namespace {

void over(Widget& w, int32_t c) {
    TouchEvent e(c);
    w.dispatchEvent(&e, 1);
}

TEST(LinkCursor, HandWhileOverLinksAndBackWhenLeaving) {
    KVQ_REQUIRE_DISPLAY();
    ASSERT_TRUE(kvqInitVideoOnX11()) << SDL_GetError();
    SDL_Cursor* arrow = SDL_GetCursor();
    LinkTextButton a, b;
    Widget plain;
    over(a, code::Over);
    ASSERT_NE(linkHandCursor(), nullptr);
    EXPECT_EQ(SDL_GetCursor(), linkHandCursor());
    // Straight from one link to the next: the leave comes first, the enter puts the hand back.
    over(a, code::Off);
    over(b, code::Over);
    EXPECT_EQ(SDL_GetCursor(), linkHandCursor());
    over(b, code::Off);
    over(plain, code::Over);
    EXPECT_EQ(SDL_GetCursor(), arrow);
}

}  // namespace

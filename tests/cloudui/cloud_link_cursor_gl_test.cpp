// The sign-in form's links show the hand while the pointer is over them (Xvfb draws no cursor:
// the cursor is read back through SDL).
#include <SDL.h>

#include "cloud_ui_fixture.h"
#include "gl_display.h"
#include "ovu/widgets/image_button.h"
#include "x11_video.h"

namespace cuitest {
namespace {

TEST_F(CloudUiTest, TheSignInLinksShowTheHand) {
    KVQ_REQUIRE_DISPLAY();
    ASSERT_TRUE(kvqInitVideoOnX11()) << SDL_GetError();
    ASSERT_TRUE(login()->attach(&main_));
    SDL_Cursor* before = SDL_GetCursor();
    for (const char* name : {"forgotPasswordLink", "signUpLink", "manageCloudDevicesLink"}) {
        ovu::Widget* link = name == std::string("forgotPasswordLink") ? login()->form->getChild(name).get()
                                                                       : main_.namedWidget(name).get();
        ASSERT_NE(link, nullptr) << name;
        ovu::TouchEvent over(ovu::code::Over), off(ovu::code::Off);
        link->dispatchEvent(&over, 1);
        EXPECT_EQ(SDL_GetCursor(), ovu::linkHandCursor()) << name;
        link->dispatchEvent(&off, 1);
        EXPECT_EQ(SDL_GetCursor(), before) << name;
    }
}

}  // namespace
}  // namespace cuitest

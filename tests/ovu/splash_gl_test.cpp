// The shipped splash content from common.json centres its picture and texts, and the keyboard
// layout under Xvfb reads as US English.
#include <cstdlib>

#include "log_capture.h"
#include "ovu/ui_text_freetype.h"
#include "ovu_gl_fixture.h"
#include "platform/gl_utils.h"
#include "platform/window_queries.h"

using namespace ovu;

using Splash = OvuGl;

TEST_F(Splash, CommonModuleSplashCentresItsPictureAndTexts) {
    LogCapture quiet;
    FreeTypeUiText text;
    auto content = shippedWidget("ui/Custom_Widgets/common.json", "splashScreen", &text);
    ASSERT_TRUE(content);
    // The splash window takes the content as its only child, borderless and as wide as it needs.
    auto s = std::make_shared<Screen>();
    s->setWindowWidth(640, UnitPx);
    s->setWindowHeight(0, UnitContent);
    auto body = std::dynamic_pointer_cast<Container>(content->cloneFromTemplate());
    ASSERT_TRUE(body);
    s->addChild(body);
    ui_->closeScreen(screen_);
    screen_ = s;
    screen_->createNativeWindow(kWindowOpenGL | kWindowHidden | kWindowBorderless);
    ASSERT_TRUE(screen_->window());
    ui_->addWindowScreen(screen_);
    ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
    screen_->relayoutScreen();
    const int w = screen_->window()->width(), h = screen_->window()->height();
    EXPECT_EQ(w, 640);
    EXPECT_GT(h, 220);  // the picture's height and the texts below it
    fbo_.release();
    ASSERT_TRUE(fbo_.create(w, h));
    screen_->window()->begin2d();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    screen_->render(Point2{}, 1.f);
    const auto bytes = fbo_.capture();
    if (const char* out = std::getenv("KVQ_SAVE_SPLASH")) platform::saveRGBAasPNG(out, bytes.data(), w, h);
    auto px = [&](int x, int y) {
        const uint8_t* p = &bytes[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    };
    EXPECT_EQ(px(w / 2, h - 3), 0xFFFFFFu);  // the panel colour of the light theme
    for (const char* name : {"splashImage", "titleLabel", "versionLabel"}) {
        auto child = body->getChild(name);
        ASSERT_TRUE(child) << name;
        EXPECT_GT(child->width, 0) << name;
        EXPECT_NEAR(body->layoutX + child->layoutX + child->width / 2, w / 2, 1) << name;
    }
    setUiTextRenderer(nullptr);
}

TEST(KeyboardLayout, XvfbAnswersUsEnglish) {
    KVQ_REQUIRE_DISPLAY();
    EXPECT_EQ(platform::keyboardLanguageAbbreviation(), "enu");
}

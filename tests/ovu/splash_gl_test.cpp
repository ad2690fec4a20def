// The shipped splash screen from common.json draws its picture centred, and the keyboard
// layout under Xvfb reads as US English.
#include <cstdlib>

#include "log_capture.h"
#include "ovu/languages.h"
#include "ovu/module.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widget_factory.h"
#include "ovu_gl_fixture.h"
#include "platform/gl_utils.h"
#include "platform/window_queries.h"

using namespace ovu;

using Splash = OvuGl;

TEST_F(Splash, CommonModuleSplashDrawsItsPictureCentred) {
    LogCapture quiet;
    if (!isWidgetClassRegistered("Widget")) registerBuiltinFactories();
    ui_->setResourceFolder(KVQ_SOURCE_DIR "/resources");
    ui_->setTranslations(std::make_unique<Translations>(KVQ_SOURCE_DIR "/resources/langfile.txt", "en"));
    FreeTypeUiText text;
    setUiTextRenderer(&text);
    Module m("ui/Custom_Widgets/common.json");
    ModuleCache cache;
    ASSERT_TRUE(m.load(cache));
    auto s = std::dynamic_pointer_cast<Screen>(m.maps.namedWidgets["splashScreen"]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title(), "Korvanelle 3D");
    EXPECT_TRUE(s->windowFlags & kWindowBorderless);
    ui_->closeScreen(screen_);
    screen_ = s;
    screen_->createWindow();
    ASSERT_TRUE(screen_->window());
    ui_->addWindowScreen(screen_);
    ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
    screen_->relayoutScreen();
    const int w = screen_->window()->width(), h = screen_->window()->height();
    EXPECT_EQ(w, 440);
    EXPECT_EQ(h, 260);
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
    EXPECT_EQ(px(5, 250), 0xFFFFFFu);      // the panel colour of the light theme
    EXPECT_EQ(px(220, 60), 0x8C7C1Cu);     // the accent apex of the picture, centred at the top
    EXPECT_EQ(px(10, 10), 0xF6F4F3u);      // the picture's own background
    auto label = screen_->getChild("versionLabel");
    ASSERT_TRUE(label);
    EXPECT_GT(label->width, 0);
    EXPECT_NEAR(label->layoutX + label->width / 2, 220, 1);
    setUiTextRenderer(nullptr);
}

TEST(KeyboardLayout, XvfbAnswersUsEnglish) {
    KVQ_REQUIRE_DISPLAY();
    EXPECT_EQ(platform::keyboardLanguageAbbreviation(), "enu");
}

// A screen from a layout module switched from the light to the dark theme and between languages.
#include "kvq_build_paths.h"
#include "log_capture.h"
#include "ovu/module.h"
#include "ovu/widget.h"
#include "ovu/widget_factory.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

using ThemeSwitch = OvuGl;

TEST_F(ThemeSwitch, StyleReloadRepaintsAndLanguageSwitchRetranslates) {
    LogCapture quiet;
    // The registry is shared by the whole process, and another test may have filled it already.
    // The module needs these classes to build its widgets.
    if (!isWidgetClassRegistered("Widget")) registerBuiltinFactories();
    ui_->setResourceFolder(KVQ_SOURCE_DIR "/tests/fixtures");
    auto t = std::make_unique<Translations>(KVQ_SOURCE_DIR "/tests/fixtures/ui/theme_lang.txt", "");
    ui_->setTranslations(std::move(t));
    ui_->setLanguage("en", false);

    Module light("ui/theme_screen.json");
    light.themeName = "light";
    ModuleCache cache;
    NamedWidgets named;
    ASSERT_TRUE(light.load(cache, &named));
    auto s = std::dynamic_pointer_cast<Screen>(light.maps.namedWidgets["themeScreen"]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title(), "Theme test");
    // The fixture's own screen is closed before its member is replaced, so that the UI is left
    // with the module's screen alone.
    ui_->closeScreen(screen_);
    screen_ = s;
    win_ = std::make_shared<SdlNativeWindow>();
    ASSERT_TRUE(win_->create("theme", kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
    screen_->setWindow(win_);
    ui_->addWindowScreen(screen_);
    ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
    fbo_.release();
    ASSERT_TRUE(fbo_.create(kW, kH));
    win_->begin2d();

    draw();
    EXPECT_EQ(at(100, 90), 0xFFF6F4F3u);  // light "bg"
    EXPECT_EQ(at(20, 20), 0xFFFFFFFFu);   // light "panel"
    auto card = screen_->getChild("card");
    // Noted before the switch, because a change of theme may alter colours but must not move
    // anything.
    const float cx = card->layoutX, cy = card->layoutY;

    Module dark("ui/theme_screen.json");
    dark.themeName = "dark";
    ASSERT_TRUE(dark.reloadStyles());
    // The dark module only loads styles and builds no widgets of its own. They are put on the
    // widgets that the light module made, matched by name, so the card and label pointers stay
    // valid.
    dark.restoreStyles(light.maps.namedWidgets);
    dark.restoreWidgetStyle(screen_.get());
    draw();
    EXPECT_EQ(at(100, 90), 0xFF23201Eu);  // dark "bg"
    EXPECT_EQ(at(20, 20), 0xFF312D2Au);   // dark "panel"
    EXPECT_FLOAT_EQ(card->layoutX, cx);
    EXPECT_FLOAT_EQ(card->layoutY, cy);

    auto* label = dynamic_cast<TextKeyed*>(screen_->getChild("greeting").get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->shownText(), "Hello");
    struct Step {
        // Starting from "en", each step is a real change, which setLanguage must report as true.
        // Going back to "en" shows that the keys outlive a translation.
        const char *code, *text, *title;
    } steps[] = {{"de", "Hallo", "Thementest"}, {"en", "Hello", "Theme test"}};
    for (const auto& st : steps) {
        EXPECT_TRUE(ui_->setLanguage(st.code, false));
        screen_->retranslate();
        EXPECT_EQ(label->shownText(), st.text);
        EXPECT_EQ(screen_->title(), st.title);
        // Asks SDL itself, so the title must have reached the real window and not just the screen.
        EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(win_->sdlWindow())), st.title);
    }
}

// The text bar's Bold and Italic toggles in the theme in force, started in it and after a live
// switch, read off the drawn pixels against the shipped colour table.
#include <cstdlib>
#include <map>

#include "design_screen_fixture.h"
#include "model/primitives.h"
#include "ovu/font_catalogue.h"
#include "ovu/module.h"
#include "platform/gl_utils.h"
#include "screen_drawing.h"
#include "screens/dynamic_toolbar.h"
#include "view/scene_editor.h"

namespace {

// The named colours of a theme, from the shipped token table (0xRRGGBB).
std::map<std::string, uint32_t> themeTokens(const std::string& theme) {
    ovu::Module m("ui/Custom_Widgets/common.json");
    m.themeName = theme;
    ovu::ModuleCache cache;
    m.load(cache);
    std::map<std::string, uint32_t> out;
    for (const auto& [token, value] : m.maps.themeValues)
        if (value.size() == 7 && value[0] == '#') out[token] = static_cast<uint32_t>(std::stoul(value.substr(1), nullptr, 16));
    return out;
}
int channelGap(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

class ThemeTogglesGl : public DesignScreenGl {
protected:
    void TearDown() override {
        clearSystemFontList();
        DesignScreenGl::TearDown();
    }
    void start(const std::string& theme) {
        settings_->theme = theme;
        build();
        screen_->inStartupSequence = false;
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
        bar_ = screen_->dynamicToolbar;
        ASSERT_NE(bar_, nullptr);
        editor_ = screen_->canvas->currentEditor();
        ASSERT_NE(editor_, nullptr);
        // A family with all four faces: both toggles can be pressed.
        std::vector<SystemFontRecord> faces = {{"Alpha Sans", "/fonts/a.ttf", 1},
                                               {"Alpha Sans Bold", "/fonts/ab.ttf", 1},
                                               {"Alpha Sans Italic", "/fonts/ai.ttf", 1},
                                               {"Alpha Sans Bold Italic", "/fonts/abi.ttf", 1}};
        faces[1].bold = faces[3].bold = true;
        faces[2].italic = faces[3].italic = true;
        setSystemFontList(faces);
        bar_->fillFontDropDown({});
        editor_->addMeshModel(createCuboidMesh({0, 5, 0}, Vec3{10, 5, 2.5f}, 1, 0xff3399ffu, false));
        SceneModel& m = editor_->scene.models.back();
        m.modelType = kTextModel;
        m.text.font = "Alpha Sans";
        for (auto& other : editor_->scene.models) other.selected = false;
        m.selected = true;
        editor_->refreshManipulator(false);
    }
    // The text's style as the selection shows it in the bar (4 bold, 8 italic).
    void showStyle(int style) {
        editor_->scene.models.back().text.style = style;
        bar_->refresh(true);
    }
    // The pixels of a toggle's box: the colour most of it has and every colour in it.
    struct Look {
        uint32_t fill = 0;
        std::map<uint32_t, int> colours;
    };
    Look look(const testdraw::Drawn& d, const ovu::Widget* w) {
        Look out;
        EXPECT_TRUE(w && w->isShownWithArea());
        if (!w) return out;
        for (int y = std::max(0, int(w->drawnY)); y < std::min(d.h, int(w->drawnY + w->height)); ++y)
            for (int x = std::max(0, int(w->drawnX)); x < std::min(d.w, int(w->drawnX + w->width)); ++x)
                ++out.colours[d.at(x, y)];
        int most = 0;
        for (auto [c, n] : out.colours)
            if (n > most) out.fill = c, most = n;
        return out;
    }
    static bool has(const Look& l, uint32_t colour) {
        for (auto [c, n] : l.colours)
            if (channelGap(c, colour) <= 3) return true;
        return false;
    }

    DynamicToolbar* bar_ = nullptr;
    SceneEditor* editor_ = nullptr;
};

}  // namespace

TEST_F(ThemeTogglesGl, BoldAndItalicTakeTheThemeInForceOnAndOffStartedInItOrSwitchedTo) {
    struct Case {
        const char *start, *now;
    } cases[] = {{"light", "light"}, {"dark", "dark"}, {"light", "dark"}, {"dark", "light"}};
    for (const Case& c : cases) {
        const std::string when = std::string(c.start) + "-then-" + c.now;
        SCOPED_TRACE(when);
        start(c.start);
        if (HasFatalFailure()) return;
        // Pressed and released once in the starting theme, then the switch.
        showStyle(4 | 8);
        showStyle(0);
        if (std::string(c.start) != c.now) {
            settings_->theme = c.now;
            screen_->reloadTheme();
        }
        const std::map<std::string, uint32_t> theme = themeTokens(c.now);
        for (int style : {0, 4, 8, 12}) {
            showStyle(style);
            ovu::UIManager::instance()->updateHover(nullptr, 0);  // no toggle drawn hovered
            const testdraw::Drawn d = testdraw::draw(*screen_);
            ASSERT_FALSE(d.px.empty());
            const std::string shot = ::testing::TempDir() + "/toggles-" + when + "-" + std::to_string(style) + ".png";
            platform::saveRGBAasPNG(shot, d.px.data(), d.w, d.h);
            for (auto [button, bit] : {std::pair{bar_->boldButton, 4}, std::pair{bar_->italicButton, 8}}) {
                SCOPED_TRACE(button->name + (style & bit ? " on" : " off") + " (" + shot + ")");
                const Look l = look(d, button);
                if (style & bit) {
                    // The accent tint over the panel, its glyph in the accent colour.
                    EXPECT_TRUE(has(l, theme.at("accent"))) << "no accent glyph";
                    EXPECT_GT(channelGap(l.fill, theme.at("panel")), 3) << "drawn as if released";
                } else {
                    EXPECT_LE(channelGap(l.fill, theme.at("panel")), 3) << "fill #" << std::hex << l.fill;
                    EXPECT_TRUE(has(l, theme.at("text"))) << "no glyph in the text colour";
                }
            }
        }
        ovu::UIManager::instance()->closeScreen(screen_);
        screen_.reset();
        cache_.clear();
    }
}

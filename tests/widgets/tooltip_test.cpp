// The widget library's tooltip: a text button the UI manager shows, translated, padded and kept
// inside its screen like the toolkit's plain one.
#include <gtest/gtest.h>

#include "ovu/menu_popup.h"
#include "ovu/widgets/default_tooltip.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

class ToolTipTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        registerWidgetClasses();
        screen_ = std::make_shared<Screen>();
        screen_->setWindow(std::make_shared<ovutest::FakeWindow>(1, 400, 300));
        screen_->widthUnit = screen_->heightUnit = UnitPx;
        screen_->widthValue = 400;
        screen_->heightValue = 300;
        ui_->addWindowScreen(screen_);
        ASSERT_TRUE(ui_->makeScreenCurrent(screen_.get()));
    }
    // Where the tooltip stands after the screen's layout (layout position plus draw offset).
    Point2 show(const char* key, int x, int y) {
        ui_->showToolTip(key, x, y, false);
        screen_->relayoutScreen();
        auto t = ui_->toolTip();
        return {t->layoutX + t->drawOffsetX, t->layoutY + t->drawOffsetY};
    }
    std::shared_ptr<Screen> screen_;
};

TEST_F(ToolTipTest, TextButtonTranslatedPaddedAndKeptInside) {
    Point2 p = show("save", 100, 50);
    auto* tip = dynamic_cast<DefaultToolTip*>(ui_->toolTip().get());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->shownText(), "Save");
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 82);  // 32 px below the pointer
    // Test font: 8 px per character and 16 px lines, plus 8 px padding each side and 4 above and below.
    EXPECT_FLOAT_EQ(tip->width, 4 * 8 + 16);
    EXPECT_FLOAT_EQ(tip->height, 16 + 8);
    EXPECT_EQ(tip->backgroundColour, menuLook().surface);

    struct Case {
        const char* name;
        int x, y;
        float ex, ey;
    } cases[] = {
        {"bottom edge: above the pointer", 100, 280, 100, 280 + 32 - (24 + 48)},
        {"right edge: left by the overflow plus one", 380, 50, 380 - (380 + 48 - 400 + 1), 82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = show("save", c.x, c.y);
        EXPECT_FLOAT_EQ(p.x, c.ex);
        EXPECT_FLOAT_EQ(p.y, c.ey);
    }
    // A word without a translation is shown as it is.
    show("Untranslated", 10, 10);
    EXPECT_EQ(tip->shownText(), "Untranslated");
}

}  // namespace

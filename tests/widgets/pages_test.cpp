#include <gtest/gtest.h>

#include <memory>

#include "ovu/widgets/image_array.h"
#include "ovu/widgets/pages.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

int g_pagesactions = 0;
void countPagesAction(Event*) {
    ++g_pagesactions;
}

class PagesTest : public widgettest::WidgetTest {};

TEST_F(PagesTest, HeightFitsTheTallestPageOnceAndStays) {
    PagesContainer pages;
    pages.widthUnit = UnitPx;
    pages.widthValue = 100;
    pages.heightUnit = UnitContent;
    pages.padding.top = 4;
    pages.padding.bottom = 6;
    std::shared_ptr<Widget> kids[3];
    const float heights[3] = {40, 80, 60};
    for (int i = 0; i < 3; ++i) {
        kids[i] = std::make_shared<Widget>();
        kids[i]->widthValue = 50;
        kids[i]->heightValue = heights[i];
        kids[i]->name = std::string(1, static_cast<char>('0' + i));
        pages.addChild(kids[i]);
    }
    pages.resolveSize(15);  // the screen's first sizing pass
    EXPECT_EQ(pages.heightUnit, UnitPx);
    EXPECT_FLOAT_EQ(pages.heightValue, 90);
    EXPECT_TRUE(pages.showPage(kids[0]));
    pages.resolveSize(7);
    EXPECT_FLOAT_EQ(pages.heightValue, 90);

    EXPECT_FALSE(pages.showPage(kids[0]));  // already current
    EXPECT_TRUE(pages.showPageByName("2"));
    EXPECT_EQ(kids[0]->visibility, Collapsed);
    EXPECT_EQ(kids[2]->visibility, Visible);
}

TEST_F(PagesTest, FirstSwitchCollapsesAllEvenWhenItFails) {
    PagesContainer pages;
    auto a = std::make_shared<Widget>(), b = std::make_shared<Widget>();
    pages.addChild(a);
    pages.addChild(b);
    EXPECT_FALSE(pages.showPage(std::make_shared<Widget>()));  // not a child
    EXPECT_EQ(a->visibility, Collapsed);
    EXPECT_EQ(b->visibility, Collapsed);
    EXPECT_FALSE(pages.getCurrentPage());
}

TEST_F(PagesTest, MultiStateCyclesOnReleaseOverThePress) {
    auto button = std::make_shared<MultiStateButton>();
    auto strip = std::make_shared<ImageArray>();
    strip->name = "image";
    for (int i = 0; i < 3; ++i) strip->addFrame(std::make_shared<Texture>(0, 8, 8));
    button->addChild(strip);
    button->handlers().add(code::Activate, countPagesAction, nullptr);
    g_pagesactions = 0;
    auto release = [&](const std::shared_ptr<Widget>& pressedOn) {
        ui_->pressed = pressedOn;
        TouchEvent e(code::Release);
        e.buttons = 1;
        e.origin = strip.get();
        button->dispatchEvent(&e, 2);
    };
    int states[4];
    for (int& s : states) {
        s = button->getState();
        release(strip);
    }
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 1);
    EXPECT_EQ(states[2], 2);
    EXPECT_EQ(button->getState(), 1);  // 0, 1, 2, 0, then 1
    EXPECT_EQ(g_pagesactions, 4);
    EXPECT_EQ(button->setState(2), strip.get());
    EXPECT_EQ(g_pagesactions, 4);
    release(nullptr);  // pressed elsewhere
    EXPECT_EQ(button->getState(), 2);
    EXPECT_EQ(g_pagesactions, 4);
    MultiStateButton bare;
    EXPECT_EQ(bare.getState(), 0);
    EXPECT_EQ(bare.setState(1), nullptr);
}

}  // namespace

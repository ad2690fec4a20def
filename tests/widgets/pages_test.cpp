/*
 * Tests containers that show one page at a time, and a button that steps through the frames of an
 * image strip. For the pages it checks the height taken from the tallest child, the visibility
 * left by a switch, and the keyboard focus that moves from a hidden page to the shown one. That
 * focus move needs two steps, showPage and then a layout, so the focus test always lays the screen
 * out again before it looks. The button test sends release events by hand and counts the actions
 * they raise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ovu/widgets/image_array.h"
#include "ovu/screen.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_button.h"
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
    // The tallest page is 80, plus 4 and 6 of padding makes 90. The unit turns from content to
    // pixels, which fixes the height from then on.
    EXPECT_FLOAT_EQ(pages.heightValue, 90);
    EXPECT_TRUE(pages.showPage(kids[0]));
    // By now only the first page, 40 high, is shown. Measuring again would give 50, so this pass
    // proves that the height is not recomputed.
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
    // The first call hides all children before the wanted page is known to be one of them, so a
    // failed first switch leaves nothing visible and no current page.
    EXPECT_FALSE(pages.showPage(std::make_shared<Widget>()));  // not a child
    EXPECT_EQ(a->visibility, Collapsed);
    EXPECT_EQ(b->visibility, Collapsed);
    EXPECT_FALSE(pages.getCurrentPage());
}

// A page hidden while it holds the focus hands it to the shown page's first control, once that
// page is laid out; the ring goes with a focus the keyboard had moved. A focus elsewhere stays.
TEST_F(PagesTest, AHiddenPageHandsItsFocusToTheShownPagesFirstControl) {
    struct Case {
        const char* what;
        // Doubles as the choice of the starting page: "b2" starts on page b, and the other values
        // start on page a.
        const char* focusAt;  // "a1", "b2", "outside" or "" (none)
        bool byKeyboard;
        const char* showFirst;  // an extra switch before the one to "b" ("" for none)
        bool bHasControls;
        const char* focusAfter;  // name of the focused widget after the layout, "" for none
    };
    const std::vector<Case> cases = {
        {"keyboard focus in the hidden page", "a1", true, "", true, "b1"},
        {"clicked focus in the hidden page", "a2", false, "", true, "b1"},
        {"the shown page has no control", "a1", true, "", false, ""},
        {"focus outside the pages", "outside", true, "", true, "outside"},
        {"no focus", "", false, "", true, ""},
        {"switched away and back before the layout", "b2", true, "a", true, "b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = addFocusScreen(40);
        screen->widthUnit = screen->heightUnit = UnitPx;
        screen->widthValue = screen->heightValue = 400;
        auto pages = std::make_shared<PagesContainer>();
        pages->widthUnit = pages->heightUnit = UnitPx;
        pages->widthValue = pages->heightValue = 200;
        screen->addChild(pages);
        auto button = [](const std::string& name) {
            auto b = std::make_shared<TextButton>();
            b->name = name;
            b->setText(name.c_str());
            b->widthUnit = b->heightUnit = UnitPx;
            b->widthValue = 60;
            b->heightValue = 20;
            return b;
        };
        auto page = [&](const std::string& name, bool controls) {
            auto p = std::make_shared<Container>();
            p->name = name;
            p->layoutKind = Vertical;
            p->widthUnit = p->heightUnit = UnitPx;
            p->widthValue = p->heightValue = 200;
            if (controls) {
                p->addChild(button(name + "1"));
                p->addChild(button(name + "2"));
            } else {
                // The page is not empty but holds a plain widget that takes no focus, so the case
                // tests a page without controls rather than one without children.
                p->addChild(std::make_shared<Widget>());
            }
            pages->addChild(p);
            return p;
        };
        auto a = page("a", true);
        auto b = page("b", c.bHasControls);
        auto outside = button("outside");
        screen->addChild(outside);
        const bool startOnB = std::string(c.focusAt) == "b2";
        pages->showPage(startOnB ? b : a);
        // The starting page is laid out before the focus is set, so that the focus begins in a
        // screen that is already in place.
        screen->relayoutScreen();
        std::shared_ptr<Widget> focus;
        if (std::string(c.focusAt) == "outside") focus = outside;
        else if (*c.focusAt) focus = (startOnB ? b : a)->getChild(c.focusAt);
        if (focus) {
            // The two calls differ in the focus ring: it is shown after a keyboard focus and not
            // after a plain one, and it must still be so once the focus has moved.
            if (c.byKeyboard) ui_->setKeyboardFocus(focus);
            else ui_->setFocus(focus);
        }
        ASSERT_EQ(screen->focusedWidget, focus);
        // No layout runs between this switch and the next. In the last case page b is hidden and
        // shown again before the focus would be handed on, so it stays on b2 instead of jumping to
        // b1.
        if (*c.showFirst) pages->showPage(pages->getChild(c.showFirst));
        pages->showPage(b);
        screen->relayoutScreen();
        const std::string after = screen->focusedWidget ? screen->focusedWidget->name : std::string();
        EXPECT_EQ(after, c.focusAfter);
        // Asked only where a widget should have the focus; for the other cases the table makes no
        // claim about the ring.
        if (*c.focusAfter) EXPECT_EQ(ui_->focusRingShown(), c.byKeyboard);
        // The ui outlives the loop pass, so the focus and the screen are given up here and cannot
        // influence the next case.
        ui_->setFocus(nullptr);
        ui_->closeScreen(screen);
    }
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
        // Set by hand because the release is dispatched straight to the button, which compares it
        // with the widget that was pressed. The strip is a child of the button and counts as a
        // press on it.
        ui_->pressed = pressedOn;
        TouchEvent e(code::Release);
        e.buttons = 1;
        e.origin = strip.get();
        button->dispatchEvent(&e, 2);
    };
    int states[4];
    // Each state is read before its release, so the array holds the states from 0 on, and the
    // fourth release brings the button from 0 to 1 again.
    for (int& s : states) {
        s = button->getState();
        release(strip);
    }
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 1);
    EXPECT_EQ(states[2], 2);
    EXPECT_EQ(button->getState(), 1);  // 0, 1, 2, 0, then 1
    EXPECT_EQ(g_pagesactions, 4);
    // Setting the state from code returns the image strip and raises no action, so the count stays
    // at 4.
    EXPECT_EQ(button->setState(2), strip.get());
    EXPECT_EQ(g_pagesactions, 4);
    release(nullptr);  // pressed elsewhere
    EXPECT_EQ(button->getState(), 2);
    EXPECT_EQ(g_pagesactions, 4);
    // A button without an image strip has nothing to step through: its state stays 0, and setState
    // returns null.
    MultiStateButton bare;
    EXPECT_EQ(bare.getState(), 0);
    EXPECT_EQ(bare.setState(1), nullptr);
}

}  // namespace

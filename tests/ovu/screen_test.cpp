/*
 * Checks how a screen and its native window work together, on fake windows that record what is
 * done to them, so no display is needed. The usual path is to set sizes on a screen, make its
 * window, lay it out, then compare the layout with the fake window. Sizes are fixed when the
 * window is made, while showing waits for the first layout, so the order of these calls matters.
 * Later tests send events through the UI or straight to widgets to cover owned windows, modal
 * overlays, drags and the stack that puts overlays and states on the current screen.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "ovu/menu.h"
#include "ovu_fixture.h"

using namespace ovu;
using ovutest::FakeWindow;

namespace {
// Stands in for content of a known size: with both units set to UnitContent, layout takes the size
// from measureContent. Fractional sizes are allowed, which lets a test see how the window rounds
// them.
class Measured : public Widget {
public:
    Measured(float w, float h) : w_(w), h_(h) {
        widthUnit = heightUnit = UnitContent;
        widthValue = heightValue = 1;
    }
    void measureContent() override { width = w_, height = h_; }

private:
    float w_, h_;
};
}  // namespace

class ScreenWindow : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A frame that differs in the two directions shows up a mix-up of width and height.
        // Explicit window sizes include it, so a height of 200 leaves 200 - 30 = 170 for the
        // content.
        factory_.frameW = 10;
        factory_.frameH = 30;
        setNativeWindowFactory(&factory_);
    }
    void TearDown() override {
        // The factory is a member of this fixture, so its address must be withdrawn before the
        // fixture is destroyed, or later tests would be left with a dangling pointer.
        setNativeWindowFactory(nullptr);
        UiTest::TearDown();
    }
    // The cast is unchecked: it holds only for a screen whose window came from the fake factory,
    // and after that window has been made.
    FakeWindow* win(Screen& s) { return static_cast<FakeWindow*>(s.window()); }
    ovutest::FakeWindowFactory factory_;
};

TEST_F(ScreenWindow, ContentSizedScreenTakesItsContentRoundedUp) {
    auto s = std::make_shared<Screen>();
    s->addChild(std::make_shared<Measured>(100.5f, 50.25f));
    s->createWindow();
    ASSERT_TRUE(s->window());
    EXPECT_FLOAT_EQ(s->maxWidth, 1920 - 10);  // raised to the usable width minus the frame
    EXPECT_FLOAT_EQ(s->maxHeight, 1040 - 30);
    // Only the layout measures the content; making the window has just set the limits above. Both
    // sizes go up to whole pixels, 100.5 to 101 and 50.25 to 51, where rounding to nearest would
    // give 50 and cut off the content.
    s->relayoutScreen();
    EXPECT_FLOAT_EQ(s->width, 101);
    EXPECT_FLOAT_EQ(s->height, 51);
    EXPECT_EQ(win(*s)->width(), 101);
    EXPECT_EQ(win(*s)->height(), 51);
}

// Each case sets a width in a different way and expects the native width and the layout width to
// agree. The percent window width gives 0.5 * 1920 - 10 = 950, and 800 px gives 790. The oversized
// one stops at 1920 - 10 = 1910. The plain widget width takes no frame off: half of the smaller
// display side, 1080, is 540.
TEST_F(ScreenWindow, ExplicitAndPercentSizes) {
    struct Case {
        const char* name;
        std::function<void(Screen&)> setup;
        int windowW;
        float layoutW;
    } cases[] = {
        {"windowWidth 50% of the display minus the frame", [](Screen& s) { s.setWindowWidth(0.5f, UnitPercent); },
         960 - 10, 950},
        {"explicit 800 px reduced by the frame", [](Screen& s) { s.setWindowWidth(800, UnitPx); }, 790, 790},
        {"explicit 3000 px limited to the usable width", [](Screen& s) { s.setWindowWidth(3000, UnitPx); }, 1910,
         1910},
        {"width 50% (not explicit) is half the display minimum",
         [](Screen& s) {
             s.widthValue = 0.5f;
             s.widthUnit = UnitPercent;
         },
         540, 540},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<Screen>();
        s->setWindowHeight(200, UnitPx);
        // The case must be applied before createWindow, which works out the limits and the native
        // size from it.
        c.setup(*s);
        s->createWindow();
        s->relayoutScreen();
        EXPECT_EQ(win(*s)->width(), c.windowW);
        EXPECT_FLOAT_EQ(s->width, c.layoutW);
        // The height is the same in each case, 200 less the frame's 30, so a width rule that leaks
        // into the height is noticed.
        EXPECT_EQ(win(*s)->height(), 170);
    }
}

TEST_F(ScreenWindow, CentredOnFirstLayoutOnlyAndShownAfterIt) {
    auto s = std::make_shared<Screen>();
    s->gravity = Center;
    s->setWindowWidth(300, UnitPx);
    s->setWindowHeight(200, UnitPx);
    s->visibility = Hidden;
    s->createWindow();
    ui_->addWindowScreen(s);
    EXPECT_TRUE(win(*s)->hidden);
    s->showWindow();
    EXPECT_TRUE(win(*s)->hidden);  // pending until laid out
    // The screen must already count as drawable while its window is still hidden, as the layout
    // that reveals the window comes with drawing.
    EXPECT_FALSE(s->skipsDrawing());
    s->relayoutScreen();
    EXPECT_FALSE(win(*s)->hidden);
    // Forces a second full layout. The count of 1 below then shows that a window is not moved back
    // to the centre after its first layout.
    s->setNeedsLayout();
    s->relayoutScreen();
    EXPECT_EQ(win(*s)->centred, 1);
}

TEST_F(ScreenWindow, CreateWindowAnnouncesItselfDownTheTree) {
    // The handlers are lambdas without captures, so the counter has to be static. It is set to
    // zero by hand because a static keeps its value if the test is repeated in one process.
    static int seen;
    seen = 0;
    auto s = std::make_shared<Screen>();
    auto c = std::make_shared<Container>();
    auto leaf = std::make_shared<Widget>();
    c->addChild(leaf);
    s->addChild(c);
    // The casts give the braced list one element type, without which it can't be deduced. One
    // handler on each of the three levels makes a full announcement count 3.
    for (Widget* w : {static_cast<Widget*>(s.get()), static_cast<Widget*>(c.get()), leaf.get()})
        w->handlers().add(code::WillOpen, [](Event*) { ++seen; }, nullptr);
    s->createWindow();
    EXPECT_EQ(seen, 3);
    s->createWindow();  // a window exists: nothing again
    EXPECT_EQ(seen, 3);
    // A window that was closed is made anew.
    ovu::NativeWindow* first = s->window();
    ASSERT_TRUE(first);
    // The screen still refers to the closed window, so createWindow can't go by the pointer alone
    // but must ask whether the window exists. The new window is announced again, which takes the
    // count from 3 to 6.
    first->destroy();
    s->createWindow();
    EXPECT_EQ(seen, 6);
    ASSERT_TRUE(s->window());
    EXPECT_TRUE(s->window()->exists());
}

// Follows one press event through both states: it is dropped while the child window is shown and
// reaches the button once the child is hidden.
TEST_F(ScreenWindow, ShownChildDisablesOwnerAndItsClicksAreDropped) {
    auto owner = addScreen(1);
    static int presses;
    presses = 0;
    auto button = ovutest::box(50, 50);
    owner->addChild(button);
    button->handlers().add(code::Press, [](Event*) { ++presses; }, nullptr);
    // The button gets its 50 by 50 area here, which has to be in place for the press at 10, 10 to
    // land on it.
    owner->relayoutScreen();
    owner->render(Point2{}, 1.f);
    auto child = std::make_shared<Screen>();
    owner->addChild(child);
    child->visibility = Collapsed;  // not part of the owner's layout
    child->setWindowWidth(100, UnitPx);
    child->setWindowHeight(100, UnitPx);
    child->createWindow();
    ui_->addWindowScreen(child);
    child->showWindow();
    EXPECT_FALSE(fake(owner)->enabled);

    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    // This is the id given to addScreen above; it routes the event to the owner and not to the
    // child.
    press.button.windowID = 1;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = press.button.y = 10;
    ui_->handleSdlEvent(&press);
    EXPECT_EQ(presses, 0);
    child->hideWindow();
    EXPECT_TRUE(fake(owner)->enabled);
    // The very same event is sent again, so the enabled state of the owner is the only thing that
    // can explain the different outcome.
    ui_->handleSdlEvent(&press);
    EXPECT_EQ(presses, 1);
}

TEST_F(ScreenWindow, RetranslateRereadsTheTitle) {
    auto t = std::make_unique<Translations>();
    t->loadText("key\ten\tde\nttl\tSettings\tEinstellungen\n");
    t->setLanguageCode("en");
    // Ownership passes to the UI and t is null from here on, which is why the language is changed
    // through ui_->translations() below.
    ui_->setTranslations(std::move(t));
    auto s = std::make_shared<Screen>();
    s->setWindowTitle("ttl");
    s->createWindow();
    EXPECT_EQ(win(*s)->title, "Settings");
    ui_->translations().setLanguageCode("de");
    // The screen keeps the key beside the shown title, so the text can be looked up again after
    // the language has changed.
    s->retranslate();
    EXPECT_EQ(s->title(), "Einstellungen");
    EXPECT_EQ(win(*s)->title, "Einstellungen");
    s->setWindowTitle("no such key");
    EXPECT_EQ(s->title(), "no such key");
    // With no translation found the text itself becomes the title and no key is kept, so nothing
    // of the former key is left for a later retranslation.
    EXPECT_TRUE(s->titleKey().empty());
    // A plain text reaches the native window as well as a translated one.
    EXPECT_EQ(win(*s)->title, "no such key");
}

TEST_F(ScreenWindow, WindowMadeAfterItsFirstLayoutIsShownByTheNextFrame) {
    // A window that measures its content first and then makes its native window (the developer
    // window does) starts a new first layout: showing it must lead to that layout and the window.
    auto s = std::make_shared<Screen>();
    s->addChild(std::make_shared<Measured>(120, 80));
    s->relayout(15);
    s->createNativeWindow(kWindowOpenGL | kWindowHidden);
    ui_->addWindowScreen(s);
    s->showWindow();
    // No relayoutScreen is called here on purpose: the ordinary frame has to notice the pending
    // first layout, do it and then show the window.
    ui_->render(true);
    EXPECT_FALSE(win(*s)->hidden);
    EXPECT_EQ(win(*s)->width(), 120);
    EXPECT_EQ(win(*s)->height(), 80);
}

TEST_F(ScreenWindow, WindowMenuBarKeepsTheExplicitContentHeight) {
    auto s = std::make_shared<Screen>();
    s->setWindowMenu(std::make_shared<PopupMenu>());
    s->menuBarHeight = 24;
    s->setWindowWidth(300, UnitPx);
    s->setWindowHeight(200, UnitPx);
    auto fill = ovutest::box(1, 1, UnitFill, UnitFill);
    s->addChild(fill);
    s->createWindow();
    s->relayoutScreen();
    // The bar is added to the native window and not taken from the content: 200 - 30 = 170 for the
    // content, plus 24 for the bar, makes 194. The filling child starts below the bar at 24 and
    // still gets all of the 170.
    EXPECT_EQ(win(*s)->height(), 170 + 24);
    EXPECT_FLOAT_EQ(s->height, 170);
    EXPECT_FLOAT_EQ(fill->layoutY, 24);
    EXPECT_FLOAT_EQ(fill->height, 170);
}

TEST_F(ScreenWindow, DimmedOverlayCoversAndTakesEveryPress) {
    auto s = addScreen(1, 300, 200);
    auto under = ovutest::box(300, 200);
    s->addChild(under);
    auto dialog = ovutest::box(50, 50);
    auto o = s->showModalOverlay(dialog, true);
    EXPECT_EQ(o->backgroundColour, 0xC0000000u);
    s->relayoutScreen();
    s->render(Point2{}, 1.f);
    EXPECT_FLOAT_EQ(o->width, 300);
    EXPECT_FLOAT_EQ(o->height, 200);
    TouchEvent e(code::Press);
    // The point lies over the 300 by 200 widget beneath but outside the 50 by 50 dialog's own
    // size, so the hit has to be the overlay itself.
    e.x = 250;
    e.y = 150;
    std::shared_ptr<Widget> hit, cap;
    s->hitTest(&e, hit, cap, 0);
    EXPECT_EQ(hit, o);
}

TEST_F(ScreenWindow, SecondDragCollapsesTheFirstAndRemovesItWhenItEnds) {
    auto s = addScreen(1, 300, 200);
    auto a = ovutest::box(20, 20), b = ovutest::box(20, 20);
    // With true the widget itself is dragged and becomes a child of the screen; with false, as for
    // b below, a clone takes its place.
    s->beginDrag(a, Point2{5, 5}, true);
    EXPECT_EQ(a->visibility, Overlapping);
    EXPECT_FALSE(a->isEnabled());
    s->beginDrag(b, Point2{2, 2}, false);
    EXPECT_EQ(a->visibility, Collapsed);
    // Holding the clone here keeps it alive after the drag has let go of it, so its pointer can
    // still be looked up at the end.
    auto dragged = s->dragWidget();
    EXPECT_NE(dragged, b);  // a template clone
    TouchEvent move(code::Move);
    move.x = 100;
    move.y = 60;
    s->dispatchEvent(&move, 1);
    // The grab offset is taken off the pointer position: 100 - 2 = 98.
    EXPECT_FLOAT_EQ(dragged->layoutX, 98);
    TouchEvent release(code::Release);
    s->dispatchEvent(&release, 1);
    EXPECT_EQ(release.status, kConsumed);
    EXPECT_FALSE(s->isDragging());
    EXPECT_EQ(s->findChildEntry(a.get()), s->children().end());
    EXPECT_EQ(s->findChildEntry(dragged.get()), s->children().end());
}

// ---- screen stack ----

TEST_F(ScreenWindow, StackPushesAndPopsOverlays) {
    auto s = addScreen(1, 300, 200);
    // The stack works on the current screen, so this must come before the first push.
    ui_->makeScreenCurrent(s.get());
    auto& st = ui_->screenStack();
    auto d1 = ovutest::box(10, 10), d2 = ovutest::box(10, 10);
    st.pushOverlay(d1, true);
    auto o1 = s->overlay();
    st.pushOverlay(d2, false);
    auto o2 = s->overlay();
    EXPECT_NE(o1, o2);
    // A covered overlay leaves the children and is kept by the stack, which puts the same object
    // back when the one above is popped.
    EXPECT_EQ(s->findChildEntry(o1.get()), s->children().end());
    st.pop();
    EXPECT_EQ(s->overlay(), o1);
    EXPECT_NE(s->findChildEntry(o1.get()), s->children().end());
    st.pop();
    EXPECT_EQ(s->overlay(), nullptr);
    EXPECT_EQ(s->findChildEntry(o1.get()), s->children().end());
    st.pop();  // empty: nothing

    st.pushOverlay(d1, true);
    st.pushOverlay(d2, true);
    auto second = s->overlay();
    // The stack still has its entry for the second overlay. The pop has to cope with the overlay
    // being gone already and bring back the first one.
    s->closeOverlay();  // the application removed it itself
    st.pop();
    EXPECT_NE(s->overlay(), second);
    EXPECT_NE(s->overlay(), nullptr);

    // States share the stack with overlays: the pop restores the state from before the push, here
    // 0, and leaves the first overlay's entry below it.
    st.pushState(4);
    EXPECT_EQ(s->state(), 4);
    st.pop();
    EXPECT_EQ(s->state(), 0);
}

TEST_F(ScreenWindow, PopHandlerPopsOnReleaseOfThePressedWidgetOnly) {
    auto s = addScreen(1, 300, 200);
    ui_->makeScreenCurrent(s.get());
    auto& st = ui_->screenStack();
    auto cancel = ovutest::box(10, 10), other = ovutest::box(10, 10);
    st.pushOverlay(ovutest::box(10, 10), true);
    st.popOnTouch(cancel.get(), true);
    // The release arrives at cancel although the press began on another widget. The event is still
    // consumed, but nothing is popped.
    ui_->pressed = other;
    TouchEvent r1(code::Release);
    cancel->dispatchEvent(&r1, 1);
    EXPECT_EQ(st.size(), 1u);
    EXPECT_EQ(r1.status, kConsumed);
    ui_->pressed = cancel;
    TouchEvent r2(code::Release);
    cancel->dispatchEvent(&r2, 1);
    EXPECT_EQ(st.size(), 0u);

    st.pushOverlay(ovutest::box(10, 10), true);
    // Takes off the release handler before the press handler is bound, so that one click can't pop
    // twice.
    st.unbindPop(cancel.get());
    // With false the pop comes with the press and does not wait for a release.
    st.popOnTouch(cancel.get(), false);
    TouchEvent p(code::Press);
    cancel->dispatchEvent(&p, 1);
    EXPECT_EQ(st.size(), 0u);
}

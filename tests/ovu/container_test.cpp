/*
 * Exercises a container's child list, hit testing, touch capture and wheel scrolling without a
 * real input queue. Hit tests go through a small fixed tree: its positions are set by hand, one
 * render fixes where the widgets are drawn, and each probe then sends a press through the root.
 * Handlers are lambdas without captures, so what they record lives in static locals that each test
 * resets before use.
 */
#include <gtest/gtest.h>

#include "ovu_fixture.h"

using namespace ovu;
using ovutest::box;

class ContainerTest : public ovutest::UiTest {};

namespace {
// Adds nothing to Widget; it exists so that a lookup by name can find a child of the wrong class.
class OtherWidget : public Widget {};

std::shared_ptr<Widget> named(const char* n) {
    auto w = std::make_shared<Widget>();
    w->name = n;
    return w;
}
}  // namespace

TEST_F(ContainerTest, NewContainerDefaultsAndChildOperations) {
    Container c;
    EXPECT_EQ(c.layoutKind, Vertical);
    EXPECT_TRUE(c.childrenTouch);
    EXPECT_FALSE(c.scrollXEnabled || c.scrollYEnabled);

    auto a = named("a"), b = named("b"), x = named("x");
    c.addChild(a);
    c.addChild(b);
    // Index 7 is past the end of a two-child list, so x is appended.
    c.insertChild(x, 7);
    EXPECT_EQ(c.children().back(), x);
    c.insertChild(x, 0);  // moves, does not duplicate
    EXPECT_EQ(c.children().size(), 3u);
    EXPECT_EQ(c.children().front(), x);
    // x is first of three here, so index 3 is the size with x still counted; it must end up last.
    c.insertChild(x, 3);
    EXPECT_EQ(c.children().back(), x);

    auto sub = std::make_shared<Container>();
    sub->name = "sub";
    sub->addChild(named("deep"));
    c.addChild(sub);
    EXPECT_EQ(c.getChild("a"), a);
    EXPECT_EQ(c.getChild("A"), nullptr);
    EXPECT_EQ(c.getChild("deep"), nullptr);
    EXPECT_EQ(c.findChildRaw<Container>("sub"), sub.get());
    EXPECT_EQ(c.findChildRaw<OtherWidget>("a"), nullptr);  // wrong class: null
    EXPECT_EQ(c.findChildRaw<Widget>("missing"), nullptr);

    // The local pointer keeps a alive after removal, so its cleared parent can still be read.
    c.removeChild(a.get());
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(c.getChild("a"), nullptr);
    c.replaceChild(b.get(), named("b2"));
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(c.getChild("b2")->getParent(), &c);
}

// The child outlives its container here, so a parent pointer left in place would dangle.
TEST_F(ContainerTest, DestroyingAContainerClearsChildParents) {
    auto child = named("c");
    {
        Container c;
        c.addChild(child);
        EXPECT_EQ(child->getParent(), &c);
    }
    EXPECT_EQ(child->getParent(), nullptr);
}

namespace {
// In root, a covers x 0 to 100 and b covers x 50 to 150, so they overlap from 50 to 100. Below
// them inner spans y 120 to 180, with leaf in its top left corner. root and inner are created by
// their member initializers, before the constructor body uses them.
struct HitFixture {
    HitFixture() {
        root->width = root->height = 200;
        a = box(100, 100);
        b = box(100, 100);
        b->layoutX = 50;
        inner->widthValue = inner->heightValue = 60;
        inner->layoutX = 0;
        inner->layoutY = 120;
        leaf = box(20, 20);
        // Same origin as inner's 120, not an offset within it: the probe at (10, 130) expects
        // leaf, which an offset would put at 240.
        leaf->layoutY = 120;
        inner->addChild(leaf);
        root->addChild(a);
        root->addChild(b);
        root->addChild(inner);
        root->resolveSize(1);
        root->render(Point2{}, 1.f);  // no colours: only the drawn positions are set
    }
    // Pass an event to inspect its capture or origin afterwards; its coordinates are overwritten
    // here.
    std::shared_ptr<Widget> hit(int x, int y, TouchEvent* out = nullptr) {
        TouchEvent local(code::Press);
        TouchEvent& e = out ? *out : local;
        e.x = x;
        e.y = y;
        std::shared_ptr<Widget> h, cap;
        root->hitTest(&e, h, cap, 0);
        return h;
    }
    std::shared_ptr<Container> root = std::make_shared<Container>();
    std::shared_ptr<Container> inner = std::make_shared<Container>();
    std::shared_ptr<Widget> a, b, leaf;
};
}  // namespace

TEST_F(ContainerTest, HitTestTakesTopmostChildAndHonoursChildrenTouch) {
    HitFixture f;
    EXPECT_EQ(f.hit(75, 50), f.b);  // overlap: the later child
    EXPECT_EQ(f.hit(10, 50), f.a);
    EXPECT_EQ(f.hit(10, 130), f.leaf);
    EXPECT_EQ(f.hit(50, 170), f.inner);
    f.inner->childrenTouch = false;
    EXPECT_EQ(f.hit(10, 130), f.inner);
    // Inside root but over no child: the root does not report itself.
    EXPECT_EQ(f.hit(190, 190), nullptr);
    f.a->visibility = Hidden;
    // b starts at x 50, so with a hidden nothing else lies under this point.
    EXPECT_EQ(f.hit(10, 50), nullptr);
    f.a->visibility = Overlapping;
    EXPECT_EQ(f.hit(10, 50), f.a);
    f.a->setEnabled(false);
    EXPECT_EQ(f.hit(10, 50), nullptr);
}

TEST_F(ContainerTest, PressOnScrollableContainerCapturesUnlessAChildDid) {
    HitFixture f;
    f.inner->setScrollEnabled(false, true);
    TouchEvent e(code::Press);
    f.hit(50, 170, &e);
    EXPECT_EQ(e.captureWidget, f.inner.get());

    static Widget* grabbed;
    // inner still scrolls vertically, but leaf captures during the same press and must keep it.
    f.leaf->handlers().add(code::Press, [](Event* ev) { static_cast<TouchEvent*>(ev)->capture(); grabbed = ev->current; },
                           nullptr);
    TouchEvent e2(code::Press);
    f.hit(10, 130, &e2);
    EXPECT_EQ(e2.captureWidget, f.leaf.get());
    EXPECT_EQ(grabbed, f.leaf.get());
}

TEST_F(ContainerTest, GlobalObserversSeeEachRoutedLevel) {
    HitFixture f;
    static std::vector<Widget*> seen;
    seen.clear();
    HandlerList global;
    global.add(code::Press, [](Event* e) { seen.push_back(e->origin); }, nullptr);
    ui_->setGlobalHandlers(&global);
    TouchEvent e(code::Press);
    f.hit(10, 130, &e);
    // Unset before the assertion, which may return early, because the list is a local that dies
    // with the test.
    ui_->setGlobalHandlers(nullptr);
    ASSERT_EQ(seen.size(), 1u);  // only the leaf: the inner container was hit through it
    EXPECT_EQ(seen[0], f.leaf.get());
    EXPECT_EQ(e.origin, f.leaf.get());
}

TEST_F(ContainerTest, WheelScrollsYFirstAndStaysInRange) {
    auto c = std::make_shared<Container>();
    c->width = 15;
    c->height = 100;
    for (int i = 0; i < 4; ++i) c->addChild(box(10, 100));
    c->setScrollEnabled(true, true);
    c->resolveSize(1);
    c->layout();
    // Four boxes of 100 make 400 of content in a height of 100, leaving 300 to scroll.
    EXPECT_FLOAT_EQ(c->minScrollY, -300);
    static int scrolled;
    scrolled = 0;
    c->handlers().add(code::ScrollChanged, [](Event*) { ++scrolled; }, nullptr);
    auto wheel = [&](float d) {
        TouchEvent e(code::Wheel);
        e.wheelDelta = d;
        c->dispatchEvent(&e, 1);
    };
    wheel(-1);
    EXPECT_FLOAT_EQ(c->scrollY, -20);  // min(scale 1 x 20, height)
    EXPECT_FLOAT_EQ(c->scrollX, 0);
    // 100 steps of 20 would reach far past the end, so the offset is clamped to -300.
    wheel(-100);
    EXPECT_FLOAT_EQ(c->scrollY, -300);
    wheel(+100);
    EXPECT_FLOAT_EQ(c->scrollY, 0);
    EXPECT_EQ(scrolled, 3);
    wheel(+1);  // no change, no scroll event
    EXPECT_EQ(scrolled, 3);

    c->setScrollEnabled(true, false);  // x only: the step is limited by the width
    // The boxes are 10 wide and fit in 15, so the x range is opened by hand. The step is then
    // min(20, 15) = 15.
    c->minScrollX = -100;
    wheel(-1);
    EXPECT_FLOAT_EQ(c->scrollX, -15);
}

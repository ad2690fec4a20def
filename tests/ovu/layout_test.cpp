/*
 * Checks container layout arithmetic by building small widget trees and comparing the sizes,
 * positions and minimum scroll offsets that come out. A table of builders covers fixed
 * arrangements: fill, percent, gravity, overflow and grids. The separate tests cover content-sized
 * containers and the order of work: sizes are resolved first, possibly over several passes while a
 * child is still unmeasured, and layout() then runs, once more if sizes were invalidated during
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ovu_fixture.h"

using namespace ovu;
using ovutest::box;

namespace {

// The units stay at their defaults, under which w and h act as pixels. A case that needs another
// meaning changes widthUnit or heightUnit afterwards, as the grids do.
std::shared_ptr<Container> root(int32_t kind, float w, float h) {
    auto c = std::make_shared<Container>();
    c->layoutKind = kind;
    c->widthValue = w;
    c->heightValue = h;
    return c;
}

struct Rect {
    float x, y, w, h;
};

// The expected rectangles follow the order of addChild. The minimum scroll values are zero or
// negative: they are the container's size minus its content and padding when the content
// overflows.
struct LayoutCase {
    const char* name;
    std::function<std::shared_ptr<Container>()> build;
    std::vector<Rect> expected;  // children's layout rectangles
    float minScrollX, minScrollY;
};

}  // namespace

class LayoutTable : public ovutest::UiTest {};

TEST_F(LayoutTable, ArrangesEachCase) {
    const LayoutCase cases[] = {
        {"fill beside a 100 px child",
         [] {
             // The fill child takes what the pixel child leaves: 300 - 100 = 200.
             auto c = root(Vertical, 50, 300);
             c->addChild(box(50, 100));
             c->addChild(box(50, 1, UnitPx, UnitFill));
             return c;
         },
         {{0, 0, 50, 100}, {0, 100, 50, 200}}, 0, 0},
        {"fill weights 1:3",
         [] {
             // The weights add up to 4, so one share is 400 / 4 = 100 and the second child gets
             // three of them.
             auto c = root(Vertical, 50, 400);
             c->addChild(box(50, 1, UnitPx, UnitFill));
             c->addChild(box(50, 3, UnitPx, UnitFill));
             return c;
         },
         {{0, 0, 50, 100}, {0, 100, 50, 300}}, 0, 0},
        {"a % child does not shrink the fill space",
         [] {
             // The percent child takes 0.5 * 300 = 150, yet the fill child still gets the full
             // 300. The content is then 450 high, which gives a minimum scroll of 300 - 450 =
             // -150.
             auto c = root(Vertical, 50, 300);
             c->addChild(box(50, 0.5f, UnitPx, UnitPercent));
             c->addChild(box(50, 1, UnitPx, UnitFill));
             return c;
         },
         {{0, 0, 50, 150}, {0, 150, 50, 300}}, 0, -150},
        {"Center block with padding and a centred cross axis",
         [] {
             // Gravity places the two boxes as one block along the main axis: the padding leaves
             // 290, so the block starts at 10 + (290 - 100) / 2 = 105. Alignment centres each box
             // across it: (100 - 40) / 2 = 30.
             auto c = root(Vertical, 100, 300);
             c->padding.top = 10;
             for (int i = 0; i < 2; ++i) {
                 auto b = box(40, 50);
                 b->gravity = Center;
                 b->alignment = Center;
                 c->addChild(b);
             }
             return c;
         },
         {{30, 105, 40, 50}, {30, 155, 40, 50}}, 0, 0},
        {"End packing below Start",
         [] {
             // The End children form one block of 70 at the bottom, starting at 300 - 70 = 230,
             // and keep the order in which they were added.
             auto c = root(Vertical, 100, 300);
             c->addChild(box(10, 20));
             auto e1 = box(10, 30), e2 = box(10, 40);
             e1->gravity = e2->gravity = End;
             c->addChild(e1);
             c->addChild(e2);
             return c;
         },
         {{0, 0, 10, 20}, {0, 230, 10, 30}, {0, 260, 10, 40}}, 0, 0},
        {"vertical Center overflow with scrollY starts at the top",
         [] {
             // Centring 150 of content in the remaining 95 would start above the container, at 5 +
             // (95 - 150) / 2 = -22.5. The block must start at the top padding instead, so that
             // scrolling can reach all of it.
             auto c = root(Vertical, 100, 100);
             c->padding.top = 5;
             c->setScrollEnabled(false, true);
             for (int i = 0; i < 3; ++i) {
                 auto b = box(10, 50);
                 b->gravity = Center;
                 c->addChild(b);
             }
             return c;
         },
         {{0, 5, 10, 50}, {0, 55, 10, 50}, {0, 105, 10, 50}}, 0, 100 - 150 - 5},
        {"horizontal overflow gives a negative minimum x",
         [] {
             // Children keep their 50 pixels instead of shrinking, and both paddings count towards
             // the overflow: the minimum is -60.
             auto c = root(Horizontal, 100, 40);
             c->padding.left = 3;
             c->padding.right = 7;
             for (int i = 0; i < 3; ++i) c->addChild(box(50, 20));
             return c;
         },
         {{3, 0, 50, 20}, {53, 0, 50, 20}, {103, 0, 50, 20}}, 100 - 3 - 150 - 7, 0},
        {"grid with perLine 3",
         [] {
             // With UnitContent the 3 means children per line and no longer pixels, so five
             // children make rows of three and two.
             auto c = root(HorizontalGrid, 3, 100);
             c->widthUnit = UnitContent;
             for (int i = 0; i < 5; ++i) c->addChild(box(10, 20));
             return c;
         },
         {{0, 0, 10, 20}, {10, 0, 10, 20}, {20, 0, 10, 20}, {0, 20, 10, 20}, {10, 20, 10, 20}}, 0, 0},
        {"plain content grid puts one child per line",
         [] {
             // Lines run downwards in this grid, so one child per line means each child opens a
             // new column, 15 further right.
             auto c = root(VerticalGrid, 200, 1);
             c->heightUnit = UnitContent;
             for (int i = 0; i < 3; ++i) c->addChild(box(15, 10));
             return c;
         },
         {{0, 0, 15, 10}, {15, 0, 15, 10}, {30, 0, 15, 10}}, 0, 0},
        {"grid too narrow for its first child places nothing further",
         [] {
             // The first child is placed even though its 30 exceeds the 20 available, but the
             // arrangement stops there. The marker of -7 shows that the second child's position
             // was never written.
             auto c = root(HorizontalGrid, 20, 100);
             auto first = box(30, 10), second = box(5, 5);
             second->layoutX = -7;  // untouched by the arrangement
             c->addChild(first);
             c->addChild(second);
             return c;
         },
         {{0, 0, 30, 10}, {-7, 0, 5, 5}}, 0, 0},
        {"% children keep fractions, px children whole pixels",
         [] {
             // The percent width stays 0.25 * 101 = 25.25 while the next child starts at the whole
             // pixel 25. The pixel width 10.6 is cut to 10, not rounded to 11.
             auto c = root(Horizontal, 101, 10);
             c->addChild(box(0.25f, 10, UnitPercent, UnitPx));
             c->addChild(box(10.6f, 10));
             return c;
         },
         {{0, 0, 25.25f, 10}, {25, 0, 10, 10}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.build();
        r->relayout(15);
        // This has to stop the test on a mismatch, because the loop indexes both lists by the same
        // i.
        ASSERT_EQ(r->children().size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const auto& w = *r->children()[i];
            EXPECT_FLOAT_EQ(w.layoutX, c.expected[i].x) << "child " << i;
            EXPECT_FLOAT_EQ(w.layoutY, c.expected[i].y) << "child " << i;
            EXPECT_FLOAT_EQ(w.width, c.expected[i].w) << "child " << i;
            EXPECT_FLOAT_EQ(w.height, c.expected[i].h) << "child " << i;
        }
        EXPECT_FLOAT_EQ(r->minScrollX, c.minScrollX);
        EXPECT_FLOAT_EQ(r->minScrollY, c.minScrollY);
    }
}

TEST_F(LayoutTable, ContentContainerMeasuresChildrenWithMarginsAndPadding) {
    auto c = root(Vertical, 1, 1);
    c->widthUnit = c->heightUnit = UnitContent;
    c->padding.left = 2;
    c->padding.right = 3;
    c->padding.top = 4;
    c->padding.bottom = 5;
    auto a = box(30, 10), b = box(50, 20);
    // The margin counts twice over: in the container's height and in this child's own position.
    b->margin.top = 6;
    c->addChild(a);
    c->addChild(b);
    c->relayout(15);
    EXPECT_FLOAT_EQ(c->width, 55);   // widest child + left and right padding
    EXPECT_FLOAT_EQ(c->height, 45);  // 10 + 6 + 20 + 4 + 5
    EXPECT_FLOAT_EQ(b->layoutY, 4 + 10 + 6);
    EXPECT_FLOAT_EQ(b->layoutX, 2);
}

namespace {
// A content-sized widget whose content is known only once it is ready (an image still loading).
class LateMeasure : public Widget {
public:
    // Until ready is set, width and height are left as they were, which the container takes as not
    // yet measured.
    void measureContent() override {
        if (ready) width = 40, height = 12;
    }
    bool ready = false;
};
}  // namespace

TEST_F(LayoutTable, ContentContainerRetriesAChildStillUnmeasured) {
    auto outer = root(Vertical, 200, 200);
    auto inner = std::make_shared<Container>();
    inner->widthUnit = inner->heightUnit = UnitContent;
    inner->widthValue = inner->heightValue = 1;
    auto late = std::make_shared<LateMeasure>();
    late->widthUnit = late->heightUnit = UnitContent;
    late->widthValue = late->heightValue = 1;
    inner->addChild(late);
    outer->addChild(inner);
    // Only the size pass runs here, so the unfinished state can be inspected. The outer container
    // has a fixed size, but one open descendant keeps it unresolved as well.
    outer->resolveSize(15);
    EXPECT_LT(inner->width, 0);  // still to be determined
    EXPECT_FALSE(outer->sizesResolved);
    late->ready = true;
    EXPECT_TRUE(outer->resolveSize(0));  // a later pass measures again
    EXPECT_FLOAT_EQ(inner->width, 40);
    EXPECT_FLOAT_EQ(inner->height, 12);
}

namespace {
// Invalidates its parent's sizes from inside the first layout() only; doing so on every call would
// ask for another pass each time.
class Invalidator : public Widget {
public:
    void layout() override {
        ++layouts;
        if (layouts == 1)
            if (auto* c = dynamic_cast<Container*>(parent)) c->invalidateSizes();
    }
    int layouts = 0;
};
}  // namespace

TEST_F(LayoutTable, LayoutRepeatsOnceAfterInvalidateSizes) {
    auto c = root(Vertical, 100, 100);
    auto inv = std::make_shared<Invalidator>();
    inv->widthValue = inv->heightValue = 10;
    c->addChild(inv);
    c->relayout(15);
    // One call is the pass that invalidated the sizes and the other is its repeat.
    EXPECT_EQ(inv->layouts, 2);
    EXPECT_TRUE(c->sizesResolved);
}

TEST_F(LayoutTable, PercentOfDisplayAndMaxWidthApply) {
    auto c = root(Vertical, 1000, 1000);
    // The result is 0.1 * 1080 = 108; a share of the 1000-pixel container would have been 100.
    auto s = box(0.1f, 10, UnitPercentScreen, UnitPx);  // 10% of the display minimum 1080
    auto f = box(1, 10, UnitFill, UnitPx);
    // Without this cap the fill child would take the container's whole width of 1000.
    f->maxWidth = 300;
    c->addChild(s);
    c->addChild(f);
    c->relayout(15);
    EXPECT_FLOAT_EQ(s->width, 108);
    EXPECT_FLOAT_EQ(f->width, 300);
}

/*
 * Tests where an Overlay lands relative to its anchor and parent, and how a loaded or copied
 * overlay finds its anchor. The placement table gives positions relative to the parent, while
 * layout positions are window positions, so the parent's origin is added before comparing. Each
 * case sets up a new overlay, resolves its size and then places it, since the position depends on
 * the size. The second test loads a small module from a file and follows the anchor through a
 * clone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <memory>

#include "ovu/module.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/image_button.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/widget_library.h"
#include "temp_xdg.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

class OverlayTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // In parent coordinates the anchor covers x 50 to 90 and y 20 to 40 within 200 by 100. The
        // expected numbers of the table follow from these.
        parent_ = std::make_shared<Container>();
        parent_->width = 200;
        parent_->height = 100;
        parent_->layoutX = 1000;  // layout positions are window positions
        parent_->layoutY = 500;
        anchor_ = std::make_shared<Widget>();
        anchor_->layoutX = 1050;
        anchor_->layoutY = 520;
        anchor_->width = 40;
        anchor_->height = 20;
        parent_->addChild(anchor_);
    }
    std::shared_ptr<Overlay> overlay(float w, float h, bool anchored = true) {
        auto o = std::make_shared<Overlay>();
        o->widthUnit = o->heightUnit = UnitPx;
        o->width = w;
        o->height = h;
        if (anchored) o->setAnchor(anchor_);
        parent_->addChild(o);
        return o;
    }
    std::shared_ptr<Container> parent_;
    std::shared_ptr<Widget> anchor_;
};

// End alignment starts from the anchor's right edge, 50 + 40 = 90, and the anchor point takes off
// that share of the overlay's width: 90 - 30 = 60 at 1, and 90 at 0. Centred it is 50 + 20 - 15 =
// 55. A right margin alone puts the overlay before the anchor: 50 - 30 - 5 = 15.
TEST_F(OverlayTest, PlacementTable) {
    struct Case {
        const char* what;
        std::function<void(Overlay&)> setup;
        float x, y, w, h;
    } cases[] = {
        {"end, anchor point 1", [](Overlay& o) { o.alignment = End, o.anchorPointX = 1, o.flags = 0; }, 60, 20, 30, 10},
        {"end, anchor point 0", [](Overlay& o) { o.alignment = End, o.flags = 0; }, 90, 20, 30, 10},
        {"centre", [](Overlay& o) { o.alignment = Center, o.anchorPointX = 0.5f, o.gravity = End; }, 55, 40, 30, 10},
        {"right margin only",
         [](Overlay& o) { o.margin.right = 5, o.margin.rightUnit = UnitPx, o.flags = 0; }, 15, 20, 30, 10},
        {"percent of the anchor",
         [](Overlay& o) {
             o.widthUnit = o.heightUnit = UnitPercent;
             // Percent sizes are fractions of the anchor and not of the parent: 0.5 * 40 = 20 wide
             // and 1 * 20 = 20 high.
             o.widthValue = 0.5f, o.heightValue = 1;
         },
         50, 20, 20, 20},
        {"both margins stretch",
         [](Overlay& o) {
             o.widthUnit = UnitFill;
             // Between both margins the width is 40 - 4 - 6 = 30, starting at 50 + 4 = 54.
             o.margin.left = 4, o.margin.right = 6, o.margin.leftUnit = o.margin.rightUnit = UnitPx;
         },
         54, 20, 30, 10},
        {"mode 1 shrinks in place", [](Overlay& o) { o.alignment = End, o.width = 150, o.flags = 1; }, 90, 20, 109, 10},
        {"mode 2 wider than the parent",
         [](Overlay& o) { o.alignment = End, o.width = 250, o.flags = 2; }, 0, 20, 199, 10},
        {"mode 2 moves left", [](Overlay& o) { o.alignment = End, o.width = 150, o.flags = 2; }, 49, 20, 150, 10},
        {"mode 3 clamps",
         [](Overlay& o) {
             // x would be 50 - 80 = -30 and is raised to 0. y would be 40, but a height of 90 must
             // end at 99, so it becomes 9. The same last pixel stays free in the other modes: mode
             // 1 leaves 199 - 90 = 109 of the width, and mode 2 moves to 199 - 150 = 49.
             o.margin.left = -80, o.margin.leftUnit = UnitPx;
             o.gravity = End, o.height = 90, o.flags = 3;
         },
         0, 9, 30, 90},
        {"no anchor",
         [](Overlay& o) { o.setAnchor(nullptr), o.anchorPointX = 100, o.anchorPointY = 50, o.flags = 0; }, 100, 50, 30,
         10},
    };
    for (const auto& c : cases) {
        auto o = overlay(30, 10);
        c.setup(*o);
        o->resolveSize(0);
        o->place();
        // Without an anchor the anchor point is itself the window position, so the parent's origin
        // is not added.
        const float base = std::string(c.what) == "no anchor" ? 0.f : 1.f;
        EXPECT_FLOAT_EQ(o->layoutX, c.x + base * 1000) << c.what;
        EXPECT_FLOAT_EQ(o->layoutY, c.y + base * 500) << c.what;
        EXPECT_FLOAT_EQ(o->width, c.w) << c.what;
        EXPECT_FLOAT_EQ(o->height, c.h) << c.what;
        // The parent is shared by all cases, so each overlay is taken out before the next one is
        // added.
        parent_->removeChild(o.get());
    }
}

TEST_F(OverlayTest, AnchorMinusTakesThePrecedingSibling) {
    registerWidgetClasses();
    TempDir dir;
    const std::string file = dir.file("overlay.json");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the module reads it.
    std::ofstream(file) << R"({"widgets": [{"class": "Container", "id": "root", "children": [
        {"class": "Image", "name": "first"},
        {"class": "Overlay", "name": "pop", "anchor": "-"}]}]})";
    Module m(file);
    ModuleCache cache;
    NamedWidgetMap named;
    ASSERT_TRUE(m.load(cache, &named));
    auto root = std::dynamic_pointer_cast<Container>(m.maps.namedWidgets["root"]);
    ASSERT_TRUE(root);
    auto* pop = root->findChildRaw<Overlay>("pop");
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->anchor(), root->getChild("first").get());
    auto copy = std::static_pointer_cast<Overlay>(pop->clone());
    // The copy refers to the same anchor widget; the anchor is neither cloned nor looked up again.
    EXPECT_EQ(copy->anchor(), pop->anchor());
}

}  // namespace

/*
 * Checks how widgets take properties from JSON, choose a look from their state templates, clone
 * themselves and turn dimension units into pixels. A JsonNode holds the text and hands out a
 * reader, which a widget consumes through readProperties, or through readNamedOverrides for keys
 * prefixed with its name. Named templates are looked up in the ModuleMaps given to the reader. The
 * clone tests follow handler data: a pointer into the original tree must point into the copy
 * afterwards.
 */
#include <gtest/gtest.h>

#include "ovu_fixture.h"

using namespace ovu;
using ovutest::JsonNode;

class WidgetProps : public ovutest::UiTest {};

TEST_F(WidgetProps, ReadsBaseKeysAndInheritsToolTip) {
    Container parent;
    parent.toolTip = "tipParent";
    JsonNode n(R"({"id":"w1","name":"n1","left":4,"top":"2px","width":"50%","height":"content",
        "maxWidth":"300","gravity":"center","alignment":"END","visibility":"visible",
        "color":"#102030","alpha":0.5,"borderColor":"#ff0000",
        "border":{"bottomColor":"#00ff00"},"backgroundColor":"#0000ff","touchEnabled":false})");
    ModuleMaps maps;
    auto r = n.reader(&maps);
    Widget w;
    // The node has no toolTip key, so the text comes from the parent, which therefore has to be
    // set before reading.
    w.setParent(&parent);
    EXPECT_TRUE(w.readProperties(r));
    EXPECT_EQ(w.id, "w1");
    EXPECT_EQ(w.name, "n1");
    EXPECT_EQ(w.toolTip, "tipParent");
    EXPECT_FLOAT_EQ(w.margin.left, 4);
    EXPECT_FLOAT_EQ(w.margin.top, 2);
    // A percentage is stored as a fraction, with its kind in the unit field: "50%" becomes 0.5 and
    // UnitPercent.
    EXPECT_FLOAT_EQ(w.widthValue, 0.5f);
    EXPECT_EQ(w.widthUnit, UnitPercent);
    EXPECT_EQ(w.heightUnit, UnitContent);
    EXPECT_FLOAT_EQ(w.maxWidth, 300);
    EXPECT_EQ(w.gravity, Center);
    EXPECT_EQ(w.alignment, End);
    EXPECT_EQ(w.visibility, Visible);
    // Colours are stored with red in the lowest byte and alpha in the highest. "#102030" gives
    // 0x302010, and alpha 0.5 gives 255 x 0.5 = 127, or 0x7F, on top.
    EXPECT_EQ(w.colour, 0x7F302010u);
    EXPECT_EQ(w.borderColour, 0xFF0000FFu);
    EXPECT_EQ(w.sideColours[0], 0xFF0000FFu);  // top from borderColor
    EXPECT_EQ(w.sideColours[2], 0xFF00FF00u);  // bottom overridden by "border"
    EXPECT_EQ(w.backgroundColour, 0xFFFF0000u);
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.templateSet(), nullptr);

    // Reading a second node into the same widget changes what that node names; its own tool tip
    // now replaces the inherited one.
    JsonNode own(R"({"toolTip":"mine","visibility":"sideways"})");
    auto r2 = own.reader(&maps);
    w.readProperties(r2);
    EXPECT_EQ(w.toolTip, "mine");
    EXPECT_EQ(w.visibility, Visible);  // an unknown name leaves it
}

TEST_F(WidgetProps, NamedOverridesSkipIdAndNameAndUsePrefixedKeys) {
    JsonNode n(R"({"id":"outer","name":"other","color":"#111111","N.color":"#222222","N.id":"x","N.name":"y"})");
    ModuleMaps maps;
    auto r = n.reader(&maps);
    Widget w;
    w.name = "N";
    w.id = "keep";
    // Looks up "N.color" because the widget is called N; the plain "color" key beside it is not
    // used.
    w.readNamedOverrides(r, false);
    EXPECT_EQ(w.colour, 0xFF222222u);
    EXPECT_EQ(w.id, "keep");
    EXPECT_EQ(w.name, "N");
    // The prefix is taken off the reader again, so the same reader can serve another widget, as it
    // does below.
    EXPECT_TRUE(r.keyPrefix().empty());

    Widget unnamed;
    unnamed.readNamedOverrides(r, false);
    EXPECT_EQ(unnamed.colour, 0xFFFFFFFFu);  // an empty name ignores every override
}

TEST_F(WidgetProps, TemplateSetDroppedOnlyWhenAllStateTemplatesAreEmpty) {
    ModuleMaps maps;
    auto pressed = std::make_shared<Widget>();
    pressed->backgroundColour = 0xFF0000AA;
    maps.namedWidgets["p"] = pressed;
    Widget w;
    w.name = "btn";
    JsonNode first(R"({"pressedTemplate":"p"})");
    auto r1 = first.reader(&maps);
    w.readProperties(r1);
    ASSERT_NE(w.templateSet(), nullptr);
    // The set refers to the very widget registered under "p", not to a copy of it.
    EXPECT_EQ(w.templateSet()->pressed, pressed);
    JsonNode later(R"({"btn.width":3})");
    auto r2 = later.reader(&maps);
    w.readNamedOverrides(r2, false);
    ASSERT_NE(w.templateSet(), nullptr);  // keys absent in the later node keep the set
    JsonNode cleared(R"({"pressedTemplate":""})");
    auto r3 = cleared.reader(&maps);
    w.readProperties(r3);
    EXPECT_EQ(w.templateSet(), nullptr);
}

TEST_F(WidgetProps, DisabledLookFallsBackToNormalTemplate) {
    auto normal = std::make_shared<Widget>();
    normal->backgroundColour = 0xFF111111;
    auto disabled = std::make_shared<Widget>();
    disabled->backgroundColour = 0xFF222222;
    Widget w;
    // Has no disabled template yet. As over is filled too, the first check shows that the fallback
    // picks normal and not just another template that is present.
    auto set = std::make_unique<TemplateSet>();
    set->normal = normal;
    set->over = std::make_shared<Widget>();
    w.setTemplates(std::move(set));
    w.setEnabled(false);
    EXPECT_EQ(w.backgroundColour, 0xFF111111u);
    w.templateSet()->disabled = disabled;
    // The widget is already disabled, yet the call applies the look again and so picks up the
    // template added since.
    w.setEnabled(false);
    EXPECT_EQ(w.backgroundColour, 0xFF222222u);
    w.setEnabled(true);
    EXPECT_EQ(w.backgroundColour, 0xFF111111u);
}

namespace {
// Two different fields share a name: the event's userData is the pointer registered with the
// handler, and the widget's userData is a number, used here as a call counter.
void bumpTarget(Event* e) {
    ++static_cast<Widget*>(e->userData)->userData;
}
}  // namespace

TEST_F(WidgetProps, CloneFromTemplateIsDetachedWithItsOwnHandlers) {
    auto parent = std::make_shared<Container>();
    auto src = std::make_shared<Widget>();
    parent->addChild(src);
    src->id = "tpl";
    src->name = "item";
    src->backgroundColour = 0xFF123456;
    // The handler's data is the source widget itself, which is the pointer that cloning has to
    // redirect.
    src->handlers().add(code::Click, bumpTarget, src.get());
    auto c = src->cloneFromTemplate();
    EXPECT_TRUE(c->id.empty());
    EXPECT_EQ(c->name, "item");
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(c->backgroundColour, 0xFF123456u);
    // With a list of its own, the clone can gain the Press handler below without the source's
    // count moving from 1.
    EXPECT_NE(c->handlerList(), src->handlerList());
    EXPECT_EQ(c->handlerList()->owner(), c.get());
    Event e(code::Click);
    c->handleEvent(&e);
    EXPECT_EQ(c->userData, 1u);  // the handler's data now points at the clone
    EXPECT_EQ(src->userData, 0u);
    c->handlers().add(code::Press, bumpTarget, c.get());
    EXPECT_EQ(src->handlers().count(), 1);
}

TEST_F(WidgetProps, ContainerCloneCopiesChildrenAndRetargetsTheirHandlers) {
    auto tpl = std::make_shared<Container>();
    auto child = std::make_shared<Widget>();
    child->id = "inner";
    child->name = "label";
    tpl->addChild(child);
    // The child's handler points at the container above it, so the copy has to redirect pointers
    // to other members of the tree as well as to the widget itself.
    child->handlers().add(code::Click, bumpTarget, tpl.get());
    IdMap ids;
    auto c = std::static_pointer_cast<Container>(tpl->cloneWithIdMap(&ids));
    ASSERT_EQ(c->children().size(), 1u);
    auto cc = c->children()[0];
    EXPECT_NE(cc, child);
    EXPECT_EQ(cc->getParent(), c.get());
    // The map leads from an id in the template to the widget copied from it.
    EXPECT_EQ(ids["inner"], cc);
    // The container held a pointer to the local map during the cloning; clearing it keeps it from
    // dangling afterwards.
    EXPECT_EQ(tpl->cloneIdMap, nullptr);
    Event e(code::Click);
    cc->handleEvent(&e);
    EXPECT_EQ(c->userData, 1u);
    EXPECT_EQ(tpl->userData, 0u);
}

TEST_F(WidgetProps, ResolveDimensionUnits) {
    display_.ddpi = 96;  // scale 4/3
    // Has the toolkit take up the changed dpi before sizes are resolved.
    ui_->updateDisplayDpi();
    ui_->setUserScale(1.5f);
    // Pixel sizes lose their fraction: 10.7 becomes 10.
    EXPECT_FLOAT_EQ(resolveDimension(10.7f, UnitPx, 0), 10);
    // Points use the display scale: 10 x 4/3 = 13.33, cut to 13.
    EXPECT_FLOAT_EQ(resolveDimension(10, UnitPt, 0), 13);
    // This unit also takes in the user scale: 10 x 4/3 x 1.5 = 20.
    EXPECT_FLOAT_EQ(resolveDimension(10, UnitSp, 0), 20);
    // A percentage is taken of the third argument and keeps its fraction: 0.25 x 90 = 22.5.
    EXPECT_FLOAT_EQ(resolveDimension(0.25f, UnitPercent, 90), 22.5f);
    // Ignores the third argument and uses the screen's size, which is 1080 here.
    EXPECT_FLOAT_EQ(resolveDimension(0.5f, UnitPercentScreen, 0), 540);
    EXPECT_FLOAT_EQ(resolveDimension(3.9f, UnitLarge, 0), 3);
}

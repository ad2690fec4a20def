/*
 * Loads JSON modules from the test resource folder and checks what ends up in their maps:
 * constants, theme values, named widgets and menus. A test loads a module through a cache of
 * included modules, then looks at the module's maps or at the widget map the caller passed in.
 * Modules loaded through one cache can share included widgets, which ties separate loads together.
 * The style test instead reloads a module under another theme and copies the fresh styles onto
 * live widgets by serial. Documents nested too deeply are written to a temporary folder and have
 * to be refused with a log message.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <map>

#include "log_capture.h"
#include <SDL.h>

#include "ovu/menu.h"
#include "ovu/module.h"
#include "ovu/widget_factory.h"
#include "ovu_fixture.h"
#include "temp_xdg.h"

using namespace ovu;

namespace {
int g_inits = 0;
// Counts init() calls over all instances through the global g_inits. Cloning copies the probe
// without running init(), so copies made during a load do not raise the count by themselves.
class InitProbe : public Widget, public ModuleInit {
public:
    std::shared_ptr<Widget> clone() const override { return std::make_shared<InitProbe>(*this); }
    void init(ModuleMaps& maps, NamedWidgetMap& named) override {
        ++g_inits;
        lastSeen = named.count("p1") + named.count("p2") + maps.namedWidgets.size();
    }
    size_t lastSeen = 0;
};
}  // namespace

class ModuleLoad : public ovutest::UiTest {
protected:
    // The base SetUp comes first because it creates ui_. The class registry is not part of the
    // fixture, so it is asked before registering, in case an earlier test in the same process has
    // already done so.
    void SetUp() override {
        UiTest::SetUp();
        ui_->setResourceFolder(KVQ_SOURCE_DIR "/tests/fixtures");
        if (!isWidgetClassRegistered("Widget")) registerBuiltinFactories();
        if (!isWidgetClassRegistered("InitProbe")) registerWidgetFactory<InitProbe>("InitProbe");
    }
    // Loads through the fixture's cache, so two loads in one test share their included modules. A
    // test that needs a separate parse passes its own ModuleCache to Module::load instead.
    bool load(Module& m, const char* file, NamedWidgetMap* caller = nullptr) {
        m.path = std::string("ui/") + file;
        return m.load(cache_, caller);
    }
    ModuleCache cache_;
    LogCapture quiet_;
};

TEST_F(ModuleLoad, RootArrayFailsAndLeavesCallerMapAlone) {
    Module m;
    // The entry put in beforehand shows that a failed load neither adds to the caller's map nor
    // clears it.
    NamedWidgetMap caller{{"x", std::make_shared<Widget>()}};
    EXPECT_FALSE(load(m, "root_array.json", &caller));
    EXPECT_EQ(caller.size(), 1u);
    EXPECT_TRUE(quiet_.contains("root_array.json"));
    EXPECT_FALSE(load(m, "no_such_module.json", &caller));
}

TEST_F(ModuleLoad, IncludeOrderAndOwnConstants) {
    struct Case {
        const char* file;
        const char* c;
    } cases[] = {{"includes_two.json", "#111111"}, {"includes_own.json", "#333333"}};
    for (const auto& c : cases) {
        Module m;
        ASSERT_TRUE(load(m, c.file)) << c.file;
        EXPECT_EQ(m.maps.constants["c"], c.c) << c.file;
        EXPECT_EQ(m.maps.constants["onlyA"], "#aaaaaa");  // trimmed
        EXPECT_EQ(m.maps.constants["onlyB"], "#bbbbbb");
        EXPECT_TRUE(m.maps.namedWidgets.count("sharedTpl"));
    }
}

TEST_F(ModuleLoad, FirstThemeMetBecomesTheThemeOfTheWholeLoad) {
    Module m;
    ASSERT_TRUE(load(m, "themes_two.json"));
    EXPECT_EQ(m.themeName, "dark");
    EXPECT_EQ(m.maps.themeValues["bg"], "#000001");
    EXPECT_EQ(m.maps.themeValues["fg"], "#000002");

    // A theme name set before the load is kept: with light chosen, the module's constants are read
    // but no theme values are taken. The first module had no name set and took dark from what it
    // met.
    Module light;
    light.themeName = "light";
    ModuleCache own;
    light.path = "ui/theme_dark_only.json";
    EXPECT_TRUE(light.load(own));
    EXPECT_TRUE(light.maps.themeValues.empty());
    EXPECT_EQ(light.maps.constants["k"], "#010203");
}

TEST_F(ModuleLoad, AnonymousWidgetsAreNamedIntoTheCallerMap) {
    Module m;
    auto existing = std::make_shared<Widget>();
    // widget2 is already taken by the caller, so that entry keeps its widget and the generated
    // names 1, 3 and 4 fill in around it.
    NamedWidgetMap caller{{"widget2", existing}};
    ASSERT_TRUE(load(m, "anonymous.json", &caller));
    EXPECT_EQ(caller["widget2"], existing);
    EXPECT_TRUE(caller.count("widget1") && caller.count("widget3") && caller.count("widget4"));

    Module e;
    NamedWidgetMap fresh;
    ASSERT_TRUE(load(e, "explicit_id.json", &fresh));
    ASSERT_TRUE(fresh.count("widget1"));
    EXPECT_NE(fresh["widget1"], e.maps.namedWidgets["widget1"]);  // the unnamed one took the name
}

TEST_F(ModuleLoad, TemplatesConfigAndChildReferences) {
    Module t;
    ASSERT_TRUE(load(t, "template_order.json"));
    EXPECT_FALSE(t.maps.namedWidgets.count("first"));
    EXPECT_TRUE(t.maps.namedWidgets.count("third"));

    Module c;
    // A false result does not mean empty maps: the includes are merged before the failure, so c is
    // set while x is not.
    EXPECT_FALSE(load(c, "config_empty.json"));
    EXPECT_EQ(c.maps.constants["c"], "#111111");  // includes were merged
    EXPECT_FALSE(c.maps.constants.count("x"));

    Module r;
    ASSERT_TRUE(load(r, "child_ref_twice.json"));
    auto box = std::dynamic_pointer_cast<Container>(r.maps.namedWidgets["box"]);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->children().size(), 2u);
    EXPECT_EQ(box->children()[0], r.maps.namedWidgets["mid"]);
    EXPECT_EQ(box->children()[1], r.maps.namedWidgets["w"]);
    EXPECT_EQ(r.maps.namedWidgets["w"]->getParent(), box.get());
}

TEST_F(ModuleLoad, OverridesReachEveryDescendantWithTheName) {
    Module m;
    ASSERT_TRUE(load(m, "override.json"));
    auto inst = std::dynamic_pointer_cast<Container>(m.maps.namedWidgets["inst"]);
    auto tpl = std::dynamic_pointer_cast<Container>(m.maps.namedWidgets["tpl"]);
    ASSERT_TRUE(inst && tpl);
    // inst and tpl have the same shape: a direct child first and a nested container second. The
    // red reaches the direct child and the N inside the nested container, while M stays white. The
    // template's children keep their own colours, so the override worked on the instance's copies.
    auto nested = std::dynamic_pointer_cast<Container>(inst->children()[1]);
    EXPECT_EQ(inst->children()[0]->colour, 0xFF0000FFu);
    EXPECT_EQ(nested->getChild("N")->colour, 0xFF0000FFu);
    EXPECT_EQ(nested->getChild("M")->colour, 0xFFFFFFFFu);
    EXPECT_EQ(inst->colour, 0xFFFFFFFFu);  // the instance skips its own name
    EXPECT_EQ(tpl->children()[0]->colour, 0xFF010101u);
    EXPECT_EQ(std::dynamic_pointer_cast<Container>(tpl->children()[1])->getChild("N")->colour, 0xFFFFFFFFu);
    EXPECT_GT(inst->styleSerial, tpl->styleSerial);
}

TEST_F(ModuleLoad, ModuleInitRunsOnceForTheLastOne) {
    g_inits = 0;
    Module m;
    ASSERT_TRUE(load(m, "module_init.json"));
    EXPECT_EQ(g_inits, 1);
}

TEST_F(ModuleLoad, IncludeCyclesLoadWithoutTheCycle) {
    Module self;
    EXPECT_TRUE(load(self, "self_include.json"));
    EXPECT_EQ(self.maps.constants["k"], "#000001");
    // The load succeeds by leaving the repeated include out, and no entry for the file stays
    // behind in the cache.
    EXPECT_FALSE(cache_.count("ui/self_include.json"));
    Module a;
    EXPECT_TRUE(load(a, "cyc_a.json"));
    EXPECT_EQ(a.maps.constants["a"], "#00000a");
    EXPECT_EQ(a.maps.constants["b"], "#00000b");
}

TEST_F(ModuleLoad, SharedIncludeIsParsedOncePerCache) {
    Module one, two;
    ASSERT_TRUE(load(one, "share_1.json"));
    ASSERT_TRUE(load(two, "share_2.json"));
    // One cache gives both modules the very same template object. The third load has a cache of
    // its own, so it parses the include again and gets a different object.
    EXPECT_EQ(one.maps.namedWidgets["sharedTpl"], two.maps.namedWidgets["sharedTpl"]);
    Module three;
    ModuleCache other;
    three.path = "ui/share_1.json";
    ASSERT_TRUE(three.load(other));
    EXPECT_NE(three.maps.namedWidgets["sharedTpl"], one.maps.namedWidgets["sharedTpl"]);
}

TEST_F(ModuleLoad, AnIncludedModuleTakesTheThemeOfEachModuleThatLoadsIt) {
    // Two windows' modules share one cache and include the same themed module: each gets the
    // colours of its own theme, whichever loaded it first (also a module that names no theme and
    // so takes the first one met).
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"light", "dark"}, {"dark", "light"}, {"", "dark"}, {"dark", ""}};
    // Expected colours in the widget's byte order, alpha first and red last: #A2A9B1 becomes
    // 0xFFB1A9A2 and #5F6B76 becomes 0xFF766B5F.
    const std::map<std::string, uint32_t> muted = {{"light", 0xFF766B5Fu}, {"dark", 0xFFB1A9A2u}, {"", 0xFF766B5Fu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        ModuleCache shared;
        const char* files[] = {"ui/themed_includer_1.json", "ui/themed_includer_2.json"};
        const char* themes[] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            // m is new each time round while shared stays, so the second module meets a cache the
            // first one filled. Its own theme must still show, both in the theme map and in the
            // finished background of the included widget.
            Module m(files[i]);
            m.themeName = themes[i];
            ASSERT_TRUE(m.load(shared));
            const std::string theme = themes[i];
            EXPECT_EQ(m.maps.themeValues["muted"], theme == "dark" ? "#A2A9B1" : "#5F6B76") << files[i];
            ASSERT_TRUE(m.maps.namedWidgets.count("hintTpl"));
            EXPECT_EQ(m.maps.namedWidgets["hintTpl"]->backgroundColour, muted.at(theme)) << files[i];
        }
    }
}

TEST_F(ModuleLoad, StyleReloadCopiesByStyleSerial) {
    Module live;
    live.themeName = "light";
    ASSERT_TRUE(load(live, "style.json"));
    // A copy of the map that shares the widgets, so entries can be added without changing live.
    NamedWidgetMap named = live.maps.namedWidgets;
    std::shared_ptr<Widget> seventh;
    for (auto& [k, w] : named)
        if (w && w->styleSerial == 7) seventh = w;
    ASSERT_TRUE(seventh);
    auto handmade = std::make_shared<Widget>();
    handmade->backgroundColour = 0xFF123456;
    auto outOfRange = std::make_shared<Widget>();
    // No widget in the reloaded module answers to serial 99, so restoring has to leave this one
    // alone, as it does the handmade one, whose serial did not come from a load.
    outOfRange->styleSerial = 99;
    outOfRange->backgroundColour = 0xFF654321;
    named["handmade"] = handmade;
    named["far"] = outOfRange;
    auto s7 = named["s7"];
    s7->setEnabled(false);  // the light "off" look (and its serial) applied

    Module fresh("ui/style.json");
    fresh.themeName = "dark";
    // reloadStyles() has to run before restoreStyles(): it builds the dark widgets into collected,
    // where the restore finds the match for a live widget. Serials count from 1, so serial 7 is
    // collected[6].
    EXPECT_TRUE(fresh.reloadStyles());
    EXPECT_TRUE(fresh.restoreStyles(named));
    EXPECT_EQ(seventh->borderColour, 0xFF000000u);  // the seventh fresh widget's dark style
    EXPECT_EQ(fresh.collected[6]->id, seventh->id);
    EXPECT_EQ(named["s1"]->backgroundColour, 0xFF000000u);
    EXPECT_EQ(handmade->backgroundColour, 0xFF123456u);
    EXPECT_EQ(outOfRange->backgroundColour, 0xFF654321u);

    // The subtree walk re-applies the disabled look after the copy.
    fresh.restoreWidgetStyle(s7.get());
    EXPECT_EQ(s7->backgroundColour, 0xFF333333u);  // the disabled look, itself restyled to dark
    auto s2 = std::dynamic_pointer_cast<Container>(named["s2"]);
    fresh.restoreWidgetStyle(s2.get());
    EXPECT_EQ(s2->getChild("c3")->backgroundColour, 0xFF000000u);
}

TEST_F(ModuleLoad, MenusReadItemsSubmenusAndShortcuts) {
    Module m;
    ASSERT_TRUE(load(m, "menus.json"));
    EXPECT_EQ(m.maps.menus.size(), 3u);  // the menu without an id is discarded
    auto file = m.maps.menus["fileMenu"];
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isMain());
    EXPECT_TRUE(m.maps.menus["bar"]->isMain());
    EXPECT_EQ(m.maps.menus["bar"]->items()[0], file);
    const auto& items = file->items();
    ASSERT_EQ(items.size(), 5u);  // a text naming no menu gives an empty item
    EXPECT_EQ(items[0]->text, "menuFileNew");
    EXPECT_TRUE(items[0]->textIsKey);
    EXPECT_TRUE(items[0]->radio);  // defaultRadio
    EXPECT_EQ(items[0]->shortcutKey, SDLK_n);
    EXPECT_EQ(items[0]->shortcutMods, KMOD_CTRL);
    EXPECT_EQ(items[1]->text, "openExplicit");
    EXPECT_FALSE(items[1]->radio);
    EXPECT_EQ(items[1]->shortcutMods, KMOD_CTRL | KMOD_SHIFT);
    // KMOD_CTRL and KMOD_SHIFT hold both the left and right bits, yet one key of each pair is
    // enough. Ctrl alone fails because Shift is part of this shortcut.
    EXPECT_TRUE(items[1]->matchShortcut(SDLK_o, KMOD_RCTRL | KMOD_LSHIFT));
    EXPECT_FALSE(items[1]->matchShortcut(SDLK_o, KMOD_LCTRL));
    EXPECT_EQ(items[2], m.maps.menus["recent"]);
    EXPECT_EQ(items[2]->parentMenu, nullptr);  // shared: nobody owns it
    EXPECT_TRUE(items[3]->text.empty());
    EXPECT_FALSE(items[3]->isMenu());
    ASSERT_TRUE(items[4]->isMenu());
    auto* sub = static_cast<PopupMenu*>(items[4].get());
    EXPECT_EQ(sub->text, "subTitle");
    ASSERT_EQ(sub->items().size(), 1u);
    EXPECT_TRUE(sub->items()[0]->checked);
    EXPECT_FALSE(m.maps.menus.count("sub"));
    EXPECT_GE(items[0]->identifier(), 1000u);
    // findById() goes down into submenus, so the id of a nested item can be resolved from the top
    // menu.
    EXPECT_EQ(file->findById(sub->items()[0]->identifier()), sub->items()[0].get());
}

namespace {
// A module whose "widgets" list holds one chain of containers `levels` deep.
std::string nestedContainers(int levels) {
    // For two levels this gives a widgets list with one container whose children list holds
    // another, empty one. The second loop closes as many brackets as the first opened, so the JSON
    // stays well formed at any depth.
    std::string s = "{\"widgets\":[";
    for (int i = 0; i < levels; ++i) s += "{\"class\":\"Container\",\"children\":[";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s + "]}";
}
}  // namespace

TEST_F(ModuleLoad, DeepNestingIsRefusedWithAMessage) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"arrays 100,000 deep", "{\"constants\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
        {"widgets 20,000 deep", nestedContainers(20000), false},
        {"widgets 40 deep", nestedContainers(40), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("deep.json");
        writeFileOrDie(file, c.text);
        // A capture for each case, so a message logged for one text cannot count for the next.
        LogCapture log;
        Module m;
        m.path = file;
        EXPECT_EQ(m.load(cache_, nullptr), c.loads);
        EXPECT_EQ(log.contains("nested more than"), !c.loads);
    }
}

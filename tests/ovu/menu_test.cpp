// Menu items and menus over the recorded native-menu back end: shortcut texts and matching,
// radio runs, visibility and rebuilds, removal, bubbling and the context popup call.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ovu/menu.h"
#include "ovu/native_menu.h"

using namespace ovu;

namespace {

// Installs a recording back end for each test, so menus build a record that can be read back
// through nativeMenu(). The back end is held by plain pointer, and TearDown clears it while
// recorder_ still exists. Menus local to a test body are destroyed before that, with the recorder
// still in place.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { setNativeMenuBackend(&recorder_); }
    void TearDown() override { setNativeMenuBackend(nullptr); }

    // Name and text are equal, so a test can find an item by the string it was made with. No id is
    // asked for here.
    static std::shared_ptr<PopupMenuItem> item(const std::string& name, bool radio = false) {
        auto i = std::make_shared<PopupMenuItem>();
        i->name = name;
        i->setText(name);
        i->radio = radio;
        return i;
    }
    // The drawn record's radio marks, in entry order ("1" marked).
    static std::string marks(const PopupMenu& m) {
        std::string s;
        for (const auto& e : m.nativeMenu()->entries) s += e.radioMark ? '1' : '0';
        return s;
    }
    RecordingMenuBackend recorder_;
};

TEST_F(MenuTest, ShortcutTextsAndMatching) {
    struct Case {
        const char* text;
        const char* shown;
    } texts[] = {
        {"Ctrl+Shift+S", "Ctrl+Shift+S"}, {"ctrl-shift-s", "Ctrl+Shift+S"}, {"CTRL SHIFT S", "Ctrl+Shift+S"},
        {"Shift+F5", "Shift+F5"},         {"Alt+F4", "Alt+F4"},             {"AltGr+E", "AltGr+E"},
        {"Command+Q", "Command+Q"},       {"Delete", "Delete"},             {"Ctrl+NoSuchKey", ""},
    };
    // Separators and letter case are lost in parsing, so three spellings come back as the one text
    // Ctrl+Shift+S. An unknown key name leaves no text at all, even though the Ctrl before it is a
    // known modifier.
    for (const auto& c : texts) {
        PopupMenuItem i;
        i.parseShortcut(c.text);
        EXPECT_EQ(i.getShortcutText(), c.shown) << c.text;
    }
    PopupMenuItem alt, altGr, ctrl;
    alt.parseShortcut("Alt+X");
    altGr.parseShortcut("AltGr+X");
    ctrl.parseShortcut("Ctrl+X");
    // Left Alt answers for Alt and right Alt for AltGr, and neither stands in for the other. For
    // Ctrl either side will do, lock keys are ignored, and an extra Shift spoils the match.
    EXPECT_TRUE(alt.matchShortcut(SDLK_x, KMOD_LALT));
    EXPECT_FALSE(alt.matchShortcut(SDLK_x, KMOD_RALT));
    EXPECT_TRUE(altGr.matchShortcut(SDLK_x, KMOD_RALT));
    EXPECT_FALSE(altGr.matchShortcut(SDLK_x, KMOD_LALT));
    EXPECT_TRUE(ctrl.matchShortcut(SDLK_x, KMOD_LCTRL | KMOD_NUM | KMOD_CAPS));
    EXPECT_TRUE(ctrl.matchShortcut(SDLK_x, KMOD_RCTRL));
    EXPECT_FALSE(ctrl.matchShortcut(SDLK_x, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_FALSE(ctrl.matchShortcut(SDLK_y, KMOD_LCTRL));
}

TEST_F(MenuTest, IdsRiseInTheOrderFirstAsked) {
    PopupMenuItem a, b;
    // b is built second but asked first, so it takes the lower id: numbers are given out by
    // getId(), not by the constructor.
    const uintptr_t first = b.getId();
    EXPECT_GE(first, 1000u);
    EXPECT_EQ(a.getId(), first + 1);
    EXPECT_EQ(b.getId(), first);  // never changes
}

TEST_F(MenuTest, RadioRunsAreSeparatedByOtherItems) {
    PopupMenu m;
    for (auto i : {item("mm", true), item("cm", true), item("in", true), item("sep"), item("light", true),
                   item("dark", true)})
        m.addItem(i);
    // The entries are mm, cm, in, sep, light, dark. Checking cm and dark marks indexes 1 and 5,
    // one in each run, giving 010001. Checking in then clears only cm and gives 001001.
    m.setItemChecked("cm", true);
    m.setItemChecked("dark", true);
    EXPECT_EQ(marks(m), "010001");
    m.setItemChecked("in", true);
    EXPECT_FALSE(m.isItemChecked("cm"));
    EXPECT_TRUE(m.isItemChecked("in"));
    EXPECT_TRUE(m.isItemChecked("dark"));  // the other run is untouched
    EXPECT_EQ(marks(m), "001001");
    m.setItemChecked("in", false);  // unchecking leaves no mark in the run
    EXPECT_EQ(marks(m), "000001");
    EXPECT_FALSE(m.isItemChecked("mm") || m.isItemChecked("cm") || m.isItemChecked("in"));
    m.setItemChecked("sep", true);  // not radio: only its own entry is updated
    // rfind with position 0 can match only at the start, so this tests that the last recorded call
    // begins with modify.
    EXPECT_EQ(recorder_.calls.back().rfind("modify", 0), 0u);
    EXPECT_TRUE(m.nativeMenu()->entries[3].flags & kMenuChecked);
    EXPECT_FALSE(m.isItemChecked("missing"));
    m.setItemChecked("missing", true);  // nothing
}

TEST_F(MenuTest, InvisibleItemsAppearAtTheNextRebuild) {
    PopupMenu m;
    auto a = item("a"), hidden = item("hidden"), c = item("c");
    hidden->visible = false;
    m.addItem(a);
    m.addItem(hidden);
    m.addItem(c);
    ASSERT_EQ(m.nativeMenu()->entries.size(), 2u);
    // setVisible changes the item alone; the record keeps two entries until a rebuild is forced
    // with true. hidden then takes its place between a and c, which moves c from index 1 to 2.
    hidden->setVisible(true);
    EXPECT_EQ(m.nativeMenu()->entries.size(), 2u);
    m.syncNativeMenu(true);
    ASSERT_EQ(m.nativeMenu()->entries.size(), 3u);
    EXPECT_EQ(m.nativeMenu()->entries[1].id, hidden->getId());
    m.setItemEnabled("c", false);
    EXPECT_TRUE(m.nativeMenu()->entries[2].flags & kMenuGrayed);
    EXPECT_FALSE(m.isItemEnabled("c"));
    c->setText("Renamed");
    m.syncNativeMenu(false);
    EXPECT_EQ(m.nativeMenu()->entries[2].text, "Renamed");
}

TEST_F(MenuTest, RemovalAndDestructionUnlinkTheItems) {
    auto keep = item("keep"), gone = item("gone");
    auto other = std::make_shared<PopupMenu>();
    {
        // The inner scope ends the menu before keep, which the test still owns. parentMenu is a
        // plain pointer, so it would dangle if the destructor did not clear it.
        PopupMenu m;
        m.addItem(keep);
        m.addItem(gone);
        other->removeItem(gone);  // not its child: nothing
        EXPECT_EQ(gone->parentMenu, &m);
        m.removeItem(gone);
        EXPECT_EQ(gone->parentMenu, nullptr);
        EXPECT_EQ(m.findItem("gone"), nullptr);
        ASSERT_EQ(m.nativeMenu()->entries.size(), 1u);
        EXPECT_EQ(m.findItem("keep"), keep);
    }
    EXPECT_EQ(keep->parentMenu, nullptr);  // the menu's destruction cleared it
}

std::vector<std::string> g_trace;
// The cast relies on the current target being an item; a PopupMenu qualifies because it derives
// from PopupMenuItem. Phase 1 is the item the event was dispatched on, 2 a menu above it.
void trace(MenuEvent* e) {
    g_trace.push_back(static_cast<PopupMenuItem*>(e->current)->name + ":" + std::to_string(e->phase));
}
void stop(MenuEvent* e) {
    trace(e);
    e->status = 101;
}

TEST_F(MenuTest, EventsBubbleUntilAHandlerStopsThem) {
    auto root = std::make_shared<PopupMenu>();
    root->name = "root";
    auto sub = std::make_shared<PopupMenu>();
    sub->name = "sub";
    auto leaf = item("leaf");
    sub->addItem(leaf);
    root->addItem(sub);
    // sub has no handler in the first pass, so the event goes through it unrecorded and reaches
    // root. Once stop is added there, its 101 ends the climb and root is not called.
    leaf->addHandler(code::Activate, trace, nullptr);
    root->addHandler(code::Activate, trace, nullptr);
    g_trace.clear();
    MenuEvent e(code::Activate);
    leaf->dispatchEvent(&e);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"leaf:1", "root:2"}));
    sub->addHandler(code::Activate, stop, nullptr);
    g_trace.clear();
    MenuEvent again(code::Activate);
    leaf->dispatchEvent(&again);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"leaf:1", "sub:2"}));
}

void consume(MenuEvent* e) {
    trace(e);
    e->status = 102;
}
// Marks the second handler on an item with a fixed suffix, so a trace shows whether the first one
// let it run.
void later(MenuEvent* e) {
    g_trace.push_back(static_cast<PopupMenuItem*>(e->current)->name + ":later");
}

TEST_F(MenuTest, StatusAbove101StopsTheItemsOwnHandlers) {
    // 101 ends the bubbling after this item's handlers; 102 also skips this item's later handlers.
    struct Case {
        MenuHandlerFn first;
        std::vector<std::string> expected;
    } cases[] = {
        {trace, {"leaf:1", "leaf:later", "root:2"}},
        {stop, {"leaf:1", "leaf:later"}},
        {consume, {"leaf:1"}},
    };
    for (const auto& c : cases) {
        auto root = std::make_shared<PopupMenu>();
        root->name = "root";
        auto leaf = item("leaf");
        root->addItem(leaf);
        leaf->addHandler(code::Activate, c.first, nullptr);
        leaf->addHandler(code::Activate, later, nullptr);
        root->addHandler(code::Activate, trace, nullptr);
        g_trace.clear();
        MenuEvent e(code::Activate);
        leaf->dispatchEvent(&e);
        EXPECT_EQ(g_trace, c.expected);
    }
}

TEST_F(MenuTest, PopupAtTracksTheMenuWithItsAlignment) {
    PopupMenu m;
    m.addItem(item("Copy"));
    m.popupAt(30, 40, true, false);
    // The flags are worked out from the two booleans: true, false gives 8, and leaving both out
    // gives 0.
    EXPECT_EQ(recorder_.calls.back(), "track flags=8 at 30,40");
    EXPECT_EQ(recorder_.openPopup, m.nativeMenu());
    m.popupAt(5, 6);
    EXPECT_EQ(recorder_.calls.back(), "track flags=0 at 5,6");
}

}  // namespace

/*
 * Checks how popup menu items become native flags, texts and backend calls, where a menu is
 * placed, and which choices are posted as commands. The fixture puts a recording backend in place
 * before each test, so menu operations leave lines of text in recorder_.calls that a test can
 * compare. The call test matches the whole list, so an extra, lost or reordered backend call makes
 * it fail.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ovu/menu.h"
#include "ovu/native_menu.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

class NativeMenuTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        setNativeMenuBackend(&recorder_);
    }
    void TearDown() override {
        // Both hooks are set through free functions and would outlast the test: the backend points
        // at a member of this fixture, and the poster may hold a reference to a local of the test
        // body.
        setNativeMenuBackend(nullptr);
        setMenuCommandPoster(nullptr);
        WidgetTest::TearDown();
    }
    RecordingMenuBackend recorder_;
};

TEST_F(NativeMenuTest, FlagsAndTexts) {
    PopupMenuItem sep, save, off, radio;
    sep.text = "-";
    save.text = "save";
    save.textIsKey = true;
    save.parseShortcut("Ctrl+Shift+S");
    off.text = "Export";
    off.enabled = false;
    radio.text = "Millimetres";
    radio.radio = radio.checked = true;
    struct Case {
        PopupMenuItem* item;
        bool children;
        uint32_t flags;
        std::string text;
    } cases[] = {
        {&sep, false, kMenuSeparator, "-"},
        {&save, false, 0, "Save\tCtrl+Shift+S"},
        {&off, true, kMenuPopup | kMenuGrayed, "Export"},
        {&radio, false, kMenuChecked, "Millimetres"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nativeMenuItemFlags(*c.item, c.children), c.flags) << c.text;
        EXPECT_EQ(nativeMenuItemText(*c.item), c.text);
    }
}

TEST_F(NativeMenuTest, RecordedCallsAndRecords) {
    NativeMenu* m = nativeMenuCreate(false);
    PopupMenuItem a, b;
    a.text = "Inches";
    a.radio = a.checked = true;
    b.text = "Millimetres";
    b.radio = true;
    // Appending a checked radio item also records a radio call over its own id, 1000-1000. The
    // unchecked radio item that follows gets its append line alone.
    nativeMenuAppendItem(m, a, 1000);
    nativeMenuAppendItem(m, b, 1001);
    b.enabled = false;
    nativeMenuModifyItem(m, b, 1001);
    nativeMenuCheckRadio(m, 1000, 1001, 1001);
    nativeMenuRemoveItem(m, 1000);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{
                                   "append 1000 \"Inches\" flags=8", "radio 1000-1000 on 1000",
                                   "append 1001 \"Millimetres\" flags=0", "modify 1001 \"Millimetres\" flags=1",
                                   "radio 1000-1001 on 1001", "remove 1000"}));
    ASSERT_EQ(m->entries.size(), 1u);
    // The radio mark is stored apart from the flags: 1001 was selected last, yet its flags hold
    // just the grayed bit from the modify call.
    EXPECT_TRUE(m->entries[0].radioMark);
    EXPECT_EQ(m->entries[0].flags, kMenuGrayed);
    nativeMenuShowAt(m, 40, 50, true, true);
    EXPECT_EQ(recorder_.calls.back(), "track flags=40 at 40,50");
    EXPECT_EQ(recorder_.openPopup, m);
    nativeMenuDestroy(m);
    EXPECT_EQ(recorder_.openPopup, nullptr);
}

TEST_F(NativeMenuTest, PlacementAndChoices) {
    struct Case {
        int x, y;
        uint32_t flags;
        int ex, ey;
    } cases[] = {
        {100, 80, 0, 100, 80},
        {100, 80, kAlignRight, 40, 80},
        {100, 150, kAlignRight | kAlignBottom, 40, 50},
        {390, 290, 0, 340, 200},   // kept inside the window
        {10, 10, kAlignRight | kAlignBottom, 0, 0},
    };
    for (const auto& c : cases) {
        int x = 0, y = 0;
        // The menu is 60 by 100 in a 400 by 300 window. Right alignment gives 100 - 60 = 40 and
        // bottom alignment 150 - 100 = 50. The point 390,290 is pulled back to 400 - 60 = 340 and
        // 300 - 100 = 200, while 10 - 60 and 10 - 100 are negative and become 0.
        nativeMenuPlacement(c.x, c.y, 60, 100, c.flags, 400, 300, x, y);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " " << c.flags;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " " << c.flags;
    }
    std::vector<std::pair<uint32_t, uint32_t>> posted;
    setMenuCommandPoster([&](uint32_t w, uint32_t id) { posted.emplace_back(w, id); });
    nativeMenuChosen(7, 0);  // dismissed
    nativeMenuChosen(7, 1003);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::make_pair(7u, 1003u));
}

}  // namespace

// The controls of a dialog beside its buttons and fields, built from the shipped templates in a
// real dialog window and driven by keys through the X server (xdotool): each is one Tab stop with
// the focus ring, and its keys change it as a click or a drag would, each change announced and
// drawn.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/widget_library.h"
#include "ovu_gl_fixture.h"
#include "run_process.h"

using namespace ovu;

namespace {

int g_controlChanges = 0;
void countControlChange(Event*) {
    ++g_controlChanges;
}

int g_keysReleased = 0;
int countKeyRelease(void*, SDL_Event* e) {
    if (e->type == SDL_KEYUP) ++g_keysReleased;
    return 1;
}

struct KeyStep {
    const char* key;    // xdotool's name of the key
    std::string value;  // the control's value after it
};

struct ControlCase {
    const char* templateId;  // in ui/Custom_Widgets/common.json
    std::function<void(Widget&)> prepare;
    std::function<std::string(Widget&)> value;
    std::vector<KeyStep> steps;
};

std::string sliderValue(Widget& w) {
    return std::to_string(static_cast<int>(std::lround(static_cast<Slider&>(w).getValue())));
}

const ControlCase kControlCases[] = {
    {"checkBox", [](Widget&) {},
     [](Widget& w) { return std::to_string(static_cast<MultiStateButton&>(w).getState()); },
     {{"space", "1"}, {"space", "0"}, {"Right", "0"}, {"space", "1"}}},
    {"selectionList",
     [](Widget& w) {
         auto& list = static_cast<SelectionList&>(w);
         for (const char* row : {"a", "b", "c"}) {
             Widget* r = list.addItem(row, row, false, 0);
             r->widthValue = 80;
             r->heightValue = 14;
         }
     },
     [](Widget& w) { return static_cast<SelectionList&>(w).getSelectedName(); },
     // Without a selection Down takes the first row; the ends stay put.
     {{"Down", "a"}, {"Down", "b"}, {"Down", "c"}, {"Down", "c"}, {"Up", "b"}, {"Left", "a"}, {"Up", "a"},
      {"Right", "b"}}},
    {"slider",
     [](Widget& w) {
         auto& s = static_cast<Slider&>(w);
         s.widthValue = 80;
         s.minValue = 0;
         s.maxValue = 10;
         s.value = 5;
         s.integer = true;
     },
     sliderValue,
     {{"Right", "6"}, {"Up", "7"}, {"Left", "6"}, {"Down", "5"}, {"End", "10"}, {"Right", "10"}, {"Home", "0"},
      {"Left", "0"}, {"Right", "1"}}},
};

class ControlKeys : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (!ready_) return;
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        installWidgetLibrary();
        SDL_AddEventWatch(countKeyRelease, nullptr);
        watching_ = true;
    }
    void TearDown() override {
        if (watching_) SDL_DelEventWatch(countKeyRelease, nullptr);
        setUiTextRenderer(nullptr);
        OvuGl::TearDown();
    }
    // The control first, a button after it, in a window that answers the dialog keys.
    std::shared_ptr<Widget> open(const ControlCase& c) {
        auto shipped = shippedWidget("ui/Custom_Widgets/common.json", c.templateId, &text_, KVQ_RESOURCE_DIR);
        if (!shipped) return nullptr;
        std::shared_ptr<Widget> control = shipped->cloneFromTemplate();
        control->margin.left = control->margin.top = 8;
        c.prepare(*control);
        control->handlers().add(code::Activate, countControlChange, nullptr);
        auto after = std::make_shared<TextButton>();
        after->name = "after";
        after->widthUnit = after->heightUnit = UnitPx;
        after->widthValue = 60;
        after->heightValue = 16;
        after->margin.left = after->margin.top = 8;
        screen_->layoutKind = Vertical;
        screen_->dialogKeys = true;
        screen_->addChild(control);
        screen_->addChild(after);
        screen_->relayoutScreen();
        win_->show();
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(win_->nativeHandle()));
        pumpFor(300);  // let the window map
        if (runProcess({"xdotool", "windowfocus", "--sync", xid_}).exitStatus != 0) return nullptr;
        ui_->setFocusedWindow(win_->id());
        ui_->setFocusScreen(screen_);
        pumpFor(200);
        g_controlChanges = 0;
        return control;
    }
    void pumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) ui_->processEvents();
    }
    // Presses and releases a key through the server and waits until the window has handled it.
    bool press(const char* key) {
        const int released = g_keysReleased;
        if (runProcess({"xdotool", "key", "--window", xid_, key}).exitStatus != 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            if (g_keysReleased > released) return true;
        }
        return false;
    }
    std::vector<uint32_t> picture() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ui_->render(true);
        return grab();
    }
    // The row of pixels just above the control, where the focus ring lies.
    std::vector<uint32_t> ringRow(const Widget& w) {
        px_ = picture();
        std::vector<uint32_t> row;
        const int y = static_cast<int>(w.drawnY) - 2;
        for (int x = static_cast<int>(w.drawnX); x < static_cast<int>(w.drawnX + w.width); ++x) row.push_back(at(x, y));
        return row;
    }
    // The column of pixels just right of the control in the last picture: the ring keeps clear of
    // it, so a label that fills its box to the edge does not run into the ring.
    std::vector<uint32_t> besideColumn(const Widget& w) const {
        std::vector<uint32_t> column;
        const int x = static_cast<int>(w.drawnX + w.width);
        for (int y = static_cast<int>(w.drawnY); y < static_cast<int>(w.drawnY + w.height); ++y)
            column.push_back(at(x, y));
        return column;
    }

    LogCapture quiet_;
    FreeTypeUiText text_;
    std::string xid_;
    bool watching_ = false;
};

TEST_F(ControlKeys, EachKindIsATabStopWithTheRingAndItsKeysChangeIt) {
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(c.templateId);
        screen_->removeAllChildren();
        const std::shared_ptr<Widget> control = open(c);
        ASSERT_TRUE(control);
        const std::vector<uint32_t> unfocused = ringRow(*control);
        const std::vector<uint32_t> besideUnfocused = besideColumn(*control);
        ASSERT_TRUE(press("Tab"));
        ASSERT_EQ(screen_->focusedWidget.get(), control.get()) << "Tab did not stop on it";
        EXPECT_NE(ringRow(*control), unfocused) << "no focus ring around it";
        EXPECT_EQ(besideColumn(*control), besideUnfocused) << "the ring touches the control";

        int changes = 0;
        std::string before = c.value(*control);
        std::vector<uint32_t> drawn = picture();
        for (const KeyStep& s : c.steps) {
            SCOPED_TRACE(s.key);
            ASSERT_TRUE(press(s.key));
            EXPECT_EQ(c.value(*control), s.value);
            if (s.value != before) ++changes;
            EXPECT_EQ(g_controlChanges, changes) << "each change is announced once, and only a change";
            const std::vector<uint32_t> now = picture();
            EXPECT_EQ(now != drawn, s.value != before) << "the picture follows the value";
            drawn = now;
            before = s.value;
        }
        EXPECT_EQ(screen_->focusedWidget.get(), control.get()) << "its keys moved the focus";

        // One stop: Tab walks on to the button after it, not into its parts, and the ring goes.
        ASSERT_TRUE(press("Tab"));
        ASSERT_NE(screen_->focusedWidget, nullptr);
        EXPECT_EQ(screen_->focusedWidget->name, "after");
        EXPECT_EQ(ringRow(*control), unfocused);
        ui_->setFocus(nullptr);
    }
}

int g_afterClicks = 0;
void countAfterClick(Event*) {
    ++g_afterClicks;
}

// A key held past the server's auto-repeat delay presses once, as one long click does: Space on a
// check box flips it once, Return on a button clicks it once.
TEST_F(ControlKeys, AHeldKeyPressesOnce) {
    const std::shared_ptr<Widget> box = open(kControlCases[0]);
    ASSERT_TRUE(box);
    const auto hold = [&](const char* key) {
        const int released = g_keysReleased;
        ASSERT_EQ(runProcess({"xdotool", "keydown", key}).exitStatus, 0);
        pumpFor(2000);  // the server repeats a held key after 660 ms
        ASSERT_EQ(runProcess({"xdotool", "keyup", key}).exitStatus, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g_keysReleased == released && std::chrono::steady_clock::now() < end) ui_->processEvents();
        pumpFor(100);
    };
    ASSERT_TRUE(press("Tab"));
    ASSERT_EQ(screen_->focusedWidget.get(), box.get());
    hold("space");
    EXPECT_EQ(static_cast<MultiStateButton&>(*box).getState(), 1);
    EXPECT_EQ(g_controlChanges, 1);

    ASSERT_TRUE(press("Tab"));
    ASSERT_NE(screen_->focusedWidget, nullptr);
    ASSERT_EQ(screen_->focusedWidget->name, "after");
    screen_->focusedWidget->handlers().add(code::Click, countAfterClick, nullptr);
    g_afterClicks = 0;
    hold("Return");
    EXPECT_EQ(g_afterClicks, 1);
}

}  // namespace

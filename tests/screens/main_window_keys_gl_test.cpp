// The main window by keys alone, in process through the toolkit's real key path (the program's
// walk, with the focus ring measured in its pixels, is labelled long): Tab goes round every
// control a pointer can use, and Space and Return press an icon as its click would.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "model/primitives.h"
#include "pointer_controls.h"
#include "screens/dynamic_toolbar.h"
#include "toolbars_fixture.h"

namespace {

class MainWindowKeysGl : public ToolbarsGl {
protected:
    void key(SDL_Keycode k) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = screen_->window()->id();
            e.key.keysym.sym = k;
            ovu::UIManager::instance()->handleSdlEvent(&e);
        }
        frame();
    }
    static window_walk::Box boxOf(const ovu::Widget& w) {
        return {static_cast<int>(w.drawnX), static_cast<int>(w.drawnY), static_cast<int>(w.drawnX + w.width) - 1,
                static_cast<int>(w.drawnY + w.height) - 1};
    }
    // The focused widget after each Tab from none, once round.
    std::vector<std::shared_ptr<ovu::Widget>> tabRound() {
        std::vector<std::shared_ptr<ovu::Widget>> stops;
        key(SDLK_ESCAPE);
        for (int i = 0; i < 200; ++i) {
            key(SDLK_TAB);
            const std::shared_ptr<ovu::Widget> f = screen_->focusedWidget;
            if (!f || (!stops.empty() && f == stops.front())) break;
            stops.push_back(f);
        }
        return stops;
    }
};

TEST_F(MainWindowKeysGl, TabReachesEveryControlAPointerUsesAndSpaceAndReturnPressTheIcons) {
    DesignScreen& s = show();
    // A model selected: the dynamic tool bar shows its tools.
    editor().addMeshModel(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xff3399ffu, false));
    editor().selectAll(true);
    s.dynamicToolbar->refresh(true);
    frame();
    ASSERT_EQ(liveModels(), 1);
    const std::vector<window_walk::Box> controls =
        window_walk::pointerControls(s, static_cast<int>(s.width), static_cast<int>(s.height), nullptr);
    ASSERT_FALSE(controls.empty());
    const auto stops = tabRound();
    ASSERT_FALSE(stops.empty()) << "Tab reached no control";
    for (const window_walk::Box& c : controls) {
        bool reached = false;
        for (const auto& w : stops) {
            const window_walk::Box b = boxOf(*w);
            reached = reached || (b.x0 <= c.x0 && b.y0 <= c.y0 && b.x1 >= c.x1 && b.y1 >= c.y1 && b.x0 >= c.x0 - 8 &&
                                  b.y0 >= c.y0 - 8 && b.x1 <= c.x1 + 8 && b.y1 <= c.y1 + 8);
        }
        EXPECT_TRUE(reached) << "Tab never reaches the control at " << c;
    }
    // Reading order: the top bar's first icon first.
    EXPECT_EQ(stops.front()->name, "newfileBtn");

    // Space and Return press a focused icon: one the bar acts on by name, and the side panel's >
    // with a release handler of its own.
    auto stopNamed = [&](const std::string& name) {
        const auto round = tabRound();
        for (size_t i = 0; i < round.size(); ++i)
            if (round[i]->name == name || round[i]->id == name) return static_cast<int>(i);
        return -1;
    };
    const size_t tabsBefore = s.canvas->sceneEditors().size();
    const bool expandedBefore = s.settings && s.settings->libraryPanelExpanded;
    struct Press {
        const char* icon;
        SDL_Keycode key;
        std::function<bool()> done;
    } presses[] = {
        {"duplicateBtn", SDLK_RETURN, [&] { return liveModels() == 2; }},
        {"deleteBtn", SDLK_SPACE, [&] { return liveModels() == 1; }},
        {"expandLibraryExplorerButton", SDLK_SPACE,
         [&] { return s.settings && s.settings->libraryPanelExpanded != expandedBefore; }},
        {"newfileBtn", SDLK_RETURN,
         [&] {
             const bool recorded = !standInCalls().empty() && standInCalls().back() == "newDocumentTab";
             return s.canvas->sceneEditors().size() == tabsBefore + 1 || recorded;
         }},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.icon);
        const int stop = stopNamed(p.icon);
        ASSERT_GE(stop, 0) << "not a Tab stop";
        key(SDLK_ESCAPE);
        for (int i = 0; i <= stop; ++i) key(SDLK_TAB);
        ASSERT_TRUE(screen_->focusedWidget);
        ASSERT_TRUE(screen_->focusedWidget->name == p.icon || screen_->focusedWidget->id == p.icon);
        key(p.key);
        EXPECT_TRUE(p.done()) << "the key did what a click does not";
    }
}

}  // namespace

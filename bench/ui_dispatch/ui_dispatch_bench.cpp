// Pointer moves routed through a tree of depth 20 with 50 siblings per level (hover update and
// a global observer included), beside the bare hit test on the same tree.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ovu/container.h"
#include "ovu/native_window.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"

using namespace ovu;

namespace {
// Answers as a visible, enabled window of 1000 by 1000 and ignores all commands, so the screen can
// be driven without a real window behind it.
class NullWindow : public NativeWindow {
public:
    // The motion events in main carry the same number as their windowID.
    uint32_t id() const override { return 7; }
    bool exists() const override { return true; }
    bool isHidden() const override { return false; }
    bool isMinimized() const override { return false; }
    bool isEnabled() const override { return true; }
    void setEnabled(bool) override {}
    void show() override {}
    void hide() override {}
    void raise() override {}
    void destroy() override {}
    void setTitle(const char*) override {}
    int width() const override { return 1000; }
    int height() const override { return 1000; }
    void makeCurrent() override {}
    void swap() override {}
    void begin2d() override {}
};
int g_observed = 0;
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    UIManager ui;
    // Reports that no button is held, whatever the real mouse is doing.
    ui.hooks().mouseButtons = [] { return 0u; };
    auto screen = std::make_shared<Screen>();
    screen->setWindow(std::make_shared<NullWindow>());
    screen->widthUnit = screen->heightUnit = UnitPx;
    screen->widthValue = screen->heightValue = 1000;
    // Each level: 50 siblings side by side; the last one holds the next level.
    Container* level = screen.get();
    for (int d = 0; d < 20; ++d) {
        level->layoutKind = Horizontal;
        std::shared_ptr<Container> next;
        for (int i = 0; i < 50; ++i) {
            auto c = std::make_shared<Container>();
            // The 49 fixed siblings take 2 px each, 98 px together. Spacing aside, the filling one
            // gets the remaining 902 px of the first level.
            c->widthValue = i == 49 ? 1 : 2;
            c->widthUnit = i == 49 ? UnitFill : UnitPx;
            c->heightValue = 1;
            c->heightUnit = UnitFill;
            c->handlers().add(code::Move, [](Event*) {}, nullptr);
            level->addChild(c);
            next = c;
        }
        // next ends with this pass, so the raw pointer relies on the tree keeping the child that
        // was added.
        level = next.get();
    }
    ui.addWindowScreen(screen);
    ui.makeScreenCurrent(screen.get());
    // Sizes and positions have to be worked out before the first hit test, and doing it here keeps
    // that work out of both timings.
    screen->relayoutScreen();
    screen->render(Point2{}, 1.f);
    HandlerList global;
    global.add(code::Move, [](Event*) { ++g_observed; }, nullptr);
    ui.setGlobalHandlers(&global);

    const int n = quick ? 20000 : 400000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        TouchEvent e(code::Move);
        // Cycles through x from 990 down to 983, so consecutive events differ.
        e.x = 990 - (i & 7);
        e.y = 500;
        std::shared_ptr<Widget> hit, cap;
        screen->hitTest(&e, hit, cap, 0);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = 7;
        // i = 0 gives 990, i = 1 gives 89, i = 2 gives 988 and i = 3 gives 87. The odd ones fall
        // among the narrow siblings of the first level, so the hovered widget changes each time.
        e.motion.x = 990 - (i & 7) - (i & 1) * 900;  // alternate between deep and shallow targets
        e.motion.y = 500;
        ui.handleSdlEvent(&e);
    }
    auto t2 = std::chrono::steady_clock::now();
    // global was declared after ui and is destroyed before it, so ui must let go of the pointer
    // first.
    ui.setGlobalHandlers(nullptr);
    const double bare = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
    const double routed = std::chrono::duration<double, std::nano>(t2 - t1).count() / n;
    std::printf("tree: depth 20, 50 siblings per level; %d events\n", n);
    std::printf("%-28s %10.1f ns/event\n", "bare hitTest", bare);
    std::printf("%-28s %10.1f ns/event (hover changes on every event)\n", "routed move (handleSdlEvent)", routed);
    std::printf("global observer saw %d events\n", g_observed);
    // Fails the run if the observer was never called, which would mean that the moves were not
    // routed.
    return g_observed > 0 ? 0 : 1;
}

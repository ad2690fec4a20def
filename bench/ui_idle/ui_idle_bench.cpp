// The real runtime with one 1280x800 screen of about 300 widgets: CPU time, passes and frames
// per second while idle and while a button is held, beside the same window waiting in
// SDL_WaitEventTimeout until its next due frame. Needs a display (skips without one).
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ovu/screen.h"
#include "ovu/sdl_window.h"
#include "ovu/ui_manager.h"
#include "platform/gfx.h"
#include "platform/log.h"
#include "platform/window.h"

using namespace ovu;

namespace {
// User plus system time of the whole process, so work done on other threads counts too. A single
// reading means little; run() subtracts two.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// cpu and wall are seconds over the same stretch. wall is the time really taken, which main()
// divides by to get its rates.
struct Result {
    double cpu, wall;
    long passes, frames;
};

// The time is checked only before a pass, so the last pass can run past the requested seconds.
// That is why the measured wall time is returned.
Result run(UIManager& ui, double seconds, bool waitForEvents) {
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    long passes = 0, frames = 0;
    for (;;) {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (wall >= seconds) return {cpuSeconds() - c0, wall, passes, frames};
        // With a null event pointer SDL leaves the event in its queue, so ui.frame() can still
        // pick it up.
        if (waitForEvents) {
            // Sleep in the event queue until the next frame could be due (at most 16 ms).
            SDL_WaitEventTimeout(nullptr, ui.isFrameActive() ? 16 : 66);
        }
        // Each turn of the loop is a pass, but only a frame() that returns true counts as a frame.
        ++passes;
        if (ui.frame(false)) ++frames;
    }
}
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const double seconds = quick ? 1.0 : 10.0;
    setLogToConsole(false);
    // SDL is tried only when DISPLAY is set. Both skips return 0, so a machine without a display
    // does not count as a failure.
    if (!std::getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("ui_idle: no display, skipped\n");
        return 0;
    }
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    initToolkit(nullptr);
    UIManager& ui = *UIManager::instance();
    auto screen = std::make_shared<Screen>();
    screen->setWindowWidth(1280, UnitPx);
    screen->setWindowHeight(800, UnitPx);
    screen->backgroundColour = 0xFFF6F4F3;
    screen->layoutKind = HorizontalGrid;
    // With margins each widget takes 78 by 36. Sixteen across make 1248 of 1280, and 300 need 19
    // rows, 684 of 800, so all can fit in the window.
    for (int i = 0; i < 300; ++i) {
        auto w = std::make_shared<Widget>();
        w->widthValue = 70;
        w->heightValue = 28;
        w->margin.left = w->margin.top = 8;
        w->backgroundColour = 0xFFFFFFFF;
        for (auto& s : w->sideColours) s = 0xFFDED9D6;
        screen->addChild(w);
    }
    screen->createWindow();
    if (!screen->window()) {
        std::printf("ui_idle: no window, skipped\n");
        return 0;
    }
    ui.addWindowScreen(screen);
    screen->showWindow();

    std::printf("%-34s %8s %8s %10s %8s\n", "mode", "cpu s", "wall s", "passes/s", "fps");
    auto print = [](const char* name, const Result& r) {
        std::printf("%-34s %8.3f %8.2f %10.0f %8.1f\n", name, r.cpu, r.wall, static_cast<double>(r.passes) / r.wall,
                    static_cast<double>(r.frames) / r.wall);
    };
    // The idle runs come first because the faked button below stays down for the rest of the
    // measurements.
    print("idle, 1 ms polling", run(ui, seconds, false));
    print("idle, wait for events", run(ui, seconds, true));
    // Replaces the source of the button state, so no real mouse is needed. Both held runs use it,
    // and it is set back to 0 after them.
    ui.hooks().mouseButtons = [] { return 1u; };
    ui.noteMouseButtons(true);
    print("button held, 1 ms polling", run(ui, seconds, false));
    print("button held, wait for events", run(ui, seconds, true));
    ui.hooks().mouseButtons = [] { return 0u; };
    // Drops this function's own reference first, so it cannot keep the screen alive past
    // shutdownToolkit(). SDL goes last.
    screen.reset();
    shutdownToolkit();
    setSharedGLContext(false);
    SDL_Quit();
    return 0;
}

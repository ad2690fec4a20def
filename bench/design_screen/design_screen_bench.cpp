// The main window: init (module load, factories, attach) to the first frame, a language switch
// there and back, and one frame after a window resize; beside a bare load of the same layout
// modules and a bare relayout of the same widget tree. Needs a display; without one it says so.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "ovu/font_toolkit.h"
#include "ovu/module.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"

using Clock = std::chrono::steady_clock;

namespace {

// Takes the earlier point first; the result is negative if the two are swapped.
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Mean and minimum of reps runs of f, in milliseconds.
void report(const char* what, int reps, const std::function<double()>& f) {
    // f does its own timing and returns it, so untimed setup can sit inside the callback. best
    // starts at 1e30 so that the first run replaces it, and reps has to be at least 1 because the
    // sum is divided by it.
    double sum = 0, best = 1e30;
    for (int i = 0; i < reps; ++i) {
        const double t = f();
        sum += t;
        if (t < best) best = t;
    }
    std::printf("%-52s mean %9.2f ms   min %9.2f ms   (%d runs)\n", what, sum / reps, best, reps);
}

// Draws one whole frame of s into fbo. Layout comes before render so that pending changes of size
// or text are part of the frame, and glFinish waits until the drawing is done; without it a timer
// would stop while commands were still queued.
void frame(ovu::Screen& s, platform::OffscreenFramebuffer& fbo) {
    fbo.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.relayoutScreen();
    s.render(ovu::Point2{}, 1.f);
    glFinish();
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int reps = quick ? 2 : 10;
    const char* display = std::getenv("DISPLAY");
    // Having no display counts as success, so the quick run does not fail on a machine without
    // one.
    if (!display || !*display) {
        std::printf("design_screen: no display, nothing measured\n");
        return 0;
    }
    char tmpl[] = "/tmp/bench-design-XXXXXX";
    // mkdtemp fills in the X's of tmpl in place and returns a pointer to it, so home is valid only
    // as long as tmpl.
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    // Set before the toolkit starts, so that whatever looks up these folders lands in the scratch
    // folder and not in the user's own.
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (std::string(home) + "/" + var).c_str(), 1);
    if (!platform::startVideoOnX11()) {
        std::printf("design_screen: no video: %s\n", SDL_GetError());
        return 0;
    }
    setLogToConsole(false);  // the stand-ins' missing parts would drown the figures
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage("en", false);
    ovu::FreeTypeUiText text;
    ovu::setUiTextRenderer(&text);
    AppSettings settings(path(std::string(home) + "/state"), path(std::string(home) + "/data"));

    std::printf("design_screen (%s)\n", quick ? "quick" : "full");
    platform::OffscreenFramebuffer fbo;
    std::shared_ptr<DesignScreen> kept;
    // The previous run's screen is closed before the clock starts, and each run gets an empty
    // ModuleCache, so no run profits from modules loaded by an earlier one. The last screen stays
    // in kept for the measurements below.
    report("init to the first frame", reps, [&] {
        if (kept) ui.closeScreen(kept);
        kept.reset();
        ovu::ModuleCache cache;
        const auto t0 = Clock::now();
        auto s = std::make_shared<DesignScreen>(nullptr, &settings);
        s->init(cache, "", nullptr);
        ui.addWindowScreen(s);
        ui.makeScreenCurrent(s.get());
        // The size is known only once init has made the window, so the framebuffer is created
        // here, within the time of the first run; later runs reuse it.
        if (!fbo.valid()) fbo.create(s->window()->width(), s->window()->height());
        s->window()->begin2d();
        frame(*s, fbo);
        const auto t1 = Clock::now();
        kept = s;
        return ms(t0, t1);
    });
    report("  bare load of the same modules", reps, [&] {
        ovu::ModuleCache cache;
        ovu::NamedWidgetMap named;
        const auto t0 = Clock::now();
        ovu::Module m("ui//design_screen.json");
        m.load(cache, &named);
        return ms(t0, Clock::now());
    });
    report("relayout of the main window", reps * 5, [&] {
        // Marks the layout as outdated before the clock starts, so the relayout has work to do on
        // every run.
        kept->setNeedsLayout();
        const auto t0 = Clock::now();
        kept->relayout(15);
        return ms(t0, Clock::now());
    });
    {
        // The module is loaded once, untimed, and its root widget put into a plain container with
        // the pixel size of the real window, so both layouts work with the same space.
        ovu::ModuleCache cache;
        ovu::NamedWidgetMap named;
        ovu::Module m("ui//design_screen.json");
        m.load(cache, &named);
        auto bare = std::make_shared<ovu::Container>();
        bare->widthUnit = bare->heightUnit = ovu::UnitPx;
        bare->widthValue = static_cast<float>(kept->window()->width());
        bare->heightValue = static_cast<float>(kept->window()->height());
        if (auto full = named["fullScreen"]) bare->addChild(full);
        report("  bare relayout of the same tree", reps * 5, [&] {
            const auto t0 = Clock::now();
            bare->relayout(15);
            return ms(t0, Clock::now());
        });
    }
    // One run covers two switches and a frame after each. It ends in English again, so the next
    // run starts from the same state.
    report("setLanguage en -> de -> en", reps, [&] {
        const auto t0 = Clock::now();
        kept->setLanguage("de");
        frame(*kept, fbo);
        kept->setLanguage("en");
        frame(*kept, fbo);
        return ms(t0, Clock::now());
    });
    int turn = 0;
    report("one frame after a window resize", reps * 3, [&] {
        // Sizes alternate between 1200 x 760 and 1360 x 864, so each run differs in size from the
        // one before. The resize itself is not timed, only the frame that follows it.
        const int w = 1200 + (turn % 2) * 160, h = 760 + (turn % 2) * 104;
        ++turn;
        kept->window()->resize(w, h);
        const auto t0 = Clock::now();
        frame(*kept, fbo);
        return ms(t0, Clock::now());
    });
    // The framebuffer goes while the window's screen is still open. The text renderer is unset
    // before the toolkit shuts down because it points to a local of main.
    fbo.release();
    ui.closeScreen(kept);
    kept.reset();
    ovu::setUiTextRenderer(nullptr);
    ovu::shutdownToolkit();
    std::filesystem::remove_all(home);
    return 0;
}

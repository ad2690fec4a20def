// design-shots: the main window in one of its states, drawn off-screen on the display and saved as
// a PNG (the golden pictures and reviews of the main window).
//   design-shots --state main|about|developer|boolean [--theme light|dark] [--lang CODE] --out FILE.png
#include "kvq_build_paths.h"
#include <SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "ovu/font_toolkit.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/texture.h"
#include "screens/about_dialog.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"
#include "screens/developer_window.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: design-shots --state main|about|developer|boolean [--theme light|dark] "
                         "[--lang CODE] --out FILE.png\n");
    return 2;
}

// Draws the screen into an off-screen buffer of its window's size and saves it.
bool shoot(ovu::Screen& screen, const std::string& out) {
    if (!screen.window()) return false;
    const int w = screen.window()->width(), h = screen.window()->height();
    platform::OffscreenFramebuffer fbo;
    if (!fbo.create(w, h)) return false;
    screen.window()->begin2d();
    auto draw = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        screen.render(ovu::Point2{}, 1.f);
    };
    screen.relayoutScreen();
    screen.relayoutScreen();
    draw();
    draw();  // texts turned in the first frame show from the second
    const auto px = fbo.capture();
    fbo.release();
    return platform::saveRGBAasPNG(out, px.data(), w, h);
}

}  // namespace

int main(int argc, char** argv) {
    std::string state, theme = "light", lang = "en", out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--state") state = v;
        else if (a == "--theme") theme = v;
        else if (a == "--lang") lang = v;
        else if (a == "--out") out = v;
        else return usage();
    }
    if (argc % 2 == 0 || out.empty() ||
        (state != "main" && state != "about" && state != "developer" && state != "boolean") ||
        (theme != "light" && theme != "dark"))
        return usage();

    // The main window makes its folders: keep them out of the user's.
    char tmpl[] = "/tmp/design-shots-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (std::string(home) + "/" + var).c_str(), 1);

    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "design-shots: no display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage(lang.c_str(), false);
    ovu::FreeTypeUiText text;
    ovu::setUiTextRenderer(&text);

    int rc = 0;
    {
        AppSettings settings(path(std::string(home) + "/state"), path(std::string(home) + "/data"));
        settings.theme = theme;
        ovu::ModuleCache cache;
        auto screen = std::make_shared<DesignScreen>(nullptr, &settings);
        screen->init(cache, "", nullptr);
        ui.addWindowScreen(screen);
        ui.makeScreenCurrent(screen.get());
        std::shared_ptr<ovu::Screen> target = screen;
        if (state == "about") {
            screen->aboutDialog->show(screen.get());
            target = screen->aboutDialog;
        } else if (state == "developer") {
            screen->developerWindow->createWindow();
            target = screen->developerWindow;
        } else if (state == "boolean") {
            screen->showNoBooleanError();
        }
        if (!shoot(*target, out)) {
            std::fprintf(stderr, "design-shots: cannot draw or write %s\n", out.c_str());
            rc = 1;
        }
        ui.closeScreen(screen);
    }
    ovu::setUiTextRenderer(nullptr);
    ovu::shutdownToolkit();
    std::filesystem::remove_all(home);
    // SDL_Quit can hang in Mesa's tear-down under Xvfb; the process ends here anyway.
    return rc;
}

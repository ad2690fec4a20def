// Opening and saving a large mesh through the main window: a binary STL of about a million
// triangles read through DesignScreen::importFiles (reading, centring, the bed fit, model
// building) and written through DesignScreen::saveKvqDocument (the document writer, the
// rename, the recent files), beside the bare STL reader and the bare document writer on the
// same data, so the main window's own share shows. Needs a display; without one it says so.
#include "kvq_build_paths.h"
#include <GL/glew.h>
#include <SDL.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app_settings.h"
#include "formats/document/kvq_document.h"
#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "model/scene.h"
#include "ovu/font_toolkit.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text_freetype.h"
#include "platform/gfx.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "screens/app_widgets.h"
#include "screens/design_screen.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void report(const char* what, int reps, const std::function<double()>& f) {
    double sum = 0, best = 1e30;
    for (int i = 0; i < reps; ++i) {
        const double t = f();
        sum += t;
        if (t < best) best = t;
    }
    std::printf("%-56s mean %9.2f ms   min %9.2f ms   (%d runs)\n", what, sum / reps, best, reps);
}

// A binary STL of a wavy sheet of n x n quads (2 n^2 triangles), 300 mm wide so the bed fit
// scales it.
void writeSheet(const std::string& file, int n) {
    std::ofstream out(file, std::ios::binary);
    char header[80] = "open_save bench sheet";
    out.write(header, 80);
    const uint32_t count = static_cast<uint32_t>(2 * n * n);
    out.write(reinterpret_cast<const char*>(&count), 4);
    auto z = [](float x, float y) { return 5.f * std::sin(x * 0.05f) * std::cos(y * 0.05f); };
    const float step = 300.f / static_cast<float>(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
            const float a[3] = {x0, y0, z(x0, y0)}, b[3] = {x1, y0, z(x1, y0)}, c[3] = {x1, y1, z(x1, y1)},
                        d[3] = {x0, y1, z(x0, y1)};
            const float* tris[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& t : tris) {
                const float normal[3] = {0, 0, 1};
                out.write(reinterpret_cast<const char*>(normal), 12);
                for (const float* v : t) out.write(reinterpret_cast<const char*>(v), 12);
                const uint16_t attr = 0;
                out.write(reinterpret_cast<const char*>(&attr), 2);
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int reps = quick ? 1 : 5;
    const int n = quick ? 200 : 708;  // 2 n^2 triangles: 80 000 quick, about a million in full
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("open_save: no display, nothing measured\n");
        return 0;
    }
    char tmpl[] = "/tmp/bench-open-save-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) return 1;
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, (std::string(home) + "/" + var).c_str(), 1);
    if (!platform::startVideoOnX11()) {
        std::printf("open_save: no video: %s\n", SDL_GetError());
        return 0;
    }
    setLogToConsole(false);
    gfxSetGLAttributes(1, 0);
    registerApplicationWidgets();
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ovu::installFontHooks(ui);
    ui.setLanguage("en", false);
    ovu::FreeTypeUiText text;
    ovu::setUiTextRenderer(&text);
    AppSettings settings(path(std::string(home) + "/state"), path(std::string(home) + "/data"));
    settings.largeModelAction = 1;  // fit without asking

    const std::string stlFile = std::string(home) + "/sheet.stl";
    writeSheet(stlFile, n);
    std::printf("open_save (%s): %d triangles\n", quick ? "quick" : "full", 2 * n * n);

    ovu::ModuleCache cache;
    auto screen = std::make_shared<DesignScreen>(nullptr, &settings);
    screen->init(cache, "", nullptr);
    ui.addWindowScreen(screen);
    ui.makeScreenCurrent(screen.get());
    glewExperimental = GL_TRUE;
    glewInit();
    MeshPool& pool = MeshPool::instance();

    report("importFiles (read, centre, bed fit, model)", reps, [&] {
        auto editor = screen->makeSceneEditor(-1);
        const size_t before = pool.meshes.size();
        const auto t0 = Clock::now();
        screen->importFiles(*editor, {stlFile}, kDocUnknown, 0);
        const double t = ms(t0, Clock::now());
        pool.meshes.resize(before);
        return t;
    });
    report("  bare STL reader", reps, [&] {
        std::vector<PLXRmesh> meshes;
        Box3 box;
        const auto t0 = Clock::now();
        stl::readStlFile(stlFile, meshes, 0xff808080u, box);
        return ms(t0, Clock::now());
    });

    // One editor holding the sheet, saved through the main window and by the bare writer.
    SceneEditor& current = *screen->canvas->currentEditor();
    screen->importFiles(current, {stlFile}, kDocUnknown, 0);
    const std::string kvqFile = std::string(home) + "/sheet.kvq";
    report("saveKvqDocument (writer, rename, recent files)", reps, [&] {
        const auto t0 = Clock::now();
        screen->saveKvqDocument(kvqFile, false, "mnuSave");
        return ms(t0, Clock::now());
    });
    report("  bare document writer", reps, [&] {
        kvq::KvqDocumentContext ctx;
        const auto t0 = Clock::now();
        kvq::saveKvqDocumentToFile(ctx, std::string(home) + "/bare.kvq", pool, current.scene, "", false, "");
        return ms(t0, Clock::now());
    });
    ui.closeScreen(screen);
    screen.reset();
    std::filesystem::remove_all(home);
    return 0;
}

// Orbiting a large model in the canvas: a closed icosphere of 1,310,720 triangles is written as
// a binary STL, imported through the editor and shown in the real canvas frame (picking pass at
// a pointer over the model, render pass, overlays) while the camera turns every frame. Beside
// it, in the same run and GL state as the solid pass (lit, no culling), a bare loop draws the
// same mesh from vertex buffer objects with the same camera motion. Mesa's software renderer
// draws on the calling thread (LP_NUM_THREADS=0 unless set otherwise), and each frame is timed
// in CPU time of the process, ours and the bare loop's alternating, so that other load on the
// machine moves both alike. Medians.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/stl/stl_file.h"
#include "ovu/ui_manager.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "bench_scene.h"
#include "sphere_stl.h"

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU milliseconds of one call of f with GL finished.
double cpuMsOf(const std::function<void()>& f) {
    const double t0 = cpuMs();
    f();
    glFinish();
    return cpuMs() - t0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    setenv("LP_NUM_THREADS", "0", 0);
    platform::OffscreenCanvas window;
    if (const int status = openBenchWindow(window, "canvas_orbit")) return status < 0 ? 0 : status;

    const int level = quick ? 5 : 8;
    const std::string stl = "/tmp/kvq_canvas_orbit_" + std::to_string(getpid()) + ".stl";
    writeSphereStl(stl, level);

    ovu::UIManager ui;
    DemoEditorHost host;
    auto canvas = std::make_shared<PLXRcanvas>();
    canvas->width = kBenchW;
    canvas->height = kBenchH;
    canvas->windowHeight = kBenchH;
    canvas->attach(&host);
    SceneEditor& e = *canvas->current;
    host.currentEditor = &e;
    grid3d bed(0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff9a9a9au, 0xff5a5a5au, 0xff3c3c3cu, 0xff00a0ffu);
    e.bedGrid = &bed;
    installTextureUpload();
    installFootprintRenderer();
    const bool loaded = e.importModelFile(stl);
    std::remove(stl.c_str());
    if (!loaded || e.scene.models.empty()) {
        std::fprintf(stderr, "canvas_orbit: the sphere did not load\n");
        return 1;
    }
    // The pointer over the model's middle: the picking pass finds it and ray-tests it.
    canvas->pointerSource = [] { return Vec2{kBenchW / 2.f, kBenchH / 2.f}; };
    e.camera.distance = -300.f;

    MeshPool& pool = e.meshPool ? *e.meshPool : MeshPool::instance();
    const VboScene bare(e, pool);
    size_t triangles = 0;
    for (const PLXRmesh& m : pool.meshes) triangles += m.triangleCount();

    float azimuth = 0.f;
    auto turn = [&] {
        azimuth += 0.02f;
        e.camera.azimuth = azimuth;
    };
    auto ours = [&] {
        turn();
        canvas->render();
    };
    auto bareFrame = [&] {
        turn();
        gfxSetViewport(0, 0, kBenchW, kBenchH);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        e.setUpLights();
        glEnable(GL_NORMALIZE);
        e.applyProjection();
        e.applyCamera();
        glDisable(GL_CULL_FACE);
        glColor4ub(200, 200, 200, 255);
        bare.draw(e.camera.viewMatrix, false);
    };
    // The first frame makes the GL copies; it is told apart.
    const double firstFrame = cpuMsOf(ours);
    cpuMsOf(bareFrame);

    const int frames = quick ? 3 : 41;
    std::vector<double> oursMs, bareMs, pickMs;
    for (int f = 0; f < frames; ++f) {
        oursMs.push_back(cpuMsOf(ours));
        bareMs.push_back(cpuMsOf(bareFrame));
        pickMs.push_back(cpuMsOf([&] {
            turn();
            gfxSetClearColour(0, 0, 0, 255);
            gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            e.renderPickingPass(kBenchW / 2, kBenchH / 2, nullptr);
        }));
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    const double o = median(oursMs), b = median(bareMs);
    std::printf("canvas orbit %zu tris (LP_NUM_THREADS=%s, CPU ms, median of %d frames): canvas frame %.1f ms "
                "(picking pass with ray test %.1f ms; first frame with the GL copies %.0f ms)  bare VBO loop %.1f ms  "
                "ratio %.2f\n",
                triangles, threads ? threads : "", frames, o, median(pickMs), firstFrame, b, b > 0 ? o / b : 0.0);
    return 0;
}

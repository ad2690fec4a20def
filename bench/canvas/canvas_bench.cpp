// Per scene size: milliseconds of the canvas's picking pass and render pass (perspective and
// orthographic, solid and solid+wire), the CPU ray test of the hovered model, and the same
// scene drawn from vertex buffer objects without a flush per draw. Needs the X display.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/clock.h"
#include "platform/offscreen_canvas.h"
#include "view/bed_grid.h"
#include "view/demo_scene.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "vbo_scene.h"

namespace {

constexpr int kW = 800, kH = 600;

double msPer(int runs, const std::function<void()>& f) {
    f();
    glFinish();
    const uint64_t t0 = platform::clock().now();
    for (int i = 0; i < runs; ++i) {
        f();
        glFinish();
    }
    return static_cast<double>(platform::clock().now() - t0) / runs;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("canvas: no DISPLAY, nothing measured\n");
        return 0;
    }
    platform::OffscreenCanvas canvas;
    if (!canvas.open("canvas bench", kW, kH)) {
        std::fprintf(stderr, "canvas: no GL window: %s\n", SDL_GetError());
        return 1;
    }
    const int runs = quick ? 1 : 5;
    grid3d bed(0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff9a9a9au, 0xff5a5a5au, 0xff3c3c3cu, 0xff00a0ffu);
    const std::vector<size_t> sizes =
        quick ? std::vector<size_t>{10000} : std::vector<size_t>{10000, 100000, 1000000, 3000000};
    for (const size_t n : sizes) {
        MeshPool pool;
        SceneEditor e(0, nullptr);
        e.meshPool = &pool;
        e.bedGrid = &bed;
        e.setViewport(0, 0, kW, kH);
        e.camera.distance = -600.f;
        addCubeField(e, n);
        const VboScene vbo(e, pool);
        for (const bool ortho : {false, true})
            for (const bool wire : {false, true}) {
                e.camera.orthographic = ortho;
                e.wireframeVisible = wire;
                const double pick = msPer(runs, [&] {
                    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    e.renderPickingPass(kW / 2, kH / 2, nullptr);
                });
                const double render = msPer(runs, [&] {
                    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    e.render(kW / 2, kH / 2);
                });
                const double base = msPer(runs, [&] {
                    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    e.applyProjection();
                    e.applyCamera();
                    vbo.draw(e.camera.viewMatrix, false);
                    if (wire) vbo.draw(e.camera.viewMatrix, true);
                });
                PickHit hit;
                const size_t hovered = e.scene.models.size() / 2;
                const double ray = msPer(runs * 20, [&] {
                    rayTestModel(e.scene, {0, 0}, hit, hovered, pool, e.camera.viewMatrix, -800.f);
                });
                std::printf("canvas %8zu tris %-12s %-10s pick %8.2f ms  render %8.2f ms  ray %6.3f ms  vbo %8.2f ms\n",
                            n, ortho ? "orthographic" : "perspective", wire ? "solid+wire" : "solid", pick, render,
                            ray, base);
            }
    }
    return 0;
}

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
#include "bench_scene.h"

namespace {
// Builds a field of cubes for each scene size and times four things on it under each pairing of
// projection and wireframe: the picking pass, the render pass, a baseline drawn from buffer
// objects, and a ray test. All four work on one editor, so the camera and wireframe settings made
// at the top of the inner loop apply to each. The scene has to be filled before the baseline's
// buffers are built from it.
constexpr int kW = kBenchW, kH = kBenchH;
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    platform::OffscreenCanvas canvas;
    // Zero means the window is open. A negative status ends the program with success, so it counts
    // as a skip, while a positive one becomes the exit code.
    if (const int status = openBenchWindow(canvas, "canvas")) return status < 0 ? 0 : status;
    const int runs = quick ? 1 : 5;
    grid3d bed(0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff9a9a9au, 0xff5a5a5au, 0xff3c3c3cu, 0xff00a0ffu);
    const std::vector<size_t> sizes =
        quick ? std::vector<size_t>{10000} : std::vector<size_t>{10000, 100000, 1000000, 3000000};
    for (const size_t n : sizes) {
        // A new editor and pool per size keep the models of one size from adding to the next.
        BenchEditor b(bed);
        SceneEditor& e = b.editor;
        MeshPool& pool = b.pool;
        e.camera.distance = -600.f;
        addCubeField(e, n);
        const VboScene vbo(e, pool);
        for (const bool ortho : {false, true})
            for (const bool wire : {false, true}) {
                e.camera.orthographic = ortho;
                e.wireframeVisible = wire;
                const double pick = msPerRun(runs, [&] {
                    // Each timed pass clears colour and depth itself; depth left by the previous
                    // run could otherwise reject fragments and make later runs cheaper.
                    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    e.renderPickingPass(kW / 2, kH / 2, nullptr);
                });
                const double render = msPerRun(runs, [&] {
                    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    e.render(kW / 2, kH / 2);
                });
                // The baseline sets projection and camera itself and draws a second time for
                // wireframe, so it covers the same modes as the render pass.
                const double base = msPerRun(runs, [&] {
                    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    e.applyProjection();
                    e.applyCamera();
                    vbo.draw(e.camera.viewMatrix, false);
                    if (wire) vbo.draw(e.camera.viewMatrix, true);
                });
                PickHit hit;
                const size_t hovered = e.scene.models.size() / 2;
                // One ray test is short, so it gets twenty times the runs: 100 normally, 20 in
                // quick mode. It reads camera.viewMatrix as the passes above left it.
                const double ray = msPerRun(runs * 20, [&] {
                    rayTestModel(e.scene, {0, 0}, hit, hovered, pool, e.camera.viewMatrix, -800.f);
                });
                std::printf("canvas %8zu tris %-12s %-10s pick %8.2f ms  render %8.2f ms  ray %6.3f ms  vbo %8.2f ms\n",
                            n, ortho ? "orthographic" : "perspective", wire ? "solid+wire" : "solid", pick, render,
                            ray, base);
            }
    }
    return 0;
}

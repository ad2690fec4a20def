// Milliseconds per render pass of scenes of panel cubes and a lithophane, side by side with
// the same meshes drawn from vertex buffer objects by a minimal loop; thumbnails with PNG
// encoding; footprints and stacking. Needs the X display (Mesa's software renderer). --quick: one
// frame of the smallest cases; the lithophane only for thumbnails.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "model/lithophane.h"
#include "model/primitives.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"
#include "view/bed_grid.h"
#include "view/scene_draw.h"
#include "view/demo_scene.h"
#include "view/scene_editor.h"
#include "bench_scene.h"

namespace {

// Times the editor's drawing on scenes of growing size, then its thumbnails, footprints and
// stacking. Scenes are built in a BenchEditor or a bare MeshPool inside their own block, so each
// case starts empty and its GL buffers go while the window is still open. renderCases compares the
// editor with a VboScene made from the same scene; apart from the stacking, the cases go through
// msPerRun, whose warm-up run stays out of the figures.
constexpr int kW = kBenchW, kH = kBenchH;

void addLithophane(SceneEditor& e, MeshPool& pool) {
    std::vector<uint8_t> px(500 * 500 * 4);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) {
            uint8_t* p = &px[(y * 500 + x) * 4];
            // A grey pattern with abrupt steps that repeats every 256 pixels: x = 300, y = 5 gives
            // 297, and the mask leaves 41.
            p[0] = p[1] = p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            p[3] = 255;
        }
    pool.addMesh(createWizardLithophane(LithophaneKind::Flat, px.data(), 500, 500, 2000, 4, 0xffffffffu));
    // The model refers to its mesh by pool index, so the mesh has to be added first; the newest
    // one is at size - 1.
    SceneModel m(static_cast<int>(pool.meshes.size()) - 1, pool);
    m.update(&pool, Matrix34Identity);
    e.scene.models.push_back(m);
}

// Counts the top-level models only, not their children. A model without a mesh of its own adds
// nothing.
size_t triangleCount(const SceneEditor& e, const MeshPool& pool) {
    size_t n = 0;
    for (const SceneModel& m : e.scene.models)
        if (const PLXRmesh* mesh = m.poolMesh(pool)) n += mesh->triangleCount();
    return n;
}


// Uploads the buffers once before timing, so the baseline shows drawing only. The editor keeps the
// settings of the last case, orthographic with wireframe, after the return.
void renderCases(const char* label, SceneEditor& e, const MeshPool& pool, int frames) {
    const VboScene vbo(e, pool);
    for (const bool ortho : {false, true})
        for (const bool wire : {false, true}) {
            e.camera.orthographic = ortho;
            e.solidVisible = true;
            e.wireframeVisible = wire;
            const double ours = msPerRun(frames, [&] {
                gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                e.render(kW / 2, kH / 2);
            });
            // Clears and sets up the view through the same editor, so both figures cover the same
            // frame. The view matrix is read after applyCamera, and wireframe costs a second pass
            // over all meshes.
            const double base = msPerRun(frames, [&] {
                gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                e.setViewport(0, 0, kW, kH);
                e.applyProjection();
                e.applyCamera();
                vbo.draw(e.camera.viewMatrix, false);
                if (wire) vbo.draw(e.camera.viewMatrix, true);
            });
            std::printf("render %-22s %9zu tris %-12s %-11s %9.2f ms   vbo %9.2f ms\n", label,
                        triangleCount(e, pool), ortho ? "orthographic" : "perspective",
                        wire ? "solid+wire" : "solid", ours, base);
        }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    platform::OffscreenCanvas canvas;
    // A missing display gives -1 and ends with exit status 0, so it counts as skipped; a window
    // that fails to open gives 1 and is passed on.
    if (const int status = openBenchWindow(canvas, "render")) return status < 0 ? 0 : status;
    const int frames = quick ? 1 : 5;
    // The editors keep a pointer to this bed, so it is declared before them and outlives them all.
    grid3d bed(0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff9a9a9au, 0xff5a5a5au, 0xff3c3c3cu, 0xff00a0ffu);

    const std::vector<size_t> sizes = quick ? std::vector<size_t>{10000} : std::vector<size_t>{10000, 100000, 1000000};
    for (const size_t n : sizes) {
        BenchEditor b(bed);
        SceneEditor& e = b.editor;
        MeshPool& pool = b.pool;
        addCubeField(e, n);
        char label[32];
        std::snprintf(label, sizeof label, "cubes %zu", n);
        renderCases(label, e, pool, frames);
    }
    {
        BenchEditor b(bed);
        SceneEditor& e = b.editor;
        MeshPool& pool = b.pool;
        addLithophane(e, pool);
        if (!quick) renderCases("lithophane 500x500", e, pool, frames);

        for (const int size : {512, 300, 256}) {
            // A memory stream cannot grow, so the buffer must hold the whole PNG. 16 MB is ample:
            // the raw pixels of the largest picture, 512 x 512 x 4 bytes, take 1 MB.
            std::vector<uint8_t> buffer(16 << 20);
            const double ms = msPerRun(frames, [&] {
                // Opened anew in each run, so each picture is written from the start of the
                // buffer. Closing the stream does not free the buffer.
                SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
                e.renderToImage(rw, size, size, false, true, 0, 1.f, 1.f, 1.f, 1.f);
                SDL_RWclose(rw);
            });
            std::printf("renderToImage %4d px with PNG encoding %9.2f ms\n", size, ms);
        }
    }

    installFootprintRenderer();
    for (const float mm : quick ? std::vector<float>{20.f, 200.f} : std::vector<float>{20.f, 200.f, 500.f, 999.f}) {
        MeshPool pool;
        // The sizes are half extents around the centre, so a 200 mm box spans -100 to 100 and
        // stands on y = 0, 10 mm high.
        pool.addMesh(createCuboidMesh({0, 5, 0}, {mm / 2.f, 5, mm / 2.f}, 1, 0xffffffffu, false));
        SceneModel m(0, pool);
        m.update(&pool, Matrix34Identity);
        bool ok = true;
        // ok holds the result of the last run. A refusal is printed but does not change the exit
        // status.
        const double ms = msPerRun(quick ? 1 : 3, [&] { ok = renderFootprint(m, pool); });
        std::printf("renderFootprint %4.0f mm box %s %9.2f ms\n", mm, ok ? "mask   " : "refused", ms);
    }
    for (const int parts : quick ? std::vector<int>{10} : std::vector<int>{10, 50, 200}) {
        MeshPool pool;
        std::vector<SceneModel> children;
        for (int i = 0; i < parts; ++i) {
            // Parts 4 mm wide at a spacing of 3 mm overlap each neighbour by 1 mm, which gives the
            // stacking work to do. The pool starts empty, so i is also the mesh's index.
            pool.addMesh(createCuboidMesh({static_cast<float>(i) * 3.f, 2, 0}, {2, 2, 2}, 1, 0xffffffffu, false));
            children.emplace_back(i, pool);
        }
        SceneModel group(children);
        group.update(&pool, Matrix34Identity);
        // Timed directly and only once, without warm-up or glFinish. t0 holds whole milliseconds,
        // so short runs show coarse figures.
        const uint64_t t0 = platform::clock().now();
        for (SceneModel& c : group.children) renderFootprint(c, pool);
        stackOverlappingChildren(group);
        std::printf("stacking %3d parts (footprints included) %9.2f ms\n", parts,
                    static_cast<double>(platform::clock().now() - t0));
    }
    return 0;
}

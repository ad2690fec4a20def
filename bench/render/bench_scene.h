#pragma once
// What the view benchmarks share: the GL window, the timing loop, an editor over a pool, and
// the baseline of a scene's meshes drawn from vertex buffer objects (one glDrawElements per
// mesh, no flush per draw).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/offscreen_canvas.h"

#include "model/scene.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "view/bed_grid.h"
#include "view/scene_editor.h"

namespace {

constexpr int kBenchW = 800, kBenchH = 600;

// 0 when the benchmark may run (a GL window is open), else its exit status.
int openBenchWindow(platform::OffscreenCanvas& canvas, const char* name) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("%s: no DISPLAY, nothing measured\n", name);
        return -1;
    }
    if (!canvas.open(name, kBenchW, kBenchH)) {
        std::fprintf(stderr, "%s: no GL window: %s\n", name, SDL_GetError());
        return 1;
    }
    return 0;
}

// Milliseconds per run of f (one warm-up run first), GL finished after each.
double msPerRun(int runs, const std::function<void()>& f) {
    f();
    glFinish();
    const uint64_t t0 = platform::clock().now();
    for (int i = 0; i < runs; ++i) {
        f();
        glFinish();
    }
    return static_cast<double>(platform::clock().now() - t0) / runs;
}

// An editor over its own pool, on the bed, in the benchmark window's viewport.
struct BenchEditor {
    MeshPool pool;
    SceneEditor editor{0, nullptr};
    explicit BenchEditor(grid3d& bed) {
        editor.meshPool = &pool;
        editor.bedGrid = &bed;
        editor.setViewport(0, 0, kBenchW, kBenchH);
    }
};

// The baseline: one VBO per mesh, drawn with one glDrawElements each and no per-draw flush.
struct VboScene {
    struct Item {
        GLuint vbo = 0, nbo = 0, ibo = 0;
        GLsizei count = 0;
        Matrix34 m;
    };
    std::vector<Item> items;
    explicit VboScene(const SceneEditor& e, const MeshPool& pool) {
        for (const SceneModel& m : e.scene.models) add(m, Matrix34Identity, pool);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    // Mesh models, also those inside groups, at their world placement.
    void add(const SceneModel& m, const Matrix34& parent, const MeshPool& pool) {
        const Matrix34 world = m.localTransform.multiply(parent);
        for (const SceneModel& c : m.children) add(c, world, pool);
        const PLXRmesh* mesh = m.poolMesh(pool);
        if (!mesh) return;
        Item it;
        glGenBuffers(1, &it.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, it.vbo);
        glBufferData(GL_ARRAY_BUFFER, mesh->vertices.size() * sizeof(Vec3), mesh->vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &it.nbo);
        glBindBuffer(GL_ARRAY_BUFFER, it.nbo);
        glBufferData(GL_ARRAY_BUFFER, mesh->normals.size() * sizeof(Vec3), mesh->normals.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &it.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, it.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, mesh->indices.size() * 4, mesh->indices.data(), GL_STATIC_DRAW);
        it.count = static_cast<GLsizei>(mesh->indices.size());
        it.m = world;
        items.push_back(it);
    }
    ~VboScene() {
        for (Item& it : items) {
            glDeleteBuffers(1, &it.vbo);
            glDeleteBuffers(1, &it.nbo);
            glDeleteBuffers(1, &it.ibo);
        }
    }
    void draw(const Matrix34& view, bool wire) const {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        for (const Item& it : items) {
            gfxSetModelMatrix(it.m.multiply(view));
            glBindBuffer(GL_ARRAY_BUFFER, it.vbo);
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, it.nbo);
            glNormalPointer(GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, it.ibo);
            glPolygonMode(GL_FRONT_AND_BACK, wire ? GL_LINE : GL_FILL);
            glDrawElements(GL_TRIANGLES, it.count, GL_UNSIGNED_INT, nullptr);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gfxSetVertexStream(nullptr);
        gfxSetNormalStream(nullptr);
    }
};


}  // namespace

/*
 * Copies each scene model's mesh into its own vertex, normal and index buffers once, at
 * construction, and afterwards only binds and draws them. The transform is copied too, so later
 * edits to the scene or the pool do not show in draw(). Construction, drawing and destruction all
 * call GL, so the same context, or one sharing its buffers, must be current for each.
 */
#pragma once
// The benchmarks' baseline: a scene's meshes drawn from vertex buffer objects, one
// glDrawElements per mesh and no flush per draw.
#include <vector>

#include "model/scene.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "view/scene_editor.h"

namespace {

// The baseline: one VBO per mesh, drawn with one glDrawElements each and no per-draw flush.
struct VboScene {
    struct Item {
        GLuint vbo = 0, nbo = 0, ibo = 0;
        GLsizei count = 0;
        Matrix34 m;
    };
    std::vector<Item> items;
    explicit VboScene(const SceneEditor& e, const MeshPool& pool) {
        for (const SceneModel& m : e.scene.models) {
            const PLXRmesh* mesh = m.poolMesh(pool);
            // A model without a mesh in the pool gets no item, so items can be shorter than the
            // scene's model list.
            if (!mesh) continue;
            Item it;
            glGenBuffers(1, &it.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, it.vbo);
            glBufferData(GL_ARRAY_BUFFER, mesh->vertices.size() * sizeof(Vec3), mesh->vertices.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &it.nbo);
            glBindBuffer(GL_ARRAY_BUFFER, it.nbo);
            glBufferData(GL_ARRAY_BUFFER, mesh->normals.size() * sizeof(Vec3), mesh->normals.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &it.ibo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, it.ibo);
            // Four bytes per index, matching the GL_UNSIGNED_INT that draw() passes.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, mesh->indices.size() * 4, mesh->indices.data(), GL_STATIC_DRAW);
            it.count = static_cast<GLsizei>(mesh->indices.size());
            it.m = m.localTransform;
            items.push_back(it);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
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
            // glVertexPointer and glNormalPointer take the buffer bound at the moment of the call,
            // so each bind must come just before its pointer. The nullptr then means offset 0 in
            // that buffer.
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

/*
 * Draws scene nodes with fixed-function GL, ray-tests them for picking and renders footprint masks
 * off-screen. The passes over the top-level models hand each one to drawSceneModel, which
 * multiplies its transform by the parent's, appends the view and descends into groups with the
 * product as the new parent. When node materials are not applied, nodes take whatever colour is
 * current in GL, and both the picking pass and the footprint mask rely on that. The install
 * functions connect the footprint renderer and the texture upload to hooks of the model layer.
 */
#include "view/scene_draw.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "platform/watched_work.h"
#include "view/draw_primitives.h"
#include "view/mesh_buffers.h"

void drawMesh(PLXRmesh& mesh, uint32_t mode) {
    meshgl::draw(mesh, mode);
    glFlush();
}

namespace {

// The nearest-hit ray test of one mesh, over its spatial runs where they cover every index.
bool pickMesh(const PLXRmesh& mesh, const Vec2& point, PickHit& hit, const Matrix34& model, const Matrix34& view,
              float focal) {
    if (mesh.elementCount != mesh.indices.size()) return mesh.pick(point, hit, model, view, focal);
    return pickByChunks(mesh, meshgl::chunksOf(mesh), point, hit, model, view, focal);
}

void applyNodeColour(const MeshMaterial& m, int textureName) {
    uint8_t rgba[4];
    // The lowest byte comes first: a diffuse of 0xfffca01f gives 31, 160, 252, 255.
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<uint8_t>(m.diffuse >> (8 * i));
    applyColourAndTexture(rgba, textureName);
}

}  // namespace

void drawSceneModel(SceneModel& node, MeshPool& pool, const Matrix34& parent, const Matrix34& view, bool bedPass,
                    int32_t bedNumber, bool useMaterial, CIwMaterial* material, uint32_t mode, int depth) {
    // Returning here leaves out the whole subtree, so the children of a hidden group are not drawn
    // even when they are visible themselves.
    if (!node.visible || node.deleted) return;
    // Bed number and bed transform count only at depth 0. Children keep their local transform and
    // so follow the bed placement of their top-level node.
    if (bedPass && depth == 0 && node.bedIndex != bedNumber) return;
    const Matrix34& t = bedPass && depth == 0 ? node.bedTransform : node.localTransform;
    const Matrix34 m = t.multiply(parent);
    // A display object is drawn in addition to what the node's type draws below, not in place of
    // it.
    if (node.displayObject) node.displayObject->draw(node, pool, m, view, useMaterial, material, mode, depth);
    if (node.modelType == kMeshModel && node.meshIndex >= 0) {
        PLXRmesh* mesh = node.poolMesh(pool);
        if (!mesh) return;
        gfxSetModelMatrix(m.multiply(view));
        if (useMaterial) {
            const int ti = node.material.textureIndex;
            // -1 stands for no texture; it stays when the index is out of range or the pool slot
            // is empty.
            int name = -1;
            if (ti >= 0 && static_cast<size_t>(ti) < pool.textures.size() && pool.textures[static_cast<size_t>(ti)]) {
                pool.textures[static_cast<size_t>(ti)]->upload();
                name = static_cast<int>(pool.textures[static_cast<size_t>(ti)]->glName);
            }
            applyNodeColour(node.material, name);
        }
        // Support meshes appear in the bed pass alone; the normal view, the picking pass and the
        // footprint leave them out.
        if (!mesh->support || bedPass) drawMesh(*mesh, mode);
    } else if (node.modelType == kTextModel) {
        gfxSetModelMatrix(m.multiply(view));
        if (useMaterial) applyNodeColour(node.material, -1);
        for (PLXRmesh& letter : node.text.letters) drawMesh(letter, mode);
    } else if (node.modelType == kGroupModel) {
        // bedPass is handed down so that nested supports are drawn too, while depth + 1 switches
        // off the bed filter for the children.
        for (SceneModel& c : node.children)
            drawSceneModel(c, pool, m, view, bedPass, bedNumber, useMaterial, material, mode, depth + 1);
    }
}

void drawSelectionBox(const SceneModel& node, const MeshPool& pool, const Matrix34& parent) {
    if (!node.visible || node.deleted) return;
    const bool mesh = node.modelType == kMeshModel && node.poolMesh(pool);
    if (!mesh && node.modelType != kTextModel) return;
    // The box is given in the node's own coordinates and so turns with the node. The caller puts
    // the view into parent, as there is no separate view argument.
    gfxSetModelMatrix(node.localTransform.multiply(parent));
    drawWireBox(node.modelBox.min, node.modelBox.max);
}

bool pickSceneModel(const SceneModel& node, const Vec2& point, PickHit& hit, const MeshPool& pool,
                    const Matrix34& parent, const Matrix34& view, float focal) {
    if (!node.visible) return false;
    const Matrix34 w = node.localTransform.multiply(parent);
    hit.modelType = node.modelType;
    if (node.modelType == kMeshModel) {
        const PLXRmesh* mesh = node.poolMesh(pool);
        if (!mesh) return false;
        // A hit of this mesh is one that makes the record nearer.
        const float before = hit.depth;
        const int32_t vertexBefore = hit.vertexIndex;
        // hit carries the nearest result of the meshes tested so far. A true return that leaves
        // both depth and vertex unchanged counts as a miss, so meshIndex keeps naming the mesh
        // that the record describes.
        if (pickMesh(*mesh, point, hit, w, view, focal) && (hit.depth != before || hit.vertexIndex != vertexBefore)) {
            hit.meshIndex = node.meshIndex;
            hit.modelType = kMeshModel;
            return true;
        }
        return false;
    }
    if (node.modelType == kGroupModel) {
        bool any = false;
        // The recursive call stands left of the || so that it runs for each child; the other way
        // round, the first hit would end the testing and a nearer child could be missed.
        for (const SceneModel& c : node.children) any = pickSceneModel(c, point, hit, pool, w, view, focal) || any;
        return any;
    }
    if (node.modelType == kTextModel) {
        for (size_t i = 0; i < node.text.letters.size(); ++i)
            if (pickMesh(node.text.letters[i], point, hit, w, view, focal)) {
                // For text, meshIndex is the letter's position in node.text.letters, not a pool
                // index, and the first letter reporting a hit ends the search.
                hit.meshIndex = static_cast<int32_t>(i);
                return true;
            }
    }
    return false;
}

bool renderFootprint(SceneModel& node, MeshPool& pool) {
    // Each refusal also empties the mask, so a mask from an earlier call cannot outlive a failed
    // one.
    const auto refuse = [&node] {
        node.footprint.clear();
        node.footprintWidth = node.footprintHeight = 0;
        return false;
    };
    const Box3& b = node.worldBox;
    if (b.isEmpty()) return refuse();
    // Single precision, as the mask sizes are defined: 999.1 mm gives 10001 and is refused.
    const float wd = (b.max.x - b.min.x + 1.f) * 10.f;
    const float hd = (b.max.z - b.min.z + 1.f) * 10.f;
    // The negated comparisons also refuse NaN, which would pass a plain >= test and then be
    // converted to an integer.
    if (!(wd < 10001.f) || !(hd < 10001.f)) return refuse();
    // A box from x = 5 to x = 24 gives (19 + 1) * 10 = 200 pixels. Its left edge falls on pixel 0
    // and its right edge on 190, so the extra millimetre lies on the maximum side.
    const uint32_t w = static_cast<uint32_t>(wd), h = static_cast<uint32_t>(hd);
    // The projection below spans w - 1 by h - 1, which would be zero for a size of 1.
    if (w < 2 || h < 2) return refuse();
    std::vector<uint8_t> pixels;
    // The target stays bound until the function returns, so drawing and glReadPixels both use it,
    // and its destructor restores the framebuffer binding on each way out.
    const ColourTarget target(static_cast<int>(w), static_cast<int>(h));
    bool ok = target.complete();
    if (ok) {
        try {
            // At the largest size, 10000 by 10000, this takes 400,000,000 bytes, so a failed
            // allocation is handled as a refusal.
            pixels.resize(static_cast<size_t>(w) * h * 4);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok) {
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        // Near and far are in tenths of a millimetre, because the model is scaled by 10: 0.1 to
        // 500 stands for heights of 0.01 to 50 mm.
        gfxSetOrtho(0.f, static_cast<float>(w) - 1.f, 0.f, static_cast<float>(h) - 1.f, 0.1f, 500.f);
        gfxLightingOff();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4ub(255, 255, 255, 255);
        // A quarter turn about x makes world z the vertical axis of the mask and height the depth.
        // The translation then moves the box's minimum x and z to pixel (0, 0), so row 0 of the
        // mask lies at the minimum z.
        const float q = 1.5707964f;
        Matrix34 v;
        v.setAxis(1, {0.f, std::cos(q), -std::sin(q)});
        v.setAxis(2, {0.f, std::sin(q), std::cos(q)});
        v.setTranslation({-10.f * b.min.x, -10.f * b.min.z, 0.f});
        Matrix34 scale;
        scale.m[0] = scale.m[4] = scale.m[8] = 10.f;
        // useMaterial is false, so the white set above stays current and the node's own colours
        // cannot reach the mask. Mode 4 is GL_TRIANGLES.
        drawSceneModel(node, pool, scale, v, false, 0, false, nullptr, 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
    if (!ok) return refuse();
    node.footprint.assign(static_cast<size_t>(w) * h, 0);
    // The clear colour is black and the drawing white, so the red byte alone tells whether a pixel
    // is covered.
    for (size_t i = 0; i < node.footprint.size(); ++i) node.footprint[i] = pixels[4 * i] ? 255 : 0;
    node.footprintWidth = w;
    node.footprintHeight = h;
    return true;
}

ColourTarget::ColourTarget(int width, int height) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    // This is read before the size check because the destructor rebinds it even for a refused
    // target. A refused target keeps both names at 0 and has nothing to delete.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_);
    if (width <= 0 || height <= 0 || width > limit || height > limit) return;
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

ColourTarget::~ColourTarget() {
    // GL_FRAMEBUFFER sets the draw and the read binding together, so both end up on the saved draw
    // framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_));
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
}

void installFootprintRenderer() {
    // Builders on a worker thread have their masks drawn on the thread that holds the GL context.
    SceneModel::footprintRenderer() = [](SceneModel& node, MeshPool& pool) {
        bool drawn = false;
        // drawn is captured by reference and read straight after, so this call must not return
        // before the work has run.
        platform::runOnWatchingThread([&] { drawn = renderFootprint(node, pool); });
        return drawn;
    };
}

// The model owns the overlap test and the stacking; these keep the view's free-function names.
bool footprintsOverlap(const SceneModel& group, size_t i, size_t k) { return group.childFootprintsOverlap(i, k); }

void stackOverlappingChildren(SceneModel& group) { group.stackOverlappingChildren(); }

void stackSelectedChildren(Scene& scene) {
    for (SceneModel& m : scene.models)
        if (m.selected) stackOverlappingChildren(m);
}

void drawModels(Scene& scene, MeshPool& pool, const Matrix34& view, bool applyMaterial, uint32_t mode,
                bool selectedOnly, bool bedLayout, int bedIndex) {
    // The start value makes the first model set its colour. After that the material is set only on
    // a change: line colours A, A, B set it twice.
    uint32_t last = kColourCacheStart;
    CIwMaterial* shared = scene.drawMaterial.get();
    for (SceneModel& m : scene.models) {
        if (selectedOnly && !m.selected) continue;
        if (mode == 1 && shared && m.lineColour != last) {
            shared->setColour(m.lineColour);
            gfxSetMaterial(shared);
            last = m.lineColour;
        }
        drawSceneModel(m, pool, scene.localTransform, view, bedLayout, bedIndex, applyMaterial, shared, mode, 0);
    }
    // Nodes may leave texturing on, which would affect whatever is drawn next.
    glDisable(GL_TEXTURE_2D);
}

void drawSelectedHighlights(const Scene& scene, const MeshPool& pool, const Matrix34& view) {
    for (const SceneModel& m : scene.models)
        if (m.selected && m.isLive()) drawSelectionBox(m, pool, view);
}

void drawPickingColours(Scene& scene, MeshPool& pool, const Matrix34& view, bool bedLayout, int bedIndex,
                        bool skipSelected) {
    CIwMaterial* shared = scene.drawMaterial.get();
    for (size_t i = 0; i < scene.models.size(); ++i) {
        SceneModel& m = scene.models[i];
        if (!m.isLive()) continue;
        if (shared) {
            // The id comes from the position in scene.models, with deleted models counted, so id -
            // 256 is the index again: position 5 gives 0xff000105. Ids below 256 stay free for
            // handles, such as 20 to 34.
            shared->setColour(pickColourOf(i));
            gfxSetMaterial(shared);
        }
        if (skipSelected && m.selected) continue;
        // No material is applied, since a node's own colour would overwrite the id colour.
        drawSceneModel(m, pool, scene.localTransform, view, bedLayout, bedIndex, false, nullptr, 4, 0);
    }
}

bool rayTestModel(const Scene& scene, const Vec2& point, PickHit& hit, size_t position, const MeshPool& pool,
                  const Matrix34& view, float focal) {
    // The record is reset before any check, so a refused position or a miss leaves no data of an
    // earlier model in it.
    hit.resetForModel();
    if (position >= scene.models.size()) return false;
    const SceneModel& m = scene.models[position];
    if (m.deleted) return false;
    if (!pickSceneModel(m, point, hit, pool, Matrix34Identity, view, focal)) return false;
    hit.modelIndex = static_cast<int32_t>(position);
    return true;
}

void installTextureUpload() {
    MeshPool::uploadHook() = [](CIwTexture& t) { t.upload(); };
}

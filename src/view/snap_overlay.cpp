/*
 * Projects the snap points of live models, draws their markers and picks the pair a dragged model
 * should snap to. drawAndPairSnapPoints walks the scene, collectNode descends into groups, and
 * drawSnapPoints appends a copy of each visited point with its screen position and weight.
 * pairSnapPoints then searches the copies for the cheapest allowed pair, with the owner codes
 * telling selected models from resting ones. renderSliceImage is separate and draws a thin band of
 * the scene into an off-screen target.
 */
#include "view/snap_overlay.h"

#include <algorithm>
#include <cmath>

#include "model/geometry.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/texture.h"
#include "view/draw_primitives.h"
#include "view/scene_draw.h"

// A pointer right on the point gets the full size 3 instead of a division by zero. A distance of
// 25 gives 2, and from 50 on the size stays 1.
float snapMarkerSize(float dist) {
    const float r = dist > 0.f ? 50.f / dist : 3.f;
    return r < 1.f ? 1.f : std::min(3.f, r);
}

void drawSnapPoints(SceneModel& node, const Matrix34& parent, const Matrix34& view, bool collect, const Vec2& pointer,
                    bool keepWeight, int32_t ownerCode, std::vector<SnapPoint>& out, CIwMaterial* material,
                    bool noDraw, bool orthographic) {
    if (node.snapPoints.empty() || !node.visible || node.deleted) return;
    const Matrix34 w = node.localTransform.multiply(parent);
    const Matrix34 mv = w.multiply(view);
    float d = 0.f;
    for (size_t j = 0; j < node.snapPoints.size(); ++j) {
        SnapPoint& p = node.snapPoints[j];
        const Vec3 s = projectPoint(p.position(), mv, orthographic);
        if (collect) {
            // The size is stored in the node's own point, so a later call with keepWeight reuses
            // it and the pointer no longer changes it.
            if (keepWeight) {
                d = p.weight;
            } else {
                d = snapMarkerSize(Vec2(s.x - pointer.x, s.y - pointer.y).length());
                p.weight = d;
            }
            SnapPoint copy = p;
            copy.screenPosition = s;
            copy.ownerCode = ownerCode;
            copy.snapIndex = static_cast<int32_t>(j);
            copy.worldMatrix = w;
            // The copy carries the inverse of the size, so points near the pointer make cheaper
            // pairs: size 3 becomes a weight of a third. A stored size of 0 gives 0 instead of
            // infinity.
            copy.weight = d != 0.f ? 1.f / d : 0.f;
            out.push_back(std::move(copy));
        }
        if (noDraw || !material) continue;
        const float e = orthographic ? d * 0.2f : d;
        material->setColour(p.colour);
        gfxSetMaterial(material);
        drawMarkerMesh(s, p, e, true);
        material->setColour(0xffffffu);
        gfxSetMaterial(material);
        drawMarkerMesh(s, p, e, false);
    }
}

namespace {

// Children inherit the owner code of their top-level model, so a whole group counts as one model
// in the pairing. Text nodes give their own points only, and a group that is not live ends the
// descent.
void collectNode(SceneModel& node, const Matrix34& parent, const Matrix34& view, bool collect, const Vec2& pointer,
                 bool keep, int32_t owner, std::vector<SnapPoint>& out, CIwMaterial* material, bool noDraw,
                 bool ortho) {
    if (node.modelType != kGroupModel && node.modelType != kTextModel) return;
    drawSnapPoints(node, parent, view, collect, pointer, keep, owner, out, material, noDraw, ortho);
    if (node.modelType != kGroupModel || !node.isLive()) return;
    const Matrix34 w = node.localTransform.multiply(parent);
    for (SceneModel& c : node.children) collectNode(c, w, view, collect, pointer, keep, owner, out, material, noDraw, ortho);
}

bool excluded(const SnapPoint& a, const SnapPoint& b, int selectedCount) {
    // Codes below -1 mark selected models, since drawAndPairSnapPoints encodes index i as -2 - i;
    // -1 itself means no owner.
    const bool aSel = a.ownerCode < -1, bSel = b.ownerCode < -1;
    if (a.type == 3 && b.type == 3) return true;
    if (a.type == 2 && b.type == 2) return true;
    if ((a.type == 3 && aSel) || (b.type == 3 && bSel)) return true;
    if ((a.type == 2 || b.type == 2) && selectedCount > 1) return true;
    if (a.type == 1 && aSel && b.type == 1 && !b.partnerId.empty()) return true;
    if (b.type == 1 && bSel && a.type == 1 && !a.partnerId.empty()) return true;
    // Exactly one of the two must belong to a selected model, which drawAndPairSnapPoints relies
    // on when it tells moving from fixed.
    if (aSel == bSel) return true;
    // A selected type-1 point never meets a type-2 point, in either collection order.
    if ((a.type == 1 && aSel && b.type == 2) || (b.type == 1 && bSel && a.type == 2)) return true;
    return false;
}

}  // namespace

SnapPairing pairSnapPoints(const std::vector<SnapPoint>& copies, int selectedCount) {
    SnapPairing best;
    for (size_t k = 0; k < copies.size(); ++k)
        for (size_t m = k + 1; m < copies.size(); ++m) {
            const SnapPoint& a = copies[k];
            const SnapPoint& b = copies[m];
            if (a.colour != b.colour || excluded(a, b, selectedCount)) continue;
            const float dx = a.screenPosition.x - b.screenPosition.x, dy = a.screenPosition.y - b.screenPosition.y;
            // Two points 60 pixels apart with sizes 3 and 2 cost 60 / 3 / 2 = 10. The strict
            // comparison below keeps the earlier pair on a tie.
            const float cost = std::sqrt(dx * dx + dy * dy) * a.weight * b.weight;
            if (cost < best.cost) best = {static_cast<int>(k), static_cast<int>(m), cost};
        }
    return best;
}

void drawAndPairSnapPoints(Scene& scene, const Matrix34& view, float scale, bool collect, const Vec2& pointer,
                           bool keepWeights, SnapPoint& moving, SnapPoint& fixed, CIwMaterial* material,
                           bool skipPointDrawing, bool orthographic) {
    // Both codes are reset before any return, so an old result cannot survive a pass without a
    // pair.
    moving.ownerCode = -1;
    fixed.ownerCode = -1;
    glDisable(GL_DEPTH_TEST);
    std::vector<SnapPoint> copies;
    int selected = 0;
    for (size_t i = 0; i < scene.models.size(); ++i) {
        SceneModel& m = scene.models[i];
        if (!m.isLive()) continue;
        if (m.selected) ++selected;
        const int32_t owner = m.selected ? -2 - static_cast<int32_t>(i) : static_cast<int32_t>(i);
        collectNode(m, scene.localTransform, view, collect, pointer, keepWeights, owner, copies, material,
                    skipPointDrawing, orthographic);
    }
    if (!collect || copies.size() < 2 || selected < 1) return;
    const SnapPairing best = pairSnapPoints(copies, selected);
    if (best.first < 0 || !(best.cost < 200.f * scale)) return;
    const SnapPoint& a = copies[static_cast<size_t>(best.first)];
    const SnapPoint& b = copies[static_cast<size_t>(best.second)];
    if (best.cost > 1.f && material) {
        material->setColour(a.colour);
        gfxSetMaterial(material);
        if (skipPointDrawing) {
            drawMarkerMesh(a.screenPosition, a, 4.f * scale, true);
            drawMarkerMesh(b.screenPosition, b, 4.f * scale, true);
        }
        drawThickLine(a.screenPosition, b.screenPosition, 7.f * scale);
    }
    const bool aMoving = a.ownerCode < -1;
    moving = aMoving ? a : b;
    fixed = aMoving ? b : a;
}

bool renderSliceImage(const std::string& outPath, Scene& scene, MeshPool& pool, int widthMm, int depthMm,
                      float nearOffset, float thickness) {
    if (widthMm <= 0 || depthMm <= 0) return false;
    const int w = 10 * widthMm, h = 10 * depthMm;
    std::vector<uint8_t> pixels;
    {
        const ColourTarget target(w, h);
        if (!target.complete()) return false;
        pixels.resize(static_cast<size_t>(w) * h * 4);
        glViewport(0, 0, w, h);
        gfxSetOrtho(0.f, static_cast<float>(w - 1), 0.f, static_cast<float>(h - 1), nearOffset, nearOffset + thickness);
        gfxLightingOff();
        glDisable(GL_CULL_FACE);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4ub(255, 255, 255, 255);
        scene.update(false, &pool);
        Matrix34 view;
        // Scene height y becomes depth and scene z the image's vertical axis. The shift brings the
        // corner of the world box to the image origin and is tenfold because the points are
        // already scaled by 10.
        view.setAxis(1, {0.f, 0.f, -1.f});
        view.setAxis(2, {0.f, 1.f, 0.f});
        view.setTranslation({-10.f * scene.worldBox.min.x, -10.f * scene.worldBox.min.z, 0.f});
        Matrix34 scale;
        scale.m[0] = scale.m[4] = scale.m[8] = 10.f;
        const Matrix34 saved = scene.localTransform;
        // The scene's own transform gives way to the tenfold scale for this draw and must be put
        // back, since the snap pass uses it too.
        scene.localTransform = scale;
        drawModels(scene, pool, view, false, 4, false, false, 0);
        scene.localTransform = saved;
        // The pixels must be read before this block ends, because the target lives only inside it.
        platform::readPixelsRGBA(0, 0, w, h, pixels.data());
    }
    gfxLightingOn();
    return platform::saveRGBAasPNG(outPath, pixels.data(), w, h);
}

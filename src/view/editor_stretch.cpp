// The stretch tool: its state, the previews of a stretch under way, and the apply or cancel.
#include <cmath>
#include <new>

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/texture.h"
#include "view/editor_host.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "view/ui_shapes.h"

namespace {

Matrix34 shifted(const Matrix34& m, const Vec3& d) {
    Matrix34 r = m;
    r.setTranslation(m.translation() + d);
    return r;
}

// A world displacement in the frame whose world transform is m.
Vec3 inFrame(const Matrix34& m, const Vec3& d) { return m.inverse().transformDirection(d); }

// Group boxes from their children's, innermost first.
void refreshGroupBoxes(SceneModel& m) {
    if (m.modelType != kGroupModel) return;
    for (SceneModel& c : m.children) refreshGroupBoxes(c);
    m.recomputeGroupBox();
}

void applyModelColour(const SceneModel& node) {
    uint8_t rgba[4];
    // The lowest byte of diffuse comes first: 0x80402010 gives {0x10, 0x20, 0x40, 0x80}.
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<uint8_t>(node.material.diffuse >> (8 * i));
    applyColourAndTexture(rgba, -1);
}

}  // namespace

// ---- state ----

void StretchToolState::setPlane(const Vec3& normal) {
    planeNormal = normal;
    setStretch(0.f);
}

// amount is signed and offset is its world vector, so they must change together: normal (0, 1, 0)
// with -3 gives (0, -3, 0). Putting the count back to 2 makes the mesh previews recompute their
// band copies until top-level group draws have counted it down.
void StretchToolState::setStretch(float value) {
    amount = value;
    offset = planeNormal * amount;
    pendingBandUpdates = 2;
}

void StretchToolState::drawArrow(const SceneEditor& editor, const Vec2& pointer) const {
    if (!shapes) return;
    const Vec3 n = planeNormal;
    const Vec3 up{0, 1, 0};
    // This cross product gives both the axis and the sine of the turn from up to n, and n.y is its
    // cosine. That holds only for a unit normal.
    Vec3 k = cross(up, n);
    const float s = k.length();
    Matrix34 r;
    if (s < 1e-6f) {
        // Along y: the identity, or a point reflection for a normal pointing down.
        const float sign = n.y < 0.f ? -1.f : 1.f;
        r.m[0] = r.m[4] = r.m[8] = sign;
    } else {
        k = k / s;
        // For n = (1, 0, 0): k = (0, 0, -1), s = 1 and c = 0, so row 1 is cross(k, e) = (1, 0, 0),
        // the normal.
        const float c = n.y;
        // Rows are the images of the axes (Rodrigues), so (0, 1, 0) goes to the normal.
        for (int i = 0; i < 3; ++i) {
            Vec3 e;
            e[i] = 1.f;
            r.setAxis(i, e * c + cross(k, e) * s + k * (dot(k, e) * (1.f - c)));
        }
    }
    for (int i = 0; i < 9; ++i) r.m[i] *= 5.f;
    Matrix34 mv = r.multiply(editor.camera.viewMatrix);
    // The camera's translation is replaced, so the arrow turns with the view but stays at the
    // pointer, at a fixed depth.
    mv.setTranslation({pointer.x, pointer.y, -100.f});
    gfxSetModelMatrix(mv);
    shapes->drawShape("StretchArrow", 0, false);
}

// ---- previews ----

void StretchToolGroupDisplayObject::draw(SceneModel& node, MeshPool& pool, const Matrix34& model,
                                         const Matrix34& view, bool useMaterial, CIwMaterial* material,
                                         uint32_t mode, int depth) {
    if (!state) return;
    const StretchToolState& s = *state;
    // Below the top level side A arrives already moved for a negative amount.
    const Vec3 sideB = depth == 0 ? s.sideBShift() : s.sideBShift() - s.sideAShift();
    const Matrix34 mB = shifted(model, sideB);
    for (SceneModel& m : this->sideB)
        drawSceneModel(m, pool, mB, view, false, 0, useMaterial, material, mode, depth + 1);
    // Nested groups share this state, so only a top-level draw may count down; otherwise one frame
    // could use up every refresh.
    if (depth == 0 && state->pendingBandUpdates > 0) --state->pendingBandUpdates;
    // The top-level group is display-only while the stretch runs: its children are drawn here.
    if (node.modelType == kDisplayModel) {
        const Matrix34 mA = shifted(model, s.sideAShift());
        for (SceneModel& c : node.children)
            drawSceneModel(c, pool, mA, view, false, 0, useMaterial, material, mode, depth + 1);
    }
}

// outline holds open chains laid end to end and counts the points in each. A chain of k points
// makes k - 1 segments, so a closed loop has to repeat its first point. Each segment gets six
// unshared vertices and thus its own flat normal.
StretchToolMeshDisplayObject::StretchToolMeshDisplayObject(StretchToolState* s, PLXRmesh half,
                                                           const std::vector<Vec3>& outline,
                                                           const std::vector<uint32_t>& counts,
                                                           const Vec3& localNormal)
    : halfB(std::move(half)), state(s) {
    // Counted first because the array layout depends on the total. The filling pass must stop at
    // the same overrunning count, or its indices would not fit.
    size_t segments = 0, used = 0;
    for (uint32_t k : counts) {
        if (used + k > outline.size()) break;
        if (k >= 2) segments += k - 1;
        used += k;
    }
    const size_t S = segments;
    // Layout for S segments: 0 to 2S-1 hold each segment's p and q, 2S to 3S-1 a second q, and 3S
    // to 6S-1 the copies (p, p, q) that moveBandCopies shifts. applyStretchToModel relies on the
    // fixed ends filling the first half.
    bandVertices.assign(6 * S, Vec3{});
    bandNormals.assign(6 * S, Vec3{});
    bandIndices.reserve(6 * S);
    size_t start = 0, seg = 0;
    for (uint32_t k : counts) {
        if (start + k > outline.size()) break;
        for (uint32_t i = 0; k >= 2 && i + 1 < k; ++i, ++seg) {
            const Vec3 p = outline[start + i], q = outline[start + i + 1];
            const Vec3 normal = normalised(cross(localNormal, p - q));
            const uint32_t c = static_cast<uint32_t>(2 * seg), b = static_cast<uint32_t>(3 * S + 3 * seg),
                           d = static_cast<uint32_t>(2 * S + seg);
            // Two triangles, p p' q and q p' q', where ' marks a movable copy. With S = 2 and seg
            // = 1 the order is {2, 9, 3, 5, 10, 11}.
            const uint32_t order[6] = {c, b, c + 1, d, b + 1, b + 2};
            const Vec3 at[6] = {p, p, q, q, p, q};
            for (int v = 0; v < 6; ++v) setBandVertex(order[v], at[v], normal);
        }
        start += k;
    }
}

void StretchToolMeshDisplayObject::setBandVertex(uint32_t index, const Vec3& position, const Vec3& normal) {
    if (index >= bandVertices.size()) return;
    bandVertices[index] = position;
    bandNormals[index] = normal;
    bandIndices.push_back(index);
}

// Each copy is computed from its fixed vertex, not from its own last position, so repeated moves
// do not build up rounding. v is in the mesh's own frame.
void StretchToolMeshDisplayObject::moveBandCopies(const Vec3& v) {
    const size_t S = segmentCount();
    for (size_t k = 0; k < S; ++k) {
        bandVertices[3 * S + 3 * k] = bandVertices[2 * k] + v;
        bandVertices[3 * S + 3 * k + 1] = bandVertices[2 * k] + v;
        bandVertices[3 * S + 3 * k + 2] = bandVertices[2 * k + 1] + v;
    }
    lastMove_ = v;
    moved_ = true;
}

void StretchToolMeshDisplayObject::draw(SceneModel& node, MeshPool&, const Matrix34& model, const Matrix34& view,
                                        bool useMaterial, CIwMaterial*, uint32_t mode, int) {
    if (!state) return;
    const StretchToolState& s = *state;
    // The host (half A) is drawn by the caller with model, which carries side A's shift; the band
    // and half B are drawn at side B's place.
    const Matrix34 base = shifted(model, s.sideBShift() - s.sideAShift());
    // Either sign gives a vector against the plane normal: amounts 3 and -3 with normal (0, 1, 0)
    // both give (0, -3, 0) before inFrame. The copies therefore lie on side A and the fixed ends
    // on side B, and the winding and normals from the constructor hold for both directions.
    const Vec3 v = inFrame(model, s.amount > 0.f ? -s.offset : s.offset);
    // Comparing the vector also catches a change in the model's transform, which the counter knows
    // nothing about; moved_ covers the first draw.
    if (s.pendingBandUpdates != 0 || !moved_ || !(lastMove_ == v)) moveBandCopies(v);
    if (useMaterial) applyModelColour(node);
    gfxSetModelMatrix(base.multiply(view));
    const int n = static_cast<int>(bandVertices.size());
    if (s.amount != 0.f && !bandIndices.empty()) {
        gfxSetUVStream(nullptr);
        gfxSetColourStream(nullptr);
        gfxSetNormalStream(&bandNormals[0].x, n);
        gfxSetVertexStream(&bandVertices[0].x, n);
        if (mode == 1) {
            // Built once and kept, since the triangle indices do not change after construction.
            if (lineIndices.empty()) {
                lineIndices.reserve(2 * bandVertices.size());
                for (size_t i = 0; i + 2 < bandIndices.size(); i += 3) {
                    const uint32_t a = bandIndices[i], b = bandIndices[i + 1], c = bandIndices[i + 2];
                    lineIndices.insert(lineIndices.end(), {a, b, b, c, c, a});
                }
            }
            glDrawElements(GL_LINES, static_cast<GLsizei>(lineIndices.size()), GL_UNSIGNED_INT, lineIndices.data());
        } else {
            gfxDrawElements(GL_TRIANGLES, bandIndices.data(), static_cast<int>(bandIndices.size()));
        }
    }
    drawMesh(halfB, mode);
    gfxSetModelMatrix(model.multiply(view));
}

// ---- apply and cancel ----

void SceneEditor::dragStretch(const Vec3& delta) {
    if (toolMode != kToolStretch) return;
    if (!stretchDragActive) stretch.beginDrag();
    stretchDragActive = true;
    stretch.dragStretch(delta);
}

// Turns the preview into lasting geometry. A split group takes in its side B models, a cut mesh
// becomes one mesh of both halves and the band, and an uncut model is at most moved. parent is the
// world transform of the node above.
void SceneEditor::applyStretchToModel(SceneModel& model, const Matrix34& parent) {
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    const Matrix34 world = model.localTransform.multiply(parent);
    if (auto* group = dynamic_cast<StretchToolGroupDisplayObject*>(model.displayObject.get())) {
        // Children go first, while the side B models are still apart: once appended they would be
        // visited too, and moved as side A for a negative amount.
        for (SceneModel& c : model.children) applyStretchToModel(c, world);
        const Vec3 d = inFrame(world, stretch.sideBShift());
        for (SceneModel& m : group->sideB) {
            m.localTransform.setTranslation(m.localTransform.translation() + d);
            model.children.push_back(std::move(m));
        }
        group->sideB.clear();
        model.displayObject.reset();
        // The single-child test in finishStretch and refreshGroupBoxes both look for kGroupModel,
        // so the type has to change back before they run.
        if (model.modelType == kDisplayModel) model.modelType = kGroupModel;
        return;
    }
    if (auto* band = dynamic_cast<StretchToolMeshDisplayObject*>(model.displayObject.get())) {
        const PLXRmesh* halfA = model.poolMesh(pool);
        const Vec3 v = inFrame(world, stretch.offset);
        // The copies as the preview last drew them may be stale: set them for the final amount.
        // Each end is placed by the very sum that places the half it meets (p + v or p), never
        // by (p - v) + v, so the band and the halves share their corners bit for bit.
        band->moveBandCopies(stretch.amount > 0.f ? Vec3{} : v);
        std::vector<uint32_t> bandIndices = band->bandIndices;
        PLXRmesh merged = makeSplitHalf(band->bandVertices, band->bandNormals, bandIndices, model);
        if (stretch.amount > 0.f)
            for (size_t i = 0; i < 3 * band->segmentCount() && i < merged.vertices.size(); ++i) merged.vertices[i] += v;
        // Adds part shifted by d and rebases its indices: with 12 vertices already in merged, its
        // index 0 becomes 12. Normals are cut or padded to the vertex count before and after, so a
        // part lacking some cannot put later ones out of step.
        auto append = [&merged](const PLXRmesh& part, const Vec3& d) {
            const uint32_t base = static_cast<uint32_t>(merged.vertices.size());
            for (const Vec3& p : part.vertices) merged.vertices.push_back(p + d);
            merged.normals.resize(base);
            merged.normals.insert(merged.normals.end(), part.normals.begin(), part.normals.end());
            merged.normals.resize(merged.vertices.size());
            for (size_t i = 0; i < part.elementCount && i < part.indices.size(); ++i)
                merged.indices.push_back(part.indices[i] + base);
        };
        if (halfA) append(*halfA, stretch.amount < 0.f ? v : Vec3{});
        append(band->halfB, stretch.amount > 0.f ? v : Vec3{});
        merged.elementCount = static_cast<uint32_t>(merged.indices.size());
        merged.box.reset();
        if (!merged.vertices.empty()) merged.box.fromVertices(merged.vertices);
        bool added = false;
        try {
            added = pool.addMesh(merged);
        } catch (const std::bad_alloc&) {
            added = false;
        }
        if (!added) {
            showError("NoMemory");
            return;
        }
        const MeshMaterial material = model.material;
        model.setMesh(static_cast<int>(pool.meshes.size()) - 1, pool);
        model.material = material;
        model.displayObject.reset();
        return;
    }
    // Anything wholly on side A (a mesh, a text or a group that was not cut) moves with it.
    if (stretch.amount < 0.f) {
        // A local translation is measured in the parent's frame, hence parent here, while the
        // vertices of a cut mesh needed world. For a positive amount side A stays put.
        const Vec3 d = inFrame(parent, stretch.offset);
        model.localTransform.setTranslation(model.localTransform.translation() + d);
    }
}

void SceneEditor::finishStretch(bool cancel) {
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    if (selectionOverlay) selectionOverlay->hidden = true;
    setTool(kToolSelect, false);
    // Accepting with amount 0 takes the cancel path, since nothing would change.
    const bool apply = !cancel && stretch.amount != 0.f;
    if (apply) {
        // The cut models take the step live, so a purge of the redo tail never removes them.
        scene.restoreSelection(stretch.savedSelection);
        scene.setSelectedDeleted(false);
        history.record(kUndoStretch, scene);
        scene.deleteSelected(nullptr, false);
    }
    for (size_t i = 0; i < scene.models.size(); ++i) {
        SceneModel& m = scene.models[i];
        if (!m.isLive()) continue;
        // Read before applyStretchToModel resets the display object. Selecting only the preview
        // groups also sets up the cancel path, which deletes the selection.
        const bool stretched = dynamic_cast<StretchToolGroupDisplayObject*>(m.displayObject.get()) != nullptr;
        m.selected = stretched;
        if (!stretched || !apply) continue;
        applyStretchToModel(m, Matrix34Identity);
        if (m.modelType == kGroupModel && m.children.size() == 1) {
            // A group left with one child is replaced by it. The child moves to a local first,
            // because assigning to m replaces the list it lives in; multiplying by the group's
            // transform keeps its world place.
            SceneModel child = std::move(m.children.front());
            child.localTransform = child.localTransform.multiply(m.localTransform);
            child.selected = 1;
            m = std::move(child);
        }
        Box3 box;
        m.updateBoxes(pool, box, Matrix34Identity);
        refreshGroupBoxes(m);
        m.update(&pool, Matrix34Identity);
        m.renderFootprint(pool);
    }
    if (!apply) {
        scene.deleteSelected(nullptr, true);
        scene.restoreSelection(stretch.savedSelection);
        scene.setSelectedDeleted(false);
        scene.update(false, &pool);
        stretch.setStretch(0.f);
        refreshManipulator(false);
        return;
    }
    scene.update(false, &pool);
    manipulator.updateFromSelection(scene, false);
    onSelectionChanged();
    // The entry was recorded before the cut models were final, so it is refreshed once their
    // meshes, boxes and selection are.
    history.refreshLastEntry(scene);
    // Cleared only now, because the loop above reads amount and offset.
    stretch.setStretch(0.f);
    if (host) host->notifySceneChanged(*this);
}

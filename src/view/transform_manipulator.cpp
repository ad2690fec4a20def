/*
 * Turns drags on the handles around a selection into scaling, turning and lifting of the selected
 * models. updateFromSelection or setTarget first fills the boxes, pivot and transform; dragHandle
 * then compares the current plane hits with the previous ones and passes the change to the
 * scaling, rotation or lift code. An accepted step changes the scene and is entered in the undo
 * history with the same values. endDrag clears the angles, which add up across the steps of one
 * drag.
 */
#include "view/transform_manipulator.h"

#include <cmath>

#include "model/scene.h"
#include "model/undo_history.h"
#include "platform/texture.h"

TransformManipulator::TransformManipulator(const UiShapeSet* s) : shapes(s) {
    for (auto& m : materials) m = std::make_shared<CIwMaterial>();
    materials[0]->setColour2(0xff808080u);
    materials[0]->setEmission(0xff808080u);
    materials[1]->setColour2(0xff404040u);
    materials[1]->setEmission(0xfff06040u);
    materials[2]->setColour2(0);
    materials[2]->setEmission(0);
    materials[2]->setSpecular(0);
    materials[2]->setColour(0);
}

void TransformManipulator::updateFromSelection(const Scene& scene, bool resetTransform) {
    attachedModel = scene.boxOfSingleSelection(targetBox, selectedCount);
    if (attachedModel < 0) {
        if (resetTransform) transform.setIdentity();
        worldBox = targetBox;
        pivot = targetBox.centre();
        attached = false;
    } else {
        // targetBox is in the model's own coordinates here, so the pivot has to pass through its
        // transform; the branch above uses the box centre as it is.
        const SceneModel& m = scene.models[static_cast<size_t>(attachedModel)];
        transform = m.localTransform;
        worldBox = m.worldBox;
        pivot = m.localTransform.transformPoint(targetBox.bottomCentre());
        attached = true;
    }
    appliedAngle = rawAngle = 0.f;
    rotated = false;
}

// The pivot is the box centre here, not the bottom centre that updateFromSelection uses, and
// attachedModel stays as it was.
void TransformManipulator::setTarget(const SceneModel& model) {
    transform = model.localTransform;
    targetBox = model.modelBox;
    worldBox = model.worldBox;
    attached = true;
    rotated = false;
    selectedCount = 1;
    pivot = model.localTransform.transformPoint(targetBox.centre());
    appliedAngle = rawAngle = 0.f;
}

void TransformManipulator::endDrag() {
    appliedAngle = rawAngle = 0.f;
    activeHandle = 0;
}

void TransformManipulator::fitToSelection(const Scene& scene, const Box3& selectionBox) {
    const int single = scene.singleSelectedIndex();
    attachedModel = single;
    attached = single >= 0;
    worldBox = single >= 0 ? scene.models[static_cast<size_t>(single)].scaledCorners() : selectionBox;
}

// The index is checked against the list again, as the list may have shrunk since it was stored. On
// null the readouts fall back to worldBox or transform.
const SceneModel* TransformManipulator::attachedNode(const Scene& scene) const {
    if (!attached || attachedModel < 0 || static_cast<size_t>(attachedModel) >= scene.models.size()) return nullptr;
    return &scene.models[static_cast<size_t>(attachedModel)];
}

Vec3 TransformManipulator::getSize(const Scene& scene) const {
    if (const SceneModel* m = attachedNode(scene)) {
        const Vec3 e = m->modelBox.size(), s = m->localTransform.scale();
        return {e.x * s.x, e.y * s.y, e.z * s.z};
    }
    return worldBox.size();
}

Vec3 TransformManipulator::getRotation(const Scene& scene) const {
    if (const SceneModel* m = attachedNode(scene)) return m->localTransform.eulerAngles();
    return transform.eulerAngles();
}

Vec3 TransformManipulator::getScale(const Scene& scene) const {
    if (const SceneModel* m = attachedNode(scene)) return m->localTransform.scale();
    return transform.scale();
}

// Rounds to the nearest multiple of step, halves upwards: with step 5, 7.4 gives 5, 7.5 gives 10
// and -2.5 gives 0. The step must not be 0.
Vec3 snappedToGrid(const Vec3& p, float step) {
    Vec3 s;
    for (int a = 0; a < 3; ++a) s[a] = std::floor((p[a] + step / 2.f) / step) * step;
    return s;
}

// anchor keeps the unrounded sum, so slow moves are not lost. From zero with step 5, three moves
// of 2 return 0, then 5 as the sum 4 rounds up, then 0 again.
Vec3 snapDeltaToGrid(const Vec3& delta, float step, Vec3& anchor, Vec3& snapped) {
    anchor += delta;
    const Vec3 s = snappedToGrid(anchor, step);
    if (s == snapped) return {};
    const Vec3 d = s - snapped;
    snapped = s;
    return d;
}

bool TransformManipulator::applyScale(const Vec3& e, const Vec3& d, const Vec3& pivotPoint, MeshPool&, Scene& scene,
                                      UndoHistory& history) {
    constexpr float kMinExtent = 1e-4f;
    // All axes are checked before anything changes, so a refused step leaves scene and history
    // untouched. An extent of 20 changed by 5 gives the factor 1.25; changed by -19.5 it would
    // shrink to 0.5 and is refused. The negated comparisons also refuse NaN.
    for (int a = 0; a < 3; ++a) {
        if (!(e[a] + d[a] > 1.f)) return false;
        if (d[a] != 0.f && !(e[a] > kMinExtent)) return false;  // a flat axis cannot be scaled
    }
    const Vec3 s{(e.x + d.x) / e.x, (e.y + d.y) / e.y, (e.z + d.z) / e.z};
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(s[a])) return false;
    scene.scaleSelected(s, pivotPoint, false);
    history.addScale(s, scene, pivotPoint);
    Matrix34 diag;
    diag.m[0] = s.x;
    diag.m[4] = s.y;
    diag.m[8] = s.z;
    transform = transform.multiply(diag);
    return true;
}

bool TransformManipulator::applyUniformScale(const Vec3& d, const Vec3& p0, const Vec3& p1, MeshPool& pool,
                                             Scene& scene, UndoHistory& history) {
    const Vec3 e = worldBox.size();
    // k is how much the drag lengthens the diagonal from corner to pivot. Spreading it along the
    // extent gives each axis the same factor: extent (10, 20, 20) has length 30, so k = 3 adds (1,
    // 2, 2), a factor of 1.1.
    const float k = (p0 + d - p1).length() - (p0 - p1).length();
    const float len = e.length();
    const Vec3 n = len > 0.f ? e / len : Vec3{};
    return applyScale(e, n * k, p1, pool, scene, history);
}

void TransformManipulator::rotationStep(int a, const Matrix34& m, Scene& scene, UndoHistory& history,
                                        bool shiftHeld) {
    Vec3 c, p, q;
    if (attachedModel < 0) {
        c = pivot;
        p = previousHits[a];
        q = hits[a];
    } else {
        // The hits are taken into the model's coordinates and multiplied by its scale again, so an
        // uneven scale does not distort the angle. The centre ca, at the bottom of the box, gets
        // the same scaling.
        const Vec3 s = m.scale();
        const Matrix34 inv = m.inverse();
        const Box3& b = targetBox;
        const Vec3 mid = b.centre();
        const Vec3 ca = a == 0 ? Vec3{b.min.x, b.min.y, mid.z}
                               : (a == 1 ? Vec3{mid.x, b.min.y, mid.z} : Vec3{mid.x, b.min.y, b.min.z});
        const auto mul = [&s](const Vec3& v) { return Vec3{v.x * s.x, v.y * s.y, v.z * s.z}; };
        c = mul(ca);
        p = mul(inv.transformPoint(previousHits[a]));
        q = mul(inv.transformPoint(hits[a]));
    }
    rawAngle += angleAtPoint(q, c, p);
    const float step = shiftHeld ? coarseRotationStep : fineRotationStep;
    // Rounds down to whole steps: at 15 degrees, a raw 37 gives 30 and a raw -1 gives -15. Only
    // the difference from appliedAngle is turned below, so no part of the angle is applied twice.
    const float t = std::floor((rawAngle * 1000.f) / (step * 1000.f)) * step;
    if (t == appliedAngle) return;
    const float th = t - appliedAngle;
    const float co = std::cos(th), si = std::sin(th);
    Matrix34 r;
    if (a == 0) {
        r.setAxis(1, {0, co, -si});
        r.setAxis(2, {0, si, co});
    } else if (a == 1) {
        r.setAxis(0, {co, 0, si});
        r.setAxis(2, {-si, 0, co});
    } else {
        r.setAxis(0, {co, -si, 0});
        r.setAxis(1, {si, co, 0});
    }
    scene.rotateSelected(r, attachedModel, pivot);
    if (a == 0) history.addRotationX(th, scene, pivot);
    else if (a == 1) history.addRotationY(th, scene, pivot);
    else history.addRotationZ(th, scene, pivot);
    rotated = true;
    transform.transformAboutPoint(r, {0, 0, 0});
    appliedAngle = t;
}

bool TransformManipulator::dragHandle(int32_t h, const Matrix34&, MeshPool& pool, Scene& scene,
                                      UndoHistory& history, float gridStep, bool shiftHeld) {
    // Without this, a call while the pointer rests would apply the same pair of hits again.
    if (pointer == lastPointer) return true;
    Matrix34 m = transform;
    if (attachedModel >= 0 && static_cast<size_t>(attachedModel) < scene.models.size())
        m = scene.models[static_cast<size_t>(attachedModel)].localTransform;
    lastPointer = pointer;
    activeHandle = h;
    Vec3 d = h == 6 ? hits[3] - previousHits[3] : m.rotateVector(hits[3]) - m.rotateVector(previousHits[3]);
    if (gridStep > 0.f) d = snapDeltaToGrid(d, gridStep, snapAccumulator, lastSnapped);
    // The grid may have swallowed d while a ring hit moved, so the ring hits are compared as well.
    if (d == Vec3{} && hits[0] == previousHits[0] && hits[1] == previousHits[1] && hits[2] == previousHits[2])
        return true;
    const Box3& b = targetBox;
    const Vec3 c = b.centre();
    const Vec3 e = worldBox.size();
    switch (h) {
        case 1: case 2: case 3: case 4: {
            // Corners and pivots all from targetBox, so the four corner handles behave alike.
            static const int kSign[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            // The signs pick the handle's corner and, with shift held, make outward drags grow the
            // box: handle 1 sits at min x and min z, so d.x = -3 widens it by 3 about the opposite
            // corner.
            const Vec3 corner{kSign[h][0] < 0 ? b.min.x : b.max.x, b.min.y, kSign[h][1] < 0 ? b.min.z : b.max.z};
            const Vec3 opposite{kSign[h][0] < 0 ? b.max.x : b.min.x, b.min.y, kSign[h][1] < 0 ? b.max.z : b.min.z};
            if (shiftHeld)
                applyScale(e, {kSign[h][0] * d.x, 0, kSign[h][1] * d.z}, opposite, pool, scene, history);
            else
                applyUniformScale(d, corner, opposite, pool, scene, history);
            break;
        }
        case 5: applyScale(e, {0, d.y, 0}, {c.x, b.min.y, c.z}, pool, scene, history); break;
        case 16: applyScale(e, {-d.x, 0, 0}, {b.max.x, c.y, c.z}, pool, scene, history); break;
        case 17: applyScale(e, {d.x, 0, 0}, {b.min.x, c.y, c.z}, pool, scene, history); break;
        case 18: applyScale(e, {0, 0, -d.z}, {c.x, c.y, b.max.z}, pool, scene, history); break;
        case 19: applyScale(e, {0, 0, d.z}, {c.x, c.y, b.min.z}, pool, scene, history); break;
        case 6:
            if (scene.translateSelectedWithin({0, d.y, 0}, {0, 0, 0}, 500.f)) history.addTranslation({0, d.y, 0}, scene);
            break;
        case 13: case 14: case 15: rotationStep(h - 13, m, scene, history, shiftHeld); break;
        default: break;
    }
    return true;
}

int TransformManipulator::cursorForHandle(float azimuth) const {
    // Adding an eighth of pi centres the eight 45-degree sectors on their directions. At azimuth
    // 90 degrees b is 2, so handle 16 gives 0 (vertical); at azimuth 0 it gives 2 (horizontal).
    // The mask wraps negative results too, as a cursor line looks the same after half a turn.
    float w = azimuth + 0.3926991f;
    if (w > 6.2831855f) w -= 6.2831855f;
    const int b = static_cast<int>(std::floor(w / 3.1415927f * 4.f));
    switch (activeHandle) {
        case 1: case 4: return (1 - b) & 3;
        case 2: case 3: return (3 - b) & 3;
        case 16: case 17: return (2 - b) & 3;
        case 18: case 19: return (-b) & 3;
        case 5: case 6: return 0;
        case 13: case 14: case 15: return 5;
        default: return 4;
    }
}


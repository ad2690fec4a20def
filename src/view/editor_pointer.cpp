// Picking and pointer gestures of the scene editor.
#include <cmath>

#include "model/geometry.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/mesh_buffers.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"

namespace {

// Finds what lies under the pointer and turns pointer gestures into selections, drags and tool
// actions. The picking pass draws models and handles in id colours and leaves the id under the
// pointer in hoverPickId, which the later steps read: from 256 up it is a model's index plus 256,
// below that a handle. Pointer positions are cast onto a drag plane to give world points for
// moving things. Moves build up pending history during a drag, and finishPointerAction commits it
// and resets the gesture flags for the next press.
constexpr float kFocal = -800.f;
constexpr float kQuarterTurn = 1.5707964f, kHalfTurn = 3.1415927f;

bool near(float a, float b) { return std::fabs(a - b) < 0.001f; }

// R^T v for the rotation part of a view matrix (rows are the images of the axes).
Vec3 transposeRotate(const Matrix34& m, const Vec3& v) {
    return {v.x * m.m[0] + v.y * m.m[1] + v.z * m.m[2], v.x * m.m[3] + v.y * m.m[4] + v.z * m.m[5],
            v.x * m.m[6] + v.y * m.m[7] + v.z * m.m[8]};
}

}  // namespace

// p is in pixels from the viewport's centre. It is scaled by distance over focal (-1600 over -800
// makes a pixel two world units), turned into the world and then carried along the line of sight
// to the plane through planePoint with normal n. noPlane stops before that last step.
Vec3 SceneEditor::screenPointOnPlane(const Vec2& p, float focal, float distance, bool orthographic,
                                     const Vec3& offset, const Matrix34& view, const Vec3& n, const Vec3& planePoint,
                                     bool noPlane) {
    const float k = distance / focal;
    const Vec3 e0 = transposeRotate(view, {p.x * k, p.y * k, 0.f}) - offset;
    if (noPlane) return e0;
    const Vec3 t = view.translation();
    // The point one unit in front of the eye, where the perspective ray starts.
    const Vec3 q = transposeRotate(view, {-t.x, -t.y, -t.z - 1.f});
    if (!orthographic) {
        const Vec3 d = e0 - q;
        const float s = Vec3::dotOf(n, d);
        // A ray parallel to the plane never meets it: perspective then returns the origin,
        // orthographic the unmoved e0.
        if (s == 0.f) return {};
        return q + d * ((Vec3::dotOf(n, planePoint) - Vec3::dotOf(n, q)) / s);
    }
    // A ray through e0 along the view axis (from the eye towards the scene).
    const Vec3 eye = transposeRotate(view, {-t.x, -t.y, -t.z});
    const Vec3 axis = q - eye;
    const float s = Vec3::dotOf(n, axis);
    if (s == 0.f) return e0;
    return e0 + axis * ((Vec3::dotOf(n, planePoint) - Vec3::dotOf(n, e0)) / s);
}

// out[1] and out[2] are the line's ends on the screen plane; out[0] is a third point towards the
// viewer, with perspective the eye itself. Together they span the plane that is seen edge-on as
// the line, which is what the knife cuts with.
void SceneEditor::screenLineToWorld(const Vec2& p1, const Vec2& p2, Vec3 out[3]) const {
    const float cx = static_cast<float>(camera.viewportX + camera.viewportWidth / 2);
    const float cy = static_cast<float>(camera.viewportY + camera.viewportHeight / 2);
    const float k = camera.distance / kFocal;
    const Matrix34& v = camera.viewMatrix;
    const Vec2 s1{p1.x - cx, p1.y - cy}, s2{p2.x - cx, p2.y - cy};
    out[1] = transposeRotate(v, {s1.x * k, s1.y * k, 0.f}) - camera.sceneOffset;
    out[2] = transposeRotate(v, {s2.x * k, s2.y * k, 0.f}) - camera.sceneOffset;
    const Vec3 t = v.translation();
    if (!camera.orthographic) {
        out[0] = transposeRotate(v, {-t.x, -t.y, -t.z});
    } else {
        // Off the screen plane along the view direction from the line's midpoint.
        const Vec3 mid = (out[1] + out[2]) * 0.5f;
        out[0] = mid + transposeRotate(v, {0.f, 0.f, 1.f}) * 100.f;
    }
}

// Returns the id under the pointer, or 0 for nothing. It also refreshes pointerOffset, which the
// drag methods use, the hit point on a hovered model and, unless a handle is being dragged, the
// manipulator's active handle.
int32_t SceneEditor::renderPickingPass(int x, int y, PickOverlay* cube) {
    if (bedFilterActive) return 0;
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    gfxSetViewport(camera.viewportX, camera.viewportY, camera.viewportWidth, camera.viewportHeight);
    applyProjection();
    applyCamera();
    const Matrix34& view = camera.viewMatrix;
    // Blended or dithered colours would read back as wrong ids.
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_DITHER);
    Box3 selectionBox;
    if (!scene.models.empty()) {
        gfxLightingOff();
        {
            // Only the pixel under the pointer is read: the models draw into it alone.
            const meshgl::PixelOnlyDraw only(x, y);
            drawPickingColours(scene, pool, view, bedFilterActive, bedNumber, dropPlacementActive);
            glFlush();
        }
        gfxLightingOn();
        scene.boxOfSelected(selectionBox);
    }
    gfxSetModelMatrix(view);
    hoverPickId = 0;
    glFlush();
    // Only depth is cleared: the models' colours stay, but the cube and handles drawn next win
    // over models that stand in front of them.
    glClear(GL_DEPTH_BUFFER_BIT);
    if (cube) cube->drawPickIds(*this);
    pointerOffset = pointerOffsetAt({static_cast<float>(x), static_cast<float>(y)});
    // The projection spans s times the viewport size to each side. With perspective, 0.5 makes one
    // unit a pixel; orthographically, a distance of -1600 gives s = 1 and two units a pixel.
    const float s = camera.orthographic ? 0.5f * camera.distance / -800.f : 0.5f;
    const float w = static_cast<float>(camera.viewportWidth), h = static_cast<float>(camera.viewportHeight);
    gfxSetOrtho(-w * s, w * s, -h * s, h * s, 10.f, 2500.f);
    if (!selectionBox.isEmpty())
        manipulator.draw(selectionBox, {camera.elevation, camera.azimuth}, s, scene, view, camera.orthographic, true,
                         false);
    const int rx = x - camera.viewportX, ry = y - camera.viewportY;
    if (rx > 0 && rx < camera.viewportWidth && ry > 0 && ry < camera.viewportHeight) {
        uint8_t px[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // Red is the low byte: the bytes 5, 1, 0 give 261, which is model 5.
        hoverPickId = px[0] | px[1] << 8 | px[2] << 16;
    }
    const int32_t id = hoverPickId;
    if (id >= 256 && static_cast<size_t>(id - 256) < scene.models.size()) {
        rayTestModel(scene, pointerOffset, pointerHit, static_cast<size_t>(id - 256), pool, view, kFocal);
        manipulator.activeHandle = 0;
        ringHovered = false;
    } else {
        // A handle being dragged stays active whatever the pointer passes over, and a model drag
        // or an orbit does not activate one.
        if (draggedHandle == 0) {
            if (!modelDragActive && !orbitedInGesture && id >= 1 && id <= 254) {
                manipulator.activeHandle = id;
                ringHovered = id >= 13 && id <= 15;
            } else {
                manipulator.activeHandle = 0;
            }
        }
        if (hoverPickId >= 256) hoverPickId = 0;
    }
    glEnable(GL_MULTISAMPLE);
    return hoverPickId;
}

// Returns the index of the model picked for dragging, or -1. pickAllowed is cleared here and set
// again by finishPointerAction, so a model is picked at most once per gesture.
int SceneEditor::pickUnderPointer() {
    int result = -1;
    if (toolMode == kToolStretch) {
        pointerToDragPlane({}, false);
    } else if (hoverPickId >= 256 && static_cast<size_t>(hoverPickId - 256) < scene.models.size() && pickAllowed) {
        const int i = hoverPickId - 256;
        SceneModel& m = scene.models[static_cast<size_t>(i)];
        // The order matters: update comes before worldBox is read, the grab height is measured on
        // that box, and pointerToDragPlane then lays its plane at that height.
        m.update(meshPool, Matrix34Identity);
        computeGrabHeight(m.worldBox);
        pointerToDragPlane({}, dragAlongVertical);
        manipulator.selectedCount = scene.countSelected();
        result = i;
    }
    dragPoint[1] = dragPoint[0];
    pickAllowed = false;
    return result;
}

void SceneEditor::computeGrabHeight(const Box3& box) {
    const Vec3 c = box.centre();
    const float b = projectToScreen({c.x, box.min.y, c.z}, kFocal, camera.viewMatrix, camera.orthographic).y;
    const float t = projectToScreen({c.x, box.max.y, c.z}, kFocal, camera.viewMatrix, camera.orthographic).y;
    const float h = t - b;
    // The pointer's share of the height on screen is applied to the real height: bottom at 100,
    // top at 200, pointer at 150 and a box 40 high give 20. Under ten pixels that share would jump
    // wildly, so the huge divisor makes the offset almost nothing.
    const float divisor = h < 10.f ? 10000.f : h;
    grabOffset = {0.f, (pointerOffset.y - b) / divisor * (box.max.y - box.min.y), 0.f};
}

void SceneEditor::pointerToDragPlane(const Vec3& input, bool vertical) {
    if (toolMode == kToolStretch) {
        dragPlaneNormal = stretch.arrowDirection;
        dragPlanePoint = stretch.regionBox.bottomCentre();
    } else if (hoverPickId >= 256 && static_cast<size_t>(hoverPickId - 256) < scene.models.size()) {
        const int side = SceneCamera::viewSideFromAngles(camera.elevation, camera.azimuth);
        // Side 4, for which constrainDragDelta drops y, keeps the level plane even in a vertical
        // drag; the other sides get an upright one.
        if (!vertical || side == 4) dragPlaneNormal = {0, 1, 0};
        else if (side == 1 || side == 3) dragPlaneNormal = {1, 0, 0};
        else dragPlaneNormal = {0, 0, 1};
        const Box3& b = scene.models[static_cast<size_t>(hoverPickId - 256)].worldBox;
        const Vec3 c = b.centre();
        dragPlanePoint = {c.x + grabOffset.x, b.min.y + grabOffset.y, c.z + grabOffset.z};
    } else {
        chooseDragPlane(camera.elevation, camera.azimuth);
    }
    dragPoint[0] = screenPointOnPlane(pointerOffset, kFocal, camera.distance, camera.orthographic,
                                      camera.sceneOffset + input, camera.viewMatrix, dragPlaneNormal, dragPlanePoint,
                                      dropPlacementActive);
    // Without a plane the point comes straight from the screen and may lie below y 0, so it is
    // raised to it.
    if (dropPlacementActive && dragPoint[0].y < 0.f) dragPoint[0].y = 0.f;
    dragPoint[2] = dragPoint[0];
}

// u and w span the plane and their cross product is its normal. Views along an axis set viewSide
// to 1 to 6; any other view sets 0 and gets a plane chosen by elevation and azimuth.
void SceneEditor::chooseDragPlane(float e, float a) {
    Vec3 u, w;
    if (near(e, 0) && near(a, 0)) {
        u = {1, 0, 0}, w = {0, 1, 0}, viewSide = 1;
    } else if (near(e, 0) && near(a, kQuarterTurn)) {
        u = {0, 0, 1}, w = {0, 1, 0}, viewSide = 2;
    } else if (near(e, 0) && near(a, kHalfTurn)) {
        u = {1, 0, 0}, w = {0, 1, 0}, viewSide = 3;
    } else if (near(e, 0) && near(a, 4.712389f)) {
        u = {0, 0, 1}, w = {0, 1, 0}, viewSide = 4;
    } else if (near(e, kQuarterTurn) && near(a, 0)) {
        u = {0, 0, 1}, w = {1, 0, 0}, viewSide = 5;
    } else if (near(e, 4.712389f) && near(a, kHalfTurn)) {
        u = {0, 0, 1}, w = {1, 0, 0}, viewSide = 6;
    } else {
        viewSide = 0;
        // Within 0.2 rad of level (6.0832 is a full turn less 0.2), or over handles 5 and 6, the
        // plane is upright. It runs along z for azimuths between 45 and 135 or 225 and 315
        // degrees, otherwise along x.
        if (e < 0.2f || e > 6.0831857f || hoverPickId == 5 || hoverPickId == 6) {
            w = {0, 1, 0};
            const bool side = (a > 0.7853982f && a < 2.3561945f) || (a > 3.926991f && a < 5.4977875f);
            u = side ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        } else {
            // Either sign describes the same level plane through the origin; it cancels out when
            // screenPointOnPlane divides.
            dragPlaneNormal = a == kQuarterTurn || a == 4.712389f ? Vec3{0, 1, 0} : Vec3{0, -1, 0};
            dragPlanePoint = {};
            return;
        }
    }
    Vec3 n = Vec3::cross(u, w);
    const float len = n.length();
    dragPlaneNormal = len > 0.f ? n / len : n;
    // The plane goes through the origin, so w, which lies in it, can serve as its point.
    dragPlanePoint = w;
}

float SceneEditor::gridSnapStep() const { return bedGrid && bedGrid->snap ? bedGrid->smallSpacing.x : 0.f; }

// The host is reset to select even when that tool is already active. A stretch is finished while
// toolMode still names it, unless leaveStretch is false, as when a stretch cut parted nothing.
void SceneEditor::setTool(int32_t type, bool leaveStretch) {
    if (type == kToolSelect && host) host->resetToSelectTool();
    if (type == toolMode) return;
    if (leaveStretch && toolMode == kToolStretch) finishStretch(false);
    toolMode = type;
    if (host && host->toolInfoEnabled() && type >= 1 && type <= 9) {
        if (const char* name = toolName(); name && host->showToolInfo(name)) return;
    }
    if (host) host->hideToolInfo();
}

const char* SceneEditor::toolName() const {
    static const char* const kNames[] = {nullptr, "align", "mirror",  "support", "sculpt",
                                         "knife", "stretch", "stretch", "dice",  "boolean"};
    return toolMode >= 0 && toolMode <= 9 ? kNames[toolMode] : nullptr;
}

void SceneEditor::exitTool() {
    // Leaving a stretch this way does not apply it: the cut models come back.
    if (toolMode == kToolStretch) finishStretch(true);
    resetToSelect();
    onSelectionChanged();
}

void SceneEditor::beginModelDrag(int) {
    manipulator.updateFromSelection(scene, false);
    onSelectionChanged();
    dragPoint[1] = dragPoint[0];
}

bool SceneEditor::dragManipulatorHandle(const Vec2& pressOffset) {
    if (draggedHandle == 0 && (hoverPickId < 1 || hoverPickId > 255)) return false;
    // Each step follows this move's pointer on the handle's plane as the next frame would draw
    // the handle: moves that come with no frame between them are all applied.
    Box3 selectionBox;
    scene.boxOfSelected(selectionBox);
    manipulator.fitToSelection(scene, selectionBox);
    // When the handle offers no plane, hit keeps its old value, so the step from the previous hit
    // to this one is zero.
    const auto hitAt = [&](int32_t h, const Vec2& offset, Vec3& hit) {
        Vec3 normal, point;
        if (!manipulator.handlePlane(h, selectionBox, scene, camera.viewMatrix, normal, point)) return;
        hit = screenPointOnPlane(offset, kFocal, camera.viewMatrix.m[11], camera.orthographic, camera.sceneOffset,
                                 camera.viewMatrix, normal, point, false);
    };
    // Ring handles 13, 14 and 15 have slots 0, 1 and 2; the others share slot 3.
    const auto slot = [](int32_t h) { return h >= 13 && h <= 15 ? h - 13 : 3; };
    if (draggedHandle == 0) {
        dragPoint[1] = dragPoint[0];
        draggedHandle = hoverPickId;
        // The drag starts where the button went down.
        for (int i = 0; i < 4; ++i) manipulator.previousHits[i] = manipulator.hits[i];
        hitAt(draggedHandle, pressOffset, manipulator.hits[slot(draggedHandle)]);
        manipulator.pointer = manipulator.lastPointer = pressOffset;
    }
    const int s = slot(draggedHandle);
    // The last hit becomes the start of this step. On the first move that is where the button went
    // down, so movement made before the drag began is not lost.
    manipulator.previousHits[s] = manipulator.hits[s];
    hitAt(draggedHandle, pointerOffset, manipulator.hits[s]);
    manipulator.pointer = pointerOffset;
    manipulator.dragHandle(draggedHandle, camera.viewMatrix, meshPool ? *meshPool : MeshPool::instance(), scene,
                           history, gridSnapStep(), shiftHeld);
    return true;
}

void SceneEditor::dragSelection(Vec3& delta, bool alt) {
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    const float step = gridSnapStep();
    // The first move over a model selects it alone and, with the grid on, fixes the anchors that
    // snapping measures from. finishPointerAction sets firstMovePending again.
    if (!modelDragActive && !dropPlacementActive && firstMovePending && hoverPickId >= 256) {
        scene.selectOnly(hoverPickId - 256);
        dragPoint[1] = dragPoint[0];
        modelDragActive = true;
        firstMovePending = false;
        if (step > 0.f) {
            snapAnchor = manipulator.pivot;
            snappedAnchor = snappedToGrid(snapAnchor, step);
        }
    }
    if (alt) duplicateHoveredForDrag({});
    if (!modelDragActive && !dropPlacementActive) return;
    if (delta == Vec3{}) return;
    const float tolerance = dropPlacementActive ? 80000.f : 800.f;
    if (step > 0.f) delta = snapDeltaToGrid(delta, step, snapAnchor, snappedAnchor);
    // Snapping can shrink a small move to nothing, hence the second test.
    if (delta == Vec3{}) return;
    scene.update(false, &pool);
    // A refused move ends the drag: what was moved so far is committed and the drag flags are
    // cleared.
    modelDragActive = scene.translateSelectedWithin(delta, -camera.sceneOffset, tolerance);
    if (modelDragActive) {
        manipulator.pivot += delta;
        history.addTranslation(delta, scene);
    } else {
        history.commitPending(scene);
        manipulator.endDrag();
        dropPlacementActive = false;
        draggedHandle = 0;
    }
}

// Drops the component across the plane facing the view: for side 1, {3, 4, 5} becomes {0, 4, 5}.
Vec3 SceneEditor::constrainDragDelta(const Vec3& d) const {
    switch (SceneCamera::viewSideFromAngles(camera.elevation, camera.azimuth)) {
        case 1: case 3: return {0.f, d.y, d.z};
        case 4: return {d.x, 0.f, d.z};
        case 0: case 2: return {d.x, d.y, 0.f};
        default: return d;
    }
}

void SceneEditor::finishPointerAction(int index, bool isClick) {
    // A sculpt stroke ends with its drag, wherever the pointer is.
    endSculpt();
    if (!isClick && toolMode == kToolStretch && stretchDragActive) finishStretch(false);
    stretchDragActive = false;
    const int32_t id = hoverPickId;
    const bool mirrorOrAlign = id >= 20 && id <= 34;  // mirror and align handles
    if (isClick && mirrorOrAlign) {
        runHandleAction();
        if (id >= 26 && host) host->notifySceneChanged(*this);  // the align commands leave it to us
        if (scene.countSelected() > 0) refreshManipulator(true);
    } else if (isClick) {
        // Shift toggles one model and leaves the rest. A plain click deselects everything first,
        // so a click on empty space clears the selection. The support tool then records a marker
        // instead of selecting, and sculpt selects nothing.
        if (toolMode != kToolSculpt && index >= 0 && shiftHeld) {
            if (static_cast<size_t>(index) < scene.models.size())
                scene.models[static_cast<size_t>(index)].selected ^= 1;
        } else {
            scene.deselectAll();
            if (index >= 0 && static_cast<size_t>(index) < scene.models.size()) {
                if (toolMode == 3) supportMarkers.push_back(currentSupport);
                else if (toolMode != kToolSculpt) scene.models[static_cast<size_t>(index)].selected = 1;
            }
        }
        if (scene.countSelected() > 0) {
            manipulator.updateFromSelection(scene, true);
            onSelectionChanged();
        }
    } else if (!isClick) {
        const bool handleDrag = draggedHandle != 0;
        if (((modelDragActive || dropPlacementActive) && !shiftHeld) || handleDrag) {
            history.commitPending(scene);
            // A dragged and a target snap point paired at the release are joined. A model drag
            // makes the full attachment inside one history transform; a handle drag takes over
            // only the translation.
            if (targetSnapPoint.ownerCode >= 0 && dragSnapPoint.ownerCode < -1) {
                if (!handleDrag) {
                    int ownerOfB = -1, ownerOfA = -1;
                    scene.findSnapPointOwners(dragSnapPoint, targetSnapPoint, ownerOfB, ownerOfA);
                    if (ownerOfA >= 0 && ownerOfB >= 0) {
                        history.beginTransform(scene);
                        const int replaced = scene.attachModels(dragSnapPoint, targetSnapPoint, false);
                        history.endTransform(scene, replaced);
                    }
                } else {
                    SceneModel *dragged = nullptr, *target = nullptr;
                    SnapPoint *dp = nullptr, *tp = nullptr;
                    const int a = scene.findSnapPointOwner(dragSnapPoint.id, dragged, dp, false);
                    const int b = scene.findSnapPointOwner(targetSnapPoint.id, target, tp, false);
                    if (a >= 0 && b >= 0) {
                        SceneModel& draggedTop = scene.models[static_cast<size_t>(a)];
                        const SceneModel& targetTop = scene.models[static_cast<size_t>(b)];
                        Matrix34 attach;
                        computeAttachMatrix(attach, dragSnapPoint, draggedTop, targetSnapPoint,
                                            targetTop.localTransform);
                        // The attach translation is in the target's own coordinates, so it goes
                        // through the target's transform first.
                        draggedTop.localTransform.setTranslation(
                            targetTop.localTransform.transformPoint(attach.translation()));
                    }
                }
            }
            manipulator.endDrag();
        }
    }
    snapAnchor = snappedAnchor = {};
    dropPlacementActive = copyMade = modelDragActive = orbitedInGesture = false;
    draggedHandle = 0;
    firstMovePending = pickAllowed = true;
}

int SceneEditor::selectInRectangle(const Vec2& p1, const Vec2& p2) {
    const float cx = static_cast<float>(camera.viewportX + camera.viewportWidth / 2);
    const float cy = static_cast<float>(camera.viewportY + camera.viewportHeight / 2);
    const Vec2 a{p1.x - cx, p1.y - cy}, b{p2.x - cx, p2.y - cy};
    // The corners may come in any order: (50, -20) and (-10, 30) give lo (-10, -20) and hi (50,
    // 30).
    const Vec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)}, hi{std::max(a.x, b.x), std::max(a.y, b.y)};
    const int n = scene.selectInRectangle(lo, hi, meshPool ? *meshPool : MeshPool::instance(), camera.viewMatrix,
                                          camera.orthographic);
    if (n != 0) {
        manipulator.updateFromSelection(scene, true);
        onSelectionChanged();
    }
    return n;
}

// Commits at once, whereas dragSelection leaves its translations pending until the drag ends. A
// refused move adds nothing to the history.
bool SceneEditor::nudgeSelection(const Vec3& delta, const Vec3& point, float tolerance) {
    scene.update(false, meshPool);
    if (!scene.translateSelectedWithin(delta, point, tolerance)) return false;
    history.addTranslation(delta, scene);
    history.commitPending(scene);
    return true;
}

void SceneEditor::refreshManipulator(bool resetTransform) {
    manipulator.updateFromSelection(scene, resetTransform);
    onSelectionChanged();
}

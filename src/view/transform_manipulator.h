#pragma once
// The handles around the selection: their record and how they follow the selection. Drags,
// readouts and drawing build on this record.
#include <cstdint>
#include <memory>
#include <vector>

#include "model/geometry.h"

class CIwMaterial;
class MeshPool;
class Scene;
class UndoHistory;
class SceneModel;
class UiShapeSet;

// Accumulates delta into anchor and returns the change of its grid-rounded position (whole
// steps; zero while the rounded position stays).
Vec3 snapDeltaToGrid(const Vec3& delta, float step, Vec3& anchor, Vec3& snapped);
Vec3 snappedToGrid(const Vec3& p, float step);

enum ManipulatorMode : int32_t {
    kManipulatorTransform = 0,
    kManipulatorMirror = 1,
    kManipulatorAlign = 2,
    kManipulatorOutline = 3,
    kManipulatorHidden = 4,
};

class TransformManipulator {
public:
    Box3 targetBox;
    Box3 worldBox;
    Vec3 pivot;
    // The pointer the dragged handle follows and the one its last step applied (pixels from the
    // viewport centre).
    Vec2 pointer;
    Vec2 lastPointer;
    int32_t attachedModel = -1;
    int32_t activeHandle = 0;
    bool attached = false;
    bool rotated = false;
    Matrix34 transform;
    int32_t mode = kManipulatorTransform;
    Vec3 snapAccumulator;
    float ownSnapStep = 5.f;
    Vec3 lastSnapped;
    int32_t selectedCount = 0;
    std::shared_ptr<CIwMaterial> materials[3];
    float appliedAngle = 0.f;
    float rawAngle = 0.f;
    float fineRotationStep = 0.017453292f;
    float coarseRotationStep = 0.2617994f;
    // The pointer's hits on the dragged handle's plane, now and at the step before: [0..2] for the
    // rotation rings about x, y, z, [3] for the scale squares and the lift arrow.
    Vec3 hits[4];
    Vec3 previousHits[4];
    const UiShapeSet* shapes = nullptr;

    explicit TransformManipulator(const UiShapeSet* shapes);

    // Follows the selection: one selected model is attached (its own box, pivot at its bottom
    // centre), otherwise the selection's scene box with the pivot at its centre.
    void updateFromSelection(const Scene& scene, bool resetTransform);
    // Attaches to a model just added (attachedModel is the caller's).
    void setTarget(const SceneModel& model);
    void endDrag();
    // Attaches to the single selected model (its scaled box) or spans the selection's box, as every
    // frame draws it.
    void fitToSelection(const Scene& scene, const Box3& selectionBox);
    // The plane the pointer is followed on while handle h is dragged, through the handle as drawn
    // for the selection box; false for a handle that is not dragged.
    bool handlePlane(int32_t h, const Box3& selectionBox, const Scene& scene, const Matrix34& view, Vec3& normal,
                     Vec3& point) const;
    // One drag step of handle h from its last two plane hits, taken when the pointer has moved
    // since the last step; gridStep 0 means no snapping. Always true.
    bool dragHandle(int32_t h, const Matrix34& view, MeshPool& pool, Scene& scene, UndoHistory& history,
                    float gridStep, bool shiftHeld);
    // Scales the selection so the extent E grows by D about the pivot, when every axis stays above
    // 1 mm and every changed axis has an extent to divide by.
    bool applyScale(const Vec3& extent, const Vec3& change, const Vec3& pivot, MeshPool& pool, Scene& scene,
                    UndoHistory& history);
    bool applyUniformScale(const Vec3& delta, const Vec3& corner, const Vec3& pivot, MeshPool& pool, Scene& scene,
                           UndoHistory& history);
    // 0 vertical, 1 and 3 the diagonals, 2 horizontal, 5 rotation, 4 leave the cursor.
    int cursorForHandle(float azimuth) const;
    static Vec3 liftPlaneNormal(const Matrix34& view);

    // One drawing pass over the selection box: the picking pass draws every handle in its id,
    // the normal pass what the user sees and the pointer's hits on the active handle's plane.
    // angles: elevation, azimuth; s the overlay scale.
    void draw(const Box3& box, const Vec2& angles, float s, const Scene& scene, const Matrix34& view,
              bool orthographic, bool picking, bool shiftHeld);
    // What the last pass drew (for tests): handle ids in drawing order and protractor tick lines.
    std::vector<int> drawnHandles;
    int lastTickLines = 0;
    // Readouts of the dimension fields: size in mm, Euler angles, per-axis scale.
    Vec3 getSize(const Scene& scene) const;
    Vec3 getRotation(const Scene& scene) const;
    Vec3 getScale(const Scene& scene) const;

private:
    const SceneModel* attachedNode(const Scene& scene) const;
    void rotationStep(int axis, const Matrix34& m, Scene& scene, UndoHistory& history, bool shiftHeld);
};

#pragma once
// The handles around the selection: their record and how they follow the selection. Drags,
// readouts and drawing build on this record.
#include <cstdint>
#include <memory>

#include "model/geometry.h"

class CIwMaterial;
class Scene;
class SceneModel;
class UiShapeSet;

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
    // Readouts of the dimension fields: size in mm, Euler angles, per-axis scale.
    Vec3 getSize(const Scene& scene) const;
    Vec3 getRotation(const Scene& scene) const;
    Vec3 getScale(const Scene& scene) const;

private:
    const SceneModel* attachedNode(const Scene& scene) const;
};

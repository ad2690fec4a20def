#include "view/transform_manipulator.h"

#include "model/scene.h"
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
        const SceneModel& m = scene.models[static_cast<size_t>(attachedModel)];
        transform = m.localTransform;
        worldBox = m.worldBox;
        pivot = m.localTransform.transformPoint(targetBox.bottomCentre());
        attached = true;
    }
    appliedAngle = rawAngle = 0.f;
    rotated = false;
}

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

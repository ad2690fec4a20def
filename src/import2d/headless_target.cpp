#include "import2d/headless_target.h"

#include <algorithm>

float HeadlessImportTarget::maxScaleToFitBed(const Box3& box) {
    const Vec3 size = box.max - box.min;
    float s = 1e30f;
    if (size.x > 0) s = std::min(s, bedSize.x / size.x);
    if (size.y > 0) s = std::min(s, bedSize.y / size.y);
    if (size.z > 0) s = std::min(s, bedSize.z / size.z);
    return s < 1e30f ? s : 1.0f;
}

void HeadlessImportTarget::addBuiltModels(std::vector<SceneModel>& models) {
    for (SceneModel& m : models) sceneValue.models.push_back(std::move(m));
    sceneValue.update(false, &pool);
}

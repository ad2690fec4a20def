/*
 * Moves built models into the scene before updating it with the pool.
 */
#include "import2d/headless_target.h"

void HeadlessImportTarget::addBuiltModels(std::vector<SceneModel>& models) {
    for (SceneModel& m : models) sceneValue.models.push_back(std::move(m));
    sceneValue.update(false, &pool);
}

#include "model/scene.h"

Scene::Scene() {
    resetHead();
    if (materialFactory()) drawMaterial = materialFactory()();
}

Scene::~Scene() = default;

Scene::MaterialFactory& Scene::materialFactory() {
    static MaterialFactory factory;
    return factory;
}

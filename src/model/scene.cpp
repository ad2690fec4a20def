/*
 * Sets up a new scene: head fields at their defaults and a draw material with zeroed colours.
 */
#include "model/scene.h"

#include "platform/texture.h"

Scene::Scene() : drawMaterial(std::make_shared<CIwMaterial>()) {
    resetHead();
    drawMaterial->setColour2(0);
    drawMaterial->setEmission(0);
    drawMaterial->setSpecular(0);
    drawMaterial->setColour(0);
    drawMaterial->shininess = 0;
}

Scene::~Scene() = default;

#pragma once
// The model list of one document tab. Deleting a model only sets its flag; positions in
// `models` name models in pick ids, undo records and selection snapshots.
#include <memory>
#include <string>
#include <vector>

#include "model/scene_model.h"

class CIwMaterial;

class Scene : public TransformNode {
public:
    std::vector<SceneModel> models;
    std::string name;
    std::string description;
    std::string tags;
    Vec3 sceneCentre;
    // Recoloured per model by the drawing passes; made by the view's material factory when one
    // is connected (headless scenes have none).
    std::shared_ptr<CIwMaterial> drawMaterial;

    Scene();
    ~Scene();
    Scene(const Scene&) = default;
    Scene& operator=(const Scene&) = default;

    // Makes the scene's draw material (opaque black, no emission, specular or shininess).
    using MaterialFactory = std::function<std::shared_ptr<CIwMaterial>()>;
    static MaterialFactory& materialFactory();
};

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

    // ---- world triangles ----
    bool mergeTriangles(const MeshPool& pool, std::vector<float>& out, bool zUp, bool withNormals, bool selectedOnly,
                        bool bedLayout, int bedIndex, const Vec3& offset) const;
    void appendWorldVertices(const MeshPool& pool, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                             std::vector<uint32_t>& indices, bool zUp, bool withNormals, bool selectedOnly,
                             bool bedLayout, int bedIndex) const;
    bool appendWorldIndexedMesh(const MeshPool& pool, std::vector<float>& points, std::vector<uint32_t>& indices,
                                bool selectedOnly) const;
    bool appendWorldTriangles(const SceneModel& model, const MeshPool& pool, std::vector<float>& out) const;

    // ---- booleans ----
    // The boolean engine's entry (operands in scene order, the first the base; op 0 union,
    // 1 base minus tools, 2 tools minus base, 3 intersection). On success it appends one
    // "BOOLEAN" mesh to the pool; false changes nothing. Connected by the boolean library.
    using BooleanCombiner =
        std::function<bool(std::vector<SceneModel>& operands, MeshPool& pool, int op, uint32_t colour)>;
    static BooleanCombiner& booleanCombiner();
    bool booleanConversion(MeshPool& pool, int op, uint32_t colour);

    // Makes the scene's draw material (opaque black, no emission, specular or shininess).
    using MaterialFactory = std::function<std::shared_ptr<CIwMaterial>()>;
    static MaterialFactory& materialFactory();
};

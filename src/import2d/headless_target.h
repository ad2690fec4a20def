#pragma once
// An import target without an editor: its own mesh pool and scene, new meshes kept in the pool,
// fitting against fixed bed limits. Used by tools, benchmarks and tests.
#include "import2d/import_target.h"
#include "model/bed_limits.h"
#include "model/mesh_pool.h"
#include "model/scene.h"

class HeadlessImportTarget : public ImportTarget {
public:
    MeshPool pool;
    Scene sceneValue;
    CIwTexture* slot = nullptr;
    uint32_t colour = 0xff1fa0fcu;
    BedLimits bed = BedLimits::rectangle(200.0f, 200.0f, 200.0f);

    MeshPool& meshPool() override { return pool; }
    Scene& scene() override { return sceneValue; }
    uint32_t modelColour() const override { return colour; }
    // The builders already put the meshes into the pool; nothing to group here.
    void addConvertedMeshes(MeshPool&, int, bool, bool, bool) override {}
    void addMeshModel(PLXRmesh& mesh) override { pool.addMesh(mesh); }
    void addBuiltModels(std::vector<SceneModel>& models) override;
    float maxScaleToFitBed(const Box3& box) override { return uniformScaleToFit(bed, box); }
    CIwTexture*& imageSlot() override { return slot; }
};

#pragma once
// A headless import target that records what the driver and the lithophane import ask of it.
#include <vector>

#include "import2d/import_target.h"
#include "model/mesh_pool.h"
#include "model/scene.h"

struct RecordingTarget : ImportTarget {
    MeshPool pool;
    Scene sceneValue;
    uint32_t colour = 0xff336699u;
    float fitScale = 1.0f;
    CIwTexture* slot = nullptr;
    struct Converted { int first; bool stack, atPointer, select; };
    std::vector<Converted> converted;
    std::vector<Box3> fitBoxes;
    int meshModels = 0;

    MeshPool& meshPool() override { return pool; }
    Scene& scene() override { return sceneValue; }
    uint32_t modelColour() const override { return colour; }
    void addConvertedMeshes(MeshPool&, int first, bool stack, bool atPointer, bool select) override {
        converted.push_back({first, stack, atPointer, select});
    }
    void addMeshModel(PLXRmesh&) override { ++meshModels; }
    float maxScaleToFitBed(const Box3& box) override {
        fitBoxes.push_back(box);
        return fitScale;
    }
    CIwTexture*& imageSlot() override { return slot; }
};

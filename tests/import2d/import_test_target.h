#pragma once
// A headless import target that records what the driver and the lithophane import ask of it.
#include <vector>

#include "import2d/headless_target.h"

struct RecordingTarget : HeadlessImportTarget {
    float fitScale = 1.0f;
    struct Converted { int first; bool stack, atPointer, select; };
    std::vector<Converted> converted;
    std::vector<Box3> fitBoxes;
    int meshModels = 0;

    RecordingTarget() { colour = 0xff336699u; }
    void addConvertedMeshes(MeshPool&, int first, bool stack, bool atPointer, bool select) override {
        converted.push_back({first, stack, atPointer, select});
    }
    void addMeshModel(PLXRmesh&) override { ++meshModels; }
    float maxScaleToFitBed(const Box3& box) override {
        fitBoxes.push_back(box);
        return fitScale;
    }
};

#pragma once
// Records a scene editor holds for the knife and stretch tools; their operations live with
// the tools.
#include <cstdint>
#include <vector>

#include "model/geometry.h"

class UiShapeSet;

// Knife and stretch preview: a quad over the selection, or the section polygon of a plane.
struct SelectionOverlay {
    Vec3 corners[4];
    Vec3 planeNormal;
    Box3 box;
    bool hidden = true;
    bool planeMode = false;
    std::vector<Vec3> section;
    std::vector<Vec3> fan;
};

struct StretchToolState {
    float amount = 0.f;
    Vec3 offset;
    int32_t pendingBandUpdates = 0;
    Vec3 planeNormal;
    Vec3 arrowDirection;
    Box3 regionBox;
    std::vector<bool> savedSelection;
    const UiShapeSet* shapes = nullptr;

    explicit StretchToolState(const UiShapeSet* s = nullptr) : shapes(s) {}
};

// A support marker: a wire box from top - halfSize to bottom + halfSize.
struct SupportMarker {
    Vec3 top;
    Vec3 bottom;
    Vec3 halfSize{2.f, 0.f, 2.f};
};

#pragma once
// Records a scene editor holds for the knife and stretch tools, with their previews. The cut
// itself is an editor command (editor_knife.cpp, editor_stretch.cpp).
#include <cstdint>
#include <memory>
#include <vector>

#include "model/geometry.h"
#include "model/scene_model.h"

class UiShapeSet;
class SceneEditor;

// Knife and stretch preview: a quad over the selection, or the section polygon of a plane.
struct SelectionOverlay {
    Vec3 corners[4];
    Vec3 planeNormal;
    Box3 box;
    bool hidden = true;
    bool planeMode = false;
    std::vector<Vec3> section;
    std::vector<Vec3> fan;

    // The quad of a screen line (window points, y up) over the box, and the normal of the plane
    // it shows; snapAngle turns the line to 15-degree steps, clip stretches it across the box.
    void fromScreenLine(const SceneEditor& editor, const Vec2& a, const Vec2& b, bool snapAngle, bool clip);
    // The section of the plane through the box grown by 10 mm; hidden when the plane misses it.
    void setCutPlane(const SceneEditor& editor, const Vec3& normal, const Vec3& point);
    // Red, one-pixel checkerboard stipple, in the current model-view.
    void draw() const;
    void destroy();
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

    void setPlane(const Vec3& normal);
    void dragStretch(const Vec3& delta) { setStretch(amount + dot(planeNormal, delta)); }
    void addStretch(float step) { setStretch(amount + step); }
    void setStretch(float value);
    void beginDrag() {}
    // "StretchArrow" along the plane normal as the view turns it, at the pointer (pixels from the
    // viewport centre) in the canvas's overlay projection.
    void drawArrow(const SceneEditor& editor, const Vec2& pointer) const;
    // World translation of the side that moves: side B for a positive amount, side A otherwise.
    Vec3 sideBShift() const { return amount > 0.f ? offset : Vec3{}; }
    Vec3 sideAShift() const { return amount < 0.f ? offset : Vec3{}; }
};

// Attached to each side-A group of a stretch cut: the models of side B that lie wholly beyond
// the plane. At the top level the group is a display-only node while the stretch runs, so that
// this object draws its children too and can move side A for a negative amount.
class StretchToolGroupDisplayObject final : public PLXRsceneModelDisplayObject {
public:
    std::vector<SceneModel> sideB;
    StretchToolState* state = nullptr;

    explicit StretchToolGroupDisplayObject(StretchToolState* s) : state(s) {}
    void draw(SceneModel& node, MeshPool& pool, const Matrix34& model, const Matrix34& view, bool useMaterial,
              CIwMaterial* material, uint32_t mode, int depth) override;
};

// Attached to the side-A half of each crossed mesh: the side-B half and the band that bridges
// the gap, both in the half's own coordinates.
class StretchToolMeshDisplayObject final : public PLXRsceneModelDisplayObject {
public:
    PLXRmesh halfB;
    std::vector<Vec3> bandVertices;
    std::vector<uint32_t> bandIndices;
    std::vector<Vec3> bandNormals;
    StretchToolState* state = nullptr;
    std::vector<uint32_t> lineIndices;

    // Polylines of the section (counts of points each, in outline); one band segment per edge.
    // localNormal is the plane normal in the mesh's coordinates.
    StretchToolMeshDisplayObject(StretchToolState* s, PLXRmesh half, const std::vector<Vec3>& outline,
                                 const std::vector<uint32_t>& counts, const Vec3& localNormal);
    void setBandVertex(uint32_t index, const Vec3& position, const Vec3& normal);
    size_t segmentCount() const { return bandVertices.size() / 6; }
    // The moved copies: each segment end plus v (mesh coordinates).
    void moveBandCopies(const Vec3& v);
    void draw(SceneModel& node, MeshPool& pool, const Matrix34& model, const Matrix34& view, bool useMaterial,
              CIwMaterial* material, uint32_t mode, int depth) override;

private:
    Vec3 lastMove_{};
    bool moved_ = false;
};

// A support marker: a wire box from top - halfSize to bottom + halfSize.
struct SupportMarker {
    Vec3 top;
    Vec3 bottom;
    Vec3 halfSize{2.f, 0.f, 2.f};
};

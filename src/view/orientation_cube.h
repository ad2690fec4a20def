#pragma once
// A small textured cube over the canvas, turned like the camera: a click on a face (or on an
// arrow to a neighbouring face) starts that preset view, a drag orbits the camera. It takes part
// in the editor's picking pass with the face ids 7 to 12.
#include <cstdint>
#include <memory>
#include <string>

#include "model/mesh.h"
#include "ovu/widget.h"
#include "platform/texture.h"
#include "view/scene_editor.h"

class IEditorHost;

namespace ovu {
class TouchEvent;
}

class OrientationCube : public ovu::Widget, public PickOverlay {
public:
    OrientationCube();
    ~OrientationCube() override;

    void drawContent() override;
    void layout() override {}
    bool isFloating() const override { return false; }
    bool takesKeyboardFocus() const override { return owner != nullptr; }
    // Nothing is drawn or handled until the owner is set.
    virtual void setOwner(IEditorHost* owner);
    // The faces' picture for the theme (dark faces with light names in the dark theme); it is
    // loaded now when a GL context is current, else at the next draw.
    void useDarkFaces(bool dark);
    static const char* faceImage(bool dark) { return dark ? "images/infocube-dark.png" : "images/infocube.png"; }

    void drawPickIds(SceneEditor&) override { drawForPicking(); }
    void drawForPicking();
    bool onPointer(ovu::TouchEvent& e);
    bool onClick(ovu::TouchEvent& e);

    // The arrow ids (below, right, above, left) for a view side 1-6; false for other sides.
    static bool arrowIds(int viewSide, uint8_t out[4]);
    // The window height the viewport counts from (set by the toolkit's frame in use).
    int windowHeight = 0;

    Matrix34 modelMatrix;
    CIwMaterial cubeMaterial;
    std::unique_ptr<CIwTexture> cubeTexture;
    IEditorHost* owner = nullptr;
    PLXRmesh cubeMesh;
    Vec3 arrowVertices[12];
    bool dragging = false;
    bool moved = false;
    uint16_t pendingPreset = 0;
    float lastPointerX = 0.f, lastPointerY = 0.f;

private:
    SceneEditor* editor() const;
    // Loads faceFile_ into the cube's texture when a GL context is current; a missing image leaves
    // the cube untextured (and asks nobody).
    void loadFaces();
    std::string faceFile_ = faceImage(false);
    bool facesLoaded_ = false;
    void setupViewport(const SceneEditor& e);
    void drawPickTriangles(const Vec3* vertices, int count, uint8_t id);
    uint32_t triangleIndices_[12];
};

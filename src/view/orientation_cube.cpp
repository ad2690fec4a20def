/*
 * Draws a lit cube with the camera's rotation in a viewport of its own, and turns presses, drags
 * and clicks on it into camera changes. drawContent paints the visible cube, while drawForPicking
 * paints the same faces and arrows in flat id colours. On a press onPointer turns the editor's
 * hoverPickId into pendingPreset, on a move it orbits the camera, and onClick uses moved to tell a
 * drag from a click. The face ids, the arrow triangles and the rows of arrowIds are matched by
 * position, so they must change together.
 */
#include "view/orientation_cube.h"

#include <cstdio>
#include <string>

#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_draw.h"

namespace {

void onClickHandler(ovu::Event* e) {
    static_cast<OrientationCube*>(e->userData)->onClick(*static_cast<ovu::TouchEvent*>(e));
}
void onPointerHandler(ovu::Event* e) {
    static_cast<OrientationCube*>(e->userData)->onPointer(*static_cast<ovu::TouchEvent*>(e));
}

// Indexed by the cube mesh's face, six indices to a face. An id less 6 is the preset number: the
// first face has id 9, so it starts preset 3, "Back" in the camera's table.
constexpr uint8_t kFaceIds[6] = {9, 8, 7, 10, 12, 11};

// Takes only the camera's rotations and then sets a fixed translation, so panning and zooming the
// scene neither move nor resize the cube.
Matrix34 cubeTransform(const SceneCamera& c) {
    Matrix34 m = c.rotationY.multiply(c.rotationX);
    m.setTranslation({0, 0, -20});
    return m;
}

}  // namespace

OrientationCube::OrientationCube() {
    // The vertices drawn with these indices are already in triangle order, so the list just counts
    // up. Its 12 entries are the most one draw may ask for.
    for (uint32_t i = 0; i < 12; ++i) triangleIndices_[i] = i;
    cubeMesh = createCuboidMesh({0, 0, 0}, {0.9f, 0.9f, 0.9f}, 1, 0xffffffffu, true);
    // Three vertices to an arrow, in the order below, right, above, left; drawForPicking pairs
    // them with arrowIds by that order.
    const Vec3 arrows[12] = {{0, -1, -0.9f},  {0.2f, -1.2f, -0.9f}, {-0.2f, -1.2f, -0.9f}, {1, 0, -0.9f},
                             {1.2f, 0.2f, -0.9f}, {1.2f, -0.2f, -0.9f}, {0, 1, -0.9f},       {-0.2f, 1.2f, -0.9f},
                             {0.2f, 1.2f, -0.9f}, {-1, 0, -0.9f},       {-1.2f, -0.2f, -0.9f}, {-1.2f, 0.2f, -0.9f}};
    for (int i = 0; i < 12; ++i) arrowVertices[i] = arrows[i];
    cubeMaterial.setColour2RGBA(100, 100, 100, 255);
    cubeMaterial.setEmissionRGBA(150, 150, 150, 255);
    loadFaces();
    // Both events may follow one press. The first onClick clears pendingPreset, so the second does
    // not start the preset again.
    handlers().add(ovu::code::Release, onClickHandler, this);
    handlers().add(ovu::code::DoubleClick, onClickHandler, this);
    handlers().add(ovu::code::Press, onPointerHandler, this);
    handlers().add(ovu::code::Move, onPointerHandler, this);
}

OrientationCube::~OrientationCube() = default;

void OrientationCube::loadFaces() {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui || !gfxHasCurrentContext()) return;
    // Set before the file is looked for, so a missing image is not tried again at every draw. The
    // return above leaves it false, which lets drawContent retry once a context is current.
    facesLoaded_ = true;
    // The material must drop its pointer before cubeTexture is replaced, which destroys the old
    // texture. It stays null when the load fails.
    cubeMaterial.texture = nullptr;
    const std::string file = ui->resourcePath(faceFile_);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return;
    std::fclose(f);
    cubeTexture = std::make_unique<CIwTexture>();
    CIwTexture* slot = nullptr;
    if (loadTextureImage(slot, *cubeTexture, file)) cubeMaterial.texture = slot;
}

void OrientationCube::useDarkFaces(bool dark) {
    // An unchanged picture that has not been loaded yet still goes on to loadFaces.
    if (faceFile_ == faceImage(dark) && facesLoaded_) return;
    faceFile_ = faceImage(dark);
    facesLoaded_ = false;
    loadFaces();
}

void OrientationCube::setOwner(IEditorHost* o) { owner = o; }

SceneEditor* OrientationCube::editor() const {
    if (!owner || !owner->canvasWidget()) return nullptr;
    return owner->canvasWidget()->currentEditor();
}

bool OrientationCube::arrowIds(int side, uint8_t out[4]) {
    // Row side - 1 holds the ids. For side 1 the arrow on the right is 8, which leads to preset 2.
    static const uint8_t kRows[6][4] = {{12, 8, 11, 10}, {12, 9, 11, 7}, {12, 10, 11, 8},
                                        {12, 7, 11, 9},  {7, 8, 9, 10},  {7, 10, 9, 8}};
    if (side < 1 || side > 6) return false;
    for (int i = 0; i < 4; ++i) out[i] = kRows[side - 1][i];
    return true;
}

void OrientationCube::setupViewport(const SceneEditor&) {
    const int h = windowHeight > 0 ? windowHeight : gfxScreenHeight();
    // Widget positions count from the top and GL's from the bottom: in a window 600 high, a cube
    // 100 high drawn at y 10 gets viewport y 600 - 10 - 100 = 490.
    gfxSetViewport(static_cast<int>(drawnX), h - static_cast<int>(drawnY) - static_cast<int>(height),
                   static_cast<int>(width), static_cast<int>(height));
    gfxSetFarNear(250.f, 0.1f);
    gfxSetPerspective(800.f);
}

void OrientationCube::drawPickTriangles(const Vec3* v, int count, uint8_t id) {
    // With culling off a triangle leaves its id whichever way it is wound. The id is carried by
    // the red channel alone.
    glDisable(GL_CULL_FACE);
    glColor4ub(id, 0, 0, 255);
    gfxSetVertexStream(&v[0].x, count);
    gfxDrawElements(GL_TRIANGLES, triangleIndices_, count);
    glEnable(GL_CULL_FACE);
}

void OrientationCube::drawContent() {
    SceneEditor* e = editor();
    if (!e) return;
    // A cube made while no GL context was current takes its faces now.
    if (!facesLoaded_) loadFaces();
    setupViewport(*e);
    gfxLightingOn();
    // Keeps the scene's depth from hiding the cube. A clear is not limited by the viewport, so the
    // scene's depth is lost outside the cube as well.
    glClear(GL_DEPTH_BUFFER_BIT);
    modelMatrix = cubeTransform(e->camera);
    gfxSetModelMatrix(modelMatrix);
    gfxSetMaterial(&cubeMaterial);
    drawMesh(cubeMesh, GL_TRIANGLES);
    if (e->viewSide > 0) {
        gfxLightingOff();
        glDisable(GL_TEXTURE_2D);
        // No rotation here: the arrows stay put on the screen while the cube turns behind them.
        Matrix34 m;
        m.setTranslation({0, 0, -20});
        gfxSetModelMatrix(m);
        gfxSetUVStream(nullptr);
        gfxSetNormalStream(nullptr);
        gfxSetColourStream(nullptr);
        glColor4ub(255, 255, 255, 255);
        gfxSetVertexStream(&arrowVertices[0].x, 12);
        gfxDrawElements(GL_TRIANGLES, triangleIndices_, 12);
    }
    glColor4ub(0, 0, 0, 255);
    gfxLightingOff();
    gfxSetModelMatrix(e->camera.viewMatrix);
    gfxSetMaterial(nullptr);
    // Back to the full screen in screen coordinates, without culling or depth test, since
    // setupViewport narrowed both viewport and projection to the cube.
    gfxSetViewport(0, 0, gfxScreenWidth(), gfxScreenHeight());
    gfxSetScreenOrtho();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

void OrientationCube::drawForPicking() {
    SceneEditor* e = editor();
    if (!e) return;
    // Light or texture would change the colour written, and with it the id.
    gfxLightingOff();
    glDisable(GL_TEXTURE_2D);
    setupViewport(*e);
    modelMatrix = cubeTransform(e->camera);
    gfxSetModelMatrix(modelMatrix);
    gfxSetUVStream(nullptr);
    gfxSetNormalStream(nullptr);
    gfxSetColourStream(nullptr);
    glEnable(GL_COLOR_MATERIAL);
    Vec3 face[6];
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 6; ++k) {
            const size_t i = static_cast<size_t>(6 * f + k);
            // Unrolls the indexed face into six plain vertices; an index list that is too short
            // falls back to the vertex's own position.
            face[k] = cubeMesh.vertices[cubeMesh.indices.size() > i ? cubeMesh.indices[i] : i];
        }
        drawPickTriangles(face, 6, kFaceIds[f]);
    }
    Matrix34 m;
    m.setTranslation({0, 0, -20});
    gfxSetModelMatrix(m);
    uint8_t ids[4];
    // For a view side outside 1 to 6 ids stays unset, so no arrow may be drawn.
    if (arrowIds(e->viewSide, ids))
        for (int a = 0; a < 4; ++a) drawPickTriangles(&arrowVertices[3 * a], 3, ids[a]);
    gfxSetViewport(e->camera.viewportX, e->camera.viewportY, e->camera.viewportWidth, e->camera.viewportHeight);
    gfxSetModelMatrix(e->camera.viewMatrix);
}

bool OrientationCube::onPointer(ovu::TouchEvent& ev) {
    SceneEditor* e = editor();
    if (!e || !(ev.buttons & 1)) return true;
    if (ev.code == ovu::code::Press) {
        ev.capture();
        // Ids 7 to 12 become presets 1 to 6. The preset only waits here, because the press may
        // still turn into a drag.
        if (e->hoverPickId >= 7 && e->hoverPickId <= 12) pendingPreset = static_cast<uint16_t>(e->hoverPickId - 6);
        dragging = true;
        moved = false;
        lastPointerX = static_cast<float>(ev.x);
        lastPointerY = static_cast<float>(ev.y);
    } else if (dragging) {
        // 50 pixels turn the camera by one radian. Each step counts from the previous event, as
        // the last position is updated below.
        const float dx = (static_cast<float>(ev.x) - lastPointerX) / 50.f;
        const float dy = (static_cast<float>(ev.y) - lastPointerY) / 50.f;
        e->camera.azimuth -= dx;
        e->camera.elevation += dy;
        lastPointerX = static_cast<float>(ev.x);
        lastPointerY = static_cast<float>(ev.y);
        moved = dx != 0.f || dy != 0.f;
    }
    return true;
}

bool OrientationCube::onClick(ovu::TouchEvent&) {
    SceneEditor* e = editor();
    if (!e) return true;
    // A dragged view matches no preset any more, hence 0. A press off the faces and arrows leaves
    // pendingPreset at 0 and the view as it is.
    if (moved) e->camera.currentPreset = 0;
    else if (pendingPreset != 0) e->setViewPreset(pendingPreset, e->camera.orthographic);
    if (owner) owner->syncViewControls();
    dragging = moved = false;
    pendingPreset = 0;
    return true;
}

// The editor's render pass and off-screen thumbnails.
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <vector>

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "view/bed_grid.h"
#include "view/draw_primitives.h"
#include "view/editor_host.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "view/snap_overlay.h"

// Sets up the one light for both render() and renderToImage(). The light's position is loaded
// under an identity modelview, so the current camera matrix has no effect on it.
void SceneEditor::setUpLights() {
    const float ambient[4] = {0.f, 0.f, 0.f, 1.f}, diffuse[4] = {1.f, 1.f, 1.f, 1.f},
                specular[4] = {0.8f, 0.8f, 0.8f, 1.f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    // A light fixed to the eye, from above the viewer and a little left: faces turned differently get
    // different shades at every view. (GL's default, along the view axis, shades a cube's top
    // and front alike at the set-up elevation.)
    const float direction[4] = {-0.12f, 0.35f, 1.f, 0.f};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // glLightfv transforms GL_POSITION by the modelview current at the call. Without the identity
    // the light would turn with whatever matrix was left there. The fourth component of 0 makes it
    // a direction rather than a point.
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glPopMatrix();
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // The tracked faces and properties are chosen before tracking is enabled, so the current
    // colour never overwrites others under GL's default mode. From then on glColor calls drive the
    // front ambient and diffuse material.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

// Draws the 3D scene first, under the camera's projection, then switches to a flat orthographic
// projection for the manipulator, snap points and support boxes. With no viewport area it returns
// before anything changes, so the camera animation does not advance either.
void SceneEditor::render(int pointerX, int pointerY) {
    if (!camera.hasArea()) return;
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    gfxSetViewport(camera.viewportX, camera.viewportY, camera.viewportWidth, camera.viewportHeight);
    glEnable(GL_DEPTH_TEST);
    setUpLights();
    gfxLightingOn();
    // Scaling in a model matrix also scales normals, which would brighten or darken the shading
    // unless they are renormalised.
    glEnable(GL_NORMALIZE);
    applyProjection();
    applyCamera();
    const Matrix34& view = camera.viewMatrix;

    // Stays empty unless the scene has models and some are selected; the highlight and manipulator
    // below depend on that.
    Box3 selectionBox;
    if (!scene.models.empty()) {
        if (solidVisible) {
            glDisable(GL_CULL_FACE);
            drawModels(scene, pool, view, true, 4, false, bedFilterActive, bedNumber);
        }
        if (wireframeVisible) {
            gfxLightingOff();
            drawModels(scene, pool, view, false, 1, false, bedFilterActive, bedNumber);
            gfxLightingOn();
        }
        scene.boxOfSelected(selectionBox);
    }

    gfxSetModelMatrix(view);
    gfxLightingOff();
    glDisable(GL_CULL_FACE);
    if (selectionOverlay) selectionOverlay->draw();

    // The background model takes the place of the bed grid. While the bed filter is on the
    // background is skipped and the grid, if there is one, is drawn instead.
    if (backgroundShown && !bedFilterActive) {
        gfxSetMaterial(textureMaterial.get());
        drawSceneModel(background, pool, Matrix34Identity, view, false, 0, true, textureMaterial.get(), 4, 0);
    } else if (bedGrid) {
        gfxSetModelMatrix(view);
        bedGrid->draw(bedMargin, host ? host->printPanelBedClearance() : 0.f, true, showGrid);
    }

    // Kept in a member because it is tested again after the projection changes, to decide whether
    // the manipulator is drawn.
    selectionHighlight = !selectionBox.isEmpty() && toolMode != kToolSculpt && toolMode != kToolStretch;
    if (selectionHighlight) {
        glColor4ub(255, 255, 255, 255);
        drawSelectedHighlights(scene, pool, view);
    }

    pointerOffset = pointerOffsetAt({static_cast<float>(pointerX), static_cast<float>(pointerY)});

    if (toolMode == kToolSculpt && hoverPickId > 0 && sculptBrushMesh) {
        // The brush point in the view's own projection, on the hovered triangle's plane.
        const Vec3 p = screenPointOnPlane(pointerOffset, -800.f, camera.distance, camera.orthographic,
                                          camera.sceneOffset, view, pointerHit.normal, pointerHit.corners[0], false);
        Matrix34 place;
        // The diagonal holds a uniform scale, so the brush mesh is sized by brushSize and moved to
        // p before the view is applied.
        place.m[0] = place.m[4] = place.m[8] = brushSize;
        place.setTranslation(p);
        gfxSetModelMatrix(place.multiply(view));
        gfxLightingOff();
        uint8_t rgba[4];
        // Unpacks the colour from the lowest byte up: 0xFF336699 gives 0x99, 0x66, 0x33, 0xFF.
        for (int i = 0; i < 4; ++i) rgba[i] = static_cast<uint8_t>(sculptBrushMesh->material.diffuse >> (8 * i));
        applyColourAndTexture(rgba, -1);
        drawMesh(*sculptBrushMesh, 4);
    }

    camera.stepAnimation();

    // Units per half pixel of the overlay projection. In perspective it is fixed at 0.5, so a
    // 1000-pixel viewport spans -500 to 500. In orthographic mode it follows the distance: -800
    // gives 0.5, and -1600 gives 1, spanning -1000 to 1000.
    const float s = camera.orthographic ? 0.5f * camera.distance / -800.f : 0.5f;
    const float w = static_cast<float>(camera.viewportWidth), h = static_cast<float>(camera.viewportHeight);
    gfxSetOrtho(-w * s, w * s, -h * s, h * s, 10.f, 2500.f);
    // The model matrix no longer carries the view, which is why the draws below are handed view
    // and the orthographic flag.
    gfxSetModelMatrix(Matrix34Identity);

    if (selectionHighlight) {
        manipulator.fitToSelection(scene, selectionBox);
        manipulator.draw(selectionBox, {camera.elevation, camera.azimuth}, s, scene, view, camera.orthographic, false,
                         shiftHeld);
    }

    if (!bedFilterActive && !shiftHeld)
        drawAndPairSnapPoints(scene, view, s, true, pointerOffset, modelDragActive, dragSnapPoint, targetSnapPoint,
                              plainMaterial.get(), hideSnapPoints, camera.orthographic);

    glColor4ub(255, 255, 255, 255);
    for (const SupportMarker& m : supportMarkers)
        drawProjectedWireBox(m.top - m.halfSize, m.bottom + m.halfSize, view, camera.orthographic);
    if (toolMode == 3 && pointerHit.vertexIndex >= 0 && !camera.orthographic && !modelDragActive &&
        hoverPickId > 0) {
        currentSupport.top = pointerHit.corners[0];
        // The support runs straight along y, keeping the corner's x and z. A corner at (10, 40, 5)
        // with normal.y of 0.7 gets its bottom at (10, 100, 5); with normal.y of 0 or less it ends
        // at y 0.
        currentSupport.bottom = {currentSupport.top.x, pointerHit.normal.y > 0.f ? 100.f : 0.f,
                                 currentSupport.top.z};
        drawProjectedWireBox(currentSupport.top - currentSupport.halfSize,
                             currentSupport.bottom + currentSupport.halfSize, view, camera.orthographic);
    }
}

namespace {

// Captures the draw and read bindings separately, since binding GL_FRAMEBUFFER replaces both.
// There is no destructor, so restore() must be called explicitly.
struct SavedFramebuffer {
    GLint draw = 0, read = 0;
    SavedFramebuffer() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    }
    void restore() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
};

}  // namespace

// Draws the models into a temporary framebuffer, reads the pixels back and writes them to the
// stream as a PNG. Returns true only if the PNG was saved. The projection is perspective even when
// the editor's camera is orthographic.
bool SceneEditor::renderToImage(SDL_RWops* stream, int width, int height, bool selectedOnly, bool fitCamera,
                                int32_t bed, float red, float green, float blue, float alpha) {
    if (!stream || width <= 0 || height <= 0) return false;
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    // Checked before any GL object is created, so this return has nothing to release.
    if (width > limit || height > limit) {
        logError("Thumbnail of %dx%d is beyond the renderbuffer limit", width, height);
        return false;
    }
    const SavedFramebuffer saved;
    GLuint fbo = 0, rb[2] = {0, 0};
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) logError("Thumbnail framebuffer incomplete; no image written");

    if (ok) {
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_MULTISAMPLE);
        glClearColor(red, green, blue, alpha);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        setUpLights();
        gfxLightingOn();
        gfxSetFarNear(2500.f, 10.f);
        gfxSetPerspective(SceneCamera::kFocal);
        // The vertical flip below reverses triangle winding, so culling would drop the wrong
        // faces.
        glDisable(GL_CULL_FACE);

        // A copy, so fitting the view leaves the editor's camera as it was.
        Matrix34 view = camera.viewMatrix;
        if (fitCamera) {
            Box3 box;
            if (selectedOnly) {
                scene.boxOfSelected(box);
            } else {
                for (const SceneModel& m : scene.models) {
                    // With the bed filter on, the bed argument picks the models, not the editor's
                    // bedNumber; otherwise deleted models are left out.
                    if (bedFilterActive ? m.bedIndex != bed : m.deleted != 0) continue;
                    m.accumulateWorldBox(box, Matrix34Identity, true, bedFilterActive);
                }
            }
            const Vec3 centre = box.isEmpty() ? Vec3{} : box.centre();
            const float diagonal = box.isEmpty() ? 0.f : box.size().length();
            // The distance grows with the box diagonal: 200 at a width of 400 gives -400. An empty
            // box gives the origin and a distance of 0.
            view = SceneCamera::buildView(0.8f, 0.4f, -centre, -800.f / static_cast<float>(width) * diagonal);
        }
        // Flip vertically so that rows read from the bottom come out top first.
        GLfloat projection[16];
        glMatrixMode(GL_PROJECTION);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glLoadIdentity();
        glScalef(1.f, -1.f, 1.f);
        // Multiplying onto the scale applies the flip after the projection, so clip-space y of 0.5
        // becomes -0.5.
        glMultMatrixf(projection);

        if (!scene.models.empty()) {
            gfxSetMaterial(thumbnailMaterial.get());
            drawModels(scene, pool, view, true, 4, selectedOnly, bedFilterActive, bed);
        }
        // The cast comes first so that the product is computed in size_t and large images do not
        // overflow int.
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The surface borrows the pixel buffer, so the vector must outlive it, and freeing the
        // surface does not free the pixels.
        SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels.data(), width, height, 32, width * 4, 0xffu,
                                                        0xff00u, 0xff0000u, 0xff000000u);
        // The 0 tells SDL_image not to close the stream; that stays with the caller.
        ok = surface && IMG_SavePNG_RW(surface, stream, 0) == 0;
        if (!ok) logError("Thumbnail PNG not written: %s", SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
    }

    // Reached on failure as well. The earlier bindings come back before the framebuffer is
    // deleted, as deleting a bound one resets its binding to 0.
    saved.restore();
    glDeleteRenderbuffers(2, rb);
    glDeleteFramebuffers(1, &fbo);
    // Puts back the editor's viewport, light and camera matrices, which the thumbnail replaced.
    gfxSetViewport(camera.viewportX, camera.viewportY, camera.viewportWidth, camera.viewportHeight);
    glEnable(GL_DEPTH_TEST);
    setUpLights();
    gfxLightingOn();
    applyProjection();
    applyCamera();
    glCullFace(GL_BACK);
    return ok;
}

/*
 * Renders whole editor frames offscreen and judges them by golden images, pixel counts and single
 * pixels. The fixture joins an editor to a pool with one cube, a bed grid and a square viewport; a
 * test then adds models, changes editor state and calls frame(), which has to run again after each
 * change before pixels are read. The thumbnail tests instead write a PNG, load it back and inspect
 * its pixels. Colours are 32-bit values with red in the lowest byte.
 */
#include "kvq_build_paths.h"
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>

#include "model/primitives.h"
#include "temp_xdg.h"
#include "view/bed_grid.h"
#include "view/scene_editor.h"
#include "view/ui_shapes.h"
#include "view_gl_fixture.h"

namespace {

constexpr uint32_t kGridColour = 0xff808080u, kDivColour = 0xffc0c0c0u, kRimColour = 0xff404040u,
                   kBrimColour = 0xff00ffffu;
// Has to match the bytes frame() clears with: 0x10, 0x20, 0x30 read back as 0xff302010, because
// red is the lowest byte. Counts of drawn pixels depend on it.
constexpr uint32_t kClear = 0xff302010u;

// The editor keeps the addresses of pool and grid. Members are destroyed in reverse order, so
// declaring editor last lets it go first.
struct RenderGl : ViewGl {
    MeshPool pool;
    grid3d grid{0, {}, {65, 65, 130}, {100, 100}, {5, 5}, kGridColour, kDivColour, kRimColour, kBrimColour};
    SceneEditor editor{0, nullptr};

    // Stops early when the base fixture did not become ready. The cube has half size 10 about y =
    // 10, so it spans y 0 to 20 and stands on the bed.
    void SetUp() override {
        ViewGl::SetUp();
        if (!ready_) return;
        pool.addMesh(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xffffffffu, false));
        editor.meshPool = &pool;
        editor.bedGrid = &grid;
        editor.setViewport(0, 0, kSize, kSize);
    }
    // Adds a model using mesh 0 and updates it after the move, so that its derived placement is
    // current. Use the returned reference before the next add, since a growing container may move
    // its elements.
    SceneModel& add(Vec3 at) {
        editor.scene.models.emplace_back(0, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        m.material.diffuse = editor.createColour;
        return m;
    }
    // The pointer position counts y from the bottom, and the default is the viewport's centre.
    void frame(int px = 128, int py = 128) {
        clear(0x10, 0x20, 0x30);
        editor.render(px, py);
        glFinish();
    }
};

TEST_F(RenderGl, EmptySceneDrawsOnlyTheGrid) {
    editor.camera.distance = -700.f;  // the whole bed in view
    frame();
    EXPECT_GT(countNot(kClear), 1000);
    EXPECT_FALSE(editor.selectionHighlight);
    expectGolden("grid_round");
    grid.setUp(1, {}, {120, 80, 100}, {100, 100}, {5, 5}, kGridColour, kDivColour, kRimColour, kBrimColour);
    frame();
    expectGolden("grid_rectangular");
    const std::vector<uint8_t> withLines = fbo_.capture();
    editor.showGrid = false;
    frame();
    const std::vector<uint8_t> withoutLines = fbo_.capture();
    int differing = 0;
    // A capture has four bytes per pixel, so this step of 4 compares the first byte of each pixel
    // and counts a changed pixel once.
    for (size_t i = 0; i < withLines.size(); i += 4) differing += withLines[i] != withoutLines[i];
    EXPECT_GT(differing, 500);
    EXPECT_GT(countNot(kClear), 1000);  // rim and surface stay
}

TEST_F(RenderGl, CubeSceneAtTheSetUpCamera) {
    add({0, 0, 0}).selected = 1;
    frame();
    EXPECT_TRUE(editor.selectionHighlight);
    expectGolden("cube_scene");
    // The model stays selected throughout, so the flag can drop here only because of the tool.
    for (int tool : {kToolSculpt, kToolStretch}) {
        editor.toolMode = tool;
        frame();
        EXPECT_FALSE(editor.selectionHighlight) << tool;
    }
}

// Every face of a cube that the set-up camera sees has a shade of its own, so its shape shows.
TEST_F(RenderGl, CubeFacesTurnedDifferentlyGetDifferentShades) {
    add({0, 0, 0}).material.diffuse = 0xffc0c0c0u;
    for (const float azimuth : {0.f, 0.6f}) {
        editor.camera.azimuth = azimuth;
        frame();
        std::vector<int> shades;
        // Pairs of face centre and outward normal for the 20 mm cube. The bottom face is left out,
        // as it lies on the bed.
        const Vec3 faces[][2] = {{{0, 20, 0}, {0, 1, 0}},  {{0, 10, 10}, {0, 0, 1}},  {{0, 10, -10}, {0, 0, -1}},
                                 {{10, 10, 0}, {1, 0, 0}}, {{-10, 10, 0}, {-1, 0, 0}}};
        // Subtracting the transformed origin cancels the view matrix's translation, which leaves
        // the normal rotated and not moved.
        for (const auto& f : faces) {
            // Faces turned away from the eye are not seen.
            const Vec3 eyeNormal = editor.camera.viewMatrix.transformPoint(f[1]) -
                                   editor.camera.viewMatrix.transformPoint({0, 0, 0});
            const Vec3 eye = editor.camera.viewMatrix.transformPoint(f[0]);
            // In view space the eye is the origin, so a face looks towards it when its normal
            // points against the face position. The factor 0.1 also drops faces within about 6
            // degrees of edge-on. At azimuth 0 the face at x = 10 gives a dot product of +10 and
            // is skipped.
            if (!(dot(eyeNormal, eye) < -0.1f * eye.length())) continue;
            const Vec2 s = projectToScreen(f[0], -800.f, editor.camera.viewMatrix, false);
            // The projection is relative to the centre with y up, while pixel rows count down,
            // hence the minus sign.
            const uint32_t c = at(kSize / 2 + static_cast<int>(std::lround(s.x)), kSize / 2 - static_cast<int>(std::lround(s.y)));
            // The sum of the three channels serves as brightness, so a difference of 45 means 15
            // per channel on average.
            shades.push_back(static_cast<int>(c & 0xff) + static_cast<int>((c >> 8) & 0xff) + static_cast<int>((c >> 16) & 0xff));
        }
        // With fewer than two visible faces the pair loop below would compare nothing and pass.
        ASSERT_GE(shades.size(), 2u) << azimuth;
        for (size_t i = 0; i < shades.size(); ++i)
            for (size_t k = i + 1; k < shades.size(); ++k)
                EXPECT_GT(std::abs(shades[i] - shades[k]), 45) << "azimuth " << azimuth << " faces " << i << ", " << k;
    }
}

TEST_F(RenderGl, WireframeAndSolidToggles) {
    add({0, 0, 0});
    frame();
    // The sampled pixel has to lie inside a face and off the wires, or the last comparison would
    // fail once lines are drawn over the solid.
    const uint32_t centre = at(128, 110);
    editor.toggleWireframe();  // lines only: the face interior shows the background or the grid
    frame();
    const uint32_t wire = at(128, 110);
    EXPECT_NE(wire, centre);
    editor.toggleSolid();  // both
    frame();
    EXPECT_EQ(at(128, 110), centre);
}

TEST_F(RenderGl, SnapOverlayAndSupportPreview) {
    add({0, 0, 0});
    // 77 is a marker: it survives a frame without the snap pass, while a pass that finds no snap
    // point replaces it with -1.
    editor.dragSnapPoint.ownerCode = 77;
    editor.shiftHeld = true;
    frame();
    EXPECT_EQ(editor.dragSnapPoint.ownerCode, 77);  // no snap pass with Shift
    editor.shiftHeld = false;
    frame();
    EXPECT_EQ(editor.dragSnapPoint.ownerCode, -1);

    editor.toolMode = 3;
    // Pick codes are 256 plus the model index, so this hovers over model 0.
    editor.hoverPickId = 256;
    editor.pointerHit.vertexIndex = 0;
    editor.pointerHit.corners[0] = {5, 20, 5};
    // The support starts at the picked corner, y = 20. Under an upward normal its other end lies
    // at y = 100, and for sideways or downward normals it reaches the bed at y = 0.
    const struct {
        Vec3 normal;
        float bottom;
    } cases[] = {{{0, 1, 0}, 100.f}, {{1, 0, 0}, 0.f}, {{0, -1, 0}, 0.f}};
    for (const auto& c : cases) {
        editor.pointerHit.normal = c.normal;
        frame();
        EXPECT_EQ(editor.currentSupport.top, Vec3(5, 20, 5));
        EXPECT_EQ(editor.currentSupport.bottom.y, c.bottom);
    }
}

TEST_F(RenderGl, ThumbnailOfADeletedSceneIsTheClearColour) {
    add({0, 0, 0}).deleted = 1;
    TempDir dir;
    const std::string file = dir.file("thumb.png");
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "wb");
    ASSERT_TRUE(rw);
    ASSERT_TRUE(editor.renderToImage(rw, 64, 48, false, true, 0, 1.f, 1.f, 1.f, 1.f));
    // Closing comes before loading, so that buffered bytes are in the file when IMG_Load opens it.
    // The stream remains the caller's to close after renderToImage.
    SDL_RWclose(rw);
    SDL_Surface* img = IMG_Load(file.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, 64);
    EXPECT_EQ(img->h, 48);
    // Converting to one known format makes the pixel values independent of how the PNG was
    // decoded.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    ASSERT_TRUE(rgba);
    const uint32_t* px = static_cast<const uint32_t*>(rgba->pixels);
    int other = 0;
    for (int i = 0; i < 64 * 48; ++i) other += px[i] != 0xffffffffu;
    EXPECT_EQ(other, 0);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(img);
    // The camera and the caller's framebuffer are back.
    EXPECT_EQ(editor.camera.distance, -200.f);
    // Framebuffer 0 is the default one, so a nonzero binding shows that the thumbnail did not
    // leave it bound.
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_NE(bound, 0);
}

TEST_F(RenderGl, ThumbnailFirstRowIsTheTop) {
    add({0, 0, 0}).material.diffuse = 0xffff0000u;   // blue, on the bed
    add({0, 60, 0}).material.diffuse = 0xff0000ffu;  // red, high above it
    TempDir dir;
    const std::string file = dir.file("thumb.png");
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "wb");
    ASSERT_TRUE(editor.renderToImage(rw, 64, 64, false, true, 0, 0.f, 0.f, 0.f, 0.f));
    SDL_RWclose(rw);
    SDL_Surface* img = IMG_Load(file.c_str());
    ASSERT_TRUE(img);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    const uint32_t* px = static_cast<const uint32_t*>(rgba->pixels);
    double redRows = 0, blueRows = 0;
    int reds = 0, blues = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t c = px[y * 64 + x];
            const int r = c & 0xff, b = (c >> 16) & 0xff;
            // The factor 2 and the offset 20 accept shaded reds and reject greys: r = 100 with b =
            // 30 counts, since 100 > 80, while equal channels cannot pass.
            if (r > 2 * b + 20) redRows += y, ++reds;
            if (b > 2 * r + 20) blueRows += y, ++blues;
        }
    ASSERT_GT(reds, 20);
    ASSERT_GT(blues, 20);
    // Compares mean rows. The red cube stands higher, so its mean must be smaller if row 0 is the
    // top. The two asserts above also rule out dividing by zero.
    EXPECT_LT(redRows / reds, blueRows / blues);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(img);
}

TEST_F(RenderGl, EditHandleIconsAtOrientationZero) {
    UiShapeSet set;
    ASSERT_TRUE(set.load(std::string(KVQ_SOURCE_DIR) + "/resources/uishapes/EditHandles.ashape"));
    Matrix34 view;
    view.setTranslation({0, 0, -100});
    for (const char* name : {"MirrorArrow", "LeftJustify", "CentreJustify", "RightJustify", "LeftJustifyTouch",
                             "CentreJustifyTouch", "RightJustifyTouch", "StretchArrow"}) {
        centredOrtho();
        clear();
        set.drawShapeTransformed(name, {0, 0, 0}, 0, view, Matrix34Identity, 4.f, false, 0, false);
        // A count of lit pixels comes before the golden image, so a blank icon fails by itself.
        EXPECT_GT(countNot(kOpaqueBlack), 200) << name;
        expectGolden(std::string("icon_") + name);
    }
    // A pick colour paints every part in (26, 0, 0, 255).
    centredOrtho();
    clear();
    set.drawShapeTransformed("MirrorArrow", {0, 0, 0}, 0, view, Matrix34Identity, 4.f, false, 26, true);
    EXPECT_EQ(atCentred(0, 40), 0xff00001au);
}

}  // namespace

namespace {

TEST_F(RenderGl, SculptBrushSitsUnderThePointerInBothProjections) {
    PLXRmesh sphere = createSphereMesh({0, 0, 0}, 0.5f, 0xff00ffffu, 0.f, 20, 20, false);
    editor.sculptBrushMesh = &sphere;
    editor.camera.distance = -100.f;
    editor.hoverPickId = 256;
    editor.pointerHit.normal = {0, 1, 0};
    editor.pointerHit.corners[0] = {0, 0, 0};
    for (const bool ortho : {false, true}) {
        editor.camera.orthographic = ortho;
        editor.toolMode = kToolSelect;
        frame(160, 90);  // pointer 32 px right of and 38 px below the centre (y from the bottom)
        // The pointer's y counts from the bottom and at() counts from the top: 256 - 90 = row 166.
        // The first frame, without the brush, gives the colour that must change.
        const uint32_t without = at(160, kSize - 90);
        editor.toolMode = kToolSculpt;
        frame(160, 90);
        EXPECT_NE(at(160, kSize - 90), without) << ortho;
        EXPECT_EQ(at(160, kSize - 90) & 0xffffffu, sphere.material.diffuse & 0xffffffu) << ortho;
    }
}

}  // namespace

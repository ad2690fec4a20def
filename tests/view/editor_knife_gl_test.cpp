/*
 * Draws the knife and stretch overlays with real GL and judges them by the pixels left in the
 * framebuffer. The first three tests draw a SelectionOverlay or the stretch arrow directly and
 * sample pixels at coordinates counted from the centre. StretchPreviewGl renders a whole scene
 * instead: it cuts, captures the preview, applies the stretch, captures again and counts the
 * pixels that differ. glFinish precedes the pixel reads, so that drawing has completed by then.
 */
#include "kvq_build_paths.h"
#include "model/primitives.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"
#include "view/ui_shapes.h"
#include "view_gl_fixture.h"

namespace {

constexpr uint32_t kRed = 0xff0000ffu;

using KnifeGl = ViewGl;

TEST_F(KnifeGl, StippledQuadIsARedCheckerboardWithASolidOutline) {
    centredOrtho();
    clear();
    SelectionOverlay o;
    o.corners[1] = {-80, -60, 0};
    o.corners[0] = {80, -40, 0};
    o.corners[2] = {60, 70, 0};
    o.corners[3] = {-70, 50, 0};
    o.hidden = true;
    o.draw();
    glFinish();
    EXPECT_EQ(countNot(kOpaqueBlack), 0);  // hidden draws nothing
    o.hidden = false;
    o.draw();
    glFinish();
    // Inside: neighbours alternate between red and the background.
    int red = 0, alternating = 0;
    // Forty pixels, each compared with its right neighbour: a strict checkerboard makes 20 of them
    // red and all 40 pairs differ, while a solid fill would give 40 and 0.
    for (int x = -20; x < 20; ++x) {
        const uint32_t a = atCentred(static_cast<float>(x), 0), b = atCentred(static_cast<float>(x + 1), 0);
        red += a == kRed;
        alternating += (a == kRed) != (b == kRed);
    }
    EXPECT_EQ(red, 20);
    EXPECT_EQ(alternating, 40);
    expectGolden("knife_quad");
}

TEST_F(KnifeGl, SectionPolygonIsStippledInsideAndOutlined) {
    centredOrtho();
    clear();
    SelectionOverlay o;
    SceneEditor editor(nullptr);
    // The section is cut from this box grown by 10, so the 120 wide square is drawn from -70 to
    // 70.
    o.box.addPoint({-60, -60, -1});
    o.box.addPoint({60, 60, 1});
    o.setCutPlane(editor, {0, 0, 1}, {0, 0, 0});
    ASSERT_FALSE(o.hidden);
    o.draw();
    glFinish();
    const int drawn = countNot(kOpaqueBlack);
    EXPECT_GT(drawn, 140 * 140 / 2 - 200);  // half the square of side 140, plus the outline
    EXPECT_LT(drawn, 140 * 140 / 2 + 1200);
    int solid = 0;  // the outline at x = 70 has no gaps
    // The edge may be rasterised into column 69 or 70, so a row counts when either is red.
    for (int y = -50; y < 50; ++y)
        solid += atCentred(69, static_cast<float>(y)) == kRed || atCentred(70, static_cast<float>(y)) == kRed;
    EXPECT_EQ(solid, 100);
}

TEST_F(KnifeGl, StretchArrowFollowsThePlaneNormal) {
    UiShapeSet shapes;
    ASSERT_TRUE(shapes.load(std::string(KVQ_SOURCE_DIR) + "/resources/uishapes/EditHandles.ashape"));
    SceneEditor editor(nullptr);
    editor.camera.viewMatrix = Matrix34Identity;
    StretchToolState s(&shapes);
    // Redraws the arrow for normal n and returns how many pixels it lights on the rays right and
    // up from the centre. The count starts at 5 because the two rays meet at the centre.
    auto extent = [&](const Vec3& n) {
        centredOrtho();
        gfxSetOrtho(-128, 128, -128, 128, 1, 200);
        clear();
        s.setPlane(n);
        s.drawArrow(editor, {0, 0});
        glFinish();
        int right = 0, up = 0;
        for (int i = 5; i < 120; ++i) {
            right += atCentred(static_cast<float>(i), 0) != kOpaqueBlack;
            up += atCentred(0, static_cast<float>(i)) != kOpaqueBlack;
        }
        return std::pair<int, int>{right, up};
    };
    const auto [r1, u1] = extent({0, 1, 0});
    const auto [r2, u2] = extent({1, 0, 0});
    EXPECT_GT(u1, 5);
    EXPECT_GT(r2, 5);
    EXPECT_GT(u1, r1);
    EXPECT_GT(r2, u2);
}

// The preview of a stretch draws what applying it makes.
struct StretchPreviewGl : ViewGl {
    MeshPool pool;
    grid3d grid{0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff808080u, 0xffc0c0c0u, 0xff404040u, 0xff00ffffu};
    DemoEditorHost host;
    SceneEditor editor{0, &host};

    void SetUp() override {
        ViewGl::SetUp();
        // Without a ready GL set-up the scene is not built.
        if (!ready_) return;
        editor.meshPool = &pool;
        editor.bedGrid = &grid;
        editor.setViewport(0, 0, kSize, kSize);
        editor.orbitCamera(0.6f, -0.35f);  // a three-quarter view that shows the band's sides
        // Wholly on side A, crossing, wholly on side B.
        add({-14, 2, 0}, 2, 0xff3030e0u);
        add({0, 5, 0}, 5, 0xff30c030u);
        add({14, 2, 0}, 2, 0xffe03030u);
    }
    // The mesh goes into the pool first, since the model's index is the pool's last entry. The
    // model is selected so that the cut takes it.
    void add(Vec3 centre, float half, uint32_t colour) {
        pool.addMesh(createCuboidMesh(centre, {half, half, half}, 1, colour, false));
        editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
        editor.scene.models.back().selected = 1;
        editor.scene.update(false, &pool);
    }
    std::vector<uint8_t> frame() {
        clear(0x10, 0x20, 0x30);
        editor.render(0, 0);
        glFinish();
        return fbo_.capture();
    }
    // The tool mode is set before the cut, which reads it to begin a stretch instead of a knife
    // cut. Wireframe is toggled in pairs, so the solid frames are drawn with it off.
    void checkPreviewMatchesApply(float amount, const std::string& golden) {
        editor.toolMode = kToolStretch;
        editor.cutSelectionWithPlane({1, 0, 0}, {0, 5, 0});
        ASSERT_EQ(editor.toolMode, kToolStretch);
        editor.stretch.addStretch(amount);
        editor.selectionOverlay->hidden = true;  // the section is not part of the result
        const std::vector<uint8_t> preview = frame();
        editor.toggleWireframe();
        const std::vector<uint8_t> previewLines = frame();
        editor.toggleWireframe();
        editor.finishStretch(false);
        ASSERT_EQ(editor.toolMode, kToolSelect);
        // The applied model comes back selected, so it is deselected before its frames are
        // compared with the preview.
        editor.scene.deselectAll();
        editor.toggleWireframe();
        const std::vector<uint8_t> appliedLines = frame();
        editor.toggleWireframe();
        const std::vector<uint8_t> applied = frame();
        EXPECT_LT(differingPixels(preview, applied), 40) << golden;
        EXPECT_LT(differingPixels(previewLines, appliedLines), 40) << golden << " as lines";
        EXPECT_GT(differingPixels(previewLines, preview), 1000);  // the line pass did draw something else
        // The solid applied frame was drawn last, so the framebuffer holds that one here.
        expectGolden(golden);
    }
    // Counts a pixel once if its red, green or blue differs by more than 8; alpha is ignored.
    // Bytes past the end of the shorter buffer are not compared.
    static int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int differing = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(a[i + c] - b[i + c]) > 8) {
                    ++differing;
                    break;
                }
        return differing;
    }
};

TEST_F(StretchPreviewGl, PositiveAmountPreviewMatchesTheResult) { checkPreviewMatchesApply(10.f, "stretch_plus10"); }

TEST_F(StretchPreviewGl, NegativeAmountPreviewMovesSideAAsTheResultDoes) {
    checkPreviewMatchesApply(-10.f, "stretch_minus10");
}

}  // namespace

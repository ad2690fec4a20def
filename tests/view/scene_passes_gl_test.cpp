/*
 * Runs single passes of the scene renderer and the checks built on them: pick colours, drawing per
 * bed, ray tests, footprint masks with stacking, and slice images. A fixed front camera maps scene
 * points to known pixels, so a test adds models, clears, runs one pass and samples points. The
 * derived fixture adds boxes of chosen size. A model's mask has to be rendered before overlap or
 * stacking is asked about it, since both work on the stored masks.
 */
#include <SDL_image.h>

#include "model/primitives.h"
#include "platform/texture.h"
#include "temp_xdg.h"
#include "view/scene_draw.h"
#include "view/snap_overlay.h"
#include "view/scene_editor.h"
#include "view_gl_fixture.h"

namespace {

// Cubes 10 mm wide standing on the bed, looked at from the front at distance -200 in a
// 256 px viewport: 4 px per mm at depth 0.
struct ScenePasses : ViewGl {
    MeshPool pool;
    SceneEditor editor{0, nullptr};

    void SetUp() override {
        ViewGl::SetUp();
        if (!ready_) return;
        pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
        editor.meshPool = &pool;
        // Elevation 0 looks level at the cubes. The angle and the viewport are set before
        // useCamera, which derives projection and view matrix from them.
        editor.camera.elevation = 0.f;
        editor.camera.setViewport(0, 0, kSize, kSize);
        useCamera();
    }
    // Lighting is off so that colours reach the framebuffer unchanged, which exact pick codes
    // need. Depth testing lets the nearest model win whatever the drawing order.
    void useCamera() {
        glViewport(0, 0, kSize, kSize);
        editor.applyProjection();
        editor.applyCamera();
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
    }
    // The cube's origin is in its base, so scaling keeps it on the bed: at scale 2 it spans y 0 to
    // 20.
    SceneModel& add(Vec3 at, float scale = 1.f) {
        editor.scene.models.emplace_back(0, pool);
        SceneModel& m = editor.scene.models.back();
        m.scaleLocal({scale, scale, scale});
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        m.material.diffuse = 0xffffffffu;
        return m;
    }
    // Screen pixel (y down) of a scene point at depth 0.
    uint32_t atScene(float x, float y) { return at(static_cast<int>(128 + 4 * x), static_cast<int>(128 - 4 * y)); }
    // Drops alpha, leaving the 24 bits that carry the pick code.
    static uint32_t code(uint32_t pixel) { return pixel & 0xffffffu; }
};

TEST_F(ScenePasses, PickColoursReadBackExactly) {
    add({-20, 0, 0});
    // Deleted models draw nothing but keep their places in the list. The next cube therefore has
    // index 5 and code 256 + 5 = 261.
    for (int i = 0; i < 4; ++i) add({0, 0, 0}).deleted = 1;
    add({20, 0, 0});
    clear();
    drawPickingColours(editor.scene, pool, editor.camera.viewMatrix, false, 0, false);
    EXPECT_EQ(code(atScene(-20, 5)), 256u);
    EXPECT_EQ(code(atScene(20, 5)), 261u);
    EXPECT_EQ(code(atScene(0, 5)), 0u);

    // A larger model behind the selected one shows through with skipSelected.
    add({20, 0, -40}, 2.f);
    editor.scene.models[5].selected = 1;
    clear();
    drawPickingColours(editor.scene, pool, editor.camera.viewMatrix, false, 0, true);
    // The larger cube is model 6. Its front face is at z = -30, 230 mm from the eye, and still
    // covers the sampled pixel once model 5 is skipped.
    EXPECT_EQ(code(atScene(20, 5)), 262u);
    EXPECT_EQ(code(atScene(-20, 5)), 256u);
}

TEST_F(ScenePasses, BedPassDrawsOneBedAndSupportsOnlyThere) {
    add({-20, 0, 0}).bedIndex = 1;
    SceneModel child(0, pool);
    // The child names bed 1 while its group names bed 2. The group is still drawn for bed 2, so
    // the top-level model's index decides.
    child.bedIndex = 1;
    child.material.diffuse = 0xffffffffu;
    SceneModel group(std::vector<SceneModel>{child});
    group.bedIndex = 2;
    group.translate({20, 0, 0});
    group.update(&pool, Matrix34Identity);
    // With bedTransform equal to localTransform the sampled pixels are right whichever of the two
    // places the model.
    group.bedTransform = group.localTransform;
    editor.scene.models.push_back(group);
    editor.scene.models[0].bedTransform = editor.scene.models[0].localTransform;
    clear();
    glColor4ub(255, 255, 255, 255);
    drawModels(editor.scene, pool, editor.camera.viewMatrix, false, 4, false, true, 2);
    EXPECT_EQ(atScene(-20, 5), kOpaqueBlack);
    EXPECT_EQ(atScene(20, 5), kOpaqueWhite);

    // The flag sits on the shared mesh, so it turns both models into supports. The general pass
    // leaves them out, and the pass for bed 1 draws them.
    pool.meshes[0].support = 1;
    clear();
    drawModels(editor.scene, pool, editor.camera.viewMatrix, false, 4, false, false, 0);
    EXPECT_EQ(atScene(-20, 5), kOpaqueBlack);
    drawModels(editor.scene, pool, editor.camera.viewMatrix, false, 4, false, true, 1);
    EXPECT_EQ(atScene(-20, 5), kOpaqueWhite);
}

TEST_F(ScenePasses, NodeWithAMeshOutsideThePoolDrawsNothing) {
    // The pool has one mesh, so index 7 must be skipped and not looked up.
    add({0, 0, 0}).meshIndex = 7;
    clear();
    glColor4ub(255, 255, 255, 255);
    drawModels(editor.scene, pool, editor.camera.viewMatrix, false, 4, false, false, 0);
    EXPECT_EQ(countNot(kOpaqueBlack), 0);
}

TEST_F(ScenePasses, GroupPickKeepsTheNearestChild) {
    SceneModel far(0, pool), near(0, pool);
    far.translate({0, 0, -30});
    near.translate({0, 0, 30});
    SceneModel group(std::vector<SceneModel>{far, near});
    group.update(&pool, Matrix34Identity);
    editor.scene.models.push_back(group);
    editor.scene.models.emplace_back(0, pool);
    editor.scene.models.back().deleted = 1;
    PickHit hit;
    // The ray, 20 px above the centre, meets both cubes. The near front face is at depth -200 + 35
    // = -165 and the far one at -200 - 25 = -225; the greater depth is the nearer hit and is kept.
    ASSERT_TRUE(rayTestModel(editor.scene, {0, 20}, hit, 0, pool, editor.camera.viewMatrix, -800.f));
    EXPECT_EQ(hit.modelIndex, 0);
    EXPECT_GT(hit.depth, -200.f);  // the near cube's front face at z = 35
    EXPECT_FALSE(rayTestModel(editor.scene, {0, 20}, hit, 1, pool, editor.camera.viewMatrix, -800.f));
}

struct Footprints : ScenePasses {
    // Each box gets a mesh of its own, and the index is taken after the add as the pool's last
    // entry.
    SceneModel& box(Vec3 centre, Vec3 half) {
        pool.addMesh(createCuboidMesh(centre, half, 1, 0xffffffffu, false));
        editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
        SceneModel& m = editor.scene.models.back();
        m.update(&pool, Matrix34Identity);
        return m;
    }
};

TEST_F(Footprints, MaskSizesAndCoverage) {
    SceneModel& m = box({0, 5, 0}, {10, 5, 5});
    ASSERT_TRUE(renderFootprint(m, pool));
    // Masks have 10 pixels per mm plus 10 extra each way: 20 mm by 10 mm gives 200 + 10 by 100 +
    // 10.
    ASSERT_EQ(m.footprintWidth, 210u);
    ASSERT_EQ(m.footprintHeight, 110u);
    ASSERT_EQ(m.footprint.size(), 210u * 110u);
    EXPECT_EQ(m.footprint[50 * 210 + 100], 255);
    // Column 205 and, in the next check, row 105 lie in the extra strip beyond the box, so they
    // stay empty.
    EXPECT_EQ(m.footprint[50 * 210 + 205], 0);
    EXPECT_EQ(m.footprint[105 * 210 + 100], 0);

    SceneModel& thin = box({0, 5, 0}, {0.025f, 5, 5});
    ASSERT_TRUE(renderFootprint(thin, pool));
    EXPECT_EQ(thin.footprintWidth, 10u);

    // A half width of 499.55 would need 9991 + 10 = 10001 pixels and is refused. The small mask
    // planted first shows that a refusal also clears old data.
    const struct {
        Vec3 half;
        bool emptyBox;
    } refused[] = {{{499.55f, 5, 5}, false}, {{1, 1, 1}, true}};
    for (const auto& c : refused) {
        SceneModel& r = box({0, 5, 0}, c.half);
        r.footprint.assign(4, 255);
        r.footprintWidth = r.footprintHeight = 2;
        if (c.emptyBox) r.worldBox.reset();
        EXPECT_FALSE(renderFootprint(r, pool));
        EXPECT_TRUE(r.footprint.empty());
        EXPECT_EQ(r.footprintWidth, 0u);
        EXPECT_EQ(r.footprintHeight, 0u);
    }
}

TEST_F(Footprints, StackingFollowsPairOrder) {
    // Children in a group: two touching cubes, then a third overlapping both.
    SceneModel a = box({0, 5, 0}, {5, 5, 5});
    SceneModel b = box({10, 5, 0}, {5, 5, 5});
    SceneModel c = box({5, 5, 0}, {5, 5, 5});
    SceneModel group(std::vector<SceneModel>{a, b, c});
    group.update(&pool, Matrix34Identity);
    for (SceneModel& ch : group.children) ASSERT_TRUE(renderFootprint(ch, pool));
    // The first two cubes share the plane x = 5, and touching does not count as overlap. The third
    // spans x 0 to 10 and so covers half of each.
    EXPECT_FALSE(footprintsOverlap(group, 0, 1));
    EXPECT_TRUE(footprintsOverlap(group, 0, 2));
    EXPECT_TRUE(footprintsOverlap(group, 1, 2));

    // The welded case runs on a copy, so the group itself is still unstacked for the second half.
    SceneModel welded = group;
    welded.weldedGroup = 1;
    stackOverlappingChildren(welded);
    EXPECT_FLOAT_EQ(welded.children[2].worldBox.min.y, 0.f);

    stackOverlappingChildren(group);
    EXPECT_FLOAT_EQ(group.children[0].worldBox.min.y, 0.f);
    EXPECT_FLOAT_EQ(group.children[1].worldBox.min.y, 0.f);
    // The third cube overlaps two others, yet it is lifted once, onto their common top at 10, and
    // not to 20.
    EXPECT_NEAR(group.children[2].worldBox.min.y, 10.f, 1e-4);
}

// The masks are filled by hand, so no GL context is needed. Each is 10 by 10, which matches its
// 100 bytes.
TEST(FootprintMasks, OverlapOnGivenMasksStaysInRange) {
    SceneModel group;
    group.modelType = kGroupModel;
    group.children.resize(2);
    for (SceneModel& c : group.children) {
        c.footprint.assign(100, 255);
        c.footprintWidth = c.footprintHeight = 10;
        c.worldBox.addPoint({0, 0, 0});
        c.worldBox.addPoint({1, 1, 1});
    }
    EXPECT_TRUE(footprintsOverlap(group, 0, 1));
    group.children[0].worldBox.max.x = 0.f;  // zero width: no division by zero, no overlap
    EXPECT_FALSE(footprintsOverlap(group, 0, 1));
    group.children[0].worldBox.max.x = 1.f;
    group.children[1].worldBox.max.x = 0.f;
    // A width of 1000 with height 10 claims 10000 cells where 100 exist, so trusting it would read
    // past the mask.
    group.children[1].footprintWidth = 1000;  // sizes beyond the mask are refused
    EXPECT_FALSE(footprintsOverlap(group, 0, 1));
    group.children[1].footprint.clear();
    EXPECT_FALSE(footprintsOverlap(group, 0, 1));
}

}  // namespace

namespace {

TEST_F(ScenePasses, SliceImageGoesToTheCallersPath) {
    // The last two arguments of the slice call are tenths of a millimetre: 90 starts the band at 9
    // mm and 20 makes it 2 mm thick.
    add({0, 0, 0});
    TempDir dir;
    const std::string file = dir.file("band.png");
    // The band 9 to 11 mm holds the cube's top face; the walls are seen edge-on.
    ASSERT_TRUE(renderSliceImage(file, editor.scene, pool, 20, 20, 90.f, 20.f));
    SDL_Surface* img = IMG_Load(file.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, 200);
    EXPECT_EQ(img->h, 200);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ABGR8888, 0);
    const auto* px = static_cast<const uint32_t*>(rgba->pixels);
    int white = 0;
    for (int i = 0; i < 200 * 200; ++i) white += px[i] == 0xffffffffu;
    // A rim one pixel wide round the square is about 400 pixels, so the tolerance of 500 allows
    // for edges that fall either way.
    EXPECT_NEAR(white, 100 * 100, 500);  // the cube's 10 mm square at 10 px/mm
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(img);
    // The folder does not exist, so the image cannot be written and the call has to report it.
    EXPECT_FALSE(renderSliceImage(dir.file("no/such/folder/band.png"), editor.scene, pool, 20, 20, 10.f, 20.f));
}

}  // namespace

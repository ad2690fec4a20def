/*
 * Checks the geometry, selection and undo history that knife cuts and stretches leave behind,
 * without comparing pixels. KnifeFixture gives an editor its own mesh pool and calls the cut with
 * a plane or a screen line; StretchFixture puts the same editor in stretch mode first. A stretch
 * runs as cut, addStretch, then finishStretch, and history gains its step only at the end.
 * CanvasKnife sends pointer and key events through the canvas instead and uses the shared mesh
 * pool, which it resets around each test. Side A is the side the plane normal points away from,
 * and live() lists it first after a knife cut.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "formats/document/kvq_document.h"
#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"
#include "temp_xdg.h"

namespace {

constexpr float kPi = 3.14159265f;

// Signed volume and closedness (every directed edge met by its reverse) of a model's world triangles.
struct Solid {
    double volume = 0;
    bool closed = true;
    size_t triangles = 0;
};

// Sums the signed tetrahedra that the triangles form with the origin, a . (b x c) / 6, so a closed
// mesh wound outwards gives its true volume: 1000 for a cube of side 10. The triangles come out z
// up, which is only a rotation and changes neither volume nor winding.
Solid solidOf(const Scene& scene, const SceneModel& m, const MeshPool& pool) {
    std::vector<float> t;
    scene.appendWorldTriangles(m, pool, t);
    Solid s;
    using Key = std::tuple<long, long, long>;
    // Rounds to thousandths so that corners of neighbouring triangles match despite float noise:
    // 4.9996 and 5 both become 5000.
    auto key = [](const float* p) {
        return Key{std::lround(p[0] * 1000), std::lround(p[1] * 1000), std::lround(p[2] * 1000)};
    };
    // An edge adds 1 in its own direction and takes 1 from the reverse, so a pair of triangles
    // that share it with opposite directions nets zero.
    std::map<std::pair<Key, Key>, int> edges;
    for (size_t i = 0; i + 8 < t.size(); i += 9) {
        const float* a = &t[i];
        const float* b = &t[i + 3];
        const float* c = &t[i + 6];
        s.volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) /
                    6.0;
        const Key k[3] = {key(a), key(b), key(c)};
        for (int e = 0; e < 3; ++e) {
            if (k[e] == k[(e + 1) % 3]) continue;
            ++edges[{k[e], k[(e + 1) % 3]}];
            --edges[{k[(e + 1) % 3], k[e]}];
        }
        ++s.triangles;
    }
    // A model with no triangles has no edges and stays closed, so callers should check the volume
    // too.
    for (const auto& [edge, count] : edges) s.closed = s.closed && count == 0;
    return s;
}

struct KnifeFixture : ::testing::Test {
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{0, &host};

    // The 256 x 256 viewport puts the view centre at pixel 128, 128, which the screen line tests
    // count on.
    KnifeFixture() {
        editor.meshPool = &pool;
        editor.setViewport(0, 0, 256, 256);
        editor.applyCamera();
    }
    int addMesh(Vec3 centre, Vec3 half) {
        pool.addMesh(createCuboidMesh(centre, half, 1, 0xff2040ffu, false));
        return static_cast<int>(pool.meshes.size()) - 1;
    }
    // Updated here with an identity parent, so the model has its boxes before a test copies it
    // into a group or the scene.
    SceneModel cube(Vec3 centre, float half = 5.f) {
        SceneModel m(addMesh(centre, {half, half, half}), pool);
        m.update(&pool, Matrix34Identity);
        return m;
    }
    // The default cube spans x -5 to 5 and y 0 to 10. The returned reference points into the
    // models vector, so it must not be used once a cut has appended to that vector.
    SceneModel& addCube(Vec3 centre = {0, 5, 0}, float half = 5.f) {
        editor.scene.models.push_back(cube(centre, half));
        SceneModel& m = editor.scene.models.back();
        m.selected = 1;
        editor.scene.update(false, &pool);
        return m;
    }
    // Indices in ascending order. Cut models stay in the vector marked deleted, so an index keeps
    // its meaning across undo and redo and two lists can be compared.
    std::vector<size_t> live() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < editor.scene.models.size(); ++i)
            if (editor.scene.models[i].isLive()) out.push_back(i);
        return out;
    }
    const SceneModel& model(size_t i) const { return editor.scene.models[i]; }
    double volume(size_t i) { return solidOf(editor.scene, model(i), pool).volume; }
};

// ---- knife ----

TEST_F(KnifeFixture, CubeCutInTheMiddleKeepsSideASelectedAndUndoesInOneStep) {
    addCube();
    const double whole = volume(0);
    editor.cutSelectionWithPlane({1, 0, 0}, {0, 5, 0});
    const std::vector<size_t> halves = live();
    ASSERT_EQ(halves.size(), 2u);
    const SceneModel& a = model(halves[0]);
    const SceneModel& b = model(halves[1]);
    // Side A is x <= 0 here, as the normal points along +x. Only that half stays selected.
    EXPECT_TRUE(a.selected);
    EXPECT_FALSE(b.selected);
    EXPECT_NEAR(a.worldBox.max.x, 0.f, 1e-4);
    EXPECT_NEAR(b.worldBox.min.x, 0.f, 1e-4);
    EXPECT_EQ(pool.meshes[static_cast<size_t>(a.meshIndex)].name, "SPLIT");
    EXPECT_EQ(pool.meshes[static_cast<size_t>(a.meshIndex)].modelId, 11);
    for (size_t i : halves) {
        const Solid s = solidOf(editor.scene, model(i), pool);
        EXPECT_TRUE(s.closed) << i;
        EXPECT_NEAR(s.volume, whole / 2, 1e-3) << i;
    }
    // The source cube is marked deleted, not erased, so undo can bring it back at index 0. A
    // history index of 1 shows that the deletion and both halves form a single step.
    EXPECT_TRUE(model(0).deleted);
    EXPECT_EQ(editor.history.index, 1);

    editor.undo();
    EXPECT_EQ(live(), std::vector<size_t>{0});
    EXPECT_TRUE(model(0).selected);
    editor.redo();
    EXPECT_EQ(live(), halves);
}

TEST_F(KnifeFixture, AScreenLineThroughTheMiddleCutsAlongThePlaneThroughTheEye) {
    addCube();
    const double whole = volume(0);
    // A vertical line at x = 128, the middle of the viewport, so the plane it spans with the eye
    // halves the cube.
    editor.finishKnifeLine({128, 20}, {128, 236});
    const std::vector<size_t> halves = live();
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_NEAR(volume(halves[0]) + volume(halves[1]), whole, 1e-2);
    EXPECT_NEAR(volume(halves[0]), volume(halves[1]), 1e-2);  // the vertical line runs through the centre
}

TEST_F(KnifeFixture, ShiftLineSnapsToFifteenDegreeSteps) {
    addCube({0, -5, 0});  // the top face centred where the view axis meets y = 0
    SelectionOverlay& o = *editor.selectionOverlay;
    o.box = model(0).worldBox;
    // Three lines of unlike slope, so that snapping is tried on falling, rising and level ones.
    for (const auto& [a, b] : {std::pair<Vec2, Vec2>{{100, 110}, {156, 146}}, {{110, 180}, {146, 76}},
                               {{60, 128}, {196, 128}}}) {
        o.fromScreenLine(editor, a, b, true, true);
        EXPECT_FALSE(o.hidden);
        EXPECT_FALSE(o.planeMode);
        // The plane holds the axis the camera looks along most (y from the set-up camera).
        EXPECT_EQ(o.planeNormal.y, 0.f);
        // The normal's angle about y in units of 15 degrees; a snapped plane gives a whole number,
        // such as 3 for 45 degrees.
        const float angle = std::atan2(o.planeNormal.x, o.planeNormal.z) / (kPi / 12);
        EXPECT_NEAR(angle, std::round(angle), 1e-4) << a.x << "," << a.y;
        EXPECT_NEAR(o.planeNormal.length(), 1.f, 1e-5);
        // Clipped: the quad's near edge runs at least across the box's top face, 10 mm above it.
        EXPECT_NEAR(o.corners[0].y, 10.f, 1e-4);
        // The cube spans y -10 to 0, so 10 mm of growth puts the far edge at -20.
        EXPECT_NEAR(o.corners[2].y, -20.f, 1e-4);
        for (int k : {0, 1}) EXPECT_GE(std::max(std::fabs(o.corners[k].x), std::fabs(o.corners[k].z)), 5.f - 1e-3f);
    }
    o.fromScreenLine(editor, {100, 110}, {156, 146}, true, true);
    // Copied before the cut, so the check below uses this plane whatever the cut does to the
    // overlay.
    const Vec3 n = o.planeNormal, p = o.corners[1];
    editor.cutSelectionWithPlane(n, p);
    const std::vector<size_t> halves = live();
    ASSERT_EQ(halves.size(), 2u);
    std::vector<float> t;
    editor.scene.appendWorldTriangles(model(halves[0]), pool, t);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const Vec3 v{t[i], t[i + 2], -t[i + 1]};  // back from z up
        // Signed distance from the plane: side A must not reach past it, save for rounding.
        EXPECT_LE(dot(n, v - p), 1e-3f);
    }
}

TEST_F(KnifeFixture, PlanesThatMissRecordNoStep) {
    addCube();
    // The first plane lies at x = 20, beyond the cube's 5. The second has a zero normal and so
    // describes no plane. Both must leave the model, its selection and the history untouched.
    for (const Vec3& n : {Vec3{1, 0, 0}, Vec3{0, 0, 0}}) {
        editor.cutSelectionWithPlane(n, {20, 0, 0});
        EXPECT_EQ(editor.scene.models.size(), 1u);
        EXPECT_TRUE(model(0).isLive());
        EXPECT_TRUE(model(0).selected);
        EXPECT_FALSE(editor.history.canUndo());
    }
}

TEST_F(KnifeFixture, GroupWhollyOnOneSideIsUnchanged) {
    // The children span x -13 to -7 and -23 to -17, so the plane x = 0 splits neither the meshes
    // nor the set. The group must stay the same entry and not be replaced by a copy.
    SceneModel g({cube({-10, 5, 0}, 3), cube({-20, 5, 0}, 3)});
    g.selected = 1;
    editor.scene.models.push_back(g);
    editor.scene.update(false, &pool);
    editor.cutSelectionWithPlane({1, 0, 0}, {0, 0, 0});
    EXPECT_EQ(editor.scene.models.size(), 1u);
    EXPECT_TRUE(model(0).isLive());
    EXPECT_EQ(model(0).children.size(), 2u);
    EXPECT_FALSE(editor.history.canUndo());
}

TEST_F(KnifeFixture, GroupWithChildrenOnBothSidesBecomesTwoGroupsWithItsTransform) {
    SceneModel g({cube({-10, 5, 0}, 3), cube({-20, 5, 0}, 3), cube({10, 5, 0}, 3), cube({20, 5, 0}, 3)});
    // The two new groups take over this translation while the children keep their local places.
    // Children span z -3 to 3, so the world minimum is 4; a translation applied twice would give
    // 11.
    g.localTransform.setTranslation({0, 0, 7});
    g.selected = 1;
    editor.scene.models.push_back(g);
    editor.scene.update(false, &pool);
    editor.cutSelectionWithPlane({1, 0, 0}, {0, 0, 0});
    const std::vector<size_t> parts = live();
    ASSERT_EQ(parts.size(), 2u);
    for (size_t i : parts) {
        EXPECT_TRUE(model(i).isGroup());
        EXPECT_EQ(model(i).children.size(), 2u);
        EXPECT_EQ(model(i).localTransform, g.localTransform);
    }
    EXPECT_LT(model(parts[0]).worldBox.max.x, 0.f);
    EXPECT_GT(model(parts[1]).worldBox.min.x, 0.f);
    EXPECT_NEAR(model(parts[0]).worldBox.min.z, 4.f, 1e-4);
}

TEST_F(KnifeFixture, TextCutBetweenLettersGivesTwoLetterGroups) {
    SceneModel text;
    text.modelType = kTextModel;
    text.text.text = "iij";
    // The letters span x 0 to 4, 6 to 10 and 20 to 24. They are pushed in directly, so the text's
    // box is filled by hand below to match.
    for (float x : {2.f, 8.f, 22.f})
        text.text.letters.push_back(createCuboidMesh({x, 5, 0}, {2, 5, 2}, 1, 0xff00ff00u, false));
    text.modelBox.addPoint({0, 0, -2});
    text.modelBox.addPoint({24, 10, 2});
    text.localTransform.setTranslation({0, 0, 3});
    text.selected = 1;
    editor.scene.models.push_back(text);
    editor.scene.update(false, &pool);

    editor.cutSelectionWithPlane({1, 0, 0}, {30, 0, 0});  // every letter on one side
    EXPECT_EQ(editor.scene.models.size(), 1u);
    EXPECT_FALSE(editor.history.canUndo());

    // x = 15 falls in the gap between 10 and 20, so no letter is cut: two go to side A and one to
    // side B.
    editor.cutSelectionWithPlane({1, 0, 0}, {15, 0, 0});
    const std::vector<size_t> parts = live();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(model(parts[0]).children.size(), 2u);
    EXPECT_EQ(model(parts[1]).children.size(), 1u);
    for (size_t i : parts) {
        ASSERT_TRUE(model(i).isGroup());
        const SceneModel& letter = model(i).children.front();
        EXPECT_EQ(letter.modelType, kMeshModel);
        // The text's transform ends up on the letter, which is now a plain mesh model; a cut group
        // keeps its transform on the group instead.
        EXPECT_EQ(letter.localTransform.translation(), Vec3(0, 0, 3));
        EXPECT_EQ(pool.meshes[static_cast<size_t>(letter.meshIndex)].material.diffuse, 0xff00ff00u);
    }
    editor.undo();
    EXPECT_EQ(live(), std::vector<size_t>{0});
}

TEST_F(KnifeFixture, SectionFansOfFourAndSixPoints) {
    SelectionOverlay& o = *editor.selectionOverlay;
    o.box.addPoint({-5, 0, -5});
    o.box.addPoint({5, 10, 5});
    // The box grows to x and z -15 to 15 and y -10 to 20, and this plane cuts it in a rectangle.
    // Section repeats its first point to close the outline, hence 5 points, while the fan needs
    // only the 4 corners.
    o.setCutPlane(editor, {1, 0, 0}, {0, 5, 0});
    EXPECT_TRUE(o.planeMode);
    EXPECT_FALSE(o.hidden);
    ASSERT_EQ(o.fan.size(), 4u);
    ASSERT_EQ(o.section.size(), 5u);
    EXPECT_EQ(o.section.front(), o.section.back());
    for (const Vec3& p : o.fan) {
        EXPECT_EQ(p.x, 0.f);
        EXPECT_NEAR(std::fabs(p.z), 15.f, 1e-4);  // the box grown by 10 mm
    }
    // This plane passes through the box centre at equal angles to the axes and cuts a hexagon: 6
    // corners and the repeated first one make 7.
    const Vec3 n = normalised(Vec3{1, 1, 1});
    o.setCutPlane(editor, n, {0, 5, 0});
    ASSERT_EQ(o.section.size(), 7u);
    ASSERT_EQ(o.fan.size(), 8u);
    // Six corners are fanned around a middle point, taken halfway between opposite corners 0 and
    // 3. With the 7 outline points after it the fan has 8, and its last point equals its second to
    // close it.
    EXPECT_EQ(o.fan[0], (o.section[0] + o.section[3]) * 0.5f);
    EXPECT_EQ(o.fan[1], o.section[0]);
    EXPECT_EQ(o.fan[7], o.section[0]);
    for (const Vec3& p : o.section) EXPECT_NEAR(dot(n, p - Vec3{0, 5, 0}), 0.f, 1e-4);
    // x = 40 lies outside even the grown box, which ends at 15, so there is no section to show.
    o.setCutPlane(editor, {1, 0, 0}, {40, 0, 0});
    EXPECT_TRUE(o.hidden);
    o.destroy();
    EXPECT_TRUE(o.fan.empty() && o.section.empty() && o.hidden);
}

// ---- stretch ----

struct StretchFixture : KnifeFixture {
    // The mode must be set before the cut, which reads it to start a stretch. Unlike a knife cut,
    // this leaves the history alone until finishStretch applies the result.
    void cut(const Vec3& n = {1, 0, 0}, const Vec3& p = {0, 5, 0}) {
        editor.toolMode = kToolStretch;
        editor.cutSelectionWithPlane(n, p);
    }
};

TEST_F(StretchFixture, PositiveAmountLengthensTheCubeMovingSideB) {
    addCube();
    const double whole = volume(0);
    cut();
    ASSERT_EQ(editor.toolMode, kToolStretch);
    // While the tool runs, the source is already marked deleted but no step exists, so nothing can
    // be undone yet.
    EXPECT_TRUE(model(0).deleted);
    EXPECT_FALSE(editor.history.canUndo());
    editor.stretch.addStretch(10.f);
    // The offset is the plane normal times the amount. A positive one moves side B and fills the
    // gap, so x -5 to 5 becomes -5 to 15.
    EXPECT_EQ(editor.stretch.offset, Vec3(10, 0, 0));
    editor.finishStretch(false);
    EXPECT_EQ(editor.toolMode, kToolSelect);
    const std::vector<size_t> result = live();
    ASSERT_EQ(result.size(), 1u);
    const SceneModel& m = model(result[0]);
    EXPECT_EQ(m.modelType, kMeshModel);
    EXPECT_TRUE(m.selected);
    EXPECT_FALSE(m.displayObject);
    EXPECT_NEAR(m.worldBox.min.x, -5.f, 1e-4);
    EXPECT_NEAR(m.worldBox.max.x, 15.f, 1e-4);
    const Solid s = solidOf(editor.scene, m, pool);
    EXPECT_TRUE(s.closed);
    // 1000 + 10 x 100 = 2000. Together with closed, this shows the band between the halves is
    // joined to them with no gap or inner wall.
    EXPECT_NEAR(s.volume, whole * 2, 1e-2);  // plus 10 mm times the 10 x 10 section
    EXPECT_EQ(editor.history.index, 1);
    editor.undo();
    EXPECT_EQ(live(), std::vector<size_t>{0});
    EXPECT_TRUE(model(0).selected);
}

TEST_F(StretchFixture, NegativeAmountMovesSideA) {
    addCube();
    cut();
    // A negative amount leaves side B at 5 and carries side A from -5 to -15, so the model still
    // grows instead of shrinking.
    editor.stretch.addStretch(-10.f);
    editor.finishStretch(false);
    const std::vector<size_t> result = live();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NEAR(model(result[0]).worldBox.min.x, -15.f, 1e-4);
    EXPECT_NEAR(model(result[0]).worldBox.max.x, 5.f, 1e-4);
    EXPECT_TRUE(solidOf(editor.scene, model(result[0]), pool).closed);
}

TEST_F(StretchFixture, ATurnedAndScaledModelStretchesByWorldMillimetres) {
    SceneModel& m = addCube();
    Matrix34 t;  // a quarter turn about y, then twice as long along the world z
    // The matrix is stored by columns: world z is -2 times local x and world x is local z. Local x
    // of 5 therefore lands at z = -10.
    t.m[0] = 0, t.m[2] = -2, t.m[6] = 1, t.m[8] = 0;
    m.localTransform = t;
    editor.scene.update(false, &pool);
    ASSERT_NEAR(model(0).worldBox.min.z, -10.f, 1e-4);
    cut({0, 0, 1}, {0, 5, 0});
    // The amount is in world units, so the far side goes from 10 to 16. Added in the model's
    // doubled local units it would end at 22.
    editor.stretch.addStretch(6.f);
    editor.finishStretch(false);
    const std::vector<size_t> result = live();
    ASSERT_EQ(result.size(), 1u);
    const Box3& b = model(result[0]).worldBox;
    EXPECT_NEAR(b.min.z, -10.f, 1e-4);
    EXPECT_NEAR(b.max.z, 16.f, 1e-4);
    EXPECT_NEAR(b.max.x - b.min.x, 10.f, 1e-4);
    EXPECT_TRUE(solidOf(editor.scene, model(result[0]), pool).closed);
}

TEST_F(StretchFixture, CancelAndZeroAmountRestoreTheSameModelWithNoStep) {
    const struct {
        float amount;
        bool cancel;
    } cases[] = {{10.f, true}, {0.f, false}, {-3.f, true}};
    for (const auto& c : cases) {
        // Each case starts from an empty scene, so the cube is again at index 0. A cancelled or
        // zero stretch records no step, so the history stays empty between cases.
        editor.scene.models.clear();
        addCube();
        cut();
        // The deleted source and the temporary stretch model. Ending without a result must erase
        // the temporary one and revive the source.
        ASSERT_EQ(editor.scene.models.size(), 2u);
        editor.stretch.addStretch(c.amount);
        editor.finishStretch(c.cancel);
        EXPECT_EQ(editor.toolMode, kToolSelect);
        ASSERT_EQ(editor.scene.models.size(), 1u) << c.amount;
        EXPECT_TRUE(model(0).isLive());
        EXPECT_TRUE(model(0).selected);
        EXPECT_TRUE(editor.selectionOverlay->hidden);
        EXPECT_FALSE(editor.history.canUndo());
    }
}

TEST_F(StretchFixture, ALineCrossingNothingLeavesToolSevenAtOnce) {
    addCube();
    host.calls.clear();
    // Shown on purpose, so that finding it hidden afterwards proves the failed cut hid it. The
    // host calls are cleared for the same reason.
    editor.selectionOverlay->hidden = false;
    cut({1, 0, 0}, {40, 0, 0});
    EXPECT_EQ(editor.toolMode, kToolSelect);
    EXPECT_TRUE(editor.selectionOverlay->hidden);
    EXPECT_EQ(editor.scene.models.size(), 1u);
    EXPECT_TRUE(model(0).isLive());
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "resetToSelectTool"), host.calls.end());
}

TEST_F(StretchFixture, GroupMembersBeyondThePlaneMoveWithAPositiveAmount) {
    SceneModel g({cube({-10, 5, 0}, 3), cube({10, 5, 0}, 3)});
    g.selected = 1;
    editor.scene.models.push_back(g);
    editor.scene.update(false, &pool);
    cut({1, 0, 0}, {0, 0, 0});
    ASSERT_EQ(editor.toolMode, kToolStretch);
    // The first child, x -13 to -7, stays on side A. The second goes from 7..13 to 11..17, though
    // the plane touches neither mesh.
    editor.stretch.addStretch(4.f);
    editor.finishStretch(false);
    const std::vector<size_t> result = live();
    ASSERT_EQ(result.size(), 1u);
    const SceneModel& m = model(result[0]);
    // The stretch group is never dissolved into its one child group.
    EXPECT_TRUE(m.isGroup());
    EXPECT_NEAR(m.worldBox.min.x, -13.f, 1e-4);
    EXPECT_NEAR(m.worldBox.max.x, 17.f, 1e-4);
}

TEST_F(StretchFixture, TextLettersOnEachSideMoveApart) {
    // Letters reach from 0 to 10 on side A and 20 to 24 on side B. With 10 the right one ends at
    // 34; with -10 the left two start at -10 and the right one stays at 24.
    for (const auto& [amount, minX, maxX] : {std::tuple{10.f, 0.f, 34.f}, std::tuple{-10.f, -10.f, 24.f}}) {
        editor.scene.models.clear();
        SceneModel text;
        text.modelType = kTextModel;
        for (float x : {2.f, 8.f, 22.f})
            text.text.letters.push_back(createCuboidMesh({x, 5, 0}, {2, 5, 2}, 1, 0xff00ff00u, false));
        text.modelBox.addPoint({0, 0, -2});
        text.modelBox.addPoint({24, 10, 2});
        text.selected = 1;
        editor.scene.models.push_back(text);
        editor.scene.update(false, &pool);
        cut({1, 0, 0}, {15, 0, 0});
        ASSERT_EQ(editor.toolMode, kToolStretch);
        editor.stretch.addStretch(amount);
        editor.finishStretch(false);
        const std::vector<size_t> result = live();
        ASSERT_EQ(result.size(), 1u);
        const SceneModel& m = model(result[0]);
        ASSERT_TRUE(m.isGroup());
        EXPECT_EQ(m.children.size(), 3u);
        EXPECT_NEAR(m.worldBox.min.x, minX, 1e-4) << amount;
        EXPECT_NEAR(m.worldBox.max.x, maxX, 1e-4) << amount;
    }
}

TEST_F(StretchFixture, LeavingTheToolAppliesOnlyThroughSetTool) {
    addCube();
    cut();
    editor.stretch.addStretch(10.f);
    // exitTool discards the pending stretch, whereas setTool below applies it before it switches
    // to tool 5.
    editor.exitTool();  // not applied: the cube comes back
    EXPECT_EQ(live(), std::vector<size_t>{0});
    EXPECT_FALSE(editor.history.canUndo());

    cut();
    editor.stretch.addStretch(10.f);
    // Applied on the way out, so the cube now ends at 5 + 10 = 15 and the step can be undone.
    editor.setTool(5, true);
    EXPECT_EQ(editor.toolMode, 5);
    ASSERT_EQ(live().size(), 1u);
    EXPECT_NEAR(model(live()[0]).worldBox.max.x, 15.f, 1e-4);
    EXPECT_TRUE(editor.history.canUndo());
}

TEST_F(StretchFixture, ApplyAfterARedoTailKeepsTheCutModelForUndo) {
    // A translate step that is undone leaves a redo tail; recording the stretch drops it.
    addCube();
    editor.nudgeSelection({1, 0, 0}, {}, 500.f);
    editor.undo();
    ASSERT_TRUE(editor.history.canRedo());
    cut();
    editor.stretch.addStretch(10.f);
    editor.finishStretch(false);
    EXPECT_FALSE(editor.history.canRedo());
    editor.undo();
    // Dropping the redo tail must not take the cut source with it, or undo would have no cube of x
    // -5 to 5 to restore.
    ASSERT_EQ(live().size(), 1u);
    EXPECT_NEAR(model(live()[0]).worldBox.max.x, 5.f, 1e-4);
    EXPECT_NEAR(model(live()[0]).worldBox.min.x, -5.f, 1e-4);
}

// ---- through the canvas ----

struct CanvasKnife : ::testing::Test {
    // Declared before the canvas, so it is built first and destroyed last.
    ovu::UIManager ui;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas = std::make_shared<PLXRcanvas>();

    // The shared pool is emptied first, so the cube's mesh gets index 0, which the model is then
    // built with. The destructor empties it again so that no mesh leaks into another test.
    CanvasKnife() {
        MeshPool::resetForTests();
        canvas->width = 800;
        canvas->height = 600;
        canvas->windowHeight = 600;
        canvas->attach(&host);
        MeshPool::instance().addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
        SceneEditor& e = *canvas->current;
        e.scene.models.emplace_back(0, MeshPool::instance());
        e.scene.models.back().selected = 1;
        e.scene.update(false, &MeshPool::instance());
        e.applyCamera();
    }
    ~CanvasKnife() override { MeshPool::resetForTests(); }

    // Only a release goes to onPointerUp; a press is delivered through onPointerMove like a move.
    // The viewport is 800 x 600, so pixel 100, 100 becomes the offset -300, 200.
    void pointer(int32_t code, int x, int y) {
        ovu::TouchEvent t(code);
        t.buttons = 1;
        t.x = x;
        t.y = y;
        // What the frame's picking pass would leave: the pointer from the viewport centre, y up.
        canvas->current->pointerOffset = {static_cast<float>(x - 400), static_cast<float>(300 - y)};
        if (code == ovu::code::Release) canvas->onPointerUp(t, false);
        else canvas->onPointerMove(t);
    }
    // One whole drag: press, a move to the midpoint, a move to the end and a release at that same
    // end point.
    void line(int x0, int y0, int x1, int y1) {
        pointer(ovu::code::Press, x0, y0);
        pointer(ovu::code::Move, (x0 + x1) / 2, (y0 + y1) / 2);
        pointer(ovu::code::Move, x1, y1);
        pointer(ovu::code::Release, x1, y1);
    }
    void key(int32_t k, bool down = true) {
        ovu::KeyboardEvent e(down ? ovu::code::KeyDown : ovu::code::KeyUp);
        e.key = k;
        if (down) canvas->onKeyDown(e);
        else canvas->onKeyUp(e);
    }
    // Counts top-level models, so a stretch in progress counts as one while its source is marked
    // deleted.
    int liveCount() const {
        int n = 0;
        for (const SceneModel& m : canvas->current->scene.models) n += m.isLive();
        return n;
    }
};

TEST_F(CanvasKnife, AKnifeLineCutsAndReturnsToSelect) {
    SceneEditor& e = *canvas->current;
    e.setTool(5, false);
    // Runs down the middle of the viewport and through the cube, which is why two models are live
    // afterwards and only side A is selected.
    line(400, 100, 400, 500);
    EXPECT_EQ(e.toolMode, kToolSelect);
    EXPECT_EQ(liveCount(), 2);
    EXPECT_EQ(e.scene.countSelected(), 1);
    EXPECT_EQ(canvas->cursor(), CanvasCursor::Arrow);
}

TEST_F(CanvasKnife, StretchKeysStepByTheGridAndReturnApplies) {
    SceneEditor& e = *canvas->current;
    e.setTool(6, false);
    line(400, 100, 400, 500);
    ASSERT_EQ(e.toolMode, kToolStretch);
    key(SDLK_RIGHT);
    EXPECT_FLOAT_EQ(e.stretch.amount, 5.f);  // the grid's small spacing
    key(SDLK_DELETE);                        // other keys do nothing in tool 7
    EXPECT_EQ(liveCount(), 1);
    // After g the arrow keys take a finer step of 0.5, so the left key brings 5 down to 4.5.
    key('g');
    key(SDLK_LEFT);
    EXPECT_FLOAT_EQ(e.stretch.amount, 4.5f);
    key(SDLK_KP_ENTER);
    EXPECT_EQ(e.toolMode, kToolSelect);
    EXPECT_EQ(liveCount(), 1);
    EXPECT_TRUE(e.history.canUndo());
}

TEST_F(CanvasKnife, EscapeCancelsTheStretchAndADragAppliesIt) {
    SceneEditor& e = *canvas->current;
    e.setTool(6, false);
    line(400, 100, 400, 500);
    key(SDLK_RIGHT);
    key(SDLK_ESCAPE);
    EXPECT_EQ(e.toolMode, kToolSelect);
    // The temporary stretch model is gone and the first cube is live and selected again, ready for
    // the second round.
    EXPECT_EQ(e.scene.models.size(), 1u);
    EXPECT_FALSE(e.history.canUndo());

    e.setTool(6, false);
    line(400, 100, 400, 500);
    ASSERT_EQ(e.toolMode, kToolStretch);
    // No key is needed here: the release that ends the drag applies the stretch and returns to the
    // select tool.
    line(300, 300, 500, 300);  // a drag across the arrow's plane
    EXPECT_EQ(e.toolMode, kToolSelect);
    EXPECT_EQ(liveCount(), 1);
    EXPECT_TRUE(e.history.canUndo());
}

TEST_F(CanvasKnife, ShiftShowsTheSnappedPreviewOverTheBedWithNothingSelected) {
    SceneEditor& e = *canvas->current;
    e.scene.deselectAll();
    e.setTool(5, false);
    // With nothing selected the preview is clipped to the bed. Its 200 x 150 footprint becomes x
    // -100 to 100 and z -75 to 75, and the box is 20 high, not the full 180.
    canvas->createBedGrid(1, {}, {200, 150, 180});
    key(SDLK_LSHIFT);
    pointer(ovu::code::Press, 100, 100);
    pointer(ovu::code::Move, 130, 110);
    pointer(ovu::code::Move, 160, 120);  // the line misses the cube
    const SelectionOverlay& o = *e.selectionOverlay;
    EXPECT_FALSE(o.hidden);
    EXPECT_EQ(o.box.min, Vec3(-100, 0, -75));
    EXPECT_EQ(o.box.max, Vec3(100, 20, 75));
    // Letting go of shift hides the preview in the middle of the drag. The release that follows
    // ends the line but cuts nothing and records no step.
    key(SDLK_LSHIFT, false);
    EXPECT_TRUE(o.hidden);
    pointer(ovu::code::Release, 160, 120);
    EXPECT_EQ(liveCount(), 1);
    EXPECT_FALSE(e.history.canUndo());
}

}  // namespace

TEST_F(StretchFixture, AnAutosaveDuringTheToolWritesTheModelsBeforeIt) {
    TempXdg xdg;
    addCube();
    cut();
    editor.stretch.addStretch(10.f);
    ASSERT_TRUE(editor.autosave("A"));
    const std::string file = host.localDataFolder() + "/autosaves/" + editor.autosaveFileName;
    // Read into a separate pool and scene, so the checks see only what the file holds.
    kvq::KvqDocumentContext ctx;
    MeshPool readPool;
    Scene read;
    std::string profile;
    kvq::readKvqDocument(ctx, file, readPool, read, profile);
    // The source is marked deleted during the tool, yet the file must hold it as the one live
    // model, at -5 to 5 and not stretched to 15.
    ASSERT_EQ(read.countNotDeleted(), 1);
    // The world boxes read below are computed by this update.
    read.update(false, &readPool);
    EXPECT_NEAR(read.models[0].worldBox.min.x, -5.f, 1e-4);
    EXPECT_NEAR(read.models[0].worldBox.max.x, 5.f, 1e-4);
    // The tool itself goes on as it was.
    EXPECT_EQ(editor.toolMode, kToolStretch);
    EXPECT_TRUE(model(0).deleted);
}

TEST_F(StretchFixture, UndoDuringTheToolCancelsItAndUndoesTheStepBefore) {
    addCube();
    const uint32_t colour = model(0).material.diffuse;
    editor.setSelectionColour(0xff123456u);
    cut();
    editor.stretch.addStretch(10.f);
    // A single undo does two things: it cancels the pending stretch, which has no step of its own,
    // and takes back the colour change. The index returns to 0, and redo then reapplies the
    // colour.
    editor.undo();
    EXPECT_EQ(editor.toolMode, kToolSelect);
    EXPECT_EQ(live(), std::vector<size_t>{0});
    EXPECT_EQ(model(0).material.diffuse, colour);
    EXPECT_EQ(editor.history.index, 0);
    editor.redo();
    EXPECT_EQ(model(0).material.diffuse, 0xff123456u);
}

/*
 * Drives the scene editor's bed logic on small generated meshes: the fit check with its messages
 * and per-model status, the sharing out of models over beds, and the largest scale that still
 * fits. A fixture wires one mesh pool, one host and one bed description into a fresh editor for
 * each test. Tests of the check alone place models on bed 0 by hand, while tests of the assignment
 * call it and may then run the check on its result. The limits follow from a 3 mm margin at the
 * bed's rim, so a round bed of 65 is usable to 62 and a 200 wide one to 97 on either side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/primitives.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

constexpr int kRound = 0, kRect = 1;

// The editor receives plain pointers to pool, host and bed. Members are destroyed in reverse order
// of declaration, so with editor last, the three outlive it; keep it last.
struct BedFixture : ::testing::Test {
    MeshPool pool;
    DemoEditorHost host;
    grid3d bed;
    SceneEditor editor{1, &host};

    BedFixture() {
        editor.meshPool = &pool;
        editor.bedGrid = &bed;
        setBed(kRound, {65, 65, 130});
    }
    // For a round bed x and y are radii and z is the height. For a rectangular one x and y are
    // full widths. The bed's y bounds the scene's z, and its z bounds the scene's y: {200, 150,
    // 180} takes 200 along x, 150 along z and 180 upwards.
    void setBed(int kind, Vec3 size) {
        bed.kind = kind;
        bed.size = size;
    }
    // A top-level model of the mesh, moved by at.
    SceneModel& add(const PLXRmesh& mesh, Vec3 at = {}) {
        // The mesh just added is the pool's last, hence size - 1 below; meshes of earlier cases
        // stay in the pool. The reference returned is to the last model of the list, so callers
        // finish with it before they add another.
        pool.addMesh(mesh);
        editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        return m;
    }
    // Placed on bed 0 where it stands (no centring), so the check alone is tested.
    SceneModel& placed(const PLXRmesh& mesh, Vec3 at = {}) {
        // Does by hand what the assignment would do: the check needs a bed index and a bed
        // transform, and here the latter is the local one unchanged.
        SceneModel& m = add(mesh, at);
        m.bedIndex = 0;
        m.bedTransform = m.localTransform;
        return m;
    }
    // Measures the real vertices under the bed transform instead of relying on a stored box. It
    // needs a model with a mesh of its own, not a group.
    Box3 boxOnBed(const SceneModel& m) {
        Box3 b;
        const PLXRmesh& mesh = pool.meshes[static_cast<size_t>(m.meshIndex)];
        b.fromTransformedVertices(mesh.vertices, m.bedTransform);
        return b;
    }
};

// A box of the given full size standing on y = 0 at its centre (x, z).
PLXRmesh block(Vec3 size, float x = 0, float z = 0, float bottom = 0) {
    // The cuboid maker takes a centre and half sizes. With size 10 and bottom -0.02 the centre
    // lies at y = 4.98, and the box runs from -0.02 to 9.98.
    return createCuboidMesh({x, bottom + size.y / 2, z}, size * 0.5f, 1, 0xffffffffu, false);
}
PLXRmesh disc(float radius, float height) { return createCylinderMesh({0, 0, 0}, radius, height, 0xffffffffu, 64); }

TEST_F(BedFixture, AnEmptyTabFitsWithNoBeds) {
    EXPECT_EQ(editor.assignModelsToBeds(), 0);
    // Starts with a text so that the test proves a passing check clears the message.
    std::string message = "stale";
    EXPECT_TRUE(editor.checkBedFit(message, 0));
    EXPECT_EQ(message, "");
}

// Round limits: 61.9 < 65 - 3 = 62 < 62.5. Rectangular limits are 97 along x and 72 along z: a 190
// wide block moved by 5 reaches 95 + 5 = 100, and a 140 deep one 70 + 5 = 75. A model may sink by
// 0.005 but not by 0.02. Excess height has its own message on a round bed, while a rectangular bed
// reports it as "pleaseResize".
TEST_F(BedFixture, FitOfOneModelByBedKindAndSize) {
    const struct {
        const char* what;
        int kind;
        Vec3 bedSize;
        PLXRmesh mesh;
        bool fits;
        const char* message;
    } cases[] = {
        // Round: the box corners leave the circle before the disc does; the vertices decide.
        {"disc 61.9 on round 65", kRound, {65, 65, 130}, disc(61.9f, 5), true, ""},
        {"disc 62.5 on round 65", kRound, {65, 65, 130}, disc(62.5f, 5), false, "pleaseResize"},
        {"below a round bed", kRound, {65, 65, 130}, block({10, 10, 10}, 0, 0, -0.02f), false, "below_print_bed"},
        {"below a rectangular bed", kRect, {200, 150, 180}, block({10, 10, 10}, 0, 0, -0.02f), false,
         "below_print_bed"},
        {"a hair below still stands", kRect, {200, 150, 180}, block({10, 10, 10}, 0, 0, -0.005f), true, ""},
        {"140 tall on height 130", kRound, {65, 65, 130}, disc(50, 140), false, "above_print_area"},
        {"140 tall on height 150", kRound, {65, 65, 150}, disc(50, 140), true, ""},
        {"160 tall on height 150", kRound, {65, 65, 150}, disc(50, 160), false, "above_print_area"},
        {"190 x 160 on 200 x 150", kRect, {200, 150, 180}, block({190, 20, 160}), false, "pleaseResize"},
        {"190 x 140 on 200 x 150", kRect, {200, 150, 180}, block({190, 20, 140}), true, ""},
        {"190 x 140 moved 5 along x", kRect, {200, 150, 180}, block({190, 20, 140}, 5, 0), false, "pleaseResize"},
        {"190 x 140 moved 5 along z", kRect, {200, 150, 180}, block({190, 20, 140}, 0, 5), false, "pleaseResize"},
        {"as wide as the bed (no room for the clearance)", kRect, {200, 150, 180}, block({200, 20, 20}), false,
         "pleaseResize"},
        {"too tall on a rectangular bed", kRect, {200, 150, 180}, block({20, 190, 20}), false, "pleaseResize"},
        {"off to the side of a rectangular bed", kRect, {200, 150, 180}, block({20, 20, 20}, 120, 0), false,
         "pleaseResize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the models of earlier cases would still stand on bed 0 and decide the
        // result.
        editor.scene.models.clear();
        setBed(c.kind, c.bedSize);
        SceneModel& m = placed(c.mesh);
        std::string message = "stale";
        EXPECT_EQ(editor.checkBedFit(message, 0), c.fits);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(m.bedStatus == 0, c.fits);
    }
}

TEST_F(BedFixture, OnlyModelsBelowOrAboveStopTheCheck) {
    setBed(kRect, {200, 150, 180});
    // Too big (status 1): the models after it are still checked.
    placed(block({20, 20, 20}, 120, 0));
    placed(block({10, 10, 10}));
    // 7 is a marker the check would not leave in place on a model it visits: finding 0 afterwards
    // proves that this model was reached.
    editor.scene.models.back().bedStatus = 7;
    std::string message;
    EXPECT_FALSE(editor.checkBedFit(message, 0));
    EXPECT_EQ(message, "pleaseResize");
    EXPECT_EQ(editor.scene.models[0].bedStatus, 1);
    EXPECT_EQ(editor.scene.models.back().bedStatus, 0);

    // Below the bed (status 2): the check ends there.
    editor.scene.models.clear();
    placed(block({10, 10, 10}, 0, 0, -1));
    placed(block({20, 20, 20}, 120, 0));
    editor.scene.models.back().bedStatus = 7;
    EXPECT_FALSE(editor.checkBedFit(message, 0));
    // The string still held "pleaseResize" from the check before, so the new reason replaces the
    // old one.
    EXPECT_EQ(message, "below_print_bed");
    EXPECT_EQ(editor.scene.models[0].bedStatus, 2);
    // The marker is untouched, so the second model was not visited, although it stands off the
    // bed.
    EXPECT_EQ(editor.scene.models.back().bedStatus, 7);
}

// The three extra models lie 5 below the bed, so checking any one of them for bed 0 would give
// "below_print_bed". Asking for bed 1 then shows that the model there was skipped for its bed
// index and not for some other reason.
TEST_F(BedFixture, OtherBedsHiddenAndDeletedModelsAreNotChecked) {
    setBed(kRect, {200, 150, 180});
    placed(block({10, 10, 10}));
    SceneModel& otherBed = placed(block({10, 10, 10}, 0, 0, -5));
    otherBed.bedIndex = 1;
    placed(block({10, 10, 10}, 0, 0, -5)).visible = 0;
    placed(block({10, 10, 10}, 0, 0, -5)).deleted = 1;
    std::string message;
    EXPECT_TRUE(editor.checkBedFit(message, 0));
    EXPECT_FALSE(editor.checkBedFit(message, 1));
    EXPECT_EQ(message, "below_print_bed");
}

TEST_F(BedFixture, GroupsOnARoundBedAreCheckedChildByChild) {
    // Two small cylinders: the group's box corners leave the circle, the children's do not.
    auto groupOf = [&](float secondZ) {
        // Also ends the life of the group returned by the previous call, so g must be assigned
        // anew each time.
        editor.scene.models.clear();
        pool.addMesh(createCylinderMesh({0, 0, 0}, 10, 10, 0xffffffffu, 32));
        const int mesh = static_cast<int>(pool.meshes.size()) - 1;
        SceneModel a(mesh, pool), b(mesh, pool);
        a.translate({-40, 0, 0});
        b.translate({0, 0, secondZ});
        editor.scene.models.emplace_back(std::vector<SceneModel>{a, b});
        SceneModel& g = editor.scene.models.back();
        g.bedIndex = 0;
        return &g;
    };
    std::string message;
    // The box spans x -50..10 and z -10..50, so its corner (-50, 50) is 70.7 from the centre, past
    // 62. Either cylinder's rim reaches just 40 + 10 = 50.
    SceneModel* g = groupOf(40);
    EXPECT_TRUE(editor.checkBedFit(message, 0)) << message;
    EXPECT_EQ(g->bedStatus, 0);

    g = groupOf(55);  // its rim reaches 65, past 65 - 3
    EXPECT_FALSE(editor.checkBedFit(message, 0));
    EXPECT_EQ(message, "pleaseResize");
    EXPECT_EQ(g->bedStatus, 1);
    EXPECT_EQ(g->children[0].bedStatus, 0);
    // The status tells the children apart: the one past the rim gets 1, its neighbour keeps 0, and
    // the group takes on the failure.
    EXPECT_EQ(g->children[1].bedStatus, 1);
}

// The host's clearance is read at the time of the check: the same model, not placed again, fits at
// first and fails once the value is raised.
TEST_F(BedFixture, ThePanelClearanceNarrowsTheBed) {
    placed(disc(61.9f, 5));
    std::string message;
    EXPECT_TRUE(editor.checkBedFit(message, 0));
    host.bedClearance = 1.f;  // 65 - 3 - 1 = 61 < 61.9
    EXPECT_FALSE(editor.checkBedFit(message, 0));
    EXPECT_EQ(message, "pleaseResize");
}

// Beds are handed out in list order from 0, and the return value is the number of beds used. The
// hidden model takes none and keeps index -1.
TEST_F(BedFixture, UnlinkedModelsGetABedEach) {
    add(block({10, 10, 10}));
    add(block({10, 10, 10}, 20));
    add(block({10, 10, 10}, -20));
    add(block({10, 10, 10})).visible = 0;
    EXPECT_EQ(editor.assignModelsToBeds(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(editor.scene.models[static_cast<size_t>(i)].bedIndex, i);
    EXPECT_EQ(editor.scene.models[3].bedIndex, -1);
}

TEST_F(BedFixture, AWeldPartnerSharesItsGroupsBedAndStaysAttached) {
    // Parentheses are needed here: braces would make a string of two characters, 40 and the
    // letter.
    const std::string groupId(40, 'a'), partnerId(40, 'b'), snapId(40, 'c');
    pool.addMesh(block({10, 10, 10}));
    SceneModel child(0, pool);
    editor.scene.models.emplace_back(std::vector<SceneModel>{child});
    SceneModel* group = &editor.scene.models.back();
    group->translate({100, 0, 0});  // far out: centred on its bed
    SnapPoint p;
    // A link is a pair of records, each carrying the other's id as its partnerId.
    p.id = groupId;
    p.partnerId = partnerId;
    p.setPosition({10, 0, 0});
    group->snapPoints.push_back(p);

    add(block({10, 10, 10}), {110, 0, 0});  // the partner, welded at the group's point
    SnapPoint q;
    q.id = partnerId;
    q.partnerId = groupId;
    q.type = 2;
    editor.scene.models.back().snapPoints.push_back(q);
    add(block({10, 10, 10}), {0, 0, 40});  // unlinked

    // Two beds for three models, as the linked pair counts once.
    EXPECT_EQ(editor.assignModelsToBeds(), 2);
    const SceneModel& g = editor.scene.models[0];
    const SceneModel& partner = editor.scene.models[1];
    EXPECT_EQ(g.bedIndex, 0);
    EXPECT_EQ(partner.bedIndex, 0);
    EXPECT_EQ(editor.scene.models[2].bedIndex, 1);
    // The group is centred and the partner keeps its place beside it.
    EXPECT_NEAR(g.bedTransform.translation().x, 0.f, 1e-4);
    // Group and partner stood at x = 100 and 110. One shift for both keeps the 10 between them;
    // centring them one by one would make it 0.
    const Vec3 gap = partner.bedTransform.translation() - g.bedTransform.translation();
    EXPECT_NEAR(gap.x, 10.f, 1e-4);
    EXPECT_NEAR(gap.y, 0.f, 1e-4);
    EXPECT_NEAR(gap.z, 0.f, 1e-4);

    // A "#snap" link (type 1) does not share the bed.
    editor.scene.models[1].snapPoints[0].type = 1;
    // The partner's record alone was changed, which is enough to part the two.
    EXPECT_EQ(editor.assignModelsToBeds(), 3);
}

// A model within the usable area keeps its transform exactly; one past it is centred and lowered
// or raised to y = 0. On the rectangle 80 + 5 = 85 stays within 97, but 95 + 5 = 100 does not.
// After either course the fit check must pass.
TEST_F(BedFixture, ModelsPastTheUsableBedAreCentredAndSetOntoIt) {
    const struct {
        const char* what;
        int kind;
        Vec3 bedSize;
        Vec3 at;
        bool keeps;
    } cases[] = {
        {"60 mm out on round 65", kRound, {65, 65, 130}, {55, 0, 0}, true},   // farthest vertex at 60
        {"70 mm out on round 65", kRound, {65, 65, 130}, {65, 5, 0}, false},  // farthest at 70, raised
        {"inside a rectangular bed", kRect, {200, 150, 180}, {80, 0, 60}, true},
        {"over the edge of a rectangular bed", kRect, {200, 150, 180}, {95, 3, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.scene.models.clear();
        setBed(c.kind, c.bedSize);
        SceneModel& m = add(block({10, 10, 10}), c.at);
        ASSERT_EQ(editor.assignModelsToBeds(), 1);
        const Box3 b = boxOnBed(m);
        if (c.keeps) {
            EXPECT_EQ(m.bedTransform, m.localTransform);
        } else {
            EXPECT_NEAR(b.centre().x, 0.f, 1e-4);
            EXPECT_NEAR(b.centre().z, 0.f, 1e-4);
            EXPECT_NEAR(b.min.y, 0.f, 1e-4);
        }
        std::string message;
        EXPECT_TRUE(editor.checkBedFit(message, 0)) << message;
    }
}

TEST_F(BedFixture, MaxScaleToFitBed) {
    auto box = [](Vec3 lo, Vec3 hi) {
        Box3 b;
        b.addPoint(lo);
        b.addPoint(hi);
        return b;
    };
    // With no extent to divide by, the factor falls back to 1.
    EXPECT_EQ(editor.maxScaleToFitBed(Box3()), 1.f);
    EXPECT_EQ(editor.maxScaleToFitBed(box({1, 0, 1}, {1, 0, 1})), 1.f);  // a point

    // The exact factor, or a hair below it (so that rounding keeps the scaled corners inside),
    // never above.
    auto factor = [](float got, float exact) {
        EXPECT_LE(got, exact);
        EXPECT_GT(got, exact * (1.f - 1e-4f));
    };
    setBed(kRect, {200, 150, 180});
    // Exactly as wide as the bed: the clearance on both sides makes it 194 / 200.
    factor(editor.maxScaleToFitBed(box({-100, 0, -10}, {100, 20, 10})), 194.f / 200.f);
    factor(editor.maxScaleToFitBed(box({-10, 0, -72}, {10, 20, 72})), 1.f);  // (150 - 6) / 144
    // Height carries no margin: 180 / 360 = 0.5. The smallest factor of the three axes wins.
    factor(editor.maxScaleToFitBed(box({-10, 0, -10}, {10, 360, 10})), 0.5f);

    setBed(kRound, {65, 65, 130});
    Box3 round = box({-31, 0, -31}, {31, 10, 31});
    // With a radius set, the fit goes by it and not by the box corner, which at 31 * 1.414 = 43.8
    // would allow just 1.41.
    round.radius = 31.f;
    factor(editor.maxScaleToFitBed(round), 2.f);  // (65 - 3) / 31
}

}  // namespace

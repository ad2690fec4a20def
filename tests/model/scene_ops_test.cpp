/*
 * Exercises scene-wide operations on a list of models: selection, colours, transforms, copying,
 * grouping, purging and snap links. A test fills a fixture's scene with models, runs an operation
 * on those flagged as selected, then reads the outcome back by list index or by position. Geometry
 * sits apart in the fixture's mesh pool, which models refer to by mesh index, so operations that
 * read or create meshes also take the pool. New models go to the end of the list and deletion only
 * sets a flag. Indices therefore stay valid across the steps of a test until a purge really
 * removes entries.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/undo_history.h"
#include "scene_fixture.h"

using namespace model_test;

TEST(SceneSelection, QueriesOnMixedSelections) {
    // Stays in scope for the whole test; the other tests here that build text models also declare
    // one before calling makeText.
    LetterBuilderScope letters;
    SceneFixture f;
    f.add(0, true);
    SceneModel text;
    text.makeText("AB", "Sans", "s.ttf", "/dev/null", 0, 0xffffffffu, 0);
    text.selected = 1;
    f.scene.addModel(text);
    // Two models are selected, but only one is text. The text query ignores the plain model and
    // returns index 1, while the general query needs exactly one selected model and gives -1.
    EXPECT_EQ(f.scene.singleSelectedTextIndex(), 1);
    EXPECT_EQ(f.scene.singleSelectedIndex(), -1);
    // Starts at a value that is neither a valid index nor -1, so a call that never writes it would
    // show.
    int textAt = -9;
    EXPECT_EQ(f.scene.countSelectedAndFindText(textAt), 2);
    EXPECT_EQ(textAt, 1);

    f.select({0});
    f.scene.models[0].translate({5, 0, 0});
    Box3 box;
    int count = 0;
    EXPECT_EQ(f.scene.boxOfSingleSelection(box, count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(box.min.x, 0.f);  // the model box, not the moved world box

    // Hidden and deleted selected models still count and still get deleted by flag.
    f.scene.models[1].visible = 0;
    f.scene.models[1].selected = 1;
    EXPECT_EQ(f.scene.countSelected(), 2);
    f.scene.setSelectedDeleted(true);
    EXPECT_TRUE(f.scene.models[1].deleted);

    // The start index lies past the end of the two-model list: nothing gets selected, and the
    // earlier selection is cleared as well.
    f.scene.selectModelsFrom(5);
    EXPECT_EQ(f.scene.countSelected(), 0);
}

TEST(SceneSelection, RubberBandCountsLiveModelsTested) {
    SceneFixture f;
    f.add(0);
    f.add(40);
    SceneModel& g = f.addGroup({0, 2});
    g.children[1].visible = 0;  // a hidden child never blocks its group
    g.translate({-2, 0, 0});
    f.add(80).deleted = 1;
    const Matrix34 view = translation(0, 0, -100);
    // Orthographic projection scales by -800 / the view's m11: at m11 = -800 a point keeps its
    // own x and y.
    Matrix34 ortho;
    ortho.m[11] = -800;
    // The result is the number of models tested, not the number hit: four models less the deleted
    // one give 3, although only models 0 and 2 end up selected.
    EXPECT_EQ(f.scene.selectInRectangle({-2, -1}, {3, 2}, f.pool, ortho, true), 3);
    EXPECT_TRUE(f.scene.models[0].selected);
    EXPECT_FALSE(f.scene.models[1].selected);
    EXPECT_TRUE(f.scene.models[2].selected);
    EXPECT_FALSE(f.scene.models[3].selected);
    // A rectangle that hits nothing still returns 3, and it replaces the previous selection
    // instead of adding to it.
    EXPECT_EQ(f.scene.selectInRectangle({100, 100}, {101, 101}, f.pool, view, false), 3);
    EXPECT_EQ(f.scene.countSelected(), 0);
}

TEST(SceneColours, FirstThenRestAndRoundTripInsideGroups) {
    LetterBuilderScope letters;
    SceneFixture f;
    f.add(0, true);
    f.addGroup({0, 3}, true);
    SceneModel text;
    text.makeText("A", "Sans", "s.ttf", "/dev/null", 0, 0xff000001u, 0);
    text.selected = 1;
    f.scene.addModel(text);
    // The first colour goes to the first selected model only. The second goes to the rest,
    // reaching into the group's children and the text.
    f.scene.setSelectedColours(0xff0000aau, 0xff0000bbu);
    EXPECT_EQ(f.scene.models[0].material.diffuse, 0xff0000aau);
    EXPECT_EQ(f.scene.models[1].children[1].material.diffuse, 0xff0000bbu);
    EXPECT_EQ(f.scene.models[2].material.diffuse, 0xff0000bbu);

    // One child gets a colour of its own, so that restoring the saved list in the wrong order
    // would be noticed.
    f.scene.models[1].children[0].material.diffuse = 0xff123456u;
    std::vector<uint32_t> saved;
    f.scene.collectSelectedColours(saved);
    // One entry for the plain model, two for the group's children and one for the text. Applying
    // the list relies on the same selection and order as collecting it.
    ASSERT_EQ(saved.size(), 4u);
    f.scene.setSelectedColour(0xffffffffu);
    f.scene.applySelectedColours(saved);
    EXPECT_EQ(f.scene.models[1].children[0].material.diffuse, 0xff123456u);
    EXPECT_EQ(f.scene.models[2].material.diffuse, 0xff0000bbu);
}

TEST(SceneTransforms, DropAndTranslateWithin) {
    SceneFixture f;
    f.add(0, true).translate({0, 5, 0});
    f.add(3, true).translate({0, -3, 0});
    // Each model is moved by its own distance: one comes down from 5 and the other rises from -3,
    // so the selection does not move as a block.
    f.scene.dropSelectedToFloor(f.pool);
    EXPECT_EQ(f.at(0).y, 0.f);
    EXPECT_EQ(f.at(1).y, 0.f);

    f.scene.update(false, &f.pool);
    const Vec3 before = f.at(0);
    // A move of 900 breaks the limit of 800 and is refused outright, leaving the position exactly
    // as it was rather than clamped to the limit.
    EXPECT_FALSE(f.scene.translateSelectedWithin({900, 0, 0}, {0, 0, 0}, 800));
    EXPECT_EQ(f.at(0), before);
    EXPECT_TRUE(f.scene.translateSelectedWithin({10, 0, 0}, {0, 0, 0}, 800));
    EXPECT_EQ(f.at(0).x, 10.f);
}

TEST(SceneTransforms, SelectionTurnsAsOneAndUndoRestoresIt) {
    SceneFixture f;
    f.add(20, true);
    f.add(-20, true);
    const Matrix34 before0 = f.scene.models[0].localTransform, before1 = f.scene.models[1].localTransform;
    UndoHistory history;
    // The history entry is opened before the scene changes and committed after it, with the same
    // angle and pivot as the real rotation. A quarter turn of -90 degrees about the origin takes x
    // = 20 to z = -20 and x = -20 to z = 20.
    history.addRotationY(-kHalfPi, f.scene, {0, 0, 0});
    f.scene.rotateSelectedY(-kHalfPi, {0, 0, 0});
    history.commitPending(f.scene);
    EXPECT_NEAR(f.at(0).z, -20, 1e-4);
    EXPECT_NEAR(f.at(1).z, 20, 1e-4);
    // Each model's own x axis turned the same way as its position.
    EXPECT_NEAR(f.scene.models[0].localTransform.axis(0).z, -1, 1e-6);
    history.undo(f.scene, f.pool);
    expectNear(f.scene.models[0].localTransform, before0);
    expectNear(f.scene.models[1].localTransform, before1);

    // Setting the angle a model already has changes nothing.
    f.select({0});
    const Matrix34 now = f.scene.models[0].localTransform;
    // The pivot is away from the model, so even a tiny leftover turn would also shift its
    // position; the comparison below is exact for that reason.
    f.scene.setSelectedRotation(1, now.eulerAngles().y, {3, 0, 0});
    EXPECT_EQ(f.scene.models[0].localTransform, now);
}

TEST(SceneTransforms, ScaleOneOrSeveral) {
    SceneFixture f;
    f.add(10, true);
    Matrix34& l = f.scene.models[0].localTransform;
    // Normalising this axis would divide by zero. The scale must leave it at 0 (0 times 3) and
    // keep every matrix entry finite, while the other two axes become 2 and 4.
    l.m[4] = 0;  // a flattened axis
    f.scene.scaleSelected({2, 3, 4}, {0, 0, 0}, true);
    for (float v : l.m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(l.m[0], 2);
    EXPECT_FLOAT_EQ(l.m[4], 0);
    EXPECT_FLOAT_EQ(l.m[8], 4);

    SceneFixture g;
    g.add(10, true);
    g.add(-10, true);
    // With several models the distance from the pivot scales along with each model's size: x = 10
    // goes to 20, x = -10 goes to -20, and the matrix diagonal becomes 2.
    g.scene.scaleSelected({2, 2, 2}, {0, 0, 0}, false);
    EXPECT_EQ(g.at(0).x, 20.f);
    EXPECT_EQ(g.at(1).x, -20.f);
    EXPECT_EQ(g.scene.models[0].localTransform.m[0], 2.f);
}

TEST(SceneMembership, CopyPasteDuplicate) {
    SceneFixture f;
    f.add(0, true);
    std::vector<SceneModel> clip;
    ASSERT_TRUE(f.scene.copySelectedModels(f.pool, clip));
    ASSERT_EQ(clip.size(), 1u);
    f.scene.deselectAll();
    ASSERT_TRUE(f.scene.copySelectedModels(f.pool, clip));
    EXPECT_EQ(clip.size(), 1u);  // nothing selected: the clipboard stays

    // The clipboard model gets a point with a known id, to show that each paste hands out a fresh
    // one and leaves the clipboard's own id alone.
    SnapPoint p;
    p.id = "old";
    clip[0].snapPoints.push_back(p);
    ASSERT_TRUE(f.scene.pasteModels(f.pool, clip, {5, 0, 0}));
    ASSERT_TRUE(f.scene.pasteModels(f.pool, clip, {10, 0, 0}));
    ASSERT_EQ(f.scene.models.size(), 3u);
    const std::string id1 = f.scene.models[1].snapPoints[0].id, id2 = f.scene.models[2].snapPoints[0].id;
    EXPECT_NE(id1, "old");
    EXPECT_NE(id1, id2);
    EXPECT_EQ(clip[0].snapPoints[0].id, "old");
    // Sculpting one pasted copy leaves the other and the clipboard alone.
    const int m1 = f.scene.models[1].meshIndex, m2 = f.scene.models[2].meshIndex;
    EXPECT_NE(m1, m2);
    EXPECT_NE(m1, clip[0].meshIndex);
    f.pool.meshes[static_cast<size_t>(m1)].vertices[0] = {9, 9, 9};
    EXPECT_NE(f.pool.meshes[static_cast<size_t>(m2)].vertices[0], (Vec3{9, 9, 9}));
    EXPECT_NE(f.pool.meshes[static_cast<size_t>(clip[0].meshIndex)].vertices[0], (Vec3{9, 9, 9}));

    SceneFixture d;
    d.add(0, true);
    d.add(5);
    // Duplicating moves the selection to the new copy, which is why repeated calls step onwards: x
    // = 0 gives 1, then 1 gives 2.
    ASSERT_TRUE(d.scene.duplicateSelected(d.pool, {1, 0, 0}));
    ASSERT_TRUE(d.scene.duplicateSelected(d.pool, {1, 0, 0}));
    ASSERT_EQ(d.scene.models.size(), 4u);
    EXPECT_EQ(d.at(2).x, 1.f);
    EXPECT_EQ(d.at(3).x, 2.f);  // the second call copied the first call's copy
    EXPECT_EQ(d.scene.countSelected(), 1);
    EXPECT_TRUE(d.scene.models[3].selected);
}

TEST(SceneMembership, GroupGatherExplode) {
    LetterBuilderScope letters;
    SceneFixture f;
    f.add(10, true);
    f.add(30, true);
    std::vector<float> before;
    f.scene.mergeTriangles(f.pool, before, false, false, false, false, 0, {0, 0, 0});
    f.scene.groupSelected(3);
    ASSERT_EQ(f.scene.models.size(), 3u);
    const SceneModel& g = f.scene.models[2];
    EXPECT_TRUE(g.selected);
    // The group's origin is the middle of its members in x and z, at floor height: one-unit-wide
    // models at 10 and 30 span 10 to 31, whose middle is 20.5.
    EXPECT_EQ(g.localTransform.translation(), (Vec3{20.5f, 0, 0.5f}));
    std::vector<float> after;
    f.scene.mergeTriangles(f.pool, after, false, false, false, false, 0, {0, 0, 0});
    // Exact equality also shows that the two source models, still in the list, no longer add
    // triangles beside the group.
    EXPECT_EQ(after, before);  // the look is unchanged

    SceneFixture h;
    h.add(0, true);
    h.add(1, true);
    h.add(2, true);
    h.scene.gatherSelectedIntoGroup();
    EXPECT_FALSE(h.scene.models[0].deleted);
    EXPECT_EQ(h.scene.models.back().children.size(), 2u);

    SceneFixture e;
    // A welded group is not taken apart, so the list keeps its single entry.
    e.addGroup({0, 1}, true).weldedGroup = 1;
    e.scene.explodeGroups(e.pool);
    EXPECT_EQ(e.scene.models.size(), 1u);
    SceneModel text;
    text.makeText("HELLO", "Sans", "s.ttf", "/dev/null", 0, 0xff00ff00u, 0);
    text.selected = 1;
    // Deselected so that the next explode acts on the text alone.
    e.scene.models[0].selected = 0;
    e.scene.addModel(text);
    const size_t meshes = e.pool.meshes.size();
    e.scene.explodeGroups(e.pool);
    // One new mesh per letter, with the repeated L getting two. The list then holds the welded
    // group, the text now flagged as deleted, and five letters from index 2 on: 7 in all.
    EXPECT_EQ(e.pool.meshes.size(), meshes + 5);
    ASSERT_EQ(e.scene.models.size(), 7u);
    EXPECT_TRUE(e.scene.models[1].deleted);
    for (size_t i = 2; i < 7; ++i) {
        EXPECT_TRUE(e.scene.models[i].selected);
        EXPECT_EQ(e.scene.models[i].material.diffuse, 0xff00ff00u);
    }
}

TEST(SceneMembership, CountsAndPurge) {
    SceneFixture f;
    f.add(0).visible = 0;
    f.add(1).deleted = 1;
    f.add(2);
    // Hidden models count and deleted ones do not, so two of the three remain.
    EXPECT_EQ(f.scene.countNotDeleted(), 2);
    // Starting at the list's size purges nothing. Starting at 0 removes the middle entry, and the
    // model at x = 2 slides from index 2 to index 1.
    f.scene.purgeDeletedFrom(3);
    EXPECT_EQ(f.scene.models.size(), 3u);
    f.scene.purgeDeletedFrom(0);
    ASSERT_EQ(f.scene.models.size(), 2u);
    EXPECT_EQ(f.at(1).x, 2.f);
}

TEST(SnapLinks, DuplicatedPairsStayLinkedUnderNewIds) {
    SceneFixture f;
    SceneModel& a = f.addGroup({0}, true);
    SnapPoint pa, pb;
    pa.id = "a";
    pa.partnerId = "b";
    pb.id = "b";
    pb.partnerId = "a";
    a.children[0].snapPoints.push_back(pa);  // a child's point
    f.add(2, true).snapPoints.push_back(pb);
    // Both ends of the link are selected, so the copies must point at each other's new ids and not
    // back at the originals. One end sits in a group's child, so the renaming has to reach
    // children too.
    ASSERT_TRUE(f.scene.duplicateSelected(f.pool, {0, 0, 5}));
    const SnapPoint& ca = f.scene.models[2].children[0].snapPoints[0];
    const SnapPoint& cb = f.scene.models[3].snapPoints[0];
    EXPECT_NE(ca.id, "a");
    EXPECT_NE(cb.id, "b");
    EXPECT_EQ(ca.partnerId, cb.id);
    EXPECT_EQ(cb.partnerId, ca.id);
    EXPECT_EQ(f.scene.models[0].children[0].snapPoints[0].id, "a");
    EXPECT_EQ(f.scene.models[1].snapPoints[0].partnerId, "a");
}

TEST(SnapLinks, DetachKeepsWeldLinksAndMissingBodiesSelectNothing) {
    SceneFixture f;
    SnapPoint s, w, body;
    s.id = "s";
    s.partnerId = "w";
    w.id = "w";
    // This type on the partner's side is enough to keep the link. Once it is changed to 1 below,
    // the same call clears both ends, although only model 0 is named.
    w.type = 2;
    w.partnerId = "s";
    f.add(0).snapPoints.push_back(s);
    f.add(5).snapPoints.push_back(w);
    f.scene.detachSnapLinks(0);
    EXPECT_EQ(f.scene.models[0].snapPoints[0].partnerId, "w");
    f.scene.models[1].snapPoints[0].type = 1;
    f.scene.detachSnapLinks(0);
    EXPECT_EQ(f.scene.models[0].snapPoints[0].partnerId, "");
    EXPECT_EQ(f.scene.models[1].snapPoints[0].partnerId, "");

    body.id = "body";
    body.type = 3;
    // No point in the scene has this id, so following the link adds nothing and only the model
    // itself stays selected.
    body.partnerId = "gone";
    f.add(9, true).snapPoints.push_back(body);
    f.scene.selectLinkedModels();
    EXPECT_EQ(f.scene.countSelected(), 1);
}

TEST(SnapLinks, AttachMakesFramesCoincideAndReplaces) {
    SceneFixture f;
    // Held by value, as is the moving point below, so the checks after the attach compare against
    // the state from before it.
    const SnapPoint fixedCopy = f.addAttachScene(false);
    const SnapPoint moving = f.scene.models[0].snapPoints[0];
    // Returns the index of the model that gives way to the newly attached one; that model is
    // flagged as deleted and keeps its place in the list.
    EXPECT_EQ(f.scene.attachModels(f.scene.models[0].snapPoints[0], fixedCopy, false), 2);
    EXPECT_TRUE(f.scene.models[2].deleted);
    // A snap frame is relative to its model, so it is combined with the model's transform before
    // the two frames can be compared in the world.
    const Matrix34 movingWorld = snapFrame(f.scene.models[0].snapPoints[0], false).multiply(f.scene.models[0].localTransform);
    const Matrix34 fixedWorld = snapFrame(fixedCopy, false).multiply(fixedCopy.worldMatrix);
    expectNear(movingWorld, fixedWorld);
    EXPECT_EQ(f.scene.models[0].snapPoints[0].partnerId, "f");
    EXPECT_EQ(f.scene.models[1].snapPoints[0].partnerId, "m");

    Matrix34 preview;
    // Only fills in a matrix: it carries the moving point exactly onto the fixed point's position.
    computeAttachMatrix(preview, fixedCopy, f.scene.models[1], moving, Matrix34Identity);
    EXPECT_EQ(preview.transformPoint(moving.position()), fixedCopy.position());
}

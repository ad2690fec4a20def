/*
 * Checks scene nodes through their public fields: default values, how boxes and meshes follow
 * grouping, text layout, and snap point ids and lookup. The mesh tests fill a local pool with unit
 * cubes, build nodes that refer to those meshes by index, then change a node and compare it with
 * the pool or with a copy taken earlier. The random byte source is the exception to this
 * isolation: it is set through a global function, so the test that replaces it has to put the
 * default back.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "model/random_id.h"
#include "model/scene.h"
#include "platform/texture.h"
#include "model_test_support.h"

using namespace model_test;

TEST(SceneModelNode, DefaultValues) {
    SceneModel n;
    EXPECT_EQ(n.visible, 1);
    EXPECT_EQ(n.printable, 1);
    EXPECT_EQ(n.meshIndex, -1);
    EXPECT_EQ(n.modelType, 0);
    EXPECT_EQ(n.tabRef, -1);
    EXPECT_EQ(n.lineColour, 0xff8c7c16u);
    EXPECT_EQ(n.bedIndex, -1);
    EXPECT_EQ(n.bedStatus, 0);
    EXPECT_EQ(n.storedByte, 1);
    EXPECT_EQ(n.headInt2, -1);
    EXPECT_EQ(n.localTransform, Matrix34Identity);
    EXPECT_EQ(n.bedTransform, Matrix34Identity);
    EXPECT_TRUE(n.modelBox.isEmpty());
    n.update();
    EXPECT_TRUE(n.worldBox.isEmpty());

    const Scene s;
    EXPECT_TRUE(s.models.empty());
    EXPECT_EQ(s.sceneCentre, (Vec3{0, 0, 0}));
    EXPECT_TRUE(s.worldBox.isEmpty());
    EXPECT_EQ(s.localTransform, Matrix34Identity);
    ASSERT_NE(s.drawMaterial, nullptr);
    const float black[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.drawMaterial->colour[i], black[i]);
    EXPECT_EQ(s.drawMaterial->colour2[3], 0.f);
    EXPECT_EQ(s.drawMaterial->shininess, 0.f);
}

// A child's worldBox is relative to its parent, so moving the group shifts only the group's own
// worldBox. The cube at x 10 gives the group a modelBox from 10 to 11, and the later move by 5 in
// y leaves both that and the child's box alone.
TEST(SceneModelNode, ChildBoxesStayInTheGroupsFrame) {
    MeshPool pool;
    SceneModel child(addUnitCube(pool), pool);
    child.translate({10, 0, 0});
    SceneModel group;
    group.initGroupWith(child, 0);
    EXPECT_EQ(group.modelBox.min.x, 10.f);
    EXPECT_EQ(group.modelBox.max.x, 11.f);
    const Box3 before = group.modelBox;
    group.translate({0, 5, 0});
    EXPECT_EQ(group.worldBox.min.y, 5.f);
    EXPECT_EQ(group.worldBox.max.y, 6.f);
    EXPECT_EQ(group.modelBox.min, before.min);
    EXPECT_EQ(group.modelBox.max, before.max);
    EXPECT_EQ(group.children[0].worldBox.min.y, 0.f);  // the child's box is in the group's frame
}

TEST(SceneModelNode, WeldedRunsBecomeWeldedGroups) {
    MeshPool pool;
    // Neighbouring welded meshes share one group: the flags split into mesh 0, meshes 1 and 2,
    // mesh 3, and mesh 4, hence four children. A run of one still gets a group of its own, while
    // an unwelded mesh becomes a plain child.
    for (bool welded : {false, true, true, false, true}) {
        addUnitCube(pool);
        pool.meshes.back().welded = welded;
    }
    SceneModel g;
    ASSERT_TRUE(g.buildGroupFromMeshes(pool, 3, 0, 5, 0, false, false));
    ASSERT_EQ(g.children.size(), 4u);
    const int expectChildren[] = {0, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.children[i].weldedGroup, expectChildren[i] > 0);
        EXPECT_EQ(g.children[i].children.size(), static_cast<size_t>(expectChildren[i]));
    }
    EXPECT_EQ(g.children[1].children[1].meshIndex, 2);
    EXPECT_EQ(g.tabRef, 3);
}

TEST(SceneModelNode, MeshIndicesStayValid) {
    MeshPool pool;
    SceneModel a(addUnitCube(pool), pool), b(addUnitCube(pool), pool);
    SceneModel group;
    std::vector<SceneModel> members{a, b};
    group.initAsGroup(members, 0);
    // The copy keeps indices 0 and 1, while duplicateMeshes appends two meshes and points the
    // group at 2 and 3.
    const SceneModel before = group;
    group.duplicateMeshes(pool);
    EXPECT_EQ(pool.meshes.size(), 4u);
    EXPECT_EQ(group.children[0].meshIndex, 2);
    EXPECT_EQ(group.children[1].meshIndex, 3);
    EXPECT_EQ(before.children[0].meshIndex, 0);

    // An index equal to the pool size is no mesh.
    SceneModel stray(static_cast<int>(pool.meshes.size()), pool);
    EXPECT_TRUE(stray.worldBox.isEmpty());
    stray.update(&pool, Matrix34Identity);
    EXPECT_TRUE(stray.worldBox.isEmpty());
    Box3 out;
    stray.addVertexBox(pool, out, Matrix34Identity);
    EXPECT_TRUE(out.isEmpty());

    before.children[0].poolMesh(pool);
    SceneModel doomed = before;
    // Removal empties a mesh in its slot and does not erase it. Erasing would shift the later
    // meshes and break the indices 2 and 3 that the group still holds.
    doomed.removeMeshes(pool, true);
    EXPECT_EQ(pool.meshes.size(), 4u);
    EXPECT_TRUE(pool.meshes[0].vertices.empty());
    EXPECT_FALSE(pool.meshes[2].vertices.empty());
}

TEST(TextModel, SnapPointAtTheBottomCentre) {
    LetterBuilderScope letters;
    SceneModel t;
    ASSERT_TRUE(t.makeText("AB C", "Sans", "sans.ttf", "/dev/null", 4, 0xff00ff00u, 7));
    EXPECT_EQ(t.modelType, 2);
    // The space makes no letter but still takes up its 12 units of advance, which is why C starts
    // at 36.
    EXPECT_EQ(t.text.letters.size(), 3u);
    EXPECT_EQ(t.material.diffuse, 0xff00ff00u);
    ASSERT_EQ(t.snapPoints.size(), 1u);
    const SnapPoint& p = t.snapPoints[0];
    EXPECT_EQ(p.name, "4278190335");
    EXPECT_EQ(p.type, 2);
    EXPECT_EQ(p.flipped, 1);
    EXPECT_EQ(p.flags[3], 1);
    EXPECT_EQ(p.showsLetter, 1);
    // The x is half the text's width, 46 / 2 = 23.
    EXPECT_EQ(p.position(), (Vec3{23, 0, 1.5f}));  // C ends at 3 * 12 + 10
    EXPECT_EQ(t.worldBox.max.x, 46.f);

    SceneModel none;
    none.makeText("AB", "Sans", "x.ttf", "/no/such/font.ttf", 0, 0xffffffffu, 0);
    EXPECT_TRUE(none.text.letters.empty());
}

TEST(SnapIds, FortyHexDigitsEvenWhenTheSourceFails) {
    const std::regex hex("^[0-9a-f]{40}$");
    struct Case {
        const char* name;
        RandomByteSource source;
    };
    const Case cases[] = {
        {"default source", nullptr},
        {"failing source", [](unsigned char* b, int n) {
             // The buffer is all zeros and the call reports failure. Ids made from those bytes
             // alone would be equal, so the inequality below shows that something else is used.
             for (int i = 0; i < n; ++i) b[i] = 0;
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRandomByteSource(c.source);
        SnapPoint a, b;
        a.assignRandomId();
        b.assignRandomId();
        EXPECT_TRUE(std::regex_match(a.id, hex)) << a.id;
        EXPECT_NE(a.id, b.id);
    }
    setRandomByteSource([](unsigned char* b, int n) {
        for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
        return true;
    });
    // The argument counts bytes, not digits: 3 bytes give 6 digits.
    EXPECT_EQ(randomHexString(3), "020100");  // last byte first
    // Without this reset, later tests in the process would draw the same counting bytes and get
    // identical ids.
    setRandomByteSource(nullptr);
}

TEST(SnapIds, FindSnapPointReportsOnlyItsOwnLevel) {
    SceneModel leaf;
    SnapPoint p;
    p.id = "abc";
    leaf.snapPoints.push_back(p);
    SceneModel mid;
    mid.initGroupWith(leaf, 0);
    SceneModel top;
    top.initGroupWith(mid, 0);
    SceneModel* node = nullptr;
    SnapPoint* point = nullptr;
    // A result of -1 does not by itself mean the id is missing: here the point lies two levels
    // down, and node and point are still filled in. A direct child's point gives 0 below, and the
    // node's own gives -2.
    EXPECT_EQ(top.findSnapPoint("abc", node, point), -1);
    EXPECT_EQ(node, &top.children[0].children[0]);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->id, "abc");
    EXPECT_EQ(mid.findSnapPoint("abc", node, point), 0);
    EXPECT_EQ(leaf.findSnapPoint("abc", node, point), -2);
    EXPECT_EQ(leaf.findSnapPoint("zzz", node, point), -1);
}

/*
 * Tests the selection frame's geometry and the edits that ShapeList makes on its own, without a
 * document. The frame maps points from its pivot to its centre through scale and angle, finds the
 * handle under a point, and turns a drag into a new size, scale and centre. The list edits work on
 * shapes marked as selected or deleted, and their results are checked by position in the list and
 * by emitted coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plenara_test_util.h"

using namespace plenara_test;
using namespace plenara_fixtures;

TEST(PlenaraSelectionFrame, ApplyReplacesUnusableScalesAndInitKeepsMoveOnly) {
    SelectionFrame f;
    f.moveOnly = true;
    f.init({0, 0}, {1, 1}, {0, 0}, true, false, 0);
    EXPECT_TRUE(f.moveOnly);
    f.moveOnly = false;
    // Zero, a denormal, infinity and NaN are each replaced by the smallest normal float, so the
    // matrix stays finite and its x scale never becomes zero.
    for (float bad : {0.f, 1e-40f, INFINITY, NAN}) {
        f.scale = Vec2(bad, 1.f);
        const Matrix34 m = f.apply(Matrix34());
        EXPECT_EQ(m[0], 1.1754944e-38f) << bad;
        EXPECT_EQ(m[4], 1.f);
    }
    // Pivot to the origin, mirrored, then to the centre.
    f.init({5, 5}, {1, 1}, {10, 20}, false, false, 0);
    f.flipVertical();
    // (12, 25) less the pivot (10, 20) is (2, 5), the flip makes it (2, -5), and the centre (5, 5)
    // brings it to (7, 0). init must also have reset the NaN scale left by the loop.
    const Vec3 p = f.apply(Matrix34()).transformPoint({12, 25, 0});
    EXPECT_EQ(p, Vec3(7, 0, 0));
    const Vec3 back = f.inverseMapping().transformPoint(p);
    EXPECT_NEAR(back.x, 12, 1e-5);
    EXPECT_NEAR(back.y, 25, 1e-5);
}

TEST(PlenaraSelectionFrame, DrawingTransformFollowsTheParent) {
    SelectionFrame f;
    f.init({10, 0}, {4, 4}, {2, 2}, true, true, 90);
    const Matrix34 same = f.applyForDrawing(Matrix34(), Matrix34());
    const Matrix34 applied = f.apply(Matrix34());
    // With an identity parent, drawing must give the same matrix as apply, quarter turn included.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(same[i], applied[i], 1e-6) << i;
    // Under a parent scale of 2 the pivot and the centre are taken in the parent's units.
    Matrix34 parent;
    parent.setAxis(0, {2, 0, 0});
    parent.setAxis(1, {0, 2, 0});
    const Vec3 p = f.applyForDrawing(Matrix34(), parent).transformPoint({4, 4, 0});
    EXPECT_NEAR(p.x, 20, 1e-5);  // the parent's pivot (4, 4) lands on the parent's centre (20, 0)
    EXPECT_NEAR(p.y, 0, 1e-5);
    f.moveOnly = true;
    f.angle = 0;
    const Matrix34 m = Matrix2D{1, 0, 0, 1, 3, 4}.toMatrix34();
    // A move-only frame without an angle passes the matrix through, although its centre and pivot
    // differ.
    EXPECT_EQ(f.applyForDrawing(m, parent), m);
}

TEST(PlenaraSelectionFrame, HandlesHitNearestAndOnlyWhenEnabled) {
    SelectionFrame f({0, 0}, {100, 50}, 0);
    f.handleSize = 5;
    EXPECT_EQ(f.hitHandle({-50, 25}), 1);
    // Corner 3 is at (50, -25), so a point one unit off on both axes still hits; 0 means no
    // handle.
    EXPECT_EQ(f.hitHandle({51, -24}), 3);
    EXPECT_EQ(f.hitHandle({50, 1}), 6);
    EXPECT_EQ(f.hitHandle({0, 0}), 0);
    // A narrow frame: corner 2 and side 6 squares overlap; the nearer wins.
    SelectionFrame n({0, 0}, {8, 6}, 0);
    n.handleSize = 5;
    // Corner 2 is at (4, 3) and side 6 at (4, 0): this point is 0.5 from the one and 2.5 from the
    // other, and the next point is the reverse.
    EXPECT_EQ(n.hitHandle({4, 2.5f}), 2);
    EXPECT_EQ(n.hitHandle({4, 0.5f}), 6);
    n.handlesEnabled = false;
    for (const Vec2& p : {Vec2(4, 3), Vec2(4, 0), Vec2(-4, -3)}) EXPECT_EQ(n.hitHandle(p), 0);
    f.moveOnly = true;
    // Near corner 2, yet a move-only frame reports 6 here, and its corner 1 no longer answers.
    EXPECT_EQ(f.hitHandle({52, 20}), 6);
    EXPECT_EQ(f.hitHandle({-50, 25}), 0);
}

TEST(PlenaraSelectionFrame, DraggingCornersAndTurning) {
    SelectionFrame f({0, 0}, {100, 50}, 0);
    Vec2 pts[8];
    f.handlePoints(pts);
    // The diagonal from handle 3 to handle 1, (-100, 50). Handle numbers are one more than their
    // index in pts.
    const Vec2 v = pts[0] - pts[2];
    // Pulling the corner out by a full diagonal doubles the frame. The opposite corner stays
    // fixed, so the centre moves by half of the drag.
    f.dragHandle(1, pts[0] + v, pts[0]);
    EXPECT_EQ(f.size, Vec2(200, 100));
    EXPECT_EQ(f.scale, Vec2(2, 2));
    EXPECT_EQ(f.centre, v * 0.5f);
    // Side handle 6 changes only the width.
    SelectionFrame s({0, 0}, {100, 50}, 0);
    s.dragHandle(6, {100, 0}, {50, 0});
    EXPECT_EQ(s.size, Vec2(150, 50));
    EXPECT_EQ(s.scale, Vec2(1.5f, 1));
    // Collapsing to zero changes nothing.
    SelectionFrame z({0, 0}, {100, 50}, 0);
    // The opposite side is at x = -50, so this drag would make the width 0 and the scale unusable.
    z.dragHandle(6, {-50, 0}, {50, 0});
    EXPECT_EQ(z.size, Vec2(100, 50));
    SelectionFrame t({10, 10}, {100, 50}, 0);
    // Handle 9 turns the frame: (10, 20) lies at 90 degrees from the centre, and the resulting
    // angle is 45 more.
    t.dragHandle(9, {10, 20}, {0, 0});
    EXPECT_FLOAT_EQ(t.angle, 135.f);
}

namespace {
ShapeList fiveSquares(std::initializer_list<int> selected) {
    ShapeList list;
    for (int i = 0; i < 5; ++i) list.shapes.push_back(squareShape(10.f * i, 0, 5));
    for (int i : selected) list.shapes[i].selected = true;
    return list;
}

// Works on a copy, so clearing the deleted mark does not touch the caller's shape. The x returned
// includes the shape's own transform.
float firstX(Shape& s) {
    ShapeList one;
    one.shapes.push_back(s);
    one.shapes[0].deleted = false;
    return emitPaths(one)[0].contours[0].points[0].x;
}
}  // namespace

TEST(PlenaraListEdits, GroupThreeOfFive) {
    ShapeList list = fiveSquares({0, 2, 4});
    list.shapes[1].selected = false;
    ShapeOperation op;
    op.reset(true);
    list.groupSelected(op);
    // Three shapes leave the list and the group is appended, so the unselected ones close up at
    // positions 0 and 1.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.count, 3);
    EXPECT_FALSE(list.shapes[0].selected);
    EXPECT_EQ(firstX(list.shapes[1]), 30.f);
    ASSERT_TRUE(list.shapes[2].internal->isGroup());
    EXPECT_TRUE(list.shapes[2].selected);
    auto& g = static_cast<InternalShape_group&>(*list.shapes[2].internal);
    ASSERT_EQ(g.children.size(), 3u);
    EXPECT_EQ(g.name, "Group");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(g.children.shapes[i].selected);
        // Children keep their list order: 0, 20, 40.
        EXPECT_EQ(firstX(g.children.shapes[i]), 20.f * i);
    }
    // A deleted selected Shape is neither grouped nor deselected.
    ShapeList d = fiveSquares({0, 1});
    d.shapes[1].deleted = true;
    d.groupSelected(op);
    // One live shape is taken out and one group added, so the size is still 5; the deleted shape
    // moves up to position 0.
    ASSERT_EQ(d.size(), 5u);
    EXPECT_TRUE(d.shapes[0].deleted && d.shapes[0].selected);
    EXPECT_EQ(static_cast<InternalShape_group&>(*d.shapes[4].internal).children.size(), 1u);
}

TEST(PlenaraListEdits, UngroupMovesChildrenAndTurnsLettersIntoPolygons) {
    ShapeList list;
    std::vector<Shape> kids{squareShape(1, 0, 1), squareShape(3, 0, 1)};
    list.shapes.push_back(Shape(0, makeGroupShape(kids, 5)));
    list.shapes[0].transform = Matrix2D::translation(5, 0);
    list.shapes[0].selected = true;
    std::vector<Shape> letters{letterShape('A', 20), letterShape('B', 20)};
    // A letter without geometry leaves nothing to convert, so only one of the two letters comes
    // out.
    static_cast<InternalShape_letter&>(*letters[1].internal).geometry.clear();
    list.shapes.push_back(Shape(0, makeGroupShape(letters, 7)));
    list.shapes[1].selected = true;
    ShapeOperation op;
    op.reset(true);
    list.ungroupSelected(op);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.shapes[0].transform, Matrix2D::translation(5, 0));
    // The group's shift of 5 is passed on to the children: 1 becomes 6 and 3 becomes 8.
    EXPECT_EQ(firstX(list.shapes[0]), 6.f);
    EXPECT_EQ(firstX(list.shapes[1]), 8.f);
    EXPECT_TRUE(list.shapes[0].selected && list.shapes[1].selected);
    EXPECT_EQ(list.shapes[2].internal->typeCode, 2);
    EXPECT_EQ(list.shapes[2].recordKind, 0);
    // The casts look at the object's real class, so changing typeCode alone would not pass.
    EXPECT_NE(dynamic_cast<InternalShape_polygon*>(list.shapes[2].internal.get()), nullptr);
    EXPECT_EQ(dynamic_cast<InternalShape_letter*>(list.shapes[2].internal.get()), nullptr);
}

TEST(PlenaraListEdits, DuplicateAndEraseDeleted) {
    ShapeList list = fiveSquares({1, 3});
    list.duplicateSelected(10, 10);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_FALSE(list.shapes[1].selected);
    EXPECT_FALSE(list.shapes[3].selected);
    EXPECT_TRUE(list.shapes[5].selected && list.shapes[6].selected);
    EXPECT_EQ(list.shapes[5].transform, Matrix2D::translation(10, 10));
    // The copy of the square at x = 30, moved by 10; copies are appended in list order.
    EXPECT_EQ(firstX(list.shapes[6]), 40.f);
    EXPECT_EQ(list.countSelected(), 2);
    EXPECT_EQ(list.firstSelected() - list.shapes.begin(), 5);

    list.markSelectedDeleted();
    // The argument is the list size at which erasing stops. Seven shapes are under 100, so nothing
    // goes; with 6 only one of the two marked shapes goes.
    list.eraseDeleted(100);
    EXPECT_EQ(list.size(), 7u);
    list.eraseDeleted(6);
    EXPECT_EQ(list.size(), 6u);
    for (Shape& s : list.shapes) s.deleted = true;
    list.eraseDeleted(0);
    EXPECT_EQ(list.size(), 0u);
    // The count field has to follow the list's size down to empty.
    EXPECT_EQ(list.count, 0);
}

/*
 * Exercises the one walk over a shape list, applyOperationToShapes, whose effect is chosen by the
 * operation's opCode: bounds, emitting, moving letter outlines, selecting, picking, or saving and
 * restoring state. A ShapeOperation carries inputs and results alike, so the tests read hits,
 * counts, flags and saved properties back from it. Restoring reuses the operation that did the
 * saving, with its index set back to 0. Band selection and picking come after a kOpBounds walk
 * over the same shapes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "log_capture.h"
#include "plenara_test_util.h"

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
// Zero handles make each point a plain corner, so the contour consists of straight pieces and its
// expected box can be read off the points.
ShapeContour contourOf(const std::vector<Vec2>& pts, bool closed = true) {
    ShapeContour c;
    c.bounds.reset();
    c.closed = closed;
    for (const Vec2& p : pts) c.addPoint(ShapePoint(p, Vec2(), Vec2()));
    return c;
}

// opCode is set after reset(true), so the reset cannot overwrite it.
ShapeOperation opWith(int code) {
    ShapeOperation op;
    op.reset(true);
    op.opCode = code;
    return op;
}

// The walk gets the operation's own bounds and parent matrix as its starting values, which is why
// callers find the resulting box in op.bounds.
void visit(ShapeList& list, ShapeOperation& op) { applyOperationToShapes(list, op, op.bounds, op.parentMatrix); }

// Curve sampling of straight pieces rounds in the last bits.
void expectBoxNear(const boundingBox& b, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(b.minX, x0, 1e-4);
    EXPECT_NEAR(b.minY, y0, 1e-4);
    EXPECT_NEAR(b.maxX, x1, 1e-4);
    EXPECT_NEAR(b.maxY, y1, 1e-4);
}
}  // namespace

TEST(PlenaraOperations, MatrixOrderMatchesTheWorkedMapping) {
    // The fields scale by 2 and then shift x by 10, so (1, 1) maps to (12, 2). The handle (1, 0)
    // becomes (2, 0): handles are offsets from their point and take the scale but not the shift.
    const Matrix2D m{2, 0, 0, 2, 10, 0};
    ShapeOperation op = opWith(kOpEmit);
    op.matrix = m;
    op.shapeIndex = 4;
    ShapeContour c;
    c.addPoint(ShapePoint({1, 1}, {0, 0}, {1, 0}));
    BezierContour out;
    c.toBezierContour(out, op);
    EXPECT_EQ(out.points[0], Vec2(12, 2));
    EXPECT_EQ(out.outHandles[0], Vec2(2, 0));
    EXPECT_EQ(out.inHandles[0], Vec2(0, 0));
    EXPECT_EQ(out.sourceIndex, 4);
    // Q then P in both forms.
    const Matrix2D q = Matrix2D::translation(3, 0), p{0, 1, -1, 0, 0, 0};
    const Matrix2D pq = q.then(p);
    // q moves (1, 0) to (4, 0), and p turns that by a quarter to (0, 4). In the opposite order the
    // result would be (3, 1), so this check pins down which matrix acts first.
    EXPECT_EQ(pq.mapPoint({1, 0}), p.mapPoint(q.mapPoint({1, 0})));
    EXPECT_EQ(Matrix2D::fromMatrix34(q.toMatrix34().multiply(p.toMatrix34())), pq);
    Matrix2D inv;
    ASSERT_TRUE(m.inverse(inv));
    EXPECT_EQ(inv.mapPoint({12, 2}), Vec2(1, 1));
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists.
    EXPECT_FALSE((Matrix2D{1, 2, 2, 4, 0, 0}).inverse(inv));
    // Here the determinant is 1e-60, not zero on paper but far below what a float can hold, and it
    // must be refused as well.
    EXPECT_FALSE((Matrix2D{1e-30f, 0, 0, 1e-30f, 0, 0}).inverse(inv));
}

TEST(PlenaraOperations, EmitGivesOnePathPerPolygonInDocumentOrder) {
    ShapeList list;
    ShapeGeometry g;
    g.contours.push_back(contourOf({{0, 0}, {10, 0}, {10, 10}}));
    g.contours.push_back(contourOf({{2, 2}, {3, 2}}, false));
    list.shapes.push_back(Shape(0, makePolygonShape(2, std::move(g), ShapeProperties(), "p")));
    std::vector<Shape> inner;
    inner.push_back(letterShape('A', 20));
    inner.push_back(squareShape(0, 0, 1));
    list.shapes.push_back(Shape(0, makeGroupShape(inner, 5)));
    list.shapes.back().transform = Matrix2D::translation(100, 0);
    // Through the file: the letter's stored outline is moved into place by code 15.
    PlenaraDocument doc;
    int32_t pos = 0;
    // The walk that emits needs letter outlines already in place, so the list takes the route
    // through a document instead of being emitted directly.
    ASSERT_TRUE(parseBytes(doc, documentBytes(list), pos));
    auto paths = emitPaths(doc);
    // The polygon gives one path with both its contours, and the group gives no path of its own,
    // just one for each child.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].contours.size(), 2u);
    EXPECT_EQ(paths[0].contours[0].closed, 1);
    EXPECT_EQ(paths[0].contours[1].closed, 0);
    EXPECT_EQ(paths[0].contours[1].sourceIndex, 0);
    // sourceIndex counts within the enclosing list: the letter is child 0 although its group is
    // entry 1 of the outer list.
    EXPECT_EQ(paths[1].contours[0].sourceIndex, 0);
    EXPECT_EQ(paths[2].contours[0].sourceIndex, 1);
    // The group's shift of 100 is added to the child's coordinates: the letter's 8 becomes 108,
    // and the square's corner (1, 1) becomes (101, 1).
    EXPECT_EQ(paths[1].contours[0].points[1], Vec2(108, 0));
    EXPECT_EQ(paths[2].contours[0].points[2], Vec2(101, 1));
}

TEST(PlenaraOperations, EmptyGeometryDeletedShapesAndEmptyContours) {
    ShapeList list;
    list.shapes.push_back(Shape(0, makePolygonShape(2, ShapeGeometry(), ShapeProperties(), "none")));
    ShapeGeometry g;
    g.contours.push_back(ShapeContour());
    list.shapes.push_back(Shape(0, makePolygonShape(2, std::move(g), ShapeProperties(), "empty contour")));
    list.shapes.push_back(squareShape(500, 500, 5));
    list.shapes.back().deleted = true;
    auto paths = emitPaths(list);
    // A polygon without contours emits no path, while one with an empty contour emits a path that
    // holds that empty contour. The deleted square adds nothing.
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].contours.size(), 1u);
    EXPECT_TRUE(paths[0].contours[0].points.empty());
    ShapeOperation op = opWith(kOpBounds);
    list.shapes.push_back(squareShape(0, 0, 5));
    visit(list, op);
    // The box must match the live square alone. The deleted one would stretch it to 505, and the
    // shapes without points must not affect it.
    expectBoxNear(op.bounds.box, 0, 0, 5, 5);
}

TEST(PlenaraOperations, LetterBoundsReachAQuarterOfTheFontBelowTheBaseline) {
    ShapeList list;
    auto letter = std::make_unique<InternalShape_letter>();
    // The letter has no outline, so its height comes from the font size: a quarter of 40 is 10,
    // which takes the box from the baseline at y = 5 down to -5. Its width is zero here.
    static_cast<ShapeProperties_letter&>(*letter->properties).fontSize = 40.f;
    list.shapes.push_back(Shape(0, std::move(letter)));
    list.shapes.back().transform = Matrix2D::translation(5, 5);
    ShapeOperation op = opWith(kOpBounds);
    visit(list, op);
    EXPECT_EQ(op.bounds.box, boundingBox(5, -5, 5, 5));
}

TEST(PlenaraOperations, LetterOutlinesMoveOnceAndOnlyForKindTwo) {
    // Kind 0: code 15 does not visit the letter.
    ShapeList plain;
    plain.shapes.push_back(letterShape('A', 20));
    plain.shapes[0].recordKind = 0;
    auto& l0 = static_cast<InternalShape_letter&>(*plain.shapes[0].internal);
    // Clearing the geometry and setting the flag recreates the state of a letter just read from a
    // file, with its outline still waiting in letterGeometry.
    l0.geometry.clear();
    l0.needsGeometryMove = true;
    ShapeOperation op = opWith(kOpMoveLetterOutlines);
    visit(plain, op);
    EXPECT_TRUE(l0.geometry.contours.empty());
    EXPECT_TRUE(l0.needsGeometryMove);

    // Kind 2 under a transform: code 15 then 23 gives back the stored coordinates.
    ShapeList list;
    list.shapes.push_back(letterShape('A', 20));
    Shape& s = list.shapes[0];
    s.transform = Matrix2D{2, 0, 0, 2, 10, 0};
    auto& letter = static_cast<InternalShape_letter&>(*s.internal);
    letter.geometry.clear();
    letter.needsGeometryMove = true;
    // The first pass moves the outline and clears the flag. The second must find nothing left to
    // do, since moving twice would apply the inverse transform twice.
    for (int pass = 0; pass < 2; ++pass) visit(list, op);
    EXPECT_FALSE(letter.needsGeometryMove);
    // The stored point (8, 0) goes through the inverse of the shape's transform: (8 - 10) / 2 =
    // -1. Emitting applies the transform again, -1 * 2 + 10 = 8, and so returns the stored value.
    EXPECT_EQ(letter.geometry.contours[0].points[1].position, Vec2(-1, 0));
    auto paths = emitPaths(list);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].contours[0].points[1], Vec2(8, 0));
    EXPECT_EQ(paths[0].contours[0].points[2], Vec2(4, 10));
}

TEST(PlenaraOperations, SingularLetterEmitsNothing) {
    ShapeList list;
    list.shapes.push_back(letterShape('A', 20));
    // A matrix of zeros has no inverse, so the outline cannot be brought into the letter's own
    // coordinates. The walk logs one error and the letter stays without a path.
    list.shapes[0].transform = Matrix2D{0, 0, 0, 0, 3, 3};
    auto& letter = static_cast<InternalShape_letter&>(*list.shapes[0].internal);
    letter.geometry.clear();
    letter.needsGeometryMove = true;
    LogCapture log;
    ShapeOperation op = opWith(kOpMoveLetterOutlines);
    visit(list, op);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(emitPaths(list).empty());
}

TEST(PlenaraOperations, FrameTransformWithIdentityKeepsTransformsAndSetsRotation) {
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 4));
    // This matrix takes (1, 0) to (0, 1) before the shift, a quarter turn, which is the pi / 2
    // expected as rotation. The second shape has the same matrix but is not selected, so its
    // rotation stays 0.
    list.shapes[0].transform = Matrix2D{0, 1, -1, 0, 3, 4};
    list.shapes[0].selected = true;
    list.shapes.push_back(squareShape(0, 0, 4));
    list.shapes[1].transform = Matrix2D{0, 1, -1, 0, 3, 4};
    ShapeOperation op = opWith(kOpFrameTransform);
    op.frame.init({0, 0}, {1, 1}, {0, 0}, false, false, 0);
    visit(list, op);
    EXPECT_EQ(list.shapes[0].transform, (Matrix2D{0, 1, -1, 0, 3, 4}));
    EXPECT_FLOAT_EQ(list.shapes[0].rotation, static_cast<float>(M_PI / 2));
    EXPECT_EQ(list.shapes[1].rotation, 0.f);
}

TEST(PlenaraOperations, BandSelectIsStrictAndCountLiveSkipsDeleted) {
    ShapeList list;
    list.shapes.push_back(squareShape(1, 1, 2));   // inside the band
    list.shapes.push_back(squareShape(0, 5, 2));   // touches the band's left edge
    list.shapes.push_back(squareShape(20, 20, 2)); // outside
    list.shapes.push_back(squareShape(2, 2, 1));
    list.shapes.back().deleted = true;
    ShapeOperation bounds = opWith(kOpBounds);
    // Nothing reads this operation's result. The walk is here for the bounds it leaves on the
    // shapes, which the band test then compares.
    visit(list, bounds);
    ShapeOperation op = opWith(kOpBandSelect);
    op.selectionBounds.reset();
    // For band selection the box is an input, the band itself, while the extent of what was hit is
    // gathered in selectionBounds.
    op.bounds.box = boundingBox(0, 0, 10, 10);
    visit(list, op);
    EXPECT_TRUE(list.shapes[0].selected);
    EXPECT_FALSE(list.shapes[1].selected);
    EXPECT_FALSE(list.shapes[2].selected);
    EXPECT_EQ(op.count, 1);
    // The flags have one entry per live shape in list order. The deleted square gets no entry, so
    // positions here are not indices into list.shapes once something before them is deleted.
    EXPECT_EQ(op.flags, (std::vector<int32_t>{1, 0, 0}));
    expectBoxNear(op.selectionBounds.box, 1, 1, 3, 3);

    ShapeOperation count = opWith(kOpCountLive);
    visit(list, count);
    // This operation leaves its total in index, not in count.
    EXPECT_EQ(count.index, 3);
}

TEST(PlenaraOperations, SelectionSaveRestoreAndPick) {
    ShapeList list;
    for (int i = 0; i < 3; ++i) list.shapes.push_back(squareShape(10.f * i, 0, 5));
    ShapeOperation bounds = opWith(kOpBounds);
    visit(list, bounds);
    list.shapes[1].selected = true;
    ShapeOperation save = opWith(kOpSaveSelection);
    visit(list, save);
    EXPECT_EQ(save.flags, (std::vector<int32_t>{0, 1, 0}));
    ShapeOperation none = opWith(kOpSetSelection);
    none.selectValue = false;
    visit(list, none);
    EXPECT_EQ(list.countSelected(), 0);
    save.opCode = kOpRestoreSelection;
    // The saved flags travel in the same operation. index is the read position in them and has to
    // return to the start, or the restore would begin beyond the last entry.
    save.index = save.count = 0;
    visit(list, save);
    EXPECT_TRUE(list.shapes[1].selected);
    EXPECT_EQ(save.count, 1);
    // A flags list shorter than the shapes selects nothing beyond it.
    save.flags = {1};
    save.index = 0;
    visit(list, save);
    EXPECT_TRUE(list.shapes[0].selected);
    EXPECT_FALSE(list.shapes[2].selected);

    ShapeOperation pick = opWith(kOpPick);
    // The squares start at x = 0, 10 and 20 and are 5 wide, so x = 22 falls in the third, whose
    // area is 5 * 5 = 25. hitShape points into list.shapes and holds as long as the vector is not
    // resized.
    pick.pickPoint = Vec2(22, 2);
    visit(list, pick);
    EXPECT_TRUE(pick.hitFound);
    EXPECT_EQ(pick.hitShape, &list.shapes[2]);
    EXPECT_NEAR(pick.hitArea, 25.f, 1e-3);
}

TEST(PlenaraOperations, PropertiesApplySaveAndRestoreReachGroupChildren) {
    ShapeList list;
    std::vector<Shape> kids{squareShape(0, 0, 1)};
    list.shapes.push_back(Shape(0, makeGroupShape(kids, 5)));
    list.shapes.push_back(squareShape(5, 5, 1));
    list.shapes[0].selected = true;
    ShapeOperation save = opWith(kOpSaveProperties);
    visit(list, save);
    EXPECT_EQ(save.savedProperties.size(), 0u);  // only inside an applied walk or on a polygon
    ShapeOperation apply = opWith(kOpApplyProperties);
    apply.properties.strokeColour = ColourRGBA{0, 0, 1, 1};
    apply.properties.dashes = {4, 4};
    // The child is not selected itself but is reached through its selected group. The square
    // beside the group is unselected and keeps its red stroke.
    visit(list, apply);
    auto& group = static_cast<InternalShape_group&>(*list.shapes[0].internal);
    const ShapeProperties& child = *group.children.shapes[0].internal->properties;
    EXPECT_EQ(child.strokeColour, (ColourRGBA{0, 0, 1, 1}));
    EXPECT_EQ(child.dashes, (std::vector<float>{4, 4}));
    EXPECT_EQ(list.shapes[1].internal->properties->strokeColour, (ColourRGBA{1, 0, 0, 1}));
    // depth must be back at 0 after the walk, which shows that entering the group was matched by
    // leaving it.
    EXPECT_EQ(apply.depth, 0);

    list.shapes[1].selected = true;
    ShapeOperation saved = opWith(kOpSaveProperties);
    visit(list, saved);
    // Both top-level shapes are selected now, yet there is one entry: the polygon saves its
    // properties and the group adds none.
    ASSERT_EQ(saved.savedProperties.size(), 1u);
    list.shapes[1].internal->properties->strokeColour = ColourRGBA{0, 1, 0, 1};
    saved.opCode = kOpRestoreProperties;
    // Rewinds to the first saved entry, so the green stroke set above is replaced by the saved
    // red.
    saved.index = 0;
    visit(list, saved);
    EXPECT_EQ(list.shapes[1].internal->properties->strokeColour, (ColourRGBA{1, 0, 0, 1}));
}

TEST(PlenaraOperations, ContourBeyondThePointBudgetIsDropped) {
    ShapeList list;
    ShapeGeometry g;
    // Either contour fits the budget alone, but together they have 300000 points. The first is
    // kept, the second is dropped whole, and the path survives with one contour.
    std::vector<Vec2> many(150000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = Vec2(static_cast<float>(i), 0);
    g.contours.push_back(contourOf(many));
    g.contours.push_back(contourOf(many));
    list.shapes.push_back(Shape(0, makePolygonShape(2, std::move(g), ShapeProperties(), "big")));
    LogCapture log;
    auto paths = emitPaths(list);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].contours.size(), 1u);
    EXPECT_TRUE(log.contains("Exceeded Max contour points!"));
}

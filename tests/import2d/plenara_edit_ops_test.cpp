/*
 * Exercises the editing calls of PlenaraDocument: picking, selecting, transforming, restyling,
 * grouping, welding and export to a cutter. Each call runs through a ShapeOperation, which carries
 * inputs in and results such as bounds, hit state, flags and the work path out. Tests reuse one
 * operation over several calls, so they also check that a call leaves it fit for the next.
 * Selection is a flag on each shape, and the selecting and hit-testing calls need a loaded
 * document.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/file_system.h"
#include "log_capture.h"
#include "plenara_test_util.h"
#include "run_process.h"
#include "temp_xdg.h"

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
// A loaded document of squares at x = 0, 20, 40, ... (size 10).
PlenaraDocument squares(int n) {
    PlenaraDocument doc;
    ShapeOperation op;
    // Going through addShape is what leaves the document loaded; pushing onto the shape list
    // directly does not.
    for (int i = 0; i < n; ++i) doc.addShape(op, squareShape(20.f * i, 0, 10));
    return doc;
}

// One entry per list position, deleted shapes included, since deleting only marks a shape until
// eraseDeleted runs.
std::vector<bool> selection(PlenaraDocument& doc) {
    std::vector<bool> s;
    for (const Shape& sh : doc.layers().shapes) s.push_back(sh.selected);
    return s;
}

BezierContour squareContour(float x, float y, float s) {
    BezierContour c;
    for (Vec2 p : {Vec2(x, y), Vec2(x + s, y), Vec2(x + s, y + s), Vec2(x, y + s)}) c.addPoint(p);
    c.closed = 1;
    return c;
}
}  // namespace

TEST(PlenaraEditOps, PickSelectsOneShapeWithItsBounds) {
    PlenaraDocument empty;
    // Set by hand so that the pick really runs over an empty list instead of being turned away as
    // not loaded.
    empty.isLoaded = true;
    ShapeOperation op;
    op.reset(true);
    empty.pick(op, {5, 5}, {5, 5});
    EXPECT_FALSE(op.hitFound);
    EXPECT_EQ(op.count, 0);

    PlenaraDocument doc = squares(3);
    // x = 25 falls inside the second square, which spans 20 to 30.
    doc.pick(op, {25, 5}, {25, 5});
    EXPECT_TRUE(op.hitFound);
    EXPECT_EQ(op.count, 1);
    EXPECT_EQ(selection(doc), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(op.selectionBounds.box, doc.layers().shapes[1].bounds.box);
    // A singular layer transform hits nothing.
    doc.selectAll(op, false);
    // An all-zero matrix has no inverse, so a point cannot be brought back into the layer's space
    // and both hit tests answer no.
    doc.setTransform(op, Matrix2D{0, 0, 0, 0, 0, 0});
    doc.pick(op, {25, 5}, {25, 5});
    EXPECT_FALSE(op.hitFound);
    EXPECT_FALSE(doc.isOnSelection(op, {25, 5}));
}

TEST(PlenaraEditOps, DeleteSelectedLeavesTheOthersLive) {
    PlenaraDocument doc = squares(4);
    ShapeOperation op;
    op.reset(true);
    doc.selectAll(op, false);
    doc.layers().shapes[1].selected = doc.layers().shapes[3].selected = true;
    doc.deleteSelected(op);
    EXPECT_EQ(doc.countLiveShapes(), 2);
    EXPECT_FALSE(doc.hasSelection());
    EXPECT_EQ(selection(doc), (std::vector<bool>{false, false, false, false}));
    // An argument of 0 lets every marked shape go; the two live ones stay.
    doc.eraseDeleted(0);
    EXPECT_EQ(doc.layers().size(), 2u);
}

TEST(PlenaraEditOps, LayerTransformsComposeTranslationFirst) {
    PlenaraDocument doc = squares(1);
    ShapeOperation op;
    doc.setTransform(op, Matrix2D::scaling(2, 2));
    doc.transform(op, Matrix2D::translation(5, 0));
    // The square spans 0 to 10, moves to 5 to 15, then doubles to 10 to 30. Scaling first would
    // have given 5 to 25.
    EXPECT_NEAR(op.bounds.box.minX, 10, 1e-4);
    EXPECT_NEAR(op.bounds.box.maxX, 30, 1e-4);
    // setTransform replaces what was there instead of composing with it, so the earlier scale is
    // gone and minY is 1.
    doc.setTransform(op, Matrix2D::translation(1, 1));
    EXPECT_EQ(doc.layers().transform, Matrix2D::translation(1, 1));
    EXPECT_NEAR(op.bounds.box.minY, 1, 1e-4);
}

TEST(PlenaraEditOps, BandAndHitTestsAndSelectionRoundTrip) {
    PlenaraDocument doc = squares(3);
    ShapeOperation op;
    op.reset(true);
    ShapeBounds band;
    // The band must hold a whole shape: it ends at x = 31, past the second square's 30 and short
    // of the third at 40.
    band.setBox({-1, -1}, {31, 11});
    doc.bandSelect(op, band);
    EXPECT_EQ(selection(doc), (std::vector<bool>{true, true, false}));
    // Containment is strict, so a shared edge at x = 0 is not enough. The first square also loses
    // its selection, as each band replaces the one before.
    band.setBox({0, -1}, {31, 11});  // touches the first square's edge
    doc.bandSelect(op, band);
    EXPECT_EQ(selection(doc), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(doc.isOnSelection(op, {25, 5}));
    EXPECT_FALSE(doc.isOnSelection(op, {45, 5}));

    doc.saveSelection(op);
    // Copied out at once because the next selectAll empties op.flags.
    const std::vector<int32_t> saved = op.flags;
    EXPECT_EQ(saved, (std::vector<int32_t>{0, 1, 0}));
    doc.selectAll(op, true);
    EXPECT_EQ(selection(doc), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(op.flags.empty());  // left reset, still usable
    doc.restoreSelection(op, saved);
    EXPECT_EQ(selection(doc), (std::vector<bool>{false, true, false}));
    doc.restoreSelectionAll(op, {1, 0, 1});
    EXPECT_EQ(selection(doc), (std::vector<bool>{true, false, true}));
    // A plain visit with the used operation; nothing is compared, it only has to run through.
    op.opCode = kOpBounds;
    doc.visitShapes(op);
}

TEST(PlenaraEditOps, PropertiesRoundTripAndOperationsStayUsable) {
    PlenaraDocument doc = squares(2);
    ShapeOperation op;
    op.reset(true);
    doc.selectAll(op, true);
    const std::vector<ShapeProperties> before = doc.selectedProperties(op);
    // Asserted because restoring relies on one saved entry for each selected shape.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_TRUE(op.savedProperties.empty());
    ShapeProperties blue;
    blue.strokeColour = ColourRGBA{0, 0, 1, 1};
    blue.dashes = {2, 1};
    doc.applyProperties(op, blue);
    EXPECT_EQ(doc.layers().shapes[1].internal->properties->strokeColour, (ColourRGBA{0, 0, 1, 1}));
    // Brings back the red stroke and also the empty dash list, so the whole property set is
    // restored and not just the colour.
    doc.restoreProperties(op, before);
    EXPECT_EQ(doc.layers().shapes[1].internal->properties->strokeColour, (ColourRGBA{1, 0, 0, 1}));
    EXPECT_TRUE(doc.layers().shapes[1].internal->properties->dashes.empty());
    doc.markSelectedDeleted(op, true);
    EXPECT_EQ(doc.countLiveShapes(), 0);
    op.opCode = kOpBounds;
    doc.visitShapes(op);
}

TEST(PlenaraEditOps, DuplicateGroupUngroupThroughTheDocument) {
    PlenaraDocument doc = squares(2);
    ShapeOperation op;
    doc.selectAll(op, true);
    doc.duplicateSelected(op, 100, 0);
    EXPECT_EQ(doc.layers().size(), 4u);
    // The copies stand at 100 to 110 and 120 to 130.
    EXPECT_NEAR(op.bounds.box.maxX, 130, 1e-4);
    doc.groupSelected(op);
    // The copies took over the selection, so they alone are grouped: two originals remain and the
    // group is appended last.
    ASSERT_EQ(doc.layers().size(), 3u);
    EXPECT_TRUE(doc.layers().shapes[2].internal->isGroup());
    doc.ungroupSelected(op);
    EXPECT_EQ(doc.layers().size(), 4u);
    // The same right edge as before grouping shows that the children kept their places.
    EXPECT_NEAR(op.bounds.box.maxX, 130, 1e-4);
}

TEST(PlenaraEditOps, ShapesFromOutlines) {
    BezierPath path;
    BezierContour a = squareContour(0, 0, 10);
    // Checks that a handle set on the outline arrives on the shape's point and that the point is
    // no longer flagged as having none.
    a.outHandles[0] = Vec2(2, 1);
    path.addContour(std::move(a));
    BezierContour b;
    b.addPoint({20, 0});
    b.addPoint({30, 5});
    b.closed = 0;
    path.addContour(std::move(b));
    PlenaraDocument doc;
    // One shape holds both contours here, while the next call makes one shape per contour, which
    // gives three in all.
    doc.addPathShape(path, "traced");
    doc.addContourShapes(path, "each");
    ASSERT_EQ(doc.layers().size(), 3u);
    auto& one = static_cast<InternalShape_polygon&>(*doc.layers().shapes[0].internal);
    EXPECT_EQ(one.name, "traced");
    ASSERT_EQ(one.geometry.contours.size(), 2u);
    EXPECT_TRUE(one.geometry.contours[0].closed);
    EXPECT_FALSE(one.geometry.contours[1].closed);
    EXPECT_EQ(one.geometry.contours[0].points[0].outHandle, Vec2(2, 1));
    EXPECT_FALSE(one.geometry.contours[0].points[0].noOutHandle);
    EXPECT_TRUE(doc.layers().shapes[0].selected);
    EXPECT_EQ(one.properties->strokeColour, (ColourRGBA{1, 0, 0, 1}));
    EXPECT_EQ(doc.layers().shapes[2].internal->name, "each");
}

TEST(PlenaraEditOps, NotLoadedDocumentsStayAsTheyAre) {
    PlenaraDocument doc;
    // Pushed straight into the list, so the document stays not loaded.
    doc.layers().shapes.push_back(squareShape(0, 0, 10));
    ShapeOperation op;
    op.reset(true);
    // With this set beforehand, isOnSelection answers true even at (100, 100), far from the
    // square, so no hit test has run.
    op.hitFound = true;
    EXPECT_TRUE(doc.isOnSelection(op, {100, 100}));
    doc.selectAll(op, true);
    doc.pick(op, {5, 5}, {5, 5});
    ShapeBounds band;
    // The band encloses the square, the pick lands inside it and the restored flag is 1, so any of
    // these calls would select it if it ran.
    band.setBox({-5, -5}, {50, 50});
    doc.bandSelect(op, band);
    doc.restoreSelection(op, {1});
    EXPECT_FALSE(doc.layers().shapes[0].selected);
    doc.saveSelection(op);
    // Stays empty instead of holding one 0 for the unselected shape.
    EXPECT_TRUE(op.flags.empty());
}

TEST(PlenaraEditOps, WeldAddsOneShapeCoveringTheUnion) {
    PlenaraDocument doc;
    ShapeOperation op;
    op.reset(true);
    op.workPath.addContour(squareContour(0, 0, 10));
    // Overlaps the first square: 0 to 10 joined with 6 to 16 across and 3 to 13 down makes one
    // outline of 16 by 13.
    op.workPath.addContour(squareContour(6, 3, 10));
    doc.weldWorkPath(op);
    ASSERT_EQ(doc.layers().size(), 1u);
    EXPECT_EQ(doc.layers().shapes[0].internal->name, "weld");
    std::vector<BezierPath> paths = emitPaths(doc);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].contours.size(), 1u);
    const boundingBox& b = paths[0].contours[0].bounds;
    EXPECT_NEAR(b.minX, 0, 1e-3);
    EXPECT_NEAR(b.minY, 0, 1e-3);
    EXPECT_NEAR(b.maxX, 16, 1e-3);
    EXPECT_NEAR(b.maxY, 13, 1e-3);
}

TEST(PlenaraEditOps, CutterWallsAreAnAsciiStlThatAdmeshReads) {
    TempDir dir;
    PlenaraDocument doc = squares(2);
    const std::string stl = dir.file("walls.stl");
    doc.writeCutterPathsFile(stl);
    std::string text;
    ASSERT_TRUE(readFileToString(stl, text));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("solid cutterPaths", 0), 0u);
    EXPECT_NE(text.find("endsolid cutterPaths"), std::string::npos);
    // Needs the admesh program to be installed, as an independent reader of the STL.
    const ProcessResult r = runProcess({"admesh", stl});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Number of facets"), std::string::npos);
    LogCapture log;
    // The folder does not exist, so opening fails; the call reports this in the log, which is
    // captured from the line above.
    doc.writeCutterPathsFile(dir.file("missing/walls.stl"));
    EXPECT_TRUE(log.contains("Cannot write the cutter paths"));
}

TEST(PlenaraEditOps, CutterExportFromTheDocument) {
    TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The export looks for the marker file in the working directory. That is shared by the whole
    // process, so it is put back at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);  // no marker file here: the absolute form
    PlenaraDocument doc = squares(2);
    ShapeOperation op;
    doc.updateBounds(op);
    // Widened by hand after updateBounds so that both squares lie well inside the box.
    op.bounds.box = boundingBox(-1000, -1000, 1000, 1000);
    doc.exportCutterCommands(op, {0, 0});
    EXPECT_EQ(op.commandText.substr(0, 9), std::string("M0,0\x03") + "D0,0");
    // The second square starts at x = 20, which is 400 cutter units, with y written first.
    EXPECT_NE(op.commandText.find("M0,400"), std::string::npos);
    ASSERT_EQ(chdir(previous), 0);
}

TEST(PlenaraEditOps, SelectionMovesAndItsOutlinesFeedTheTools) {
    PlenaraDocument doc = squares(3);
    ShapeOperation op;
    op.reset(true);
    doc.selectAll(op, false);
    doc.layers().shapes[1].selected = true;
    Matrix34 move;
    move.setTranslation({0, 7, 0});
    doc.transformSelection(op, move, kOpMoveSelected);
    // The 3D move ends up in the shape's own 2D transform, and the unselected shape keeps its
    // identity.
    EXPECT_EQ(doc.layers().shapes[1].transform, Matrix2D::translation(0, 7));
    EXPECT_TRUE(doc.layers().shapes[0].transform.isIdentity());
    EXPECT_NEAR(op.bounds.box.maxY, 17, 1e-4);
    // Only the selected shape's contours reach the work path, in world units.
    doc.collectSelectedOutlines(op);
    ASSERT_EQ(op.workPath.contours.size(), 1u);
    EXPECT_EQ(op.workPath.contours[0].points[0], Vec2(20, 7));
    // The collecting pass must not leave an output pointer behind in the reused operation.
    EXPECT_EQ(op.output, nullptr);
    doc.weldWorkPath(op);
    // Welding adds its result at the end and keeps the source shapes, so three become four even
    // with a single outline.
    EXPECT_EQ(doc.layers().size(), 4u);
    EXPECT_EQ(doc.layers().shapes[3].internal->name, "weld");
}

/*
 * Carries out the editing commands of a document: adding, grouping, selecting, hit testing,
 * transforming and exporting shapes. Many commands follow one pattern: they fill a ShapeOperation
 * with an opcode and its inputs, call visitShapes, and find the results in that same object. Since
 * the caller can reuse one ShapeOperation for many commands, stale fields have to be cleared or
 * set before a visit. Commands that change shapes or the layer transform usually end with
 * updateBounds, and a number of them do nothing until isLoaded is set.
 */
#include "import2d/plenara/cutter.h"
#include "import2d/plenara/document.h"
#include "outlines/builders.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window.h"

namespace {
ShapeGeometry geometryOf(const BezierContour& c) {
    ShapeGeometry g;
    ShapeContour sc;
    // addPoint grows this box, so it has to start out empty.
    sc.bounds.reset();
    sc.closed = c.closed != 0;
    for (size_t i = 0; i < c.points.size(); ++i) {
        // The handle lists may be shorter than the point list: with 4 points and 3 in-handles, the
        // last point gets Vec2() instead of an out-of-range read.
        const Vec2 in = i < c.inHandles.size() ? c.inHandles[i] : Vec2();
        const Vec2 out = i < c.outHandles.size() ? c.outHandles[i] : Vec2();
        sc.addPoint(ShapePoint(c.points[i], in, out));
    }
    g.contours.push_back(std::move(sc));
    return g;
}

const ColourRGBA kRed{1.f, 0.f, 0.f, 1.f};
}  // namespace

void writeTrailerTail(DocWriter& w) { PlenaraDocument::writeTrailerTail(w); }

// Setting isLoaded lets commands that test it, such as draw and pick, work on a document built up
// from added shapes.
void PlenaraDocument::addShape(ShapeOperation& op, const Shape& shape) {
    layers().add(shape);
    updateBounds(op);
    isLoaded = true;
}

void PlenaraDocument::appendShapes(ShapeOperation& op, const ShapeList& shapes) {
    ShapeList copy = shapes;
    layers().append(copy);
    updateBounds(op);
    isLoaded = true;
}

// Puts all contours into one shape, whereas addContourShapes makes a shape for each. Neither
// refreshes the bounds, so the caller does that afterwards, as weldWorkPath does.
void PlenaraDocument::addPathShape(const BezierPath& path, const std::string& name) {
    ShapeGeometry g;
    for (const BezierContour& c : path.contours) {
        ShapeGeometry one = geometryOf(c);
        g.contours.push_back(std::move(one.contours[0]));
    }
    // An index, not a count: 3 contours give 2, an empty path gives -1.
    g.lastIndex = static_cast<int32_t>(g.contours.size()) - 1;
    layers().add(makeShapeFromGeometry(std::move(g), name, kRed, ColourRGBA{}));
}

void PlenaraDocument::addContourShapes(const BezierPath& path, const std::string& name) {
    for (const BezierContour& c : path.contours) layers().add(makeShapeFromGeometry(geometryOf(c), name, kRed, ColourRGBA{}));
}

// Takes whatever op.workPath holds at the time of the call, so a visit that emits outlines has to
// come first. The welded result is added as a further shape; no shape is removed here.
void PlenaraDocument::weldWorkPath(ShapeOperation& op) {
    const BezierPath welded = op.workPath.weldContours(1);
    addPathShape(welded, "weld");
    updateBounds(op);
}

void PlenaraDocument::duplicateSelected(ShapeOperation& op, float dx, float dy) {
    layers().duplicateSelected(dx, dy);
    updateBounds(op);
}

void PlenaraDocument::groupSelected(ShapeOperation& op) {
    layers().groupSelected(op);
    updateBounds(op);
}

void PlenaraDocument::ungroupSelected(ShapeOperation& op) {
    layers().ungroupSelected(op);
    updateBounds(op);
}

void PlenaraDocument::setTransform(ShapeOperation& op, const Matrix2D& m) {
    layers().transform = m;
    updateBounds(op);
}

// The product applies its right operand first, so m acts before the existing transform. With a
// layer scale of 2 and m moving x by 5, x = 1 goes to 6 and then to 12.
void PlenaraDocument::transform(ShapeOperation& op, const Matrix2D& m) {
    layers().transform = layers().transform * m;
    updateBounds(op);
}

void PlenaraDocument::draw(ShapeOperation& op) {
    if (!isLoaded) return;
    op.opCode = kOpDraw;
    // The ranges run from 0 to the screen size, so one unit equals one pixel. This has to be in
    // place before the visit draws.
    gfxSetOrtho(0.f, static_cast<float>(gfxScreenWidth()), 0.f, static_cast<float>(gfxScreenHeight()), 1.f, 100.f);
    glFlush();
    visitShapes(op);
}

void PlenaraDocument::drawSelectionBoxes(ShapeOperation& op) {
    if (!isLoaded) return;
    op.opCode = kOpSelectionBoxes;
    visitShapes(op);
}

void PlenaraDocument::selectAll(ShapeOperation& op, bool value) {
    op.flags.clear();
    op.selectValue = value;
    visitLoadedThenReset(op, kOpSetSelection);
}

void PlenaraDocument::deleteSelected(ShapeOperation& op) {
    op.opCode = kOpDeleteSelected;
    op.selectValue = true;
    visitShapes(op);
    // The deselecting pass runs on a copy, so op still holds what the deletion pass left in it.
    ShapeOperation deselect(op);
    deselect.flags.clear();
    if (!isLoaded) return;
    deselect.opCode = kOpSetSelection;
    deselect.selectValue = false;
    deselect.count = 0;
    visitShapes(deselect);
}

// The value travels in selectValue under the same opcode as deleteSelected, but no deselecting
// pass follows and op ends up reset.
void PlenaraDocument::markSelectedDeleted(ShapeOperation& op, bool value) {
    op.opCode = kOpDeleteSelected;
    op.selectValue = value;
    visitShapes(op);
    op.reset(true);
}

void PlenaraDocument::saveSelection(ShapeOperation& op) { runSelectionCode(op, kOpSaveSelectionAll); }

// Leaves op as the visit left it, so the caller can read the results. The flags are cleared ahead
// of the loaded test, so an unloaded document yields an empty list, not an old one.
void PlenaraDocument::runSelectionCode(ShapeOperation& op, int32_t code) {
    op.flags.clear();
    if (!isLoaded) return;
    op.opCode = code;
    op.count = 0;
    visitShapes(op);
}

// A visit with count 0 when the document is loaded; the operation is then left reset.
void PlenaraDocument::visitLoadedThenReset(ShapeOperation& op, int32_t code) {
    if (isLoaded) {
        op.opCode = code;
        op.count = 0;
        visitShapes(op);
    }
    // Done outside the loaded test, so op comes back in the same state whether or not a visit took
    // place.
    op.savedProperties.clear();
    op.reset(true);
}

void PlenaraDocument::restoreSelection(ShapeOperation& op, const std::vector<int32_t>& flags) {
    op.flags = flags;
    visitLoadedThenReset(op, kOpRestoreSelection);
}

void PlenaraDocument::restoreSelectionAll(ShapeOperation& op, const std::vector<int32_t>& flags) {
    op.flags = flags;
    visitLoadedThenReset(op, kOpRestoreSelectionAll);
}

std::vector<ShapeProperties> PlenaraDocument::selectedProperties(ShapeOperation& op) {
    op.savedProperties.clear();
    if (isLoaded) {
        op.opCode = kOpSaveProperties;
        op.count = 0;
        visitShapes(op);
    }
    // Moved out before the clear and the reset, which could discard the result.
    std::vector<ShapeProperties> out = std::move(op.savedProperties);
    op.savedProperties.clear();
    op.reset(true);
    return out;
}

void PlenaraDocument::applyProperties(ShapeOperation& op, const ShapeProperties& properties) {
    op.opCode = kOpApplyProperties;
    op.properties = properties;
    op.depth = 0;
    visitShapes(op);
}

void PlenaraDocument::restoreProperties(ShapeOperation& op, const std::vector<ShapeProperties>& saved) {
    op.savedProperties = saved;
    visitLoadedThenReset(op, kOpRestoreProperties);
}

// op.index serves as the counter: zeroed before the visit, read after it. A local operation keeps
// the caller's state out of it.
int32_t PlenaraDocument::countLiveShapes() {
    ShapeOperation op;
    op.reset(true);
    op.opCode = kOpCountLive;
    op.index = 0;
    visitShapes(op);
    return op.index;
}

bool PlenaraDocument::hasSelection() { return layers().firstSelected() != layers().shapes.end(); }

// Undoes the layer transform: with scale 2 and translation 10, x = 30 becomes 10. A transform with
// no inverse returns false and leaves out unchanged.
bool PlenaraDocument::toLayerSpace(const Vec2& p, Vec2& out) {
    Matrix2D inv;
    if (!layers().transform.inverse(inv)) return false;
    out = inv.mapPoint(p);
    return true;
}

bool PlenaraDocument::isOnSelection(ShapeOperation& op, const Vec2& point) {
    if (!isLoaded) return op.hitFound;
    op.opCode = kOpHitSelection;
    op.hitFound = false;
    op.bestDistance = 1e20f;
    op.hitArea = 1e8f;
    op.matrix = Matrix2D();
    op.count = 0;
    if (!toLayerSpace(point, op.pickPoint)) return false;
    visitShapes(op);
    return op.hitFound;
}

// Uses two points: the first is mapped into layer space as pickPoint, while contourPoint is stored
// unmapped for the distance test in ShapeContour. A hit selects the shape and copies its bounds; a
// miss leaves selectionBounds reset.
void PlenaraDocument::pick(ShapeOperation& op, const Vec2& point, const Vec2& contourPoint) {
    if (!isLoaded) return;
    op.hitPoint = contourPoint;
    op.opCode = kOpPick;
    op.hitFound = false;
    op.hitShape = nullptr;
    // Contours only ever lower this value, so it starts far above real distances.
    op.bestDistance = 1e20f;
    op.hitArea = 1e10f;
    op.count = 0;
    op.flags.clear();
    op.selectionBounds.reset();
    op.matrix = Matrix2D();
    if (!toLayerSpace(point, op.pickPoint)) return;
    visitShapes(op);
    if (op.hitFound && op.hitShape) {
        op.selectionBounds = op.hitShape->bounds;
        op.hitShape->selected = true;
        op.count = 1;
    }
}

void PlenaraDocument::bandSelect(ShapeOperation& op, const ShapeBounds& band) {
    if (!isLoaded) return;
    ShapeBounds mapped = band;
    Vec2 a, b;
    if (!toLayerSpace({band.box.minX, band.box.minY}, a) || !toLayerSpace({band.box.maxX, band.box.maxY}, b)) return;
    // setBox sorts the corners again, which a mirroring transform needs: with x scaled by -1, the
    // range 2..5 maps to -2..-5 and is stored as -5..-2.
    mapped.setBox(a, b);
    op.flags.clear();
    op.count = 0;
    op.opCode = kOpBandSelect;
    op.bounds = mapped;
    op.hitFound = false;
    op.selectionBounds.reset();
    visitShapes(op);
}

// The caller picks the opcode. Those that ShapeContour answers by rewriting its points make the
// old selection bounds stale, hence the reset and update after the visit.
void PlenaraDocument::transformSelection(ShapeOperation& op, const Matrix34& m, int32_t code) {
    if (!isLoaded) return;
    op.opCode = code;
    op.matrix = Matrix2D::fromMatrix34(m);
    op.parentMatrix = Matrix34();
    visitShapes(op);
    op.selectionBounds.reset();
    updateBounds(op);
}

void PlenaraDocument::collectSelectedOutlines(ShapeOperation& op) {
    std::vector<BezierPath> discarded;
    op.opCode = kOpEmitSelected;
    op.matrix = Matrix2D();
    op.parentMatrix = Matrix34();
    op.output = &discarded;
    visitShapes(op);
    // op outlives the local list. A pointer left here would make a later geometry visit push into
    // a destroyed vector.
    op.output = nullptr;
}

std::vector<BezierPath> PlenaraDocument::emitOutlines(ShapeOperation& op) {
    std::vector<BezierPath> paths;
    // The reset comes first, since it could wipe the opcode and output set below.
    op.reset(true);
    op.opCode = kOpEmit;
    op.output = &paths;
    visitShapes(op);
    op.output = nullptr;
    return paths;
}

std::vector<BezierPath> PlenaraDocument::emitOutlines() {
    ShapeOperation op;
    return emitOutlines(op);
}

std::string PlenaraDocument::outlinesText() {
    emitOutlines();
    return std::string();
}

void PlenaraDocument::writeCutterPathsFile(const std::string& path) {
    ShapeOperation op;
    emitOutlines(op);
    if (!writeCutterWallsStl(op.workPath, path, 12.f, 1.f, 3.f, 35.f))
        logError("Cannot write the cutter paths to %s", path.c_str());
}

void PlenaraDocument::exportCutterCommands(ShapeOperation& op, const Vec2& offset) {
    if (!isLoaded) return;
    op.opCode = kOpCollect;
    // Collecting appends to pathA, so contours from an earlier export would be written again
    // without this.
    op.pathA.clear();
    op.matrix = Matrix2D();
    op.parentMatrix = Matrix34();
    op.parentMatrix.setTranslation({offset.x, offset.y, 0.f});
    visitShapes(op);
    CutterCommandWriter writer;
    // The box and commandFlag are taken from op and not assigned in this method. The result is
    // left in op.commandText.
    op.commandText = writer.write(op.pathA, Vec2(), 1.f, op.bounds.box, op.commandFlag != 0);
}

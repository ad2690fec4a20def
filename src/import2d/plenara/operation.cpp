/*
 * Carries one operation, chosen by op.opCode, through a tree of shapes. A list calls its shapes in
 * order; a shape handles the operation itself or hands it to its internal shape, and groups and
 * texts lead back into the list function with their children. World matrices are built up on the
 * way down, and bounds are merged on the way up. The one ShapeOperation is shared by the whole
 * walk and holds both inputs and results such as count, index and the hit, so it must be prepared
 * before each walk.
 */
#include "import2d/plenara/operation.h"

#include <cmath>

#include "import2d/plenara/shapes.h"
#include "platform/clock.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/log.h"

void ShapeOperation::reset(bool clearFlags) {
    opCode = 0;
    bounds.reset();
    matrix = Matrix2D();
    spareMatrix = Matrix2D();
    localMatrix = Matrix2D();
    parentMatrix = Matrix34();
    commandFlag = commandFlag2 = 0;
    boxColour = 0xff5555aa;
    hitFound = selectValue = false;
    count = index = 0;
    bestDistance = hitArea = 1e20f;
    hitShape = nullptr;
    spareByte = 0;
    depth = 0;
    hitMargin = 3.f;
    drawColour = 0xff0000ff;
    // Keeping the flags lets a selection saved by one walk be restored by the next, which starts
    // again with index at 0.
    if (clearFlags) flags.clear();
    workPath.clear();
    output = nullptr;
}

static uint32_t opaqueStroke(const ShapeProperties& p) { return packColour(p.strokeColour) | 0xff000000u; }

void applyOperationToShapes(ShapeList& list, ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& parent) {
    if (op.opCode == kOpBounds) list.bounds.reset();
    const Matrix34 world = list.transform.toMatrix34().multiply(parent);
    for (size_t i = 0; i < list.shapes.size(); ++i) {
        // Set for each shape anew, since a nested list overwrites it.
        op.shapeIndex = static_cast<int32_t>(i);
        list.shapes[i].applyOperation(op, list.bounds, world);
    }
    if (op.opCode == kOpBounds) accumulator.merge(list.bounds);
}

// An index outside the flags reads as not selected.
static bool flagAt(const ShapeOperation& op) {
    return op.index >= 0 && static_cast<size_t>(op.index) < op.flags.size() && op.flags[op.index] != 0;
}

void Shape::applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& parent) {
    // A shape that is not live still takes a slot in kOpSaveSelectionAll and
    // kOpRestoreSelectionAll, which keeps op.index in step with op.flags between the two walks.
    if (!isLive()) {
        switch (op.opCode) {
        case kOpSetSelection: selected = false; ++op.index; break;
        case kOpSaveSelection:
        case kOpSaveSelectionAll: op.flags.push_back(0); ++op.index; break;
        // selectValue false clears the flag again, so the same operation both deletes and brings
        // back.
        case kOpDeleteSelected: if (selected) deleted = op.selectValue; break;
        case kOpRestoreSelectionAll:
            selected = op.index >= 0 && static_cast<size_t>(op.index) < op.flags.size() && op.flags[op.index] > 0;
            if (selected) ++op.count;
            ++op.index;
            break;
        default: break;
        }
        return;
    }
    const Matrix34 world = transform.toMatrix34().multiply(parent);
    const Matrix2D world2D = Matrix2D::fromMatrix34(world);
    switch (op.opCode) {
    case kOpDraw: {
        Matrix34 w = world;
        // The drag changes only this drawing matrix; transform itself is not written until
        // kOpFrameTransform.
        if (op.frame.dragging && selected) w = op.frame.applyForDrawing(w, op.parentMatrix);
        gfxSetModelMatrix(w);
        internal->applyOperation(op, bounds, w);
        break;
    }
    case kOpBounds:
        op.matrix = world2D;
        bounds.reset();
        internal->applyOperation(op, bounds, world);
        accumulator.merge(bounds);
        if (selected) {
            op.selectionBounds.merge(bounds);
            ++op.count;
        }
        break;
    case kOpMoveSelected:
        // The bounds stay as they were until the next kOpBounds walk.
        if (selected) transform = transform.then(op.matrix);
        break;
    case kOpCollect:
        op.matrix = world2D;
        internal->applyOperation(op, bounds, world);
        break;
    case kOpSelectionBoxes:
        if (selected) bounds.drawBox(op.boxColour);
        break;
    case kOpPick:
        op.matrix = world2D;
        op.localMatrix = transform;
        // There is no early exit: a later hit overwrites an earlier one, so among overlapping
        // shapes the one drawn last wins.
        if (bounds.containsPoint(op.pickPoint, op.hitMargin)) {
            op.hitFound = true;
            op.hitShape = this;
            op.hitArea = bounds.box.width() * bounds.box.height();
        }
        break;
    case kOpSetSelection:
        selected = op.selectValue;
        if (selected) {
            op.selectionBounds.merge(bounds);
            ++op.count;
        }
        break;
    case kOpBandSelect:
        selected = op.bounds.containsStrictly(bounds.box);
        if (selected) {
            op.selectionBounds.merge(bounds);
            ++op.count;
        }
        op.flags.push_back(selected ? 1 : 0);
        break;
    case kOpHitSelection:
        // hitFound stops further counting, so one walk adds at most 1 to op.count.
        if (!op.hitFound && bounds.containsPoint(op.pickPoint, op.hitMargin) && selected) {
            ++op.count;
            op.hitFound = true;
        }
        break;
    case kOpRestoreSelection:
    case kOpRestoreSelectionAll:
        selected = flagAt(op);
        if (selected) ++op.count;
        ++op.index;
        break;
    case kOpSaveSelection:
    case kOpSaveSelectionAll:
        op.flags.push_back(selected ? 1 : 0);
        if (selected) ++op.count;
        ++op.index;
        break;
    case kOpDeleteSelected:
        if (selected) deleted = op.selectValue;
        break;
    case kOpCountLive:
        ++op.index;
        break;
    case kOpFrameTransform:
        if (selected) {
            const Matrix2D old = transform;
            const Matrix2D moved = old.then(op.matrix);
            transform = Matrix2D::fromMatrix34(op.frame.apply(moved.toMatrix34()));
            Matrix2D inv;
            // A singular old transform keeps the bounds points as they were.
            if (old.inverse(inv)) {
                // The points go back to the shape's own space and out through the new transform:
                // with an old tx of 10 and a new one of 15, x = 12 becomes 2, then 17.
                bounds.mapPoints(inv);
                bounds.mapPoints(transform);
            }
            // The angle of the mapped x axis: a = 0, b = 1 gives a quarter turn, about 1.571.
            rotation = std::atan2(transform.b, transform.a);
        }
        break;
    case kOpBake:
    case kOpMoveLetterOutlines:
        if (recordKind != 0 || internal->typeCode == 5) {
            // These two operations build their matrix in op.matrix and not in the world argument.
            // It must be put back afterwards, or the next sibling would start from this shape's
            // matrix.
            const Matrix2D saved = op.matrix;
            op.matrix = transform.then(op.matrix);
            bool usable = true;
            if (recordKind == 2 && op.opCode == kOpMoveLetterOutlines) {
                Matrix2D inv;
                usable = op.matrix.inverse(inv);
                if (usable) {
                    // Baking maps the outline outwards through this matrix, so moving it back into
                    // the letter needs the inverse.
                    op.matrix = inv;
                } else if (auto* letter = dynamic_cast<InternalShape_letter*>(internal.get())) {
                    logError("Letter outline under a singular transform left out");
                    // Without an inverse the pending outline is dropped: geometry stays as it is,
                    // and a later walk does not try again.
                    letter->needsGeometryMove = false;
                    letter->letterGeometry.clear();
                }
            }
            if (usable) internal->applyOperation(op, bounds, Matrix34());
            op.matrix = saved;
        }
        break;
    case kOpApplyProperties:
    case kOpSaveProperties:
    case kOpRestoreProperties:
    case kOpSpare21:
        // A depth above 0 means a selected group is being given properties, so its children take
        // them even when not selected themselves.
        if (selected || op.depth > 0) internal->applyOperation(op, bounds, Matrix34());
        break;
    case kOpEmitSelected:
        if (!selected) break;
        [[fallthrough]];
    case kOpEmit:
        op.matrix = world2D;
        internal->applyOperation(op, bounds, world);
        break;
    default:
        break;
    }
}

// ---- internal shapes ----

bool InternalShape_polygon::applyPropertyCodes(ShapeOperation& op) {
    const int code = op.opCode;
    // The range test relies on kOpSaveProperties lying between the other two codes. A true result
    // tells the caller that the operation is finished and the geometry must not be visited.
    if (!(code >= kOpApplyProperties && code <= kOpRestoreProperties) && op.depth <= 0) return false;
    ShapeProperties& p = *properties;
    if (code == kOpApplyProperties) {
        p.strokeColour = op.properties.strokeColour;
        p.dashOffset = op.properties.dashOffset;
        p.dashes = op.properties.dashes;
        p.paramF = op.properties.paramF;
        p.dashFlag = op.properties.dashFlag;
    } else if (code == kOpSaveProperties) {
        // Only the ShapeProperties part is saved, and restoring assigns only that part, so fields
        // of a derived class are untouched. The restoring walk must visit the same shapes in the
        // same order, with index starting at 0.
        op.savedProperties.push_back(ShapeProperties(p));
        ++op.index;
    } else if (code == kOpRestoreProperties) {
        if (op.index >= 0 && static_cast<size_t>(op.index) < op.savedProperties.size())
            p.ShapeProperties::operator=(op.savedProperties[op.index]);
        ++op.index;
    }
    return true;
}

void InternalShape_polygon::applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34&) {
    if (applyPropertyCodes(op)) return;
    if (op.opCode == kOpDraw) op.drawColour = opaqueStroke(*properties);
    if (op.opCode == kOpBounds) bounds.reset();
    geometry.applyOperation(op, bounds);
    if (op.opCode == kOpBounds) accumulator.merge(bounds);
}

void InternalShape_letter::applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34&) {
    switch (op.opCode) {
    case kOpMoveLetterOutlines:
        if (needsGeometryMove) {
            // Cleared first, so a baked outline is taken over once; further walks do nothing until
            // the flag is set again.
            needsGeometryMove = false;
            geometry = letterGeometry;
            letterGeometry.clear();
            geometry.applyOperation(op, bounds);
        }
        return;
    case kOpBake:
        // Works on a copy: geometry keeps the letter's own outline while letterGeometry takes the
        // baked one, until kOpMoveLetterOutlines brings it back.
        letterGeometry = geometry;
        letterGeometry.applyOperation(op, bounds);
        return;
    case kOpBounds:
        bounds.reset();
        geometry.applyOperation(op, bounds);
        // The origin and a point a quarter of the font size along negative y always count, so a
        // letter without contours still has bounds. Font size 40 adds (0, -10), the same height as
        // the caret.
        bounds.growMapped(Vec2(0.f, 0.f), op.matrix, op.localMatrix);
        bounds.growMapped(Vec2(0.f, -0.25f * fontSize()), op.matrix, op.localMatrix);
        accumulator.merge(bounds);
        return;
    default:
        break;
    }
    if (applyPropertyCodes(op)) return;
    if (op.opCode == kOpDraw) op.drawColour = opaqueStroke(*properties);
    geometry.applyOperation(op, bounds);
}

void InternalShape_group::visitAsGroup(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) {
    if (op.opCode == kOpDraw) set2DColour(opaqueStroke(*properties));
    if (op.opCode == kOpBounds) bounds.reset();
    // Raised only around the children and lowered again after them, so nested groups add up and
    // siblings see the old value.
    if (op.opCode == kOpApplyProperties) ++op.depth;
    applyOperationToShapes(children, op, bounds, world);
    if (op.opCode == kOpApplyProperties) --op.depth;
    if (op.opCode == kOpBounds) accumulator.merge(bounds);
}

void InternalShape_group::applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) {
    visitAsGroup(op, accumulator, world);
}

void InternalShape_text::applyOperation(ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& world) {
    if (op.opCode == kOpSpare21) return;
    if (editing && op.opCode == kOpBounds) {
        bounds.reset();
        applyOperationToShapes(children, op, bounds, world);
        const float w2 = boxWidth;
        // The box width brought to world size by the ratio of the two x scales: width 100 with 2
        // in parentMatrix and 4 in world gives 200.
        const float w1 = boxWidth / op.parentMatrix[0] * world[0];
        const float keepMin = bounds.box.minX, keepMax = bounds.box.maxX;
        const auto* tp = dynamic_cast<const ShapeProperties_text*>(properties.get());
        // Without text properties the text is laid out as left, and so is an alignment other than
        // right or center.
        const std::string align = tp ? tp->alignment : std::string("left");
        boundingBox& lb = bounds.localBox;
        boundingBox& wb = bounds.box;
        // The aligned side stays put and the box grows to the full width. For a local box of
        // 30..80 and width 100, right gives -20..80, center 5..105 and left 30..130.
        if (align == "right") {
            lb.minX = lb.maxX - w2;
            if (op.frame.singleHandle) wb.minX = wb.maxX - w1;
        } else if (align == "center") {
            const float lm = (lb.minX + lb.maxX) / 2.f, wm = (wb.minX + wb.maxX) / 2.f;
            lb.minX = lm - w2 / 2.f;
            lb.maxX = lm + w2 / 2.f;
            wb.minX = wm - w1 / 2.f;
            wb.maxX = wm + w1 / 2.f;
        } else {
            lb.maxX = lb.minX + w2;
            if (op.frame.singleHandle) wb.maxX = wb.minX + w1;
        }
        accumulator.merge(bounds);
        // The accumulator has received the widened box; the text's own world box goes back to the
        // extent of its letters, while the local box stays widened.
        wb.minX = keepMin;
        wb.maxX = keepMax;
        return;
    }
    if (editing && op.opCode == kOpDraw && caretShown) drawCaret(world);
    visitAsGroup(op, accumulator, world);
}

void InternalShape_text::drawCaret(const Matrix34& world) {
    if (caretIndex < 0 || children.shapes.empty()) return;
    // The index can lie past the last child; it is then stored as the last one, not just limited
    // for this drawing.
    if (static_cast<size_t>(caretIndex) >= children.shapes.size())
        caretIndex = static_cast<int32_t>(children.shapes.size()) - 1;
    Shape& child = children.shapes[static_cast<size_t>(caretIndex)];
    const auto* letter = dynamic_cast<const InternalShape_letter*>(child.internal.get());
    if (!letter) return;
    // The text's world transform is loaded as the drawing transform; the caret point stays in
    // the text's own space so that it is not mapped twice.
    gfxSetModelMatrix(world);
    const Matrix34 m = child.transform.toMatrix34().multiply(children.transform.toMatrix34());
    // The caret stands at the letter's origin, or one advance further when it comes after the
    // letter.
    const Vec3 at = m.transformPoint(Vec3(caretAfter ? letter->advance : 0.f, 0.f, 0.f));
    // The caret is drawn either way and blinks by colour: in each 600 clock units, 0 to 300 take
    // the first colour and 301 to 599 the second.
    const bool on = platform::clock().now() % 600 < 301;
    set2DColour(on ? 0xff0000ffu : 0xffaaaaaau);
    fill2DRect(Vec2(at.x, at.y), Vec2(1.f, -0.25f * letter->fontSize()));
}

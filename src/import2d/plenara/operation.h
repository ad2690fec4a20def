/*
 * Declares one record that serves every operation on a shape tree. A caller sets opCode and the
 * inputs that go with it, then passes the record by reference to applyOperationToShapes, so
 * whatever is changed in it can be read back from the same object. The gathered bounds and the
 * parent matrix travel beside the record as separate arguments.
 */
#pragma once
// The visitor record carried down a shape tree: one operation code (0..23) and its parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "import2d/plenara/geometry.h"
#include "import2d/plenara/properties.h"
#include "import2d/plenara/selection_frame.h"
#include "outlines/bezier_path.h"
#include "outlines/contour_style.h"

class Shape;
class ShapeList;

enum ShapeOpCode : int32_t {
    kOpDraw = 0,
    kOpBounds = 1,
    kOpMoveSelected = 2,
    kOpCollect = 3,
    kOpSelectionBoxes = 4,
    kOpPick = 5,
    kOpSetSelection = 6,
    kOpBandSelect = 7,
    kOpHitSelection = 8,
    kOpRestoreSelection = 9,
    kOpSaveSelection = 10,
    kOpDeleteSelected = 11,
    kOpCountLive = 12,
    kOpFrameTransform = 13,
    kOpBake = 14,
    kOpMoveLetterOutlines = 15,
    kOpRestoreSelectionAll = 16,
    kOpApplyProperties = 17,
    kOpSaveProperties = 18,
    kOpRestoreProperties = 19,
    kOpSaveSelectionAll = 20,
    kOpSpare21 = 21,
    kOpEmitSelected = 22,
    kOpEmit = 23,
};

struct ShapeOperation {
    int32_t opCode = 0;
    Matrix2D matrix;
    Matrix2D spareMatrix;
    ShapeBounds bounds;
    ShapeBounds selectionBounds;
    uint32_t boxColour = 0xff5555aa;
    SelectionFrame frame;
    Matrix34 parentMatrix;
    Matrix2D localMatrix;
    // Held by value, so assigning a letter or text variant here keeps the base part alone; use
    // clone() where the variant must survive.
    ShapeProperties properties;
    uint32_t drawColour = 0xff0000ff;
    int32_t shapeIndex = 0;
    BezierPath pathA;
    std::string commandText;
    uint8_t commandFlag = 0;
    uint8_t commandFlag2 = 0;
    Vec2 hitPoint;
    Vec2 pickPoint;
    float bestDistance = 1e20f;
    Shape* hitShape = nullptr;
    float hitArea = 1e20f;
    bool hitFound = false;
    bool selectValue = false;
    float hitMargin = 3.f;
    std::vector<int32_t> flags;
    std::vector<ShapeProperties> savedProperties;
    int32_t count = 0;
    int32_t index = 0;
    uint8_t spareByte = 0;
    int32_t depth = 0;
    uint8_t spareBytes[8] = {};
    BezierPath workPath;
    // Not owned. Copying the record copies this pointer and hitShape, so both records then refer
    // to the same vector and Shape.
    std::vector<BezierPath>* output = nullptr;
    ContourStyle style;
    std::string styleName;

    // Starts with reset bounds; the defaulted copy constructor keeps the bounds of its source.
    ShapeOperation() { bounds.reset(); }
    ShapeOperation(const ShapeOperation&) = default;
    ShapeOperation& operator=(const ShapeOperation&) = default;

    void reset(bool clearFlags);
};

void applyOperationToShapes(ShapeList& list, ShapeOperation& op, ShapeBounds& accumulator, const Matrix34& parent);

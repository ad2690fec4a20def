/*
 * Lets tests parse a document from bytes, collect its outlines, measure its box and turn a shape
 * list into bytes, going through ShapeOperation and a two-pass DocWriter.
 */
#pragma once
// Small helpers shared by the Plenara tests.
#include <cstring>
#include <vector>

#include "fixture_writer.h"
#include "import2d/plenara/document.h"

namespace plenara_test {

using Bytes = std::vector<uint8_t>;

inline bool parseBytes(PlenaraDocument& doc, const Bytes& bytes, int32_t& position) {
    ShapeOperation op;
    op.reset(true);
    position = 0;
    return doc.parse(bytes.data(), position, static_cast<int32_t>(bytes.size()), op);
}

// Code 23 over the document: one path per polygon-like shape.
inline std::vector<BezierPath> emitPaths(PlenaraDocument& doc) { return doc.emitOutlines(); }

inline std::vector<BezierPath> emitPaths(ShapeList& list) {
    std::vector<BezierPath> out;
    ShapeOperation op;
    op.reset(true);
    op.opCode = kOpEmit;
    op.output = &out;
    applyOperationToShapes(list, op, op.bounds, Matrix34());
    return out;
}

inline boundingBox documentBox(PlenaraDocument& doc) {
    ShapeOperation op;
    doc.updateBounds(op);
    return op.bounds.box;
}

// The first pass has no buffer and counts down from -1: ten bytes leave the position at -11, and
// -1 - (-11) gives a vector of 10. Both passes must write the same number of bytes.
inline Bytes listBytes(ShapeList& list) {
    DocWriter m(nullptr, -1);
    writeLayerShapes(list, m);
    Bytes b(static_cast<size_t>(-1 - m.position()));
    DocWriter w(b.data(), 0);
    writeLayerShapes(list, w);
    return b;
}

}  // namespace plenara_test

/*
 * Supplies the 2D matrices, bounds and contours that shapes are made of, with their stored form
 * and their response to operations. A contour keeps cubic Bézier points whose handles are offsets
 * from the point, and a geometry is a list of contours. Reading and writing nest records; the
 * compact form drops the presence flag of each slot and the record around each point. During a
 * visit, ShapeGeometry passes the shared ShapeOperation to its contours, where opCode picks the
 * work, and results come back through the operation's paths and distance or through the merged
 * bounds.
 */
#include "import2d/plenara/geometry.h"

#include <algorithm>
#include <cmath>

#include "import2d/plenara/operation.h"
#include "platform/draw2d.h"

// ---- Matrix2D ----

bool Matrix2D::isFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
           std::isfinite(ty);
}

// Applies q first, then p, and the order matters: a move by 5 times a scale of 2 takes x = 1 to 7,
// the reverse product takes it to 12.
Matrix2D operator*(const Matrix2D& p, const Matrix2D& q) {
    Matrix2D r;
    r.a = p.a * q.a + p.c * q.b;
    r.b = p.b * q.a + p.d * q.b;
    r.c = p.a * q.c + p.c * q.d;
    r.d = p.b * q.c + p.d * q.d;
    r.tx = p.a * q.tx + p.c * q.ty + p.tx;
    r.ty = p.b * q.tx + p.d * q.ty + p.ty;
    return r;
}

// Reads left to right: this matrix acts first, next second.
Matrix2D Matrix2D::then(const Matrix2D& next) const { return next * *this; }

bool Matrix2D::inverse(Matrix2D& out) const {
    const float det = a * d - b * c;
    if (det == 0.f || !std::isfinite(det)) return false;
    const float k = 1.f / det;
    Matrix2D r{d * k, -b * k, -c * k, a * k, (c * ty - d * tx) * k, -(a * ty - b * tx) * k};
    // A tiny determinant passes the test above but can overflow here: 1 / 1e-40 is infinite in
    // float. out is written only on success, and may be the same object as this one.
    if (!r.isFinite()) return false;
    out = r;
    return true;
}

Matrix34 Matrix2D::toMatrix34() const {
    Matrix34 m;
    m.setAxis(0, {a, b, 0});
    m.setAxis(1, {c, d, 0});
    m.setAxis(2, {0, 0, 1});
    m.setTranslation({tx, ty, 0});
    return m;
}

// Keeps x and y of the first two axes and of the translation and drops z, which undoes toMatrix34.
Matrix2D Matrix2D::fromMatrix34(const Matrix34& m) { return Matrix2D{m[0], m[1], m[3], m[4], m[9], m[10]}; }

// The stored order is row by row, a c tx then b d ty, unlike the member order. The last row is
// read only to move past it. A failed read or a non-finite value gives the default matrix.
void Matrix2D::read(DocReader& r) {
    Matrix2D m;
    m.a = r.readFloat();
    m.c = r.readFloat();
    m.tx = r.readFloat();
    m.b = r.readFloat();
    m.d = r.readFloat();
    m.ty = r.readFloat();
    for (int i = 0; i < 3; ++i) r.readFloat();
    *this = (r.ok() && m.isFinite()) ? m : Matrix2D();
}

void Matrix2D::write(DocWriter& w) const {
    for (float v : {a, c, tx, b, d, ty, 0.f, 0.f, 1.f}) w.writeFloat(v);
}

// ---- ShapeBounds ----

void ShapeBounds::setBox(const Vec2& p, const Vec2& q) {
    box = boundingBox(std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y));
}

void ShapeBounds::mapPoints(const Matrix2D& m) {
    centre = m.mapPoint(centre);
    halfAxisX = m.mapPoint(halfAxisX);
    halfAxisY = m.mapPoint(halfAxisY);
    // An empty box is left alone, because setBox sorts its corners and could turn empty limits
    // into a real box.
    if (box.isEmpty()) return;
    setBox(m.mapPoint({box.minX, box.minY}), m.mapPoint({box.maxX, box.maxY}));
}

// A shared edge does not count: 0..5 is not strictly inside 0..10.
bool ShapeBounds::containsStrictly(const boundingBox& inner) const {
    return box.minX < inner.minX && inner.maxX < box.maxX && box.minY < inner.minY && inner.maxY < box.maxY;
}

// The margin widens the box on each side, limits excluded: 0..10 with margin 2 accepts 11.9 but
// not 12.
bool ShapeBounds::containsPoint(const Vec2& p, float margin) const {
    return box.minX - margin < p.x && p.x < box.maxX + margin && box.minY - margin < p.y && p.y < box.maxY + margin;
}

void ShapeBounds::drawBox(uint32_t colour) const {
    set2DColour(colour);
    const Vec2 a(box.minX, box.minY), b(box.maxX, box.minY), c(box.maxX, box.maxY), d(box.minX, box.maxY);
    draw2DLine(a, b);
    draw2DLine(b, c);
    draw2DLine(c, d);
    draw2DLine(d, a);
}

// ---- ShapeContour ----

void ShapeContour::addPoint(const ShapePoint& p) {
    points.push_back(p);
    // Covers the point but not its handles, so a curve may bulge past this box until a kOpBounds
    // visit measures it.
    bounds.box.grow(p.position);
    ++pointsAdded;
}

// Appends to the points already held, so pass a fresh contour, as ShapeGeometry::read does.
void ShapeContour::read(DocReader& r, bool compact) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    pointsAdded = 0;
    closed = r.readBool();
    // An index: 0 means one slot, -1 none. The loop counter has 64 bits because a 32-bit one would
    // overflow when last is 2147483647.
    const int32_t last = r.readInt32();
    // Slots are read while bytes remain: the declared count reserves nothing.
    for (int64_t i = 0; i <= last && r.ok() && r.remaining() > 0; ++i) {
        // In the full form a slot may be marked absent; nothing else is stored for it.
        if (!compact && !r.readBool()) continue;
        ShapePoint p;
        auto readBody = [&]() {
            p.position = r.readVec2();
            if (r.readBool()) {
                p.inHandle = r.readVec2();
                p.noInHandle = false;
            }
            if (r.readBool()) {
                p.outHandle = r.readVec2();
                p.noOutHandle = false;
            }
        };
        if (compact) {
            readBody();
        } else {
            RecordScope pr(r, 4);
            if (!pr.valid()) break;
            readBody();
            p.pointFlag = r.readBool();
            p.pointKind = r.readByte();
        }
        // Leaves before addPoint, so a half-read point is not kept, while earlier ones are.
        if (r.failed()) break;
        // Non-finite values never reach the outlines: such a point is left out, such a handle
        // counts as absent.
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y)) continue;
        if (!std::isfinite(p.inHandle.x) || !std::isfinite(p.inHandle.y)) {
            p.inHandle = Vec2();
            p.noInHandle = true;
        }
        if (!std::isfinite(p.outHandle.x) || !std::isfinite(p.outHandle.y)) {
            p.outHandle = Vec2();
            p.noOutHandle = true;
        }
        addPoint(p);
    }
}

void ShapeContour::write(DocWriter& w, bool compact) const {
    const int32_t start = w.beginRecord();
    w.writeBool(closed);
    // Index of the last point: 3 points write 2, an empty contour -1.
    w.writeInt32(static_cast<int32_t>(points.size()) - 1);
    for (const ShapePoint& p : points) {
        int32_t ps = 0;
        if (!compact) {
            w.writeBool(true);
            ps = w.beginRecord();
        }
        w.writeVec2(p.position);
        // The file stores presence, the opposite sense of noInHandle, and the handle follows only
        // when present.
        w.writeByte(p.noInHandle ? 0 : 1);
        if (!p.noInHandle) w.writeVec2(p.inHandle);
        w.writeByte(p.noOutHandle ? 0 : 1);
        if (!p.noOutHandle) w.writeVec2(p.outHandle);
        if (!compact) {
            w.writeBool(p.pointFlag);
            w.writeByte(p.pointKind);
            // read takes nothing after pointKind, but this byte lies inside the point's record and
            // counts towards its length.
            w.writeByte(0);
            w.endRecord(ps);
        }
    }
    w.endRecord(start);
}

// Handles are offsets, so they go through mapVector without translation: moving by (10, 0) takes
// point (1, 2) to (11, 2) and leaves handle (3, 0) as it is. A contour without points leaves
// closed and sourceIndex of out unchanged.
void ShapeContour::toBezierContour(BezierContour& out, const ShapeOperation& op) const {
    const Matrix2D& m = op.matrix;
    for (const ShapePoint& p : points) {
        out.addPoint(m.mapPoint(p.position), p.noInHandle ? Vec2() : m.mapVector(p.inHandle),
                     p.noOutHandle ? Vec2() : m.mapVector(p.outHandle));
    }
    if (!points.empty()) {
        out.closed = closed ? 1 : 0;
        out.sourceIndex = op.shapeIndex;
    }
}

// Rewrites the stored points but not the bounds, which stay old until a kOpBounds visit.
void ShapeContour::transform(const Matrix2D& m) {
    for (ShapePoint& p : points) {
        p.position = m.mapPoint(p.position);
        if (!p.noInHandle) p.inHandle = m.mapVector(p.inHandle);
        if (!p.noOutHandle) p.outHandle = m.mapVector(p.outHandle);
    }
}

void ShapeContour::applyOperation(ShapeOperation& op, ShapeBounds& accumulator) {
    BezierContour bc;
    bc.sourceIndex = op.shapeIndex;
    switch (op.opCode) {
    case kOpDraw:
        if (points.size() < 2) return;
        for (const ShapePoint& p : points) bc.addPoint(p.position, p.inHandle, p.outHandle);
        bc.closed = closed ? 1 : 0;
        bc.drawStroke(0.f, op.drawColour);
        return;
    case kOpBounds: {
        toBezierContour(bc, op);
        // Measures the mapped curve itself, so the box is in the space op.matrix leads to.
        bc.updateCurveBounds();
        const boundingBox& b = bc.bounds;
        if (!b.isEmpty()) bounds.setBox({b.minX, b.minY}, {b.maxX, b.maxY});
        else bounds.box.reset();
        accumulator.merge(bounds);
        return;
    }
    case kOpMoveSelected:
    case kOpBake:
    case kOpMoveLetterOutlines:
        // Changes the stored points for good: a second visit with the same matrix moves them
        // again.
        transform(op.matrix);
        return;
    case kOpCollect:
        toBezierContour(bc, op);
        op.pathA.addContour(std::move(bc));
        return;
    case kOpPick: {
        toBezierContour(bc, op);
        // The contour is mapped first, so op.hitPoint must be in the mapped space. Only the
        // smallest distance is kept; hitFound is not set here.
        const float d = bc.distanceToPoint(op.hitPoint, op.hitMargin, op.hitArea);
        if (d < op.bestDistance) op.bestDistance = d;
        return;
    }
    case kOpEmitSelected:
    case kOpEmit:
        bounds.reset();
        toBezierContour(bc, op);
        // Has to be read before bc is moved into workPath.
        bounds.box = bc.bounds;
        op.workPath.addContour(std::move(bc));
        accumulator.merge(bounds);
        return;
    default:
        return;
    }
}

void ShapeContour::drawSampled() const {
    const size_t n = points.size();
    if (n == 0) return;
    // An open contour has one piece fewer than points, a closed one wraps back to the first: 5
    // points give 4 or 5 pieces.
    const size_t pieces = (!closed && n >= 2) ? n - 1 : n;
    Vec2 previous = points[0].position;
    for (size_t i = 0; i < pieces; ++i) {
        const Vec2 p0 = points[i].position, p1 = p0 + points[i].outHandle;
        const Vec2 p3 = points[(i + 1) % n].position, p2 = p3 + points[(i + 1) % n].inHandle;
        auto sq = [](const Vec2& u, const Vec2& v) { return (v.x - u.x) * (v.x - u.x) + (v.y - u.y) * (v.y - u.y); };
        const float len = std::sqrt(sq(p0, p1) + sq(p1, p2) + sq(p2, p3));
        // Half the control polygon's length, held between 6 and 14: length 8 gives 6 steps, 20
        // gives 10, 100 gives 14.
        const float steps = (len / 2.f < 6.f) ? 6.f : std::min(14.f, len / 2.f);
        const float dt = 1.f / steps;
        for (float t = 0.f; t < 1.f; t += dt) {
            const float u = 1.f - t;
            // The cubic Bézier weights. At t = 0 this is p0, so the first line of a piece joins
            // the previous one to its anchor.
            const Vec2 q = p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
            draw2DLine(previous, q);
            previous = q;
        }
    }
}

// ---- ShapeGeometry ----

void ShapeGeometry::read(DocReader& r, bool compact) {
    RecordScope rec(r);
    if (!rec.valid()) return;
    const int32_t last = r.readInt32();
    // Keeps the declared value; contours may hold fewer, as slots can be absent or reading can
    // stop early.
    lastIndex = last;
    for (int64_t i = 0; i <= last && r.ok() && r.remaining() > 0; ++i) {
        if (!compact && !r.readBool()) continue;
        int32_t declared = 0;
        // Looks at the next record's length without consuming it and stops on one that cannot fit,
        // keeping the contours read so far.
        if (!r.peekInt32(declared) || declared < 4 || declared > r.remaining()) break;
        ShapeContour c;
        c.bounds.reset();
        c.read(r, compact);
        if (r.failed()) break;
        contours.push_back(std::move(c));
    }
}

void ShapeGeometry::write(DocWriter& w, bool compact) const {
    const int32_t start = w.beginRecord();
    w.writeInt32(static_cast<int32_t>(contours.size()) - 1);
    for (const ShapeContour& c : contours) {
        if (!compact) w.writeBool(true);
        c.write(w, compact);
    }
    w.endRecord(start);
}

void ShapeGeometry::applyOperation(ShapeOperation& op, ShapeBounds& accumulator) {
    if (contours.empty()) return;
    // Merging can only enlarge a box, so without this a shape that shrank would keep its old
    // bounds.
    if (op.opCode == kOpBounds) bounds.reset();
    // Starts again for each geometry, so that output receives one path per geometry. An empty
    // geometry returns earlier and leaves the previous work path in place.
    op.workPath.clear();
    for (ShapeContour& c : contours) c.applyOperation(op, bounds);
    // Copied, not moved, so workPath is still available to the caller after the visit. Only the
    // emitting opcodes fill it, so other visits push nothing.
    if (!op.workPath.contours.empty() && op.output) op.output->push_back(op.workPath);
    if (op.opCode == kOpBounds) accumulator.merge(bounds);
}

#pragma once
// Outlines of the polygon-like shapes: Matrix2D, ShapeBounds, ShapePoint, ShapeContour and
// ShapeGeometry, with their full and compact records.
#include <cstdint>
#include <vector>

#include "import2d/plenara/buffer.h"
#include "outlines/bezier_path.h"
#include "outlines/bounding_box.h"
#include "platform/matrix.h"

struct ShapeOperation;

// x' = a x + c y + tx, y' = b x + d y + ty.
struct Matrix2D {
    float a = 1.f, b = 0.f, c = 0.f, d = 1.f, tx = 0.f, ty = 0.f;

    static Matrix2D translation(float x, float y) { return Matrix2D{1, 0, 0, 1, x, y}; }
    static Matrix2D scaling(float sx, float sy) { return Matrix2D{sx, 0, 0, sy, 0, 0}; }
    bool operator==(const Matrix2D& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
    bool isIdentity() const { return *this == Matrix2D(); }
    bool isFinite() const;

    Vec2 mapPoint(const Vec2& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vec2 mapVector(const Vec2& v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // This transform first, then next (next · this).
    Matrix2D then(const Matrix2D& next) const;
    // False for a singular matrix or a non-finite result; out is then left alone.
    bool inverse(Matrix2D& out) const;

    Matrix34 toMatrix34() const;
    static Matrix2D fromMatrix34(const Matrix34& m);

    // File form: a, c, tx, b, d, ty, 0, 0, 1. Any non-finite value among the six reads as identity.
    void read(DocReader& r);
    void write(DocWriter& w) const;
};

// P · Q: Q applied first, then P.
Matrix2D operator*(const Matrix2D& p, const Matrix2D& q);

struct ShapeBounds {
    Vec2 centre;
    Vec2 halfAxisX;
    Vec2 halfAxisY;
    boundingBox box;       // under the operation's matrix
    boundingBox localBox;  // under the operation's localMatrix

    void reset() {
        box.reset();
        localBox.reset();
    }
    void merge(const ShapeBounds& o) {
        box.growBox(o.box);
        localBox.growBox(o.localBox);
    }
    void grow(const Vec2& p) { box.grow(p); }
    void setBox(const Vec2& p, const Vec2& q);
    void growMapped(const Vec2& p, const Matrix2D& world, const Matrix2D& local) {
        box.grow(world.mapPoint(p));
        localBox.grow(local.mapPoint(p));
    }
    // Maps the three frame vectors and the two box corners as points (localBox untouched).
    void mapPoints(const Matrix2D& m);
    bool containsStrictly(const boundingBox& inner) const;
    bool containsPoint(const Vec2& p, float margin) const;
    void drawBox(uint32_t colour) const;
};

struct ShapePoint {
    Vec2 position;
    Vec2 inHandle;
    Vec2 outHandle;
    bool noInHandle = true;
    bool noOutHandle = true;
    bool pointFlag = false;
    uint8_t pointKind = 10;

    ShapePoint() = default;
    ShapePoint(const Vec2& p, const Vec2& in, const Vec2& out)
        : position(p), inHandle(in), outHandle(out), noInHandle(in == Vec2()), noOutHandle(out == Vec2()) {}
};

class ShapeContour {
public:
    std::vector<ShapePoint> points;
    bool closed = true;
    uint8_t pointsAdded = 0;
    ShapeBounds bounds;
    std::vector<Vec2> spare;
    BezierContour spareContour;

    void addPoint(const ShapePoint& p);
    void read(DocReader& r, bool compact);
    void write(DocWriter& w, bool compact) const;
    void toBezierContour(BezierContour& out, const ShapeOperation& op) const;
    void transform(const Matrix2D& m);
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator);
    void drawSampled() const;
};

class ShapeGeometry {
public:
    std::vector<ShapeContour> contours;
    int32_t lastIndex = 0;
    ShapeBounds bounds;

    ShapeGeometry() { bounds.reset(); }
    void clear() {
        contours.clear();
        lastIndex = 0;
    }
    // Appends the record's contours.
    void read(DocReader& r, bool compact);
    void write(DocWriter& w, bool compact) const;
    void applyOperation(ShapeOperation& op, ShapeBounds& accumulator);
};

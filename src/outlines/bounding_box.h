#pragma once
// Axis-aligned 2D box of the outline code. The empty box is (+1e20, +1e20, -1e20, -1e20);
// growing compares each side strictly, so an empty box becomes the first point.
#include "app/core/binary_stream.h"
#include "platform/matrix.h"

// Record 1003: minX, minY, maxX, maxY as 32-bit floats.
class boundingBox : public BinarySerializable {
public:
    float minX = 1e20f, minY = 1e20f, maxX = -1e20f, maxY = -1e20f;

    boundingBox() = default;
    boundingBox(float x0, float y0, float x1, float y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {}
    boundingBox(const boundingBox&) = default;
    boundingBox& operator=(const boundingBox&) = default;

    bool write(BinaryOutStream& out) const override;
    // A truncated body leaves the box unchanged.
    bool read(BinaryInStream& in) override;
    uint16_t typeId() const override { return 1003; }

    void reset() { *this = boundingBox(); }
    bool isEmpty() const { return minX > maxX || minY > maxY; }
    void grow(const Vec2& p) {
        if (minX > p.x) minX = p.x;
        if (maxX < p.x) maxX = p.x;
        if (minY > p.y) minY = p.y;
        if (maxY < p.y) maxY = p.y;
    }
    void grow(float x, float y) { grow(Vec2(x, y)); }
    // Side by side with another box (each side compared strictly).
    void growBox(const boundingBox& b) {
        if (minX > b.minX) minX = b.minX;
        if (minY > b.minY) minY = b.minY;
        if (maxX < b.maxX) maxX = b.maxX;
        if (maxY < b.maxY) maxY = b.maxY;
    }
    // Multiplies the sides; a negative factor swaps that axis' min and max, so an empty box stays empty.
    void scale(float sx, float sy);
    void translate(const Vec2& d) {
        minX += d.x;
        maxX += d.x;
        minY += d.y;
        maxY += d.y;
    }
    float width() const { return maxX - minX; }
    float height() const { return maxY - minY; }
    bool overlaps(const boundingBox& b) const {
        return !(b.minX > maxX || b.maxX < minX || b.minY > maxY || b.maxY < minY);
    }
    bool operator==(const boundingBox& o) const {
        return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY;
    }

    // The box as a closed line strip of five points, each x scale + origin (needs a GL context).
    void drawOutline(const Vec2& origin, float scale) const;
};

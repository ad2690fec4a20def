// Binary record bodies of boundingBox (1003), BezierContour (1002) and BezierPath (1001).
#include <cstring>

#include "outlines/bezier_path.h"

namespace {

bool streamOk(const BinaryInStream& in) { return in.stream() && !in.stream()->fail() && !in.stream()->bad(); }

// Raw read into a zeroed buffer: a short read keeps the bytes that arrived, the rest stay 0.
void readRaw(BinaryInStream& in, void* dst, size_t n) {
    if (in.stream()) in.stream()->read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
}

uint32_t readCount(BinaryInStream& in, uint32_t current) {
    uint32_t count = current;
    readRaw(in, &count, sizeof count);
    return count;
}

// Elements are appended one by one while the stream is good: a hostile count allocates nothing.
void readPoints(BinaryInStream& in, std::vector<Vec2>& v) {
    const uint32_t count = readCount(in, static_cast<uint32_t>(v.size()));
    v.clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (!streamOk(in)) break;
        float xy[2] = {0.0f, 0.0f};
        readRaw(in, xy, sizeof xy);
        v.emplace_back(xy[0], xy[1]);
    }
}

void writePoints(BinaryOutStream& out, const std::vector<Vec2>& v) {
    out.writeU32(static_cast<uint32_t>(v.size()));
    for (const Vec2& p : v) {
        out.writeF32(p.x);
        out.writeF32(p.y);
    }
}

}  // namespace

bool boundingBox::write(BinaryOutStream& out) const {
    out.writeF32(minX);
    out.writeF32(minY);
    out.writeF32(maxX);
    out.writeF32(maxY);
    return true;
}

bool boundingBox::read(BinaryInStream& in) {
    if (!in.stream()) return true;
    float v[4];
    in.stream()->read(reinterpret_cast<char*>(v), sizeof v);
    if (in.stream()->gcount() == static_cast<std::streamsize>(sizeof v)) {
        minX = v[0];
        minY = v[1];
        maxX = v[2];
        maxY = v[3];
    }
    return true;
}

bool BezierContour::write(BinaryOutStream& out) const {
    writePoints(out, points);
    writePoints(out, inHandles);
    writePoints(out, outHandles);
    out.writeU8(closed ? 1 : 0);
    BinarySerializable::writeVersioned(bounds, out);
    return true;
}

bool BezierContour::read(BinaryInStream& in) {
    readPoints(in, points);
    readPoints(in, inHandles);
    readPoints(in, outHandles);
    uint8_t byte = 0;
    readRaw(in, &byte, 1);
    closed = byte != 0 ? 1 : 0;
    BinarySerializable::readVersioned(bounds, in);
    // Every operation walks the three lists together: handles missing from a short or broken
    // record become "no handle", surplus ones are dropped.
    inHandles.resize(points.size());
    outHandles.resize(points.size());
    return true;
}

bool BezierPath::write(BinaryOutStream& out) const {
    out.writeU32(static_cast<uint32_t>(contours.size()));
    for (const BezierContour& c : contours) BinarySerializable::writeVersioned(c, out);
    BinarySerializable::writeVersioned(bounds, out);
    return true;
}

bool BezierPath::read(BinaryInStream& in) {
    const uint32_t count = readCount(in, static_cast<uint32_t>(contours.size()));
    contours.clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (!streamOk(in)) break;
        BezierContour c;
        BinarySerializable::readVersioned(c, in);
        contours.push_back(std::move(c));
    }
    BinarySerializable::readVersioned(bounds, in);
    return true;
}

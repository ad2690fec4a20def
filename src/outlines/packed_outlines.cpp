#include "outlines/packed_outlines.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "platform/watched_work.h"

namespace {

// Exactly +0 on both axes: -0 is kept, so unpacking gives back the very same bits.
bool isPositiveZero(const Vec2& v) { return v.x == 0 && v.y == 0 && !std::signbit(v.x) && !std::signbit(v.y); }

// Indices are 31 bits (the top bit of a contour's first point is its closed flag).
uint32_t index31(size_t n) {
    if (n >= 0x7fffffffu) throw std::length_error("packed outlines: more than 2147483646 entries");
    return static_cast<uint32_t>(n);
}

bool isEmptyBox(const boundingBox& b) { return b == boundingBox(); }

bool sameBits(const Vec2& a, const Vec2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The box of a contour's points, grown from the empty box; packed and unpacked alike, so a box
// given that has the same bits need not be kept.
template <class Points>
boundingBox pointsBox(size_t n, Points&& point) {
    boundingBox b;
    for (size_t i = 0; i < n; ++i) b.grow(point(i));
    return b;
}

bool sameBoxBits(const boundingBox& a, const boundingBox& b) {
    const float u[4] = {a.minX, a.minY, a.maxX, a.maxY}, v[4] = {b.minX, b.minY, b.maxX, b.maxY};
    return std::memcmp(u, v, sizeof u) == 0;
}

// The handles of a straight piece from a to b at its thirds, each from its own end, as a reader
// that draws a line as a cubic makes them (in floats, in this order). Packing compares bits, so
// another rounding only costs the handles' room.
constexpr float kThird = 0.33333334f;
Vec2 outThird(const Vec2& a, const Vec2& b) { return Vec2(2 * kThird * a.x + kThird * b.x, 2 * kThird * a.y + kThird * b.y) - a; }
Vec2 inThird(const Vec2& a, const Vec2& b) { return Vec2(kThird * a.x + 2 * kThird * b.x, kThird * a.y + 2 * kThird * b.y) - b; }

}  // namespace

void PackedOutlines::addPath(const boundingBox& b, bool nonzero) {
    PathRecord r;
    r.firstContour = index31(contours_.size());
    r.nonzero = nonzero;
    if (!isEmptyBox(b)) {
        r.box = index31(boxes_.size());
        boxes_.push({b.minX, b.minY, b.maxX, b.maxY});
    }
    paths_.push(r);
}

void PackedOutlines::addContour(const BezierContour& c) {
    if (paths_.size() == 0) addPath(boundingBox());
    const size_t n = c.points.size();
    auto in = [&](size_t i) { return i < c.inHandles.size() ? c.inHandles[i] : Vec2(); };
    auto out = [&](size_t i) { return i < c.outHandles.size() ? c.outHandles[i] : Vec2(); };
    bool curved = false;
    for (size_t i = 0; i < n && !curved; ++i) curved = !isPositiveZero(in(i)) || !isPositiveZero(out(i));
    // Each handle +0 or at a third of the straight piece it leaves or enters (around the end):
    // a byte a point says which.
    bool coded = curved;
    for (size_t i = 0; i < n && coded; ++i) {
        const Vec2 &p = c.points[i], &prev = c.points[i == 0 ? n - 1 : i - 1], &next = c.points[i + 1 == n ? 0 : i + 1];
        coded = (isPositiveZero(in(i)) || sameBits(in(i), inThird(prev, p))) &&
                (isPositiveZero(out(i)) || sameBits(out(i), outThird(p, next)));
    }
    const bool raw = curved && !coded;
    index31(points_.size() + n);
    if (raw) index31(handles_.size() + n);
    if (coded) index31(codes_.size() + n);
    ContourRecord r;
    r.firstPoint = index31(points_.size()) | (c.closed ? kClosedBit : 0);
    r.firstHandle = raw ? index31(handles_.size()) : coded ? index31(codes_.size()) | kCodedBit : kNone;
    if (!sameBoxBits(c.bounds, pointsBox(n, [&](size_t i) { return c.points[i]; }))) {
        r.box = index31(contourBoxes_.size());
        contourBoxes_.push({c.bounds.minX, c.bounds.minY, c.bounds.maxX, c.bounds.maxY});
    }
    index31(contours_.size());
    contours_.push(r);
    for (size_t i = 0; i < n; ++i) {
        points_.push(c.points[i]);
        if (raw) handles_.push({in(i), out(i)});
        if (coded) codes_.push(static_cast<uint8_t>((isPositiveZero(in(i)) ? 0 : kInThird) | (isPositiveZero(out(i)) ? 0 : kOutThird)));
    }
}

size_t PackedOutlines::contourEnd(size_t path) const {
    return path + 1 < paths_.size() ? paths_[path + 1].firstContour : contours_.size();
}

size_t PackedOutlines::pointEnd(size_t contour) const {
    return contour + 1 < contours_.size() ? contours_[contour + 1].first() : points_.size();
}

BezierContour PackedOutlines::contour(size_t index) const {
    const ContourRecord& r = contours_[index];
    const size_t first = r.first(), n = pointEnd(index) - first;
    BezierContour c;
    c.points.resize(n);
    c.inHandles.resize(n);
    c.outHandles.resize(n);
    for (size_t i = 0; i < n; ++i) c.points[i] = points_[first + i];
    for (size_t i = 0; i < n; ++i) {
        if (r.raw()) {
            const HandlePair& h = handles_[r.handleIndex() + i];
            c.inHandles[i] = h.in;
            c.outHandles[i] = h.out;
        } else if (r.coded()) {
            const uint8_t code = codes_[r.handleIndex() + i];
            const Vec2 &p = c.points[i], &prev = c.points[i == 0 ? n - 1 : i - 1], &next = c.points[i + 1 == n ? 0 : i + 1];
            if (code & kInThird) c.inHandles[i] = inThird(prev, p);
            if (code & kOutThird) c.outHandles[i] = outThird(p, next);
        }
    }
    if (r.box == kNone) {
        c.bounds = pointsBox(n, [&](size_t i) { return c.points[i]; });
    } else {
        const Box& b = contourBoxes_[r.box];
        c.bounds = boundingBox(b.minX, b.minY, b.maxX, b.maxY);
    }
    c.closed = (r.firstPoint & kClosedBit) != 0;
    return c;
}

template <class Read>
BezierPath PackedOutlines::unpacked(size_t index, Read&& read) const {
    const PathRecord& r = paths_[index];
    BezierPath p;
    if (r.box != kNone) {
        const Box& b = boxes_[r.box];
        p.bounds = boundingBox(b.minX, b.minY, b.maxX, b.maxY);
    }
    const size_t end = contourEnd(index);
    p.contours.reserve(end - r.firstContour);
    for (size_t k = r.firstContour; k < end; ++k) {
        p.contours.push_back(contour(k));
        read(k);
    }
    return p;
}

BezierPath PackedOutlines::path(size_t index) const {
    BezierPath p = unpacked(index, [](size_t) {});
    if (paths_[index].nonzero) fillNonzeroAsEvenOdd(p.contours);
    p.recountPoints();
    return p;
}

void PackedOutlines::moveInto(std::vector<BezierPath>& out) {
    out.reserve(out.size() + paths_.size());
    size_t handlesRead = 0, codesRead = 0;
    for (size_t i = 0; i < paths_.size(); ++i) {
        platform::throwIfWorkCancelled();
        // One path may hold nearly every point (a path of many subpaths): a path filled by the
        // nonzero rule is merged from its packed contours, made one at a time (a BezierContour
        // holds several times what it packs to), and otherwise each contour's blocks go once it is
        // made.
        const PathRecord r = paths_[i];
        const size_t end = contourEnd(i);
        const auto read = [&](size_t k) {
            const size_t pointsEnd = pointEnd(k);
            const ContourRecord c = contours_[k];  // (a copy: its block may go below)
            if (c.raw()) handlesRead = c.handleIndex() + (pointsEnd - c.first());
            if (c.coded()) codesRead = c.handleIndex() + (pointsEnd - c.first());
            points_.releaseBefore(pointsEnd);
            handles_.releaseBefore(handlesRead);
            codes_.releaseBefore(codesRead);
            contours_.releaseBefore(k + 1);
            if (c.box != kNone) contourBoxes_.releaseBefore(c.box + 1);
        };
        BezierPath p;
        const auto packedContours = [&](const std::function<void(const BezierContour&)>& visit) {
            for (size_t k = r.firstContour; k < end; ++k) visit(contour(k));
        };
        if (r.nonzero && fillNonzeroAsEvenOdd(packedContours, p.contours)) {
            if (r.box != kNone) {
                const Box& b = boxes_[r.box];
                p.bounds = boundingBox(b.minX, b.minY, b.maxX, b.maxY);
            }
            for (size_t k = r.firstContour; k < end; ++k) read(k);
        } else {
            p = unpacked(i, read);
        }
        if (r.box != kNone) boxes_.releaseBefore(r.box + 1);
        paths_.releaseBefore(i + 1);
        p.recountPoints();
        out.push_back(std::move(p));
    }
    clear();
}

void PackedOutlines::truncate(size_t paths) {
    if (paths == 0) {
        paths_.clear();
        boxes_.clear();
        contours_.clear();
        contourBoxes_.clear();
        points_.clear();
        handles_.clear();
        codes_.clear();
        return;
    }
    if (paths >= paths_.size()) return;
    const size_t firstContour = paths_[paths].firstContour;
    size_t firstPoint = points_.size(), firstHandle = handles_.size(), firstCode = codes_.size(), firstBox = boxes_.size(),
           firstContourBox = contourBoxes_.size();
    if (firstContour < contours_.size()) firstPoint = contours_[firstContour].first();
    for (size_t k = firstContour; k < contours_.size(); ++k)
        if (contours_[k].raw()) {
            firstHandle = contours_[k].handleIndex();
            break;
        }
    for (size_t k = firstContour; k < contours_.size(); ++k)
        if (contours_[k].box != kNone) {
            firstContourBox = contours_[k].box;
            break;
        }
    for (size_t k = firstContour; k < contours_.size(); ++k)
        if (contours_[k].coded()) {
            firstCode = contours_[k].handleIndex();
            break;
        }
    for (size_t i = paths; i < paths_.size(); ++i)
        if (paths_[i].box != kNone) {
            firstBox = paths_[i].box;
            break;
        }
    paths_.truncate(paths);
    boxes_.truncate(firstBox);
    contours_.truncate(firstContour);
    contourBoxes_.truncate(firstContourBox);
    points_.truncate(firstPoint);
    handles_.truncate(firstHandle);
    codes_.truncate(firstCode);
}

size_t PackedOutlines::heldBytes() const {
    return paths_.heldBytes() + boxes_.heldBytes() + contours_.heldBytes() + contourBoxes_.heldBytes() + points_.heldBytes() +
           handles_.heldBytes() + codes_.heldBytes();
}

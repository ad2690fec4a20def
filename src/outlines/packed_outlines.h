#pragma once
// Outlines packed flat, for handing a large import over to the builders: the points of every
// contour in one arena, the handle offsets only of contours that have any, each contour a range
// of the arena and each path a range of contours. A straight point costs 8 bytes, one whose
// handles are +0 or lie at the thirds of its straight pieces (lines drawn as cubics) 9, a curved
// one 24, a contour 12 (28 when its box is not the box of its points, which it mostly is) and a
// path 8 (24 with a box), where a BezierPath of one contour holds about
// 360 bytes before its points. Storage grows in fixed blocks, so it never copies itself while
// it grows, and paths become BezierPaths one at a time when a consumer needs them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "outlines/bezier_path.h"

class PackedOutlines {
public:
    // A new path without contours; its bounds are kept as given (BezierPath::bounds). A path
    // filled by the nonzero rule comes back as BezierPath in the even-odd form the builders read
    // (fillNonzeroAsEvenOdd).
    void addPath(const boundingBox& bounds, bool nonzero = false);
    // Appends the contour to the last path (a path with empty bounds is started when there is
    // none): points, handle offsets, bounds and whether it is closed (read back as 0 or 1).
    // Selection and drawing state are not kept. Missing handle entries read as zero offsets.
    void addContour(const BezierContour& contour);

    size_t pathCount() const { return paths_.size(); }
    size_t contourCount() const { return contours_.size(); }
    size_t pointCount() const { return points_.size(); }

    // The path as the BezierPath it was packed from (pointCount recounted).
    BezierPath path(size_t index) const;
    // Appends every path to out and leaves this empty; blocks are freed as they are read, so the
    // packed form and the paths made from it never peak together.
    void moveInto(std::vector<BezierPath>& out);
    // Keeps the first `paths` paths with their contours and points.
    void truncate(size_t paths);
    void clear() { truncate(0); }
    // Bytes held, block tables included.
    size_t heldBytes() const;

private:
    // Fixed blocks of 64 KiB: growing allocates one block and copies nothing.
    template <class T>
    class Blocks {
    public:
        static constexpr size_t kPerBlock = 65536 / sizeof(T);
        size_t size() const { return size_; }
        void push(const T& value) {
            if (size_ == blocks_.size() * kPerBlock) blocks_.push_back(std::make_unique<T[]>(kPerBlock));
            blocks_[size_ / kPerBlock][size_ % kPerBlock] = value;
            ++size_;
        }
        const T& operator[](size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
        void truncate(size_t n) {
            if (n >= size_) return;
            size_ = n;
            blocks_.resize((n + kPerBlock - 1) / kPerBlock);
        }
        // Frees the blocks that lie wholly before element i (they must not be read again).
        void releaseBefore(size_t i) {
            for (size_t b = released_; b < i / kPerBlock && b < blocks_.size(); ++b) blocks_[b].reset();
            released_ = std::max(released_, i / kPerBlock);
        }
        void clear() {
            std::vector<std::unique_ptr<T[]>>().swap(blocks_);
            size_ = released_ = 0;
        }
        size_t heldBytes() const {
            size_t n = blocks_.capacity() * sizeof(blocks_[0]);
            for (const auto& b : blocks_) n += b ? kPerBlock * sizeof(T) : 0;
            return n;
        }

    private:
        std::vector<std::unique_ptr<T[]>> blocks_;
        size_t size_ = 0, released_ = 0;
    };

    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kClosedBit = 0x80000000u;
    // On a contour's firstHandle: its handles are coded, one byte a point from there in codes_.
    static constexpr uint32_t kCodedBit = 0x80000000u;
    static constexpr uint8_t kInThird = 1, kOutThird = 2;
    struct Box {
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    // Most paths of an import are one contour with the empty box, so a path's box is stored only
    // when it is not empty.
    struct PathRecord {
        uint32_t firstContour = 0;
        uint32_t box = kNone;  // index into boxes_, kNone: the empty box
        bool nonzero = false;
    };
    struct ContourRecord {
        uint32_t firstPoint = 0;     // with kClosedBit when closed
        uint32_t firstHandle = kNone;  // kNone: every handle offset is +0; see kCodedBit
        uint32_t box = kNone;        // index into contourBoxes_; kNone: the box of its points
        size_t first() const { return firstPoint & ~kClosedBit; }
        bool coded() const { return firstHandle != kNone && (firstHandle & kCodedBit) != 0; }
        bool raw() const { return firstHandle != kNone && (firstHandle & kCodedBit) == 0; }
        size_t handleIndex() const { return firstHandle & ~kCodedBit; }
    };
    struct HandlePair {
        Vec2 in, out;
    };

    size_t contourEnd(size_t path) const;
    size_t pointEnd(size_t contour) const;
    BezierContour contour(size_t index) const;
    // The path's bounds and contours, as packed (not yet filled by its rule); read(k) after each
    // contour k is made.
    template <class Read>
    BezierPath unpacked(size_t index, Read&& read) const;

    Blocks<PathRecord> paths_;
    Blocks<Box> boxes_;
    Blocks<ContourRecord> contours_;
    Blocks<Box> contourBoxes_;
    Blocks<Vec2> points_;
    Blocks<HandlePair> handles_;
    // Per point of a coded contour: kInThird, kOutThird (a handle not marked is +0).
    Blocks<uint8_t> codes_;
};

#include "outlines/bitmap_tracer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "outlines/image_filters.h"

namespace {

constexpr int kDx[4] = {0, -1, 0, 1};  // up, left, down, right (rows grow downwards)
constexpr int kDy[4] = {-1, 0, 1, 0};

bool walkable(uint8_t v) { return (v & 0x0F) != 0; }

}  // namespace

float signedDistanceToLine(const Vec2& p, const Vec2& q, float x, float y) {
    return ((p.y - q.y) * x + (q.x - p.x) * y - (p.y - q.y) * p.x - p.y * (q.x - p.x)) / (q - p).length();
}

void BitmapTracer::markBorderPixels(uint8_t* mask, int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* m = mask + static_cast<size_t>(y) * width;
        // Compare original values: a left neighbour may already have been marked.
        uint8_t left = width > 0 ? m[0] : 0;
        for (int x = 1; x < width; ++x) {
            const uint8_t here = m[x];
            if (here == kForeground && left == kBackground) m[x] = kStart;
            if (here == kBackground && left == kForeground) m[x - 1] = kStart;
            left = here;
        }
    }
}

bool BitmapTracer::findNextBorderPixel(const uint8_t* mask, int& column, int& row, int width, int height) {
    for (int y = row; y < height; ++y)
        for (int x = (y == row ? column : 0); x < width; ++x)
            if (mask[static_cast<size_t>(y) * width + x] == kStart) {
                column = x;
                row = y;
                return true;
            }
    return false;
}

namespace {

// The mask as bytes.
class ByteMask {
public:
    ByteMask(uint8_t* cells, int width, int height) : cells_(cells), width_(width), height_(height) {}
    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
        return cells_[static_cast<size_t>(y) * width_ + x];
    }
    void walk(int x, int y) { cells_[static_cast<size_t>(y) * width_ + x] = BitmapTracer::kWalked; }

private:
    uint8_t* cells_;
    int width_, height_;
};

// The mask that expandChannel3x and markBorderPixels would make, read from the image cell by cell:
// a cell is its pixel's red byte, a start cell (15) where a 255 cell's left or right neighbour in
// its row is 0, and walked (224) where its bit is set. Pixels are 3 x 3 cells, so neighbours in a
// row differ only across a pixel's first and last column. The bits take a ninth of the byte
// mask's memory and are touched only along the walks.
class ImageMask {
public:
    // The bits lie in tiles of a page each, kTileWidth cells by kTileHeight rows, each made (zeroed)
    // when a walk first reaches it: only the tiles along the walks are ever touched, and a walk
    // down a tall edge takes a tile per kTileHeight rows, where rows of bits one after another put
    // a page under every few of them (zeroing all the bits cost several times the trace of a large
    // picture, and a zeroed block the size of them all is written whole where the allocator hands
    // back memory it held).
    ImageMask(const uint32_t* image, int width, int height)
        : image_(image), w_(width), width_(3 * width), height_(3 * height),
          tilesAcross_((static_cast<size_t>(width_) + kTileWidth - 1) / kTileWidth),
          tiles_(tilesAcross_ * ((static_cast<size_t>(height_) + kTileHeight - 1) / kTileHeight)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t pixel(int px, int py) const { return static_cast<uint8_t>(image_[static_cast<size_t>(py) * w_ + px] & 0xFFu); }
    bool walked(int x, int y) const {
        const uint64_t* tile = tiles_[tileOf(x, y)].get();
        return tile && (tile[wordOf(x, y)] >> (x & 63)) & 1u;
    }
    uint8_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
        if (walked(x, y)) return BitmapTracer::kWalked;
        const int px = x / 3, py = y / 3, sub = x - 3 * px;
        const uint8_t v = pixel(px, py);
        if (v == BitmapTracer::kForeground &&
            ((sub == 0 && px > 0 && pixel(px - 1, py) == BitmapTracer::kBackground) ||
             (sub == 2 && px + 1 < w_ && pixel(px + 1, py) == BitmapTracer::kBackground)))
            return BitmapTracer::kStart;
        return v;
    }
    void walk(int x, int y) {
        std::unique_ptr<uint64_t[]>& tile = tiles_[tileOf(x, y)];
        if (!tile) tile.reset(new uint64_t[kTileWords]());
        tile[wordOf(x, y)] |= uint64_t(1) << (x & 63);
    }

private:
    static constexpr size_t kTileWidth = 256, kTileHeight = 128, kTileWords = kTileWidth / 64 * kTileHeight;
    size_t tileOf(int x, int y) const {
        return static_cast<size_t>(y) / kTileHeight * tilesAcross_ + static_cast<size_t>(x) / kTileWidth;
    }
    // The word of its tile that holds cell (x, y)'s bit, which is bit x & 63 of it.
    static size_t wordOf(int x, int y) {
        return static_cast<size_t>(y) % kTileHeight * (kTileWidth / 64) + static_cast<size_t>(x) % kTileWidth / 64;
    }

    const uint32_t* image_;
    int w_, width_, height_;
    size_t tilesAcross_;
    std::vector<std::unique_ptr<uint64_t[]>> tiles_;
};

}  // namespace

BezierPath BitmapTracer::trace(BezierPath& output, const uint32_t* image, int width, int height, uint8_t* scratch) {
    output.clear();
    tracedPoints = contourPoints = finishedWalks = droppedContours = 0;
    if (!image || width <= 0 || height <= 0) return output;
    std::vector<OutlinePolygon> raw;
    if (scratch) {
        const int mw = 3 * width, mh = 3 * height;
        expandChannel3x(image, width, height, scratch);
        markBorderPixels(scratch, mw, mh);
        ByteMask mask(scratch, mw, mh);
        int column = 0, row = 0;
        while (findNextBorderPixel(scratch, column, row, mw, mh)) walkBorder(mask, output, raw, column, row);
        walkUnreachedRegions(mask, output, raw);
        return output;
    }
    // The walked bits: like the byte mask, a failed allocation gives an empty path.
    try {
        ImageMask mask(image, width, height);
        // The start cells in scan order: in every row of cells, the first cell of a pixel run after
        // a 0 pixel and the last cell of one before a 0 pixel. A walk always leaves its start walked.
        std::vector<int> starts;
        for (int py = 0; py < height; ++py) {
            starts.clear();
            for (int px = 0; px < width; ++px) {
                const uint8_t v = mask.pixel(px, py);
                // A pixel of the start value itself (not an image this tracer is meant for) starts walks too.
                if (v == kStart) starts.insert(starts.end(), {3 * px, 3 * px + 1, 3 * px + 2});
                if (v != kForeground) continue;
                if (px > 0 && mask.pixel(px - 1, py) == kBackground) starts.push_back(3 * px);
                if (px + 1 < width && mask.pixel(px + 1, py) == kBackground) starts.push_back(3 * px + 2);
            }
            for (int y = 3 * py; y < 3 * py + 3; ++y)
                for (int x : starts)
                    while (mask.at(x, y) == kStart) walkBorder(mask, output, raw, x, y);
        }
        walkUnreachedRegions(mask, output, raw);
    } catch (const std::bad_alloc&) {
        output.clear();
    }
    return output;
}

// A region whose every row runs from the left edge to the right (a band across the picture, a
// frame round it, the whole picture) holds no start cell, as the cell before column 0 and after the
// last counts as neither: its walk starts from its topmost cell on the left edge that no walk has
// taken. Regions with a start cell were walked round already, their left edge included.
template <class Mask>
void BitmapTracer::walkUnreachedRegions(Mask& mask, BezierPath& path, std::vector<OutlinePolygon>& rawPolygons) {
    for (int y = 0; y < mask.height(); ++y)
        while (mask.at(0, y) == kForeground) walkBorder(mask, path, rawPolygons, 0, y);
}

void BitmapTracer::followBorder(uint8_t* mask, BezierPath& path, std::vector<OutlinePolygon>& rawPolygons,
                                int startColumn, int startRow, int maskWidth, int maskHeight) {
    ByteMask cells(mask, maskWidth, maskHeight);
    walkBorder(cells, path, rawPolygons, startColumn, startRow);
}

template <class Mask>
void BitmapTracer::walkBorder(Mask& mask, BezierPath& path, std::vector<OutlinePolygon>& rawPolygons,
                              int startColumn, int startRow) {
    stepCounter = 0;
    OutlinePolygon recorded;
    int d = mask.at(startColumn + 1, startRow) == 0 ? 2 : 0;
    int x = startColumn, y = startRow;
    bool moved = false, stop = false;
    const auto stepTo = [&](int nx, int ny) {
        x = nx;
        y = ny;
        mask.walk(x, y);
        if (stepCounter % 3 == 0) recorded.addPoint({static_cast<float>(x) / 3.0f, static_cast<float>(y) / 3.0f});
        ++stepCounter;
        moved = true;
    };
    // Every step consumes a cell, so a walk never takes more steps than the mask has cells.
    const int64_t maxSteps = static_cast<int64_t>(mask.width()) * mask.height() + 1;
    for (int64_t guard = 0; guard <= maxSteps; ++guard) {
        if (moved && x == startColumn && y == startRow) {
            if (stop) {
                mask.walk(startColumn, startRow);
                ++finishedWalks;
            }
            break;
        }
        if (stop || guard == maxSteps) {
            mask.walk(startColumn, startRow);
            ++finishedWalks;
            break;
        }
        const int da = d, dr = (d + 3) % 4, db = (d + 2) % 4;
        const uint8_t a = mask.at(x + kDx[da], y + kDy[da]);
        const uint8_t r = mask.at(x + kDx[dr], y + kDy[dr]);
        const uint8_t b = mask.at(x + kDx[db], y + kDy[db]);
        if (walkable(a)) {
            stepTo(x + kDx[da], y + kDy[da]);
            d = (d + 1) % 4;
        } else if (a >= 240) {
            stop = true;
        } else if (walkable(r)) {
            stepTo(x + kDx[dr], y + kDy[dr]);
        } else if (r >= 240) {
            stop = true;
        } else if (walkable(b)) {
            stepTo(x + kDx[db], y + kDy[db]);
            d = (d + 3) % 4;
        } else {
            stop = true;
        }
    }
    // A walk that recorded nothing has an empty box (its "area" would overflow): no contour.
    const boundingBox& bb = recorded.bounds;
    if (recorded.points.empty() || !((bb.maxY - bb.minY) * (bb.maxX - bb.minX) > 100.0f)) return;
    recorded.bounds.growBox(tracedArea);
    BezierContour contour;
    buildSmoothContour(contour, recorded);
    tracedPoints += static_cast<int32_t>(recorded.points.size());
    contourPoints += static_cast<int32_t>(contour.points.size());
    rawPolygons.push_back(std::move(recorded));
    if (!path.addContour(BezierContour(contour))) ++droppedContours;
}

int BitmapTracer::samplingStep(int n) {
    int b = 16, i = n - 16, limit = 80;
    while (i < limit && limit > 5) {
        limit -= 5;
        b -= 1;
        i += 1;
    }
    return b;
}

void BitmapTracer::computeHandles(const Vec2& previous, const Vec2& point, const Vec2& next, Vec2& in, Vec2& out) {
    const float m = (point - previous).length();
    const float o = (next - point).length();
    const Vec2 d = next - previous;
    if (!(m + o > 0.0f)) {  // three coincident points: no direction
        in = Vec2();
        out = Vec2();
        return;
    }
    in = d * (-0.5f * m / (m + o));
    out = d * (0.5f * o / (m + o));
}

void BitmapTracer::buildSmoothContour(BezierContour& contour, const OutlinePolygon& recorded) const {
    const int n = static_cast<int>(recorded.points.size());
    const int b = samplingStep(n);
    contour.bounds = recorded.bounds;
    for (int k = 0; k < n - b; k += b) {
        const Vec2& p = recorded.points[k];
        Vec2 in, out;
        computeHandles(recorded.points[(n + k - b) % n], p, recorded.points[(k + b) % n], in, out);
        contour.addPoint(p, in, out);
    }
    // A border walk is a loop.
    contour.closed = 1;
}

OutlinePolygon BitmapTracer::thinPoints(const OutlinePolygon& polygon, float threshold) const {
    const boundingBox& bb = polygon.bounds;
    if (!((bb.maxX - bb.minX) * (bb.maxY - bb.minY) > 500.0f) || polygon.points.size() < 11) return polygon;
    OutlinePolygon out;
    Vec2 last = polygon.points.front();
    for (size_t i = 1; i < polygon.points.size(); ++i) {
        const Vec2 d = polygon.points[i] - last;
        if (d.x * d.x + d.y * d.y > threshold) {
            out.addPoint(polygon.points[i]);
            last = polygon.points[i];
        }
    }
    return out.points.size() < 16 ? polygon : out;
}

void BitmapTracer::splitAtFarthest(const OutlinePolygon& polygon, int a, int e, int minimum, float threshold,
                                   std::vector<uint8_t>& marks) const {
    const auto& pts = polygon.points;
    for (;;) {
        marks[a] = 1;
        marks[e] = 1;
        int f = -1;
        float best = 0.0f;
        for (int i = a + 1; i < e; ++i) {
            const float dist = pts[a] == pts[e] ? pointDistance(pts[a], pts[i])
                                                : std::fabs(signedDistanceToLine(pts[a], pts[e], pts[i].x, pts[i].y));
            if (dist > best) {
                best = dist;
                f = i;
            }
        }
        if (f < 0) return;
        marks[f] = 1;
        if (f - a >= minimum && pointDistance(pts[f], pts[a]) > threshold)
            splitAtFarthest(polygon, a, f, minimum, threshold, marks);
        if (e - f < minimum || !(pointDistance(pts[f], pts[e]) > threshold)) return;
        a = f;
    }
}

OutlinePolygon BitmapTracer::simplifyPoints(const OutlinePolygon& polygon) const {
    const int n = static_cast<int>(polygon.points.size());
    const int half = n / 2;
    if (half <= 7) return polygon;
    const boundingBox& bb = polygon.bounds;
    const float diagonal = std::sqrt((bb.maxX - bb.minX) * (bb.maxX - bb.minX) + (bb.maxY - bb.minY) * (bb.maxY - bb.minY));
    const float threshold = std::fmax(15.0f, diagonal / 40.0f);
    std::vector<uint8_t> marks(static_cast<size_t>(n), 0);
    splitAtFarthest(polygon, 0, half, 7, threshold, marks);
    splitAtFarthest(polygon, half, n - 1, 7, threshold, marks);
    OutlinePolygon out;
    out.addPoint(polygon.points[0]);
    int lastKept = 0;
    for (int i = 1; i < n; ++i) {
        if (!marks[i]) continue;
        if (pointDistance(polygon.points[i], polygon.points[lastKept]) > 5.0f) {
            out.addPoint(polygon.points[i]);
            lastKept = i;
        }
    }
    if (lastKept != n - 1) out.addPoint(polygon.points[n - 1]);
    return out;
}

/*
 * Turns closed polygons into column crossings per bitmap row and fills between pairs of them by
 * the even-odd rule. init sets the size and the row table, addPolygon clips a vertex list, records
 * its crossings and widens polygonBounds, and the fill methods read both back. Polygons added
 * before a fill share the rows, so one lying inside another cuts a hole. Filling sorts the rows
 * but does not empty them, so clearRows has to run before an unrelated shape is added.
 */
#include "outlines/polygon_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gfx.h"
#include "platform/log.h"
#include "platform/texture.h"

namespace {

PolygonRasterizer g_shared;

int sign(int v) { return (v > 0) - (v < 0); }

// One Sutherland-Hodgman pass. `inside` tests a vertex; `onBound` moves the outside end of an
// edge (start s, end e) onto the bound.
template <class Inside, class OnBound>
int clipPass(std::vector<float>& list, Inside inside, OnBound onBound) {
    const size_t n = list.size() / 3;
    if (n <= 1) return 0;
    std::vector<float> out;
    // An edge emits at most two vertices and one more closes the list, so this capacity is not
    // outgrown.
    out.reserve(list.size() * 2 + 6);
    // Taking the first vertex as already emitted rotates the output by one: a closed list A B C D
    // A that lies wholly inside comes out as B C D A B.
    float lastX = list[1], lastY = list[2];
    size_t emitted = 0;
    for (size_t k = 0; k + 1 < n; ++k) {
        float sx = list[3 * k + 1], sy = list[3 * k + 2];
        float ex = list[3 * k + 4], ey = list[3 * k + 5];
        const bool sIn = inside(sx, sy), eIn = inside(ex, ey);
        if (!sIn && !eIn) continue;
        bool moved = false;
        if (!sIn) {
            // The two ends lie on different sides of the bound, so they differ in the tested
            // coordinate and onBound cannot divide by zero. It gets the ends from the list because
            // sx and sy are overwritten while it works.
            onBound(sx, sy, list[3 * k + 1], list[3 * k + 2], list[3 * k + 4], list[3 * k + 5]);
            moved = true;
        }
        if (!eIn) onBound(ex, ey, list[3 * k + 1], list[3 * k + 2], list[3 * k + 4], list[3 * k + 5]);
        // A start equal to the last emitted vertex is skipped. It is written only where the
        // outline comes back in at another point than it left, with flag 0 if it was moved onto
        // the bound.
        if (sx != lastX || sy != lastY) {
            out.insert(out.end(), {moved ? 0.0f : 1.0f, sx, sy});
            ++emitted;
        }
        out.insert(out.end(), {1.0f, ex, ey});
        ++emitted;
        lastX = ex;
        lastY = ey;
    }
    if (emitted < 2) {
        list.clear();
        return 0;
    }
    // The next pass reads edges from neighbouring vertices only, so the list must be closed again.
    out.insert(out.end(), {out[0], out[1], out[2]});
    list.swap(out);
    return static_cast<int>(list.size());
}

}  // namespace

PolygonRasterizer& sharedRasterizer() { return g_shared; }

PolygonRasterizer::~PolygonRasterizer() { release(); }

bool PolygonRasterizer::init(uint32_t w, uint32_t h, uint32_t* callerPixels) {
    delete[] crossings;
    crossings = nullptr;
    initialised = 0;
    // The width may not exceed the span_ buffer, and the height of an owned bitmap has to fit the
    // 16-bit size passed to copyPixels.
    if (w == 0 || h == 0 || w > kMaxWidth || (!callerPixels && h > 0xffff)) {
        logError("Polygon rasterizer: size %ux%u not supported", w, h);
        return false;
    }
    // The trailing parentheses zero the table, so each row starts with count 0. A row takes 4000
    // bytes, which makes 4,320,000 bytes for 1080 rows.
    crossings = new (std::nothrow) uint32_t[size_t{h} * kRowStride]();
    if (!crossings) {
        logError("Polygon rasterizer: cannot allocate rows for %ux%u", w, h);
        return false;
    }
    rowStride = kRowStride;
    width = w;
    height = h;
    clip[0] = 0;
    clip[1] = 0;
    clip[2] = static_cast<int32_t>(w);
    clip[3] = static_cast<int32_t>(h);
    // The bounds start inverted, minimum at the size and maximum at 0, so that vertices can only
    // narrow them from there into a real box.
    polygonBounds[0] = w;
    polygonBounds[1] = h;
    polygonBounds[2] = 0;
    polygonBounds[3] = 0;
    bitmapWidth = w;
    bitmapHeight = h;
    if (callerPixels) {
        pixels = callerPixels;
        ownsPixels = 0;
    } else {
        pixels = new (std::nothrow) uint32_t[size_t{w} * h];
        if (!pixels) {
            logError("Polygon rasterizer: cannot allocate a %ux%u bitmap", w, h);
            delete[] crossings;
            crossings = nullptr;
            width = height = rowStride = 0;
            return false;
        }
        ownsPixels = 1;
        texture = new CIwTexture;
        texture->copyPixels(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 14, 4,
                            reinterpret_cast<const uint8_t*>(pixels));
        texture->upload();
        material = new CIwMaterial;
        material->setColour(0xffffffffu);
        material->texture = texture;
    }
    // Same corner order as quad in fillAndDraw: origin, down, across, up. Both must change
    // together or the bitmap is drawn twisted.
    quadUV[0] = {0, 0};
    quadUV[1] = {0, 1};
    quadUV[2] = {1, 1};
    quadUV[3] = {1, 0};
    dropped_ = 0;
    initialised = 1;
    return true;
}

void PolygonRasterizer::clearRows() {
    if (!initialised || !crossings) return;
    // Resetting the counts is enough, since slots past a row's count are not read. polygonBounds
    // stay as they are, and fillTextured scales by them.
    for (uint32_t r = 0; r < height; ++r) crossings[r * rowStride] = 0;
}

// Returns the index of the stored crossing in the table, for example 2001 for the first one in row
// 2. A refused crossing gives 0, which cannot be a real result because slot 0 holds the count of
// row 0.
uint32_t PolygonRasterizer::addCrossing(uint32_t x, uint32_t row) {
    if (!initialised || row >= height) return 0;
    uint32_t& count = crossings[row * rowStride];
    if (count >= rowStride - 1) {
        ++dropped_;
        return 0;
    }
    ++count;
    crossings[row * rowStride + count] = x;
    return row * rowStride + count;
}

// Records only the rows strictly between the two ends; addPolygon decides about the end rows,
// where two edges meet and would otherwise count twice. An edge from (10, 2) to (16, 5) has slope
// 2 and adds column 12 in row 3 and 14 in row 4.
void PolygonRasterizer::addEdgeCrossings(int x0, int y0, int x1, int y1) {
    if (y0 == y1) return;
    const int h = sign(y1 - y0);
    const float slope = static_cast<float>(x1 - x0) / static_cast<float>(y1 - y0);
    for (int r = y0 + h; r != y1; r += h) {
        const int d = r - y0;
        const int x = x0 + static_cast<int>(std::floor(static_cast<float>(d) * slope + 0.5f));
        if (r >= 0 && x >= 0) addCrossing(static_cast<uint32_t>(x), static_cast<uint32_t>(r));
    }
}

int PolygonRasterizer::clipToRight(std::vector<float>& list, float bound) const {
    return clipPass(
        list, [bound](float x, float) { return x <= bound; },
        [bound](float& x, float& y, float xs, float ys, float xe, float ye) {
            y = ys - (xs - bound) / (xs - xe) * (ys - ye);
            x = bound;
        });
}

int PolygonRasterizer::clipToLeft(std::vector<float>& list, float bound) const {
    return clipPass(
        list, [bound](float x, float) { return x >= bound; },
        [bound](float& x, float& y, float xs, float ys, float xe, float ye) {
            y = ys - (xs - bound) / (xs - xe) * (ys - ye);
            x = bound;
        });
}

int PolygonRasterizer::clipToTop(std::vector<float>& list, float bound) const {
    return clipPass(
        list, [bound](float, float y) { return y >= bound; },
        [bound](float& x, float& y, float xs, float ys, float xe, float ye) {
            x = xs - (ys - bound) / (ys - ye) * (xs - xe);
            y = bound;
        });
}

int PolygonRasterizer::clipToBottom(std::vector<float>& list, float bound) const {
    return clipPass(
        list, [bound](float, float y) { return y <= bound; },
        [bound](float& x, float& y, float xs, float ys, float xe, float ye) {
            x = xs - (ys - bound) / (ys - ye) * (xs - xe);
            y = bound;
        });
}

int PolygonRasterizer::clipToEdge(std::vector<float>& list, int edge) const {
    switch (edge) {
        case 0: return clipToLeft(list, static_cast<float>(clip[0]));
        case 1: return clipToTop(list, static_cast<float>(clip[1]));
        // The clip box excludes its right and bottom limits while the passes keep vertices on the
        // bound, hence the - 1: a width of 100 clips to column 99.
        case 2: return clipToRight(list, static_cast<float>(clip[2] - 1));
        case 3: return clipToBottom(list, static_cast<float>(clip[3] - 1));
        default: return 0;
    }
}

int PolygonRasterizer::clipPolygon(std::vector<float>& list) const {
    // Each pass works on the closed output of the one before, and the first that leaves nothing
    // ends the clipping.
    for (int edge : {2, 1, 0, 3})
        if (clipToEdge(list, edge) <= 0) return 0;
    return static_cast<int>(list.size());
}

int PolygonRasterizer::addPolygon(const float* vertices, int floatCount) {
    if (!initialised || !vertices || floatCount < 6) return 0;
    // A trailing incomplete triple is cut off. The copy in work_ keeps the caller's vertices
    // unchanged by the clipping.
    work_.assign(vertices, vertices + (floatCount / 3) * 3);
    if (clipPolygon(work_) <= 0) return 0;
    const auto tx = [&](size_t i) { return static_cast<int>(work_[3 * i + 1]); };
    const auto ty = [&](size_t i) { return static_cast<int>(work_[3 * i + 2]); };
    size_t n = work_.size() / 3;
    if (tx(0) != tx(n - 1) && ty(0) != ty(n - 1)) {
        work_.insert(work_.end(), {work_[0], work_[1], work_[2]});
        ++n;
    }
    // Direction of the edge that arrives at vertex 0, taken from the end of the closed list, so
    // the first vertex is judged like the others.
    int c = sign(ty(n - 1) - ty(n - 2));
    for (size_t i = 0; i + 1 < n; ++i) {
        const float py = work_[3 * i + 2];
        const int px = tx(i), pyi = ty(i);
        if (static_cast<float>(polygonBounds[1]) > py) polygonBounds[1] = static_cast<uint32_t>(pyi);
        if (py > static_cast<float>(polygonBounds[3])) polygonBounds[3] = static_cast<uint32_t>(pyi);
        // Column bounds for fillTextured, from the clipped vertices.
        if (static_cast<uint32_t>(px) < polygonBounds[0]) polygonBounds[0] = static_cast<uint32_t>(px);
        if (static_cast<uint32_t>(px) > polygonBounds[2]) polygonBounds[2] = static_cast<uint32_t>(px);
        const int dy = ty(i + 1) - pyi;
        const int h = sign(dy);
        if (h != 0) addEdgeCrossings(px, pyi, tx(i + 1), ty(i + 1));
        // Gives each vertex the crossings that keep its row even. Passing straight through counts
        // once and a peak or valley not at all. With a flat edge, only arriving downwards or
        // leaving upwards counts: a rectangle from row 0 to row 4 gets none in row 0 and one at
        // each corner in row 4.
        if ((h == c && h != 0) || (h < 0 && c == 0) || (h == 0 && c > 0))
            addCrossing(static_cast<uint32_t>(px), static_cast<uint32_t>(pyi));
        c = h;
    }
    return static_cast<int>(work_.size());
}

void PolygonRasterizer::fillRows(uint32_t* target, uint32_t targetWidth, uint32_t colour) {
    const uint32_t spanWidth = std::min(targetWidth, kMaxWidth);
    // One row of solid colour is prepared up front so that each run below is a single memcpy.
    for (uint32_t i = 0; i < spanWidth; ++i) span_[i] = static_cast<int32_t>(colour);
    // The row of the maximum bound is itself not filled.
    const uint32_t lastRow = std::min(polygonBounds[3], height);
    for (uint32_t row = polygonBounds[1]; row < lastRow; ++row) {
        const uint32_t n = crossings[row * rowStride];
        if (n == 0) continue;
        uint32_t* xs = crossings + row * rowStride + 1;
        std::sort(xs, xs + n);
        uint32_t* line = target + size_t{row} * targetWidth;
        // An odd count leaves its last crossing unpaired.
        for (uint32_t k = 0; k + 1 < n; k += 2) {
            const uint32_t a = xs[k], b = std::min(xs[k + 1], spanWidth);
            // Pairs cover columns a to b - 1, so sorted crossings 2, 5, 7, 9 fill 2 to 4 and 7 to
            // 8. A pair on one column would be empty and still gets one pixel, which keeps thin
            // parts visible.
            if (a == xs[k + 1]) {
                if (a < spanWidth) line[a] = colour;
            } else if (a < b) {
                std::memcpy(line + a, span_ + a, (b - a) * sizeof(uint32_t));
            }
        }
    }
    if (dropped_ > 0) {
        logError("Polygon rasterizer: %u crossings beyond 999 in a row dropped", dropped_);
        dropped_ = 0;
    }
}

void PolygonRasterizer::fillInto(uint32_t* buffer, uint32_t bufferWidth, uint32_t rowLimit, uint32_t colour) {
    if (!initialised || !buffer) return;
    // rowLimit is the number of rows the buffer holds. The lowered bound stays in place after the
    // call.
    if (polygonBounds[3] > rowLimit) polygonBounds[3] = rowLimit;
    fillRows(buffer, std::min(bufferWidth, width), colour);
}

void PolygonRasterizer::fillAndDraw(const Vec2& origin, const Vec2& size, uint32_t colour) {
    if (!initialised || !pixels) return;
    std::memset(pixels, 0, size_t{bitmapWidth} * bitmapHeight * sizeof(uint32_t));
    if (polygonBounds[3] > bitmapHeight) polygonBounds[3] = bitmapHeight;
    fillRows(pixels, bitmapWidth, colour);
    // With the caller's pixels the work ends at the filled bitmap; only an owned one has a texture
    // to draw.
    if (!ownsPixels || !texture || !material) return;
    gfxFlush();
    texture->updatePixels(reinterpret_cast<const uint8_t*>(pixels), GL_RGBA);
    gfxSetMaterial(material);
    quad[0] = origin;
    quad[1] = {origin.x, origin.y + size.y};
    quad[2] = {origin.x + size.x, origin.y + size.y};
    quad[3] = {origin.x + size.x, origin.y};
    float xyz[12];
    float uv[8];
    for (int i = 0; i < 4; ++i) {
        xyz[3 * i] = quad[i].x;
        xyz[3 * i + 1] = quad[i].y;
        xyz[3 * i + 2] = 0.0f;
        uv[2 * i] = quadUV[i].x;
        uv[2 * i + 1] = quadUV[i].y;
    }
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    gfxSetUVStream(uv);
    gfxSetVertexStream(xyz);
    gfxDrawElements(7, nullptr, 4);
    // xyz and uv are locals, so the streams are set to null before they go out of scope.
    gfxSetVertexStream(nullptr);
    gfxSetUVStream(nullptr);
    gfxFlush();
}

void PolygonRasterizer::fillTextured(uint32_t* destination, uint32_t destinationWidth, uint32_t rowCount,
                                     const uint32_t* source, uint32_t sourceWidth, uint32_t sourceHeight) {
    if (!initialised || !destination || !source) return;
    // Converted before subtracting because inverted bounds, as init leaves them, would wrap around
    // as unsigned values. As floats they give a negative range and the call returns.
    const float rowRange = static_cast<float>(polygonBounds[3]) - static_cast<float>(polygonBounds[1]);
    const float colRange = static_cast<float>(polygonBounds[2]) - static_cast<float>(polygonBounds[0]);
    if (!(rowRange > 0.0f) || !(colRange > 0.0f)) return;  // a flat polygon fills nothing
    rowCount = std::min(rowCount, height);
    const float du = static_cast<float>(sourceWidth) / colRange;
    for (uint32_t row = 0; row < rowCount; ++row) {
        const uint32_t n = crossings[row * rowStride];
        if (n == 0) continue;
        uint32_t* xs = crossings + row * rowStride + 1;
        std::sort(xs, xs + n);
        // Stretches the source over the polygon's bounds: with 64 source rows and bounds from row
        // 10 to 42, row 26 reads source row 64 / 32 * 16 = 32.
        const int srow = static_cast<int>(static_cast<float>(sourceHeight) / rowRange *
                                          (static_cast<float>(row) - static_cast<float>(polygonBounds[1])));
        if (srow < 0 || static_cast<uint32_t>(srow) >= sourceHeight) continue;
        const uint32_t* src = source + size_t{sourceWidth} * static_cast<uint32_t>(srow);
        for (uint32_t k = 0; k + 1 < n; k += 2) {
            const uint32_t a = xs[k], b = std::min(xs[k + 1], destinationWidth);
            // u starts at the distance from the left bound, so all runs of a row sample one
            // continuous image across the holes between them.
            float u = (static_cast<float>(a) - static_cast<float>(polygonBounds[0])) * du;
            for (uint32_t x = a; x < b; ++x, u += du) {
                const int su = static_cast<int>(u);
                if (su >= 0 && static_cast<uint32_t>(su) < sourceWidth) destination[size_t{row} * destinationWidth + x] = src[su];
            }
        }
    }
}

// Can be called repeatedly, as freed pointers are set to null. Pixels of the caller are not
// deleted, and init can set the object up again afterwards.
void PolygonRasterizer::release() {
    delete[] crossings;
    crossings = nullptr;
    delete material;
    material = nullptr;
    delete texture;  // its destructor skips GL once the context is gone
    texture = nullptr;
    if (ownsPixels) {
        delete[] pixels;
        pixels = nullptr;
    }
    ownsPixels = 0;
    initialised = 0;
    width = height = rowStride = 0;
}

void PolygonRasterizer::releaseGraphics() { release(); }

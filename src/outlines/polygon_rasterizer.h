#pragma once
// Software even-odd fill of closed polygons into a 32-bit RGBA bitmap (0xAABBGGRR words),
// drawn as one textured quad when the rasterizer owns the bitmap. Vertex lists are
// (flag, x, y) float triples in bitmap columns and rows, closed (last = first).
#include <cstdint>
#include <vector>

#include "platform/matrix.h"

class CIwTexture;
class CIwMaterial;

class PolygonRasterizer {
public:
    static constexpr uint32_t kRowStride = 1000;  // slot 0: count, then up to 999 crossings
    static constexpr uint32_t kMaxWidth = 8192;

    int32_t initialised = 0;
    uint32_t* crossings = nullptr;
    uint32_t rowStride = 0;
    uint32_t width = 0, height = 0;
    int32_t clip[4] = {0, 0, 0, 0};
    // min column, min row, max column, max row
    uint32_t polygonBounds[4] = {0, 0, 0, 0};
    uint8_t ownsPixels = 0;
    CIwMaterial* material = nullptr;
    CIwTexture* texture = nullptr;
    uint32_t* pixels = nullptr;
    uint32_t bitmapWidth = 0, bitmapHeight = 0;
    Vec2 quad[4];
    Vec2 quadUV[4];

    PolygonRasterizer() = default;  // allocates nothing
    PolygonRasterizer(uint32_t w, uint32_t h) { init(w, h, nullptr); }
    PolygonRasterizer(const PolygonRasterizer&) = delete;
    PolygonRasterizer& operator=(const PolygonRasterizer&) = delete;
    // Frees memory; the GL texture only while its context is current (see releaseGraphics).
    ~PolygonRasterizer();

    // False (initialised 0, with a log line) for a zero size, a width above 8192, an owned
    // bitmap beyond 65535 or a failed allocation. With pixels the caller keeps ownership.
    bool init(uint32_t w, uint32_t h, uint32_t* callerPixels);
    void clearRows();
    Vec2 getSize() const { return {static_cast<float>(width), static_cast<float>(height)}; }
    // Clips to the raster and adds the crossings of one closed polygon; the float count of
    // the clipped list (0 when nothing is left).
    int addPolygon(const float* vertices, int floatCount);
    // Clears and fills the bitmap; draws it at origin with size when the bitmap is owned.
    void fillAndDraw(const Vec2& origin, const Vec2& size, uint32_t colour);
    void fillInto(uint32_t* buffer, uint32_t bufferWidth, uint32_t rowLimit, uint32_t colour);
    void fillTextured(uint32_t* destination, uint32_t destinationWidth, uint32_t rowCount, const uint32_t* source,
                      uint32_t sourceWidth, uint32_t sourceHeight);
    void release();
    // release() while the GL context is still current: the program's shut-down sequence calls
    // it on the shared instance, so the static destructor after main only frees memory.
    void releaseGraphics();

    uint32_t addCrossing(uint32_t x, uint32_t row);
    void addEdgeCrossings(int x0, int y0, int x1, int y1);
    uint32_t rowCount(uint32_t row) const { return crossings ? crossings[row * rowStride] : 0; }
    const uint32_t* rowCrossings(uint32_t row) const { return crossings + row * rowStride + 1; }

    // Single clip passes over a closed list in `list` (float triples); the new float count.
    int clipToRight(std::vector<float>& list, float bound) const;
    int clipToTop(std::vector<float>& list, float bound) const;
    int clipToLeft(std::vector<float>& list, float bound) const;
    int clipToBottom(std::vector<float>& list, float bound) const;
    int clipToEdge(std::vector<float>& list, int edge) const;
    int clipPolygon(std::vector<float>& list) const;

private:
    void fillRows(uint32_t* target, uint32_t targetWidth, uint32_t colour);
    std::vector<float> work_;
    int32_t span_[kMaxWidth] = {};
    uint32_t dropped_ = 0;
};

// The one shared instance (made before main, destroyed after it).
PolygonRasterizer& sharedRasterizer();

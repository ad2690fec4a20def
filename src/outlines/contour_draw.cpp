// Contour, box and polygon-set drawing through the shared line buffer (UI thread, GL context).
#include "outlines/bezier_path.h"
#include "outlines/contour_style.h"
#include "outlines/line_buffers.h"
#include "outlines/polygon_rasterizer.h"
#include "platform/gfx.h"
#include "platform/texture.h"
#include "platform/window.h"

namespace {

constexpr uint16_t kLineStrip = 3;
constexpr uint16_t kQuadStrip = 8;

// Draws the first count points of the shared buffer with the current material, so callers set
// theirs first. It flushes before returning because callers refill the buffer at once: the marker
// loop in BezierContour::draw rewrites its first five points for each marker.
void drawLineBuffer(uint16_t mode, uint32_t count) {
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    gfxSetUVStream(outlinebuf::lineUV());
    gfxSetVertexStreamAlt(outlinebuf::linePoints());
    gfxDrawElements(mode, nullptr, static_cast<int>(count));
    gfxSetUVStream(nullptr);
    gfxFlush();
}

// Overwrites the start of the shared line buffer and repeats the first corner to close the strip.
// The origin is added after scaling: corner (10, 20) at scale 2 and origin (5, 5) lands on (25,
// 45).
void drawBoxStrip(const boundingBox& b, const Vec2& origin, float scale) {
    const Vec2 corners[5] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}, {b.minX, b.minY}};
    float* lp = outlinebuf::linePoints();
    for (int i = 0; i < 5; ++i) {
        const Vec2 q = corners[i] * scale + origin;
        lp[3 * i] = q.x;
        lp[3 * i + 1] = q.y;
        lp[3 * i + 2] = outlinebuf::kStrokeZ;
    }
    drawLineBuffer(kLineStrip, 5);
}

// The shared rasterizer, set up at 1024 x 1024 when needed and cleared.
PolygonRasterizer& preparedRasterizer() {
    PolygonRasterizer& r = sharedRasterizer();
    if (!r.initialised) r.init(1024, 1024, nullptr);
    // In a filled style, the stroke pass of BezierPath::render adds each contour's edges again
    // after the fill; without clearing, the next fill would include them.
    r.clearRows();
    return r;
}

// Factor from drawing units to raster pixels for each axis: a 1024 x 1024 raster for a 2048 x 1024
// screen at scale 1 gives (0.5, 1). Both screen sides must be above zero.
Vec2 rasterScale(const PolygonRasterizer& r, const Vec2& screenSize, float scale) {
    const Vec2 size = r.getSize();
    return {size.x / screenSize.x * scale, size.y / screenSize.y * scale};
}

// The edges are written from the start of the shared fill buffer, so they must reach addPolygon
// before the next contour replaces them. A point takes three floats, hence count * 3.
void addFillEdges(PolygonRasterizer& r, const BezierContour& c, const Vec2& origin, const Vec2& scale, float offset) {
    int count = 0;
    boundingBox box;
    c.appendFillEdges(count, origin, scale, offset, box);
    r.addPolygon(outlinebuf::fillEdges(), count * 3);
}

}  // namespace

void boundingBox::drawOutline(const Vec2& origin, float scale) const { drawBoxStrip(*this, origin, scale); }

void BezierContour::drawBox(const Vec2& origin, float scale) const { drawBoxStrip(bounds, origin, scale); }

void BezierContour::drawStroke(float width, uint32_t colour) {
    ContourStyle style(0, colour, width);
    draw(Vec2(), 1.0f, style,
         Vec2(static_cast<float>(gfxScreenWidth()), static_cast<float>(gfxScreenHeight())), false, false);
}

// Fill, stroke and point markers are drawn in that order, each over the one before. With fillNow
// false, a fill colour only adds this contour's edges to the shared rasterizer, if it is set up;
// nothing is cleared or painted.
void BezierContour::draw(const Vec2& origin, float scale, ContourStyle& style, const Vec2& screenSize,
                         bool fillNow, bool showPoints) {
    if (points.size() < 2) return;
    if (style.fillColour != 0) {
        PolygonRasterizer& r = sharedRasterizer();
        if (fillNow) preparedRasterizer();
        if (r.initialised) {
            // The origin is left out of the edges because fillAndDraw applies it; given in both
            // places it would shift the fill twice.
            addFillEdges(r, *this, Vec2(), rasterScale(r, screenSize, scale), 0.0f);
            if (fillNow) r.fillAndDraw(origin, screenSize, style.fillColour);
        }
    }
    if (style.strokeColour != 0) {
        style.resetDashes();
        style.applyStrokeMaterial();
        if (style.hasStrokeTexture) {
            if (style.strokeTextureRepeat > 0.0f) {
                textureScale = contourLength(origin, scale) / style.strokeTextureRepeat;
            } else {
                const Vec2 size = style.strokeTextureSize();
                // strokeWidth reaches to each side, so twice it is the full band; times the
                // image's aspect ratio, this keeps the image's proportions. A 64 x 32 image on a
                // stroke of 5 gives 2 * 5 * 2 = 20.
                textureScale = size.x / size.y * style.strokeWidth * 2.0f;
            }
        }
        lineCount = 0;
        float u = 0.0f;
        appendToLineBuffer(origin, scale, style, u, textureScale);
        // A stroke with width is stored as pairs of edge points, a zero-width one as single
        // points, so the mode follows the width.
        drawLineBuffer(style.strokeWidth > 0.0f ? kQuadStrip : kLineStrip, lineCount);
    }
    if (showPoints) {
        float* lp = outlinebuf::linePoints();
        for (const Vec2& p : points) {
            const Vec2 q = (p + origin) * scale;
            const Vec2 c[5] = {{q.x - 2, q.y - 2}, {q.x + 2, q.y - 2}, {q.x + 2, q.y + 2}, {q.x - 2, q.y + 2}, {q.x - 2, q.y - 2}};
            for (int i = 0; i < 5; ++i) {
                lp[3 * i] = c[i].x;
                lp[3 * i + 1] = c[i].y;
                lp[3 * i + 2] = outlinebuf::kMarkerZ;
            }
            drawLineBuffer(kLineStrip, 5);
        }
    }
}

void BezierPath::render(const Vec2& origin, float scale, ContourStyle& style, const Vec2& screenSize,
                        bool showBoxes) {
    if (contours.empty()) return;
    if (style.fillColour != 0) {
        // All closed contours in one fill: inner contours become holes. Drawn at origin, like
        // the fill of a single contour, so fill and stroke stay aligned.
        PolygonRasterizer& r = preparedRasterizer();
        if (r.initialised) {
            const Vec2 s = rasterScale(r, screenSize, scale);
            for (const BezierContour& c : contours)
                if (c.closed && c.points.size() >= 2) addFillEdges(r, c, Vec2(), s, 0.0f);
            r.fillAndDraw(origin, screenSize, style.fillColour);
        }
    }
    // fillNow is false because the shape is filled already; filling each contour here would cover
    // the holes.
    if (style.strokeColour != 0)
        for (BezierContour& c : contours) c.draw(origin, scale, style, screenSize, false, showPoints != 0);
    if (showBoxes) {
        // The selection state is recomputed only when boxes are shown; otherwise the values of an
        // earlier call remain.
        selectionBounds.reset();
        hasSelection = 0;
        CIwMaterial boxMaterial;
        boxMaterial.setColour(0xff333333u);
        gfxSetMaterial(&boxMaterial);
        for (const BezierContour& c : contours) {
            if (!c.selected) continue;
            selectionBounds.growBox(c.bounds);
            c.bounds.drawOutline(origin, scale);
            hasSelection = 1;
        }
        if (hasSelection) {
            CIwMaterial all;
            all.setColour(0xff000000u);
            gfxSetMaterial(&all);
            selectionBounds.drawOutline(origin, scale);
        }
    }
}

void BezierPath::renderDefault() {
    ContourStyle style;
    render(Vec2(), 1.0f, style, Vec2(static_cast<float>(gfxScreenWidth()), static_cast<float>(gfxScreenHeight())),
           false);
}

// Unlike render, this fills and paints each contour on its own, so an inner contour lies over the
// outer one instead of cutting a hole. A contour exactly at minimumArea is kept.
void BezierPath::renderLarge(const Vec2& origin, float scale, float minimumArea, ContourStyle& style, bool showBoxes) {
    const Vec2 screen(static_cast<float>(gfxScreenWidth()), static_cast<float>(gfxScreenHeight()));
    for (BezierContour& c : contours) {
        if (c.boxArea() < minimumArea) continue;
        c.draw(origin, scale, style, screen, true, false);
    }
    if (showBoxes) {
        CIwMaterial m;
        m.setColour(0xff444444u);
        gfxSetMaterial(&m);
        for (const BezierContour& c : contours)
            if (c.selected && c.boxArea() >= minimumArea) c.bounds.drawOutline(origin, scale);
    }
}

void BezierPath::drawContour(int index, const Vec2& origin, ContourStyle& style) {
    if (index < 0 || index >= static_cast<int>(contours.size())) return;
    const Vec2 screen(static_cast<float>(gfxScreenWidth()), static_cast<float>(gfxScreenHeight()));
    contours[index].draw(origin, 1.0f, style, screen, true, false);
}

// The polygons go into one strip drawn by a single call, so the shared point count is reset once,
// and the texture position and dash state run on from polygon to polygon.
void PolygonSet::drawStroked(const Vec2& origin, float scale, ContourStyle& style) {
    outlinebuf::lineCount() = 0;
    float u = 0.0f;
    style.resetDashes();
    style.applyStrokeMaterial();
    for (size_t i = 0; i < polygons.size(); ++i) {
        // Only the last polygon is marked closed, and the flags stay changed afterwards: three
        // polygons get 0, 0, 1.
        polygons[i].closed = i + 1 == polygons.size() ? 1 : 0;
        if (polygons[i].points.size() >= 2) polygons[i].appendToLineBuffer(origin, scale, style, u, 0.0f);
    }
    drawLineBuffer(kQuadStrip, outlinebuf::lineCount());
}

// The raster has the bitmap's own size, so no screen scaling is needed. Here the origin goes into
// the edges, and fillAndDraw gets a zero one.
void BezierPath::renderToBitmap(uint32_t* pixels, uint32_t width, uint32_t height, const Vec2& origin, float scale,
                                const ContourStyle& style) {
    PolygonRasterizer& r = sharedRasterizer();
    // Never keep an earlier owned bitmap, nor the caller's pixels beyond this call.
    if (r.initialised) r.release();
    if (!r.init(width, height, pixels)) return;
    r.clearRows();
    if (style.fillColour != 0 || style.strokeColour != 0) {
        for (const BezierContour& c : contours) {
            if (c.points.size() < 2) continue;
            int count = 0;
            boundingBox box;
            c.appendFillEdgesOffset(count, origin, scale, style, box);
            if (count > 0) r.addPolygon(outlinebuf::fillEdges(), count * 3);
        }
    }
    r.fillAndDraw(Vec2(), Vec2(static_cast<float>(width), static_cast<float>(height)), style.fillColour);
    r.release();
}

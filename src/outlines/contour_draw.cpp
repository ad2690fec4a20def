// Contour, box and polygon-set drawing through the shared line buffer (UI thread, GL context).
#include "outlines/bezier_path.h"
#include "outlines/contour_style.h"
#include "outlines/line_buffers.h"
#include "platform/gfx.h"
#include "platform/texture.h"
#include "platform/window.h"

namespace {

constexpr uint16_t kLineStrip = 3;
constexpr uint16_t kQuadStrip = 8;

void drawLineBuffer(uint16_t mode, uint32_t count) {
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    gfxSetUVStream(outlinebuf::lineUV());
    gfxSetVertexStreamAlt(outlinebuf::linePoints());
    gfxDrawElements(mode, nullptr, static_cast<int>(count));
    gfxSetUVStream(nullptr);
    gfxFlush();
}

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

}  // namespace

void boundingBox::drawOutline(const Vec2& origin, float scale) const { drawBoxStrip(*this, origin, scale); }

void BezierContour::drawBox(const Vec2& origin, float scale) const { drawBoxStrip(bounds, origin, scale); }

void BezierContour::drawStroke(float width, uint32_t colour) {
    ContourStyle style(0, colour, width);
    draw(Vec2(), 1.0f, style,
         Vec2(static_cast<float>(gfxScreenWidth()), static_cast<float>(gfxScreenHeight())), false, false);
}

void BezierContour::draw(const Vec2& origin, float scale, ContourStyle& style, const Vec2& screenSize,
                         bool fillNow, bool showPoints) {
    (void)screenSize;
    (void)fillNow;
    if (points.size() < 2) return;
    if (style.strokeColour != 0) {
        style.resetDashes();
        style.applyStrokeMaterial();
        if (style.hasStrokeTexture) {
            if (style.strokeTextureRepeat > 0.0f) {
                textureScale = contourLength(origin, scale) / style.strokeTextureRepeat;
            } else {
                const Vec2 size = style.strokeTextureSize();
                textureScale = size.x / size.y * style.strokeWidth * 2.0f;
            }
        }
        lineCount = 0;
        float u = 0.0f;
        appendToLineBuffer(origin, scale, style, u, textureScale);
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
    if (style.strokeColour != 0)
        for (BezierContour& c : contours) c.draw(origin, scale, style, screenSize, false, showPoints != 0);
    if (showBoxes) {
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

void PolygonSet::drawStroked(const Vec2& origin, float scale, ContourStyle& style) {
    outlinebuf::lineCount() = 0;
    float u = 0.0f;
    style.resetDashes();
    style.applyStrokeMaterial();
    for (size_t i = 0; i < polygons.size(); ++i) {
        polygons[i].closed = i + 1 == polygons.size() ? 1 : 0;
        if (polygons[i].points.size() >= 2) polygons[i].appendToLineBuffer(origin, scale, style, u, 0.0f);
    }
    drawLineBuffer(kQuadStrip, outlinebuf::lineCount());
}

#pragma once
// Follows the borders of the white regions (red byte 255) of a black-and-white 32-bit image at
// three times its resolution and fits each long border with a smooth closed contour.
#include <cstdint>
#include <vector>

#include "outlines/bezier_path.h"

class BitmapTracer {
public:
    static constexpr uint8_t kBackground = 0, kForeground = 255, kStart = 15, kWalked = 224;

    int32_t tracedPoints = 0;
    int32_t contourPoints = 0;
    boundingBox tracedArea;
    int32_t finishedWalks = 0;
    int32_t stepCounter = 0;
    // Contours the path's point budget refused during the last trace (the picture is traced
    // only in part when this is not 0).
    int32_t droppedContours = 0;

    // Fills output (and returns a copy). The scratch mask, when given, holds 9 x width x height bytes
    // and is left as the walks leave it; without one, the mask's cells are read from the image and
    // only the walked cells are kept (one bit each), which gives the same walks.
    BezierPath trace(BezierPath& output, const uint32_t* image, int width, int height, uint8_t* scratch = nullptr);
    void followBorder(uint8_t* mask, BezierPath& path, std::vector<OutlinePolygon>& rawPolygons, int startColumn,
                      int startRow, int maskWidth, int maskHeight);
    // One walk over any mask that reads cells as at(column, row) and marks them walked with
    // walk(column, row).
    template <class Mask>
    void walkBorder(Mask& mask, BezierPath& path, std::vector<OutlinePolygon>& rawPolygons, int startColumn,
                    int startRow);
    // After the scan for start cells: walks from the left edge's cells that no walk has taken.
    template <class Mask>
    void walkUnreachedRegions(Mask& mask, BezierPath& path, std::vector<OutlinePolygon>& rawPolygons);
    void buildSmoothContour(BezierContour& contour, const OutlinePolygon& recorded) const;
    // The sampling step of buildSmoothContour for n recorded points (16 down to 1).
    static int samplingStep(int n);

    static void markBorderPixels(uint8_t* mask, int width, int height);
    static bool findNextBorderPixel(const uint8_t* mask, int& column, int& row, int width, int height);
    static void computeHandles(const Vec2& previous, const Vec2& point, const Vec2& next, Vec2& in, Vec2& out);
    OutlinePolygon thinPoints(const OutlinePolygon& polygon, float threshold) const;
    OutlinePolygon simplifyPoints(const OutlinePolygon& polygon) const;
    void splitAtFarthest(const OutlinePolygon& polygon, int a, int e, int minimum, float threshold,
                         std::vector<uint8_t>& marks) const;
};

// ((P.y - Q.y) x + (Q.x - P.x) y - (P.y - Q.y) P.x - P.y (Q.x - P.x)) / |Q - P|
float signedDistanceToLine(const Vec2& p, const Vec2& q, float x, float y);

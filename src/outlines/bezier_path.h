#pragma once
// Bezier outlines: BezierContour (points with handle offsets) and BezierPath (a list of
// contours under a 199999-point budget), with their operations, flattening, drawing into the
// shared line buffer, welding and the cutter-wall text.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "outlines/bounding_box.h"
#include "outlines/outline_polygon.h"
#include "platform/matrix.h"

class ContourStyle;
class BezierSegment;

constexpr uint32_t kMaxPathPoints = 199999;

// Record 1002: three point lists (count, then x/y pairs), the closed byte, the box record.
class BezierContour : public BinarySerializable {
public:
    std::vector<Vec2> points;
    std::vector<Vec2> inHandles;   // offsets from their point
    std::vector<Vec2> outHandles;  // offsets from their point
    boundingBox bounds;
    uint8_t selected = 0;
    uint8_t closed = 0;
    uint8_t touched = 0;
    uint8_t flag = 0;
    int32_t sourceIndex = 0;
    float textureScale = 0.0f;
    uint32_t lineCount = 0;

    BezierContour() = default;
    BezierContour(const BezierContour&) = default;
    BezierContour& operator=(const BezierContour&) = default;
    BezierContour(BezierContour&&) = default;
    BezierContour& operator=(BezierContour&&) = default;

    bool write(BinaryOutStream& out) const override;
    // Never throws; stops at the first failed element, keeping what was read.
    bool read(BinaryInStream& in) override;
    uint16_t typeId() const override { return 1002; }

    // A smooth closed contour through every point of the polygon; bounds also grow by the
    // polygon's own bounds. The polygon's points are freed.
    explicit BezierContour(OutlinePolygon&& polygon);
    // The same through every point but the last (neighbours still cyclic); open.
    static BezierContour fromPolygonOpen(OutlinePolygon&& polygon);

    size_t size() const { return points.size(); }
    int pieceCount() const;

    // Building.
    void addPoint(const Vec2& p, const Vec2& in, const Vec2& out);
    void addPoint(const Vec2& p) { addPoint(p, Vec2(), Vec2()); }
    void addRectangle(const boundingBox& box, float margin);
    // Joins two open chains meeting end to start (within 2 on both axes); false when no ends match.
    bool joinWith(BezierContour& other);

    // Boxes and transforms.
    void updateCurveBounds();
    float boxWidth() const { return bounds.maxX - bounds.minX; }
    float boxHeight() const { return bounds.maxY - bounds.minY; }
    float boxArea() const { return boxWidth() * boxHeight(); }
    void scale(float factor) { scale(factor, factor); }
    void scale(float sx, float sy);
    void translate(const Vec2& d);

    // First chord distance below tolerance (not the nearest); 1e20 when none or outside the
    // bounds grown by margin (strict).
    float distanceToPoint(const Vec2& p, float margin, float tolerance) const;

    // Flattening (steps 8..15, samples while t < 0.99); copies the closed flag.
    void flattenInto(OutlinePolygon& polygon) const;
    OutlinePolygon toPolygon() const;
    void toPolygonSet(PolygonSet& set) const;
    PolygonSet strokeToPolygons(float h) const;

    // Segments, crossings.
    void toSegments(std::vector<BezierSegment>& out, int32_t contourIndex) const;
    void insertCrossings(const BezierContour& other);
    void rebuildFromSegments(const std::vector<BezierSegment>& segments, int first, int end);

    // Drawing (line buffer and fill edges are headless; draw/drawStroke/drawBox need GL).
    void drawStroke(float width, uint32_t colour);
    void draw(const Vec2& origin, float scale, ContourStyle& style, const Vec2& screenSize, bool fillNow,
              bool showPoints);
    void appendToLineBuffer(const Vec2& origin, float scale, ContourStyle& style, float& u, float texScale);
    void appendCubicToLineBuffer(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3,
                                 ContourStyle& style, float& u, float texScale, bool isFirstPiece,
                                 bool updateBounds);
    void appendSampleTable(int sampleCount, ContourStyle& style, float& u, float texScale);
    float contourLength(const Vec2& origin, float scale) const;
    // Adds the flattened outline ((point + origin) x scale) to the fill-edge list, offset sideways
    // by `offset` along the right-hand normal when it is not 0; grows box by every vertex.
    void appendFillEdges(int& count, const Vec2& origin, const Vec2& scale, float offset, boundingBox& box) const;
    void appendFillEdgesOffset(int& count, const Vec2& origin, float size, const ContourStyle& style,
                               boundingBox& box) const;
    void drawBox(const Vec2& origin, float scale) const;
    // Strokes the contour into the line buffer and lifts the band into walls.
    void appendCutterWallFacets(std::string& out, const Vec2& bottom, const Vec2& widthHeight);
    void appendWallMesh(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, const Vec2& bottom,
                        const Vec2& widthHeight);
};

// Record 1001: contour count, each contour record, the box record. Reading replaces the
// contours (pointCount and the budget untouched).
class BezierPath : public BinarySerializable {
public:
    std::vector<BezierContour> contours;
    boundingBox bounds;
    boundingBox selectionBounds;
    uint8_t hasSelection = 0;
    uint8_t showPoints = 0;
    uint8_t flag = 0;
    uint32_t pointCount = 0;

    BezierPath() = default;
    BezierPath(const BezierPath&) = default;
    BezierPath& operator=(const BezierPath& o);
    BezierPath(BezierPath&&) = default;
    BezierPath& operator=(BezierPath&&) = default;
    ~BezierPath() override;

    bool write(BinaryOutStream& out) const override;
    bool read(BinaryInStream& in) override;
    uint16_t typeId() const override { return 1001; }

    static BezierPath fromPolygonSet(PolygonSet&& set);

    // Collecting under the point budget.
    bool addContour(BezierContour&& contour);
    void appendContours(BezierPath other);
    void clear();
    void removeContour(int index);
    uint32_t countPoints() const;
    void recountPoints() { pointCount = countPoints(); }

    // Boxes and selection.
    void clearSelection();
    void updateSelectionBounds();
    int largestContour() const;
    float largestContourAreaBelow(float limit) const;

    // Transforms (selectionBounds left alone).
    void scale(float sx, float sy);
    void scale(float factor) { scale(factor, factor); }
    void translate(const Vec2& d);

    int hitContour(float x, float y, float tolerance) const;

    void flattenAllInto(PolygonSet& set) const;
    // Every contour treated as closed: chords not longer than the tolerance skipped, curves sampled
    // by distance with 4..20 steps; one polygon per contour that keeps a point.
    void flattenToPolygons(PolygonSet& set, float tolerance) const;

    // Welding and cutting.
    BezierPath weldContours(int mode) const;
    void splitSegments(std::vector<BezierSegment>& segments, bool lastContourOnly) const;
    void classifySegments(std::vector<BezierSegment>& segments) const;
    void removeInnerSegments(std::vector<BezierSegment>& segments) const;
    void removeContourSegments(std::vector<BezierSegment>& segments, int key, bool keepInner) const;
    static BezierPath chainSegments(std::vector<BezierSegment>& segments);
    static BezierPath rebuildFromSegments(const std::vector<BezierSegment>& segments);
    BezierPath cutWithContour(const BezierContour& cutter, bool closeCut);

    // Drawing (GL).
    void render(const Vec2& origin, float scale, ContourStyle& style, const Vec2& screenSize, bool showBoxes);
    void renderDefault();
    // Fills the contours into the caller's 32-bit pixels through the shared rasterizer (no GL).
    void renderToBitmap(uint32_t* pixels, uint32_t width, uint32_t height, const Vec2& origin, float scale,
                        const ContourStyle& style);
    void renderLarge(const Vec2& origin, float scale, float minimumArea, ContourStyle& style, bool showBoxes);
    void drawContour(int index, const Vec2& origin, ContourStyle& style);

    // Cutter walls as ASCII STL.
    void writeCutterPathsText(std::string& out, float baseHalfWidth, float bladeHalfWidth, float baseHeight,
                              float totalHeight);
    // False, and no file written, when the outlines give no wall or the file cannot be written.
    bool writeCutterPathsStl(const std::string& filePath, float baseHalfWidth, float bladeHalfWidth,
                             float baseHeight, float totalHeight);
};

constexpr size_t kMostFillCrossings = 4000000;
struct FillTooComplex : std::runtime_error {
    FillTooComplex() : std::runtime_error("the outlines cross themselves too often") {}
};

// Rewrites the contours of one shape filled by the nonzero rule so that the even-odd rule, which
// the builders read each path by, fills the same: where the two rules differ on them (contours
// wound alike inside one another, a contour crossing itself or another) they give way to the
// straight boundary loops of the nonzero region. False, untouched, where the rules agree.
// Throws FillTooComplex for contours whose edges cross more than kMostFillCrossings times: the
// one sweep over such crossings runs for minutes and cannot be stopped halfway.
bool fillNonzeroAsEvenOdd(std::vector<BezierContour>& contours);
// The same for contours handed one at a time to the visitor, twice over (each may be made just for
// the visit); `out` becomes the loops' contours where the rules differ, else stays untouched.
bool fillNonzeroAsEvenOdd(const std::function<void(const std::function<void(const BezierContour&)>&)>& contours,
                          std::vector<BezierContour>& out);

// Hit-test distance: to the chord's midpoint when p lies beyond both ends on some axis, else the
// signed perpendicular distance.
float distanceToSegment(const Vec2& a, const Vec2& b, const Vec2& p);
float signedDistanceToLine(const Vec2& a, const Vec2& b, const Vec2& p);
float pointDistance(const Vec2& a, const Vec2& b);
float pieceLength(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3);
// In and out handle of a polygon point from its neighbours (factor 0.5523); zero when g + h = 0.
void smoothHandles(const Vec2& prev, const Vec2& point, const Vec2& next, Vec2& in, Vec2& out);
void appendStlFacet(std::string& out, const Vec3& p, const Vec3& q, const Vec3& r);

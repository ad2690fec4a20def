#pragma once
// Cutting-plotter command text: moves and draws in absolute, relative or binary form, inner
// contours before the contour that holds them, clipped to a box. The text is a byte string
// (ETX is byte 3, binary runs use bytes 32 to 255).
#include <cstdint>
#include <string>
#include <vector>

#include "import2d/plenara/geometry.h"
#include "outlines/bezier_path.h"
#include "outlines/outline_polygon.h"

inline constexpr char kEtx = '\x03';
inline constexpr const char* kRelativeMarker = "MXGLrelative";

struct CutterPolyline {
    OutlinePolygon polygon;
    int32_t parent = -1;
    float parentArea = 1e20f;
    std::vector<uint32_t> children;
    int32_t childCount = 0;
};

class CutterCommandWriter {
public:
    // The marker file is looked up in folder ("" = the working folder).
    explicit CutterCommandWriter(std::string folder = std::string());

    std::string write(const BezierPath& path, const Vec2& offset, float scale, const boundingBox& clip, bool flag);
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void segment(float x0, float y0, float x1, float y1);
    void setPosition(const Vec2& p);
    void lineToClipped(const Vec2& p);

    // Only tests set it: draws go out as binary runs.
    void setBinary(bool on) { binary_ = on; }
    bool relative() const { return relative_; }
    const std::string& text() const { return text_; }
    void setClipBox(const boundingBox& box) { clip_ = box; }
    void reset();

private:
    void openRun(int run, const char* name);
    void appendDigits(uint64_t v, int digits);
    void appendPair(const char* lead, int64_t first, int64_t second);

    std::string folder_;
    std::string text_;
    Matrix2D transform_;
    bool relative_ = false;
    int32_t run_ = 0;
    bool binary_ = false;
    bool penUp_ = true;
    Vec2 position_;
    int32_t lastX_ = 0, lastY_ = 0;
    boundingBox clip_;
};

// Flattened polylines of the contours with two or more points, with their nesting.
std::vector<CutterPolyline> flattenForCutter(const BezierPath& path);
// Order of output: top-level polylines by min y then min x, each after its inner ones (depth
// first, children by index), every polyline once.
std::vector<uint32_t> cutterOrder(std::vector<CutterPolyline>& lines);

std::string buildCutterJob(const std::string& body, bool flagA, uint32_t valueF, uint32_t valueS, bool flagC);
// Command units: 20 per document unit, truncated toward zero (saturating).
int32_t cutterUnits(float v);

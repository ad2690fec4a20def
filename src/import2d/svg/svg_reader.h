#pragma once
// The SVG reader: a small tag scanner over the file text (not an XML parser) that builds a tree
// of SVG items and emits one BezierPath per drawn element. Linear in the file size; any broken
// input ends with no outlines and one log line.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outlines/bezier_path.h"
#include "platform/matrix.h"

constexpr float kSvgUnset = 3.4028235e38f;
constexpr int kSvgMaxDepth = 512;
// Past these a file is refused as too complex (items emitted, points in them).
constexpr size_t kSvgMaxItems = 2000000;
constexpr size_t kSvgMaxPoints = 20000000;
// Elements with a point farther from the origin than this (millimetres) are left out.
constexpr float kSvgMaxCoordinate = 1e7f;

// Thrown inside the reader for a number that does not read; never leaves collectOutlines.
struct SvgConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown inside the reader past the item or point cap; never leaves collectOutlines.
struct SvgTooComplex : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Leading white space and one '+' skipped, then the longest decimal prefix (C locale); units after
// it are ignored. Empty text, "inf", "nan", hexadecimal floats and out-of-range values throw.
float svgReadFloat(std::string_view text);
// Pieces between spaces, empty pieces skipped; each piece read with svgReadFloat.
std::vector<float> splitNumbers(std::string_view text);

struct SvgMatrix {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static SvgMatrix multiply(const SvgMatrix& a, const SvgMatrix& b);
    Vec2 map(const Vec2& p) const { return {p.x * m[0] + p.y * m[3] + m[6], p.x * m[1] + p.y * m[4] + m[7]}; }
};

struct SvgBox {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    static SvgBox unset() { return {kSvgUnset, kSvgUnset, kSvgUnset, kSvgUnset}; }
    bool isUnset() const { return maxX == kSvgUnset && maxY == kSvgUnset; }
    // Grows by one point the way the region walk does (unset corners first become the point).
    void grow(const Vec2& p);
};

struct SvgTransformStep {
    std::string name;
    std::vector<float> numbers;
};

using SvgAttributeMap = std::map<std::string, std::string>;

class SVGContainer;

// A root width or height: millimetres and the same length in user units.
struct SvgLength {
    float millimetres = 0, userUnits = 0;
};
// False for a missing unit-less prefix, a size that is not positive, a percentage or an unknown unit.
bool svgRootLength(std::string_view text, SvgLength& out);

class SVGItem {
public:
    std::vector<std::unique_ptr<SVGItem>> children;
    SvgMatrix matrix;
    SVGItem* parent = nullptr;
    BezierContour contour;
    SvgBox region;

    virtual ~SVGItem() = default;
    virtual void build(const SvgAttributeMap& attributes) = 0;
    virtual bool accepts(const SvgAttributeMap& attributes) const = 0;
    virtual bool isContainer() const { return false; }
    virtual bool isGroup() const { return false; }
};

class SVGShape : public SVGItem {
public:
    const float third = 0.33333334f;

    void build(const SvgAttributeMap& attributes) override;
    virtual void parseAttributes(const SvgAttributeMap& attributes) = 0;
    virtual void buildPoints() = 0;
    void computeBounds();
    void addPoint(const Vec2& point, const Vec2& in, const Vec2& out);
    void setOutHandle(const Vec2& position, int index);
    // Top, right, bottom, left with handles kappa x radius along the tangents; then the matrix.
    void addEllipsePoints(float cx, float cy, float rx, float ry, float kappa);
    static bool getAttribute(const std::string& name, const SvgAttributeMap& attributes, std::string& value);
    // Reads a number attribute into the field when present.
    static void readNumber(const char* name, const SvgAttributeMap& attributes, float& field);
};

class SVGCircle : public SVGShape {
public:
    float kappa = 0.5523f, cx = 0, cy = 0, r = 0;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("cx") != 0; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
};

class SVGEllipse : public SVGShape {
public:
    float cx = 0, cy = 0, rx = 0, ry = 0, kappa = 0.5523f;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("cx") != 0; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
};

class SVGLine : public SVGShape {
public:
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("x1") != 0; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
    void lineTo(float ax, float ay, float bx, float by);
};

class SVGRect : public SVGLine {
public:
    float x = 0, y = 0, width = 0, height = 0, rx = 0, ry = 0;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("width") != 0; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
    void buildRounded();
};

class SVGPolyline : public SVGLine {
public:
    std::vector<Vec2> points;
    bool closed = true;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("points") != 0; }
    void build(const SvgAttributeMap& attributes) override;
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void parsePoints(std::string_view text);
    void buildPoints() override;
};

class SVGPolygon : public SVGPolyline {
public:
    void parseAttributes(const SvgAttributeMap& attributes) override;
};

struct SvgPathCommand {
    char letter = 0;
    std::vector<float> numbers;
};

// One path's data split into tokens once; each subpath item reads from a position in it.
struct SvgPathTokens {
    std::string data;                  // the "d" value without its leading spaces
    // Start and length of each token in data: 8 bytes a token, the path's largest cost.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    size_t size() const { return spans.size(); }
    std::string_view token(size_t i) const { return std::string_view(data).substr(spans[i].first, spans[i].second); }
    size_t offset(size_t i) const { return spans[i].first; }
};
std::shared_ptr<SvgPathTokens> tokenizeSvgPath(std::string_view d);

class SVGPath : public SVGLine {
public:
    std::vector<SvgPathCommand> commands;
    Vec2 currentPoint, startPoint;
    bool lastWasQuadratic = false, lastWasCubic = false;

    // Hand-over: the shared tokens, the first token of this subpath and the offset its first
    // relative moveto pair gets (the previous subpath's end point).
    std::shared_ptr<SvgPathTokens> data;
    size_t firstToken = 0;
    size_t nextToken = 0;  // first token of the next subpath; tokens size when none
    Vec2 moveOffset;

    bool accepts(const SvgAttributeMap& a) const override { return a.count("d") != 0; }
    void build(const SvgAttributeMap& attributes) override;
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
    // True when another subpath of at least 3 characters follows.
    bool hasMore() const;
    // A new item for the next subpath, starting at the exact absolute position.
    std::unique_ptr<SVGPath> nextSubpath() const;
    // Once built (and the next subpath made): the commands and the shared path data go.
    void releaseWorkData() {
        std::vector<SvgPathCommand>().swap(commands);
        data.reset();
    }

private:
    bool moved_ = false;
    Vec2 lastQuadControl_;
    void readSubpath();
    void runCommand(char letter, const float* n, bool relative);
    void moveTo(const Vec2& p);
    void lineToPoint(const Vec2& p);
    void curveTo(const Vec2& c1, const Vec2& c2, const Vec2& p);
    void quadTo(const Vec2& q, const Vec2& p);
    void arcTo(float rx, float ry, float angle, float largeArc, float sweep, const Vec2& p);
    void appendArcPieces(float rx, float ry, const Vec2& centre, float theta, float step, float phi, int n);
    void closePath();
};

float vectorAngle(const Vec2& u, const Vec2& v);

class SVGG;

class SVGContainer : public SVGItem {
public:
    bool viewBoxActive = true;
    SVGContainer* current = this;
    bool inDefs = false;
    std::vector<SvgTransformStep> transformSteps;
    SvgAttributeMap attributes;
    std::vector<SvgAttributeMap> savedAttributes;
    // Box of every point and handle of the leaf descendants, kept up to date as leaves arrive.
    SvgBox leafBox = SvgBox::unset();
    int depth = 0;
    // The document's size in millimetres from the root's width, height and viewBox; (0, 0) when
    // the file gives none. The outlines are in millimetres with the document's corner at (0, 0).
    Vec2 documentSize;
    std::string groupId;  // a group's own id, for telling a use inside its target
    size_t maxItems = kSvgMaxItems, maxPoints = kSvgMaxPoints;

    explicit SVGContainer(std::string path);
    // Reader from text already in memory (tests, fuzzing); name is used in log lines.
    static std::unique_ptr<SVGContainer> fromText(std::string text, std::string name = "<memory>");

    // Scans the remaining tags and appends the outlines. On a conversion error nothing is
    // appended and failed() turns true.
    void collectOutlines(std::vector<BezierPath>& out);
    bool failed() const { return failed_; }
    const std::string& errorText() const { return error_; }

    bool isContainer() const override { return true; }
    void build(const SvgAttributeMap& attributes) override;
    bool accepts(const SvgAttributeMap&) const override { return true; }

    // Scanner steps (public for tests).
    std::string nextTagName() const;
    std::string_view takeNextTag();
    void parseAttributes(std::string_view tag);
    void processTag(const std::string& name);
    void parseSvgTransform();
    void composeTransform(SvgMatrix& m) const;
    void growRegion(SVGContainer& container);
    static void handlesToOffsets(std::vector<std::unique_ptr<SVGItem>>& children);
    // Moves each item's contour into out and frees the items.
    static void emitOutlines(std::vector<std::unique_ptr<SVGItem>>& children, std::vector<BezierPath>& out);
    static size_t countOutlines(const std::vector<std::unique_ptr<SVGItem>>& children);

    // Writes the item tree: the points file folder/fileName and folder/"box.txt". False when a
    // file cannot be written.
    bool dumpContours(const std::string& folder, const std::string& fileName) const;

protected:
    SVGContainer() = default;

private:
    void start(std::string text);
    void readRootElement();
    std::unique_ptr<SVGItem> createItem(int kind, std::string_view tag);
    void instantiateUse(std::string_view tag);
    void addItem(std::unique_ptr<SVGItem> item, bool enterGroup);
    void appendChild(std::unique_ptr<SVGItem> item);

    std::string text_;
    size_t cursor_ = 0;
    std::string name_;
    bool failed_ = false;
    std::string error_;
    int skippedGroups_ = 0;
    float regionSlack_ = 10;
    std::unordered_map<std::string, size_t> savedById_;  // first saved element of each id
    size_t itemCount_ = 0, pointCount_ = 0, unusableItems_ = 0;
};

class SVGG : public SVGContainer {
public:
    SVGG();
    bool isGroup() const override { return true; }
    void build(const SvgAttributeMap& attributes) override;
};

// Applies the matrix to points and both handle lists (absolute at this stage); unset pairs stay.
void applyMatrixToContour(const SvgMatrix& m, BezierContour& contour);

// Text preparation: CR LF to LF, then commas to spaces, single to double quotes, LF and TAB to spaces.
std::string normalizeSvgText(std::string text);

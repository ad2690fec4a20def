#pragma once
// A Plenara document: the new sectioned format (versions up to 5, with the version-5 prologue
// and PNG thumbnail) and the old tagged format, read into a DocumentBody and its shape tree.
#include <cstdint>
#include <string>
#include <vector>

#include "import2d/plenara/body.h"
#include "import2d/plenara/operation.h"

// Trailer of the writer: six lower-case letters, a closing int32 and two bytes. Nothing reads it.
inline constexpr const char* kTrailerWord = "plnara";
inline constexpr int32_t kTrailerClosingValue = 0;
inline constexpr uint8_t kTrailerClosingBytes[2] = {0, 0};

// Files are read whole; positions are int32.
inline constexpr int64_t kMaxDocumentBytes = 2147483647;

class PlenaraDocument {
public:
    std::string headerText;
    DocumentBody body;
    bool isLoaded = false;
    int32_t endPosition = 0;
    int32_t formatVersion = 0;
    // Groups and texts the last parse left out for nesting past kMaxShapeNesting.
    int32_t nestedLeftOut = 0;

    ShapeList& layers() { return body.shapes; }

    bool load(const char* path);
    // Parses a whole file held in memory.
    bool loadFromBytes(const std::vector<uint8_t>& bytes);
    bool parse(const uint8_t* data, int32_t& position, int32_t size, ShapeOperation& op);
    void visitShapes(ShapeOperation& op);
    void updateBounds(ShapeOperation& op);

    // The version-4 writer: two passes, the first (negative position, null buffer) measuring.
    void serialize(uint8_t* buffer, int32_t& position, int32_t& length, int32_t version, bool bake = true);
    bool save(const char* path);
    std::vector<uint8_t> toBytes();

    // Shared by the writer and the edit operations' writer.
    static void writeTrailerTail(DocWriter& w);

    // ---- editing (no command of the application reaches these) ----
    void addShape(ShapeOperation& op, const Shape& shape);
    void appendShapes(ShapeOperation& op, const ShapeList& shapes);
    void addPathShape(const BezierPath& path, const std::string& name);
    void addContourShapes(const BezierPath& path, const std::string& name);
    void addOffsetShape(const BezierPath& path) { addPathShape(path, "offset"); }
    void weldWorkPath(ShapeOperation& op);
    void duplicateSelected(ShapeOperation& op, float dx, float dy);
    void groupSelected(ShapeOperation& op);
    void ungroupSelected(ShapeOperation& op);
    void eraseDeleted(int32_t first) { layers().eraseDeleted(first); }
    void setTransform(ShapeOperation& op, const Matrix2D& m);
    void transform(ShapeOperation& op, const Matrix2D& m);

    void draw(ShapeOperation& op);
    void drawSelectionBoxes(ShapeOperation& op);
    // The calls that once consumed the caller's operation leave it alive and reset.
    void selectAll(ShapeOperation& op, bool value);
    void deleteSelected(ShapeOperation& op);
    void markSelectedDeleted(ShapeOperation& op, bool value);
    void saveSelection(ShapeOperation& op);
    void runSelectionCode(ShapeOperation& op, int32_t code);
    void restoreSelection(ShapeOperation& op, const std::vector<int32_t>& flags);
    void restoreSelectionAll(ShapeOperation& op, const std::vector<int32_t>& flags);
    std::vector<ShapeProperties> selectedProperties(ShapeOperation& op);
    void applyProperties(ShapeOperation& op, const ShapeProperties& properties);
    void restoreProperties(ShapeOperation& op, const std::vector<ShapeProperties>& saved);
    int32_t countLiveShapes();
    bool hasSelection();
    bool isOnSelection(ShapeOperation& op, const Vec2& point);
    void pick(ShapeOperation& op, const Vec2& point, const Vec2& contourPoint);
    void bandSelect(ShapeOperation& op, const ShapeBounds& band);
    void transformSelection(ShapeOperation& op, const Matrix34& m, int32_t code);
    void collectSelectedOutlines(ShapeOperation& op);
    std::string outlinesText();
    // Code 23 over the document: one path per polygon-like shape (the operation keeps the last
    // shape's contours in its workPath).
    std::vector<BezierPath> emitOutlines();
    std::vector<BezierPath> emitOutlines(ShapeOperation& op);
    // The contours of the last shape emitted, as cutter walls in an ASCII STL. A failure is logged.
    void writeCutterPathsFile(const std::string& path);
    void exportCutterCommands(ShapeOperation& op, const Vec2& offset);

private:
    void visitLoadedThenReset(ShapeOperation& op, int32_t code);
    // The inverse of the layer list's transform; false (nothing to hit) when it is singular.
    bool toLayerSpace(const Vec2& p, Vec2& out);
};

// Grows (distance > 0) or shrinks the operation's workPath by |distance|: drawn off screen,
// read back and traced. The drawing has at least kOffsetPixelsAcross pixels across the grown
// shape (one pixel per unit at least) and at most kMaxOffsetPixels a side, so small shapes keep
// their detail and large ones stay within memory. Needs a current GL context; an empty or
// non-finite drawing gives an empty result.
inline constexpr int kOffsetPixelsAcross = 1024;
inline constexpr int kMaxOffsetPixels = 2048;
BezierPath& rasterOffsetPath(BezierPath& result, ShapeOperation& op, float distance);
void writeTrailerTail(DocWriter& w);

bool sniffPlenaraFile(PlenaraDocument& document, const char* path);
bool extractPlenaraThumbnail(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out);
int64_t composeVersionNumber(int64_t major, int64_t minor, int64_t build);
void readHeaderId(PlenaraDocument& document, const uint8_t* data, int32_t& position, int32_t size);

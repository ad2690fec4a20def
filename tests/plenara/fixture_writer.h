#pragma once
// Makes Plenara documents for tests: new-format bytes through the document writer, version-5
// wrapping with a PNG thumbnail, and old-format files laid out record by record.
#include <cstdint>
#include <string>
#include <vector>

#include "import2d/plenara/document.h"

namespace plenara_fixtures {

using Bytes = std::vector<uint8_t>;

// A minimal PNG (RGBA, stored deflate blocks) of width x height pixels, 4 bytes each.
Bytes encodePng(int width, int height, const std::vector<uint8_t>& rgba);
// One PNG chunk: length, type, data and CRC.
Bytes pngChunk(const char* type, const Bytes& data);
// An Exif TIFF block (as a PNG's eXIf chunk holds it, and a JPEG's Exif segment after
// "Exif\0\0") whose first directory gives one orientation, in either byte order.
Bytes exifOrientationBlock(int orientation, bool littleEndian);

// The document part of a new-format file starts after the 13-byte header.
struct Version5Options {
    int64_t version1 = 100000000, version2 = 200000000, version3 = 200000000;
    std::string id = "ABCDEFGHIJKL";
};
// Rewraps a version-4 file as version 5: prologue, document part, thumbnail.
Bytes wrapVersion5(const Bytes& version4, const Bytes& thumbnail, const Version5Options& options = {});

// Offsets inside a version-5 file.
inline constexpr size_t kLengthA = 16, kLengthB = 24, kLengthL = 32, kVersionNumbers = 1000;

void putInt32(Bytes& b, size_t at, int32_t v);
void putInt64(Bytes& b, size_t at, int64_t v);

// Old format: records appended after the header.
class OldFormatWriter {
public:
    explicit OldFormatWriter(int32_t headerExtension = 0);
    void record(int16_t tag, int8_t type, int8_t count, const Bytes& payload);
    void object(int32_t kind);  // 1024 then 1025 with the kind
    void vertex(double x, double y, int16_t tag = 1030);  // type 4, count 2
    void closedFlag(int32_t value);  // 1046
    void raw(const Bytes& b);
    Bytes bytes() const { return data_; }
    // A polyline object of kind 0 through the given points.
    void polyline(const std::vector<std::pair<double, double>>& points);

private:
    Bytes data_;
};

// One shape of each kind: a rect, a polygon of two contours with handles, a polyline,
// a freehand shape, a group holding a kind-2 letter with an outline, and a text of letters,
// with properties carrying stops, tags, matrices, dashes and a layer name.
ShapeList sampleTree();
// A polygon Shape (record kind 0) with one closed square contour.
Shape squareShape(float x, float y, float size);
// A letter Shape of record kind 2 whose outline is a triangle.
Shape letterShape(int32_t charCode, float fontSize);

// A document holding the tree, as version-4 bytes.
Bytes documentBytes(const ShapeList& tree);

}  // namespace plenara_fixtures

#pragma once
// Reader of the older tagged document format: records after a header, polyline objects become
// "qztpoly" Shapes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "import2d/plenara/shapes.h"

inline constexpr const char* kOldSignature = "MORVALEX PRT&CUT";

// One record, kept small: a file of 4-byte records costs a small multiple of its size.
struct OldRecord {
    int16_t tag = 0;
    int8_t type = 0;
    int8_t count = 0;
    uint32_t payload = 0;  // file offset of the payload, 0 when absent
};

// The extra block of tags 1074 (bitmap) and 1105/4101 (counted blobs).
struct OldRecordBlock {
    int32_t width = 0, height = 0;
    int16_t bitsPerPixel = 0;
    int32_t paletteCount = 0;
    int64_t rowBytes = 0, imageBytes = 0;
    uint32_t blobOffset = 0;
    int32_t blobLength = 0;
};

class OldPlenaraReader {
public:
    std::string signature;
    int32_t headerValue = 0;
    int32_t recordOffset = 0;
    std::vector<OldRecord> records;
    std::map<size_t, std::string> names;        // tag 2821, by record index
    std::map<size_t, OldRecordBlock> blocks;    // tags 1074, 1105, 4101, by record index

    void read(const uint8_t* data, int32_t& position, int32_t size, ShapeList& shapes);
    void readRecord(OldRecord& record, const uint8_t* data, int32_t& position, int32_t size);
    void addPolyline(size_t& index, const uint8_t* data, ShapeList& shapes);
    void addPolylineTagged(size_t& index, const uint8_t* data, ShapeList& shapes);
    // Moves index forward to the next record tagged 1024, or the end.
    size_t nextObject(size_t index) const;
};

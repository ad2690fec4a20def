#pragma once
// Parsers for enhanced-metafile records. Positions and sizes are bytes throughout; every
// count is checked against the record's own size before anything is read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/matrix.h"

inline constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
inline constexpr int32_t kEmfHeaderMinimum = 88;

struct EmfRecord {
    int32_t recordType = 0;
    int32_t recordSize = 0;  // bytes, as stored
    std::string name;
    std::vector<uint32_t> values;
    virtual ~EmfRecord() = default;
};

struct EmfPolyRecord : EmfRecord {
    float bounds[4] = {0, 0, 0, 0};
    int32_t pointCount = 0;
    std::vector<Vec2> points;
};

struct EmfPolyPolyRecord : EmfPolyRecord {
    int32_t polyCount = 0;
    std::vector<int32_t> polyPointCounts;
};

struct EmfTransformRecord : EmfRecord {
    float transform[6] = {1, 0, 0, 1, 0, 0};
};

struct EmfPathRecord : EmfRecord {
    float bounds[4] = {0, 0, 0, 0};
};

struct EmfHeader : EmfRecord {
    float bounds[4] = {0, 0, 0, 0};
    float frameRect[4] = {0, 0, 0, 0};
    uint32_t emfSignature = 0;
    uint32_t emfVersion = 0, byteCount = 0, recordCount = 0, handleCount = 0;
    uint32_t descriptionLength = 0, descriptionOffset = 0, paletteEntries = 0;
    int32_t deviceSize[2] = {0, 0};
    int32_t millimetreSize[2] = {0, 0};
    int32_t extent = 0;
    // Taken only when the header reaches past byte 99.
    uint32_t extra[3] = {0, 0, 0};
    bool hasExtra = false;
};

// "PF_EMR_" and the standard name for types 1..122; "" for reserved and unknown types.
std::string emfRecordName(int32_t type);

// The record's type and byte size at index; false when fewer than 8 bytes remain, or the size
// is under 8, not a multiple of 4 or runs past the data.
bool peekEmfRecord(const uint8_t* data, size_t count, size_t index, int32_t& type, int32_t& size);

// The record object for the type at index (index then moves past it); null for an unknown
// type or a record that does not fit.
std::unique_ptr<EmfRecord> createEmfRecord(const uint8_t* data, size_t count, size_t& index);
bool readEmfHeader(EmfHeader& header, const uint8_t* data, size_t count, size_t& index);
// Types 2, 5 (32-bit points) and 85, 88 (packed 16-bit points).
std::unique_ptr<EmfPolyRecord> readEmfPolyBezier(const uint8_t* data, size_t count, size_t index);
// Types 86, 87: consecutive duplicates dropped.
std::unique_ptr<EmfPolyRecord> readEmfPoly16(const uint8_t* data, size_t count, size_t index);
// Types 90, 91: the points go to target's list.
std::unique_ptr<EmfPolyPolyRecord> readEmfPolyPoly16(EmfPolyRecord& target, const uint8_t* data, size_t count,
                                                     size_t index);
// A plain record holding the three values at bytes 8..19 of the record at index.
std::unique_ptr<EmfRecord> makeEmfValueRecord(const uint8_t* data, size_t count, size_t index);

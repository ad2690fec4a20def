/*
 * Builds metafile records in memory, byte by byte, and checks what the readers make of them. The
 * helpers lay out a record or a header with consistent fields, and a test then falsifies one: a
 * size, a count, an offset or the length of the buffer. The readers take the data, its length and
 * a start index; those that walk the data move the index past what they accepted and leave it
 * alone on failure. Refusal shows as null or false.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "import2d/plenara/emf.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's order: 0x12345678 becomes 78 56 34 12.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// x fills the low half and y the high half. Going through uint16_t keeps the sign of x out of y:
// packed(-1, 2) is 0x0002ffff.
uint32_t packed(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}

// type, size (filled), bounds 0..3, then the words given.
Bytes record(uint32_t type, const std::vector<uint32_t>& words, int32_t sizeOverride = -1) {
    Bytes b;
    put32(b, type);
    put32(b, 0);
    for (uint32_t v : {1u, 2u, 3u, 4u}) put32(b, v);
    for (uint32_t w : words) put32(b, w);
    // An override changes the stated size but not the number of bytes, so a record can lie about
    // its length.
    const uint32_t size = sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(b.size());
    std::memcpy(b.data() + 4, &size, 4);
    return b;
}

Bytes header(uint32_t size, uint32_t signature = kEmfSignature, uint32_t descLength = 0, uint32_t descOffset = 0) {
    Bytes b;
    put32(b, 1);
    put32(b, size);
    for (int i = 0; i < 8; ++i) put32(b, static_cast<uint32_t>(i * 10));  // bounds and frame
    put32(b, signature);
    // The fixed fields come to 22 words, 88 bytes. A larger size is padded with non-zero filler; a
    // smaller one, such as 84, changes the stated size alone.
    for (uint32_t v : {0x10000u, 1000u, 5u, 3u, descLength, descOffset, 0u, 1920u, 1080u, 508u, 285u}) put32(b, v);
    while (b.size() < size) put32(b, 0xabcd0000u + static_cast<uint32_t>(b.size()));
    return b;
}
}  // namespace

TEST(EmfRecords, StandardNames) {
    EXPECT_EQ(emfRecordName(1), "PF_EMR_HEADER");
    EXPECT_EQ(emfRecordName(2), "PF_EMR_POLYBEZIER");
    EXPECT_EQ(emfRecordName(14), "PF_EMR_EOF");
    EXPECT_EQ(emfRecordName(86), "PF_EMR_POLYGON16");
    EXPECT_EQ(emfRecordName(91), "PF_EMR_POLYPOLYGON16");
    EXPECT_EQ(emfRecordName(122), "PF_EMR_CREATECOLORSPACEW");
    // 69, 107 and 117 are gaps inside the range of known types; the others lie outside it.
    for (int t : {69, 107, 117, 0, 123, -1}) EXPECT_EQ(emfRecordName(t), "") << t;
}

TEST(EmfRecords, HeaderChecks) {
    struct Case {
        const char* what;
        Bytes data;
        bool ok;
        int32_t extent;
    } cases[] = {
        {"plain 108", header(108), true, 108},
        {"description offset", header(120, kEmfSignature, 4, 100), true, 100},
        {"description past the size", header(120, kEmfSignature, 40, 100), true, 120},
        {"under 88", header(84), false, 0},
        {"bad signature", header(108, 0x12345678), false, 0},
    };
    for (auto& c : cases) {
        EmfHeader h;
        size_t index = 0;
        EXPECT_EQ(readEmfHeader(h, c.data.data(), c.data.size(), index), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(h.extent, c.extent) << c.what;
            EXPECT_EQ(index, c.data.size());
            EXPECT_EQ(h.recordCount, 5u);
            EXPECT_EQ(h.deviceSize[0], 1920);
            EXPECT_EQ(h.frameRect[3], 70.f);
        } else {
            EXPECT_EQ(index, 0u) << c.what;
        }
    }
    Bytes past = header(108);
    past.resize(100);  // size says 108
    EmfHeader h;
    size_t index = 0;
    EXPECT_FALSE(readEmfHeader(h, past.data(), past.size(), index));
    // The buffer is complete, but the length passed, 80, is less than the fixed 88 bytes.
    Bytes tiny = header(108);
    EXPECT_FALSE(readEmfHeader(h, tiny.data(), 80, index));
}

TEST(EmfRecords, PolyBezierPointsOfBothWidths) {
    const Bytes wide = record(2, {2, static_cast<uint32_t>(-5), 7, 100000, static_cast<uint32_t>(-200000)});
    auto r = readEmfPolyBezier(wide.data(), wide.size(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bounds[2], 3.f);
    ASSERT_EQ(r->points.size(), 2u);
    EXPECT_EQ(r->points[0], Vec2(-5, 7));
    EXPECT_EQ(r->points[1], Vec2(100000, -200000));
    // Type 85 packs a point into one word where type 2 uses two. The values reach both ends of the
    // 16-bit range to show that the sign survives.
    const Bytes narrow = record(85, {3, packed(-1, 2), packed(300, -32768), packed(32767, 0)});
    r = readEmfPolyBezier(narrow.data(), narrow.size(), 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->points.size(), 3u);
    EXPECT_EQ(r->points[0], Vec2(-1, 2));
    EXPECT_EQ(r->points[1], Vec2(300, -32768));
    EXPECT_EQ(r->points[2], Vec2(32767, 0));
    // Claims five points but holds one.
    const Bytes lying = record(2, {5, 1, 1});
    EXPECT_EQ(readEmfPolyBezier(lying.data(), lying.size(), 0), nullptr);
}

TEST(EmfRecords, Poly16DropsRepeatsAndRefusesShortData) {
    const Bytes b = record(86, {5, packed(1, 1), packed(1, 1), packed(2, 1), packed(2, 1), packed(1, 1)});
    auto r = readEmfPoly16(b.data(), b.size(), 0);
    ASSERT_NE(r, nullptr);
    // The stored count stays 5 though three points remain. Repeats are dropped between neighbours,
    // so the final (1, 1) stays although it equals the first.
    EXPECT_EQ(r->pointCount, 5);
    EXPECT_EQ(r->points, (std::vector<Vec2>{{1, 1}, {2, 1}, {1, 1}}));
    const Bytes shortRecord = record(87, {4, packed(1, 1), packed(2, 2)});
    EXPECT_EQ(readEmfPoly16(shortRecord.data(), shortRecord.size(), 0), nullptr);
}

TEST(EmfRecords, PolyPoly16KeepsCountsAndDropsClosingPoints) {
    const Bytes b = record(91, {2, 7, 4, 3, packed(0, 0), packed(5, 0), packed(5, 5), packed(0, 0), packed(9, 9),
                                packed(9, 9), packed(8, 8)});
    EmfPolyRecord target;
    auto r = readEmfPolyPoly16(target, b.data(), b.size(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->polyCount, 2);
    EXPECT_EQ(r->pointCount, 7);
    // The counts remain those of the file, 4 and 3, while five points are kept, so they cannot
    // serve as offsets into points.
    EXPECT_EQ(r->polyPointCounts, (std::vector<int32_t>{4, 3}));
    EXPECT_EQ(target.points, (std::vector<Vec2>{{0, 0}, {5, 0}, {5, 5}, {9, 9}, {8, 8}}));
    // In turn: a missing count, nine points claimed with one present, a count whose size in bytes,
    // 0x40000000 * 4, wraps to 0 in 32 bits, and counts adding up to 8 against a total of 3.
    for (const Bytes& bad : {record(90, {2, 7, 4}), record(90, {1, 9, 9, packed(0, 0)}),
                             record(90, {0x40000000, 1}), record(90, {2, 3, 4, 4, 0, 0, 0})}) {
        EmfPolyRecord t;
        EXPECT_EQ(readEmfPolyPoly16(t, bad.data(), bad.size(), 0), nullptr);
        EXPECT_TRUE(t.points.empty());
    }
}

TEST(EmfRecords, WalkEndsAtBadSizes) {
    Bytes data = record(86, {1, packed(1, 1)});
    const Bytes eof = record(14, {0, 0, 0});
    data.insert(data.end(), eof.begin(), eof.end());
    size_t index = 0;
    std::vector<int32_t> types;
    while (auto r = createEmfRecord(data.data(), data.size(), index)) types.push_back(r->recordType);
    EXPECT_EQ(types, (std::vector<int32_t>{86, 14}));
    EXPECT_EQ(index, data.size());

    // A size of 0 would keep the walk in place for ever, 6 and 10 are no multiples of four, and
    // 4096 runs past the 32 bytes present.
    for (int32_t size : {0, 6, 10, 4096}) {
        Bytes bad = record(86, {1, packed(1, 1)}, size);
        size_t at = 0;
        EXPECT_EQ(createEmfRecord(bad.data(), bad.size(), at), nullptr) << size;
        EXPECT_EQ(at, 0u);
    }
    size_t at = 0;
    const Bytes unknown = record(200, {});
    EXPECT_EQ(createEmfRecord(unknown.data(), unknown.size(), at), nullptr);
    const Bytes values = record(9, {});
    auto v = makeEmfValueRecord(values.data(), values.size(), 0);
    ASSERT_NE(v, nullptr);
    // The record has no words of its own, so the values are the first three of the four that
    // record() writes as bounds.
    EXPECT_EQ(v->values, (std::vector<uint32_t>{1, 2, 3}));
}

/*
 * Pins down the byte-level rules of DocReader and DocWriter that the record types build on. A
 * failed read is sticky: it sets a flag, and later reads yield defaults. RecordScope reads a
 * record's size on entry and moves the reader to the record's end when it is destroyed. A writer
 * without a buffer only measures, counting down from -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "import2d/plenara/buffer.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Copies the host's byte order, which matches the document's only on a little-endian machine.
Bytes int32Bytes(int32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
}  // namespace

TEST(PlenaraBuffer, StringCountsOfZeroOrBelowReadEmptyAndConsumeTheCount) {
    for (int32_t n : {0, -5}) {
        Bytes b = int32Bytes(n);
        b.push_back('x');
        DocReader r(b.data(), static_cast<int64_t>(b.size()));
        EXPECT_EQ(r.readString(), "") << n;
        // Only the four count bytes are consumed; a negative count must not move the reader back,
        // and the 'x' stays unread.
        EXPECT_EQ(r.position(), 4) << n;
        EXPECT_TRUE(r.ok());
    }
}

TEST(PlenaraBuffer, ValuesAreLittleEndianAndBoolsAnyNonZero) {
    const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 0x00, 0x80, 0x3f};
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_EQ(r.readInt32(), 0x04030201);
    EXPECT_TRUE(r.readBool());
    // The bytes 00 00 80 3f are 0x3f800000, which is 1.0f.
    EXPECT_EQ(r.readFloat(), 1.0f);
    uint8_t out[1] = {7};
    DocWriter w(out, 0);
    w.writeBool(true);
    EXPECT_EQ(out[0], 1);
}

TEST(PlenaraBuffer, ReadPastTheEndSetsTheFlagAndYieldsDefaults) {
    // Three bytes are too few for any read in the table, yet enough for the single readByte that
    // follows.
    const Bytes b = {1, 2, 3};
    struct Case {
        const char* name;
        std::function<bool(DocReader&)> readIsDefault;
    } cases[] = {
        {"int32", [](DocReader& r) { return r.readInt32() == 0; }},
        {"int64", [](DocReader& r) { return r.readInt64() == 0; }},
        {"float", [](DocReader& r) { return r.readFloat() == 0.f; }},
        {"string", [](DocReader& r) { return r.readString().empty(); }},
        {"fixed", [](DocReader& r) { return r.readFixedString(4).empty(); }},
        {"colour", [](DocReader& r) { return r.readColour() == ColourRGBA{}; }},
    };
    for (auto& c : cases) {
        DocReader r(b.data(), static_cast<int64_t>(b.size()));
        EXPECT_TRUE(c.readIsDefault(r)) << c.name;
        EXPECT_TRUE(r.failed()) << c.name;
        // Once failed, even a read that would fit yields the default.
        EXPECT_EQ(r.readByte(), 0) << c.name;
    }
    // A string whose count runs past the data.
    Bytes s = int32Bytes(100);
    s.push_back('a');
    DocReader r(s.data(), static_cast<int64_t>(s.size()));
    EXPECT_EQ(r.readString(), "");
    EXPECT_TRUE(r.failed());
}

TEST(PlenaraBuffer, ColourPackingIsAbgrTruncated) {
    EXPECT_EQ(packColour(ColourRGBA{1, 0, 0, 1}), 0xff0000ffu);
    EXPECT_EQ(unpackColour(0xff0000ffu), (ColourRGBA{1, 0, 0, 1}));
    // Red sits in the lowest byte: 0.999 * 255 = 254.7 is cut to 0xfe and 0.5 * 255 = 127.5 to
    // 0x7f.
    EXPECT_EQ(packColour(ColourRGBA{0.999f, 0.5f, 0.f, 1.f}), 0xff007ffeu);
    EXPECT_TRUE(rectContainsPoint(0, 0, 10, 10, 5, 5));
    // A point lying on an edge counts as outside.
    EXPECT_FALSE(rectContainsPoint(0, 0, 10, 10, 0, 5));
    EXPECT_FALSE(rectContainsPoint(0, 0, 10, 10, 5, 10));
}

TEST(PlenaraBuffer, RecordFrameSkipsUnknownTrailingFields) {
    Bytes buf(16);
    DocWriter w(buf.data(), 0);
    const int32_t start = w.beginRecord();
    w.writeInt32(7);
    w.writeInt32(8);
    w.writeInt32(9);
    w.endRecord(start);
    ASSERT_EQ(w.position(), 16);
    DocReader r(buf.data(), 16);
    {
        RecordScope rec(r);
        ASSERT_TRUE(rec.valid());
        EXPECT_EQ(rec.recordSize(), 16);
        EXPECT_EQ(r.readInt32(), 7);
        // The size and one integer take 8 of the 16 bytes, so exactly 8 remain.
        EXPECT_TRUE(rec.room(8));
        EXPECT_FALSE(rec.room(9));
    }
    EXPECT_EQ(r.position(), 16);
}

TEST(PlenaraBuffer, MeasuringSubtractsEachFieldAndPatchesNothing) {
    DocWriter w(nullptr, -1);
    const int32_t start = w.beginRecord();
    w.writeString("abc");
    w.endRecord(start);
    // From -1, the size takes 4, the string count 4 and the letters 3, giving -12.
    EXPECT_EQ(w.position(), -12);
    EXPECT_EQ(w.writeInt32(1), -16);
}

TEST(PlenaraBuffer, BadRecordSizesEndTheEnclosingList) {
    // size below the head, negative, past the enclosing record
    for (int32_t size : {0, 3, -1, 200}) {
        // The outer record ends at byte 12 and the inner one starts at 4, which leaves it at most
        // 8 bytes.
        Bytes b = int32Bytes(12);
        Bytes inner = int32Bytes(size);
        b.insert(b.end(), inner.begin(), inner.end());
        b.resize(12 + 4, 0);
        DocReader r(b.data(), static_cast<int64_t>(b.size()));
        RecordScope outer(r);
        ASSERT_TRUE(outer.valid());
        RecordScope bad(r);
        EXPECT_FALSE(bad.valid()) << size;
    }
}

/*
 * Checks the binary record format with two small record types. An envelope is a two-byte type id
 * followed by the record's fields, and nested records carry envelopes of their own. Records go
 * into a stream and are compared with expected bytes, or read back to see what the stream holds
 * next. A wrong id or missing bytes must fail without touching the record, and a failed stream
 * keeps failing.
 */
#include "app/core/binary_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "temp_xdg.h"

namespace {

// Test records with their own ids; the 2D outline records bring theirs later.
struct Box : BinarySerializable {
    double lo = 0, hi = 0;
    int32_t count = 0;
    bool flag = false;
    uint16_t id = 1003;
    bool write(BinaryOutStream& out) const override {
        out.writeF64(lo);
        out.writeF64(hi);
        out.writeI32(count);
        out.writeBool(flag);
        return true;
    }
    // The bytes carry no field names or tags, so the reads must keep the order and widths of
    // write().
    bool read(BinaryInStream& in) override {
        lo = in.readF64();
        hi = in.readF64();
        count = in.readI32();
        flag = in.readBool();
        return true;
    }
    uint16_t typeId() const override { return id; }
};

// Nests two boxes, each in its own envelope.
struct Pair : BinarySerializable {
    Box a, b;
    bool write(BinaryOutStream& out) const override {
        return writeVersioned(a, out) && writeVersioned(b, out);
    }
    bool read(BinaryInStream& in) override { return readVersioned(a, in) && readVersioned(b, in); }
    uint16_t typeId() const override { return 1001; }
};

TEST(BinaryStream, EnvelopeStartsWithLittleEndianId) {
    std::ostringstream os;
    BinaryOutStream out(&os);
    Box box;
    box.lo = 1.5;
    box.count = -2;
    ASSERT_TRUE(BinarySerializable::writeVersioned(box, out));
    const std::string bytes = os.str();
    // Id, lo, hi, count and flag make 23 bytes with no padding, which puts count at offset 2 + 8 +
    // 8 = 18.
    ASSERT_EQ(bytes.size(), 2u + 8 + 8 + 4 + 1);
    // 1003 is 0x03EB, so the low byte 0xEB comes first.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xEB);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x03);
    // -2 as 32-bit little-endian, after the id and two doubles
    EXPECT_EQ(bytes.substr(18, 4), std::string("\xfe\xff\xff\xff", 4));
    // 1.5 is 0x3FF8000000000000
    EXPECT_EQ(bytes.substr(2, 8), std::string("\0\0\0\0\0\0\xf8\x3f", 8));
}

TEST(BinaryStream, RoundTripLeavesStreamAfterRecord) {
    std::stringstream ss;
    BinaryOutStream out(&ss);
    Pair p;
    p.a.lo = -3.25;
    p.a.hi = 1e300;
    p.a.count = 123456;
    p.b.flag = true;
    ASSERT_TRUE(BinarySerializable::writeVersioned(p, out));
    // A marker behind the record: the pair must consume exactly 2 + 23 + 23 = 48 bytes for it to
    // read back intact.
    out.writeU32(0xCAFEBABE);

    BinaryInStream in(&ss);
    Pair q;
    ASSERT_TRUE(BinarySerializable::readVersioned(q, in));
    EXPECT_EQ(q.a.lo, -3.25);
    EXPECT_EQ(q.a.hi, 1e300);
    EXPECT_EQ(q.a.count, 123456);
    EXPECT_TRUE(q.b.flag);
    EXPECT_EQ(in.readU32(), 0xCAFEBABEu);
    EXPECT_TRUE(in.good());
}

TEST(BinaryStream, WrongIdFailsAndLeavesRecordAndPosition) {
    std::stringstream ss;
    BinaryOutStream out(&ss);
    Pair path;  // id 1001 where a 1003 box is expected
    BinarySerializable::writeVersioned(path, out);

    BinaryInStream in(&ss);
    Box box;
    box.lo = 42;
    box.count = 7;
    EXPECT_FALSE(BinarySerializable::readVersioned(box, in));
    EXPECT_TRUE(ss.fail());
    EXPECT_EQ(box.lo, 42);
    EXPECT_EQ(box.count, 7);
    // tellg gives -1 while failbit is set, so the state is cleared to see that the id bytes were
    // given back, then set again for the checks below.
    ss.clear();
    EXPECT_EQ(ss.tellg(), std::streampos(0));
    ss.setstate(std::ios::failbit);
    // The stream stays failed: a later envelope of the right kind fails too.
    Pair again;
    EXPECT_FALSE(BinarySerializable::readVersioned(again, in));
    EXPECT_EQ(in.readU32(), 0u);
}

TEST(BinaryStream, EnvelopeAtEndOfStreamFails) {
    for (const std::string& data : {std::string(), std::string("\xeb", 1)}) {
        std::istringstream is(data);
        BinaryInStream in(&is);
        Box box;
        box.count = 5;
        EXPECT_FALSE(BinarySerializable::readVersioned(box, in));
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(box.count, 5);
    }
}

TEST(BinaryStream, DestroyedHandleLeavesFileStreamUsable) {
    TempDir dir;
    std::ofstream file(dir.file("doc.bin"), std::ios::binary);
    {
        // The handle is gone before the raw write, which must still reach the open file right
        // after the handle's two bytes.
        auto handle = std::make_unique<BinaryOutStream>(&file);
        handle->writeU16(0x0102);
    }
    file.write("xy", 2);
    file.close();
    EXPECT_EQ(readFileOrEmpty(dir.file("doc.bin")), std::string("\x02\x01xy", 4));
}

TEST(BinaryStream, TypeIdCounterStartsAfter1000) {
    // Ids may already have been drawn in this process, so only the lower bound and the step of one
    // are checked.
    uint16_t first = nextSerializableTypeId();
    EXPECT_GE(first, 1001);
    EXPECT_EQ(nextSerializableTypeId(), first + 1);
}

}  // namespace

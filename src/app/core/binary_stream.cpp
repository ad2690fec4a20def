/*
 * Moves fixed-width numbers between memory and standard streams byte by byte, and puts a type id
 * in front of records. Integers go through two templates that end in readBytes or writeBytes, and
 * floats travel as the integer with the same bits. The number calls return no error, so callers
 * check the stream afterwards.
 */
#include "app/core/binary_stream.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace {
template <typename T>
T readLittle(BinaryInStream& in) {
    unsigned char b[sizeof(T)] = {};
    // Bytes of a short read are thrown away here, so a partial number comes out as 0.
    if (!in.readBytes(b, sizeof b)) return 0;
    T v = 0;
    // The first byte is the lowest: 34 12 in hex gives 0x1234.
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(b[i]) << (8 * i);
    return v;
}
template <typename T>
void writeLittle(BinaryOutStream& out, T v) {
    unsigned char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    out.writeBytes(b, sizeof b);
}
}  // namespace

bool BinaryInStream::readBytes(void* dst, size_t count) {
    if (!stream_ || count == 0) return stream_ != nullptr && !stream_->fail();
    stream_->read(static_cast<char*>(dst), static_cast<std::streamsize>(count));
    return static_cast<size_t>(stream_->gcount()) == count && !stream_->fail();
}

uint8_t BinaryInStream::readU8() { return readLittle<uint8_t>(*this); }
uint16_t BinaryInStream::readU16() { return readLittle<uint16_t>(*this); }
uint32_t BinaryInStream::readU32() { return readLittle<uint32_t>(*this); }
uint64_t BinaryInStream::readU64() { return readLittle<uint64_t>(*this); }
float BinaryInStream::readF32() { return std::bit_cast<float>(readU32()); }
double BinaryInStream::readF64() { return std::bit_cast<double>(readU64()); }

bool BinaryOutStream::writeBytes(const void* src, size_t count) {
    if (!stream_) return false;
    stream_->write(static_cast<const char*>(src), static_cast<std::streamsize>(count));
    return !stream_->fail();
}

void BinaryOutStream::writeU8(uint8_t v) { writeLittle(*this, v); }
void BinaryOutStream::writeU16(uint16_t v) { writeLittle(*this, v); }
void BinaryOutStream::writeU32(uint32_t v) { writeLittle(*this, v); }
void BinaryOutStream::writeU64(uint64_t v) { writeLittle(*this, v); }
void BinaryOutStream::writeF32(float v) { writeU32(std::bit_cast<uint32_t>(v)); }
void BinaryOutStream::writeF64(double v) { writeU64(std::bit_cast<uint64_t>(v)); }

bool BinarySerializable::writeVersioned(const BinarySerializable& record, BinaryOutStream& out) {
    out.writeU16(record.typeId());
    return record.write(out);
}

bool BinarySerializable::readVersioned(BinarySerializable& record, BinaryInStream& in) {
    std::istream* s = in.stream();
    if (!s) return false;
    std::streampos start = s->fail() ? std::streampos(-1) : s->tellg();
    uint16_t id = in.readU16();
    if (id == record.typeId() && !s->fail()) return record.read(in);
    if (start != std::streampos(-1)) {
        // seekg does nothing on a stream whose failbit is set, so the state is cleared before
        // moving back.
        s->clear();
        s->seekg(start);
    }
    // This has to come after the rewind, because clear would wipe the bit again.
    s->setstate(std::ios::failbit);
    return false;
}

uint16_t nextSerializableTypeId() {
    // Atomic, so two threads calling at once do not get the same value.
    static std::atomic<uint16_t> counter{1000};
    return static_cast<uint16_t>(++counter);
}

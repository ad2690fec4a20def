#pragma once
// Thin binary stream handles and the versioned record envelope. The handles do not own
// their streams; errors show only in the held stream's state bits. Values are written
// little-endian in their natural widths, whatever the host's byte order.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

class BinaryInStream {
public:
    explicit BinaryInStream(std::istream* stream) : stream_(stream) {}
    ~BinaryInStream() = default;
    std::istream* stream() const { return stream_; }
    bool good() const { return stream_ && !stream_->fail(); }

    // Reads exactly count bytes; false (and the stream failed) on a short read.
    bool readBytes(void* dst, size_t count);
    // A failed read leaves the value 0 (false for bool).
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint64_t readU64();
    int32_t readI32() { return static_cast<int32_t>(readU32()); }
    float readF32();
    double readF64();
    bool readBool() { return readU8() != 0; }

private:
    std::istream* stream_;
};

class BinaryOutStream {
public:
    explicit BinaryOutStream(std::ostream* stream) : stream_(stream) {}
    ~BinaryOutStream() = default;
    std::ostream* stream() const { return stream_; }
    bool good() const { return stream_ && !stream_->fail(); }

    bool writeBytes(const void* src, size_t count);
    void writeU8(uint8_t v);
    void writeU16(uint16_t v);
    void writeU32(uint32_t v);
    void writeU64(uint64_t v);
    void writeI32(int32_t v) { writeU32(static_cast<uint32_t>(v)); }
    void writeF32(float v);
    void writeF64(double v);
    void writeBool(bool v) { writeU8(v ? 1 : 0); }

private:
    std::ostream* stream_;
};

// A record that travels in the envelope: its 16-bit type id, then its body.
class BinarySerializable {
public:
    virtual ~BinarySerializable() = default;
    virtual bool write(BinaryOutStream& out) const = 0;
    // Reads the body into this object, replacing its content.
    virtual bool read(BinaryInStream& in) = 0;
    virtual uint16_t typeId() const = 0;

    static bool writeVersioned(const BinarySerializable& record, BinaryOutStream& out);
    // Checks the id first. A different or missing id sets the stream's failbit, leaves the
    // record unchanged and puts a seekable stream back where the envelope started; the
    // stream stays failed, so later reads fail too.
    static bool readVersioned(BinarySerializable& record, BinaryInStream& in);
};

// Counter starting at 1000; each call returns the next value (1001 first).
uint16_t nextSerializableTypeId();

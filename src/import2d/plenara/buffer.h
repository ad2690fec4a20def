#pragma once
// Bounded little-endian readers and measuring writers over one document buffer.
//
// DocReader keeps a failure flag: a read that does not fit inside the current record (or the
// buffer) sets it and yields the type's default. Records are entered with RecordScope, which
// checks the declared size against its own head and the enclosing record.
//
// DocWriter writes at a non-negative position; at a negative position it only measures,
// subtracting each field's size (patches at a negative index do nothing).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/matrix.h"

struct ColourRGBA {
    float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
    bool operator==(const ColourRGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

ColourRGBA unpackColour(uint32_t packed);
uint32_t packColour(const ColourRGBA& c);
void setColour(ColourRGBA& c, float r, float g, float b, float a);
void clearColour(ColourRGBA& c);
bool rectContainsPoint(float x, float y, float w, float h, float px, float py);

// Orderings: by an int32 field; points by y, then x.
inline bool lessByInt32Field(int32_t a, int32_t b) { return a < b; }
inline bool pointLessByYThenX(const Vec2& a, const Vec2& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }

// Field sizes for measuring callers.
inline constexpr int32_t kInt32Bytes = 4;
inline constexpr int32_t kBoolBytes = 1;
inline constexpr int32_t kFloatBytes = 4;
inline constexpr int32_t kColourBytes = 16;
inline int32_t fixedStringBytes(std::string text) { return static_cast<int32_t>(text.size()); }

// Deepest nesting of groups and texts a reader follows.
inline constexpr int kMaxShapeNesting = 256;

class DocReader {
public:
    DocReader(const uint8_t* data, int64_t size, int32_t position = 0);

    const uint8_t* data() const { return data_; }
    int32_t size() const { return size_; }
    int32_t position() const { return pos_; }
    void setPosition(int32_t p) { pos_ = p; }
    // End of the innermost open record (the buffer's end outside any record).
    int32_t limit() const { return limit_; }
    int32_t remaining() const { return pos_ < limit_ ? limit_ - pos_ : 0; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    bool ok() const { return !failed_; }

    bool readBool();
    uint8_t readByte();
    int16_t readInt16();
    int32_t readInt32();
    int64_t readInt64();
    float readFloat();
    double readDouble();
    Vec2 readVec2();
    ColourRGBA readColour();
    std::string readString();
    std::string readFixedString(int32_t n);
    // Advances past a counted string without keeping it.
    void skipString();
    // Reads the int32 at the position without moving; false when it does not fit.
    bool peekInt32(int32_t& value) const;
    bool peekByte(int32_t offset, uint8_t& value) const;

    int depth = 0;
    // Group and text records met at kMaxShapeNesting, each skipped with everything inside it.
    int32_t nestedLeftOut = 0;

private:
    friend class RecordScope;
    bool take(void* out, int32_t n);

    const uint8_t* data_;
    int32_t size_;
    int32_t pos_;
    int32_t limit_;
    bool failed_ = false;
};

// One size-framed record: reads the int32 size at construction (head = the bytes its own head
// needs: 4, or 5 with a kind byte). valid() is false for a size below the head, a size running
// past the enclosing record, or a failed reader; the caller then ends its list. The destructor
// moves to start + size (when valid) and restores the enclosing limit.
class RecordScope {
public:
    RecordScope(DocReader& r, int32_t head = 4);
    ~RecordScope();
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

    bool valid() const { return valid_; }
    int32_t start() const { return start_; }
    int32_t recordSize() const { return size_; }
    int32_t end() const { return start_ + size_; }
    // (position - start) + k <= size.
    bool room(int32_t k) const;
    // Bytes from the position to the record's end.
    int32_t left() const;

private:
    DocReader& r_;
    int32_t start_;
    int32_t size_ = 0;
    int32_t savedLimit_;
    bool valid_ = false;
};

class DocWriter {
public:
    // buffer null: measuring (position must be negative).
    DocWriter(uint8_t* buffer, int32_t position) : buf_(buffer), pos_(position) {}

    int32_t position() const { return pos_; }
    void setPosition(int32_t p) { pos_ = p; }
    bool measuring() const { return pos_ < 0 || !buf_; }

    void writeBool(bool v);
    void writeByte(uint8_t v);
    int32_t writeInt32(int32_t v);
    int32_t writeInt64(int64_t v);
    void writeFloat(float v);
    void writeVec2(const Vec2& v);
    void writeColour(const ColourRGBA& c);
    void writeString(const std::string& s);
    void writeFixedString(const std::string& s);
    void patchInt32(int32_t index, int32_t value);

    // Record frame: beginRecord writes a zero size and returns the start; endRecord patches it.
    int32_t beginRecord();
    void endRecord(int32_t start);

private:
    void put(const void* p, int32_t n);
    uint8_t* buf_;
    int32_t pos_;
};

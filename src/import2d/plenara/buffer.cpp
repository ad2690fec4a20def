/*
 * Implements the little-endian byte layer beneath the document records, with packed colours and a
 * rectangle test beside it. DocReader checks each read against a limit and, once a read fails,
 * stays failed and returns zeros or empty values, so callers can read a run of fields and check
 * once. RecordScope narrows that limit to one record and restores it on destruction, which lets
 * records nest. DocWriter either stores bytes or only measures them, and fills in a record's size
 * after its contents are written.
 */
#include "import2d/plenara/buffer.h"

#include <cstring>
#include <limits>

ColourRGBA unpackColour(uint32_t packed) {
    ColourRGBA c;
    // Red sits in the lowest byte and alpha in the highest, so 0xff0000ff is opaque red.
    c.r = static_cast<float>(packed & 0xff) / 255.f;
    c.g = static_cast<float>((packed >> 8) & 0xff) / 255.f;
    c.b = static_cast<float>((packed >> 16) & 0xff) / 255.f;
    c.a = static_cast<float>((packed >> 24) & 0xff) / 255.f;
    return c;
}

static uint32_t channelBits(float v) {
    // Truncated toward zero, not clamped; out-of-range products keep their low bits.
    const double p = static_cast<double>(v) * 255.0;
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // returns 0. Converting such a value to int32_t would be undefined.
    if (!(p > -2147483648.0 && p < 2147483648.0)) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(p));
}

uint32_t packColour(const ColourRGBA& c) {
    // Channels are expected in 0 to 1, where 1 gives 255 and 0.5 gives 127. They are not masked: 2
    // gives 0x1fe, whose top bit lands in the next channel.
    return (channelBits(c.a) << 24) | (channelBits(c.b) << 16) | (channelBits(c.g) << 8) | channelBits(c.r);
}

void setColour(ColourRGBA& c, float r, float g, float b, float a) { c = ColourRGBA{r, g, b, a}; }
void clearColour(ColourRGBA& c) { c = ColourRGBA{}; }

bool rectContainsPoint(float x, float y, float w, float h, float px, float py) {
    // Points on an edge are outside, and a width or height of zero or less contains nothing.
    return x < px && px < x + w && y < py && py < y + h;
}

// ---- reader ----

DocReader::DocReader(const uint8_t* data, int64_t size, int32_t position)
    : data_(data),
      size_(size < 0 ? 0 : (size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(size))),
      pos_(position),
      limit_(size_) {}

bool DocReader::take(void* out, int32_t n) {
    // The sum is made in 64 bits so that a huge n cannot wrap past the limit. On failure the
    // output and the position stay unchanged.
    if (failed_ || pos_ < 0 || n < 0 || static_cast<int64_t>(pos_) + n > limit_) {
        failed_ = true;
        return false;
    }
    std::memcpy(out, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return true;
}

bool DocReader::readBool() { return readByte() != 0; }

uint8_t DocReader::readByte() {
    // Stays 0 if the read fails, so readBool then returns false and a presence flag counts as
    // absent.
    uint8_t v = 0;
    take(&v, 1);
    return v;
}

// Values are assembled from little-endian bytes, whatever the host order.
template <typename U>
static U fromLittle(const uint8_t* b) {
    U v = 0;
    // The byte is widened to U before the shift, since shifting a plain int by 32 or more is
    // undefined. Bytes 10 01 00 00 (hex) give 0x110, or 272.
    for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
    return v;
}

int16_t DocReader::readInt16() {
    uint8_t b[2] = {0, 0};
    if (!take(b, 2)) return 0;
    return static_cast<int16_t>(fromLittle<uint16_t>(b));
}

int32_t DocReader::readInt32() {
    uint8_t b[4] = {};
    if (!take(b, 4)) return 0;
    return static_cast<int32_t>(fromLittle<uint32_t>(b));
}

int64_t DocReader::readInt64() {
    uint8_t b[8] = {};
    if (!take(b, 8)) return 0;
    return static_cast<int64_t>(fromLittle<uint64_t>(b));
}

float DocReader::readFloat() {
    uint8_t b[4] = {};
    if (!take(b, 4)) return 0.f;
    const uint32_t bits = fromLittle<uint32_t>(b);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double DocReader::readDouble() {
    uint8_t b[8] = {};
    if (!take(b, 8)) return 0.0;
    const uint64_t bits = fromLittle<uint64_t>(b);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

Vec2 DocReader::readVec2() {
    // Two statements fix the order of the reads; as arguments of one call, their order would be
    // unspecified.
    const float x = readFloat();
    const float y = readFloat();
    return failed_ ? Vec2() : Vec2(x, y);
}

ColourRGBA DocReader::readColour() {
    ColourRGBA c;
    c.r = readFloat();
    c.g = readFloat();
    c.b = readFloat();
    c.a = readFloat();
    return failed_ ? ColourRGBA{} : c;
}

std::string DocReader::readString() {
    const int32_t n = readInt32();
    // Zero and negative lengths both mean an empty string and do not fail the reader.
    if (n <= 0) return std::string();
    return readFixedString(n);
}

std::string DocReader::readFixedString(int32_t n) {
    if (n <= 0) return std::string();
    if (failed_ || pos_ < 0 || static_cast<int64_t>(pos_) + n > limit_) {
        failed_ = true;
        return std::string();
    }
    std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n));
    pos_ += n;
    return s;
}

void DocReader::skipString() {
    const int32_t n = readInt32();
    if (n <= 0) return;
    // A positive n means readInt32 succeeded, so pos_ is already known not to be negative.
    if (failed_ || static_cast<int64_t>(pos_) + n > limit_) {
        failed_ = true;
        return;
    }
    pos_ += n;
}

// Neither moves the position nor marks a failure, so the caller decides what a missing value
// means.
bool DocReader::peekInt32(int32_t& value) const {
    if (failed_ || pos_ < 0 || static_cast<int64_t>(pos_) + 4 > limit_) return false;
    value = static_cast<int32_t>(fromLittle<uint32_t>(data_ + pos_));
    return true;
}

bool DocReader::peekByte(int32_t offset, uint8_t& value) const {
    const int64_t at = static_cast<int64_t>(pos_) + offset;
    if (failed_ || at < 0 || at + 1 > limit_) return false;
    value = data_[at];
    return true;
}

RecordScope::RecordScope(DocReader& r, int32_t head) : r_(r), start_(r.pos_), savedLimit_(r.limit_) {
    int32_t declared = 0;
    if (!r.peekInt32(declared)) {
        r.failed_ = true;
        return;
    }
    // The size must fit the current limit, so a record cannot reach beyond the one around it. A
    // bad size leaves the scope invalid and the reader unmoved, but not failed.
    if (declared < head || static_cast<int64_t>(start_) + declared > r.limit_) return;
    size_ = declared;
    valid_ = true;
    // With start 100 and size 20, reading goes on at 104 and stops at 120.
    r.pos_ = start_ + 4;
    r.limit_ = start_ + declared;
}

RecordScope::~RecordScope() {
    // Scopes must end in the reverse of the order they began, so that each puts back the limit of
    // the record around it.
    r_.limit_ = savedLimit_;
    if (valid_) r_.pos_ = start_ + size_;
}

bool RecordScope::room(int32_t k) const {
    // With start 100 and size 20, four bytes fit at position 116 but not at 117.
    return valid_ && static_cast<int64_t>(r_.pos_) - start_ + k <= size_;
}

int32_t RecordScope::left() const {
    if (!valid_) return 0;
    const int64_t v = static_cast<int64_t>(start_) + size_ - r_.pos_;
    return v < 0 ? 0 : static_cast<int32_t>(v);
}

// ---- writer ----

void DocWriter::put(const void* p, int32_t n) {
    if (measuring()) {
        // Measuring counts downward and touches no memory. When storing, no capacity is checked,
        // so the buffer must already be large enough.
        pos_ -= n;
        return;
    }
    std::memcpy(buf_ + pos_, p, static_cast<size_t>(n));
    pos_ += n;
}

template <typename U>
static void toLittle(U v, uint8_t* b) {
    for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

void DocWriter::writeBool(bool v) { writeByte(v ? 1 : 0); }
void DocWriter::writeByte(uint8_t v) { put(&v, 1); }

int32_t DocWriter::writeInt32(int32_t v) {
    uint8_t b[4];
    toLittle(static_cast<uint32_t>(v), b);
    const int32_t at = pos_;
    put(b, 4);
    // Gives the offset at which the value was stored, or the lowered position when measuring.
    return measuring() ? pos_ : at;
}

int32_t DocWriter::writeInt64(int64_t v) {
    uint8_t b[8];
    toLittle(static_cast<uint64_t>(v), b);
    const int32_t at = pos_;
    put(b, 8);
    return measuring() ? pos_ : at;
}

void DocWriter::writeFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    uint8_t b[4];
    toLittle(bits, b);
    put(b, 4);
}

void DocWriter::writeVec2(const Vec2& v) {
    writeFloat(v.x);
    writeFloat(v.y);
}

void DocWriter::writeColour(const ColourRGBA& c) {
    writeFloat(c.r);
    writeFloat(c.g);
    writeFloat(c.b);
    writeFloat(c.a);
}

void DocWriter::writeString(const std::string& s) {
    // The length counts the text only, unlike a record's size, which includes its own four bytes.
    writeInt32(static_cast<int32_t>(s.size()));
    writeFixedString(s);
}

void DocWriter::writeFixedString(const std::string& s) {
    if (!s.empty()) put(s.data(), static_cast<int32_t>(s.size()));
}

void DocWriter::patchInt32(int32_t index, int32_t value) {
    // Makes endRecord harmless without a buffer or with a negative start, where there is no stored
    // size to fill in.
    if (index < 0 || !buf_) return;
    uint8_t b[4];
    toLittle(static_cast<uint32_t>(value), b);
    std::memcpy(buf_ + index, b, 4);
}

int32_t DocWriter::beginRecord() {
    const int32_t start = pos_;
    // Holds the place of the size until endRecord knows it. Each caller keeps its own start, so
    // records can nest.
    writeInt32(0);
    return start;
}

// A record with one bool and one float ends 9 bytes after its start, so 9 is stored.
void DocWriter::endRecord(int32_t start) { patchInt32(start, pos_ - start); }

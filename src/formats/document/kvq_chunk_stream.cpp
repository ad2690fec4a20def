/*
 * Reads and writes a binary stream of tagged chunks, and keeps the log of what went wrong while
 * reading. A chunk is a four-byte tag, a 32-bit size and the payload, where the size counts its
 * own four bytes: 8 payload bytes give size 12. Writers call beginChunk, write the payload, then
 * hand the returned position to endChunk, which fills in the size. Readers enter a chunk through
 * expectTag or search for one with findChunk. The value readers bound themselves by the bytes the
 * caller allows and by what the stream delivers.
 */
#include "formats/document/kvq_chunk_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

#include "platform/log.h"

// Numbers are copied between memory and stream as raw bytes, without swapping, so a big-endian
// build would read and write a different format.
static_assert(std::endian::native == std::endian::little, "the document byte order is the host's");

namespace kvq {

// ---- context -------------------------------------------------------------------------------

void KvqDocumentContext::logLine(const std::string& text) {
    if (logLines.empty()) logLines.push_back("File: '" + path + "' (Version " + versionText + ")");
    logInfo("> '%s'", text.c_str());
    logLines.push_back(text);
}

void KvqDocumentContext::addCritical(const std::string& text, const std::string& category) {
    if (category == "ERROR") {
        // Only the "ERROR" category is capped: after kMaxErrorLines lines one "more errors" line
        // follows, which raises the counter past the limit and silences the rest. Other categories
        // still get through.
        if (errorLines_ > kMaxErrorLines) return;
        if (errorLines_++ == kMaxErrorLines) {
            const std::string more = "ERROR: more errors";
            logError("%s", more.c_str());
            criticalLines.push_back(more);
            logLine(more);
            return;
        }
    }
    const std::string line = category + ": " + text;
    logError("%s", line.c_str());
    criticalLines.push_back(line);
    logLine(line);
}

std::string KvqDocumentContext::firstCritical() const {
    static const std::string prefix = "CRITICAL: ";
    for (const auto& l : criticalLines)
        if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
    return {};
}

// Reads a chunk header at the current position. On a match the stream stands at the payload and
// chunkEnd is the position just past it. On a mismatch chunkEnd is the header's start, so a caller
// can seek there and try another tag; after a full header the stream itself has already moved 8
// bytes on.
bool KvqDocumentContext::expectTag(std::istream& in, Tag tag, int64_t& chunkEnd, bool optional) {
    // An earlier read past the end leaves the stream failed, and tellIn would then give -1 instead
    // of a position.
    in.clear();
    const int64_t start = tellIn(in);
    char head[8] = {};
    in.read(head, 8);
    const bool shortHead = in.gcount() < 8;
    uint32_t size = 0;
    std::memcpy(&size, head + 4, 4);
    std::string seen(head, static_cast<size_t>(in.gcount() < 4 ? in.gcount() : 4));
    if (shortHead) {
        in.clear();
        seekIn(in, start);
    }
    const int64_t pos = shortHead ? start : start + 8;
    logLine("TAG: " + seen + "," + std::to_string(size) + "," + std::to_string(pos - basePosition));
    if (!shortHead && std::memcmp(head, tag, 4) == 0) {
        // A size below 4 would point backwards; never let a chunk end before its payload
        // or past the readable data.
        int64_t end = pos + static_cast<int64_t>(size) - 4;
        // Size 0 would give pos - 4; the chunk is treated as empty instead.
        if (end < pos) end = pos;
        if (end > streamEnd) {
            addCritical("Chunk '" + std::string(tag, 4) + "' is cut short (" + std::to_string(end) + " > " +
                            std::to_string(streamEnd) + ")",
                        "ERROR");
            end = streamEnd;
        }
        chunkEnd = end;
        return true;
    }
    if (optional) {
        logLine(std::string("Optional tag '") + std::string(tag, 4) + "' not found");
    } else {
        // The message shows the chunkEnd the caller passed in, so it has to be built before
        // chunkEnd is overwritten below.
        addCritical(std::string("Expected tag '") + std::string(tag, 4) + "' not found! (skip to " +
                        std::to_string(chunkEnd) + ")",
                    "ERROR");
    }
    chunkEnd = start;
    return false;
}

// ---- writing -------------------------------------------------------------------------------

void writeU32(std::ostream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void writeI32(std::ostream& out, int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void writeU64(std::ostream& out, uint64_t v) { out.write(reinterpret_cast<const char*>(&v), 8); }
void writeF32(std::ostream& out, float v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void writeF32s(std::ostream& out, const float* v, size_t n) {
    out.write(reinterpret_cast<const char*>(v), static_cast<std::streamsize>(n * 4));
}

int64_t beginChunk(std::ostream& out, Tag tag) {
    out.write(tag, 4);
    const int64_t pos = static_cast<int64_t>(out.tellp());
    // Four placeholder bytes hold the room for the size; their position is what endChunk needs.
    out.write("SIZE", 4);
    return pos;
}

int64_t beginCountedChunk(std::ostream& out, Tag tag, int32_t count) {
    const int64_t pos = beginChunk(out, tag);
    writeI32(out, count);
    return pos;
}

void endChunk(std::ostream& out, int64_t sizePosition) {
    const int64_t end = static_cast<int64_t>(out.tellp());
    // A failed stream reports -1 as its position, which also ends here.
    if (sizePosition < 0 || sizePosition >= end) return;
    out.seekp(sizePosition);
    writeU32(out, static_cast<uint32_t>(end - sizePosition));
    // Back to the end, so that the next write appends and an enclosing chunk measures its full
    // length.
    out.seekp(end);
}

void writeString(std::ostream& out, const std::string& text) {
    // The padding is 1 to 4 bytes, never 0, so a stored text always ends in a zero: "abc" is
    // stored with length 4, "abcd" with length 8.
    const size_t pad = 4 - text.size() % 4;
    writeI32(out, static_cast<int32_t>(text.size() + pad));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    static const char zeros[4] = {0, 0, 0, 0};
    out.write(zeros, static_cast<std::streamsize>(pad));
}

void writeIntVector(std::ostream& out, const std::vector<uint32_t>& values) {
    writeI32(out, static_cast<int32_t>(values.size()));
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// ---- reading -------------------------------------------------------------------------------

uint32_t readU32(std::istream& in) {
    uint32_t v = 0;
    in.read(reinterpret_cast<char*>(&v), 4);
    // A short read gives 0 rather than a half-filled value; only the stream's state tells it from
    // a stored 0.
    return in ? v : 0;
}
int32_t readI32(std::istream& in) { return static_cast<int32_t>(readU32(in)); }
uint64_t readU64(std::istream& in) {
    uint64_t v = 0;
    in.read(reinterpret_cast<char*>(&v), 8);
    return in ? v : 0;
}
float readF32(std::istream& in) {
    float v = 0;
    in.read(reinterpret_cast<char*>(&v), 4);
    return in ? v : 0.f;
}
void readF32s(std::istream& in, float* v, size_t n) {
    in.read(reinterpret_cast<char*>(v), static_cast<std::streamsize>(n * 4));
    if (!in) {
        // Whole floats that arrived are kept: 10 bytes of 16 leave two values, and the other two
        // become zero.
        const size_t got = static_cast<size_t>(in.gcount()) / 4;
        for (size_t i = got; i < n; ++i) v[i] = 0.f;
    }
}

bool readString(std::istream& in, std::string& text, int64_t maxBytes) {
    const int32_t len = readI32(in);
    if (!in) return false;
    // An empty or negative length succeeds and leaves text as the caller passed it.
    if (len < 1) return true;
    // maxBytes includes the four bytes of the length field already read.
    if (len > maxBytes - 4) return false;
    // Grown as the bytes arrive: a hostile length in a short stream allocates no more than the
    // stream holds.
    constexpr int32_t kPiece = 1 << 20;
    std::string buf;
    while (static_cast<int32_t>(buf.size()) < len) {
        const size_t have = buf.size();
        const int32_t want = std::min(kPiece, len - static_cast<int32_t>(have));
        buf.resize(have + static_cast<size_t>(want));
        in.read(buf.data() + have, want);
        if (in.gcount() != want) return false;
    }
    // text changes only once all bytes have arrived; it still holds the padding zeros, which
    // readStringTrimmed cuts off.
    text.swap(buf);
    return true;
}

bool readStringTrimmed(std::istream& in, std::string& text, int64_t maxBytes) {
    const bool ok = readString(in, text, maxBytes);
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return ok;
}

bool readIntVector(std::istream& in, std::vector<uint32_t>& values, int64_t maxBytes) {
    const uint32_t count = readU32(in);
    values.clear();
    if (!in) return false;
    // The count field takes 4 of maxBytes, so 20 bytes leave room for four values. A larger count
    // is cut to that before anything is allocated, and the result is then false with the values
    // that fit.
    const int64_t fit = maxBytes > 4 ? (maxBytes - 4) / 4 : 0;
    const uint64_t n = count <= static_cast<uint64_t>(fit) ? count : static_cast<uint64_t>(fit);
    values.resize(n);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(n * 4));
    if (!in) values.resize(static_cast<size_t>(in.gcount()) / 4);
    return n == count && values.size() == n;
}

// Walks from chunk to chunk without entering them. When the tag is found, the stream stands at its
// payload and size is the stored size; otherwise the stream returns to where it began and size is
// 0.
bool findChunk(std::istream& in, Tag tag, uint32_t& size) {
    const int64_t begin = tellIn(in);
    int64_t p = begin;
    for (;;) {
        char head[8];
        in.read(head, 8);
        if (in.gcount() < 8) break;
        std::memcpy(&size, head + 4, 4);
        if (std::memcmp(head, tag, 4) == 0) return true;
        // A header at 100 with size 12 is followed by the next one at 116. Even size 0 moves on by
        // 4, so the walk cannot stay in place.
        p += 4 + static_cast<int64_t>(size);
        seekIn(in, p);
        if (!in) break;
    }
    in.clear();
    seekIn(in, begin);
    size = 0;
    return false;
}

int64_t tellIn(std::istream& in) {
    if (!in) return -1;
    return static_cast<int64_t>(in.tellg());
}

void seekIn(std::istream& in, int64_t pos) {
    // Takes the -1 of a failed tellIn as "no position" and leaves the stream as it is.
    if (pos < 0) return;
    // seekg does nothing on a stream whose fail bit is set, so the flags go first.
    in.clear();
    in.seekg(pos);
}

bool hasKvqSignature(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "KVQ1") return false;
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + 4, 4);
    // The size counts from its own field: the chunk ends at 4 + size.
    return size >= 8 && 4 + static_cast<uint64_t>(size) <= bytes.size();
}

}  // namespace kvq

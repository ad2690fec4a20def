#pragma once
// Byte layer of the native ".kvq" document: chunk framing, padded strings,
// 32-bit vectors, and the state of one read or write (KvqDocumentContext).
// All values are little-endian.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class IFontsProvider;

namespace kvq {

// Four-character chunk tag as a string literal ("MESH").
using Tag = const char*;

// Upper bound on the "ERROR" lines one read collects; a single "more errors" line follows.
inline constexpr int kMaxErrorLines = 200;
// Deepest chunk nesting any reader of the format follows; deeper files are refused or cut there,
// so that no reader recurses without bound on a hostile file.
inline constexpr int kMaxNesting = 256;

class KvqDocumentContext {
public:
    uint32_t version = 0;
    int64_t basePosition = 0;
    std::vector<bool> usedTextures;
    std::vector<std::string> criticalLines;
    std::vector<std::string> logLines;
    std::string path;
    std::string versionText;
    IFontsProvider* fontsProvider = nullptr;  // borrowed
    // Reader: end of the readable data (the file size); chunk ends never pass it.
    int64_t streamEnd = INT64_MAX;

    // Reads one chunk head and compares its tag with the wanted one. Found: chunkEnd is the
    // end of that chunk and the stream stands at its payload. Otherwise chunkEnd is the start
    // of the chunk read instead; a required tag adds one "Expected tag '" line.
    bool expectTag(std::istream& in, Tag tag, int64_t& chunkEnd, bool optional);

    void logLine(const std::string& text);
    // category + ": " + text, into criticalLines and the log. "ERROR" lines are capped.
    void addCritical(const std::string& text, const std::string& category);
    // The message key of the first "CRITICAL" line, or "" when there is none.
    std::string firstCritical() const;

private:
    int errorLines_ = 0;
};

// ---- writing -------------------------------------------------------------------------------
int64_t beginChunk(std::ostream& out, Tag tag);
int64_t beginCountedChunk(std::ostream& out, Tag tag, int32_t count);
void endChunk(std::ostream& out, int64_t sizePosition);
void writeString(std::ostream& out, const std::string& text);
void writeIntVector(std::ostream& out, const std::vector<uint32_t>& values);
void writeU32(std::ostream& out, uint32_t v);
void writeI32(std::ostream& out, int32_t v);
void writeU64(std::ostream& out, uint64_t v);
void writeF32(std::ostream& out, float v);
void writeF32s(std::ostream& out, const float* v, size_t n);

// ---- reading -------------------------------------------------------------------------------
// Reads a padded string. A length below 1 leaves the text unchanged. A length beyond maxBytes
// (or a short read) returns false and leaves the text unchanged; the length word stays read.
bool readString(std::istream& in, std::string& text, int64_t maxBytes = INT64_MAX);
bool readStringTrimmed(std::istream& in, std::string& text, int64_t maxBytes = INT64_MAX);
// Reads a count and up to count values, stopping at a stream failure or at maxBytes.
// False when the count does not fit in maxBytes (the values that fit are still read).
bool readIntVector(std::istream& in, std::vector<uint32_t>& values, int64_t maxBytes = INT64_MAX);
uint32_t readU32(std::istream& in);
int32_t readI32(std::istream& in);
uint64_t readU64(std::istream& in);
float readF32(std::istream& in);
void readF32s(std::istream& in, float* v, size_t n);

// Whether bytes open as the reader takes a document: the "KVQ1" chunk with its version word,
// ending within the bytes (a document cut short is not one).
bool hasKvqSignature(std::string_view bytes);

// Skips chunks from the current position until one carries the tag; leaves the stream after
// that chunk's size field. At the end returns false, size 0 and the stream where it began.
bool findChunk(std::istream& in, Tag tag, uint32_t& size);

// Stream helpers that never leave the stream in a failed state.
int64_t tellIn(std::istream& in);
void seekIn(std::istream& in, int64_t pos);

// Colours: the document stores 0xAARRGGBB, memory holds 0xAABBGGRR.
constexpr uint32_t swapRedBlue(uint32_t c) {
    return (c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu);
}

}  // namespace kvq

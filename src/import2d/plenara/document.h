#pragma once
// A Plenara document: the new sectioned format (versions up to 5, with the version-5 prologue
// and PNG thumbnail) and the old tagged format, read into a DocumentBody and its shape tree.
#include <cstdint>
#include <string>
#include <vector>

#include "import2d/plenara/body.h"
#include "import2d/plenara/operation.h"

// Trailer of the writer: six lower-case letters, a closing int32 and two bytes. Nothing reads it.
inline constexpr const char* kTrailerWord = "plnara";
inline constexpr int32_t kTrailerClosingValue = 0;
inline constexpr uint8_t kTrailerClosingBytes[2] = {0, 0};

// Files are read whole; positions are int32.
inline constexpr int64_t kMaxDocumentBytes = 2147483647;

class PlenaraDocument {
public:
    std::string headerText;
    DocumentBody body;
    bool isLoaded = false;
    int32_t endPosition = 0;
    int32_t formatVersion = 0;

    ShapeList& layers() { return body.shapes; }

    bool load(const char* path);
    // Parses a whole file held in memory.
    bool loadFromBytes(const std::vector<uint8_t>& bytes);
    bool parse(const uint8_t* data, int32_t& position, int32_t size, ShapeOperation& op);
    void visitShapes(ShapeOperation& op);
    void updateBounds(ShapeOperation& op);

    // The version-4 writer: two passes, the first (negative position, null buffer) measuring.
    void serialize(uint8_t* buffer, int32_t& position, int32_t& length, int32_t version, bool bake = true);
    bool save(const char* path);
    std::vector<uint8_t> toBytes();

    // Shared by the writer and the edit operations' writer.
    static void writeTrailerTail(DocWriter& w);
};

bool sniffPlenaraFile(PlenaraDocument& document, const char* path);
bool extractPlenaraThumbnail(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out);
int64_t composeVersionNumber(int64_t major, int64_t minor, int64_t build);
void readHeaderId(PlenaraDocument& document, const uint8_t* data, int32_t& position, int32_t size);

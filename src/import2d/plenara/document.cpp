/*
 * Reads and writes whole Plenara documents. load and loadFromBytes lead to parse, which checks the
 * 13-byte header and hands the data to the old reader or the body reader, then recomputes the
 * bounds by sending a ShapeOperation through the shape tree. The operation's opCode selects what a
 * pass does, and its bounds, flags and index carry results from one pass to the next. Saving goes
 * through toBytes, which bakes the shapes and runs serialize twice, first to measure and then to
 * write. Sniffing and thumbnail extraction work on raw bytes without a parse.
 */
#include "import2d/plenara/document.h"

#include <cstring>
#include <fstream>

#include "app/core/file_system.h"
#include "formats/common/file_signature.h"
#include "import2d/plenara/old_reader.h"
#include "platform/log.h"

namespace {
constexpr const char* kNewSignature = "korvanelle";
constexpr const char* kOldPrefix = "MORVALEX PRT&";
constexpr int32_t kHeaderBytes = 13;
constexpr int32_t kPrologueBytes = 1024;
// Equals composeVersionNumber(3, 0, 0).
constexpr uint64_t kMaxVersionNumber = 300000000;

// The two bytes before the semicolon are not compared; parse takes the second as the version
// digit.
bool isNewHeader(const std::string& h) {
    return h.size() >= 13 && h.compare(0, 10, kNewSignature) == 0 && h[12] == ';';
}

bool isOldHeader(const std::string& h) { return h.size() >= 13 && h.compare(0, 13, kOldPrefix) == 0; }

// Builds the value by shifts, so neither alignment nor the machine's byte order matters. The
// caller must make sure that eight bytes exist from at onwards.
int64_t int64At(const uint8_t* data, int64_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data[at + i]) << (8 * i);
    return static_cast<int64_t>(v);
}

// Whole file, refused beyond int32 positions. False when it cannot be opened or read.
bool readDocumentFile(const char* path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxDocumentBytes) {
        if (size > kMaxDocumentBytes) logError("Plenara document too large: %s", path);
        return false;
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return false;
    return true;
}
}  // namespace

// 3, 2, 15 gives 300020015. Minor and build must stay below 10000, or they run into the part above
// and the numbers no longer sort by version.
int64_t composeVersionNumber(int64_t major, int64_t minor, int64_t build) {
    return major * 100000000 + minor * 10000 + build;
}

bool sniffPlenaraFile(PlenaraDocument& document, const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 15) return false;
    char head[16];
    in.seekg(0);
    if (!in.read(head, 16)) return false;
    // Set before the signature is tested, so it holds the first 13 bytes even when the answer is
    // false.
    document.headerText.assign(head, 13);
    return formats::hasPlenaraSignature(std::string_view(head, 16));
}

bool PlenaraDocument::load(const char* path) {
    std::vector<uint8_t> bytes;
    if (!readDocumentFile(path, bytes)) return false;
    return loadFromBytes(bytes);
}

bool PlenaraDocument::loadFromBytes(const std::vector<uint8_t>& bytes) {
    // The upper limit lets the size be cast to int32 below without loss.
    if (bytes.empty() || static_cast<int64_t>(bytes.size()) > kMaxDocumentBytes) return false;
    ShapeOperation op;
    op.reset(true);
    int32_t position = 0;
    parse(bytes.data(), position, static_cast<int32_t>(bytes.size()), op);
    return true;
}

void PlenaraDocument::visitShapes(ShapeOperation& op) {
    applyOperationToShapes(layers(), op, op.bounds, op.parentMatrix);
}

// Resets the operation first, so callers set the opCode and matrices of their next pass after this
// call, not before.
void PlenaraDocument::updateBounds(ShapeOperation& op) {
    op.reset(false);
    op.selectionBounds.reset();
    op.opCode = kOpBounds;
    op.parentMatrix = Matrix34();
    visitShapes(op);
}

// Moves position on by 12 only when those bytes fit; otherwise it stays where it was.
void readHeaderId(PlenaraDocument& document, const uint8_t* data, int32_t& position, int32_t size) {
    DocReader r(data, size, position);
    const std::string id = r.readFixedString(12);
    if (r.ok()) position = r.position();
    logInfo("V5 Header_id = %s", document.headerText.c_str());
    (void)id;
}

// On refusal, position tells why: -1 for a missing or unknown header or a ver2 out of range, -2
// for a ver3 out of range, -3 for version-5 sizes that do not fit the buffer. The fixed offsets
// used below count from data, so the document has to start at its first byte.
bool PlenaraDocument::parse(const uint8_t* data, int32_t& position, int32_t size, ShapeOperation& op) {
    if (!data || position < 0 || size - position < kHeaderBytes) {
        position = -1;
        return false;
    }
    headerText.assign(reinterpret_cast<const char*>(data + position), kHeaderBytes);
    position += kHeaderBytes;

    if (isOldHeader(headerText)) {
        // The live shapes are counted before the old reader adds its own, which later tells the
        // two apart. A separate operation keeps the caller's one out of this pass.
        ShapeOperation counter;
        counter.reset(true);
        counter.opCode = kOpCountLive;
        visitShapes(counter);
        const int32_t before = counter.index;

        OldPlenaraReader reader;
        int32_t at = 0;
        reader.read(data, at, size, layers());
        isLoaded = true;
        updateBounds(op);
        const boundingBox box = op.bounds.box;
        op.frame.init(Vec2(0.f, 0.f), Vec2(1.f, 1.f), Vec2(box.minX, box.maxY), false, false, 0.f);

        op.flags.clear();
        op.opCode = kOpSaveSelection;
        op.count = op.index = 0;
        visitShapes(op);
        // The saved flags only supply the right number of entries; their values are replaced so
        // that just the newly read shapes are selected for grouping. With 3 shapes before and 5
        // flags in all, the result is 0, 0, 0, 1, 1.
        for (size_t i = 0; i < op.flags.size(); ++i) op.flags[i] = static_cast<int32_t>(i) >= before ? 1 : 0;
        op.opCode = kOpRestoreSelection;
        op.count = op.index = 0;
        visitShapes(op);

        layers().groupSelected(op);
        updateBounds(op);
        op.frame.flipVertical();
        op.opCode = kOpFrameTransform;
        op.matrix = Matrix2D();
        op.parentMatrix = Matrix34();
        visitShapes(op);
        op.selectionBounds.reset();
        updateBounds(op);
        return true;
    }

    formatVersion = static_cast<uint8_t>(headerText[11]) - '0';
    op.opCode = kOpSetSelection;
    op.selectValue = false;
    visitShapes(op);
    logInfo("*** FILE CONTENTS *************************************************************");
    logInfo("Header = %s, version = %d", headerText.c_str(), formatVersion);
    if (!isNewHeader(headerText) || formatVersion > 5) {
        position = -1;
        return false;
    }

    DocReader r(data, size, position);
    if (formatVersion == 5) {
        if (size < kPrologueBytes) {
            position = -3;
            return false;
        }
        r.setPosition(1000);
        // Three values of 8 bytes from offset 1000 end exactly at the prologue's end, 1024.
        const int64_t ver1 = r.readInt64(), ver2 = r.readInt64(), ver3 = r.readInt64();
        logInfo("ver1 = %lld, ver2 = %lld, ver2 = %lld", static_cast<long long>(ver1), static_cast<long long>(ver2),
                static_cast<long long>(ver3));
        // The unsigned cast turns a negative number into a huge one, so this single comparison
        // refuses both.
        if (static_cast<uint64_t>(ver2) > kMaxVersionNumber) {
            position = -1;
            return false;
        }
        if (static_cast<uint64_t>(ver3) > kMaxVersionNumber) {
            position = -2;
            return false;
        }
        // Lengths of the two sections after the prologue. With a size of 5000 and a = 3000, b may
        // be at most 976. Reading at 16 and 24 is within bounds because the size was checked
        // against 1024 above.
        const int64_t a = int64At(data, 16), b = int64At(data, 24);
        // Negative lengths are refused; the sum is compared without overflow.
        if (a < 0 || b < 0 || static_cast<uint64_t>(a) > static_cast<uint64_t>(size) ||
            static_cast<uint64_t>(b) > static_cast<uint64_t>(size) ||
            static_cast<uint64_t>(a) + static_cast<uint64_t>(b) + kPrologueBytes > static_cast<uint64_t>(size)) {
            position = -3;
            return false;
        }
        if (size - kPrologueBytes >= 14) {
            int32_t idAt = kPrologueBytes;
            readHeaderId(*this, data, idAt, size);
        }
        // 1024 plus 13: the body's leading flag follows a second 13-byte header behind the
        // prologue.
        r.setPosition(1037);
    } else {
        r.setPosition(kHeaderBytes);
    }
    if (r.readBool()) body.read(r);
    nestedLeftOut = r.nestedLeftOut;
    if (r.failed()) {
        logError("Plenara document body is damaged; nothing of it is kept");
        // Clears whatever was read before the failure. The parse still goes on and ends with an
        // empty body.
        body = DocumentBody();
        nestedLeftOut = 0;
    }
    // A new reader is used because the failure flag of r stays set. If the closing flags do not
    // fit, position falls back to the end of the body and the document is still accepted.
    DocReader tail(data, size, r.position());
    tail.readBool();
    if (formatVersion == 5) tail.readBool();
    position = tail.ok() ? tail.position() : r.position();
    logInfo("ptr = %d\n", position);
    logInfo("*******************************************************************************");
    endPosition = position;
    isLoaded = true;
    updateBounds(op);
    op.matrix = Matrix2D();
    op.opCode = kOpMoveLetterOutlines;
    applyOperationToShapes(layers(), op, op.bounds, Matrix34());
    const boundingBox& box = op.bounds.box;
    logInfo("File BBox [ %f, %f, %f, %f ]", box.minX, box.minY, box.maxX, box.maxY);
    return true;
}

// The thumbnail follows the prologue and the two sections: with a = 100, b = 50 and l = 2000 it
// starts at 1174, and the buffer must hold at least 3174 bytes. A length of zero gives true with
// an empty out.
bool extractPlenaraThumbnail(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
    if (bytes.size() < 13 || std::memcmp(bytes.data(), "korvanelle05;", 13) != 0) return false;
    // The three lengths at 16, 24 and 32 end at byte 40.
    if (bytes.size() < 40) return false;
    const int64_t a = int64At(bytes.data(), 16), b = int64At(bytes.data(), 24), l = int64At(bytes.data(), 32);
    if (a < 0 || b < 0 || l < 0) return false;
    const uint64_t size = bytes.size();
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b), ul = static_cast<uint64_t>(l);
    if (ua > size || ub > size || ul > size) return false;
    const uint64_t start = 1024 + ua + ub;  // at most 1024 + 2 * size: no overflow
    // start is tested first, so size - start cannot wrap below zero.
    if (start > size || ul > size - start) return false;
    out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
               bytes.begin() + static_cast<std::ptrdiff_t>(start + ul));
    return true;
}

void PlenaraDocument::writeTrailerTail(DocWriter& w) {
    w.writeFixedString(kTrailerWord);
    w.writeInt32(kTrailerClosingValue);
    w.writeByte(kTrailerClosingBytes[0]);
    w.writeByte(kTrailerClosingBytes[1]);
}

// Baking changes the shapes themselves, and formatVersion takes the written version. length is set
// only in a measuring pass; position comes back moved in both.
void PlenaraDocument::serialize(uint8_t* buffer, int32_t& position, int32_t& length, int32_t version, bool bake) {
    if (bake) {
        ShapeOperation op;
        op.reset(true);
        op.opCode = kOpBake;
        applyOperationToShapes(layers(), op, op.bounds, Matrix34());
    }
    formatVersion = version;
    std::string header = "korvanelle0";
    // version must be a single digit, or the header no longer has the form that parse accepts.
    header += static_cast<char>('0' + version);
    header += ';';
    DocWriter w(buffer, position);
    const int32_t start = position;
    if (w.measuring()) {
        logInfo("*** FILE SAVE CONTENTS *************************************************************");
        logInfo("Header = %s", header.c_str());
    }
    w.writeFixedString(header);
    // parse reads this flag to decide whether a body follows.
    w.writeBool(true);
    body.write(w, version);
    // The closing flag that parse reads after a version-4 body; it reads nothing beyond it.
    w.writeBool(true);
    w.writeInt32(-8);
    w.writeInt32(-1);
    w.writeFixedString("remainder");
    w.writeInt32(13);
    w.writeBool(true);
    w.writeInt32(-8);
    w.writeInt32(-1);
    for (int32_t v : {2, 5, 0, 3, 32}) w.writeInt32(v);
    writeTrailerTail(w);
    if (w.measuring()) {
        // Measuring counts downwards: from -1, the 13 header bytes alone lead to -14, and -1 -
        // (-14) = 13.
        length = start - w.position();
        logInfo("ptr = %d\n", length);
        logInfo("***********************************************************************************");
    }
    position = w.position();
}

std::vector<uint8_t> PlenaraDocument::toBytes() {
    ShapeOperation op;
    op.reset(true);
    op.opCode = kOpBake;
    // Baked once here, and both passes get bake = false, so they see the same shapes and the
    // measured length fits what is written.
    applyOperationToShapes(layers(), op, op.bounds, Matrix34());
    int32_t position = -1, length = 0;
    serialize(nullptr, position, length, 4, false);
    std::vector<uint8_t> bytes;
    if (length < 1) return bytes;
    bytes.resize(static_cast<size_t>(length));
    // The measuring pass left position negative; without this the second pass would only measure
    // again.
    position = 0;
    int32_t unused = 0;
    serialize(bytes.data(), position, unused, 4, false);
    return bytes;
}

bool PlenaraDocument::save(const char* path) {
    // The bytes are complete before the file is touched, so an empty result leaves an existing
    // file alone.
    const std::vector<uint8_t> bytes = toBytes();
    if (bytes.empty()) return false;
    return writeFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

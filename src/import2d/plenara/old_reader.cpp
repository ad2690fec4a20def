/*
 * Turns a tagged binary file into shapes in two passes. The first splits the bytes after the
 * header into records, which hold offsets into the data and not copies, so the same buffer must
 * serve both passes. The second walks the records from object to object, reads the object's kind
 * and lets a polyline method gather vertices up to the next object into one contour shape.
 */
#include "import2d/plenara/old_reader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr int16_t kTagObject = 1024;
constexpr int16_t kTagKind = 1025;
// Written over a record's tag once a polyline method has passed it; no search looks for it.
constexpr int16_t kTagConsumed = 1034;
constexpr int16_t kTagVertex = 1036;
constexpr int16_t kTagClosed = 1046;

// Puts the little-endian bytes together one by one, so host byte order and alignment do not
// matter: 01 02 00 00 gives 513. The caller must have checked that four bytes are there.
int32_t int32At(const uint8_t* data, int64_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

double doubleAt(const uint8_t* data, int64_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data[at + i]) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// Bytes per element. 0 marks an unknown type, which readRecord takes as a bare 4-byte header
// without payload.
int elementSize(int type) {
    switch (type) {
    case 1: case 5: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    default: return 0;
    }
}

// A vertex that narrows to a finite float, or nothing.
bool vertexFrom(double x, double y, Vec2& out) {
    // Converting a double beyond float's range is undefined, so the range is tested before the
    // cast.
    const double lim = std::numeric_limits<float>::max();
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > lim || std::fabs(y) > lim) return false;
    out = Vec2(static_cast<float>(x), static_cast<float>(y));
    return true;
}
}  // namespace

// Reads a 4-byte header, then the payload and what certain tags add. position is stored after each
// part that fits, so a part running past size is left unread and the next call starts there. A
// payload offset of 0 can mean absent because a header always comes before the payload.
void OldPlenaraReader::readRecord(OldRecord& rec, const uint8_t* data, int32_t& position, int32_t size) {
    int64_t pos = position;
    if (pos < 0 || pos + 4 > size) return;
    rec.tag = static_cast<int16_t>(data[pos] | (data[pos + 1] << 8));
    rec.type = static_cast<int8_t>(data[pos + 2]);
    rec.count = static_cast<int8_t>(data[pos + 3]);
    if (rec.tag >= 3595 && rec.tag <= 3599) rec.type = 4;
    pos += 4;
    position = static_cast<int32_t>(pos);
    const int elem = elementSize(rec.type);
    if (elem == 0 || rec.count < 1) return;
    const int64_t payloadBytes = static_cast<int64_t>(rec.count) * elem;
    if (pos + payloadBytes > size) return;
    rec.payload = static_cast<uint32_t>(pos);
    pos += payloadBytes;
    position = static_cast<int32_t>(pos);
    // The key for names and blocks: it matches this record only because read pushes the record
    // right after this call.
    const size_t index = records.size();

    if (rec.type == 1 && rec.tag == 2821) {
        if (pos + 1 > size) return;
        const int n = static_cast<int8_t>(data[pos]);
        pos += 1;
        std::string name;
        // A length that is not positive or runs past the end gives an empty name, and only the
        // length byte is skipped.
        if (n > 0 && pos + n <= size) {
            name.assign(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(n));
            pos += n;
        }
        names[index] = name;
        position = static_cast<int32_t>(pos);
        return;
    }
    if (rec.type != 3) return;
    if (rec.tag == 1074) {
        if (pos + 14 > size) return;
        OldRecordBlock b;
        b.width = int32At(data, pos);
        b.height = int32At(data, pos + 4);
        b.bitsPerPixel = static_cast<int16_t>(data[pos + 8] | (data[pos + 9] << 8));
        b.paletteCount = int32At(data, pos + 10);
        pos += 14;
        position = static_cast<int32_t>(pos);
        blocks[index] = b;
        if (b.paletteCount > 0) {
            const int64_t palette = static_cast<int64_t>(b.paletteCount) * 4;
            if (pos + palette > size) return;
            pos += palette;
            position = static_cast<int32_t>(pos);
        }
        const int64_t bits = static_cast<int64_t>(b.bitsPerPixel) * b.width;
        if (bits < 0 || b.height < 0) return;
        OldRecordBlock& kept = blocks[index];
        // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, so 8 words or
        // 32 bytes.
        kept.rowBytes = (bits + 31) / 32 * 4;
        // The image must fit in what is left; the product is formed only when it cannot overflow.
        const int64_t left = static_cast<int64_t>(size) - pos;
        // With 100 bytes left and 3 rows the limit is 33 bytes a row, so 32 fits (96) and 36 does
        // not (108).
        if (b.height > 0 && kept.rowBytes > left / b.height) return;
        kept.imageBytes = kept.rowBytes * b.height;
        if (kept.imageBytes > left) return;
        pos += kept.imageBytes;
        position = static_cast<int32_t>(pos);
    } else if (rec.tag == 1105 || rec.tag == 4101) {
        if (pos + 4 > size) return;
        const int32_t length = int32At(data, pos);
        pos += 4;
        position = static_cast<int32_t>(pos);
        if (length < 0 || pos + length > size) return;
        OldRecordBlock b;
        b.blobOffset = static_cast<uint32_t>(pos);
        b.blobLength = length;
        blocks[index] = b;
        pos += length;
        position = static_cast<int32_t>(pos);
    }
}

// A match at index itself is returned, so a caller must step past an object to find the next.
size_t OldPlenaraReader::nextObject(size_t index) const {
    while (index < records.size() && records[index].tag != kTagObject) ++index;
    return index;
}

static void addContourShape(std::vector<Vec2>& vertices, bool closed, ShapeList& shapes) {
    if (vertices.size() < 2) return;
    ShapeContour contour;
    contour.bounds.reset();
    contour.closed = closed;
    // Zero handles make the ShapePoint constructor set noInHandle and noOutHandle.
    for (const Vec2& v : vertices) contour.addPoint(ShapePoint(v, Vec2(), Vec2()));
    Shape s = makeShapeFromContour(std::move(contour), "qztpoly", ColourRGBA{1.f, 0.f, 0.f, 1.f}, ColourRGBA{});
    s.selected = true;
    shapes.add(s);
}

// Takes each pair of doubles as a vertex, whatever its tag, and always closes the contour. index
// is left on the next object or at the end, where read goes on.
void OldPlenaraReader::addPolyline(size_t& index, const uint8_t* data, ShapeList& shapes) {
    std::vector<Vec2> vertices;
    for (; index < records.size() && records[index].tag != kTagObject; ++index) {
        OldRecord& r = records[index];
        r.tag = kTagConsumed;
        if (r.type == 4 && r.count == 2 && r.payload) {
            Vec2 v;
            if (vertexFrom(doubleAt(data, r.payload), doubleAt(data, r.payload + 8), v)) vertices.push_back(v);
        }
    }
    addContourShape(vertices, true, shapes);
}

void OldPlenaraReader::addPolylineTagged(size_t& index, const uint8_t* data, ShapeList& shapes) {
    std::vector<Vec2> vertices;
    bool closed = false;
    for (; index < records.size() && records[index].tag != kTagObject; ++index) {
        OldRecord& r = records[index];
        if (r.tag == kTagVertex && r.type == 4 && r.count >= 2 && r.payload) {
            Vec2 v;
            if (vertexFrom(doubleAt(data, r.payload), doubleAt(data, r.payload + 8), v)) vertices.push_back(v);
        } else if (r.tag == kTagClosed && r.type == 3 && r.payload) {
            closed = int32At(data, r.payload) == 1;
        }
        // Overwritten only after the tests above have read it. Unlike addPolyline, this method
        // goes by tag, and the contour stays open unless a kTagClosed record holds 1.
        r.tag = kTagConsumed;
    }
    addContourShape(vertices, closed, shapes);
}

void OldPlenaraReader::read(const uint8_t* data, int32_t& position, int32_t size, ShapeList& shapes) {
    if (size < 128) return;
    signature.assign(reinterpret_cast<const char*>(data), 16);
    if (signature != kOldSignature) return;
    headerValue = int32At(data, 16);
    recordOffset = int32At(data, 24);
    const int64_t n = recordOffset;
    // Records start 128 bytes after recordOffset, and 132 leaves room for one record header:
    // offset 0 needs a file of at least 132 bytes.
    if (n < 0 || n + 132 > size) return;
    int32_t pos = static_cast<int32_t>(n + 128);
    // Each call takes at least the 4 header bytes, so the loop ends; up to 3 trailing bytes are
    // ignored.
    while (static_cast<int64_t>(pos) + 4 <= size) {
        OldRecord rec;
        readRecord(rec, data, pos, size);
        records.push_back(rec);
    }
    position = pos;

    size_t i = 0;
    while (i < records.size()) {
        i = nextObject(i);
        if (i >= records.size()) break;
        size_t k = i;
        while (k < records.size() && records[k].tag != kTagKind) ++k;
        if (k >= records.size()) break;
        if (records[k].type != 3 || records[k].count != 1 || !records[k].payload) {
            i = k + (k == i ? 1 : 0);
            continue;
        }
        const int32_t kind = int32At(data, records[k].payload);
        // Steps past the object's own record, at which the polyline loops would otherwise stop at
        // once.
        i = i + 1;
        if (kind == 0) addPolyline(i, data, shapes);
        else if (kind == 1) addPolylineTagged(i, data, shapes);
        else i = nextObject(i);
    }
}

/*
 * Turns enhanced-metafile bytes into record objects. peekEmfRecord is the gate: it checks the type
 * and size prefix against the data, and the readers then check their own minimum length and counts
 * against the record's size. createEmfRecord and readEmfHeader move the index past the record,
 * while the remaining readers leave it alone. createEmfRecord fills in just type, size and name,
 * so a caller that also wants the points must keep the record's start and pass it to the matching
 * reader.
 */
#include "import2d/plenara/emf.h"

namespace {
// Assembles the value from little-endian bytes, so neither alignment nor host byte order matters:
// 20 45 4D 46 gives 0x464D4520. There is no range check; the caller guarantees four readable
// bytes.
uint32_t u32(const uint8_t* d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 | static_cast<uint32_t>(d[at + 2]) << 16 |
           static_cast<uint32_t>(d[at + 3]) << 24;
}
int32_t i32(const uint8_t* d, size_t at) { return static_cast<int32_t>(u32(d, at)); }

// x in the low 16 bits, y in the high 16 bits, both signed.
Vec2 packedPoint(const uint8_t* d, size_t at) {
    // The int16_t casts bring back the sign of each half: 0xFFFE0003 gives (3, -2).
    const uint32_t w = u32(d, at);
    return Vec2(static_cast<float>(static_cast<int16_t>(w & 0xffff)), static_cast<float>(static_cast<int16_t>(w >> 16)));
}

// Reads 16 bytes unchecked. Float holds integers exactly up to 2^24, so larger coordinates may
// round.
void readBounds(float out[4], const uint8_t* d, size_t at) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(i32(d, at + 4 * i));
}

// n packed points from at, a point equal to the one before it left out (the first is compared
// with (1000000, 1000000)).
void appendPackedPoints(const uint8_t* d, size_t at, int32_t n, std::vector<Vec2>& out) {
    // Outside the signed 16-bit range, so the first point can never equal it and be dropped.
    Vec2 previous(1000000.f, 1000000.f);
    for (int32_t k = 0; k < n; ++k, at += 4) {
        const Vec2 p = packedPoint(d, at);
        // The position still moves on by 4 for a skipped point. Only neighbours are compared: A A
        // B A becomes A B A.
        if (p == previous) continue;
        out.push_back(p);
        previous = p;
    }
}

// A record object of the type and size at index with its bounds read, when the record holds
// at least `head` bytes; null otherwise.
template <typename R>
std::unique_ptr<R> startPolyRecord(const uint8_t* data, size_t count, size_t index, int32_t head, int32_t& type,
                                   int32_t& size) {
    // The heads passed in, 28 and 32, reach past the bounds at bytes 8..23 and the counts after
    // them, so those reads need no further check. The type is only reported, not tested; that is
    // left to the caller.
    if (!peekEmfRecord(data, count, index, type, size) || size < head) return nullptr;
    auto r = std::make_unique<R>();
    r->recordType = type;
    r->recordSize = size;
    r->name = emfRecordName(type);
    readBounds(r->bounds, data, index + 8);
    return r;
}

// Indexed directly by record type. Reserved types keep an empty entry, because leaving one out
// would shift the names of all later types.
const char* const kNames[123] = {
    "",
    "HEADER", "POLYBEZIER", "POLYGON", "POLYLINE", "POLYBEZIERTO", "POLYLINETO", "POLYPOLYLINE", "POLYPOLYGON",
    "SETWINDOWEXTEX", "SETWINDOWORGEX", "SETVIEWPORTEXTEX", "SETVIEWPORTORGEX", "SETBRUSHORGEX", "EOF",
    "SETPIXELV", "SETMAPPERFLAGS", "SETMAPMODE", "SETBKMODE", "SETPOLYFILLMODE", "SETROP2", "SETSTRETCHBLTMODE",
    "SETTEXTALIGN", "SETCOLORADJUSTMENT", "SETTEXTCOLOR", "SETBKCOLOR", "OFFSETCLIPRGN", "MOVETOEX", "SETMETARGN",
    "EXCLUDECLIPRECT", "INTERSECTCLIPRECT", "SCALEVIEWPORTEXTEX", "SCALEWINDOWEXTEX", "SAVEDC", "RESTOREDC",
    "SETWORLDTRANSFORM", "MODIFYWORLDTRANSFORM", "SELECTOBJECT", "CREATEPEN", "CREATEBRUSHINDIRECT",
    "DELETEOBJECT", "ANGLEARC", "ELLIPSE", "RECTANGLE", "ROUNDRECT", "ARC", "CHORD", "PIE", "SELECTPALETTE",
    "CREATEPALETTE", "SETPALETTEENTRIES", "RESIZEPALETTE", "REALIZEPALETTE", "EXTFLOODFILL", "LINETO", "ARCTO",
    "POLYDRAW", "SETARCDIRECTION", "SETMITERLIMIT", "BEGINPATH", "ENDPATH", "CLOSEFIGURE", "FILLPATH",
    "STROKEANDFILLPATH", "STROKEPATH", "FLATTENPATH", "WIDENPATH", "SELECTCLIPPATH", "ABORTPATH", "",
    "COMMENT", "FILLRGN", "FRAMERGN", "INVERTRGN", "PAINTRGN", "EXTSELECTCLIPRGN", "BITBLT", "STRETCHBLT",
    "MASKBLT", "PLGBLT", "SETDIBITSTODEVICE", "STRETCHDIBITS", "EXTCREATEFONTINDIRECTW", "EXTTEXTOUTA",
    "EXTTEXTOUTW", "POLYBEZIER16", "POLYGON16", "POLYLINE16", "POLYBEZIERTO16", "POLYLINETO16",
    "POLYPOLYLINE16", "POLYPOLYGON16", "POLYDRAW16", "CREATEMONOBRUSH", "CREATEDIBPATTERNBRUSHPT",
    "EXTCREATEPEN", "POLYTEXTOUTA", "POLYTEXTOUTW", "SETICMMODE", "CREATECOLORSPACE", "SETCOLORSPACE",
    "DELETECOLORSPACE", "GLSRECORD", "GLSBOUNDEDRECORD", "PIXELFORMAT", "DRAWESCAPE", "EXTESCAPE", "",
    "SMALLTEXTOUT", "FORCEUFIMAPPING", "NAMEDESCAPE", "COLORCORRECTPALETTE", "SETICMPROFILEA", "SETICMPROFILEW",
    "ALPHABLEND", "SETLAYOUT", "TRANSPARENTBLT", "", "GRADIENTFILL", "SETLINKEDUFIS", "SETTEXTJUSTIFICATION",
    "COLORMATCHTOTARGETW", "CREATECOLORSPACEW",
};
}  // namespace

std::string emfRecordName(int32_t type) {
    // The range test comes before the lookup. Type 2 gives "PF_EMR_POLYBEZIER", type 69 an empty
    // string.
    if (type < 1 || type > 122 || kNames[type][0] == '\0') return std::string();
    return std::string("PF_EMR_") + kNames[type];
}

bool peekEmfRecord(const uint8_t* data, size_t count, size_t index, int32_t& type, int32_t& size) {
    // index > count is tested first because the subtraction is unsigned: with count 10 and index
    // 12 it would wrap to a huge value and pass.
    if (!data || index > count || count - index < 8) return false;
    type = i32(data, index);
    size = i32(data, index + 4);
    // The lower limit rejects negative sizes before the cast and ensures that a caller advancing
    // by size moves forward. Comparing with the bytes left avoids an overflowing sum: at index 80
    // of 100 bytes, size 20 fits and 24 does not.
    return size >= 8 && size % 4 == 0 && static_cast<size_t>(size) <= count - index;
}

std::unique_ptr<EmfRecord> createEmfRecord(const uint8_t* data, size_t count, size_t& index) {
    int32_t type = 0, size = 0;
    if (!peekEmfRecord(data, count, index, type, size)) return nullptr;
    std::unique_ptr<EmfRecord> r;
    switch (type) {
    // Only the object is made here. The points come from readEmfPolyBezier for 2, 5, 85 and 88,
    // and from readEmfPoly16 for 86 and 87.
    case 2: case 5: case 85: case 88: case 86: case 87:
        r = std::make_unique<EmfPolyRecord>();
        break;
    case 90: case 91:
        r = std::make_unique<EmfPolyPolyRecord>();
        break;
    case 35: case 36:
        r = std::make_unique<EmfTransformRecord>();
        break;
    case 62: case 63: case 64:
        r = std::make_unique<EmfPathRecord>();
        break;
    case 14: case 37: case 59: case 60: case 61: case 65: case 66: case 68:
    case 9: case 10: case 11: case 12: case 17: case 19: case 24: case 27: case 54:
    case 38: case 39: case 40: case 81: case 82: case 84: case 95:
        r = std::make_unique<EmfRecord>();
        break;
    default:
        // The index has not moved, so the caller can still use the peeked size to step over the
        // record.
        return nullptr;
    }
    r->recordType = type;
    r->recordSize = size;
    r->name = emfRecordName(type);
    index += static_cast<size_t>(size);
    return r;
}

bool readEmfHeader(EmfHeader& h, const uint8_t* data, size_t count, size_t& index) {
    int32_t type = 0, size = 0;
    // The fixed fields end at byte 87, so a record of at least 88 bytes covers all of the reads up
    // to the extent logic.
    if (count < static_cast<size_t>(kEmfHeaderMinimum) || !peekEmfRecord(data, count, index, type, size) ||
        size < kEmfHeaderMinimum)
        return false;
    const size_t at = index;
    readBounds(h.bounds, data, at + 8);
    readBounds(h.frameRect, data, at + 24);
    h.emfSignature = u32(data, at + 40);
    // On this exit the index is unchanged, but h already holds the bounds, frame and signature
    // just read.
    if (h.emfSignature != kEmfSignature) return false;
    h.emfVersion = u32(data, at + 44);
    h.byteCount = u32(data, at + 48);
    h.recordCount = u32(data, at + 52);
    h.handleCount = u32(data, at + 56);
    h.descriptionLength = u32(data, at + 60);
    h.descriptionOffset = u32(data, at + 64);
    h.paletteEntries = u32(data, at + 68);
    h.deviceSize[0] = i32(data, at + 72);
    h.deviceSize[1] = i32(data, at + 76);
    h.millimetreSize[0] = i32(data, at + 80);
    h.millimetreSize[1] = i32(data, at + 84);
    h.extent = size;
    // The description length counts 2-byte characters. The sum is 64 bits wide, because offset
    // 0xFFFFFFF0 with length 16 would wrap to 16 in 32 bits and look valid.
    const uint64_t descEnd = static_cast<uint64_t>(h.descriptionOffset) + 2ull * h.descriptionLength;
    // The header's own fields end where the description starts. With size 108, offset 88 and
    // length 10, extent becomes 88 and the extra values are not read, as those bytes are text.
    // With size 120 and offset 100, extent is 100 and they are read.
    if (h.descriptionOffset > 87 && descEnd <= static_cast<uint64_t>(size)) h.extent = static_cast<int32_t>(h.descriptionOffset);
    if (h.extent > 99) {
        for (int i = 0; i < 3; ++i) h.extra[i] = u32(data, at + 88 + 4 * i);
        h.hasExtra = true;
    }
    h.recordType = type;
    h.recordSize = size;
    h.name = emfRecordName(type);
    index += static_cast<size_t>(size);
    return true;
}

// Keeps repeated points, unlike readEmfPoly16: Bézier points work in groups of three, and dropping
// one would shift every later group.
std::unique_ptr<EmfPolyRecord> readEmfPolyBezier(const uint8_t* data, size_t count, size_t index) {
    int32_t type = 0, size = 0;
    auto r = startPolyRecord<EmfPolyRecord>(data, count, index, 28, type, size);
    const bool packed = type == 85 || type == 88;
    if (!r || (!packed && type != 2 && type != 5)) return nullptr;
    r->pointCount = i32(data, index + 24);
    const uint64_t each = packed ? 4 : 8;
    // Checked before the reserve and the reads. A record of 44 bytes has room for 4 packed points
    // or 2 wide ones.
    if (r->pointCount < 0 || 28 + each * static_cast<uint64_t>(r->pointCount) > static_cast<uint64_t>(size)) return nullptr;
    r->points.reserve(static_cast<size_t>(r->pointCount));
    for (int32_t k = 0; k < r->pointCount; ++k) {
        const size_t at = index + 28 + static_cast<size_t>(k) * each;
        r->points.push_back(packed ? packedPoint(data, at)
                                   : Vec2(static_cast<float>(i32(data, at)), static_cast<float>(i32(data, at + 4))));
    }
    return r;
}

// pointCount keeps the stored number, while points may be shorter once duplicates are gone, so
// loop over points.size(). The type is not tested; the caller must pass a record with packed
// points.
std::unique_ptr<EmfPolyRecord> readEmfPoly16(const uint8_t* data, size_t count, size_t index) {
    int32_t type = 0, size = 0;
    auto r = startPolyRecord<EmfPolyRecord>(data, count, index, 28, type, size);
    if (!r) return nullptr;
    r->pointCount = i32(data, index + 24);
    if (r->pointCount < 0 || 28 + 4 * static_cast<uint64_t>(r->pointCount) > static_cast<uint64_t>(size)) return nullptr;
    appendPackedPoints(data, index + 28, r->pointCount, r->points);
    return r;
}

// The points go to target, and the returned record's own list stays empty. They are gathered
// locally and appended at the end, so a failure leaves target untouched.
std::unique_ptr<EmfPolyPolyRecord> readEmfPolyPoly16(EmfPolyRecord& target, const uint8_t* data, size_t count,
                                                     size_t index) {
    int32_t type = 0, size = 0;
    auto r = startPolyRecord<EmfPolyPolyRecord>(data, count, index, 32, type, size);
    if (!r) return nullptr;
    r->polyCount = i32(data, index + 24);
    r->pointCount = i32(data, index + 28);
    // The per-polygon counts and the points take 4 bytes each: 2 polygons with 7 points need 32 +
    // 4 * 9 = 68 bytes.
    if (r->polyCount < 0 || r->pointCount < 0 ||
        32 + 4 * (static_cast<uint64_t>(r->polyCount) + static_cast<uint64_t>(r->pointCount)) > static_cast<uint64_t>(size))
        return nullptr;
    uint64_t total = 0;
    for (int32_t i = 0; i < r->polyCount; ++i) {
        const int32_t n = i32(data, index + 32 + 4 * static_cast<size_t>(i));
        if (n < 0) return nullptr;
        total += static_cast<uint64_t>(n);
        r->polyPointCounts.push_back(n);
    }
    // Together with the size check above, this keeps every read below inside the record, since
    // appendPackedPoints checks nothing itself.
    if (total > static_cast<uint64_t>(r->pointCount)) return nullptr;
    std::vector<Vec2> gathered;
    size_t at = index + 32 + 4 * static_cast<size_t>(r->polyCount);
    for (int32_t n : r->polyPointCounts) {
        const size_t first = gathered.size();
        appendPackedPoints(data, at, n, gathered);
        // Steps by the stored count, not the kept one, because dropped duplicates still take up
        // bytes.
        at += 4 * static_cast<size_t>(n);
        // Drops a closing point that repeats the polygon's first: (0,0) (4,0) (4,4) (0,0) keeps
        // three. The size test spares single points and empty polygons. polyPointCounts still says
        // 4.
        if (gathered.size() - first >= 2 && gathered.back() == gathered[first]) gathered.pop_back();
    }
    target.points.insert(target.points.end(), gathered.begin(), gathered.end());
    return r;
}

std::unique_ptr<EmfRecord> makeEmfValueRecord(const uint8_t* data, size_t count, size_t index) {
    int32_t type = 0, size = 0;
    // 20 bytes cover the prefix and the three values at 8..19.
    if (!peekEmfRecord(data, count, index, type, size) || size < 20) return nullptr;
    auto r = std::make_unique<EmfRecord>();
    r->recordType = type;
    r->recordSize = size;
    r->name = emfRecordName(type);
    for (int i = 0; i < 3; ++i) r->values.push_back(u32(data, index + 8 + 4 * static_cast<size_t>(i)));
    return r;
}

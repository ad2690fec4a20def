/*
 * Builds test documents in memory, from single bytes up to whole shape trees. Small helpers append
 * or patch integers in a byte vector, big-endian for PNG and little-endian for the document
 * formats. Shapes from squareShape, letterShape or sampleTree go through documentBytes to become a
 * version-4 file, which wrapVersion5 can rewrap with a thumbnail from encodePng. Old-format files
 * take another path: OldFormatWriter starts with a header and appends records in call order.
 */
#include "fixture_writer.h"

#include <cstring>

namespace plenara_fixtures {

namespace {
// CRC-32 as PNG uses it, one bit at a time. The value is inverted on entry and on return, so an
// earlier result can be passed as crc to continue over more bytes.
uint32_t crc32Of(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBE32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers type and data. For a 13-byte IHDR the
// length is 13 and the CRC runs over 17 bytes. type must have at least four characters.
void chunk(Bytes& png, const char* type, const Bytes& data) {
    putBE32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    putBE32(png, crc32Of(body.data(), body.size()));
}
}  // namespace

Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes b;
    chunk(b, type, data);
    return b;
}

Bytes exifOrientationBlock(int orientation, bool littleEndian) {
    Bytes b;
    const auto u16 = [&](unsigned v) {
        b.push_back(static_cast<uint8_t>(littleEndian ? v & 0xFF : v >> 8));
        b.push_back(static_cast<uint8_t>(littleEndian ? v >> 8 : v & 0xFF));
    };
    // A 32-bit value is written as two 16-bit halves in the chosen order. The value 8 gives 08 00
    // 00 00 in little-endian and 00 00 00 08 in big-endian.
    const auto u32 = [&](uint32_t v) {
        u16(littleEndian ? v & 0xFFFF : v >> 16);
        u16(littleEndian ? v >> 16 : v & 0xFFFF);
    };
    b.push_back(littleEndian ? 'I' : 'M');
    b.push_back(littleEndian ? 'I' : 'M');
    u16(0x2A);
    u32(8);  // the first directory follows the header
    u16(1);  // one entry: orientation, a short, one value
    u16(0x112);
    u16(3);
    u32(1);
    // The value field is four bytes wide and a short sits at its start in both byte orders, so the
    // padding follows it.
    u16(static_cast<unsigned>(orientation));
    u16(0);
    u32(0);  // no next directory
    return b;
}

// rgba must hold width * height * 4 bytes, row after row from the top.
Bytes encodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        // Each PNG row starts with its filter type; 0 means the bytes are stored unfiltered.
        raw.push_back(0);
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4;
        raw.insert(raw.end(), row, row + width * 4);
    }
    // A zlib header read as a big-endian number must be a multiple of 31: 0x7801 is 30721, or 31 *
    // 991.
    Bytes z = {0x78, 0x01};
    size_t at = 0;
    // A stored block has a 16-bit length, so longer data is split. Each block has a final-block
    // flag, the length and its complement, low byte first. A 4 x 4 image gives 4 * 17 = 68 raw
    // bytes and the block head 01 44 00 BB FF. The loop body runs at least once, so empty data
    // still gets a final block.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, which zlib puts after the last block, high byte first.
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t c : raw) {
        s1 = (s1 + c) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    putBE32(z, (s2 << 16) | s1);

    Bytes png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    Bytes ihdr;
    putBE32(ihdr, static_cast<uint32_t>(width));
    putBE32(ihdr, static_cast<uint32_t>(height));
    // 8 bits per channel, colour type 6 (RGBA), then standard compression and filtering and no
    // interlacing.
    for (uint8_t v : {8, 6, 0, 0, 0}) ihdr.push_back(v);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// Overwrites four bytes at the offset, low byte first, and grows the buffer with zeros if it is
// too short. It never shifts later bytes. Going through uint32_t makes negative values come out as
// two's complement: -1 gives FF FF FF FF.
void putInt32(Bytes& b, size_t at, int32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

void putInt64(Bytes& b, size_t at, int64_t v) {
    if (b.size() < at + 8) b.resize(at + 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

// version4 must hold at least its 13-byte header, which is dropped here and replaced by the id
// area at offset 1024.
Bytes wrapVersion5(const Bytes& version4, const Bytes& thumbnail, const Version5Options& o) {
    Bytes out(1037, 0);
    std::memcpy(out.data(), "korvanelle05;", 13);
    // The three numbers fill offsets 1000 to 1023, ending right where the document part begins.
    putInt64(out, kVersionNumbers, o.version1);
    putInt64(out, kVersionNumbers + 8, o.version2);
    putInt64(out, kVersionNumbers + 16, o.version3);
    // A longer id is cut to 12 characters and a shorter one is padded with zeros; byte 1036 stays
    // 0 either way.
    std::memcpy(out.data() + 1024, o.id.data(), std::min<size_t>(12, o.id.size()));
    // The version-4 file after its header: body-present bool, body, trailer.
    out.insert(out.end(), version4.begin() + 13, version4.end());
    // Measured before the thumbnail is appended, so that it covers the document alone. For a
    // version-4 file of N bytes it is 1037 + (N - 13) - 1024 = N.
    const int64_t documentPart = static_cast<int64_t>(out.size()) - 1024;
    putInt64(out, kLengthA, documentPart);
    putInt64(out, kLengthB, 0);
    putInt64(out, kLengthL, static_cast<int64_t>(thumbnail.size()));
    out.insert(out.end(), thumbnail.begin(), thumbnail.end());
    return out;
}

OldFormatWriter::OldFormatWriter(int32_t headerExtension) {
    // The first record starts at 128 + headerExtension, and the same extension is stored at offset
    // 24.
    data_.assign(128 + static_cast<size_t>(headerExtension), 0);
    std::memcpy(data_.data(), "MORVALEX PRT&CUT", 16);
    putInt32(data_, 16, 7);
    putInt32(data_, 24, headerExtension);
}

// The payload is not checked against type and count, so a test can also write records that
// disagree with themselves. closedFlag(1) gives 16 04 03 01 01 00 00 00, as 1046 is 0x0416.
void OldFormatWriter::record(int16_t tag, int8_t type, int8_t count, const Bytes& payload) {
    data_.push_back(static_cast<uint8_t>(tag));
    data_.push_back(static_cast<uint8_t>(static_cast<uint16_t>(tag) >> 8));
    data_.push_back(static_cast<uint8_t>(type));
    data_.push_back(static_cast<uint8_t>(count));
    data_.insert(data_.end(), payload.begin(), payload.end());
}

void OldFormatWriter::object(int32_t kind) {
    record(1024, 0, 0, {});
    Bytes k;
    putInt32(k, 0, kind);
    record(1025, 3, 1, k);
}

void OldFormatWriter::vertex(double x, double y, int16_t tag) {
    Bytes p(16);
    // The doubles are copied in the host's byte order, which matches the other fields on a
    // little-endian machine.
    std::memcpy(p.data(), &x, 8);
    std::memcpy(p.data() + 8, &y, 8);
    record(tag, 4, 2, p);
}

void OldFormatWriter::closedFlag(int32_t value) {
    Bytes p;
    putInt32(p, 0, value);
    record(1046, 3, 1, p);
}

void OldFormatWriter::raw(const Bytes& b) { data_.insert(data_.end(), b.begin(), b.end()); }

// Writes no closed flag; call closedFlag afterwards to add one to this object.
void OldFormatWriter::polyline(const std::vector<std::pair<double, double>>& points) {
    object(0);
    for (const auto& [x, y] : points) vertex(x, y);
}

// ---- shape trees ----

static ShapeContour contourOf(const std::vector<Vec2>& pts, bool closed) {
    ShapeContour c;
    c.bounds.reset();
    c.closed = closed;
    // Both handles are zero, which leaves the edges straight.
    for (const Vec2& p : pts) c.addPoint(ShapePoint(p, Vec2(), Vec2()));
    return c;
}

Shape squareShape(float x, float y, float size) {
    ShapeGeometry g;
    // squareShape(20, 0, 5) gives the corners (20, 0), (25, 0), (25, 5) and (20, 5).
    g.contours.push_back(contourOf({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, true));
    auto poly = makePolygonShape(2, std::move(g), ShapeProperties(), "square");
    Shape s(0, std::move(poly));
    return s;
}

Shape letterShape(int32_t charCode, float fontSize) {
    auto letter = std::make_unique<InternalShape_letter>();
    letter->charCode = charCode;
    letter->advance = 10.f;
    // The cast is unchecked and relies on a new letter already holding letter properties.
    static_cast<ShapeProperties_letter&>(*letter->properties).fontSize = fontSize;
    letter->geometry.contours.push_back(contourOf({{0, 0}, {8, 0}, {4, 10}}, true));
    // Copied after the contour is added, so both geometries hold the triangle.
    letter->letterGeometry = letter->geometry;
    Shape s(2, std::move(letter));
    return s;
}

ShapeList sampleTree() {
    ShapeList list;
    for (int code : {1, 3, 4}) {
        ShapeGeometry g;
        // Code 3 gets an open contour, 1 and 4 closed ones.
        g.contours.push_back(contourOf({{0, 0}, {5, 0}, {5, 5}}, code != 3));
        Shape s(0, makePolygonShape(code, std::move(g), ShapeProperties(), "kind" + std::to_string(code)));
        s.transform = Matrix2D{1, 0, 0, 1, float(code), 2};
        list.shapes.push_back(std::move(s));
    }
    {
        ShapeProperties p;
        p.layerName = "Cut Layer";
        p.fillMode = 2;
        p.fillStops = {{ColourRGBA{1, 0, 0, 1}, 0.f}, {ColourRGBA{0, 0, 1, 1}, 1.f}};
        p.tags = {{3, "alpha"}, {7, "beta"}};
        p.hasMatrixA = p.hasMatrixC = true;
        p.matrixA = Matrix2D{2, 0, 0, 2, 1, 1};
        p.matrixC = Matrix2D{0, 1, -1, 0, 0, 0};
        p.dashFlag = true;
        p.dashOffset = 0.5f;
        p.dashes = {1.f, 2.f, 3.f};
        p.label.labelText1 = "label";
        // The three values differ, so fields swapped on writing or reading would show up in a
        // comparison.
        p.longA = 11;
        p.longB = 12;
        p.longC = 13;
        p.colourB = ColourRGBA{0.1f, 0.2f, 0.3f, 0.4f};
        ShapeGeometry g;
        ShapeContour outer = contourOf({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, true);
        // Replaces the plain corner with one that has handles, so the tree also holds a curved
        // outline.
        outer.points[1] = ShapePoint({20, 0}, {-2, 0}, {0, 3});
        g.contours.push_back(outer);
        g.contours.push_back(contourOf({{5, 5}, {10, 5}, {10, 10}}, false));
        Shape s(0, makePolygonShape(2, std::move(g), p, "polygon"));
        s.transform = Matrix2D{0, 1, -1, 0, 30, 0};
        list.shapes.push_back(std::move(s));
    }
    {
        std::vector<Shape> inner;
        inner.push_back(letterShape('A', 36.f));
        inner.push_back(squareShape(1, 1, 3));
        Shape g(0, makeGroupShape(inner, 5));
        g.transform = Matrix2D::translation(100, 0);
        list.shapes.push_back(std::move(g));
    }
    {
        std::vector<Shape> letters;
        for (int32_t c : {int32_t('H'), int32_t(0x00e9)}) {
            auto letter = std::make_unique<InternalShape_letter>();
            letter->charCode = c;
            // Unlike letterShape's result, these letters have record kind 0 and are given no
            // outline.
            letters.push_back(Shape(0, std::move(letter)));
        }
        auto text = makeGroupShape(letters, 7);
        // Unchecked cast: it holds only while makeGroupShape returns a text object for kind 7.
        auto* t = static_cast<InternalShape_text*>(text.get());
        t->textFlag = true;
        t->boxWidth = 42.f;
        static_cast<ShapeProperties_text&>(*t->properties).alignment = "center";
        list.shapes.push_back(Shape(0, std::move(text)));
    }
    // Must come after the last push so that it matches the list: three simple shapes, the polygon,
    // the group and the text make 6.
    list.count = static_cast<int32_t>(list.shapes.size());
    return list;
}

Bytes documentBytes(const ShapeList& tree) {
    PlenaraDocument doc;
    doc.body.shapes = tree;
    return doc.toBytes();
}

}  // namespace plenara_fixtures

// Binary records 1001-1003: hand-derived bytes, odd inputs and truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "outline_fixtures.h"
#include "outlines/bezier_path.h"

namespace {

// Checks the little-endian byte layout of stored bezier paths against records built by hand. Bytes
// chains field appenders into a string, twoContourBytes uses them to lay out a whole path, and
// readPath and writePath run strings through in-memory streams. The tests cover exact round trips,
// odd field values, a cut at each offset and copying. Since reading answers true even on bad
// input, the stream's fail state tells success from failure.
struct Bytes {
    std::string s;
    Bytes& u8(uint8_t v) { s.push_back(char(v)); return *this; }
    // Low byte first: 1002 is 0x03ea and becomes ea 03. u32 builds on this, so its low half comes
    // first as well.
    Bytes& u16(uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& pairs(std::initializer_list<Vec2> ps) {
        u32(uint32_t(ps.size()));
        for (const Vec2& p : ps) f32(p.x).f32(p.y);
        return *this;
    }
    Bytes& box(float a, float b, float c, float d) { return u16(1003).f32(a).f32(b).f32(c).f32(d); }
};

// Gives the record body without the leading id 1001, which writeVersioned adds, so expected
// strings start at the contour count.
std::string writePath(const BezierPath& p) {
    std::ostringstream os;
    BinaryOutStream out(&os);
    EXPECT_TRUE(p.write(out));
    return os.str();
}

// start is taken by value, so a caller can read over a filled path and keep its own copy
// unchanged.
BezierPath readPath(const std::string& bytes, bool* ok = nullptr, BezierPath start = BezierPath()) {
    std::istringstream is(bytes);
    BinaryInStream in(&is);
    EXPECT_TRUE(start.read(in)) << "readers always answer true";
    if (ok) *ok = !is.fail();
    return start;
}

// A closed contour with handles and an open one, as the writer lays them out.
std::string twoContourBytes(uint8_t closedByte = 1, uint16_t secondId = 1002) {
    // With the default arguments this makes 4 + 105 + 81 + 18 = 208 bytes: count, three-point
    // contour, two-point contour, the path's box.
    Bytes b;
    b.u32(2);
    b.u16(1002)
        .pairs({{0, 0}, {10, 0}, {5, 8}})
        .pairs({{-1, 0}, {0, -2}, {3, 0.5f}})
        .pairs({{1, 0}, {0, 2}, {-3, -0.5f}})
        .u8(closedByte)
        .box(0, 0, 10, 8);
    b.u16(secondId).pairs({{20, 20}, {30, 25}}).pairs({{0, 0}, {0, 0}}).pairs({{0, 0}, {0, 0}}).u8(0).box(20, 20, 30, 25);
    b.box(0, 0, 30, 25);
    return b.s;
}

}  // namespace

TEST(OutlineRecords, EmptyPathBytes) {
    // The length must be given because the literal holds zero bytes and would otherwise end at the
    // first one. 22 is 4 for the count, 2 for the box id and 16 for four floats.
    const std::string expected("\x00\x00\x00\x00\xeb\x03\xec\x78\xad\x60\xec\x78\xad\x60\xec\x78\xad\xe0\xec\x78\xad\xe0", 22);
    EXPECT_EQ(writePath(BezierPath()), expected);
    bool ok = false;
    BezierPath back = readPath(expected, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(back.contours.empty());
    EXPECT_EQ(back.bounds, boundingBox());
    EXPECT_EQ(writePath(back), expected);

    std::ostringstream os;
    BinaryOutStream out(&os);
    BinarySerializable::writeVersioned(BezierPath(), out);
    EXPECT_EQ(os.str().substr(0, 2), std::string("\xe9\x03", 2)) << "the path's own id 1001";
}

TEST(OutlineRecords, TwoContourPathReadsAndRewritesIdentically) {
    const std::string bytes = twoContourBytes();
    bool ok = false;
    const BezierPath p = readPath(bytes, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(p.contours.size(), 2u);
    EXPECT_TRUE(p.contours[0].closed);
    EXPECT_FALSE(p.contours[1].closed);
    EXPECT_EQ(p.contours[0].inHandles[2], Vec2(3, 0.5f));
    EXPECT_EQ(p.contours[0].outHandles[1], Vec2(0, 2));
    EXPECT_EQ(p.contours[1].bounds, (boundingBox{20, 20, 30, 25}));
    EXPECT_EQ(p.bounds, (boundingBox{0, 0, 30, 25}));
    EXPECT_EQ(p.pointCount, 0u) << "contours read from a record bypass the budget count";
    EXPECT_EQ(writePath(p), bytes);
}

TEST(OutlineRecords, OddInputs) {
    {  // closed byte 2 reads as closed and is written back as 1
        const BezierPath p = readPath(twoContourBytes(2));
        ASSERT_EQ(p.contours.size(), 2u);
        EXPECT_TRUE(p.contours[0].closed);
        EXPECT_EQ(writePath(p), twoContourBytes(1));
    }
    {  // reading into a path that holds contours replaces them; pointCount stays
        BezierPath start = loadFixturePath("ring_o.json");
        start.addContour(squareContour(0, 0, 5));
        const BezierPath p = readPath(twoContourBytes(), nullptr, start);
        EXPECT_EQ(p.contours.size(), 2u);
        EXPECT_EQ(p.contours[1].points[1], Vec2(30, 25));
        // The record holds 3 + 2 = 5 points, so 12 is the count from before the read.
        EXPECT_EQ(p.pointCount, 12u);
    }
    {  // a wrong nested id fails the stream, keeps the contours read, appends the unread one
        bool ok = true;
        const BezierPath p = readPath(twoContourBytes(1, 1003), &ok);
        EXPECT_FALSE(ok);
        ASSERT_EQ(p.contours.size(), 2u);
        EXPECT_EQ(p.contours[0].points.size(), 3u);
        EXPECT_TRUE(p.contours[1].points.empty());
        EXPECT_EQ(p.bounds, boundingBox()) << "the path's box is left as it was";
    }
    {  // a count of 2^32 - 1 on a short stream allocates nothing up front
        Bytes b;
        // The reader has to stop when the stream fails, whatever the counts say: the 12 point
        // bytes give (1, 2), then x = 3 with no y.
        b.u32(0xffffffffu).u16(1002).u32(0xffffffffu).f32(1).f32(2).f32(3);
        bool ok = true;
        const BezierPath p = readPath(b.s, &ok);
        EXPECT_FALSE(ok);
        ASSERT_EQ(p.contours.size(), 1u);
        ASSERT_EQ(p.contours[0].points.size(), 2u);
        EXPECT_EQ(p.contours[0].points[1], Vec2(3, 0)) << "the point cut short keeps zero bytes";
        EXPECT_EQ(p.contours[0].inHandles.size(), 2u) << "missing handles read as no handle";
        EXPECT_EQ(p.contours[0].outHandles[1], Vec2());
    }
}

TEST(OutlineRecords, TruncatedAtEveryOffset) {
    const std::string bytes = twoContourBytes();
    const BezierPath full = readPath(bytes);
    for (size_t n = 0; n < bytes.size(); ++n) {
        bool ok = true;
        const BezierPath p = readPath(bytes.substr(0, n), &ok);
        EXPECT_FALSE(ok) << n;
        // Asserted, not just expected, because c also indexes full.contours below, which has two
        // entries.
        ASSERT_LE(p.contours.size(), 2u) << n;
        for (size_t c = 0; c < p.contours.size(); ++c) {
            EXPECT_EQ(p.contours[c].inHandles.size(), p.contours[c].points.size()) << n;
            EXPECT_EQ(p.contours[c].outHandles.size(), p.contours[c].points.size()) << n;
            const auto& got = p.contours[c].points;
            const auto& want = full.contours[c].points;
            ASSERT_LE(got.size(), want.size()) << n;
            // k + 1 < size leaves out the last point, which may be cut short, and does not wrap on
            // an empty list as size() - 1 would.
            for (size_t k = 0; k + 1 < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << "offset " << n;
            if (!got.empty()) {
                // The last point read is a prefix of the stored bytes, its missing bytes zero.
                const Vec2 last = got.back(), w = want[got.size() - 1];
                // A cut inside x leaves y unread and zero; a cut inside y leaves x complete.
                // Either way one of these terms holds.
                EXPECT_TRUE(last.x == w.x || last.x == 0.0f || last.y == 0.0f) << n;
            }
        }
        // The last 16 bytes are the floats of the path's box. Below 208 - 16 = 192 none of them
        // has arrived, so the box keeps its default.
        if (n < bytes.size() - 16) {
            EXPECT_EQ(p.bounds, boundingBox()) << n;
        }
    }
}

TEST(OutlineRecords, CopyKeepsCountAndBothBoxes) {
    BezierPath p = loadFixturePath("star.json");
    p.selectionBounds = {1, 2, 3, 4};
    p.showPoints = 1;
    const BezierPath copy(p);
    BezierPath assigned;
    assigned = p;
    // The cast adds const so that both pointers have one type, which the braced list needs to be
    // deduced.
    for (const BezierPath* q : {&copy, const_cast<const BezierPath*>(&assigned)}) {
        EXPECT_EQ(q->pointCount, 10u);
        EXPECT_EQ(q->bounds, p.bounds);
        EXPECT_EQ(q->selectionBounds, p.selectionBounds);
        EXPECT_EQ(q->showPoints, 1);
        EXPECT_EQ(q->contours[0].points, p.contours[0].points);
    }
    // Self-assignment must not lose the contours, as clearing them before copying would.
    assigned = assigned;
    EXPECT_EQ(assigned.contours.size(), 1u);
}

/*
 * Checks how OldPlenaraReader turns a stream of tagged records into polygon shapes and how
 * PlenaraDocument imports the same bytes. OldFormatWriter builds the input, which most tests pass
 * straight to the reader. The damaged cases patch or extend otherwise valid bytes to show which
 * polylines survive. The last test goes through loadFromBytes instead, where the polylines end up
 * in one group and the drawing is mirrored vertically.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "import2d/plenara/old_reader.h"
#include "plenara_test_util.h"

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
// Uses a new reader and list per call, so nothing carries over between inputs. The final position
// and the reader's records are dropped; a test that needs them runs its own reader.
ShapeList readOld(const Bytes& b) {
    ShapeList list;
    OldPlenaraReader reader;
    int32_t pos = 0;
    reader.read(b.data(), pos, static_cast<int32_t>(b.size()), list);
    return list;
}

// The cast is unchecked, so the shape must be a polygon. at(0) throws if there is no contour, but
// further contours would go unnoticed.
const ShapeContour& onlyContour(Shape& s) {
    return static_cast<InternalShape_polygon&>(*s.internal).geometry.contours.at(0);
}
}  // namespace

TEST(PlenaraOldFormat, PolylineObjectsOfBothKinds) {
    OldFormatWriter w;
    w.polyline({{0, 0}, {1, 0}});
    w.polyline({{5, 5}});  // one vertex: nothing
    w.object(1);
    w.vertex(0, 0, 1036);
    // This record lies between two vertices of the same object and must neither end it nor add a
    // point: shapes[1] still has exactly two points.
    w.record(1088, 4, 2, Bytes(16, 0));
    w.vertex(3, 4, 1036);
    w.closedFlag(0);
    w.object(1);
    w.vertex(0, 0, 1036);
    w.vertex(3, 4, 1036);
    w.closedFlag(1);
    w.object(3);  // skipped kind
    w.vertex(9, 9);
    w.vertex(9, 8);
    w.raw({1, 2, 3});  // stray bytes
    ShapeList list = readOld(w.bytes());
    // Five objects give three shapes, because the single-vertex polyline and the object of kind 3
    // produce nothing.
    ASSERT_EQ(list.size(), 3u);
    for (Shape& s : list.shapes) {
        EXPECT_EQ(s.internal->name, "qztpoly");
        EXPECT_TRUE(s.selected);
    }
    EXPECT_TRUE(onlyContour(list.shapes[0]).closed);
    EXPECT_FALSE(onlyContour(list.shapes[1]).closed);
    EXPECT_TRUE(onlyContour(list.shapes[2]).closed);
    EXPECT_EQ(onlyContour(list.shapes[1]).points.size(), 2u);
    EXPECT_EQ(onlyContour(list.shapes[1]).points[1].position, Vec2(3, 4));
    EXPECT_EQ(list.shapes[0].internal->properties->strokeColour, (ColourRGBA{1, 0, 0, 1}));
}

TEST(PlenaraOldFormat, HeaderAndRecordLayout) {
    // Exactly 128 bytes with N = 0: no room for records.
    OldFormatWriter empty;
    EXPECT_EQ(empty.bytes().size(), 128u);
    EXPECT_EQ(readOld(empty.bytes()).size(), 0u);

    // Tag 3597 with type byte 2 is read as doubles: its 16-byte payload must not become records.
    OldFormatWriter w(8);
    w.object(0);
    w.vertex(1, 1);
    Bytes fake(16, 0);
    fake[0] = 0x00;
    fake[1] = 0x04;  // would read as a 1024 record if taken as int16s
    w.record(3597, 2, 2, fake);
    w.vertex(2, 3);
    OldPlenaraReader reader;
    ShapeList list;
    int32_t pos = 0;
    const Bytes b = w.bytes();
    reader.read(b.data(), pos, static_cast<int32_t>(b.size()), list);
    // Walking the 16 payload bytes as records would upset this count. Read as doubles they are a
    // point at practically (0, 0), which joins (1, 1) and (2, 3) to make the three points checked
    // below.
    ASSERT_EQ(reader.records.size(), 5u);
    EXPECT_EQ(reader.records[3].type, 4);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(onlyContour(list.shapes[0]).points.size(), 3u);  // the 3597 record is a type-4 pair too
}

TEST(PlenaraOldFormat, HostileHeadersBlocksAndVertices) {
    const double inf = std::numeric_limits<double>::infinity();
    // make builds the input, shapes is the expected list size, and points is the expected vertex
    // count of the first shape, checked when there is one.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        size_t shapes;
        size_t points;
    } cases[] = {
        {"negative N", [] {
             OldFormatWriter w;
             w.polyline({{0, 0}, {1, 1}});
             Bytes b = w.bytes();
             // N sits at byte 24. A negative value yields no shapes, although the polyline's bytes
             // are intact.
             putInt32(b, 24, -100);
             return b;
         }, 0, 0},
        {"N near 2^31", [] {
             OldFormatWriter w;
             w.polyline({{0, 0}, {1, 1}});
             Bytes b = w.bytes();
             // Adding the 128 header bytes to 2147483637 passes the int32 maximum, so an end
             // position computed in 32 bits would wrap.
             putInt32(b, 24, std::numeric_limits<int32_t>::max() - 10);
             return b;
         }, 0, 0},
        {"huge bitmap", [] {
             OldFormatWriter w;
             Bytes p;
             putInt32(p, 0, 1);
             // 65535 times 65535 is 4294836225, more than an int32 holds. The polyline written
             // after this block must still be read.
             putInt32(p, 4, 65535);
             putInt32(p, 8, 65535);
             p.push_back(32);
             p.push_back(0);
             putInt32(p, 14, 0);
             w.record(1074, 3, 1, Bytes(p.begin(), p.begin() + 4));
             w.raw(Bytes(p.begin() + 4, p.end()));
             w.polyline({{0, 0}, {1, 1}});
             return w.bytes();
         }, 1, 2},
        {"bad vertices", [inf] {
             OldFormatWriter w;
             // NaN, infinity and 1e300, which is finite as a double but too large for a float, are
             // dropped, leaving two points. The second polyline keeps a single vertex and so gives
             // no shape.
             w.polyline({{0, 0}, {NAN, 1}, {inf, 2}, {1e300, 3}, {4, 4}});
             w.polyline({{0, 0}, {-inf, 1}});
             return w.bytes();
         }, 1, 2},
        {"blob past end", [] {
             OldFormatWriter w;
             Bytes p;
             putInt32(p, 0, 1);
             // The stated length of 1073741824 bytes runs far past the data, yet the polyline
             // behind the block must still be found.
             putInt32(p, 4, 1 << 30);
             w.record(1105, 3, 1, Bytes(p.begin(), p.begin() + 4));
             w.raw(Bytes(p.begin() + 4, p.end()));
             w.polyline({{0, 0}, {1, 1}});
             return w.bytes();
         }, 1, 2},
    };
    for (auto& c : cases) {
        Bytes b = c.make();
        // Asks for spare capacity to be given up, so that a read past the end is more likely to
        // leave the allocation and be noticed by a memory checker.
        b.shrink_to_fit();
        ShapeList list = readOld(b);
        ASSERT_EQ(list.size(), c.shapes) << c.what;
        if (c.shapes) {
            EXPECT_EQ(onlyContour(list.shapes[0]).points.size(), c.points) << c.what;
        }
    }
}

TEST(PlenaraOldFormat, DocumentGroupsAndMirrorsTheDrawing) {
    OldFormatWriter w;
    w.polyline({{10, 20}, {110, 20}});
    w.polyline({{10, 70}, {60, 45}});
    w.polyline({{110, 70}, {10, 20}});
    PlenaraDocument doc;
    // The drawing spans x 10 to 110 and y 20 to 70, so it is 100 by 50. Import maps x to x - 10
    // and y to 70 - y: (10, 70) becomes (0, 0) and (110, 20) becomes (100, 50).
    ASSERT_TRUE(doc.loadFromBytes(w.bytes()));
    EXPECT_TRUE(doc.isLoaded);
    ASSERT_EQ(doc.layers().size(), 1u);
    Shape& group = doc.layers().shapes[0];
    ASSERT_TRUE(group.internal->isGroup());
    auto& g = static_cast<InternalShape_group&>(*group.internal);
    ASSERT_EQ(g.children.size(), 3u);
    for (const Shape& s : g.children.shapes) EXPECT_EQ(s.internal->name, "qztpoly");
    auto paths = emitPaths(doc);
    ASSERT_EQ(paths.size(), 3u);
    // (min x, max y) -> (0, 0); (min x, min y) -> (0, height).
    EXPECT_EQ(paths[1].contours[0].points[0], Vec2(0, 0));
    EXPECT_EQ(paths[0].contours[0].points[0], Vec2(0, 50));
    EXPECT_EQ(paths[0].contours[0].points[1], Vec2(100, 50));
    const boundingBox box = documentBox(doc);
    EXPECT_NEAR(box.minX, 0, 1e-3);
    EXPECT_NEAR(box.minY, 0, 1e-3);
    EXPECT_NEAR(box.maxX, 100, 1e-3);
    EXPECT_NEAR(box.maxY, 50, 1e-3);
}

/*
 * Writes shape lists to bytes, reads them back with readLayerShapes and compares the result, then
 * gives the reader records that are short, wrapped, of unknown kind, oversized in their counts or
 * nested very deeply. Several tests patch sizes, codes or counts at offsets worked out from the
 * record layout, so a layout change has to be followed there too. Where drawing matters, emitPaths
 * shows what the shapes that were read still produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "log_capture.h"
#include "plenara_test_util.h"

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
ShapeList readList(const Bytes& b) {
    ShapeList list;
    DocReader r(b.data(), static_cast<int64_t>(b.size()));
    readLayerShapes(list, r);
    return list;
}

// A list without groups has depth 0, and each group adds one to the depth of its children. The
// function recurses once per level, so it relies on the reader having limited the nesting.
int treeDepth(const ShapeList& list) {
    int deepest = 0;
    for (const Shape& s : list.shapes)
        if (s.internal->isGroup())
            deepest = std::max(deepest, 1 + treeDepth(static_cast<InternalShape_group&>(*s.internal).children));
    return deepest;
}

// Casting to a reference throws std::bad_cast if the shape is of another kind, so a wrong kind
// fails the test instead of being read through the wrong type.
template <typename T>
T& internalOf(Shape& s) {
    return dynamic_cast<T&>(*s.internal);
}
}  // namespace

TEST(PlenaraShapes, TreeOfEveryKindWritesAndReadsBackEqual) {
    ShapeList tree = sampleTree();
    const Bytes first = listBytes(tree);
    ShapeList back = readList(first);
    ASSERT_EQ(back.size(), 6u);
    std::vector<int> codes;
    for (const Shape& s : back.shapes) codes.push_back(s.internal->typeCode);
    EXPECT_EQ(codes, (std::vector<int>{1, 3, 4, 2, 5, 7}));
    EXPECT_EQ(back.shapes[0].transform, (Matrix2D{1, 0, 0, 1, 1, 2}));
    EXPECT_FALSE(internalOf<InternalShape_polygon>(back.shapes[1]).geometry.contours[0].closed);

    auto& poly = internalOf<InternalShape_polygon>(back.shapes[3]);
    const ShapeProperties& p = *poly.properties;
    EXPECT_EQ(p.layerName, "Cut Layer");
    ASSERT_EQ(p.fillStops.size(), 2u);
    EXPECT_EQ(p.fillStops[1].colour, (ColourRGBA{0, 0, 1, 1}));
    ASSERT_EQ(p.tags.size(), 2u);
    EXPECT_EQ(p.tags[1].text, "beta");
    EXPECT_EQ(p.tags[1].kind, 7);
    EXPECT_TRUE(p.hasMatrixC);
    // Matrices are optional one by one: the absent one must be reported as absent even though its
    // neighbour was written.
    EXPECT_FALSE(p.hasMatrixB);
    EXPECT_EQ(p.matrixC, (Matrix2D{0, 1, -1, 0, 0, 0}));
    EXPECT_EQ(p.dashes, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(p.dashOffset, 0.5f);
    EXPECT_EQ(p.longA, 11);
    EXPECT_EQ(p.longC, 13);
    EXPECT_EQ(p.colourB, (ColourRGBA{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(p.label.labelText1, "label");
    ASSERT_EQ(poly.geometry.contours.size(), 2u);
    const ShapePoint& handled = poly.geometry.contours[0].points[1];
    EXPECT_EQ(handled.inHandle, Vec2(-2, 0));
    EXPECT_FALSE(handled.noOutHandle);
    EXPECT_TRUE(poly.geometry.contours[0].points[0].noInHandle);

    auto& group = internalOf<InternalShape_group>(back.shapes[4]);
    ASSERT_EQ(group.children.size(), 2u);
    auto& letter = internalOf<InternalShape_letter>(group.children.shapes[0]);
    EXPECT_EQ(letter.charCode, 'A');
    // Reading leaves the outline in letterGeometry and just marks it. It reaches geometry in a
    // later walk with kOpMoveLetterOutlines.
    EXPECT_TRUE(letter.needsGeometryMove);
    EXPECT_EQ(letter.letterGeometry.contours.size(), 1u);
    EXPECT_EQ(static_cast<ShapeProperties_letter&>(*letter.properties).fontSize, 36.f);

    auto& text = internalOf<InternalShape_text>(back.shapes[5]);
    EXPECT_EQ(text.content(), "H\xc3\xa9");
    EXPECT_EQ(text.boxWidth, 42.f);
    EXPECT_EQ(static_cast<ShapeProperties_text&>(*text.properties).alignment, "center");

    // Writing the list again must give identical bytes, which also covers fields that have no
    // check of their own above.
    EXPECT_EQ(listBytes(back), first);
}

TEST(PlenaraShapes, TextContentSkipsSurrogatesAndCloneIsDeep) {
    std::vector<Shape> letters;
    // 0xD800 is a surrogate and has no UTF-8 form of its own, so it is left out. 0x1F600 lies
    // above 0xFFFF and takes four bytes, F0 9F 98 80.
    for (int32_t c : {0x41, 0xD800, 0x1F600}) {
        auto l = std::make_unique<InternalShape_letter>();
        l->charCode = c;
        letters.push_back(Shape(0, std::move(l)));
    }
    auto text = makeGroupShape(letters, 7);
    EXPECT_EQ(static_cast<InternalShape_text&>(*text).content(), "A\xf0\x9f\x98\x80");

    ShapeList tree = sampleTree();
    Shape copy(tree.shapes[4]);
    auto& child = internalOf<InternalShape_group>(copy).children.shapes[1];
    // Changes the copy's child two levels down. If copying shared the children, the source checked
    // below would show (99, 99) and a moved transform.
    internalOf<InternalShape_polygon>(child).geometry.contours[0].points[0].position = Vec2(99, 99);
    child.transform = Matrix2D::translation(5, 5);
    const Shape& source = internalOf<InternalShape_group>(tree.shapes[4]).children.shapes[1];
    EXPECT_EQ(internalOf<InternalShape_polygon>(const_cast<Shape&>(source)).geometry.contours[0].points[0].position,
              Vec2(1, 1));
    EXPECT_TRUE(source.transform.isIdentity());
}

TEST(PlenaraShapes, ShortRecordsKeepDefaults) {
    // A Shape record that ends right after tagValue.
    ShapeList one;
    one.shapes.push_back(squareShape(0, 0, 1));
    // Both values are set in memory but are not part of the short record, so they must come back
    // as defaults and not as "custom" and 5.
    one.shapes[0].identifier = "custom";
    one.shapes[0].longValue = 5;
    ShapeList back = readList(listBytes(one));
    ASSERT_EQ(back.size(), 1u);
    const Shape& s = back.shapes[0];
    EXPECT_FALSE(s.recordFlag);
    EXPECT_EQ(s.longValue, 0);
    EXPECT_EQ(s.identifier, kBlankIdentifier);
    EXPECT_TRUE(s.text1.empty());
    EXPECT_TRUE(s.text2.empty());
    EXPECT_TRUE(s.loaded);

    // A list with last index -1 is empty and skipped by its size.
    Bytes empty;
    putInt32(empty, 0, 20);
    putInt32(empty, 4, -1);
    // The size field says 20 while the buffer has 24 bytes, and the filler is not a valid record.
    // Ending at 20 shows that the reader jumps by the size, neither stopping after the 8-byte head
    // nor running to the end.
    empty.resize(24, 0xee);
    DocReader r(empty.data(), static_cast<int64_t>(empty.size()));
    ShapeList none;
    readLayerShapes(none, r);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(r.position(), 20);
}

TEST(PlenaraShapes, LetterOutlinesOnlyForKindTwoLettersWithACode) {
    // An outline is kept when the record kind is 2 and the character code is not 0. The other
    // three cases each break one of these conditions.
    struct Case {
        uint8_t kind;
        int32_t code;
        size_t contours;
    } cases[] = {{2, 'A', 1}, {2, 0, 0}, {0, 'A', 0}, {1, 'A', 0}};
    for (const Case& c : cases) {
        ShapeList list;
        Shape s = letterShape(c.code, 20.f);
        s.recordKind = c.kind;
        list.shapes.push_back(s);
        // Kind 2 with code 0 still carries an outline block that the reader must skip.
        ShapeList back = readList(listBytes(list));
        ASSERT_EQ(back.size(), 1u) << int(c.kind);
        auto& letter = internalOf<InternalShape_letter>(back.shapes[0]);
        EXPECT_EQ(letter.letterGeometry.contours.size(), c.contours) << int(c.kind) << " " << c.code;
        EXPECT_EQ(back.shapes[0].recordKind, c.kind);
    }
}

TEST(PlenaraShapes, DeletedAndUnknownShapesAreNotWritten) {
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 1));
    list.shapes[0].deleted = true;
    list.shapes.push_back(Shape(0, createInternalShape(9)));
    // With nothing to write, the list yields no bytes at all, not even a head.
    EXPECT_TRUE(listBytes(list).empty());
    list.shapes.push_back(squareShape(5, 5, 1));
    ShapeList back = readList(listBytes(list));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(emitPaths(back)[0].contours[0].points[0], Vec2(5, 5));

    // A group whose children are all deleted is written without a child list and reads back.
    ShapeList outer;
    std::vector<Shape> kids{squareShape(0, 0, 1)};
    kids[0].deleted = true;
    outer.shapes.push_back(Shape(0, makeGroupShape(kids, 5)));
    // A value other than the default shows that the reader stays aligned when the child list is
    // missing. The square that follows checks the same for the next entry.
    internalOf<InternalShape_group>(outer.shapes[0]).scale = 3.f;
    outer.shapes.push_back(squareShape(7, 7, 1));
    ShapeList back2 = readList(listBytes(outer));
    ASSERT_EQ(back2.size(), 2u);
    EXPECT_EQ(internalOf<InternalShape_group>(back2.shapes[0]).children.size(), 0u);
    EXPECT_EQ(internalOf<InternalShape_group>(back2.shapes[0]).scale, 3.f);
    EXPECT_EQ(back2.shapes[1].internal->typeCode, 2);
}

TEST(PlenaraShapes, WrappedEntriesContinueAfterTheOuterEntry) {
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 1));
    // Kind 1 puts the shape's record inside an outer entry with a size of its own.
    list.shapes[0].recordKind = 1;
    list.shapes.push_back(squareShape(9, 9, 1));
    Bytes b = listBytes(list);
    // Three stray bytes after the first inner record, inside its outer entry.
    int32_t entrySize = 0;
    // Offset 9 is the first entry: the list head takes 8 bytes, size and last index, and one
    // presence byte follows. The entry's size counts its own four bytes, so adding it to 9 gives
    // the entry's end.
    std::memcpy(&entrySize, b.data() + 9, 4);
    const size_t entryEnd = 9 + static_cast<size_t>(entrySize);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(entryEnd), {0x7f, 0x7f, 0x7f});
    // The outer entry and the list both grow by three, so the sizes stay consistent. A reader that
    // went on right after the inner record would take 0x7f for the next presence byte and miss the
    // second square.
    putInt32(b, 9, entrySize + 3);
    putInt32(b, 0, static_cast<int32_t>(b.size()));
    ShapeList back = readList(b);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.shapes[0].recordKind, 1);
    auto paths = emitPaths(back);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].contours[0].points[0], Vec2(9, 9));
}

TEST(PlenaraShapes, UnknownInternalKindIsSkippedWhole) {
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 1));
    list.shapes.push_back(squareShape(3, 3, 1));
    Bytes b = listBytes(list);
    // The first polygon record: list head 8, present 1, entry head 5, hasInternal 1.
    const size_t internalAt = 8 + 1 + 5 + 1;
    // The internal record starts at byte 15 with its 4-byte size, and its type code follows at 19.
    // The size is left correct, which lets the reader step over contents it cannot interpret.
    b[internalAt + 4] = 9;
    ShapeList back = readList(b);
    ASSERT_EQ(back.size(), 2u);
    // The shape keeps its place in the list with an invalid internal part that remembers the code.
    // It emits nothing, so one path remains.
    EXPECT_FALSE(back.shapes[0].internal->valid);
    EXPECT_EQ(back.shapes[0].internal->typeCode, 9);
    EXPECT_EQ(emitPaths(back).size(), 1u);
}

TEST(PlenaraShapes, HugeCountsAndDeepNestingStayBounded) {
    // Last index 2^31 - 1 with a single slot present.
    ShapeList list;
    list.shapes.push_back(squareShape(0, 0, 1));
    Bytes b = listBytes(list);
    // A last index of 2147483647 means a slot count one above the int32 range. The reader has to
    // stop where the data ends and may not allocate by this number.
    putInt32(b, 4, std::numeric_limits<int32_t>::max());
    ShapeList back = readList(b);
    EXPECT_EQ(back.size(), 1u);
    EXPECT_EQ(back.count, std::numeric_limits<int32_t>::max());

    // 10,000 nested groups, laid out by hand: list > shape > group > list ...
    const int levels = 10000;
    // Sizes are worked out from the innermost level, because each record's size includes what it
    // contains. A level adds 12 bytes for the group, 70 for the shape and 9 for the list, so l[0]
    // is 91, l[1] is 182 and l[10000] is 910091.
    std::vector<int64_t> g(levels + 1), s(levels + 1), l(levels + 1);
    for (int k = 0; k <= levels; ++k) {
        g[k] = k == 0 ? 12 : 12 + l[k - 1];
        s[k] = g[k] + 70;
        l[k] = s[k] + 9;
    }
    Bytes nested;
    auto i32 = [&](int64_t v) { putInt32(nested, nested.size(), static_cast<int32_t>(v)); };
    auto u8 = [&](uint8_t v) { nested.push_back(v); };
    // Heads are written from the outermost level inwards, since each list opens inside the group
    // above it.
    for (int k = levels; k >= 0; --k) {
        i32(l[k]); i32(0); u8(1);              // list with one present slot
        i32(s[k]); u8(0); u8(1);               // kind-0 Shape with an internal shape
        i32(g[k]); u8(5); i32(6); u8(5); u8(0);  // group, common block without properties
        u8(k == 0 ? 0 : 1);                    // hasChildren
    }
    // The rest of each shape follows its internal record, so the tails come in the opposite order,
    // innermost first. Nine floats and seven integers make 64 bytes, which with the 6 bytes of
    // shape head give the 70 used above.
    for (int k = 0; k <= levels; ++k) {
        for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            i32(static_cast<int32_t>(bits));
        }
        for (int i = 0; i < 7; ++i) i32(0);  // frame points and tagValue
    }
    // Guards the hand-made layout: if the written length differed from the outermost size, the
    // checks below would be testing a malformed file.
    ASSERT_EQ(static_cast<int64_t>(nested.size()), l[levels]);
    LogCapture log;
    ShapeList deep = readList(nested);
    ASSERT_EQ(deep.size(), 1u);
    // The reader cuts the tree near kMaxShapeNesting, with one level of leeway in either
    // direction. Reaching the limit logs one error in total, not one for each level left out.
    EXPECT_LE(treeDepth(deep), kMaxShapeNesting + 1);
    EXPECT_GE(treeDepth(deep), kMaxShapeNesting - 1);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(emitPaths(deep).empty());
}

TEST(PlenaraShapes, PropertiesReadingDefaultsAndRecordSizes) {
    // A base record that ends right after codeValue.
    ShapeProperties full;
    full.strokeColour = ColourRGBA{0, 1, 0, 1};
    Bytes b(400);
    DocWriter w(b.data(), 0);
    full.write(w);
    // Cut the record after codeValue: 4 size, 2 bytes, colour 16, 8 floats, 1 + label, ...
    ShapeProperties probe;
    Bytes shortRec = b;
    // Locate codeValue (0x4000800) in the written bytes.
    size_t at = 0;
    // Searches for the little-endian bytes 00 08 00 04, so the test need not add up the sizes of
    // the fields before codeValue. at ends up just behind them.
    for (size_t i = 0; i + 4 <= shortRec.size(); ++i)
        if (shortRec[i] == 0x00 && shortRec[i + 1] == 0x08 && shortRec[i + 2] == 0x00 && shortRec[i + 3] == 0x04) {
            at = i + 4;
            break;
        }
    ASSERT_GT(at, 0u);
    // The size and the reader's end both move to the cut, so an attempt to read a later field
    // would run out of data and show up in ok().
    putInt32(shortRec, 0, static_cast<int32_t>(at));
    DocReader r(shortRec.data(), static_cast<int64_t>(at));
    probe.read(r);
    EXPECT_TRUE(r.ok());
    // A short record does not fall back to the constructor's values: it gives "Layer\n", 5 and -5,
    // where a fresh object has "Default Layer", 1.57 and 1.14. The stroke colour lies before the
    // cut and is read as written.
    EXPECT_EQ(probe.layerName, "Layer\n");
    EXPECT_EQ(probe.colourB, ColourRGBA{});
    EXPECT_EQ(probe.paramH, 5.f);
    EXPECT_EQ(probe.paramI, -5.f);
    EXPECT_EQ(probe.strokeColour, (ColourRGBA{0, 1, 0, 1}));
    ShapeProperties fresh;
    EXPECT_EQ(fresh.layerName, "Default Layer");
    EXPECT_EQ(fresh.paramH, 1.57f);
    EXPECT_EQ(fresh.paramI, 1.14f);
    EXPECT_EQ(fresh.colourB, (ColourRGBA{0.58f, 0.64f, 0.66f, 1.0f}));
    // Red ends up in the lowest byte. The alpha bits are forced on first, so this compares just
    // the three colour channels.
    EXPECT_EQ(packColour(fresh.strokeColour) | 0xff000000u, 0xff0000ffu);

    // A letter with a zero offset is eight bytes shorter.
    auto measured = [](const ShapeProperties& p) {
        // Without a buffer the writer only measures, and its position runs downwards from -1.
        // After 8 bytes it stands at -9, and -1 - (-9) gives 8.
        DocWriter m(nullptr, -1);
        p.write(m);
        return -1 - m.position();
    };
    ShapeProperties_letter a, moved;
    // One nonzero component is enough for the offset to be stored, and then both floats are
    // written, which makes the 8 bytes.
    moved.letterOffset = Vec2(0, 0.5f);
    EXPECT_EQ(measured(moved) - measured(a), 8);

    // A stop block with last index -1 gives no stops.
    ShapeProperties stops;
    stops.fillMode = 2;
    Bytes sb(400);
    DocWriter sw(sb.data(), 0);
    stops.write(sw);
    ShapeProperties readStops;
    // Starts with one stop in place, so an empty result shows that reading cleared the old
    // contents.
    readStops.fillStops = {{}};
    DocReader sr(sb.data(), sw.position());
    readStops.read(sr);
    EXPECT_TRUE(readStops.fillStops.empty());
    EXPECT_EQ(readStops.fillMode, 2);
}

TEST(PlenaraShapes, NonFiniteMatricesReadAsIdentity) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, inf, -inf}) {
        // Slots 0 to 5 hold the scale, rotation and shift values. The last row is left as 0, 0, 1
        // throughout.
        for (int slot = 0; slot < 6; ++slot) {
            Bytes b(36);
            float values[9] = {2, 0, 5, 0, 2, 6, 0, 0, 1};
            values[slot] = bad;
            std::memcpy(b.data(), values, 36);
            DocReader r(b.data(), 36);
            // Starts from a matrix that is not the identity, so a reader that merely left it alone
            // would fail. All 36 bytes must still be consumed, or the fields after a rejected
            // matrix would be read from the wrong place.
            Matrix2D m{3, 0, 0, 3, 1, 1};
            m.read(r);
            EXPECT_TRUE(m.isIdentity()) << slot;
            EXPECT_EQ(r.position(), 36);
        }
    }
    Bytes b(36);
    const float good[9] = {2, 0, 5, 0, 2, 6, 0, 0, 1};
    std::memcpy(b.data(), good, 36);
    DocReader r(b.data(), 36);
    Matrix2D m;
    m.read(r);
    // The shift sits at the end of each row in the file, 5 and 6 at slots 2 and 5, and moves to
    // the last two fields of Matrix2D.
    EXPECT_EQ(m, (Matrix2D{2, 0, 0, 2, 5, 6}));
}

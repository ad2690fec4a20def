/*
 * Exercises whole documents: recognising the header, parsing versions 4 and 5, saving and loading,
 * pulling out the thumbnail, and importing. A version 4 document is built from shapes, and
 * wrapVersion5 puts it together with a PNG into the version 5 form; tests then patch single header
 * bytes or length fields. When parseBytes refuses a document, it returns false and leaves a
 * negative code in the position argument. The import test swaps the jewel box builder for a
 * recording one, so it sees the paths without building a real mesh.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "model/mesh_pool.h"
#include "app/core/file_system.h"
#include "import2d/artwork_import.h"
#include "import_test_target.h"
#include "log_capture.h"
#include "plenara_test_util.h"
#include "temp_xdg.h"

using namespace plenara_test;
using namespace plenara_fixtures;

namespace {
// The squares differ in place and size, so a test can tell them apart: the second starts at x = 20
// with side 5, which puts its next corner at (25, 0).
ShapeList twoSquares() {
    ShapeList l;
    l.shapes.push_back(squareShape(0, 0, 10));
    l.shapes.push_back(squareShape(20, 0, 5));
    return l;
}

// Six pixels of four channels make 24 bytes. The largest value is 23 * 11 = 253, so nothing wraps
// and all the bytes differ.
Bytes thumbnailPng() {
    std::vector<uint8_t> rgba(3 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 11);
    return encodePng(3, 2, rgba);
}
}  // namespace

TEST(PlenaraContainer, HeaderVersionDigits) {
    const Bytes v4 = documentBytes(twoSquares());
    struct Case {
        const char* digits;
        int32_t version;
        bool parsed;
        size_t shapes;
    } cases[] = {
        {"04", 4, true, 2},
        {"06", 6, false, 0},   // above 5: refused with -1
        {"0/", -1, true, 2},   // a non-digit reads like version 4
    };
    for (const Case& c : cases) {
        Bytes b = v4;
        // The name fills bytes 0 to 9, so the two version digits are bytes 10 and 11. The
        // character '/' comes just before '0', which is why "0/" gives version -1.
        b[10] = static_cast<uint8_t>(c.digits[0]);
        b[11] = static_cast<uint8_t>(c.digits[1]);
        PlenaraDocument doc;
        int32_t pos = 0;
        EXPECT_EQ(parseBytes(doc, b, pos), c.parsed) << c.digits;
        EXPECT_EQ(doc.formatVersion, c.version) << c.digits;
        EXPECT_EQ(doc.layers().size(), c.shapes) << c.digits;
        if (!c.parsed) {
            // The code in pos is only checked on refusal; after a successful parse it is not a
            // failure code.
            EXPECT_EQ(pos, -1) << c.digits;
        }
    }
    // Only byte 11 counts: "15" is version 5, here refused for its short prologue.
    Bytes b = v4;
    b.resize(900);
    b[10] = '1';
    b[11] = '5';
    PlenaraDocument doc;
    int32_t pos = 0;
    EXPECT_FALSE(parseBytes(doc, b, pos));
    EXPECT_EQ(doc.formatVersion, 5);
    EXPECT_EQ(pos, -3);
    // The old "korvanelle06;" name is no document header at all.
    Bytes other = v4;
    std::memcpy(other.data(), "korvanelle06;", 13);
    PlenaraDocument refused;
    EXPECT_FALSE(parseBytes(refused, other, pos));
    EXPECT_EQ(pos, -1);
}

TEST(PlenaraContainer, SniffNeedsMoreThanFifteenBytes) {
    TempDir dir;
    for (auto [bytes, expected] : {std::pair<std::string, bool>{"korvanelle05;xy", false},
                                   {"korvanelle05;xyz", true},
                                   {"MORVALEX PRT&CUT", true},
                                   {"korvanelle05:xyz", false},
                                   {"<svg version=1.1>", false}}) {
        const std::string path = dir.path() + "/f.bin";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        PlenaraDocument doc;
        EXPECT_EQ(sniffPlenaraFile(doc, path.c_str()), expected) << bytes;
        if (bytes.size() > 15) {
            // The header text is filled in even when the file is refused, provided it has at least
            // 16 bytes.
            EXPECT_EQ(doc.headerText, bytes.substr(0, 13));
        }
    }
    PlenaraDocument doc;
    EXPECT_FALSE(sniffPlenaraFile(doc, (dir.path() + "/missing").c_str()));
}

TEST(PlenaraContainer, LoadSaveRoundTripAndOneByteFile) {
    TempDir dir;
    const std::string path = dir.path() + "/doc.plenara3";
    PlenaraDocument doc;
    doc.body.shapes = twoSquares();
    ASSERT_TRUE(doc.save(path.c_str()));
    PlenaraDocument back;
    ASSERT_TRUE(back.load(path.c_str()));
    EXPECT_TRUE(back.isLoaded);
    EXPECT_EQ(back.formatVersion, 4);
    auto paths = emitPaths(back);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].contours[0].points[1], Vec2(25, 0));

    const std::string text = dir.path() + "/one.txt";
    FILE* f = fopen(text.c_str(), "wb");
    fputc('x', f);
    fclose(f);
    // A single byte is enough for load to succeed, but it yields no paths. An empty file and a
    // missing one both fail.
    PlenaraDocument tiny;
    EXPECT_TRUE(tiny.load(text.c_str()));
    EXPECT_TRUE(emitPaths(tiny).empty());
    const std::string empty = dir.path() + "/empty";
    fclose(fopen(empty.c_str(), "wb"));
    EXPECT_FALSE(tiny.load(empty.c_str()));
    EXPECT_FALSE(tiny.load((dir.path() + "/none").c_str()));
}

TEST(PlenaraContainer, Version5ReadsLikeVersion4AndChecksItsNumbers) {
    const Bytes v4 = documentBytes(twoSquares());
    const Bytes v5 = wrapVersion5(v4, thumbnailPng());
    PlenaraDocument doc;
    int32_t pos = 0;
    ASSERT_TRUE(parseBytes(doc, v5, pos));
    EXPECT_EQ(doc.formatVersion, 5);
    EXPECT_EQ(emitPaths(doc).size(), 2u);

    // The code tells which check failed: -1 and -2 for the two version numbers, -3 for a length
    // that does not fit the data. The length near INT64_MAX would overflow if it were simply added
    // to an offset.
    struct Case {
        size_t at;
        int64_t value;
        int32_t code;
    } cases[] = {
        {kVersionNumbers + 8, 300000001, -1},
        {kVersionNumbers + 16, 300000001, -2},
        {kVersionNumbers + 8, -1, -1},  // compared as unsigned
        {kLengthA, static_cast<int64_t>(v5.size()), -3},
        {kLengthA, -5, -3},
        {kLengthB, INT64_MAX - 10, -3},
    };
    for (const Case& c : cases) {
        Bytes b = v5;
        putInt64(b, c.at, c.value);
        PlenaraDocument d;
        EXPECT_FALSE(parseBytes(d, b, pos)) << c.at << " " << c.value;
        EXPECT_EQ(pos, c.code) << c.at << " " << c.value;
        // A refused document must not keep shapes from a partial read.
        EXPECT_EQ(d.layers().size(), 0u);
    }
    // The limit is inclusive: 300000000 passes where 300000001 was refused above.
    Bytes ok = v5;
    putInt64(ok, kVersionNumbers + 16, 300000000);
    EXPECT_TRUE(parseBytes(doc, ok, pos));
}

TEST(PlenaraContainer, ThumbnailExtractionChecksEveryRange) {
    const Bytes png = thumbnailPng();
    const Bytes v5 = wrapVersion5(documentBytes(twoSquares()), png);
    Bytes out;
    ASSERT_TRUE(extractPlenaraThumbnail(v5, out));
    EXPECT_EQ(out, png);

    // Each patch spoils one thing in a document whose thumbnail was just extracted correctly, so a
    // refusal comes from that patch. The "version 15" case is stricter than parsing: the parser
    // looks only at byte 11 and would call it version 5, while extraction also wants the '0' in
    // byte 10.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
    } cases[] = {
        {"version 04", [](Bytes& b) { b[11] = '4'; }},
        {"version 15", [](Bytes& b) { b[10] = '1'; }},
        {"L past end", [](Bytes& b) { putInt64(b, kLengthL, 1000000); }},
        {"A negative", [](Bytes& b) { putInt64(b, kLengthA, -1); }},
        {"B negative", [](Bytes& b) { putInt64(b, kLengthB, -1024); }},
        {"L negative", [](Bytes& b) { putInt64(b, kLengthL, -1); }},
        {"A near 2^63", [](Bytes& b) { putInt64(b, kLengthA, INT64_MAX - 100); }},
        {"L near 2^63", [](Bytes& b) { putInt64(b, kLengthL, INT64_MAX); }},
        {"A+B+L wraps", [](Bytes& b) {
             // Twice 2^63 - 1 plus 2 is 2^64, which wraps to 0 in 64 bits, so a range check on the
             // plain sum would let these lengths through.
             putInt64(b, kLengthA, INT64_MAX);
             putInt64(b, kLengthB, INT64_MAX);
             putInt64(b, kLengthL, 2);
         }},
        {"too short", [](Bytes& b) { b.resize(39); }},
    };
    for (auto& c : cases) {
        Bytes b = v5;
        c.patch(b);
        b.shrink_to_fit();  // ASan sees any read past the end
        Bytes o;
        EXPECT_FALSE(extractPlenaraThumbnail(b, o)) << c.what;
        // The output must stay empty on refusal, so a caller cannot mistake leftover bytes for a
        // picture.
        EXPECT_TRUE(o.empty()) << c.what;
    }
}

TEST(PlenaraContainer, EveryCutOfEveryFixtureLoadsWithoutHarm) {
    OldFormatWriter old;
    old.polyline({{0, 0}, {10, 0}, {10, 10}});
    old.polyline({{1, 1}, {2, 2}});
    const Bytes v4 = documentBytes(sampleTree());
    const Bytes fixtures[] = {v4, wrapVersion5(v4, thumbnailPng()), old.bytes()};
    LogCapture quiet;
    for (const Bytes& full : fixtures) {
        // Tries every proper prefix, from one byte up to one byte short of the full document.
        for (size_t n = 1; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            PlenaraDocument doc;
            // Unlike parseBytes, loadFromBytes reports success even for a truncated document. What
            // the two calls below return is not checked, only that they finish on whatever was
            // read.
            ASSERT_TRUE(doc.loadFromBytes(cut));
            emitPaths(doc);
            Bytes thumb;
            extractPlenaraThumbnail(cut, thumb);
        }
    }
}

TEST(PlenaraContainer, ImportDriverReadsAllThreeForms) {
    TempDir dir;
    OldFormatWriter old;
    old.polyline({{10, 20}, {20, 20}, {20, 30}});
    const Bytes v4 = documentBytes(twoSquares());
    struct Case {
        const char* name;
        Bytes bytes;
        size_t paths;
        Vec2 firstPoint;
    } cases[] = {{"v4.plenara3", v4, 2, {0, 0}},
                 {"v5.plenara3", wrapVersion5(v4, thumbnailPng()), 2, {0, 0}},
                 {"old.qzt", old.bytes(), 1, {0, 10}}};
    // In the old form the point (10, 20) comes out as (0, 10). That fits x less the smallest x, 10
    // - 10, and the largest y less y, 30 - 20.
    for (const Case& c : cases) {
        ASSERT_TRUE(writeWholeFile(dir.file(c.name), c.bytes));
        std::vector<BezierPath> out;
        EXPECT_TRUE(loadPlenaraOutlines(dir.file(c.name), &out)) << c.name;
        ASSERT_EQ(out.size(), c.paths) << c.name;
        EXPECT_EQ(out[0].contours[0].points[0], c.firstPoint) << c.name;
    }

    // The whole import hands the same paths to the chosen builder (here a recording jewel box).
    static std::vector<BezierPath> built;
    // Static, like the path list above, so that the lambda below can use it without a capture.
    // Both are therefore reset before each import.
    static int builds = 0;
    // Puts the real builders back when the test ends, including when a failed ASSERT returns
    // early; otherwise later tests in this process would get the recording one.
    struct Restore {
        ~Restore() { OutlineBuilderTable::active() = OutlineBuilderTable::real(); }
    } restore;
    OutlineBuilderTable::active().jewelBox = [](ImportTarget& t, const std::vector<BezierPath>& paths, uint32_t, bool,
                                                const BedLimits&) {
        built = paths;
        ++builds;
        t.meshPool().addMesh(PLXRmesh());  // a build that made nothing would fail the import
    };
    // Reads the files that the first loop left in the temporary folder.
    for (const Case& c : cases) {
        built.clear();
        builds = 0;
        RecordingTarget target;
        EXPECT_TRUE(importPlenaraFile(3, target, 8, dir.file(c.name), BedLimits::round(200, 180), true, false, false))
            << c.name;
        EXPECT_EQ(builds, 1) << c.name;
        ASSERT_EQ(built.size(), c.paths) << c.name;
        EXPECT_EQ(built[0].contours[0].points[0], c.firstPoint) << c.name;
        EXPECT_EQ(built[0].contours[0].sourceIndex, 0) << c.name;
    }
    // A document whose body was cut off reaches no builder.
    Bytes cut = wrapVersion5(v4, thumbnailPng());
    // Half of the file is gone, but its header still states the full lengths, so they no longer
    // fit the data.
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(writeWholeFile(dir.file("cut.plenara3"), cut));
    RecordingTarget target;
    // The loop above left the count at 1, so it must be cleared for the zero below to mean
    // anything.
    builds = 0;
    EXPECT_FALSE(importPlenaraFile(3, target, 8, dir.file("cut.plenara3"), BedLimits::round(200, 180), true, false, false));
    EXPECT_EQ(builds, 0);
}

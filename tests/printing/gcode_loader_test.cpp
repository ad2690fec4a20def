// The G-code loader and the toolpath model, headless: parsing, prisms, blocks, colours, the
// draw split, line counting and hostile input.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "printing/gcode_loader.h"
#include "printing/gcode_model.h"
#include "platform/memory_hints.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

// Fixture for tests that load G-code text from real files. The range of feed rates is shared
// between models, so what one load leaves behind can change the colours of the next; the clears on
// scratch keep tests and table rows apart.
class GCodeLoad : public ::testing::Test {
protected:
    // scratch never receives a load, so clearing it matters for the shared range alone. Without
    // this, a feed rate from an earlier test could stay in toolpathValueMin or toolpathValueMax
    // and upset the colour test.
    void SetUp() override { GCODEModelsContainer::clear(&scratch); }

    // Give it a model to load into that one again; otherwise it makes a fresh one. A failed load
    // is recorded but the pointer still comes back, so callers check sizes before they index.
    std::shared_ptr<GCODEModelsContainer> load(const std::string& text, std::shared_ptr<GCODEModelsContainer> into = {}) {
        if (!into) into = std::make_shared<GCODEModelsContainer>();
        const std::string path = dir.file("in" + std::to_string(++files) + ".gcode");
        writeFileOrDie(path, text);
        GCodeFileLoader loader(into);
        EXPECT_TRUE(loader.load(path));
        return into;
    }

    // The size checks come first because the loop bounds its index by points and uses it on
    // normals too. ASSERT returns from this helper alone, so the calling test carries on after a
    // failure. Values are checked for count, not for finiteness.
    static void expectAllFinite(const GCODEModelsContainer& m) {
        for (const GCodeToolpathBlock& b : m.blocks) {
            ASSERT_EQ(b.points.size(), b.normals.size());
            ASSERT_EQ(b.points.size(), b.values.size());
            for (size_t i = 0; i < b.points.size(); ++i)
                for (int a = 0; a < 3; ++a) {
                    ASSERT_TRUE(std::isfinite(b.points[i][a])) << i;
                    ASSERT_TRUE(std::isfinite(b.normals[i][a])) << i;
                }
        }
        EXPECT_TRUE(std::isfinite(m.printTime));
    }

    GCODEModelsContainer scratch;
    TempDir dir;
    int files = 0;
};

void expectVec(const Vec3& got, const Vec3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// Absolute E draws when it rises above the last E: in the retract row E0 to E0.5 gives a prism and
// the E0.4 after it gives none. Under M83 the sign of E decides, yet the amounts still add up:
// after M83 and E0.5, M82 with E0.4 is a step back. Extruding without X or Y travel draws nothing.
TEST_F(GCodeLoad, LinesReadAsTheDrawnMovesTheyMake) {
    const struct {
        const char* name;
        std::string text;
        uint32_t points;
        std::optional<Vec3> from, to;  // the last prism's ridge ends (z already + 0.3)
    } cases[] = {
        {"travel only", "G0 X10 Y0 F6000\nG0 X10 Y10\n", 0, {}, {}},
        {"one extrusion", "G1 X0 Y0 F1200\nG1 X10 Y0 E0.5\n", 10, Vec3{0, 0, 0.3f}, Vec3{10, 0, 0.3f}},
        {"words without spaces", "G1X10Y20 E1\n", 10, Vec3{0, 0, 0.3f}, Vec3{10, 20, 0.3f}},
        {"words after Z", "G1 Z0.3 X5 E1\n", 10, Vec3{0, 0, 0.3f}, Vec3{5, 0, 0.6f}},
        {"E in a comment", "G0 X10 ; TRAVEL MOVE\nG1 X10 Y5 (E5) Z1\n", 0, {}, {}},
        {"comment after the words", "G1 X10 E1 ; X99 Y99\n", 10, Vec3{0, 0, 0.3f}, Vec3{10, 0, 0.3f}},
        {"retract, travel and prime",
         "G1 F1500 E-6.5\nG0 X5 Y5\nG1 F1500 E0\nG1 X10 Y5 E0.5\nG1 X20 Y5 E0.4\n", 10, Vec3{5, 5, 0.3f},
         Vec3{10, 5, 0.3f}},
        {"relative extrusion", "M83\nG1 X10 E0.5\nG1 X20 E0.5\nG1 X30 E-0.5\n", 20, Vec3{10, 0, 0.3f},
         Vec3{20, 0, 0.3f}},
        {"absolute extrusion again", "M83\nG1 X10 E0.5\nM82\nG1 X20 E0.4\n", 10, Vec3{0, 0, 0.3f},
         Vec3{10, 0, 0.3f}},
        {"set E position", "G1 X10 E5\nG92 E0\nG1 X20 E1\n", 20, Vec3{10, 0, 0.3f}, Vec3{20, 0, 0.3f}},
        {"set XYZ position", "G92 X100 Y50 Z2\nG1 X110 E1\n", 10, Vec3{100, 50, 2.3f}, Vec3{110, 50, 2.3f}},
        {"relative axes", "G1 X10 Y10\nG91\nG1 X5 Y5 E1\n", 10, Vec3{10, 10, 0.3f}, Vec3{15, 15, 0.3f}},
        {"back to absolute", "G91\nG1 X5\nG90\nG1 X7 E1\n", 10, Vec3{5, 0, 0.3f}, Vec3{7, 0, 0.3f}},
        {"home Z only", "G1 X10 Y20 Z5\nG28 Z\nG1 X11 E1\n", 10, Vec3{10, 20, 0.3f}, Vec3{11, 20, 0.3f}},
        {"home all", "G1 X10 Y20 Z5\nG28\nG1 X1 E1\n", 10, Vec3{0, 0, 0.3f}, Vec3{1, 0, 0.3f}},
        {"other G codes ignored", "G10 X9\nG17 X5 E1\nG2 X4 E2\nG1 X1 E3\n", 10, Vec3{0, 0, 0.3f},
         Vec3{1, 0, 0.3f}},
        {"leading blanks, line number, checksum", "  N10 G1 X10 E1*45\n", 10, Vec3{0, 0, 0.3f},
         Vec3{10, 0, 0.3f}},
        {"two-digit move codes", "G01 X10 E1\nG00 X20 Y3\n", 10, Vec3{0, 0, 0.3f}, Vec3{10, 0, 0.3f}},
        {"vertical and prime-only moves add no prism", "G1 Z5 E1\nG1 E2\n", 0, {}, {}},
        {"lower-case letters are not words", "G1 x10 E1\ng1 X5 E2\n", 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = load(c.text);
        EXPECT_TRUE(m->ready);
        EXPECT_EQ(m->pointCount, c.points);
        // A file with no drawn move still leaves one block, an empty one, so blocks[0] exists for
        // the travel-only rows too.
        ASSERT_EQ(m->blocks.size(), 1u);
        const GCodeToolpathBlock& b = m->blocks[0];
        ASSERT_EQ(b.points.size(), c.points);
        if (c.from) {
            // A prism is ten points, so size - 10 is the first point of the last one: its point 0
            // is the ridge over the move's start, its point 2 the ridge over the end. With 20
            // points those are indexes 10 and 12.
            expectVec(b.points[b.points.size() - 10], *c.from, "ridge start");
            expectVec(b.points[b.points.size() - 8], *c.to, "ridge end");
        }
        // SetUp runs once for the whole table, so the row's feed rates are dropped here.
        GCODEModelsContainer::clear(&scratch);
    }
}

TEST_F(GCodeLoad, OneMoveMakesTheTenPointPrism) {
    auto m = load("G1 X0 Y0 F1200\nG1 X10 Y0 E0.5\n");
    const GCodeToolpathBlock& b = m->blocks.at(0);
    ASSERT_EQ(b.points.size(), 10u);
    // The move runs along x, so the ridge sits 0.3 above it and the base edges 0.3 to either side
    // in y. Read as a triangle strip, points 1 to 8 go round the three long faces; the repeated
    // first and last points give zero-area triangles, which lets prisms follow one another in one
    // strip.
    const Vec3 want[10] = {{0, 0, 0.3f},     {0, 0, 0.3f},     {10, 0, 0.3f}, {0, -0.3f, 0}, {10, -0.3f, 0},
                           {0, 0.3f, 0},     {10, 0.3f, 0},    {0, 0, 0.3f},  {10, 0, 0.3f}, {10, 0, 0.3f}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        expectVec(b.points[i], want[i], "point");
        // F1200 stands on the first line alone and still holds for the second; the values are feed
        // rates.
        EXPECT_EQ(b.values[i], 1200.f);
    }
    // Faces: (0, 3, -3), (0, 0, 6) and (0, 3, 3) normalised; the sides average two faces.
    const float h = std::sqrt(0.5f);
    // h is about 0.707. The plain mean of the first two faces gives right, about (0, 0.354,
    // 0.146), and that of the last two gives left, about (0, 0.354, 0.854). The means are not
    // scaled back to length 1.
    const Vec3 up{0, 1, 0}, right{0, h / 2, (1 - h) / 2}, left{0, h / 2, (1 + h) / 2};
    const Vec3 normals[10] = {up, up, up, right, right, left, left, up, up, up};
    for (int i = 0; i < 10; ++i) expectVec(b.normals[i], normals[i], "normal");
}

// F is in mm per minute and already applies to the line it stands on: F600 is 10 mm/s, so the 5 mm
// to X3 Y4 take 0.5 s. Travel counts as well as extrusion.
TEST_F(GCodeLoad, TimeFollowsTheFeedRateOfEveryMove) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"G0 X10 Y0 F6000\nG0 X10 Y10\n", 0.2},         // 20 mm at 100 mm/s
        {"G1 X3 Y4 Z0 F600 E1\n", 0.5},                 // 5 mm at 10 mm/s, drawn or not
        {"G1 X10\nG1 F600\nG1 X20\n", 1.0},             // no time before the first F
        {"G1 F0\nG1 X10\nG1 F-5 X20\n", 0.0},           // a feed rate of 0 adds nothing; F-5 is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = load(c.text);
        EXPECT_NEAR(m->printTime, c.seconds, 1e-5);
    }
}

TEST_F(GCodeLoad, LinesAreCountedAsWcCountsThemPlusAnUnendedLast) {
    const struct {
        std::string text;
        uint32_t lines, points;
    } cases[] = {
        {"G1 X1 E1\nG1 X2 E2", 2, 20},
        {"G1 X1 E1\n", 1, 10},
        {"G1 X1 E1\r\nG1 X2 E2\r\n", 2, 20},
        {"", 0, 0},
        {"\n\n;comment\nM104 S200\n", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = load(c.text);
        EXPECT_EQ(m->lineCount, c.lines);
        EXPECT_EQ(m->pointCount, c.points);
        // Index 12 is the first prism's 10 points plus 2, the ridge end of the second move.
        if (c.points == 20) expectVec(m->blocks[0].points[12], {2, 0, 0.3f}, "CR dropped before the number ends");
    }
}

TEST_F(GCodeLoad, BlocksCloseAt65520PointsWithoutGrowing) {
    std::string text = "G1 F1800\n";
    // X flips between 0 and 10 while Y and E rise by 1, so each line draws. 6552 prisms fill the
    // first block to 65520 points and the last one opens a second block with 10.
    for (int i = 0; i < 6553; ++i) text += "G1 X" + std::to_string(i % 2 * 10) + " Y" + std::to_string(i + 1) + " E" + std::to_string(i + 1) + "\n";
    auto m = load(text);
    ASSERT_EQ(m->blocks.size(), 2u);
    EXPECT_EQ(m->blocks[0].points.size(), 65520u);
    EXPECT_EQ(m->blocks[1].points.size(), 10u);
    EXPECT_EQ(m->pointCount, 65530u);
    for (const GCodeToolpathBlock& b : m->blocks) {
        EXPECT_LE(b.points.capacity(), kToolpathBlockReserve);
        EXPECT_LE(b.normals.capacity(), kToolpathBlockReserve);
        EXPECT_LE(b.values.capacity(), kToolpathBlockReserve);
        EXPECT_EQ(b.colours.size(), b.points.size());
        // The four arrays share one region on a huge-page boundary, so filling them faults once.
        const uintptr_t base = reinterpret_cast<uintptr_t>(b.points.data());
        EXPECT_EQ(base % platform::kLargePageBytes, 0u);
        for (const void* array : {static_cast<const void*>(b.normals.data()), static_cast<const void*>(b.values.data()),
                                  static_cast<const void*>(b.colours.data())}) {
            // Compared as integers, because the order of pointers into different arrays is
            // unspecified.
            const uintptr_t at = reinterpret_cast<uintptr_t>(array);
            EXPECT_GT(at, base);
            EXPECT_LT(at, base + platform::kLargePageBytes);
        }
    }
}

// Arrays that outgrow their share of a block's region, and copies of a block, move to memory of
// their own with their contents; the region's share is free for the next array.
TEST(GCodeToolpathBlockStorage, GrowthAndCopiesKeepTheirContents) {
    GCodeToolpathBlock b;
    for (uint32_t i = 0; i < kToolpathBlockReserve + 7; ++i) {
        b.points.push_back({static_cast<float>(i), 1, 2});
        b.values.push_back(static_cast<float>(i));
    }
    for (uint32_t i = 0; i < kToolpathBlockReserve + 7; i += 997) {
        EXPECT_EQ(b.points[i].x, static_cast<float>(i));
        EXPECT_EQ(b.values[i], static_cast<float>(i));
    }
    GCodeToolpathBlock copy = b;
    ASSERT_EQ(copy.points.size(), b.points.size());
    EXPECT_NE(copy.points.data(), b.points.data());
    b.points.clear();
    // clear() leaves the capacity as it was, so this is the step that gives up the outgrown memory
    // and makes the reserve below allocate again.
    b.points.shrink_to_fit();
    b.points.reserve(100);  // fits the freed share again
    b.points.push_back({5, 6, 7});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.points.data()) % platform::kLargePageBytes, 0u);
    EXPECT_EQ(copy.points.back().x, static_cast<float>(kToolpathBlockReserve + 6));
    EXPECT_EQ(b.points[0].z, 7.f);
}

// Blocks fill in order. 60% of 131050 points is 78630: the first block takes 65520, the second the
// remaining 13110, the third none. 99.99% of 65530 is about 65523.4, which leaves 3, so a cut may
// fall inside a prism. NAN fails ordinary comparisons, so it needs its own row beside the clamped
// ones.
TEST(GCodeDrawSplit, PercentBecomesPerBlockCounts) {
    const struct {
        std::vector<uint32_t> sizes;
        float percent;
        std::vector<uint32_t> counts;
    } cases[] = {
        {{100}, 50.f, {50}},
        {{100}, 150.f, {100}},
        {{100}, 0.f, {0}},
        {{100}, -3.f, {0}},
        {{100}, NAN, {0}},
        {{65520, 65520, 10}, 60.f, {65520, 13110, 0}},
        {{65520, 65520, 10}, 100.f, {65520, 65520, 10}},
        {{65520, 10}, 99.99f, {65520, 3}},
    };
    for (const auto& c : cases) {
        uint32_t total = 0;
        for (uint32_t s : c.sizes) total += s;
        EXPECT_EQ(toolpathDrawCounts(c.sizes, total, c.percent), c.counts) << c.percent;
    }
}

TEST_F(GCodeLoad, ColoursFollowTheRangeWhenEachLoadEnds) {
    const auto& pal = toolpathPalette();
    const struct {
        int entry;
        uint8_t r, g, b;
    } entries[] = {{0, 0, 255, 0}, {85, 0, 255, 255}, {86, 255, 255, 0}, {171, 0, 255, 0}, {172, 255, 0, 0}};
    for (const auto& e : entries) {
        EXPECT_EQ(pal[e.entry * 3], e.r) << e.entry;
        EXPECT_EQ(pal[e.entry * 3 + 1], e.g) << e.entry;
        EXPECT_EQ(pal[e.entry * 3 + 2], e.b) << e.entry;
    }
    // Packed with red in the lowest byte, then green, blue and alpha. One feed rate alone gives a
    // range of zero width, and such a model comes out green.
    const uint32_t green = 0xff00ff00u;
    auto first = load("G1 F1000 X10 E1\nG1 X20 E2\n");
    for (uint32_t c : first->blocks[0].colours) EXPECT_EQ(c, green);

    // The second model sees the range over both files; the first keeps its colours.
    auto second = load("G1 F3000 X10 E1\n");
    EXPECT_EQ(toolpathValueMin, 1000.f);
    EXPECT_EQ(toolpathValueMax, 3000.f);
    const uint32_t top = second->blocks[0].colours[0];
    EXPECT_EQ(top & 0xffu, 255u);         // red
    EXPECT_GE((top >> 8) & 0xffu, 248u);  // towards yellow
    EXPECT_EQ((top >> 16) & 0xffu, 0u);
    for (uint32_t c : first->blocks[0].colours) EXPECT_EQ(c, green);

    // Loading into a model with blocks clears it and the range.
    load("G1 F3000 X10 E1\n", first);
    EXPECT_EQ(toolpathValueMin, 3000.f);
    EXPECT_EQ(first->pointCount, 10u);
    EXPECT_EQ(first->blocks.size(), 1u);
    EXPECT_EQ(first->blocks[0].colours[0], green);
}

TEST_F(GCodeLoad, HostileLinesLeaveAFiniteUsableModel) {
    // 3 followed by 38 zeros still fits a float, whose limit is about 3.4e38, but the G91 moves
    // add it up to 6e38, which does not. So finite words can still make an infinite position.
    const std::string big(38, '0');
    std::string text = "X\nG1 X\nG1 X1e999 E1\nG1 Xabc Y2 E2\nG1 X9" + std::string(400, '9') + " Y3 E3\n";
    // The zero byte is added as a string of its own, since inside the literal it would end the
    // text there.
    text += "G1 X5" + std::string(1, '\0') + " Y7 E4\n";
    text += "G1 X3" + big + " E5\nG91\nG1 X3" + big + " E6\nG1 X3" + big + " Y1 E7\nG90\n";
    text += "G1 F0 X10 Y0 E8\nG1 F-5 X1 E9\nG1 F" + std::string(50, '9') + " X2 E10\nG1 F1200 X-.-.5 E11\n";
    text += "G1 " + std::string(1 << 20, 'X') + " E12\n" + std::string(300000, ';') + "\n";
    // In absolute mode E100 lies above the earlier E values, which stop at 12, so this move draws.
    text += "G1 X1 Y1 F1200 E100\n";
    auto m = load(text);
    EXPECT_TRUE(m->ready);
    expectAllFinite(*m);
    EXPECT_GT(m->pointCount, 0u);
    EXPECT_EQ(m->lineCount, 18u);
    // The last move still reads after all of it.
    const GCodeToolpathBlock& b = m->blocks.back();
    expectVec(b.points[b.points.size() - 8], {1, 1, 0.3f}, "last move");
    uint32_t drawn = 0;
    // At 100 percent the per-block counts must add up to pointCount, which ties the block sizes to
    // the total.
    for (uint32_t n : toolpathDrawCounts(m->blockSizes(), m->pointCount, 100.f)) drawn += n;
    EXPECT_EQ(drawn, m->pointCount);
}

TEST_F(GCodeLoad, AFileThatCannotBeOpenedLeavesTheModelNotReady) {
    auto m = std::make_shared<GCODEModelsContainer>();
    GCodeFileLoader loader(m);
    EXPECT_FALSE(loader.load(dir.file("missing.gcode")));
    // A directory is a case of its own: on Linux it can be opened for reading, and only the read
    // fails.
    EXPECT_FALSE(loader.load(dir.path()));
    EXPECT_FALSE(m->ready);
    EXPECT_TRUE(m->blocks.empty());
    GCODEModelsContainer::clear(nullptr);  // null is allowed
}

}  // namespace

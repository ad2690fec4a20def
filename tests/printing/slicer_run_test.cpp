/*
 * Checks the binary STL writer, the slicer launcher, the reader of the slicer's printed report and
 * two G-code file checks through real files and processes. The STL tests export a triangle list,
 * read the file back as a string and decode it byte by byte with u32At and floatAt. The launcher
 * tests start small shell scripts instead of a slicer; environment variables, set before the run,
 * choose what the main script prints and its exit status. The report and G-code tests feed tables
 * of short texts, each row pairing an input with its expected result.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "log_capture.h"
#include "printing/slicer_run.h"
#include "run_process.h"
#include "slicer_double.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

// Each byte goes through uint8_t first, because a signed char such as 0x80 would otherwise widen
// with its upper bits set and spoil the sum. Nothing checks the range, so at + 3 must lie inside
// b; the tests assert the file size before they decode.
uint32_t u32At(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

float floatAt(const std::string& b, size_t at) {
    // The bits are copied rather than converted: 0x3F800000 must come out as 1.0f, not as a large
    // whole number.
    uint32_t v = u32At(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// One facet as the exporter takes it, 12 floats: the normal, then three corners, the second one
// step along x and the third one step along y from the first.
std::vector<float> facet(float nx, float ny, float nz, float x, float y, float z) {
    return {nx, ny, nz, x, y, z, x + 1, y, z, x, y + 1, z};
}

TEST(StlExport, ByteLayout) {
    TempDir dir;
    // The size is 80 header bytes, 4 for the count and 50 per facet. 24 floats make two facets, 84
    // + 100 = 184 bytes; 13 floats make one, 134 bytes, and the thirteenth is left out.
    struct Case {
        const char* name;
        size_t floats;
        size_t bytes;
        uint32_t facets;
    } cases[] = {{"two facets", 24, 184, 2}, {"empty", 0, 84, 0}, {"remainder dropped", 13, 134, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> t(c.floats, 1.5f);
        std::string path = dir.file("t.stl");
        ASSERT_TRUE(exportBinaryStlForSlicing(path, t, 0, 0));
        std::string b = readFileOrEmpty(path);
        ASSERT_EQ(b.size(), c.bytes);
        EXPECT_EQ(b.substr(0, 80), std::string(80, '\0'));
        EXPECT_EQ(u32At(b, 80), c.facets);
    }
    // Little-endian fields, offsets on x and y only, the normal unchanged.
    std::vector<float> t = facet(0, 0, 1, 1, 2, 3);
    // With offsets 100 and 50 the first corner (1, 2, 3) becomes (101, 52, 3), and the second
    // corner's x, 2, becomes 102. The facet starts at byte 84 with its normal, so the corners
    // start at 96 and the two closing bytes sit at 132.
    ASSERT_TRUE(exportBinaryStlForSlicing(dir.file("o.stl"), t, 100, 50));
    std::string b = readFileOrEmpty(dir.file("o.stl"));
    ASSERT_EQ(b.size(), 134u);
    EXPECT_EQ(uint8_t(b[80]), 1);
    EXPECT_EQ(floatAt(b, 84), 0.0f);
    EXPECT_EQ(floatAt(b, 92), 1.0f);
    EXPECT_EQ(floatAt(b, 96), 101.0f);
    EXPECT_EQ(floatAt(b, 100), 52.0f);
    EXPECT_EQ(floatAt(b, 104), 3.0f);
    EXPECT_EQ(floatAt(b, 108), 102.0f);
    const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};  // 1.0f, little-endian
    EXPECT_EQ(b.substr(92, 4), std::string(reinterpret_cast<const char*>(one), 4));
    EXPECT_EQ(b.substr(132, 2), std::string(2, '\0'));
}

// A bed larger than one write: every facet in list order with its own values, offsets applied.
TEST(StlExport, ManyFacetsKeepTheirOrderAcrossWrites) {
    TempDir dir;
    const size_t facets = 45001;
    std::vector<float> t;
    for (size_t f = 0; f < facets; ++f) {
        // Whole numbers up to 45000, their halves and the shifted sums are all exact in a float,
        // so the comparison below needs no tolerance.
        const float v = static_cast<float>(f);
        std::vector<float> one = facet(0, v, 1, v, -v, v / 2);
        t.insert(t.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(exportBinaryStlForSlicing(dir.file("big.stl"), t, 10, -20));
    std::string b = readFileOrEmpty(dir.file("big.stl"));
    ASSERT_EQ(b.size(), 84 + 50 * facets);
    EXPECT_EQ(u32At(b, 80), facets);
    // Mismatches are counted, so a broken export gives one failure instead of up to half a
    // million.
    size_t wrong = 0;
    for (size_t f = 0; f < facets; ++f) {
        const size_t at = 84 + 50 * f;
        for (size_t i = 0; i < 12; ++i) {
            // Floats 0 to 2 are the normal and stay unshifted; after them i % 3 picks the axis, so
            // i = 3 is an x (+10), i = 4 a y (-20) and i = 5 a z.
            const float shift = i < 3 ? 0.0f : i % 3 == 0 ? 10.0f : i % 3 == 1 ? -20.0f : 0.0f;
            if (floatAt(b, at + 4 * i) != t[f * 12 + i] + shift) ++wrong;
        }
        if (b[at + 48] != 0 || b[at + 49] != 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(StlExport, WriteFailureIsReported) {
    LogCapture log;
    // On Linux every write to /dev/full fails for lack of space although opening it succeeds, so
    // this reaches the write error and not the open error.
    EXPECT_FALSE(exportBinaryStlForSlicing("/dev/full", std::vector<float>(12000, 1.0f), 0, 0));
    struct stat st{};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a failed export must never remove what it could not write";
    // An empty list exports successfully elsewhere, so the failure here comes from the folder that
    // does not exist.
    EXPECT_FALSE(exportBinaryStlForSlicing("/nonexistent/folder/x.stl", {}, 0, 0));
}

TEST(StlExport, CubeReadsBackWithTwelveFacets) {
    TempDir dir;
    std::string cube = readFileOrEmpty(KVQ_PRINTING_TEST_DIR "/data/cube.stl");
    ASSERT_EQ(cube.size(), 684u);
    std::vector<float> t;
    for (size_t f = 0; f < 12; ++f)
        for (size_t i = 0; i < 12; ++i) t.push_back(floatAt(cube, 84 + f * 50 + i * 4));
    ASSERT_TRUE(exportBinaryStlForSlicing(dir.file("cube.stl"), t, 0, 0));
    // Equality of the whole file also covers the header and the two bytes after each facet, which
    // the loop above skips.
    EXPECT_EQ(readFileOrEmpty(dir.file("cube.stl")), cube);
    auto r = runProcess({"admesh", dir.file("cube.stl")});
    EXPECT_NE(r.out.find("Number of facets                 :    12"), std::string::npos) << r.out;
}

TEST(SlicerRun, OutputArrivesWholeAndExitIsReported) {
    printing_test::SlicerDouble d;
    std::string bytes;
    // Every seventh byte is a NUL, starting with the first, so handling the output as a C string
    // would cut it short.
    for (int i = 0; i < 700; ++i) bytes += static_cast<char>(i % 7 == 0 ? '\0' : 'a' + i % 26);
    d.output(bytes);
    d.set("KVQ_DOUBLE_EXIT", "3");
    pid_t seen = 0;
    SlicerRunResult r = runCuraEngine(d.path(), "/s.json", "/m.stl", [&](pid_t p) { seen = p; });
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_GT(seen, 0);
    // The "finished;" prefix stands directly before the child's first byte, with no newline
    // between them.
    EXPECT_EQ(r.output.rfind("finished;arg:slice\n", 0), 0u);
    EXPECT_EQ(r.output.substr(r.output.size() - bytes.size()), bytes);
    EXPECT_NE(r.output.find("arg:-o\narg:/m.stl.gcode\narg:-l\narg:/m.stl\n"), std::string::npos);
}

TEST(SlicerRun, QuietMissingAndOddPaths) {
    printing_test::SlicerDouble d;
    std::filesystem::create_directories(d.dir.file("a \"b\" c"));
    writeFileOrDie(d.dir.file("silent"), "#!/bin/sh\nexit 0\n");
    ::chmod(d.dir.file("silent").c_str(), 0755);
    SlicerRunResult quiet = runCuraEngine(d.dir.file("silent"), "s", "m");
    EXPECT_EQ(quiet.output, "finished;");
    EXPECT_EQ(quiet.exitStatus, 0);

    LogCapture log;
    // A program that cannot be started leaves the same "finished;" as a silent one; only started
    // and startError tell them apart.
    SlicerRunResult missing = runCuraEngine(d.dir.file("nope/CuraEngine"), "s", "m");
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.output, "finished;");
    EXPECT_NE(missing.startError, "");

    const std::string model = d.dir.file("a \"b\" c/model one.stl");
    SlicerRunResult odd = runCuraEngine(d.path(), model + ".json", model);
    // The script prints one "arg:" line per argument, so a path split at its spaces or stripped of
    // its quotes would not match.
    EXPECT_NE(odd.output.find("arg:" + model + ".json\n"), std::string::npos) << odd.output;
    EXPECT_NE(odd.output.find("arg:" + model + "\n"), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(model + ".gcode"), 0u);

    // A state of Z marks a child that has ended but was not waited for, so each run above must
    // have reaped its process.
    auto ps = runProcess({"ps", "-o", "stat=", "--ppid", std::to_string(getpid())});
    EXPECT_EQ(ps.out.find('Z'), std::string::npos) << ps.out;
}

TEST(SlicerReport, LinesAndNumbers) {
    struct Case {
        const char* name;
        std::string output;
        double time;
        float volume;
    } cases[] = {
        {"first line is not read", "finished;Print time (s): 42\n", 0, 0},
        {"later line is read", "finished;\nPrint time (s): 42\nFilament (mm^3): 2565\n", 42, 2565},
        {"letters give 0", "finished;\nFilament (mm^3): abc\n", 0, 0},
        {"later wins, spaces skipped", "finished;\nPrint time (s): 1\nPrint time (s):   7.5s\n", 7.5, 0},
        {"no trailing newline", "finished;\nFilament (mm^3): 12.25", 0, 12.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start at 0, so a row expecting 0 holds whether the reader leaves the value alone or
        // stores 0.
        double t = 0;
        float v = 0;
        readSlicerReport(c.output, t, v);
        EXPECT_EQ(t, c.time);
        EXPECT_EQ(v, c.volume);
    }
    EXPECT_EQ(leadingNumber(" -1.5e1x"), -15.0);
    // The standard strtod would accept this text as a NaN; here it has to count as no number.
    EXPECT_EQ(leadingNumber("nan"), 0.0);
    EXPECT_EQ(leadingNumber(""), 0.0);
}

}  // namespace

// Only an advance of the filament in a section of the model prints some of it: the start script's
// purge, the skirt or brim, a prime tower, supports, retractions and their undoing do not.
TEST(SlicerRun, GcodeExtrudesModelOnlyWhereTheFilamentAdvancesInAModelSection) {
    // The purge advances to E15 before any section is named, and the second G92 sets the position
    // back to 0, so E0.5 in a wall is a real advance.
    const std::string start = "M82\nG92 E0\nG1 X0 Y0 E15 F600\nG92 E0\n;LAYER:0\n";
    // An advance is measured against the furthest position since the last reset, not the previous
    // move: from E4 back to E2.5 and again to E4 prints nothing. After G92 E0, however, E1 counts
    // although the skirt had reached E3.
    const struct {
        const char* what;
        std::string bytes;
        bool model;
    } cases[] = {
        {"outer wall", start + ";TYPE:WALL-OUTER\nG1 X5 Y0 E0.5\n", true},
        {"infill, CRLF and lower case", "m82\r\n;LAYER:0\r\n;TYPE:FILL\r\ng1 x5 e0.5\r\n", true},
        {"skin after a skirt", start + ";TYPE:SKIRT\nG1 X5 E2\n;TYPE:SKIN\nG1 X6 E2.1\n", true},
        {"relative extrusion in a wall", "M83\n;TYPE:WALL-INNER\nG1 X5 E0.2\n", true},
        {"start script purge only", start, false},
        {"skirt only", start + ";TYPE:SKIRT\nG1 X5 E2\nG1 X9 E4\n", false},
        {"prime tower and support", start + ";TYPE:PRIME-TOWER\nG1 X5 E1\n;TYPE:SUPPORT\nG1 X6 E2\n"
                                    ";TYPE:SUPPORT-INTERFACE\nG1 X7 E3\n", false},
        {"travel and retraction in a wall", start + ";TYPE:SKIRT\nG1 X5 E4\n;TYPE:WALL-OUTER\nG1 E2.5\n"
                                            "G0 X9 Y9\nG1 E4\n", false},
        {"relative retraction and its undoing", "M83\n;TYPE:WALL-OUTER\nG1 E-1\nG0 X5\nG1 E0\n", false},
        {"reset then the same figure", start + ";TYPE:SKIRT\nG1 X5 E3\nG92 E3\n;TYPE:WALL-OUTER\nG1 X6 E3\n", false},
        {"reset below, then an advance", start + ";TYPE:SKIRT\nG1 X5 E3\nG92 E0\n;TYPE:WALL-OUTER\nG1 X6 E1\n", true},
        {"an E in a comment", start + ";TYPE:WALL-OUTER\nG0 X5 ; E9\n", false},
        {"no file", "", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("g.gcode");
        writeFileOrDie(path, c.bytes);
        EXPECT_EQ(gcodeExtrudesModel(path), c.model);
    }
    EXPECT_FALSE(gcodeExtrudesModel(dir.file("missing.gcode")));
}

// A G-code is whole only when the slicer's end mark is its last, complete line: every way a write
// can stop short of it (mid-line, mid-mark, before it, or a mark that is not the end) is refused.
TEST(SlicerRun, GcodeEndsWholeOnlyWithTheEndMarkLast) {
    const std::string body = ";LAYER:0\nG1 X1 Y1 E1\n";
    // At 205 bytes, this line checks that the mark is still found when the line before it is long.
    const std::string longLine = "G1 X" + std::string(200, '1') + "\n";
    // The closing newline is part of the test: without it the mark's line may itself have been cut
    // short, so that row is refused, while a CRLF ending is accepted.
    const struct {
        const char* what;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"mark last", body + ";End of Gcode\n", true},
        {"mark last, CRLF", ";LAYER:0\r\nG1 X1\r\n;End of Gcode\r\n", true},
        {"mark after a long line", body + longLine + ";End of Gcode\n", true},
        {"empty", "", false},
        {"cut mid-line", body + "G0 F7200 X", false},
        {"cut before the mark", body, false},
        {"cut inside the mark", body + ";End of Gc", false},
        {"mark without its newline", body + ";End of Gcode", false},
        {"mark not last", body + ";End of Gcode\nG28\n", false},
        {"mark inside a longer line", body + "G1 X1 ;End of Gcode\n", false},
        {"another comment last", body + ";End\n", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("g.gcode");
        writeFileOrDie(path, c.bytes);
        EXPECT_EQ(gcodeEndsWhole(path), c.whole);
    }
    EXPECT_FALSE(gcodeEndsWhole(dir.file("missing.gcode")));
}

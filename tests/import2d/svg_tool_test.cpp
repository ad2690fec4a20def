// import2dtool's SVG commands, with the write-back rendered beside its source.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crossing_lines.h"
#include "run_process.h"
#include "svg_coverage.h"
#include "temp_xdg.h"

namespace {
const std::string kImport2dTool = std::string(KVQ_BINARY_DIR) + "/tools/import2dtool";
std::string fixture(const char* name) {
    return (std::filesystem::path(KVQ_SOURCE_DIR) / "tests/import2d/svg" / name).string();
}
bool onPath(const char* program) { return runProcess({"sh", "-c", std::string("command -v ") + program}).exitStatus == 0; }
}  // namespace

TEST(SvgTool, OutlinesAsJson) {
    ProcessResult r = runProcess({kImport2dTool, "outlines", fixture("artwork.svg")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    for (const char* expected : {"\"outlines\":{\"paths\":[", "\"closed\":true", "[40,10]", "\"boxes\":[[10,10,70,70]"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out.substr(0, 400);
    TempDir dir;
    std::ofstream(dir.file("bad.svg")) << "<svg viewBox=\"0 0 abc 9\"><rect width=\"1\" height=\"1\"/></svg>";
    const ProcessResult bad = runProcess({kImport2dTool, "outlines", dir.file("bad.svg")});
    EXPECT_NE(bad.exitStatus, 0);
    EXPECT_NE(bad.err.find("viewBox=\"0 0 abc 9\""), std::string::npos) << bad.err;
    // A value ignored on the way is named beside the outlines.
    std::ofstream(dir.file("ignored.svg")) << "<svg><rect width=\"1e39\"/><rect width=\"2\" height=\"2\"/></svg>";
    const ProcessResult ignored = runProcess({kImport2dTool, "outlines", dir.file("ignored.svg")});
    EXPECT_EQ(ignored.exitStatus, 0);
    EXPECT_NE(ignored.err.find("rect width=\"1e39\""), std::string::npos) << ignored.err;
    EXPECT_NE(ignored.out.find("[0,0,2,2]"), std::string::npos) << ignored.out;
}

// A path whose lines cross each other tens of millions of times (its one fill would run for many
// minutes, with no point at which to stop it) is refused at once by both readings of the file,
// saying why; one under the bound fills (the lines of SvgFillRule and ArtworkImportRun).
TEST(SvgTool, AScribbleTooComplexToFillIsRefusedAtOnce) {
    TempDir dir;
    const std::string scribble = dir.file("scribble.svg");
    std::ofstream(scribble, std::ios::binary) << crossingLinesSvg(20000);
    const ProcessResult outlines = runProcess({kImport2dTool, "outlines", scribble}, 90000);
    EXPECT_NE(outlines.exitStatus, 0);
    EXPECT_NE(outlines.err.find("SvgTooManyCrossings"), std::string::npos) << outlines.err;
    const ProcessResult svg = runProcess({kImport2dTool, "svg", scribble, dir.file("out.svg")}, 90000);
    EXPECT_NE(svg.exitStatus, 0);
    EXPECT_NE(svg.err.find("too complex"), std::string::npos) << svg.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.svg")));
}

TEST(SvgTool, DumpWritesBothFiles) {
    TempDir dir;
    ProcessResult r = runProcess({kImport2dTool, "dump", fixture("artwork.svg"), dir.path()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::ifstream points(dir.file("artwork.txt"));
    std::string first;
    ASSERT_TRUE(std::getline(points, first));
    EXPECT_EQ(first, "40.0000,10.0000,23.4310,10.0000,56.5690,10.0000");
    EXPECT_TRUE(std::filesystem::exists(dir.file("box.txt")));
}

TEST(SvgTool, WriteBackRendersLikeTheSource) {
    if (!onPath("rsvg-convert") || !onPath("compare")) GTEST_SKIP() << "rsvg-convert or ImageMagick missing";
    // Kept in the build folder for review.
    const std::string out = std::string(KVQ_BINARY_DIR) + "/svg_tool_review";
    std::filesystem::create_directories(out);
    ProcessResult w = runProcess({kImport2dTool, "svg", fixture("artwork.svg"), out + "/written.svg"});
    ASSERT_EQ(w.exitStatus, 0) << w.err;
    for (const auto& [src, png] : {std::pair{fixture("artwork.svg"), out + "/source.png"},
                                   std::pair{out + "/written.svg", out + "/written.png"}}) {
        ProcessResult r = runProcess({"rsvg-convert", "-b", "white", "-w", "200", "-h", "200", "-o", png, src});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }
    ProcessResult c = runProcess({"compare", "-metric", "AE", "-fuzz", "25%", out + "/source.png", out + "/written.png",
                                  out + "/difference.png"});
    // compare prints the count on stderr; exit 1 only means the pictures differ.
    ASSERT_LE(c.exitStatus, 1) << c.err;
    const long differing = std::stol(c.err);
    // The shapes' edges run about 1300 pixels long; allow a pixel of anti-aliasing along a third of them.
    EXPECT_LT(differing, 450) << "see " << out;
    EXPECT_GT(differing, -1);
}

// The write-back of files whose shapes overlap, wind twice round or sit in one another's holes,
// by either fill rule: rsvg paints the written file as it paints the source.
TEST(SvgTool, WriteBackPaintsWhatTheSourcePaints) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::string ring = "M50 10 A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 Z M50 30 A20 20 0 1 1 50 70 A20 20 0 1 1 50 30 Z";
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"two rectangles overlapping", "<rect x=\"10\" y=\"10\" width=\"50\" height=\"50\"/><rect x=\"40\" y=\"40\" width=\"50\" height=\"50\"/>"},
        {"a disc over a square", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\"/><circle cx=\"50\" cy=\"50\" r=\"30\"/>"},
        {"a square drawn twice round, nonzero", "<path d=\"M10 10 H90 V90 H10 V10 H90 V90 H10 Z\"/>"},
        {"a ring wound alike, nonzero", "<path d=\"" + ring + "\"/>"},
        {"a ring by even-odd with a disc in its hole",
         "<path fill-rule=\"evenodd\" d=\"" + ring + "\"/><circle cx=\"50\" cy=\"50\" r=\"10\"/>"},
        {"a ring by even-odd over a square",
         "<rect x=\"30\" y=\"30\" width=\"40\" height=\"40\"/><path fill-rule=\"evenodd\" d=\"" + ring + "\"/>"},
        {"a star by each rule side by side",
         "<path d=\"M25 5 L37 45 L5 20 H45 L13 45 Z\"/><path fill-rule=\"evenodd\" d=\"M75 55 L87 95 L55 70 H95 L63 95 Z\"/>"},
    };
    TempDir dir;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file("source" + std::to_string(i) + ".svg");
        const std::string written = dir.file("written" + std::to_string(i++) + ".svg");
        std::ofstream(source, std::ios::binary)
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">" << c.body
            << "</svg>\n";
        const ProcessResult w = runProcess({kImport2dTool, "svg", source, written});
        ASSERT_EQ(w.exitStatus, 0) << w.err;
        const std::vector<uint8_t> want = svg_coverage::rsvgPainted(source, 200, 200),
                                   got = svg_coverage::rsvgPainted(written, 200, 200);
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(got.empty()) << readFileOrEmpty(written);
        EXPECT_GE(svg_coverage::agreement(want, got), 0.97) << readFileOrEmpty(written);
    }
#endif
}

TEST(SvgTool, OutlinesMatchAnIndependentReader) {
    const bool reference = runProcess({testPython(), "-c", "import svgelements, numpy"}).exitStatus == 0;
    if (!reference || !onPath("rsvg-convert")) GTEST_SKIP() << "python3-svgelements or rsvg-convert missing";
    const std::string script = fixture("svgelements_compare.py");
    TempDir dir;
    // The fixture itself, and cairo's re-export of it.
    ASSERT_EQ(runProcess({"rsvg-convert", "-f", "svg", "-o", dir.file("cairo.svg"), fixture("artwork.svg")}).exitStatus, 0);
    ProcessResult own = runProcess({testPython(), script, kImport2dTool, fixture("artwork.svg")}, 60000);
    EXPECT_EQ(own.exitStatus, 0) << own.out << own.err;
    ProcessResult cairo = runProcess({testPython(), script, "--relaxed", kImport2dTool, dir.file("cairo.svg")}, 60000);
    EXPECT_EQ(cairo.exitStatus, 0) << cairo.out << cairo.err;
    // Two folders of system icons (the whole set is compared by running the script by hand).
    const std::string icons = "/usr/share/icons/Adwaita/scalable";
    if (!std::filesystem::exists(icons + "/places")) return;
    ProcessResult sys = runProcess({testPython(), script, kImport2dTool, icons + "/places", icons + "/emblems"}, 110000);
    EXPECT_EQ(sys.exitStatus, 0) << sys.out << sys.err;
}

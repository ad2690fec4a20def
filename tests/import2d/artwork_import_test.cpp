// The 2D import driver with a recording builder table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "crossing_lines.h"
#include "fixture_writer.h"
#include "import2d/artwork_import.h"
#include "import_test_target.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "ovu/file_problem.h"
#include "ovu/translations.h"
#include "built_solids.h"
#include "kvq_build_paths.h"
#include "temp_xdg.h"

namespace {

// One record for each run of a recording builder. firstX stays 0 when no path offers a point, so a
// test that expects 0 there could not tell a real coordinate from an empty drawing.
struct BuildCall {
    int type;
    size_t paths;
    float firstX;  // x of the first point of the first drawn contour, as the builder saw it
    uint32_t colour;
    bool fit;
    size_t drawn;  // paths with a contour of points
};
// Shared by the builders and the tests at file level because the builders are plain functions with
// no object to write to. A test that imports more than once clears it between imports if it counts
// the calls of one import.
std::vector<BuildCall> calls;

// Stands in for a real builder. The template argument gives each table slot a function of its own,
// so the number stored in the call tells which slot the driver used, not merely which type it was
// asked for.
template <int Type>
void record(ImportTarget& t, const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const BedLimits&) {
    t.meshPool().addMesh(PLXRmesh());  // a build that made nothing would fail the import
    // Looks at the first contour of each path and stops at the first one that has points. A path
    // whose first contour is empty is passed over here, though the count below still includes it
    // if a later contour has points.
    float x = 0;
    for (const auto& p : paths)
        if (!p.contours.empty() && !p.contours[0].points.empty()) {
            x = p.contours[0].points[0].x;
            break;
        }
    // Each path adds 0 or 1 however many contours it has, so paths that arrive without any points
    // show up as a difference between this count and paths.size().
    size_t drawn = 0;
    for (const auto& p : paths)
        drawn += std::any_of(p.contours.begin(), p.contours.end(), [](const auto& c) { return !c.points.empty(); });
    calls.push_back({Type, paths.size(), x, colour, fit, drawn});
}

// Runs the driver with the recording builders in place of the real ones. The table is shared by
// the whole process, so TearDown has to put the real one back, or the DriverRealBuilders tests
// would record calls instead of building solids.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // The entries are matched by position, in the order of types 1, 2, 3, 4, 6, 7; there is no
        // entry for 5. If the table's fields are reordered, this list has to follow, and
        // EachTypeReachesItsBuilder fails until it does.
        OutlineBuilderTable::active() = {record<1>, record<2>, record<3>, record<4>, record<6>, record<7>};
    }
    void TearDown() override { OutlineBuilderTable::active() = OutlineBuilderTable::real(); }

    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the path goes back to a caller that opens the file at once. Writing to a name again replaces
    // the old content.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name), std::ios::binary) << text;
        return dir.file(name);
    }
    // The fixed true before the two placement flags is the fit flag, which the builders record as
    // fit.
    bool import(int type, const std::string& file, bool stack = true, bool atPointer = false) {
        return importPlenaraFile(type, target, kDocumentKindSvg, file, BedLimits::round(200, 180), true, stack, atPointer);
    }

    TempDir dir;
    RecordingTarget target;
    LogCapture log;
};

// The rectangle comes first and starts at x = 10, which is the firstX the tests look for. The two
// elements stay apart, at x 10 to 30 and 45 to 55, and give two paths.
const char* kArtwork = "<svg><rect x=\"10\" y=\"0\" width=\"20\" height=\"5\"/><circle cx=\"50\" cy=\"5\" r=\"5\"/></svg>";

}  // namespace

TEST(ConversionNames, AnyCase) {
    struct Case { const char* name; int type; };
    // StencilBox must give 6 although it begins with Stencil, which is 4, so a match on the
    // beginning of a name would not do. A null or empty name falls back to 1, the type of box.
    for (const Case& c : std::initializer_list<Case>{{"StencilBox", 6}, {"COOKIECUTTER", 2}, {"jewelbox", 3},
                                                     {"Stencil", 4}, {"emboss", 7}, {"box", 1}, {nullptr, 1}, {"", 1}})
        EXPECT_EQ(conversionTypeFromName(c.name), c.type) << (c.name ? c.name : "null");
}

TEST_F(DriverTest, EachTypeReachesItsBuilder) {
    const std::string file = write("art.svg", kArtwork);
    // converted says whether the import hands its meshes to addConvertedMeshes. Types 2 and 4 do;
    // for the others the recorded list has to stay empty.
    struct Case { int type; int builder; bool converted; float firstX; };
    const std::vector<Case> cases = {{1, 1, false, 10}, {2, 2, true, -10}, {3, 3, false, 10},
                                     {4, 4, true, 10},  {6, 6, false, 10}, {7, 7, false, 10}};
    for (const Case& c : cases) {
        // Both lists start empty for each type, so the sizes checked below belong to this import
        // alone.
        calls.clear();
        target.converted.clear();
        ASSERT_TRUE(import(c.type, file, true, false)) << c.type;
        ASSERT_EQ(calls.size(), 1u) << c.type;
        EXPECT_EQ(calls[0].type, c.builder);
        EXPECT_EQ(calls[0].paths, 2u);
        EXPECT_EQ(calls[0].firstX, c.firstX) << c.type;  // cookie cutter mirrored by (-1, 1)
        EXPECT_EQ(calls[0].colour, target.colour);
        EXPECT_TRUE(calls[0].fit);
        ASSERT_EQ(target.converted.size(), c.converted ? 1u : 0u) << c.type;
        if (c.converted) {
            EXPECT_TRUE(target.converted[0].stack);
            EXPECT_FALSE(target.converted[0].atPointer);
            EXPECT_TRUE(target.converted[0].select);
        }
    }
    // Flags reach addConvertedMeshes as given.
    target.converted.clear();
    // Read before the import because the recording builder adds a mesh itself; read afterwards,
    // the number would already include this build. The pool still holds meshes from the loop
    // above, so a first index fixed at 0 would be noticed.
    const int before = static_cast<int>(target.pool.meshes.size());
    // Both flags are the reverse of those in the loop, so a constant or a swap of the two on the
    // way to the target cannot pass both checks.
    ASSERT_TRUE(import(4, file, false, true));
    ASSERT_EQ(target.converted.size(), 1u);
    EXPECT_FALSE(target.converted[0].stack);
    EXPECT_TRUE(target.converted[0].atPointer);
    EXPECT_EQ(target.converted[0].first, before) << "the pool's size before the build";
}

TEST_F(DriverTest, TypesWithoutBuilderSucceedAndBuildNothing) {
    const std::string file = write("art.svg", kArtwork);
    // 5 lies in the gap between the known types, 0 and 99 outside them. The drawing itself is
    // good, so the empty call list is due to the type and not to the file.
    for (int type : {0, 5, 99}) {
        EXPECT_TRUE(import(type, file)) << type;
        EXPECT_TRUE(calls.empty()) << type;
    }
}

TEST_F(DriverTest, FilesWithoutOutlinesFail) {
    struct Case { const char* name; const char* text; };
    // Each text fails for another reason: nothing drawable, nothing in a group, no root, an
    // unreadable size, or a place out of view. In the last, the rectangle covers x 500 to 505
    // while the view box ends at 110.
    const std::vector<Case> cases = {
        {"no drawable element", "<svg><text x=\"1\">hi</text></svg>"},
        {"only an empty group", "<svg><g></g></svg>"},
        {"no svg element", "<circle cx=\"1\" r=\"1\"/>"},
        {"width abc", "<svg><rect width=\"abc\" height=\"2\"/></svg>"},
        {"all items outside the view box", "<svg viewBox=\"100 100 10 10\"><rect x=\"500\" width=\"5\" height=\"5\"/></svg>"},
    };
    // The same file name is used for each case; opening it for writing cuts it to nothing first,
    // so no text of a longer earlier case is left at its end.
    for (const Case& c : cases) {
        EXPECT_FALSE(import(1, write("f.svg", c.text))) << c.name;
        EXPECT_TRUE(calls.empty()) << c.name;
    }
    // A file that cannot be opened and one that cannot be parsed end like a drawing without
    // outlines: the import returns false and no builder runs. Document kind 8 selects the Plenara
    // reader, so both readers are covered.
    EXPECT_FALSE(import(1, dir.file("missing.svg")));
    EXPECT_FALSE(importPlenaraFile(1, target, 8, dir.file("missing.plenara"), BedLimits{}, true, false, false));
    EXPECT_FALSE(importPlenaraFile(1, target, 8, write("junk.plenara", "not a document"), BedLimits{}, true, false, false));
    EXPECT_TRUE(calls.empty());
}

TEST_F(DriverTest, PlenaraDocumentsReachTheBuilders) {
    ShapeList live;
    live.shapes.push_back(plenara_fixtures::squareShape(0, 0, 10));
    live.shapes.push_back(plenara_fixtures::squareShape(20, 0, 5));
    // Writes the document as raw bytes in binary mode, since a translation of line ends would
    // change its content, and returns the path for use in the import call.
    auto save = [&](const char* name, const ShapeList& tree) {
        const auto bytes = plenara_fixtures::documentBytes(tree);
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
        return dir.file(name);
    };
    EXPECT_TRUE(importPlenaraFile(3, target, 8, save("live.plenara", live), BedLimits{}, true, false, false));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, 3);
    EXPECT_EQ(calls[0].paths, 2u);

    // The same two shapes, now marked deleted. Since the live document was imported above, the
    // failure that follows can come from nothing but this mark.
    ShapeList gone = live;
    for (Shape& s : gone.shapes) s.deleted = true;
    calls.clear();
    EXPECT_FALSE(importPlenaraFile(3, target, 8, save("gone.plenara", gone), BedLimits{}, true, false, false));
    EXPECT_TRUE(calls.empty());
    // Reading the file directly still succeeds, which shows that the import refused it because no
    // outline was left to build and not because the document was unreadable.
    std::vector<BezierPath> out;
    EXPECT_TRUE(loadPlenaraOutlines(dir.file("gone.plenara"), &out));
}

// Groups nested past the depth a reader follows are left out with everything in them, by both
// readers alike, and said: beside what was built, or as the reason nothing was. Nested less
// deeply, every shape comes.
TEST_F(DriverTest, ShapesNestedPastTheReadersDepthAreLeftOutAndSaid) {
    const auto plenara = [&](const char* name, int levels, bool squareBeside) {
        // Wraps the square from the inside out: each pass puts the shape so far into a new group,
        // so levels = 3 gives a group in a group in a group around one square.
        Shape deep = plenara_fixtures::squareShape(20, 0, 5);
        for (int i = 0; i < levels; ++i) {
            std::vector<Shape> inside{deep};
            deep = Shape(0, makeGroupShape(inside, 5));
        }
        ShapeList tree;
        if (squareBeside) tree.shapes.push_back(plenara_fixtures::squareShape(0, 0, 10));
        tree.shapes.push_back(std::move(deep));
        const auto bytes = plenara_fixtures::documentBytes(tree);
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
        return dir.file(name);
    };
    const auto svgFile = [&](const char* name, int levels, bool squareBeside) {
        std::string body = squareBeside ? "<rect width=\"10\" height=\"10\"/>" : "";
        // Each group shifts its content by 0.1, so the shifts add up: 400 levels move the inner
        // rectangle from x = 20 to 60 and 600 levels to 80. Its right edge, at most 85, stays
        // within the width of 100, so it is not lost for lying off the page.
        for (int i = 0; i < levels; ++i) body += "<g transform=\"translate(0.1 0)\">";
        body += "<rect x=\"20\" width=\"5\" height=\"5\"/>";
        for (int i = 0; i < levels; ++i) body += "</g>";
        return write(name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + body + "</svg>");
    };
    // The depths lie on both sides of each reader's limit, between 200 and 300 groups for Plenara
    // and between 400 and 600 for SVG. The exact limits are not tested. The files are written
    // while this table is filled, so each needs its own name.
    const struct {
        const char* name;
        int kind;
        std::string file;
        bool made;
        size_t paths;  // the builder's paths with a drawn contour
        const char* said;
    } cases[] = {
        {"Plenara: a square and one 300 groups deep", 8, plenara("mix300.plenara", 300, true), true, 1,
         "importNestedTooDeep"},
        {"Plenara: only one 300 groups deep", 8, plenara("d300.plenara", 300, false), false, 0, "importNestedTooDeep"},
        {"Plenara: a square and one 200 groups deep", 8, plenara("mix200.plenara", 200, true), true, 2, ""},
        {"SVG: a square and one 600 groups deep", kDocumentKindSvg, svgFile("mix600.svg", 600, true), true, 1,
         "importNestedTooDeep"},
        {"SVG: only one 600 groups deep", kDocumentKindSvg, svgFile("d600.svg", 600, false), false, 0,
         "importNestedTooDeep"},
        {"SVG: a square and one 400 groups deep", kDocumentKindSvg, svgFile("mix400.svg", 400, true), true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        EXPECT_EQ(importPlenaraFile(1, target, c.kind, c.file, BedLimits::round(200, 180), true, false, false), c.made);
        // A successful import reports what it left out as a notice, a failed one as the refusal.
        // The target is shared by all cases, so the rows that expect an empty key also need each
        // import to drop the notice of an earlier one.
        const std::string& said = c.made ? target.noticeKey : target.refusalKey;
        EXPECT_EQ(said, c.said);
        // Each file holds one chain of groups that is too deep, hence a count of 1.
        if (*c.said) EXPECT_EQ(c.made ? target.noticeDetail : target.refusalDetail, "1");
        if (!c.made) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        // Compares the paths that have points, so a path that reaches the builder emptied of its
        // contours is not taken for a shape that was kept.
        EXPECT_EQ(calls[0].drawn, c.paths);
    }
}

// Real builders: an element with coordinates near the float maximum is left out and the rest is
// built at its own size; when nothing usable is left the import fails.
TEST(DriverRealBuilders, HugeCoordinatesAreLeftOutOneByOne) {
    TempDir dir;
    LogCapture log;
    auto importText = [&](const std::string& text, HeadlessImportTarget& target) {
        std::ofstream(dir.file("huge.svg"), std::ios::binary) << text;
        return importPlenaraFile(1, target, kDocumentKindSvg, dir.file("huge.svg"), BedLimits::round(200, 180), true, false, false);
    };
    HeadlessImportTarget mixed;
    // The first centre, 3e38, still fits a float, whose maximum is about 3.4e38, but is far too
    // large to build with. If it took part in the size of the drawing, the second circle would not
    // keep its diameter of 2 * 5 = 10.
    ASSERT_TRUE(importText("<svg><circle cx=\"3e38\" cy=\"0\" r=\"1\"/>"
                           "<circle cx=\"10\" cy=\"10\" r=\"5\"/></svg>", mixed));
    ASSERT_FALSE(mixed.pool.meshes.empty());
    Box3 all;
    // A build may spread over several meshes, so the size is taken from the union of their boxes.
    // The drawing's two directions are measured along x and z.
    for (const auto& m : mixed.pool.meshes) all.addBox(m.box);
    EXPECT_NEAR(all.max.x - all.min.x, 10, 0.5f);
    EXPECT_NEAR(all.max.z - all.min.z, 10, 0.5f);
    HeadlessImportTarget nothing;
    // Here 3e38 + 1e38 = 4e38 goes past the float maximum, while the path's 1e30 and 2e30 are
    // finite and still unusable. With both elements left out the import has nothing to build and
    // must fail.
    EXPECT_FALSE(importText("<svg><circle cx=\"3e38\" cy=\"0\" r=\"1e38\"/><path d=\"M1e30 0 L2e30 5 L0 5 Z\"/></svg>", nothing));
    EXPECT_TRUE(nothing.pool.meshes.empty());
    EXPECT_TRUE(log.contains("left out"));
}

// Imports whose outlines make nothing fail with the reason; where the drawing is too small for
// the builder, the size asked for makes something.
TEST(DriverRealBuilders, ImportsThatMakeNothingSayWhy) {
    TempDir dir;
    LogCapture log;
    std::string longContour = "<svg><polygon points=\"";
    // Sets 200100 points on a circle of radius 40. Neighbours are about 0.00126 apart, so the six
    // decimals of std::to_string keep them distinct. The contour encloses a large area, so its
    // length is the one thing wrong with it.
    for (int i = 0; i < 200100; ++i) {
        const double a = 6.283185307 * i / 200100;
        longContour += std::to_string(50 + 40 * std::cos(a)) + "," + std::to_string(50 + 40 * std::sin(a)) + " ";
    }
    longContour += "\"/></svg>";
    // Two thin bars 16 px long, as a symbolic icon draws them at its own size.
    const std::string icon = "<svg width=\"16\" height=\"16\"><rect x=\"1\" y=\"2\" width=\"14\" height=\"0.3\"/>"
                             "<rect x=\"1\" y=\"8\" width=\"14\" height=\"0.3\"/></svg>";
    const struct {
        const char* name;
        std::string text;
        std::vector<int> types;
        const char* key;
    } cases[] = {
        {"a path back to its start", "<svg><path d=\"M10 10 L10 10 Z\"/></svg>", {1, 2, 3, 4, 6, 7},
         "importOutlinesWithoutArea"},
        {"a lone line", "<svg><path d=\"M0 0 L50 50\"/></svg>", {1, 2, 3, 4, 6, 7}, "importOutlinesWithoutArea"},
        {"thin bars of a 16 px icon", icon, {2}, "importOutlinesTooSmall"},
        {"a contour over the point limit", longContour, {4}, "importOutlinesTooLong"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.file("art.svg"), std::ios::binary) << c.text;
        // A new target for each type, so the refusal read below was set by this import and not
        // left by the type before.
        for (int type : c.types) {
            HeadlessImportTarget target;
            EXPECT_FALSE(importPlenaraFile(type, target, kDocumentKindSvg, dir.file("art.svg"), BedLimits::round(65, 130), true,
                                           false, false))
                << c.name << ", type " << type;
            // A failed import must leave nothing half made, neither meshes in the pool nor models
            // in the scene.
            EXPECT_TRUE(target.pool.meshes.empty() && target.sceneValue.models.empty()) << c.name << ", " << type;
            EXPECT_EQ(target.refusalKey, c.key) << c.name << ", type " << type;
            // The other reasons carry no size to try again with, so the rest of the loop is for
            // the drawing that was too small.
            if (target.refusalKey != "importOutlinesTooSmall") continue;
            // The bars run from x = 1 to 15, which is 14, and from y = 2 to 8.3, which is 6.3; the
            // larger extent is reported.
            EXPECT_EQ(target.refusalDetail, "14") << "the drawing's size";
            // At the size asked for, the same drawing makes something.
            std::vector<BezierPath> paths;
            ASSERT_TRUE(loadSvgOutlines(dir.file("art.svg"), paths));
            // refusalDetail2 is the size the message asks for, so dividing by the present 14 gives
            // the factor; 28 would give 2. Text that is not a number reads as 0, which the next
            // check catches.
            const float k = static_cast<float>(std::atof(target.refusalDetail2.c_str()) / 14.0);
            EXPECT_GT(k, 1.0f) << c.name << ", type " << type;
            for (BezierPath& p : paths) p.scale(k, k);
            HeadlessImportTarget larger;
            // Takes the scaled outlines directly, without a file. This holds the message to its
            // word: a user who enlarges the drawing to the size named gets a model.
            EXPECT_TRUE(convertOutlinesTo3D(type, larger, paths, BedLimits::round(65, 130), true, false, false))
                << c.name << ", type " << type << " at " << target.refusalDetail2 << " mm";
        }
    }
    // Something made into the same target clears the earlier reason.
    HeadlessImportTarget target;
    // One target serves both imports on purpose. The first leaves a refusal in it, and the second
    // has to empty the key and both details, or a user would see the old reason after a success.
    std::ofstream(dir.file("art.svg"), std::ios::binary) << "<svg><path d=\"M0 0 L50 50\"/></svg>";
    EXPECT_FALSE(importPlenaraFile(2, target, kDocumentKindSvg, dir.file("art.svg"), BedLimits::round(65, 130), true, false, false));
    EXPECT_EQ(target.refusalKey, "importOutlinesWithoutArea");
    std::ofstream(dir.file("art.svg"), std::ios::binary) << "<svg><rect width=\"20\" height=\"20\"/></svg>";
    EXPECT_TRUE(importPlenaraFile(2, target, kDocumentKindSvg, dir.file("art.svg"), BedLimits::round(65, 130), true, false, false));
    EXPECT_TRUE(target.refusalKey.empty() && target.refusalDetail.empty() && target.refusalDetail2.empty());
}

// An 8 drawn as one path through one corner (two curves, every corner at that point; lobes turning
// opposite ways or alike, as an infinity sign) has area: every builder makes sound, outward solids.
TEST(DriverRealBuilders, FigureEightsThroughOneCornerBuildSoundSolids) {
    TempDir dir;
    LogCapture log;
    const struct {
        const char* name;
        // In the first and third shapes the lobes are equal and turn opposite ways, so their
        // signed areas cancel to 0: the first pair adds up as +1 and -1 times the same lobe. A
        // test for area by the signed sum alone would refuse them.
        const char* d;
    } eights[] = {
        {"two curves, lobes opposite", "M50 50 C 90 10, 90 90, 50 50 C 10 10, 10 90, 50 50 Z"},
        {"two curves, lobes alike", "M50 50 C 90 10, 90 90, 50 50 C 10 90, 10 10, 50 50 Z"},
        {"lines, lobes opposite", "M50 50 L80 30 L90 50 L80 70 L50 50 L20 30 L10 50 L20 70 Z"},
        {"a larger lobe first", "M50 50 C 120 -20, 120 120, 50 50 C 20 30, 20 70, 50 50 Z"},
    };
    for (const auto& e : eights) {
        std::ofstream(dir.file("eight.svg"), std::ios::binary)
            << "<svg width=\"100\" height=\"100\"><path d=\"" << e.d << "\"/></svg>";
        for (int type : {1, 2, 3, 4, 6, 7}) {
            HeadlessImportTarget target;
            EXPECT_TRUE(importPlenaraFile(type, target, kDocumentKindSvg, dir.file("eight.svg"), BedLimits::round(65, 130), true,
                                          false, false))
                << e.name << ", type " << type << ": " << target.refusalKey;
            EXPECT_FALSE(target.pool.meshes.empty()) << e.name << ", type " << type;
            // An empty string means that no defect was found in the pool; otherwise the text
            // describes the first one and appears in the failure message.
            EXPECT_EQ(built_solids::firstDefect(target.pool), "") << e.name << ", type " << type;
        }
    }
}

namespace {
// The user's text of a translation key with its "%1" and "%2" filled, from the language file.
std::string userText(const std::string& key, const std::string& a, const std::string& b) {
    const std::string lang = readFileOrEmpty(std::string(KVQ_SOURCE_DIR) + "/resources/langfile.txt");
    // The newline before the key and the tab after it make the match cover a whole key at the
    // start of a line, so a key that is part of a longer one is not taken for it.
    const size_t at = lang.find("\n" + key + "\t");
    if (at == std::string::npos) return {};
    // The 2 skips the newline and the tab around the key. The text then runs up to the next tab,
    // which begins the next column.
    const size_t start = at + key.size() + 2;
    std::string text = lang.substr(start, lang.find('\t', start) - start);
    // Fills the first occurrence of each mark; a mark that the text lacks is skipped.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%1", a}, {"%2", b}})
        if (const size_t m = text.find(mark); m != std::string::npos) text.replace(m, 2, value);
    return text;
}
}  // namespace

// Every way the SVG reader refuses a file reaches the user as a message of its own that names
// the cause; a file that keeps some shapes past a value it ignores builds them and says which.
TEST(DriverRealBuilders, EveryRefusalOfTheReaderSaysWhy) {
    TempDir dir;
    LogCapture log;
    const ovu::Translations words(std::string(KVQ_SOURCE_DIR) + "/resources/langfile.txt", "en");
    // Uses of uses of a long polygon: past the point cap after a few thousand copies.
    std::string useBomb = "<svg><defs><polygon id=\"u0\" points=\"";
    // The file stays small while its content multiplies: seven levels of ten uses make 10^7 copies
    // of 20000 points, 2 * 10^11 in all. The reader has to give up while expanding, as it could
    // not hold the result.
    for (int i = 0; i < 20000; ++i) useBomb += std::to_string(i % 2) + " " + std::to_string(i) + " ";
    useBomb += "\"/>";
    for (int level = 1; level <= 7; ++level) {
        useBomb += "<g id=\"u" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) useBomb += "<use href=\"#u" + std::to_string(level - 1) + "\"/>";
        useBomb += "</g>";
    }
    useBomb += "</defs><use href=\"#u7\"/></svg>";
    // Groups of two uses of the group before, thirty times: 2^30 small squares.
    std::string doubling = "<svg><defs><g id=\"d0\"><rect width=\"1\" height=\"1\"/></g>";
    for (int level = 1; level <= 30; ++level)
        doubling += "<g id=\"d" + std::to_string(level) + "\"><use href=\"#d" + std::to_string(level - 1) +
                    "\"/><use href=\"#d" + std::to_string(level - 1) + "\" x=\"1\"/></g>";
    doubling += "</defs><use href=\"#d30\"/></svg>";
    // Nine levels of ten references each would expand to 10^9 rectangles. The attributes inside
    // the entity use single quotes because the entity's own value stands in double quotes.
    std::string entityBomb = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a0 \"<rect width='1' height='1'/>\">";
    for (int level = 1; level <= 9; ++level)
        entityBomb += "<!ENTITY a" + std::to_string(level) + " \"" +
                      [&] { std::string r; for (int i = 0; i < 10; ++i) r += "&a" + std::to_string(level - 1) + ";"; return r; }() +
                      "\">";
    entityBomb += "]><svg>&a9;</svg>";
    const struct {
        const char* name;
        const char* file;  // nullptr: the file is missing
        // A std::string and not a char pointer because the picture's bytes include zeros; that row
        // passes its length of 18, or the text would end at the first zero.
        std::string text;
        const char* key;
        const char* cause;  // what the user's message says
        std::vector<const char*> advice = {};  // what it tells the user to do
        std::vector<const char*> notAdvised = {};  // advice for what the file does not hold
    } cases[] = {
        {"a missing file", nullptr, "", "msgFileNotOpened", "there is no such file"},
        {"a picture named .svg", "binary.svg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18), "SvgNoSvgElement",
         "no svg element"},
        {"a file cut short", "cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g><rect x=\"1\" y=\"1\" wi", "SvgCutShort",
         "cut short"},
        {"uses of uses", "bomb.svg", useBomb, "SvgTooComplex", "too complex"},
        {"uses doubling thirty times", "doubling.svg", doubling, "SvgTooComplex", "too complex"},
        {"entities of entities", "entities.svg", entityBomb, "SvgEntitiesTooLarge", "entities"},
        {"a root viewBox that does not read", "viewbox.svg", "<svg viewBox=\"0 0 abc 9\"><rect width=\"1\" height=\"1\"/></svg>",
         "SvgValuesUnread", "viewBox=\"0 0 abc 9\""},
        {"its only shape's size unusable", "size.svg", "<svg><rect width=\"1e39\" height=\"5\"/></svg>", "SvgValuesUnread",
         "rect width=\"1e39\""},
        {"only text", "text.svg", "<svg><text>a</text></svg>", "SvgOnlyLeftOut", "text (1)", {"text into paths"},
         {"stroke", "picture"}},
        // Each kind left out gets its own remedy, and only the kinds the file holds.
        {"only a stroked line", "line.svg", "<svg><line x1=\"1\" y1=\"1\" x2=\"9\" y2=\"9\" stroke=\"#000\"/></svg>",
         "SvgOnlyLeftOut", "strokes (1)", {"stroke to path", "fill"}, {"text", "picture"}},
        {"only a picture", "picture.svg", "<svg><image href=\"a.png\" width=\"9\" height=\"9\"/></svg>", "SvgOnlyLeftOut",
         "pictures (1)", {"trace pictures"}, {"text", "stroke"}},
        {"text and open paths", "textlines.svg",
         "<svg><text>a</text><path fill=\"none\" d=\"M1 1 L9 9\"/><polyline fill=\"none\" points=\"1 1 5 5 9 1\"/></svg>",
         "SvgOnlyLeftOut", "strokes (2), text (1)", {"stroke to path", "text into paths"}, {"picture"}},
        {"foreign content and a picture", "foreign.svg",
         "<svg><foreignObject width=\"9\" height=\"9\"/><image href=\"a.png\" width=\"9\" height=\"9\"/></svg>",
         "SvgOnlyLeftOut", "foreign content (1)", {"trace pictures", "foreign content as SVG shapes"}, {"text", "stroke"}},
        {"only path data in a style", "dstyle.svg", "<svg><path style=\"d:path('M1 1 H9 V9 Z')\"/></svg>", "SvgOnlyLeftOut",
         "path data in a style (1)", {"into the d attribute"}, {"text", "stroke"}},
        {"no shape", "empty.svg", "<svg><g/></svg>", "SvgNothingDrawn", "no shape"},
        // A fill over more than the bound of crossings (10,000 lines crossing 11 million times).
        {"a scribble of crossing lines", "scribble.svg", crossingLinesSvg(10000), "SvgTooManyCrossings",
         "cross themselves more than"},
        // Whole files with nothing to draw: an empty root is no file cut short.
        {"an empty root", "emptyroot.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"/>",
         "SvgNothingDrawn", "no shape"},
        {"a bare empty root", "bare.svg", "<?xml version=\"1.0\"?>\n<svg/>\n", "SvgNothingDrawn", "no shape"},
        {"a root not displayed", "hidden.svg", "<svg display=\"none\"><rect width=\"9\" height=\"9\"/></svg>",
         "SvgRootHidden", "hidden"},
        {"an empty root not displayed", "hiddenempty.svg", "<svg style=\"display:none\"/>", "SvgRootHidden", "hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.file ? c.file : "missing.svg");
        if (c.file) std::ofstream(file, std::ios::binary) << c.text;
        HeadlessImportTarget target;
        EXPECT_FALSE(importPlenaraFile(1, target, kDocumentKindSvg, file, BedLimits::round(65, 130), true, false, false));
        EXPECT_EQ(target.refusalKey, c.key);
        const std::string text = refusalText(words, target.refusalKey, target.refusalDetail, target.refusalDetail2,
                                             target.refusalFileError);
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        // A percent sign in the finished message would mean that a mark such as %1 was never
        // filled.
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
        for (const char* said : c.advice) EXPECT_NE(text.find(said), std::string::npos) << text;
        // The advice follows the list of what was left out.
        const size_t advice = text.find(". ", text.find(c.cause));
        for (const char* unsaid : c.notAdvised)
            EXPECT_EQ(advice == std::string::npos ? std::string::npos : text.find(unsaid, advice), std::string::npos)
                << text;
    }
    // Good shapes beside an unusable value are built, and the notice names the value.
    std::ofstream(dir.file("mixed.svg"), std::ios::binary)
        << "<svg><rect width=\"1e39\" height=\"5\"/><circle cx=\"abc\" r=\"10\"/><rect x=\"30\" width=\"20\" height=\"20\"/></svg>";
    HeadlessImportTarget target;
    ASSERT_TRUE(importPlenaraFile(1, target, kDocumentKindSvg, dir.file("mixed.svg"), BedLimits::round(200, 180), false, false, false));
    EXPECT_FALSE(target.pool.meshes.empty());
    const std::string notice = userText(target.noticeKey, target.noticeDetail, "");
    EXPECT_NE(notice.find("rect width=\"1e39\""), std::string::npos) << notice;
    EXPECT_NE(notice.find("circle cx=\"abc\""), std::string::npos) << notice;
}

// The real builders behind scenetool artwork and litho; every STL checked with admesh.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "gl_display.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

const std::string kScenetool = std::string(KVQ_BINARY_DIR) + "/tools/scenetool";

std::string fixture(const std::string& name) {
    return (std::filesystem::path(KVQ_SOURCE_DIR) / "tests/import2d" / name).string();
}

double admeshVolume(const std::string& stl) {
    ProcessResult r = runProcess({"admesh", stl});
    std::smatch m;
    static const std::regex volume(R"(Volume\s*:\s*([-0-9.eE+]+))");
    if (r.exitStatus != 0 || !std::regex_search(r.out, m, volume)) return -1;
    return std::stod(m[1].str());
}

// Binary STL corners as (x, y) after the tool's z-up turn.
std::vector<std::pair<float, float>> stlCorners(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<float, float>> out;
    if (b.size() < 84) return out;
    uint32_t n = 0;
    std::memcpy(&n, b.data() + 80, 4);
    for (size_t t = 0; t < n && 84 + (t + 1) * 50 <= b.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            float xy[2];
            std::memcpy(xy, b.data() + 84 + t * 50 + 12 + k * 12, 8);
            out.emplace_back(xy[0], xy[1]);
        }
    return out;
}

}  // namespace

TEST(ArtworkEndToEnd, EveryConversionWritesASolid) {
    KVQ_REQUIRE_DISPLAY();
    if (runProcess({"sh", "-c", "command -v admesh"}).exitStatus != 0) GTEST_SKIP() << "admesh missing";
    TempDir dir;
    for (const char* type : {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"}) {
        const std::string out = dir.file(std::string(type) + ".stl");
        ProcessResult r = runProcess({kScenetool, "artwork", fixture("svg/circle_square.svg"), "--as", type, "--out", out}, 60000);
        ASSERT_EQ(r.exitStatus, 0) << type << ": " << r.err;
        EXPECT_GT(admeshVolume(out), 0) << type;
    }
    // An extension in capitals names the same kind of file: the same solid.
    const std::string upper = dir.file("CIRCLE_SQUARE.SVG"), upperOut = dir.file("upper.stl");
    std::filesystem::copy_file(fixture("svg/circle_square.svg"), upper);
    ProcessResult upperRun = runProcess({kScenetool, "artwork", upper, "--as", "extrusion", "--out", upperOut}, 60000);
    ASSERT_EQ(upperRun.exitStatus, 0) << upperRun.err;
    const double lowerVolume = admeshVolume(dir.file("extrusion.stl"));
    EXPECT_NEAR(admeshVolume(upperOut), lowerVolume, 1e-6 * lowerVolume);
    for (const char* form : {"1", "3"}) {
        const std::string out = dir.file(std::string("litho") + form + ".stl");
        ProcessResult r = runProcess({kScenetool, "litho", fixture("litho/gradient.png"), "--form", form, "--out", out}, 60000);
        ASSERT_EQ(r.exitStatus, 0) << form << ": " << r.err;
        EXPECT_GT(admeshVolume(out), 0) << form;
    }
}

// A picture one pixel across or down through both scenetool picture commands and every form: a
// solid admesh finds closed, or, for a tube (two pixels each way needed), a refusal that names its
// reason and writes no file.
TEST(ArtworkEndToEnd, LithophaneOfATinyPictureIsASolidOrARefusal) {
    KVQ_REQUIRE_DISPLAY();
    if (runProcess({"sh", "-c", "command -v admesh"}).exitStatus != 0) GTEST_SKIP() << "admesh missing";
    TempDir dir;
    const struct {
        const char* form;  // scenetool litho --form
        const char* flag;  // scenetool lithophane flag ("" for flat)
        bool tube;
    } forms[] = {{"1", "", false}, {"2", "--tube", true}, {"3", "--half", true},
                 {"4", "--third", true}, {"5", "--quarter", true}, {"7", "--elevated", false}};
    for (const char* size : {"1x7", "7x1", "1x1", "2x2"}) {
        const std::string picture = dir.file(std::string(size) + ".png");
        ProcessResult made = runProcess({"convert", "-size", size, "gradient:black-white", picture});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        const bool twoEachWay = std::string(size) == "2x2";
        for (const auto& f : forms) {
            const bool builds = !f.tube || twoEachWay;
            std::vector<std::vector<std::string>> commands = {
                {kScenetool, "litho", picture, "--form", f.form}, {kScenetool, "lithophane", picture}};
            if (*f.flag) commands[1].push_back(f.flag);
            for (auto& command : commands) {
                const std::string out = dir.file(std::string(size) + "-" + f.form + "-" + command[1] + ".stl");
                command.insert(command.end(), {"--out", out});
                SCOPED_TRACE(std::string(size) + " " + command[1] + " form " + f.form);
                const ProcessResult r = runProcess(command, 60000);
                if (builds) {
                    ASSERT_EQ(r.exitStatus, 0) << r.err;
                    ProcessResult check = runProcess({"admesh", "--exact", out});
                    for (const char* clean : {R"(Edges fixed\s*:\s*0\s)", R"(Degenerate facets\s*:\s*0\s)",
                                              R"(Facets removed\s*:\s*0\s)", R"(Facets added\s*:\s*0\s)"})
                        EXPECT_TRUE(std::regex_search(check.out, std::regex(clean))) << check.out;
                    EXPECT_GT(admeshVolume(out), 0);
                } else {
                    EXPECT_EQ(r.exitStatus, 1) << r.err;
                    EXPECT_NE(r.err.find(command[1] == "litho" ? "LithophaneTooSmall" : "too small"),
                              std::string::npos)
                        << r.err;
                    EXPECT_FALSE(std::filesystem::exists(out));
                }
            }
        }
    }
}

TEST(ArtworkEndToEnd, CookieCutterOfACircleIsAFullRing) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string out = dir.file("ring.stl");
    ProcessResult r = runProcess({kScenetool, "artwork", fixture("svg/circle.svg"), "--as", "cookiecutter", "--out", out}, 60000);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto corners = stlCorners(out);
    ASSERT_FALSE(corners.empty());
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (auto [x, y] : corners) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const float cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    int quadrants[4] = {};
    for (auto [x, y] : corners) {
        const float a = std::atan2(y - cy, x - cx) * 180.0f / 3.1415927f;
        const float q = a < 0 ? a + 360 : a;
        const float within = std::fmod(q, 90.0f);
        if (within > 10 && within < 80) ++quadrants[static_cast<int>(q / 90) % 4];
    }
    for (int q = 0; q < 4; ++q) EXPECT_GT(quadrants[q], 0) << "quadrant " << q;
}

// The reported files of Debian packages through the program's import, checked by admesh with exact
// edge matching: no open edge, no degenerate facet, nothing to turn over.
TEST(ArtworkEndToEnd, ReportedFilesGiveCleanSolidsInAdmesh) {
    KVQ_REQUIRE_DISPLAY();
    if (runProcess({"sh", "-c", "command -v admesh"}).exitStatus != 0) GTEST_SKIP() << "admesh missing";
    TempDir dir;
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"/usr/share/doc/assimp-utils/assimp/doxygen.svg", "cookiecutter"},
        {"/usr/share/icons/Adwaita/scalable/status/user-trash-full-symbolic.svg", "stencil"},
        {"/usr/share/doc/postgresql-common/dependencies.svg", "extrusion"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file(std::string(c.type) + ".stl");
        ProcessResult r = runProcess({kScenetool, "artwork", c.file, "--as", c.type, "--out", out}, 120000);
        ASSERT_EQ(r.exitStatus, 0) << c.file << ": " << r.err;
        ProcessResult check = runProcess({"admesh", "--exact", "--normal-directions", out});
        for (const char* clean : {R"(Total disconnected facets\s*:\s*0\s)", R"(Degenerate facets\s*:\s*0\s)",
                                  R"(Facets reversed\s*:\s*0\s)", R"(Backwards edges\s*:\s*0\s)"})
            EXPECT_TRUE(std::regex_search(check.out, std::regex(clean))) << c.file << " as " << c.type << ":\n" << check.out;
    }
}

// A line drawn by its stroke alone (an open polyline or path without fill, by attribute, style or
// a group's fill) encloses nothing: every builder refuses a file of such lines alone, naming the
// strokes, and beside a filled square builds the square alone (admesh's volume of the square
// drawn by itself; a line kept would also move the fit to the bed). A group's box enters the fit
// of the framing builders whatever it holds, so the group's line is compared by its refusal alone.
// The reader decides what a line encloses before any builder runs: the first builder takes each
// kind of line on its own, every builder takes all kinds together (one scenetool run a row).
TEST(ArtworkEndToEnd, OpenLinesWithoutFillBuildNoSolid) {
    KVQ_REQUIRE_DISPLAY();
    if (runProcess({"sh", "-c", "command -v admesh"}).exitStatus != 0) GTEST_SKIP() << "admesh missing";
    TempDir dir;
    const std::string square = "<rect x=\"30\" y=\"30\" width=\"30\" height=\"30\"/>";
    const std::vector<std::string> lines = {
        "<polyline fill=\"none\" stroke=\"#000\" points=\"5 5 95 5 95 95\"/>",
        "<polyline style=\"fill:none;stroke:#000\" points=\"5 5 95 5 95 95 5 80\"/>",
        "<path fill=\"none\" stroke=\"#000\" d=\"M5 5 L95 5 L95 95\"/>",
        "<path style=\"fill:none\" stroke=\"#000\" d=\"M5 5 C95 5 95 95 5 95\"/>",
        "<polyline fill=\"None\" stroke=\"#000\" points=\"5 5 95 5 95 95\"/>",
        "<path style=\"fill:NONE\" stroke=\"#000\" d=\"M5 5 L95 5 L95 95\"/>",
        "<g fill=\"none\" stroke=\"#000\"><path d=\"M5 5 H95 V95 M5 50 L50 95\"/></g>",
        "<g fill=\"None\" stroke=\"#000\"><polyline points=\"5 5 95 5 95 95\"/></g>",
        "<polyline fill=\"none\" style=\"fill:bogus\" stroke=\"#000\" points=\"5 5 95 5 95 95\"/>",
        "<path style=\"fill:none;fill:rgb(1,2);stroke:#000\" d=\"M5 5 L95 5 L95 95\"/>",
    };
    auto file = [&](const std::string& name, const std::string& body) {
        const std::string svg = dir.file(name + ".svg");
        std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" << body
                           << "</svg>\n";
        return svg;
    };
    std::string allLines, allButGroups;
    for (const std::string& line : lines) {
        allLines += line;
        if (line.rfind("<g", 0) != 0) allButGroups += line;
    }
    bool first = true;
    for (const char* type : {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"}) {
        const std::string alone = dir.file(std::string(type) + "-square.stl");
        ProcessResult r = runProcess({kScenetool, "artwork", file("square", square), "--as", type, "--out", alone}, 60000);
        ASSERT_EQ(r.exitStatus, 0) << type << ": " << r.err;
        const double squareVolume = admeshVolume(alone);
        ASSERT_GT(squareVolume, 0) << type;
        // (lines alone, lines beside the square): each kind on its own for the first builder.
        std::vector<std::pair<std::string, std::string>> rows{{allLines, allButGroups}};
        if (first)
            for (const std::string& line : lines) rows.emplace_back(line, line.rfind("<g", 0) == 0 ? "" : line);
        first = false;
        int i = 0;
        for (const auto& [only, beside] : rows) {
            SCOPED_TRACE(std::string(type) + ": " + only);
            const std::string name = std::string(type) + std::to_string(i++);
            const std::string out = dir.file(name + ".stl");
            r = runProcess({kScenetool, "artwork", file(name, only), "--as", type, "--out", out}, 60000);
            EXPECT_NE(r.exitStatus, 0);
            EXPECT_NE((r.out + r.err).find("strokes"), std::string::npos) << r.out << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
            if (beside.empty()) continue;
            const std::string both = dir.file(name + "-both.stl");
            r = runProcess({kScenetool, "artwork", file(name + "-both", square + beside), "--as", type, "--out", both},
                           60000);
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_NEAR(admeshVolume(both) / squareVolume, 1.0, 0.01);
        }
    }
}

// Parts of a drawing whose shapes overlap stand on each other as the program's import stacks them:
// each path in drawing order on the highest earlier one its shape overlaps, those apart on the bed.
// The heights come from the drawing alone (squares overlap where their ranges do), the solid's top
// from admesh: the extrusion's parts are 2 high; the jewel box's decorations stand on its lid, 25
// up (lifted 20, standing 5 on it), and the lid's rim reaches 27. The squares are small enough that
// no fit to the bed scales them.
TEST(ArtworkEndToEnd, OverlappingPartsStandOnEachOtherAsInTheProgram) {
    KVQ_REQUIRE_DISPLAY();
    if (runProcess({"sh", "-c", "command -v admesh"}).exitStatus != 0) GTEST_SKIP() << "admesh missing";
    TempDir dir;
    struct Square {
        float x, y, side;
    };
    const struct {
        const char* name;
        std::vector<Square> squares;
    } drawings[] = {
        {"apart", {{5, 5, 30}, {60, 60, 30}}},
        {"pair", {{10, 10, 40}, {30, 30, 40}}},
        {"inside", {{10, 10, 60}, {30, 30, 10}}},
        {"stair", {{0, 0, 30}, {20, 20, 30}, {40, 40, 30}, {60, 60, 30}}},
        {"two on one", {{10, 10, 80}, {20, 20, 20}, {60, 60, 20}, {70, 30, 5}}},
        {"later under", {{60, 60, 30}, {0, 0, 30}, {20, 20, 50}}},
    };
    const auto overlap = [](const Square& a, const Square& b) {
        return a.x < b.x + b.side && b.x < a.x + a.side && a.y < b.y + b.side && b.y < a.y + a.side;
    };
    const auto maxZ = [](const std::string& stl) {
        ProcessResult r = runProcess({"admesh", stl});
        std::smatch m;
        static const std::regex top(R"(Max Z\s*=\s*([-0-9.eE+]+))");
        return r.exitStatus == 0 && std::regex_search(r.out, m, top) ? std::stod(m[1].str()) : -1.0;
    };
    for (const auto& d : drawings) {
        std::vector<int> level(d.squares.size(), 0);
        std::string body;
        double area = 0;
        for (size_t k = 0; k < d.squares.size(); ++k) {
            for (size_t i = 0; i < k; ++i)
                if (overlap(d.squares[i], d.squares[k])) level[k] = std::max(level[k], level[i] + 1);
            const Square& q = d.squares[k];
            body += "<rect x=\"" + std::to_string(q.x) + "\" y=\"" + std::to_string(q.y) + "\" width=\"" +
                    std::to_string(q.side) + "\" height=\"" + std::to_string(q.side) + "\"/>";
            area += double(q.side) * q.side;
        }
        const int levels = *std::max_element(level.begin(), level.end()) + 1;
        const std::string svg = dir.file(std::string(d.name) + ".svg");
        std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" << body
                           << "</svg>\n";
        for (const char* type : {"extrusion", "jewelbox"}) {
            SCOPED_TRACE(std::string(d.name) + " as " + type);
            const std::string out = dir.file(std::string(d.name) + "-" + type + ".stl");
            ProcessResult r = runProcess({kScenetool, "artwork", svg, "--as", type, "--out", out}, 60000);
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            const bool extrusion = std::string(type) == "extrusion";
            EXPECT_NEAR(maxZ(out), extrusion ? 2.0 * levels : std::max(27.0, 25.0 + 2.0 * levels), 1e-3);
            if (extrusion) {
                EXPECT_NEAR(admeshVolume(out), 2 * area, 1e-3 * area);
            }
        }
    }
}

// A ring drawn as one path of an outer and an inner circle keeps its hole through the program's
// import, by either fill rule; wound alike under the nonzero rule it is a full disc. admesh's
// volumes against the disc drawn alone (the fit to the bed scales all alike): (40² − 20²) / 40².
TEST(ArtworkEndToEnd, SubpathsOfOnePathFillByTheirRule) {
    KVQ_REQUIRE_DISPLAY();
    if (runProcess({"sh", "-c", "command -v admesh"}).exitStatus != 0) GTEST_SKIP() << "admesh missing";
    TempDir dir;
    const std::string outer = "M50 10 A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 Z ";
    const struct {
        const char* name;
        std::string attributes, d;
        double share;
    } cases[] = {
        {"disc", "", outer, 1.0},
        {"ring", "", outer + "M50 30 A20 20 0 1 0 50 70 A20 20 0 1 0 50 30 Z", 0.75},
        {"ring by even-odd", "fill-rule=\"evenodd\" ", outer + "M50 30 A20 20 0 1 1 50 70 A20 20 0 1 1 50 30 Z", 0.75},
        {"disc wound alike", "", outer + "M50 30 A20 20 0 1 1 50 70 A20 20 0 1 1 50 30 Z", 1.0},
    };
    double disc = 0;
    for (const auto& c : cases) {
        const std::string svg = dir.file(std::string(c.name) + ".svg"), out = dir.file(std::string(c.name) + ".stl");
        std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path "
                           << c.attributes << "d=\"" << c.d << "\"/></svg>\n";
        ProcessResult r = runProcess({kScenetool, "artwork", svg, "--as", "extrusion", "--out", out}, 60000);
        ASSERT_EQ(r.exitStatus, 0) << c.name << ": " << r.err;
        const double volume = admeshVolume(out);
        ASSERT_GT(volume, 0) << c.name;
        if (disc == 0) disc = volume;
        EXPECT_NEAR(volume / disc, c.share, 0.02) << c.name;
    }
}

// A path's subpaths are one shape, filled by its fill rule: its own, from its style attribute, or
// inherited from its groups, the root or a use. Rings keep their holes, contours wound alike fill
// as one, contours that cross fill by the rule. Each small file against librsvg's render, read as
// the builders read the outlines (each path by the even-odd rule on its own) and as the extrusion
// builds them; every builder's solids are sound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "built_solids.h"
#include "import2d/artwork_import.h"
#include "import2d/headless_target.h"
#include "log_capture.h"
#include "svg_coverage.h"
#include "temp_xdg.h"

namespace {

// Circles by two arcs and squares by lines, clockwise on the page or against it.
std::string ruleCircle(int r, bool clockwise) {
    const std::string s = clockwise ? " 1 " : " 0 ", R = std::to_string(r);
    return "M50 " + std::to_string(50 - r) + " A" + R + " " + R + " 0 1" + s + "50 " + std::to_string(50 + r) + " A" +
           R + " " + R + " 0 1" + s + "50 " + std::to_string(50 - r) + " Z ";
}
std::string ruleSquare(int a, int b, bool clockwise) {
    const std::string A = std::to_string(a), B = std::to_string(b);
    return clockwise ? "M" + A + " " + A + " H" + B + " V" + B + " H" + A + " Z "
                     : "M" + A + " " + A + " V" + B + " H" + B + " V" + A + " Z ";
}
std::string rulePath(const std::string& d, const std::string& more = "") { return "<path " + more + "d=\"" + d + "\"/>"; }

struct FillCase {
    const char* name;
    std::string rootAttributes, body;
};

const std::string kRuleStar = "50,5 79,95 2,39 98,39 21,95";

const std::vector<FillCase>& fillCases() {
    const std::string against = ruleCircle(40, true) + ruleCircle(20, false), alike = ruleCircle(40, true) + ruleCircle(20, true);
    const std::string three = ruleSquare(10, 90, true) + ruleSquare(25, 75, false) + ruleSquare(40, 60, true);
    const std::string threeAlike = ruleSquare(10, 90, true) + ruleSquare(25, 75, true) + ruleSquare(40, 60, true);
    // Two discs overlapping in one path: nonzero fills their union, even-odd leaves out the lens.
    const std::string pair = "M20 50 A25 25 0 1 1 70 50 A25 25 0 1 1 20 50 Z M30 50 A25 25 0 1 1 80 50 A25 25 0 1 1 30 50 Z";
    static const std::vector<FillCase> list = {
        {"ring, nonzero, wound against", "", rulePath(against)},
        {"disc, nonzero, wound alike", "", rulePath(alike)},
        {"ring, evenodd, wound against", "", rulePath(against, "fill-rule=\"evenodd\" ")},
        {"ring, evenodd, wound alike", "", rulePath(alike, "fill-rule=\"evenodd\" ")},
        {"relative subpath, nonzero", "",
         rulePath("M50 10 a40 40 0 1 1 0 80 a40 40 0 1 1 0-80z m0 20 a20 20 0 1 1 0 40 a20 20 0 1 1 0-40z")},
        {"three levels, nonzero, alternating", "", rulePath(three)},
        {"three levels, nonzero, alike", "", rulePath(threeAlike)},
        {"three levels, evenodd, alike", "", rulePath(threeAlike, "fill-rule=\"evenodd\" ")},
        {"overlapping discs, nonzero", "", rulePath(pair)},
        {"overlapping discs, evenodd", "", rulePath(pair, "fill-rule=\"evenodd\" ")},
        {"star crossing itself, nonzero", "", "<polygon points=\"" + kRuleStar + "\"/>"},
        {"star crossing itself, evenodd", "", "<polygon fill-rule=\"evenodd\" points=\"" + kRuleStar + "\"/>"},
        {"rule from a group", "", "<g fill-rule=\"evenodd\"><g>" + rulePath(alike) + "</g></g>"},
        {"rule from the style attribute", "", rulePath(alike, "style=\"fill:#000; fill-rule : evenodd\" ")},
        {"style over the attribute", "", rulePath(alike, "fill-rule=\"evenodd\" style=\"fill-rule:nonzero\" ")},
        {"own rule over the group's", "", "<g fill-rule=\"evenodd\">" + rulePath(alike, "fill-rule=\"nonzero\" ") + "</g>"},
        {"inherit takes the group's", "", "<g fill-rule=\"evenodd\">" + rulePath(alike, "fill-rule=\"inherit\" ") + "</g>"},
        {"rule from the root", "fill-rule=\"evenodd\"", rulePath(alike)},
        {"rule from a use", "", "<defs>" + rulePath(alike, "id=\"p\" ") + "</defs><use href=\"#p\" fill-rule=\"evenodd\"/>"},
        {"rule from a use of a group", "",
         "<defs><g id=\"g\">" + rulePath(alike) + "</g></defs><use href=\"#g\" fill-rule=\"evenodd\"/>"},
        {"the element's rule over the use's", "",
         "<defs>" + rulePath(alike, "id=\"p\" fill-rule=\"nonzero\" ") + "</defs><use href=\"#p\" fill-rule=\"evenodd\"/>"},
    };
    return list;
}

std::string fillFileText(const FillCase& c) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\" " +
           c.rootAttributes + ">" + c.body + "</svg>\n";
}

// Each path by the even-odd rule on its own, all of them together: the builders' reading.
std::vector<uint8_t> asTheBuildersRead(const std::vector<BezierPath>& paths, float px, int w, int h) {
    std::vector<uint8_t> all(static_cast<size_t>(w) * h, 0);
    for (const BezierPath& p : paths) {
        const std::vector<uint8_t> one = svg_coverage::rasterise(svg_coverage::ringsOf({p}, px), w, h, true);
        for (size_t i = 0; i < all.size(); ++i) all[i] |= one[i];
    }
    return all;
}

}  // namespace

TEST(SvgFillRule, SubpathsFillAsOneShapeByTheirRule) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    int i = 0;
    for (const FillCase& c : fillCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("fill" + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << fillFileText(c);
        std::vector<BezierPath> paths;
        Vec2 size;
        ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
        ASSERT_EQ(size, Vec2(100, 100));
        const int w = 200, h = 200;
        const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h);
        ASSERT_FALSE(painted.empty());
        EXPECT_GE(svg_coverage::agreement(painted, asTheBuildersRead(paths, 2, w, h)), 0.97) << fillFileText(c);
        EXPECT_GE(svg_coverage::agreement(painted, svg_coverage::extrusionFootprint(paths, 2, w, h)), 0.95)
            << fillFileText(c);
    }
#endif
}

TEST(SvgFillRule, EveryBuilderMakesSoundSolidsOfFilledShapes) {
    LogCapture quiet;
    TempDir dir;
    int i = 0;
    for (const FillCase& c : fillCases()) {
        const std::string file = dir.file("fill" + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << fillFileText(c);
        for (const char* builder : {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"}) {
            HeadlessImportTarget target;
            const Vec3 bed(65, 65, 130);
            target.bedSize = bed;
            EXPECT_TRUE(importPlenaraFile(conversionTypeFromName(builder), target, kDocumentKindSvg, file, bed, true,
                                          false, false))
                << c.name << " as " << builder << ": " << target.refusalKey;
            EXPECT_EQ(built_solids::firstDefect(target.pool), "") << c.name << " as " << builder;
        }
    }
}

// Subpaths far smaller than the whole path's extent (a row of overlapping squares, one more
// subpath far off the page) still fill by the path's rule: flattened for the path's extent alone,
// each square would be a line, and the row would be read by the even-odd rule with its overlaps
// left out.
TEST(SvgFillRule, SmallSubpathsOfAFarReachingPathFillByTheirRule) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    int i = 0;
    for (const bool clockwise : {true, false})
        for (const char* far : {"40000", "400000"}) {
            std::string d;
            for (int k = 0; k < 17; ++k) {
                const std::string x0 = std::to_string(5 + 5 * k), x1 = std::to_string(15 + 5 * k);
                d += clockwise ? "M" + x0 + " 40 H" + x1 + " V50 H" + x0 + " Z " : "M" + x0 + " 40 V50 H" + x1 + " V40 Z ";
            }
            d += "M" + std::string(far) + " " + far + " h1 v1 z";
            const FillCase c{"row of squares", "", rulePath(d)};
            SCOPED_TRACE(std::string(far) + (clockwise ? " clockwise" : " counter-clockwise"));
            const std::string file = dir.file("far" + std::to_string(i++) + ".svg");
            std::ofstream(file, std::ios::binary) << fillFileText(c);
            std::vector<BezierPath> paths;
            Vec2 size;
            ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
            const int w = 200, h = 200;
            const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h);
            ASSERT_FALSE(painted.empty());
            EXPECT_GE(svg_coverage::agreement(painted, asTheBuildersRead(paths, 2, w, h)), 0.97);
            EXPECT_GE(svg_coverage::agreement(painted, svg_coverage::extrusionFootprint(paths, 2, w, h)), 0.95);
        }
#endif
}

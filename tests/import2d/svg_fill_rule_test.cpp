// A path's subpaths are one shape, filled by its fill rule: its own, from its style attribute, or
// inherited from its groups, the root or a use. Rings keep their holes, contours wound alike fill
// as one, contours that cross fill by the rule. Each small file against librsvg's render, read as
// the builders read the outlines (each path by the even-odd rule on its own) and as the extrusion
// builds them; every builder's solids are sound.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "built_solids.h"
#include "crossing_lines.h"
#include "import2d/artwork_import.h"
#include "import2d/headless_target.h"
#include "log_capture.h"
#include "outlines/tessellation.h"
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
        // One contour drawn round more than once, crossing nowhere: it winds 2 or 3 all over.
        {"square drawn twice round, nonzero", "", rulePath("M10 10 H90 V90 H10 V10 H90 V90 H10 Z")},
        {"disc drawn three times round, nonzero", "",
         rulePath("M50 10 A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 "
                  "A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 Z")},
        {"disc drawn twice round, nonzero", "",
         rulePath("M50 10 A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 A40 40 0 1 1 50 90 A40 40 0 1 1 50 10 Z")},
        {"square twice round from another corner, with a ring", "",
         rulePath("M90 90 H10 V10 H90 V90 H10 V10 H90 Z " + ruleSquare(40, 60, false))},
        {"triangle twice round, a polygon", "", "<polygon points=\"10,90 50,10 90,90 10,90 50,10 90,90\"/>"},
        {"rule from a group", "", "<g fill-rule=\"evenodd\"><g>" + rulePath(alike) + "</g></g>"},
        {"rule from the style attribute", "", rulePath(alike, "style=\"fill:#000; fill-rule : evenodd\" ")},
        {"style over the attribute", "", rulePath(alike, "fill-rule=\"evenodd\" style=\"fill-rule:nonzero\" ")},
        // The style attribute read as CSS: comments are blanks, an important declaration wins.
        {"important style rule", "", rulePath(alike, "style=\"fill-rule:evenodd !important\" ")},
        {"important before a later one", "", rulePath(alike, "style=\"fill-rule:evenodd!IMPORTANT;fill-rule:nonzero\" ")},
        {"comments in the style", "", rulePath(alike, "style=\"/*a;b*/fill-rule:/*x*/evenodd/*y*/\" ")},
        {"important over the attribute", "", rulePath(alike, "fill-rule=\"nonzero\" style=\"fill-rule: evenodd ! important\" ")},
        // Keywords in any case.
        {"rule in capitals", "", rulePath(alike, "fill-rule=\"EVENODD\" ")},
        {"rule in mixed case", "", rulePath(alike, "fill-rule=\"evenOdd\" ")},
        {"style rule in capitals", "", rulePath(alike, "style=\"fill-rule:EVENODD\" ")},
        {"own nonzero in capitals over the group's", "",
         "<g fill-rule=\"evenodd\">" + rulePath(alike, "style=\"fill-rule:NonZero\" ") + "</g>"},
        {"group rule in capitals", "", "<g fill-rule=\"EvenOdd\">" + rulePath(alike) + "</g>"},
        // A declaration outside the grammar is dropped: the attribute or an earlier one stands.
        {"invalid style rule under the attribute", "", rulePath(alike, "fill-rule=\"evenodd\" style=\"fill-rule:1\" ")},
        {"invalid rule after a valid one", "", rulePath(alike, "style=\"fill-rule:evenodd;fill-rule:bogus\" ")},
        {"invalid important rule", "", rulePath(alike, "style=\"fill-rule:evenodd!important;fill-rule:x!important\" ")},
        {"invalid attribute under a group", "", "<g fill-rule=\"evenodd\">" + rulePath(alike, "fill-rule=\"odd\" ") + "</g>"},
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
            const BedLimits bed = BedLimits::round(65, 130);
            target.bed = bed;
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

namespace {

// One path of `count` small closed triangles, each `step` right and twice that up from the last,
// every other one wound the other way round: where the two kinds overlap alike the windings add
// up, where they overlap against each other they cancel. Steps of binary fractions keep the
// relative moves exact.
std::string subpathsWoundInTurn(size_t count, const char* rule, double step) {
    char move[64];
    std::snprintf(move, sizeof move, " m%.17g %.17g", step, 2 * step);
    std::string d = "M0.5 0.5 l1 0 l0 1 z";
    for (size_t i = 1; i < count; ++i) d += std::string(move) + (i % 2 ? " l0 1 l1 0 z" : " l1 0 l0 1 z");
    const std::string w = std::to_string(static_cast<size_t>(double(count) * step) + 3),
                      h = std::to_string(static_cast<size_t>(2.0 * double(count) * step) + 3);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " +
           h + "\"><path fill-rule=\"" + rule + "\" d=\"" + d + "\"/></svg>\n";
}

// Clipper's fill of closed contours by a rule, slab by slab across x (its intersection with each
// slab of about 1,024 contours, areas added up), so that the oracle itself stays quick.
double clipperAreaInSlabs(const std::vector<std::vector<Vec2>>& contours, bool evenOdd) {
    constexpr double kScale = 1 << 20;
    const auto at = [&](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * kScale)); };
    std::vector<std::pair<double, double>> spans;
    std::vector<double> starts;
    for (const std::vector<Vec2>& c : contours) {
        double lo = 1e30, hi = -1e30;
        for (const Vec2& q : c) lo = std::min(lo, double(q.x)), hi = std::max(hi, double(q.x));
        spans.emplace_back(lo, hi);
        starts.push_back(lo);
    }
    std::sort(starts.begin(), starts.end());
    double area = 0.0;
    for (size_t first = 0; first < starts.size(); first += 1024) {
        const double x0 = first == 0 ? -1e4 : starts[first];
        const double x1 = first + 1024 < starts.size() ? starts[first + 1024] : 1e4;
        ClipperLib::Clipper clipper;
        for (size_t k = 0; k < contours.size(); ++k) {
            if (spans[k].second < x0 || spans[k].first > x1) continue;
            ClipperLib::Path path;
            for (const Vec2& q : contours[k]) path.push_back({at(q.x), at(q.y)});
            clipper.AddPath(path, ClipperLib::ptSubject, true);
        }
        clipper.AddPath({{at(x0), at(-1e4)}, {at(x1), at(-1e4)}, {at(x1), at(1e4)}, {at(x0), at(1e4)}}, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        const ClipperLib::PolyFillType fill = evenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
        clipper.Execute(ClipperLib::ctIntersection, out, fill, ClipperLib::pftNonZero);
        for (const ClipperLib::Path& p : out) area += ClipperLib::Area(p);
    }
    return std::fabs(area) / (kScale * kScale);
}

// The triangles of subpathsWoundInTurn, from their exact coordinates.
std::vector<std::vector<Vec2>> trianglesWoundInTurn(size_t count, double step) {
    std::vector<std::vector<Vec2>> out;
    for (size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(0.5 + step * double(i)), y = static_cast<float>(0.5 + 2.0 * step * double(i));
        out.push_back(i % 2 ? std::vector<Vec2>{{x, y}, {x, y + 1}, {x + 1, y + 1}} : std::vector<Vec2>{{x, y}, {x + 1, y}, {x + 1, y + 1}});
    }
    return out;
}

// The area of the region the merge of the extrusion gives the outlines' contours under the rule
// (before the repairs that part corners where regions touch).
double mergedArea(const std::vector<BezierPath>& paths, bool evenOdd) {
    ContourList contours, loops;
    for (const BezierPath& p : paths)
        for (const BezierContour& k : p.contours) {
            contours.emplace_back();
            for (const Vec2& q : k.points) contours.back().insert(contours.back().end(), {q.x, q.y});
        }
    windingBoundary(contours, loops, evenOdd ? kTessWindingOdd : kTessWindingNonzero);
    double area = 0.0;
    for (const std::vector<float>& l : loops)
        for (size_t i = 0, n = l.size() / 2; i < n; ++i) {
            const size_t j = (i + 1) % n;
            area += 0.5 * (double(l[2 * i]) * l[2 * j + 1] - double(l[2 * j]) * l[2 * i + 1]);
        }
    return std::fabs(area);
}

}  // namespace

// A path of many overlapping subpaths wound in turn (a region with windings of both signs, heaped
// along a band) fills by its rule: the reader's loops and the extrusion's top enclose Clipper's
// region, the extrusion covers librsvg's picture and its solid is sound. Merged in one sweep,
// Clipper's joining of the band's pieces into one outline grew with their square (60,000
// subpaths under the nonzero rule, 32,000 under the even-odd rule: minutes).
TEST(SvgFillRule, ManySubpathsWoundInTurnFillByTheirRule) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    LogCapture quiet;
    TempDir dir;
    struct Case {
        size_t count;
        const char* rule;
        double step;
    };
    // (Under the even-odd rule each overlap is a region of its own: fewer overlaps per triangle.)
    for (const Case& c : {Case{60000, "nonzero", 0.015625}, Case{8000, "evenodd", 0.125}}) {
        SCOPED_TRACE(std::to_string(c.count) + " " + c.rule);
        const bool evenOdd = std::string(c.rule) == "evenodd";
        const std::string file = dir.file(std::string("turns_") + c.rule + ".svg");
        std::ofstream(file, std::ios::binary) << subpathsWoundInTurn(c.count, c.rule, c.step);
        std::vector<BezierPath> paths;
        Vec2 size;
        ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
        // The reader's contours as the builders read them (by the even-odd rule: under the nonzero
        // rule the reader hands over the region's boundary loops) against Clipper's fill of the
        // triangles by the path's rule, which leaves out regions wound twice either way round.
        std::vector<std::vector<Vec2>> ours;
        for (const BezierPath& p : paths)
            for (const BezierContour& k : p.contours) ours.push_back(k.points);
        const std::vector<std::vector<Vec2>> triangles = trianglesWoundInTurn(c.count, c.step);
        const double clipper = clipperAreaInSlabs(triangles, evenOdd);
        ASSERT_GT(std::fabs(clipper - clipperAreaInSlabs(triangles, !evenOdd)), 0.01 * clipper);
        EXPECT_NEAR(clipperAreaInSlabs(ours, true), clipper, 1e-6 * clipper);
        EXPECT_NEAR(mergedArea(paths, evenOdd), clipper, 1e-6 * clipper);
        // (Under the even-odd rule most of the band's regions are narrower than a pixel: pictures
        // would tell rasterisers apart, not rules.)
        if (!evenOdd) {
            const int w = static_cast<int>(size.x) * 2, h = static_cast<int>(size.y) * 2;
            const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h);
            ASSERT_FALSE(painted.empty());
            EXPECT_GE(svg_coverage::agreement(painted, asTheBuildersRead(paths, 2, w, h)), 0.97);
        }
        HeadlessImportTarget target;
        const BedLimits bed = BedLimits::round(65, 130);
        target.bed = bed;
        ASSERT_TRUE(importPlenaraFile(conversionTypeFromName("extrusion"), target, kDocumentKindSvg, file, bed, true, false, false))
            << target.refusalKey;
        EXPECT_EQ(built_solids::firstDefect(target.pool), "");
    }
#endif
}

// One path of random lines crossing each other (hundreds of thousands of times) fills by its rule:
// the reader's loops, as the builders read them, and the extrusion's top cover what librsvg
// paints, and the loops enclose the area it paints. Under the nonzero rule the loops are the
// region's boundary, made in one sweep over the crossings.
TEST(SvgFillRule, APathOfRandomCrossingLinesFillsByItsRule) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    LogCapture quiet;
    TempDir dir;
    const struct {
        int lines;
        const char* rule;
    } cases[] = {{1500, "nonzero"}, {200, "evenodd"}, {40, "nonzero"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + c.rule);
        const std::string file = dir.file(std::string("lines_") + c.rule + std::to_string(c.lines) + ".svg");
        std::ofstream(file, std::ios::binary) << crossingLinesSvg(c.lines, c.rule);
        std::vector<BezierPath> paths;
        Vec2 size;
        ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
        const int w = 800, h = 800;
        const float px = 4;
        const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h);
        ASSERT_FALSE(painted.empty());
        const std::vector<uint8_t> ours = asTheBuildersRead(paths, px, w, h);
        EXPECT_GE(svg_coverage::agreement(painted, ours), 0.97);
        EXPECT_GE(svg_coverage::agreement(painted, svg_coverage::extrusionFootprint(paths, px, w, h)), 0.95);
        // Under the nonzero rule the reader hands over the region's boundary loops (outer ones
        // counter-clockwise, holes clockwise): their signed areas add up to the region's.
        if (std::string(c.rule) != "nonzero") continue;
        double area = 0;
        for (const BezierPath& p : paths)
            for (const BezierContour& k : p.contours) {
                std::vector<float> ring;
                for (const Vec2& q : k.points) ring.insert(ring.end(), {q.x, q.y});
                area += contourShoelaceSum(ring) / 2;
            }
        const double rsvgArea = static_cast<double>(std::count(painted.begin(), painted.end(), 1)) / (px * px);
        EXPECT_NEAR(std::fabs(area), rsvgArea, 0.01 * rsvgArea);
    }
#endif
}

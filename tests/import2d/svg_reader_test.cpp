// SVG reader: scanner, elements, path data, transforms, regions and emission.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "import2d/svg/svg_reader.h"
#include "log_capture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

std::vector<BezierPath> readSvg(const std::string& text, bool* failed = nullptr) {
    auto reader = SVGContainer::fromText(text);
    std::vector<BezierPath> out;
    reader->collectOutlines(out);
    if (failed) *failed = reader->failed();
    return out;
}

std::string svg(const std::string& body, const std::string& root = "<svg>") { return root + body + "</svg>"; }

// Contours that hold points, in order.
std::vector<BezierContour> drawn(const std::vector<BezierPath>& paths) {
    std::vector<BezierContour> out;
    for (const auto& p : paths)
        for (const auto& c : p.contours)
            if (!c.points.empty()) out.push_back(c);
    return out;
}

void expectNear(const Vec2& a, const Vec2& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

const char* kCircle = "<circle cx=\"10\" cy=\"10\" r=\"10\"/>";

}  // namespace

TEST(SvgNumbers, CLibraryPrefixRules) {
    struct Case { const char* text; float value; };
    for (const Case& c : std::initializer_list<Case>{{"10px", 10}, {"  +2.5", 2.5f}, {"50%", 50}, {"-.5e1x", -5},
                                                     {"1e-5", 1e-5f}, {"7", 7}})
        EXPECT_FLOAT_EQ(svgReadFloat(c.text), c.value) << c.text;
    for (const char* bad : {"", "abc", "inf", "nan", "-inf", "0x1p3", "1e39", "+", "-", "."})
        EXPECT_THROW(svgReadFloat(bad), SvgConversionError) << bad;
    EXPECT_EQ(splitNumbers("  1  2 3 "), (std::vector<float>{1, 2, 3}));
}

TEST(SvgScanner, EdgeCasesOfTheTagScanner) {
    struct Case { const char* name; std::string text; size_t contours; };
    const std::string circle = kCircle;
    const std::vector<Case> cases = {
        {"declaration and comment before the root",
         "<?xml version=\"1.0\"?><!-- c --><svg>" + circle + "</svg>", 1},
        {"single quotes", "<svg><circle cx='10' cy='10' r='10'/></svg>", 1},
        {"comment between elements", svg(circle + "<!-- x -->" + circle), 2},
        {"defs with use", svg("<defs><circle id=\"c\" cx=\"1\" r=\"1\"/></defs><use href=\"#c\"/>"), 1},
        {"defs without use", svg("<defs><circle id=\"c\" cx=\"1\" r=\"1\"/></defs>"), 0},
        {"self-closing defs", svg("<defs/>" + circle), 1},
        {"self-closing defs with space", svg("<defs />" + circle), 1},
        {"nested svg and what follows it are read", svg(circle + "<svg>" + circle + "</svg>" + circle), 3},
        {"use before its definition", svg("<use href=\"#c\"/><circle id=\"c\" cx=\"1\" r=\"1\"/>"), 2},
        {"namespaced element", svg("<svg:circle cx=\"1\" r=\"1\"/>"), 0},
        {"line break after the name", svg("<circle\ncx=\"1\" r=\"1\"/>"), 1},
        {"lone CR after the name", svg("<circle\rcx=\"1\" r=\"1\"/>"), 1},
        {"use with fill before xlink:href", svg("<circle id=\"c\" cx=\"1\" r=\"1\"/><use fill=\"#f00\" xlink:href=\"#c\"/>"), 2},
        {"circle without cx", svg("<circle cy=\"1\" r=\"1\"/>"), 1},
        {"line without a start", svg("<line x2=\"5\" y2=\"5\"/>"), 1},
        {"line without an end", svg("<line x1=\"5\"/>"), 1},
        {"circle without a radius", svg("<circle cx=\"5\" cy=\"5\"/>"), 0},
        {"rect with a keyword width", svg("<rect width=\"auto\" height=\"5\"/>" + circle), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(drawn(readSvg(c.text)).size(), c.contours) << c.name;
}

TEST(SvgScanner, CrLfReadsLikeLf) {
    const std::string lf = "<svg\nwidth=\"5\">\n<rect\nx=\"1\" width=\"4\"\nheight=\"2\"/>\n</svg>\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = drawn(readSvg(lf)), b = drawn(readSvg(crlf));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].points, b[0].points);
}

TEST(SvgScanner, AttributeNamesAndValues) {
    auto reader = SVGContainer::fromText("<svg>");
    reader->parseAttributes("<rect stroke-width=\"2\" width=\"10\" xlink:href=\"#a\" x=5 commandType=\"x\" y=\"3\">");
    const SvgAttributeMap& a = reader->attributes;
    EXPECT_EQ(a.at("width"), "10");
    EXPECT_EQ(a.at("stroke-width"), "2");
    EXPECT_EQ(a.at("href"), "#a");
    EXPECT_EQ(a.at("x"), "");
    EXPECT_EQ(a.at("y"), "3");
    EXPECT_EQ(a.at("commandType"), "rect");
}

TEST(SvgScanner, GroupsNestAndSelfClosingGroups) {
    // Rect inside g: group path follows the rect's.
    auto paths = readSvg(svg("<g><rect width=\"1\" height=\"1\"/></g><rect width=\"2\" height=\"2\"/>"));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].contours.size(), 1u);
    EXPECT_TRUE(paths[1].contours.empty());
    EXPECT_EQ(paths[2].contours.size(), 1u);
    // A self-closing group, with or without a space, holds nothing and opens no level.
    for (const char* empty : {"<g />", "<g/>", "<g transform=\"scale(5)\"/>"}) {
        paths = readSvg(svg(std::string(empty) + "<rect width=\"1\" height=\"1\"/><rect width=\"2\" height=\"2\"/>"));
        ASSERT_EQ(paths.size(), 2u) << empty;
        EXPECT_EQ(drawn(paths)[1].points[2], Vec2(2, 2)) << empty;
    }
}

TEST(SvgScanner, BrokenInputEndsWithNoOutlines) {
    struct Case { const char* name; std::string text; };
    const std::vector<Case> cases = {
        {"no svg element", "<circle cx=\"1\" r=\"1\"/>"},
        {"root viewBox that does not read",
         "<svg viewBox=\"0 0 abc 10\"><rect width=\"2\" height=\"2\"/></svg>"},
        {"root viewBox past the float range",
         "<svg viewBox=\"0 0 1e39 10\"><rect width=\"2\" height=\"2\"/></svg>"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        bool failed = false;
        EXPECT_TRUE(readSvg(c.text, &failed).empty()) << c.name;
        EXPECT_TRUE(failed) << c.name;
    }
}

// Path data is drawn up to its first error, as SVG renders it (a closed contour ends on its first
// point again); a point list with an error or an unpaired number draws nothing, as rsvg reads it.
TEST(SvgScanner, PathDataStopsAtItsFirstErrorAndPointListsWhole) {
    LogCapture log;
    struct Case { const char* name; std::string text; std::vector<size_t> points; };
    const std::vector<Case> cases = {
        {"number that does not read", svg("<path d=\"M0 0 L10 0 L10 10 L # 3 Z M50 50 L60 50 L60 60 Z\"/>"), {4}},
        {"arc flag out of range", svg("<path d=\"M0 0 L10 0 A5 5 0 1 -1 20 0 L30 0 Z\"/>"), {3}},
        {"arc flag of 2", svg("<path d=\"M0 0 L10 0 a5 5 0 2 1 10 0\"/>"), {3}},
        {"point that does not read", svg("<polygon points=\"0 0 10 0 10 10 x 4 20 20\"/>" + std::string(kCircle)), {4}},
        {"unpaired number", svg("<polygon points=\"0 0 10 0 10 10 4\"/>" + std::string(kCircle)), {4}},
        {"point past the float range", svg("<polyline points=\"0 0 10 0 1e39 10\"/>" + std::string(kCircle)), {4}},
        {"a good path after a broken one", svg("<path d=\"M0 0 L10 0 L5 # Z\"/>" + std::string(kCircle)), {3, 4}},
    };
    for (const Case& c : cases) {
        bool failed = true;
        const std::vector<BezierContour> contours = drawn(readSvg(c.text, &failed));
        EXPECT_FALSE(failed) << c.name;
        std::vector<size_t> points;
        for (const BezierContour& k : contours) points.push_back(k.points.size());
        EXPECT_EQ(points, c.points) << c.name;
    }
}

// Every presentation property the reader takes reads the same from the style attribute as from
// the attribute, and the style's declaration wins over the attribute.
TEST(SvgScanner, PresentationPropertiesReadFromTheStyleToo) {
    struct Case { const char* name; std::string attribute, style, both; };
    const std::string rect = "<rect width=\"20\" height=\"10\" ";
    const std::string line = "<polyline points=\"0 0 10 0 10 10\" ";
    const std::vector<Case> cases = {
        {"fill", line + "fill=\"none\"/>", line + "style=\"fill:none\"/>", line + "fill=\"#000\" style=\"fill: none\"/>"},
        {"transform", rect + "transform=\"translate(60 3)\"/>", rect + "style=\"transform:translate(60px,3px)\"/>",
         rect + "transform=\"scale(3)\" style=\"stroke:red;transform: translate(60px, 3px)\"/>"},
        {"transform-origin", rect + "transform=\"rotate(90)\" transform-origin=\"10 5\"/>",
         rect + "transform=\"rotate(90)\" style=\"transform-origin:10px 5px\"/>",
         rect + "transform=\"rotate(90)\" transform-origin=\"0 0\" style=\"transform-origin:10px 5px\"/>"},
        {"display", rect + "display=\"none\"/>" + kCircle, rect + "style=\"display:none\"/>" + kCircle,
         rect + "display=\"inline\" style=\"display:none\"/>" + kCircle},
        {"visibility", rect + "visibility=\"hidden\"/>" + kCircle, rect + "style=\"visibility:hidden\"/>" + kCircle,
         rect + "visibility=\"visible\" style=\"visibility:hidden\"/>" + kCircle},
    };
    for (const Case& c : cases) {
        const std::vector<BezierContour> expected = drawn(readSvg(svg(c.attribute)));
        ASSERT_FALSE(expected.empty()) << c.name;
        for (const std::string& text : {c.style, c.both}) {
            const std::vector<BezierContour> got = drawn(readSvg(svg(text)));
            ASSERT_EQ(got.size(), expected.size()) << c.name << ": " << text;
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].closed, expected[k].closed) << c.name << ": " << text;
                ASSERT_EQ(got[k].points.size(), expected[k].points.size()) << c.name << ": " << text;
                for (size_t i = 0; i < got[k].points.size(); ++i) expectNear(got[k].points[i], expected[k].points[i]);
            }
        }
    }
}

// Entities that multiply each other are refused once their expansion passes the cap, quickly and
// with a log line; entities used as they are meant expand.
TEST(SvgScanner, EntitiesExpandWithinACap) {
    // Each level ten of the one below: a12 would be 10^12 circles.
    const auto doctype = [](int levels) {
        std::string d = "<!DOCTYPE svg [ <!ENTITY a0 \"<circle cx='1' r='1'/>\">";
        for (int i = 1; i <= levels; ++i) {
            d += " <!ENTITY a" + std::to_string(i) + " \"";
            for (int k = 0; k < 10; ++k) d += "&a" + std::to_string(i - 1) + ";";
            d += "\">";
        }
        return d + " ]>";
    };
    LogCapture log;
    bool failed = false;
    EXPECT_TRUE(readSvg(doctype(12) + svg("&a12;"), &failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.contains("entities expand past"));
    EXPECT_EQ(drawn(readSvg(doctype(3) + svg("&a2;<g>&a1;</g>"), &failed)).size(), 110u);
    EXPECT_FALSE(failed);
}

TEST(SvgScanner, DeepNestingIsCapped) {
    // Past the deepest level followed, the group is left out with what it holds, and counted;
    // the circle after it comes.
    std::string body;
    for (int i = 0; i < 5000; ++i) body += "<g>";
    body += kCircle;
    for (int i = 0; i < 5000; ++i) body += "</g>";
    body += kCircle;
    auto reader = SVGContainer::fromText(svg(body));
    std::vector<BezierPath> paths;
    reader->collectOutlines(paths);
    EXPECT_EQ(drawn(paths).size(), 1u);
    EXPECT_EQ(reader->nestedLeftOut(), 1u);
}

TEST(SvgElements, CircleEllipseRectLinePolyline) {
    auto c = drawn(readSvg(svg(kCircle)));
    ASSERT_EQ(c.size(), 1u);
    const std::vector<Vec2> pts = {{10, 0}, {20, 10}, {10, 20}, {0, 10}};
    EXPECT_EQ(c[0].points, pts);
    EXPECT_TRUE(c[0].closed);
    expectNear(c[0].outHandles[0], {5.523f, 0});
    expectNear(c[0].inHandles[0], {-5.523f, 0});
    expectNear(c[0].outHandles[1], {0, 5.523f});

    struct Case { std::string element; size_t points; bool closed; };
    const std::vector<Case> cases = {
        {"<ellipse cx=\"0\" rx=\"3\" ry=\"2\"/>", 4, true},
        {"<rect width=\"10\" height=\"5\" rx=\"2\"/>", 8, true},
        {"<rect width=\"10\" height=\"5\" rx=\"2\" ry=\"0\"/>", 4, true},
        {"<rect width=\"10\" height=\"5\" rx=\"2\" ry=\"2\"/>", 8, true},
        {"<rect width=\"10px\" height=\"5\"/>", 4, true},
        {"<line x1=\"0\" y1=\"0\" x2=\"3\" y2=\"4\"/>", 2, false},
        {"<polyline fill=\"none\" points=\"0 0 1 0 1 1\"/>", 3, false},
        {"<polyline points=\"0 0 1 0 1 1\"/>", 4, true},
        {"<polyline fill=\"red\" points=\"0 0  1 0 1 1\"/>", 4, true},
        {"<polygon points=\" 0 0 1 0 1 1\"/>", 4, true},
        {"<polygon points=\"0 0 1 0 1 1 0 0\"/>", 5, true},
    };
    for (const Case& k : cases) {
        auto d = drawn(readSvg(svg(k.element)));
        ASSERT_EQ(d.size(), 1u) << k.element;
        EXPECT_EQ(d[0].points.size(), k.points) << k.element;
        EXPECT_EQ(d[0].closed != 0, k.closed) << k.element;
    }
    auto rect = drawn(readSvg(svg("<rect width=\"10px\" height=\"5\"/>")))[0];
    EXPECT_EQ(rect.points[1], Vec2(10, 0));
    auto poly = drawn(readSvg(svg("<polygon points=\"0 0 1 0 1 1 0 0\"/>")))[0];
    EXPECT_EQ(poly.points[3], Vec2(0, 0));
    EXPECT_EQ(poly.points[4], Vec2(0, 0));
    // Empty points: an item whose contour is empty.
    auto paths = readSvg(svg("<polyline points=\"\"/>"));
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].contours.size(), 1u);
    EXPECT_TRUE(paths[0].contours[0].points.empty());
    // stroke-width before width does not set the width.
    auto sw = drawn(readSvg(svg("<rect stroke-width=\"2\" width=\"10\" height=\"1\"/>")))[0];
    EXPECT_EQ(sw.points[1], Vec2(10, 0));
}

namespace {
// Start point and point list of each drawn path item.
std::vector<std::vector<Vec2>> pathPoints(const std::string& d) {
    std::vector<std::vector<Vec2>> out;
    for (const auto& c : drawn(readSvg(svg("<path d=\"" + d + "\"/>")))) out.push_back(c.points);
    return out;
}

Vec2 cubicAt(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3, float t) {
    float u = 1 - t;
    return p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t);
}
}  // namespace

TEST(SvgPathData, CommandsAndSubpaths) {
    struct Case { const char* d; std::vector<std::vector<Vec2>> points; };
    const std::vector<Case> cases = {
        {"M0 0 L10 0 10 10", {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
        {"M0 0 L10 0 10 10 Z", {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
        {"M0 0 10 0 10 10", {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}},
        {"M0 0 L1 0 M5 5 L6 5", {{{0, 0}, {1, 0}, {0, 0}}, {{5, 5}, {6, 5}, {5, 5}}}},
        // Without Z the next relative moveto starts at the subpath's end, as rsvg draws it.
        {"M10 10 l5 0 m5 5 l1 0", {{{10, 10}, {15, 10}, {10, 10}}, {{20, 15}, {21, 15}, {20, 15}}}},
        {"M10 10 l5 0 z m5 5 l1 0", {{{10, 10}, {15, 10}, {10, 10}}, {{15, 15}, {16, 15}, {15, 15}}}},
        {"M0 0 C1 1 2 2 3 3 9", {{{0, 0}, {3, 3}, {0, 0}}}},
        // A run left unfilled is an error: the path data ends there, what follows is not drawn.
        {"M0 0 C1 1 2 2 3 L4 0", {{{0, 0}}}},
        {"M0 0 L4 0 5 L4 4", {{{0, 0}, {4, 0}, {0, 0}}}},
        {"M0 0 H4 V L0 4", {{{0, 0}, {4, 0}, {0, 0}}}},
        {"M0 0 H4 V4 Z 1 M5 5 L6 5", {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}}},
        {"M0 0 L1.5.5", {{{0, 0}, {1.5f, 0.5f}, {0, 0}}}},
        {"M0 0 L1e-5 1", {{{0, 0}, {1e-5f, 1}, {0, 0}}}},
        {"M0 0 L1e+5 1", {{{0, 0}, {1e5f, 1}, {0, 0}}}},
        {"M0 0 L+2 -3", {{{0, 0}, {2, -3}, {0, 0}}}},
        {"M0 0 H4 V3 h-4", {{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}}}},
        {"M0 0 A0 5 0 0 1 10 0", {{{0, 0}, {10, 0}, {0, 0}}}},
        {"M0 0 A5 5 0 0 1 0 0", {{{0, 0}}}},
        // Path data that does not begin with a moveto is an error at its start: nothing is drawn, as rsvg.
        {"L5 5 M1 1 L2 1", {}},
        // A letter that names no command ends the path data.
        {"M0 0 L4 0 L4 4 K L0 4", {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pathPoints(c.d), c.points) << c.d;
}

TEST(SvgPathData, QuadraticIsExactlyElevated) {
    auto c = drawn(readSvg(svg("<path d=\"M0 0 Q10 0 10 10\"/>")))[0];
    ASSERT_GE(c.points.size(), 2u);
    expectNear(c.points[0] + c.outHandles[0], {6.6667f, 0});
    expectNear(c.points[1] + c.inHandles[1], {10, 3.3333f});
    // T reflects the remembered control point: (10,0) about (10,10) gives (10,20).
    auto t = drawn(readSvg(svg("<path d=\"M0 0 Q10 0 10 10 T 0 20\"/>")))[0];
    expectNear(t.points[1] + t.outHandles[1], {10, 10 + 2.0f / 3 * 10});
    expectNear(t.points[2] + t.inHandles[2], {0 + 2.0f / 3 * 10, 20});
}

TEST(SvgPathData, ArcPiecesLieOnTheCircle) {
    struct Case { const char* d; Vec2 centre; float r; Vec2 end; };
    for (const Case& k : std::initializer_list<Case>{{"M10 0 A10 10 0 0 1 0 10", {0, 0}, 10, {0, 10}},
                                                     {"M10 0 A10 10 0 1 1 0 10", {10, 10}, 10, {0, 10}},
                                                     {"M100 0 A100 100 0 0 0 0 100", {100, 100}, 100, {0, 100}},
                                                     {"M0 0 a5 5 0 0 1 10 0", {5, 0}, 5, {10, 0}}}) {
        auto c = drawn(readSvg(svg(std::string("<path d=\"") + k.d + "\"/>")))[0];
        ASSERT_EQ(c.points.size(), 10u) << k.d;  // start, 8 pieces, closing line back to the start
        for (size_t i = 0; i < 8; ++i)
            for (float t : {0.25f, 0.5f, 0.75f}) {
                Vec2 p = cubicAt(c.points[i], c.points[i] + c.outHandles[i], c.points[i + 1] + c.inHandles[i + 1],
                                 c.points[i + 1], t);
                EXPECT_NEAR((p - k.centre).length(), k.r, 1e-4f * k.r) << k.d;
            }
        expectNear(c.points[8], k.end, 1e-3f);
    }
}

TEST(SvgPathData, ManyRelativeSubpathsKeepExactPositions) {
    std::string d = "M0.1 0.2 l1 0";
    const int n = 50000;
    for (int i = 1; i < n; ++i) d += " m0.3 0.7 l1 0";
    auto c = drawn(readSvg(svg("<path d=\"" + d + "\"/>")));
    ASSERT_EQ(c.size(), static_cast<size_t>(n));
    Vec2 expect(0.1f, 0.2f);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(c[i].points[0], expect) << i;
        expect = Vec2(0.3f + (1 + expect.x), 0.7f + expect.y);  // from the end of the line before
    }
}

TEST(SvgTransforms, StepsComposeInSvgOrder) {
    struct Case { std::string body; Vec2 first; };
    const std::vector<Case> cases = {
        {"<circle cx=\"1\" cy=\"1\" r=\"1\" transform=\"translate(10 20) scale(2)\"/>", {12, 20}},
        {"<g transform=\"translate(5,0)\"><rect width=\"1\" height=\"1\" transform=\"translate(0 5)\"/></g>", {5, 5}},
        {"<line x1=\"1\" y1=\"0\" x2=\"2\" y2=\"0\" transform=\"rotate(90)\"/>", {0, 1}},
        {"<line x1=\"1\" y1=\"2\" x2=\"2\" y2=\"0\" transform=\"rotate(0) skewX(0)\"/>", {1, 2}},
        {"<line x1=\"1\" y1=\"2\" x2=\"2\" y2=\"0\" transform=\"matrix(2 0 0 2 5)\"/>", {1, 2}},
        {"<line x1=\"1\" y1=\"2\" x2=\"2\" y2=\"0\" transform=\"matrix(2 0 0 2 5 1)\"/>", {7, 5}},
        {"<line x1=\"1\" y1=\"2\" x2=\"2\" y2=\"0\" transform=\"scale(1e-3) translate(1e3 0)\"/>", {1.001f, 2e-3f}},
        {"<line x1=\"1\" y1=\"2\" x2=\"2\" y2=\"0\" transform=\"rotate(90 1 1)\"/>", {0, 1}},
    };
    for (const Case& c : cases) {
        auto d = drawn(readSvg(svg(c.body)));
        ASSERT_EQ(d.size(), 1u) << c.body;
        expectNear(d[0].points[0], c.first);
    }
    // Three subpaths share their element's transform.
    auto three = drawn(readSvg(svg("<path transform=\"translate(100 0)\" d=\"M0 0 L1 0 M0 5 L1 5 M0 9 L1 9\"/>")));
    ASSERT_EQ(three.size(), 3u);
    for (const auto& c : three) EXPECT_EQ(c.points[0].x, 100);
}

TEST(SvgTransforms, NonFinitePointsDropTheItem) {
    LogCapture log;
    auto d = drawn(readSvg(svg("<circle cx=\"1\" r=\"1\" transform=\"scale(1e38) scale(1e38)\"/>" + std::string(kCircle))));
    ASSERT_EQ(d.size(), 1u);
    for (const auto& p : d[0].points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(SvgRegions, ViewBoxRegionCheck) {
    struct Case { const char* root; const char* body; size_t drawnCount; };
    const std::vector<Case> cases = {
        {"<svg viewBox=\"0 0 10 10\" width=\"10\" height=\"10\">", "<rect x=\"500\" width=\"5\" height=\"5\"/>", 1},
        {"<svg viewBox=\"100 100 50 50\">", "<rect x=\"110\" y=\"110\" width=\"5\" height=\"5\"/>", 1},
        {"<svg viewBox=\"100 100 50 50\">", "<rect x=\"170\" y=\"110\" width=\"5\" height=\"5\"/>", 0},
    };
    for (const Case& c : cases) {
        auto paths = readSvg(svg(c.body, c.root));
        EXPECT_EQ(paths.size(), 1u) << c.root << c.body;
        EXPECT_EQ(drawn(paths).size(), c.drawnCount) << c.root << c.body;
    }
    auto moved = drawn(readSvg(svg("<rect x=\"110\" y=\"120\" width=\"5\" height=\"5\"/>", "<svg viewBox=\"100 100 50 50\">")));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].points[0], Vec2(10, 20));
}

TEST(SvgEmission, GroupsEmitChildrenThenAnEmptyPath) {
    auto paths = readSvg(svg("<g>" + std::string(kCircle) + kCircle + "</g>"));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].contours.size(), 1u);
    EXPECT_EQ(paths[1].contours.size(), 1u);
    EXPECT_TRUE(paths[2].contours.empty());
    // Handles are offsets after emission.
    expectNear(paths[0].contours[0].outHandles[0], {5.523f, 0});
    EXPECT_EQ(paths[0].contours[0].bounds.minX, 0);
    EXPECT_EQ(paths[0].contours[0].bounds.maxY, 20);
}

namespace {
// Random nested groups of circles; each group ends with a circle of its own, so its box has grown
// by every item inside it. Records each group's first item and its own place in the output.
struct NestedFile {
    std::mt19937 rng{7};
    std::string body;
    size_t emitted = 0;
    std::vector<std::pair<size_t, size_t>> groups;

    int coord() { return std::uniform_int_distribution<int>(-50, 50)(rng); }
    void circle() {
        body += "<circle cx=\"" + std::to_string(coord()) + "\" cy=\"" + std::to_string(coord()) + "\" r=\"" +
                std::to_string(1 + coord() % 5 + 5) + "\"/>";
        ++emitted;
    }
    void group(int depth) {
        const size_t first = emitted;
        body += "<g transform=\"translate(" + std::to_string(coord()) + " 3)\">";
        const int n = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int i = 0; i < n; ++i) {
            if (depth < 4 && rng() % 2) group(depth + 1);
            else circle();
        }
        circle();
        body += "</g>";
        groups.emplace_back(first, emitted++);
    }
};
}  // namespace

// Items go out as they are read and groups when they close: each group's path follows its items
// and its box holds every point and handle of them, however deep.
TEST(SvgEmission, GroupBoxesHoldTheirItemsAtAnyDepth) {
    for (int round = 0; round < 20; ++round) {
        NestedFile f;
        f.rng.seed(static_cast<unsigned>(round));
        for (int i = 0; i < 3; ++i) f.group(0);
        auto paths = readSvg(svg(f.body));
        ASSERT_EQ(paths.size(), f.emitted);
        for (auto [first, at] : f.groups) {
            ASSERT_TRUE(paths[at].contours.empty()) << at;
            const boundingBox& b = paths[at].bounds;
            for (size_t i = first; i < at; ++i)
                for (const BezierContour& c : paths[i].contours)
                    for (size_t k = 0; k < c.points.size(); ++k)
                        for (Vec2 p : {c.points[k], c.points[k] + c.inHandles[k], c.points[k] + c.outHandles[k]}) {
                            EXPECT_GE(p.x, b.minX - 1e-3f);
                            EXPECT_LE(p.x, b.maxX + 1e-3f);
                            EXPECT_GE(p.y, b.minY - 1e-3f);
                            EXPECT_LE(p.y, b.maxY + 1e-3f);
                        }
        }
    }
}

TEST(SvgDump, PointsAndBoxFilesInTheFolder) {
    TempDir dir;
    auto reader = SVGContainer::fromText(svg("<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"));
    ASSERT_TRUE(reader->dumpContours(dir.path(), "points.txt"));
    std::ifstream points(std::filesystem::path(dir.path()) / "points.txt");
    std::string line;
    ASSERT_TRUE(std::getline(points, line));
    EXPECT_EQ(line, "1.0000,2.0000,1.0000,3.3333,2.0000,2.0000");
    std::ifstream box(std::filesystem::path(dir.path()) / "box.txt");
    std::vector<std::string> lines;
    while (std::getline(box, line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"0,0,4,6", "1,2,3,4"}));
}

TEST(SvgRoot, SizeUnitsAndViewBoxGiveMillimetres) {
    struct Case { const char* root; const char* body; Vec2 firstPoint; Vec2 size; };
    const char* rect = "<rect x=\"-200\" y=\"-200\" width=\"400\" height=\"400\"/>";
    const std::vector<Case> cases = {
        // An exported diagram: the viewBox away from the origin, the size in centimetres.
        {"<svg width=\"65cm\" height=\"24cm\" viewBox=\"40 80 1300 480\">",
         "<rect x=\"100\" y=\"100\" width=\"1200\" height=\"400\"/>", {30, 10}, {650, 240}},
        {"<svg width=\"50mm\" height=\"50mm\" viewBox=\"-250 -250 500 500\">", rect, {5, 5}, {50, 50}},
        {"<svg width=\"100%\" height=\"100%\" viewBox=\"-250 -250 500 500\">", rect, {50, 50}, {500, 500}},
        {"<svg viewBox=\"-250 -250 500 500\">", rect, {50, 50}, {500, 500}},
        // One side given: the other keeps the viewBox's aspect.
        {"<svg width=\"2in\" viewBox=\"0 0 100 50\">", "<rect x=\"10\" y=\"10\" width=\"5\" height=\"5\"/>",
         {5.08f, 5.08f}, {50.8f, 25.4f}},
        {"<svg height=\"6pc\" viewBox=\"0 0 20 10\">", "<rect x=\"10\" y=\"10\" width=\"5\" height=\"5\"/>",
         {25.4f, 25.4f}, {50.8f, 25.4f}},
        // Without a viewBox user units are pixels once the size has a unit; plain numbers stay.
        {"<svg width=\"96px\" height=\"96px\">", "<rect x=\"96\" width=\"5\" height=\"5\"/>", {25.4f, 0}, {25.4f, 25.4f}},
        {"<svg width=\"100\" height=\"50\">", "<rect x=\"10\" width=\"5\" height=\"5\"/>", {10, 0}, {100, 50}},
        // Aspect ratios that differ: centred by default, stretched with "none".
        {"<svg width=\"72pt\" height=\"36pt\" viewBox=\"0 0 100 100\">", "<rect width=\"5\" height=\"5\"/>",
         {6.35f, 0}, {25.4f, 12.7f}},
        {"<svg width=\"72pt\" height=\"36pt\" viewBox=\"0 0 100 100\" preserveAspectRatio=\"none\">",
         "<rect x=\"100\" y=\"100\" width=\"5\" height=\"5\"/>", {25.4f, 12.7f}, {25.4f, 12.7f}},
    };
    for (const Case& c : cases) {
        auto reader = SVGContainer::fromText(svg(c.body, c.root));
        std::vector<BezierPath> out;
        reader->collectOutlines(out);
        auto d = drawn(out);
        ASSERT_EQ(d.size(), 1u) << c.root;
        expectNear(d[0].points[0], c.firstPoint, 1e-3f);
        expectNear(reader->documentSize, c.size, 1e-3f);
    }
    // What lies outside the viewBox still goes, in any unit.
    auto outside = readSvg(svg("<rect x=\"2000\" y=\"100\" width=\"50\" height=\"50\"/>",
                               "<svg width=\"65cm\" height=\"24cm\" viewBox=\"40 80 1300 480\">"));
    EXPECT_EQ(outside.size(), 1u);
    EXPECT_TRUE(drawn(outside).empty());
}

// Files built to multiply work: each ends with a bounded number of items and a clear result.
TEST(SvgHostile, UsesNestingAndHugeNumbersStayBounded) {
    LogCapture log;
    // n elements sharing one id and n uses of it: the id names the first, so 2n items.
    std::string bomb;
    for (int i = 0; i < 300; ++i) bomb += "<circle id=\"c\" cx=\"" + std::to_string(i) + "\" cy=\"5\" r=\"1\"/>";
    for (int i = 0; i < 300; ++i) bomb += "<use href=\"#c\" transform=\"translate(0 " + std::to_string(i) + ")\"/>";
    auto d = drawn(readSvg(svg(bomb)));
    ASSERT_EQ(d.size(), 600u);
    EXPECT_NEAR(d[300].points[0].x, 0, 1e-4f);  // every use draws the first circle
    EXPECT_NEAR(d[599].points[0].y, 4 + 299, 1e-4f);

    // A use of itself or of a group it sits in adds nothing.
    auto paths = readSvg(svg("<use id=\"u\" href=\"#u\"/><g id=\"g\">" + std::string(kCircle) +
                             "<g><use href=\"#g\"/></g></g>"));
    EXPECT_EQ(paths.size(), 3u);  // the circle, the inner group and the outer group
    EXPECT_EQ(drawn(paths).size(), 1u);
    EXPECT_TRUE(log.contains("inside itself"));

    // Groups that use the group before them ten times each multiply to 10^8 circles: the cap
    // refuses the file long before.
    std::string levels = "<defs><g id=\"g0\">" + std::string(kCircle) + "</g>";
    for (int i = 1; i <= 8; ++i) {
        levels += "<g id=\"g" + std::to_string(i) + "\">";
        for (int k = 0; k < 10; ++k) levels += "<use href=\"#g" + std::to_string(i - 1) + "\"/>";
        levels += "</g>";
    }
    auto nested = SVGContainer::fromText(svg(levels + "</defs><use href=\"#g8\"/>"));
    nested->maxItems = 5000;
    std::vector<BezierPath> none;
    nested->collectOutlines(none);
    EXPECT_TRUE(nested->failed());
    EXPECT_TRUE(none.empty());

    // Past the cap the file is refused as too complex, with nothing emitted.
    std::string many;
    for (int i = 0; i < 50; ++i) many += kCircle;
    auto reader = SVGContainer::fromText(svg(many));
    reader->maxItems = 40;
    std::vector<BezierPath> out;
    reader->collectOutlines(out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(reader->failed());
    EXPECT_EQ(reader->errorText(), "file too complex");
    EXPECT_TRUE(log.contains("file too complex"));
    reader = SVGContainer::fromText(svg("<path d=\"M0 0" + std::string(100, ' ') + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += " L" + std::to_string(i) + " 1";
        return s;
    }() + "\"/>"));
    reader->maxPoints = 50;
    out.clear();
    reader->collectOutlines(out);
    EXPECT_TRUE(out.empty() && reader->failed());

    // 100,000 nested groups: the depth is capped (the circle inside is left out with the groups
    // past it), the circle after them still comes.
    std::string deep(100000 * 3, ' ');
    for (size_t i = 0; i < 100000; ++i) deep.replace(i * 3, 3, "<g>");
    std::string body = deep + kCircle;
    for (int i = 0; i < 100000; ++i) body += "</g>";
    EXPECT_EQ(drawn(readSvg(svg(body + kCircle))).size(), 1u);

    // Coordinates near the float maximum: that element goes with a log line, the circle stays.
    for (const char* huge : {"<circle cx=\"3e38\" cy=\"1\" r=\"1\"/>", "<rect x=\"-3.4e38\" width=\"3.4e38\" height=\"2\"/>",
                             "<path d=\"M 1e30 0 L 2e30 1 L 0 3 Z\"/>", "<circle cx=\"1\" r=\"1e20\"/>"}) {
        LogCapture hugeLog;
        auto kept = drawn(readSvg(svg(std::string(huge) + kCircle)));
        ASSERT_EQ(kept.size(), 1u) << huge;
        EXPECT_NEAR(kept[0].points[0].y, 0, 1e-4f) << huge;
        EXPECT_TRUE(hugeLog.contains("left out")) << huge;
    }
}

// Uses that multiply what they place are counted from the text before anything is built: at the
// cap the file builds exactly the elements counted here by hand, one below it the file is refused
// as too complex with a log line naming the use, and nothing of it reaches the outlines' sink.
TEST(SvgHostile, UsesThatMultiplyAreRefusedBeforeAnyIsBuilt) {
    const int branches = 3, levels = 4;
    const std::string shape = "<rect width=\"2\" height=\"1\"/>";
    // Level k holds `branches` uses of level k - 1; level 0 holds the shape. Each returns the
    // element's text and how many items a use of it places.
    struct Kind {
        const char* name;
        bool viaUse;         // each level uses a use of the level below, not the level itself
        bool definedAfter;   // the definitions follow the use that places them
        const char* open;    // the container's start tag before its id, and its end tag
        const char* close;
    };
    const Kind kinds[] = {
        {"groups", false, false, "<g", "</g>"},
        {"symbols", false, false, "<symbol", "</symbol>"},
        {"nested svg elements", false, false, "<svg width=\"50\" height=\"50\"", "</svg>"},
        {"uses of uses", true, false, "<g", "</g>"},
        {"groups defined after their use", false, true, "<g", "</g>"},
    };
    TempDir dir;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::string defs = std::string(k.open) + " id=\"l0\">" + shape + k.close;
        size_t placed = 2;  // the container's group and the shape
        for (int level = 1; level <= levels; ++level) {
            const std::string below = "l" + std::to_string(level - 1);
            std::string target = below;
            if (k.viaUse) {
                defs += "<use id=\"u" + below + "\" href=\"#" + below + "\"/>";
                target = "u" + below;
            }
            defs += std::string(k.open) + " id=\"l" + std::to_string(level) + "\">";
            for (int b = 0; b < branches; ++b)
                defs += "<use href=\"#" + target + "\" x=\"" + std::to_string(b * 3) + "\"/>";
            defs += k.close;
            // A use of a use adds the group that holds the named use.
            placed = 1 + branches * (placed + (k.viaUse ? 1 : 0));
        }
        const std::string top = "<use href=\"#l" + std::to_string(levels) + "\"/>";
        const std::string text = k.definedAfter ? svg(top + "<defs>" + defs + "</defs>") : svg("<defs>" + defs + "</defs>" + top);
        {
            auto reader = SVGContainer::fromText(text);
            reader->maxItems = placed;
            std::vector<BezierPath> out;
            reader->collectOutlines(out);
            ASSERT_FALSE(reader->failed()) << text;
            EXPECT_EQ(out.size(), placed);
            EXPECT_EQ(drawn(out).size(), static_cast<size_t>(std::pow(branches, levels)));
        }
        LogCapture log;
        auto reader = SVGContainer::fromText(text);
        reader->maxItems = placed - 1;
        ASSERT_TRUE(reader->dumpContours(dir.path(), "points.txt") == false);
        EXPECT_TRUE(reader->failed());
        EXPECT_EQ(reader->refusal(), SVGContainer::Refusal::TooComplex);
        EXPECT_EQ(reader->errorText(), "file too complex");
        EXPECT_EQ(readFileOrEmpty(dir.file("points.txt")), "") << "built before the refusal";
        EXPECT_TRUE(log.contains("a use of \"l" + std::to_string(levels) + "\" would place more elements"));
    }
}

namespace {
// Peak memory of reading the file in a process of its own, per byte of the file.
double peakPerFileByte(const std::string& path, size_t expectPaths) {
    ProcessResult r = runProcess({KVQ_SVG_MEMORY_PROBE, path}, 60000);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    size_t paths = 0;
    long peak = 0, before = 0;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "%zu %ld %ld", &paths, &peak, &before), 3) << r.out;
    EXPECT_EQ(paths, expectPaths) << path;
    return static_cast<double>(peak - before) * 1024 / static_cast<double>(std::filesystem::file_size(path));
}
}  // namespace

// Memory follows what the file holds: no tree of items, no copies of its text or of a path's data.
TEST(SvgMemory, PeakStaysAFewTimesTheFileSize) {
    TempDir dir;
    const std::string subpaths = dir.path() + "/subpaths.svg", logo = dir.path() + "/logo.svg";
    const size_t n = 200000;
    {
        std::ofstream out(subpaths);
        out << "<svg width=\"1000\" height=\"1000\"><path d=\"M0.5 0.5 l1 0 l0 1";
        for (size_t i = 1; i < n; ++i) out << " m0.01 0.02 l1 0 l0 1";
        out << "\"/></svg>\n";
    }
    // A 0.9 MB logo of closed curves with ids, three times over in moved groups.
    std::string piece;
    size_t pieces = 0;
    for (char buf[200]; piece.size() < 900000; ++pieces) {
        std::snprintf(buf, sizeof buf,
                      "<path id=\"p%zu\" fill=\"#%06zx\" d=\"M%zu.5 %zu.25c1.5-2.25 4.75-2.5 6.25 0s-1.25 4.5-3.5 "
                      "4.25-4.25-1.75-2.75-4.25z\"/>\n",
                      pieces, (pieces * 2654435761u) & 0xffffff, pieces % 500, (pieces / 500) % 500);
        piece += buf;
    }
    {
        std::ofstream out(logo);
        out << "<svg width=\"500mm\" height=\"500mm\" viewBox=\"0 0 500 500\">\n";
        for (int c = 0; c < 3; ++c) out << "<g transform=\"translate(" << c * 3 << " 0)\">\n" << piece << "</g>\n";
        out << "</svg>\n";
    }
    // Packed, a subpath of 21 bytes holds its 4 points and handles in 128 bytes; as a BezierPath of
    // one contour it held about 360 before its points, 17 times the file.
    EXPECT_LT(peakPerFileByte(subpaths, 1), 8);  // one path of n subpaths
    EXPECT_LT(peakPerFileByte(logo, 3 * (pieces + 1)), 8);
}

// A root viewBox that is not usable (as rsvg reads it: draws nothing) leaves the whole file out with
// its message; a zero size counts as no viewBox and draws.
TEST(SvgViewBox, UnusableRootViewBoxLeavesTheFileOut) {
    const std::string rect = "<rect width=\"50\" height=\"50\"/>";
    for (const char* box : {"a b c d", "0 0 100", "100 100 50", "0 0 -100 100", "0 0 100 -1", "0 0"}) {
        LogCapture log;
        bool failed = false;
        readSvg(svg(rect, std::string("<svg width=\"100\" height=\"100\" viewBox=\"") + box + "\">"), &failed);
        EXPECT_TRUE(failed) << box;
        EXPECT_FALSE(log.errors().empty()) << box;
    }
    bool failed = true;
    EXPECT_FALSE(drawn(readSvg(svg(rect, "<svg width=\"100\" height=\"100\" viewBox=\"0 0 0 100\">"), &failed)).empty());
    EXPECT_FALSE(failed);
}

// The SVG reader against librsvg, construct by construct: every way a valid file can hide, place,
// nest or spell its shapes, each in a small file read by our reader, filled and rasterised, and
// compared by coverage with librsvg's render of the same file. Then the installed icon themes
// and layouts whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "import2d/svg/svg_reader.h"
#include "log_capture.h"
#include "run_process.h"
#include "svg_coverage.h"
#include "temp_xdg.h"

namespace {

struct Construct {
    const char* name;
    std::string body;  // inside a 100 x 100 root
};

const std::string kRoot =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">";
const std::string kDisc = "<circle cx=\"50\" cy=\"50\" r=\"20\"/>";
const std::string kSquare = "<rect width=\"100\" height=\"100\"/>";

std::string withCr(std::string text) {
    for (char& c : text)
        if (c == '\n') c = '\r';
    return text;
}

const std::vector<Construct>& constructs() {
    static const std::vector<Construct> list = {
        // Containers that are never drawn, inside or outside defs: their shapes stay out.
        {"defs", "<defs>" + kSquare + "</defs>" + kDisc},
        {"mask outside defs", "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"white\"/></mask>" + kDisc},
        {"clipPath outside defs", "<clipPath id=\"c\">" + kSquare + "</clipPath>" + kDisc},
        {"symbol outside defs", "<symbol id=\"s\" viewBox=\"0 0 10 10\">" + kSquare + "</symbol>" + kDisc},
        {"marker outside defs", "<marker id=\"k\">" + kSquare + "</marker>" + kDisc},
        {"pattern outside defs", "<pattern id=\"p\" width=\"4\" height=\"4\">" + kSquare + "</pattern>" + kDisc},
        {"gradients outside defs", "<linearGradient id=\"g\">" + kSquare + "</linearGradient><radialGradient>" +
                                       kSquare + "</radialGradient>" + kDisc},
        {"filter", "<filter id=\"f\"><feFlood/>" + kSquare + "</filter>" + kDisc},
        {"unknown element", "<blob><g>" + kSquare + "</g></blob>" + kDisc},
        {"foreign namespace", "<sodipodi:namedview xmlns:sodipodi=\"urn:x\">" + kSquare + "</sodipodi:namedview>" + kDisc},
        {"hidden nested in hidden", "<defs><mask id=\"m\"><defs/>" + kSquare + "</mask>" + kSquare + "</defs>" + kDisc},
        // Elements and attributes of other namespaces are no SVG: not drawn, not followed, and no
        // use places them; XLink's href under any prefix bound to it is followed.
        {"group in another default namespace", "<g xmlns=\"http://example.com/x\">" + kSquare + "</g>" + kDisc},
        {"shape in another default namespace", "<rect xmlns=\"urn:x\" width=\"100\" height=\"100\"/>" + kDisc},
        {"group in no namespace", "<g xmlns=\"\"><rect width=\"30\" height=\"30\"/></g>" + kDisc},
        {"shape declaring the SVG namespace",
         "<rect xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"30\"/>" + kDisc},
        {"use by a prefix of another namespace", "<defs><rect id=\"r\" width=\"100\" height=\"100\"/></defs>"
                                                 "<use xmlns:foo=\"urn:x\" foo:href=\"#r\"/>" + kDisc},
        {"use of an element in another namespace",
         "<g xmlns=\"urn:x\"><g><rect id=\"f\" width=\"30\" height=\"30\"/></g></g><use href=\"#f\" x=\"60\"/>" + kDisc},
        {"use of an element in another namespace further on",
         "<use xlink:href=\"#f\" x=\"60\"/><g xmlns=\"urn:x\"><rect id=\"f\" width=\"30\" height=\"30\"/></g>" + kDisc},
        {"use by another prefix bound to XLink", "<defs><rect id=\"r\" width=\"30\" height=\"30\"/></defs>"
                                                 "<use xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"#r\" x=\"60\"/>" + kDisc},
        {"a shape with children", "<rect width=\"30\" height=\"30\"><title>t</title><desc>d</desc></rect>" + kDisc},
        // Containers whose children are drawn.
        {"link", "<a href=\"https://example.org\"><rect width=\"30\" height=\"30\"/></a>" + kDisc},
        {"switch draws its first child", "<switch><rect width=\"30\" height=\"30\"/>" + kSquare + "</switch>" + kDisc},
        {"switch passes an extension", "<switch><foreignObject requiredExtensions=\"urn:x\" width=\"9\" height=\"9\">"
                                       "<p>x</p></foreignObject><rect width=\"30\" height=\"30\"/>" + kSquare + "</switch>"},
        {"self-closing group", "<g transform=\"translate(60 60)\"/><rect width=\"30\" height=\"30\"/>"},
        {"self-closing group without space", "<g/><rect x=\"10\" width=\"30\" height=\"30\"/>"},
        // Nested viewports.
        {"nested svg with viewBox", "<svg x=\"50\" width=\"50\" height=\"50\" viewBox=\"0 0 10 10\">"
                                    "<rect width=\"10\" height=\"10\"/></svg><rect y=\"60\" width=\"30\" height=\"30\"/>"},
        {"nested svg moved only", "<svg x=\"20\" y=\"30\"><rect width=\"30\" height=\"30\"/></svg>" + kDisc},
        {"nested svg in percent", "<svg x=\"50%\" y=\"10%\" width=\"50%\" height=\"50%\" viewBox=\"0 0 1 1\">"
                                  "<rect width=\"1\" height=\"1\"/></svg>"},
        {"nested svg keeps its aspect", "<svg y=\"20\" width=\"100\" height=\"40\" viewBox=\"0 0 10 10\">"
                                        "<rect width=\"10\" height=\"10\"/></svg>"},
        {"nested svg in a group", "<g transform=\"translate(10 10)\"><svg x=\"10\"><circle cx=\"20\" cy=\"20\" "
                                  "r=\"15\"/></svg></g><rect x=\"60\" y=\"60\" width=\"30\" height=\"30\"/>"},
        {"self-closing nested svg", "<svg width=\"10\" height=\"10\"/>" + kDisc},
        // use.
        {"use moved by x and y", "<defs><rect id=\"r\" x=\"10\" width=\"20\" height=\"20\"/></defs>"
                                 "<use xlink:href=\"#r\" x=\"50\" y=\"30\"/>"},
        {"use with x, y and transform", "<defs><rect id=\"r\" width=\"20\" height=\"10\" transform=\"scale(1 2)\"/>"
                                        "</defs><use href=\"#r\" x=\"10\" y=\"5\" transform=\"translate(30 10)\"/>"},
        {"use of a drawn shape", "<rect id=\"r\" width=\"30\" height=\"30\"/><use href=\"#r\" x=\"50\" y=\"50\"/>"},
        // Path data: arc flags written without separators.
        {"arc flags run together", "<path d=\"M50 20a30 30 0 100 60 30 30 0 100-60zM20 90l10-5 10 5z\"/>"},
        {"use before its element", "<use href=\"#c\" x=\"50\"/><defs><circle id=\"c\" cx=\"20\" cy=\"50\" r=\"15\"/>"
                                   "</defs>"},
        {"use of a shape inside a mask", "<mask id=\"m\"><rect id=\"r\" width=\"30\" height=\"30\"/></mask>"
                                         "<use href=\"#r\" x=\"40\" y=\"40\"/>"},
        {"use of a group", "<defs><g id=\"g\" transform=\"translate(5 0)\"><rect width=\"20\" height=\"20\"/>"
                           "<g><circle cx=\"40\" cy=\"10\" r=\"10\"/></g></g></defs><use href=\"#g\" y=\"50\"/>"
                           "<use href=\"#g\" x=\"40\" transform=\"scale(1 2)\"/>"},
        {"use of a symbol", "<symbol id=\"s\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"5\"/></symbol>"
                            "<use href=\"#s\" x=\"20\" y=\"20\" width=\"40\" height=\"40\"/><use href=\"#s\"/>"},
        {"use size does not size a rect", "<defs><rect id=\"r\" width=\"20\" height=\"20\"/></defs>"
                                          "<use href=\"#r\" width=\"90\" height=\"90\" x=\"5\"/>"},
        // Transform syntax.
        {"translate with spaces", "<rect width=\"30\" height=\"30\" transform=\"translate(10 20)\"/>"},
        {"space before the parenthesis", "<rect width=\"30\" height=\"30\" transform=\"translate (10 20)\"/>"},
        {"leading space", "<rect width=\"30\" height=\"30\" transform=\"  translate(10,20)\"/>"},
        {"comma between functions", "<rect width=\"30\" height=\"30\" transform=\"translate(10,20) , scale(2)\"/>"},
        {"numbers without separators", "<rect width=\"30\" height=\"30\" transform=\"translate(60-5)scale(.5.5)\"/>"},
        {"exponents and centre", "<rect width=\"30\" height=\"30\" transform=\"rotate(9e1 50 50) translate(1e1)\"/>"},
        {"line break in a transform", "<rect width=\"30\" height=\"30\" transform=\"translate(\n10\n20)\"/>"},
        // Attribute syntax.
        {"single quotes around a double quote", "<rect id='a\"b' width='30' height='40'/>" + kDisc},
        {"greater-than inside a value", "<rect data-note=\"a > b\" x=\"10\" width=\"30\" height=\"30\"/>" + kDisc},
        {"spaces around equals", "<rect x = \"10\" width= \"30\" height =\"40\"/>"},
        {"tabs and line breaks between attributes", "<rect\tx=\"10\"\n\ty=\"10\"\nwidth=\"30\"\theight=\"30\"/>"},
        {"list numbers without separators", "<polygon points=\"10,0 90-10 50 90\" transform=\"translate(0 10)\"/>"},
        // Rounded rectangles.
        {"rect with rx only", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" rx=\"30\"/>"},
        {"rect with ry only", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"60\" ry=\"20\"/>"},
        {"radius past half the width", "<rect x=\"30\" y=\"10\" width=\"40\" height=\"80\" rx=\"60\"/>"},
        {"radii past both halves", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"40\" rx=\"90\" ry=\"90\"/>"},
        {"negative radius", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" rx=\"-5\" ry=\"20\"/>"},
        // Line ends, comments, CDATA, processing instructions, declarations.
        {"CR LF line ends", "\r\n<rect\r\nx=\"10\" width=\"30\"\r\nheight=\"30\"/>\r\n" + kDisc + "\r\n"},
        {"CR line ends", withCr("\n<rect\nx=\"10\" width=\"30\"\nheight=\"30\"/>\n<circle\ncx=\"60\" cy=\"60\" r=\"20\"/>\n")},
        {"comment holding a tag and '>'", "<!-- a > b " + kSquare + " -->" + kDisc},
        {"comment holding quotes", "<!-- it's \" -->" + kDisc + "<!---->"},
        {"CDATA holding a tag", "<desc><![CDATA[ " + kSquare + " > ]]></desc>" + kDisc},
        {"processing instruction", "<?note " + kSquare + " ?>" + kDisc},
        // Uses of uses: the named use places its element, the outer use places the whole.
        {"use of a use", "<defs><rect id=\"r\" width=\"20\" height=\"20\"/></defs><use id=\"u1\" href=\"#r\" x=\"5\"/>"
                         "<use href=\"#u1\" x=\"50\" y=\"50\"/>"},
        {"use of a use of a symbol", "<symbol id=\"s\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"5\"/></symbol>"
                                     "<use id=\"u1\" href=\"#s\" width=\"40\" height=\"40\"/>"
                                     "<use href=\"#u1\" x=\"50\" y=\"50\" transform=\"rotate(10)\"/>"},
        {"use of a use of a use of a group", "<defs><g id=\"g\"><circle cx=\"10\" cy=\"10\" r=\"8\"/></g></defs>"
                                             "<use id=\"u1\" href=\"#g\" x=\"10\"/><use id=\"u2\" href=\"#u1\" y=\"30\"/>"
                                             "<use href=\"#u2\" x=\"40\" y=\"20\"/>"},
        {"uses naming each other", "<use id=\"a\" href=\"#b\"/><use id=\"b\" href=\"#a\"/>" + kDisc},
        // Attributes left out take their defaults.
        {"circle without a centre", "<circle r=\"30\"/>" + kDisc},
        {"ellipse without a centre", "<ellipse rx=\"40\" ry=\"20\"/><ellipse cx=\"70\" rx=\"20\" ry=\"50\"/>"},
        {"circle without a radius", "<circle cx=\"20\" cy=\"20\"/>" + kDisc},
        {"ellipse with one radius", "<ellipse cx=\"50\" cy=\"50\" rx=\"30\"/><ellipse cx=\"20\" cy=\"80\" ry=\"15\"/>"},
        // Keywords and units in lengths.
        {"rect with rx auto", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"60\" rx=\"auto\" ry=\"25\"/>"},
        {"ellipse with rx auto", "<ellipse cx=\"50\" cy=\"50\" rx=\"auto\" ry=\"30\"/>"},
        {"lengths with units", "<rect x=\"0.5cm\" y=\"5mm\" width=\"0.5in\" height=\"36pt\"/>"
                               "<circle cx=\"4pc\" cy=\"70\" r=\"0.2in\"/><rect x=\"70px\" y=\"70\" width=\"12pt\" height=\"20\"/>"},
        {"lengths in percent", "<rect x=\"10%\" y=\"10%\" width=\"50%\" height=\"30%\"/>"
                               "<circle cx=\"70%\" cy=\"70%\" r=\"10%\"/><use href=\"#c\" x=\"-50%\"/>"
                               "<defs><circle id=\"c\" cx=\"70\" cy=\"30\" r=\"10\"/></defs>"},
        // What is not displayed or not visible is not drawn.
        {"display none", "<rect width=\"100\" height=\"100\" display=\"none\"/>" + kDisc},
        {"display none on a group", "<g display=\"none\">" + kSquare + "<g>" + kSquare + "</g></g>" + kDisc},
        {"display none in the style", "<rect width=\"100\" height=\"100\" style=\"fill:#000;display: none\"/>" + kDisc},
        // An exponent without digits is an error: the path data is drawn up to it, a point list not at all.
        {"exponent without digits in path data", "<path d=\"M10 10 L90 10 L90 90 L1e 90 Z\"/>"},
        {"signed exponent without digits", "<path d=\"M10 10 L90 10 L90 90 L1e+ 90 Z\"/>"},
        {"exponent without digits, capital", "<path d=\"M10 10 L90 10 L90 90 L5E 90 Z\"/>"},
        {"exponent without digits, relative", "<path d=\"M10 10 h80 v80 l-80e 0 Z\"/>"},
        {"exponent without digits in points", "<polygon points=\"10,10 90,10 90,90 1e,90\"/>" + kDisc},
        {"display none important", "<rect width=\"100\" height=\"100\" style=\"display: none !important\"/>" + kDisc},
        {"display none important before inline",
         "<rect width=\"100\" height=\"100\" style=\"display:none!important;display:inline\"/>" + kDisc},
        {"display with comments", "<rect width=\"100\" height=\"100\" style=\"/*;*/display:/*x*/none/*y*/\"/>" + kDisc},
        {"visibility hidden important",
         "<rect width=\"100\" height=\"100\" visibility=\"visible\" style=\"visibility:hidden !important\"/>" + kDisc},
        {"use of an element not displayed", "<rect id=\"r\" display=\"none\" width=\"30\" height=\"30\"/>"
                                            "<use href=\"#r\" x=\"50\"/>" + kDisc},
        {"use not displayed", "<defs><rect id=\"r\" width=\"30\" height=\"30\"/></defs><use href=\"#r\" display=\"none\"/>" +
                                  kDisc},
        {"visibility hidden, a child visible", "<g visibility=\"hidden\">" + kSquare +
                                                   "<rect visibility=\"visible\" x=\"60\" width=\"30\" height=\"30\"/></g>" + kDisc},
        {"visibility hidden from a use", "<defs><rect id=\"r\" width=\"30\" height=\"30\"/></defs>"
                                         "<use href=\"#r\" style=\"visibility:hidden\"/>" + kDisc},
        // Every presentation property the reader takes is read from the style attribute too, which
        // wins over the attribute; CSS transforms carry units.
        {"transform in the style", "<rect width=\"20\" height=\"20\" style=\"transform:translate(60px,0px)\"/>"
                                   "<rect y=\"40\" width=\"20\" height=\"20\"/>"},
        {"transform in the style with more steps", "<rect width=\"20\" height=\"20\" "
                                                   "style=\"fill:#000; transform: translate(60px, 30px) scale(1.5)\"/>" +
                                                       kDisc},
        {"transform in the style of a group and a use", "<defs><rect id=\"r\" width=\"10\" height=\"10\"/></defs>"
                                                        "<g style=\"transform:translate(70px,10px)\"><rect width=\"20\" "
                                                        "height=\"20\"/></g><use href=\"#r\" style=\"transform:scale(2) "
                                                        "translate(5px,35px)\"/>"},
        {"rotation in the style", "<rect x=\"40\" width=\"40\" height=\"10\" style=\"transform:rotate(30deg)\"/>"},
        {"rotation in radians and one-axis steps in the style",
         "<rect x=\"40\" width=\"40\" height=\"10\" style=\"transform:rotate(0.5rad)\"/><rect width=\"10\" height=\"10\" "
         "style=\"transform:translateX(60px) translateY(70px) scaleX(2) scaleY(1.5)\"/>"},
        {"display in the style over the attribute", "<rect width=\"100\" height=\"100\" display=\"inline\" "
                                                    "style=\"display:none\"/>" + kDisc},
        {"visibility in the style over the attribute", "<rect width=\"100\" height=\"100\" visibility=\"visible\" "
                                                       "style=\"visibility:hidden\"/>" + kDisc},
        // Number lists: white space and at most one comma between two numbers; a list is read up to
        // its first error.
        {"points with a doubled comma", "<polygon points=\"   10,10   90,10 , , 50,90  \"/>" + kDisc},
        {"points after a doubled comma", "<polygon points=\"10,10 90,10 90,,90 10,90\"/>" + kDisc},
        {"points with a leading comma", "<polygon points=\",10,10 90,10 50,90\"/>" + kDisc},
        {"points with commas only", "<polygon points=\"10,10,90,10,50,90\"/><polyline points=\" 60 , 60 90 ,60 75, 95 \"/>"},
        {"path data with a doubled comma", "<path d=\"M10,10 L90,10 L90,,90 L10,90 Z\"/>" + kDisc},
        {"path data with a comma after a command", "<path d=\"M10,10 L,90,10 L50,90 Z\"/>" + kDisc},
        {"path data with a comma before a command", "<path d=\"M10,10 L90,10 L90,90 Z\"/><path d=\"M10 50, L50 50 L50 90 Z\"/>"},
        {"path data with single commas", "<path d=\"M10,10,90,10 , 50,90z m0,0 l10,0,0,5 a5,5,0,0,1,-5,5z\"/>"},
        {"viewBox and transform with commas", "<g transform=\"translate(10,10), scale(0.5,0.5)\">" + kSquare + "</g>"},
        // Entities of the doctype: elements and attribute text.
        {"entity holding a shape", "&e;"},
        {"entity in an attribute", "<rect x=\"&w;\" width=\"&w;\" height=\"50\"/>" + kDisc},
    };
    return list;
}

std::string fileText(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!-- <svg width=\"1\"> in a comment -->\n"
           "<!DOCTYPE svg [ <!ENTITY e \"<rect width='100' height='100'/>\"> <!ENTITY w \"30\"> ]>\n" +
           kRoot + body + "</svg>\n";
}

// Our outlines of a file rasterised into w x h pixels next to librsvg's render. The outlines carry
// no fill rule and no element boundaries (holes are the builders' reading), so the best of the
// three readings counts: non-zero and even-odd over all contours, and every contour filled alone.
double agreementFor(const std::string& file, const std::vector<BezierPath>& paths, const Vec2& size, int w, int h,
                    bool ownSize = false) {
    const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h, ownSize);
    EXPECT_FALSE(painted.empty()) << file;
    const auto rings = svg_coverage::ringsOf(paths, static_cast<float>(w) / size.x);
    std::vector<uint8_t> each(painted.size(), 0);
    for (const auto& ring : rings) {
        const std::vector<uint8_t> one = svg_coverage::rasterise({ring}, w, h, false);
        for (size_t i = 0; i < each.size(); ++i) each[i] |= one[i];
    }
    return std::max({svg_coverage::agreement(painted, svg_coverage::rasterise(rings, w, h, false)),
                     svg_coverage::agreement(painted, svg_coverage::rasterise(rings, w, h, true)),
                     svg_coverage::agreement(painted, each)});
}

// Writes the file and reads it as the import does: it reads, and its outlines cover what rsvg
// paints of it. The values the reader ignored on the way.
std::string ignoredBesideRsvg(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    SVGContainer reader(file);
    std::vector<BezierPath> paths;
    reader.collectOutlines(paths);
    EXPECT_FALSE(reader.failed()) << text;
    if (reader.failed()) return {};
    EXPECT_GE(agreementFor(file, paths, reader.documentSize, 200, 200), 0.97) << text;
    return reader.unreadValues();
}

}  // namespace

// Each construct covers what rsvg paints of it.
static void expectConstructsAsRsvg(const std::vector<Construct>& list, const char* prefix) {
    TempDir dir;
    int i = 0;
    for (const Construct& c : list) {
        SCOPED_TRACE(c.name + (": " + c.body));
        const std::string file = dir.file(prefix + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << fileText(c.body);
        LogCapture log;
        SVGContainer reader(file);
        std::vector<BezierPath> paths;
        reader.collectOutlines(paths);
        if (reader.failed() || reader.documentSize != Vec2(100, 100)) {
            ADD_FAILURE() << "not read as a 100 x 100 document";
            continue;
        }
        EXPECT_GE(agreementFor(file, paths, reader.documentSize, 200, 200), 0.97);
    }
}

TEST(SvgConstructs, EveryConstructCoversWhatRsvgPaints) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    expectConstructsAsRsvg(constructs(), "construct");
#endif
}

// Every container that places its content takes every kind of transform, written as an attribute
// or in the style, as rsvg does: groups, nested svg elements with and without a viewBox, and uses
// of a shape, a group, an svg and a symbol, the transform on the use or on what it names (a
// symbol's own is passed over).
TEST(SvgConstructs, EveryContainerTakesEveryTransform) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::vector<std::string> transforms = {
        "transform=\"translate(20 30)\"", "transform=\"rotate(30 50 50)\"", "transform=\"scale(0.6) translate(10 5)\"",
        "transform=\"matrix(0.8 0.3 -0.2 0.9 10 5)\"", "transform=\"skewX(20)\"",
        "style=\"transform:translate(20px,30px)\"", "style=\"fill:#000;transform: rotate(30deg)\""};
    const std::string content = "<rect x=\"10\" y=\"10\" width=\"30\" height=\"20\"/><circle cx=\"20\" cy=\"38\" r=\"8\"/>";
    // {T} stands for the transform.
    const std::vector<std::pair<std::string, std::string>> containers = {
        {"group", "<g {T}>" + content + "</g>"},
        {"nested svg", "<svg width=\"60\" height=\"60\" {T}>" + content + "</svg>"},
        {"nested svg with a place", "<svg x=\"15\" y=\"5\" width=\"60\" height=\"60\" {T}>" + content + "</svg>"},
        {"nested svg with a viewBox", "<svg x=\"10\" y=\"5\" width=\"60\" height=\"60\" viewBox=\"0 0 50 50\" {T}>" +
                                          content + "</svg>"},
        {"nested svg fitting its viewBox", "<svg width=\"80\" height=\"40\" viewBox=\"0 0 60 60\" "
                                           "preserveAspectRatio=\"xMaxYMid meet\" {T}>" + content + "</svg>"},
        {"svg in an svg", "<svg width=\"90\" height=\"90\" viewBox=\"0 0 200 200\"><svg width=\"100\" height=\"100\" "
                          "{T}><rect x=\"10\" y=\"10\" width=\"40\" height=\"40\"/></svg></svg>"},
        {"use of a shape", "<defs><rect id=\"r\" x=\"10\" y=\"10\" width=\"30\" height=\"20\"/></defs>"
                           "<use href=\"#r\" x=\"5\" {T}/>"},
        {"use of a group", "<defs><g id=\"g\">" + content + "</g></defs><use href=\"#g\" y=\"5\" {T}/>"},
        {"use of a transformed group", "<defs><g id=\"g\" {T}>" + content + "</g></defs><use href=\"#g\" x=\"5\"/>"},
        {"use of an svg", "<defs><svg id=\"v\" width=\"60\" height=\"60\" viewBox=\"0 0 50 50\">" + content +
                          "</svg></defs><use href=\"#v\" x=\"5\" {T}/>"},
        {"use of a transformed svg", "<defs><svg id=\"v\" width=\"60\" height=\"60\" viewBox=\"0 0 50 50\" {T}>" +
                                         content + "</svg></defs><use href=\"#v\" x=\"5\"/>"},
        {"use of a symbol", "<defs><symbol id=\"s\" viewBox=\"0 0 50 50\">" + content +
                            "</symbol></defs><use href=\"#s\" width=\"60\" height=\"60\" {T}/>"},
        // A symbol's own transform is passed over, as rsvg does (SVG 1.1 gives a symbol none).
        {"use of a transformed symbol", "<defs><symbol id=\"s\" viewBox=\"0 0 50 50\" {T}>" + content +
                                        "</symbol></defs><use href=\"#s\" x=\"5\" width=\"60\" height=\"60\"/>"},
    };
    std::vector<Construct> list;
    for (const auto& [name, text] : containers)
        for (const std::string& t : transforms) {
            std::string body = text;
            body.replace(body.find("{T}"), 3, t);
            list.push_back({name.c_str(), body});
        }
    expectConstructsAsRsvg(list, "container");
    // The root takes its transform after its viewBox, in its viewport's pixels, as a nested svg
    // does: with and without a viewBox, in plain numbers, millimetres and pixels, and a viewBox
    // away from the origin.
    const std::vector<std::string> roots = {
        "width=\"100\" height=\"100\"",
        "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
        "width=\"300px\" height=\"300px\" viewBox=\"0 0 100 100\"",
        "width=\"100\" height=\"100\" viewBox=\"-20 -20 120 120\"",
        "viewBox=\"0 0 100 100\"",
    };
    TempDir dir;
    int i = 0;
    for (const std::string& root : roots)
        for (const std::string& t : transforms) {
            const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + " " + t + ">" + content +
                                     "<rect x=\"60\" y=\"55\" width=\"25\" height=\"15\"/></svg>";
            SCOPED_TRACE(text);
            const std::string file = dir.file("root" + std::to_string(i++) + ".svg");
            std::ofstream(file, std::ios::binary) << text;
            SVGContainer reader(file);
            std::vector<BezierPath> paths;
            reader.collectOutlines(paths);
            ASSERT_FALSE(reader.failed());
            EXPECT_EQ(reader.unreadValues(), "");
            EXPECT_GE(agreementFor(file, paths, reader.documentSize, 200, 200, true), 0.97);
        }
#endif
}

// CSS comments in a style attribute are blanks wherever they stand and whatever they hold: a colon
// or semicolon inside one neither names a property nor ends a declaration.
TEST(SvgConstructs, CommentsInAStyleAreBlanks) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::vector<std::string> comments = {"/* a:b */", "/*;*/", "/*:;:*/", "/**/"};
    // {C} stands for the comment; each declaration is placed so rsvg's picture tells it was read.
    const std::vector<std::string> styles = {
        "{C}transform:translate(60px,70px)", "transform{C}:translate(60px,70px)", "transform:{C}translate(60px,70px)",
        "transform:translate(60px,70px){C}", "fill:#000;{C}transform:translate(60px,70px)",
        "fill:#000{C};transform:translate(60px,70px)", "{C}fill:#000;{C}transform:translate(60px,70px){C};{C}"};
    const std::vector<std::string> hiding = {"{C}display:none", "display{C}:none", "display:{C}none{C}",
                                             "fill:#000;{C}display:none", "{C}visibility:hidden"};
    std::vector<Construct> list;
    for (const std::string& c : comments) {
        auto with = [&](std::string style) {
            for (size_t at; (at = style.find("{C}")) != std::string::npos;) style.replace(at, 3, c);
            return style;
        };
        for (const std::string& style : styles)
            list.push_back({"moved", "<rect width=\"20\" height=\"20\" style=\"" + with(style) + "\"/>" + kDisc});
        for (const std::string& style : hiding)
            list.push_back({"hidden", "<rect width=\"100\" height=\"100\" style=\"" + with(style) + "\"/>" + kDisc});
    }
    expectConstructsAsRsvg(list, "comment");
#endif
}

// Presentation values read as CSS reads them: keywords in any ASCII case, and a declaration
// outside its property's grammar dropped, as if not written, so the attribute or an earlier
// declaration stands. Display and visibility so given hide a square written on it, on a group
// around it and on a use of it, as rsvg draws them; a visibility in capitals shows a square in a
// hidden group again.
TEST(SvgConstructs, PresentationValuesReadAsCssReadsThem) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::vector<std::string> hiding = {
        "display=\"None\"", "style=\"display:NONE\"", "visibility=\"HIDDEN\"", "visibility=\"Collapse\"",
        "style=\"visibility:Hidden\"", "display=\"none\" style=\"display:bogus\"", "style=\"display:none;display:1\"",
        "display=\"none\" style=\"display:\"", "style=\"display:none!important;display:flex!important\"",
        "visibility=\"hidden\" style=\"visibility:bogus\"", "style=\"visibility:hidden;visibility:0\""};
    std::vector<Construct> list;
    for (const std::string& h : hiding) {
        list.push_back({"on the shape", "<rect width=\"100\" height=\"100\" " + h + "/>" + kDisc});
        list.push_back({"on a group", "<g " + h + ">" + kSquare + "</g>" + kDisc});
        list.push_back({"on a use", "<defs><rect id=\"r\" width=\"100\" height=\"100\"/></defs><use href=\"#r\" " + h +
                                        "/>" + kDisc});
    }
    list.push_back({"shown again", "<g visibility=\"hidden\"><rect width=\"30\" height=\"30\" visibility=\"VISIBLE\"/>"
                                   "<rect x=\"60\" width=\"30\" height=\"30\" style=\"visibility:Visible\"/></g>" + kDisc});
    expectConstructsAsRsvg(list, "keyword");
#endif
}

// The geometry of a rect, circle and ellipse given in the style wins over the attribute of that
// name; a declaration outside a length's grammar is dropped and the attribute stands.
TEST(SvgConstructs, ShapeGeometryInTheStyleWins) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    expectConstructsAsRsvg(
        {
            {"rect", "<rect style=\"x:20px;y:30px;width:50px;height:40px\"/>"},
            {"circle", "<circle style=\"cx:60px;cy:40px;r:30px\"/>"},
            {"ellipse", "<ellipse style=\"cx: 50px; cy: 60px; rx: 40px; ry: 20px\"/>"},
            {"style over attributes", "<rect x=\"60\" y=\"60\" width=\"10\" height=\"10\" style=\"width:30px;height:30px\"/>"
                                      "<circle cx=\"10\" cy=\"10\" r=\"5\" style=\"r:20\"/>"},
            {"units and percentages", "<rect style=\"x:10%;y:1cm;width:0.5in;height:50%\"/>"},
            {"rounded in the style", "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" style=\"rx:30px;ry:auto\"/>"},
            {"dropped declaration", "<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" style=\"width:wide;height:-\"/>"
                                    "<circle cx=\"70\" cy=\"70\" r=\"20\" style=\"r:auto\"/>"},
            {"important before a later one", "<rect width=\"10\" height=\"10\" style=\"width:60px!important;width:20px;"
                                             "height:50px\"/>"},
            {"geometry in a use's style is not the shape's", "<defs><rect id=\"r\" width=\"30\" height=\"30\"/></defs>"
                                                             "<use href=\"#r\" x=\"50\" style=\"width:80px\"/>"},
        },
        "geometry");
#endif
}

// A fill in the style outside the paint grammar is dropped and the attribute stands, a fill in it
// wins, keywords in any case: an open polyline is closed exactly where rsvg paints its fill.
TEST(SvgConstructs, AFillOutsideThePaintGrammarIsDropped) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::vector<std::string> fills = {
        "#abc", "#aabbcc", "#AABBCCFF", "rgb(1,2,3)", "RGB(1 2 3)", "rgba(1,2,3,1)", "rgb(1%,2%,3%)",
        "hsl(0,50%,50%)", "hsla(0 0% 0% / 1)", "rebeccapurple", "GREY", "currentColor", "url(#nowhere) red",
        "#ab", "rgb(1,2)", "rgb(a,b,c)", "rgb(1,2%,3)", "hwb(0 0% 0%)", "red blue", "bogus", "Canvas",
        "url(#nowhere) bogus", "NONE"};
    TempDir dir;
    int i = 0;
    for (const std::string& fill : fills)
        for (const char* own : {"none", "#000"}) {
            const std::string text = kRoot + "<polyline fill=\"" + own + "\" style=\"fill:" + fill +
                                     "\" points=\"10 10 90 10 90 90\"/></svg>\n";
            SCOPED_TRACE(text);
            const std::string file = dir.file("fill" + std::to_string(i++) + ".svg");
            std::ofstream(file, std::ios::binary) << text;
            const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, 100, 100);
            ASSERT_EQ(painted.size(), 100u * 100u);
            const bool filled = std::count(painted.begin(), painted.end(), 1) > 0;
            std::vector<BezierPath> paths;
            Vec2 size;
            ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
            ASSERT_EQ(paths.size(), 1u);
            ASSERT_EQ(paths[0].contours.size(), 1u);
            EXPECT_EQ(paths[0].contours[0].closed != 0, filled);
        }
#endif
}

// Only containers draw what they hold (svg, g, a, switch, and what a use names): children written
// inside a shape, a use or text are never drawn, wherever the element is read from.
TEST(SvgConstructs, OnlyContainersDrawTheirChildren) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::string kSmall = "<rect x=\"60\" y=\"60\" width=\"30\" height=\"30\"/>";
    expectConstructsAsRsvg(
        {
            {"circle in a rect", "<rect width=\"30\" height=\"30\"><circle cx=\"75\" cy=\"25\" r=\"15\"/></rect>"},
            {"rect in a path", "<path d=\"M10 50 h30 v30 h-30z\">" + kSmall + "</path>" + kDisc},
            {"group in a circle", "<circle cx=\"25\" cy=\"25\" r=\"15\"><g>" + kSmall + "</g></circle>"},
            {"path in an ellipse", "<ellipse cx=\"25\" cy=\"75\" rx=\"20\" ry=\"10\"><path d=\"M60 10 h30 v30z\"/></ellipse>"},
            {"rect in a line", "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\">" + kSmall + "</line>" + kDisc},
            {"use in a polygon", "<polygon points=\"10 10 40 10 25 40\"><use href=\"#p\"/></polygon>"
                                 "<defs><rect id=\"p\" x=\"60\" y=\"60\" width=\"30\" height=\"30\"/></defs>"},
            {"polyline holding a nested svg", "<polyline points=\"10 10 40 10 25 40\"><svg>" + kSmall + "</svg></polyline>"},
            {"rect in a use", "<defs><circle id=\"c\" cx=\"25\" cy=\"25\" r=\"15\"/></defs><use href=\"#c\">" + kSmall +
                                  "</use>"},
            {"rect in a rect a use places", "<defs><g id=\"g\"><rect width=\"30\" height=\"30\">" + kSmall +
                                                "</rect></g></defs><use href=\"#g\"/><use href=\"#g\" y=\"60\"/>"},
            {"shape holding a shape in a nested svg", "<svg x=\"10\"><rect width=\"30\" height=\"30\"><circle cx=\"75\" "
                                                      "cy=\"75\" r=\"15\"/></rect></svg>"},
            {"rect in text and in a picture", "<text x=\"5\" y=\"5\">" + kSmall + "</text><image width=\"9\" height=\"9\">" +
                                                  kSmall + "</image>" + kDisc},
            {"shapes after a shape with children", "<rect width=\"30\" height=\"30\"><g><circle cx=\"75\" cy=\"25\" r=\"15\"/>"
                                                   "</g></rect>" + kSmall},
        },
        "children");
#endif
}

// A nested viewport with a viewBox of no width or height, or of a negative one, is not drawn, nor
// is one of no size: as a nested svg, and as an svg or symbol a use places. rsvg draws some of
// these untransformed (a symbol's, one at the origin), so the file without the viewport is the
// oracle: each file covers what rsvg paints of the disc alone.
TEST(SvgConstructs, AViewportOfNoSizeIsNotDrawn) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::string kTen = "<rect width=\"10\" height=\"10\"/>";
    const std::vector<Construct> list = {
        {"nested viewBox of no height", "<svg x=\"75\" y=\"75\" width=\"40\" height=\"40\" viewBox=\"0 0 10 0\">" + kTen + "</svg>"},
        {"nested viewBox of negative width", "<svg x=\"10\" y=\"10\" width=\"40\" height=\"40\" viewBox=\"0 0 -10 10\">" + kTen +
                                                 "</svg>"},
        {"nested viewBox of no size", "<svg width=\"40\" height=\"40\" viewBox=\"0 0 0 0\">" + kTen + "</svg>"},
        {"nested svg of no width", "<svg x=\"10\" width=\"0\" height=\"40\">" + kTen + "</svg>"},
        {"used svg of a negative viewBox", "<defs><svg id=\"s\" width=\"40\" height=\"40\" viewBox=\"0 0 10 -10\">" + kTen +
                                               "</svg></defs><use href=\"#s\"/>"},
        {"used symbol of a zero viewBox", "<symbol id=\"s\" viewBox=\"0 0 0 10\">" + kTen +
                                              "</symbol><use href=\"#s\" width=\"40\" height=\"40\"/>"},
        {"used symbol of a negative viewBox", "<symbol id=\"s\" viewBox=\"0 0 10 -1\">" + kTen +
                                                  "</symbol><use href=\"#s\" x=\"10\" width=\"40\" height=\"40\"/>"},
        {"symbol used at no height", "<symbol id=\"s\" viewBox=\"0 0 10 10\">" + kTen +
                                         "</symbol><use href=\"#s\" width=\"40\" height=\"0\"/>"},
    };
    TempDir dir;
    const std::string disc = dir.file("disc.svg");
    std::ofstream(disc, std::ios::binary) << fileText(kDisc);
    int i = 0;
    for (const Construct& c : list) {
        SCOPED_TRACE(c.name + (": " + c.body));
        const std::string file = dir.file("viewport" + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << fileText(c.body + kDisc);
        SVGContainer reader(file);
        std::vector<BezierPath> paths;
        reader.collectOutlines(paths);
        ASSERT_FALSE(reader.failed());
        EXPECT_GE(agreementFor(disc, paths, reader.documentSize, 200, 200), 0.97);
    }
#endif
}

// A use that gives both the href of SVG 2 and XLink's follows the plain one, wherever each is
// written; XLink's alone is followed.
TEST(SvgConstructs, PlainHrefWinsOverXlink) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const std::string kTwo = "<defs><rect id=\"a\" width=\"30\" height=\"30\"/><circle id=\"b\" cx=\"70\" cy=\"70\" "
                             "r=\"20\"/></defs>";
    expectConstructsAsRsvg(
        {
            {"xlink first", kTwo + "<use xlink:href=\"#a\" href=\"#b\"/>"},
            {"plain first", kTwo + "<use href=\"#b\" xlink:href=\"#a\"/>"},
            {"plain naming nothing", kTwo + "<use xlink:href=\"#a\" href=\"#nothing\"/>" + kDisc},
            {"xlink alone", kTwo + "<use xlink:href=\"#a\" x=\"10\"/>"},
            {"use of a use giving both", kTwo + "<use id=\"u\" xlink:href=\"#a\" href=\"#b\"/><use href=\"#u\" x=\"-50\"/>"},
            {"other prefix bound to XLink first", kTwo + "<use xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"#a\" "
                                                         "href=\"#b\"/>"},
        },
        "hrefs");
#endif
}

// A root element that is not displayed draws nothing of what it holds, as rsvg paints nothing.
TEST(SvgConstructs, ARootNotDisplayedDrawsNothing) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const std::string inside = kSquare + "<g>" + kDisc + "</g><svg x=\"10\"><rect width=\"9\" height=\"9\"/></svg>";
    const std::vector<std::string> roots = {
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" display=\"none\">",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" display=\"NONE\">",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" style=\"display:none\">",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" style=\"/* a:b */display: none\">",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" display=\"inline\" "
        "style=\"display:none\">"};
    int i = 0;
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        const std::string file = dir.file("root" + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << root << inside << "</svg>\n";
        const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, 100, 100);
        ASSERT_EQ(painted.size(), 100u * 100u);
        EXPECT_EQ(std::count(painted.begin(), painted.end(), 0), 100 * 100) << "rsvg paints it";
        LogCapture log;
        SVGContainer reader(file);
        std::vector<BezierPath> paths;
        reader.collectOutlines(paths);
        EXPECT_TRUE(paths.empty()) << paths.size() << " outlines";
    }
#endif
}

// A root svg element of another namespace is no drawing: rsvg refuses it, and so does the reader.
TEST(SvgConstructs, ARootOfAnotherNamespaceIsRefused) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    int i = 0;
    for (const char* ns : {"http://example.com/x", "http://www.w3.org/2000/svg/"}) {
        SCOPED_TRACE(ns);
        const std::string file = dir.file("ns" + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << "<svg xmlns=\"" << ns << "\" width=\"100\" height=\"100\">" << kSquare
                                              << "</svg>\n";
        EXPECT_TRUE(svg_coverage::rsvgPainted(file, 100, 100).empty()) << "rsvg draws it";
        LogCapture log;
        SVGContainer reader(file);
        std::vector<BezierPath> paths;
        reader.collectOutlines(paths);
        EXPECT_TRUE(reader.failed());
        EXPECT_TRUE(paths.empty());
    }
#endif
}

// The same files in the other encodings XML allows with a byte order mark (UTF-8 with one, UTF-16
// in either byte order, converted by iconv) read as their UTF-8 selves: every construct covers what
// rsvg paints of the encoded file, characters past ASCII (one of them a surrogate pair) included.
TEST(SvgConstructs, EveryEncodingWithAByteOrderMarkReads) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const struct {
        const char* name;
        const char* iconvTo;  // nullptr: UTF-8
        std::string mark;
    } encodings[] = {
        {"UTF-8 with a mark", nullptr, "\xEF\xBB\xBF"},
        {"UTF-16 little-endian", "UTF-16LE", "\xFF\xFE"},
        {"UTF-16 big-endian", "UTF-16BE", "\xFE\xFF"},
    };
    int i = 0;
    for (const Construct& c : constructs()) {
        const std::string utf8 = dir.file("utf8-" + std::to_string(i) + ".svg");
        std::ofstream(utf8, std::ios::binary)
            << fileText("<desc>\xC3\xA9t\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E</desc>" + c.body);
        for (const auto& e : encodings) {
            SCOPED_TRACE(std::string(c.name) + " in " + e.name);
            std::string body = readFileOrEmpty(utf8);
            if (e.iconvTo) {
                const ProcessResult r = runProcess({"iconv", "-f", "UTF-8", "-t", e.iconvTo, utf8});
                ASSERT_EQ(r.exitStatus, 0) << r.err;
                ASSERT_EQ(r.out.size() % 2, 0u);
                body = r.out;
            }
            const std::string file = dir.file("encoded-" + std::to_string(i) + "-" + e.name + ".svg");
            std::ofstream(file, std::ios::binary) << e.mark << body;
            LogCapture log;
            SVGContainer reader(file);
            std::vector<BezierPath> paths;
            reader.collectOutlines(paths);
            if (reader.failed() || reader.documentSize != Vec2(100, 100)) {
                ADD_FAILURE() << "not read as a 100 x 100 document";
                continue;
            }
            EXPECT_GE(agreementFor(file, paths, reader.documentSize, 200, 200), 0.97);
        }
        ++i;
    }
#endif
}

// A value that is no usable number costs only what it belongs to: rsvg ignores it (the attribute's
// default stands, a use with it is not drawn, a transform with it is no transform) and draws the
// rest, and so does the reader, naming what it ignored.
TEST(SvgConstructs, UnusableNumbersLoseOnlyTheirElements) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const std::string keep = "<rect x=\"5\" y=\"5\" width=\"30\" height=\"30\"/>";
    const std::vector<Construct> cases = {
        {"width beyond float", "<rect x=\"50\" y=\"50\" width=\"1e39\" height=\"20\"/>"},
        {"x not a number", "<rect x=\"abc\" y=\"50\" width=\"20\" height=\"20\"/>"},
        {"height NaN", "<rect x=\"50\" y=\"50\" width=\"20\" height=\"NaN\"/>"},
        {"radius beyond float", "<circle cx=\"50\" cy=\"50\" r=\"-1e400\"/>"},
        {"centre infinite", "<circle cx=\"inf\" cy=\"70\" r=\"10\"/>"},
        {"ellipse radius not a number", "<ellipse cx=\"70\" cy=\"70\" rx=\"nan\" ry=\"10\"/>"},
        {"corner radius beyond float", "<rect x=\"50\" y=\"50\" width=\"20\" height=\"20\" rx=\"1e39\"/>"},
        {"transform not numbers", "<rect x=\"50\" y=\"50\" width=\"20\" height=\"20\" transform=\"translate(abc,5)\"/>"},
        {"group transform NaN", "<g transform=\"scale(NaN)\"><rect x=\"50\" y=\"50\" width=\"20\" height=\"20\"/></g>"},
        {"use place not a number",
         "<defs><rect id=\"r\" width=\"20\" height=\"20\"/></defs><use href=\"#r\" x=\"abc\" y=\"50\"/>"},
        {"use place beyond float",
         "<defs><rect id=\"r\" width=\"20\" height=\"20\"/></defs><use href=\"#r\" x=\"60\" y=\"1e39\"/>"},
        {"nested svg width not a number", "<svg x=\"50\" width=\"abc\" height=\"40\"><rect width=\"20\" height=\"20\"/></svg>"},
        {"style transform not numbers", "<rect x=\"50\" width=\"20\" height=\"20\" style=\"transform:rotate(x)\"/>"},
    };
    int i = 0;
    for (const Construct& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(ignoredBesideRsvg(dir.file("unusable" + std::to_string(i++) + ".svg"), fileText(keep + c.body)).empty());
        EXPECT_FALSE(log.errors().empty());
    }
#endif
}

// A shape whose points land beyond the coordinate range (a huge scale or offset on it, on the use
// placing it or on a group around it, or a coordinate of its own) is left out, as rsvg draws
// nothing of it, and the reader names the value that put it there among the ignored ones.
TEST(SvgConstructs, ShapesPlacedOutOfRangeAreNamed) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const std::string keep = "<rect x=\"5\" y=\"5\" width=\"30\" height=\"30\"/>";
    const struct {
        const char* name;
        std::string body;
        const char* named;  // what the ignored values say
    } cases[] = {
        {"scale beyond float", "<rect x=\"50\" y=\"50\" width=\"20\" height=\"20\" transform=\"scale(1e30)\"/>",
         "rect transform=\"scale(1e30)\""},
        {"scale within float", "<rect x=\"50\" y=\"50\" width=\"20\" height=\"20\" transform=\"scale(1e20)\"/>",
         "rect transform=\"scale(1e20)\""},
        {"offset beyond the range", "<rect x=\"50\" y=\"50\" width=\"20\" height=\"20\" transform=\"translate(1e30 0)\"/>",
         "rect transform=\"translate(1e30 0)\""},
        {"overflowing to infinity", "<circle cx=\"3e38\" cy=\"60\" r=\"10\" transform=\"scale(10)\"/>",
         "circle transform=\"scale(10)\""},
        {"on the group around it", "<g transform=\"scale(1e30)\"><rect x=\"50\" y=\"50\" width=\"20\" height=\"20\"/></g>",
         "g transform=\"scale(1e30)\""},
        {"on the nearest of two groups",
         "<g transform=\"scale(1e3)\"><g transform=\"scale(1e5)\"><rect x=\"50\" y=\"50\" width=\"20\" height=\"20\"/></g></g>",
         "g transform=\"scale(1e5)\""},
        {"on the use placing it",
         "<defs><rect id=\"r\" x=\"50\" y=\"50\" width=\"20\" height=\"20\"/></defs><use href=\"#r\" transform=\"scale(1e30)\"/>",
         "use transform=\"scale(1e30)\""},
        {"on the use placing its group",
         "<defs><g id=\"g\"><rect x=\"50\" y=\"50\" width=\"20\" height=\"20\"/></g></defs><use href=\"#g\" transform=\"scale(1e30)\"/>",
         "use transform=\"scale(1e30)\""},
        {"a coordinate of its own", "<rect x=\"1e30\" y=\"50\" width=\"20\" height=\"20\"/>", "rect x=\"1e30\""},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string ignored = ignoredBesideRsvg(dir.file("range" + std::to_string(i++) + ".svg"), fileText(keep + c.body));
        EXPECT_NE(ignored.find(c.named), std::string::npos) << ignored;
    }
#endif
}

// Seeded: one number of a construct's body made unusable at random; whatever the number was, the
// outlines still cover what rsvg paints of the file.
TEST(SvgConstructs, OneCorruptNumberKeepsTheRestAsRsvgDraws) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const char* bad[] = {"1e39", "-1e400", "abc", "NaN", "nan", "inf", "-Infinity", "0x10", "e5"};
    const std::regex number("-?[0-9]*\\.?[0-9]+(e-?[0-9]+)?");
    std::mt19937 random(98);
    int i = 0;
    for (const Construct& c : constructs()) {
        // rsvg clips to nested viewports and symbols, which the reader leaves out by design: a
        // moved shape would part there for that reason alone.
        if (c.body.find("<svg") != std::string::npos || c.body.find("<symbol") != std::string::npos) continue;
        std::vector<std::pair<size_t, size_t>> spots;  // numbers inside attribute values
        for (size_t q = c.body.find("=\""); q != std::string::npos; q = c.body.find("=\"", q + 1)) {
            const size_t end = c.body.find('"', q + 2);
            // Path data is read up to its first error, where rsvg computes numbers past the
            // float range in double: not an attribute value left out whole.
            if (q >= 2 && c.body.compare(q - 2, 3, " d=") == 0) continue;
            const std::string value = c.body.substr(q + 2, end - q - 2);
            for (auto m = std::sregex_iterator(value.begin(), value.end(), number); m != std::sregex_iterator(); ++m)
                spots.emplace_back(q + 2 + static_cast<size_t>(m->position()), static_cast<size_t>(m->length()));
        }
        for (int trial = 0; trial < 2 && !spots.empty(); ++trial) {
            const auto [at, length] = spots[random() % spots.size()];
            std::string body = c.body;
            body.replace(at, length, bad[random() % std::size(bad)]);
            SCOPED_TRACE(std::string(c.name) + ": " + body);
            const std::string file = dir.file("corrupt" + std::to_string(i++) + ".svg");
            std::ofstream(file, std::ios::binary) << fileText(body);
            LogCapture log;
            SVGContainer reader(file);
            std::vector<BezierPath> paths;
            reader.collectOutlines(paths);
            ASSERT_FALSE(reader.failed());
            // -1: neither paints anything, as when the number was the only shape's size.
            const double iou = agreementFor(file, paths, reader.documentSize, 200, 200);
            EXPECT_TRUE(iou == -1 || iou >= 0.97) << iou;
        }
    }
#endif
}

// Path data whose command runs are not filled (a number taken away or one too many) is drawn up
// to that error, as rsvg draws it: seeded random path data of every command with one number
// removed or added at a random place, beside two spellings written without separators.
// Random path data of every command, one to two subpaths, some closed; numbers as tokens.
static std::vector<std::string> randomPathTokens(std::mt19937& random) {
    auto coordinate = [&] { return std::to_string(5 + random() % 91) + (random() % 2 ? ".5" : ""); };
    // A run's numbers per command letter; the arc's flags are 0 or 1, its radii and angle plain.
    auto run = [&](char letter, std::vector<std::string>& tokens) {
        const int pairs = letter == 'C' ? 3 : letter == 'Q' || letter == 'S' ? 2 : 1;
        if (letter == 'H' || letter == 'V') {
            tokens.push_back(coordinate());
            return;
        }
        if (letter == 'A') {
            for (const std::string& v : {std::to_string(10 + random() % 40), std::to_string(10 + random() % 40),
                                         std::to_string(random() % 90), std::to_string(random() % 2),
                                         std::to_string(random() % 2)})
                tokens.push_back(v);
        }
        for (int k = 0; k < 2 * pairs; ++k) tokens.push_back(coordinate());
    };
    std::vector<std::string> tokens;
    const int subpaths = 1 + static_cast<int>(random() % 2);
    for (int sp = 0; sp < subpaths; ++sp) {
        tokens.push_back("M");
        run('M', tokens);
        for (int c = 0, n = 2 + static_cast<int>(random() % 4); c < n; ++c) {
            const char letter = "LHVCSQTA"[random() % 8];
            tokens.push_back(std::string(1, letter));
            for (int r = 0, runs = 1 + static_cast<int>(random() % 2); r < runs; ++r) run(letter, tokens);
        }
        if (random() % 2) tokens.push_back("Z");
    }
    return tokens;
}

static std::string joined(const std::vector<std::string>& tokens) {
    std::string d;
    for (const std::string& t : tokens) d += (d.empty() ? "" : " ") + t;
    return d;
}

// Each path data alone in a file covers what rsvg paints of it.
static void expectPathDataAsRsvg(const std::vector<std::string>& cases, const char* prefix) {
    TempDir dir;
    int i = 0;
    for (const std::string& d : cases) {
        const std::string body = "<path d=\"" + d + "\"/>";
        SCOPED_TRACE(body);
        const std::string file = dir.file(prefix + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << fileText(body);
        std::vector<BezierPath> paths;
        Vec2 size;
        ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
        // One path under rsvg's default non-zero rule. What is left before the error may be a
        // sliver a pixel or two wide, whose tips rsvg paints under half opaque: a pixel of reach,
        // and a sliver's few tip pixels pass.
        const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, 200, 200);
        ASSERT_FALSE(painted.empty());
        const auto ours = svg_coverage::rasterise(svg_coverage::ringsOf(paths, 200 / size.x), 200, 200, false);
        const double iou = svg_coverage::agreement(painted, ours, 200, 1);
        size_t either = 0;
        for (size_t k = 0; k < painted.size(); ++k) either += painted[k] || ours[k];
        EXPECT_TRUE(iou == -1 || iou >= 0.97 || (1 - iou) * static_cast<double>(either) < 12) << iou << " of " << either;
    }
}

TEST(SvgConstructs, PathDataEndsWhereARunIsLeftUnfilled) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    std::mt19937 random(2026);
    std::vector<std::string> cases = {"M10 10 L190 10 L190 190 50 L10 190 Z", "M10-5.5.5L100,100l-20-30.5.5z",
                                      "M10 10 L90 10 90 90 H V10 Z", "M10 10 L90 10 L90 90 Z 5 M50 50 L60 50 L60 60"};
    for (int trial = 0; trial < 120; ++trial) {
        std::vector<std::string> tokens = randomPathTokens(random);
        std::vector<size_t> numbers;  // indices of the number tokens
        for (size_t k = 0; k < tokens.size(); ++k)
            if (!std::isalpha(static_cast<unsigned char>(tokens[k][0]))) numbers.push_back(k);
        const size_t at = numbers[random() % numbers.size()];
        if (random() % 2)
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
        else
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                          std::to_string(5 + random() % 91) + (random() % 2 ? ".5" : ""));
        cases.push_back(joined(tokens));
    }
    expectPathDataAsRsvg(cases, "runs");
#endif
}

// An arc flag is the one character 0 or 1: any other spelling of the value (a decimal, a sign, an
// exponent) is an error, and the path data is drawn up to it. Flags run into the next number read.
TEST(SvgConstructs, ArcFlagsAreOneDigit) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    std::vector<std::string> cases;
    for (const char* flags : {"1.0 1", "1 1.0", "-0 1", "0 -0", "+1 1", "1 +1", "1e0 1", "0. 1", "1 .0", "2 1",
                              "1 1", "0,0", "10", "1 0", "01"})
        cases.push_back(std::string("M10 90 L10 50 L40 50 A 25 25 0 ") + flags + " 90 50 L90 90 Z");
    cases.push_back("M10 90 L10 50 L40 50 A 25 25 0 1 1.5 90 50 L90 90 Z");
    cases.push_back("M10 90 L10 50 L40 50 a 25 25 0 0 +1 50 0 L90 90 Z M5 5 h10 v10 z");
    expectPathDataAsRsvg(cases, "flags");
#endif
}

// A letter that names no command is an error in the path data, which is drawn up to it: random
// path data with such a letter (and a run of numbers after it) put before a random command, and
// path data that does not begin with a moveto.
TEST(SvgConstructs, PathDataEndsAtALetterThatNamesNoCommand) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    std::mt19937 random(98);
    std::vector<std::string> cases = {"M20 20 L180 20 K 5 5 L180 180 L20 180 Z", "K5 5 M10 10 L90 10 L90 90 Z",
                                      "10 10 L90 10 L90 90 Z", "L10 10 L90 10 L90 90 Z", "M10 10 L90 10 L90 90 Zb 5 M5 5 L50 5 L50 50z",
                                      "M10 10 L90 10 L90 90 Z M20 20 L80 20 k80 80 Z"};
    const std::string unknown = "BDFGIJKNOPRUWYbdfgijknopruwy";
    for (int trial = 0; trial < 80; ++trial) {
        std::vector<std::string> tokens = randomPathTokens(random);
        std::vector<size_t> commands;  // indices of the command tokens after the first
        for (size_t k = 1; k < tokens.size(); ++k)
            if (std::isalpha(static_cast<unsigned char>(tokens[k][0]))) commands.push_back(k);
        const size_t at = commands.empty() || random() % 5 == 0 ? tokens.size() : commands[random() % commands.size()];
        // rsvg goes on at a moveto right after such a letter, against the standard's reading: the
        // letter carries numbers there.
        std::vector<std::string> inserted = {std::string(1, unknown[random() % unknown.size()])};
        const bool beforeMove = at < tokens.size() && tokens[at] == "M";
        for (int n = 0, count = static_cast<int>(random() % 3 + (beforeMove ? 1 : 0)) * 2; n < count; ++n)
            inserted.push_back(std::to_string(5 + random() % 91));
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        cases.push_back(joined(tokens));
    }
    expectPathDataAsRsvg(cases, "letters");
#endif
}

// A viewBox away from the origin shows what lies in it: a shape its edge crosses is kept, not
// dropped for reaching outside.
TEST(SvgConstructs, ShapesTheViewBoxEdgeCrossesAreKept) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const std::vector<Construct> cases = {
        {"-100 -100 200 200", "<path d=\"M-150 -50 H50 V50 H-150 Z\"/><circle cx=\"60\" cy=\"60\" r=\"20\"/>"},
        {"-100 -100 200 200", "<g transform=\"translate(-80 0)\"><rect x=\"-60\" y=\"-90\" width=\"60\" height=\"300\"/></g>"},
        {"50 50 100 100", "<rect width=\"100\" height=\"100\"/><circle cx=\"150\" cy=\"150\" r=\"30\"/>"},
    };
    int i = 0;
    for (const Construct& c : cases) {
        const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"" +
                                 std::string(c.name) + "\">" + c.body + "</svg>\n";
        SCOPED_TRACE(text);
        const std::string file = dir.file("view" + std::to_string(i++) + ".svg");
        std::ofstream(file, std::ios::binary) << text;
        std::vector<BezierPath> paths;
        Vec2 size;
        ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
        ASSERT_EQ(size, Vec2(100, 100));
        EXPECT_GE(agreementFor(file, paths, size, 200, 200), 0.97);
    }
#endif
}

// A filled subpath is closed whether it ends with Z or returns to its start by any segment kind, in
// absolute or relative spelling, with float rounding on the way back; without Z the next relative
// moveto starts from the subpath's end, not its start.
TEST(SvgConstructs, SubpathsReturningToTheirStartAreClosed) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    // Every segment kind returning to the start (10 50) last, after going out to the right.
    const char* returns[] = {"L10 50", "l-80 0", "H10 V50", "h-80 v0", "C90 90 10 90 10 50", "c0 40 -80 40 -80 0",
                             "S10 90 10 50", "s-80 40 -80 0", "Q50 90 10 50", "q-40 40 -80 0", "T10 50",
                             "A40 40 0 0 1 10 50", "a40 40 0 0 1 -80 0", "a40.3 40.7 13 1 1 -80 0"};
    const char* outs[] = {"L90 50 L90 90", "A40 40 0 0 1 90 50", "a40 40 0 0 1 80 0", "C10 0 90 0 90 50",
                          "q40 -40 80 0", "h20 l50 -30 v40"};
    int i = 0;
    for (const char* out : outs) {
        for (const char* back : returns) {
            for (const bool twice : {false, true}) {
                // Ending away from the start, the next relative moveto starts at that end.
                const std::string d =
                    std::string("M10 50 ") + out + " " + back + (twice ? " L50 95 m0 -90 h30 v20 h-30 v-20" : "");
                const std::string body = "<path d=\"" + d + "\"/>";
                SCOPED_TRACE(body);
                const std::string file = dir.file("return" + std::to_string(i++) + ".svg");
                std::ofstream(file, std::ios::binary) << fileText(body);
                std::vector<BezierPath> paths;
                Vec2 size;
                ASSERT_TRUE(svg_coverage::readOurs(file, paths, size));
                ASSERT_FALSE(paths.empty());
                for (const BezierPath& path : paths)
                    for (const BezierContour& c : path.contours) EXPECT_TRUE(c.closed);
                EXPECT_GE(agreementFor(file, paths, size, 200, 200), 0.97);
            }
        }
    }
#endif
}

// Installed icons and layouts: each file imports or is refused with a message, and where a file
// is drawn by filled shapes alone our outlines cover what librsvg paints.
TEST(SvgConstructs, InstalledIconsAndLayouts) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    const char* folders[] = {"/usr/share/icons/Adwaita/scalable/status", "/usr/share/icons/Adwaita/scalable/actions",
                             "/usr/share/icons/Adwaita/scalable/legacy", "/usr/share/icons/Adwaita/scalable/emotes",
                             "/usr/share/libwacom/layouts"};
    // Paint that outlines do not carry (strokes, masks, clips, opacity, text, pictures, styles).
    const char* outside[] = {"clip-path", "mask=", "mask:", "<text", "<image", "opacity", "<style", "display",
                             "visibility", "fill=\"none\"", "fill:none", "<line", "<polyline", "stroke=\"#",
                             "stroke:#", "url(", "%\"", "<symbol"};
    int tried = 0, compared = 0;
    for (const char* folder : folders) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string file = entry.path().string();
            if (entry.path().extension() != ".svg") continue;
            ++tried;
            std::vector<BezierPath> paths;
            Vec2 size;
            if (!svg_coverage::readOurs(file, paths, size)) continue;
            const std::string text = readFileOrEmpty(file);
            bool plain = size.x > 0 && size.y > 0;
            for (const char* o : outside) plain = plain && text.find(o) == std::string::npos;
            if (!plain) continue;
            // Filled shapes only: every contour is closed.
            for (const BezierPath& path : paths)
                for (const BezierContour& c : path.contours) EXPECT_TRUE(c.closed) << file;
            const float px = 96 / std::max(size.x, size.y);
            const int w = std::max(1, static_cast<int>(std::lround(size.x * px)));
            const int h = std::max(1, static_cast<int>(std::lround(size.y * px)));
            const double iou = agreementFor(file, paths, size, w, h);
            if (iou < 0) continue;
            ++compared;
            EXPECT_GE(iou, 0.9) << file;
        }
    }
    std::printf("Installed SVG files: %d read, %d compared with librsvg\n", tried, compared);
    if (tried == 0) GTEST_SKIP() << "no icon theme or tablet layouts installed";
    EXPECT_GT(compared, tried / 4);
#endif
}

namespace {

// The values the reader ignored in a file of the body, its outlines covering what rsvg paints.
std::string ignoredInBody(const std::string& file, const std::string& body) {
    LogCapture log;
    return ignoredBesideRsvg(file, fileText(body));
}

}  // namespace

// One length reader for every attribute that takes a length: each unit rsvg knows (any case) scales
// the number, and a unit it does not know (a font's, the viewport's, a typing error) leaves the
// attribute's default as rsvg does and is named among the ignored values. Every unit is tried on a
// rect's place and size, a circle's radius, an ellipse's centre, a use's place and a nested svg's
// place in one file, each length worth 20 user units when the unit reads.
TEST(SvgConstructs, EveryLengthUnitReadsAsRsvgReadsIt) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const struct {
        const char* unit;
        double px;  // user units per unit; 0: rsvg does not read it
    } units[] = {{"", 1},        {"px", 1},       {"PX", 1},        {"mm", 96 / 25.4}, {"MM", 96 / 25.4},
                 {"cm", 96 / 2.54}, {"in", 96},   {"In", 96},       {"pt", 96.0 / 72}, {"pc", 16},
                 {"em", 12},     {"EM", 12},      {"ex", 6},        {"%", 1},          {"Q", 0},
                 {"q", 0},       {"lh", 0},       {"rlh", 0},       {"cap", 0},        {"ch", 0},
                 {"ic", 0},      {"rem", 0},      {"vw", 0},        {"vh", 0},         {"vi", 0},
                 {"vb", 0},      {"vmin", 0},     {"vmax", 0},      {"foo", 0}};
    int i = 0;
    for (const auto& u : units) {
        SCOPED_TRACE(std::string("unit \"") + u.unit + "\"");
        // Worth 20 user units when read (a percentage of the 100-unit viewport and diagonal); the
        // number written where the unit is not read is the one an old reading took as 20 units.
        char number[32];
        std::snprintf(number, sizeof number, "%.5g", u.px > 0 ? 20 / u.px : 20.0);
        const std::string v = std::string(number) + u.unit;
        const std::string body =
            "<defs><rect id=\"r\" x=\"40\" width=\"10\" height=\"10\"/></defs>"
            "<rect x=\"" + v + "\" y=\"5\" width=\"15\" height=\"15\"/>"
            "<circle cx=\"70\" cy=\"20\" r=\"" + v + "\"/>"
            "<rect x=\"5\" y=\"45\" width=\"" + v + "\" height=\"" + v + "\"/>"
            "<use href=\"#r\" x=\"" + v + "\" y=\"50\"/>"
            "<svg x=\"" + v + "\" y=\"80\"><rect width=\"10\" height=\"10\"/></svg>"
            "<ellipse cx=\"" + v + "\" cy=\"35\" rx=\"8\" ry=\"6\"/>";
        const std::string ignored = ignoredInBody(dir.file("unit" + std::to_string(i++) + ".svg"), body);
        if (u.px > 0) EXPECT_EQ(ignored, "");
        else EXPECT_NE(ignored.find("=\"" + v + "\""), std::string::npos) << ignored;
    }
#endif
}

// One transform reader in two grammars: the attribute's (plain numbers) and CSS's in a style
// (arguments between commas, px lengths, deg/rad/grad angles, the one-axis functions and skew).
// A list that does not read in its grammar, garbage after it or a unit it lacks included, is no
// transform at all, as rsvg reads it, and is named among the ignored values; one that reads is
// applied whole. Each list is tried on a shape, a group and a use, as an attribute and in a style.
TEST(SvgConstructs, EveryTransformReadsWholeOrNotAtAllAsRsvgReadsIt) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    const struct {
        const char* list;
        bool attribute, css;  // reads as an attribute, in a style
    } lists[] = {
        // Both grammars.
        {"translate(20)", true, true},
        {"scale(0.5)", true, true},
        {"rotate(30)", true, true},
        {" translate(20) ", true, true},
        {"translate(20, 10)", true, true},
        {"matrix(1, 0, 0, 1, 20, 10)", true, true},
        {"translate(20)scale(0.5)", true, true},
        {"translate(20, 10", true, true},
        {"skewX(20) skewY(10)", true, true},
        // The attribute's only.
        {"translate(20 10)", true, false},
        {"translate (20 10)", true, false},
        {"scale(0.5 1)", true, false},
        {"rotate(30 50 50)", true, false},
        {"matrix(1 0 0 1 20 10)", true, false},
        {"translate(20,10),scale(0.5)", true, false},
        {"translate(20) , scale(0.5)", true, false},
        {"translate(20 10) ,", true, false},
        {"translate(25-5)scale(.5.5)", true, false},
        // CSS's only.
        {"translate(20px)", false, true},
        {"translate(20px, 10PX)", false, true},
        {"translateX(20px) translateY(10px)", false, true},
        {"scaleX(0.5) scaleY(0.8)", false, true},
        {"rotate(30deg)", false, true},
        {"rotate(0.5rad)", false, true},
        {"rotate(33grad)", false, true},
        {"skew(20deg)", false, true},
        {"skew(20deg, 10deg)", false, true},
        {"skewX(20deg) skewY(-10deg)", false, true},
        {"translate(20px, 10px) scale(0.5)", false, true},
        {"none", false, true},
        // Neither: units a grammar lacks, garbage, wrong counts.
        {"translate(1cm, 5mm)", false, false},
        {"translate(10%, 0)", false, false},
        {"translateX(1cm)", false, false},
        {"translate(2em, 0)", false, false},
        {"translate(2in)", false, false},
        {"rotate(0.1turn)", false, false},
        {"translate(20 10) foo", false, false},
        {"translate(10 10) scale(2) x", false, false},
        {"foo translate(20)", false, false},
        {"translate(20) x()", false, false},
        {"translate(20),,scale(0.5)", false, false},
        {",translate(20)", false, false},
        {"translate(20,)", false, false},
        {"TRANSLATE(20)", false, false},
        {"rotate(30 50)", false, false},
        {"scale()", false, false},
        {"matrix(1, 0, 0, 1, 20)", false, false},
        {"rotate(30deg, 5, 5)", false, false},
        {"translate3d(20px, 0, 0)", false, false},
        {"translate(20px, 10px), scale(0.5)", false, false},
    };
    int i = 0;
    for (const auto& l : lists)
        for (const bool css : {false, true}) {
            const std::string list = l.list;
            SCOPED_TRACE((css ? "style transform: " : "transform=") + list);
            const std::string t = css ? "style=\"fill:#000; transform: " + list + "\"" : "transform=\"" + list + "\"";
            const std::string body = "<defs><rect id=\"r\" x=\"60\" y=\"10\" width=\"10\" height=\"10\"/></defs>"
                                     "<rect x=\"40\" y=\"40\" width=\"20\" height=\"20\" " + t + "/>"
                                     "<g " + t + "><rect x=\"10\" y=\"60\" width=\"15\" height=\"15\"/></g>"
                                     "<use href=\"#r\" " + t + "/>";
            const std::string ignored = ignoredInBody(dir.file("transform" + std::to_string(i++) + ".svg"), body);
            const bool reads = css ? l.css : l.attribute;
            if (reads) EXPECT_EQ(ignored, "");
            else EXPECT_NE(ignored.find("transform=\"" + list.substr(0, 20)), std::string::npos) << ignored;
        }
    // A style's transform that does not read leaves the attribute's standing.
    EXPECT_NE(ignoredInBody(dir.file("fallback.svg"), "<rect x=\"40\" y=\"40\" width=\"20\" height=\"20\" transform=\"translate(20)\" "
                                             "style=\"transform: translate(1cm, 5mm)\"/>")
                  .find("transform=\"translate(1cm, 5mm)\""),
              std::string::npos);
#endif
}

// One number grammar per context: path data takes a point with no digit after it ("20.", "2.e1"),
// every other value (lengths, transform lists in the attribute and in a style, viewBox, points)
// takes CSS's number, which does not. Seeded random spellings of numbers worth 10 to 60 in every
// context, each in its own file: our outlines cover what rsvg paints, and the value is named among
// the ignored ones exactly when rsvg does not read it (its picture differs from the one of the
// same value written plainly).
TEST(SvgConstructs, EveryNumberSpellingReadsInItsContextAsRsvgReadsIt) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    TempDir dir;
    // {N} stands for the number.
    const struct {
        const char* name;
        std::string body;
        bool pathData;
        bool named = true;  // a value rsvg does not read as written is named among the ignored ones
    } contexts[] = {
        {"rect height", "<rect x=\"10\" y=\"10\" width=\"30\" height=\"{N}\"/>", false},
        {"rect x", "<rect x=\"{N}\" y=\"60\" width=\"20\" height=\"20\"/>", false},
        {"circle r", "<circle cx=\"50\" cy=\"50\" r=\"{N}\"/>", false},
        {"ellipse rx", "<ellipse cx=\"50\" cy=\"50\" rx=\"{N}\" ry=\"30\"/>", false},
        // A use's place is the length it starts with, whatever follows ("2.e1" places it at 2).
        {"use x", "<defs><rect id=\"r\" width=\"20\" height=\"20\"/></defs><use href=\"#r\" x=\"{N}\" y=\"5\"/>", false,
         false},
        {"nested svg width", "<svg width=\"{N}\" height=\"50\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\">"
                             "<rect width=\"10\" height=\"10\"/></svg>", false},
        {"nested svg viewBox", "<svg width=\"100\" height=\"100\" viewBox=\"0 0 {N} {N}\"><rect width=\"20\" "
                               "height=\"20\"/></svg>", false},
        {"transform attribute", "<rect width=\"20\" height=\"20\" transform=\"translate({N} 10)\"/>", false},
        {"transform scale", "<rect width=\"2\" height=\"2\" transform=\"scale({N})\"/>", false},
        {"style transform", "<rect width=\"20\" height=\"20\" style=\"fill:#000; transform: translate({N}px, 10px)\"/>",
         false},
        {"polygon points", "<polygon points=\"0 10 {N} 10 {N} 50 0 50\"/>", false},
        {"path data", "<path d=\"M0 10 H{N} V50 H0z\"/>", true},
        {"path data relative", "<path d=\"m0 10 h{N} v40 H0z\"/>", true},
    };
    const char* signs[] = {"", "", "+"};
    const char* wholes[] = {"", "2", "25", "5"};
    const char* points[] = {"", ".", "."};
    const char* fractions[] = {"", "", "5", "25"};
    const char* exponents[] = {"", "", "e1", "E1", "e-1", "e+1", "e0", "E+0"};
    std::mt19937 random(2098);
    const auto pick = [&](const auto& list) {
        return std::string(list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)]);
    };
    int file = 0, dangling = 0;
    for (int trial = 0; trial < 60; ++trial) {
        // A spelling that a lenient reader takes whole as a number worth 10 to 60 (smaller circles
        // differ by their rasterising alone).
        std::string n;
        double value = 0;
        while (true) {
            n = pick(signs) + pick(wholes) + pick(points) + pick(fractions) + pick(exponents);
            char* end = nullptr;
            value = std::strtod(n.c_str(), &end);
            if (!n.empty() && *end == '\0' && value >= 10 && value <= 60) break;
        }
        const size_t dot = n.find('.');
        dangling += dot != std::string::npos && (dot + 1 == n.size() || !std::isdigit(static_cast<unsigned char>(n[dot + 1])));
        char plain[32];
        std::snprintf(plain, sizeof plain, "%.6g", value);
        for (const auto& c : contexts) {
            SCOPED_TRACE(std::string(c.name) + " of \"" + n + "\"");
            const auto filled = [&](const std::string& number) {
                std::string body = c.body;
                for (size_t at; (at = body.find("{N}")) != std::string::npos;) body.replace(at, 3, number);
                return fileText(body);
            };
            const std::string spelled = dir.file("number" + std::to_string(file++) + ".svg");
            const std::string written = dir.file("number" + std::to_string(file++) + ".svg");
            std::ofstream(written, std::ios::binary) << filled(plain);
            std::ofstream(spelled, std::ios::binary) << filled(n);
            LogCapture log;
            SVGContainer reader(spelled);
            std::vector<BezierPath> paths;
            reader.collectOutlines(paths);
            ASSERT_FALSE(reader.failed());
            // Ours cover what rsvg paints, or neither paints anything (an agreement of -1).
            const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(spelled, 200, 200);
            ASSERT_FALSE(painted.empty());
            const double agreement = agreementFor(spelled, paths, reader.documentSize, 200, 200);
            EXPECT_TRUE(agreement >= 0.97 || (agreement < 0 && std::count(painted.begin(), painted.end(), 1) == 0))
                << agreement;
            const std::string ignored = reader.unreadValues();
            const bool rsvgReads = painted == svg_coverage::rsvgPainted(written, 200, 200);
            if (c.pathData) EXPECT_TRUE(rsvgReads);
            if (c.named) EXPECT_EQ(ignored.find("\"" + n) == std::string::npos && ignored.find(" " + n) == std::string::npos &&
                          ignored.find("(" + n) == std::string::npos,
                      rsvgReads)
                << ignored;
        }
    }
    // The draw holds spellings of both kinds.
    EXPECT_GT(dangling, 5);
#endif
}

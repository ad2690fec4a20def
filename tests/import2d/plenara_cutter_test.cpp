/*
 * Checks the text that CutterCommandWriter makes from Bezier paths, and the job header that goes
 * in front of such text. The path cases build contours with the helpers, write them through a
 * writer opened on a fresh temporary directory, and compare the whole string or just its move
 * commands. The directory matters because a marker file in it switches the writer from absolute to
 * relative draws. Coordinates come out y first, then x, at about 20 units to one input unit.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/file_system.h"
#include "import2d/plenara/cutter.h"
#include "temp_xdg.h"

namespace {
// Kept apart from the literals because a hex escape swallows every hex digit after it: "\x03D0" in
// one literal would be read as a single escape.
const std::string E(1, '\x03');

BezierContour polyline(std::vector<Vec2> pts, bool closed) {
    BezierContour c;
    for (const Vec2& p : pts) c.addPoint(p);
    c.closed = closed ? 1 : 0;
    return c;
}

// The first corner is not repeated here; the closed flag makes the writer return to it, so a
// square is drawn with five points.
BezierContour square(float x, float y, float s) { return polyline({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}, true); }

BezierPath pathOf(std::vector<BezierContour> cs) {
    BezierPath p;
    for (BezierContour& c : cs) p.addContour(std::move(c));
    return p;
}

const boundingBox kWide(-1000, -1000, 1000, 1000);

// The "M" commands of a text, in order.
std::vector<std::string> moves(const std::string& text) {
    std::vector<std::string> out;
    // If no terminator follows, the length wraps to a huge number and substr stops at the end of
    // the text.
    for (size_t at = text.find('M'); at != std::string::npos; at = text.find('M', at + 1))
        out.push_back(text.substr(at + 1, text.find('\x03', at) - at - 1));
    return out;
}
}  // namespace

TEST(CutterCommands, AbsolutePolylinesInnerFirst) {
    TempDir dir;  // no marker file: the absolute form
    CutterCommandWriter w(dir.path());
    EXPECT_FALSE(w.relative());
    EXPECT_EQ(w.write(pathOf({polyline({{3, 3}}, true)}), {}, 1.f, kWide, false), "");
    EXPECT_EQ(w.write(pathOf({polyline({{0, 0}, {1, 0}, {1, 1}}, false)}), {}, 1.f, kWide, false),
              "M0,0" + E + "D0,0,0,20,19,20");
    // An x of 10 gives 200 but a y of 10 gives 198, and fractions are dropped: a y of 2 is 39.6
    // and prints as 39. The inner square comes first although it was added second.
    EXPECT_EQ(w.write(pathOf({square(0, 0, 10), square(2, 2, 2)}), {}, 1.f, kWide, false),
              "M39,40" + E + "D39,40,39,80,79,80,79,40,39,40" + "M0,0" + E + "D0,0,0,200,198,200,198,0,0,0");
    EXPECT_EQ(cutterUnits(1.25f), 25);
    // -1.26 * 20 is -25.2, which becomes -25 and not the floor, -26.
    EXPECT_EQ(cutterUnits(-1.26f), -25);
}

TEST(CutterCommands, TopLevelOrderByMinimumYThenX) {
    TempDir dir;
    CutterCommandWriter w(dir.path());
    const std::string t = w.write(pathOf({square(5, 5, 1), square(3, 0, 1), square(0, 0, 1)}), {}, 1.f, kWide, false);
    EXPECT_EQ(moves(t), (std::vector<std::string>{"0,0", "0,60", "99,100"}));
}

TEST(CutterCommands, ClippedPolylineMovesWhereItReenters) {
    TempDir dir;
    CutterCommandWriter w(dir.path());
    // The line leaves the box at x = 10 and comes back there at y = 3 (59.4, printed 59). The
    // piece at x = 15 is wholly outside, so a second move replaces it.
    const std::string t =
        w.write(pathOf({polyline({{1, 1}, {15, 1}, {15, 3}, {1, 3}}, false)}), {}, 1.f, boundingBox(-1, -1, 10, 10), false);
    EXPECT_EQ(t, "M19,20" + E + "D19,20,19,200" + "M59,200" + E + "D59,200,59,20");
}

TEST(CutterCommands, NestedSquaresInEveryOrderAreWrittenOnceInnermostFirst) {
    TempDir dir;
    CutterCommandWriter w(dir.path());
    std::vector<int> order{0, 1, 2};
    const float sizes[3] = {2, 6, 10};  // innermost first
    // next_permutation reaches all six orders only because the list starts sorted.
    do {
        std::vector<BezierContour> cs;
        for (int k : order) cs.push_back(square(5 - sizes[k] / 2, 5 - sizes[k] / 2, sizes[k]));
        const std::string t = w.write(pathOf(cs), {}, 1.f, kWide, false);
        EXPECT_EQ(moves(t), (std::vector<std::string>{"79,80", "39,40", "0,0"}))
            << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(CutterCommands, RelativeAndBinaryDraws) {
    TempDir dir;
    ASSERT_TRUE(writeTextFile(dir.file(kRelativeMarker).c_str(), ""));
    CutterCommandWriter w(dir.path());
    ASSERT_TRUE(w.relative());
    w.moveTo(1, 2);
    w.lineTo(2, 2);
    // The draw holds steps from the previous point, y first: 0,0 and then 0,20. It has no
    // terminator yet; in the binary case the next command supplies it.
    EXPECT_EQ(w.text(), "M40,20" + E + "E0,0,0,20");

    CutterCommandWriter b(dir.path());
    b.setBinary(true);
    b.moveTo(0, 0);
    b.lineTo(1, 0.5f);    // dX 20, dY 10
    b.lineTo(2, 0.5f);    // the same run goes on
    b.lineTo(51, 0.5f);   // dX 980
    b.lineTo(201, 0.5f);  // dX 3020: the absolute position (4020, 10)
    b.moveTo(0, 0);
    // The two short lines share the BE1 command, while each longer one opens its own. The char
    // casts are needed because braces reject a narrowing from int where char is signed.
    const std::string expected = "M0,0" + E + "BE1" + std::string{char(154), char(164), char(144), char(164)} + E +
                                 "BE2" + std::string{char(172), char(136), char(209)} + E + "BE3" +
                                 std::string{char(60), char(76), char(149), char(76), char(145)} + E + "M0,0" + E;
    EXPECT_EQ(b.text(), expected);
}

TEST(CutterCommands, JobHeader) {
    EXPECT_EQ(buildCutterJob("BODY", true, 19, 5, false), "FX19,0" + E + "FY0" + E + "!5,0" + E + "FC0" + E + "BODY");
    EXPECT_EQ(buildCutterJob("", true, 18, 5, true), "FX18,0" + E + "FY1" + E + "!5,0" + E + "FC18" + E);
    // Skips the six characters of "FX30,0" and their terminator, so only the FY field is compared.
    EXPECT_EQ(buildCutterJob("", false, 30, 0, false).substr(7, 4), "FY1" + E);
}

// Contour style dash state, the stroke and fill-edge buffers (filled without drawing), cutter text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "log_capture.h"
#include "outline_fixtures.h"
#include "outlines/contour_style.h"
#include "outlines/line_buffers.h"
#include "platform/texture.h"
#include "temp_xdg.h"

namespace {

using outlinebuf::linePoint;

void expectPoint(const Vec2& got, const Vec2& want, const char* what, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

uint32_t strokeInto(BezierContour& c, ContourStyle& style, Vec2 origin = Vec2(), float scale = 1.0f) {
    c.lineCount = 0;
    style.resetDashes();
    float u = 0.0f;
    c.appendToLineBuffer(origin, scale, style, u, 1.0f);
    return c.lineCount;
}

int countLines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(ContourStyleState, DefaultsAndDashes) {
    ContourStyle s;
    EXPECT_EQ(s.fillColour, 0u);
    EXPECT_EQ(s.strokeColour, 0xff0000ffu);
    EXPECT_EQ(s.strokeWidth, 0.0f);
    EXPECT_FALSE(s.hasFillTexture || s.hasStrokeTexture);
    ASSERT_TRUE(s.strokeMaterial && s.fillMaterial);
    EXPECT_FLOAT_EQ(s.strokeMaterial->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(s.strokeMaterial->colour[2], 0.0f);
    EXPECT_EQ(s.strokeTextureSize(), Vec2(1, 1));

    // Without dashes nothing changes and the dash stays drawn.
    s.dashRemaining = 3;
    s.nextDash();
    EXPECT_EQ(s.dashIndex, 0);
    EXPECT_EQ(s.dashRemaining, 3.0f);
    EXPECT_TRUE(s.isDashDrawn());

    s.dashes = {4, 2};
    s.resetDashes();
    EXPECT_EQ(s.dashRemaining, 4.0f);
    EXPECT_TRUE(s.isDashDrawn());
    s.dashRemaining -= 5;
    s.nextDash();
    EXPECT_EQ(s.dashIndex, 1);
    EXPECT_EQ(s.dashRemaining, 1.0f);
    EXPECT_FALSE(s.isDashDrawn());
    s.nextDash();
    EXPECT_EQ(s.dashIndex, 0);
    EXPECT_EQ(s.dashRemaining, 5.0f);

    s.setColours(0xff00ff00u, 0, 3);
    EXPECT_EQ(s.strokeWidth, 3.0f);
    EXPECT_FLOAT_EQ(s.fillMaterial->colour[1], 1.0f);
    EXPECT_FLOAT_EQ(s.fillMaterial->colour[3], 1.0f);
}

TEST(StrokeBuffer, ClosedSquareAsLine) {
    BezierContour sq = squareContour(0, 0, 10);
    ContourStyle style(0, 0xff000000u, 0.0f);
    LogCapture log;
    ASSERT_EQ(strokeInto(sq, style), 4u * 7u + 2u);
    const Vec2 corners[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int piece = 0; piece < 4; ++piece) {
        expectPoint(linePoint(piece * 7), corners[piece], "piece start");
        expectPoint(linePoint(piece * 7 + 6), corners[(piece + 1) % 4], "piece end");
        EXPECT_EQ(outlinebuf::linePoints()[3 * (piece * 7) + 2], 4.0f);
    }
    // t = 1/6 on a straight piece without handles: 3t^2 - 2t^3 = 0.0740741 of the way.
    expectPoint(linePoint(1), {0.740741f, 0}, "first sample");
    expectPoint(linePoint(28), linePoint(0), "entry 0 repeated");
    expectPoint(linePoint(29), linePoint(1), "entry 1 repeated");
    EXPECT_TRUE(log.lines().empty());

    BezierContour open;
    open.addPoint({0, 0});
    open.addPoint({10, 0});
    EXPECT_EQ(strokeInto(open, style), 7u);
    expectPoint(linePoint(6), {10, 0}, "open end");
    EXPECT_TRUE(log.lines().empty());

    // Strokes use point x scale + origin.
    // Strokes use point x scale + origin; side 20 takes 10 steps, so 11 entries per piece.
    EXPECT_EQ(strokeInto(sq, style, {100, 50}, 2), 4u * 11u + 2u);
    expectPoint(linePoint(11), {120, 50}, "transformed corner");
}

TEST(StrokeBuffer, BandsAndDashes) {
    BezierContour line;
    line.addPoint({0, 0});
    line.addPoint({10, 0});
    ContourStyle band(0, 0xff000000u, 2.0f);
    const uint32_t n = strokeInto(line, band);
    EXPECT_EQ(n, 12u) << "open: one pair per chord start, none at the end";
    expectPoint(linePoint(0), {0, -2}, "band pair");
    expectPoint(linePoint(1), {0, 2}, "band pair");
    EXPECT_FLOAT_EQ(outlinebuf::lineUV()[1], 0.01f);
    EXPECT_FLOAT_EQ(outlinebuf::lineUV()[3], 0.99f);

    BezierContour sq = squareContour(0, 0, 10);
    const uint32_t closedCount = strokeInto(sq, band);
    // First piece: p0 + 5 samples + p3 (6 chords) and its end pair; later pieces start at their
    // first sample (5 chords) plus the end pair; then entries 0 and 1 again.
    EXPECT_EQ(closedCount, 2u * (7 + 6 + 6 + 6) + 2u);
    expectPoint(linePoint(12), {10, -2}, "end pair of the first piece");

    // Dashes (4, 2) along one chord of length 10: drawn 0-4, gap 4-6, drawn 6-10. Each dash ends
    // with its own end pair and a collapsed pair, so the strip draws nothing across the gap.
    ContourStyle dashed(0, 0xff000000u, 1.0f);
    dashed.dashes = {4, 2};
    dashed.resetDashes();
    outlinebuf::lineCount() = 0;
    float u = 0.0f;
    appendDashedChord({0, 0}, {10, 0}, 1.0f, dashed, u, 1.0f);
    ASSERT_EQ(outlinebuf::lineCount(), 12u);
    const Vec2 expected[12] = {{0, -1}, {0, 1}, {4, -1}, {4, 1}, {4, 0}, {4, 0}, {6, 0},
                               {6, 0},  {6, -1}, {6, 1}, {10, -1}, {10, 1}};
    for (int i = 0; i < 12; ++i) expectPoint(linePoint(i), expected[i], "dashed band");
    EXPECT_EQ(dashed.dashIndex, 0);
    EXPECT_EQ(dashed.dashRemaining, 0.0f);
    EXPECT_EQ(u, 10.0f);

    // A pattern without length is drawn solid instead of looping forever.
    dashed.dashes = {0, 0};
    dashed.resetDashes();
    outlinebuf::lineCount() = 0;
    appendDashedChord({0, 0}, {10, 0}, 1.0f, dashed, u, 1.0f);
    EXPECT_EQ(outlinebuf::lineCount(), 4u);
}

TEST(StrokeBuffer, FullBufferRefusesThePieceThatCrossesIt) {
    // Straight pieces of length 1 take 7 entries each; 2286 pieces reach 16002.
    BezierContour c;
    for (int i = 0; i <= 2286; ++i) c.addPoint({float(i % 2), float(i)});
    ContourStyle style(0, 0xff000000u, 0.0f);
    LogCapture log;
    const uint32_t n = strokeInto(c, style);
    EXPECT_EQ(n, 2285u * 7u + 1u) << "the last piece keeps only its start";
    EXPECT_LE(n, 16000u);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_TRUE(log.contains("Exceeded Max poly points!"));

    // Bands stop four short of the capacity, one log line per refused chord.
    ContourStyle band(0, 0xff000000u, 1.0f);
    LogCapture bandLog;
    EXPECT_LT(strokeInto(c, band), 16000u);
    EXPECT_FALSE(bandLog.errors().empty());
}

TEST(FillEdges, OutlineOffsetAndCapacity) {
    BezierContour sq = squareContour(0, 0, 10);
    int count = 0;
    boundingBox box;
    sq.appendFillEdges(count, {1, 1}, {0.5f, 0.5f}, 0.0f, box);
    ASSERT_EQ(count, 4 * 7) << "start, 5 samples (steps from the transformed piece), end";
    const float* e = outlinebuf::fillEdges();
    EXPECT_EQ(e[0], 0.0f) << "flag 0 on the first vertex";
    EXPECT_EQ(e[3], 1.0f);
    EXPECT_EQ(Vec2(e[1], e[2]), Vec2(0.5f, 0.5f)) << "(point + origin) x scale";
    EXPECT_EQ(Vec2(e[3 * 27 + 1], e[3 * 27 + 2]), Vec2(0.5f, 0.5f)) << "the list ends on the first point";
    EXPECT_NEAR(box.minX, 0.5f, 1e-6f);
    EXPECT_NEAR(box.maxY, 5.5f, 1e-6f);

    // Offset along the right-hand normal (dy, -dx): outwards for this counter-clockwise square.
    count = 0;
    boundingBox grown;
    sq.appendFillEdges(count, {}, {1, 1}, 2.0f, grown);
    EXPECT_EQ(count, 4 * 6) << "piece starts are not emitted";
    EXPECT_EQ(grown, (boundingBox{-2, -2, 12, 12}));

    ContourStyle noFill(0, 0xff000000u, 2.0f);
    count = 0;
    sq.appendFillEdgesOffset(count, {}, 1.0f, noFill, grown);
    EXPECT_EQ(count, 0);

    // The list stops at its capacity with one log line.
    BezierContour big;
    for (int i = 0; i < 3000; ++i) big.addPoint({float(i), float(i % 3)});
    big.closed = 1;
    LogCapture log;
    count = outlinebuf::kFillEdges - 10;
    boundingBox b2;
    big.appendFillEdges(count, {}, {1, 1}, 0.0f, b2);
    EXPECT_EQ(count, outlinebuf::kFillEdges);
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST(CutterText, HeadTailFacetsAndFailures) {
    BezierPath empty;
    std::string text;
    empty.writeCutterPathsText(text, 12, 1, 3, 35);
    EXPECT_EQ(text, "solid cutterPaths\nendsolid cutterPaths\n");

    std::string facet;
    appendStlFacet(facet, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    EXPECT_EQ(facet,
              "facet normal 0.000000 0.000000 1.000000\nouter loop\n"
              "vertex 0.000000 0.000000 0.000000\nvertex 1.000000 0.000000 0.000000\n"
              "vertex 0.000000 1.000000 0.000000\nendloop\nendfacet\n");

    // A band without a second pair gives no facet (a contour whose chords all have zero length).
    BezierContour tiny;
    tiny.addPoint({0, 0});
    tiny.addPoint({0, 0}, {}, {});
    std::string none;
    tiny.appendCutterWallFacets(none, {0, 0}, {1, 2});
    EXPECT_TRUE(none.empty());

    BezierPath sq;
    sq.addContour(squareContour(0, 0, 10));
    std::string walls;
    sq.writeCutterPathsText(walls, 12, 1, 3, 35);
    const uint32_t pairs = (2u * (7 + 6 + 6 + 6) + 2u) / 2u;
    EXPECT_EQ(countLines(walls, "endfacet\n"), int(2 * 8 * (pairs - 1))) << "base and blade";
    EXPECT_EQ(countLines(walls, "vertex 0.000000 0.000000 17.500000\n"), 0);
    EXPECT_GT(countLines(walls, " 17.500000\n"), 0) << "the blade top at 35, halved";

    TempDir dir;
    const std::string good = dir.path() + "/c.stl";
    EXPECT_TRUE(sq.writeCutterPathsStl(good, 12, 1, 3, 35));
    std::ifstream in(good);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), walls);

    // Each failure is logged (the file writer may add its own reason).
    {
        LogCapture log;
        EXPECT_FALSE(sq.writeCutterPathsStl(dir.path() + "/missing/c.stl", 12, 1, 3, 35));
        EXPECT_FALSE(log.errors().empty());
    }
    {
        LogCapture log;
        EXPECT_FALSE(sq.writeCutterPathsStl(dir.path(), 12, 1, 3, 35)) << "a folder cannot be replaced";
        EXPECT_FALSE(log.errors().empty());
    }
}

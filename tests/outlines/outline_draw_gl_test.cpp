// Contour strokes, bands, dashes, markers, stroke textures and the textured quad, read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "outline_fixtures.h"
#include "outline_gl_canvas.h"
#include "outlines/bitmap_tracer.h"
#include "outlines/contour_style.h"
#include "outlines/polygon_rasterizer.h"
#include "outlines/shape_outlines.h"
#include "outlines/textured_quad.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"

namespace {

// Packed 0xAABBGGRR like the pixels grab() returns: alpha in the top byte, red in the lowest.
constexpr uint32_t kRed = 0xff0000ffu;

// Against a black ground a pixel counts as drawn once one channel passes half brightness; 128
// itself is still dark.
bool lit(uint32_t c) { return red(c) > 128 || green(c) > 128 || blue(c) > 128; }

bool sameColour(uint32_t a, uint32_t b, int tol = 24) {
    // Channels are compared one by one and alpha is left out, so tol bounds the worst channel, not
    // a sum.
    return std::abs(red(a) - red(b)) <= tol && std::abs(green(a) - green(b)) <= tol && std::abs(blue(a) - blue(b)) <= tol;
}

BezierContour line(Vec2 a, Vec2 b) {
    BezierContour c;
    c.addPoint(a);
    c.addPoint(b);
    return c;
}

// A w x h RGBA image written as PNG, pixels packed 0xAABBGGRR, rows top first.
std::string writeImage(const TempDir& dir, const std::string& name, int w, int h, std::vector<uint32_t> px) {
    std::vector<uint8_t> bytes(px.size() * 4);
    // Shifting the channels out by hand gives R, G, B, A bytes whatever the host's byte order:
    // 0xffff0000 becomes 0, 0, 255, 255.
    for (size_t i = 0; i < px.size(); ++i)
        for (int c = 0; c < 4; ++c) bytes[4 * i + c] = (px[i] >> (8 * c)) & 0xff;
    const std::string file = dir.file(name);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void and this one returns the
    // path.
    EXPECT_TRUE(platform::saveRGBAasPNG(file, bytes.data(), w, h));
    return file;
}

}  // namespace

using OutlineDraw = OutlineCanvas;

TEST_F(OutlineDraw, SquareStrokedAsLineAndAsBand) {
    struct Case {
        float width;
        const char* golden;
        int reach;  // pixels lit on each side of the edge
    } cases[] = {{0.0f, "square_line", 0}, {2.0f, "square_band", 1}};
    for (const Case& c : cases) {
        // Both cases draw into the same target, so the first square has to go before the second is
        // checked.
        gfxClear(GL_COLOR_BUFFER_BIT);
        // Half-pixel corners put the edges on pixel centres: the top edge at y = 20.5 falls on row
        // 20 and the right edge at x = 70.5 on column 70, not between two.
        BezierContour sq = squareContour(20.5f, 20.5f, 50);
        ContourStyle style(0, kRed, c.width);
        sq.draw({0, 0}, 1.0f, style, {float(kW), float(kH)}, false, false);
        const auto px = grab();
        EXPECT_EQ(at(px, 45, 20), kRed | 0xff000000u) << c.golden;
        EXPECT_FALSE(lit(at(px, 45, 45))) << "the inside stays empty";
        // The row next to the stroke is left unchecked as slack: reach 0 probes row 18, reach 1
        // probes row 17.
        EXPECT_FALSE(lit(at(px, 45, 20 - c.reach - 2)));
        if (c.reach > 0) {
            EXPECT_TRUE(lit(at(px, 45, 20 - c.reach))) << "the band reaches outside";
            EXPECT_TRUE(lit(at(px, 45, 20 + c.reach))) << "and inside";
            EXPECT_TRUE(lit(at(px, 70 + c.reach, 45)));
        } else {
            EXPECT_FALSE(lit(at(px, 45, 22)));
        }
        expectGolden(c.golden);
    }
}

TEST_F(OutlineDraw, DashedBandLeavesGaps) {
    BezierContour l = line({8, 48}, {88, 48});
    ContourStyle style(0, kRed, 3.0f);
    // Ten on, six off, counted from x = 8: dashes cover 8..18, 24..34 and 40..50, and the probes
    // below sit well inside a dash or a gap.
    style.dashes = {10, 6};
    l.draw({0, 0}, 1.0f, style, {float(kW), float(kH)}, false, false);
    const auto px = grab();
    // Straight pieces are sampled unevenly, but dash ends follow the length along the line.
    EXPECT_TRUE(lit(at(px, 12, 48)));
    EXPECT_FALSE(lit(at(px, 21, 48))) << "first gap 18..24";
    EXPECT_TRUE(lit(at(px, 28, 48)));
    EXPECT_FALSE(lit(at(px, 37, 48))) << "second gap 34..40";
    // Two rows above the line, so a dash must keep the thickness of the band.
    EXPECT_TRUE(lit(at(px, 28, 46)));
    expectGolden("dashed_band");
}

TEST_F(OutlineDraw, PointMarkers) {
    BezierContour l = line({20, 20}, {70, 60});
    ContourStyle style(0, kRed, 0.0f);
    // Origin (5, 5) at scale 1 moves the points to (25, 25) and (75, 65), the centres used by the
    // checks below.
    l.draw({5, 5}, 1.0f, style, {float(kW), float(kH)}, false, true);
    const auto px = grab();
    // Markers are squares of +-2 around (point + origin) x scale.
    const auto litNear = [&](int x, int y) {
        // The 3 x 3 window forgives an edge landing one pixel off. The dark checks need room for
        // it: a probe at x = 80 looks at 79..81, past the marker's end at 77.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (lit(at(px, x + dx, y + dy))) return true;
        return false;
    };
    EXPECT_TRUE(litNear(25 + 2, 25 - 1));
    EXPECT_TRUE(litNear(25 - 2, 25 + 1));
    EXPECT_TRUE(litNear(75 + 1, 65 - 2));
    EXPECT_FALSE(litNear(75 + 5, 65)) << "markers reach 2 pixels";
    EXPECT_FALSE(litNear(25 + 6, 15));
    expectGolden("markers");
}

TEST_F(OutlineDraw, StrokeTextureRepeats) {
    TempDir dir;
    // One green pixel, then one blue, so each copy of the image along the stroke adds one green
    // run.
    const std::string img = writeImage(dir, "stripes.png", 2, 1, {0xff00ff00u, 0xffff0000u});
    struct Case {
        // Above 0 this is the number of copies over the whole stroke; with 0 it follows from the
        // copy length, here 40 / 8 = 5.
        float repeat;
        int greenRuns;
    } cases[] = {{3.0f, 3}, {0.0f, 5}};  // repeat 0: aspect 2 x width 2 x 2 = 8 pixels per copy
    for (const Case& c : cases) {
        gfxClear(GL_COLOR_BUFFER_BIT);
        BezierContour l = line({4, 48}, {44, 48});
        ContourStyle style(0, 0, 2.0f);
        style.setStrokeTexture(img, c.repeat);
        ASSERT_TRUE(style.hasStrokeTexture);
        EXPECT_EQ(style.strokeColour, 0xffffffffu) << "a zero stroke colour turns white";
        l.draw({0, 0}, 1.0f, style, {float(kW), float(kH)}, false, false);
        // Resets the current material before style and its texture go out of scope at the end of
        // this pass.
        gfxSetMaterial(nullptr);
        const auto px = grab();
        int runs = 0;
        bool inGreen = false;
        for (int x = 4; x < 44; ++x) {
            const uint32_t p = at(px, x, 48);
            // The two thresholds leave a dead zone: a blended pixel such as green 128, blue 127
            // changes nothing, so a soft border between stripes cannot split a run in two.
            const bool g = green(p) > blue(p) + 40;
            if (g && !inGreen) ++runs;
            if (green(p) + 40 < blue(p) || g) inGreen = g;
        }
        EXPECT_EQ(runs, c.greenRuns) << "repeat " << c.repeat;
        EXPECT_EQ(red(at(px, 20, 48)), 0) << "the texture, not the red default";
    }
}

TEST_F(OutlineDraw, TextureSettersOfTheStyle) {
    TempDir dir;
    const std::string img = writeImage(dir, "one.png", 1, 1, {0xff808080u});
    ContourStyle s;
    s.setFillTexture(img);
    EXPECT_EQ(s.fillColour, 0xffffffffu) << "a zero fill colour becomes opaque white";
    EXPECT_FLOAT_EQ(s.fillMaterial->colour[0], 1.0f);
    EXPECT_EQ(s.fillMaterial->texture, s.fillTexture.get());
    EXPECT_EQ(s.fillTextureSize(), Vec2(1, 1));
    EXPECT_NE(s.fillTexture->glName, 0u) << "uploaded";

    ContourStyle tinted(0xff0000ffu, kRed, 0);
    tinted.setFillTexture(img);
    EXPECT_EQ(tinted.fillColour, 0xff0000ffu) << "a fill colour stays and tints the image";

    s.setStrokeTexture("", 2);
    EXPECT_TRUE(s.hasFillTexture) << "clearing the stroke texture leaves the fill texture";
    s.setFillTexture("");
    EXPECT_FALSE(s.hasFillTexture);
    EXPECT_EQ(s.fillMaterial->texture, nullptr);

    ScriptedMessageBoxes boxes;
    // A file that cannot be loaded is reported in a message box, so the expected box is registered
    // before the call that raises it.
    boxes.expectBox(0);
    s.setFillTexture(dir.file("missing.png"));
    EXPECT_FALSE(s.hasFillTexture);
    EXPECT_EQ(s.fillMaterial->texture, nullptr);
}

TEST_F(OutlineDraw, TexturedQuadQuarterTurns) {
    // 2 x 2 image: red, green / blue, white (rows top first).
    const uint32_t image[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu};
    struct Case {
        // Positive turns go counter-clockwise: after one, the image's right column (1, 3) forms
        // the top row. Four turns equal none, and -1 is the clockwise quarter.
        int turns;
        int topLeft, topRight, bottomLeft, bottomRight;  // image pixel shown in each quadrant
    } cases[] = {{0, 0, 1, 2, 3}, {4, 0, 1, 2, 3}, {1, 1, 3, 0, 2}, {-1, 2, 0, 3, 1}};
    for (const Case& c : cases) {
        gfxClear(GL_COLOR_BUFFER_BIT);
        // The quad covers 16..80, so each image pixel fills 32 x 32 and the probes at 32 and 64
        // hit the quadrant centres, where even smooth filtering leaves the colours unmixed.
        TexturedQuad q({16, 16}, {64, 64});
        // The cast passes the bytes in memory order, which is R, G, B, A on a little-endian host.
        q.setPixels(reinterpret_cast<const uint8_t*>(image), 2, 2);
        q.draw(c.turns);
        gfxSetMaterial(nullptr);
        const auto px = grab();
        EXPECT_TRUE(sameColour(at(px, 32, 32), image[c.topLeft])) << "turns " << c.turns;
        EXPECT_TRUE(sameColour(at(px, 64, 32), image[c.topRight])) << "turns " << c.turns;
        EXPECT_TRUE(sameColour(at(px, 32, 64), image[c.bottomLeft])) << "turns " << c.turns;
        EXPECT_TRUE(sameColour(at(px, 64, 64), image[c.bottomRight])) << "turns " << c.turns;
        EXPECT_FALSE(lit(at(px, 8, 8)));
    }

    gfxClear(GL_COLOR_BUFFER_BIT);
    TexturedQuad q({16, 16}, {64, 64});
    q.setPixels(reinterpret_cast<const uint8_t*>(image), 2, 2);
    q.selected = 1;
    q.draw(0);
    gfxSetMaterial(nullptr);
    const auto px = grab();
    EXPECT_TRUE(sameColour(at(px, 64, 64), 0xff444444u)) << "selected: the image darkened over the highlight";
    // Red falls from 255 to 0x44 = 68 while green and blue stay near 0, so the highlight must not
    // tint the picture.
    EXPECT_TRUE(sameColour(at(px, 32, 32), 0xff000044u));
    expectGolden("quad_selected");
}

TEST_F(OutlineDraw, RasterizerDrawsItsBitmapAtOriginAndSize) {
    PolygonRasterizer r;
    ASSERT_TRUE(r.init(64, 64, nullptr));
    r.clearRows();
    // Read in threes, a leading number and then x, y: the first triple has 0, the later ones 1,
    // and the last returns to (0, 0). The length passed on counts floats, not corners.
    const float square[15] = {0, 0, 0, 1, 64, 0, 1, 64, 64, 1, 0, 64, 1, 0, 0};
    r.addPolygon(square, 15);
    // The 64 x 64 bitmap is squeezed into 32 x 32 at (10, 20), so it ends at y = 52; drawn at its
    // own size it would light the probe at y = 56.
    r.fillAndDraw({10, 20}, {32, 32}, 0xff00ff00u);
    gfxSetMaterial(nullptr);
    const auto px = grab();
    EXPECT_TRUE(sameColour(at(px, 20, 30), 0xff00ff00u));
    EXPECT_FALSE(lit(at(px, 8, 30))) << "left of the quad";
    EXPECT_FALSE(lit(at(px, 20, 56))) << "below the quad";
    // Released here because TearDown closes the canvas after the test body has run.
    r.release();
}

TEST_F(OutlineDraw, FilledContourAndPath) {
    {
        BezierContour sq = squareContour(20, 20, 40);
        ContourStyle style(0xff00ff00u, 0, 0.0f);
        sq.draw({0, 0}, 1.0f, style, {float(kW), float(kH)}, true, false);
        gfxSetMaterial(nullptr);
        const auto px = grab();
        EXPECT_TRUE(sameColour(at(px, 40, 40), 0xff00ff00u));
        EXPECT_FALSE(lit(at(px, 70, 40)));
        expectGolden("filled_square");
    }
    gfxClear(GL_COLOR_BUFFER_BIT);
    BezierPath o = loadFixturePath("ring_o.json");
    // The ring's centre moves to (48, 48) and its radii shrink to 40 and 24, so x = 16, 32 from
    // the centre, lies midway through the ring.
    o.scale(0.8f);
    ContourStyle style(0xffff0000u, kRed, 0.0f);
    // Both contours go through one call, since filling each by itself would paint over the hole.
    o.render({0, 0}, 1.0f, style, {float(kW), float(kH)}, false);
    gfxSetMaterial(nullptr);
    const auto px = grab();
    EXPECT_TRUE(sameColour(at(px, 16, 48), 0xffff0000u)) << "the ring is filled";
    EXPECT_FALSE(lit(at(px, 48, 48))) << "its hole is not";
    // The wider tolerance lets the thin stroke mix with the fill under it.
    EXPECT_TRUE(sameColour(at(px, 48, 8), kRed | 0xff000000u, 60)) << "the stroke on the outer edge";
    expectGolden("ring_filled");
}

TEST_F(OutlineDraw, RasterOffsetRoadTracesTheRenderedRing) {
    constexpr int kSize = 256;
    // The ring below spans 200 pixels, more than the fixture's target holds, so this one gets its
    // own projection and a white ground.
    platform::OffscreenFramebuffer big;
    ASSERT_TRUE(big.create(kSize, kSize));
    glDisable(GL_DEPTH_TEST);
    gfxSetOrtho(0.f, float(kSize), float(kSize), 0.f, -10.f, 10.f);
    gfxSetClearColour(255, 255, 255, 255);
    gfxClear(GL_COLOR_BUFFER_BIT);

    BezierPath o = loadFixturePath("ring_o.json");  // outer radius 50, inner 30, centre (60, 60)
    // Doubling and shifting puts the centre at (128, 128) with radii 100 and 60, so the ring keeps
    // 28 pixels clear of the border.
    o.scale(2.0f);
    o.translate({8, 8});
    const double outerArea = flattenedArea(o.contours[0]), innerArea = flattenedArea(o.contours[1]);
    ContourStyle black(0xff000000u, 0, 0.0f);
    o.render({0, 0}, 1.0f, black, {float(kSize), float(kSize)}, false);
    gfxSetMaterial(nullptr);
    const std::vector<uint8_t> rgba = big.capture();
    big.release();

    // As the offset tool hands a shape to the tracer: its dark pixels white on black. (Traced as
    // drawn, the white ground round the ring would be a region of its own, framing the picture.)
    std::vector<uint32_t> image(size_t(kSize) * kSize);
    // The picture is black on white, so the red channel stands for all three.
    for (size_t i = 0; i < image.size(); ++i) image[i] = rgba[4 * i] < 129 ? 0xffffffffu : 0xff000000u;
    ASSERT_EQ(image[size_t(128) * kSize + 40], 0xffffffffu) << "the ring is drawn dark";
    ASSERT_EQ(image[size_t(128) * kSize + 128], 0xff000000u) << "its hole stays light";

    BitmapTracer tracer;
    BezierPath traced;
    tracer.trace(traced, image.data(), kSize, kSize);
    ASSERT_EQ(traced.contours.size(), 2u);
    double a = flattenedArea(traced.contours[0]), b = flattenedArea(traced.contours[1]);
    // The order of the traced contours is not relied on; the larger one is taken as the outside.
    if (a < b) std::swap(a, b);
    // For the outer circle 3% of the area is about 1.5 pixels of radius, for the hole about 0.9.
    EXPECT_NEAR(a, outerArea, outerArea * 0.03) << "around the ring";
    EXPECT_NEAR(b, innerArea, innerArea * 0.03) << "inside its hole";
}

TEST_F(OutlineDraw, DecorativeShapes) {
    gfxSetMaterial(nullptr);
    drawArrowShape({4, 4}, {24, 40}, 0.4f, 0.4f, 0xff00ff00u, true);
    drawShadowedRoundedRect(40, 8, 48, 24, 6, 5, 0xffff0000u, 0xffffffffu, true, 0xff404040u, 1.0f);
    drawCalloutShape(30, 52, 60, 30, 3, 0xff00ffffu, 0xff0000ffu);
    const auto px = grab();
    EXPECT_TRUE(sameColour(at(px, 16, 30), 0xff00ff00u)) << "the arrow's shaft";
    EXPECT_FALSE(lit(at(px, 6, 40))) << "beside the shaft";
    EXPECT_TRUE(sameColour(at(px, 64, 20), 0xffff0000u)) << "the rounded rectangle";
    // Two pixels left of the rectangle only the shadow can show. Its grey of 64 is too dark for
    // lit(), yet with a tolerance of 40 it still differs from the black ground.
    EXPECT_TRUE(sameColour(at(px, 38, 20), 0xff404040u, 40)) << "its shadow";
    EXPECT_TRUE(sameColour(at(px, 40, 75), 0xff00ffffu)) << "the callout body";
    expectGolden("shapes");
}

// The bitmap tracer and the image filters.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "outline_fixtures.h"
#include "outlines/bitmap_tracer.h"
#include "outlines/image_filters.h"
#include "platform/texture.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

constexpr uint32_t kWhite = 0xffffffffu, kBlack = 0xff000000u;

struct Image {
    int w, h;
    std::vector<uint32_t> px;
    Image(int width, int height, uint32_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    void rect(int x0, int y0, int x1, int y1, uint32_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[size_t(y) * w + x] = v;
    }
};

BezierPath trace(const Image& img, BitmapTracer* tracer = nullptr) {
    BitmapTracer local;
    BitmapTracer& t = tracer ? *tracer : local;
    BezierPath out;
    t.trace(out, img.px.data(), img.w, img.h);
    return out;
}

long pageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

}  // namespace

// All black holds no region. All white is one region touching every edge, without a start cell:
// one contour round the picture.
TEST(BitmapTracer, AllBlackGivesNothingAllWhiteOneContourRoundThePicture) {
    EXPECT_TRUE(trace(Image(30, 30, kBlack)).contours.empty());
    const BezierPath white = trace(Image(30, 30, kWhite));
    ASSERT_EQ(white.contours.size(), 1u);
    EXPECT_EQ(white.contours[0].bounds.minX, 0.0f);
    EXPECT_EQ(white.contours[0].bounds.minY, 0.0f);
    EXPECT_FLOAT_EQ(white.contours[0].bounds.maxX, 89.0f / 3.0f);
    EXPECT_FLOAT_EQ(white.contours[0].bounds.maxY, 89.0f / 3.0f);
}

// The walked bits of a large image (nine per pixel) are written only along the walks: tracing a
// small square on a wide dark image faults in a few pages, not every page of the bits (zeroing
// them all cost several times the trace of a large picture).
TEST(BitmapTracer, LargeDarkImageTouchesOnlyThePagesItWalks) {
    constexpr int kSide = 6000;
    Image img(kSide, kSide, kBlack);
    img.rect(100, 100, 140, 140, kWhite);
    const long before = pageFaults();
    const BezierPath p = trace(img);
    const long touched = pageFaults() - before;
    ASSERT_EQ(p.contours.size(), 1u);
    const long bitPages = long(size_t(kSide) * kSide * 9 / 8 / 4096);
    EXPECT_LT(touched, bitPages / 8) << "pages of walked bits: " << bitPages;
}

// A walk down a tall edge (a bar, a hole as tall as the picture) touches the walked bits of every
// row it passes: kept row after row, a wide picture puts a fresh page under every few of them.
// Tall white bars and a tall black slot in a white block (four tall edges): the pages touched stay
// a small share of the bits' pages of the rows walked.
TEST(BitmapTracer, TallWalksTouchFewPagesOfWalkedBits) {
    constexpr int kWidth = 2000, kHeight = 6000;
    struct Case {
        const char* name;
        int x0, x1;
        bool slot;
    };
    const Case cases[] = {{"narrow bar", 300, 340, false}, {"bar across a tile's edge", 80, 100, false},
                          {"wide bar", 100, 1900, false}, {"black slot in a white block", 900, 960, true}};
    for (const Case& c : cases) {
        Image img(kWidth, kHeight, kBlack);
        if (c.slot) {
            img.rect(500, 50, 1500, kHeight - 50, kWhite);
            img.rect(c.x0, 100, c.x1, kHeight - 100, kBlack);
        } else {
            img.rect(c.x0, 50, c.x1, kHeight - 50, kWhite);
        }
        const long before = pageFaults();
        const BezierPath p = trace(img);
        const long touched = pageFaults() - before;
        ASSERT_EQ(p.contours.size(), c.slot ? 2u : 1u) << c.name;
        // The rows of cells walked and their bits' pages, kept row after row.
        const long rowPages = long(size_t(3) * (kHeight - 100) * 3 * kWidth / 8 / 4096);
        EXPECT_LT(touched, rowPages / 4) << c.name << ": pages of the walked rows' bits: " << rowPages;
    }
}

TEST(BitmapTracer, WhiteSquareGivesOneContourFromItsTopLeft) {
    Image img(40, 40, kBlack);
    img.rect(10, 10, 30, 30, kWhite);
    BitmapTracer tracer;
    std::vector<uint8_t> mask(9 * 40 * 40);
    BezierPath p;
    tracer.trace(p, img.px.data(), 40, 40, mask.data());
    ASSERT_EQ(p.contours.size(), 1u);
    const BezierContour& c = p.contours[0];
    EXPECT_TRUE(c.closed);
    EXPECT_NEAR(c.points[0].x, 10.0f, 0.5f) << "the walk starts at the top-left cell";
    EXPECT_NEAR(c.points[0].y, 10.0f, 0.5f);
    EXPECT_FLOAT_EQ(c.bounds.maxX, 89.0f / 3.0f) << "cells are recorded as (column / 3, row / 3)";
    EXPECT_EQ(tracer.finishedWalks, 0) << "the walk ended back on its start";
    // A second walk from that cell, now surrounded by walked cells, stops at once and adds nothing.
    std::vector<OutlinePolygon> raw;
    tracer.followBorder(mask.data(), p, raw, 30, 30, 120, 120);
    EXPECT_EQ(tracer.finishedWalks, 1);
    EXPECT_EQ(tracer.stepCounter, 0);
    EXPECT_EQ(p.contours.size(), 1u);
    EXPECT_TRUE(raw.empty());
    EXPECT_EQ(tracer.contourPoints, int(c.points.size()));
    EXPECT_GT(tracer.tracedPoints, 60);
    // The smooth pieces round the corners slightly outwards.
    EXPECT_GT(flattenedArea(c), 19.67 * 19.67);
    EXPECT_LT(flattenedArea(c), 21.0 * 21.0);
    for (size_t i = 0; i < c.points.size(); ++i) EXPECT_TRUE(std::isfinite(c.inHandles[i].x));
}

TEST(BitmapTracer, SmallBlobsLeftEdgesHolesAndDarkShapes) {
    {  // the 100-pixel rule on the walked box
        Image small(40, 40, kBlack), larger(40, 40, kBlack);
        small.rect(10, 10, 20, 20, kWhite);   // walked box 9.67 x 9.67: not above 100
        larger.rect(10, 10, 21, 21, kWhite);  // 10.67 x 10.67
        const BezierPath a = trace(small), b = trace(larger);
        EXPECT_TRUE(a.contours.empty());
        EXPECT_EQ(b.contours.size(), 1u);
    }
    {  // touching the left edge: the walk starts from the runs' right ends
        Image img(40, 40, kBlack);
        img.rect(0, 10, 20, 30, kWhite);
        const BezierPath p = trace(img);
        ASSERT_EQ(p.contours.size(), 1u);
        EXPECT_GT(p.contours[0].points[0].x, 18.0f);
    }
    {  // a white square with a black hole: two contours
        Image img(60, 60, kBlack);
        img.rect(10, 10, 50, 50, kWhite);
        img.rect(22, 22, 38, 38, kBlack);
        const BezierPath p = trace(img);
        ASSERT_EQ(p.contours.size(), 2u);
        EXPECT_NEAR(flattenedArea(p.contours[0]), 39.67 * 39.67, 39.67 * 39.67 * 0.05);
        EXPECT_GT(p.contours[1].bounds.minX, 20.0f);
    }
    {  // a black square on white: one contour just outside it, then one round the picture
        Image img(40, 40, kWhite);
        img.rect(10, 10, 30, 30, kBlack);
        const BezierPath p = trace(img);
        ASSERT_EQ(p.contours.size(), 2u);
        const boundingBox& b = p.contours[0].bounds;
        EXPECT_FLOAT_EQ(b.minX, 29.0f / 3.0f) << "one cell outside the square";
        EXPECT_FLOAT_EQ(b.maxX, 30.0f);
        EXPECT_GT(flattenedArea(p.contours[0]), 400.0);
        EXPECT_EQ(p.contours[1].bounds.minX, 0.0f);
        EXPECT_FLOAT_EQ(p.contours[1].bounds.maxX, 119.0f / 3.0f);
    }
}

// The area the contours enclose by the even-odd rule (Clipper's union of their flattened
// polygons), in square pixels.
double evenOddArea(const BezierPath& path) {
    constexpr double kScale = 1 << 16;
    ClipperLib::Paths paths;
    for (const BezierContour& c : path.contours) {
        ClipperLib::Path p;
        for (const Vec2& v : c.toPolygon().points) p.push_back({std::llround(v.x * kScale), std::llround(v.y * kScale)});
        paths.push_back(p);
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    double area = 0;
    for (const ClipperLib::Path& p : out) area += ClipperLib::Area(p);
    return std::fabs(area) / (kScale * kScale);
}

// White regions on the image's edges: bands across the whole width or height, frames round a hole,
// crosses and an all-white picture, drawn and counted by ImageMagick, read by the program's picture
// loader and traced. A region whose every row runs from the left edge to the right has no start
// cell where a run begins or ends; it is traced all the same. The contours enclose the white
// pixels: their area is the count to within a third of a pixel along each pixel side between white
// and black or the picture's edge (the walk runs a third of a pixel inside on two sides) and half
// an 8 x 8 square at each corner (the smooth contour passes through every 16th point of the walk,
// cutting or rounding out the corners between).
TEST(BitmapTracer, RegionsOnThePicturesEdgesEncloseTheirWhitePixels) {
    struct Case {
        const char* name;
        std::vector<std::string> draw;  // ImageMagick -draw operations on a black 60 x 40 picture
    };
    const Case cases[] = {
        {"band across the width", {"fill white rectangle 0,10 59,29"}},
        {"band along the top edge", {"fill white rectangle 0,0 59,14"}},
        {"two bands across the width", {"fill white rectangle 0,4 59,13", "fill white rectangle 0,24 59,35"}},
        {"band across the width with a hole", {"fill white rectangle 0,10 59,29", "fill black rectangle 20,15 34,24"}},
        {"band down the height", {"fill white rectangle 20,0 39,39"}},
        {"band down the left edge", {"fill white rectangle 0,0 14,39"}},
        {"cross touching all four edges", {"fill white rectangle 0,15 59,24", "fill white rectangle 25,0 34,39"}},
        {"frame round a hole", {"fill white rectangle 0,0 59,39", "fill black rectangle 15,10 44,29"}},
        {"all white", {"fill white rectangle 0,0 59,39"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string png = dir.file("p.png");
        std::vector<std::string> make = {"convert", "-size", "60x40", "xc:black"};
        for (const std::string& d : c.draw) make.insert(make.end(), {"-draw", d});
        make.push_back("PNG32:" + png);
        ASSERT_EQ(runProcess(make).exitStatus, 0) << c.name;
        const ProcessResult count = runProcess({"convert", png, "-format", "%[fx:mean*w*h]", "info:"});
        ASSERT_EQ(count.exitStatus, 0) << c.name;
        const double white = std::stod(count.out);

        CIwTexture picture;
        ASSERT_TRUE(picture.loadImage(png)) << c.name;
        ASSERT_EQ(picture.bytesPerPixel, 4) << c.name;
        Image img(int(picture.width), int(picture.height), kBlack);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                if (picture.pixels[size_t(y) * picture.pitch + 4 * size_t(x)] >= 128) img.px[size_t(y) * img.w + x] = kWhite;
        // Pixel sides between white and black or the edge.
        const auto isWhite = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < img.w && y < img.h && img.px[size_t(y) * img.w + x] == kWhite;
        };
        double sides = 0;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                if (isWhite(x, y))
                    sides += !isWhite(x - 1, y) + !isWhite(x + 1, y) + !isWhite(x, y - 1) + !isWhite(x, y + 1);
        // Corners of the white regions: grid points where one or three of the four pixels round
        // them are white, or two diagonal ones.
        double corners = 0;
        for (int y = 0; y <= img.h; ++y)
            for (int x = 0; x <= img.w; ++x) {
                const bool a = isWhite(x - 1, y - 1), b = isWhite(x, y - 1), c2 = isWhite(x - 1, y), d = isWhite(x, y);
                const int n = a + b + c2 + d;
                corners += n == 1 || n == 3 ? 1 : n == 2 && a == d ? 2 : 0;
            }

        BitmapTracer withMask;
        std::vector<uint8_t> mask(9 * size_t(img.w) * img.h);
        BezierPath viaMask;
        withMask.trace(viaMask, img.px.data(), img.w, img.h, mask.data());
        const BezierPath traced = trace(img);
        for (const BezierPath* p : {&traced, static_cast<const BezierPath*>(&viaMask)}) {
            const double area = evenOddArea(*p);
            EXPECT_NEAR(area, white, sides / 3 + 32 * corners) << c.name << (p == &viaMask ? " (byte mask)" : "") << ": "
                                                << p->contours.size() << " contours";
        }
    }
}

// Without a scratch mask the tracer reads the mask's cells from the image and keeps only the
// walked cells; the walks must be those over the byte mask: random blobs, noise, one-pixel lines
// and holes, shapes on every image edge, and bytes that are neither 0 nor 255.
TEST(BitmapTracer, WalksWithoutAByteMaskAreTheWalksOverIt) {
    std::mt19937 rng(4096);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // (Later rounds are larger: walks across the edges of the walked bits' tiles.)
    for (int round = 0; round < 160; ++round) {
        const int w = round < 120 ? pick(1, 90) : pick(80, 200), h = round < 120 ? pick(1, 90) : pick(40, 200);
        Image img(w, h, kBlack);
        const int kind = round % 4;
        if (kind == 0) {  // overlapping rectangles, some black again: holes and islands
            for (int k = pick(1, 12); k > 0; --k) {
                const int x0 = pick(-5, w), y0 = pick(-5, h);
                img.rect(std::max(0, x0), std::max(0, y0), std::min(w, x0 + pick(1, 40)), std::min(h, y0 + pick(1, 40)),
                         pick(0, 3) ? kWhite : kBlack);
            }
        } else if (kind == 1) {  // noise
            const int share = pick(1, 9);
            for (uint32_t& p : img.px) p = pick(0, 9) < share ? kWhite : kBlack;
        } else if (kind == 2) {  // one-pixel lines
            for (int k = pick(1, 8); k > 0; --k) {
                const int x = pick(0, w - 1), y = pick(0, h - 1);
                img.rect(x, 0, x + 1, h, kWhite);
                img.rect(0, y, w, y + 1, kWhite);
            }
        } else {  // other byte values beside 0 and 255
            const uint32_t values[] = {kBlack, kWhite, 0xff00000fu, 0xff0000f0u, 0xff000080u, 0xff0000e0u};
            for (uint32_t& p : img.px) p = values[pick(0, 5)];
        }
        BitmapTracer withMask, without;
        std::vector<uint8_t> mask(9 * size_t(w) * h);
        BezierPath a, b;
        withMask.trace(a, img.px.data(), w, h, mask.data());
        without.trace(b, img.px.data(), w, h);
        const std::string name = "round " + std::to_string(round);
        EXPECT_EQ(withMask.tracedPoints, without.tracedPoints) << name;
        EXPECT_EQ(withMask.contourPoints, without.contourPoints) << name;
        EXPECT_EQ(withMask.finishedWalks, without.finishedWalks) << name;
        ASSERT_EQ(a.contours.size(), b.contours.size()) << name;
        for (size_t c = 0; c < a.contours.size(); ++c) {
            EXPECT_EQ(a.contours[c].points, b.contours[c].points) << name << " contour " << c;
            EXPECT_EQ(a.contours[c].inHandles, b.contours[c].inHandles) << name << " contour " << c;
            EXPECT_EQ(a.contours[c].outHandles, b.contours[c].outHandles) << name << " contour " << c;
        }
    }
}

TEST(BitmapTracer, SamplingStepAndCoincidentPoints) {
    struct Case {
        int n, step;
    } cases[] = {{96, 16}, {200, 16}, {95, 15}, {90, 15}, {89, 14}, {10, 1}, {0, 1}};
    for (const Case& c : cases) EXPECT_EQ(BitmapTracer::samplingStep(c.n), c.step) << c.n;

    BitmapTracer t;
    OutlinePolygon same;
    for (int i = 0; i < 12; ++i) same.addPoint({5, 5});
    BezierContour contour;
    t.buildSmoothContour(contour, same);
    ASSERT_EQ(contour.points.size(), 5u) << "12 points: step 2, k = 0 ... 8";
    for (size_t i = 0; i < contour.points.size(); ++i) {
        EXPECT_EQ(contour.inHandles[i], Vec2());
        EXPECT_EQ(contour.outHandles[i], Vec2());
    }
}

TEST(ImageFilters, Table) {
    {  // box blur radius 0 returns the image; Gaussian sigma 1 uses radii 0, 0, 1
        std::vector<uint16_t> src = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x1234, 0x8410}, keep = src, dst(6);
        boxBlur565(src.data(), dst.data(), 3, 2, 0);
        const std::vector<uint16_t> narrowed = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x1234, 0x8410};
        EXPECT_EQ(dst, narrowed);
        int radii[3];
        gaussianBoxRadii(1.0f, radii);
        EXPECT_EQ(radii[0], 0);
        EXPECT_EQ(radii[1], 0);
        EXPECT_EQ(radii[2], 1);
    }
    {  // a box blur of radius 1 averages with edge replication
        std::vector<uint32_t> src = {0x000000, 0x000030, 0x000060}, dst(3);
        boxBlurRowsRgba(src.data(), dst.data(), 3, 1, 1);
        EXPECT_EQ(dst[0], 0x10u);
        EXPECT_EQ(dst[1], 0x30u);
        EXPECT_EQ(dst[2], 0x50u);
    }
    {  // posterize 4: 0x12 -> 0x1F, 0xF3 -> 0xFF; byte 3 cleared, low bits set
        std::vector<uint32_t> img = {0xAA00F312u};
        adjustColours(img.data(), 1, 1, 3, 4.0f);
        EXPECT_EQ(img[0], 0x000FFF1Fu);
        std::vector<uint32_t> same = {0xff204080u};
        adjustColours(same.data(), 1, 1, 9, 1.0f);
        EXPECT_EQ(same[0], 0x00214181u) << "an unknown mode only packs";
    }
    {
        std::vector<uint32_t> a(4, 0xff808080u), b = a;
        thresholdLuma(a.data(), 2, 2, 0);
        thresholdLuma(b.data(), 2, 2, 256);
        for (uint32_t v : a) EXPECT_EQ(v, kBlack);
        for (uint32_t v : b) EXPECT_EQ(v, kWhite);
    }
    {  // flood fill with tolerance 0 labels only the seed
        std::vector<uint32_t> img(16, 0x10), queue(16);
        int last = 0;
        floodFillByTolerance(img.data(), queue.data(), 4, 4, 1, 1, 0xAB, 0, last, 0);
        int labelled = 0;
        for (uint32_t v : img) labelled += v == 0xAB;
        EXPECT_EQ(labelled, 1);
        EXPECT_EQ(img[5], 0xABu);
    }
    {  // both quarter turns of a 2 x 1 and of a 3 x 5 image agree
        std::vector<uint32_t> ab = {1, 2}, ab2 = ab;
        rotateQuarterTurn(ab.data(), 2, 1);
        rotateQuarterTurnInPlace(ab2.data(), 2, 1);
        EXPECT_EQ(ab, (std::vector<uint32_t>{2, 1}));
        EXPECT_EQ(ab2, ab);
        std::vector<uint32_t> img(15);
        for (int i = 0; i < 15; ++i) img[i] = uint32_t(i);
        std::vector<uint32_t> a = img, b = img;
        rotateQuarterTurn(a.data(), 3, 5);
        rotateQuarterTurnInPlace(b.data(), 3, 5);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a[0], 2u) << "source (2, 0) lands at (0, 0) of the 5-wide result";
        std::vector<uint32_t> half(15);
        rotateHalfTurn(half.data(), img.data(), 3, 5);
        EXPECT_EQ(half[0], 14u);
    }
    {  // 565 layouts
        const uint16_t v = 0xF81F;  // red and blue full, green 0
        uint32_t rgba, argbV, abgrV;
        convert565ToRgba(&rgba, &v, 1, 1);
        convert565ToArgb(&argbV, &v, 1, 1);
        convert565ToAbgr(&abgrV, &v, 1, 1);
        EXPECT_EQ(rgba, 0xF800F8FFu);
        EXPECT_EQ(argbV, 0xFFF800F8u);
        EXPECT_EQ(abgrV, 0xFFF800F8u);
        const uint16_t grid[6] = {0x0000, 0x001F, 0x07E0, 0xF800, 0xFFFF, 0x0841};  // 3 x 2
        std::vector<uint32_t> out(6);
        int w = 3, h = 2;
        convert565ToArgbTransposed(out.data(), grid, w, h);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(out[1], 0xFFF80000u) << "(1, 0) from source (0, 1)";
        w = 3, h = 2;
        convert565ToArgbTransversed(out.data(), grid, w, h);
        EXPECT_EQ(out[0], 0xFF080808u) << "(0, 0) from source (2, 1)";
        uint32_t rgb;
        const uint8_t bytes[3] = {1, 2, 3};
        convertRgbToArgb(&rgb, bytes, 1, 1);
        EXPECT_EQ(rgb, 0xFF010203u);
    }
    {  // expandChannel3x: each red byte becomes a 3 x 3 block
        const uint32_t src[2] = {0xff0000ffu, 0xff000007u};
        std::vector<uint8_t> mask(18);
        expandChannel3x(src, 2, 1, mask.data());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(mask[y * 6 + x], x < 3 ? 255 : 7);
        std::vector<uint8_t> m2(8);
        expandChannel2x(src, 2, 1, m2.data());
        EXPECT_EQ(m2[6], 7);
    }
    {  // Sobel on a step edge: dark (inverted grey) along the step, white on flat ground
        std::vector<uint32_t> src(8 * 8), dst(64, 0xdeadbeefu);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) src[y * 8 + x] = x < 4 ? 0 : 0xffu;
        sobelEdges(src.data(), dst.data(), 8, 8, 1, 2, 10);
        EXPECT_EQ(dst[2 * 8 + 2], 0x00000000u) << "window across the step";
        EXPECT_EQ(dst[2 * 8 + 0], 0x00FFFFFFu) << "flat window";
        EXPECT_EQ(dst[7 * 8 + 7], 0xdeadbeefu) << "the last three rows and columns are not written";
    }
    {  // stretchLevels: 0x40..0xC0 spread to 0..255
        std::vector<uint32_t> img = {0xff404040u, 0xffc0c0c0u, 0xff808080u};
        stretchLevels(img.data(), 3, 1);
        EXPECT_EQ(img[0], 0xff000000u);
        EXPECT_EQ(img[1], 0xffffffffu);
        EXPECT_EQ(img[2] & 0xff, 127u);
        std::vector<uint32_t> flat = {0xff101010u, 0xff101010u};
        stretchLevels(flat.data(), 2, 1);
        EXPECT_EQ(flat[0], 0xff101010u) << "nothing to stretch";
    }
    {  // histogramSpread between the first and last bins above the fraction of the peak
        std::vector<uint32_t> img = {0x000000, 0x000000, 0x000000, 0xffffff, 0x646464};
        std::vector<uint32_t> hist(256);
        EXPECT_EQ(histogramSpread(img.data(), 5, 1, hist.data(), 0.5f), 0) << "only the peak bin";
        EXPECT_EQ(histogramSpread(img.data(), 5, 1, hist.data(), 0.0f), 255);
    }
    {  // zero regions: a big enough region becomes 1
        std::vector<uint32_t> mask(16, 0), queue(16);
        mask[0] = 7;
        mask[5] = 9;
        EXPECT_EQ(floodFillZeros(mask.data(), queue.data(), 4, 4, 3, 3, 2, 100), 14);
        EXPECT_EQ(mask[15], 2u);
        EXPECT_EQ(mask[0], 7u);
        std::vector<uint32_t> m2(16, 0);
        m2[0] = 7;
        EXPECT_EQ(labelZeroRegions(m2.data(), queue.data(), 4, 4, 7, 3, 4), 16);
        EXPECT_EQ(m2[10], 1u) << "more than the minimum size: set to 1";
    }
}

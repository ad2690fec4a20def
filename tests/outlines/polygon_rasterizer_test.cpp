// The polygon rasterizer on caller pixels, and path fills through renderToBitmap.
#include <gtest/gtest.h>

#include <vector>

#include "log_capture.h"
#include "outline_fixtures.h"
#include "outlines/contour_style.h"
#include "outlines/polygon_rasterizer.h"

namespace {

constexpr uint32_t kInk = 0xff112233u;

// Builds the flat list that addPolygon and clipPolygon take: three floats a point, a flag (0 for
// the first point, 1 after it), then x and y. The first point is appended again to close the loop,
// so a triangle gives 4 points and 12 floats. The list of points must not be empty, since the
// closing point is read through begin().
std::vector<float> closedList(std::initializer_list<Vec2> pts) {
    std::vector<float> v;
    for (const Vec2& p : pts) v.insert(v.end(), {v.empty() ? 0.0f : 1.0f, p.x, p.y});
    v.insert(v.end(), {1.0f, pts.begin()->x, pts.begin()->y});
    return v;
}

// A rasterizer drawing into a bitmap of its own. px comes before r, so it is sized before init
// takes its address and is destroyed after r; it must not be resized while r draws into it.
struct Raster {
    uint32_t w, h;
    std::vector<uint32_t> px;
    PolygonRasterizer r;
    explicit Raster(uint32_t width = 1024, uint32_t height = 1024) : w(width), h(height), px(size_t{width} * height, 0) {
        EXPECT_TRUE(r.init(w, h, px.data()));
        r.clearRows();
    }
    // The length handed over counts floats, not points.
    void add(const std::vector<float>& v) { r.addPolygon(v.data(), static_cast<int>(v.size())); }
    void fill() { r.fillAndDraw({0, 0}, {float(w), float(h)}, kInk); }
    // An exact match with the ink: a pixel of any other value, blended or not, counts as empty.
    bool on(uint32_t x, uint32_t y) const { return px[size_t{y} * w + x] == kInk; }
    // Filled columns of a row as [first, last] runs.
    std::vector<std::pair<uint32_t, uint32_t>> runs(uint32_t y) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t x = 0; x < w; ++x) {
            if (!on(x, y)) continue;
            // Runs are inclusive at both ends. With {10, 18} last in the list, a filled column 19
            // makes it {10, 19}, while a filled column 21 starts a new run.
            if (!out.empty() && out.back().second + 1 == x) out.back().second = x;
            else out.push_back({x, x});
        }
        return out;
    }
    size_t filledCount() const {
        size_t n = 0;
        for (uint32_t v : px) n += v == kInk;
        return n;
    }
};

using Runs = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

// The two sides cross a row at columns 10 and 20, and a pair (a, b) fills a to b - 1, hence 10 to
// 19. Rows 11 to 19 are filled, 9 rows of 10 pixels, which is the 90 counted at the end. Both
// windings must give the same.
TEST(PolygonRasterizer, SquareInEitherOrientation) {
    for (bool ccw : {true, false}) {
        Raster t;
        t.add(ccw ? closedList({{10, 10}, {20, 10}, {20, 20}, {10, 20}}) : closedList({{10, 10}, {10, 20}, {20, 20}, {20, 10}}));
        t.fill();
        for (uint32_t y = 11; y <= 19; ++y) EXPECT_EQ(t.runs(y), (Runs{{10, 19}})) << "row " << y;
        EXPECT_TRUE(t.runs(10).empty()) << "a flat top edge adds no crossing";
        EXPECT_TRUE(t.runs(20).empty()) << "the row at max row is never filled";
        EXPECT_EQ(t.filledCount(), 90u);
    }
}

TEST(PolygonRasterizer, VertexRule) {
    {
        Raster t;
        // A diamond whose left and right corners lie exactly on row 15. Two edges meet at each
        // corner, yet each corner may count only once: 4 crossings would pair (10, 10) and (20,
        // 20) and leave the middle empty.
        t.add(closedList({{15, 10}, {20, 15}, {15, 20}, {10, 15}}));
        ASSERT_EQ(t.r.rowCount(15), 2u) << "side vertices lie on monotone runs";
        ASSERT_EQ(t.r.rowCount(10), 0u) << "the top tip adds no crossing";
        t.fill();
        EXPECT_EQ(t.runs(15), (Runs{{10, 19}}));
        EXPECT_TRUE(t.runs(10).empty());
    }
    {  // a V: no crossing at the tip, rows through both arms fill between them
        Raster t;
        // Row 16 meets the outer edges at 13 and 27 and the inner ones at 17 and 23, so the pairs
        // are (13, 17) and (23, 27). The notch ends at y = 22, so row 25 meets only the outer
        // edges.
        t.add(closedList({{10, 10}, {20, 30}, {30, 10}, {26, 10}, {20, 22}, {14, 10}}));
        EXPECT_EQ(t.r.rowCount(30), 0u);
        t.fill();
        const Runs row16 = t.runs(16);
        ASSERT_EQ(row16.size(), 2u) << "two arms";
        EXPECT_LT(row16[0].second, 20u);
        EXPECT_GT(row16[1].first, 20u);
        EXPECT_FALSE(t.on(20, 16)) << "the notch between the arms stays empty";
        EXPECT_EQ(t.runs(25).size(), 1u) << "below the notch one span";
    }
}

TEST(PolygonRasterizer, NestingClippingAndRefills) {
    {
        Raster t;
        t.add(closedList({{10, 10}, {50, 10}, {50, 50}, {10, 50}}));
        // Row 30 now holds crossings from both squares, 10, 20, 40 and 50. They are paired across
        // polygons, (10, 20) and (40, 50), so the inner square becomes a hole whatever its
        // winding.
        t.add(closedList({{20, 20}, {40, 20}, {40, 40}, {20, 40}}));
        t.fill();
        EXPECT_EQ(t.runs(30), (Runs{{10, 19}, {40, 49}})) << "even-odd: the inner square stays empty";
        const size_t first = t.filledCount();
        t.fill();  // the bitmap is cleared, the crossings are not
        EXPECT_EQ(t.filledCount(), first);
    }
    {
        Raster t(64, 48);
        t.add(closedList({{-20, -10}, {100, -10}, {100, 100}, {-20, 100}}));
        t.fill();
        EXPECT_EQ(t.runs(1), (Runs{{0, 62}})) << "clipped at columns 0 and width - 1 (the pair's end)";
        EXPECT_TRUE(t.runs(0).empty()) << "the clipped top edge is flat";
        EXPECT_EQ(t.runs(46), (Runs{{0, 62}}));
        EXPECT_TRUE(t.runs(47).empty()) << "row height - 1 is the max row";
    }
    {
        Raster t;
        // The triangle lies wholly to the right of the 1024 columns, so nothing is left after
        // clipping and 0 comes back. The 12 is the list's length in floats, 4 points of 3.
        EXPECT_EQ(t.r.addPolygon(closedList({{2000, 10}, {2100, 10}, {2100, 50}}).data(), 12), 0);
        t.fill();
        EXPECT_EQ(t.filledCount(), 0u);
    }
    {  // a polygon lying inside comes back rotated by one vertex
        PolygonRasterizer r;
        std::vector<uint32_t> px(100 * 100);
        ASSERT_TRUE(r.init(100, 100, px.data()));
        // clipPolygon rewrites the list in place and returns its length in floats. Elements 1 and
        // 2 are the first point's x and y, now those of the second vertex (20, 10); element 10 is
        // the x of the closing point, which has to follow the new start.
        std::vector<float> v = closedList({{10, 10}, {20, 10}, {20, 20}});
        ASSERT_EQ(r.clipPolygon(v), 12);
        EXPECT_EQ(v[1], 20.0f);
        EXPECT_EQ(v[2], 10.0f);
        EXPECT_EQ(v[10], 20.0f);
    }
    {  // release, then a new init at the same size works
        std::vector<uint32_t> px(32 * 32, 0);
        PolygonRasterizer r;
        ASSERT_TRUE(r.init(32, 32, px.data()));
        r.release();
        EXPECT_EQ(r.initialised, 0);
        ASSERT_TRUE(r.init(32, 32, px.data()));
        r.clearRows();
        const auto v = closedList({{4, 4}, {8, 4}, {8, 8}, {4, 8}});
        r.addPolygon(v.data(), int(v.size()));
        r.fillAndDraw({0, 0}, {32, 32}, kInk);
        // Row 5 is the first filled one, since the flat top edge on row 4 adds no crossing; column
        // 4 is the left end of the pair (4, 8).
        EXPECT_EQ(px[5 * 32 + 4], kInk);
    }
}

TEST(PolygonRasterizer, LimitsAreSafe) {
    {  // a pair (a, a) sets one pixel; an odd count leaves its last crossing unpaired
        Raster t(64, 64);
        // addCrossing takes the column, then the row. Row 5 gets 20, 25 and 40: the first two fill
        // 20 to 24 and the 40 has no partner.
        t.r.addCrossing(7, 3);
        t.r.addCrossing(7, 3);
        t.r.addCrossing(20, 5);
        t.r.addCrossing(25, 5);
        t.r.addCrossing(40, 5);
        // No polygon was added here, so the test writes the row range itself. Elements 1 and 3 are
        // the first and last row to fill, and rows 3 and 5 lie between them.
        t.r.polygonBounds[1] = 0;
        t.r.polygonBounds[3] = 10;
        t.fill();
        EXPECT_EQ(t.runs(3), (Runs{{7, 7}}));
        EXPECT_EQ(t.runs(5), (Runs{{20, 24}}));
    }
    {  // 1,200 crossings in one row: the extra ones are dropped with one log line
        Raster t(64, 64);
        LogCapture log;
        // Columns stay within 0 to 59, inside the bitmap, so only the row's capacity can reject a
        // crossing: 999 are kept and 201 dropped. The log is counted after the fill, so filling an
        // overfull row must not add a line either.
        for (int i = 0; i < 1200; ++i) t.r.addCrossing(uint32_t(i % 60), 4);
        EXPECT_EQ(t.r.rowCount(4), 999u);
        t.r.polygonBounds[1] = 0;
        t.r.polygonBounds[3] = 10;
        t.fill();
        EXPECT_EQ(log.errors().size(), 1u);
    }
    {  // too wide: refused, and every operation does nothing
        PolygonRasterizer r;
        LogCapture log;
        std::vector<uint32_t> px(9000);
        EXPECT_FALSE(r.init(9000, 1, px.data()));
        EXPECT_EQ(r.initialised, 0);
        EXPECT_EQ(log.errors().size(), 1u);
        r.clearRows();
        // Pixel 2 lies between the triangle's left and right ends, so it would show ink if the
        // refused rasterizer still drew.
        const auto v = closedList({{1, 0}, {5, 0}, {5, 1}});
        EXPECT_EQ(r.addPolygon(v.data(), int(v.size())), 0);
        r.fillInto(px.data(), 9000, 1, kInk);
        EXPECT_EQ(px[2], 0u);
    }
    {  // a flat polygon in fillTextured divides by nothing and fills nothing
        Raster t(64, 64);
        t.add(closedList({{10, 10}, {30, 10}, {30, 10}}));
        std::vector<uint32_t> dst(64 * 64, 0), src(4, 0xffffffffu);
        t.r.fillTextured(dst.data(), 64, 64, src.data(), 2, 2);
        for (uint32_t v : dst) ASSERT_EQ(v, 0u);
        // The same dst is used again, which works because the loop above has just shown it to be
        // all zero. Each texel of src is the same white, so the check depends on where the square
        // lands, not on how the texture is sampled.
        Raster q(64, 64);
        q.add(closedList({{10, 10}, {30, 10}, {30, 30}, {10, 30}}));
        q.r.fillTextured(dst.data(), 64, 64, src.data(), 2, 2);
        EXPECT_EQ(dst[20 * 64 + 20], 0xffffffffu);
        EXPECT_EQ(dst[5 * 64 + 20], 0u);
    }
}

TEST(PathFill, RenderToBitmap) {
    const BezierPath o = loadFixturePath("ring_o.json");
    struct Case {
        uint32_t fill, stroke;
        float width;
        // What at() should find in the ring, in the hole, and 2 pixels past either edge of the
        // ring.
        bool ring, hole, outsideByWidth;
    } cases[] = {
        {kInk, 0, 0.0f, true, false, false},
        {kInk, kInk, 4.0f, true, false, true},  // the filled edge moves out by the stroke width
        {0, 0, 0.0f, false, false, false},
        {0, kInk, 4.0f, false, false, false},   // no fill colour: no edges
    };
    for (const Case& c : cases) {
        BezierPath p = o;
        std::vector<uint32_t> px(128 * 128, 0);
        // The stroke has the same colour as the fill, so at() can't tell them apart and tests only
        // how far the ink reaches. A width of 4 covers the points 2 past each edge; with no stroke
        // they stay empty.
        ContourStyle style(c.fill, c.stroke, c.width);
        p.renderToBitmap(px.data(), 128, 128, {0, 0}, 1.0f, style);
        const auto at = [&](int x, int y) { return px[y * 128 + x] == kInk; };
        EXPECT_EQ(at(20, 60), c.ring) << "inside the ring";
        EXPECT_EQ(at(60, 60), c.hole) << "the hole";
        EXPECT_EQ(at(112, 60), c.outsideByWidth) << "2 beyond the outer edge";
        EXPECT_EQ(at(88, 60), c.outsideByWidth) << "2 into the hole";
        // px dies at the end of each turn of the loop, so the shared rasterizer must have let go
        // of it by then.
        EXPECT_EQ(sharedRasterizer().initialised, 0) << "the caller's pixels are not kept";
    }
}

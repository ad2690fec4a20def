// The holes of a wall's standard stroke (the band within h of an outline: a rectangle along every
// edge and an octagon around every corner) against the band built piece by piece and united by
// Clipper on a grid of its own: the same holes (area, region, orientation) with the same boundary
// points, on random and adversarial outlines of either orientation, small and large.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "outlines/outline_polygon.h"
#include "outlines/tessellation.h"

namespace {

constexpr double kBandScale = 1073741824.0;  // 2^30: every float input below 512 lands on the grid

ClipperLib::IntPoint bandGridPoint(double x, double y) { return {std::llround(x * kBandScale), std::llround(y * kBandScale)}; }

ClipperLib::Path bandGridPath(const std::vector<Vec2>& pts) {
    ClipperLib::Path path;
    for (const Vec2& p : pts) path.push_back(bandGridPoint(p.x, p.y));
    return path;
}

// The band's holes as Clipper's nonzero union of every piece leaves them: clockwise loops inside the
// outline under the odd rule, of doubled area 10 or more, their points rounded to float, then
// without the points on a straight stretch (removeDegenerateCorners(0)).
std::vector<std::vector<Vec2>> bandOracleHoles(const std::vector<Vec2>& outline, float h) {
    ClipperLib::Paths pieces;
    const size_t m = outline.size();
    const float r = h / std::cos(3.14159265f / 8.0f);
    for (size_t i = 0; i < m; ++i) {
        const Vec2 p = outline[i], q = outline[(i + 1) % m];
        const Vec2 d = q - p;
        const float len = d.length();
        if (len > 0.0f) {
            const Vec2 n(-d.y / len * h, d.x / len * h);
            pieces.push_back(bandGridPath({Vec2(p.x - n.x, p.y - n.y), Vec2(q.x - n.x, q.y - n.y), Vec2(q.x + n.x, q.y + n.y),
                                           Vec2(p.x + n.x, p.y + n.y)}));
        }
        std::vector<Vec2> octagon;
        for (int k = 0; k < 8; ++k) {
            const float a = 3.14159265f / 4.0f * static_cast<float>(k) + 3.14159265f / 8.0f;
            octagon.emplace_back(p.x + r * std::cos(a), p.y + r * std::sin(a));
        }
        pieces.push_back(bandGridPath(octagon));
    }
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(true);
    clipper.AddPaths(pieces, ClipperLib::ptSubject, true);
    ClipperLib::Paths band;
    clipper.Execute(ClipperLib::ctUnion, band, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    const ClipperLib::Path shape = bandGridPath(outline);
    std::vector<std::vector<Vec2>> holes;
    for (const ClipperLib::Path& loop : band) {
        if (ClipperLib::Area(loop) >= 0.0 || ClipperLib::PointInPolygon(loop[0], shape) != 1) continue;
        std::vector<Vec2> hole;
        for (const ClipperLib::IntPoint& p : loop) hole.emplace_back(float(double(p.X) / kBandScale), float(double(p.Y) / kBandScale));
        OutlinePolygon polygon;
        for (const Vec2& p : hole) polygon.addPoint(p);
        if (polygon.doubledArea() > -10.0) continue;
        polygon.removeDegenerateCorners(0.0f);
        holes.push_back(std::move(polygon.points));
    }
    return holes;
}

double bandArea(const std::vector<std::vector<Vec2>>& loops) {
    double a = 0.0;
    for (const std::vector<Vec2>& l : loops)
        for (size_t i = 0; i < l.size(); ++i) {
            const Vec2& p = l[i];
            const Vec2& q = l[(i + 1) % l.size()];
            a += 0.5 * (double(p.x) * q.y - double(q.x) * p.y);
        }
    return a;
}

// How far the loops' area can move when every point is rounded to float: half a float step of its
// coordinates, across half the span of its neighbours. Small holes far from the origin differ from
// the oracle by more than 1e-9 of their area where the two keep different points on one straight
// stretch, each rounded on its own.
double bandRoundingSlack(const std::vector<std::vector<Vec2>>& loops) {
    double slack = 0.0;
    for (const std::vector<Vec2>& l : loops)
        for (size_t i = 0; i < l.size(); ++i) {
            const Vec2& p = l[i];
            const Vec2 span = l[(i + 1) % l.size()] - l[(i + l.size() - 1) % l.size()];
            const double step = std::ldexp(1.0, std::ilogb(std::max({1e-30f, std::fabs(p.x), std::fabs(p.y)})) - 23);
            slack += 0.5 * 0.5 * step * std::sqrt(2.0) * span.length();
        }
    return slack;
}

// The area of the points inside one list of loops and not the other (each by the nonzero rule).
double bandXorArea(const std::vector<std::vector<Vec2>>& a, const std::vector<std::vector<Vec2>>& b) {
    ClipperLib::Clipper clipper;
    for (const auto& l : a) clipper.AddPath(bandGridPath(l), ClipperLib::ptSubject, true);
    for (const auto& l : b) clipper.AddPath(bandGridPath(l), ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctXor, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double area = 0.0;
    for (const ClipperLib::Path& p : out) area += ClipperLib::Area(p);
    return std::fabs(area) / (kBandScale * kBandScale);
}

void expectSameHoles(const std::vector<Vec2>& outline, float h, const std::string& name) {
    SCOPED_TRACE(name + " h " + std::to_string(h));
    const std::vector<std::vector<Vec2>> expected = bandOracleHoles(outline, h);
    std::vector<std::vector<Vec2>> got;
    for (const OutlinePolygon& hole : strokeBandHoles(outline, h)) {
        EXPECT_LT(hole.doubledArea(), 0.0) << "holes run clockwise";
        got.push_back(hole.points);
    }
    ASSERT_EQ(got.size(), expected.size());
    const double area = bandArea(expected), tolerance = std::max(1e-9 * std::fabs(area), bandRoundingSlack(expected));
    EXPECT_NEAR(bandArea(got), area, tolerance);
    EXPECT_LE(bandXorArea(got, expected), tolerance);
    // The same corners, to a float step or two: every corner of the oracle's is one of ours, and
    // every other corner of ours lies on an edge of the oracle's (a point a piece ends at along a
    // straight stretch of the boundary).
    const auto near = [](const Vec2& a, const Vec2& b) {
        const float tol = 4.0f * 1.2e-7f * std::max({1.0f, std::fabs(a.x), std::fabs(a.y)});
        return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
    };
    const auto cornersOf = [](const std::vector<std::vector<Vec2>>& loops) {
        std::vector<Vec2> corners;
        for (const auto& l : loops) corners.insert(corners.end(), l.begin(), l.end());
        std::sort(corners.begin(), corners.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x; });
        return corners;
    };
    const auto among = [&](const Vec2& p, const std::vector<Vec2>& corners) {
        auto it = std::lower_bound(corners.begin(), corners.end(), p.x - 1e-3f, [](const Vec2& a, float x) { return a.x < x; });
        for (; it != corners.end() && it->x <= p.x + 1e-3f; ++it)
            if (near(*it, p)) return true;
        return false;
    };
    const std::vector<Vec2> ours = cornersOf(got), theirs = cornersOf(expected);
    size_t missing = 0, off = 0;
    for (const Vec2& p : theirs) missing += !among(p, ours);
    for (const Vec2& p : ours) {
        if (among(p, theirs)) continue;
        bool onEdge = false;
        for (const auto& l : expected)
            for (size_t i = 0; i < l.size() && !onEdge; ++i) {
                const Vec2 &a = l[i], &b = l[(i + 1) % l.size()];
                const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len2 = dx * dx + dy * dy;
                const double t = len2 > 0.0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0.0;
                const double cross = std::fabs((double(p.x) - a.x) * dy - (double(p.y) - a.y) * dx) / std::sqrt(std::max(len2, 1e-30));
                onEdge = t >= 0.0 && t <= 1.0 && cross <= 1e-5 * std::max({1.0, std::fabs(double(p.x)), std::fabs(double(p.y))});
            }
        off += !onEdge;
    }
    EXPECT_EQ(missing, 0u) << "corners of the union left out";
    EXPECT_EQ(off, 0u) << "corners off the union's boundary";
}

std::vector<Vec2> bandReversed(std::vector<Vec2> pts) {
    std::reverse(pts.begin(), pts.end());
    return pts;
}

// A star of `spikes` spikes, `per` points each, radius inner .. inner + height.
std::vector<Vec2> bandStar(int spikes, int per, float inner, float height) {
    std::vector<Vec2> pts;
    const int n = spikes * per;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * i / n;
        const float r = inner + height * std::fabs(std::sin(3.14159265f * spikes * i / n));
        pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return pts;
}

// A wobbly blob of n points whose radius jitters from point to point (as traced artwork does).
std::vector<Vec2> bandBlob(std::mt19937& rng, int n, float radius, float jitter) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float phase = 6.2831853f * u(rng);
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * i / n;
        const float r = radius * (1.0f + 0.35f * std::sin(3.0f * a + phase)) + jitter * u(rng);
        pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return pts;
}

}  // namespace

TEST(WallBandHoles, MatchTheUnionOfEveryPiece) {
    struct Case {
        std::string name;
        std::vector<Vec2> outline;
        float h;
    };
    std::vector<Case> cases;
    // Spikes narrower than the wall (no hole in them), around one large hole: small and large.
    cases.push_back({"star of 12", bandStar(12, 20, 40.0f, 20.0f), 2.0f});
    cases.push_back({"star of 200", bandStar(200, 20, 160.0f, 30.0f), 2.0f});
    // Squares and a notched square: edges along the octagon's sides, collinear runs.
    cases.push_back({"square", {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, 3.0f});
    {
        std::vector<Vec2> run;
        for (int i = 0; i < 40; ++i) run.emplace_back(float(i), 0.0f);  // collinear points
        for (Vec2 p : std::initializer_list<Vec2>{{40, 0}, {40, 18}, {22, 18}, {22, 4.5f}, {18, 4.5f}, {18, 18}, {0, 18}}) run.push_back(p);
        cases.push_back({"notched square with a collinear run", run, 2.0f});
    }
    // A needle turning back on itself, a point passed twice, near-duplicate points.
    cases.push_back({"needle", {{0, 0}, {30, 0}, {30, 20}, {15, 20}, {15, 2}, {15.001f, 19.9f}, {14, 20}, {0, 20}}, 2.0f});
    cases.push_back({"figure of eight", {{0, 0}, {20, 20}, {40, 0}, {40, 20}, {20, 0}, {0, 20}}, 1.5f});
    // Its loops wound either way meet at a corner passed twice: no edges cross.
    cases.push_back({"figure of eight through a corner", {{0, 0}, {20, 10}, {36, 18}, {36, 2}, {20, 10}, {0, 20}}, 1.5f});
    cases.push_back({"near duplicates", {{0, 0}, {20, 0}, {20.0001f, 0.0001f}, {20, 20}, {19.99995f, 20}, {0, 20}, {0, 0.00002f}}, 2.0f});
    std::mt19937 rng(71);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // A fixed sample; KVQ_WALL_BAND_ROUNDS=N runs N rounds of random outlines instead.
    const char* rounds = std::getenv("KVQ_WALL_BAND_ROUNDS");
    const int count = rounds ? std::max(1, std::atoi(rounds)) : 6;
    for (int k = 0; k < count; ++k) {
        cases.push_back({"blob " + std::to_string(k), bandBlob(rng, 50, 10.0f, 1.5f), 2.0f});
        cases.push_back({"large blob " + std::to_string(k), bandBlob(rng, 400, 60.0f, 2.5f), 1.0f + 2.0f * u(rng)});
        // Random polygons crossing themselves everywhere, with sharp turns.
        std::vector<Vec2> wild;
        for (int i = 0; i < 12 + 30 * (k % 6); ++i) wild.emplace_back(100.0f * u(rng), 100.0f * u(rng));
        cases.push_back({"self-crossing " + std::to_string(k), wild, 0.5f + 2.0f * u(rng)});
        // A spiky star of random radii: sharp turns both ways.
        std::vector<Vec2> spiky;
        const int n = 20 + 60 * (k % 6);
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * i / n, rr = 30.0f + 40.0f * u(rng);
            spiky.emplace_back(rr * std::cos(a), rr * std::sin(a));
        }
        cases.push_back({"spiky " + std::to_string(k), spiky, 1.0f});
    }
    for (const Case& c : cases) {
        expectSameHoles(c.outline, c.h, c.name);
        expectSameHoles(bandReversed(c.outline), c.h, c.name + " reversed");
    }
}

// The wall's own entry: an outline narrower than the wall in places takes its holes from the band.
TEST(WallBandHoles, WallsOfANarrowOutlineTakeTheBandsHoles) {
    OutlinePolygon star;
    for (const Vec2& p : bandStar(60, 20, 80.0f, 20.0f)) star.addPoint(p);
    const std::vector<OutlinePolygon> walls = star.offsetToWalls(2.0f);
    ASSERT_GE(walls.size(), 2u);
    std::vector<std::vector<Vec2>> got;
    for (size_t k = 1; k < walls.size(); ++k) got.push_back(walls[k].points);
    // The cleaned outline's holes, cleaned as the wall's rings are.
    std::vector<std::vector<Vec2>> expected;
    for (std::vector<Vec2>& hole : bandOracleHoles(star.points, 2.0f)) {
        OutlinePolygon ring;
        for (const Vec2& p : hole) ring.addPoint(p);
        ring.removeDegenerateCorners(kWallPointStep);
        expected.push_back(ring.points);
    }
    ASSERT_EQ(got.size(), expected.size());
    const double area = bandArea(expected);
    EXPECT_LT(area, -1000.0) << "one large clockwise hole";
    EXPECT_LE(bandXorArea(got, expected), 1e-9 * std::fabs(area));
}

// The holes are the same loops, from the same first point, wherever the outline starts (the runs
// of pieces then start elsewhere, and the pass starts its loops elsewhere): the wall's cleaning,
// which keeps one of two near points by their order, then keeps the same ones.
TEST(WallBandHoles, DoNotDependOnWhereTheOutlineStarts) {
    std::mt19937 rng(1971);
    const struct {
        std::string name;
        std::vector<Vec2> outline;
        float h;
    } cases[] = {{"blob", bandBlob(rng, 50, 10.0f, 1.5f), 2.0f},
                 {"thin blob", bandBlob(rng, 50, 6.0f, 1.0f), 2.5f},
                 {"large blob", bandBlob(rng, 400, 60.0f, 2.5f), 2.0f},
                 {"star of 12", bandStar(12, 20, 40.0f, 20.0f), 2.0f}};
    const auto sorted = [](std::vector<OutlinePolygon> holes) {
        std::vector<std::vector<Vec2>> loops;
        for (OutlinePolygon& hole : holes) loops.push_back(std::move(hole.points));
        std::sort(loops.begin(), loops.end(), [](const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
            return std::make_pair(a[0].y, a[0].x) < std::make_pair(b[0].y, b[0].x);
        });
        return loops;
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<Vec2>> first = sorted(strokeBandHoles(c.outline, c.h));
        ASSERT_FALSE(first.empty()) << c.name;
        for (const size_t shift : {size_t(1), size_t(5), size_t(11), c.outline.size() / 3}) {
            std::vector<Vec2> turned = c.outline;
            std::rotate(turned.begin(), turned.begin() + static_cast<long>(shift), turned.end());
            const std::vector<std::vector<Vec2>> got = sorted(strokeBandHoles(turned, c.h));
            ASSERT_EQ(got.size(), first.size()) << c.name << " from point " << shift;
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].size(), first[k].size()) << c.name << " from point " << shift;
                for (size_t i = 0; i < got[k].size(); ++i)
                    EXPECT_TRUE(got[k][i] == first[k][i]) << c.name << " from point " << shift << ": hole " << k << " point " << i;
            }
        }
    }
}

// The holes straight from the arrangement of the pieces' sides: on outlines in general position
// (random blobs, glyph-like outlines jittered point to point, spiky stars, polygons crossing
// themselves) and where sides touch or lie along one line (straight runs, edges along the
// octagon's sides, points repeated or passed twice) the arrangement answers, and the holes match
// the union of every piece.
TEST(WallBandHoles, ArrangementOfTheSidesMatchesTheUnion) {
    std::mt19937 rng(2071);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    struct Case {
        std::string name;
        std::vector<Vec2> outline;
        float h;
    };
    std::vector<Case> general;
    for (int k = 0; k < 8; ++k) {
        general.push_back({"blob " + std::to_string(k), bandBlob(rng, 30 + 20 * k, 6.0f + 4.0f * k, 0.5f + 0.25f * k), 0.5f + 0.5f * k});
        // As the bench's glyphs: 50 points, radius 8 +- 3 and a jitter of up to 1, far from the origin.
        std::vector<Vec2> glyph;
        const float cx = 30.0f * (k % 4) + 300.0f * u(rng), cy = 30.0f * (k / 4) - 200.0f * u(rng), phase = 6.0f * u(rng);
        for (int i = 0; i < 50; ++i) {
            const float a = 6.2831853f * i / 50.0f, r = 8.0f + 3.0f * std::sin(3.0f * a + phase) + u(rng);
            glyph.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        general.push_back({"glyph " + std::to_string(k), glyph, 2.0f});
        std::vector<Vec2> wild;
        for (int i = 0; i < 10 + 15 * k; ++i) wild.emplace_back(100.0f * u(rng), 100.0f * u(rng));
        general.push_back({"self-crossing " + std::to_string(k), wild, 0.5f + 2.0f * u(rng)});
        std::vector<Vec2> spiky;
        const int n = 20 + 40 * k;
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * i / n, rr = 30.0f + 40.0f * u(rng);
            spiky.emplace_back(rr * std::cos(a), rr * std::sin(a));
        }
        general.push_back({"spiky " + std::to_string(k), spiky, 0.5f + 0.5f * k});
    }
    general.push_back({"large blob", bandBlob(rng, 1500, 200.0f, 3.0f), 2.0f});
    // Simple outlines with a slot far narrower than the wall, turned off the axes: corners of one
    // side of the slot lie a hair from the edges of the other.
    for (const float gap : {0.05f, 0.3f, 1.0f}) {
        const std::vector<Vec2> slot{{0, 0}, {40, 0}, {40, 20 - gap / 2}, {10, 20 - gap / 2}, {10, 20 + gap / 2}, {40, 20 + gap / 2}, {40, 40}, {0, 40}};
        std::vector<Vec2> turned;
        for (const Vec2& p : slot) turned.emplace_back(std::cos(0.3f) * p.x - std::sin(0.3f) * p.y + 7.0f, std::sin(0.3f) * p.x + std::cos(0.3f) * p.y - 3.0f);
        general.push_back({"slot of " + std::to_string(gap), turned, 2.0f});
    }
    // Far from the origin, where floats are coarse: edges within a float step of the octagon's side
    // directions put corners of one piece exactly on another's sides.
    for (int k = 0; k < 4; ++k) {
        std::vector<Vec2> far = bandBlob(rng, 60, 12.0f, 1.0f);
        for (Vec2& p : far) p = Vec2(p.x + 3000.0f + 500.0f * k, p.y - 2000.0f);
        general.push_back({"far blob " + std::to_string(k), far, 2.0f});
    }
    // Sides along one line: edges along the octagon's own directions, straight runs, points
    // repeated or passed twice.
    general.push_back({"square", {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, 3.0f});
    general.push_back({"collinear run", {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}, {0, 10}}, 2.0f});
    general.push_back({"staircase", {{0, 0}, {30, 0}, {30, 5}, {25, 5}, {25, 10}, {20, 10}, {20, 15}, {15, 20}, {0, 20}}, 2.0f});
    general.push_back({"repeated point", {{0, 0}, {20, 1}, {20, 1}, {21, 20}, {1, 19}}, 2.0f});
    general.push_back({"point passed twice", {{0, 0}, {20, 10}, {36, 18}, {36, 2}, {20, 10}, {0, 20}}, 1.5f});
    for (const Case& c : general)
        for (const bool reversed : {false, true}) {
            const std::vector<Vec2> outline = reversed ? bandReversed(c.outline) : c.outline;
            std::vector<std::vector<float>> loops;
            EXPECT_TRUE(strokeBandHoleLoops(outline, c.h, loops)) << c.name << (reversed ? " reversed" : "");
            for (const std::vector<float>& loop : loops) EXPECT_GT(contourShoelaceSum(loop), 0.0) << c.name;
            expectSameHoles(outline, c.h, c.name + (reversed ? " reversed" : ""));
        }
    // Where it declines it leaves nothing behind (a point that is not a number; sides along the
    // octagon's directions; a long star far out, whose coarse floats put many sides on one line),
    // and the holes still match.
    std::vector<std::vector<float>> loops{{1.0f, 2.0f}};
    EXPECT_FALSE(strokeBandHoleLoops({{0, 0}, {30, 0}, {30, std::nanf("")}, {0, 30}}, 2.0f, loops));
    EXPECT_EQ(loops.size(), 1u);
    const std::vector<Vec2> directions{{0, 0}, {20, 0}, {30, 10}, {30, 30}, {20, 40}, {0, 40}, {10, 20}};
    const std::vector<Vec2> farStar = bandStar(300, 20, 2000.0f, 60.0f);
    for (const std::vector<Vec2>& outline : {directions, bandReversed(directions), farStar, bandReversed(farStar)}) {
        const float h = outline.size() < 10 ? 2.5f : 2.0f;
        if (!strokeBandHoleLoops(outline, h, loops)) {
            EXPECT_EQ(loops.size(), 1u) << "nothing appended";
        }
        loops.resize(1);
        expectSameHoles(outline, h, outline.size() < 10 ? "octagon's own directions" : "star far out");
    }
    // Two notches whose tips' octagons meet corner to corner: the band parts the square's hole
    // into two that touch at that one point, where two of the union's stretches start.
    const float h = 2.0f;
    const std::array<Vec2, 8> corner = strokeOctagon(h);
    const Vec2 bottom(20.0f, 14.0f), touch = bottom + corner[1];
    Vec2 top = touch - corner[5];
    for (int k = 0; k < 8 && !(top + corner[5] == touch); ++k) top.x = std::nextafter(top.x, touch.x - corner[5].x < top.x ? -1e9f : 1e9f);
    ASSERT_TRUE(top + corner[5] == touch);
    const std::vector<Vec2> pinched{{0, 0}, {19, 0}, bottom, {21, 0}, {40, 0}, {40, 40}, {top.x + 1.0f, 40}, top, {top.x - 1.0f, 40}, {0, 40}};
    for (const std::vector<Vec2>& outline : {pinched, bandReversed(pinched)}) expectSameHoles(outline, h, "holes touching at a point");
}

// The wall keeps the miter inner ring exactly where each of its corners lies 0.9 h or more from
// every edge of the outline but the two at its own corner (found here edge by edge), and else
// takes the band's holes: strips about as wide as the wall, turned and moved off the grid, their
// sides split into short wobbly edges, a square whose one notch comes near its bottom, and stars whose arms narrow to about the wall's width.
TEST(WallBandHoles, WallsKeepTheMiterRingExactlyWhereItHoldsItsDistance) {
    std::mt19937 rng(4071);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<std::vector<Vec2>> outlines;
    for (int k = 0; k < 40; ++k) {
        const float width = 2.0f * (1.4f + 0.6f * u(rng)), length = 8.0f + 20.0f * u(rng), turn = 6.2831853f * u(rng);
        const float ox = 50.0f * u(rng) - 25.0f, oy = 50.0f * u(rng) - 25.0f;
        const int per = 2 + k % 7;
        std::vector<Vec2> strip;
        const auto side = [&](Vec2 a, Vec2 b) {
            // A wobble across the side keeps its points (a straight run would lose them).
            const Vec2 d = b - a, n = Vec2(-d.y, d.x) * (1.0f / d.length());
            for (int i = 0; i < per; ++i) strip.push_back(a + d * (float(i) / float(per)) + n * (i == 0 ? 0.0f : 0.1f * u(rng) - 0.05f));
        };
        side({0, 0}, {length, 0});
        side({length, 0}, {length, width});
        side({length, width}, {0, width});
        side({0, width}, {0, 0});
        for (Vec2& p : strip) p = Vec2(std::cos(turn) * p.x - std::sin(turn) * p.y + ox, std::sin(turn) * p.x + std::cos(turn) * p.y + oy);
        outlines.push_back(strip);
    }
    // A square with one notch from the top whose tip alone comes near the bottom: one corner of
    // the ring decides.
    for (int k = 0; k < 40; ++k) {
        const float depth = 3.0f + 1.6f * u(rng), x0 = 8.0f + 14.0f * u(rng), turn = 6.2831853f * u(rng);
        const float ox = 60.0f * u(rng) - 30.0f, oy = 60.0f * u(rng) - 30.0f;
        std::vector<Vec2> notched;
        for (int i = 0; i < 10; ++i) notched.emplace_back(3.0f * i, i % 2 == 0 ? 0.0f : 0.03f);
        notched.insert(notched.end(), {{30, 0}, {30, 24}, {x0 + 3.0f, 24}, {x0, depth}, {x0 - 3.0f, 24}, {0, 24}});
        for (Vec2& p : notched) p = Vec2(std::cos(turn) * p.x - std::sin(turn) * p.y + ox, std::sin(turn) * p.x + std::cos(turn) * p.y + oy);
        outlines.push_back(notched);
    }
    for (int k = 0; k < 6; ++k) outlines.push_back(bandStar(8 + 2 * k, 12, 12.0f + 2.0f * k, 3.0f + u(rng)));
    int kept = 0, replaced = 0;
    for (const std::vector<Vec2>& outline : outlines) {
        OutlinePolygon polygon;
        for (const Vec2& p : outline) polygon.addPoint(p);
        if (polygon.doubledArea() < 0.0) polygon.reverse();
        polygon.removeDegenerateCorners(kWallPointStep);
        const std::vector<Vec2>& pts = polygon.points;
        const size_t m = pts.size();
        const float h = 2.0f;
        std::vector<Vec2> ring(m);
        bool holds = true;
        for (size_t k = 0; k < m; ++k) {
            Vec2 right;
            miterOffsetPoint2D(pts[k], pts[(k + 1) % m], pts[(k + 2) % m], h, right, ring[k]);
            for (size_t e = 0; e < m && holds; ++e) {
                if (e == k || e == (k + 1) % m) continue;
                const Vec2 &a = pts[e], &b = pts[(e + 1) % m];
                const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, vx = double(ring[k].x) - a.x, vy = double(ring[k].y) - a.y;
                const double len2 = ux * ux + uy * uy, t = std::clamp(len2 > 0.0 ? (ux * vx + uy * vy) / len2 : 0.0, 0.0, 1.0);
                const double dx = vx - t * ux, dy = vy - t * uy;
                holds = dx * dx + dy * dy >= 0.81 * double(h) * h;
            }
        }
        OutlinePolygon copy = polygon;
        const std::vector<OutlinePolygon> walls = copy.offsetToWalls(h);
        ASSERT_GE(walls.size(), 1u);
        std::vector<std::vector<Vec2>> expected;
        if (holds) {
            OutlinePolygon inner;
            for (size_t k = m; k-- > 0;) inner.addPoint(ring[k]);
            inner.removeDegenerateCorners(std::min(kWallPointStep, 0.25f * h));
            if (inner.points.size() >= 3) expected.push_back(inner.points);
            ++kept;
        } else {
            for (const OutlinePolygon& hole : strokeBandHoles(pts, h)) {
                OutlinePolygon cleaned = hole;
                cleaned.removeDegenerateCorners(std::min(kWallPointStep, 0.25f * h));
                if (cleaned.points.size() >= 3) expected.push_back(cleaned.points);
            }
            ++replaced;
        }
        ASSERT_EQ(walls.size() - 1, expected.size()) << (holds ? "the miter ring holds" : "the miter ring fails");
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(walls[k + 1].points.size(), expected[k].size());
            for (size_t i = 0; i < expected[k].size(); ++i) EXPECT_TRUE(walls[k + 1].points[i] == expected[k][i]);
        }
    }
    // Both answers are met.
    EXPECT_GT(kept, 5);
    EXPECT_GT(replaced, 5);
}

// A corner of a piece a hair off zero, far below the size of the largest (rectangles with one side
// a tiny way off an axis: the sides' rectangles keep that coordinate), lands on no step
// of the grid the exact turns use: the arrangement declines, appends nothing, and the holes still
// match the union. A coordinate that small that lands on a step is taken.
TEST(WallBandHoles, CornersFinerThanTheGridAreDeclined) {
    const struct {
        std::string name;
        std::vector<Vec2> outline;
        bool answers;
    } cases[] = {
        {"x a hair off zero", {{1e-20f, 0}, {300, 0}, {300, 200}, {1e-20f, 200}}, false},
        {"y a hair below zero", {{0, -3e-21f}, {300, -3e-21f}, {300, 200}, {0, 200}}, false},
        {"x on a step of the grid", {{std::ldexp(1.0f, -40), 0}, {300, 0}, {300, 200}, {std::ldexp(1.0f, -40), 200}}, true},
    };
    for (const auto& c : cases)
        for (const bool reversed : {false, true}) {
            const std::vector<Vec2> outline = reversed ? bandReversed(c.outline) : c.outline;
            const std::string name = c.name + (reversed ? " reversed" : "");
            std::vector<std::vector<float>> loops{{1.0f, 2.0f}};
            EXPECT_EQ(strokeBandHoleLoops(outline, 2.0f, loops), c.answers) << name;
            if (!c.answers) {
                EXPECT_EQ(loops.size(), 1u) << name << ": nothing appended";
            }
            expectSameHoles(outline, 2.0f, name);
        }
}

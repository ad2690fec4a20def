// Packed outlines give back exactly the paths they were packed from, across block boundaries,
// after a truncation and when drained into BezierPaths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "outlines/packed_outlines.h"

namespace {

bool sameBitsF(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBitsV(const Vec2& a, const Vec2& b) { return sameBitsF(a.x, b.x) && sameBitsF(a.y, b.y); }
bool sameBitsBox(const boundingBox& a, const boundingBox& b) {
    return sameBitsF(a.minX, b.minX) && sameBitsF(a.minY, b.minY) && sameBitsF(a.maxX, b.maxX) &&
           sameBitsF(a.maxY, b.maxY);
}

::testing::AssertionResult samePath(const BezierPath& got, const BezierPath& want) {
    if (!sameBitsBox(got.bounds, want.bounds)) return ::testing::AssertionFailure() << "path bounds differ";
    if (got.pointCount != want.countPoints()) return ::testing::AssertionFailure() << "point count " << got.pointCount;
    if (got.contours.size() != want.contours.size())
        return ::testing::AssertionFailure() << got.contours.size() << " contours, want " << want.contours.size();
    for (size_t k = 0; k < want.contours.size(); ++k) {
        const BezierContour& g = got.contours[k];
        const BezierContour& w = want.contours[k];
        if (g.closed != w.closed || !sameBitsBox(g.bounds, w.bounds) || g.points.size() != w.points.size() ||
            g.inHandles.size() != w.points.size() || g.outHandles.size() != w.points.size())
            return ::testing::AssertionFailure() << "contour " << k << " differs in flag, box or size";
        for (size_t i = 0; i < w.points.size(); ++i)
            if (!sameBitsV(g.points[i], w.points[i]) || !sameBitsV(g.inHandles[i], w.inHandles[i]) ||
                !sameBitsV(g.outHandles[i], w.outHandles[i]))
                return ::testing::AssertionFailure() << "contour " << k << " point " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

void packInto(PackedOutlines& packed, const BezierPath& p) {
    packed.addPath(p.bounds);
    for (const BezierContour& c : p.contours) packed.addContour(c);
}

// Paths of every kind the packing tells apart: straight and curved contours, a handle of -0 (which
// must not read back as +0), open and closed, empty contours, paths without contours, with and
// without a box, contours whose box is the box of their points (as the reader gives) or not, and
// enough of them to fill several blocks of every table.
std::vector<BezierPath> mixedPaths(size_t count) {
    std::mt19937 rng(54);
    std::uniform_real_distribution<float> coord(-500, 500);
    std::vector<BezierPath> paths;
    for (size_t i = 0; i < count; ++i) {
        BezierPath p;
        if (i % 7 == 3) p.bounds = boundingBox(coord(rng), coord(rng), coord(rng), coord(rng));
        const size_t contours = i % 11 == 5 ? 0 : 1 + i % 3;
        for (size_t k = 0; k < contours; ++k) {
            BezierContour c;
            const size_t n = (i + k) % 13 == 0 ? 0 : 1 + (i * 7 + k) % 9;
            for (size_t j = 0; j < n; ++j) {
                const Vec2 point(coord(rng), coord(rng));
                switch ((i + k) % 4) {
                case 0: c.addPoint(point); break;                                     // straight
                case 1: c.addPoint(point, Vec2(coord(rng), 0), Vec2(0, coord(rng))); break;
                case 2: c.addPoint(point, Vec2(j == n - 1 ? -0.0f : 0.0f, 0), Vec2()); break;
                default: c.addPoint(point, Vec2(), j == 0 ? Vec2(1e-30f, 0) : Vec2()); break;
                }
            }
            c.closed = (i + k) % 2;
            c.bounds = k == 1 ? boundingBox() : boundingBox(coord(rng), coord(rng), coord(rng), coord(rng));
            if (i % 5 < 3 && k != 1) {
                c.bounds = boundingBox();
                for (const Vec2& q : c.points) c.bounds.grow(q);
                if (i % 5 == 2) c.bounds.maxX = std::nextafter(c.bounds.maxX, 1e30f);  // a hair beyond
            }
            p.contours.push_back(std::move(c));
        }
        p.recountPoints();
        paths.push_back(std::move(p));
    }
    return paths;
}

}  // namespace

// Many small paths, and the same contours as one path (a drain frees each contour's blocks as it
// reads that path).
TEST(PackedOutlines, GivesBackEveryPathBitForBit) {
    const std::vector<BezierPath> many = mixedPaths(30000);
    BezierPath one;
    for (const BezierPath& p : many) one.contours.insert(one.contours.end(), p.contours.begin(), p.contours.end());
    one.recountPoints();
    for (const std::vector<BezierPath>& paths : {many, std::vector<BezierPath>{one}}) {
        SCOPED_TRACE(std::to_string(paths.size()) + " paths");
        PackedOutlines packed;
        for (const BezierPath& p : paths) packInto(packed, p);
        ASSERT_EQ(packed.pathCount(), paths.size());
        ASSERT_GT(packed.pointCount(), 3 * 65536 / sizeof(Vec2)) << "the points should fill several blocks";
        for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(samePath(packed.path(i), paths[i])) << "path " << i;

        // Drained: the same paths after what was there, and nothing left behind.
        std::vector<BezierPath> out(1);
        packed.moveInto(out);
        ASSERT_EQ(out.size(), paths.size() + 1);
        for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(samePath(out[i + 1], paths[i])) << "path " << i;
        EXPECT_EQ(packed.pathCount(), 0u);
        EXPECT_EQ(packed.pointCount(), 0u);
        EXPECT_EQ(packed.heldBytes(), 0u);
    }
}

// A reader that fails drops what it added: the paths before stay whole and new ones read right.
TEST(PackedOutlines, TruncationKeepsTheFirstPathsAndTakesNewOnes) {
    const std::vector<BezierPath> paths = mixedPaths(20000);
    for (size_t keep : {size_t(0), size_t(1), size_t(3), size_t(2731), size_t(9000), size_t(19999)}) {
        PackedOutlines packed;
        for (const BezierPath& p : paths) packInto(packed, p);
        packed.truncate(keep);
        ASSERT_EQ(packed.pathCount(), keep);
        // Packed again from the cut on: the same as packing everything once.
        for (size_t i = keep; i < paths.size(); ++i) packInto(packed, paths[i]);
        ASSERT_EQ(packed.pathCount(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            ASSERT_TRUE(samePath(packed.path(i), paths[i])) << "kept " << keep << ", path " << i;
    }
}

// A contour added with no path open starts one with the empty box.
TEST(PackedOutlines, ContourWithoutPathStartsOne) {
    BezierContour c;
    c.addPoint(Vec2(1, 2), Vec2(0.5f, 0), Vec2(0, 0.5f));
    c.closed = 1;
    PackedOutlines packed;
    packed.addContour(c);
    BezierPath want;
    want.contours.push_back(c);
    ASSERT_EQ(packed.pathCount(), 1u);
    EXPECT_TRUE(samePath(packed.path(0), want));
}

// Paths filled by the nonzero rule come out of a drain as path() gives them: merged into their
// boundary loops where the rules differ (contours wound alike laid over each other, one crossing
// itself through its middle, many overlapping subpaths), as packed where they agree, curves included.
TEST(PackedOutlines, NonzeroPathsDrainAsPathGivesThem) {
    const auto polygon = [](std::initializer_list<Vec2> points) {
        BezierContour c;
        for (const Vec2& p : points) c.addPoint(p);
        c.closed = 1;
        return c;
    };
    std::vector<BezierPath> paths(5);
    paths[0].contours = {polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), polygon({{5, 5}, {15, 5}, {15, 15}, {5, 15}})};
    paths[1].contours = {polygon({{0, 10}, {6, -8}, {-9.5f, 3}, {9.5f, 3}, {-6, -8}})};  // a star drawn in one stroke
    for (int i = 0; i < 3000; ++i) {
        const float x = 0.5f + 0.01f * float(i), y = 0.5f + 0.02f * float(i);
        paths[2].contours.push_back(polygon({{x, y}, {x + 1, y}, {x + 1, y + 1}}));
    }
    paths[3].contours = {polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), polygon({{2, 2}, {2, 8}, {8, 8}, {8, 2}})};
    paths[3].bounds = boundingBox(0, 0, 10, 10);
    BezierContour curved;
    curved.addPoint(Vec2(0, 0), Vec2(), Vec2(3, 0));
    curved.addPoint(Vec2(10, 0), Vec2(0, -3), Vec2(0, 3));
    curved.addPoint(Vec2(10, 10), Vec2(3, 0), Vec2(-3, 0));
    curved.closed = 1;
    paths[4].contours = {curved, curved};
    PackedOutlines packed;
    for (BezierPath& p : paths) {
        p.recountPoints();
        packed.addPath(p.bounds, true);
        for (const BezierContour& c : p.contours) packed.addContour(c);
    }
    std::vector<BezierPath> want;
    for (size_t i = 0; i < paths.size(); ++i) want.push_back(packed.path(i));
    // (The rules differ but for the square with its hole.)
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(samePath(want[i], paths[i]), i == 3) << "path " << i;
    std::vector<BezierPath> out;
    packed.moveInto(out);
    ASSERT_EQ(out.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(samePath(out[i], want[i])) << "path " << i;
    EXPECT_EQ(packed.heldBytes(), 0u);
}

// Lines drawn as cubics (handles at the thirds of each straight piece, as a reader makes them, or
// +0) pack with a byte a point for their handles and come back bit for bit; handles that miss the
// thirds by a rounding, -0 and real curves keep their own room.
TEST(PackedOutlines, LinesDrawnAsCubicsPackSmallAndComeBackExactly) {
    constexpr float t = 0.33333334f;
    const auto lineContour = [&](const std::vector<Vec2>& corners, float nudge, bool closeAround) {
        BezierContour c;
        const size_t n = corners.size();
        for (size_t i = 0; i < n; ++i) {
            const Vec2 &a = corners[i == 0 ? n - 1 : i - 1], &p = corners[i], &b = corners[i + 1 == n ? 0 : i + 1];
            Vec2 in = Vec2(t * a.x + 2 * t * p.x, t * a.y + 2 * t * p.y) - p;
            Vec2 out = Vec2(2 * t * p.x + t * b.x, 2 * t * p.y + t * b.y) - p;
            if (!closeAround && i == 0) in = Vec2();
            if (!closeAround && i + 1 == n) out = Vec2();
            c.addPoint(p, Vec2(in.x + nudge * in.x, in.y), out);
        }
        c.closed = 1;
        return c;
    };
    std::mt19937 rng(71);
    std::uniform_real_distribution<float> coord(-1000, 1000);
    std::vector<BezierPath> lines, offThirds, others;
    for (int i = 0; i < 4000; ++i) {
        std::vector<Vec2> corners(3 + i % 5);
        for (Vec2& v : corners) v = Vec2(coord(rng), coord(rng));
        BezierPath p;
        p.contours.push_back(lineContour(corners, 0.0f, i % 2 == 0));
        p.recountPoints();
        lines.push_back(std::move(p));
        BezierPath off;
        off.contours.push_back(lineContour(corners, 1e-3f, i % 2 == 0));
        off.recountPoints();
        offThirds.push_back(std::move(off));
        BezierPath q;
        q.contours.push_back(lineContour(corners, 1e-3f, true));  // a handle off the third
        BezierContour negative = lineContour(corners, 0.0f, false);
        negative.inHandles[0] = Vec2(-0.0f, 0.0f);
        q.contours.push_back(std::move(negative));
        q.recountPoints();
        others.push_back(std::move(q));
    }
    size_t linePoints = 0;
    for (const BezierPath& p : lines) linePoints += p.countPoints();
    size_t held[2] = {0, 0};
    for (const auto* set : {&lines, &offThirds, &others}) {
        PackedOutlines packed;
        for (const BezierPath& p : *set) packInto(packed, p);
        for (size_t i = 0; i < set->size(); ++i) ASSERT_TRUE(samePath(packed.path(i), (*set)[i])) << "path " << i;
        if (set != &others) held[set == &lines ? 0 : 1] = packed.heldBytes();
        // Cut back to half and packed again, in the other order.
        packed.truncate(set->size() / 2);
        for (size_t i = set->size(); i-- > set->size() / 2;) packInto(packed, (*set)[i]);
        for (size_t i = 0; i < set->size(); ++i) {
            const size_t from = i < set->size() / 2 ? i : set->size() - 1 - (i - set->size() / 2);
            ASSERT_TRUE(samePath(packed.path(i), (*set)[from])) << "path " << i << " after the cut";
        }
        std::vector<BezierPath> out;
        packed.moveInto(out);
        ASSERT_EQ(out.size(), set->size());
        for (size_t i = 0; i < set->size(); ++i) {
            const size_t from = i < set->size() / 2 ? i : set->size() - 1 - (i - set->size() / 2);
            ASSERT_TRUE(samePath(out[i], (*set)[from])) << "path " << i;
        }
        EXPECT_EQ(packed.heldBytes(), 0u);
    }
    // The same contours with handles off the thirds hold 16 bytes a point for them.
    EXPECT_LT(held[0] + 12 * linePoints, held[1]) << "lines drawn as cubics hold their handles as floats";
}

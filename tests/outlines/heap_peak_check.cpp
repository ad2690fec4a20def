// What the merges of outlines hold at their peak, against what their input holds. Live heap bytes
// are counted by this program's own allocation functions (a program apart from the other tests, so
// that they count nothing else), not by the resident size, which the allocator and the machine blur.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "outlines/extrusion.h"
#include "outlines/packed_outlines.h"
#include "outlines/tessellation.h"

namespace {

std::atomic<long long> gLive{0}, gPeak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const long long live = gLive.fetch_add(static_cast<long long>(malloc_usable_size(p))) + static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

// The most heap live at once while body runs, above what was live when it started.
template <class Body>
long long peakOf(Body&& body) {
    const long long start = gLive.load();
    gPeak.store(start);
    body();
    return gPeak.load() - start;
}

enum class Layout { oneWay, inTurn, cubicSides };

// One path of `count` unit triangles, each a small step beside the last (they overlap along a
// band), filled by the nonzero rule: all wound one way, wound in turn, or wound one way with
// their sides drawn as cubics whose handles lie at the thirds (as the reader draws lines).
void packTriangles(PackedOutlines& packed, size_t count, Layout layout) {
    packed.addPath(boundingBox(), true);
    for (size_t i = 0; i < count; ++i) {
        const float x = 0.5f + 0.01f * float(i), y = 0.5f + 0.02f * float(i);
        BezierContour c;
        c.addPoint(Vec2(x, y));
        if (layout == Layout::inTurn && i % 2) {
            c.addPoint(Vec2(x, y + 1));
            c.addPoint(Vec2(x + 1, y + 1));
        } else {
            c.addPoint(Vec2(x + 1, y));
            c.addPoint(Vec2(x + 1, y + 1));
        }
        if (layout == Layout::cubicSides) {
            const float t = 0.33333334f;
            for (size_t k = 0; k < 3; ++k) {
                const Vec2 a = c.points[k], b = c.points[(k + 1) % 3];
                c.outHandles[k] = Vec2(2 * t * a.x + t * b.x, 2 * t * a.y + t * b.y) - a;
                c.inHandles[(k + 1) % 3] = Vec2(t * a.x + 2 * t * b.x, t * a.y + 2 * t * b.y) - b;
            }
        }
        c.closed = 1;
        packed.addContour(c);
    }
}

double loopsArea(const ContourList& loops) {
    double area = 0.0;
    for (const std::vector<float>& l : loops) area += contourShoelaceSum(l);
    return area;
}

}  // namespace

// The hand-over of a path of many overlapping subpaths (merged by the nonzero rule) peaks at a few
// times the bytes of the subpaths' points (8 a point: the packed form, which holds a little more,
// is counted in the peak): the lists made on the way go once the next one is made.
// (Subpaths wound in turn are merged in more steps; sides drawn as cubics are flattened into
// many points before they are merged.) The merged loops are looked at for shared stretches where
// they lie, not copied onto the grid first. The paths made keep no room to grow.
TEST(HeapPeak, NonzeroHandOverStaysWithinAFewTimesItsInput) {
    const struct {
        Layout layout;
        const char* name;
        double most;
    } cases[] = {{Layout::oneWay, "wound one way", 8.7}, {Layout::inTurn, "wound in turn", 30.0}, {Layout::cubicSides, "sides drawn as cubics", 8.7}};
    for (const auto& [layout, name, most] : cases) {
        SCOPED_TRACE(name);
        PackedOutlines packed;
        packTriangles(packed, 12000, layout);
        const double held = static_cast<double>(packed.heldBytes());
        const double input = 8.0 * static_cast<double>(packed.pointCount());
        const BezierPath want = packed.path(0);
        std::vector<BezierPath> out;
        out.reserve(1);
        const long long before = gLive.load();
        const long long peak = peakOf([&] { packed.moveInto(out); });
        const double kept = double(gLive.load() - before) + held;  // (the packed form is gone)
        ASSERT_EQ(out.size(), 1u);
        // (The same loops as the path read alone, and far fewer than the subpaths: the merge ran.
        // Loops of the subpaths wound in turn touch at corners, where they may come apart.)
        ASSERT_EQ(out[0].contours.size(), want.contours.size());
        ASSERT_LT(want.contours.size(), 1000u);
        for (size_t k = 0; k < want.contours.size(); ++k) EXPECT_EQ(out[0].contours[k].points, want.contours[k].points);
        RecordProperty(std::string("peak_per_input, ") + name, std::to_string(double(peak) / input));
        EXPECT_LT(double(peak), most * input) << "peak " << peak << " bytes for " << input << " bytes of points";
        // What the paths keep is their points and handles, without room to grow.
        size_t points = 0;
        for (const BezierContour& c : out[0].contours) points += c.points.size();
        const double room = 24.0 * double(points) + 256.0 * double(out[0].contours.size()) + 4096.0;
        EXPECT_LT(kept, room) << kept << " bytes kept for " << points << " points";
    }
}

// The boundary of a list handed over (left empty, let go before the merge) is the boundary of the
// same list kept, under both rules, and its peak is below the peak with the list kept.
TEST(HeapPeak, BoundaryOfAListHandedOverIsTheSameAndPeaksLower) {
    for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
        SCOPED_TRACE(rule == kTessWindingOdd ? "odd" : "nonzero");
        ContourList contours;
        for (size_t i = 0; i < 1500; ++i) {
            const float x = 0.5f + 0.01f * float(i), y = 0.5f + 0.02f * float(i);
            contours.push_back({x, y, x + 1, y, x + 1, y + 1});
        }
        ContourList copy = contours, kept, handed;
        const long long keptPeak = peakOf([&] { windingBoundary(contours, kept, rule); });
        const long long handedPeak = peakOf([&] { windingBoundary(std::move(copy), handed, rule); });
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(handed, kept);
        EXPECT_GT(loopsArea(kept), 0.0);
        EXPECT_LT(handedPeak, keptPeak);
    }
}

// The look for stretches that loops share holds a few bytes an edge beside the loops: a long
// staircase (half its edges level, the others upright, none sharing a stretch) comes back as it
// was, the look's peak about 32 bytes a point (each loop point is 8).
TEST(HeapPeak, LookForSharedStretchesHoldsFewBytesAnEdge) {
    const size_t n = 100000;
    std::vector<float> stairs;
    for (size_t i = 0; i < n; ++i) stairs.insert(stairs.end(), {float(i), float(i), float(i + 1), float(i)});
    stairs.insert(stairs.end(), {float(n), float(n), float(n + 1), float(n), float(n + 1), -1.0f, -1.0f, -1.0f});
    ContourList loops{stairs};
    const long long peak = peakOf([&] { uniteLoopsSharingStretches(loops, 0); });
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0], stairs);
    const double points = double(stairs.size() / 2);
    RecordProperty("look_peak_per_point", std::to_string(double(peak) / points));
    EXPECT_LT(double(peak), 33.0 * points) << "peak " << peak << " bytes for " << points << " points";
}

// Float loops made polygons keep their points and no room to grow.
TEST(HeapPeak, LoopsMadePolygonsKeepNoRoomToGrow) {
    std::vector<float> loop;
    const size_t n = 100000;
    for (size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * double(i) / double(n);
        loop.insert(loop.end(), {float(100 * std::cos(a)), float(100 * std::sin(a))});
    }
    const ContourList loops{loop};
    PolygonSet set;
    const long long before = gLive.load();
    contourListToPolygonSet(loops, set);
    const long long kept = gLive.load() - before;
    ASSERT_EQ(set.polygons.size(), 1u);
    ASSERT_EQ(set.polygons[0].points.size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(set.polygons[0].points[i], Vec2(loop[2 * i], loop[2 * i + 1]));
    EXPECT_LT(double(kept), 8.0 * double(n) + 4096.0) << kept << " bytes kept for " << n << " points";
}

// The reader gives each subpath the box of its own points: packed, such a box is not held, and a
// triangle holds its three points and a few bytes more.
TEST(HeapPeak, PackedTrianglesHoldTheirPointsAndFewBytesMore) {
    const size_t count = 100000;
    PackedOutlines packed;
    const long long before = gLive.load();
    packed.addPath(boundingBox());
    for (size_t i = 0; i < count; ++i) {
        const float x = 0.5f + 0.01f * float(i), y = 0.5f + 0.02f * float(i);
        BezierContour c;
        c.addPoint(Vec2(x, y));
        c.addPoint(Vec2(x + 1, y));
        c.addPoint(Vec2(x + 1, y + 1));
        c.closed = 1;
        packed.addContour(c);
    }
    const double perContour = double(gLive.load() - before) / double(count);
    const BezierPath p = packed.path(0);
    ASSERT_EQ(p.contours.size(), count);
    for (size_t i = 0; i < count; ++i) {
        const float x = 0.5f + 0.01f * float(i), y = 0.5f + 0.02f * float(i);
        ASSERT_EQ(p.contours[i].bounds, boundingBox(x, y, x + 1, y + 1)) << i;
    }
    RecordProperty("packed_bytes_per_triangle", std::to_string(perContour));
    EXPECT_LT(perContour, 24.0 + 16.0) << "three points are 24 bytes";
}

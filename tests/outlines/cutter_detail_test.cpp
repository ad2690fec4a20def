// The cookie cutter of dense artwork: a halftone of small dots (each its own path, or all one path)
// and a traced outline of thousands of corners. Each layer (flange, wall, the edge's slices) is one
// sound solid whose area is Clipper's union of the same walls, path by path under the nonzero rule,
// within the printed detail along the union's boundary; and it carries no more triangles than the
// union's loops need for that detail.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/mesh_check.h"
#include "model/mesh_pool.h"
#include "outline_fixtures.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"

namespace cutter_detail {

constexpr double kGrid = 1e5;     // Clipper's integer units per millimetre
constexpr double kDetail = 0.02;  // the printed detail the builder keeps, in millimetres on the bed

struct Circle {
    float x, y, r;
};

// 1,500 dots of radius 0.8 to 2.5 in a field 130 across, which the fit takes down to the bed: a
// halftone as dense as a logo's, its walls overlapping their neighbours'.
std::vector<Circle> halftone() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-65, 65), radius(0.8f, 2.5f);
    std::vector<Circle> dots;
    for (int i = 0; i < 1500; ++i) {
        const float x = at(rng), y = at(rng);
        dots.push_back({x, y, radius(rng)});
    }
    return dots;
}

// A circle traced as `corners` straight corners.
BezierContour traced(const Circle& c, int corners) {
    BezierContour out;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * 3.14159265358979 * i / corners;
        out.addPoint({static_cast<float>(c.x + c.r * std::cos(a)), static_cast<float>(c.y + c.r * std::sin(a))});
    }
    out.closed = 1;
    return out;
}

ClipperLib::Path clipperPath(const OutlinePolygon& p) {
    ClipperLib::Path out;
    for (const Vec2& q : p.points) out.push_back({std::llround(q.x * kGrid), std::llround(q.y * kGrid)});
    return out;
}

ClipperLib::Paths unionOf(const ClipperLib::Paths& paths) {
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

// How many corners Douglas-Peucker keeps of a closed ring so that every corner dropped lies
// within `tolerance` of its chord: split at the first corner and the one farthest from it.
size_t cornersWithin(const ClipperLib::Path& ring, double tolerance) {
    const size_t n = ring.size();
    if (n <= 3) return n;
    const auto at = [&](size_t i) { return std::array<double, 2>{double(ring[i % n].X), double(ring[i % n].Y)}; };
    const auto off = [&](size_t i, size_t a, size_t b) {
        const auto p = at(i), u = at(a), v = at(b);
        const double dx = v[0] - u[0], dy = v[1] - u[1], len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((p[0] - u[0]) * dx + (p[1] - u[1]) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(p[0] - u[0] - t * dx, p[1] - u[1] - t * dy);
    };
    size_t far = 1;
    for (size_t i = 1; i < n; ++i)
        if (std::hypot(at(i)[0] - at(0)[0], at(i)[1] - at(0)[1]) > std::hypot(at(far)[0] - at(0)[0], at(far)[1] - at(0)[1])) far = i;
    size_t kept = 2;
    std::vector<std::pair<size_t, size_t>> spans{{0, far}, {far, n}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        size_t best = a;
        double most = tolerance;
        for (size_t i = a + 1; i < b; ++i)
            if (const double d = off(i, a, b); d > most) most = d, best = i;
        if (best == a) continue;
        ++kept;
        spans.push_back({a, best});
        spans.push_back({best, b});
    }
    return std::max<size_t>(kept, 3);
}

struct Region {
    double area = 0, perimeter = 0, width = 0;
    ClipperLib::Paths loops;
};

// Clipper's union of every path's walls of half-width h, each path's walls (OutlinePolygon's
// offsetToWalls of its flattened contours) taken under the nonzero rule first; the flange takes
// only contours of 3 points or more, as the builder does.
Region unitedWalls(const std::vector<BezierPath>& paths, float h, bool flange) {
    ClipperLib::Paths all;
    for (const BezierPath& path : paths) {
        ClipperLib::Paths rings;
        for (const BezierContour& c : path.contours) {
            if (flange && c.points.size() < 3) continue;
            for (OutlinePolygon& loop : simpleLoopsOf(c.toPolygon()))
                for (const OutlinePolygon& ring : loop.offsetToWalls(h)) rings.push_back(clipperPath(ring));
        }
        // Wound the way the builder's listing takes them: the larger share counter-clockwise.
        double signedArea = 0;
        for (const ClipperLib::Path& r : rings) signedArea += ClipperLib::Area(r);
        if (signedArea < 0)
            for (ClipperLib::Path& r : rings) ClipperLib::ReversePath(r);
        for (const ClipperLib::Path& r : unionOf(rings)) all.push_back(r);
    }
    Region out;
    ClipperLib::cInt x0 = std::numeric_limits<ClipperLib::cInt>::max(), x1 = std::numeric_limits<ClipperLib::cInt>::min();
    for (const ClipperLib::Path& r : all)
        for (const ClipperLib::IntPoint& q : r) x0 = std::min(x0, q.X), x1 = std::max(x1, q.X);
    out.width = double(x1 - x0) / kGrid;
    out.loops = unionOf(all);
    for (const ClipperLib::Path& r : out.loops) {
        out.area += ClipperLib::Area(r) / (kGrid * kGrid);
        for (size_t i = 0; i < r.size(); ++i) {
            const ClipperLib::IntPoint &a = r[i], &b = r[(i + 1) % r.size()];
            out.perimeter += std::hypot(double(b.X - a.X), double(b.Y - a.Y)) / kGrid;
        }
    }
    return out;
}

double meshesVolume(const std::vector<PLXRmesh>& meshes) {
    double v = 0;
    for (const PLXRmesh& m : meshes) v += soupSignedVolume(m.vertices);
    return v;
}

}  // namespace cutter_detail

using namespace cutter_detail;

TEST(CookieCutter, DenseArtworkLayersAreTheUnionOfTheirWallsWithinThePrintedDetail) {
    struct Case {
        std::string name;
        std::vector<Circle> circles;
        int corners;  // straight corners a circle (an SVG circle flattens to 32)
        bool onePath;
        std::vector<BezierPath> paths;
    };
    std::vector<Case> cases = {
        {"halftone, a path a dot", halftone(), 32, false, {}},
        {"halftone, one path", halftone(), 32, true, {}},
        // A circle of radius 100 traced in steps of 0.126 (above the walls' step of 0.1).
        {"traced circle", {{0, 0, 100}}, 5000, false, {}},
    };
    for (Case& c : cases)
        for (const Circle& q : c.circles) {
            if (c.paths.empty() || !c.onePath) c.paths.emplace_back();
            c.paths.back().addContour(traced(q, c.corners));
        }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPool pool;
        buildCookieCutter(pool, c.paths, 0, true, BedLimits::round(65, 130));
        std::vector<CutterLayer> layers = cutterLayers();
        ASSERT_TRUE(sortIntoCutterLayers(pool, layers));
        // The fit scales X and Z alike: by the flange's width on the bed over its width as built.
        const float e = offsetScaleFactor(c.paths, true);
        float lo = 1e30f, hi = -1e30f;
        for (const PLXRmesh& m : layers[0].meshes) lo = std::min(lo, m.box.min.x), hi = std::max(hi, m.box.max.x);
        const double f = (hi - lo) / unitedWalls(c.paths, 5.0f * e, true).width;
        for (size_t k = 0; k < layers.size(); ++k) {
            const CutterLayer& layer = layers[k];
            const MeshCheck check = checkMeshes(layer.meshes);
            EXPECT_TRUE(check.sound()) << "layer " << k << ": " << check.summary();
            const Region want = unitedWalls(c.paths, layer.halfWidth * e, k == 0);
            const double got = meshesVolume(layer.meshes) / (layer.top - layer.bottom);
            // Every boundary the builder keeps lies within the detail of the union's, twice over
            // for the rings kept within it before they are united.
            EXPECT_NEAR(got, want.area * f * f, 2 * kDetail * want.perimeter * f + 1e-3 * want.area * f * f) << "layer " << k;
            // No more triangles than the detail needs: the union's loops kept within it on the
            // bed, 4 triangles a corner and a loop (caps and walls), half again for the rings
            // kept within it before they are united.
            double needs = 0;
            for (const ClipperLib::Path& loop : want.loops) needs += double(cornersWithin(loop, kDetail / f * kGrid)) + 1;
            size_t made = 0;
            for (const PLXRmesh& m : layer.meshes) made += m.indices.size() / 3;
            EXPECT_LE(double(made), 1.5 * 4 * needs) << "layer " << k << ": triangles";
        }
    }
}

// Flattening with a tolerance, extrusion, mesh cutting and fitting.
#include <gtest/gtest.h>

#include <cmath>

#include "log_capture.h"
#include "model/mesh_pool.h"
#include "outline_fixtures.h"
#include "outlines/extrusion.h"

namespace {

PolygonSet flatten(const BezierPath& p, float tolerance = 0.1f) {
    PolygonSet set;
    p.flattenToPolygons(set, tolerance);
    return set;
}

std::vector<Vec3> soup(size_t n) {
    std::vector<Vec3> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = Vec3(float(i % 7), float(i % 3), float(i % 5));
    return v;
}

}  // namespace

TEST(OutlineExtrusion, FlatteningWithATolerance) {
    BezierPath sq;
    sq.addContour(squareContour(0, 0, 10));
    PolygonSet a = flatten(sq);
    ASSERT_EQ(a.polygons.size(), 1u);
    EXPECT_EQ(a.polygons[0].points.size(), 4u) << "the closing point equal to the first is removed";

    BezierPath tiny;
    tiny.addContour(squareContour(0, 0, 0.05f));
    EXPECT_TRUE(flatten(tiny).polygons.empty());

    // First chord short, the closing chord long: p(0) comes in at the end.
    BezierPath shortFirst;
    BezierContour c;
    for (Vec2 p : {Vec2(0, 0), Vec2(0.05f, 0), Vec2(10, 0), Vec2(10, 10)}) c.addPoint(p);
    c.closed = 1;
    shortFirst.addContour(std::move(c));
    const PolygonSet s = flatten(shortFirst);
    ASSERT_EQ(s.polygons.size(), 1u);
    const std::vector<Vec2> expected{{10, 0}, {10, 10}, {0, 0}};
    EXPECT_EQ(s.polygons[0].points, expected);

    // Legs of squared length 1600 in all: L = 20, so samples at k / 20 (19 of them) plus the end.
    // Tiny legs still take at least 4 steps: 3 samples.
    struct Case {
        float end;
        Vec2 handle;
        size_t points;
    } cases[] = {{std::sqrt(800.0f), {0, 20}, 1 + 19 + 1}, {1.0f, {0, 0.1f}, 1 + 3 + 1}};
    for (const Case& k : cases) {
        BezierContour open;
        open.addPoint({0, 0}, {}, k.handle);
        open.addPoint({k.end, 0}, k.handle, {});
        BezierPath p;
        p.addContour(std::move(open));
        PolygonSet set = flatten(p, 0.01f);
        ASSERT_EQ(set.polygons.size(), 1u);
        EXPECT_EQ(set.polygons[0].points.size(), k.points);
    }
}

TEST(OutlineExtrusion, SquareExtrudesToAClosedSolid) {
    PolygonSet set;
    BezierPath sq;
    sq.addContour(squareContour(0, 0, 10, false));  // orientation is normalised
    sq.flattenToPolygons(set, 0.1f);
    for (bool nonzero : {false, true}) {
        std::vector<Vec3> v, n;
        set.extrude(v, n, {0, 0, 0}, {0, 2, 0}, nonzero, true);
        ASSERT_EQ(v.size(), 36u);
        EXPECT_NEAR(soupSignedVolume(v), 200.0, 1e-3) << "outward-facing";
        // Wall normals point away from the square's centre.
        for (size_t i = 12; i < v.size(); ++i) {
            const Vec3 out(v[i].x - 5, 0, v[i].z - 5);
            EXPECT_GT(Vec3::dotOf(n[i], out), 0.0f);
        }
        EXPECT_EQ(n[0], Vec3(0, -1, 0));
        EXPECT_EQ(n[6], Vec3(0, 1, 0));
    }
}

TEST(OutlineExtrusion, MixedOrientationExtrudesOutwards) {
    // A small counter-clockwise square left of a larger clockwise one.
    PolygonSet set;
    BezierPath p;
    p.addContour(squareContour(0, 0, 5));
    p.addContour(squareContour(20, 0, 30, false));
    p.flattenToPolygons(set, 0.1f);
    std::vector<Vec3> v, n;
    set.extrude(v, n, {0, 0, 0}, {0, 2, 0}, true, true);
    EXPECT_NEAR(soupSignedVolume(v), 2.0 * (25 + 900), 1e-2);
}

TEST(OutlineExtrusion, OverlappingCirclesGiveClosedOutwardSolids) {
    // Three overlapping circles far from the origin: one crossing falls within float rounding of a
    // circle's point, so GLU's separate vertices meet in the output. Under either rule no facet
    // may have two equal corners (mesh checkers then turn whole parts over), and the surface stays
    // closed and outward.
    PolygonSet set = flatten(loadFixturePath("overlap_circles.json"));
    ASSERT_EQ(set.polygons.size(), 3u);
    PolygonSet framed = set;
    OutlinePolygon frame;
    frame.addRectangle(set.bounds, 5.0f);
    framed.addPolygon(frame);
    const struct {
        const char* name;
        const PolygonSet& set;
        bool nonzero;
    } cases[] = {{"odd", set, false}, {"nonzero", set, true}, {"odd with frame", framed, false},
                 {"nonzero with frame", framed, true}};
    for (const auto& c : cases) {
        std::vector<Vec3> v, n;
        c.set.extrude(v, n, {0, 0, 0}, {0, 2, 0}, c.nonzero, true);
        ASSERT_GT(v.size(), 3u) << c.name;
        EXPECT_EQ(collapsedFacets(v), 0u) << c.name;
        EXPECT_TRUE(closedSoup(v)) << c.name;
        EXPECT_GT(soupSignedVolume(v), 0.0) << c.name;
    }
}

TEST(OutlineExtrusion, FittingDropsFacetsItCollapses) {
    // Centring moves x = 1 and the next float up onto one point: the small triangle is dropped,
    // the large one kept with its normals.
    const float x1 = std::nextafter(1.0f, 2.0f);
    MeshPool pool;
    Box3 box;
    appendBuiltMeshes(pool, {{1, 0, 0}, {x1, 0, 0}, {1, 0, 1}, {1, 0, 0}, {1001, 0, 0}, {1, 0, 10}},
                      {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 0}, {0, 2, 0}}, box, 0);
    fitMeshesToBed(pool, box, 0, BedLimits::round(5000, 0));
    const PLXRmesh& m = pool.meshes[0];
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.vertices[1].x - m.vertices[0].x, 1000.0f);
    EXPECT_EQ(m.normals.size(), 3u);
    EXPECT_EQ(m.normals[0], Vec3(0, 2, 0));
    EXPECT_EQ(m.indices.size(), 3u);
    EXPECT_EQ(m.elementCount, 3u);
    EXPECT_TRUE(m.isConsistent());
}

TEST(OutlineExtrusion, MeshCuttingAtTheVertexLimit) {
    struct Case {
        size_t vertices;
        std::vector<size_t> meshes;
        bool flagged;
    } cases[] = {{0, {}, false}, {65529, {65529}, false}, {65532, {65529, 3}, true}};
    for (const Case& c : cases) {
        MeshPool pool;
        Box3 box;
        const std::vector<Vec3> v = soup(c.vertices);
        appendBuiltMeshes(pool, v, v, box, 0xff0000ffu);
        ASSERT_EQ(pool.meshes.size(), c.meshes.size());
        for (size_t i = 0; i < c.meshes.size(); ++i) {
            const PLXRmesh& m = pool.meshes[i];
            EXPECT_EQ(m.vertices.size(), c.meshes[i]);
            EXPECT_EQ(m.elementCount, c.meshes[i]);
            EXPECT_EQ(m.indices.back(), c.meshes[i] - 1);
            EXPECT_EQ(m.welded != 0, c.flagged);
            EXPECT_EQ(m.material.diffuse, 0xff0000ffu);
            EXPECT_EQ(m.material.ambient, 0xff808080u);
        }
        EXPECT_EQ(box.max.x, c.vertices ? 6.0f : -1e8f);
    }
}

TEST(OutlineExtrusion, FittingOntoTheBed) {
    struct Case {
        Vec3 size;  // box size; radius = half the horizontal diagonal (150 for 180 x 240)
        BedLimits bed;
        float expectedScale;
    } cases[] = {{{180, 10, 240}, BedLimits::round(100, 130), 100.0f / 150.0f},
                 {{180, 10, 240}, BedLimits::round(100, 130, 4), 96.0f / 150.0f},
                 {{60, 10, 80}, BedLimits::round(100, 130), 1.0f},
                 {{180, 10, 240}, BedLimits::rectangle(200, 100, 130), 100.0f / 240.0f},
                 {{180, 10, 240}, BedLimits::rectangle(100, 300, 130, 5), 90.0f / 180.0f},
                 {{180, 10, 240}, BedLimits::round(0, 65), 1.0f},
                 {{180, 10, 240}, BedLimits::rectangle(200, 10, 130, 5), 1.0f}};
    for (const Case& c : cases) {
        MeshPool pool;
        Box3 box;
        appendBuiltMeshes(pool, {{10, 5, 20}, {10 + c.size.x, 5 + c.size.y, 20 + c.size.z}, {10, 5, 20}}, {}, box, 0);
        LogCapture log;
        fitMeshesToBed(pool, box, 0, c.bed);
        EXPECT_NEAR(box.max.x - box.min.x, c.size.x * c.expectedScale, 1e-4 * c.size.x);
        EXPECT_NEAR(box.max.z - box.min.z, c.size.z * c.expectedScale, 1e-4 * c.size.z);
        EXPECT_FLOAT_EQ(box.max.y - box.min.y, c.size.y) << "heights never change";
        EXPECT_FLOAT_EQ(box.min.y, 0.0f);
        EXPECT_NEAR(box.min.x + box.max.x, 0.0f, 1e-3) << "centred";
        const PLXRmesh& m = pool.meshes[0];
        EXPECT_NEAR(m.vertices[1].x - m.vertices[0].x, c.size.x * c.expectedScale, 1e-4 * c.size.x);
        EXPECT_FLOAT_EQ(m.vertices[0].y, 0.0f);
        const bool room = c.bed.isRound() ? c.bed.reach() > 0 : c.bed.halfWidth() > 0 && c.bed.halfDepth() > 0;
        EXPECT_EQ(log.errors().size(), room ? 0u : 1u);
    }
}

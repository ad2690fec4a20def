// The outline cleaning every builder relies on: near-closing and near-duplicate points, straight
// runs, spikes and dense sampling, strokes wider than their outline, outlines touching themselves.
// Each kind of input goes through every builder, and every solid made passes the mesh checker.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/core/random.h"
#include "built_solids.h"
#include "model/mesh_check.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outline_fixtures.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"

namespace {

constexpr float kCleanPi = 3.14159265f;

BezierContour cleanPolygon(const std::vector<Vec2>& points) {
    BezierContour c;
    for (const Vec2& p : points) c.addPoint(p);
    c.closed = 1;
    return c;
}

std::vector<Vec2> cleanCircle(Vec2 centre, float r, int n) {
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        const float a = 2 * kCleanPi * static_cast<float>(i) / static_cast<float>(n);
        pts.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return pts;
}

// An eight-armed star: its valleys at radius `inner`, its tips at `outer`.
std::vector<Vec2> cleanStar(float inner, float outer) {
    std::vector<Vec2> pts;
    for (int i = 0; i < 16; ++i) {
        const float a = kCleanPi * static_cast<float>(i) / 8.0f, r = i % 2 == 0 ? outer : inner;
        pts.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
    }
    return pts;
}

BezierPath cleanPath(std::vector<BezierContour> contours) {
    BezierPath p;
    for (BezierContour& c : contours) p.addContour(std::move(c));
    return p;
}

const char* const kCleanBuilders[] = {"extrusion", "cookie cutter", "jewel box", "stencil", "stencil box", "emboss"};

void cleanBuild(const std::string& b, MeshPool& pool, const std::vector<BezierPath>& paths, bool fit = true) {
    Scene scene;
    const BedLimits area = BedLimits::round(65, 130);
    if (b == "extrusion") buildExtrusion(pool, scene, paths, 2.0f, 0, fit, area, 0.1f);
    if (b == "cookie cutter") {
        std::vector<BezierPath> mirrored = paths;
        for (BezierPath& p : mirrored) p.scale(-1, 1);
        buildCookieCutter(pool, mirrored, 0, fit, area);
    }
    if (b == "jewel box") buildJewelBox(pool, scene, paths, 2.0f, 0, fit, area, true, 0.1f);
    if (b == "stencil") buildStencil(pool, paths, 0, fit, area, true, 0.1f);
    if (b == "stencil box") buildStencilBox(pool, scene, paths, 0, fit, area, 0.1f);
    if (b == "emboss") buildEmboss(pool, scene, paths, 0, fit, area, 0.1f);
}

// Every solid sound, or what the first that is not has.
std::string cleanDefect(const MeshPool& pool) {
    return pool.meshes.empty() ? "nothing made" : built_solids::firstDefect(pool);
}

static_assert(built_solids::kMeshVertexLimit == kMaxMeshVertices);

}  // namespace

// Export artefacts and drawing habits around the points of an outline, each through every builder.
TEST(OutlineCleaning, EveryBuilderGivesSoundSolidsAroundDegeneratePoints) {
    const std::vector<Vec2> disc = cleanCircle({50, 50}, 30, 64);
    const auto with = [&](const std::function<void(std::vector<Vec2>&)>& change) {
        std::vector<Vec2> pts = disc;
        change(pts);
        return pts;
    };
    const struct {
        const char* name;
        std::vector<Vec2> points;
    } cases[] = {
        // A closing point 3e-5 from the first, as exporters leave it.
        {"near-closing point", with([](std::vector<Vec2>& p) { p.push_back(p[0] + Vec2(3e-5f, -2e-5f)); })},
        {"near-duplicate points", with([](std::vector<Vec2>& p) {
             for (size_t i = p.size(); i-- > 0;)
                 if (i % 5 == 0) p.insert(p.begin() + static_cast<long>(i) + 1, p[i] + Vec2(1e-4f, 2e-5f));
         })},
        {"exact duplicates", with([](std::vector<Vec2>& p) { p.insert(p.begin() + 3, p[3]); p.push_back(p[0]); })},
        {"straight runs", {{20, 20}, {30, 20}, {40, 20}, {50, 20.00001f}, {80, 20}, {80, 50}, {80, 80}, {20, 80}}},
        {"spike out and back", {{20, 20}, {50, 20}, {50, 5}, {50, 20}, {80, 20}, {80, 80}, {20, 80}}},
        {"dense sampling", cleanCircle({50, 50}, 30, 20000)},
    };
    for (const auto& c : cases)
        for (const char* builder : kCleanBuilders) {
            MeshPool pool;
            cleanBuild(builder, pool, {cleanPath({cleanPolygon(c.points)})});
            EXPECT_EQ(cleanDefect(pool), "") << builder << ", " << c.name;
        }
}

// Outlines in which a shape meets another, or itself, at one corner: the solids are parted there
// instead of sharing an edge between four facets.
TEST(OutlineCleaning, CornersWhereOutlinesTouchArePartedInEveryBuilder) {
    const struct {
        const char* name;
        std::vector<BezierContour> contours;
    } cases[] = {
        {"squares meeting at a corner", {squareContour(0, 0, 20), squareContour(20, 20, 20)}},
        {"a bow tie touching itself", {cleanPolygon({{0, 0}, {20, 10}, {40, 0}, {40, 20}, {20, 10}, {0, 20}})}},
        {"a hole touching its outline", {squareContour(0, 0, 40), cleanPolygon({{0, 0}, {10, 20}, {20, 10}})}},
    };
    for (const auto& c : cases)
        for (const char* builder : kCleanBuilders) {
            MeshPool pool;
            cleanBuild(builder, pool, {cleanPath(c.contours)});
            EXPECT_EQ(cleanDefect(pool), "") << builder << ", " << c.name;
        }
}

// A stroke wider than its outline: the flange of a small circle is a disc, an eight-armed star
// with narrow arms gets a flange without slits. Every point inside these outlines lies within the
// flange's half-width of the outline, so the flange covers all of the inside.
TEST(OutlineCleaning, StrokeWiderThanItsOutlineCoversItsInside) {
    const struct {
        const char* name;
        std::vector<Vec2> points;
    } cases[] = {
        {"circle of radius 3", cleanCircle({50, 50}, 3, 32)},
        {"square of side 4", {{48, 48}, {52, 48}, {52, 52}, {48, 52}}},
        {"eight-armed star", cleanStar(4, 30)},
        {"thin bar", {{30, 48}, {70, 48}, {70, 51}, {30, 51}}},
    };
    for (const auto& c : cases) {
        MeshPool pool;
        cleanBuild("cookie cutter", pool, {cleanPath({cleanPolygon(c.points)})}, false);
        ASSERT_FALSE(pool.meshes.empty()) << c.name;
        EXPECT_EQ(cleanDefect(pool), "") << c.name;
        OutlinePolygon outline;
        for (const Vec2& p : c.points) outline.addPoint({-p.x, p.y});  // mirrored as the cutter is
        int inside = 0, covered = 0;
        for (float x = -90; x <= -10; x += 0.5f)
            for (float y = 10; y <= 90; y += 0.5f)
                if (outline.pointInside({x, y})) {
                    ++inside;
                    covered += topFaceCovers(pool.meshes[0], x, y, 2.0f);
                }
        ASSERT_GT(inside, 0) << c.name;
        EXPECT_EQ(covered, inside) << c.name << ": the flange has holes inside the outline";
    }
}

// Seeded random outlines (a star-shaped polygon with near-duplicates, straight-run points and
// near-closing points added) against their own area: the extrusion's volume is the polygon's
// area times its height, and every builder's solids are sound.
TEST(OutlineCleaning, RandomOutlinesWithArtefactsKeepTheirArea) {
    ProgramRandom rnd(2024);
    const auto uniform = [&] { return static_cast<float>(rnd.next()) / static_cast<float>(kProgramRandMax); };
    for (int round = 0; round < 12; ++round) {
        const int n = 8 + static_cast<int>(uniform() * 40);
        std::vector<Vec2> clean;
        for (int i = 0; i < n; ++i) {
            const float a = 2 * kCleanPi * (static_cast<float>(i) + 0.8f * uniform()) / static_cast<float>(n);
            const float r = 15 + 25 * uniform();
            clean.push_back({60 + r * std::cos(a), 60 + r * std::sin(a)});
        }
        OutlinePolygon oracle;
        for (const Vec2& p : clean) oracle.addPoint(p);
        const double area = std::fabs(oracle.doubledArea()) / 2;
        std::vector<Vec2> noisy;
        for (int i = 0; i < n; ++i) {
            const Vec2 p = clean[static_cast<size_t>(i)], q = clean[static_cast<size_t>((i + 1) % n)];
            noisy.push_back(p);
            const float kind = uniform();
            if (kind < 0.3f) noisy.push_back(p + Vec2(uniform() * 1e-4f, uniform() * 1e-4f));
            else if (kind < 0.6f) noisy.push_back(p + (q - p) * uniform());
        }
        noisy.push_back(clean[0] + Vec2(2e-5f, 1e-5f));
        for (const char* builder : kCleanBuilders) {
            MeshPool pool;
            cleanBuild(builder, pool, {cleanPath({cleanPolygon(noisy)})}, false);
            EXPECT_EQ(cleanDefect(pool), "") << builder << ", round " << round;
            if (std::string(builder) == "extrusion" && !pool.meshes.empty()) {
                EXPECT_NEAR(checkMeshes(pool.meshes).volume, 2 * area, 2 * area * 1e-3) << "round " << round;
            }
        }
    }
}

// Densely sampled contours keep their shape: chords are measured from the last point kept.
TEST(OutlineCleaning, DenseContoursKeepTheirShapeAndStaySmall) {
    for (const int n : {4000, 100000}) {
        BezierPath disc = cleanPath({cleanPolygon(cleanCircle({50, 50}, 40, n))});
        PolygonSet set;
        disc.flattenToPolygons(set, 0.1f);
        ASSERT_EQ(set.polygons.size(), 1u) << n;
        EXPECT_NEAR(std::fabs(set.polygons[0].doubledArea()) / 2, kCleanPi * 1600, 0.5) << n;
        for (const char* builder : {"extrusion", "cookie cutter"}) {
            MeshPool pool;
            cleanBuild(builder, pool, {disc}, false);
            EXPECT_EQ(cleanDefect(pool), "") << builder << ", " << n;
            size_t facets = 0;
            for (const PLXRmesh& m : pool.meshes) facets += m.indices.size() / 3;
            // Points 0.1 apart on a circumference of 251 mm: a few thousand per outline and layer.
            EXPECT_LT(facets, 500000u) << builder << ", " << n;
        }
    }
}

// Shapes that enclose no area make nothing, and say so.
TEST(OutlineCleaning, ShapesWithoutAreaMakeNothing) {
    BezierContour flat;  // a curve whose handles lie on its chord
    flat.addPoint({140, 115}, {}, {5, 0});
    flat.addPoint({154.628f, 115}, {-4.628f, 0}, {});
    const std::vector<BezierPath> cases[] = {
        {cleanPath({std::move(flat)})},
        {cleanPath({cleanPolygon({{10, 10}, {10, 10}})})},
        {cleanPath({cleanPolygon({{0, 0}, {30, 0}, {60, 0}})})},
        {cleanPath({cleanPolygon({{0, 0}, {0, 20}, {0, 20}, {0, 0}})})},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        for (const char* builder : kCleanBuilders) {
            MeshPool pool;
            cleanBuild(builder, pool, cases[i]);
            EXPECT_TRUE(pool.meshes.empty()) << builder << ", case " << i << ": " << cleanDefect(pool);
        }
}

// The cookie cutter and the stencil (pool-only builders).
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/random.h"
#include "built_solids.h"
#include "model/mesh_check.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outline_fixtures.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"

namespace {

float horizontalExtent(const PLXRmesh& m) { return m.box.max.x - m.box.min.x; }

// Whether a top-cap triangle (normal +Y) at height y covers (x, z).
bool solidAt(const MeshPool& pool, float x, float z, float y) {
    // One covering triangle in one mesh is enough. The test uses pool coordinates, so offsets held
    // by scene models play no part.
    for (const PLXRmesh& m : pool.meshes)
        if (topFaceCovers(m, x, z, y)) return true;
    return false;
}

// The volumes are signed, so a surface wound inside out counts negative; a positive sum shows that
// the facets face outwards on the whole.
double poolVolume(const MeshPool& pool) {
    double v = 0;
    for (const PLXRmesh& m : pool.meshes) v += soupSignedVolume(m.vertices);
    return v;
}

}  // namespace

TEST(CookieCutter, LayersPoolOrderAndScale) {
    BezierPath circle = loadFixturePath("circle_r110.json");
    circle.translate({-120, -120});
    circle.scale(-1, 1);  // as the import mirrors it
    {
        MeshPool pool;
        buildCookieCutter(pool, {circle}, 0xff00ff00u, false, BedLimits::round(65, 130));
        ASSERT_EQ(pool.meshes.size(), 10u) << "flange, wall, 8 slices";
        // The flange reaches 5e beyond the outline, so a radius of 110 becomes 115 and the width
        // 230.
        EXPECT_NEAR(horizontalExtent(pool.meshes[0]), 2 * (110 + 5), 0.5) << "e = 1 without fit";
        EXPECT_FLOAT_EQ(pool.meshes[0].box.max.y, 2.0f);
        EXPECT_FLOAT_EQ(pool.meshes[1].box.min.y, 2.0f);
        EXPECT_FLOAT_EQ(pool.meshes[1].box.max.y, 12.0f);
        EXPECT_FLOAT_EQ(pool.meshes[9].box.max.y, 14.0f);
        EXPECT_NEAR(horizontalExtent(pool.meshes[9]), 2 * (110 + 0.10625), 0.05);
        EXPECT_GT(poolVolume(pool), 0.0);
    }
    {
        MeshPool pool;
        buildCookieCutter(pool, {circle}, 0xff00ff00u, true, BedLimits::round(65, 130));
        // e = 2: before fitting the flange reaches 120 and the blade ends 0.2125 off the outline;
        // the fit scales X and Z by 65 over the result's radius, half its horizontal diagonal.
        const float f = 65.0f / (120.0f * std::sqrt(2.0f));
        // Doubling e doubles both offsets: the flange's from 5 to 10 and the blade's from 0.10625
        // to 0.2125. With f about 0.383 the flange shrinks from 240 to about 91.9 and the last
        // slice from 220.4 to about 84.4.
        EXPECT_NEAR(horizontalExtent(pool.meshes[0]), 240 * f, 0.5);
        EXPECT_NEAR(horizontalExtent(pool.meshes[9]), 2 * (110 + 0.2125) * f, 0.1);
        EXPECT_NEAR(pool.meshes[0].box.min.x + pool.meshes[0].box.max.x, 0.0f, 0.5f) << "centred";
        // The fit leaves heights alone and the flange still starts on the bed.
        EXPECT_FLOAT_EQ(pool.meshes[0].box.min.y, 0.0f);
    }
    {  // two paths: flanges of both, walls of both, then slice by slice
        MeshPool pool;
        BezierPath a, b;
        a.addContour(squareContour(0, 0, 20));
        b.addContour(squareContour(100, 0, 20));
        buildCookieCutter(pool, {a, b}, 0, false, BedLimits::round(65, 130));
        // Two paths times ten layers. A mesh's index is 2 * layer + path, so 0 and 1 are the
        // flanges, 2 and 3 the walls, and 5 is the second square's first slice.
        ASSERT_EQ(pool.meshes.size(), 20u);
        // With a 5-wide flange the first square ends near x = 25 and the second begins near 95, so
        // x = 50 tells them apart.
        EXPECT_LT(pool.meshes[0].box.max.x, 50.0f);
        EXPECT_GT(pool.meshes[1].box.min.x, 50.0f);
        EXPECT_FLOAT_EQ(pool.meshes[1].box.max.y, 2.0f);
        EXPECT_FLOAT_EQ(pool.meshes[3].box.max.y, 12.0f);
        EXPECT_FLOAT_EQ(pool.meshes[4].box.min.y, 12.0f);
        EXPECT_FLOAT_EQ(pool.meshes[5].box.min.y, 12.0f);
        EXPECT_GT(pool.meshes[5].box.min.x, 50.0f);
    }
}

TEST(Stencil, RingHoleAndIsland) {
    const BezierPath o = loadFixturePath("ring_o.json");  // centre (60, 60), radii 50 and 30
    MeshPool pool;
    buildStencil(pool, {o}, 0, false, BedLimits::round(65, 130), true, 0.1f);
    ASSERT_EQ(pool.meshes.size(), 1u);
    // The probes are taken at y = 2, the height of the top face. The centre is inside the inner
    // radius 30, while x = 100 is 40 from the centre and so between the radii 30 and 50.
    EXPECT_TRUE(solidAt(pool, 60, 60, 2)) << "the island";
    EXPECT_FALSE(solidAt(pool, 60 + 40, 60, 2)) << "the ring is cut out";
    // The ring's bounds start at 60 - 50 = 10 and the frame adds 5, so its corner is at (5, 5): a
    // probe at 7 hits it and one at 3 misses.
    EXPECT_TRUE(solidAt(pool, 7, 7, 2)) << "the frame corner";
    EXPECT_FALSE(solidAt(pool, 3, 3, 2)) << "beyond the 5-wide frame";
    EXPECT_FLOAT_EQ(pool.meshes[0].box.min.x, 5.0f) << "frame from the bounds minus 5";
    EXPECT_GT(poolVolume(pool), 0.0);

    MeshPool rectPool;
    BezierPath r;
    r.addContour(squareContour(0, 0, 40));
    // Moving the two far corners turns the 40 square into a 40 x 20 rectangle. This depends on
    // squareContour putting points 2 and 3 on the side of larger y, in that order.
    r.contours[0].points[2] = {40, 20};
    r.contours[0].points[3] = {0, 20};
    buildStencil(rectPool, {r}, 0, false, BedLimits::round(65, 130), true, 0.1f);
    // The frame adds 5 on every side, giving 50 x 30 around a 40 x 20 hole: (1500 - 800) * 2 =
    // 1400.
    EXPECT_NEAR(poolVolume(rectPool), (50 * 30 - 40 * 20) * 2.0, 1.0);
}

namespace {

BezierPath rect40x20() { return loadFixturePath("rect_40x20.json"); }

// The box is only current after update, so call this again after changing the model rather than
// keeping an earlier result.
Box3 modelBox(SceneModel& m, const MeshPool& pool) {
    m.update(&pool, Matrix34Identity);
    return m.worldBox;
}

}  // namespace

TEST(ModelBuilders, ExtrusionGivesOneCentredGroup) {
    MeshPool pool;
    Scene scene;
    buildExtrusion(pool, scene, {rect40x20()}, 2.0f, 0xff112233u, true, BedLimits::round(65, 130), 0.1f);
    ASSERT_EQ(scene.models.size(), 1u);
    SceneModel& g = scene.models[0];
    EXPECT_TRUE(g.isGroup());
    ASSERT_EQ(g.children.size(), 1u);
    ASSERT_EQ(pool.meshes.size(), 1u);
    // A box has six faces of two triangles each, and vertices are not shared: 12 * 3 = 36.
    EXPECT_EQ(pool.meshes[0].vertices.size(), 36u);
    const Box3 b = modelBox(g, pool);
    EXPECT_FLOAT_EQ(b.min.y, 0.0f);
    EXPECT_FLOAT_EQ(b.max.y, 2.0f);
    EXPECT_NEAR(b.min.x + b.max.x, 0.0f, 1e-4f);
    // Half the diagonal is sqrt(20 * 20 + 10 * 10), about 22.4, which is below the bed radius of
    // 65, so asking for a fit changes the position but not the size.
    EXPECT_NEAR(b.max.x - b.min.x, 40.0f, 1e-4f) << "radius 22.4 fits: not scaled";
    EXPECT_EQ(g.selected, 1);
}

TEST(ModelBuilders, BoxesAndPlaqueHeights) {
    struct Case {
        int kind;
        size_t models;
        // The emboss row ends in zeros because it yields a single model, and the second model's
        // heights are compared only when there are two.
        float bodyTop, secondBottom, secondTop;
    } cases[] = {{kConvertJewelBox, 2, 17, 20, 27}, {kConvertStencilBox, 2, 17, 20, 27}, {kConvertEmboss, 1, 5, 0, 0}};
    for (const Case& c : cases) {
        MeshPool pool;
        Scene scene;
        const std::vector<BezierPath> paths{rect40x20()};
        if (c.kind == kConvertJewelBox) buildJewelBox(pool, scene, paths, 2.0f, 0, true, BedLimits::round(65, 130), true, 0.1f);
        if (c.kind == kConvertStencilBox) buildStencilBox(pool, scene, paths, 0, true, BedLimits::round(65, 130), 0.1f);
        if (c.kind == kConvertEmboss) buildEmboss(pool, scene, paths, 0, true, BedLimits::round(65, 130), 0.1f);
        ASSERT_EQ(scene.models.size(), c.models) << c.kind;
        const Box3 body = modelBox(scene.models[0], pool);
        EXPECT_FLOAT_EQ(body.min.y, 0.0f) << c.kind;
        EXPECT_FLOAT_EQ(body.max.y, c.bodyTop) << c.kind;
        if (c.models > 1) {
            const Box3 lid = modelBox(scene.models[1], pool);
            EXPECT_FLOAT_EQ(lid.min.y, c.secondBottom) << c.kind;
            EXPECT_FLOAT_EQ(lid.max.y, c.secondTop) << c.kind;
        }
        double volume = 0;
        // Summed over the whole pool, because one builder spreads its parts over several meshes.
        for (const PLXRmesh& m : pool.meshes) volume += soupSignedVolume(m.vertices);
        EXPECT_GT(volume, 0.0) << c.kind;
    }
    // The emboss border: 2 wide, from 2 to 4 outside the 40 x 20 outline (e = 1 below radius 55);
    // at the rectangle's corners the offsets lie along the bisector, so x reaches d / sqrt 2 beyond.
    MeshPool pool;
    Scene scene;
    // Built again without fitting, so that pool coordinates stay in the units of the outline and
    // the offsets can be read off directly.
    buildEmboss(pool, scene, {rect40x20()}, 0, false, BedLimits::round(65, 130), 0.1f);
    ASSERT_GE(pool.meshes.size(), 3u);
    // Only the outer offset of 4 matters for the maximum: 40 + 4 * 0.707 is about 42.83. The
    // plate's 3 gives about 42.12 in the same way.
    EXPECT_NEAR(pool.meshes[1].box.max.x, 40 + 4 * std::sqrt(0.5f), 0.01f);
    EXPECT_FLOAT_EQ(pool.meshes[1].box.max.y, 5.0f);
    EXPECT_NEAR(pool.meshes[0].box.max.x, 40 + 3 * std::sqrt(0.5f), 0.01f) << "the plate grown by 3";
    // The relief: its mesh 0..3, its model moved up by 2.
    EXPECT_FLOAT_EQ(pool.meshes[2].box.max.y, 3.0f);
    ASSERT_EQ(scene.models.at(0).children.size(), 2u);
    // The mesh's top at 3 plus the model's shift of 2 gives 5, level with the top of the border.
    // Pool boxes lack that shift, so the relief is measured through its model.
    const Box3 relief = modelBox(scene.models[0].children[1], pool);
    EXPECT_FLOAT_EQ(relief.min.y, 2.0f);
    EXPECT_FLOAT_EQ(relief.max.y, 5.0f);
}

TEST(ModelBuilders, JewelBoxOfTwoFarShapes) {
    MeshPool pool;
    Scene scene;
    buildJewelBox(pool, scene, {loadFixturePath("two_shapes.json")}, 2.0f, 0, false, BedLimits::round(65, 130), true, 0.1f);
    // Floor, wall, lip, lid plate, rim, plug, decorations: lip and plug follow exactly one shape.
    ASSERT_EQ(pool.meshes.size(), 7u);
    // A mesh counts as spanning both shapes when its box starts left of x = 100 and ends right of
    // x = 400. A part that follows one shape can meet only one of the two conditions.
    const auto spansBoth = [](const PLXRmesh& m) { return m.box.min.x < 100 && m.box.max.x > 400; };
    EXPECT_TRUE(spansBoth(pool.meshes[0])) << "floor around each";
    EXPECT_TRUE(spansBoth(pool.meshes[1])) << "wall around each";
    EXPECT_FALSE(spansBoth(pool.meshes[2])) << "lip around one";
    EXPECT_TRUE(spansBoth(pool.meshes[3])) << "lid plate around each";
    EXPECT_FLOAT_EQ(pool.meshes[3].box.min.y, 3.0f);
    EXPECT_TRUE(spansBoth(pool.meshes[4])) << "rim around each";
    EXPECT_FALSE(spansBoth(pool.meshes[5])) << "plug around one";
}

namespace {

// The closing side is implied by the closed flag, so callers do not repeat the first point at the
// end.
BezierContour polygonContour(std::initializer_list<Vec2> points) {
    BezierContour c;
    for (const Vec2& p : points) c.addPoint(p);
    c.closed = 1;
    return c;
}

BezierContour circleContour(float cx, float cy, float r, int n, bool ccw) {
    BezierContour c;
    for (int i = 0; i < n; ++i) {
        // Counting down from n visits the same angles in reverse: for n = 16 the clockwise walk
        // starts at a full turn, which is the same place as angle 0, and ends at one sixteenth.
        // The start is not added twice in either direction.
        const float a = 6.2831853f * static_cast<float>(ccw ? i : n - i) / static_cast<float>(n);
        c.addPoint({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.closed = 1;
    return c;
}

}  // namespace

// Every builder over outlines that make tessellators stumble: each solid is sound (closed,
// consistently oriented, no edge of more than two facets, no zero-area facet).
TEST(OutlineBuilders, DegenerateOutlinesGiveClosedSurfaces) {
    // The contours arrive by value, so they can be moved into the path without touching the
    // caller's own.
    const auto path = [](std::vector<BezierContour> contours) {
        BezierPath p;
        for (BezierContour& c : contours) p.addContour(std::move(c));
        return p;
    };
    std::vector<BezierContour> field;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so the field is the same on every run. The unsigned
    // product wraps by definition, and the result lies from 0 up to but not including 1.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) / 65536 % 32768 / 32768.0f; };
    for (int i = 0; i < 150; ++i) {
        // The declarators run in order, so x takes the first draw and y the second; swapping them
        // would give a different field. Radius goes by i % 3 and winding by i % 2, so the six
        // combinations repeat every six circles.
        const float x = 100 * next(), y = 100 * next(), r = i % 3 == 0 ? 4 : (i % 3 == 1 ? 7 : 11);
        field.push_back(circleContour(x, y, r, 16, i % 2 == 0));
    }
    const struct {
        const char* name;
        std::vector<BezierPath> paths;
    } cases[] = {
        {"collinear and repeated points",
         {path({polygonContour({{0, 0}, {10, 0}, {20, 0}, {20, 0}, {30, 0}, {30, 10}, {30, 20}, {15, 20}, {0, 20},
                                {0, 10}})})}},
        {"squares touching at a corner", {path({squareContour(0, 0, 20), squareContour(20, 20, 20)})}},
        {"squares sharing an edge", {path({squareContour(0, 0, 20), squareContour(20, 0, 20)})}},
        {"paths sharing an edge", {path({squareContour(0, 0, 20)}), path({squareContour(20, 5, 10)})}},
        {"tiny contours", {path({squareContour(0, 0, 20), squareContour(30, 30, 0.05f), squareContour(5, 5, 0.01f)})}},
        {"self-crossing path", {path({polygonContour({{0, 0}, {30, 30}, {30, 0}, {0, 30}})})}},
        {"dense overlapping circles", {path(field)}},
    };
    const BedLimits area = BedLimits::round(65, 130);
    for (const auto& c : cases)
        for (const char* builder : {"extrusion", "cookie cutter", "jewel box", "stencil", "stencil box", "emboss"}) {
            // A fresh pool for each builder keeps the defect search to the solids of that builder
            // alone.
            MeshPool pool;
            Scene scene;
            // Each builder gets its own copy, so nothing it might do to the paths can reach the
            // next one.
            std::vector<BezierPath> paths = c.paths;
            // Comparing two const char pointers with == would compare addresses; the std::string
            // makes the tests below compare text.
            const std::string b = builder;
            if (b == "extrusion") buildExtrusion(pool, scene, paths, 2.0f, 0, true, area, 0.1f);
            if (b == "cookie cutter") buildCookieCutter(pool, paths, 0, true, area);
            if (b == "jewel box") buildJewelBox(pool, scene, paths, 2.0f, 0, true, area, true, 0.1f);
            if (b == "stencil") buildStencil(pool, paths, 0, true, area, true, 0.1f);
            if (b == "stencil box") buildStencilBox(pool, scene, paths, 0, true, area, 0.1f);
            if (b == "emboss") buildEmboss(pool, scene, paths, 0, true, area, 0.1f);
            // Each solid on its own: stacked layers touch one another.
            EXPECT_EQ(built_solids::firstDefect(pool), "") << builder << ", " << c.name;
        }
}

// Dense artwork: one path of 2,000 overlapping 16-point circles (radii 4, 7 or 11) in a 300 mm
// square, every other one wound the other way. Each layer of the cutter (flange, wall, the edge's
// slices), spread over as many pool meshes as its size needs, is one sound solid.
TEST(CookieCutter, DenseOverlappingCirclesGiveClosedSolids) {
    BezierPath path;
    // The fixed seed makes the layout repeatable, so a failing layer can be reproduced.
    ProgramRandom rnd(53);
    for (int i = 0; i < 2000; ++i) {
        // Multiplying by 300.0f first makes the division a floating-point one. As above, x is
        // drawn before y.
        const float x = 300.0f * rnd.next() / kProgramRandMax, y = 300.0f * rnd.next() / kProgramRandMax;
        const float r = i % 3 == 0 ? 4.0f : (i % 3 == 1 ? 7.0f : 11.0f);
        // A refused contour stops the test here, as the later checks would otherwise pass on a
        // sparser drawing than intended.
        ASSERT_TRUE(path.addContour(circleContour(x, y, r, 16, i % 2 == 0)));
    }
    path.scale(-1, 1);  // as the import mirrors it
    MeshPool pool;
    buildCookieCutter(pool, {path}, 0, true, BedLimits::round(65, 130));
    std::vector<CutterLayer> layers = cutterLayers();
    // Unless the meshes could be sorted into layers, the checks below would mean nothing, hence
    // the ASSERT.
    ASSERT_TRUE(sortIntoCutterLayers(pool, layers));
    for (size_t k = 0; k < layers.size(); ++k) {
        // The meshes of a layer are checked together: where a layer is split over several meshes,
        // an edge on the split has its second facet in another mesh, and a check of one mesh alone
        // would see it as open.
        const MeshCheck c = checkMeshes(layers[k].meshes);
        EXPECT_TRUE(c.sound()) << "layer " << k << " (" << layers[k].meshes.size() << " meshes): " << c.summary();
    }
}

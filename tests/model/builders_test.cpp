/*
 * Builds solids and picture reliefs of known size and compares their vertices, normals and counts
 * with values worked out by hand. Round solids are checked from their profile points up to the
 * finished rings of vertices. The mesh helpers work as a chain: corners are welded into shared
 * points, triangles that collapsed are dropped, and the uses of each remaining edge are counted.
 * The solids go through that chain to show that they are closed, and later tables check its steps
 * on small inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/lithophane.h"
#include "model/mesh_maps.h"
#include "model/primitives.h"

namespace {
// A ring holds segments + 1 vertices, because the seam position is stored twice. With 60 segments,
// vertex 3660 is the first of ring 60.
size_t ringOf(size_t vertex, int segments) { return vertex / static_cast<size_t>(segments + 1); }
bool allFinite(const PLXRmesh& m) {
    for (const Vec3& v : m.vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    return true;
}
}  // namespace

TEST(Primitives, CylinderRimsAreCreases) {
    std::vector<Vec2> p;
    appendProfileSegment(p, {0, 20}, {10, 20}, 60);
    appendProfileSegment(p, {10, 20}, {10, 0}, 60);
    appendProfileSegment(p, {10, 0}, {0, 0}, 60);
    std::vector<Vec2> n;
    // A crease needs two normals at one position, so the rim point must be present twice. The top
    // disc takes indices 0 to 60, the side 61 to 121, and the bottom starts at 122.
    computeProfileNormals(p, n, true);
    // Top rim copies at 60 and 61, bottom rim copies at 121 and 122.
    EXPECT_EQ(p[60], p[61]);
    EXPECT_EQ(n[60], (Vec2{0, 1}));
    EXPECT_EQ(n[61], (Vec2{1, 0}));
    EXPECT_EQ(n[121], (Vec2{1, 0}));
    EXPECT_EQ(n[122], (Vec2{0, -1}));

    const PLXRmesh cyl = createCylinderMesh({0, 0, 0}, 10, 20, 0xffffffffu, 60);
    // No band joins the two copies of a rim point.
    for (size_t i = 0; i < cyl.indices.size(); i += 3) {
        // The first and third corners of a triangle tell which two rings it joins. Triangles
        // between the two copies of a rim would have no area.
        const size_t ra = ringOf(cyl.indices[i], 60), rc = ringOf(cyl.indices[i + 2], 60);
        EXPECT_FALSE(ra == 60 && rc == 61);
        EXPECT_FALSE(ra == 121 && rc == 122);
    }

    std::vector<Vec2> seg;
    appendProfileSegment(seg, {0, 0}, {3, 0}, 3);
    EXPECT_EQ(seg, (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(Primitives, RevolutionDetails) {
    // The centre is 10 up and the radius is 10, so the lowest point is the origin. All 61 vertices
    // of the first ring must meet there.
    const PLXRmesh sphere = createSphereMesh({0, 10, 0}, 10, 0xffffffffu, 0, 60, 60, false);
    for (int j = 0; j <= 60; ++j) {
        EXPECT_NEAR(sphere.vertices[static_cast<size_t>(j)].x, 0, 1e-5);
        EXPECT_NEAR(sphere.vertices[static_cast<size_t>(j)].y, 0, 1e-5);
    }

    const PLXRmesh torus = createTorusMesh({0, 0, 0}, 20, 5, 0xffffffffu, 32, 60);
    EXPECT_NEAR(torus.normals[0].y, 1, 1e-6);
    EXPECT_NEAR(torus.normals[torus.normals.size() - 1].y, 1, 1e-6);

    const PLXRmesh spring = createSpringMesh({0, 0, 0}, 20, 30, 3, 2, 0xffffffffu, 16, 20);
    // Vertex 60 is at the same x as vertex 0 and the full 30 higher, so the steps between them
    // make whole turns.
    EXPECT_FLOAT_EQ(spring.vertices[60].y - spring.vertices[0].y, 30.f);
    EXPECT_NEAR(spring.vertices[60].x, spring.vertices[0].x, 1e-4);

    // 60 segments: the flat rings get 60 / 4 = 15 steps, so 16 profile points.
    const PLXRmesh tube = createTubeMesh({0, 0, 0}, 5, 10, 20, 0xffffffffu, 60);
    size_t topRing = 0;
    // Index r * 61 takes the first vertex of each ring. The comparison is exact, so the top has to
    // lie at precisely 20.
    for (size_t r = 0; r * 61 < tube.vertices.size(); ++r)
        if (tube.vertices[r * 61].y == 20.f) ++topRing;
    EXPECT_EQ(topRing, 16u + 1u + 1u);  // 16 top points, the crease copy at the outer rim, the closing point
}

TEST(Primitives, QuadSolids) {
    const PLXRmesh c = createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, true);
    EXPECT_EQ(c.vertices.size(), 36u);
    EXPECT_EQ(c.indices.size(), 36u);
    float umin = 9, umax = -9;
    // Vertices 12 to 17 are the third face. Its u runs from 2/6 to 3/6, the third of six equal
    // strips.
    for (size_t i = 12; i < 18; ++i) {
        umin = std::fmin(umin, c.texCoords[i].x);
        umax = std::fmax(umax, c.texCoords[i].x);
    }
    EXPECT_FLOAT_EQ(umin, 1.f / 3);
    EXPECT_FLOAT_EQ(umax, 0.5f);
    // 6 faces of 30 x 30 cells with two triangles each make 10800.
    EXPECT_EQ(createPanelShape(PanelShape::Cube, 0xffffffffu).triangleCount(), 10800u);
    // Outward facets on every flat solid.
    for (PanelShape s : {PanelShape::Cube, PanelShape::Pyramid, PanelShape::Wedge}) {
        const PLXRmesh m = createPanelShape(s, 0xffffffffu);
        const Vec3 mid = m.box.centre();
        // Corners are read straight from the vertex array, not through the indices. This relies on
        // the flat solids storing three separate vertices for each triangle, in index order.
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            const Vec3 n = triangleNormal(m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]);
            const Vec3 centroid = (m.vertices[i] + m.vertices[i + 1] + m.vertices[i + 2]) / 3.f;
            EXPECT_GE(dot(n, centroid - mid), 0.f);
        }
    }
}

// The corners of every triangle, as the boolean operand preparation receives them.
static std::vector<float> triangleSoup(const PLXRmesh& m) {
    std::vector<float> soup;
    for (uint32_t i : m.indices) soup.insert(soup.end(), {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z});
    return soup;
}

// Faces that share a side put bit-identical points on it, so a solid welds into a closed surface
// both by exact position and on the boolean operands' 0.0001 grid (whose cells split values a
// rounding step apart, such as 8 and 7.99999905).
TEST(Primitives, SolidsWeldIntoClosedSurfaces) {
    struct Case {
        const char* name;
        PLXRmesh mesh;
        size_t points;  // 0: not checked
    };
    std::vector<Case> cases;
    const char* panelNames[] = {"cube", "cone", "cylinder", "dome", "pyramid", "sphere", "tcone", "torus", "tube", "wedge"};
    // The names are matched to the enum by position, so a new shape needs its name at the same
    // place in the list.
    for (int s = 0; s <= static_cast<int>(PanelShape::Wedge); ++s)
        cases.push_back({panelNames[s], createPanelShape(static_cast<PanelShape>(s), 0xffffffffu), 0});
    // Entry 0 is the cube from the loop above. On a closed quad surface there are twice as many
    // edges as quads, so points = quads + 2: 5402 here, and 6 * 169 + 2 = 1016 for the odd cuboid.
    cases[0].points = 6 * 30 * 30 + 2;  // Euler: a closed 30 x 30 grid on each face
    cases.push_back({"odd cuboid", createCuboidMesh({1.3f, 2.7f, -0.9f}, {3.1f, 0.7f, 5.3f}, 13, 0xffffffffu, false),
                     6 * 13 * 13 + 2});
    cases.push_back({"odd pyramid", createPyramidMesh({0.4f, -1.1f, 2.2f}, {2.9f, 7.7f, 1.3f}, 11, 0xffffffffu), 0});
    cases.push_back({"odd wedge", createWedgeMesh({-3.3f, 0.1f, 7.9f}, {1.7f, 4.6f, 9.1f}, 7, 0xffffffffu), 0});
    cases.push_back({"thin torus", createTorusMesh({0.3f, 1.9f, -4.4f}, 7.3f, 0.9f, 0xffffffffu, 17, 45), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> soup = triangleSoup(c.mesh);
        for (bool grid : {false, true}) {
            SCOPED_TRACE(grid ? "grid weld" : "exact weld");
            std::vector<float> pts;
            std::vector<uint32_t> idx, kept;
            if (grid) {
                weldVerticesOnGrid(soup, pts, idx, 0.0001f);
            } else {
                weldVerticesExact(soup, pts, idx);
            }
            // Where a ring shrinks to a point, as at a sphere's pole, welding leaves triangles
            // with a repeated corner. They go before the edges are counted, as they are no part of
            // the surface.
            appendNonDegenerateTriangles(idx, kept);
            ASSERT_FALSE(kept.empty());
            std::vector<std::vector<uint32_t>> table;
            // Starting at -1 shows that the call really writes both counts, since 0 is the
            // expected answer.
            int32_t open = -1, shared = -1;
            EXPECT_EQ(countOpenAndSharedEdges(kept, table, open, shared), 0);
            EXPECT_EQ(open, 0);
            EXPECT_EQ(shared, 0);
            if (c.points) {
                EXPECT_EQ(pts.size() / 3, c.points);
            }
        }
    }
}

TEST(Primitives, HalfRadianTurnIsSmooth) {
    // A turn of exactly 0.5 rad keeps one vertex; a sharper one doubles the point.
    const Vec2 d{0.877582312f, 0.47942555f};
    // The case only tests the limit if the measured angle is 0.5 to the last bit, so this is
    // asserted first.
    ASSERT_EQ(unsignedAngle2D({1, 0}, d), 0.5f);
    std::vector<Vec2> p{{0, 0}, {1, 0}, Vec2{1, 0} + d};
    std::vector<Vec2> n;
    computeProfileNormals(p, n, false);
    EXPECT_EQ(p.size(), 3u);
    std::vector<Vec2> sharp{{0, 0}, {1, 0}, {1 + std::cos(0.6f), std::sin(0.6f)}};
    // The extra point is inserted into the caller's profile, which grows from 3 to 4, and the
    // normals keep step with it.
    computeProfileNormals(sharp, n, false);
    EXPECT_EQ(sharp.size(), 4u);
    EXPECT_EQ(n.size(), 4u);
}

TEST(Lithophane, DownscaleTable) {
    struct Case {
        int w, h, limit, ew, eh;
    };
    // Sizes are halved, not fitted to the limit: 1000 with a limit of 800 becomes 500. The other
    // side is halved too, and odd sizes lose their remainder, so 1001 x 11 becomes 500 x 5.
    const Case cases[] = {{1000, 600, 500, 500, 300}, {1000, 600, 800, 500, 300}, {700, 600, 500, 350, 300},
                          {700, 600, 800, 700, 600},  {1001, 11, 500, 500, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
        std::vector<uint8_t> src(static_cast<size_t>(c.w * c.h * 4), 7), out;
        int w = c.w, h = c.h, pitch = c.w * 4, bpp = 4;
        downscaleImageToFit(out, src.data(), w, h, pitch, bpp, c.limit);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(pitch, 4 * c.ew);
        EXPECT_EQ(out.size(), static_cast<size_t>(c.ew * c.eh * 4));
    }
    // A 2x2 block of samples 0, 0, 0, 3 averages to 0 (truncation).
    const uint8_t block[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3};
    std::vector<uint8_t> out;
    int w = 2, h = 2, pitch = 8, bpp = 4;
    downscaleImageToFit(out, block, w, h, pitch, bpp, 1);
    EXPECT_EQ(out[0], 0);

    const uint8_t bgr[3] = {10, 20, 30};
    // The earlier call wrote its results into these variables, so they are set afresh. The picture
    // already fits, yet its three-byte pixel still has its first and third bytes swapped and gains
    // an alpha of 255.
    w = 1, h = 1, pitch = 3, bpp = 3;
    downscaleImageToFit(out, bgr, w, h, pitch, bpp, 500);
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 255}));

    uint8_t rgb[3];
    widenRgb565(0xffff, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
    // One step in each field shows rounding up: 255 / 31 = 8.2 gives 9 and 255 / 63 = 4.05 gives
    // 5.
    widenRgb565(static_cast<uint16_t>((1u << 11) | (1u << 5) | 1u), rgb);
    EXPECT_EQ(rgb[0], 9);
    EXPECT_EQ(rgb[1], 5);
    EXPECT_EQ(rgb[2], 9);
}

namespace {
// Each row runs from 0 in the first column to 255 in the last, the same in all four channels. The
// width must be at least 2, or the division is by zero.
std::vector<uint8_t> gradient(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int k = 0; k < 4; ++k) px[static_cast<size_t>((r * w + c) * 4 + k)] = static_cast<uint8_t>(c * 255 / (w - 1));
    return px;
}
}  // namespace

TEST(Lithophane, FlatReliefHeights) {
    const std::vector<uint8_t> px = gradient(50, 30);
    const PLXRmesh m = createImageMesh(19, px.data(), 50, 30, 200, 4, {0, 0, 0}, {50, 3, 30}, 0xffffffffu, 0.7f, true);
    EXPECT_FLOAT_EQ(m.box.max.y, 3.0f);
    EXPECT_EQ(m.box.min.y, 0.f);
    float topMin = 1e9f;
    // The relief surface comes first in the mesh: 50 x 30 samples leave 49 x 29 cells of two
    // triangles, 6 vertices each. Its lowest point is the 0.7 minimum, under the lightest column.
    for (size_t i = 0; i < 49 * 29 * 6; ++i) topMin = std::fmin(topMin, m.vertices[i].y);
    EXPECT_FLOAT_EQ(topMin, 0.7f);
    // The darkest column (left, sample 0) is the thick one; the image's top row lies at -z.
    EXPECT_FLOAT_EQ(m.vertices[0].y, 3.0f);
    EXPECT_FLOAT_EQ(m.vertices[0].z, -15.f);
    EXPECT_EQ(m.name, "imageMesh");
    EXPECT_TRUE(m.isConsistent());
}

TEST(Lithophane, WizardTube) {
    const std::vector<uint8_t> px = gradient(400, 200);
    const PLXRmesh m = createWizardLithophane(LithophaneKind::Tube, px.data(), 400, 200, 1600, 4, 0xffffffffu);
    // The picture's width is wrapped round a circle of radius 40, about 251.33 long, and the
    // height keeps the 400 x 200 proportions: half of that, 125.66.
    const float Y = 40.f * 6.2831855f * 200.f / 400.f;
    EXPECT_NEAR(m.box.max.y, Y, 1e-3);
    EXPECT_NEAR(Y, 125.66f, 0.01f);
    float rmin = 1e9f, rmax = 0, footTop = 0;
    for (size_t i = 0; i < 399 * 199 * 6; ++i) {
        const Vec3& v = m.vertices[i];
        const float r = std::sqrt(v.x * v.x + v.z * v.z);
        rmin = std::fmin(rmin, r);
        rmax = std::fmax(rmax, r);
    }
    // A radius under 25 leaves out the picture wall at 40.7 to 43. What remains reaches up 4 of
    // the 199 row steps, about 2.53.
    for (const Vec3& v : m.vertices)
        if (std::sqrt(v.x * v.x + v.z * v.z) < 25.f) footTop = std::fmax(footTop, v.y);
    EXPECT_NEAR(rmin, 40.7f, 1e-3);
    EXPECT_NEAR(rmax, 43.0f, 1e-3);
    EXPECT_NEAR(footTop, 4 * Y / 199, 1e-3);
    EXPECT_EQ(m.modelId, 21);
}

TEST(Lithophane, DegenerateImagesStayFinite) {
    const std::vector<uint8_t> uniform(16 * 8 * 4, 128);
    const PLXRmesh flat = createImageMesh(19, uniform.data(), 16, 8, 64, 4, {0, 0, 0}, {1.6f, 3, 0.8f}, 0, 0.7f, true);
    EXPECT_TRUE(allFinite(flat));
    // A uniform picture has no range of samples to spread over the thickness. Sample 128 therefore
    // gives the minimum of 0.7, not the 1.85 or so that a fixed 0 to 255 scale would.
    EXPECT_FLOAT_EQ(flat.box.max.y, 0.7f);
    const PLXRmesh tube = createImageTubeMesh(21, uniform.data(), 16, 8, 64, 4, {0, 0, 0}, 40, 3, 6.2831855f, 0, 0.7f, true);
    EXPECT_TRUE(allFinite(tube));
    // A single column leaves no cell between neighbouring columns, so the mesh is empty.
    const PLXRmesh thin = createImageTubeMesh(21, uniform.data(), 1, 8, 4, 4, {0, 0, 0}, 40, 3, 6.2831855f, 0, 0.7f, true);
    EXPECT_TRUE(thin.vertices.empty());
}

TEST(MeshMaps, GridWeld) {
    struct Case {
        const char* name;
        std::vector<float> in;
        std::vector<float> points;
        std::vector<uint32_t> indices;
    };
    // With a 0.0001 step, 2^31 steps end near 214748, which is why the last case starts at 220000.
    const float nan = std::nanf("");
    const Case cases[] = {
        {"values within a step become one vertex", {0.00005f, 0, 0, -0.00005f, 0, 0}, {0, 0, 0}, {0, 0}},
        {"positive values move down to the grid", {0.00015f, 1, 1}, {0.0001f, 1, 1}, {0}},
        {"NaN becomes zero; beyond 2^31 steps floats are coarser than the grid and stay",
         {nan, 1e30f, -1e30f}, {0, 1e30f, -1e30f}, {0}},
        {"corners beyond 2^31 steps stay apart",
         {220000, 1e6f, -3e5f, 220010, 1e6f, -3e5f, 220000, 1000010, -3e5f, 220000, 1e6f, -300010},
         {220000, 1e6f, -3e5f, 220010, 1e6f, -3e5f, 220000, 1000010, -3e5f, 220000, 1e6f, -300010},
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four old values must vanish, since the points are replaced while the indices are
        // appended.
        std::vector<float> pts{5, 5, 5, 5};
        std::vector<uint32_t> idx;
        weldVerticesOnGrid(c.in, pts, idx, 0.0001f);
        ASSERT_EQ(pts.size(), c.points.size());
        for (size_t i = 0; i < pts.size(); ++i) EXPECT_FLOAT_EQ(pts[i], c.points[i]);
        EXPECT_EQ(idx, c.indices);
    }
    // Negative and positive zero compare equal, so they must also hash alike or one position would
    // get two vertices.
    EXPECT_EQ(positionKeyHash(-0.f, 0, 1), positionKeyHash(0.f, 0, 1));
    std::vector<float> pts;
    std::vector<uint32_t> idx{42};
    weldVerticesOnGrid({1, 2, 3}, pts, idx, 0.0001f);
    EXPECT_EQ(idx, (std::vector<uint32_t>{42, 0}));  // appended, not replaced
}

TEST(MeshMaps, EdgeTable) {
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
        int result;
        int32_t open, shared;
        std::vector<size_t> entries;
    };
    // The result adds 1 when an edge has a single triangle and 2 when one has more than two. The
    // table has a row for each edge, whichever way it is walked, with three entries a use: edge
    // 0-1 of the last case has three uses, so 9.
    const Case cases[] = {
        {"closed tetrahedron", {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}, 0, 0, 0, {6, 6, 6, 6, 6, 6}},
        {"one triangle", {0, 1, 2}, 1, 3, 0, {3, 3, 3}},
        {"three triangles on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}, 3, 6, 1, {9, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint32_t>> table;
        int32_t open = -1, shared = -1;
        EXPECT_EQ(countOpenAndSharedEdges(c.indices, table, open, shared), c.result);
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(shared, c.shared);
        std::vector<size_t> sizes;
        for (const auto& e : table) sizes.push_back(e.size());
        EXPECT_EQ(sizes, c.entries);
        // The counts alone, without the table.
        int32_t openOnly = -1, sharedOnly = -1;
        EXPECT_EQ(countEdgeUses(c.indices, openOnly, sharedOnly), c.result);
        EXPECT_EQ(openOnly, c.open);
        EXPECT_EQ(sharedOnly, c.shared);
    }
    // A tetrahedron given as 12 corners welds to 4 points.
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int tris[12] = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};
    std::vector<float> soup;
    for (int k : tris) soup.insert(soup.end(), v[k], v[k] + 3);
    std::vector<float> pts;
    std::vector<uint32_t> idx, kept;
    weldVerticesOnGrid(soup, pts, idx, 0.0001f);
    // 12 floats are 4 points of three coordinates; the 12 kept indices below are all 4 triangles.
    EXPECT_EQ(pts.size(), 12u);
    appendNonDegenerateTriangles(idx, kept);
    EXPECT_EQ(kept.size(), 12u);
    // The helper appends, so the earlier triangles are cleared first. Then 0, 1, 1 is dropped for
    // its repeated corner and 2, 3, 4 stays.
    kept.clear();
    appendNonDegenerateTriangles({0, 1, 1, 2, 3, 4}, kept);
    EXPECT_EQ(kept, (std::vector<uint32_t>{2, 3, 4}));
}

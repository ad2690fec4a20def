#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "model/mesh_check.h"
#include "model/mesh_maps.h"
#include "model/plane_split.h"
#include "model/primitives.h"
#include "model_test_support.h"

using namespace model_test;

namespace {

double volumeOf(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
    double s = 0;
    for (size_t i = 0; i + 2 < ix.size(); i += 3) s += dot(v[ix[i]], cross(v[ix[i + 1]], v[ix[i + 2]])) / 6.0;
    return s;
}

// Closed: after welding on a fine grid every edge is used exactly twice, once per direction.
bool isClosed(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
    std::vector<float> soup;
    for (uint32_t i : ix) soup.insert(soup.end(), {v[i].x, v[i].y, v[i].z});
    std::vector<float> pts;
    std::vector<uint32_t> welded, kept;
    weldVerticesOnGrid(soup, pts, welded, 0.0001f);
    appendNonDegenerateTriangles(welded, kept);
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (size_t i = 0; i + 2 < kept.size(); i += 3)
        for (int k = 0; k < 3; ++k) ++directed[{kept[i + k], kept[i + (k + 1) % 3]}];
    for (const auto& [e, n] : directed) {
        const auto back = directed.find({e.second, e.first});
        if (n != 1 || back == directed.end() || back->second != 1) return false;
    }
    return !kept.empty();
}

PLXRmesh box() { return createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false); }

PLXRmesh oneTriangle(Vec3 a, Vec3 b, Vec3 c) {
    PLXRmesh m;
    m.vertices = {a, b, c};
    m.indices = {0, 1, 2};
    m.elementCount = 3;
    return m;
}

}  // namespace

TEST(PlaneSplit, BoxCutMidwayClosesBothHalves) {
    struct Case {
        const char* name;
        Vec3 normal;
        Vec3 point;
        Matrix34 model;
    };
    const Case cases[] = {
        {"horizontal", {0, 1, 0}, {0, 0.25f, 0}, Matrix34Identity},
        {"upside-down normal", {0, -1, 0}, {0, 0.25f, 0}, Matrix34Identity},
        {"slanted through a turned, scaled model", normalised(Vec3{1, 2, 0.5f}), {0.1f, 0.2f, 0}, [] {
             Matrix34 m = rotationY(0.6f);
             m.m[0] *= 2;
             m.m[4] *= 0.5f;
             return m;
         }()},
    };
    const PLXRmesh b = box();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPlaneSplit s(b, c.model, c.normal, c.point);
        ASSERT_TRUE(s.split(false));
        ASSERT_EQ(s.capLoops.size(), 1u);
        s.buildCap();
        EXPECT_EQ(s.negativeNormals.size(), s.negativeVertices.size());
        EXPECT_TRUE(isClosed(s.negativeVertices, s.negativeIndices));
        EXPECT_TRUE(isClosed(s.positiveVertices, s.positiveIndices));
        const double vn = volumeOf(s.negativeVertices, s.negativeIndices);
        const double vp = volumeOf(s.positiveVertices, s.positiveIndices);
        EXPECT_GT(vn, 0);
        EXPECT_GT(vp, 0);
        EXPECT_NEAR(vn + vp, 8.0, 1e-4);
        // Cap normals agree with their triangles' winding in mesh axes; the negative cap
        // points to the positive side. (The tessellator may add collinear triangles.)
        int checked = 0;
        for (size_t i = s.negativeIndices.size() - 3; i >= 42 && checked < 4; i -= 3) {
            const Vec3& a = s.negativeVertices[s.negativeIndices[i]];
            const Vec3 wind = triangleNormal(a, s.negativeVertices[s.negativeIndices[i + 1]],
                                             s.negativeVertices[s.negativeIndices[i + 2]]);
            if (wind.length() < 0.5f) continue;
            ++checked;
            EXPECT_GT(dot(wind, s.negativeNormals[s.negativeIndices[i]]), 0.999f);
            const Vec3 towardsPositive = c.model.transformDirection(wind);
            EXPECT_GT(dot(towardsPositive, c.normal), 0.f);
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(PlaneSplit, TriangleCases) {
    struct Case {
        const char* name;
        Vec3 a, b, c;
        bool result;
        size_t negative, positive, sectionPoints;
    };
    const Case cases[] = {
        {"vertex on the plane: one triangle each side", {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, true, 3, 3, 2},
        {"crossing: triangle and split quad", {0, -1, 0}, {1, -1, 0}, {0, 1, 0}, true, 6, 3, 2},
        // A facet in the plane closes the half its back faces (this one faces -y).
        {"in the plane: the positive half", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false, 0, 3, 0},
        {"in the plane, facing +y: the negative half", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false, 3, 0, 6},
        {"wholly positive", {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, false, 0, 3, 0},
        // The section is where the negative half ends; here it has none.
        {"touching along an edge", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PLXRmesh m = oneTriangle(c.a, c.b, c.c);
        MeshPlaneSplit s(m, Matrix34Identity, {0, 1, 0}, {0, 0, 0});
        EXPECT_EQ(s.split(false), c.result);
        EXPECT_EQ(s.negativeIndices.size(), c.negative);
        EXPECT_EQ(s.positiveIndices.size(), c.positive);
        EXPECT_EQ(s.sectionPoints.size(), c.sectionPoints);
        EXPECT_TRUE(s.capLoops.empty());
        EXPECT_EQ(s.negativeNormals.size(), s.negativeIndices.size());
    }
    const PLXRmesh b = box();
    MeshPlaneSplit zero(b, Matrix34Identity, {0, 0, 0}, {0, 0, 0});
    EXPECT_FALSE(zero.split(false));
    EXPECT_TRUE(zero.negativeVertices.empty());
    EXPECT_TRUE(zero.positiveVertices.empty());
}

TEST(PlaneSplit, QuadDiagonals) {
    struct Case {
        const char* name;
        std::vector<Vec3> quad;
        std::vector<Vec3> expect;
    };
    const Vec3 q0{0, 0, 0}, q1{1, 0, 0}, q2{1, 0, 1}, q3{0, 0, 1};
    const Vec3 w2{3, 0, 1};  // Q2 far out: Q1-Q3 is the shorter diagonal
    const Vec3 n1{0.2f, 0, 0}, n2{0.4f, 0, 0.4f};  // Q0-Q2 shorter
    const Case cases[] = {
        {"tie takes the second form", {q0, q1, q2, q3}, {q3, q0, q1, q1, q2, q3}},
        {"shorter Q1-Q3", {q0, q1, w2, q3}, {q3, q0, q1, q1, w2, q3}},
        {"shorter Q0-Q2", {q0, n1, n2, q3}, {q0, n1, n2, q0, n2, q3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec3> v, n;
        std::vector<uint32_t> ix;
        SplitHalfBuilder h{&v, &ix, &n};
        for (const Vec3& p : c.quad) h.addVertex(p);
        h.splitLastQuad();
        ASSERT_EQ(ix.size(), 6u);
        EXPECT_EQ(v.size(), 6u);
        std::vector<Vec3> got;
        for (uint32_t i : ix) got.push_back(v[i]);
        EXPECT_EQ(got, c.expect);
    }
}

TEST(PlaneSplit, SectionChaining) {
    // Segments of an open chain, stored out of order, whose joints differ in y and by less than
    // 1e-5 in x and z: the stretch outline runs in segment direction (the part found backward
    // first); an open chain gives no cap loop; a lone segment's polyline is dropped.
    PLXRmesh empty;
    MeshPlaneSplit chain(empty, Matrix34Identity, {0, 1, 0}, {0, 0, 0});
    const Vec3 p0{0, 0, 0}, p1{1, 0.5f, 0}, p2{2, 0, 0}, p2b{2 + 5e-6f, 0.3f, -5e-6f}, p3{3, 0, 1};
    chain.sectionPoints = {p1, p2, p2b, p3, p0, p1, {7, 0, 7}, {8, 0, 8}};
    chain.negativeVertices = {{0, -1, 0}};
    chain.positiveVertices = {{0, 1, 0}};
    ASSERT_TRUE(chain.split(true));  // an empty mesh keeps the prepared section
    EXPECT_TRUE(chain.capLoops.empty());
    EXPECT_EQ(chain.outlineCounts, (std::vector<uint32_t>{3}));
    EXPECT_EQ(chain.outlinePoints, (std::vector<Vec3>{p0, p1, p2b}));

    // A closed square of four segments gives one loop; the far joint differs by 2e-5 and breaks it.
    for (float gap : {0.f, 2e-5f}) {
        SCOPED_TRACE(gap);
        MeshPlaneSplit sq(empty, Matrix34Identity, {0, 1, 0}, {0, 0, 0});
        const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 0, 1}, d{0, 0, 1};
        sq.sectionPoints = {a, d, d, c, c, b, b, a + Vec3{gap, 0, 0}};
        sq.negativeVertices = {{0, -1, 0}};
        sq.positiveVertices = {{0, 1, 0}};
        ASSERT_TRUE(sq.split(false));
        EXPECT_EQ(sq.capLoops.size(), gap == 0.f ? 1u : 0u);
    }
}

TEST(PlaneSplit, TubeCutAcrossGivesARingCap) {
    const PLXRmesh tube = createTubeMesh({0, 0, 0}, 5, 10, 20, 0xffffffffu, 40);
    MeshPlaneSplit s(tube, Matrix34Identity, {0, 1, 0}, {0, 7.3f, 0});
    ASSERT_TRUE(s.split(false));
    EXPECT_EQ(s.capLoops.size(), 2u);
    s.buildCap();
    EXPECT_TRUE(isClosed(s.negativeVertices, s.negativeIndices));
    EXPECT_TRUE(isClosed(s.positiveVertices, s.positiveIndices));
    const double whole = volumeOf(tube.vertices, tube.indices);
    EXPECT_NEAR(volumeOf(s.negativeVertices, s.negativeIndices) + volumeOf(s.positiveVertices, s.positiveIndices),
                whole, whole * 1e-4);
}

// Every tolerance of the split is a share of the model's size: a model of 0.01 mm cut at a
// slant closes as well as one of 200 mm. The size is in the mesh (a tiny file) or in the
// model's scale; the model is turned about two axes and cut through its centre.
TEST(PlaneSplit, ObliqueCutsCloseAtEverySize) {
    const std::pair<PanelShape, const char*> shapes[] = {{PanelShape::Cube, "cube"},
                                                         {PanelShape::Sphere, "sphere"},
                                                         {PanelShape::Torus, "torus"},
                                                         {PanelShape::Tube, "tube"},
                                                         {PanelShape::Cone, "cone"}};
    const float sizes[] = {0.01f, 0.1f, 1, 200};
    const float angles[] = {30, 45};
    for (const auto& [shape, name] : shapes) {
        // The panel's solid brought to a size of 1 about its centre.
        PLXRmesh unit = createPanelShape(shape, 0xffffffffu);
        Box3 box;
        box.fromVertices(unit.vertices);
        const Vec3 centre = box.centre();
        const float extent = box.size().length();
        for (Vec3& v : unit.vertices) v = (v - centre) / extent;
        for (const float size : sizes)
            for (const float angle : angles)
                for (const bool inMesh : {true, false}) {
                    const std::string where = std::string(name) + " of " + std::to_string(size) + " mm" +
                                              (inMesh ? "" : " by scale") + ", turned " + std::to_string(angle);
                    PLXRmesh mesh = unit;
                    Matrix34 world;
                    if (inMesh) {
                        for (Vec3& v : mesh.vertices) v = v * size;
                    } else {
                        world.m[0] = world.m[4] = world.m[8] = size;
                    }
                    const float a = angle * 3.14159265f / 180;
                    Matrix34 turnX;
                    turnX.m[4] = turnX.m[8] = std::cos(a);
                    turnX.m[5] = std::sin(a);
                    turnX.m[7] = -std::sin(a);
                    world = world.multiply(turnX).multiply(rotationY(a));
                    world.setTranslation({3 * size, size, -2 * size});
                    const MeshCheck whole = checkMesh(mesh);
                    ASSERT_TRUE(whole.sound()) << where << ": " << whole.summary();
                    // Oblique to every axis of the turned model, through its centre.
                    MeshPlaneSplit s(mesh, world, normalised(Vec3{0.3f, 1, 0.2f}), world.transformPoint({0, 0, 0}));
                    ASSERT_TRUE(s.split(false)) << where;
                    s.buildCap();
                    const MeshCheck halves[2] = {checkMesh(s.negativeVertices, s.negativeIndices),
                                                 checkMesh(s.positiveVertices, s.positiveIndices)};
                    for (const MeshCheck& c : halves) EXPECT_TRUE(c.sound()) << where << ": " << c.summary();
                    EXPECT_NEAR(halves[0].volume + halves[1].volume, whole.volume, 1e-4 * whole.volume) << where;
                }
    }
}

/*
 * Exercises how the intersection engine cuts triangles along the lines where they cross. The first
 * tests work on one IsctProblem: they either let it find the crossings in a small mesh, or plant
 * vertices and edges by hand in one triangle's problem, then call cutEdge or
 * triangulateProblemTriangle and inspect the resulting segments, pieces and pool counts. The last
 * two run the full path, in place on a mesh and through corkSplitAtIntersections, and judge only
 * the output mesh. Where crossings are found by the engine, closeOpenEdges runs on the triangle
 * problems before any cutting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "app/core/random.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "booleans/engine/isct_problem.h"
#include "cork_fixtures.h"
#include "engine_fixtures.h"
#include "engine_test_fixture.h"
#include "temp_xdg.h"

namespace {

using P3 = std::array<double, 3>;

// Cross product of the sides leaving a. It is not normalised: its length is twice the triangle's
// area and its direction follows the winding, so callers use it to test both area and orientation.
P3 normalOf(const double* a, const double* b, const double* c) {
    const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double dot3(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

class Resolution : public EngineTest {
protected:
    // Plants a vertex as if a crossing had been found there. It comes from the problem's own pool
    // and is listed in the triangle's isctVerts, which is enough for triangulation to take it as a
    // point. Nothing checks the position, so pos has to lie in the triangle's plane.
    IsctVertType* vertAt(IsctProblem& ip, TriProblemType* p, P3 pos) {
        IsctVertType* v = ip.isctVerts.allocate();
        std::copy(pos.begin(), pos.end(), v->position);
        p->isctVerts.push_back(v);
        return v;
    }
};

// Triangle 1 lies in x = 1 and meets z = 0 from (1, 1), inside triangle 0, down to (1, -5). It
// therefore enters triangle 0 through the side on y = 0, at (1, 0), and ends in its interior.
TEST_F(Resolution, UntouchedSidesStayAndACrossedSideSplitsInTwo) {
    CorkMesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}, {1, -5, 0}}, {{0, 1, 2}, {3, 4, 5}});
    IsctProblem ip(&mesh);
    ASSERT_TRUE(ip.findIntersectionsOnce());
    ip.triProblems.forEach([&](TriProblemType* p) { p->closeOpenEdges(ip); });
    TriProblemType* p0 = nullptr;
    ip.triProblems.forEach([&](TriProblemType* p) {
        if (p->tri->ref == 0) p0 = p;
    });
    ASSERT_NE(p0, nullptr);
    OrigEdgeType* crossed = nullptr;
    std::vector<OrigEdgeType*> untouched;
    for (OrigEdgeType* s : p0->sideEdges) {
        // Inner points mark a side that something crosses; here that is just the side on y = 0.
        if (s->innerPoints.size()) crossed = s;
        else untouched.push_back(s);
    }
    ASSERT_NE(crossed, nullptr);
    ASSERT_EQ(untouched.size(), 2u);
    const int origBefore = ip.origEdges.liveCount();
    ip.triangulateProblemTriangle(p0);
    // The crossed side leaves the pool and two split edges take its place, while the untouched
    // sides are kept as the same objects.
    EXPECT_EQ(ip.origEdges.liveCount(), origBefore - 1);
    int boundarySplits = 0;
    ip.splitEdges.forEach([&](SplitEdgeType* s) { boundarySplits += s->onBoundary ? 1 : 0; });
    EXPECT_EQ(boundarySplits, 2);
    for (OrigEdgeType* s : untouched) EXPECT_TRUE(s->onBoundary);
    // Three corners, one point on the boundary and one inside give 2 * 5 - 2 - 4 = 4 triangles.
    EXPECT_EQ(p0->pieces.size(), 4u);
}

// The inner points are added as u, then v, whatever their place on the edge, so the right chain
// can come only from cutEdge sorting them from endpoint 0 towards endpoint 1.
TEST_F(Resolution, SeveralInnerPointsAreChainedAlongTheDominantAxis) {
    struct Case {
        const char* name;
        P3 a, b, u, v;
        bool uFirst;
    };
    // In the first case x runs from 0.2 to 3.2, so v at 1.0 precedes u at 2.0; swapping the ends
    // reverses that. In the tie both axes span 2 and the inner points lie off the line on purpose:
    // by y, v (0.7) comes before u (1.7), while by x the order would be the opposite.
    const Case cases[] = {
        {"x dominant", {0.2, 0.2, 0}, {3.2, 0.4, 0}, {2.0, 0.3, 0}, {1.0, 0.3, 0}, false},
        {"x dominant, backwards", {3.2, 0.4, 0}, {0.2, 0.2, 0}, {2.0, 0.3, 0}, {1.0, 0.3, 0}, true},
        {"tie between x and y sorts along y", {0.2, 0.2, 0}, {2.2, 2.2, 0}, {0.7, 1.7, 0}, {1.7, 0.7, 0}, false},
    };
    for (const Case& c : cases) {
        CorkMesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
        IsctProblem ip(&mesh);
        TopoTri* t = nullptr;
        ip.tris.forEach([&](TopoTri* x) { t = x; });
        TriProblemType* p = ip.problemOf(t);
        IsctVertType *a = vertAt(ip, p, c.a), *b = vertAt(ip, p, c.b), *u = vertAt(ip, p, c.u), *v = vertAt(ip, p, c.v);
        IsctEdgeType* e = ip.makeIsctEdge(a, t);
        // Only the first endpoint is set when the edge is made; the second has to be filled in
        // before cutting.
        e->endpoints[1] = b;
        e->innerPoints.push_back(u);
        e->innerPoints.push_back(v);
        ShortVec<GenericEdgeType*, 8> segs;
        p->cutEdge(ip, e, segs);
        ASSERT_EQ(segs.size(), 3u) << c.name;
        GenericVertType* mid1 = c.uFirst ? u : v;
        GenericVertType* mid2 = c.uFirst ? v : u;
        const GenericVertType* chain[4] = {a, mid1, mid2, b};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(segs[i]->endpoints[0], chain[i]) << c.name << " segment " << i;
            EXPECT_EQ(segs[i]->endpoints[1], chain[i + 1]) << c.name << " segment " << i;
            EXPECT_FALSE(segs[i]->onBoundary);
        }
        // cutEdge gives the edge back to its pool, so e must not be used after the call.
        EXPECT_EQ(ip.isctEdges.liveCount(), 0) << c.name;
        // Each inner point ends one segment and begins the next, so it must be linked to both.
        EXPECT_EQ(u->edgeList.size(), 2u);
    }
}

TEST_F(Resolution, TwoTriplePointsCutAnIntersectionEdgeInThree) {
    // A (z = 0) and B (y = 0) cross along the x axis from x = -1 to 2.6; C (x = 1) and D (x = 2)
    // cross both, putting triple points at (1, 0, 0) and (2, 0, 0) on that segment.
    CorkMesh mesh = makeMesh({{-2, -2, 0}, {6, -2, 0}, {-2, 6, 0},
                              {-1, 0, -2}, {5, 0, -2}, {-1, 0, 3},
                              {1, -1, -1}, {1, 1, -1}, {1, 0.1, 1.5},
                              {2, -1, -1}, {2, 1, -1}, {2, 0.1, 1.5}},
                             {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
    IsctProblem ip(&mesh);
    ASSERT_TRUE(ip.findIntersectionsOnce());
    int triples = 0;
    // A glue that is not between an edge and a triangle stands for a point where three triangles
    // meet.
    ip.glues.forEach([&](GlueType* g) { triples += g->isEdgeTri ? 0 : 1; });
    EXPECT_EQ(triples, 2);
    ip.triProblems.forEach([&](TriProblemType* p) { p->closeOpenEdges(ip); });
    TriProblemType* pa = static_cast<TriProblemType*>(triWithRef(ip, 0)->handle);
    TopoTri* b = triWithRef(ip, 1);
    ASSERT_NE(pa, nullptr);
    IsctEdgeType* ab = nullptr;
    // A is also crossed by C and D, so the edge wanted is picked by the triangle on its other
    // side.
    for (IsctEdgeType* ie : pa->isctEdges)
        if (ie->otherTri == b) ab = ie;
    ASSERT_NE(ab, nullptr);
    ASSERT_EQ(ab->innerPoints.size(), 2u);
    // Read before the cut, since cutEdge releases ab.
    GenericVertType* start = ab->endpoints[0];
    GenericVertType* end = ab->endpoints[1];
    ShortVec<GenericEdgeType*, 8> segs;
    pa->cutEdge(ip, ab, segs);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0]->endpoints[0], start);
    EXPECT_EQ(segs[2]->endpoints[1], end);
    // The engine may store the edge from either end; the sign lets one check accept both
    // directions.
    const double dir = end->position[0] > start->position[0] ? 1.0 : -1.0;
    std::vector<double> xs = {start->position[0]};
    for (GenericEdgeType* seg : segs) {
        EXPECT_EQ(seg->endpoints[0]->position[0], xs.back());
        xs.push_back(seg->endpoints[1]->position[0]);
    }
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_GT(dir * (xs[i] - xs[i - 1]), 0) << i;
    EXPECT_NEAR(std::min(xs[1], xs[2]), 1.0, 1e-4);
    EXPECT_NEAR(std::max(xs[1], xs[2]), 2.0, 1e-4);
}

// A vertex at the centroid splits each triangle into three. The normals differ in dominant axis
// and sign because a triangulation done in a flat projection can come out mirrored, and that must
// be undone for each of them.
TEST_F(Resolution, PiecesKeepTheParentOrientationInEveryProjection) {
    const std::vector<std::vector<CorkVertex>> triangles = {
        {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},        // normal +z
        {{0, 0, 0}, {0, 4, 0}, {4, 0, 0}},        // normal -z
        {{0, 0, 0}, {0, 0, 4}, {4, -4, 1}},       // |nx| = |ny| tie
        {{0, 0, 0}, {0, 4, 0}, {0, 0, 4}},        // normal +x
        {{0, 0, 0}, {0, 0, 4}, {0, 4, 0}},        // normal -x
        {{1, 2, 3}, {-2, 5, 1}, {3, -1, -4}},     // oblique
        {{0, 0, 0}, {3, 0, 1}, {0, 0, 3}},        // normal -y
    };
    for (size_t i = 0; i < triangles.size(); ++i) {
        CorkMesh mesh = makeMesh(triangles[i], {{0, 1, 2}});
        IsctProblem ip(&mesh);
        TopoTri* t = nullptr;
        ip.tris.forEach([&](TopoTri* x) { t = x; });
        TriProblemType* p = ip.problemOf(t);
        // Corners are read from the problem, not from the input mesh, so that pieces and parent
        // are measured on the same positions.
        const double* c0 = p->cornerVerts[0]->position;
        const double* c1 = p->cornerVerts[1]->position;
        const double* c2 = p->cornerVerts[2]->position;
        vertAt(ip, p, {(c0[0] + c1[0] + c2[0]) / 3, (c0[1] + c1[1] + c2[1]) / 3, (c0[2] + c1[2] + c2[2]) / 3});
        ip.triangulateProblemTriangle(p);
        const P3 parent = normalOf(c0, c1, c2);
        ASSERT_EQ(p->pieces.size(), 3u) << "triangle " << i;
        // Holds twice the area, like the parent's normal length it is compared with. For the first
        // triangle, three pieces of 16/3 add up to 16; a gap or an overlap would change the sum.
        double area = 0;
        for (PieceTriType* piece : p->pieces) {
            const P3 n = normalOf(piece->corners[0]->position, piece->corners[1]->position, piece->corners[2]->position);
            EXPECT_GT(dot3(n, parent), 0) << "triangle " << i;
            area += std::sqrt(dot3(n, n));
        }
        EXPECT_NEAR(area, std::sqrt(dot3(parent, parent)), 1e-9) << "triangle " << i;
    }
}

// The two segments cross near (1, 1.38) with no vertex there. Triangulating them would need an
// eighth point beside the three corners and four endpoints, and the engine must refuse that with
// its diagnostics rather than accept a point it does not know.
TEST_F(Resolution, CrossingSegmentsDumpAndFail) {
    CorkMesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
    IsctProblem ip(&mesh);
    TopoTri* t = nullptr;
    ip.tris.forEach([&](TopoTri* x) { t = x; });
    TriProblemType* p = ip.problemOf(t);
    IsctEdgeType* e1 = ip.makeIsctEdge(vertAt(ip, p, {1, 0.5, 0}), t);
    e1->endpoints[1] = vertAt(ip, p, {1, 2.5, 0});
    IsctEdgeType* e2 = ip.makeIsctEdge(vertAt(ip, p, {0.3, 1.5, 0}), t);
    e2->endpoints[1] = vertAt(ip, p, {2.0, 1.2, 0});
    // Edges planted by hand must be listed in the triangle's problem, or triangulation would not
    // see them as constraints.
    p->isctEdges.push_back(e1);
    p->isctEdges.push_back(e2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The macro catches the exception, so both captures are still closed below and later tests get
    // their output back.
    EXPECT_THROW(ip.triangulateProblemTriangle(p), std::runtime_error);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("points.size(): 7\ndumping out the points' coordinates\n"), std::string::npos) << out;
    EXPECT_NE(out.find("dumping out the segments\n  1; 2 (1) \n"), std::string::npos) << out;
    EXPECT_NE(out.find("dumping out the solved for triangles now...\n"), std::string::npos);
    EXPECT_NE(err.find("    out.numberofpoints == in.numberofpoints\n"), std::string::npos) << err;
}

TEST_F(Resolution, BoundaryCrossingSharedByTwoTrianglesMakesOneVertex) {
    // Two triangles hinged on the x axis, pierced there by a third triangle in x = 0.
    CorkMesh mesh = makeMesh({{-2, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, -3, 0.5}, {0, -1, -1}, {0, 1, -1}, {0, 0, 2}},
                             {{0, 1, 2}, {1, 0, 3}, {4, 5, 6}});
    // Pieces carry the label of the triangle they were cut from, which shows below whose pieces
    // meet at a vertex.
    for (uint32_t i = 0; i < 3; ++i) mesh.tris[i].data.boolLabel = uint8_t(i);
    IsctProblem::findAndResolveIntersections(&mesh);
    std::set<std::array<double, 3>> positions;
    // Compared exactly: two vertices a rounding error apart would pass here, but the label check
    // below would then fail, as the triangles would not share one index.
    for (const CorkVertex& v : mesh.verts) EXPECT_TRUE(positions.insert({v.x, v.y, v.z}).second) << "duplicate vertex";
    uint32_t origin = UINT32_MAX;
    for (uint32_t i = 0; i < mesh.verts.size(); ++i)
        if (std::fabs(mesh.verts[i].x) < 1e-3 && std::fabs(mesh.verts[i].y) < 1e-3 && std::fabs(mesh.verts[i].z) < 1e-3)
            origin = i;
    ASSERT_NE(origin, UINT32_MAX);
    std::set<int> labels;
    for (const CorkMesh::Tri& t : mesh.tris)
        if (t.a == origin || t.b == origin || t.c == origin) labels.insert(t.data.boolLabel);
    // All three triangles must use that one index, both hinged ones and the piercing one;
    // otherwise the surface would be torn along the hinge.
    EXPECT_EQ(labels, (std::set<int>{0, 1, 2}));
}

TEST_F(Resolution, SplitOfOverlappingCubesIsOneClosedCrossingLoop) {
    FlatMesh a = boxMesh(0, 0, 0, 2, 2, 2), b = boxMesh(1, 0.5f, 0.7f, 3, 3, 3);
    CorkResult out;
    corkSplitAtIntersections(a.view(), b.view(), &out.mesh);
    const FlatMesh m = FlatMesh::from(out.mesh);
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (uint32_t t = 0; t < m.triangleCount(); ++t) {
        const uint32_t* c = &m.tris[3 * t];
        // The smaller index goes first, so both directions of an edge count under one key. Edges
        // are matched by index, not by position, so the two cubes must share their crossing
        // vertices.
        for (int k = 0; k < 3; ++k) ++uses[std::minmax(c[k], c[(k + 1) % 3])];
        const double p[3][3] = {{m.verts[3 * c[0]], m.verts[3 * c[0] + 1], m.verts[3 * c[0] + 2]},
                                {m.verts[3 * c[1]], m.verts[3 * c[1] + 1], m.verts[3 * c[1] + 2]},
                                {m.verts[3 * c[2]], m.verts[3 * c[2] + 1], m.verts[3 * c[2] + 2]}};
        const P3 n = normalOf(p[0], p[1], p[2]);
        EXPECT_GT(dot3(n, n), 0) << "zero-area triangle " << t;
    }
    std::map<uint32_t, std::vector<uint32_t>> loop;
    for (auto& [edge, n] : uses) {
        // An ordinary edge borders two triangles. On the crossing line both surfaces pass through
        // the edge, two triangles from each, which makes four.
        ASSERT_TRUE(n == 2 || n == 4) << n;
        if (n == 4) {
            loop[edge.first].push_back(edge.second);
            loop[edge.second].push_back(edge.first);
        }
    }
    ASSERT_FALSE(loop.empty());
    // Two neighbours at each vertex rule out loose ends and branches, but still allow several
    // separate loops; the walk below excludes those.
    for (auto& [v, next] : loop) EXPECT_EQ(next.size(), 2u);
    // Walk the loop once: it visits every crossing vertex.
    uint32_t start = loop.begin()->first, prev = start, cur = loop.begin()->second[0];
    size_t steps = 1;
    // The bound on steps ends the walk if a broken loop never returns to its start.
    while (cur != start && steps <= loop.size()) {
        const uint32_t next = loop[cur][0] == prev ? loop[cur][1] : loop[cur][0];
        prev = cur;
        cur = next;
        ++steps;
    }
    EXPECT_EQ(cur, start);
    // Two loops of three vertices, for example, would come back after 3 steps with 6 vertices in
    // the map.
    EXPECT_EQ(steps, loop.size());
}

}  // namespace

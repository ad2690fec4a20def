#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "app/core/random.h"
#include "booleans/engine/error_log.h"
#include "booleans/engine/isct_problem.h"
#include "engine_fixtures.h"
#include "engine_test_fixture.h"
#include "temp_xdg.h"

namespace {

std::vector<TriProblemType*> problems(IsctProblem& ip) { return liveRecords(ip.triProblems); }

// T0 in z = 0; T1 in x = 1, crossing it so that one edge of each pierces the other.
CorkMesh loneCrossingPair() {
    return makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}, {1, -5, 0}}, {{0, 1, 2}, {3, 4, 5}});
}

using IsctProblemTest = EngineTest;

TEST_F(IsctProblemTest, NonCrossingMeshIsKeptInOrder) {
    CorkMesh mesh = tetrahedron();
    const CorkMesh before = mesh;
    {
        IsctProblem ip(&mesh);
        EXPECT_TRUE(ip.findIntersectionsOnce());
        EXPECT_EQ(ip.triProblems.liveCount(), 0);
    }
    IsctProblem::findAndResolveIntersections(&mesh);
    ASSERT_EQ(mesh.verts.size(), before.verts.size());
    ASSERT_EQ(mesh.tris.size(), before.tris.size());
    for (size_t i = 0; i < mesh.verts.size(); ++i) EXPECT_EQ(mesh.verts[i].x, before.verts[i].x);
    for (size_t i = 0; i < mesh.tris.size(); ++i) {
        EXPECT_EQ(mesh.tris[i].a, before.tris[i].a);
        EXPECT_EQ(mesh.tris[i].b, before.tris[i].b);
        EXPECT_EQ(mesh.tris[i].c, before.tris[i].c);
    }
}

TEST_F(IsctProblemTest, GridCalibrationAndTruncation) {
    CorkMesh zero = makeMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
    IsctProblem z(&zero);
    EXPECT_EQ(z.grid.scale, std::ldexp(1.0, 29));

    // Largest magnitude 1 = 0.5 x 2^1: scale 2^28.
    const double step = std::ldexp(1.0, -28);
    CorkMesh mesh = makeMesh({{1, 0, 0}, {-0.9 * step, 1.9 * step, -1.9 * step}, {0, 0, 0.5}}, {{0, 1, 2}});
    IsctProblem ip(&mesh);
    EXPECT_EQ(ip.grid.scale, std::ldexp(1.0, 28));
    EXPECT_EQ(ip.grid.step, step);
    const double* p = nullptr;
    ip.verts.forEach([&](TopoVert* v) {
        if (v->ref == 1) p = IsctProblem::gridPos(v);
    });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], step);
    EXPECT_EQ(p[2], -step);
}

TEST_F(IsctProblemTest, CornerTouchingEdgesSkipThePredicateTouchingBoxesDoNot) {
    // Triangle 0 and an edge of triangle 1 that starts at its corner 0 and passes through it.
    CorkMesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 1, 2}, {0, 3, 4}});
    IsctProblem ip(&mesh);
    TopoTri* t0 = triWithRef(ip, 0);
    int tested = 0;
    ip.edges.forEach([&](TopoEdge* e) {
        const bool touches = e->verts[0]->ref == 0 || e->verts[1]->ref == 0;
        if (!touches) return;
        const int before = ip.ctx.callCount;
        EXPECT_FALSE(ip.edgeCrossesTriangle(e, t0));
        EXPECT_EQ(ip.ctx.callCount, before);
        ++tested;
    });
    EXPECT_GT(tested, 0);

    // An edge whose box only touches the triangle's box at a face still reaches the predicate.
    CorkMesh apart = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 1, -1}, {6, 1, 1}, {6, 2, 1}}, {{0, 1, 2}, {3, 4, 5}});
    IsctProblem ap(&apart);
    TopoTri* first = triWithRef(ap, 0);
    TopoEdge* e34 = nullptr;
    ap.edges.forEach([&](TopoEdge* e) {
        if (e->verts[0]->ref == 3 && e->verts[1]->ref == 4) e34 = e;
    });
    ASSERT_NE(e34, nullptr);
    EXPECT_FALSE(ap.edgeCrossesTriangle(e34, first));
    EXPECT_EQ(ap.ctx.callCount, 1);
}

TEST_F(IsctProblemTest, LoneCrossingTrianglesOpenAndCloseOneEdgeEach) {
    CorkMesh mesh = loneCrossingPair();
    IsctProblem ip(&mesh);
    ASSERT_TRUE(ip.findIntersectionsOnce());
    EXPECT_EQ(ip.glues.liveCount(), 2);
    // Each crossing of an open edge has two copies: the pierced triangle's and the edge's.
    ip.glues.forEach([](GlueType* g) {
        EXPECT_TRUE(g->isEdgeTri);
        EXPECT_EQ(g->copies.size(), 2u);
        EXPECT_NE(g->copies[0]->onBoundary, g->copies[1]->onBoundary);
    });
    std::vector<TriProblemType*> ps = problems(ip);
    ASSERT_EQ(ps.size(), 2u);
    for (TriProblemType* p : ps) {
        ASSERT_EQ(p->isctEdges.size(), 1u);
        IsctEdgeType* ie = p->isctEdges[0];
        EXPECT_NE(ie->endpoints[0], nullptr);
        EXPECT_NE(ie->endpoints[1], nullptr);
        EXPECT_EQ(ie->otherTri, p == ps[0] ? ps[1]->tri : ps[0]->tri);
    }
}

TEST_F(IsctProblemTest, CrossingFromASharedVertexClosesAtThatCorner) {
    CorkMesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 1}}, {{0, 1, 2}, {0, 3, 4}});
    IsctProblem ip(&mesh);
    ASSERT_TRUE(ip.findIntersectionsOnce());
    std::vector<TriProblemType*> ps = problems(ip);
    ASSERT_EQ(ps.size(), 2u);
    for (TriProblemType* p : ps) {
        ASSERT_EQ(p->isctEdges.size(), 1u);
        EXPECT_EQ(p->isctEdges[0]->endpoints[1], nullptr);
        p->closeOpenEdges(ip);
        GenericVertType* end = p->isctEdges[0]->endpoints[1];
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->topoVertex->ref, 0u);
        EXPECT_NE(dynamic_cast<OrigVertType*>(end), nullptr);
    }
}

TEST_F(IsctProblemTest, TriplesMeetingOnlyAtASharedCornerSkipThePredicate) {
    // Three fins through the origin crossing pairwise along segments from it.
    CorkMesh mesh = makeMesh({{0, 0, 0}, {6, 2, 0}, {2, 6, 0}, {3, 3, -1}, {1, 1, 3}, {7, 3, -1}, {2, 3, 4}},
                             {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}});
    CorkMesh copy = mesh;
    IsctProblem probe(&copy);
    probe.forEachEdgeTrianglePair([&](TopoEdge* e, TopoTri* t) {
        probe.edgeCrossesTriangle(e, t);
        return true;
    });
    IsctProblem ip(&mesh);
    ASSERT_TRUE(ip.findIntersectionsOnce());
    std::vector<TriProblemType*> ps = problems(ip);
    ASSERT_EQ(ps.size(), 3u);
    for (TriProblemType* p : ps) EXPECT_EQ(p->isctEdges.size(), 2u);  // the triple is a candidate
    EXPECT_EQ(ip.ctx.callCount, probe.ctx.callCount);                 // but no triple test ran
    ip.glues.forEach([](GlueType* g) { EXPECT_TRUE(g->isEdgeTri); });
}

TEST_F(IsctProblemTest, LargeMeshWithForcedDegeneracyRunsOutOfTries) {
    // A collinear triangle near x = 5000: the grid nudge is zero at this magnitude.
    CorkMesh mesh = makeMesh({{5000, 0, 0}, {5001, 0, 0}, {5002, 0, 0}, {5000.5, -1, 0}, {5000.5, 1, 0}, {5000.5, 0, 1}},
                             {{0, 1, 2}, {3, 4, 5}});
    const CorkMesh before = mesh;
    testing::internal::CaptureStderr();
    try {
        IsctProblem::findAndResolveIntersections(&mesh);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Ran out of tries to perturb the mesh");
    }
    testing::internal::GetCapturedStderr();
    EXPECT_NE(readFileOrEmpty(dir.file("error_log.txt")).find(": Ran out of tries to perturb the mesh\n"),
              std::string::npos);
    EXPECT_EQ(mesh.verts.size(), before.verts.size());
    EXPECT_EQ(mesh.tris.size(), before.tris.size());
}

TEST_F(IsctProblemTest, RecordedCrossingsMatchBruteForce) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> coord(-2.0, 2.0);
    for (int round = 0; round < 30; ++round) {
        std::vector<CorkVertex> verts;
        std::vector<std::vector<uint32_t>> tris;
        const int n = 5 + rng() % 30;
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) verts.push_back({coord(rng), coord(rng), coord(rng)});
            tris.push_back({uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)});
        }
        CorkMesh mesh = makeMesh(verts, tris);
        IsctProblem ip(&mesh);
        std::set<std::pair<TopoEdge*, TopoTri*>> brute;
        ip.edges.forEach([&](TopoEdge* e) {
            ip.tris.forEach([&](TopoTri* t) {
                if (ip.edgeCrossesTriangleExact(e, t)) brute.insert({e, t});
            });
        });
        ASSERT_EQ(ip.ctx.degeneracyCount, 0);
        std::set<std::pair<TopoEdge*, TopoTri*>> swept;
        ip.forEachEdgeTrianglePair([&](TopoEdge* e, TopoTri* t) {
            if (ip.edgeCrossesTriangleExact(e, t)) {
                EXPECT_TRUE(swept.insert({e, t}).second) << "pair reported twice";
            }
            return true;
        });
        EXPECT_EQ(swept, brute) << "round " << round;
        ASSERT_TRUE(ip.findIntersectionsOnce());
        int edgeGlues = 0;
        ip.glues.forEach([&](GlueType* g) { edgeGlues += g->isEdgeTri ? 1 : 0; });
        EXPECT_EQ(edgeGlues, int(brute.size())) << "round " << round;
    }
}

}  // namespace

namespace {

// Contact of edge (5, 6) with triangle 0 of a square made of two triangles in z = 0, whose
// diagonal 0-2 is flat, next to a third triangle folded up along side 1-2 (a crease). The
// search on nudged positions stops at a touch at once, refusing before it records crossings.
TEST_F(IsctProblemTest, UnnudgedContactsAreClassified) {
    struct Case {
        const char* name;
        CorkVertex e0, e1;
        int contact;
        bool refused;  // the whole search finds a touch
    };
    // Through the flat diagonal the edge's own triangle, open along that edge, is touched by the
    // diagonal: a touch of the search's, though not of this edge and triangle.
    const Case cases[] = {
        {"proper crossing", {1.5, 0.5, -1}, {1.5, 0.5, 1}, 0, false},
        {"missing the triangle", {0.5, 1.5, -1}, {5, 5, 1}, 0, false},
        {"through the flat diagonal", {1, 1, -1}, {1, 1, 1}, 1, true},
        {"through the crease side", {2, 1, -1}, {2, 1, 1}, 2, true},
        {"ending on the triangle", {1.5, 0.5, -1}, {1.5, 0.5, 0}, 2, true},
        {"lying in its plane across it", {-1, 0.2, 0}, {3, 0.2, 0}, 2, true},
        {"in its plane but apart", {-1, -1, 0}, {3, -1, 0}, 0, false},
    };
    for (const Case& c : cases) {
        CorkMesh mesh = makeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {3, 1, 2}, c.e0, c.e1, {9, 9, 9}},
                                 {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}, {5, 6, 7}});
        IsctProblem ip(&mesh);
        TopoTri* t0 = nullptr;
        TopoEdge* edge = nullptr;
        ip.tris.forEach([&](TopoTri* t) {
            if (t->ref == 0) t0 = t;
        });
        ip.edges.forEach([&](TopoEdge* e) {
            if (e->verts[0]->ref == 5 && e->verts[1]->ref == 6) edge = e;
        });
        ASSERT_TRUE(t0 && edge);
        EXPECT_EQ(ip.baseContact(edge, t0), c.contact) << c.name;
        ip.perturbMesh();
        testing::internal::CaptureStderr();
        if (c.refused) EXPECT_THROW(ip.findIntersectionsOnce(), std::runtime_error) << c.name;
        else EXPECT_NO_THROW(ip.findIntersectionsOnce()) << c.name;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(IsctProblemTest, TouchingInputIsRefused) {
    // A box resting on another one: shared plane, nothing crosses.
    CorkMesh mesh = makeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {1, 1, 1}},
                             {{0, 1, 2}, {3, 4, 6}, {4, 5, 6}, {5, 3, 6}, {3, 5, 4}});
    testing::internal::CaptureStderr();
    EXPECT_THROW(IsctProblem::findAndResolveIntersections(&mesh), std::runtime_error);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(log().find("Meshes touch without crossing"), std::string::npos);
}

// The point a flat quadrilateral is laid anew from is where the answer's corner will be: each of
// its coordinates a float, so that the fan checked on the grid is the one handed out. Corners
// whose weighted sums are no floats, in planes across each axis and a slanted one (z = x).
TEST_F(IsctProblemTest, FlatQuadrilateralsAreLaidFromAFloatPoint) {
    struct Quad {
        const char* name;
        std::vector<CorkVertex> corners;  // c, a, d, b around the quadrilateral
        bool slanted;                     // in the plane z = x
    };
    const Quad quads[] = {
        {"z = 0.7", {{0.3, 0.1, 0.7}, {2.9, 0.3, 0.7}, {3.1, 2.3, 0.7}, {0.1, 1.9, 0.7}}, false},
        {"x = -1.3", {{-1.3, 0.3, 0.1}, {-1.3, 2.9, 0.3}, {-1.3, 3.1, 2.3}, {-1.3, 0.1, 1.9}}, false},
        {"y = 2.1", {{0.1, 2.1, 0.3}, {0.3, 2.1, 2.9}, {2.3, 2.1, 3.1}, {1.9, 2.1, 0.1}}, false},
        {"z = x", {{0.3, 0.1, 0.3}, {2.9, 0.3, 2.9}, {3.1, 2.3, 3.1}, {0.1, 1.9, 0.1}}, true},
    };
    for (const Quad& q : quads) {
        SCOPED_TRACE(q.name);
        std::vector<CorkVertex> corners;
        for (const CorkVertex& v : q.corners) corners.push_back({double(float(v.x)), double(float(v.y)), double(float(v.z))});
        // Triangles c a b and d b a share the side a b.
        CorkMesh mesh = makeMesh(corners, {{0, 1, 3}, {2, 3, 1}});
        IsctProblem ip(&mesh);
        const TopoEdge* side = nullptr;
        ip.edges.forEach([&](TopoEdge* e) {
            if (e->tris.size() == 2) side = e;
        });
        ASSERT_NE(side, nullptr);
        IsctProblem::FlatQuad quad;
        ASSERT_TRUE(ip.flatQuadOf(side, quad));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(double(static_cast<float>(quad.inner[k])), quad.inner[k]) << "coordinate " << k << " is no float";
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (const CorkVertex& v : corners) {
                const double c = k == 0 ? v.x : (k == 1 ? v.y : v.z);
                lo = std::min(lo, c), hi = std::max(hi, c);
            }
            EXPECT_TRUE(lo == hi ? quad.inner[k] == lo : quad.inner[k] > lo && quad.inner[k] < hi)
                << "coordinate " << k << " off the quadrilateral";
        }
        if (q.slanted) EXPECT_EQ(quad.inner[0], quad.inner[2]) << "off the plane";
    }
}

}  // namespace

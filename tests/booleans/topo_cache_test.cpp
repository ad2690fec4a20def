/*
 * Tests the linked vertex, edge and triangle records that TopoCache keeps over a CorkMesh, through
 * building, deleting, flipping, adding and committing. checkInvariants walks the links in both
 * directions, and most tests call it after building or editing. Vertices carry their original
 * number in x, so a test can still tell them apart after commit() has compacted the mesh and
 * changed the indices. The last test runs random edits on the cache and on a plain list of
 * triangles side by side and compares the two results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "booleans/engine/topo_cache.h"
#include "engine_fixtures.h"

namespace {

std::vector<TopoTri*> liveTris(TopoCache& c) { return liveRecords(c.tris); }

// Two overloads, because the capacity is part of the list's type and the lists searched below come
// in both sizes.
bool contains(const ShortVec<TopoTri*, 8>& l, TopoTri* t) { return std::find(l.begin(), l.end(), t) != l.end(); }
bool contains(const ShortVec<TopoTri*, 2>& l, TopoTri* t) { return std::find(l.begin(), l.end(), t) != l.end(); }

// Every link invariant of the cache.
void checkInvariants(TopoCache& c) {
    // The live records are gathered first, so that a link can be looked up by address before
    // anything is read through it. A link to a freed record then fails the check instead of being
    // followed.
    std::set<TopoTri*> tris;
    std::set<TopoEdge*> edges;
    std::set<TopoVert*> verts;
    c.tris.forEach([&](TopoTri* t) { tris.insert(t); });
    c.edges.forEach([&](TopoEdge* e) { edges.insert(e); });
    c.verts.forEach([&](TopoVert* v) { verts.insert(v); });
    std::set<uint32_t> vrefs, trefs;
    for (TopoVert* v : verts) {
        ASSERT_LT(v->ref, c.mesh->verts.size());
        // No two live records may stand for the same mesh vertex.
        ASSERT_TRUE(vrefs.insert(v->ref).second);
        for (TopoTri* t : v->tris) {
            ASSERT_TRUE(tris.count(t));
            ASSERT_TRUE(t->verts[0] == v || t->verts[1] == v || t->verts[2] == v);
        }
        for (TopoEdge* e : v->edges) {
            ASSERT_TRUE(edges.count(e));
            ASSERT_TRUE(e->verts[0] == v || e->verts[1] == v);
        }
    }
    for (TopoTri* t : tris) {
        ASSERT_LT(t->ref, c.mesh->tris.size());
        ASSERT_TRUE(trefs.insert(t->ref).second);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(verts.count(t->verts[k]));
            ASSERT_TRUE(edges.count(t->edges[k]));
            // The converse of the loop over vertices: there each listed triangle must use the
            // vertex, here each used vertex must list the triangle.
            ASSERT_TRUE(contains(t->verts[k]->tris, t));
            ASSERT_TRUE(contains(t->edges[k]->tris, t));
            // Edge k lies opposite corner k: edge 0 joins corners 1 and 2, edge 1 joins 2 and 0.
            // Sets are compared because the edge's own direction need not follow the triangle's.
            std::set<TopoVert*> ends{t->edges[k]->verts[0], t->edges[k]->verts[1]};
            ASSERT_EQ(ends, (std::set<TopoVert*>{t->verts[(k + 1) % 3], t->verts[(k + 2) % 3]}));
        }
    }
    std::set<std::pair<TopoVert*, TopoVert*>> pairs;
    for (TopoEdge* e : edges) {
        ASSERT_TRUE(verts.count(e->verts[0]) && verts.count(e->verts[1]));
        // minmax puts the two ends in one order, so an edge from p to q and another from q to p
        // count as duplicates.
        ASSERT_TRUE(pairs.insert(std::minmax(e->verts[0], e->verts[1])).second) << "duplicate edge";
        for (TopoVert* v : e->verts)
            ASSERT_NE(std::find(v->edges.begin(), v->edges.end(), e), v->edges.end());
        for (TopoTri* t : e->tris) ASSERT_TRUE(tris.count(t));
    }
}

TEST(TopoCache, TriangleCornersAndSides) {
    CorkMesh mesh = makeMesh(numberedVerts(3), {{2, 0, 1}});
    TopoCache c(&mesh);
    checkInvariants(c);
    TopoTri* t = liveTris(c)[0];
    EXPECT_EQ(t->verts[0]->ref, 2u);
    EXPECT_EQ(t->verts[1]->ref, 0u);
    EXPECT_EQ(t->verts[2]->ref, 1u);
    // With corners 2, 0, 1, the side opposite corner 0 joins vertices 0 and 1, the next 1 and 2,
    // the last 0 and 2. Each edge holds its lower vertex first, even the last, which the triangle
    // runs through from 1 to 2 to 0.
    const uint32_t sides[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t->edges[k]->verts[0]->ref, sides[k][0]) << k;
        EXPECT_EQ(t->edges[k]->verts[1]->ref, sides[k][1]) << k;
    }
    std::ostringstream text;
    text << *t->verts[0];
    // rfind from position 0 can only match at the start, so this tests a prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(text.str().rfind("ref(2) e(2):", 0), 0u) << text.str();
    std::ostringstream tt;
    tt << *t;
    EXPECT_EQ(tt.str().rfind("ref(0) v(3):", 0), 0u);
    EXPECT_NE(tt.str().find("(2);"), std::string::npos);
    EXPECT_NE(tt.str().find(" e(3):"), std::string::npos);
    std::ostringstream et;
    et << *t->edges[0];
    EXPECT_EQ(et.str().rfind("v(2):", 0), 0u);
    EXPECT_NE(et.str().find(" t(1):"), std::string::npos);
}

TEST(TopoCache, SharedSides) {
    struct Case {
        std::vector<std::vector<uint32_t>> tris;
        uint32_t edges;
        // The largest number of triangles on any one edge. Two triangles sharing a side have 6 - 1
        // = 5 edges; three on one side have 9 - 2 = 7.
        uint32_t sharedUses;
    };
    const Case cases[] = {
        {{{0, 1, 2}, {2, 1, 3}}, 5, 2},             // one side in opposite directions
        {{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, 7, 3},  // three triangles on one side
    };
    for (const Case& cs : cases) {
        CorkMesh mesh = makeMesh(numberedVerts(5), cs.tris);
        TopoCache c(&mesh);
        checkInvariants(c);
        EXPECT_EQ(c.edges.liveCount(), int(cs.edges));
        int maxUses = 0;
        c.edges.forEach([&](TopoEdge* e) { maxUses = std::max<int>(maxUses, e->tris.size()); });
        EXPECT_EQ(maxUses, int(cs.sharedUses));
    }
}

TEST(TopoCache, CommitKeepsTrianglelessVerticesAndNewVerts) {
    CorkMesh mesh = makeMesh(numberedVerts(4), {});
    TopoCache c(&mesh);
    EXPECT_EQ(c.verts.liveCount(), 4);
    EXPECT_EQ(c.edges.liveCount(), 0);
    // The new vertex has its place in the mesh at once, so its coordinates can be written through
    // ref before any commit.
    TopoVert* extra = c.newVert();
    mesh.verts[extra->ref].x = 42;
    c.commit();
    ASSERT_EQ(mesh.verts.size(), 5u);
    EXPECT_EQ(mesh.verts[4].x, 42);
    EXPECT_EQ(extra->ref, 4u);
    c.freeVert(extra);
    c.commit();
    EXPECT_EQ(mesh.verts.size(), 4u);
}

TEST(TopoCache, DeletingTheOnlyTriangleEmptiesTheMesh) {
    CorkMesh mesh = makeMesh(numberedVerts(3), {{0, 1, 2}});
    TopoCache c(&mesh);
    // Edges and vertices go with the last triangle that used them. Vertices that never had a
    // triangle are kept, as the test above shows.
    c.deleteTri(liveTris(c)[0]);
    EXPECT_EQ(c.edges.liveCount(), 0);
    EXPECT_EQ(c.verts.liveCount(), 0);
    c.commit();
    EXPECT_TRUE(mesh.verts.empty());
    EXPECT_TRUE(mesh.tris.empty());
}

TEST(TopoCache, FlipTwiceIsIdentity) {
    CorkMesh mesh = makeMesh(numberedVerts(3), {{0, 1, 2}});
    TopoCache c(&mesh);
    TopoTri* t = liveTris(c)[0];
    // A copy of the record, so that the links can be compared after the two flips have rewritten
    // it.
    const TopoTri before = *t;
    c.flipTri(t);
    checkInvariants(c);
    // The flip swaps the first two corners and reaches the mesh without a commit.
    EXPECT_EQ(mesh.tris[0].a, 1u);
    EXPECT_EQ(mesh.tris[0].b, 0u);
    c.flipTri(t);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t->verts[k], before.verts[k]);
        EXPECT_EQ(t->edges[k], before.edges[k]);
    }
    EXPECT_EQ(mesh.tris[0].a, 0u);
    EXPECT_EQ(mesh.tris[0].b, 1u);
}

TEST(TopoCache, DeleteRenumbersInOrder) {
    // Triangle 0 alone uses vertex 0; the others follow it down.
    CorkMesh mesh = makeMesh(numberedVerts(6), {{0, 1, 2}, {1, 3, 2}, {3, 4, 5}});
    TopoCache c(&mesh);
    // Vertex 0 goes with the triangle, while 1 and 2 stay because the next triangle uses them.
    // After the commit each index is one lower: {1, 3, 2} becomes {0, 2, 1} and {3, 4, 5} becomes
    // {2, 3, 4}.
    c.deleteTri(triWithRef(c, 0));
    c.commit();
    checkInvariants(c);
    ASSERT_EQ(mesh.verts.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mesh.verts[i].x, double(i + 1));
    ASSERT_EQ(mesh.tris.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{mesh.tris[0].a, mesh.tris[0].b, mesh.tris[0].c}), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ((std::vector<uint32_t>{mesh.tris[1].a, mesh.tris[1].b, mesh.tris[1].c}), (std::vector<uint32_t>{2, 3, 4}));
}

// Random meshes under random deletes, flips and commits agree with a naive compaction.
TEST(TopoCache, RandomEditsMatchNaiveCompaction) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        // From 3 to 8 vertices; with fewer than 3 the loop that draws three distinct corners would
        // not end. The same triangle may be drawn twice.
        const uint32_t nv = 3 + rng() % 6;
        const uint32_t nt = 1 + rng() % 10;
        std::vector<std::vector<uint32_t>> tris;
        for (uint32_t i = 0; i < nt; ++i) {
            std::vector<uint32_t> ids;
            while (ids.size() < 3) {
                uint32_t v = rng() % nv;
                if (std::find(ids.begin(), ids.end(), v) == ids.end()) ids.push_back(v);
            }
            tris.push_back(ids);
        }
        CorkMesh mesh = makeMesh(numberedVerts(nv), tris);
        // Naive model: triangles as vertex identities (x), in order; flags for kept.
        std::vector<std::vector<double>> model;
        for (auto& t : tris) model.push_back({double(t[0]), double(t[1]), double(t[2])});
        std::vector<bool> alive(nt, true);
        // Vertices that no triangle uses from the start. Deletions never touch them, so they must
        // be in the final mesh.
        std::set<double> unused;
        for (uint32_t v = 0; v < nv; ++v) unused.insert(v);
        for (auto& t : tris)
            for (uint32_t v : t) unused.erase(v);

        TopoCache c(&mesh);
        // Cache records keyed by original triangle number.
        std::map<TopoTri*, uint32_t> original;
        // A commit renumbers ref, so the record's address is the lasting key. No step creates a
        // triangle, so the map needs no new entries.
        c.tris.forEach([&](TopoTri* t) { original[t] = t->ref; });
        const int steps = 1 + rng() % 12;
        for (int s = 0; s < steps; ++s) {
            std::vector<TopoTri*> live = liveTris(c);
            if (live.empty()) break;
            TopoTri* t = live[rng() % live.size()];
            const uint32_t orig = original[t];
            const int op = rng() % 3;
            if (op == 0) {
                c.deleteTri(t);
                alive[orig] = false;
            } else if (op == 1) {
                c.flipTri(t);
                std::swap(model[orig][0], model[orig][1]);
            } else {
                // Committing between edits makes the later ones work on records that have already
                // been renumbered.
                c.commit();
            }
            checkInvariants(c);
            // A failed ASSERT inside checkInvariants returns only from that function, so the test
            // has to stop itself.
            if (HasFatalFailure()) return;
        }
        c.commit();
        checkInvariants(c);
        // The survivors are the never-used vertices and the corners of the triangles still alive.
        // The set sorts them by original number, so the comparison also demands that commit keeps
        // their order.
        std::set<double> keptVerts = unused;
        std::vector<std::vector<double>> expectTris;
        for (uint32_t i = 0; i < nt; ++i) {
            if (!alive[i]) continue;
            expectTris.push_back(model[i]);
            keptVerts.insert(model[i].begin(), model[i].end());
        }
        std::vector<double> gotVerts;
        for (auto& v : mesh.verts) gotVerts.push_back(v.x);
        ASSERT_EQ(gotVerts, std::vector<double>(keptVerts.begin(), keptVerts.end())) << "round " << round;
        std::vector<std::vector<double>> gotTris;
        // Indices are turned back into original numbers, which checks the renumbering, the
        // triangle order and the corner order left by flips together.
        for (auto& t : mesh.tris) gotTris.push_back({mesh.verts[t.a].x, mesh.verts[t.b].x, mesh.verts[t.c].x});
        ASSERT_EQ(gotTris, expectTris) << "round " << round;
    }
}

}  // namespace

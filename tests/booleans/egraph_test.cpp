/*
 * Compares the edge graph of small meshes with rows written out by hand. Each vertex has a row
 * with one entry per neighbour, holding the ids of the triangles on that edge, so an edge is
 * stored twice, once from each end. A closed mesh then checks visiting, writing and lookup.
 */
#include <gtest/gtest.h>

#include <map>

#include "booleans/engine/egraph.h"
#include "engine_fixtures.h"

namespace {

using Row = std::vector<std::pair<uint32_t, std::vector<unsigned>>>;

// Keeps the stored order, so a comparison also fails when neighbours or ids are merely reordered.
Row rowOf(EGraphCache<int>& g, uint32_t i) {
    Row r;
    for (auto& e : g.rows[i]) r.push_back({e.farVertex, std::vector<unsigned>(e.triangleIds.begin(), e.triangleIds.end())});
    return r;
}

TEST(EdgeGraph, RowsOfSmallMeshes) {
    struct Case {
        uint32_t nv;
        std::vector<std::vector<uint32_t>> tris;
        std::vector<Row> rows;
    };
    // Neighbours stand in the order the triangles first bring them, unsorted: {2, 1, 3} gives row
    // 3 as 2, then 1.
    const Case cases[] = {
        {3, {{0, 1, 2}}, {{{1, {0}}, {2, {0}}}, {{0, {0}}, {2, {0}}}, {{0, {0}}, {1, {0}}}}},
        // Edge {1, 2} in opposite directions; vertex 4 unused.
        {5,
         {{0, 1, 2}, {2, 1, 3}},
         {{{1, {0}}, {2, {0}}},
          {{0, {0}}, {2, {0, 1}}, {3, {1}}},
          {{0, {0}}, {1, {0, 1}}, {3, {1}}},
          {{2, {1}}, {1, {1}}},
          {}}},
        // Three triangles on edge {0, 1}, listed ascending.
        {5,
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {{{1, {0, 1, 2}}, {2, {0}}, {3, {1}}, {4, {2}}},
          {{0, {0, 1, 2}}, {2, {0}}, {3, {1}}, {4, {2}}},
          {{0, {0}}, {1, {0}}},
          {{1, {1}}, {0, {1}}},
          {{0, {2}}, {1, {2}}}}},
    };
    for (const Case& c : cases) {
        CorkMesh mesh = makeMesh(numberedVerts(c.nv), c.tris);
        EGraphCache<int> g = buildEdgeGraph<int>(mesh);
        ASSERT_EQ(g.rows.size(), c.nv);
        for (uint32_t i = 0; i < c.nv; ++i) EXPECT_EQ(rowOf(g, i), c.rows[i]) << "row " << i;
    }
}

TEST(EdgeGraph, ClosedMeshVisitsEachEdgeTwiceWithTwoTriangles) {
    CorkMesh mesh = tetrahedron();
    EGraphCache<int> g = buildEdgeGraph<int>(mesh);
    int visits = 0;
    std::map<std::pair<uint32_t, uint32_t>, int> seen;
    g.forEach([&](uint32_t i, uint32_t j, EGraphEntry<int>& e) {
        ++visits;
        EXPECT_EQ(e.triangleIds.size(), 2u);
        // Folds (i, j) and (j, i) into one key; six edges seen from both ends make 12 visits.
        ++seen[std::minmax(i, j)];
        e.data = 7;
    });
    EXPECT_EQ(visits, 12);
    for (auto& [edge, n] : seen) EXPECT_EQ(n, 2);
    EXPECT_EQ(g.entry(0, 1).data, 7);
    // A missing entry is appended to its row.
    EGraphEntry<int>& fresh = g.entry(0, 0);
    EXPECT_EQ(fresh.triangleIds.size(), 0u);
    // Vertex 0 had three neighbours, so the added entry is the fourth.
    EXPECT_EQ(g.rows[0].size(), 4u);
}

}  // namespace

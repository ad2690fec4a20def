/*
 * Indexes a mesh's triangles by the sides they use. buildEdgeGraph sizes one row per vertex, then
 * files each triangle under both directions of its three sides; entry finds or creates the record,
 * and forEach walks the result.
 */
#pragma once
// Edge graph of an engine mesh: for each vertex, the directed edges leaving it with the
// triangles that use the edge (ascending) and one payload per directed edge.
#include <cstdint>
#include <vector>

#include "booleans/engine/mesh.h"
#include "booleans/engine/pools.h"

template <class E>
struct EGraphEntry {
    uint32_t farVertex = 0;
    ShortVec<unsigned int, 2> triangleIds;
    E data{};
};

template <class E>
class EGraphCache {
public:
    std::vector<ShortVec<EGraphEntry<E>, 8>> rows;

    // Searches the row linearly and appends an empty record when j is absent, so even a lookup can
    // grow the graph. i must be below rows.size().
    EGraphEntry<E>& entry(uint32_t i, uint32_t j) {
        ShortVec<EGraphEntry<E>, 8>& row = rows[i];
        for (EGraphEntry<E>& e : row)
            if (e.farVertex == j) return e;
        EGraphEntry<E> fresh;
        fresh.farVertex = j;
        row.push_back(std::move(fresh));
        return row.back();
    }

    // A side comes up twice, once from either end; an action wanting it once can skip i > j.
    template <class F>
    void forEach(F&& action) {
        for (uint32_t i = 0; i < rows.size(); ++i)
            for (EGraphEntry<E>& e : rows[i]) action(i, e.farVertex, e);
    }
};

template <class E>
EGraphCache<E> buildEdgeGraph(const CorkMesh& mesh) {
    EGraphCache<E> g;
    g.rows.resize(mesh.verts.size());
    // Rising t is what keeps triangleIds ascending.
    for (uint32_t t = 0; t < mesh.tris.size(); ++t) {
        const CorkMesh::Tri& tri = mesh.tris[t];
        g.entry(tri.a, tri.b).triangleIds.push_back(t);
        g.entry(tri.b, tri.a).triangleIds.push_back(t);
        g.entry(tri.a, tri.c).triangleIds.push_back(t);
        g.entry(tri.c, tri.a).triangleIds.push_back(t);
        g.entry(tri.b, tri.c).triangleIds.push_back(t);
        g.entry(tri.c, tri.b).triangleIds.push_back(t);
    }
    return g;
}

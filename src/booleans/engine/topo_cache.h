#pragma once
// Linked topology view over an engine mesh: one record per vertex, edge and triangle.
// Edits go through the cache; commit writes the live records back, compacting the lists.
#include <cstdint>
#include <ostream>

#include "booleans/engine/mesh.h"
#include "booleans/engine/pools.h"

struct TopoVert;
struct TopoEdge;
struct TopoTri;

struct TopoVert {
    uint32_t ref = 0;
    void* handle = nullptr;
    ShortVec<TopoTri*, 8> tris;
    ShortVec<TopoEdge*, 8> edges;
};

struct TopoEdge {
    uintptr_t handle = 0;
    TopoVert* verts[2] = {nullptr, nullptr};
    ShortVec<TopoTri*, 2> tris;
};

struct TopoTri {
    uint32_t ref = 0;
    void* handle = nullptr;
    TopoVert* verts[3] = {nullptr, nullptr, nullptr};
    TopoEdge* edges[3] = {nullptr, nullptr, nullptr};
};

std::ostream& operator<<(std::ostream& out, const TopoVert& v);
std::ostream& operator<<(std::ostream& out, const TopoEdge& e);
std::ostream& operator<<(std::ostream& out, const TopoTri& t);

class TopoCache {
public:
    explicit TopoCache(CorkMesh* mesh);
    virtual ~TopoCache() = default;
    TopoCache(const TopoCache&) = delete;
    TopoCache& operator=(const TopoCache&) = delete;

    TopoVert* newVert();
    TopoEdge* newEdge();
    TopoTri* newTri();
    void freeVert(TopoVert* v) { verts.free(v); }
    void freeEdge(TopoEdge* e) { edges.free(e); }
    void freeTri(TopoTri* t) { tris.free(t); }

    void deleteTri(TopoTri* t);
    void flipTri(TopoTri* t);
    void commit();

    // Member order fixes the destruction order: triangles, edges, vertices.
    CorkRecordPool<TopoVert> verts{10};
    CorkRecordPool<TopoEdge> edges{10};
    CorkRecordPool<TopoTri> tris{10};
    CorkMesh* mesh;

private:
    void init();
};

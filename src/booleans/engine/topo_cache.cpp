#include "booleans/engine/topo_cache.h"

#include <vector>

std::ostream& operator<<(std::ostream& out, const TopoVert& v) {
    out << "ref(" << v.ref << ") e(" << v.edges.size() << "):";
    for (TopoEdge* e : v.edges) out << static_cast<const void*>(e) << ";";
    out << " t(" << v.tris.size() << "):";
    for (TopoTri* t : v.tris) out << static_cast<const void*>(t) << ";";
    return out;
}

std::ostream& operator<<(std::ostream& out, const TopoEdge& e) {
    out << "v(2):";
    for (TopoVert* v : e.verts) out << static_cast<const void*>(v) << "(" << v->ref << ");";
    out << " t(" << e.tris.size() << "):";
    for (TopoTri* t : e.tris) out << static_cast<const void*>(t) << ";";
    return out;
}

std::ostream& operator<<(std::ostream& out, const TopoTri& t) {
    out << "ref(" << t.ref << ") v(3):";
    for (TopoVert* v : t.verts) out << static_cast<const void*>(v) << "(" << v->ref << ");";
    out << " e(3):";
    for (TopoEdge* e : t.edges) out << static_cast<const void*>(e) << ";";
    return out;
}

TopoCache::TopoCache(CorkMesh* m) : mesh(m) { init(); }

namespace {
struct BuildEntry {
    uint32_t other = 0;
    ShortVec<TopoTri*, 2> tris;
};
}  // namespace

void TopoCache::init() {
    const uint32_t nv = static_cast<uint32_t>(mesh->verts.size());
    const uint32_t nt = static_cast<uint32_t>(mesh->tris.size());
    std::vector<TopoVert*> table(nv);
    for (uint32_t i = 0; i < nv; ++i) {
        TopoVert* v = verts.allocate();
        v->ref = i;
        table[i] = v;
    }
    std::vector<ShortVec<BuildEntry, 8>> protos(nv);
    auto proto = [&](uint32_t p, uint32_t q) -> BuildEntry& {
        ShortVec<BuildEntry, 8>& row = protos[p];
        for (BuildEntry& e : row)
            if (e.other == q) return e;
        BuildEntry fresh;
        fresh.other = q;
        row.push_back(std::move(fresh));
        return row.back();
    };
    for (uint32_t i = 0; i < nt; ++i) {
        TopoTri* t = tris.allocate();
        t->ref = i;
        const CorkMesh::Tri& mt = mesh->tris[i];
        uint32_t ids[3] = {mt.a, mt.b, mt.c};
        for (int k = 0; k < 3; ++k) {
            t->verts[k] = table[ids[k]];
            t->verts[k]->tris.push_back(t);
        }
        if (ids[0] > ids[1]) std::swap(ids[0], ids[1]);
        if (ids[1] > ids[2]) std::swap(ids[1], ids[2]);
        if (ids[0] > ids[1]) std::swap(ids[0], ids[1]);
        proto(ids[0], ids[1]).tris.push_back(t);
        proto(ids[0], ids[2]).tris.push_back(t);
        proto(ids[1], ids[2]).tris.push_back(t);
    }
    for (uint32_t i = 0; i < nv; ++i) {
        for (BuildEntry& p : protos[i]) {
            TopoEdge* e = edges.allocate();
            e->verts[0] = table[i];
            table[i]->edges.push_back(e);
            e->verts[1] = table[p.other];
            table[p.other]->edges.push_back(e);
            for (TopoTri* t : p.tris) {
                e->tris.push_back(t);
                for (int k = 0; k < 3; ++k) {
                    if (t->verts[k] != e->verts[0] && t->verts[k] != e->verts[1]) {
                        t->edges[k] = e;
                        break;
                    }
                }
            }
        }
    }
}

TopoVert* TopoCache::newVert() {
    uint32_t ref = static_cast<uint32_t>(mesh->verts.size());
    mesh->verts.push_back(CorkVertex{});
    TopoVert* v = verts.allocate();
    v->ref = ref;
    return v;
}

TopoEdge* TopoCache::newEdge() { return edges.allocate(); }

TopoTri* TopoCache::newTri() {
    uint32_t ref = static_cast<uint32_t>(mesh->tris.size());
    mesh->tris.push_back(CorkMesh::Tri{});
    TopoTri* t = tris.allocate();
    t->ref = ref;
    return t;
}

void TopoCache::deleteTri(TopoTri* t) {
    for (int k = 0; k < 3; ++k) {
        t->verts[k]->tris.erase(t);
        t->edges[k]->tris.erase(t);
    }
    for (int k = 0; k < 3; ++k) {
        TopoEdge* e = t->edges[k];
        if (e->tris.empty()) {
            e->verts[0]->edges.erase(e);
            e->verts[1]->edges.erase(e);
            freeEdge(e);
        }
    }
    for (int k = 0; k < 3; ++k) {
        TopoVert* v = t->verts[k];
        if (v->tris.empty()) freeVert(v);
    }
    freeTri(t);
}

void TopoCache::flipTri(TopoTri* t) {
    std::swap(t->verts[0], t->verts[1]);
    std::swap(t->edges[0], t->edges[1]);
    CorkMesh::Tri& mt = mesh->tris[t->ref];
    std::swap(mt.a, mt.b);
}

void TopoCache::commit() {
    const uint32_t kNone = 0xFFFFFFFFu;
    std::vector<bool> liveV(mesh->verts.size(), false);
    verts.forEach([&](TopoVert* v) { liveV[v->ref] = true; });
    std::vector<bool> liveT(mesh->tris.size(), false);
    tris.forEach([&](TopoTri* t) {
        liveT[t->ref] = true;
        CorkMesh::Tri& mt = mesh->tris[t->ref];
        mt.a = t->verts[0]->ref;
        mt.b = t->verts[1]->ref;
        mt.c = t->verts[2]->ref;
    });
    std::vector<uint32_t> vmap(mesh->verts.size());
    uint32_t write = 0;
    for (uint32_t read = 0; read < vmap.size(); ++read) {
        if (liveV[read]) {
            vmap[read] = write;
            mesh->verts[write] = mesh->verts[read];
            ++write;
        } else {
            vmap[read] = kNone;
        }
    }
    mesh->verts.resize(write);
    verts.forEach([&](TopoVert* v) { v->ref = vmap[v->ref]; });

    std::vector<uint32_t> tmap(mesh->tris.size());
    write = 0;
    for (uint32_t read = 0; read < tmap.size(); ++read) {
        if (liveT[read]) {
            tmap[read] = write;
            CorkMesh::Tri& dst = mesh->tris[write];
            dst = mesh->tris[read];
            dst.a = vmap[dst.a];
            dst.b = vmap[dst.b];
            dst.c = vmap[dst.c];
            ++write;
        } else {
            tmap[read] = kNone;
        }
    }
    mesh->tris.resize(write);
    tris.forEach([&](TopoTri* t) { t->ref = tmap[t->ref]; });
}

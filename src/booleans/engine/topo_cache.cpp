/*
 * Links the triangles of a CorkMesh into vertex, edge and triangle records that point at one
 * another, so that the mesh can be edited through them. A ref is an index into the mesh's arrays;
 * new vertices and triangles are appended there at once, while edges exist only as records.
 * Deletion leaves gaps, so refs hold steady during editing until commit() packs the arrays and
 * renumbers. Throughout, edges[k] of a triangle is the edge opposite verts[k].
 */
#include "booleans/engine/topo_cache.h"

#include <algorithm>
#include <array>
#include <vector>

// Records are identified by address, so links can be matched between the three printers, but the
// text differs from run to run.
std::ostream& operator<<(std::ostream& out, const TopoVert& v) {
    out << "ref(" << v.ref << ") e(" << v.edges.size() << "):";
    for (TopoEdge* e : v.edges) out << static_cast<const void*>(e) << ";";
    out << " t(" << v.tris.size() << "):";
    for (TopoTri* t : v.tris) out << static_cast<const void*>(t) << ";";
    return out;
}

// Both ends must be set, since their ref is read.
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

// The build. Edges are created vertex by vertex (lower end ascending); at each vertex in the
// order in which the triangle list first uses them (triangles in order, each with its sorted
// id pairs (i0,i1), (i0,i2), (i1,i2)), each edge listing its triangles in ascending order.
// The per-vertex lists are kept in one array bucketed by the lower end, so the build reads
// memory in order.
void TopoCache::init() {
    const uint32_t nv = static_cast<uint32_t>(mesh->verts.size());
    const uint32_t nt = static_cast<uint32_t>(mesh->tris.size());
    std::vector<TopoVert*> table(nv);
    for (uint32_t i = 0; i < nv; ++i) {
        TopoVert* v = verts.allocate();
        v->ref = i;
        table[i] = v;
    }
    std::vector<TopoTri*> triTable(nt);
    struct Use {
        uint32_t other;
        uint32_t seq;  // 3 x triangle + pair number: the order of first use
    };
    std::vector<uint32_t> start(size_t(nv) + 1, 0);
    std::vector<std::array<uint32_t, 3>> sorted(nt);
    for (uint32_t i = 0; i < nt; ++i) {
        TopoTri* t = tris.allocate();
        t->ref = i;
        triTable[i] = t;
        const CorkMesh::Tri& mt = mesh->tris[i];
        uint32_t ids[3] = {mt.a, mt.b, mt.c};
        for (int k = 0; k < 3; ++k) {
            t->verts[k] = table[ids[k]];
            t->verts[k]->tris.push_back(t);
        }
        // Three compare-and-swap steps sort three ids: (7,2,5) becomes (2,7,5), then (2,5,7). The
        // record's verts keep the mesh's order and thus the winding.
        if (ids[0] > ids[1]) std::swap(ids[0], ids[1]);
        if (ids[1] > ids[2]) std::swap(ids[1], ids[2]);
        if (ids[0] > ids[1]) std::swap(ids[0], ids[1]);
        sorted[i] = {ids[0], ids[1], ids[2]};
        // The smallest id is the lower end of two pairs, the middle one of a single pair and the
        // largest of none. Counting one place ahead lets the running sum turn counts into bucket
        // starts.
        start[ids[0] + 1] += 2;
        start[ids[1] + 1] += 1;
    }
    // For a lone triangle 0,1,2 the counts 0,2,1,0 become 0,2,3,3: vertex 0 owns uses 0 and 1,
    // vertex 1 owns use 2, vertex 2 none.
    for (uint32_t p = 0; p < nv; ++p) start[p + 1] += start[p];
    std::vector<Use> uses(start[nv]);
    {
        // Write positions advance in a copy because start is still needed to delimit the buckets
        // below.
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t i = 0; i < nt; ++i) {
            const auto& ids = sorted[i];
            uses[fill[ids[0]]++] = {ids[1], 3 * i};
            uses[fill[ids[0]]++] = {ids[2], 3 * i + 1};
            uses[fill[ids[1]]++] = {ids[2], 3 * i + 2};
        }
    }
    std::vector<Use> bucket;
    std::vector<std::pair<uint32_t, uint32_t>> groups;  // (first seq, index of the group's first use)
    for (uint32_t p = 0; p < nv; ++p) {
        bucket.assign(uses.begin() + start[p], uses.begin() + start[p + 1]);
        if (bucket.empty()) continue;
        // Group by the other end, keeping the order of use inside each group.
        std::stable_sort(bucket.begin(), bucket.end(), [](const Use& x, const Use& y) { return x.other < y.other; });
        groups.clear();
        for (uint32_t i = 0; i < bucket.size(); ++i)
            if (i == 0 || bucket[i].other != bucket[i - 1].other) groups.push_back({bucket[i].seq, i});
        // Sorting by other end lost the order of first use; the first seq restores it. For
        // triangles (0,2,5) and (0,2,3), vertex 0 has groups 2, 3, 5 with first seqs 0, 4, 1, so
        // its edges are created towards 2, 5, 3.
        std::sort(groups.begin(), groups.end());
        for (const auto& [seq, first] : groups) {
            (void)seq;
            const uint32_t q = bucket[first].other;
            TopoEdge* e = edges.allocate();
            e->verts[0] = table[p];
            table[p]->edges.push_back(e);
            e->verts[1] = table[q];
            table[q]->edges.push_back(e);
            for (uint32_t i = first; i < bucket.size() && bucket[i].other == q; ++i) {
                TopoTri* t = triTable[bucket[i].seq / 3];
                e->tris.push_back(t);
                for (int k = 0; k < 3; ++k) {
                    // The corner that is neither end of the edge is the one opposite it.
                    if (t->verts[k] != e->verts[0] && t->verts[k] != e->verts[1]) {
                        t->edges[k] = e;
                        break;
                    }
                }
            }
        }
    }
}

// The vertex starts with default contents and no links. Appending may move mesh->verts, so
// references into it do not survive this call.
TopoVert* TopoCache::newVert() {
    uint32_t ref = static_cast<uint32_t>(mesh->verts.size());
    mesh->verts.push_back(CorkVertex{});
    TopoVert* v = verts.allocate();
    v->ref = ref;
    return v;
}

TopoEdge* TopoCache::newEdge() { return edges.allocate(); }

// The mesh entry holds default corners until commit() copies them from the record, so all three
// verts must be set by then.
TopoTri* TopoCache::newTri() {
    uint32_t ref = static_cast<uint32_t>(mesh->tris.size());
    mesh->tris.push_back(CorkMesh::Tri{});
    TopoTri* t = tris.allocate();
    t->ref = ref;
    return t;
}

// All links to t go first, then edges left without triangles, then such vertices. Edges must
// precede vertices because unlinking an edge writes to its ends' lists, and t goes last because
// the loops read its corners and edges.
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
    // Swapped along with the corners, so that each edge stays opposite its corner.
    std::swap(t->edges[0], t->edges[1]);
    CorkMesh::Tri& mt = mesh->tris[t->ref];
    std::swap(mt.a, mt.b);
}

void TopoCache::commit() {
    const uint32_t kNone = 0xFFFFFFFFu;
    std::vector<bool> liveV(mesh->verts.size(), false);
    verts.forEach([&](TopoVert* v) { liveV[v->ref] = true; });
    std::vector<bool> liveT(mesh->tris.size(), false);
    // Corners are written with the old refs, since vmap translates them further down; renumbering
    // the vertex records before this would map them twice.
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
            // write never passes read, so packing in place overwrites no entry still to be read.
            // Live flags 1,0,1 give the map 0, kNone, 1 and a final size of 2.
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
            // Each corner of a live triangle must be a live vertex, otherwise kNone would end up
            // in the mesh.
            dst.a = vmap[dst.a];
            dst.b = vmap[dst.b];
            dst.c = vmap[dst.c];
            ++write;
        } else {
            tmap[read] = kNone;
        }
    }
    mesh->tris.resize(write);
    // Only the numbers change: the records stay where they are, so pointers to them remain valid,
    // but refs saved before commit() do not.
    tris.forEach([&](TopoTri* t) { t->ref = tmap[t->ref]; });
}

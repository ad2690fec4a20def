#include "booleans/engine/bool_problem.h"

#include <cmath>
#include <deque>
#include <vector>

#include "app/core/random.h"
#include "booleans/engine/isct_problem.h"
#include "booleans/engine/topo_cache.h"

namespace {

struct V {
    double x, y, z;
};
inline V sub(const CorkVertex& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V sub(const CorkVertex& a, const CorkVertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class UnionFind {
public:
    explicit UnionFind(uint32_t n) : parent_(n), level_(n, 0) {
        for (uint32_t i = 0; i < n; ++i) parent_[i] = i;
    }
    uint32_t find(uint32_t x) {
        uint32_t r = x;
        while (parent_[r] != r) r = parent_[r];
        parent_[x] = r;
        return r;
    }
    void unite(uint32_t x, uint32_t y) {
        const uint32_t rx = find(x), ry = find(y);
        if (rx == ry) return;
        if (level_[rx] > level_[ry]) parent_[ry] = rx;
        else if (level_[ry] > level_[rx]) parent_[rx] = ry;
        else {
            parent_[ry] = rx;
            ++level_[rx];
        }
    }

private:
    std::vector<uint32_t> parent_, level_;
};

}  // namespace

void CorkMesh::BoolProblem::setup(const CorkMesh& second) {
    mesh_->forTris([](CorkTriangle& t, CorkVertex&, CorkVertex&, CorkVertex&) { t.boolLabel = 0; });
    CorkMesh other(second);
    other.forTris([](CorkTriangle& t, CorkVertex&, CorkVertex&, CorkVertex&) { t.boolLabel = 1; });
    mesh_->appendMesh(other);

    IsctProblem::findAndResolveIntersections(mesh_);

    ecache_ = buildEdgeGraph<BoolEdata>(*mesh_);
    std::vector<CorkMesh::Tri>& tris = mesh_->tris;
    ecache_.forEach([&](uint32_t, uint32_t, EGraphEntry<BoolEdata>& e) {
        e.data.isIsct = false;
        if (e.triangleIds.size() > 1) {
            const uint8_t first = tris[e.triangleIds[0]].data.boolLabel;
            for (unsigned t : e.triangleIds)
                if (tris[t].data.boolLabel != first) e.data.isIsct = true;
        }
    });

    const uint32_t nt = static_cast<uint32_t>(tris.size());
    UnionFind uf(nt);
    ecache_.forEach([&](uint32_t, uint32_t, EGraphEntry<BoolEdata>& e) {
        auto group = [&](int want) {
            bool have = false;
            uint32_t first = 0;
            for (unsigned t : e.triangleIds) {
                if (want >= 0 && int(tris[t].data.boolLabel & 1) != want) continue;
                if (!have) {
                    first = t;
                    have = true;
                } else {
                    uf.unite(first, t);
                }
            }
        };
        if (e.data.isIsct) {
            group(1);
            group(0);
        } else {
            group(-1);
        }
    });

    const uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::vector<uint32_t>> components;
    std::vector<uint32_t> ids(nt, kNone);
    for (uint32_t i = 0; i < nt; ++i) {
        const uint32_t r = uf.find(i);
        if (ids[r] == kNone) {
            ids[r] = static_cast<uint32_t>(components.size());
            components.emplace_back();
        }
        ids[i] = ids[r];
        components[ids[i]].push_back(i);
    }

    std::vector<bool> visited(nt, false);
    std::deque<uint32_t> queue;
    for (const std::vector<uint32_t>& comp : components) {
        uint32_t best = comp[0];
        double bestArea = 0;
        for (uint32_t t : comp) {
            const CorkMesh::Tri& tr = tris[t];
            const V n = cross(sub(mesh_->verts[tr.b], mesh_->verts[tr.a]), sub(mesh_->verts[tr.c], mesh_->verts[tr.a]));
            const double area = std::sqrt(dot(n, n));
            if (area > bestArea) {
                best = t;
                bestArea = area;
            }
        }
        seeds_.push_back(best);
        const uint8_t operand = tris[best].data.boolLabel;
        if (insideTest(best, operand)) tris[best].data.boolLabel |= 2;
        visited[best] = true;
        queue.push_back(best);
        while (!queue.empty()) {
            const uint32_t t = queue.front();
            queue.pop_front();
            const uint32_t corner[3] = {tris[t].a, tris[t].b, tris[t].c};
            for (int k = 0; k < 3; ++k) {
                EGraphEntry<BoolEdata>& e = ecache_.entry(corner[k], corner[(k + 1) % 3]);
                const uint8_t sig = (tris[t].data.boolLabel & 2) ^ (e.data.isIsct ? 2 : 0);
                for (unsigned u : e.triangleIds) {
                    if (visited[u] || (tris[u].data.boolLabel & 1) != operand) continue;
                    tris[u].data.boolLabel |= sig;
                    visited[u] = true;
                    queue.push_back(u);
                }
            }
        }
    }
}

bool CorkMesh::BoolProblem::insideTest(uint32_t tri, uint8_t operand) {
    const std::vector<CorkMesh::Tri>& tris = mesh_->tris;
    const std::vector<CorkVertex>& verts = mesh_->verts;
    const CorkMesh::Tri& s = tris[tri];
    const V p = {(verts[s.a].x + verts[s.b].x + verts[s.c].x) / 3.0, (verts[s.a].y + verts[s.b].y + verts[s.c].y) / 3.0,
                 (verts[s.a].z + verts[s.b].z + verts[s.c].z) / 3.0};
    V r;
    r.z = programRand() / 32767.0 + 0.5;
    r.y = programRand() / 32767.0 + 0.5;
    r.x = programRand() / 32767.0 + 0.5;
    int winding = 0;
    for (const CorkMesh::Tri& t : tris) {
        if ((t.data.boolLabel & 1) == (operand & 1)) continue;
        uint32_t ia = t.a, ib = t.b, ic = t.c;
        int orientation = 1;
        if (ia > ib) std::swap(ia, ib), orientation = -orientation;
        if (ib > ic) std::swap(ib, ic), orientation = -orientation;
        if (ia > ib) std::swap(ia, ib), orientation = -orientation;
        const CorkVertex &A = verts[ia], &B = verts[ib], &C = verts[ic];
        const V a = sub(A, p), b = sub(B, p), c = sub(C, p);
        const V ab = cross(a, b);
        const double D = dot(ab, c);
        const double S1 = dot(ab, r), S2 = dot(cross(b, c), r), S3 = dot(cross(c, a), r);
        if (D * S1 < 0 || D * S2 < 0 || D * S3 < 0) continue;
        const double sum = S1 + S2 + S3;
        if (sum == 0 || D / sum <= 0) continue;
        const V n = cross(sub(B, A), sub(C, A));
        winding += (orientation * dot(n, r) > 0) ? 1 : -1;
    }
    return winding > 0;
}

void CorkMesh::BoolProblem::deleteAndFlip(int (*classifier)(uint8_t)) {
    TopoCache cache(mesh_);
    std::vector<TopoTri*> doomed;
    cache.tris.forEach([&](TopoTri* t) {
        switch (classifier(mesh_->tris[t->ref].data.boolLabel)) {
            case 1: doomed.push_back(t); break;
            case 2: cache.flipTri(t); break;
            default: break;
        }
    });
    for (TopoTri* t : doomed) cache.deleteTri(t);
    cache.commit();
}

int classifyUnion(uint8_t label) { return (label & 2) ? 1 : 0; }
int classifyDifference(uint8_t label) { return label == 1 || label == 2 ? 1 : (label == 3 ? 2 : 0); }
int classifyIntersection(uint8_t label) { return (label & 2) ? 0 : 1; }
int classifySymmetricDifference(uint8_t label) { return (label & 2) ? 2 : 0; }

/*
 * Labels the triangles of two merged meshes by operand and by whether they lie inside the other
 * operand, then keeps, drops or flips them by label. setup merges the meshes, resolves their
 * crossings and walks each connected piece, so that one ray test per piece settles all its
 * triangles. deleteAndFlip must come after setup, as it reads the labels left there. In boolLabel,
 * bit 0 is the operand and bit 1 means inside the other one; the classify functions turn these
 * four values into actions.
 */
#include "booleans/engine/bool_problem.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/core/random.h"
#include "booleans/engine/isct_problem.h"
#include "platform/watched_work.h"

namespace {

struct V {
    double x, y, z;
};
inline V sub(const CorkVertex& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V sub(const CorkVertex& a, const CorkVertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void CorkMesh::BoolProblem::setup(const CorkMesh& second, bool flushStops) {
    // A mesh that went through an earlier boolean still carries its labels, so they are cleared
    // before bit 0 is given out.
    for (Tri& t : mesh_->tris) t.data.boolLabel = 0;
    const size_t firstOther = mesh_->tris.size();
    mesh_->appendMesh(second);
    for (size_t i = firstOther; i < mesh_->tris.size(); ++i) mesh_->tris[i].data.boolLabel = 1;

    IsctProblem::resolveOperandCrossings(mesh_, flushStops);
    long& steps = corkStatsBeingMade().walkSteps;

    // Read only after the crossings are resolved: all tables below are sized and indexed by these
    // counts.
    std::vector<CorkMesh::Tri>& tris = mesh_->tris;
    const uint32_t nt = static_cast<uint32_t>(tris.size());
    const uint32_t nv = static_cast<uint32_t>(mesh_->verts.size());
    // The triangles around each vertex, in ascending order.
    std::vector<uint32_t> start(size_t(nv) + 1, 0);
    // Counts go one place up, so that after the running sum the triangles of v lie from start[v]
    // to start[v + 1] - 1.
    for (const Tri& t : tris) ++start[t.a + 1], ++start[t.b + 1], ++start[t.c + 1];
    for (uint32_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    std::vector<uint32_t> around(start[nv]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t t = 0; t < nt; ++t) around[fill[tris[t].a]++] = t, around[fill[tris[t].b]++] = t, around[fill[tris[t].c]++] = t;
    }
    auto uses = [&](uint32_t t, uint32_t v) { return tris[t].a == v || tris[t].b == v || tris[t].c == v; };

    // Each operand's surface falls into pieces joined across its edges. Over a piece, "inside the
    // other operand" changes exactly where an edge is shared with the other operand (an
    // intersection edge): a walk over the piece finds it relative to the first triangle, one inside
    // test on the piece's largest triangle (the earliest on a tie) settles it. Pieces are taken in
    // the order of their first triangles.
    std::vector<uint8_t> parity(nt, 0);
    std::vector<bool> visited(nt, false);
    std::vector<uint32_t> piece, across;
    for (uint32_t first = 0; first < nt; ++first) {
        if (visited[first]) continue;
        const uint8_t operand = tris[first].data.boolLabel & 1;
        piece.clear();
        piece.push_back(first);
        visited[first] = true;
        uint32_t best = first;
        double bestArea = 0;
        for (size_t q = 0; q < piece.size(); ++q) {
            const uint32_t t = piece[q];
            const Tri& tr = tris[t];
            const V n = cross(sub(mesh_->verts[tr.b], mesh_->verts[tr.a]), sub(mesh_->verts[tr.c], mesh_->verts[tr.a]));
            const double area = std::sqrt(dot(n, n));
            // The cross product's length is twice the area, which leaves the comparison unchanged.
            // In a piece without any area, best stays the first triangle.
            if (area > bestArea || (area == bestArea && area > 0 && t < best)) {
                best = t;
                bestArea = area;
            }
            const uint32_t corner[3] = {tr.a, tr.b, tr.c};
            for (int k = 0; k < 3; ++k) {
                // The side's triangles are among those around either corner, in the same order:
                // the corner with fewer is searched (a fan's centre has them all).
                uint32_t u = corner[k], w = corner[(k + 1) % 3];
                if (start[w + 1] - start[w] < start[u + 1] - start[u]) std::swap(u, w);
                across.clear();
                bool isct = false;
                steps += start[u + 1] - start[u];
                for (uint32_t i = start[u]; i < start[u + 1]; ++i) {
                    const uint32_t s = around[i];
                    if (s == t || !uses(s, w)) continue;
                    // One triangle of the other operand on this side makes it an intersection
                    // edge; only the operand's own triangles carry the walk on.
                    if ((tris[s].data.boolLabel & 1) != operand) isct = true;
                    else across.push_back(s);
                }
                for (uint32_t s : across) {
                    if (visited[s]) continue;
                    visited[s] = true;
                    parity[s] = parity[t] ^ (isct ? 1 : 0);
                    piece.push_back(s);
                }
            }
        }
        // Asked once per piece, ahead of an inside test that goes through all triangles.
        platform::throwIfWorkCancelled();
        seeds_.push_back(best);
        // flip is the first triangle's own answer. If best is inside (1) and its parity is 1, flip
        // is 0: the first triangle is outside, and those of parity 1 are inside.
        const uint8_t flip = (insideTest(best, operand) ? 1 : 0) ^ parity[best];
        for (uint32_t t : piece)
            if (parity[t] ^ flip) tris[t].data.boolLabel |= 2;
    }
}

// Shoots a ray from the triangle's centroid and adds up the signed crossings with the other
// operand's triangles. Bit 0 of the labels must be set; bit 1 may be half filled in.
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
        // Sorting the corners by number makes the arithmetic independent of the order a triangle
        // lists them in; orientation keeps the sign. Corners 5, 3, 4 take two swaps to 3, 4, 5, so
        // it ends at 1.
        if (ia > ib) std::swap(ia, ib), orientation = -orientation;
        if (ib > ic) std::swap(ib, ic), orientation = -orientation;
        if (ia > ib) std::swap(ia, ib), orientation = -orientation;
        const CorkVertex &A = verts[ia], &B = verts[ib], &C = verts[ic];
        const V a = sub(A, p), b = sub(B, p), c = sub(C, p);
        const V ab = cross(a, b);
        const double D = dot(ab, c);
        const double S1 = dot(ab, r), S2 = dot(cross(b, c), r), S3 = dot(cross(c, a), r);
        // The ray meets the triangle's plane at D / sum times r, within the triangle when no S has
        // the sign opposite to D. With p at the origin, corners at 1 on each axis and r = (1, 1,
        // 1), D and each S are 1, so the hit is at 1/3.
        if (D * S1 < 0 || D * S2 < 0 || D * S3 < 0) continue;
        const double sum = S1 + S2 + S3;
        if (sum == 0 || D / sum <= 0) continue;
        const V n = cross(sub(B, A), sub(C, A));
        // Leaving through a face counts 1, entering counts -1: from outside a closed,
        // outward-wound solid the sum is 0, from inside it is 1.
        winding += (orientation * dot(n, r) > 0) ? 1 : -1;
    }
    return winding > 0;
}

void CorkMesh::BoolProblem::deleteAndFlip(int (*classifier)(uint8_t)) {
    std::vector<Tri>& tris = mesh_->tris;
    size_t kept = 0;
    // t is a copy because kept triangles are written back into the same list; kept never passes
    // the one being read. Triangle numbers in seeds_ refer to the list before this.
    for (Tri t : tris) {
        const int action = classifier(t.data.boolLabel);
        if (action == 1) continue;
        if (action == 2) std::swap(t.a, t.b);
        tris[kept++] = t;
    }
    tris.resize(kept);
    // Only the vertices that a kept triangle uses stay, in their order.
    const uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> renumber(mesh_->verts.size(), kNone);
    // 0 only marks a vertex as used here; the next loop replaces it by the new number. With vertex
    // 1 of 0 to 3 unused, 2 becomes 1 and 3 becomes 2.
    for (const Tri& t : tris) renumber[t.a] = renumber[t.b] = renumber[t.c] = 0;
    uint32_t write = 0;
    for (uint32_t v = 0; v < renumber.size(); ++v) {
        if (renumber[v] == kNone) continue;
        renumber[v] = write;
        mesh_->verts[write++] = mesh_->verts[v];
    }
    mesh_->verts.resize(write);
    for (Tri& t : tris) t.a = renumber[t.a], t.b = renumber[t.b], t.c = renumber[t.c];
}

int classifyUnion(uint8_t label) { return (label & 2) ? 1 : 0; }
// First minus second drops the second's outside (1) and the first's inside (2). The second's part
// inside the first (3) becomes the wall of the cavity, so it is flipped to face the other way.
int classifyDifference(uint8_t label) { return label == 1 || label == 2 ? 1 : (label == 3 ? 2 : 0); }
int classifyIntersection(uint8_t label) { return (label & 2) ? 0 : 1; }
// Nothing is dropped: what lies inside the other operand is flipped, and bounds the hollow where
// the two overlap.
int classifySymmetricDifference(uint8_t label) { return (label & 2) ? 2 : 0; }

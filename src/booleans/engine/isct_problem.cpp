#include "booleans/engine/isct_problem.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "app/core/random.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "model/triangulate_cdt.h"
#include "platform/watched_work.h"

namespace {

inline double snap(double c, const QuantGrid& g) { return double(static_cast<int32_t>(c * g.scale)) * g.step; }

TopoVert* firstSharedVertex(const TopoTri* a, const TopoTri* b) {
    for (TopoVert* va : a->verts)
        for (TopoVert* vb : b->verts)
            if (va == vb) return va;
    return nullptr;
}

bool hasVertex(const TopoTri* t, const TopoVert* v) { return t->verts[0] == v || t->verts[1] == v || t->verts[2] == v; }

CorkStats g_stats;

}  // namespace

const CorkStats& corkLastStats() { return g_stats; }
CorkStats& corkStatsBeingMade() { return g_stats; }

// ---------------------------------------------------------------------------------------
// Construction, quantisation, perturbation

IsctProblem::IsctProblem(CorkMesh* m) : TopoCache(m) {
    ctx.grid = &grid;
    tris.forEach([](TopoTri* t) { t->handle = nullptr; });
    double maxMag = 0;
    for (const CorkVertex& v : mesh->verts)
        maxMag = std::max(maxMag, std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))));
    int e = 0;
    std::frexp(maxMag, &e);
    grid.scale = std::ldexp(1.0, 29 - e);
    grid.step = std::ldexp(1.0, e - 29);
    quantizeVertices();
}

void IsctProblem::quantizeVertices() {
    const size_t N = mesh->verts.size();
    gridCoords.resize(N);
    baseCoords.resize(N);
    size_t write = 0;
    verts.forEach([&](TopoVert* v) {
        if (write < N) {
            const CorkVertex& p = mesh->verts[v->ref];
            gridCoords[write] = {snap(p.x, grid), snap(p.y, grid), snap(p.z, grid)};
            baseCoords[write] = {static_cast<int32_t>(p.x * grid.scale), static_cast<int32_t>(p.y * grid.scale),
                                 static_cast<int32_t>(p.z * grid.scale)};
            v->handle = gridCoords[write].data();
        }
        ++write;
    });
    ENSURE(write == N);
}

void IsctProblem::perturbMesh() {
    for (std::array<double, 3>& c : gridCoords) {
        for (int axis = 2; axis >= 0; --axis) {
            const int r = programRand();
            const double u = (r * (1.0 / 32767)) * 2e-5 - 1e-5;
            c[axis] += double(static_cast<int32_t>(u * grid.scale)) * grid.step;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Geometry helpers

namespace {
template <size_t N>
Box3d gridBox(TopoVert* const (&verts)[N]) {
    Box3d b;
    for (TopoVert* v : verts) {
        const double* p = IsctProblem::gridPos(v);
        b.minX = std::min(b.minX, p[0]), b.maxX = std::max(b.maxX, p[0]);
        b.minY = std::min(b.minY, p[1]), b.maxY = std::max(b.maxY, p[1]);
        b.minZ = std::min(b.minZ, p[2]), b.maxZ = std::max(b.maxZ, p[2]);
    }
    return b;
}
}  // namespace

Box3d IsctProblem::edgeBox(TopoEdge* e) const { return gridBox(e->verts); }
Box3d IsctProblem::triangleBox(TopoTri* t) const { return gridBox(t->verts); }

void IsctProblem::gatherTriangleTriple(TopoTri* t0, TopoTri* t1, TopoTri* t2, TriangleTripleInput& in) const {
    TopoTri* ts[3] = {t0, t1, t2};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) std::copy(gridPos(ts[k]->verts[j]), gridPos(ts[k]->verts[j]) + 3, in.t[k][j]);
}

void IsctProblem::gatherEdgeTriangle(TopoEdge* e, TopoTri* t, EdgeTriangleInput& in) const {
    for (int j = 0; j < 3; ++j) std::copy(gridPos(t->verts[j]), gridPos(t->verts[j]) + 3, in.t[j]);
    for (int j = 0; j < 2; ++j) std::copy(gridPos(e->verts[j]), gridPos(e->verts[j]) + 3, in.e[j]);
}

bool IsctProblem::edgeCrossesTriangle(TopoEdge* e, TopoTri* t) { return crossingTest(e, t, false); }

// The search decides crossings exactly: the tolerance test's absolute thresholds miss the
// crossings of small triangles, which leaves intersection edges with one end.
bool IsctProblem::edgeCrossesTriangleExact(TopoEdge* e, TopoTri* t) { return crossingTest(e, t, true); }

bool IsctProblem::crossingTest(TopoEdge* e, TopoTri* t, bool exact) {
    if (hasVertex(t, e->verts[0]) || hasVertex(t, e->verts[1])) return false;
    if (!edgeBox(e).overlaps(triangleBox(t))) return false;
    EdgeTriangleInput in;
    gatherEdgeTriangle(e, t, in);
    return exact ? !ctx.isEmptyEdgeTriangleExact(in) : !ctx.isEmptyEdgeTriangle(in);
}

namespace {

using I3 = std::array<int64_t, 3>;
using W = __int128;

W orient2(const I3& a, const I3& b, const I3& c, int u, int v) {
    return W(b[u] - a[u]) * (c[v] - a[v]) - W(b[v] - a[v]) * (c[u] - a[u]);
}

// Sign of the determinant of (b - a, c - a, d - a).
int orient3(const I3& a, const I3& b, const I3& c, const I3& d) {
    const W bx = b[0] - a[0], by = b[1] - a[1], bz = b[2] - a[2];
    const W cx = c[0] - a[0], cy = c[1] - a[1], cz = c[2] - a[2];
    const W dx = d[0] - a[0], dy = d[1] - a[1], dz = d[2] - a[2];
    const W det = bx * (cy * dz - cz * dy) - by * (cx * dz - cz * dx) + bz * (cx * dy - cy * dx);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

int sgn(W x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Closed segments p-q and r-s in the plane (u, v) share a point.
bool segmentsMeet2(const I3& p, const I3& q, const I3& r, const I3& s, int u, int v) {
    const int o1 = sgn(orient2(p, q, r, u, v)), o2 = sgn(orient2(p, q, s, u, v));
    const int o3 = sgn(orient2(r, s, p, u, v)), o4 = sgn(orient2(r, s, q, u, v));
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    auto within = [&](const I3& a, const I3& b, const I3& c) {
        return std::min(a[u], b[u]) <= c[u] && c[u] <= std::max(a[u], b[u]) && std::min(a[v], b[v]) <= c[v] &&
               c[v] <= std::max(a[v], b[v]);
    };
    return (o1 == 0 && within(p, q, r)) || (o2 == 0 && within(p, q, s)) || (o3 == 0 && within(r, s, p)) ||
           (o4 == 0 && within(r, s, q));
}

bool pointInTriangle2(const I3& p, const I3& a, const I3& b, const I3& c, int u, int v) {
    const int s0 = sgn(orient2(a, b, p, u, v)), s1 = sgn(orient2(b, c, p, u, v)), s2 = sgn(orient2(c, a, p, u, v));
    return !((s0 < 0 || s1 < 0 || s2 < 0) && (s0 > 0 || s1 > 0 || s2 > 0));
}

}  // namespace

int IsctProblem::baseContact(TopoEdge* e, TopoTri* t, bool* crossing, TopoEdge** flatSide) const {
    if (hasVertex(t, e->verts[0]) || hasVertex(t, e->verts[1])) return 0;
    auto base = [&](const TopoVert* v) -> const I3& { return baseOf(v); };
    const I3 &e0 = base(e->verts[0]), &e1 = base(e->verts[1]);
    const I3 &a = base(t->verts[0]), &b = base(t->verts[1]), &c = base(t->verts[2]);
    for (int k = 0; k < 3; ++k) {
        const int64_t lo = std::min({a[k], b[k], c[k]}), hi = std::max({a[k], b[k], c[k]});
        if (std::max(e0[k], e1[k]) < lo || std::min(e0[k], e1[k]) > hi) return 0;
    }
    const int s0 = orient3(a, b, c, e0), s1 = orient3(a, b, c, e1);
    if (s0 * s1 > 0) return 0;
    if (s0 == 0 && s1 == 0) {
        // Coplanar: project along the normal's largest component.
        const W nx = W(b[1] - a[1]) * (c[2] - a[2]) - W(b[2] - a[2]) * (c[1] - a[1]);
        const W ny = W(b[2] - a[2]) * (c[0] - a[0]) - W(b[0] - a[0]) * (c[2] - a[2]);
        const W nz = W(b[0] - a[0]) * (c[1] - a[1]) - W(b[1] - a[1]) * (c[0] - a[0]);
        const W ax = nx < 0 ? -nx : nx, ay = ny < 0 ? -ny : ny, az = nz < 0 ? -nz : nz;
        if (ax == 0 && ay == 0 && az == 0) return 0;  // a degenerate triangle has no face to touch
        const int d = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
        const int u = (d + 1) % 3, v = (d + 2) % 3;
        const bool touch = pointInTriangle2(e0, a, b, c, u, v) || pointInTriangle2(e1, a, b, c, u, v) ||
                           segmentsMeet2(e0, e1, a, b, u, v) || segmentsMeet2(e0, e1, b, c, u, v) ||
                           segmentsMeet2(e0, e1, c, a, u, v);
        return touch ? 2 : 0;
    }
    // The line crosses the plane; where it does, the signs of the three side orientations
    // tell inside, outside or on the boundary.
    const int o0 = orient3(e0, e1, a, b), o1 = orient3(e0, e1, b, c), o2 = orient3(e0, e1, c, a);
    const bool outside = (o0 < 0 || o1 < 0 || o2 < 0) && (o0 > 0 || o1 > 0 || o2 > 0);
    if (outside) return 0;
    if (s0 == 0 || s1 == 0) return 2;  // an end of the edge lies on the triangle
    if (o0 != 0 && o1 != 0 && o2 != 0) {  // a proper crossing
        if (crossing) *crossing = true;
        return 0;
    }
    // The crossing lies on a side or a corner of the triangle. Where every triangle around
    // that side or corner lies in the same plane, the surface is flat there and the crossing
    // is an ordinary one.
    auto coplanar = [&](const TopoTri* u) {
        for (const TopoVert* v : u->verts)
            if (orient3(a, b, c, base(v)) != 0) return false;
        return true;
    };
    const int zeros = (o0 == 0) + (o1 == 0) + (o2 == 0);
    if (zeros == 1) {
        // Two segments crossing: ordinary when either of them lies inside a flat region.
        // An edge or side with a single triangle is a border, never inside a flat region.
        bool edgeFlat = e->tris.size() >= 2;
        if (edgeFlat) {
            const TopoTri* f = e->tris[0];
            const I3 &p = base(f->verts[0]), &q = base(f->verts[1]), &r = base(f->verts[2]);
            for (const TopoTri* u : e->tris)
                for (const TopoVert* v : u->verts) edgeFlat = edgeFlat && orient3(p, q, r, base(v)) == 0;
        }
        if (edgeFlat) {
            if (flatSide) *flatSide = e;
            return 1;
        }
        TopoEdge* side = t->edges[o0 == 0 ? 2 : (o1 == 0 ? 0 : 1)];
        if (side->tris.size() < 2) return 2;
        for (const TopoTri* u : side->tris)
            if (!coplanar(u)) return 2;
        if (flatSide) *flatSide = side;
        return 1;
    }
    // Two zero orientations: the corner shared by those two sides.
    const TopoVert* corner = t->verts[o0 != 0 ? 2 : (o1 != 0 ? 0 : 1)];
    if (corner->tris.size() < 3) return 2;
    for (const TopoTri* u : corner->tris)
        if (!coplanar(u)) return 2;
    return 1;
}

bool IsctProblem::flatQuadOf(const TopoEdge* s, FlatQuad& quad) const {
    // Where a coordinate was cut to the grid the base corners are not the given ones.
    auto onGrid = [&](const double* p, I3& at) {
        for (int k = 0; k < 3; ++k) {
            const double g = p[k] * grid.scale;
            if (!(std::fabs(g) < 0x1p62) || g != std::trunc(g)) return false;
            at[k] = static_cast<int64_t>(g);
        }
        return true;
    };
    auto given = [&](const TopoVert* v, I3& at) {
        const CorkVertex& c = mesh->verts[v->ref];
        const double p[3] = {c.x, c.y, c.z};
        return onGrid(p, at);
    };
    if (s->tris.size() != 2) return false;
    const TopoTri* t1 = s->tris[0];
    const TopoTri* t2 = s->tris[1];
    int k = 0, m = 0;
    while (k < 3 && (t1->verts[k] == s->verts[0] || t1->verts[k] == s->verts[1])) ++k;
    while (m < 3 && (t2->verts[m] == s->verts[0] || t2->verts[m] == s->verts[1])) ++m;
    if (k == 3 || m == 3) return false;
    const TopoVert *c = t1->verts[k], *a = t1->verts[(k + 1) % 3], *b = t1->verts[(k + 2) % 3], *d = t2->verts[m];
    if (t2->verts[(m + 1) % 3] != b || t2->verts[(m + 2) % 3] != a) return false;
    I3 A, B, C, D, P;
    if (!given(a, A) || !given(b, B) || !given(c, C) || !given(d, D)) return false;
    if (orient3(A, B, C, D) != 0) return false;
    const W nx = W(B[1] - A[1]) * (C[2] - A[2]) - W(B[2] - A[2]) * (C[1] - A[1]);
    const W ny = W(B[2] - A[2]) * (C[0] - A[0]) - W(B[0] - A[0]) * (C[2] - A[2]);
    const W nz = W(B[0] - A[0]) * (C[1] - A[1]) - W(B[1] - A[1]) * (C[0] - A[0]);
    const W ax = nx < 0 ? -nx : nx, ay = ny < 0 ? -ny : ny, az = nz < 0 ? -nz : nz;
    const int axis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Strictly convex: each diagonal parts the other's ends.
    if (sgn(orient2(A, B, C, u, v)) * sgn(orient2(A, B, D, u, v)) >= 0) return false;
    if (sgn(orient2(C, D, A, u, v)) * sgn(orient2(C, D, B, u, v)) >= 0) return false;
    // Uneven weights keep the point off the diagonals and the quadrilateral's middle; rounded
    // to floats it must still lie in the plane, inside, on neither diagonal.
    const CorkVertex* corner[4] = {&mesh->verts[c->ref], &mesh->verts[a->ref], &mesh->verts[d->ref], &mesh->verts[b->ref]};
    const double weight[4] = {0.37, 0.26, 0.21, 0.16};
    double sum[3] = {0, 0, 0};
    for (int q = 0; q < 4; ++q) {
        sum[0] += weight[q] * corner[q]->x;
        sum[1] += weight[q] * corner[q]->y;
        sum[2] += weight[q] * corner[q]->z;
    }
    // Rounded as the answer's corner will be.
    const double inner[3] = {cornerFloat(sum[0]), cornerFloat(sum[1]), cornerFloat(sum[2])};
    if (!onGrid(inner, P) || orient3(A, B, C, P) != 0) return false;
    // The boundary runs b, c, a, d: P on the inner side of each of its sides, as the face turns.
    const int turn = sgn(orient2(B, C, A, u, v));
    if (sgn(orient2(B, C, P, u, v)) != turn || sgn(orient2(C, A, P, u, v)) != turn || sgn(orient2(A, D, P, u, v)) != turn ||
        sgn(orient2(D, B, P, u, v)) != turn)
        return false;
    if (orient2(A, B, P, u, v) == 0 || orient2(C, D, P, u, v) == 0) return false;
    quad = FlatQuad{{t1->ref, t2->ref}, c->ref, a->ref, b->ref, d->ref, {inner[0], inner[1], inner[2]}};
    return true;
}

std::vector<IsctProblem::FlatQuad> IsctProblem::crossedFlatQuads(const std::vector<char>& kept) const {
    std::vector<FlatQuad> quads;
    std::vector<char> taken(kept);
    taken.resize(mesh->tris.size(), 0);
    FlatQuad quad;
    for (const TopoEdge* s : flatSides) {
        if (!flatQuadOf(s, quad) || taken[quad.tris[0]] || taken[quad.tris[1]]) continue;
        quads.push_back(quad);
        taken[quad.tris[0]] = taken[quad.tris[1]] = 1;
    }
    return quads;
}

bool IsctProblem::triangleTripleMeets(TopoTri* t0, TopoTri* t1, TopoTri* t2) {
    TopoVert* shared = firstSharedVertex(t0, t1);
    if (shared && hasVertex(t2, shared)) return false;
    TriangleTripleInput in;
    gatherTriangleTriple(t0, t1, t2, in);
    return !ctx.isEmptyTriangleTriple(in);
}

bool IsctProblem::nearGivenTriangle(const Point3d& p, const TopoTri* t) const {
    const double q[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(q[k])) return false;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const TopoVert* v : t->verts) {
            const CorkVertex& c = mesh->verts[v->ref];
            const double x = k == 0 ? c.x : (k == 1 ? c.y : c.z);
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
        if (q[k] < lo - kNudgeMargin || q[k] > hi + kNudgeMargin) return false;
    }
    return true;
}

Point3d IsctProblem::givenEdgeTrianglePoint(TopoEdge* e, TopoTri* t) const {
    EdgeTriangleInput in;
    auto put = [&](const TopoVert* v, double* to) {
        const CorkVertex& p = mesh->verts[v->ref];
        to[0] = p.x, to[1] = p.y, to[2] = p.z;
    };
    for (int j = 0; j < 3; ++j) put(t->verts[j], in.t[j]);
    for (int j = 0; j < 2; ++j) put(e->verts[j], in.e[j]);
    return ctx.edgeTrianglePoint(in);
}

Point3d IsctProblem::givenTriangleTriplePoint(TopoTri* t0, TopoTri* t1, TopoTri* t2) const {
    TriangleTripleInput in;
    TopoTri* ts[3] = {t0, t1, t2};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
            const CorkVertex& p = mesh->verts[ts[k]->verts[j]->ref];
            in.t[k][j][0] = p.x, in.t[k][j][1] = p.y, in.t[k][j][2] = p.z;
        }
    return ctx.triangleTriplePoint(in);
}

Point3d IsctProblem::edgeTriangleCoords(TopoEdge* e, TopoTri* t) {
    EdgeTriangleInput in;
    gatherEdgeTriangle(e, t, in);
    return ctx.edgeTrianglePoint(in);
}

Point3d IsctProblem::triangleTripleCoords(TopoTri* t0, TopoTri* t1, TopoTri* t2) {
    TriangleTripleInput in;
    gatherTriangleTriple(t0, t1, t2, in);
    return ctx.triangleTriplePointExact(in);
}

// ---------------------------------------------------------------------------------------
// Per-triangle problems

TriProblemType* IsctProblem::problemOf(TopoTri* t) {
    if (!t->handle) {
        TriProblemType* p = triProblems.allocate();
        t->handle = p;
        p->setup(*this, t);
    }
    return static_cast<TriProblemType*>(t->handle);
}

void TriProblemType::setup(IsctProblem& ip, TopoTri* t) {
    tri = t;
    for (int k = 0; k < 3; ++k) {
        OrigVertType* v = ip.origVerts.allocate();
        v->topoVertex = t->verts[k];
        std::copy(IsctProblem::gridPos(t->verts[k]), IsctProblem::gridPos(t->verts[k]) + 3, v->position);
        v->onBoundary = true;
        cornerVerts[k] = v;
    }
    for (int k = 0; k < 3; ++k) {
        OrigEdgeType* e = ip.origEdges.allocate();
        e->topoEdge = t->edges[k];
        e->onBoundary = true;
        e->endpoints[0] = cornerVerts[(k + 1) % 3];
        e->endpoints[1] = cornerVerts[(k + 2) % 3];
        cornerVerts[(k + 1) % 3]->edgeList.push_back(e);
        cornerVerts[(k + 2) % 3]->edgeList.push_back(e);
        sideEdges[k] = e;
    }
}

IsctEdgeType* IsctProblem::makeIsctEdge(IsctVertType* start, TopoTri* other) {
    IsctEdgeType* e = isctEdges.allocate();
    e->endpoints[0] = start;
    e->otherTri = other;
    start->edgeList.push_back(e);
    return e;
}

void TriProblemType::joinIsctEdge(IsctProblem& ip, IsctVertType* v, TopoTri* key) {
    for (IsctEdgeType* ie : isctEdges) {
        if (ie->otherTri == key) {
            ie->endpoints[1] = v;
            v->edgeList.push_back(ie);
            return;
        }
    }
    isctEdges.push_back(ip.makeIsctEdge(v, key));
}

IsctVertType* TriProblemType::addEdgePiercing(IsctProblem& ip, TopoEdge* e, GlueType* glue) {
    IsctVertType* v = ip.isctVerts.allocate();
    EdgeTriangleInput in;
    ip.gatherEdgeTriangle(e, tri, in);
    const Point3d p = ip.ctx.edgeTrianglePoint(in);
    v->position[0] = p.x, v->position[1] = p.y, v->position[2] = p.z;
    // Where the given edge and plane meet far off or nowhere (the grid's rounding told apart
    // what is parallel as given), the nudged point is the only one there is.
    Point3d g = ip.givenEdgeTrianglePoint(e, tri);
    if (!ip.nearGivenTriangle(g, tri) || !ip.nearGivenTriangle(g, e->tris[0])) g = p;
    v->given[0] = g.x, v->given[1] = g.y, v->given[2] = g.z;
    v->glueRecord = glue;
    glue->copies.push_back(v);
    isctVerts.push_back(v);
    for (TopoTri* a : e->tris) joinIsctEdge(ip, v, a);
    return v;
}

void TriProblemType::addTriplePoint(IsctProblem& ip, TopoTri* a, TopoTri* b, GlueType* glue) {
    IsctVertType* v = ip.isctVerts.allocate();
    TriangleTripleInput in;
    ip.gatherTriangleTriple(tri, a, b, in);
    const Point3d p = ip.ctx.triangleTriplePointExact(in);
    v->position[0] = p.x, v->position[1] = p.y, v->position[2] = p.z;
    Point3d g = ip.givenTriangleTriplePoint(tri, a, b);
    if (!ip.nearGivenTriangle(g, tri) || !ip.nearGivenTriangle(g, a) || !ip.nearGivenTriangle(g, b)) g = p;
    v->given[0] = g.x, v->given[1] = g.y, v->given[2] = g.z;
    v->glueRecord = glue;
    glue->copies.push_back(v);
    isctVerts.push_back(v);
    for (IsctEdgeType* ie : isctEdges) {
        if (ie->otherTri == a || ie->otherTri == b) {
            ie->innerPoints.push_back(v);
            v->edgeList.push_back(ie);
        }
    }
}

void TriProblemType::closeOpenEdges(IsctProblem& ip) {
    (void)ip;
    for (IsctEdgeType* ie : isctEdges) {
        if (ie->endpoints[1]) continue;
        TopoVert* vert = firstSharedVertex(tri, ie->otherTri);
        if (!vert) {
            std::cout << "the  edge is " << static_cast<const void*>(ie->endpoints[0]) << ",  "
                      << static_cast<const void*>(ie->endpoints[1]) << "\n";
            const IsctVertType* iv = dynamic_cast<const IsctVertType*>(ie->endpoints[0]);
            std::cout << "   " << (iv && iv->glueRecord ? int(iv->glueRecord->isEdgeTri) : 0) << "\n";
            std::cout << "the   tri is " << static_cast<const void*>(tri) << ": " << *tri << "\n";
            std::cout << "other tri is " << static_cast<const void*>(ie->otherTri) << ": " << *ie->otherTri << "\n";
            std::cout << "coordinates for triangles\n";
            std::cout << "the tri\n";
            for (TopoTri* t : {tri, ie->otherTri}) {
                for (TopoVert* v : t->verts) {
                    const double* p = IsctProblem::gridPos(v);
                    std::cout << "(" << p[0] << "," << p[1] << "," << p[2] << ")\n";
                }
            }
            std::cout.flush();
        }
        ENSURE(vert);
        for (OrigVertType* c : cornerVerts) {
            if (c->topoVertex == vert) {
                ie->endpoints[1] = c;
                c->edgeList.push_back(ie);
                break;
            }
        }
    }
    ENSURE(isValid());
}

// ---------------------------------------------------------------------------------------
// Search

bool IsctProblem::addEdgeTriangleHit(TopoEdge* e, TopoTri* t) {
    // Most pairs the sweep offers are neighbours; they are never tested.
    if (hasVertex(t, e->verts[0]) || hasVertex(t, e->verts[1])) return ctx.degeneracyCount == 0;
    bool crossesHere = false;
    TopoEdge* flatSide = nullptr;
    const int contact = baseContact(e, t, &crossesHere, &flatSide);
    const bool crosses = edgeCrossesTriangleExact(e, t);
    if (contact == 0 && crosses != crossesHere) crossingsMoved[e] += crosses ? 1 : -1;
    if (contact == 2 && ctx.degeneracyCount == 0) {
        // The nudged positions would decide the topology, but the result keeps the given
        // positions: where those touch without crossing it would not be a solid. Refused at
        // the first such pair (every nudge finds it again), before any crossing is resolved;
        // a pair the nudge leaves degenerate still asks for another nudge first.
        reportEngineError("Meshes touch without crossing (shared faces, edges or vertices)");
        throw std::runtime_error("Meshes touch without crossing");
    }
    if (crosses) {
        if (contact == 1) {
            ++flatContacts;
            if (flatSide) flatSides.push_back(flatSide);
            // Once a face is known to be laid anew the search only surveys the rest: the
            // crossings found are not recorded, as it runs again.
            FlatQuad quad;
            if (flatSide && relayKept && !surveying && flatQuadOf(flatSide, quad))
                surveying = !(*relayKept)[quad.tris[0]] && !(*relayKept)[quad.tris[1]];
        }
        if (surveying) return ctx.degeneracyCount == 0;
        GlueType* glue = glues.allocate();
        glue->isEdgeTri = true;
        IsctVertType* v = problemOf(t)->addEdgePiercing(*this, e, glue);
        for (TopoTri* a : e->tris) {
            TriProblemType* q = problemOf(a);
            IsctVertType* copy = isctVerts.allocate();
            std::copy(v->position, v->position + 3, copy->position);
            std::copy(v->given, v->given + 3, copy->given);
            copy->glueRecord = glue;
            glue->copies.push_back(copy);
            copy->onBoundary = true;
            q->isctVerts.push_back(copy);
            for (OrigEdgeType* side : q->sideEdges) {
                if (side->topoEdge == e) {
                    side->innerPoints.push_back(copy);
                    copy->edgeList.push_back(side);
                    break;
                }
            }
            q->joinIsctEdge(*this, copy, t);
        }
    }
    return ctx.degeneracyCount == 0;
}

bool IsctProblem::findIntersectionsOnce() {
    ctx.degeneracyCount = ctx.exactCount = ctx.callCount = 0;
    flatContacts = 0;
    flatSides.clear();
    crossingsMoved.clear();
    forEachEdgeTrianglePair([this](TopoEdge* e, TopoTri* t) { return addEdgeTriangleHit(e, t); });
    if (ctx.degeneracyCount > 0) return false;
    checkCrossingsKept();
    return addTriplePoints();
}

bool IsctProblem::findOperandCrossingsOnce(const std::vector<OperandTrianglePair>& pairs,
                                           const std::vector<TopoTri*>& byRef) {
    ctx.degeneracyCount = ctx.exactCount = ctx.callCount = 0;
    flatContacts = 0;
    flatSides.clear();
    crossingsMoved.clear();
    surveying = false;
    size_t visited = 0;
    for (const OperandTrianglePair& p : pairs) {
        if ((++visited & 4095) == 0) platform::throwIfWorkCancelled();
        TopoTri* const pair[2] = {byRef[p.first], byRef[p.second]};
        for (int side = 0; side < 2; ++side) {
            TopoTri* owner = pair[side];
            TopoTri* t = pair[1 - side];
            Box3d box = triangleBox(t);
            box.minX -= kNudgeMargin, box.minY -= kNudgeMargin, box.minZ -= kNudgeMargin;
            box.maxX += kNudgeMargin, box.maxY += kNudgeMargin, box.maxZ += kNudgeMargin;
            // An edge is tried from the first of its triangles only, so each edge meets each
            // triangle once.
            for (TopoEdge* e : owner->edges) {
                if (e->tris[0] != owner || !edgeBox(e).overlaps(box)) continue;
                if (!addEdgeTriangleHit(e, t)) return false;
            }
        }
    }
    checkCrossingsKept();
    return surveying || addTriplePoints();
}

// A nudge may move an edge's crossing onto the next triangle (the answer's point is then placed
// on the given ones); one that changes how many times an edge crosses the other surface has
// crossed or uncrossed faces lying within its reach of each other (nearly flush, or a corner
// nearly on a face), and the pieces on either side would be told inside or outside wrongly.
void IsctProblem::checkCrossingsKept() {
    for (const auto& entry : crossingsMoved) {
        if (entry.second == 0) continue;
        reportEngineError("Faces lie within the nudge of each other");
        throw std::runtime_error("Faces lie within the nudge of each other");
    }
}

bool IsctProblem::addTriplePoints() {
    struct Triple {
        TopoTri *t0, *t1, *t2;
    };
    std::vector<Triple> candidates;
    // Where t0 has many crossing edges (a large face cut by a dense rim), every two of them would
    // cost the square of their number: each t1 looks up, among t0's, the triangles it crosses.
    constexpr uint32_t kFewEdges = 32;
    std::vector<std::pair<TopoTri*, uint32_t>> byOther;  // t0's other triangles and their edges' places
    std::vector<uint32_t> later;
    triProblems.forEach([&](TriProblemType* p) {
        TopoTri* t0 = p->tri;
        const uint32_t n = p->isctEdges.size();
        if (n <= kFewEdges) {
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t j = i + 1; j < n; ++j) {
                    TopoTri* t1 = p->isctEdges[i]->otherTri;
                    TopoTri* t2 = p->isctEdges[j]->otherTri;
                    if (!(t0->ref < t1->ref && t0->ref < t2->ref)) continue;
                    TriProblemType* p1 = static_cast<TriProblemType*>(t1->handle);
                    if (!p1) continue;
                    bool crosses = false;
                    for (IsctEdgeType* ie : p1->isctEdges) crosses = crosses || ie->otherTri == t2;
                    if (crosses) candidates.push_back({t0, t1, t2});
                }
            }
            return;
        }
        byOther.clear();
        for (uint32_t j = 0; j < n; ++j) byOther.emplace_back(p->isctEdges[j]->otherTri, j);
        std::sort(byOther.begin(), byOther.end());
        // The same candidates in the same order as every two edges i < j give them.
        for (uint32_t i = 0; i < n; ++i) {
            TopoTri* t1 = p->isctEdges[i]->otherTri;
            if (!(t0->ref < t1->ref)) continue;
            TriProblemType* p1 = static_cast<TriProblemType*>(t1->handle);
            if (!p1) continue;
            later.clear();
            for (IsctEdgeType* ie : p1->isctEdges) {
                TopoTri* t2 = ie->otherTri;
                if (!(t0->ref < t2->ref)) continue;
                auto it = std::lower_bound(byOther.begin(), byOther.end(), std::make_pair(t2, uint32_t(0)));
                for (; it != byOther.end() && it->first == t2; ++it)
                    if (it->second > i) later.push_back(it->second);
            }
            std::sort(later.begin(), later.end());
            later.erase(std::unique(later.begin(), later.end()), later.end());
            for (uint32_t j : later) candidates.push_back({t0, t1, p->isctEdges[j]->otherTri});
        }
    });
    for (const Triple& c : candidates) {
        TopoVert* shared = firstSharedVertex(c.t0, c.t1);
        if (shared && hasVertex(c.t2, shared)) continue;
        TriangleTripleInput in;
        gatherTriangleTriple(c.t0, c.t1, c.t2, in);
        if (ctx.isEmptyTriangleTriple(in)) continue;
        if (ctx.degeneracyCount > 0) break;
        GlueType* glue = glues.allocate();
        glue->isEdgeTri = false;
        problemOf(c.t0)->addTriplePoint(*this, c.t1, c.t2, glue);
        problemOf(c.t1)->addTriplePoint(*this, c.t0, c.t2, glue);
        problemOf(c.t2)->addTriplePoint(*this, c.t0, c.t1, glue);
    }
    return ctx.degeneracyCount == 0;
}

void IsctProblem::reset() {
    triProblems.forEach([](TriProblemType* p) { p->tri->handle = nullptr; });
    glues.clear();
    triProblems.clear();
    isctVerts.clear();
    origVerts.clear();
    isctEdges.clear();
    origEdges.clear();
    splitEdges.clear();
    pieceTris.clear();
}

void IsctProblem::resolveFoundCrossings() {
    g_stats.attempts = attempts;
    g_stats.flatContacts = flatContacts;
    g_stats.exactCount = ctx.exactCount;
    g_stats.callCount = ctx.callCount;
    g_stats.triplePoints = 0;
    glues.forEach([](GlueType* g) { g_stats.triplePoints += g->isEdgeTri ? 0 : 1; });
    triProblems.forEach([&](TriProblemType* p) { p->closeOpenEdges(*this); });
    retriangulateIntersections();
    commit();
}

void IsctProblem::findAndResolveIntersections(CorkMesh* mesh) {
    IsctProblem ip(mesh);
    g_stats = CorkStats{};
    ip.perturbMesh();
    for (int attempt = 0; attempt < 5; ++attempt) {
        ip.attempts = attempt + 1;
        if (ip.findIntersectionsOnce()) {
            ip.resolveFoundCrossings();
            return;
        }
        ip.reset();
        ip.perturbMesh();
    }
    reportEngineError("Ran out of tries to perturb the mesh");
    throw std::runtime_error("Ran out of tries to perturb the mesh");
}

namespace {

// The triangles of a boolean's operands near the other operand, as a mesh of their own, and the
// places of its triangles and vertices in the whole mesh (subTri: the other way, or kNone).
struct NearPart {
    CorkMesh mesh;
    std::vector<uint32_t> origTri, origVert, subTri;
};

// Lays each quadrilateral anew as a fan of four triangles from its inner point, in the near mesh
// and in the whole one: its two triangles take the first two, the other two and the point are
// added at the ends. Each new triangle is paired with every triangle of the other operand that
// either of the two was paired with, and marked in turned.
void layFlatQuadsAsFans(const std::vector<IsctProblem::FlatQuad>& quads, NearPart& part, CorkMesh& whole,
                        std::vector<OperandTrianglePair>& pairs, std::vector<char>& turned) {
    const uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::array<uint32_t, 4>> fans;
    std::vector<uint32_t> fanOf(part.mesh.tris.size(), kNone);
    for (const IsctProblem::FlatQuad& q : quads) {
        const uint32_t p = static_cast<uint32_t>(part.mesh.verts.size());
        part.mesh.verts.push_back(CorkVertex{q.inner[0], q.inner[1], q.inner[2]});
        part.origVert.push_back(static_cast<uint32_t>(whole.verts.size()));
        whole.verts.push_back(CorkVertex{q.inner[0], q.inner[1], q.inner[2]});
        const uint32_t corners[4][3] = {{p, q.b, q.c}, {p, q.c, q.a}, {p, q.a, q.d}, {p, q.d, q.b}};
        std::array<uint32_t, 4> fan{q.tris[0], q.tris[1], 0, 0};
        const CorkMesh::Tri first = part.mesh.tris[q.tris[0]];
        for (int k = 2; k < 4; ++k) {
            fan[k] = static_cast<uint32_t>(part.mesh.tris.size());
            part.mesh.tris.push_back(first);
            part.origTri.push_back(static_cast<uint32_t>(whole.tris.size()));
            part.subTri.push_back(fan[k]);
            const CorkMesh::Tri same = whole.tris[part.origTri[q.tris[0]]];
            whole.tris.push_back(same);
        }
        for (int k = 0; k < 4; ++k) {
            CorkMesh::Tri& n = part.mesh.tris[fan[k]];
            n.a = corners[k][0], n.b = corners[k][1], n.c = corners[k][2];
            CorkMesh::Tri& w = whole.tris[part.origTri[fan[k]]];
            w.a = part.origVert[n.a], w.b = part.origVert[n.b], w.c = part.origVert[n.c];
        }
        fanOf[q.tris[0]] = fanOf[q.tris[1]] = static_cast<uint32_t>(fans.size());
        fans.push_back(fan);
    }
    turned.resize(part.mesh.tris.size(), 0);
    for (const std::array<uint32_t, 4>& fan : fans)
        for (uint32_t t : fan) turned[t] = 1;
    // Both triangles of a pair may be in fans: each of the one's is paired with each of the other's.
    auto members = [&](uint32_t t, std::array<uint32_t, 4>& out) -> size_t {
        if (t < fanOf.size() && fanOf[t] != kNone) {
            out = fans[fanOf[t]];
            return 4;
        }
        out[0] = t;
        return 1;
    };
    const size_t before = pairs.size();
    for (size_t i = 0; i < before; ++i) {
        const OperandTrianglePair p = pairs[i];
        std::array<uint32_t, 4> first{}, second{};
        const size_t nFirst = members(p.first, first), nSecond = members(p.second, second);
        if (nFirst * nSecond == 1) continue;
        for (size_t f = 0; f < nFirst; ++f)
            for (size_t g = 0; g < nSecond; ++g) pairs.push_back(OperandTrianglePair{first[f], second[g]});
    }
    std::sort(pairs.begin(), pairs.end(), [](const OperandTrianglePair& x, const OperandTrianglePair& y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const OperandTrianglePair& x, const OperandTrianglePair& y) {
                                return x.first == y.first && x.second == y.second;
                            }),
                pairs.end());
}

}  // namespace

void IsctProblem::resolveOperandCrossings(CorkMesh* mesh, bool flushStops) {
    g_stats = CorkStats{};
    // The grid and the quantisation need finite positions.
    for (const CorkVertex& v : mesh->verts) {
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) continue;
        reportEngineError("mesh input to Cork routine has a position that is not a finite number.");
        throw std::runtime_error("A position is not a finite number");
    }
    bool both[2] = {false, false};
    for (const CorkMesh::Tri& t : mesh->tris) both[t.data.boolLabel & 1] = true;
    if (!both[0] || !both[1]) {
        // One operand alone: its own crossings are resolved over the whole mesh.
        findAndResolveIntersections(mesh);
        return;
    }
    // The pairs' margin covers the nudges on both sides, so every pair the search would visit
    // at nudged or unnudged positions is among them.
    bool flush = false;
    const std::vector<OperandTrianglePair> pairs = operandTrianglePairs(*mesh, 2 * kNudgeMargin, flushStops ? &flush : nullptr);
    if (flush) {
        g_stats.flatContacts = 1;
        g_stats.nearPairs = long(pairs.size());
        reportEngineError("Faces of the operands lie flush");
        throw std::runtime_error("Faces of the operands lie flush");
    }
    g_stats.attempts = 1;
    g_stats.nearPairs = long(pairs.size());
    if (pairs.empty()) return;

    // The triangles that can meet the other operand make a mesh of their own, in their order;
    // the others are copied through untouched.
    const uint32_t kNone = 0xFFFFFFFFu;
    NearPart part;
    CorkMesh& near = part.mesh;
    std::vector<uint32_t>& subTri = part.subTri;
    subTri.assign(mesh->tris.size(), kNone);
    for (const OperandTrianglePair& p : pairs) subTri[p.first] = subTri[p.second] = 0;
    {
        std::vector<uint32_t> subVert(mesh->verts.size(), kNone);
        for (uint32_t t = 0; t < subTri.size(); ++t) {
            if (subTri[t] == kNone) continue;
            subTri[t] = static_cast<uint32_t>(near.tris.size());
            part.origTri.push_back(t);
            CorkMesh::Tri tri = mesh->tris[t];
            for (uint32_t* id : {&tri.a, &tri.b, &tri.c}) {
                if (subVert[*id] == kNone) {
                    subVert[*id] = static_cast<uint32_t>(near.verts.size());
                    near.verts.push_back(mesh->verts[*id]);
                    part.origVert.push_back(*id);
                }
                *id = subVert[*id];
            }
            near.tris.push_back(tri);
        }
    }
    std::vector<OperandTrianglePair> subPairs(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) subPairs[i] = {subTri[pairs[i].first], subTri[pairs[i].second]};
    std::vector<bool> cut;
    // A crossing through a side inside a flat region has no point of its own on the given operands
    // (it lies on both triangles there), and the answer would keep the nudged one: such a face is
    // laid anew so that the crossing goes through a triangle's inside and the search run again, a
    // few times at most (a face once, as its fan's sides may be crossed too); what is left is
    // resolved on the nudged positions.
    constexpr int kRelayRounds = 3;
    std::vector<char> turned(near.tris.size(), 0);
    for (int round = 0;; ++round) {
        IsctProblem ip(&near);
        if (round < kRelayRounds) ip.relayKept = &turned;
        std::vector<TopoTri*> byRef(near.tris.size());
        ip.tris.forEach([&](TopoTri* t) { byRef[t->ref] = t; });
        // The first attempt is on the given positions (float corners lie on the grid exactly):
        // where no predicate meets a tie there, the crossings are the given operands' own, and a
        // nudge could only move an edge's end across a face it lies within the nudge of. Ties
        // (contacts, corners in a plane) ask for nudges, as before.
        bool found = false;
        for (int attempt = 0; attempt < 6 && !found; ++attempt) {
            ip.attempts = attempt + 1;
            found = ip.findOperandCrossingsOnce(subPairs, byRef);
            if (!found) {
                ip.reset();
                ip.perturbMesh();
            }
        }
        if (!found) {
            reportEngineError("Ran out of tries to perturb the mesh");
            throw std::runtime_error("Ran out of tries to perturb the mesh");
        }
        if (ip.flatContacts > 0 && round < kRelayRounds) {
            const std::vector<FlatQuad> quads = ip.crossedFlatQuads(turned);
            // A survey found one at least.
            ENSURE(!ip.surveying || !quads.empty());
            if (!quads.empty()) {
                layFlatQuadsAsFans(quads, part, *mesh, subPairs, turned);
                continue;
            }
        }
        cut.assign(near.tris.size(), false);
        ip.triProblems.forEach([&](TriProblemType* p) { cut[p->tri->ref] = true; });
        ip.resolveFoundCrossings();
        break;
    }
    // The near mesh now holds its uncut triangles in order, then the pieces of the cut ones;
    // its vertices are the ones it was given, in order, then the new ones.
    const uint32_t nearTris = static_cast<uint32_t>(cut.size());
    const uint32_t nearVerts = static_cast<uint32_t>(part.origVert.size());
    const uint32_t nt = static_cast<uint32_t>(subTri.size());
    const uint32_t nv = static_cast<uint32_t>(mesh->verts.size());
    uint32_t uncut = 0;
    for (uint32_t i = 0; i < nearTris; ++i) uncut += cut[i] ? 0 : 1;
    ENSURE(near.verts.size() >= nearVerts && near.tris.size() >= uncut);
    std::vector<CorkMesh::Tri>& tris = mesh->tris;
    size_t kept = 0;
    for (uint32_t t = 0; t < nt; ++t)
        if (subTri[t] == kNone || !cut[subTri[t]]) tris[kept++] = tris[t];
    auto back = [&](uint32_t v) { return v < nearVerts ? part.origVert[v] : nv + (v - nearVerts); };
    tris.resize(kept + (near.tris.size() - uncut));
    for (size_t i = uncut; i < near.tris.size(); ++i) {
        CorkMesh::Tri& piece = tris[kept++];
        piece = near.tris[i];
        piece.a = back(piece.a), piece.b = back(piece.b), piece.c = back(piece.c);
    }
    mesh->verts.insert(mesh->verts.end(), near.verts.begin() + nearVerts, near.verts.end());
}

void IsctProblem::findAndResolveIntersectionsUnused() {
    perturbMesh();
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (findIntersectionsOnce()) {
            triProblems.forEach([&](TriProblemType* p) { p->closeOpenEdges(*this); });
            return;
        }
        reset();
        perturbMesh();
    }
    reportEngineError("Ran out of tries to perturb the mesh");
    throw std::runtime_error("Ran out of tries to perturb the mesh");
}

bool IsctProblem::anyIntersectionQuiet() {
    bool found = false;
    ctx.degeneracyCount = ctx.exactCount = ctx.callCount = 0;
    forEachEdgeTrianglePair([&](TopoEdge* e, TopoTri* t) {
        if (edgeCrossesTriangle(e, t)) {
            found = true;
            return false;
        }
        return ctx.degeneracyCount < 1;
    });
    return found || ctx.degeneracyCount > 0;
}

bool IsctProblem::anyIntersection() {
    const bool found = anyIntersectionQuiet();
    if (found) std::cout << "This self-intersection might be spurious. Degeneracies were detected." << std::endl;
    return found;
}

// ---------------------------------------------------------------------------------------
// Resolution

SplitEdgeType* IsctProblem::makeSplitEdge(GenericVertType* p, GenericVertType* q, bool onBoundary) {
    SplitEdgeType* e = splitEdges.allocate();
    e->onBoundary = onBoundary;
    e->endpoints[0] = p;
    e->endpoints[1] = q;
    p->edgeList.push_back(e);
    q->edgeList.push_back(e);
    return e;
}

void IsctProblem::dropEdge(GenericEdgeType* g) {
    g->endpoints[0]->edgeList.erase(g);
    g->endpoints[1]->edgeList.erase(g);
    for (GenericVertType* v : g->innerPoints) v->edgeList.erase(g);
    if (IsctEdgeType* ie = dynamic_cast<IsctEdgeType*>(g)) {
        isctEdges.free(ie);
        return;
    }
    OrigEdgeType* oe = dynamic_cast<OrigEdgeType*>(g);
    ENSURE(oe);
    origEdges.free(oe);
}

void TriProblemType::cutEdge(IsctProblem& ip, GenericEdgeType* g, ShortVec<GenericEdgeType*, 8>& segments) {
    const uint32_t n = g->innerPoints.size();
    if (n == 0) {
        segments.push_back(g);
        return;
    }
    if (n == 1) {
        GenericVertType* v = g->innerPoints[0];
        segments.push_back(ip.makeSplitEdge(g->endpoints[0], v, g->onBoundary));
        segments.push_back(ip.makeSplitEdge(v, g->endpoints[1], g->onBoundary));
        ip.dropEdge(g);
        return;
    }
    const double* a = g->endpoints[0]->position;
    const double* b = g->endpoints[1]->position;
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    const int axis = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
    const double sign = d[axis] > 0 ? 1.0 : -1.0;
    std::vector<GenericVertType*> chain(g->innerPoints.begin(), g->innerPoints.end());
    std::stable_sort(chain.begin(), chain.end(), [&](GenericVertType* p, GenericVertType* q) {
        return sign * p->position[axis] < sign * q->position[axis];
    });
    chain.insert(chain.begin(), g->endpoints[0]);
    chain.push_back(g->endpoints[1]);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        segments.push_back(ip.makeSplitEdge(chain[i], chain[i + 1], g->onBoundary));
    ip.dropEdge(g);
}

void IsctProblem::triangulateProblemTriangle(TriProblemType* p) {
    ShortVec<GenericVertType*, 7> points;
    for (OrigVertType* c : p->cornerVerts) points.push_back(c);
    for (IsctVertType* v : p->isctVerts) points.push_back(v);
    for (uint32_t i = 0; i < points.size(); ++i) points[i]->inputIndex = i;

    ShortVec<GenericEdgeType*, 8> segments;
    for (int k = 0; k < 3; ++k) {
        p->cutEdge(*this, p->sideEdges[k], segments);
        p->sideEdges[k] = nullptr;
    }
    for (uint32_t i = 0; i < p->isctEdges.size(); ++i) {
        p->cutEdge(*this, p->isctEdges[i], segments);
        p->isctEdges[i] = nullptr;
    }
    for (uint32_t i = 0; i < segments.size(); ++i) segments[i]->inputIndex = i;

    const double* c0 = p->cornerVerts[0]->position;
    const double* c1 = p->cornerVerts[1]->position;
    const double* c2 = p->cornerVerts[2]->position;
    const double e1[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
    const double e2[3] = {c2[0] - c0[0], c2[1] - c0[1], c2[2] - c0[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double nx = std::fabs(n[0]), ny = std::fabs(n[1]), nz = std::fabs(n[2]);
    const int d = (nx >= ny && nx >= nz) ? 0 : (ny >= nz ? 1 : 2);
    const int d0 = (d + 1) % 3, d1 = (d + 2) % 3;
    const double sign = n[d] < 0 ? -1.0 : 1.0;

    std::vector<double> xy(points.size() * 2);
    for (uint32_t i = 0; i < points.size(); ++i) {
        xy[2 * i] = points[i]->position[d0];
        xy[2 * i + 1] = sign * points[i]->position[d1];
    }
    std::vector<uint32_t> segIdx(segments.size() * 2);
    for (uint32_t i = 0; i < segments.size(); ++i) {
        segIdx[2 * i] = segments[i]->endpoints[0]->inputIndex;
        segIdx[2 * i + 1] = segments[i]->endpoints[1]->inputIndex;
    }
    std::vector<uint32_t> triangles;
    const bool ok = triangulateConstrained(xy, segIdx, triangles);
    struct {
        int numberofpoints;
    } in{int(points.size())}, out{ok ? int(points.size()) : -1};
    if (!ok) {
        std::cout << "out.numberofpoints: " << out.numberofpoints << "\n";
        std::cout << "points.size(): " << in.numberofpoints << "\n";
        std::cout << "dumping out the points' coordinates\n";
        for (GenericVertType* v : points)
            std::cout << "  (" << v->position[0] << "," << v->position[1] << "," << v->position[2] << ")  "
                      << v->inputIndex << "\n";
        std::cout << "dumping out the segments\n";
        for (GenericEdgeType* s : segments)
            std::cout << "  " << s->endpoints[0]->inputIndex << "; " << s->endpoints[1]->inputIndex << " ("
                      << int(s->onBoundary) << ") \n";
        std::cout << "dumping out the solved for triangles now...\n";
        std::cout.flush();
    }
    ENSURE(out.numberofpoints == in.numberofpoints);
    const uint32_t count = static_cast<uint32_t>(triangles.size() / 3);
    p->pieces.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        PieceTriType* piece = pieceTris.allocate();
        for (int j = 0; j < 3; ++j) piece->corners[j] = points[triangles[3 * k + j]];
        p->pieces[k] = piece;
    }
}

void IsctProblem::makeMeshVertex(GlueType* glue) {
    ENSURE(glue->copies.size() > 0);
    TopoVert* v = newVert();
    // Without contacts the given operands cross as the nudged ones do, and the answer takes the
    // points on the given ones. A crossing on a flat side has no point of its own there (it may
    // fall on another), so the nudged one stays: such answers are checked and go elsewhere.
    const double* pos = flatContacts == 0 ? glue->copies[0]->given : glue->copies[0]->position;
    CorkVertex& mv = mesh->verts[v->ref];
    mv.x = pos[0], mv.y = pos[1], mv.z = pos[2];
    for (IsctVertType* c : glue->copies) c->topoVertex = v;
}

TopoEdge* MeshEdgeIndex::find(TopoVert* p, TopoVert* q) const {
    const uint32_t row = std::min(p->ref, q->ref), key = std::max(p->ref, q->ref);
    if (row >= rows_.size()) return nullptr;
    for (const MeshEdgeEntry& e : rows_[row])
        if (e.key == key) return e.edge;
    return nullptr;
}

TopoEdge* MeshEdgeIndex::edgeBetween(TopoVert* p, TopoVert* q) {
    const uint32_t row = std::min(p->ref, q->ref), key = std::max(p->ref, q->ref);
    for (const MeshEdgeEntry& e : rows_[row])
        if (e.key == key) return e.edge;
    TopoEdge* edge = cache_.newEdge();
    edge->verts[0] = p;
    edge->verts[1] = q;
    p->edges.push_back(edge);
    q->edges.push_back(edge);
    rows_[row].push_back(MeshEdgeEntry{key, edge});
    return edge;
}

void IsctProblem::makeMeshTriangles(TriProblemType* p, MeshEdgeIndex& index) {
    const uint8_t label = mesh->tris[p->tri->ref].data.boolLabel;
    for (PieceTriType* piece : p->pieces) {
        TopoTri* t = newTri();
        piece->topoTri = t;
        CorkMesh::Tri& mt = mesh->tris[t->ref];
        uint32_t* ids[3] = {&mt.a, &mt.b, &mt.c};
        for (int k = 0; k < 3; ++k) {
            TopoVert* v = piece->corners[k]->topoVertex;
            t->verts[k] = v;
            v->tris.push_back(t);
            *ids[k] = v->ref;
        }
        for (int k = 0; k < 3; ++k) {
            TopoEdge* e = index.edgeBetween(piece->corners[(k + 1) % 3]->topoVertex, piece->corners[(k + 2) % 3]->topoVertex);
            t->edges[k] = e;
            e->tris.push_back(t);
        }
        mt.data.boolLabel = label;
    }
    deleteTri(p->tri);
}

void IsctProblem::retriangulateIntersections() {
    size_t done = 0;
    triProblems.forEach([&](TriProblemType* p) {
        if ((++done & 1023) == 0) platform::throwIfWorkCancelled();
        triangulateProblemTriangle(p);
    });
    glues.forEach([&](GlueType* g) { makeMeshVertex(g); });
    MeshEdgeIndex index(*this, mesh->verts.size());
    triProblems.forEach([&](TriProblemType* p) { makeMeshTriangles(p, index); });
    edges.forEach([](TopoEdge* e) { e->handle = 0; });
    isctEdges.forEach([&](IsctEdgeType* ie) {
        TopoEdge* e = index.find(ie->endpoints[0]->topoVertex, ie->endpoints[1]->topoVertex);
        ENSURE(e);
        e->handle = 1;
    });
    splitEdges.forEach([&](SplitEdgeType* se) {
        TopoEdge* e = index.find(se->endpoints[0]->topoVertex, se->endpoints[1]->topoVertex);
        ENSURE(e);
        e->handle = 1;
    });
}

#pragma once
// CGAL answers for tests and benches, built once in one object (CGAL compiles slowly).
#include <array>
#include <cstddef>
#include <vector>

#include "booleans/engine/cork_tri_mesh.h"

struct CgalAnswer {
    bool ok = false;  // CGAL accepted the operands and built a manifold result
    double volume = 0;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // the result's box (zero when empty)
    size_t triangles = 0;
    double ms = 0;  // the corefinement alone
};

// op: 0 a ∪ b, 1 a − b, 2 b − a, 3 a ∩ b. exactKernel: exact constructions, the result's volume
// and box computed exactly and then rounded; else CGAL's usual filtered kernel (for timing).
CgalAnswer cgalBoolean(const CorkTriMesh& a, const CorkTriMesh& b, int op, bool exactKernel);
// The union of parts (each closed, clear of crossing itself), then op with b, exactly: ok false
// where CGAL refuses a step (a union of parts touching along an edge is no manifold) or where no
// order of the parts makes each union on the way an operand CGAL's corefinement takes (closed,
// one fan of faces at each corner, not crossing itself: shells sharing a corner are none).
CgalAnswer cgalBooleanOfUnitedParts(const std::vector<CorkTriMesh>& parts, const CorkTriMesh& b, int op);
// The volume of (the union of convex parts) op b, exactly (op as above), by inclusion and exclusion:
// the union's volume and its common volume with b from the volumes of the parts' intersections,
// each convex and so an operand CGAL's corefinement always takes, where a union of parts meeting
// along an edge is none. ok false where CGAL refuses an intersection or an operand.
CgalAnswer cgalBooleanOfConvexParts(const std::vector<CorkTriMesh>& parts, const CorkTriMesh& b, int op);

// CGAL's judgement of a mesh: a closed, outward-oriented 2-manifold free of self-intersections,
// or not; or no judgement, where its mesh cannot hold the triangles (shells that touch along an
// edge or at a corner).
// CGAL's clip of a closed mesh by the plane a*x + b*y + c*z + d = 0 (plane = {a, b, c, d}), keeping
// the negative side as a closed volume, with CGAL's usual filtered kernel. ok: the result is closed;
// ms: the clip alone.
CgalAnswer cgalClip(const CorkTriMesh& m, const double plane[4]);

enum class CgalSolidity { kSolid, kNotSolid, kNotManifold };
CgalSolidity cgalSolidity(const CorkTriMesh& m);
// The same without the test for crossing itself: closed and outward-oriented 2-manifold.
CgalSolidity cgalClosedOutward(const CorkTriMesh& m);

// CGAL's answer whether two triangles of the mesh meet beyond the corners and side they share:
// 1 yes, 0 no, -1 where it gives none (its mesh cannot hold the triangles, or one has no area).
int cgalSelfIntersects(const CorkTriMesh& m);
// How many pairs of triangles CGAL finds meeting beyond the corners and side they share (a
// triangle of no area counts with what it touches). Shells touching at a corner are split there
// for CGAL's mesh, and a pair meeting exactly in that corner alone is not counted; -1 where a side
// has other than two triangles.
long cgalSelfIntersectingPairs(const CorkTriMesh& m);
// Where each point lies towards the closed mesh by CGAL's own test (exact kernel): 1 inside, 0 on
// it, -1 outside; empty where its mesh cannot hold the triangles.
std::vector<int> cgalSidesOfSurface(const CorkTriMesh& m, const std::vector<std::array<double, 3>>& points);
// CGAL's orientation of p, q, r, s (1, 0, -1) and, for four points in one plane with p, q, r not in
// a line, its coplanar orientation of s towards r about the line p-q; exact kernel.
int cgalOrientation(const double* p, const double* q, const double* r, const double* s);
int cgalCoplanarOrientation(const double* p, const double* q, const double* r, const double* s);
// Whether triangles p and q (three corners each) meet anywhere, corners and sides included, and
// whether triangle p meets the closed box lo..hi; exact kernel.
bool cgalTrianglesMeet(const double (&p)[3][3], const double (&q)[3][3]);
bool cgalTriangleMeetsBox(const double (&p)[3][3], const double (&lo)[3], const double (&hi)[3]);

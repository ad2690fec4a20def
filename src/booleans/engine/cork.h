#pragma once
// Entry points of the exact boolean engine. Inputs are read only; `out` receives new
// arrays that the caller releases with freeCorkTriMesh. Engine failures throw
// std::runtime_error ("ENSURE FAILED", "Ran out of tries to perturb the mesh") or
// std::bad_alloc. One call at a time: the engine is not re-entrant.
#include <vector>

#include "booleans/engine/cork_tri_mesh.h"

void corkUnion(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out);
void corkDifference(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out);
void corkIntersection(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out);
// Where faces of the two operands lie in one plane and meet there (solids on one spot, a cap on a
// face), the engine resolves the crossings on nudged positions (corkLastStats().flatContacts) and
// lays such faces anew. These throw (std::runtime_error) at the first such pair instead, before
// the search of every pair of triangles near the other operand, which on dense flat regions lying
// on each other costs the square of their size: for callers that answer such operands another way.
enum class CorkOperation { kUnion, kDifference, kIntersection };
void corkBooleanUnlessFlush(CorkOperation op, CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out);
void corkSymmetricDifference(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out);
// Both surfaces cut along the curves where they cross; nothing removed or flipped.
void corkSplitAtIntersections(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out);
// Closed and free of self-intersections.
bool isSolid(CorkTriMesh mesh);

// Figures of the last intersection search (benches, tools).
struct CorkStats {
    int attempts = 0;
    int exactCount = 0;
    int callCount = 0;
    int triplePoints = 0;
    int flatContacts = 0;
    // Work of the last boolean: the pairs of triangles of the two operands its search found near
    // each other, and the triangles its classification looked at round the sides it walked across.
    long nearPairs = 0;
    long walkSteps = 0;
};
const CorkStats& corkLastStats();
// One flag a corner of the last answer handed out: set where rounding its exact position to
// floats moved it (a crossing point); the operands' own corners keep theirs exactly.
const std::vector<char>& corkLastRoundedCorners();

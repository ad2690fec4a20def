#pragma once
// Exact booleans by corefinement with exact constructions, for operands that touch exactly
// (shared or flush faces, edges or corners meeting), where the engine cannot decide.
#include <string>

#include "booleans/engine/cork_tri_mesh.h"

// op: 0 a ∪ b, 1 a − b, 2 b − a, 3 a ∩ b. Inputs must be closed and free of self-intersections.
// On success out receives new arrays (none when the answer is empty); on failure out is
// untouched and why says what was wrong with the operands.
bool corefineExactly(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out, std::string& why);

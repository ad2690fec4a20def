#pragma once
// Booleans of operands that share whole triangles (an identical copy, a copy turned onto itself,
// blocks stacked on faces triangulated alike), decided without clipping anything.
#include <cstdint>

#include "booleans/engine/cork_tri_mesh.h"
#include "booleans/exact_corefine.h"

// op as corefineExactly's: 0 a ∪ b, 1 a − b, 2 b − a, 3 a ∩ b. A triangle both operands have
// (the same three corners) is kept once or dropped by how the two copies face; every other
// triangle is kept, dropped or turned by whether it lies inside the other operand. On success out
// receives new arrays (none when the answer is empty) holding only the operands' own corners.
// False, with out untouched, where that does not decide the answer: no triangle is shared, an
// operand is not a closed surface with each side between two triangles, the operands meet
// anywhere but in corners and sides of their own triangles, a part of an operand's surface has no
// corner off the other operand, or the answer would not be a closed surface. Operands not named
// clear are checked for crossing themselves first.
bool resolveSharedTriangles(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out,
                            OperandsClear clear = {});
// False when surely no triangle of b has the same three corner positions as one of a. oneIn (a
// power of two) looks at about one triangle in that many, picked by their corners alike in both
// (a far cheaper search that finds a shared region of many triangles); 1 looks at every one.
bool mayShareTriangles(const CorkTriMesh& a, const CorkTriMesh& b, uint32_t oneIn);

#pragma once
// Candidate pairs of a boolean: triangles of the two operands (boolLabel bit 0) whose boxes,
// each grown by a margin, overlap, and of which each triangle meets the other's grown box. Only
// those triangles can come within the margin of each other.
#include <cstdint>
#include <vector>

#include "booleans/engine/mesh.h"

struct OperandTrianglePair {
    uint32_t first;   // a triangle of operand 0
    uint32_t second;  // a triangle of operand 1
};

// Every such pair once, grouped by the first triangle's place in a uniform grid.
std::vector<OperandTrianglePair> operandTrianglePairs(const CorkMesh& mesh, double margin);

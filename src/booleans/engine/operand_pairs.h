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

// Every such pair once, grouped by the first triangle's place in a uniform grid. With flush given,
// the search ends at the first pair of triangles that lie in one plane and meet there (exact
// predicates on float corners), and tells whether it met one: where dense flat regions of both
// lie on each other (fan caps on one plane) nearly every triangle of one meets a stretch of the
// other's, and the pairs grow with the square of their number. The pairs are then not all found.
std::vector<OperandTrianglePair> operandTrianglePairs(const CorkMesh& mesh, double margin, bool* flush = nullptr);

#pragma once
// Preparation of boolean operands on flat lists: grid weld, degenerate-triangle filter and the
// edge table with its open/shared counts.
#include <cstdint>
#include <vector>

// Quantises each coordinate to trunc(c / step) * step (a coordinate beyond 2^31 steps, where
// floats are coarser than the grid, stays as it is) and merges equal positions. Appends one
// index per input vertex; the output point list is resized to the distinct positions in order
// of first appearance.
void weldVerticesOnGrid(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices,
                        float step);
// Merges the positions that share a grid cell as weldVerticesOnGrid does, but each merged
// position keeps the coordinates of its first appearance: nothing moves onto the grid.
void weldVerticesNearGrid(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices,
                          float step);
// The same without the grid: exact positions.
void weldVerticesExact(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices);
// Appends every index triple whose three indices differ.
void appendNonDegenerateTriangles(const std::vector<uint32_t>& in, std::vector<uint32_t>& out);
// One inner vector per distinct edge in order of first appearance: [triangle, corner, corner]
// per use. Bit 0: open edges (one triangle), bit 1: shared edges (three or more).
int countOpenAndSharedEdges(const std::vector<uint32_t>& indices, std::vector<std::vector<uint32_t>>& table,
                            int32_t& open, int32_t& shared);
// The same counts without the table (one counter per edge).
int countEdgeUses(const std::vector<uint32_t>& indices, int32_t& open, int32_t& shared);
int checkEdges(const std::vector<uint32_t>& indices);

// The hashes of the two maps (exposed for tests).
uint64_t positionKeyHash(float x, float y, float z);
uint64_t edgeKeyHash(uint32_t lo, uint32_t hi);

#pragma once
// The flat mesh exchanged with the boolean engine. Whoever holds it owns both arrays.
#include <cstdint>

struct CorkTriMesh {
    uint32_t n_triangles = 0;
    uint32_t n_vertices = 0;
    uint32_t* triangles = nullptr;  // a, b, c per triangle; (b - a) x (c - a) points outwards
    float* vertices = nullptr;      // x, y, z per vertex
};

// Releases both arrays (each when present) and zeroes the counts.
void freeCorkTriMesh(CorkTriMesh* mesh);

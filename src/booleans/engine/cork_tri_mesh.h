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

// The float nearest c, as vertices hold it. Never inlined: GCC 12 vectorizes two round trips
// double(float(x)) side by side and then folds the vector casts away, so a caller widening the
// float back to double would get c itself, not a float.
__attribute__((noinline)) float cornerFloat(double c);

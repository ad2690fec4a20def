#pragma once
// Pairs of solids that touch exactly, for the contact tests and the boolean bench.
#include <cmath>

#include "cork_fixtures.h"

// An octahedron with its lowest corner at (x, y, z).
inline FlatMesh octahedronOnPoint(float x, float y, float z, float r) {
    FlatMesh m;
    m.addVert(x, y, z);
    m.addVert(x + r, y, z + r);
    m.addVert(x, y + r, z + r);
    m.addVert(x - r, y, z + r);
    m.addVert(x, y - r, z + r);
    m.addVert(x, y, z + 2 * r);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t a = 1 + i, b = 1 + (i + 1) % 4;
        m.addTri(0, b, a);
        m.addTri(5, a, b);
    }
    return m;
}

struct Contact {
    const char* name;
    FlatMesh a, b;   // at scale 1, near the origin
    double turnB;    // b turned about z by this much (radians)
    int shells[3];   // union, a − b, a ∩ b; 0: the answer is empty
    bool constructs;  // the answer has corners that are not corners of the operands
};

inline const Contact kContacts[] = {
    {"shared face", boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 0, 0, 4, 2, 2), 0, {1, 1, 0}, false},
    {"flush side", boxMesh(0, 0, 0, 4, 4, 4), boxMesh(3, 1, 0, 6, 3, 2), 0, {1, 1, 1}, false},
    {"stacked", boxMesh(0, 0, 0, 4, 4, 1), boxMesh(1, 1, 1, 2, 2, 3), 0, {1, 1, 0}, false},
    {"identical", boxMesh(0, 0, 0, 2, 2, 2), boxMesh(0, 0, 0, 2, 2, 2), 0, {1, 0, 1}, false},
    {"inside touching a face", boxMesh(0, 0, 0, 4, 4, 4), boxMesh(1, 1, 2, 2, 2, 4), 0, {1, 1, 1}, false},
    {"edge on edge", boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 2, 0, 4, 4, 2), 0, {2, 1, 0}, false},
    // (2, 1, 1), on the edge of the moved box, lies on the diagonal of the first box's x = 2 face.
    {"edge through a face diagonal", boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3), 0, {1, 1, 1}, false},
    {"vertex on face", boxMesh(0, 0, 0, 2, 2, 2), octahedronOnPoint(0.5f, 1.25f, 2, 0.5f), 0, {2, 1, 0}, false},
    // A square turned 45° about z over a square of the same height: top and bottom coplanar.
    {"coplanar faces turned 45 degrees", boxMesh(-1, -1, 0, 1, 1, 2), boxMesh(-1, -1, 0, 1, 1, 2), M_PI / 4,
     {1, 4, 1}, true},
};


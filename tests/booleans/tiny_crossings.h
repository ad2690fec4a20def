#pragma once
// Operands that cross themselves by less than the engine's grid step (a thin plate folded through
// itself, two parts overlapping), turned at random, beside a far part that keeps the grid's
// pairwise check from deciding them: a dense small sphere (the plate's triangles then far larger
// than most) or a box with a triangle of no area.
#include <cmath>
#include <random>

#include "shapes.h"

struct Turn {
    double m[3][3];
};

// The turn about z by angle z, then about y by y, then about x by x.
inline Turn turnOf(double x, double y, double z) {
    const double ca = std::cos(x), sa = std::sin(x), cb = std::cos(y), sb = std::sin(y), cc = std::cos(z), sc = std::sin(z);
    return Turn{{{cb * cc, -cb * sc, sb},
                 {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
                 {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}}};
}

inline Turn randomTurn(std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    const double x = angle(rng), y = angle(rng), z = angle(rng);
    return turnOf(x, y, z);
}

// Turned in doubles, rounded to floats once.
inline void addTurned(FlatMesh& f, const Turn& r, double x, double y, double z) {
    f.addVert(float(r.m[0][0] * x + r.m[0][1] * y + r.m[0][2] * z), float(r.m[1][0] * x + r.m[1][1] * y + r.m[1][2] * z),
              float(r.m[2][0] * x + r.m[2][1] * y + r.m[2][2] * z));
}

// The box's triangles over eight corners numbered from first (bit 0: x, 1: y, 2: z high).
inline void addBoxFaces(FlatMesh& f, uint32_t first, bool withTop = true) {
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}, {4, 5, 7, 6}};
    for (int q = 0; q < (withTop ? 6 : 5); ++q) {
        f.addTri(first + quads[q][0], first + quads[q][1], first + quads[q][2]);
        f.addTri(first + quads[q][0], first + quads[q][2], first + quads[q][3]);
    }
}

inline FlatMesh turnedBox(const Turn& r, double x0, double y0, double z0, double x1, double y1, double z1) {
    FlatMesh f;
    for (int i = 0; i < 8; ++i) addTurned(f, r, i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
    addBoxFaces(f, 0);
    return f;
}

// A plate [-0.3, 0.3]^2 x [0, 0.01] whose top is a fan around a corner near its middle at height
// lift: below zero the fan folds through the bottom.
inline FlatMesh foldedPlate(const Turn& r, double lift) {
    FlatMesh f;
    for (int i = 0; i < 8; ++i) addTurned(f, r, i & 1 ? 0.3 : -0.3, i & 2 ? 0.3 : -0.3, i & 4 ? 0.01 : 0);
    addBoxFaces(f, 0, false);
    addTurned(f, r, 0.003, 0.006, lift);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t ring[4] = {4, 5, 7, 6};
        f.addTri(8, ring[k], ring[(k + 1) % 4]);
    }
    return f;
}

// The two parts of a poked box: the box [-0.3, 0.3]^2 x [-0.01, 0] and a tetrahedron above whose
// lowest corner lies at height lift (below zero, inside the box).
inline FlatMesh pokedBoxBase(const Turn& r) { return turnedBox(r, -0.3, -0.3, -0.01, 0.3, 0.3, 0); }
inline FlatMesh pokedBoxTip(const Turn& r, double lift) {
    FlatMesh f;
    addTurned(f, r, 0.004, 0.006, lift);
    addTurned(f, r, -0.15, -0.12, 0.15);
    addTurned(f, r, 0.15, -0.09, 0.15);
    addTurned(f, r, 0.03, 0.15, 0.15);
    for (uint32_t t : {0u, 2u, 1u, 0u, 3u, 2u, 0u, 1u, 3u, 1u, 2u, 3u}) f.tris.push_back(t);
    return f;
}

// A box that crosses the plate or the box away from the fold and the tetrahedron.
inline FlatMesh crossingCutter(const Turn& r) { return turnedBox(r, -0.05, 0.2, -0.5, 0.05, 0.28, 0.5); }

inline FlatMesh farDenseSphere() { return placed(icosphere(4, 0.05f), 0, 0, 0, 1.f, 50, 0, 0); }

// A unit box at x = 50 whose bottom side along x carries a corner in its middle: the triangle
// over that side has no area.
inline FlatMesh farBoxWithFlatTriangle() {
    FlatMesh b = boxMesh(50, 0, 0, 51, 1, 1);
    b.addVert(50.5f, 0, 0);
    for (size_t i = 0; i < b.tris.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = b.tris[i + k], q = b.tris[i + (k + 1) % 3], x = b.tris[i + (k + 2) % 3];
            if (p != 0 || q != 1) continue;
            b.tris[i] = p, b.tris[i + 1] = 8, b.tris[i + 2] = x;
            b.addTri(8, q, x);
            b.addTri(q, 8, p);
            return b;
        }
    return b;
}

// One operand of the tables: its parts near the origin (a poked box's two, or one folded plate),
// its far part, and a box that crosses it away from the fold and the tetrahedron.
struct TinyCrossing {
    std::string name;
    bool fold = false, flat = false;  // a folded plate; the far part has a triangle of no area
    std::vector<FlatMesh> parts;
    FlatMesh far, cutter;
    FlatMesh near() const {
        FlatMesh m = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) m = joined(m, parts[i]);
        return m;
    }
    FlatMesh operand() const { return joined(near(), far); }
};

// Each kind (fold or poke, beside a dense sphere or a flat triangle) turned at random, turns times
// crossing itself by less than the engine's grid step and once just apart.
inline std::vector<TinyCrossing> tinyCrossings(uint32_t seed, int turns) {
    std::mt19937 rng(seed);
    std::vector<TinyCrossing> cases;
    for (int kind = 0; kind < 4; ++kind)
        for (int k = 0; k <= turns; ++k) {
            const Turn r = randomTurn(rng);
            const double lift = k == turns ? 5e-7 : -2e-8 * (1 + k % 5);
            TinyCrossing c;
            c.fold = kind % 2 == 0;
            c.flat = kind >= 2;
            c.name = std::string(c.fold ? "folded" : "poked") + (kind < 2 ? "-dense" : "-flat") + std::to_string(k);
            if (c.fold) c.parts = {foldedPlate(r, lift)};
            else c.parts = {pokedBoxBase(r), pokedBoxTip(r, lift)};
            c.far = c.flat ? farBoxWithFlatTriangle() : farDenseSphere();
            c.cutter = crossingCutter(r);
            cases.push_back(std::move(c));
        }
    return cases;
}

#pragma once
// Flat test meshes for the engine entry points.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "booleans/engine/cork_tri_mesh.h"

struct FlatMesh {
    void addVert(float x, float y, float z) {
        verts.push_back(x);
        verts.push_back(y);
        verts.push_back(z);
    }
    void addTri(uint32_t a, uint32_t b, uint32_t c) {
        tris.push_back(a);
        tris.push_back(b);
        tris.push_back(c);
    }
    std::vector<float> verts;
    std::vector<uint32_t> tris;
    CorkTriMesh view() {
        CorkTriMesh m;
        m.n_vertices = static_cast<uint32_t>(verts.size() / 3);
        m.n_triangles = static_cast<uint32_t>(tris.size() / 3);
        m.vertices = verts.data();
        m.triangles = tris.data();
        return m;
    }
    static FlatMesh from(const CorkTriMesh& m) {
        FlatMesh f;
        f.verts.assign(m.vertices, m.vertices + 3 * m.n_vertices);
        f.tris.assign(m.triangles, m.triangles + 3 * m.n_triangles);
        return f;
    }
    uint32_t triangleCount() const { return static_cast<uint32_t>(tris.size() / 3); }
};

// Axis-aligned box with outward triangles.
inline FlatMesh boxMesh(float x0, float y0, float z0, float x1, float y1, float z1) {
    FlatMesh m;
    for (int i = 0; i < 8; ++i) {
        m.addVert(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
    }
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto& q : quads) {
        m.addTri(q[0], q[1], q[2]);
        m.addTri(q[0], q[2], q[3]);
    }
    return m;
}

inline double volumeOf(const float* v, const uint32_t* t, uint32_t nt) {
    double vol = 0;
    for (uint32_t i = 0; i < nt; ++i) {
        const float* a = v + 3 * t[3 * i];
        const float* b = v + 3 * t[3 * i + 1];
        const float* c = v + 3 * t[3 * i + 2];
        vol += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
               double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return vol / 6.0;
}
inline double volumeOf(const FlatMesh& m) { return volumeOf(m.verts.data(), m.tris.data(), m.triangleCount()); }

// Result of an engine call, released on destruction.
struct CorkResult {
    CorkTriMesh mesh;
    ~CorkResult() { freeCorkTriMesh(&mesh); }
    double volume() const { return volumeOf(mesh.vertices, mesh.triangles, mesh.n_triangles); }
};

// Icosphere-like UV sphere with outward triangles.
inline FlatMesh sphereMesh(float cx, float cy, float cz, float r, int rings = 12, int segs = 16) {
    FlatMesh m;
    m.addVert(cx, cy + r, cz);
    for (int i = 1; i < rings; ++i) {
        const double th = M_PI * i / rings;
        for (int j = 0; j < segs; ++j) {
            const double ph = 2 * M_PI * j / segs;
            m.addVert(float(cx + r * std::sin(th) * std::cos(ph)), float(cy + r * std::cos(th)),
                                           float(cz + r * std::sin(th) * std::sin(ph)));
        }
    }
    m.addVert(cx, cy - r, cz);
    const uint32_t bottom = 1 + (rings - 1) * segs;
    auto at = [&](int ring, int j) { return uint32_t(1 + (ring - 1) * segs + (j % segs)); };
    for (int j = 0; j < segs; ++j) m.addTri(0, at(1, j + 1), at(1, j));
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            m.addTri(at(i, j), at(i, j + 1), at(i + 1, j + 1));
            m.addTri(at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    for (int j = 0; j < segs; ++j) m.addTri(bottom, at(rings - 1, j), at(rings - 1, j + 1));
    return m;
}

/*
 * Builds small indexed meshes and measures meshes by signed volume, area, closedness, shells and
 * box. A FlatMesh owns its coordinate and index arrays; view() lends them to the engine as a
 * CorkTriMesh, and from() copies an engine mesh back. CorkResult instead holds what the engine
 * allocated and releases it. The measuring code works on raw arrays, so test input and engine
 * output go through the same sums, whose sign relies on triangles running counter-clockwise seen
 * from outside.
 */
#pragma once
// Flat test meshes for the engine entry points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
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
    // Borrows the vectors' storage: the view is good only while this FlatMesh lives and neither
    // vector reallocates, so take it after the last addVert or addTri.
    CorkTriMesh view() {
        CorkTriMesh m;
        m.n_vertices = static_cast<uint32_t>(verts.size() / 3);
        m.n_triangles = static_cast<uint32_t>(tris.size() / 3);
        m.vertices = verts.data();
        m.triangles = tris.data();
        return m;
    }
    // Copies both arrays, so m may be freed afterwards.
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
        // Bit 0 of i picks x, bit 1 y and bit 2 z: corner 5 (binary 101) is (x1, y0, z1).
        m.addVert(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
    }
    // Each quad runs counter-clockwise seen from outside, given x0 < x1, y0 < y1 and z0 < z1;
    // splitting it along its first-to-third diagonal keeps that turn in both triangles.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto& q : quads) {
        m.addTri(q[0], q[1], q[2]);
        m.addTri(q[0], q[2], q[3]);
    }
    return m;
}

// Both meshes' triangles as one mesh (its parts may cross or touch).
inline FlatMesh joined(FlatMesh a, const FlatMesh& b) {
    // Taken before a grows: with a box of 8 corners as a, b's corner 0 becomes 8. Nothing is
    // welded, so coincident corners keep separate indices and the parts stay separate shells.
    const uint32_t base = uint32_t(a.verts.size() / 3);
    a.verts.insert(a.verts.end(), b.verts.begin(), b.verts.end());
    for (uint32_t t : b.tris) a.tris.push_back(base + t);
    return a;
}

// Adds six times the signed volume of the tetrahedron from the origin to each triangle. On a
// closed mesh the parts outside cancel, leaving a positive volume when the triangles face out and
// a negative one when they face in.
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

// The volume a mesh encloses, taken about one of its corners: far from the origin,
// products of absolute coordinates would lose the volume to rounding.
inline double volumeAboutACorner(const FlatMesh& m) {
    if (m.tris.empty()) return 0;
    const uint32_t o = m.tris[0];
    double v = 0;
    for (size_t t = 0; t + 2 < m.tris.size(); t += 3) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) p[k][i] = double(m.verts[3 * m.tris[t + k] + i]) - m.verts[3 * o + i];
        v += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
             p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    }
    return v / 6;
}

// What a result looks like from outside: its shells (triangles joined through shared edges),
// whether every edge is walked once each way (closed and consistently turned), its box.
struct ShapeMeasure {
    int shells = 0;
    bool closed = false;
    double volume = 0, area = 0;
    std::array<double, 3> lo{0, 0, 0}, hi{0, 0, 0};
    // How far a corner rounded to floats may move: half a float step at the largest coordinate.
    double floatStep() const {
        double m = 0;
        for (int k = 0; k < 3; ++k) m = std::max(m, std::max(std::fabs(lo[k]), std::fabs(hi[k])));
        // A float carries 24 significant bits, so this equals half a step at a power of two and
        // exceeds it in between: at 3 the half step is 2^-23, and 3 * 2^-24 is 1.5 times that.
        return m * 0x1p-24;
    }
};

inline ShapeMeasure measureShape(const float* v, const uint32_t* t, uint32_t nt) {
    ShapeMeasure s;
    s.volume = volumeOf(v, t, nt);
    for (uint32_t i = 0; i < nt; ++i) {
        const float *p = v + 3 * size_t(t[3 * i]), *q = v + 3 * size_t(t[3 * i + 1]), *r = v + 3 * size_t(t[3 * i + 2]);
        const double u[3] = {q[0] - double(p[0]), q[1] - double(p[1]), q[2] - double(p[2])};
        const double w[3] = {r[0] - double(p[0]), r[1] - double(p[1]), r[2] - double(p[2])};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        s.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    // Union-find over triangles: each starts as its own shell, and root() shortens the chains it
    // climbs.
    std::vector<uint32_t> parent(nt);
    for (uint32_t i = 0; i < nt; ++i) parent[i] = i;
    auto root = [&](uint32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;  // directed edge -> triangles
    for (uint32_t i = 0; i < nt; ++i)
        for (int k = 0; k < 3; ++k) edges[{t[3 * i + k], t[3 * i + (k + 1) % 3]}].push_back(i);
    // Holds until an edge fails, so an empty mesh reports closed with no shells.
    s.closed = true;
    for (const auto& [e, tris] : edges) {
        const auto back = edges.find({e.second, e.first});
        // Counts are compared rather than required to be one: an edge walked twice each way, where
        // two shells touch, still passes as closed.
        if (back == edges.end() || back->second.size() != tris.size()) {
            s.closed = false;
            continue;
        }
        // An edge of exactly two triangles joins them; where more meet, shells only touch.
        if (tris.size() == 1) parent[root(tris[0])] = root(back->second[0]);
    }
    for (uint32_t i = 0; i < nt; ++i) s.shells += root(i) == i ? 1 : 0;
    // Goes through the indices, so a vertex no triangle uses does not widen the box; the first
    // corner replaces the zero defaults.
    for (uint32_t i = 0; i < 3 * nt; ++i)
        for (int k = 0; k < 3; ++k) {
            const double c = v[3 * size_t(t[i]) + k];
            s.lo[k] = i == 0 ? c : std::min(s.lo[k], c);
            s.hi[k] = i == 0 ? c : std::max(s.hi[k], c);
        }
    return s;
}
inline ShapeMeasure measureShape(const FlatMesh& m) { return measureShape(m.verts.data(), m.tris.data(), m.triangleCount()); }

// Result of an engine call, released on destruction.
struct CorkResult {
    CorkTriMesh mesh;
    ~CorkResult() { freeCorkTriMesh(&mesh); }
    double volume() const { return volumeOf(mesh.vertices, mesh.triangles, mesh.n_triangles); }
};

// Icosphere-like UV sphere with outward triangles.
inline FlatMesh sphereMesh(float cx, float cy, float cz, float r, int rings = 12, int segs = 16) {
    // The poles lie on the y axis, with rings - 1 circles of segs corners between them. The
    // defaults give 1 + 11 * 16 + 1 = 178 corners.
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
    // Rings count from 1, after the top pole at index 0; the modulo closes each circle, so at(1,
    // 16) with 16 segments is at(1, 0), index 1.
    auto at = [&](int ring, int j) { return uint32_t(1 + (ring - 1) * segs + (j % segs)); };
    for (int j = 0; j < segs; ++j) m.addTri(0, at(1, j + 1), at(1, j));
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            m.addTri(at(i, j), at(i, j + 1), at(i + 1, j + 1));
            m.addTri(at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    // Walks j upwards where the top cap walks it downwards, so that this cap faces out as well.
    for (int j = 0; j < segs; ++j) m.addTri(bottom, at(rings - 1, j), at(rings - 1, j + 1));
    return m;
}

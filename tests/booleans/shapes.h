#pragma once
// Closed test solids as flat meshes (outward triangles) and simple placement.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "cork_fixtures.h"

inline FlatMesh icosphere(int level, float radius = 1.f) {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const double base[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<double, 3>> pts;
    for (auto& b : base) {
        const double n = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        pts.push_back({b[0] / n, b[1] / n, b[2] / n});
    }
    std::vector<uint32_t> tris = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2,
                                  10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5,
                                  2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int l = 0; l < level; ++l) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            std::array<double, 3> p{(pts[a][0] + pts[b][0]) / 2, (pts[a][1] + pts[b][1]) / 2, (pts[a][2] + pts[b][2]) / 2};
            const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            pts.push_back({p[0] / n, p[1] / n, p[2] / n});
            return mid[key] = uint32_t(pts.size() - 1);
        };
        std::vector<uint32_t> next;
        for (size_t i = 0; i < tris.size(); i += 3) {
            const uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            for (uint32_t v : {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca}) next.push_back(v);
        }
        tris.swap(next);
    }
    FlatMesh m;
    for (auto& p : pts) m.addVert(float(p[0] * radius), float(p[1] * radius), float(p[2] * radius));
    m.tris = tris;
    return m;
}

inline FlatMesh cylinderMesh(float radius, float height, int segs = 24) {
    FlatMesh m;
    for (int j = 0; j < segs; ++j) {
        const double a = 2 * M_PI * j / segs;
        m.addVert(float(radius * std::cos(a)), 0.f, float(radius * std::sin(a)));
        m.addVert(float(radius * std::cos(a)), height, float(radius * std::sin(a)));
    }
    const uint32_t bottom = 2 * segs, top = bottom + 1;
    m.addVert(0, 0, 0);
    m.addVert(0, height, 0);
    for (int j = 0; j < segs; ++j) {
        const uint32_t b0 = 2 * j, t0 = b0 + 1, b1 = 2 * ((j + 1) % segs), t1 = b1 + 1;
        m.addTri(b0, t0, t1);
        m.addTri(b0, t1, b1);
        m.addTri(bottom, b0, b1);
        m.addTri(top, t1, t0);
    }
    return m;
}

// A prism (or, with apex, a pyramid) over a ring of corners on y = 0 at the given distances from
// the axis, evenly turned; each flat end is a fan around its centre.
inline FlatMesh fanSolid(const std::vector<float>& radii, float height, bool apex) {
    FlatMesh m;
    const uint32_t segs = uint32_t(radii.size());
    for (uint32_t j = 0; j < segs; ++j) {
        const double a = 2 * M_PI * j / segs;
        m.addVert(float(radii[j] * std::cos(a)), 0.f, float(radii[j] * std::sin(a)));
        if (!apex) m.addVert(float(radii[j] * std::cos(a)), height, float(radii[j] * std::sin(a)));
    }
    const uint32_t step = apex ? 1 : 2, bottom = step * segs, top = bottom + 1;
    m.addVert(0, 0, 0);
    m.addVert(0, height, 0);
    for (uint32_t j = 0; j < segs; ++j) {
        const uint32_t b0 = step * j, b1 = step * ((j + 1) % segs);
        m.addTri(bottom, b0, b1);
        if (apex) {
            m.addTri(top, b1, b0);
            continue;
        }
        m.addTri(b0, b0 + 1, b1 + 1);
        m.addTri(b0, b1 + 1, b1);
        m.addTri(top, b1 + 1, b0 + 1);
    }
    return m;
}

inline FlatMesh torusMesh(float major, float minor, int rings = 20, int segs = 12) {
    FlatMesh m;
    for (int i = 0; i < rings; ++i) {
        const double u = 2 * M_PI * i / rings;
        for (int j = 0; j < segs; ++j) {
            const double v = 2 * M_PI * j / segs;
            const double r = major + minor * std::cos(v);
            m.addVert(float(r * std::cos(u)), float(minor * std::sin(v)), float(r * std::sin(u)));
        }
    }
    auto at = [&](int i, int j) { return uint32_t((i % rings) * segs + (j % segs)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            m.addTri(at(i, j), at(i, j + 1), at(i + 1, j + 1));
            m.addTri(at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    return m;
}

// Rotation about z by az, then about y by ay, then about x by ax; then scale and translation.
inline FlatMesh placed(FlatMesh m, double ax, double ay, double az, float scale, float tx, float ty, float tz) {
    for (size_t i = 0; i < m.verts.size(); i += 3) {
        double x = m.verts[i], y = m.verts[i + 1], z = m.verts[i + 2];
        double x1 = x * std::cos(az) - y * std::sin(az), y1 = x * std::sin(az) + y * std::cos(az);
        x = x1, y = y1;
        double z1 = z * std::cos(ay) - x * std::sin(ay);
        x1 = z * std::sin(ay) + x * std::cos(ay);
        x = x1, z = z1;
        y1 = y * std::cos(ax) - z * std::sin(ax);
        z1 = y * std::sin(ax) + z * std::cos(ax);
        y = y1, z = z1;
        m.verts[i] = float(x * scale + tx);
        m.verts[i + 1] = float(y * scale + ty);
        m.verts[i + 2] = float(z * scale + tz);
    }
    return m;
}

// A cylinder standing on y = base about (cx, cz), its caps cut as a strip of long thin triangles
// from side to side (no corner in the middle), or with fan as a fan from the ring's first corner,
// and its corners written with six significant digits, as exports of few digits give it. phase
// turns the ring.
inline FlatMesh stripCapCylinder(double radius, double height, int segs, double cx, double base, double cz,
                                 double phase = 0, bool fan = false) {
    const auto digits = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::strtof(text, nullptr);
    };
    FlatMesh m;
    for (int j = 0; j < segs; ++j) {
        const double a = phase + 2 * M_PI * j / segs;
        const float x = digits(cx + radius * std::cos(a)), z = digits(cz + radius * std::sin(a));
        m.addVert(x, digits(base), z);
        m.addVert(x, digits(base + height), z);
    }
    for (int j = 0; j < segs; ++j) {
        const uint32_t b0 = 2 * j, t0 = b0 + 1, b1 = 2 * ((j + 1) % segs), t1 = b1 + 1;
        m.addTri(b0, t0, t1);
        m.addTri(b0, t1, b1);
    }
    // Corners in ring order turn as the bottom faces (down); the top runs the other way.
    for (int j = 1; fan && j + 1 < segs; ++j) {
        m.addTri(0, 2 * j, 2 * (j + 1));
        m.addTri(1, 2 * (j + 1) + 1, 2 * j + 1);
    }
    for (int lo = 0, hi = fan ? 0 : segs - 1, step = 0; hi - lo > 1; ++step) {
        const int a = lo, b = step % 2 ? hi - 1 : lo + 1, c = hi;
        m.addTri(2 * a, 2 * b, 2 * c);
        m.addTri(2 * a + 1, 2 * c + 1, 2 * b + 1);
        if (step % 2) --hi;
        else ++lo;
    }
    return m;
}

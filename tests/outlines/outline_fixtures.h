#pragma once
// Loading the hand-written outline fixtures and small geometry helpers for the outline tests.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/random.h"
#include "model/mesh.h"
#include "model/mesh_pool.h"
#include "outlines/bezier_path.h"
#include "outlines/outline_json.h"
#include "outlines/tessellation.h"

inline std::string outlineFixturePath(const std::string& name) { return std::string(KVQ_OUTLINE_FIXTURES) + "/" + name; }

inline BezierPath loadFixturePath(const std::string& name, size_t index = 0) {
    std::vector<BezierPath> paths;
    std::string error;
    EXPECT_TRUE(loadOutlineJson(outlineFixturePath(name), paths, error)) << error;
    if (paths.size() <= index) {
        ADD_FAILURE() << name << " has no path " << index;
        return BezierPath();
    }
    return paths[index];
}

// A square as a flat loop of points, counter-clockwise or clockwise.
inline std::vector<float> squareLoop(float x0, float y0, float side, bool ccw) {
    if (ccw) return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side};
    return {x0, y0, x0, y0 + side, x0 + side, y0 + side, x0 + side, y0};
}

// A circle of n points as a flat loop, counter-clockwise or clockwise.
inline std::vector<float> circleLoop(float cx, float cy, float r, int n, bool ccw) {
    std::vector<float> c;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(ccw ? i : n - i) / static_cast<float>(n);
        c.insert(c.end(), {cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

// Many overlapping rings (outer counter-clockwise, inner clockwise), as strokes of circles give.
inline ContourList overlappingRingLoops(int count, float ringWidth) {
    ContourList list;
    ProgramRandom rnd(7);
    const float span = 12.0f * std::sqrt(static_cast<float>(count));
    for (int k = 0; k < count; ++k) {
        const float cx = span * static_cast<float>(rnd.next()) / 32767.0f;
        const float cy = span * static_cast<float>(rnd.next()) / 32767.0f;
        list.push_back(circleLoop(cx, cy, 6.0f + ringWidth, 24, true));
        list.push_back(circleLoop(cx, cy, 6.0f - ringWidth, 24, false));
    }
    return list;
}

// The two miter rings of a 300-spike star stroked at half-width 20: they cross themselves everywhere.
inline ContourList starStrokeLoops() {
    BezierContour star;
    const int n = 300 * 20;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / n;
        const float r = 400.0f + 60.0f * std::fabs(std::sin(3.14159265f * 300.0f * static_cast<float>(i) / n));
        star.addPoint({r * std::cos(a), r * std::sin(a)});
    }
    star.closed = 1;
    ContourList list;
    star.strokeToPolygons(20.0f).toContourList(list);
    return list;
}

// The signed area the loops enclose together.
inline double loopsSignedArea(const ContourList& loops) {
    double a = 0;
    for (const std::vector<float>& l : loops) a += contourShoelaceSum(l) * 0.5;
    return a;
}

inline BezierContour squareContour(float x0, float y0, float side, bool ccw = true) {
    BezierContour c;
    if (ccw) {
        c.addPoint({x0, y0});
        c.addPoint({x0 + side, y0});
        c.addPoint({x0 + side, y0 + side});
        c.addPoint({x0, y0 + side});
    } else {
        c.addPoint({x0, y0});
        c.addPoint({x0, y0 + side});
        c.addPoint({x0 + side, y0 + side});
        c.addPoint({x0 + side, y0});
    }
    c.closed = 1;
    return c;
}

// The cookie cutter's layers (flange 0-2, wall 2-12, the edge's 8 slices 0.25 high up to 14) and the
// pool meshes of each, spread over as many as its size needs. A mesh holding only caps of one height
// at a layer boundary belongs above it when they face down. False where a mesh fits no layer.
struct CutterLayer {
    float bottom, top, halfWidth;  // half-width at e = 1
    std::vector<PLXRmesh> meshes;
};
inline std::vector<CutterLayer> cutterLayers() {
    std::vector<CutterLayer> layers = {{0.0f, 2.0f, 5.0f, {}}, {2.0f, 12.0f, 0.5f, {}}};
    for (int g = 0; g < 8; ++g) layers.push_back({12.0f + 0.25f * g, 12.25f + 0.25f * g, 0.5f - 0.05625f * g, {}});
    return layers;
}
inline bool sortIntoCutterLayers(const MeshPool& pool, std::vector<CutterLayer>& layers) {
    for (const PLXRmesh& m : pool.meshes) {
        const bool facingDown = !m.normals.empty() && m.normals[0].y < -0.5f;
        size_t k = 0;
        while (k < layers.size() && !(m.box.min.y >= layers[k].bottom && m.box.max.y <= layers[k].top &&
                                      !(m.box.max.y == layers[k].top && m.box.min.y == m.box.max.y && facingDown)))
            ++k;
        if (k == layers.size()) {
            ADD_FAILURE() << "a mesh from " << m.box.min.y << " to " << m.box.max.y;
            return false;
        }
        layers[k].meshes.push_back(m);
    }
    return true;
}

// Area of the flattened contour (absolute shoelace).
inline double flattenedArea(const BezierContour& c) { return std::fabs(c.toPolygon().doubledArea()) * 0.5; }

// Every directed edge of the soup meets its reverse as often: a closed surface without T-junctions.
inline bool closedSoup(const std::vector<Vec3>& v) {
    using Key = std::tuple<float, float, float, float, float, float>;
    std::map<Key, int> edges;
    for (size_t i = 0; i + 2 < v.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = v[i + k];
            const Vec3& b = v[i + (k + 1) % 3];
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
        }
    for (const auto& [e, count] : edges) {
        const auto [ax, ay, az, bx, by, bz] = e;
        const auto it = edges.find({bx, by, bz, ax, ay, az});
        if (it == edges.end() || it->second != count) return false;
    }
    return true;
}

// Triangles of the soup with two equal corners.
inline size_t collapsedFacets(const std::vector<Vec3>& v) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) n += v[i] == v[i + 1] || v[i + 1] == v[i + 2] || v[i + 2] == v[i];
    return n;
}

// Whether a top face (normal +Y) of the soup mesh at height y covers (x, z).
inline bool topFaceCovers(const PLXRmesh& m, float x, float z, float y) {
    for (size_t i = 0; i + 2 < m.vertices.size(); i += 3) {
        if (m.normals[i].y < 0.5f || std::fabs(m.vertices[i].y - y) > 1e-4f) continue;
        const Vec3 a = m.vertices[i], b = m.vertices[i + 1], c = m.vertices[i + 2];
        const auto side = [&](const Vec3& p, const Vec3& q) { return (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x); };
        const float s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
    }
    return false;
}

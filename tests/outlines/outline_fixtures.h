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

#include "outlines/bezier_path.h"
#include "outlines/outline_json.h"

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

// What a mesh checker finds in a triangle soup (corners paired by exact position).
struct SoupDefects {
    size_t facets = 0;
    size_t openEdges = 0;         // edges without a facet running the other way (open, T-junction)
    size_t nonManifoldEdges = 0;  // edges of more than two facets
    size_t zeroAreaFacets = 0;    // repeated corner or height below 1e-6 of the longest edge
    size_t nonFinite = 0;
    double volume = 0.0;
    bool sound() const {
        return facets > 0 && openEdges == 0 && nonManifoldEdges == 0 && zeroAreaFacets == 0 && nonFinite == 0 &&
               volume > 0.0;
    }
    std::string summary() const {
        std::ostringstream os;
        os << "facets " << facets << ", open " << openEdges << ", non-manifold " << nonManifoldEdges << ", zero-area "
           << zeroAreaFacets << ", non-finite " << nonFinite << ", volume " << volume;
        return os.str();
    }
};

inline SoupDefects checkSoup(const std::vector<Vec3>& v) {
    using P = std::tuple<float, float, float>;
    std::map<std::pair<P, P>, std::pair<int, int>> edges;  // (low, high) -> uses low->high, high->low
    SoupDefects d;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        ++d.facets;
        const Vec3 *a = &v[i], *b = &v[i + 1], *c = &v[i + 2];
        for (const Vec3* p : {a, b, c})
            if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) ++d.nonFinite;
        const double ux = double(b->x) - a->x, uy = double(b->y) - a->y, uz = double(b->z) - a->z;
        const double wx = double(c->x) - a->x, wy = double(c->y) - a->y, wz = double(c->z) - a->z;
        const double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
        const double twiceArea = std::sqrt(cx * cx + cy * cy + cz * cz);
        double longest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = v[i + k];
            const Vec3& q = v[i + (k + 1) % 3];
            const double ex = double(q.x) - p.x, ey = double(q.y) - p.y, ez = double(q.z) - p.z;
            longest = std::max(longest, std::sqrt(ex * ex + ey * ey + ez * ez));
        }
        if (!(twiceArea > 1e-6 * longest * longest)) ++d.zeroAreaFacets;
        d.volume += (double(a->x) * (double(b->y) * c->z - double(b->z) * c->y) -
                     double(a->y) * (double(b->x) * c->z - double(b->z) * c->x) +
                     double(a->z) * (double(b->x) * c->y - double(b->y) * c->x)) / 6.0;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = v[i + k];
            const Vec3& q = v[i + (k + 1) % 3];
            const P pp{p.x, p.y, p.z}, qq{q.x, q.y, q.z};
            if (pp < qq) ++edges[{pp, qq}].first;
            else ++edges[{qq, pp}].second;
        }
    }
    for (const auto& [e, uses] : edges) {
        if (uses.first != uses.second) d.openEdges += 1;
        if (uses.first + uses.second > 2) d.nonManifoldEdges += 1;
    }
    return d;
}

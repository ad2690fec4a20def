#include "model/polygon_face.h"

#include <algorithm>
#include <cmath>

#include "model/triangulate_cdt.h"

namespace {

struct D3 {
    double x, y, z;
};
D3 minus(const Vec3& a, const Vec3& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
D3 crossD(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dotD(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double lengthD(const D3& a) { return std::sqrt(dotD(a, a)); }

double orient(const double* a, const double* b, const double* c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

void appendFan(const std::vector<uint32_t>& ids, std::vector<uint32_t>& triangles) {
    for (size_t k = 1; k + 1 < ids.size(); ++k) triangles.insert(triangles.end(), {ids[0], ids[k], ids[k + 1]});
}

void appendFan(size_t n, std::vector<uint32_t>& triangles) {
    for (uint32_t k = 1; k + 1 < n; ++k) triangles.insert(triangles.end(), {0u, k, k + 1});
}

}  // namespace

bool triangulatePolygonFace(const std::vector<Vec3>& corners, std::vector<uint32_t>& triangles) {
    const size_t n = corners.size();
    if (n < 3) return false;
    if (n == 3) {
        appendFan(n, triangles);
        return true;
    }
    // Scratch kept between calls: a file's faces come one after another, most of them small.
    thread_local std::vector<uint32_t> kept;
    thread_local std::vector<D3> p;
    thread_local std::vector<double> flat;
    kept.clear();
    for (size_t i = 0; i < n; ++i)
        if (corners[i] != corners[(i + n - 1) % n]) kept.push_back(static_cast<uint32_t>(i));
    if (kept.size() < 3) {
        appendFan(n, triangles);  // at most two places: every triangle is without area
        return true;
    }
    const size_t m = kept.size();
    const Vec3& origin = corners[kept[0]];
    p.resize(m);
    double size = 0;
    for (size_t i = 0; i < m; ++i) {
        p[i] = minus(corners[kept[i]], origin);
        size = std::max({size, std::fabs(p[i].x), std::fabs(p[i].y), std::fabs(p[i].z)});
    }
    // The area vector; for corners on one line it is nought, as is every corner's own turn.
    D3 area{0, 0, 0}, largestTurn{0, 0, 0};
    for (size_t i = 0; i < m; ++i) {
        const D3 c = crossD(p[i], p[(i + 1) % m]);
        area = {area.x + c.x, area.y + c.y, area.z + c.z};
        const D3 turn = crossD(minus(corners[kept[i]], corners[kept[(i + m - 1) % m]]),
                               minus(corners[kept[(i + 1) % m]], corners[kept[i]]));
        if (lengthD(turn) > lengthD(largestTurn)) largestTurn = turn;
    }
    const double tiny = 1e-12 * size * size;
    if (lengthD(largestTurn) <= tiny) {
        appendFan(n, triangles);
        return true;
    }
    const double areaLength = lengthD(area);
    if (areaLength <= tiny) return false;  // lobes turning both ways: it crosses itself
    const D3 normal{area.x / areaLength, area.y / areaLength, area.z / areaLength};
    // u, v, normal right-handed: the polygon turns counter-clockwise in (u, v).
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    const D3 axis = ax <= ay && ax <= az ? D3{1, 0, 0} : ay <= az ? D3{0, 1, 0} : D3{0, 0, 1};
    D3 u = crossD(axis, normal);
    const double ul = lengthD(u);
    u = {u.x / ul, u.y / ul, u.z / ul};
    const D3 v = crossD(normal, u);
    flat.resize(2 * m);
    for (size_t i = 0; i < m; ++i) {
        flat[2 * i] = dotD(p[i], u);
        flat[2 * i + 1] = dotD(p[i], v);
    }
    // The fan from the first corner is sound when its triangles all turn counter-clockwise and
    // every corner lies left of the first edge: the fan then sweeps less than a half turn and its
    // triangles do not overlap. The margin is far above the rounding of these products; a
    // polygon within it is left to the exact triangulation.
    const double margin = 1e-9 * size * size;
    bool fan = true;
    for (size_t k = 1; fan && k + 1 < m; ++k)
        fan = orient(&flat[0], &flat[2 * k], &flat[2 * k + 2]) > margin &&
              orient(&flat[0], &flat[2], &flat[2 * k + 2]) > margin;
    if (fan) {
        appendFan(kept, triangles);
        return true;
    }
    std::vector<uint32_t> segments(2 * m), local;
    for (size_t i = 0; i < m; ++i) {
        segments[2 * i] = static_cast<uint32_t>(i);
        segments[2 * i + 1] = static_cast<uint32_t>((i + 1) % m);
    }
    if (!triangulateConstrained(flat, segments, local) || local.empty()) return false;
    // The triangles must cover the polygon's own area once: a loop closed off by a corner
    // lying on another edge would be covered though it turns the other way.
    double shoelace = 0, covered = 0;
    for (size_t i = 0; i < m; ++i)
        shoelace += flat[2 * i] * flat[2 * ((i + 1) % m) + 1] - flat[2 * ((i + 1) % m)] * flat[2 * i + 1];
    for (size_t t = 0; t + 2 < local.size(); t += 3)
        covered += orient(&flat[2 * local[t]], &flat[2 * local[t + 1]], &flat[2 * local[t + 2]]);
    if (std::fabs(covered - shoelace) > 1e-9 * std::max(std::fabs(shoelace), size * size)) return false;
    for (uint32_t i : local) triangles.push_back(kept[i]);
    return true;
}

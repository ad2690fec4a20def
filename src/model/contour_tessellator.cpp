/*
 * Turns flat contours into triangles through GLU, and improves indexed triangle lists by flipping
 * the edges their triangles share. In the first half the contours go into a GLU polygon, whose
 * callbacks append floats to the caller's vector through a TessState handed along as user pointer;
 * a failed run is rolled back. That function is the default behind a replaceable hook. The second
 * half is separate: both flipToDelaunay overloads run one template, which rewrites the indices in
 * place and leaves the points alone.
 */
#include "model/contour_tessellator.h"

#include "platform/gl.h"  // GLEW's header before GLU's, which includes gl.h
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <deque>

namespace {

struct TessState {
    std::vector<float>* out = nullptr;
    // A deque, because GLU holds these addresses until the polygon ends and push_back must not
    // move earlier elements, as a vector's would.
    std::deque<std::array<double, 3>> extra;  // vertices made by the combine callback
    bool failed = false;
};

#ifndef CALLBACK
#define CALLBACK
#endif

// The data pointer is the one given to gluTessVertex or set by onCombine, so both must point at x,
// y, z doubles. The incoming z is dropped for the fixed one.
void CALLBACK onVertex(void* data, void* user) {
    auto* s = static_cast<TessState*>(user);
    const double* v = static_cast<const double*>(data);
    s->out->push_back(static_cast<float>(v[0]));
    s->out->push_back(static_cast<float>(v[1]));
    s->out->push_back(-0.9f);
}
void CALLBACK onEdgeFlag(GLboolean, void*) {}  // its presence forces plain triangles
void CALLBACK onBegin(GLenum, void*) {}
void CALLBACK onEnd(void*) {}
// GLU goes on after an error, so the flag is only read once the polygon has ended.
void CALLBACK onError(GLenum, void* user) { static_cast<TessState*>(user)->failed = true; }
// GLU asks for a vertex where contours cross or points merge; without this callback such input is
// an error. Only the position matters here, so the neighbours and weights are ignored.
void CALLBACK onCombine(const GLdouble coords[3], void*[4], const GLfloat[4], void** outData, void* user) {
    auto* s = static_cast<TessState*>(user);
    s->extra.push_back({coords[0], coords[1], coords[2]});
    *outData = s->extra.back().data();
}

}  // namespace

void tessellateContoursWithGlu(const std::vector<std::vector<float>>& contours, std::vector<float>* triangles,
                               bool boundaryOnly, double windingRule) {
    if (!triangles || contours.empty()) return;
    GLUtesselator* tess = gluNewTess();
    if (!tess) return;
    TessState state;
    state.out = triangles;
    // What the caller already had in the vector lies before this mark and survives a failure.
    const size_t start = triangles->size();
    using Fn = void(CALLBACK*)();
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Fn>(onVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Fn>(onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Fn>(onBegin));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Fn>(onEnd));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Fn>(onError));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Fn>(onCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, windingRule);
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, boundaryOnly ? GL_TRUE : GL_FALSE);
    // Input vertices must outlive the polygon.
    std::vector<std::vector<std::array<double, 3>>> coords(contours.size());
    gluTessBeginPolygon(tess, &state);
    for (size_t c = 0; c < contours.size(); ++c) {
        const std::vector<float>& ct = contours[c];
        // GLU keeps pointers to these elements, so the vector must not grow past its reserve: 8
        // floats make room for exactly 4 points.
        coords[c].reserve(ct.size() / 2);
        gluTessBeginContour(tess);
        // An odd float at the end has no partner and is skipped.
        for (size_t i = 0; i + 1 < ct.size(); i += 2) {
            coords[c].push_back({ct[i], ct[i + 1], 0.0});
            gluTessVertex(tess, coords[c].back().data(), coords[c].back().data());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    // A triangle takes 9 floats. Starting at 18 and ending at 40 leaves 22, no multiple of 9, so
    // the vector goes back to 18.
    if (state.failed || (triangles->size() - start) % 9 != 0) triangles->resize(start);
}

// The reference is not const, so assigning to it replaces the tessellator for later callers.
ContourTessellator& contourTessellator() {
    static ContourTessellator t = tessellateContoursWithGlu;
    return t;
}

namespace {

// Twice the signed area, positive for counter-clockwise: (0,0), (1,0), (0,1) gives 1.
template <typename P>
double orient(const P& a, const P& b, const P& c) {
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

template <typename P>
double lengthSquared(const P& a, const P& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return dx * dx + dy * dy;
}

// Height below 2e-6 of the longest edge or below minHeight (sign-independent).
template <typename P>
bool isSliver(const P& a, const P& b, const P& c, double minHeight) {
    const double l = std::max({lengthSquared(a, b), lengthSquared(b, c), lengthSquared(c, a)});
    const double o = orient(a, b, c);
    // The height is |o| / sqrt(l); comparing squares avoids the root and the division. With a
    // longest edge of 10 the relative limit is 2e-5. Coinciding points give 0 <= 0 and count as a
    // sliver.
    return o * o <= std::max(4e-12 * l * l, minHeight * minHeight * l);
}

// The lowest height of the triangle (over its longest side).
template <typename P>
double heightOf(const P& a, const P& b, const P& c) {
    const double l = std::max({lengthSquared(a, b), lengthSquared(b, c), lengthSquared(c, a)});
    return l > 0 ? std::fabs(orient(a, b, c)) / std::sqrt(l) : 0.0;
}

// Positive when d lies inside the circle through a, b, c (counter-clockwise).
template <typename P>
double inCircle(const P& a, const P& b, const P& c, const P& d) {
    const double ax = double(a.x) - d.x, ay = double(a.y) - d.y, bx = double(b.x) - d.x, by = double(b.y) - d.y,
                 cx = double(c.x) - d.x, cy = double(c.y) - d.y;
    return (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
           (cx * cx + cy * cy) * (ax * by - bx * ay);
}

// The order counts: neighbours wound the same way hold their common edge as (a, b) and (b, a).
uint64_t edgeKey(uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; }

template <typename P>
void flipTriangles(const std::vector<P>& points, std::vector<uint32_t>& triangles, double minHeight) {
    auto& t = triangles;
    // After an erase the next triangle sits at i, so i stays.
    for (size_t i = 0; i + 2 < t.size();) {
        if (t[i] == t[i + 1] || t[i + 1] == t[i + 2] || t[i + 2] == t[i]) {
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(i), t.begin() + static_cast<std::ptrdiff_t>(i) + 3);
        } else {
            i += 3;
        }
    }
    t.resize(t.size() / 3 * 3);
    double area = 0, scale = 0;
    for (size_t i = 0; i < t.size(); i += 3) {
        area += orient(points[t[i]], points[t[i + 1]], points[t[i + 2]]);
        scale = std::max({scale, lengthSquared(points[t[i]], points[t[i + 1]]),
                          lengthSquared(points[t[i + 1]], points[t[i + 2]])});
    }
    // The total area tells the list's winding; multiplying by sign lets clockwise lists pass the
    // same tests.
    const double sign = area < 0 ? -1 : 1;
    std::unordered_map<uint64_t, uint32_t> owner;  // directed edge -> its triangle
    owner.reserve(t.size());
    std::vector<uint64_t> pending;
    for (uint32_t i = 0; i < t.size(); i += 3)
        for (uint32_t k = 0; k < 3; ++k) {
            owner[edgeKey(t[i + k], t[i + (k + 1) % 3])] = i;
            pending.push_back(edgeKey(t[i + k], t[i + (k + 1) % 3]));
        }
    // Each flip either removes a sliver or makes the pair locally Delaunay; the budget stops
    // rounding from flipping one pair back and forth.
    size_t budget = t.size() * 8 + 64;
    while (!pending.empty() && budget > 0) {
        const uint64_t e = pending.back();
        pending.pop_back();
        const uint32_t u = static_cast<uint32_t>(e >> 32), w = static_cast<uint32_t>(e);
        const auto i1 = owner.find(edgeKey(u, w)), i2 = owner.find(edgeKey(w, u));
        // Either a border edge, or a key left in pending after a flip removed its edge.
        if (i1 == owner.end() || i2 == owner.end()) continue;
        const uint32_t a = i1->second, b = i2->second;
        auto third = [&](uint32_t tri, uint32_t x, uint32_t y) {
            for (uint32_t k = 0; k < 3; ++k)
                if (t[tri + k] != x && t[tri + k] != y) return t[tri + k];
            return x;
        };
        const uint32_t m = third(a, u, w), d = third(b, u, w);
        // Both triangles have the same three corners, so there is no other diagonal.
        if (m == d) continue;
        const P &pu = points[u], &pw = points[w], &pm = points[m], &pd = points[d];
        // The new pair (u, d, m) and (d, w, m) must both turn the right way.
        const double minArea = 1e-10 * scale;
        if (orient(pu, pd, pm) * sign <= minArea || orient(pd, pw, pm) * sign <= minArea) continue;
        // A sliver, or a triangle turned over (rounding folds a fan along a nearly straight run).
        const bool sliver = isSliver(pu, pw, pm, minHeight) || isSliver(pw, pu, pd, minHeight) || orient(pu, pw, pm) * sign <= 0 ||
                            orient(pw, pu, pd) * sign <= 0;
        const double circle = inCircle(pu, pw, pm, pd) * sign;
        // The circle value grows with the fourth power of length, hence scale squared. Four points
        // on one circle, as in a square, give about 0 and stay.
        if (!sliver && !(circle > 1e-9 * scale * scale)) continue;
        // Under a floor of height, a pair is flipped only to grow its lowest triangle: a short side
        // makes both ways low, and they would be flipped back and forth.
        if (sliver && minHeight > 0 &&
            std::min(heightOf(pu, pd, pm), heightOf(pd, pw, pm)) <= std::min(heightOf(pu, pw, pm), heightOf(pw, pu, pd)))
            continue;
        // Otherwise the sliver rule could undo this flip.
        if (!sliver && (isSliver(pu, pd, pm, minHeight) || isSliver(pd, pw, pm, minHeight))) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            // The old keys are read from t, so they must go before the indices are overwritten.
            owner.erase(edgeKey(t[a + k], t[a + (k + 1) % 3]));
            owner.erase(edgeKey(t[b + k], t[b + (k + 1) % 3]));
        }
        // With u, w, m, d = 0, 1, 2, 3 the triangles (0,1,2) and (1,0,3) become (0,3,2) and
        // (3,1,2). Both slots are reused, so other owners stay valid.
        t[a] = u, t[a + 1] = d, t[a + 2] = m;
        t[b] = d, t[b + 1] = w, t[b + 2] = m;
        for (uint32_t k = 0; k < 3; ++k) {
            owner[edgeKey(t[a + k], t[a + (k + 1) % 3])] = a;
            owner[edgeKey(t[b + k], t[b + (k + 1) % 3])] = b;
        }
        // The four outer sides now face a changed triangle and need another look; the new diagonal
        // was just decided.
        pending.insert(pending.end(), {edgeKey(u, d), edgeKey(d, w), edgeKey(w, m), edgeKey(m, u)});
        --budget;
    }
}

}  // namespace

// With no floor of height only the limit relative to the longest edge makes a sliver.
void flipToDelaunay(const std::vector<Vec2>& points, std::vector<uint32_t>& triangles) { flipTriangles(points, triangles, 0); }
void flipToDelaunay(const std::vector<Vec2d>& points, std::vector<uint32_t>& triangles, double minHeight) {
    flipTriangles(points, triangles, minHeight);
}

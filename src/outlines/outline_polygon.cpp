#include "outlines/outline_polygon.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "outlines/tessellation.h"

float flatteningStepOf(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3, float lo, float hi) {
    const float ax = c1.x - p0.x, ay = c1.y - p0.y;
    const float bx = c2.x - c1.x, by = c2.y - c1.y;
    const float cx = p3.x - c2.x, cy = p3.y - c2.y;
    float m = 0.5f * std::sqrt(ax * ax + ay * ay + bx * bx + by * by + cx * cx + cy * cy);
    if (m < lo) m = lo;
    if (m > hi) m = hi;
    return 1.0f / m;
}

void miterOffsetPoint2D(const Vec2& p0, const Vec2& p1, const Vec2& p2, float w, Vec2& rightOut, Vec2& leftOut) {
    const Vec2 e1 = p1 - p0, e2 = p2 - p1;
    const float l1 = e1.length(), l2 = e2.length();
    const Vec2 u1(e1.x / l1, e1.y / l1), u2(e2.x / l2, e2.y / l2);
    const Vec2 s0 = u1 + u2;
    const float ls = s0.length();
    const Vec2 s(s0.x / ls, s0.y / ls);
    const Vec2 n(-s.y, s.x);
    leftOut = p1 + n * w;
    rightOut = p1 - n * w;
    if (std::isnan(leftOut.x) || std::isnan(leftOut.y) || std::isnan(rightOut.x) || std::isnan(rightOut.y)) {
        leftOut = p1;
        rightOut = p1;
    }
}

void OutlinePolygon::addCubicSegment(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3) {
    addPoint(p0);
    if (c1 == p0 && c2 == p3) return;
    const float s = flatteningStepOf(p0, c1, c2, p3, 8.0f, 15.0f);
    for (float t = s; t < 0.99f; t += s) addPoint(cubicPoint(p0, c1, c2, p3, t));
}

void OutlinePolygon::addRectangle(const boundingBox& box, float margin) {
    addPoint({box.minX - margin, box.minY - margin});
    addPoint({box.maxX + margin, box.minY - margin});
    addPoint({box.maxX + margin, box.maxY + margin});
    addPoint({box.minX - margin, box.maxY + margin});
    closed = 1;
}

void OutlinePolygon::reverse() { std::reverse(points.begin(), points.end()); }

bool OutlinePolygon::pointInside(const Vec2& p) const {
    bool inside = false;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2& pi = points[i];
        const Vec2& pa = points[i == 0 ? n - 1 : i - 1];
        if (((p.y > pi.y && p.y <= pa.y) || (p.y > pa.y && p.y <= pi.y)) && (p.x >= pi.x || p.x >= pa.x)) {
            const float cross = pi.x + (p.y - pi.y) / (pa.y - pi.y) * (pa.x - pi.x);
            if (p.x > cross) inside = !inside;
        }
    }
    return inside;
}

bool OutlinePolygon::containsPoint(const Vec2& p) const {
    if (!closed) return false;
    if (!(bounds.minX < p.x && p.x < bounds.maxX && bounds.minY < p.y && p.y < bounds.maxY)) return false;
    return pointInside(p);
}

bool OutlinePolygon::containsPolygon(const OutlinePolygon& other) const {
    if (!closed || !other.closed) return false;
    if (!(bounds.minX < other.bounds.minX && bounds.minY < other.bounds.minY && bounds.maxX > other.bounds.maxX &&
          bounds.maxY > other.bounds.maxY))
        return false;
    for (const Vec2& p : other.points)
        if (!pointInside(p)) return false;
    return true;
}

double OutlinePolygon::doubledArea() const {
    double s = 0.0;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = points[i == 0 ? n - 1 : i - 1];
        const Vec2& b = points[i];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return s;
}

std::array<Vec2, 8> strokeOctagon(float h) {
    const float r = h / std::cos(3.14159265f / 8.0f);
    std::array<Vec2, 8> corner;
    for (int k = 0; k < 8; ++k) {
        const float a = 3.14159265f / 4.0f * static_cast<float>(k) + 3.14159265f / 8.0f;
        corner[static_cast<size_t>(k)] = Vec2(r * std::cos(a), r * std::sin(a));
    }
    return corner;
}

namespace {

double distanceSquared(const Vec2& a, const Vec2& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return dx * dx + dy * dy;
}

// Whether b lies within tol of the line through a and c; with a and c (nearly) one point, b is the
// tip of a spike out and back.
bool onLineThrough(const Vec2& a, const Vec2& b, const Vec2& c, double tol) {
    const double ux = double(c.x) - a.x, uy = double(c.y) - a.y, len = std::sqrt(ux * ux + uy * uy);
    if (!(len > tol)) return true;
    const double vx = double(b.x) - a.x, vy = double(b.y) - a.y;
    return std::fabs(ux * vy - uy * vx) <= tol * len;
}

double distanceToSegmentSquared(const Vec2& p, const Vec2& a, const Vec2& b) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, vx = double(p.x) - a.x, vy = double(p.y) - a.y;
    const double len2 = ux * ux + uy * uy;
    double t = len2 > 0.0 ? (ux * vx + uy * vy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = vx - t * ux, dy = vy - t * uy;
    return dx * dx + dy * dy;
}

// Items (boxes) listed in every cell of a grid their box meets: cells at least `least` wide over
// `all`, widened until there are no more than about four per item.
struct CellGrid {
    std::array<double, 4> all;
    double cell;
    size_t nx = 1, ny = 1;
    std::vector<uint32_t> start, items;  // cell c's items are items[start[c]] .. items[start[c + 1] - 1]

    CellGrid(const std::array<double, 4>& box, double least, size_t count) : all(box), cell(least) {
        while (double(across(all[2] - all[0])) * double(across(all[3] - all[1])) > 4.0 * double(count) + 64.0) cell *= 1.5;
        nx = across(all[2] - all[0]), ny = across(all[3] - all[1]);
    }
    size_t across(double span) const { return static_cast<size_t>(span / cell) + 1; }
    // The cells x0, y0, x1, y1 that box b meets, clamped to the grid.
    void range(const std::array<double, 4>& b, size_t* r) const {
        const auto at = [&](double v, double lo, size_t n) {
            const double c = (v - lo) / cell;  // truncated: the floor where it is positive
            return c > 0.0 ? std::min(n - 1, static_cast<size_t>(c)) : size_t(0);
        };
        r[0] = at(b[0], all[0], nx), r[1] = at(b[1], all[1], ny), r[2] = at(b[2], all[0], nx), r[3] = at(b[3], all[1], ny);
    }
    // Lists items 0 .. count - 1, item k by its box boxOf(k), in counting order.
    template <class BoxOf>
    void fill(size_t count, BoxOf&& boxOf) {
        start.assign(nx * ny + 1, 0);
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t k = 0; k < count; ++k) {
                size_t r[4];
                range(boxOf(k), r);
                for (size_t y = r[1]; y <= r[3]; ++y)
                    for (size_t x = r[0]; x <= r[2]; ++x) {
                        if (pass == 0) ++start[y * nx + x + 1];
                        else items[start[y * nx + x]++] = static_cast<uint32_t>(k);
                    }
            }
            if (pass == 0) {
                for (size_t c = 0; c < nx * ny; ++c) start[c + 1] += start[c];
                items.resize(start.back());
            } else {
                for (size_t c = nx * ny; c-- > 0;) start[c + 1] = start[c];
                start[0] = 0;
            }
        }
    }
};

// Whether every corner of the inner miter ring keeps the wall's width from the outline's edges
// other than the two at its own corner, and half of it from those two. Where the outline is
// narrower than the wall (a thin neck, a shape smaller than the wall) the ring crosses to the far
// side, and its corners come nearer to the edges there; at a corner sharper than 60 degrees (the
// tip of a star's arm) the corner moved h along the bisector stays inside the arm, h sin(a / 2)
// from its own edges, and the ring would leave the arm a slit where the wall should fill it.
// Edges are looked up in a grid of cells h or more wide.
bool innerRingKeepsItsDistance(const OutlinePolygon& ring, const std::vector<Vec2>& outline, float h) {
    const size_t m = outline.size();
    const boundingBox& box = ring.bounds;
    std::array<double, 4> all{box.minX, box.minY, box.maxX, box.maxY};
    for (const Vec2& p : outline)
        all = {std::min(all[0], double(p.x)), std::min(all[1], double(p.y)), std::max(all[2], double(p.x)), std::max(all[3], double(p.y))};
    if (!std::isfinite(all[2] - all[0]) || !std::isfinite(all[3] - all[1])) return false;
    const auto edgeBox = [&](size_t i) {
        const Vec2& a = outline[i];
        const Vec2& b = outline[(i + 1) % m];
        return std::array<double, 4>{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    };
    const auto cellOf = [&](double v, double lo) { return static_cast<long>((v - lo) / h); };  // v >= lo
    for (size_t i = 0; i < m; ++i) {
        const std::array<double, 4> b = edgeBox(i);
        const long cells = (cellOf(b[2], all[0]) - cellOf(b[0], all[0]) + 1) * (cellOf(b[3], all[1]) - cellOf(b[1], all[1]) + 1);
        if (cells > 4096) return false;  // an edge far longer than the wall
    }
    CellGrid grid(all, h, m);
    grid.fill(m, edgeBox);
    const double reach = 0.9 * h, limit = reach * reach;
    for (size_t k = 0; k < m; ++k) {
        // Ring point k is the offset of corner k + 1, between edges k and k + 1.
        const Vec2& p = ring.points[k];
        const Vec2 &before = outline[k], &corner = outline[(k + 1) % m], &after = outline[(k + 2) % m];
        const double own = 0.25 * double(h) * h;
        if (distanceToSegmentSquared(p, before, corner) < own || distanceToSegmentSquared(p, corner, after) < own) return false;
        size_t r[4];
        grid.range({p.x - reach, p.y - reach, p.x + reach, p.y + reach}, r);
        for (size_t y = r[1]; y <= r[3]; ++y)
            for (size_t x = r[0]; x <= r[2]; ++x)
                for (uint32_t at = grid.start[y * grid.nx + x]; at < grid.start[y * grid.nx + x + 1]; ++at) {
                    const uint32_t e = grid.items[at];
                    if (e == k || e == (k + 1) % m) continue;
                    if (distanceToSegmentSquared(p, outline[e], outline[(e + 1) % m]) < limit) return false;
                }
    }
    return true;
}


// The stroke's pieces as convex polygons turning counter-clockwise: a rectangle along every edge
// (corners p - n, q - n, q + n, p + n) and an octagon around every corner, each corner the float
// the union pass is given, also on an integer grid where every one of them lands exactly, so that
// turns are exact (differences below 2^54, their products in 128 bits). Sides 1 and 3 of a
// rectangle (its ends) lie in the octagons at its ends.
struct StrokePieces {
    std::vector<float> xy;  // the corners are floats: half the memory of doubles, every value the same
    std::vector<uint32_t> first{0};  // piece k's corners are first[k] .. first[k + 1] - 1
    std::vector<std::array<float, 4>> box;

    // Each piece's frame for quick answers: an octagon's centre, or a rectangle's edge (start, unit
    // direction, length); `slack` covers how far rounding the corners to floats moved the sides.
    // The corner comes from the outline and the direction from a list by edge: memory touched for
    // the first time costs more than looking them up.
    struct Frame {
        float x, y;  // a corner of the outline
        double ux, uy, len;
    };
    const std::vector<Vec2>* outline = nullptr;
    std::vector<uint32_t> vertexOf;  // a rectangle's edge starts there, an octagon stands there
    std::vector<std::array<double, 3>> edgeFrame;  // by edge: unit direction, length
    Frame frame(size_t k) const {
        const Vec2& p = (*outline)[vertexOf[k]];
        if (corners(k) != 4) return {p.x, p.y, 0.0, 0.0, 0.0};
        const std::array<double, 3>& e = edgeFrame[vertexOf[k]];
        return {p.x, p.y, e[0], e[1], e[2]};
    }
    double half = 0.0, slack = 0.0;  // the band's half width

    // 1 where piece k holds the whole side a-b inside, 0 where it holds none of it, else -1 with
    // `unsure` flagging the piece's sides that the exact turns must tell: the others hold both
    // ends inside by more than the slack. From the piece's frame, each side's distance outwards.
    int quick(size_t k, const double* a, const double* b, uint32_t& unsure) const {
        const Frame f = frame(k);
        const double ax = a[0] - f.x, ay = a[1] - f.y, bx = b[0] - f.x, by = b[1] - f.y;
        unsure = 0;
        // Side j's distances outwards of a and b: none of the side where both are out by more than
        // the slack, and the side unsure unless both are in by more.
        const auto side = [&](uint32_t j, double da, double db) {
            if (da > slack && db > slack) return false;
            if (!(da < -slack && db < -slack)) unsure |= 1u << j;
            return true;
        };
        if (f.len == 0.0) {
            // Side j of the octagon faces (j + 1) eighths of a turn round, at distance `half`.
            constexpr double s = 0.70710678118654752;
            const double sa = (ax + ay) * s, ta = (ay - ax) * s, sb = (bx + by) * s, tb = (by - bx) * s;
            if (!side(0, sa - half, sb - half) || !side(1, ay - half, by - half) || !side(2, ta - half, tb - half) ||
                !side(3, -ax - half, -bx - half) || !side(4, -sa - half, -sb - half) || !side(5, -ay - half, -by - half) ||
                !side(6, -ta - half, -tb - half) || !side(7, ax - half, bx - half))
                return 0;
        } else {
            // The rectangle's sides: right far side, end at q, left far side, end at p.
            const double alongA = ax * f.ux + ay * f.uy, alongB = bx * f.ux + by * f.uy;
            const double acrossA = f.ux * ay - f.uy * ax, acrossB = f.ux * by - f.uy * bx;
            if (!side(0, -acrossA - half, -acrossB - half) || !side(1, alongA - f.len, alongB - f.len) ||
                !side(2, acrossA - half, acrossB - half) || !side(3, -alongA, -alongB))
                return 0;
        }
        return unsure == 0 ? 1 : -1;
    }

    size_t size() const { return box.size(); }
    uint32_t corners(size_t k) const { return first[k + 1] - first[k]; }
    // The boxes are made in a pass of their own, the corners in another: the grid is tried on the
    // boxes before the rest is worth making.
    void addBox(std::initializer_list<Vec2> pts) {
        constexpr float kFar = std::numeric_limits<float>::infinity();
        std::array<float, 4> b{kFar, kFar, -kFar, -kFar};
        for (const Vec2& p : pts) b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
        box.push_back(b);
    }
    void addCorners(std::initializer_list<Vec2> pts) {
        for (const Vec2& p : pts) {
            xy.push_back(p.x);
            xy.push_back(p.y);
        }
        first.push_back(static_cast<uint32_t>(xy.size() / 2));
    }
    // False where a corner is finer than the grid (a coordinate far below the largest, `largest`
    // being the largest size of any). A float of size 2^(e - 29) or more, e the exponent of the
    // largest, is a whole number of steps 2^(e - 52); only smaller ones need the test.
    bool placeOnGrid(double largest) {
        int exponent = 0;
        std::frexp(largest, &exponent);
        scale = std::ldexp(1.0, 52 - exponent);
        unitArea = std::ldexp(1.0, -2 * (52 - exponent));
        const float fine = static_cast<float>(std::ldexp(1.0, exponent - 29));
        for (const float v : xy)
            if (std::fabs(v) < fine && static_cast<double>(static_cast<int64_t>(double(v) * scale)) != double(v) * scale) return false;
        return true;
    }
    // Twice the signed area of corners a, b, c with its sign exact (0 only where it is 0): in
    // doubles where their rounding cannot flip it, else from the grid.
    double turnOf(uint32_t a, uint32_t b, uint32_t c) const {
        const double pa[2] = {xy[2 * a], xy[2 * a + 1]}, pb[2] = {xy[2 * b], xy[2 * b + 1]}, pc[2] = {xy[2 * c], xy[2 * c + 1]};
        const double l = (pb[0] - pa[0]) * (pc[1] - pa[1]), r = (pb[1] - pa[1]) * (pc[0] - pa[0]), det = l - r;
        if (std::fabs(det) > 3.3306690738754716e-16 * (std::fabs(l) + std::fabs(r))) return det;
        const __int128 e = turn(a, b, c);
        if (e == 0) return 0.0;
        const double v = static_cast<double>(e) * unitArea;
        return v != 0.0 ? v : (e > 0 ? std::numeric_limits<double>::min() : -std::numeric_limits<double>::min());
    }
    // The same for side u-v (v the next corner of u's piece) and each end of a side, corners ca and
    // cb at a and b, the side's corners read once for both.
    void sideTurns(uint32_t u, uint32_t v, uint32_t ca, const double* a, uint32_t cb, const double* b, double& oa, double& ob) const {
        const double pu[2] = {xy[2 * u], xy[2 * u + 1]}, dx = double(xy[2 * v]) - pu[0], dy = double(xy[2 * v + 1]) - pu[1];
        const auto at = [&](uint32_t c, const double* pc) {
            const double l = dx * (pc[1] - pu[1]), r = dy * (pc[0] - pu[0]), det = l - r;
            if (std::fabs(det) > 3.3306690738754716e-16 * (std::fabs(l) + std::fabs(r))) return det;
            return turnOf(u, v, c);
        };
        oa = at(ca, a);
        ob = at(cb, b);
    }
    // The corner after corner j of piece k.
    uint32_t next(size_t k, uint32_t j) const { return j + 1 < corners(k) ? first[k] + j + 1 : first[k]; }
    double scale = 1.0, unitArea = 1.0;  // grid steps per unit; the area of a step squared
    // Coordinate i on the grid (exact: placeOnGrid checked every one).
    int64_t onGrid(size_t i) const { return static_cast<int64_t>(double(xy[i]) * scale); }
    // Twice the signed area of corners a, b, c exactly, by its sign.
    __int128 turn(uint32_t a, uint32_t b, uint32_t c) const {
        const int64_t ax = onGrid(2 * a), ay = onGrid(2 * a + 1), bx = onGrid(2 * b), by = onGrid(2 * b + 1), cx = onGrid(2 * c), cy = onGrid(2 * c + 1);
        return __int128(bx - ax) * (cy - ay) - __int128(by - ay) * (cx - ax);
    }
};

// The point where sides a-b and c-d cross, the same whichever is given first: computed along the
// side whose first corner comes first.
void sideCrossing(const StrokePieces& s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, double* out) {
    if (std::lexicographical_compare(&s.xy[2 * c], &s.xy[2 * c + 2], &s.xy[2 * a], &s.xy[2 * a + 2])) {
        std::swap(a, c);
        std::swap(b, d);
    }
    const double d1 = s.turnOf(c, d, a), d2 = s.turnOf(c, d, b), f = d1 / (d1 - d2);
    out[0] = double(s.xy[2 * a]) + (double(s.xy[2 * b]) - s.xy[2 * a]) * f;
    out[1] = double(s.xy[2 * a + 1]) + (double(s.xy[2 * b + 1]) - s.xy[2 * a + 1]) * f;
}

// Whether each point (x, y pairs) lies inside the closed outline under the odd rule, by crossings
// of a ray to +x, every edge tried only against the points level with it.
std::vector<uint8_t> insideUnderOddRule(const std::vector<Vec2>& outline, const std::vector<double>& xy) {
    const size_t m = outline.size(), count = xy.size() / 2;
    std::vector<uint8_t> inside(count, 0);
    std::vector<uint32_t> byY(count);
    for (size_t i = 0; i < count; ++i) byY[i] = static_cast<uint32_t>(i);
    std::sort(byY.begin(), byY.end(), [&](uint32_t a, uint32_t b) { return xy[2 * a + 1] < xy[2 * b + 1]; });
    for (size_t e = 0; e < m; ++e) {
        const Vec2 &u = outline[e], &v = outline[(e + 1) % m];
        // The edge crosses the level of y where min <= y < max.
        const double lo = std::min(u.y, v.y), hi = std::max(u.y, v.y);
        auto it = std::lower_bound(byY.begin(), byY.end(), lo, [&](uint32_t a, double y) { return xy[2 * a + 1] < y; });
        for (; it != byY.end() && xy[2 * *it + 1] < hi; ++it) {
            const double px = xy[2 * *it], py = xy[2 * *it + 1];
            if (px < u.x + (py - u.y) / (double(v.y) - u.y) * (double(v.x) - u.x)) inside[*it] ^= 1;
        }
    }
    return inside;
}

uint64_t floatPointKey(double x, double y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    uint32_t a, b;
    std::memcpy(&a, &fx, 4);
    std::memcpy(&b, &fy, 4);
    return uint64_t(a) << 32 | b;
}

}  // namespace

bool strokeBandHoleLoops(const std::vector<Vec2>& outline, float h, std::vector<std::vector<float>>& loops) {
    const size_t m = outline.size();
    if (m < 3 || !(h > 0.0f)) return false;
    for (const Vec2& p : outline)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    const std::array<Vec2, 8> corner = strokeOctagon(h);
    // Piece by piece, a rectangle along edge i (where it has a length) and then the octagon at
    // corner i: f(i, rect, corners).
    const auto eachPiece = [&](auto&& f) {
        for (size_t i = 0; i < m; ++i) {
            const Vec2 p = outline[i], q = outline[(i + 1) % m], d = q - p;
            const float len = d.length();
            if (len > 0.0f) {
                const Vec2 n(-d.y / len * h, d.x / len * h);
                f(i, true, {Vec2(p.x - n.x, p.y - n.y), Vec2(q.x - n.x, q.y - n.y), Vec2(q.x + n.x, q.y + n.y), Vec2(p.x + n.x, p.y + n.y)});
            }
            f(i, false, {p + corner[0], p + corner[1], p + corner[2], p + corner[3], p + corner[4], p + corner[5], p + corner[6], p + corner[7]});
        }
    };
    StrokePieces pieces;
    pieces.box.reserve(2 * m);
    eachPiece([&](size_t, bool, std::initializer_list<Vec2> pts) { pieces.addBox(pts); });
    double largest = 0.0;
    for (const Vec2& p : outline) largest = std::max({largest, std::fabs(double(p.x)), std::fabs(double(p.y))});
    pieces.half = h;
    // Corners rounded to floats (a step of 2^-23 of the largest coordinate), offsets a few steps off.
    pieces.slack = std::ldexp(4.0 * (largest + 2.0 * h), -23);
    // The pieces in the cells of a grid about an octagon wide.
    std::array<double, 4> all{1e300, 1e300, -1e300, -1e300};
    for (const auto& b : pieces.box)
        all = {std::min(all[0], double(b[0])), std::min(all[1], double(b[1])), std::max(all[2], double(b[2])), std::max(all[3], double(b[3]))};
    if (!std::isfinite(all[2] - all[0]) || !std::isfinite(all[3] - all[1])) return false;
    CellGrid grid(all, std::max(2.0 * h, 1e-9 * std::max(all[2] - all[0], all[3] - all[1])), pieces.size());
    grid.fill(pieces.size(), [&](size_t k) {
        const std::array<float, 4>& b = pieces.box[k];
        return std::array<double, 4>{b[0], b[1], b[2], b[3]};
    });
    const size_t nx = grid.nx, ny = grid.ny;
    const std::vector<uint32_t>& cellStart = grid.start;
    const std::vector<uint32_t>& cellPieces = grid.items;

    // Pieces heaped far more densely than along a wobbly outline (many points within the wall's
    // width: a wall along a run of narrow spikes) meet too many others each; the union pass's sweep
    // takes those better.
    size_t filled = 0;
    for (size_t c = 0; c < nx * ny; ++c) filled += cellStart[c + 1] > cellStart[c];
    if (cellPieces.size() > 20 * filled) return false;
    // A simple outline turning counter-clockwise has its holes on its left, and the union's stretch
    // next to a point outside it bounds no hole. The point beside a stretch lies h or more from the
    // outline (it is covered by no piece): beside a rectangle's right far side it is as outside as
    // the point beside the edge's foot (a crossing in between would lie within h of it); beside a
    // side of an octagon whose corner no other edge comes within 0.2 h of, as outside as the points
    // beside the corner in its direction (a crossing would lie within r - h < 0.1 h of the corner).
    // Such sides pointing into the corner's outside wedge are not followed.
    // Found before the pieces' corners are made: the memory the simplicity test takes and gives
    // back is then theirs, not fresh.
    bool leftOnly = false;
    {
        std::vector<float> flat(2 * m);
        for (size_t i = 0; i < m; ++i) flat[2 * i] = outline[i].x, flat[2 * i + 1] = outline[i].y;
        leftOnly = contourShoelaceSum(flat) > 0.0;
        if (leftOnly) {
            std::vector<Vec2> sorted = outline;
            std::sort(sorted.begin(), sorted.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
            leftOnly = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() && contourIsSimple(flat);
        }
    }
    pieces.xy.reserve(24 * m);
    pieces.first.reserve(2 * m + 1);
    pieces.outline = &outline;
    pieces.vertexOf.reserve(2 * m);
    pieces.edgeFrame.resize(m);
    std::vector<uint8_t> isRect;
    isRect.reserve(2 * m);
    std::vector<uint32_t>& vertexOf = pieces.vertexOf;
    eachPiece([&](size_t i, bool rect, std::initializer_list<Vec2> pts) {
        pieces.addCorners(pts);
        if (rect) {
            const Vec2 &p = outline[i], &q = outline[(i + 1) % m];
            const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, length = std::sqrt(dx * dx + dy * dy);
            pieces.edgeFrame[i] = {dx / length, dy / length, length};
        }
        isRect.push_back(rect);
        vertexOf.push_back(static_cast<uint32_t>(i));
    });
    if (!pieces.placeOnGrid(std::max({-all[0], -all[1], all[2], all[3]}))) return false;
    // Every side but a rectangle's ends, less the open stretch each other piece covers of it (the
    // parameters where the side is strictly inside all of that piece's sides): what is left bounds
    // the union, which lies on its left.
    struct Stretch {
        uint64_t from, to;
        float x, y;
    };
    // Where a covered stretch starts or ends: a corner of the side, or where it crosses side c-d.
    struct Bound {
        double at;
        uint32_t c, d;  // c == d: the corner c
    };
    struct Cover {
        Bound lo, hi;
    };
    std::vector<Stretch> stretches;
    stretches.reserve(m);  // about one a corner where the band has holes
    std::vector<uint32_t> stamp(pieces.size(), 0), near;
    std::vector<Cover> covers;
    uint32_t query = 0;
    // Each edge's margin, -1e-6 h of its length, found once.
    std::vector<double> rightMargin;
    if (leftOnly) {
        rightMargin.resize(m);
        for (size_t e = 0; e < m; ++e) {
            const Vec2 &u = outline[e], &v = outline[e + 1 == m ? 0 : e + 1];
            const double dx = double(v.x) - u.x, dy = double(v.y) - u.y;
            rightMargin[e] = -1e-6 * h * std::sqrt(dx * dx + dy * dy);
        }
    }
    const auto rightOf = [&](size_t e, const double* p) {
        const Vec2 &u = outline[e], &v = outline[e + 1 == m ? 0 : e + 1];
        const double dx = double(v.x) - u.x, dy = double(v.y) - u.y;
        return dx * (p[1] - u.y) - dy * (p[0] - u.x) < rightMargin[e];
    };
    // Whether no edge but the corner's own two comes within 0.2 h of corner i, nor another corner
    // (the pieces of such edges and corners hold the corner in their boxes).
    const auto cornerClear = [&](size_t i) {
        const Vec2& c = outline[i];
        size_t r[4];
        grid.range({c.x, c.y, c.x, c.y}, r);
        for (uint32_t at = cellStart[r[1] * nx + r[0]]; at < cellStart[r[1] * nx + r[0] + 1]; ++at) {
            const uint32_t k = cellPieces[at];
            const size_t e = vertexOf[k];
            if (e == i || (isRect[k] && (e + 1) % m == i)) continue;
            const StrokePieces::Frame f = pieces.frame(k);
            // (An edge whose end is near the corner need not hold it in its rectangle's box: that
            // end's octagon does.)
            const double px = double(c.x) - f.x, py = double(c.y) - f.y;
            const double along = std::clamp(px * f.ux + py * f.uy, 0.0, f.len);
            const double ex = px - along * f.ux, ey = py - along * f.uy;
            if (ex * ex + ey * ey < 0.04 * double(h) * h) return false;
        }
        return true;
    };
    std::vector<int8_t> clear(m, -1);
    for (size_t a = 0; a < pieces.size(); ++a) {
        // An octagon's corners right of the edge before its corner and of the edge after, and the
        // outline's turn there.
        bool rightOfBefore[8], rightOfAfter[8];
        double turn = 0.0;
        if (leftOnly && !isRect[a]) {
            const size_t i = vertexOf[a], before = (i + m - 1) % m;
            const Vec2 &o = outline[before], &c = outline[i], &d = outline[(i + 1) % m];
            turn = (double(c.x) - o.x) * (double(d.y) - c.y) - (double(c.y) - o.y) * (double(d.x) - c.x);
            for (uint32_t j = 0; j < 8; ++j) {
                const double p[2] = {pieces.xy[2 * (pieces.first[a] + j)], pieces.xy[2 * (pieces.first[a] + j) + 1]};
                rightOfBefore[j] = rightOf(before, p);
                rightOfAfter[j] = rightOf(i, p);
            }
        }
        for (uint32_t j = 0, n = pieces.corners(a); j < n; ++j) {
            if (isRect[a] && j % 2 == 1) continue;
            if (leftOnly && isRect[a] && j == 0) continue;
            const uint32_t sa = pieces.first[a] + j, sb = pieces.next(a, j);
            const double pa[2] = {pieces.xy[2 * sa], pieces.xy[2 * sa + 1]}, pb[2] = {pieces.xy[2 * sb], pieces.xy[2 * sb + 1]};
            if (leftOnly && !isRect[a]) {
                const size_t i = vertexOf[a], k = (j + 1) % 8;
                const bool outBefore = rightOfBefore[j] && rightOfBefore[k], outAfter = rightOfAfter[j] && rightOfAfter[k];
                if (turn >= 0.0 ? (outBefore || outAfter) : (outBefore && outAfter)) {
                    if (clear[i] < 0) clear[i] = cornerClear(i) ? 1 : 0;
                    if (clear[i] == 1) continue;
                }
            }
            // The side's box in floats, as its corners are: the boxes are compared without conversions.
            const float *fa = &pieces.xy[2 * sa], *fb = &pieces.xy[2 * sb];
            const std::array<float, 4> sbox{std::min(fa[0], fb[0]), std::min(fa[1], fb[1]), std::max(fa[0], fb[0]), std::max(fa[1], fb[1])};
            ++query;
            near.clear();
            const auto consider = [&](size_t k) {
                if (k == a || stamp[k] == query) return;
                stamp[k] = query;
                const std::array<float, 4>& b = pieces.box[k];
                if (b[0] <= sbox[2] && sbox[0] <= b[2] && b[1] <= sbox[3] && sbox[1] <= b[3]) near.push_back(static_cast<uint32_t>(k));
            };
            // Neighbours along the outline first (a - 1, a + 1, a - 2, ... a + 4), each taken when
            // the one before is done with: between them they cover most sides, and once the
            // covers join across the whole side no other piece need be looked at.
            covers.clear();
            bool hidden = false, ranged = false;
            size_t neighbour = 0, r[4], x = 0, y = 0;  // then the grid's cells r, row y, column x
            for (size_t next = 0;; ++next) {
                for (; next == near.size() && neighbour < 8; ++neighbour) {
                    const size_t d = neighbour / 2 + 1;
                    if (neighbour % 2 == 0 ? a >= d : a + d < pieces.size()) consider(neighbour % 2 == 0 ? a - d : a + d);
                }
                if (next == near.size()) {
                    if (!ranged) {
                        ranged = true;
                        grid.range({sbox[0], sbox[1], sbox[2], sbox[3]}, r);
                        x = r[0], y = r[1];
                    }
                    // One cell at a time: covers found in the first may hide the side.
                    while (next == near.size() && y <= r[3]) {
                        for (uint32_t c = cellStart[y * nx + x]; c < cellStart[y * nx + x + 1]; ++c) consider(cellPieces[c]);
                        if (x < r[2]) ++x;
                        else x = r[0], ++y;
                    }
                    if (next == near.size()) break;
                }
                const uint32_t k = near[next];
                uint32_t unsure = 0;
                const int fast = pieces.quick(k, pa, pb, unsure);
                if (fast == 1) {
                    hidden = true;
                    break;
                }
                if (fast == 0) continue;
                Cover cover{{-1.0, sa, sa}, {2.0, sb, sb}};
                bool empty = false;
                for (; unsure != 0 && !empty; unsure &= unsure - 1) {
                    const uint32_t side = static_cast<uint32_t>(std::countr_zero(unsure)), u = pieces.first[k] + side, v = pieces.next(k, side);
                    double oa, ob;
                    pieces.sideTurns(u, v, sa, pa, sb, pb, oa, ob);
                    if (oa > 0.0 && ob > 0.0) continue;
                    if (oa == 0.0 && ob == 0.0) {
                        // Along the line of side u-v. Where they overlap, pieces on either side of
                        // the line make no boundary there, and of two pieces on one side the
                        // first one's side bounds the union: the piece covers that stretch.
                        empty = true;
                        const double pu[2] = {pieces.xy[2 * u], pieces.xy[2 * u + 1]}, pv[2] = {pieces.xy[2 * v], pieces.xy[2 * v + 1]};
                        const double dx = pb[0] - pa[0], dy = pb[1] - pa[1], d2 = dx * dx + dy * dy;
                        const double tu = ((pu[0] - pa[0]) * dx + (pu[1] - pa[1]) * dy) / d2;
                        const double tv = ((pv[0] - pa[0]) * dx + (pv[1] - pa[1]) * dy) / d2;
                        const bool along = tv > tu;
                        if (std::max(std::min(tu, tv), 0.0) < std::min(std::max(tu, tv), 1.0) && !(along && k > a)) {
                            cover = {along ? Bound{tu, u, u} : Bound{tv, v, v}, along ? Bound{tv, v, v} : Bound{tu, u, u}};
                            empty = false;
                        }
                        break;
                    }
                    if (oa <= 0.0 && ob <= 0.0) {
                        empty = true;
                        break;
                    }
                    const Bound bound{oa == 0.0 ? 0.0 : (ob == 0.0 ? 1.0 : oa / (oa - ob)), oa == 0.0 ? sa : (ob == 0.0 ? sb : u),
                                      oa == 0.0 ? sa : (ob == 0.0 ? sb : v)};
                    if (oa > 0.0) {
                        if (bound.at < cover.hi.at) cover.hi = bound;
                    } else if (bound.at > cover.lo.at) {
                        cover.lo = bound;
                    }
                }
                if (empty || !(cover.lo.at < cover.hi.at) || cover.hi.at <= 0.0 || cover.lo.at >= 1.0) continue;
                covers.insert(std::upper_bound(covers.begin(), covers.end(), cover,
                                               [](const Cover& x, const Cover& y) { return x.lo.at < y.lo.at; }),
                              cover);
                double reach = 0.0;
                for (const Cover& c : covers) {
                    if (c.lo.at > reach) break;
                    reach = std::max(reach, c.hi.at);
                }
                if (reach >= 1.0) {
                    hidden = true;  // the covers join across the whole side
                    break;
                }
            }
            if (hidden) continue;
            Bound reached{0.0, sa, sa};
            const auto pointOf = [&](const Bound& b, double* p) {
                if (b.c == b.d) {
                    p[0] = pieces.xy[2 * b.c], p[1] = pieces.xy[2 * b.c + 1];
                } else {
                    sideCrossing(pieces, sa, sb, b.c, b.d, p);
                }
            };
            const auto keep = [&](const Bound& from, const Bound& to) {
                double p[2], q[2];
                pointOf(from, p);
                pointOf(to, q);
                const uint64_t f = floatPointKey(p[0], p[1]), t = floatPointKey(q[0], q[1]);
                if (f != t) stretches.push_back({f, t, static_cast<float>(p[0]), static_cast<float>(p[1])});
            };
            for (const Cover& c : covers) {
                if (c.lo.at > reached.at) keep(reached, c.lo);
                if (c.hi.at > reached.at) reached = c.hi;
            }
            if (reached.at < 1.0) keep(reached, Bound{1.0, sb, sb});
        }
    }
    // The pieces and their grid are done with: the memory goes back for the lists below to use.
    pieces = StrokePieces();
    for (std::vector<uint32_t>* list : {&grid.start, &grid.items, &stamp, &near}) std::vector<uint32_t>().swap(*list);
    std::vector<uint8_t>().swap(isRect);
    std::vector<double>().swap(rightMargin);
    // The stretches joined end to start into loops; the union's holes run clockwise, and those
    // inside the outline (odd rule) are the band's holes.
    // The stretches by the point they start at, and the points they end at, sorted.
    std::vector<std::pair<uint64_t, uint32_t>> startingAt(stretches.size());
    std::vector<uint64_t> endingAt(stretches.size());
    for (size_t i = 0; i < stretches.size(); ++i) {
        startingAt[i] = {stretches[i].from, static_cast<uint32_t>(i)};
        endingAt[i] = stretches[i].to;
    }
    std::sort(startingAt.begin(), startingAt.end());
    std::sort(endingAt.begin(), endingAt.end());
    const auto sameStart = [](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) { return a.first == b.first; };
    if (std::adjacent_find(startingAt.begin(), startingAt.end(), sameStart) != startingAt.end() ||
        std::adjacent_find(endingAt.begin(), endingAt.end()) != endingAt.end())
        return false;  // a loop passes a point twice (the walk below would leave one open and decline too)
    std::vector<uint8_t> used(stretches.size(), 0);
    // The loops closed and wound as holes, and the first points of the chains left open.
    std::vector<std::vector<float>> closedLoops;
    std::vector<double> tested;
    size_t openChains = 0;
    for (size_t i = 0; i < stretches.size(); ++i) {
        if (used[i]) continue;
        std::vector<float> loop;
        size_t k = i;
        bool closed = true;
        do {
            used[k] = 1;
            loop.insert(loop.end(), {stretches[k].x, stretches[k].y});
            const uint64_t to = stretches[k].to;
            const auto next = std::lower_bound(startingAt.begin(), startingAt.end(), to,
                                               [](const std::pair<uint64_t, uint32_t>& a, uint64_t key) { return a.first < key; });
            if (next == startingAt.end() || next->first != to) {
                closed = false;
                break;
            }
            k = next->second;
        } while (!used[k]);
        if (!closed || k != i) {
            // Part of a loop whose other stretches were not followed: outside the outline, or
            // something went wrong.
            if (!leftOnly) return false;
            tested.insert(tested.end(), {loop[0], loop[1]});
            ++openChains;
            continue;
        }
        if (!tidyBoundaryLoop(loop) || contourShoelaceSum(loop) >= 0.0) continue;
        closedLoops.push_back(std::move(loop));
    }
    for (const std::vector<float>& loop : closedLoops) tested.insert(tested.end(), {loop[0], loop[1]});
    // Under the odd rule; the points tested lie h or more from the outline.
    const std::vector<uint8_t> inside = insideUnderOddRule(outline, tested);
    for (size_t c = 0; c < openChains; ++c)
        if (inside[c]) return false;
    for (size_t c = 0; c < closedLoops.size(); ++c) {
        if (!inside[openChains + c]) continue;
        reverseContour(closedLoops[c]);
        loops.push_back(std::move(closedLoops[c]));
    }
    return true;
}

// The holes of a wall whose miter inner ring does not hold: the band within h of the outline as
// the union of a rectangle along every edge and an octagon around every corner (the standard
// stroke), whose loops inside the outline are the holes. A run of edges' rectangles is one loop:
// the run's offset on either side, with butt ends, whose join passes through the corner on the
// inside of a turn (the loop less the rectangles' boundaries is nothing there) and follows the
// octagon's corners on the outside (there it adds a fan of the octagon). The octagons matter only
// where they reach past the union of the runs: a few pieces against what is left, not every piece
// against every other.
constexpr size_t kStrokeRunEdges = 16;

namespace {

void strokeBandHoleLoopsByUnion(const std::vector<Vec2>& outline, float h, std::vector<std::vector<float>>& loops) {
    const size_t m = outline.size();
    constexpr double kStep = 3.14159265358979 / 4.0;
    const std::array<Vec2, 8> corner = strokeOctagon(h);  // at kStep * (k + 1/2)
    struct Edge {
        Vec2 p, q, n;
    };
    std::vector<Edge> edges;
    std::vector<std::vector<float>> subject(1), runs, octagons;
    octagons.reserve(m);
    for (size_t i = 0; i < m; ++i) {
        const Vec2 p = outline[i], q = outline[(i + 1) % m];
        subject[0].insert(subject[0].end(), {p.x, p.y});
        const Vec2 d = q - p;
        const float len = d.length();
        if (len > 0.0f) edges.push_back({p, q, Vec2(-d.y / len * h, d.x / len * h)});
        std::vector<float> octagon;
        octagon.reserve(16);
        for (const Vec2& c : corner) octagon.insert(octagon.end(), {p.x + c.x, p.y + c.y});
        octagons.push_back(std::move(octagon));
    }
    // The octagon's corners strictly between the directions of u and w, turning `way` (+1
    // counter-clockwise) from u less than half a turn.
    const auto arc = [&](const Vec2& v, const Vec2& u, const Vec2& w, int way, std::vector<float>& side) {
        const double from = std::atan2(double(u.y), double(u.x));
        double sweep = way * (std::atan2(double(w.y), double(w.x)) - from);
        if (sweep < 0.0) sweep += 2.0 * 3.14159265358979;
        const double first = way > 0 ? std::floor((from - kStep / 2.0) / kStep) + 1.0 : std::ceil((from - kStep / 2.0) / kStep) - 1.0;
        for (int k = 0;; ++k) {
            const double index = first + way * k;
            if (way * (kStep * (index + 0.5) - from) >= sweep) break;
            const Vec2& c = corner[static_cast<size_t>((static_cast<long>(index) % 8 + 8) % 8)];
            side.insert(side.end(), {v.x + c.x, v.y + c.y});
        }
    };
    // With `inner`, only the half of each rectangle on the left of its edge (the outline's
    // inside) and the joins there: the run's loop goes along the outline itself on the right.
    const auto buildRuns = [&](bool inner) {
        runs.clear();
        for (size_t s = 0; s < edges.size(); s += kStrokeRunEdges) {
            const size_t t = std::min(edges.size(), s + kStrokeRunEdges);
            std::vector<float> right, left;  // both forwards
            for (size_t k = s; k < t; ++k) {
                const Edge& e = edges[k];
                if (k > s) {
                    const Edge& a = edges[k - 1];
                    const double turn = double(a.q.x - a.p.x) * (e.q.y - e.p.y) - double(a.q.y - a.p.y) * (e.q.x - e.p.x);
                    if (turn <= 0.0 && !inner) right.insert(right.end(), {e.p.x, e.p.y});
                    if (turn >= 0.0) left.insert(left.end(), {e.p.x, e.p.y});
                    if (turn < 0.0) arc(e.p, a.n, e.n, -1, left);
                    if (turn > 0.0 && !inner) arc(e.p, Vec2(-a.n.x, -a.n.y), Vec2(-e.n.x, -e.n.y), 1, right);
                }
                if (inner) right.insert(right.end(), {e.p.x, e.p.y});
                else right.insert(right.end(), {e.p.x - e.n.x, e.p.y - e.n.y, e.q.x - e.n.x, e.q.y - e.n.y});
                left.insert(left.end(), {e.p.x + e.n.x, e.p.y + e.n.y, e.q.x + e.n.x, e.q.y + e.n.y});
            }
            right.insert(right.end(), {edges[t - 1].q.x, edges[t - 1].q.y});
            reverseContour(left);
            right.insert(right.end(), left.begin(), left.end());
            right.insert(right.end(), {edges[s].p.x, edges[s].p.y});
            runs.push_back(std::move(right));
        }
    };
    buildRuns(false);
    // In one pass only the part of the band inside the outline matters, and where the outline is
    // a simple loop wound counter-clockwise, with no point twice, that is the part of the inner
    // halves and the octagons: a point inside it within h of an edge's outer half is within h of
    // the outline, so its nearest point of the outline is on an edge (it lies on that edge's
    // inner half) or a corner (it lies in that octagon). The outer halves crossed each other
    // wherever the outline turns out in short steps.
    size_t cutPoints = 8 * m;
    for (const std::vector<float>& run : runs) cutPoints += run.size() / 2;
    if (regionLessCutsInOnePass(cutPoints) && contourShoelaceSum(subject[0]) > 0.0) {
        std::vector<Vec2> sorted = outline;
        std::sort(sorted.begin(), sorted.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() && contourIsSimple(subject[0])) buildRuns(true);
    }
    regionLessCuts(subject, runs, octagons, loops);
}

}  // namespace

std::vector<OutlinePolygon> strokeBandHoles(const std::vector<Vec2>& outline, float h) {
    // A point of a hole lies inside the outline and farther than h from it; the outline crosses
    // the vertical and the horizontal through it on both sides within its box, so an outline whose
    // box is no wider or no taller than 2h (a dot, a thin line) has none: no union pass for it.
    std::array<double, 4> box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    bool finite = true;
    for (const Vec2& p : outline) {
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        box = {std::min(box[0], double(p.x)), std::min(box[1], double(p.y)), std::max(box[2], double(p.x)), std::max(box[3], double(p.y))};
    }
    if (finite && std::min(box[2] - box[0], box[3] - box[1]) <= 2.0 * double(h)) return {};
    // Where the pieces' sides are in general position their arrangement gives the holes at once;
    // elsewhere (sides that touch or overlap: straight runs, edges along the octagon's sides) the
    // union pass does.
    std::vector<std::vector<float>> loops;
    if (!strokeBandHoleLoops(outline, h, loops)) {
        loops.clear();
        strokeBandHoleLoopsByUnion(outline, h, loops);
    }
    std::vector<OutlinePolygon> holes;
    for (std::vector<float>& loop : loops) {
        if (loop.size() < 6 || contourShoelaceSum(loop) < 10.0) continue;
        reverseContour(loop);
        OutlinePolygon hole;
        for (size_t i = 0; i + 1 < loop.size(); i += 2) hole.addPoint({loop[i], loop[i + 1]});
        // Which points a straight stretch keeps depends on how the pieces were grouped: none do.
        // Each hole starts at its lowest point (leftmost of those), not where the pass happened to
        // start it: the rings' cleaning keeps one of two near points by their order.
        const auto lowest = std::min_element(hole.points.begin(), hole.points.end(), [](const Vec2& a, const Vec2& b) {
            return a.y < b.y || (a.y == b.y && a.x < b.x);
        });
        std::rotate(hole.points.begin(), lowest, hole.points.end());
        hole.removeDegenerateCorners(0.0f);
        if (hole.points.size() >= 3) holes.push_back(std::move(hole));
    }
    return holes;
}

namespace {

// The polygon's points become `kept`; bounds and leftmost follow them.
void replacePoints(OutlinePolygon& polygon, std::vector<Vec2>&& kept) {
    polygon.points = std::move(kept);
    polygon.bounds.reset();
    polygon.leftmost = Vec2(1e20f, 0.0f);
    for (const Vec2& p : polygon.points) {
        polygon.bounds.grow(p);
        if (p.x < polygon.leftmost.x) polygon.leftmost = p;
    }
}

}  // namespace

void OutlinePolygon::removeDegenerateCorners(float minStep) {
    double extent = 0.0;
    for (const Vec2& p : points) extent = std::max({extent, std::fabs(double(p.x)), std::fabs(double(p.y))});
    // A hair beside the line: far below minStep, above the rounding of float coordinates.
    const double tol = std::max(1e-3 * minStep, 1e-6 * extent);
    const double step2 = double(minStep) * minStep;
    const auto near = [&](const Vec2& a, const Vec2& b) { return a == b || distanceSquared(a, b) <= step2; };
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const Vec2& p : points) {
        if (!out.empty() && near(out.back(), p)) continue;
        bool skip = false;
        while (out.size() >= 2 && onLineThrough(out[out.size() - 2], out.back(), p, tol)) {
            out.pop_back();
            if (near(out.back(), p)) {
                skip = true;
                break;
            }
        }
        if (!skip) out.push_back(p);
    }
    if (closed) {
        size_t start = 0;  // the points before it are gone
        for (bool changed = true; changed && out.size() - start >= 3;) {
            changed = true;
            const size_t n = out.size();
            if (near(out[n - 1], out[start]) || onLineThrough(out[n - 2], out[n - 1], out[start], tol)) out.pop_back();
            else if (onLineThrough(out[n - 1], out[start], out[start + 1], tol)) ++start;
            else changed = false;
        }
        out.erase(out.begin(), out.begin() + static_cast<long>(start));
    }
    replacePoints(*this, std::move(out));
}

void OutlinePolygon::simplifyWithin(float tolerance) {
    const size_t n = points.size();
    const size_t least = closed ? 3 : 2;
    if (n <= least || !(tolerance > 0.0f)) return;
    // A closed polygon is split at its first corner and the corner farthest from it; each piece
    // keeps its farthest corner from its chord while that is beyond the tolerance.
    size_t far = n - 1;
    if (closed) {
        double best = -1.0;
        for (size_t i = 1; i < n; ++i)
            if (const double d = distanceSquared(points[0], points[i]); d > best) best = d, far = i;
    }
    std::vector<uint8_t> keep(n, 0);
    keep[0] = keep[far] = 1;
    const double limit = double(tolerance) * tolerance;
    std::vector<std::pair<size_t, size_t>> spans{{0, far}};
    if (closed) spans.emplace_back(far, n);  // n stands for corner 0 again
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        if (b - a < 2) continue;
        const Vec2& pa = points[a];
        const Vec2& pb = points[b % n];
        double best = -1.0;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i)
            if (const double d = distanceToSegmentSquared(points[i], pa, pb); d > best) best = d, at = i;
        if (!(best > limit)) continue;
        keep[at] = 1;
        spans.emplace_back(a, at);
        spans.emplace_back(at, b);
    }
    size_t kept = 0;
    for (uint8_t k : keep) kept += k;
    // Too few corners left to enclose anything: the farthest from the two kept joins them.
    if (closed && kept < least) {
        double best = -1.0;
        size_t at = 0;
        for (size_t i = 1; i < n; ++i)
            if (const double d = distanceToSegmentSquared(points[i], points[0], points[far]); !keep[i] && d > best) best = d, at = i;
        keep[at] = 1;
    }
    std::vector<Vec2> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(points[i]);
    replacePoints(*this, std::move(out));
}

namespace {

// The rings from `first` on get the outline's cleaning too: on the inside of a bend the offsets
// of points a step apart come a hair apart, and caps fanned from such a pair to a far corner of
// the same straight run are facets without area. A smaller step for thin walls keeps the rings
// apart.
void cleanWallRings(std::vector<OutlinePolygon>& rings, size_t first, float h) {
    const float step = std::min(kWallPointStep, 0.25f * std::fabs(h));
    for (size_t k = first; k < rings.size(); ++k) rings[k].removeDegenerateCorners(step);
    rings.erase(std::remove_if(rings.begin() + static_cast<long>(first), rings.end(),
                               [](const OutlinePolygon& ring) { return ring.points.size() < 3; }),
                rings.end());
}

}  // namespace

std::vector<OutlinePolygon> simpleLoopsOf(OutlinePolygon polygon) {
    std::vector<OutlinePolygon> out;
    if (!polygon.closed || polygon.points.size() < 4) {
        out.push_back(std::move(polygon));
        return out;
    }
    // A point repeated at once (a closing point on the first) crosses nothing.
    ContourList list(1), loops;
    for (const Vec2& p : polygon.points)
        if (list[0].empty() || p.x != list[0][list[0].size() - 2] || p.y != list[0].back()) list[0].insert(list[0].end(), {p.x, p.y});
    while (list[0].size() > 2 && list[0][0] == list[0][list[0].size() - 2] && list[0][1] == list[0].back()) list[0].resize(list[0].size() - 2);
    // A path through one of its own corners (an 8 of two curves) crosses no edge, but its lobes'
    // areas may cancel: it is split there as a crossing one is.
    if (list[0].size() < 8 || (contourIsSimple(list[0]) && !passesAPointTwice(list[0]))) {
        out.push_back(std::move(polygon));
        return out;
    }
    tessellateNonzero(list, nullptr, &loops);
    // The loops come all reversed when the path's own signed area is negative, as the lobes of an
    // 8 turning opposite ways may leave it: the region they bound has a positive area.
    double total = 0.0;
    for (const std::vector<float>& loop : loops) total += contourShoelaceSum(loop);
    if (total < 0.0)
        for (std::vector<float>& loop : loops) reverseContour(loop);
    for (const std::vector<float>& loop : loops) {
        OutlinePolygon piece;
        piece.tag = polygon.tag;
        for (size_t i = 0; i + 1 < loop.size(); i += 2) piece.addPoint({loop[i], loop[i + 1]});
        out.push_back(std::move(piece));
    }
    return out;
}

std::vector<OutlinePolygon> OutlinePolygon::offsetToWalls(float h) {
    bool holesLeft = false;
    std::vector<OutlinePolygon> rings = offsetToWallsWithoutHoles(h, holesLeft);
    if (holesLeft) appendWallHoles(h, rings);
    return rings;
}

// The rings are cleaned one by one: those made now and the holes appended later come out as if
// all were made at once.
std::vector<OutlinePolygon> OutlinePolygon::offsetToWallsWithoutHoles(float h, bool& holesLeft) {
    holesLeft = false;
    std::vector<OutlinePolygon> result;
    const size_t n = points.size();
    if (n < 3) return result;
    float s = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = points[i == 0 ? n - 1 : i - 1];
        const Vec2& b = points[i];
        s += a.x * b.y - b.x * a.y;
    }
    if (std::fabs(s) < 10.0f) return result;
    if (s < 0.0f) reverse();

    // Points a hair apart (a closing point that misses the first by a rounding, dense samples)
    // give edges whose direction is noise, and their miter offsets fly off across the wall.
    removeDegenerateCorners(kWallPointStep);
    const size_t m = points.size();
    if (m < 3) return result;

    OutlinePolygon a, b;
    a.points.reserve(closed ? m : 2 * m);
    b.points.reserve(m);
    for (size_t k = 0; k < m; ++k) {
        Vec2 right, left;
        miterOffsetPoint2D(points[k], points[(k + 1) % m], points[(k + 2) % m], h, right, left);
        a.addPoint(right);
        b.addPoint(left);
    }
    if (a.points.empty()) return result;
    if (closed) {
        result.push_back(std::move(a));
        if (innerRingKeepsItsDistance(b, points, h)) {
            b.reverse();
            result.push_back(std::move(b));
        } else {
            // Where the outline is narrower than the wall the miter ring would cut slits and
            // turned loops into the wall: the holes come from the standard stroke instead.
            holesLeft = true;
        }
    } else {
        for (size_t k = b.points.size(); k-- > 0;) a.addPoint(b.points[k]);
        result.push_back(std::move(a));
    }
    cleanWallRings(result, 0, h);
    return result;
}

void OutlinePolygon::appendWallHoles(float h, std::vector<OutlinePolygon>& rings) const {
    const size_t first = rings.size();
    for (OutlinePolygon& hole : strokeBandHoles(points, h)) rings.push_back(std::move(hole));
    cleanWallRings(rings, first, h);
}

PolygonSet PolygonSet::strokeWalls(float h) {
    PolygonSet out;
    for (OutlinePolygon& p : polygons) {
        for (OutlinePolygon& w : p.offsetToWalls(h)) {
            out.bounds.growBox(w.bounds);
            out.polygons.push_back(std::move(w));
        }
    }
    return out;
}

void boundingBox::scale(float sx, float sy) {
    minX *= sx;
    maxX *= sx;
    if (sx < 0.0f) std::swap(minX, maxX);
    minY *= sy;
    maxY *= sy;
    if (sy < 0.0f) std::swap(minY, maxY);
}

#include "outlines/outline_polygon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>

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

// Whether every corner of the inner miter ring keeps the wall's width from the outline's edges
// other than the two at its own corner. Where the outline is narrower than the wall (a thin neck,
// a shape smaller than the wall, the arms of a star) the ring crosses to the far side, and its
// corners come nearer to the edges there. Edges are looked up in a grid of cells h wide.
bool innerRingKeepsItsDistance(const OutlinePolygon& ring, const std::vector<Vec2>& outline, float h) {
    const size_t m = outline.size();
    const double cell = h;
    const boundingBox& box = ring.bounds;
    double minX = box.minX, minY = box.minY;
    for (const Vec2& p : outline) minX = std::min(minX, double(p.x)), minY = std::min(minY, double(p.y));
    const auto cellOf = [&](double v, double lo) { return static_cast<long>(std::floor((v - lo) / cell)); };
    std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
    const auto key = [](long x, long y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); };
    for (size_t i = 0; i < m; ++i) {
        const Vec2& a = outline[i];
        const Vec2& b = outline[(i + 1) % m];
        const long x0 = cellOf(std::min(a.x, b.x), minX), x1 = cellOf(std::max(a.x, b.x), minX);
        const long y0 = cellOf(std::min(a.y, b.y), minY), y1 = cellOf(std::max(a.y, b.y), minY);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) return false;  // an edge far longer than the wall
        for (long x = x0; x <= x1; ++x)
            for (long y = y0; y <= y1; ++y) grid[key(x, y)].push_back(static_cast<uint32_t>(i));
    }
    const double limit = 0.9 * h * 0.9 * h;
    for (size_t k = 0; k < m; ++k) {
        // Ring point k is the offset of corner k + 1, between edges k and k + 1.
        const Vec2& p = ring.points[k];
        const long cx = cellOf(p.x, minX), cy = cellOf(p.y, minY);
        for (long x = cx - 1; x <= cx + 1; ++x)
            for (long y = cy - 1; y <= cy + 1; ++y) {
                const auto it = grid.find(key(x, y));
                if (it == grid.end()) continue;
                for (uint32_t e : it->second) {
                    if (e == k || e == (k + 1) % m) continue;
                    if (distanceToSegmentSquared(p, outline[e], outline[(e + 1) % m]) < limit) return false;
                }
            }
    }
    return true;
}

}  // namespace

// The holes of a wall whose miter inner ring does not hold: the band within h of the outline as
// the union of a rectangle along every edge and an octagon around every corner (the standard
// stroke), whose loops inside the outline are the holes. A run of edges' rectangles is one loop:
// the run's offset on either side, with butt ends, whose join passes through the corner on the
// inside of a turn (the loop less the rectangles' boundaries is nothing there) and follows the
// octagon's corners on the outside (there it adds a fan of the octagon). The octagons matter only
// where they reach past the union of the runs: a few pieces against what is left, not every piece
// against every other.
constexpr size_t kStrokeRunEdges = 16;

std::vector<OutlinePolygon> strokeBandHoles(const std::vector<Vec2>& outline, float h) {
    const size_t m = outline.size();
    const float r = h / std::cos(3.14159265f / 8.0f);  // the octagon's sides at distance h
    constexpr double kStep = 3.14159265358979 / 4.0;
    std::array<Vec2, 8> corner;  // the octagon's corners around 0, 0, at kStep * (k + 1/2)
    for (int k = 0; k < 8; ++k) {
        const float a = 3.14159265f / 4.0f * static_cast<float>(k) + 3.14159265f / 8.0f;
        corner[static_cast<size_t>(k)] = Vec2(r * std::cos(a), r * std::sin(a));
    }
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
    std::vector<std::vector<float>> loops;
    regionLessCuts(subject, runs, octagons, loops);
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
    points = std::move(out);
    bounds.reset();
    leftmost = Vec2(1e20f, 0.0f);
    for (const Vec2& p : points) {
        bounds.grow(p);
        if (p.x < leftmost.x) leftmost = p;
    }
}

std::vector<OutlinePolygon> OutlinePolygon::offsetToWalls(float h) {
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
            for (OutlinePolygon& hole : strokeBandHoles(points, h)) result.push_back(std::move(hole));
        }
    } else {
        for (size_t k = b.points.size(); k-- > 0;) a.addPoint(b.points[k]);
        result.push_back(std::move(a));
    }
    // The rings get the outline's cleaning too: on the inside of a bend the offsets of points a
    // step apart come a hair apart, and caps fanned from such a pair to a far corner of the same
    // straight run are facets without area. A smaller step for thin walls keeps the rings apart.
    const float step = std::min(kWallPointStep, 0.25f * std::fabs(h));
    for (OutlinePolygon& ring : result) ring.removeDegenerateCorners(step);
    std::erase_if(result, [](const OutlinePolygon& ring) { return ring.points.size() < 3; });
    return result;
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

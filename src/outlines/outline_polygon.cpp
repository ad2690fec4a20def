#include "outlines/outline_polygon.h"

#include <algorithm>
#include <cmath>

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

    // Drop point i when it equals its successor as the list stood before this step.
    const std::vector<Vec2> before = points;
    size_t m = 0;
    for (size_t i = 0; i < n; ++i)
        if (!(before[i] == before[(i + 1) % n])) points[m++] = before[i];
    points.resize(m);

    OutlinePolygon a, b;
    for (size_t k = 0; k < m; ++k) {
        Vec2 right, left;
        miterOffsetPoint2D(points[k], points[(k + 1) % m], points[(k + 2) % m], h, right, left);
        a.addPoint(right);
        b.addPoint(left);
    }
    if (a.points.empty()) return result;
    if (closed) {
        b.reverse();
        result.push_back(std::move(a));
        result.push_back(std::move(b));
    } else {
        for (size_t k = b.points.size(); k-- > 0;) a.addPoint(b.points[k]);
        result.push_back(std::move(a));
    }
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

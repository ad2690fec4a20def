#include "outlines/bevel_strips.h"

#include <algorithm>
#include <cmath>

#include "outlines/bezier_segment.h"

float vectorLength(const Vec2& v) { return v.length(); }

Vec2 leftNormal(const Vec2& v) {
    const float l = v.length();
    return {-v.y / l, v.x / l};
}

Vec2 bisectorNormal(const Vec2& u, const Vec2& v) {
    const Vec2 s = leftNormal(u) + leftNormal(v);
    const float l = s.length();
    return {s.x / l, s.y / l};
}

float distanceToPolyline(float x, float y, const OutlinePolygon& polygon, int segmentCount, float cap) {
    float best = cap;
    const Vec2 p(x, y);
    const int n = std::min(segmentCount, static_cast<int>(polygon.points.size()) - 1);
    for (int k = 0; k < n; ++k) {
        const Vec2 a = polygon.points[k], b = polygon.points[k + 1], ab = b - a;
        const float len2 = ab.x * ab.x + ab.y * ab.y;
        float t = len2 > 0.0f ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        best = std::min(best, (p - (a + ab * t)).length());
    }
    return best;
}

bool segmentsCrossProperly(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    Vec2 point;
    double t1 = 0, t2 = 0;
    return lineIntersection(a, b, c, d, point, t2, t1);
}

namespace {

// Steps by u from s while each step's gain stays within 0.1 of the previous one; the point reached
// and the distance gained over s.
Vec2 march(const Vec2& s, const Vec2& u, const OutlinePolygon& polygon, float w, float& gained) {
    const int segments = static_cast<int>(polygon.points.size()) - 1;
    const float d0 = distanceToPolyline(s.x, s.y, polygon, segments, w);
    Vec2 t = s + u;
    float d1 = distanceToPolyline(t.x, t.y, polygon, segments, w);
    float gain = d1 - d0;
    if (gain + 0.1f < 0.0f) {
        gained = 0.0f;
        return s;
    }
    for (int step = 1; step < kBevelStepLimit; ++step) {
        const Vec2 next = t + u;
        const float dn = distanceToPolyline(next.x, next.y, polygon, segments, w);
        const float g = dn - d1;
        if (g < gain - 0.1f) break;
        t = next;
        d1 = dn;
        gain = g;
    }
    gained = d1 - d0;
    return t;
}

}  // namespace

Vec2 marchAlongBisector(const Vec2& previous, const Vec2& corner, const Vec2& next, const OutlinePolygon& polygon,
                        float cap) {
    const Vec2 u = bisectorNormal(corner - previous, next - corner);
    const int segments = static_cast<int>(polygon.points.size()) - 1;
    Vec2 p = corner;
    float d = distanceToPolyline(p.x, p.y, polygon, segments, cap);
    for (int step = 0; step < kBevelStepLimit; ++step) {
        const Vec2 q = p + u;
        const float dq = distanceToPolyline(q.x, q.y, polygon, segments, cap);
        if (!(dq > d)) return q;
        p = q;
        d = dq;
    }
    return p;
}

void bevelEdgeSample(const Vec2& start, const Vec2&, const Vec2& u, const Vec2&, std::vector<BevelPoint>& outer,
                     std::vector<BevelPoint>& inner, const OutlinePolygon& polygon, float w, float h0, float h1,
                     Vec2& lastOuter, Vec2& lastInner) {
    float gained = 0.0f;
    const Vec2 t = march(start, u, polygon, w, gained);
    const float height = h0 + gained * (h1 - h0) / w;
    Vec2 placed = t;
    if (!outer.empty() && segmentsCrossProperly(start, t, lastOuter, lastInner)) placed = lastInner;
    else lastInner = t;
    lastOuter = start;
    outer.push_back({start.x, start.y, h0});
    inner.push_back({placed.x, placed.y, height});
}

void buildBevelStrips(std::vector<BevelPiece>& pieces, const OutlinePolygon& polygon, float w, float h0, float h1) {
    if (!(w > 0.0f)) return;
    const std::vector<Vec2>& pts = polygon.points;
    size_t begin = 0;
    while (begin < pts.size()) {
        // One loop: up to the repeat of its first point (or the end of the list).
        size_t end = begin + 1;
        while (end < pts.size() && !(pts[end] == pts[begin])) ++end;
        std::vector<Vec2> loop;
        for (size_t i = begin; i < end; ++i)
            if (loop.empty() || !(pts[i] == loop.back())) loop.push_back(pts[i]);
        while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
        if (loop.size() >= 3) {
            BevelPiece piece;
            Vec2 lastOuter, lastInner;
            const size_t m = loop.size();
            for (size_t i = 0; i < m; ++i) {
                const Vec2 prev = loop[(i + m - 1) % m], cur = loop[i], next = loop[(i + 1) % m];
                const Vec2 b = bisectorNormal(cur - prev, next - cur);
                const Vec2 dir(-b.x, -b.y);
                if (!std::isfinite(dir.x) || !std::isfinite(dir.y)) continue;
                bevelEdgeSample(cur, next, dir, dir, piece.outer, piece.inner, polygon, w, h0, h1, lastOuter, lastInner);
            }
            if (!piece.outer.empty()) pieces.push_back(std::move(piece));
        }
        begin = end + 1;
    }
}

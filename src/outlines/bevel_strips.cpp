/*
 * Builds a sloped rim for closed outlines: each usable corner becomes a pair of an outline point
 * at height h0 and an inner point whose height moves towards h1 as it gains distance from the
 * outline. buildBevelStrips splits the point list into loops, sends the corners through
 * bevelEdgeSample, which marches them inward by unit steps, and then has untangle pull back inner
 * points whose faces would cross. Distances are capped at w, so a point that gained the full w
 * reaches h1. The outer and inner arrays stay parallel, index for index.
 */
#include "outlines/bevel_strips.h"

#include <algorithm>
#include <cmath>

#include "outlines/bezier_segment.h"

float vectorLength(const Vec2& v) { return v.length(); }

Vec2 leftNormal(const Vec2& v) {
    const float l = v.length();
    return {-v.y / l, v.x / l};
}

// Edges (1,0) and (0,1) have left normals (0,1) and (-1,0), which gives about (-0.707, 0.707). A
// zero-length edge or an exact reversal divides by zero and yields a non-finite vector, which
// buildBevelStrips tests for.
Vec2 bisectorNormal(const Vec2& u, const Vec2& v) {
    const Vec2 s = leftNormal(u) + leftNormal(v);
    const float l = s.length();
    return {s.x / l, s.y / l};
}

// Measures to the chain of consecutive points, using at most segmentCount of its segments. The
// result never exceeds cap, and a list with fewer than two points gives cap itself.
float distanceToPolyline(float x, float y, const OutlinePolygon& polygon, int segmentCount, float cap) {
    float best = cap;
    const Vec2 p(x, y);
    const int n = std::min(segmentCount, static_cast<int>(polygon.points.size()) - 1);
    for (int k = 0; k < n; ++k) {
        const Vec2 a = polygon.points[k], b = polygon.points[k + 1], ab = b - a;
        const float len2 = ab.x * ab.x + ab.y * ab.y;
        // A repeated point has no direction to project on, so the segment counts as the single
        // point a.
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
    // When the very first step loses more than 0.1 the point stays on its outline vertex.
    if (gain + 0.1f < 0.0f) {
        gained = 0.0f;
        return s;
    }
    // Beside a long straight edge with w = 2.5 the distances run 0, 1, 2, 2.5: the gain of 0.5 is
    // below 1 - 0.1, so the march ends after two steps with gained = 2. Each gain is compared with
    // the last accepted one, so a slow decline does not stop it.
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

// Strictly crossing segments (a shared end or a touch is no crossing), in double precision.
bool crossStrictly(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    auto side = [](const Vec2& p, const Vec2& q, const Vec2& r) {
        const double v = (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    // An end lying on the other line gives a side of 0 and a product of 0, so rungs and inner
    // edges that share a point do not count as crossing.
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// Even-odd inside test over every loop of the outline.
bool insideLoops(const Vec2& p, const std::vector<std::vector<Vec2>>& loops) {
    bool inside = false;
    for (const auto& loop : loops)
        for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const Vec2 &a = loop[i], &b = loop[j];
            // The half-open comparison counts a vertex at the height of p once and skips
            // horizontal edges, so the division below never meets equal y values.
            if ((a.y > p.y) != (b.y > p.y) &&
                p.x < (double(b.x) - a.x) * (double(p.y) - a.y) / (double(b.y) - a.y) + a.x)
                inside = !inside;
        }
    return inside;
}

// Each inner point marches on its own, so where the outline folds back (a notch, a thin part)
// the inner loop can cross itself, a rung or the outline, or leave the outline. The inner points
// of such places are pulled back towards their outline vertex, by halves, until no bevel face
// crosses another: at worst a pair collapses onto its outline vertex (a flat strip there).
void untangle(BevelPiece& piece, const std::vector<std::vector<Vec2>>& loops, const OutlinePolygon& polygon, float w,
              float h0, float h1) {
    const size_t m = piece.outer.size();
    const int segments = static_cast<int>(polygon.points.size()) - 1;
    auto at = [](const BevelPoint& p) { return Vec2(p.x, p.y); };
    constexpr int kHalvings = 24;
    // Rounds 0 to 23 halve the offset of each bad point and the last two put it on its outline
    // vertex, which bounds the loop. All segments are rebuilt every round because a moved point
    // changes its rung and two inner edges.
    for (int round = 0; round <= kHalvings + 1; ++round) {
        std::vector<char> bad(m, 0);
        std::vector<std::pair<Vec2, Vec2>> seg;  // rungs 0..m-1, inner edges m..2m-1
        for (size_t i = 0; i < m; ++i) seg.push_back({at(piece.outer[i]), at(piece.inner[i])});
        for (size_t i = 0; i < m; ++i) seg.push_back({at(piece.inner[i]), at(piece.inner[(i + 1) % m])});
        // Translates a segment number into the inner points that can move it: with m = 4, rung 2
        // belongs to point 2, while segment 7 is the inner edge between points 3 and 0.
        auto markOwners = [&](size_t s) {
            if (s < m) {
                bad[s] = 1;
            } else {
                bad[s - m] = 1;
                bad[(s - m + 1) % m] = 1;
            }
        };
        for (size_t i = 0; i < m; ++i) {
            const Vec2 p = at(piece.inner[i]);
            // A point already collapsed onto its vertex is exempt, as the inside test is undecided
            // on the outline itself.
            if (!(p == at(piece.outer[i])) && !insideLoops(p, loops)) bad[i] = 1;
        }
        for (size_t s = 0; s < seg.size(); ++s) {
            for (size_t t = s + 1; t < seg.size(); ++t)
                if (crossStrictly(seg[s].first, seg[s].second, seg[t].first, seg[t].second)) {
                    markOwners(s);
                    markOwners(t);
                }
            for (const auto& loop : loops)
                for (size_t k = 0; k < loop.size(); ++k)
                    if (crossStrictly(seg[s].first, seg[s].second, loop[k], loop[(k + 1) % loop.size()])) markOwners(s);
        }
        if (std::find(bad.begin(), bad.end(), 1) == bad.end()) return;
        for (size_t i = 0; i < m; ++i) {
            if (!bad[i]) continue;
            const Vec2 o = at(piece.outer[i]);
            const Vec2 p = round >= kHalvings ? o : o + (at(piece.inner[i]) - o) * 0.5f;
            const float gained = distanceToPolyline(p.x, p.y, polygon, segments, w) -
                                 distanceToPolyline(o.x, o.y, polygon, segments, w);
            // The height is derived again from the new position so that the slope still matches
            // the distance gained; a loss counts as 0 and keeps the point at h0.
            piece.inner[i] = {p.x, p.y, h0 + std::max(gained, 0.0f) * (h1 - h0) / w};
        }
    }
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
        // Returns the first point that is no farther from the outline, one unit past the best one.
        // Reaching cap also ends the march, since the distance can no longer grow.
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
    // If this rung crosses the previous one, it reuses that rung's inner point. lastInner then
    // stays as it is, so a run of crossing rungs gathers on one point. With outer empty the last
    // pair is not read.
    if (!outer.empty() && segmentsCrossProperly(start, t, lastOuter, lastInner)) placed = lastInner;
    else lastInner = t;
    lastOuter = start;
    outer.push_back({start.x, start.y, h0});
    inner.push_back({placed.x, placed.y, height});
}

void buildBevelStrips(std::vector<BevelPiece>& pieces, const OutlinePolygon& polygon, float w, float h0, float h1) {
    // The heights divide by w; the negated test turns away NaN as well as zero and negative
    // widths.
    if (!(w > 0.0f)) return;
    const std::vector<Vec2>& pts = polygon.points;
    std::vector<std::vector<Vec2>> loops;
    size_t begin = 0;
    // For the list A B C A D E F D the first loop is A B C with end = 3, and the next starts at
    // index 4, past the closing repeat.
    while (begin < pts.size()) {
        // One loop: up to the repeat of its first point (or the end of the list).
        size_t end = begin + 1;
        while (end < pts.size() && !(pts[end] == pts[begin])) ++end;
        // Consecutive repeats are dropped because a zero-length edge has no normal.
        std::vector<Vec2> loop;
        for (size_t i = begin; i < end; ++i)
            if (loop.empty() || !(pts[i] == loop.back())) loop.push_back(pts[i]);
        while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
        if (loop.size() >= 3) loops.push_back(loop);
        begin = end + 1;
    }
    // Runs only after all loops are gathered, because untangle tests each piece against every
    // loop, holes included.
    for (const std::vector<Vec2>& loop : loops) {
        BevelPiece piece;
        Vec2 lastOuter, lastInner;
        const size_t m = loop.size();
        for (size_t i = 0; i < m; ++i) {
            const Vec2 prev = loop[(i + m - 1) % m], cur = loop[i], next = loop[(i + 1) % m];
            const Vec2 b = bisectorNormal(cur - prev, next - cur);
            // The bisector points left of the direction of travel; the march goes to the right.
            const Vec2 dir(-b.x, -b.y);
            // Opposite edge normals that cancel give no direction, so such a corner adds no pair.
            if (!std::isfinite(dir.x) || !std::isfinite(dir.y)) continue;
            bevelEdgeSample(cur, next, dir, dir, piece.outer, piece.inner, polygon, w, h0, h1, lastOuter, lastInner);
        }
        if (piece.outer.empty()) continue;
        untangle(piece, loops, polygon, w, h0, h1);
        pieces.push_back(std::move(piece));
    }
}

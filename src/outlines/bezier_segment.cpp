/*
 * Handles single cubic Bezier pieces: evaluates them, cuts them, and finds where two of them meet.
 * The constructor derives a box and a sampling step from the control points, and the crossing
 * searches walk the curve as straight chords of that step, so moved control points call for a
 * newly built segment. Chord hits become curve parameters, which the de Casteljau split turns into
 * new pieces. One search stops at the first hit and excludes chord ends; the other gathers all
 * hits, ends included, and refines them on the cubic.
 */
#include "outlines/bezier_segment.h"

#include <algorithm>
#include <cmath>

#include "outlines/outline_polygon.h"
#include "platform/draw2d.h"

BezierSegment::BezierSegment(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d, int32_t index)
    : contourIndex(index), p0(a), c1(b), c2(c), p3(d) {
    // A cubic stays within the hull of its control points, so this box covers the whole curve,
    // though it may be larger. Disjoint boxes therefore rule out a crossing.
    bounds.grow(p0);
    bounds.grow(c1);
    bounds.grow(c2);
    bounds.grow(p3);
    step = flatteningStepOf(p0, c1, c2, p3, 6.0f, 14.0f);
}

Vec2 BezierSegment::pointAt(float t) const { return cubicPoint(p0, c1, c2, p3, t); }

Vec2 BezierSegment::midpoint() const {
    // The Bernstein weights at t = 0.5: 1/8, 3/8, 3/8, 1/8.
    return {0.125f * p0.x + 0.375f * c1.x + 0.375f * c2.x + 0.125f * p3.x,
            0.125f * p0.y + 0.375f * c1.y + 0.375f * c2.y + 0.125f * p3.y};
}

// De Casteljau: three rounds of interpolation give the joint m, which both halves share exactly.
// The halves keep contourIndex but start with used and insideOf at their defaults. `left` must not
// be this segment, since p3 is still read after it is written.
void BezierSegment::splitAt(float t, BezierSegment& left, BezierSegment& right) const {
    const Vec2 q0 = p0 + (c1 - p0) * t;
    const Vec2 q1 = c1 + (c2 - c1) * t;
    const Vec2 q2 = c2 + (p3 - c2) * t;
    const Vec2 r0 = q0 + (q1 - q0) * t;
    const Vec2 r1 = q1 + (q2 - q1) * t;
    const Vec2 m = r0 + (r1 - r0) * t;
    left = BezierSegment(p0, q0, r0, m, contourIndex);
    right = BezierSegment(m, r1, q2, p3, contourIndex);
}

BezierSegment BezierSegment::subSegment(float a, float b) const {
    BezierSegment l, r, l2, r2;
    splitAt(a, l, r);
    // The second cut is measured on the remainder [a, 1], so b is rescaled: for a = 0.25, b = 0.75
    // it falls at 0.5 / 0.75 = 0.667. This needs a below 1.
    r.splitAt((b - a) / (1.0f - a), l2, r2);
    return l2;
}

void BezierSegment::reverse() {
    *this = BezierSegment(p3, c2, c1, p0, contourIndex);
}

bool lineIntersection(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& point, double& tB,
                      double& tA) {
    const double ax0 = a0.x, ay0 = a0.y, ax1 = a1.x, ay1 = a1.y;
    const double bx0 = b0.x, by0 = b0.y, bx1 = b1.x, by1 = b1.y;
    // A vertical line gets slope 1e20 in place of a division by zero; its parameter is then taken
    // from y below. Parallel lines divide by zero further down, and the resulting infinity or NaN
    // fails the range test, giving false. `point` is written even then.
    const double eA = ax1 == ax0 ? 1e20 : (ay1 - ay0) / (ax1 - ax0);
    const double eB = bx1 == bx0 ? 1e20 : (by1 - by0) / (bx1 - bx0);
    const double cA = ay0 - ax0 * eA;
    const double cB = by0 - bx0 * eB;
    const double x = (cA - cB) / (eB - eA);
    const double y = (cA * eB - cB * eA) / (eB - eA);
    tA = ax1 == ax0 ? (y - ay0) / (ay1 - ay0) : (x - ax0) / (ax1 - ax0);
    tB = bx1 == bx0 ? (y - by0) / (by1 - by0) : (x - bx0) / (bx1 - bx0);
    point = {static_cast<float>(x), static_cast<float>(y)};
    return tA >= 1e-5 && tA < 0.99999 && tB >= 1e-5 && tB < 0.99999;
}

bool BezierSegment::intersectChord(const Vec2& a0, const Vec2& a1, Vec2& point, double& t, double& u) const {
    Vec2 prev = p0;
    float start = 0.0f;
    double tThis = 0.0, tOther = 0.0;
    // Stopping at 0.999 keeps rounding in the summed k from adding a sliver before the end; the
    // last chord runs to p3 itself. The step must be positive for the walk to finish.
    for (float k = step; k < 0.999f; k += step) {
        const Vec2 q = pointAt(k);
        if (lineIntersection(prev, q, a0, a1, point, tOther, tThis)) {
            // From chord fraction to curve parameter: start 1/3, step 1/6 and fraction 0.5 give
            // about 0.417.
            t = start + step * tThis;
            u = tOther;
            return true;
        }
        prev = q;
        start = k;
    }
    if (lineIntersection(prev, p3, a0, a1, point, tOther, tThis)) {
        t = start + step * tThis;
        u = tOther;
        return true;
    }
    return false;
}

namespace {

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The parameter of the point of `s` nearest to (x, y), refined from t by Gauss-Newton steps on the
// cubic itself (chords only approximate it, and a straight piece with zero handles is not
// parameterised by length).
double nearestParameter(const BezierSegment& s, double x, double y, double t) {
    for (int i = 0; i < 6; ++i) {
        const double mt = 1.0 - t;
        const double px = mt * mt * mt * s.p0.x + 3 * t * mt * mt * s.c1.x + 3 * t * t * mt * s.c2.x + t * t * t * s.p3.x;
        const double py = mt * mt * mt * s.p0.y + 3 * t * mt * mt * s.c1.y + 3 * t * t * mt * s.c2.y + t * t * t * s.p3.y;
        const double dx = 3 * mt * mt * (s.c1.x - s.p0.x) + 6 * mt * t * (s.c2.x - s.c1.x) + 3 * t * t * (s.p3.x - s.c2.x);
        const double dy = 3 * mt * mt * (s.c1.y - s.p0.y) + 6 * mt * t * (s.c2.y - s.c1.y) + 3 * t * t * (s.p3.y - s.c2.y);
        const double dd = dx * dx + dy * dy;
        // With no derivative, as at the end of a piece with a zero handle, there is no direction
        // to step in, so the current t stands.
        if (!(dd > 0.0)) break;
        t = std::clamp(t - ((px - x) * dx + (py - y) * dy) / dd, 0.0, 1.0);
    }
    return t;
}

// The chords of a segment as the sampled points and their parameters.
void chordsOf(const BezierSegment& s, std::vector<Vec2>& pts, std::vector<double>& ts) {
    pts.clear();
    ts.clear();
    pts.push_back(s.p0);
    ts.push_back(0.0);
    for (float k = s.step; k < 0.999f; k += s.step) {
        pts.push_back(s.pointAt(k));
        ts.push_back(k);
    }
    pts.push_back(s.p3);
    ts.push_back(1.0);
}

}  // namespace

bool BezierSegment::collectIntersections(const BezierSegment& other, std::vector<double>& parameters) const {
    if (!bounds.overlaps(other.bounds)) return false;
    // Crossings are found on the chords, ends included: a crossing at a sample point, an end of one
    // piece lying on the other (a T) and pieces running along each other all split `other` there.
    std::vector<Vec2> a, b;
    std::vector<double> ta, tb;
    chordsOf(*this, a, ta);
    chordsOf(other, b, tb);
    const size_t before = parameters.size();
    const auto add = [&](double x, double y, double guess) {
        const double t = nearestParameter(other, x, y, guess);
        if (!(t > 1e-4 && t < 1.0 - 1e-4)) return;
        // A crossing at a sample point is met by both chords that share it, so near-equal
        // parameters are dropped. Only this call's entries are compared; those already in the list
        // may recur.
        for (size_t i = before; i < parameters.size(); ++i)
            if (std::fabs(parameters[i] - t) < 1e-4) return;
        parameters.push_back(t);
    };
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        const double ax = a[i].x, ay = a[i].y, adx = double(a[i + 1].x) - ax, ady = double(a[i + 1].y) - ay;
        const double alen = std::sqrt(adx * adx + ady * ady);
        for (size_t j = 0; j + 1 < b.size(); ++j) {
            const double bx = b[j].x, by = b[j].y, bdx = double(b[j + 1].x) - bx, bdy = double(b[j + 1].y) - by;
            const double blen = std::sqrt(bdx * bdx + bdy * bdy);
            if (!(alen > 0.0) || !(blen > 0.0)) continue;
            // The tolerance is a distance, divided by each chord's length below to become a
            // parameter margin: lengths 100 and 10 give 1e-4, hence 1e-6 and 1e-5.
            const double tol = 1e-6 * std::max({alen, blen, 1.0});
            const double d = cross(bdx, bdy, adx, ady);
            const auto at = [&](double u) { return tb[j] + (tb[j + 1] - tb[j]) * u; };
            // Scaled by both lengths, this tests the sine of the angle between the chords,
            // whatever their size.
            if (std::fabs(d) > 1e-9 * alen * blen) {
                const double u = cross(ax - bx, ay - by, adx, ady) / d;
                const double t = cross(ax - bx, ay - by, bdx, bdy) / d;
                const double eu = tol / blen, et = tol / alen;
                if (u < -eu || u > 1 + eu || t < -et || t > 1 + et) continue;
                add(bx + u * bdx, by + u * bdy, at(std::clamp(u, 0.0, 1.0)));
                continue;
            }
            // Parallel: when on one line, this segment's own ends that lie on the other chord split it.
            if (std::fabs(cross(ax - bx, ay - by, bdx, bdy)) / blen > tol) continue;
            for (size_t e : {i, i + 1}) {
                // Inner samples are skipped, or an overlap would be split at every sample. The
                // ends of `other` that lie on this segment are found by a call with the roles
                // swapped.
                if (e != 0 && e + 1 != a.size()) continue;
                const double u = ((a[e].x - bx) * bdx + (a[e].y - by) * bdy) / (blen * blen);
                if (u >= 0.0 && u <= 1.0) add(a[e].x, a[e].y, at(u));
            }
        }
    }
    return parameters.size() > before;
}

bool BezierSegment::splitAtIntersection(BezierSegment& other, BezierSegment out[4]) const {
    Vec2 prev = p0, point;
    float start = 0.0f;
    double t = 0.0, u = 0.0;
    for (float k = step;; k += step) {
        const bool last = !(k < 0.999f);
        const Vec2 q = last ? p3 : pointAt(k);
        // The roles are swapped here: t belongs to `other`, while u is the fraction along this
        // segment's chord.
        if (other.intersectChord(prev, q, point, t, u)) {
            // out[0] and out[1] are the halves of this segment, out[2] and out[3] those of
            // `other`. Each pair joins on its own curve, so the two joints agree only as closely
            // as the chords follow the curves. Without a crossing, out is left untouched.
            splitAt(static_cast<float>(start + step * u), out[0], out[1]);
            other.splitAt(static_cast<float>(t), out[2], out[3]);
            return true;
        }
        if (last) return false;
        prev = q;
        start = k;
    }
}

void BezierSegment::drawDebug(bool showHandles) const {
    Vec2 prev = p0;
    for (float k = step;; k += step) {
        const bool last = !(k < 0.999f);
        const Vec2 q = last ? p3 : pointAt(k);
        draw2DLine(prev, q);
        if (showHandles) draw2DArc(q, {2.0f, 2.0f}, 0.0f, 6.28f);
        prev = q;
        if (last) break;
    }
    // The loop marks the far end of each chord, so p0 still needs its own circle.
    if (showHandles) {
        draw2DArc(p0, {2.0f, 2.0f}, 0.0f, 6.28f);
        draw2DLine(p0, c1);
        draw2DLine(p3, c2);
    }
}

/*
 * Tells whether an edge and a triangle, or three triangles, have no point in common. The one
 * candidate point q is built from joins and meets in homogeneous coordinates, its weight is made
 * positive, and the signs of dot products then show whether q falls outside the edge or a
 * triangle. The filters do this in doubles with error bounds; where they return 0, the exact
 * functions repeat it in fixed-width integers on ctx.grid, which must be set by then.
 * isEmptyEdgeTriangle stands apart: it solves for the crossing in plain doubles with fixed
 * tolerances.
 */
#include "booleans/engine/predicates.h"

#include <cmath>

#include "booleans/engine/fixed_int.h"
#include "booleans/engine/homogeneous.h"

using namespace homog;

namespace {

// Error-bound factors of the filters (exact doubles).
constexpr double kEdgeW = 2.2204460492503162e-15;
// Each factor belongs to one chain of joins, meets and dots below; a change to such a formula
// changes its rounding error and so calls for a new factor.
constexpr double kEdgeSeg = 4.440892098500639e-15;
constexpr double kEdgeTri = 5.329070518200777e-15;
constexpr double kTripleW = 4.440892098500639e-15;
constexpr double kTripleTri = 7.549516567451115e-15;

// Each coordinate starts with its absolute value as magnitude m, which decided() later scales into
// the error bound.
Pt<Bounded> boundedPoint(const double* c) {
    return {{{c[0], std::fabs(c[0])}, {c[1], std::fabs(c[1])}, {c[2], std::fabs(c[2])}, {1.0, 1.0}}};
}
Pt<double> doublePoint(const double* c) { return {{c[0], c[1], c[2], 1.0}}; }

template <class T>
Pl<T> planeOf(const Pt<T>& p0, const Pt<T>& p1, const Pt<T>& p2) {
    return join(join(p0, p1), p2);
}

template <class T>
void negatePoint(Pt<T>& q) {
    // Only the value changes sign; m is a magnitude and must stay non-negative for decided() to
    // work.
    for (auto& c : q.v) c.v = -c.v;
}

// Undecided when not |s| > bound * factor (NaN included).
inline bool decided(const Bounded& s, double factor) { return std::fabs(s.v) > s.m * factor; }

// The cast drops any fraction, so the result is exact only for coordinates on the grid, and c *
// scale must fit an int32_t. With scale 1024, 0.5 becomes 512.
FixedInt<1> quant(double c, double scale) {
    return FixedInt<1>::fromInt64(static_cast<int32_t>(c * scale));
}
void quantPoint(FixedInt<1> (&p)[4], const double* c, double scale) {
    p[0] = quant(c[0], scale);
    p[1] = quant(c[1], scale);
    p[2] = quant(c[2], scale);
    p[3] = FixedInt<1>::fromInt64(1);
}

}  // namespace

int edgeTriangleFilter(const EdgeTriangleInput& in) {
    const Pt<Bounded> e0 = boundedPoint(in.e[0]), e1 = boundedPoint(in.e[1]);
    const Pt<Bounded> t0 = boundedPoint(in.t[0]), t1 = boundedPoint(in.t[1]), t2 = boundedPoint(in.t[2]);
    const Ln<Bounded> L = join(e0, e1);
    const Pl<Bounded> T = planeOf(t0, t1, t2);
    Pt<Bounded> q = meet(L, T);
    // Without a certain sign of the weight q cannot be normalised, and no later sign would mean
    // anything.
    if (!decided(q.v[3], kEdgeW)) return 0;
    // Negating all four coordinates leaves the point the same. Each test below is linear in q, so
    // a negative weight would turn every answer round.
    if (q.v[3].v < 0) negatePoint(q);
    bool unsure = false;
    // Both joins run along L while q lies between the ends. Past e1, the direction from q to e1
    // opposes L and the first product turns negative; before e0, the second does.
    const Bounded segTests[2] = {dot(L, join(q, e1)), dot(L, join(e0, q))};
    for (const Bounded& s : segTests) {
        // An undecided test does not end the search, because a later one that is certainly
        // negative still proves emptiness. Only if all are certainly positive is the result -1.
        if (!decided(s, kEdgeSeg)) unsure = true;
        else if (s.v < 0) return 1;
    }
    // Replacing one corner by q keeps the triangle's orientation while q is on the inner side of
    // the opposite edge, and reverses it beyond that edge.
    const Pl<Bounded> xs[3] = {planeOf(q, t1, t2), planeOf(t0, q, t2), planeOf(t0, t1, q)};
    for (const Pl<Bounded>& x : xs) {
        const Bounded s = dot(T, x);
        if (!decided(s, kEdgeTri)) unsure = true;
        else if (s.v < 0) return 1;
    }
    return unsure ? 0 : -1;
}

int triangleTripleFilter(const TriangleTripleInput& in) {
    Pt<Bounded> p[3][3];
    Pl<Bounded> S[3];
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) p[k][j] = boundedPoint(in.t[k][j]);
        S[k] = planeOf(p[k][0], p[k][1], p[k][2]);
    }
    const Ln<Bounded> M = meet(S[0], S[1]);
    Pt<Bounded> q = meet(M, S[2]);
    if (!decided(q.v[3], kTripleW)) return 0;
    if (q.v[3].v < 0) negatePoint(q);
    bool unsure = false;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            Pt<Bounded> c[3] = {p[k][0], p[k][1], p[k][2]};
            // All three triangles are tested with each corner in turn replaced by q: nine signs,
            // as q lies in all three planes but may be outside any of the triangles.
            c[j] = q;
            const Bounded s = dot(S[k], planeOf(c[0], c[1], c[2]));
            if (!decided(s, kTripleTri)) unsure = true;
            else if (s.v < 0) return 1;
        }
    }
    return unsure ? 0 : -1;
}

bool edgeTriangleExact(PredicateContext& ctx, const EdgeTriangleInput& in) {
    using namespace fixed;
    const double scale = ctx.grid->scale;
    FixedInt<1> E0[4], E1[4], T0[4], T1[4], T2[4];
    quantPoint(E0, in.e[0], scale);
    quantPoint(E1, in.e[1], scale);
    quantPoint(T0, in.t[0], scale);
    quantPoint(T1, in.t[1], scale);
    quantPoint(T2, in.t[2], scale);
    // The widths grow along the chain: lines of grid points take FixedInt<1>, the plane 2, the
    // meeting point 3 and joins with it 4. A wider coordinate range in quant() would require all
    // of them to be rechecked.
    FixedInt<1> L[6], T01[6];
    joinPoints<1, 1>(L, E0, E1);
    joinPoints<1, 1>(T01, T0, T1);
    FixedInt<2> T[4];
    joinLinePoint<2>(T, T01, T2);
    FixedInt<3> Q[4];
    meetLinePlane<3>(Q, L, T);
    const int w = sign(Q[3]);
    // Zero weight means no single meeting point, as when the edge is parallel to the plane or lies
    // in it. This is counted and reported as empty.
    if (w == 0) {
        ++ctx.degeneracyCount;
        return true;
    }
    if (w < 0) negateAll(Q);

    int s[5];
    FixedInt<4> line[6];
    joinPoints<3, 4>(line, Q, E1);
    s[0] = sign(dotLine14(L, line));
    joinPoints<3, 4>(line, E0, Q);
    s[1] = sign(dotLine14(L, line));
    FixedInt<4> X[4];
    joinPoints<3, 4>(line, Q, T1);
    joinLinePoint<4>(X, line, T2);
    s[2] = sign(dotPlane<6>(T, X));
    joinPoints<3, 4>(line, T0, Q);
    joinLinePoint<4>(X, line, T2);
    s[3] = sign(dotPlane<6>(T, X));
    // With the third corner replaced, the edge T0 T1 is unchanged, so its line T01 is used again.
    joinLinePoint<4>(X, T01, Q);
    s[4] = sign(dotPlane<6>(T, X));
    bool zero = false;
    for (int v : s) {
        // A negative sign anywhere outweighs a zero. Zeros alone mean q touches a border: that
        // counts as one degeneracy per call, however many zeros there are, and as not empty.
        if (v < 0) return true;
        if (v == 0) zero = true;
    }
    if (zero) ++ctx.degeneracyCount;
    return false;
}

bool triangleTripleExact(PredicateContext& ctx, const TriangleTripleInput& in) {
    using namespace fixed;
    const double scale = ctx.grid->scale;
    FixedInt<1> P[3][3][4];
    FixedInt<1> L01[3][6];
    FixedInt<2> S[3][4];
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) quantPoint(P[k][j], in.t[k][j], scale);
        joinPoints<1, 1>(L01[k], P[k][0], P[k][1]);
        joinLinePoint<2>(S[k], L01[k], P[k][2]);
    }
    FixedInt<4> M[6];
    meetPlanes<3>(M, S[0], S[1]);
    FixedInt<5> Q[4];
    meetLinePlane<5>(Q, M, S[2]);
    const int w = sign(Q[3]);
    // The three planes share no single point, for instance because two are parallel or all three
    // contain one line.
    if (w == 0) {
        ++ctx.degeneracyCount;
        return true;
    }
    if (w < 0) negateAll(Q);
    bool zero = false;
    FixedInt<6> line[6];
    FixedInt<6> X[4];
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            if (j == 0) {
                joinPoints<6, 6>(line, Q, P[k][1]);
                joinLinePoint<6>(X, line, P[k][2]);
            } else if (j == 1) {
                joinPoints<6, 6>(line, P[k][0], Q);
                joinLinePoint<6>(X, line, P[k][2]);
            } else {
                joinLinePoint<6>(X, L01[k], Q);
            }
            const int s = sign(dotPlane<8>(S[k], X));
            if (s < 0) return true;
            if (s == 0) zero = true;
        }
    }
    if (zero) ++ctx.degeneracyCount;
    return false;
}

bool PredicateContext::isEmptyEdgeTriangle(const EdgeTriangleInput& in) {
    ++callCount;
    const double* T0 = in.t[0];
    const double e1[3] = {in.t[1][0] - T0[0], in.t[1][1] - T0[1], in.t[1][2] - T0[2]};
    const double e2[3] = {in.t[2][0] - T0[0], in.t[2][1] - T0[1], in.t[2][2] - T0[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double nmax = std::fmax(std::fabs(n[0]), std::fmax(std::fabs(n[1]), std::fabs(n[2])));
    if (nmax == 0) {
        ++degeneracyCount;
        return true;
    }
    const double* E0 = in.e[0];
    const double* E1 = in.e[1];
    const double de[3] = {E1[0] - E0[0], E1[1] - E0[1], E1[2] - E0[2]};
    const double d = n[0] * de[0] + n[1] * de[1] + n[2] * de[2];
    // The edge is parallel to the plane or nearly so. The limit is absolute, so it depends on the
    // scale of the coordinates, and no degeneracy is counted.
    if (std::fabs(d) < 1e-8) return true;
    // Fraction of the edge at which it crosses the plane. With normal (0,0,1), T0 at z = 0, E0 at
    // z = -1 and E1 at z = 3, d is 4 and t is 0.25.
    const double t = -(n[0] * (E0[0] - T0[0]) + n[1] * (E0[1] - T0[1]) + n[2] * (E0[2] - T0[2])) / d;
    if (t < 1e-8 || t > 0.99999999) return true;
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = E0[i] + t * de[i] - T0[i];
    const double d11 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
    const double d12 = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
    const double d22 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    const double q1 = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    const double q2 = e2[0] * p[0] + e2[1] * p[1] + e2[2] * p[2];
    // Solves p = u * e1 + v * e2 by Cramer's rule; den and both numerators carry the same reversed
    // sign, which cancels. For unit e1 and e2 at right angles and p = (0.25, 0.5, 0), den is -1, u
    // 0.25 and v 0.5: a hit.
    const double den = d12 * d12 - d22 * d11;
    const double u = (q2 * d12 - q1 * d22) / den;
    const double v = (q1 * d12 - q2 * d11) / den;
    // The triangle's border belongs to it, unlike the ends of the edge, which were excluded above.
    return u < 0 || u > 1 || v < 0 || u + v > 1;
}

bool PredicateContext::isEmptyTriangleTriple(const TriangleTripleInput& in) {
    ++callCount;
    const int r = triangleTripleFilter(in);
    if (r != 0) return r > 0;
    // Counts the calls the filter left open; only these read the grid.
    ++exactCount;
    return triangleTripleExact(*this, in);
}

// Works by signs without tolerances, so unlike isEmptyEdgeTriangle it takes an edge end that
// exactly touches the triangle as meeting it.
bool PredicateContext::isEmptyEdgeTriangleExact(const EdgeTriangleInput& in) {
    ++callCount;
    const int r = edgeTriangleFilter(in);
    if (r != 0) return r > 0;
    ++exactCount;
    return edgeTriangleExact(*this, in);
}

// The filter's sign tests without error bounds: rounding may decide a close case, zeros count as
// meeting, and degeneracies are not tallied.
bool PredicateContext::isEmptyEdgeTriangleNaive(const EdgeTriangleInput& in) {
    ++callCount;
    const Pt<double> e0 = doublePoint(in.e[0]), e1 = doublePoint(in.e[1]);
    const Pt<double> t0 = doublePoint(in.t[0]), t1 = doublePoint(in.t[1]), t2 = doublePoint(in.t[2]);
    const Ln<double> L = join(e0, e1);
    const Pl<double> T = planeOf(t0, t1, t2);
    Pt<double> q = meet(L, T);
    if (q.v[3] < 0)
        for (double& c : q.v) c = -c;
    if (dot(L, join(q, e1)) < 0 || dot(L, join(e0, q)) < 0) return true;
    return dot(T, planeOf(q, t1, t2)) < 0 || dot(T, planeOf(t0, q, t2)) < 0 || dot(T, planeOf(t0, t1, q)) < 0;
}

bool PredicateContext::isEmptyTriangleTripleNaive(const TriangleTripleInput& in) {
    ++callCount;
    Pt<double> p[3][3];
    Pl<double> S[3];
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) p[k][j] = doublePoint(in.t[k][j]);
        S[k] = planeOf(p[k][0], p[k][1], p[k][2]);
    }
    Pt<double> q = meet(meet(S[0], S[1]), S[2]);
    if (q.v[3] < 0)
        for (double& c : q.v) c = -c;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            Pt<double> c[3] = {p[k][0], p[k][1], p[k][2]};
            c[j] = q;
            if (dot(S[k], planeOf(c[0], c[1], c[2])) < 0) return true;
        }
    }
    return false;
}

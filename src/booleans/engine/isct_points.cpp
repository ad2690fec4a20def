// Coordinates of intersection points: edge-triangle crossings and triangle-triple points.
#include "booleans/engine/gmp_vec.h"
#include "booleans/engine/homogeneous.h"
#include "booleans/engine/predicates.h"

using namespace homog;

// Computes a*b - c*d. r is overwritten before c and d are read, so it may be a or b but not c or
// d.
void gmpDiffOfProducts(GmpInt& r, const GmpInt& a, const GmpInt& b, const GmpInt& c, const GmpInt& d) {
    GmpInt tmp;
    mpz_mul(r.get(), a.get(), b.get());
    mpz_mul(tmp.get(), c.get(), d.get());
    mpz_sub(r.get(), r.get(), tmp.get());
}

// Component (i, j) is a_i*b_j - b_i*a_j. Points (1,2,3,1) and (4,2,3,1) give (-6,-9,-3,0,0,0);
// equal points give all zeros, which is no line.
void gmpJoinPoints(GmpVec6& line, const GmpVec4& a, const GmpVec4& b) {
    static const int pr[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) gmpDiffOfProducts(line.v[k], a.v[pr[k][0]], b.v[pr[k][1]], b.v[pr[k][0]], a.v[pr[k][1]]);
}

void gmpJoinLinePoint(GmpVec4& plane, const GmpVec6& L, const GmpVec4& p) {
    // Each row lists line and point indices in turn for first - second + third product: the first
    // reads L0*p2 - L1*p1 + L3*p0. plane must not be p, whose entries are still read after plane's
    // first is written.
    static const int terms[4][6] = {{0, 2, 1, 1, 3, 0}, {0, 3, 2, 1, 4, 0}, {1, 3, 2, 2, 5, 0}, {3, 3, 4, 2, 5, 1}};
    GmpInt tmp;
    for (int k = 0; k < 4; ++k) {
        const int* t = terms[k];
        gmpDiffOfProducts(plane.v[k], L.v[t[0]], p.v[t[1]], L.v[t[2]], p.v[t[3]]);
        mpz_mul(tmp.get(), L.v[t[4]].get(), p.v[t[5]].get());
        mpz_add(plane.v[k].get(), plane.v[k].get(), tmp.get());
    }
}

namespace {
// Complement of a plane: the point (T3, -T2, T1, -T0).
void complementPlane(GmpVec4& out, const GmpVec4& T) {
    out.v[0] = T.v[3];
    mpz_neg(out.v[1].get(), T.v[2].get());
    out.v[2] = T.v[1];
    mpz_neg(out.v[3].get(), T.v[0].get());
}
// Complement of a line, (L5, -L4, L3, L2, -L1, L0); its own inverse.
void complementLine(GmpVec6& out, const GmpVec6& L) {
    out.v[0] = L.v[5];
    mpz_neg(out.v[1].get(), L.v[4].get());
    out.v[2] = L.v[3];
    out.v[3] = L.v[2];
    mpz_neg(out.v[4].get(), L.v[1].get());
    out.v[5] = L.v[0];
}
}  // namespace

// Works by duality: the planes' complements are joined as if they were points, and the complement
// of that line is the common line. The local j is needed because complementLine cannot work in
// place. Two equal planes give all zeros.
void gmpMeetPlanes(GmpVec6& line, const GmpVec4& A, const GmpVec4& B) {
    GmpVec4 ca, cb;
    complementPlane(ca, A);
    complementPlane(cb, B);
    GmpVec6 j;
    gmpJoinPoints(j, ca, cb);
    complementLine(line, j);
}

void gmpMeetLinePlane(GmpVec4& point, const GmpVec6& line, const GmpVec4& T) {
    GmpVec6 cl;
    complementLine(cl, line);
    GmpVec4 ct;
    complementPlane(ct, T);
    GmpVec4 R;
    gmpJoinLinePoint(R, cl, ct);
    // Complementing a plane twice negates it, so the way back from R is the complement with every
    // sign turned.
    mpz_neg(point.v[0].get(), R.v[3].get());
    point.v[1] = R.v[2];
    mpz_neg(point.v[2].get(), R.v[1].get());
    point.v[3] = R.v[0];
}

namespace {

// The cast cuts towards zero and needs the product to fit 32 bits. IsctProblem's scale sees to
// that: a largest coordinate of 10 gives scale 2^25, and 10 becomes 335544320, below 2^29.
void quantGmp(GmpVec4& p, const double* c, double scale) {
    for (int i = 0; i < 3; ++i) mpz_set_si(p.v[i].get(), static_cast<int32_t>(c[i] * scale));
    mpz_set_si(p.v[3].get(), 1);
}

// Rounding enters only here, after the exact algebra. Dividing by w cancels the common factor and
// step turns grid units back into mesh units. Where w is 0 the result is not finite.
Point3d divided(const GmpVec4& q, double step) {
    const double w = q.v[3].toDouble();
    return {q.v[0].toDouble() / w * step, q.v[1].toDouble() / w * step, q.v[2].toDouble() / w * step};
}

}  // namespace

Point3d PredicateContext::edgeTrianglePoint(const EdgeTriangleInput& in) const {
    const double* T0 = in.t[0];
    const double e1[3] = {in.t[1][0] - T0[0], in.t[1][1] - T0[1], in.t[1][2] - T0[2]};
    const double e2[3] = {in.t[2][0] - T0[0], in.t[2][1] - T0[1], in.t[2][2] - T0[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double* E0 = in.e[0];
    const double* E1 = in.e[1];
    // Solves n . (E0 + t(E1 - E0) - T0) = 0. For a plane at z = 1 and an edge from z = 0 to z = 4,
    // t is 0.25. t is not clamped, and an edge parallel to the plane divides by zero;
    // addEdgePiercing filters such results for the given positions through nearGivenTriangle.
    const double t = -(n[0] * (E0[0] - T0[0]) + n[1] * (E0[1] - T0[1]) + n[2] * (E0[2] - T0[2])) /
                     (n[0] * (E1[0] - E0[0]) + n[1] * (E1[1] - E0[1]) + n[2] * (E1[2] - E0[2]));
    return {E0[0] + (E1[0] - E0[0]) * t, E0[1] + (E1[1] - E0[1]) * t, E0[2] + (E1[2] - E0[2]) * t};
}

// Builds the three planes, meets the first two in a line and cuts that with the third. Reordering
// the triangles can only flip the sign of all of Q, which the division cancels, so the copies
// addTriplePoint makes in three triangles get equal positions.
Point3d PredicateContext::triangleTriplePointExact(const TriangleTripleInput& in) const {
    GmpVec4 p[9];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) quantGmp(p[k * 3 + j], in.t[k][j], grid->scale);
    GmpVec4 S[3];
    for (int k = 0; k < 3; ++k) {
        GmpVec6 l;
        gmpJoinPoints(l, p[k * 3], p[k * 3 + 1]);
        gmpJoinLinePoint(S[k], l, p[k * 3 + 2]);
    }
    GmpVec6 M;
    gmpMeetPlanes(M, S[0], S[1]);
    GmpVec4 Q;
    gmpMeetLinePlane(Q, M, S[2]);
    return divided(Q, grid->step);
}

// Same crossing as edgeTrianglePoint, but on coordinates cut to the grid and with integers up to
// the final division.
Point3d PredicateContext::edgeTrianglePointExact(const EdgeTriangleInput& in) const {
    GmpVec4 e0, e1, t0, t1, t2;
    quantGmp(e0, in.e[0], grid->scale);
    quantGmp(e1, in.e[1], grid->scale);
    quantGmp(t0, in.t[0], grid->scale);
    quantGmp(t1, in.t[1], grid->scale);
    quantGmp(t2, in.t[2], grid->scale);
    GmpVec6 L, l01;
    gmpJoinPoints(L, e0, e1);
    gmpJoinPoints(l01, t0, t1);
    GmpVec4 T;
    gmpJoinLinePoint(T, l01, t2);
    GmpVec4 Q;
    gmpMeetLinePlane(Q, L, T);
    return divided(Q, grid->step);
}

namespace {
Pt<double> dpt(const double* c) { return {{c[0], c[1], c[2], 1.0}}; }
Point3d dehom(const Pt<double>& q) { return {q.v[0] / q.v[3], q.v[1] / q.v[3], q.v[2] / q.v[3]}; }
}  // namespace

// The same join and meet in doubles, without the grid, so each product and difference may round.
Point3d PredicateContext::edgeTrianglePointMeet(const EdgeTriangleInput& in) const {
    const Ln<double> L = join(dpt(in.e[0]), dpt(in.e[1]));
    const Pl<double> T = join(join(dpt(in.t[0]), dpt(in.t[1])), dpt(in.t[2]));
    return dehom(meet(L, T));
}

// Takes coordinates as they are, on the grid or not, which suits givenTriangleTriplePoint. Planes
// without a single common point can give huge or non-finite values, so the caller has to check the
// result.
Point3d PredicateContext::triangleTriplePoint(const TriangleTripleInput& in) const {
    Pl<double> S[3];
    for (int k = 0; k < 3; ++k) S[k] = join(join(dpt(in.t[k][0]), dpt(in.t[k][1])), dpt(in.t[k][2]));
    return dehom(meet(meet(S[0], S[1]), S[2]));
}

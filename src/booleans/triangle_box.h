#pragma once
// Whether a triangle meets an axis-aligned box, by their separating axes: the box's three axes
// (the triangle's box meets it), the triangle's normal, and the nine products of the triangle's
// sides with the box's axes. A long thin triangle lying across many others' boxes (a cap's fan
// from its centre to a dense rim) meets only the boxes it passes through. The box is closed: a
// triangle touching it meets it. In floating point: callers grow the box by a margin that covers
// the arithmetic's error.
#include <algorithm>
#include <cmath>

inline bool triangleMeetsBox(const double (&p)[3][3], const double (&lo)[3], const double (&hi)[3]) {
    double c[3], h[3], v[3][3], e[3][3];
    for (int a = 0; a < 3; ++a) c[a] = (lo[a] + hi[a]) / 2, h[a] = (hi[a] - lo[a]) / 2;
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) v[k][a] = p[k][a] - c[a];
    for (int a = 0; a < 3; ++a) {
        const double least = std::min({v[0][a], v[1][a], v[2][a]}), most = std::max({v[0][a], v[1][a], v[2][a]});
        if (least > h[a] || most < -h[a]) return false;
    }
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) e[k][a] = v[(k + 1) % 3][a] - v[k][a];
    // Side k crossed with box axis a: only its components q = a + 1 and r = a + 2 are not zero.
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
            const int q = (a + 1) % 3, r = (a + 2) % 3;
            const double aq = e[k][r], ar = -e[k][q];
            double least = v[0][q] * aq + v[0][r] * ar, most = least;
            for (int j = 1; j < 3; ++j) {
                const double d = v[j][q] * aq + v[j][r] * ar;
                least = std::min(least, d), most = std::max(most, d);
            }
            const double reach = h[q] * std::fabs(aq) + h[r] * std::fabs(ar);
            if (least > reach || most < -reach) return false;
        }
    const double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                         e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    const double d = n[0] * v[0][0] + n[1] * v[0][1] + n[2] * v[0][2];
    const double reach = h[0] * std::fabs(n[0]) + h[1] * std::fabs(n[1]) + h[2] * std::fabs(n[2]);
    return !(d > reach || d < -reach);
}

// Whether triangles p and q may meet: false only where an axis separates them by more than the
// error of the arithmetic (their normals, the products of their sides, and each side's normal in
// its triangle's plane, which parts triangles lying side by side in one plane). Corners given as
// floats: a pair told apart here meets nowhere, not even in a corner they share.
inline bool trianglesMayMeet(const double (&p)[3][3], const double (&q)[3][3]) {
    double o[3], size = 0;
    for (int a = 0; a < 3; ++a) o[a] = p[0][a];
    double u[3][3], w[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
            u[k][a] = p[k][a] - o[a], w[k][a] = q[k][a] - o[a];
            size = std::max({size, std::fabs(u[k][a]), std::fabs(w[k][a])});
        }
    double eu[3][3], ew[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) eu[k][a] = u[(k + 1) % 3][a] - u[k][a], ew[k][a] = w[(k + 1) % 3][a] - w[k][a];
    const auto cross = [](const double* x, const double* y, double* z) {
        z[0] = x[1] * y[2] - x[2] * y[1], z[1] = x[2] * y[0] - x[0] * y[2], z[2] = x[0] * y[1] - x[1] * y[0];
    };
    const auto apartAlong = [&](const double* axis) {
        const double scale = std::fabs(axis[0]) + std::fabs(axis[1]) + std::fabs(axis[2]);
        if (!(scale > 0)) return false;
        double pl = 1e300, ph = -1e300, ql = 1e300, qh = -1e300;
        for (int k = 0; k < 3; ++k) {
            const double dp = u[k][0] * axis[0] + u[k][1] * axis[1] + u[k][2] * axis[2];
            const double dq = w[k][0] * axis[0] + w[k][1] * axis[1] + w[k][2] * axis[2];
            pl = std::min(pl, dp), ph = std::max(ph, dp), ql = std::min(ql, dq), qh = std::max(qh, dq);
        }
        const double slack = 0x1p-36 * scale * size;
        return pl > qh + slack || ql > ph + slack;
    };
    double np[3], nq[3], axis[3];
    cross(eu[0], eu[1], np);
    cross(ew[0], ew[1], nq);
    if (apartAlong(np) || apartAlong(nq)) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            cross(eu[i], ew[j], axis);
            if (apartAlong(axis)) return false;
        }
        cross(np, eu[i], axis);
        if (apartAlong(axis)) return false;
        cross(nq, ew[i], axis);
        if (apartAlong(axis)) return false;
    }
    return true;
}

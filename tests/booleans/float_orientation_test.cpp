// The integer orientation signs of float corners against CGAL's exact kernel, on points drawn
// where the doubles cannot decide: exactly in one plane or line (along the axes and across them),
// a float step off it, and far apart in size.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "booleans/float_orientation.h"
#include "cgal_reference.h"

namespace {

using Point = std::array<double, 3>;

// Points that are floats: a lattice point of a plane through base (integer steps along two
// integer directions, scaled), rounded to floats, and kinds of nudges.
struct Draw {
    std::mt19937 rng;
    explicit Draw(unsigned seed) : rng(seed) {}
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    static Point asFloats(const Point& p) { return {double(float(p[0])), double(float(p[1])), double(float(p[2]))}; }
};

struct Plane {
    Point base, u, v;
    double step;
};

Plane drawPlane(Draw& d) {
    Plane p;
    p.step = std::ldexp(1.0, d.integer(-8, 2));
    for (int k = 0; k < 3; ++k) p.base[k] = std::ldexp(double(d.integer(-4000, 4000)), -6);
    const int kind = d.integer(0, 2);
    for (int k = 0; k < 3; ++k) {
        p.u[k] = d.integer(-3, 3);
        p.v[k] = d.integer(-3, 3);
    }
    if (kind == 0) {  // a plane of the axes
        const int axis = d.integer(0, 2);
        p.u[axis] = p.v[axis] = 0;
    }
    if (p.u[1] * p.v[2] == p.u[2] * p.v[1] && p.u[2] * p.v[0] == p.u[0] * p.v[2] && p.u[0] * p.v[1] == p.u[1] * p.v[0])
        p.u = {1, 0, 0}, p.v = {0, 1, 0};
    return p;
}

Point onPlane(Draw& d, const Plane& p) {
    const double a = d.integer(-40, 40) * p.step, b = d.integer(-40, 40) * p.step;
    Point q;
    for (int k = 0; k < 3; ++k) q[k] = p.base[k] + a * p.u[k] + b * p.v[k];
    return q;  // exact: small integers times a power of two
}

// Moves one coordinate by a few float steps, or to a value far smaller or larger in size.
Point nudged(Draw& d, Point q) {
    const int k = d.integer(0, 2), kind = d.integer(0, 3);
    if (kind == 0) q[k] = std::nextafter(float(q[k]), d.integer(0, 1) ? INFINITY : -INFINITY);
    if (kind == 1) q[k] = float(q[k] + d.integer(-3, 3) * std::ldexp(std::fabs(q[k]) + 1, -23));
    if (kind == 2) q[k] = float(std::ldexp(d.real(-1, 1), -d.integer(10, 30)));
    if (kind == 3) q[k] = float(d.real(-1000, 1000));
    return q;
}

TEST(FloatOrientation, AgreesWithTheExactKernelOnPointsInOnePlaneAndJustOffIt) {
    Draw d(20261216);
    int told = 0, coplanarTold = 0, zeros = 0, coplanarZeros = 0, drawn = 0;
    for (int round = 0; round < 100000; ++round) {
        const Plane plane = drawPlane(d);
        std::array<Point, 4> p;
        for (auto& q : p) q = onPlane(d, plane);
        const int kind = d.integer(0, 5);
        if (kind == 1) p[3] = nudged(d, p[3]);
        if (kind == 2) p[d.integer(0, 3)] = nudged(d, p[d.integer(0, 3)]);
        if (kind == 3) p[3] = {p[0][0] + p[1][0] - p[2][0], p[0][1] + p[1][1] - p[2][1], p[0][2] + p[1][2] - p[2][2]};
        // On the line p-q, past q (exact: lattice points).
        const Point onLine{3 * p[1][0] - 2 * p[0][0], 3 * p[1][1] - 2 * p[0][1], 3 * p[1][2] - 2 * p[0][2]};
        if (kind == 4) p[3] = onLine;
        if (kind == 5) {  // p, q, r a float step from a line, s off their plane
            p[2] = nudged(d, onLine);
            p[3] = nudged(d, p[3]);
        }
        for (auto& q : p) q = Draw::asFloats(q);
        ++drawn;
        const int want = cgalOrientation(p[0].data(), p[1].data(), p[2].data(), p[3].data());
        int sign = 7;
        if (float_exact::orientation(p[0].data(), p[1].data(), p[2].data(), p[3].data(), sign)) {
            ++told;
            zeros += sign == 0;
            ASSERT_EQ(sign, want) << "round " << round;
        }
        // The coplanar orientation asks for p, q, r with an area and s in their plane.
        if (want != 0 || cgalOrientation(p[0].data(), p[1].data(), p[3].data(), p[2].data()) != 0) continue;
        const Point& a = p[0];
        const Point& b = p[1];
        const Point& c = p[2];
        const double n[3] = {(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                             (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                             (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])};
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) continue;  // lattice points: exact, so in a line
        const int wantCoplanar = cgalCoplanarOrientation(a.data(), b.data(), c.data(), p[3].data());
        if (float_exact::coplanarOrientation(a.data(), b.data(), c.data(), p[3].data(), sign)) {
            ++coplanarTold;
            coplanarZeros += sign == 0;
            ASSERT_EQ(sign, wantCoplanar) << "round " << round;
        }
    }
    // Most draws are told in integers, many of them exactly in a plane or in a line.
    EXPECT_GT(told, drawn * 8 / 10);
    EXPECT_GT(zeros, drawn / 4);
    EXPECT_GT(coplanarTold, 2000);
    EXPECT_GT(coplanarZeros, 200);
}

TEST(FloatOrientation, LeavesToTheCallerWhatDoesNotFitOrIsNoFloat) {
    // The plane x + y + z = 0, in no plane of the axes.
    const double p[3] = {0, 0, 0}, q[3] = {1, -1, 0}, r[3] = {0, 1, -1};
    int sign = 7;
    // In the plane, but with coordinates 2^20 apart in size (0 has no exponent).
    const double tiny[3] = {1e-6f, -1e-6f, 0};
    EXPECT_FALSE(float_exact::orientation(p, q, r, tiny, sign));
    EXPECT_FALSE(float_exact::coplanarOrientation(p, q, r, tiny, sign));
    const double notFloat[3] = {0.1, -0.1, 0};
    EXPECT_FALSE(float_exact::orientation(p, q, r, notFloat, sign));
    // Off the plane, the doubles decide whatever the coordinates.
    const double above[3] = {0.1, 0.2, 1e-30};
    ASSERT_TRUE(float_exact::orientation(p, q, r, above, sign));
    EXPECT_NE(sign, 0);
    EXPECT_EQ(sign, cgalOrientation(p, q, r, above));
}

}  // namespace

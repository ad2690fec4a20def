#pragma once
// Exact orientation signs of points whose coordinates are floats, in 128-bit integers. CGAL's
// filtered predicates decide most cases in doubles, but points exactly in one plane (a flat face
// cut into many triangles, which a contact leaves in place) fail the filter every time and go to
// its arbitrary-precision fallback, which costs tens of times more. A float is an integer of 24
// bits times a power of two: over the smallest power among the coordinates, points whose
// exponents lie at most 16 apart are integers of 41 bits, and the determinants fit in 127.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace float_exact {

constexpr int kMaxSpread = 16;

// The n coordinates (n at most 12, each a float held in a double) as integers over one power of
// two; false when one is no finite float or their exponents lie more than kMaxSpread apart.
inline bool scaled(const double* c, int n, int64_t* out) {
    int exponent[12], lowest = 1 << 30, highest = -1;
    uint64_t magnitude[12];
    for (int i = 0; i < n; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &c[i], sizeof bits);
        const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
        const int biased = int((bits >> 52) & 0x7ff);
        if (biased == 0 && fraction == 0) {
            magnitude[i] = 0;
            exponent[i] = -1;
            continue;
        }
        // A float has 24 significant bits: the double's 29 lowest are clear.
        if (biased == 0 || biased == 0x7ff || (fraction & ((uint64_t(1) << 29) - 1)) != 0) return false;
        magnitude[i] = (fraction | (uint64_t(1) << 52)) >> 29;
        exponent[i] = biased;
        if (biased < lowest) lowest = biased;
        if (biased > highest) highest = biased;
    }
    if (highest >= 0 && highest - lowest > kMaxSpread) return false;
    for (int i = 0; i < n; ++i) {
        const int64_t v = exponent[i] < 0 ? 0 : int64_t(magnitude[i] << (exponent[i] - lowest));
        out[i] = c[i] < 0 ? -v : v;
    }
    return true;
}

inline int signOf(__int128 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The sign of the determinant of q - p, r - p, s - p (CGAL's orientation of p, q, r, s: positive
// when s lies on the positive side of the plane through p, q, r); false when it cannot be told.
// Doubles decide it first wherever the value is far from zero against the rounding error's
// bound (about 7.8e-16 of the sum of the terms' magnitudes; 2e-15 is kept).
inline bool orientation(const double* p, const double* q, const double* r, const double* s, int& sign) {
    {
        const double ux = q[0] - p[0], uy = q[1] - p[1], uz = q[2] - p[2];
        const double vx = r[0] - p[0], vy = r[1] - p[1], vz = r[2] - p[2];
        const double wx = s[0] - p[0], wy = s[1] - p[1], wz = s[2] - p[2];
        const double a = vy * wz, b = vz * wy, c = vz * wx, d = vx * wz, e = vx * wy, f = vy * wx;
        const double det = ux * (a - b) + uy * (c - d) + uz * (e - f);
        const double bound = 2e-15 * (std::fabs(ux) * (std::fabs(a) + std::fabs(b)) + std::fabs(uy) * (std::fabs(c) + std::fabs(d)) +
                                      std::fabs(uz) * (std::fabs(e) + std::fabs(f)));
        if (det > bound || -det > bound) {
            sign = det > 0 ? 1 : -1;
            return true;
        }
        // All four with one coordinate alike (a face in a plane of the axes): in one plane. A
        // difference of doubles is zero exactly when they are alike. Off that plane the doubles
        // above decide unless p, q, r are nearly in a line.
        if ((ux == 0 && vx == 0 && wx == 0) || (uy == 0 && vy == 0 && wy == 0) || (uz == 0 && vz == 0 && wz == 0)) {
            sign = 0;
            return true;
        }
    }
    const double c[12] = {p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2], s[0], s[1], s[2]};
    int64_t x[12];
    if (!scaled(c, 12, x)) return false;
    const __int128 ux = x[3] - x[0], uy = x[4] - x[1], uz = x[5] - x[2];
    const __int128 vx = x[6] - x[0], vy = x[7] - x[1], vz = x[8] - x[2];
    const __int128 wx = x[9] - x[0], wy = x[10] - x[1], wz = x[11] - x[2];
    sign = signOf(ux * (vy * wz - vz * wy) + uy * (vz * wx - vx * wz) + uz * (vx * wy - vy * wx));
    return true;
}

// For p, q, r, s in one plane, p, q, r not in a line: whether s lies on r's side of the line p-q
// (1), on it (0) or across (-1), as CGAL's coplanar orientation tells it: in the first of the
// projections on xy, yz and xz where p, q, r keep an area. False when it cannot be told.
inline bool coplanarOrientation(const double* p, const double* q, const double* r, const double* s, int& sign) {
    int64_t x[12];
    bool exact = false;
    // The turn of p, q and corner (r or s) seen along the axes i, j: doubles where the rounding
    // error's bound (about 3.3e-16 of the terms' magnitudes; 2e-15 is kept) cannot flip it.
    const auto turn = [&](int i, int j, const double* t, int third, bool& told) {
        const double a = (q[i] - p[i]) * (t[j] - p[j]), b = (q[j] - p[j]) * (t[i] - p[i]);
        // A product of differences of floats is zero only when a difference is: one of them zero
        // gives the exact sign.
        const double bound = a == 0 || b == 0 ? 0 : 2e-15 * (std::fabs(a) + std::fabs(b));
        if (a - b > bound) return 1;
        if (b - a > bound) return -1;
        if (a == 0 && b == 0) return 0;
        if (!exact) {
            const double c[12] = {p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2], s[0], s[1], s[2]};
            if (!scaled(c, 12, x)) {
                told = false;
                return 0;
            }
            exact = true;
        }
        const __int128 ui = x[3 + i] - x[i], uj = x[3 + j] - x[j];
        const __int128 vi = x[third + i] - x[i], vj = x[third + j] - x[j];
        return signOf(ui * vj - uj * vi);
    };
    bool told = true;
    int pqr = turn(0, 1, r, 6, told), i = 0, j = 1;
    if (pqr == 0 && told) {
        pqr = turn(1, 2, r, 6, told);
        i = 1, j = 2;
    }
    if (pqr == 0 && told) {
        pqr = turn(0, 2, r, 6, told);
        i = 0, j = 2;
    }
    if (told) sign = pqr * turn(i, j, s, 9, told);
    return told;
}

}  // namespace float_exact

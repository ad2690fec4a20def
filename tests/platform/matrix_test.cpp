/*
 * Checks the 3x4 transform: Euler angles, inverse, product order, scaling, GL layout and behaviour
 * at zero scale. Elements 0 to 8 hold the x, y and z basis rows and 9 to 11 the translation, with
 * points treated as row vectors. Small helpers build matrices from rows or angles and compare them
 * within a tolerance. Expected values are written by hand, computed in a double-precision
 * reference, or obtained by a second route through the same operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "platform/matrix.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Takes the basis rows as they are, with no normalising, so callers can pass scaled, collapsed or
// parallel axes. The translation is zero unless given.
Matrix34 fromRows(Vec3 x, Vec3 y, Vec3 z, Vec3 t = {}) {
    Matrix34 m;
    m.setAxis(0, x);
    m.setAxis(1, y);
    m.setAxis(2, z);
    m.setTranslation(t);
    return m;
}

// Basis vectors are the rows of Rz(z) Ry(y) Rx(x) (column-vector rotation matrices).
Matrix34 rotationZYX(float x, float y, float z) {
    // With x = 0.5 alone the rows come out as {1, 0, 0}, {0, c, -s}, {0, s, c}; swapping the signs
    // of s therefore means x = -0.5. The translation is left as the default constructor set it.
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                 sz = std::sin(z);
    const double r[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    Matrix34 m;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) m.m[3 * i + k] = static_cast<float>(r[i][k]);
    return m;
}

void expectNear(const Vec3& a, const Vec3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The tolerance is absolute and the same for basis and translation elements, so it has to suit the
// largest value in the matrix.
void expectMatrixNear(const Matrix34& a, const Matrix34& b, float tol) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

}  // namespace

// One matrix and the x, y, z angles in radians that it must give, already wrapped into [0, 2 pi).
struct EulerCase {
    const char* name;
    Matrix34 m;
    Vec3 expected;
};

TEST(Matrix34Euler, KnownRotations) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // Scale must not affect the angles, which is why -0.5 about x is repeated with uniform and
    // per-axis scales. At y = pi/2 the matrix depends only on x - z, so 0.2 and 0.5 come back as x
    // = -0.3, wrapped to 2 pi - 0.3, with z = 0.
    const EulerCase cases[] = {
        {"identity", Matrix34Identity, {0, 0, 0}},
        {"x by -0.5 wraps", fromRows({1, 0, 0}, {0, c, s}, {0, -s, c}), {2 * kPi - 0.5f, 0, 0}},
        {"uniform scale", fromRows({3, 0, 0}, {0, 3 * c, 3 * s}, {0, -3 * s, 3 * c}), {2 * kPi - 0.5f, 0, 0}},
        {"per-axis scale", fromRows({0.5f, 0, 0}, {0, 2 * c, 2 * s}, {0, -7 * s, 7 * c}), {2 * kPi - 0.5f, 0, 0}},
        {"zyx composite", rotationZYX(0.3f, 0.4f, 1.2f), {0.3f, 0.4f, 1.2f}},
        {"zyx composite scaled", rotationZYX(0.3f, 0.4f, 1.2f).preScale({2, 5, 0.25f}), {0.3f, 0.4f, 1.2f}},
        {"gimbal +pi/2 puts all into x", rotationZYX(0.2f, kPi / 2, 0.5f), {2 * kPi - 0.3f, kPi / 2, 0}},
        {"gimbal -pi/2 z is 0", rotationZYX(0.7f, -kPi / 2, 0.0f), {0.7f, 2 * kPi - kPi / 2, 0}},
        // atan2 gives exactly pi for x and z: folded into a half turn about y.
        {"x = z = pi exactly", fromRows({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, kPi, 0}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Vec3 e = tc.m.eulerAngles();
        // This compares plain numbers, not angles modulo 2 pi: a zero returned as a value just
        // under 2 pi fails.
        expectNear(e, tc.expected, 2e-5f);
        for (int i = 0; i < 3; ++i) {
            // The range is half open. A tiny negative angle plus 2 pi can round to 2 pi itself in
            // float, which the second check rejects.
            EXPECT_GE(e[i], 0.f);
            EXPECT_LT(e[i], 2 * kPi);
        }
    }
}

TEST(Matrix34Inverse, KnownCases) {
    // The matrix maps p to 2p + (1, 0, 0), so its inverse is 0.5p - (0.5, 0, 0).
    const Matrix34 m = fromRows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0});
    const Matrix34 inv = m.inverse();
    expectNear(inv.scale(), {0.5f, 0.5f, 0.5f}, 1e-6f);
    expectNear(inv.translation(), {-0.5f, 0, 0}, 1e-6f);

    // A zero x row, a zero y row and two parallel rows each make the determinant 0. The result
    // must then be the exact identity, with the translation dropped as well.
    const Matrix34 singular[] = {
        fromRows({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 5, 6}),
        fromRows({1, 2, 3}, {0, 0, 0}, {0, 0, 1}),
        fromRows({1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 1, 1}),
    };
    for (const auto& s : singular) EXPECT_EQ(s.inverse(), Matrix34Identity);
}

TEST(Matrix34Inverse, RandomTransformsAgainstDoubleReference) {
    std::mt19937 rng(12345);
    // Scales of at least 0.3 keep the determinant at 0.3 cubed = 0.027 or more, up to rounding,
    // well away from the singular case that yields the identity.
    std::uniform_real_distribution<float> angle(0.f, 2 * kPi), scale(0.3f, 3.f), shift(-50.f, 50.f);
    for (int n = 0; n < 10000; ++n) {
        Matrix34 m = rotationZYX(angle(rng), angle(rng), angle(rng)).preScale({scale(rng), scale(rng), scale(rng)});
        m.setTranslation({shift(rng), shift(rng), shift(rng)});
        const Matrix34 inv = m.inverse();

        // Double-precision reference: R^-1 by cofactors, t' = -t R^-1.
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) r[i][k] = m.m[3 * i + k];
        const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                           r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        double ri[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                // Cyclic indices build the cofactor signs in, so no separate sign factor is
                // needed. For i = 0, k = 1 they are a = 2, b = 0, c = 1, d = 2, giving r[2][1] *
                // r[0][2] - r[2][2] * r[0][1], the minor already negated. Taking a and b from k
                // does the transpose.
                const int a = (k + 1) % 3, b = (k + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
                ri[i][k] = (r[a][c] * r[b][d] - r[a][d] * r[b][c]) / det;
            }
        // The tolerance is about 1e-4 absolute for small elements and grows in proportion for
        // large ones.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(inv.m[3 * i + k], ri[i][k], 1e-4 * (1 + std::fabs(ri[i][k])));
        for (int k = 0; k < 3; ++k) {
            double t = 0;
            for (int i = 0; i < 3; ++i) t -= m.m[9 + i] * ri[i][k];
            ASSERT_NEAR(inv.m[9 + k], t, 1e-4 * (1 + std::fabs(t)));
        }

        // Independent of the reference: applying m and then its inverse must cancel, translation
        // included.
        const Matrix34 product = m.multiply(inv);
        for (int i = 0; i < 12; ++i) ASSERT_NEAR(product.m[i], Matrix34Identity.m[i], 1e-4) << "sample " << n;
    }
}

TEST(Matrix34Product, AppliesObjectFirst) {
    Matrix34 scale2 = fromRows({2, 0, 0}, {0, 2, 0}, {0, 0, 2});
    Matrix34 move = fromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0});
    const Vec3 p{1, 2, 3};
    // The left operand acts first: x goes 1 * 2 + 10 = 12 here, and (1 + 10) * 2 = 22 with the
    // operands swapped.
    expectNear(scale2.multiply(move).transformPoint(p), {12, 4, 6}, 1e-6f);
    expectNear(move.multiply(scale2).transformPoint(p), {22, 4, 6}, 1e-6f);

    const Matrix34 a = rotationZYX(0.3f, 1.1f, -0.4f).preScale({1, 2, 3});
    Matrix34 b = rotationZYX(-0.8f, 0.2f, 2.0f);
    b.setTranslation({1, -2, 5});
    expectNear(a.multiply(b).transformPoint(p), b.transformPoint(a.transformPoint(p)), 1e-5f);
}

TEST(Matrix34Ops, TransformAboutPointIgnoresPivot) {
    Matrix34 base = rotationZYX(0.5f, 0.2f, 1.0f).preScale({2, 3, 0.5f});
    base.setTranslation({4, 5, 6});
    Matrix34 n = rotationZYX(0.1f, -0.7f, 0.3f);
    n.setTranslation({1, 2, 3});

    // The result for a pivot at the origin serves as the reference. Pivots as large as 1000 must
    // agree with it, and the wide tolerance leaves room for float rounding at that size.
    Matrix34 reference = base;
    reference.transformAboutPoint(n, {0, 0, 0});
    for (const Vec3& pivot : {Vec3{1, 1, 1}, Vec3{-100, 50, 7}, Vec3{1000, -1000, 0.5f}}) {
        Matrix34 m = base;
        m.transformAboutPoint(n, pivot);
        expectMatrixNear(m, reference, 2e-3f);
    }
    // n acts between the scale and the rotation: a pure scale n on an unrotated, unscaled matrix.
    Matrix34 plain;
    // With no rotation or scale of its own, the matrix takes over n's rows and keeps its
    // translation {1, 2, 3}; the pivot {9, 9, 9} leaves no trace.
    plain.setTranslation({1, 2, 3});
    plain.transformAboutPoint(fromRows({2, 0, 0}, {0, 1, 0}, {0, 0, 1}), {9, 9, 9});
    expectMatrixNear(plain, fromRows({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}), 1e-5f);
}

TEST(Matrix34Ops, RotateVectorPreScaleAndFrames) {
    const Matrix34 scaled = fromRows({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {7, 8, 9});
    expectNear(scaled.rotateVector({1, 1, 1}), {1, 1, 1}, 1e-6f);
    // The unscaled rows are {0, -1, 0}, {1, 0, 0}, {0, 0, 1}. The expected {0, 1, 0} is the dot
    // product of the vector with each unit row; summing the rows weighted by the vector would give
    // {0, -1, 0} instead.
    const Matrix34 turned = rotationZYX(0, 0, kPi / 2).preScale({5, 5, 5});
    expectNear(turned.rotateVector({1, 0, 0}), {0, 1, 0}, 1e-6f);

    // Each factor multiplies one basis row, 3 * 0.5 = 1.5 and 4 * 2 = 8, and the translation stays
    // put. These values are exact in float, hence the zero tolerance.
    const Matrix34 ps = scaled.preScale({1, 0.5f, 2});
    expectMatrixNear(ps, fromRows({2, 0, 0}, {0, 1.5f, 0}, {0, 0, 8}, {7, 8, 9}), 0);

    // The source order is translation, y, x, z, so the third triple must land in the x row.
    const float frame[12] = {1, 2, 3, /*y*/ 4, 5, 6, /*x*/ 7, 8, 9, /*z*/ 10, 11, 12};
    EXPECT_EQ(Matrix34::fromTranslationFirst(frame), fromRows({7, 8, 9}, {4, 5, 6}, {10, 11, 12}, {1, 2, 3}));

    float gl[16];
    scaled.toGL(gl);
    // Each row becomes one column of GL's column-major 4x4 matrix, padded with 0, 0, 0 and 1,
    // which puts the translation at elements 12 to 14.
    const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(gl[i], expected[i]) << i;
}

TEST(Matrix34Ops, ZeroScaleGivesZeroRowsNotNaN) {
    // The x and z rows have length zero, so dividing by their length would give 0/0, a NaN. Only
    // the y row can be normalised.
    const Matrix34 collapsed = fromRows({0, 0, 0}, {0, 2, 0}, {0, 0, 0}, {1, 2, 3});
    const Matrix34 r = collapsed.rotationOnly();
    const Matrix34 n = collapsed.normalised();
    const Vec3 e = collapsed.eulerAngles();
    Matrix34 about = collapsed;
    about.transformAboutPoint(rotationZYX(0.3f, 0.2f, 0.1f), {1, 1, 1});
    const Vec3 rv = collapsed.rotateVector({1, 1, 1});
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(std::isnan(r.m[i]) || std::isinf(r.m[i])) << i;
        EXPECT_FALSE(std::isnan(n.m[i]) || std::isinf(n.m[i])) << i;
        EXPECT_FALSE(std::isnan(about.m[i]) || std::isinf(about.m[i])) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::isnan(e[i])) << i;
        EXPECT_FALSE(std::isnan(rv[i])) << i;
    }
    // Collapsed rows stay zero in both results; rotationOnly() also clears the translation, while
    // normalised() keeps it.
    expectMatrixNear(r, fromRows({0, 0, 0}, {0, 1, 0}, {0, 0, 0}), 0);
    expectMatrixNear(n, fromRows({0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 2, 3}), 0);
    expectNear(collapsed.scale(), {0, 2, 0}, 0);
}

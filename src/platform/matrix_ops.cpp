/*
 * Splits 3D transforms into scale, rotation and Euler angles, inverts them and converts them
 * between float layouts. A transform is four rows of three floats, the three axes and then the
 * translation, used in row-vector form, so a diagonal matrix multiplied from the left scales the
 * axes. eulerAngles() works on rotationOnly(), which relies on scale(), and safeReciprocal keeps
 * zero-length axes from turning into infinities on the way.
 */
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/matrix.h"

namespace {

// 1/x, or 0 for a zero length: a collapsed axis stays collapsed instead of spreading inf/NaN.
float safeReciprocal(float x) { return x != 0.f ? 1.f / x : 0.f; }

Matrix34 diagonal(float x, float y, float z) {
    Matrix34 d;
    d.m[0] = x;
    d.m[4] = y;
    d.m[8] = z;
    return d;
}

}  // namespace

// Lengths carry no sign, so a mirroring matrix reports a positive scale and the mirroring stays in
// the axes of rotationOnly().
Vec3 Matrix34::scale() const { return {axis(0).length(), axis(1).length(), axis(2).length()}; }

Matrix34 Matrix34::rotationOnly() const {
    const Vec3 s = scale();
    Matrix34 r = diagonal(safeReciprocal(s.x), safeReciprocal(s.y), safeReciprocal(s.z)).multiply(*this);
    r.setTranslation({0.f, 0.f, 0.f});
    return r;
}

Matrix34 Matrix34::normalised() const {
    // Unlike rotationOnly(), this keeps the translation.
    Matrix34 r = *this;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = axis(i);
        const float len = a.length();
        if (len > 0.f) r.setAxis(i, a / len);
    }
    return r;
}

Vec3 Matrix34::eulerAngles() const {
    const Matrix34 n = rotationOnly();
    const float* e = n.m;
    const float h = std::sqrt(e[7] * e[7] + e[8] * e[8]);
    float y = std::atan2(-e[6], h);
    float x, z;
    if (h > 1e-6f) {
        x = std::atan2(e[7], e[8]);
        z = std::atan2(e[3], e[0]);
    } else {
        // With h near 0 the x and z turns share one axis and only their combination is defined, so
        // z is fixed at 0 and x takes the whole turn.
        x = std::atan2(-e[5], e[4]);
        z = 0.f;
    }
    constexpr float pi = std::numbers::pi_v<float>;
    constexpr float twoPi = 2.f * std::numbers::pi_v<float>;
    // A half turn about y alone is read as (pi, 0, pi); this rewrites it as the equal (0, pi, 0).
    if (x == pi && z == pi) {
        x = 0.f;
        z = 0.f;
        y = pi - y;
    } else {
        if (x < 0.f) x += twoPi;
        if (y < 0.f) y += twoPi;
        if (z < 0.f) z += twoPi;
    }
    return {x, y, z};
}

Matrix34 Matrix34::inverse() const {
    // Gauss-Jordan with partial pivoting on [A | I], A the 4x4 row-vector form.
    float a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] = m[3 * r + c];
        a[r][3] = r == 3 ? 1.f : 0.f;
        a[r][4 + r] = 1.f;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // The translation row takes part in the pivot search too. Swaps carry the right half
        // along, so the result needs no reordering.
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // Only an exact zero counts as singular, and the caller then gets a default-constructed
        // matrix with no other sign of failure.
        if (a[pivot][col] == 0.f) return Matrix34();
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        const float inv = 1.f / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const float f = a[r][col];
            if (f == 0.f) continue;
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    Matrix34 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) out.m[3 * r + c] = a[r][4 + c];
    return out;
}

void Matrix34::transformAboutPoint(const Matrix34& n, const Vec3& pivot) {
    const Vec3 s = scale();
    const Matrix34 S = diagonal(s.x, s.y, s.z);
    const Matrix34 Sinv = diagonal(safeReciprocal(s.x), safeReciprocal(s.y), safeReciprocal(s.z));
    Matrix34 shifted = *this;
    shifted.setTranslation(translation() - pivot);
    // n acts between the scale and the rotation, on unstretched axes: a rotation n leaves the axis
    // lengths as they were, provided none is zero.
    Matrix34 r = S.multiply(n).multiply(Sinv).multiply(shifted);
    r.setTranslation(r.translation() + pivot);
    *this = r;
}

Vec3 Matrix34::rotateVector(const Vec3& v) const {
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = axis(i);
        // The component of v along the unit axis, so neither scale nor translation counts and a
        // zero axis gives 0.
        out[i] = Vec3::dotOf(a, v) * safeReciprocal(a.length());
    }
    return out;
}

Matrix34 Matrix34::preScale(const Vec3& v) const { return diagonal(v.x, v.y, v.z).multiply(*this); }

Matrix34 Matrix34::fromTranslationFirst(const float frame[12]) {
    Matrix34 r;
    // The frame holds translation, axis 1, axis 0, axis 2, in that order.
    r.setAxis(0, {frame[6], frame[7], frame[8]});
    r.setAxis(1, {frame[3], frame[4], frame[5]});
    r.setAxis(2, {frame[9], frame[10], frame[11]});
    r.setTranslation({frame[0], frame[1], frame[2]});
    return r;
}

void Matrix34::toGL(float out[16]) const {
    // Row-vector rows laid end to end are already GL's column-major order, so nothing is
    // transposed; only the fourth elements 0, 0, 0, 1 are added.
    for (int i = 0; i < 4; ++i) {
        out[4 * i] = m[3 * i];
        out[4 * i + 1] = m[3 * i + 1];
        out[4 * i + 2] = m[3 * i + 2];
        out[4 * i + 3] = i == 3 ? 1.f : 0.f;
    }
}

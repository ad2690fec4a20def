/*
 * Converts quaternions to rotation matrices and back, and combines rotations in matrix form:
 * compose and the three axis turns write a matrix with toRotation, multiply or turn it, then read
 * it back with fromRotation, which restores unit length. Each group of three elements holds the
 * image of one axis, so m[0..2] is where x goes. toRotation and turnAxes leave the translation in
 * m[9..11] alone.
 */
#include "model/quaternion.h"

#include <cmath>

void Quaternion::toRotation(Matrix34& m) const {
    m.m[0] = 1 - 2 * y * y - 2 * z * z;
    m.m[1] = 2 * x * y + 2 * z * w;
    m.m[2] = 2 * x * z - 2 * y * w;
    m.m[3] = 2 * x * y - 2 * z * w;
    m.m[4] = 1 - 2 * x * x - 2 * z * z;
    m.m[5] = 2 * y * z + 2 * x * w;
    m.m[6] = 2 * x * z + 2 * y * w;
    m.m[7] = 2 * y * z - 2 * x * w;
    m.m[8] = 1 - 2 * x * x - 2 * y * y;
}

void Quaternion::fromRotation(const Matrix34& mm) {
    const float* m = mm.m;
    const float t = m[0] + m[4] + m[8];
    // The trace is 4w² - 1, so s is 1 / (4w); the identity has t = 3, s = 0.25 and w = 1. For t <=
    // 0 w may be near zero, so the largest diagonal element picks the component to divide by
    // instead.
    if (t > 0) {
        const float s = 0.5f / std::sqrt(t + 1);
        x = (m[5] - m[7]) * s;
        y = (m[6] - m[2]) * s;
        z = (m[1] - m[3]) * s;
        w = 0.25f / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const float s = 0.5f / std::sqrt(1 + m[0] - m[4] - m[8]);
        x = 0.25f / s;
        y = (m[3] + m[1]) * s;
        z = (m[6] + m[2]) * s;
        w = (m[5] - m[7]) * s;
    } else if (m[4] > m[8]) {
        const float s = 0.5f / std::sqrt(1 + m[4] - m[0] - m[8]);
        x = (m[3] + m[1]) * s;
        y = 0.25f / s;
        z = (m[7] + m[5]) * s;
        w = (m[6] - m[2]) * s;
    } else {
        const float s = 0.5f / std::sqrt(1 + m[8] - m[0] - m[4]);
        x = (m[6] + m[2]) * s;
        y = (m[7] + m[5]) * s;
        z = 0.25f / s;
        w = (m[1] - m[3]) * s;
    }
    // Takes out rounding drift, which would otherwise grow over repeated turns.
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    x /= len;
    y /= len;
    z /= len;
    w /= len;
}

// Both matrices are built before any member is written, so other may be this same object.
void Quaternion::compose(const Quaternion& other) {
    Matrix34 a, b;
    toRotation(a);
    other.toRotation(b);
    fromRotation(a.multiply(b));
}

// The axis must have unit length, or the quaternion built here is not a unit one.
void Quaternion::rotateAboutAxis(float ax, float ay, float az, float angle) {
    const float h = angle / 2, s = std::sin(h);
    compose(Quaternion{ax * s, ay * s, az * s, std::cos(h)});
}

namespace {
// Turns the two chosen components of each axis image: p' = p c - q s, q' = q c + p s.
void turnAxes(Matrix34& m, int p, int q, float halfAngle, float sign) {
    const float sh = std::sin(halfAngle);
    // Double-angle formulas: a halfAngle of 45 degrees gives c = 0 and s = 1, a quarter turn.
    const float c = 1 - 2 * sh * sh, s = 2 * sh * std::cos(halfAngle) * sign;
    for (int i = 0; i < 3; ++i) {
        const float a = m.m[3 * i + p], b = m.m[3 * i + q];
        m.m[3 * i + p] = a * c - b * s;
        m.m[3 * i + q] = b * c + a * s;
    }
}
}  // namespace

void rotateMatrixAboutX(Matrix34& m, float halfAngle) { turnAxes(m, 1, 2, halfAngle, 1.f); }
// (x, z): x' = x c + z s, z' = z c - x s, the same turn with the pair taken as (z, x).
void rotateMatrixAboutY(Matrix34& m, float halfAngle) { turnAxes(m, 2, 0, halfAngle, 1.f); }
void rotateMatrixAboutZ(Matrix34& m, float halfAngle) { turnAxes(m, 0, 1, halfAngle, 1.f); }

void Quaternion::rotateX(float angle) {
    Matrix34 m;
    toRotation(m);
    rotateMatrixAboutX(m, angle / 2);
    fromRotation(m);
}

void Quaternion::rotateY(float angle) {
    Matrix34 m;
    toRotation(m);
    rotateMatrixAboutY(m, angle / 2);
    fromRotation(m);
}

void Quaternion::rotateZ(float angle) {
    Matrix34 m;
    toRotation(m);
    rotateMatrixAboutZ(m, angle / 2);
    fromRotation(m);
}

// Writes only the nine rotation elements; the caller must fill out[3], out[7] and out[11..15].
void Quaternion::toMatrix44Rotation(float out[16]) const {
    Matrix34 m;
    toRotation(m);
    for (int col = 0; col < 3; ++col)
        for (int k = 0; k < 3; ++k) out[4 * col + k] = m.m[3 * col + k];
}

Matrix34 Quaternion::toMatrix34() const {
    Matrix34 m;
    toRotation(m);
    m.setTranslation({0, 0, 0});
    return m;
}

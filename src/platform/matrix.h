#pragma once
// The program's vector and affine-transform value types.
//
// Matrix34 stores twelve floats: the images of the x, y and z axes (m[0..2], m[3..5], m[6..8])
// and the translation (m[9..11]). A point p maps to p.x*X + p.y*Y + p.z*Z + T (points are rows).
// a.multiply(b) applies a first, then b; a child's world transform is local.multiply(parentWorld).
#include <cmath>

struct Vec2 {
    float x = 0.f, y = 0.f;
    Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0.f, y = 0.f, z = 0.f;
    Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3& o) const { return !(*this == o); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }
    static float dotOf(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vec3 cross(const Vec3& a, const Vec3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

struct Matrix34 {
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    Vec3 axis(int i) const { return {m[3 * i], m[3 * i + 1], m[3 * i + 2]}; }
    void setAxis(int i, const Vec3& v) { m[3 * i] = v.x; m[3 * i + 1] = v.y; m[3 * i + 2] = v.z; }
    Vec3 translation() const { return {m[9], m[10], m[11]}; }
    void setTranslation(const Vec3& t) { m[9] = t.x; m[10] = t.y; m[11] = t.z; }
    bool operator==(const Matrix34& o) const {
        for (int i = 0; i < 12; ++i)
            if (m[i] != o.m[i]) return false;
        return true;
    }

    // Applies the transform to a point / to a direction (no translation).
    Vec3 transformPoint(const Vec3& p) const {
        return {p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[1] + p.y * m[4] + p.z * m[7] + m[10],
                p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
    }
    Vec3 transformDirection(const Vec3& p) const {
        return {p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
                p.x * m[2] + p.y * m[5] + p.z * m[8]};
    }

    // This transform first, then b.
    Matrix34 multiply(const Matrix34& b) const {
        Matrix34 c;
        for (int i = 0; i < 4; ++i) {
            const float x = m[3 * i], y = m[3 * i + 1], z = m[3 * i + 2];
            for (int k = 0; k < 3; ++k) c.m[3 * i + k] = x * b.m[k] + y * b.m[3 + k] + z * b.m[6 + k];
        }
        c.m[9] += b.m[9];
        c.m[10] += b.m[10];
        c.m[11] += b.m[11];
        return c;
    }

    // Of the 3x3 part: negative when the transform mirrors, zero when it flattens.
    float determinant() const {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
    // Lengths of the three axis rows.
    Vec3 scale() const;
    // Axis rows divided by their lengths, zero translation; a zero-length row stays zero.
    Matrix34 rotationOnly() const;
    // Axis rows scaled to unit length (zero rows unchanged), translation kept.
    Matrix34 normalised() const;
    // Angles in radians, each in [0, 2 pi).
    Vec3 eulerAngles() const;
    // Inverse affine transform; the identity when singular.
    Matrix34 inverse() const;
    // Applies n in the model's own unscaled axes about pivot (in place).
    void transformAboutPoint(const Matrix34& n, const Vec3& pivot);
    // Expresses a direction of the parent frame in the model's own (unit) axes.
    Vec3 rotateVector(const Vec3& v) const;
    // diag(v) first, then this matrix; translation unchanged.
    Matrix34 preScale(const Vec3& v) const;
    // From 12 floats stored as origin, y axis, x axis, z axis.
    static Matrix34 fromTranslationFirst(const float frame[12]);
    void setIdentity() { *this = Matrix34(); }
    // The 16 floats given to GL (column-major 4x4).
    void toGL(float out[16]) const;
};

inline constexpr float Matrix34IdentityValues[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
extern const Matrix34 Matrix34Identity;

#pragma once
// Unit-quaternion rotations and their conversion to and from a Matrix34's rotation part.
#include "platform/matrix.h"

struct Quaternion {
    float x = 0.f, y = 0.f, z = 0.f, w = 1.f;

    void toRotation(Matrix34& m) const;
    void fromRotation(const Matrix34& m);
    // This rotation followed by other.
    void compose(const Quaternion& other);
    void rotateAboutAxis(float ax, float ay, float az, float angle);
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    void toMatrix44Rotation(float out[16]) const;
    Matrix34 toMatrix34() const;
};

// Turns m's axis images about a coordinate axis by twice halfAngle; translation kept.
void rotateMatrixAboutX(Matrix34& m, float halfAngle);
void rotateMatrixAboutY(Matrix34& m, float halfAngle);
void rotateMatrixAboutZ(Matrix34& m, float halfAngle);

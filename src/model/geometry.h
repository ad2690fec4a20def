#pragma once
// Geometric vocabulary on top of the platform's Vec2, Vec3 and Matrix34: the axis-aligned Box3
// with its horizontal radius, and the free functions the model, the view and the builders use.
// Single precision throughout unless a function says otherwise. Nothing here allocates except
// Box3::sectionWithPlane, which fills the caller's vector.
#include <utility>
#include <vector>

#include "platform/matrix.h"

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;

// ---- vector helpers ----
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) { return Vec3::cross(a, b); }
inline float dot2(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
float distance(const Vec3& a, const Vec3& b);
// Each coordinate c becomes floor((c + step/2) / step) * step.
Vec3 snappedToGrid(float step, const Vec3& v);
// Divides v in place by its length when that is above 0 and returns a copy.
Vec3 normalise(Vec3& v);
// The vector divided by its length when above 0, else unchanged.
Vec3 normalised(const Vec3& v);
Vec2 normalised2D(const Vec2& v);

// (p1 - p0) x (p2 - p0), unit length when the length is above 0 (else unchanged, zero for a
// degenerate triangle).
Vec3 triangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2);
Vec3 triangleNormalUnnormalised(const Vec3& p0, const Vec3& p1, const Vec3& p2);
// Signed angle from a to b; a NaN result gives 0.
float signedAngle2D(const Vec2& a, const Vec2& b);
// Angle between p1 and p2 seen from centre, negative unless the component sum of the cross
// product is above 0; NaN gives 0.
float angleAtPoint(const Vec3& p1, const Vec3& centre, const Vec3& p2);
// Point through M, then the perspective divide with focal length 800 unless orthographic.
Vec3 projectPoint(const Vec3& p, const Matrix34& m, bool orthographic);
Vec2 projectToScreen(const Vec3& p, float scale, const Matrix34& m, bool orthographic);
// (p.x, p.y, z) where the vertical line through p meets the triangle; z = -1e20 for a miss.
Vec3 triangleZAtPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p);
// Segment start .. start + dir against the plane n.x + d = 0.
bool segmentPlaneIntersection(const Vec3& dir, const Vec3& start, const Vec3& n, float d, Vec3& out);
bool segmentCrossesPlane(const Vec3& dir, const Vec3& start, const Vec3& n, float d);
bool linePlaneIntersection(const Vec3& dir, const Vec3& point, const Vec3& n, const Vec3& planePoint,
                           Vec3& out);

// ---- 2D helpers ----
Vec2 perpendicular2D(const Vec2& v);
Vec2 edgeNormal2D(const Vec2& a, const Vec2& b);
bool isLeftTurn(const Vec2& a, const Vec2& b, const Vec2& c);
bool isCounterClockwise(const std::vector<Vec2>& polygon);
float turnAngle2D(const Vec2& a, const Vec2& b, const Vec2& c);
Vec2 sphericalAngles(const Vec3& v);
Vec2 perspectiveDivide(const Vec3& v, float f);
Matrix34 perspectiveMatrix(double fovyDegrees, double aspect, double nearPlane, double farPlane);
Matrix34 basisFromDirection(const Vec3& forward, const Vec3& up);
Vec3 unprojectScreenPoint(const Vec2& point, float a, float b, const Vec3& offset, const Matrix34& m);
int orientationCode(float angleA, float angleB);
// Sorts the three records into ascending order of their keys' y (keys move with them).
template <typename T>
void swapIfHigher(Vec2& ka, Vec2& kb, T& a, T& b) {
    if (ka.y > kb.y) {
        std::swap(ka, kb);
        std::swap(a, b);
    }
}
template <typename T>
void sortThreeByY(Vec2 keys[3], T recs[3]) {
    swapIfHigher(keys[0], keys[1], recs[0], recs[1]);
    swapIfHigher(keys[1], keys[2], recs[1], recs[2]);
    swapIfHigher(keys[0], keys[1], recs[0], recs[1]);
}

// Largest x-z distance from centre of the vertices under M; 0 for none.
float maxHorizontalDistance(const std::vector<Vec3>& vertices, const Vec3& centre, const Matrix34& m);

// Axis-aligned box. Empty: min 1e8, max -1e8, radius 0. radius bounds the x-z distance from the
// centre: the largest vertex distance when built from vertices, at least half the x-z diagonal
// when grown point by point.
struct Box3 {
    Vec3 min{1e8f, 1e8f, 1e8f};
    Vec3 max{-1e8f, -1e8f, -1e8f};
    float radius = 0.f;

    void reset() { *this = Box3(); }
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    Vec3 centre() const { return (min + max) * 0.5f; }
    Vec3 bottomCentre() const { return {(min.x + max.x) * 0.5f, min.y, (min.z + max.z) * 0.5f}; }
    Vec3 size() const { return max - min; }
    // Corner i in the order (min.x,min.y,min.z), (max.x,min.y,min.z), (max.x,max.y,min.z),
    // (min.x,max.y,min.z), then the same four with max.z.
    Vec3 corner(int i) const;

    // Grows the box; returns half the x-z diagonal after the update.
    float addPoint(const Vec3& p);
    void addBox(const Box3& other);
    // Adds the eight corners of other under M (this box is not emptied first).
    void transform(const Box3& other, const Matrix34& m);
    Box3 transformed(const Matrix34& m) const;
    void translate(const Vec3& v);
    void scale(const Vec3& s);
    void fromVertices(const std::vector<Vec3>& vertices);
    void fromTransformedVertices(const std::vector<Vec3>& vertices, const Matrix34& m);
    void projectOntoAxis(const Vec3& axis, float& lo, float& hi) const;
    bool intersectsTriangle(const Vec3& t0, const Vec3& t1, const Vec3& t2) const;
    // Section polygon of the plane through p with normal n: first crossing first, the rest
    // clockwise seen from the side n points to; repeated points stay in.
    bool sectionWithPlane(const Vec3& n, const Vec3& p, std::vector<Vec3>& out) const;

    void extend(float x, float y, float z);
    void moveCentreTo(const Vec3& p);
    void radiusAbout(const std::vector<Vec3>& vertices, const Vec3& p);
    void fromTransformedBox(const Box3& box, const Matrix34& m);
    void fromFloats(const std::vector<float>& xyz);
};

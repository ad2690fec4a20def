/*
 * Computes vector, angle, projection and plane-intersection results and keeps the extents and
 * radius of Box3; nothing is shared between calls beyond the objects passed in. A box is either
 * grown through addPoint, which raises the radius along with the extents, or built from a vertex
 * list, which fixes the extents first and then measures the radius from the finished centre. Other
 * methods, such as extend and fromFloats, change the extents alone. The triangle test projects the
 * box corners onto candidate axes, and the plane section runs the free segment test over the
 * twelve box edges.
 */
#include "model/geometry.h"

#include <cmath>

float distance(const Vec3& a, const Vec3& b) { return (a - b).length(); }

// Rounds to the nearest multiple of step, halves going up: with step 0.5, 1.3 gives floor(3.1) *
// 0.5 = 1.5. step must not be 0, since it is the divisor.
Vec3 snappedToGrid(float step, const Vec3& v) {
    auto snap = [step](float c) { return std::floor((c + step / 2) / step) * step; };
    return {snap(v.x), snap(v.y), snap(v.z)};
}

Vec3 normalise(Vec3& v) {
    const float len = v.length();
    if (len > 0) v = v / len;
    return v;
}

Vec3 normalised(const Vec3& v) {
    Vec3 c = v;
    return normalise(c);
}

Vec2 normalised2D(const Vec2& v) {
    const float len = v.length();
    return len > 0 ? Vec2(v.x / len, v.y / len) : v;
}

// The length is twice the triangle's area, and the direction follows the right-hand rule over p0,
// p1, p2, so swapping two corners flips it.
Vec3 triangleNormalUnnormalised(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    return cross(p1 - p0, p2 - p0);
}

Vec3 triangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    return normalised(triangleNormalUnnormalised(p0, p1, p2));
}

float signedAngle2D(const Vec2& a, const Vec2& b) {
    float angle = std::acos(dot2(a, b) / (a.length() * b.length()));
    // A zero-length vector makes the quotient 0/0, and rounding can push it just past 1; acos
    // gives NaN for both.
    if (std::isnan(angle)) return 0.f;
    if (a.x * b.y - a.y * b.x < 0) angle = -angle;
    return angle;
}

float angleAtPoint(const Vec3& p1, const Vec3& centre, const Vec3& p2) {
    const Vec3 u = p1 - centre, v = p2 - centre;
    const float d = dot(u, v);
    const float l = u.length() * v.length();
    float angle = std::acos(static_cast<float>(static_cast<double>(d) / static_cast<double>(l)));
    if (std::isnan(angle)) angle = 0.f;
    const Vec3 c = cross(u, v);
    // The sign tells which side of the (1, 1, 1) direction the cross product lies on, so swapping
    // p1 and p2 normally flips it: (1,0,0) to (0,1,0) gives +pi/2, the reverse -pi/2.
    const float s = c.x + c.y + c.z;
    return s > 0 ? angle : -angle;
}

Vec3 projectPoint(const Vec3& p, const Matrix34& m, bool orthographic) {
    const Vec3 q = m.transformPoint(p);
    if (orthographic) return q;
    // Points in front of the viewer have negative z, so the minus keeps x and y upright: z = -400
    // gives a factor of 2. The returned z stays undivided.
    const float k = -800.f / q.z;
    return {q.x * k, q.y * k, q.z};
}

Vec2 projectToScreen(const Vec3& p, float scale, const Matrix34& m, bool orthographic) {
    const Vec3 q = m.transformPoint(p);
    // In the orthographic case each point is divided by the same matrix entry, so its depth does
    // not affect its scale.
    const float w = orthographic ? m.m[11] : q.z;
    return {q.x * scale / w, q.y * scale / w};
}

// Ray-triangle test with the ray direction fixed at (0, 0, 1), which reduces the usual cross
// product with e2 to pv. For corners (0,0,5), (1,0,5), (0,1,5) and p = (0.25, 0.25, 0), det is -1,
// u and v are 0.25 and t is 5, so z comes out as 5.
Vec3 triangleZAtPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p) {
    Vec3 miss{p.x, p.y, -1e20f};
    const Vec3 e1 = p1 - p0, e2 = p2 - p0;
    const Vec3 pv{-e2.y, e2.x, 0.f};
    const float det = dot(e1, pv);
    // det is, up to sign, twice the triangle's area seen along z; an edge-on or tiny triangle
    // counts as a miss instead of dividing by almost nothing.
    if (det > -1e-5f && det < 1e-5f) return miss;
    const Vec3 tv = p - p0;
    const float u = dot(tv, pv) / det;
    if (u < 0 || u > 1) return miss;
    const Vec3 qv = cross(tv, e1);
    const float v = qv.z / det;
    if (v < 0 || u + v > 1) return miss;
    const float t = dot(e2, qv) / det;
    return {p.x, p.y, p.z + t};
}

bool segmentPlaneIntersection(const Vec3& dir, const Vec3& start, const Vec3& n, float d, Vec3& out) {
    const float den = dot(n, dir);
    if (den == 0) return false;
    const float t = (dot(n, start) + d) / den;
    // t runs backwards, from 0 at start to -1 at start + dir, hence the subtraction below. With
    // start at the origin, dir (0,0,2) and the plane z = 1 (d = -1), t is -0.5 and the hit is
    // (0,0,1). Both ends count as hits; a parallel segment does not, even one lying in the plane,
    // and out is then left untouched.
    if (t < -1 || t > 0) return false;
    out = start - dir * t;
    return true;
}

bool segmentCrossesPlane(const Vec3& dir, const Vec3& start, const Vec3& n, float d) {
    Vec3 ignored;
    return segmentPlaneIntersection(dir, start, n, d, ignored);
}

bool linePlaneIntersection(const Vec3& dir, const Vec3& point, const Vec3& n, const Vec3& planePoint, Vec3& out) {
    const float den = dot(n, dir);
    if (den == 0) return false;
    // Here t has the ordinary sign and no range check, so the hit may lie anywhere on the infinite
    // line.
    const float t = (dot(n, planePoint) - dot(n, point)) / den;
    out = point + dir * t;
    return true;
}

Vec2 perpendicular2D(const Vec2& v) { return {-v.y, v.x}; }

// The normal points to the left of the direction a to b: (0,0) to (2,0) gives (0,1). Equal points
// give a zero vector.
Vec2 edgeNormal2D(const Vec2& a, const Vec2& b) { return normalised2D(Vec2(-(b.y - a.y), b.x - a.x)); }

static float cross2(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

bool isLeftTurn(const Vec2& a, const Vec2& b, const Vec2& c) { return cross2(b - a, c - a) > 0; }

bool isCounterClockwise(const std::vector<Vec2>& polygon) {
    if (polygon.empty()) return true;
    // Shoelace sum, twice the signed area; starting from the last point closes the outline without
    // repeating a vertex. A zero area counts as counterclockwise.
    double sum = 0;
    Vec2 prev = polygon.back();
    for (const Vec2& cur : polygon) {
        sum += static_cast<double>(prev.x * cur.y - prev.y * cur.x);
        prev = cur;
    }
    return !(sum < 0);
}

float turnAngle2D(const Vec2& a, const Vec2& b, const Vec2& c) {
    const Vec2 u = b - c, w = b - a;
    float len = u.length() * w.length();
    // Keeps a zero-length edge from dividing 0 by 0; the cosine becomes 0 and the next check
    // returns 0.
    if (len == 0) len = 1e-4f;
    const float cosine = dot2(u, w) / len;
    if (cosine == 0) return 0.f;
    float angle = std::acos(cosine);
    // acos yields only the smaller angle at b, so a left turn takes the rest of the circle: (0,0),
    // (1,0), (2,1) gives 2.356 from acos and returns 3.927.
    if (cross2(b - a, c - a) > 0) angle = kTwoPi - angle;
    return angle;
}

Vec2 sphericalAngles(const Vec3& v) { return {std::atan(v.y / v.x), std::acos(v.z / v.length())}; }

Vec2 perspectiveDivide(const Vec3& v, float f) { return {f / v.z * v.x, f / v.z * v.y}; }

Matrix34 perspectiveMatrix(double fovyDegrees, double aspect, double nearPlane, double farPlane) {
    const double e = std::tan(fovyDegrees * 3.14159265358979323846 / 180.0 * 0.5);
    Matrix34 m;
    for (float& v : m.m) v = 0.f;
    m.m[0] = static_cast<float>(1.0 / e / aspect);
    m.m[4] = static_cast<float>(1.0 / e);
    // Maps z = -nearPlane to -1 and z = -farPlane to 1 once divided by -z, a division left to the
    // user of the matrix. For near 1 and far 3 the two entries are -2 and -3: z = -1 gives -1, and
    // z = -3 gives 3 / 3 = 1. The planes must differ.
    m.m[8] = static_cast<float>((nearPlane + farPlane) / (nearPlane - farPlane));
    m.m[11] = static_cast<float>(2.0 * farPlane * nearPlane / (nearPlane - farPlane));
    return m;
}

// up need not be perpendicular to forward, because y is rebuilt from forward and x. forward is
// stored as given, so it must have unit length for a pure rotation, and up must not be parallel to
// it, or the x and y axes come out zero.
Matrix34 basisFromDirection(const Vec3& forward, const Vec3& up) {
    Matrix34 m;
    const Vec3 x = normalised(cross(up, forward));
    const Vec3 y = normalised(cross(forward, x));
    m.setAxis(0, x);
    m.setAxis(1, y);
    m.setAxis(2, forward);
    m.setTranslation({0, 0, 0});
    return m;
}

Vec3 unprojectScreenPoint(const Vec2& point, float a, float b, const Vec3& offset, const Matrix34& m) {
    const float s = b / a;
    const Vec3 q{s * point.x, s * point.y, 0.f};
    // The dot products give q's components along m's axes, which for orthonormal axes undoes the
    // rotation without inverting a matrix; the offset comes off afterwards.
    return Vec3{dot(q, m.axis(0)), dot(q, m.axis(1)), dot(q, m.axis(2))} - offset;
}

int orientationCode(float angleA, float angleB) {
    // Angles are compared in whole thousandths of a radian to absorb float error: 1.5707964
    // becomes 1571. Equivalent angles are not folded together, so -pi/2 does not match 4712, and
    // unlisted pairs give 0.
    const long a = std::lround(angleA * 1000.f), b = std::lround(angleB * 1000.f);
    if (a == 0 && b == 0) return 1;
    if (a == 0 && b == 1571) return 2;
    if (a == 0 && b == 3142) return 3;
    if (a == 0 && b == 4712) return 4;
    if (a == 1571 && b == 0) return 5;
    if (a == 4712 && b == -3142) return 6;
    return 0;
}

static float horizontalDistance(const Vec3& v, float cx, float cz) {
    const float dx = v.x - cx, dz = v.z - cz;
    return std::sqrt(dx * dx + dz * dz);
}

// centre is compared with the transformed vertices, so it must already be in the space m maps to.
float maxHorizontalDistance(const std::vector<Vec3>& vertices, const Vec3& centre, const Matrix34& m) {
    float best = 0.f;
    for (const Vec3& v : vertices) {
        const float r = horizontalDistance(m.transformPoint(v), centre.x, centre.z);
        if (r > best) best = r;
    }
    return best;
}

// ---- Box3 ----

Vec3 Box3::corner(int i) const {
    const bool hx = i == 1 || i == 2 || i == 5 || i == 6;
    const bool hy = i == 2 || i == 3 || i == 6 || i == 7;
    const bool hz = i >= 4;
    return {hx ? max.x : min.x, hy ? max.y : min.y, hz ? max.z : min.z};
}

float Box3::addPoint(const Vec3& p) {
    // Two independent checks, since the first point added to an empty box must set both min and
    // max.
    for (int a = 0; a < 3; ++a) {
        if (p[a] < min[a]) min[a] = p[a];
        if (p[a] > max[a]) max[a] = p[a];
    }
    const float hx = max.x - (min.x + max.x) * 0.5f;
    const float hz = max.z - (min.z + max.z) * 0.5f;
    const float h = std::sqrt(hx * hx + hz * hz);
    // The centre moves as the box grows, so the radius is only ever raised. Points (0,0,0) and
    // (6,0,8) give half a diagonal of 5.
    if (h > radius) radius = h;
    return h;
}

// other must not be empty: its inverted corners at 1e8 and -1e8 would stretch this box to those
// limits.
void Box3::addBox(const Box3& other) {
    for (int i = 0; i < 8; ++i) addPoint(other.corner(i));
}

void Box3::transform(const Box3& other, const Matrix34& m) {
    // All eight corners are needed because a rotation can make any of them an extreme; the result
    // encloses the turned box and can be looser than one built from the vertices.
    for (int i = 0; i < 8; ++i) addPoint(m.transformPoint(other.corner(i)));
}

Box3 Box3::transformed(const Matrix34& m) const {
    Box3 b;
    b.transform(*this, m);
    return b;
}

void Box3::translate(const Vec3& v) {
    min += v;
    max += v;
}

// Factors must not be negative, or min ends up above max and the box reads as empty.
void Box3::scale(const Vec3& s) {
    min = {min.x * s.x, min.y * s.y, min.z * s.z};
    max = {max.x * s.x, max.y * s.y, max.z * s.z};
}

// The else is sound only while lo <= hi already holds, so callers start both from a real vertex,
// not from the empty box.
static void growMinMax(Vec3& lo, Vec3& hi, const Vec3& v) {
    for (int a = 0; a < 3; ++a) {
        if (v[a] < lo[a])
            lo[a] = v[a];
        else if (v[a] > hi[a])
            hi[a] = v[a];
    }
}

void Box3::fromVertices(const std::vector<Vec3>& vertices) {
    if (vertices.empty()) {
        reset();
        return;
    }
    min = max = vertices[0];
    for (const Vec3& v : vertices) growMinMax(min, max, v);
    const float cx = (min.x + max.x) * 0.5f, cz = (min.z + max.z) * 0.5f;
    radius = 0.f;
    // Needs a second pass because the centre is known only after the first. The result can be
    // tighter than the half diagonal: x-z points (1,0), (-1,0), (0,1), (0,-1) give 1, not 1.414.
    for (const Vec3& v : vertices) {
        const float r = horizontalDistance(v, cx, cz);
        if (r > radius) radius = r;
    }
}

void Box3::fromTransformedVertices(const std::vector<Vec3>& vertices, const Matrix34& m) {
    if (vertices.empty()) {
        reset();
        return;
    }
    min = max = m.transformPoint(vertices[0]);
    for (const Vec3& v : vertices) growMinMax(min, max, m.transformPoint(v));
    radius = maxHorizontalDistance(vertices, centre(), m);
}

// axis need not be unit length; lo and hi scale with it, so compare them only with dot products
// against the same axis.
void Box3::projectOntoAxis(const Vec3& axis, float& lo, float& hi) const {
    lo = 1e8f;
    hi = -1e8f;
    for (int i = 0; i < 8; ++i) {
        const float d = dot(axis, corner(i));
        if (d < lo) lo = d;
        if (d > hi) hi = d;
    }
}

// Separating-axis test: three box axes, the triangle's normal, then the nine cross products of
// triangle edges and box axes. One axis with disjoint ranges proves a miss. The first two stages
// also reject mere contact, so a triangle lying in a face does not intersect, nor does one with a
// zero normal.
bool Box3::intersectsTriangle(const Vec3& t0, const Vec3& t1, const Vec3& t2) const {
    for (int a = 0; a < 3; ++a) {
        const float tmin = std::fmin(t0[a], std::fmin(t1[a], t2[a]));
        const float tmax = std::fmax(t0[a], std::fmax(t1[a], t2[a]));
        if (tmax <= min[a] || tmin >= max[a]) return false;
    }
    const Vec3 n = triangleNormalUnnormalised(t0, t1, t2);
    const double dist = dot(n, t0);
    float pmin, pmax;
    projectOntoAxis(n, pmin, pmax);
    if (dist >= pmax || dist <= pmin) return false;
    const Vec3 edges[3] = {t0 - t1, t1 - t2, t2 - t0};
    const Vec3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vec3& e : edges) {
        for (const Vec3& u : units) {
            const Vec3 axis = cross(e, u);
            // An edge parallel to a box axis gives no direction to separate along.
            if (axis.x == 0 && axis.y == 0 && axis.z == 0) continue;
            projectOntoAxis(axis, pmin, pmax);
            float tmin = 1e8f, tmax = -1e8f;
            for (const Vec3* t : {&t0, &t1, &t2}) {
                const float d = dot(axis, *t);
                if (d < tmin) tmin = d;
                if (d > tmax) tmax = d;
            }
            if (tmin > pmax || tmax < pmin) return false;
        }
    }
    return true;
}

bool Box3::sectionWithPlane(const Vec3& n, const Vec3& p, std::vector<Vec3>& out) const {
    out.clear();
    if (out.capacity() < 7) out.reserve(7);
    const float d = -dot(n, p);
    const Vec3 dx{max.x - min.x, 0, 0}, dy{0, max.y - min.y, 0}, dz{0, 0, max.z - min.z};
    const Vec3 starts[12] = {
        {min.x, min.y, min.z}, {min.x, max.y, min.z}, {min.x, min.y, max.z}, {min.x, max.y, max.z},
        {min.x, min.y, min.z}, {max.x, min.y, min.z}, {min.x, min.y, max.z}, {max.x, min.y, max.z},
        {min.x, min.y, min.z}, {max.x, min.y, min.z}, {min.x, max.y, min.z}, {max.x, max.y, min.z}};
    // Edges come in fours along x, y and z, matching the order of starts. An edge lying in the
    // plane yields nothing itself, but the edges crossing at its ends supply its corners: for the
    // plane z = min.z the four z edges give the whole face.
    for (int e = 0; e < 12; ++e) {
        const Vec3& dir = e < 4 ? dx : (e < 8 ? dy : dz);
        Vec3 hit;
        if (segmentPlaneIntersection(dir, starts[e], n, d, hit)) out.push_back(hit);
    }
    if (out.empty()) return false;
    // Insertion sort of the points after the first by the turn about it; stable, and well
    // defined when points repeat (the rule is not a strict weak ordering then).
    const Vec3 s0 = out[0];
    auto before = [&](const Vec3& a, const Vec3& b) { return dot(cross(a - s0, b - s0), n) < 0; };
    for (size_t i = 2; i < out.size(); ++i) {
        // Copied by value, because the shifting below overwrites this slot. Stopping at j = 1
        // keeps the pivot in out[0].
        const Vec3 v = out[i];
        size_t j = i;
        while (j > 1 && before(v, out[j - 1])) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = v;
    }
    return true;
}

void Box3::extend(float x, float y, float z) {
    const Vec3 v{x, y, z};
    for (int a = 0; a < 3; ++a) {
        if (v[a] < min[a]) min[a] = v[a];
        if (v[a] > max[a]) max[a] = v[a];
    }
}

void Box3::moveCentreTo(const Vec3& p) {
    // Taken before min changes, since centre() reads both corners.
    const Vec3 d = p - centre();
    min += d;
    max += d;
}

void Box3::radiusAbout(const std::vector<Vec3>& vertices, const Vec3& p) {
    radius = 0.f;
    for (const Vec3& v : vertices) {
        const float r = horizontalDistance(v, p.x, p.z);
        if (r > radius) radius = r;
    }
}

// box must be another object than this one, because reset runs before its corners are read.
void Box3::fromTransformedBox(const Box3& box, const Matrix34& m) {
    reset();
    transform(box, m);
}

void Box3::fromFloats(const std::vector<float>& xyz) {
    // Fewer than three floats leave the box as it was, where fromVertices would reset it. An
    // incomplete last triple is ignored: 8 floats give two points.
    if (xyz.size() < 3) return;
    min = max = Vec3{xyz[0], xyz[1], xyz[2]};
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
        const Vec3 v{xyz[i], xyz[i + 1], xyz[i + 2]};
        for (int a = 0; a < 3; ++a) {
            if (v[a] < min[a]) min[a] = v[a];
            if (v[a] > max[a]) max[a] = v[a];
        }
    }
}

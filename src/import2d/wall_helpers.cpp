// Profiled walls and polyline strokes.
#include "import2d/wall_helpers.h"

#include <cmath>

#include "model/geometry.h"
#include "outlines/offset_layers.h"
#include "outlines/tessellation.h"

namespace {

// Appends one triangle with its normal repeated per corner. Vertices are not shared between
// triangles, so both arrays must grow in step, entry for entry.
void emit(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, const Vec3& a, const Vec3& b, const Vec3& c,
          const Vec3& n) {
    vertices.insert(vertices.end(), {a, b, c});
    normals.insert(normals.end(), {n, n, n});
}

}  // namespace

// Coincident points give a zero vector instead of a division by zero, so the callers' normals stay
// finite.
Vec2 scaledDirection(const Vec2& from, const Vec2& to, float length) {
    const Vec2 d = to - from;
    const float len = d.length();
    return len > 0 ? d * (length / len) : Vec2();
}

// The cap sits at from and points towards to; w is half the stroke's width. Points run from the
// right side to the left as seen facing to, and strokePolyline relies on that order. With from
// (0,0), to (1,0) and w 2, n is (0,2) and a flat cap gives (0,-2), then (0,2).
void addLineCap(std::vector<Vec2>& points, const Vec2& from, const Vec2& to, float w, int style) {
    const Vec2 d = scaledDirection(from, to, w);
    const Vec2 n(-d.y, d.x);
    switch (style) {
    case kCapFlat:
        points.push_back(from - n);
        points.push_back(from + n);
        break;
    case kCapSquare:
        points.push_back(from + d - n);
        points.push_back(from + d + n);
        break;
    case kCapRound:
        // From the right side through the tip to the left side.
        for (float t = 0; t < 3.1415927f; t += 0.02f)
            points.push_back(from - n * std::cos(t) + d * std::sin(t));
        // The loop's last step is near t = 3.14, just short of pi, so the exact left end is added
        // here.
        points.push_back(from + n);
        break;
    default: break;
    }
}

namespace {

Vec2 leftNormal(const Vec2& a, const Vec2& b, float w) {
    const Vec2 d = scaledDirection(a, b, w);
    return {-d.y, d.x};
}

// The offset point(s) at a vertex between two segments: the miter point, or both segment ends
// (a bevel) where the corner is so sharp that the miter would reach past 4 half-widths.
void joinPoints(std::vector<Vec2>& side, const Vec2& p, const Vec2& nIn, const Vec2& nOut, float s, float w) {
    Vec2 m = nIn + nOut;
    const float len = m.length();
    // On a full reversal the normals cancel and the sum has no usable direction, so the bevel
    // below is taken.
    if (len > 1e-6f * w) {
        m = m * (1.0f / len);
        const float c = (m.x * nOut.x + m.y * nOut.y) / w;  // cosine of half the turn
        if (c > 0.25f) {
            side.push_back(p + m * (s * w / c));
            return;
        }
    }
    side.push_back(p + nIn * s);
    side.push_back(p + nOut * s);
}

std::vector<float> flatPoints(const std::vector<Vec2>& pts) {
    std::vector<float> c;
    for (const Vec2& v : pts) c.insert(c.end(), {v.x, v.y});
    return c;
}

}  // namespace

// w is the half-width. Fewer than two distinct points, or a w that is zero, negative or NaN,
// leaves the output untouched.
void strokePolyline(const std::vector<float>& flat, std::vector<float>& output, bool closed, float w, int capStyle) {
    std::vector<Vec2> p;
    for (size_t i = 0; i + 1 < flat.size(); i += 2) {
        const Vec2 v(flat[i], flat[i + 1]);
        if (p.empty() || !(p.back() == v)) p.push_back(v);  // repeated points make no segment
    }
    // The closing segment is implied by the modulo below, so a repeated first point would add a
    // segment of zero length with no normal.
    if (closed && p.size() > 2 && p.front() == p.back()) p.pop_back();
    if (p.size() < 2 || !(w > 0)) return;
    const size_t n = p.size();
    const size_t segments = closed ? n : n - 1;
    std::vector<Vec2> normal(segments);
    for (size_t i = 0; i < segments; ++i) normal[i] = leftNormal(p[i], p[(i + 1) % n], w);
    // Both sides with miter joins, walked in the same direction.
    std::vector<Vec2> right, left;
    for (float s : {-1.0f, 1.0f}) {
        std::vector<Vec2>& side = s < 0 ? right : left;
        if (!closed) side.push_back(p[0] + normal[0] * s);
        for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
            joinPoints(side, p[i], normal[(i + segments - 1) % segments], normal[i], s, w);
        if (!closed) side.push_back(p[n - 1] + normal[segments - 1] * s);
    }
    ContourList contours;
    if (closed) {
        contours.push_back(flatPoints(right));
        // Reversed, so the two loops wind in opposite directions and cancel inside the inner one:
        // the nonzero rule then leaves the middle open.
        contours.push_back(flatPoints(std::vector<Vec2>(left.rbegin(), left.rend())));
    } else {
        // Right side, the end cap, the left side back, the start cap; the caps supply the side ends.
        std::vector<Vec2> outline(right.begin() + 1, right.end() - 1);
        addLineCap(outline, p[n - 1], p[n - 1] + (p[n - 1] - p[n - 2]), w, capStyle);
        // Walks back from the last but one entry to index 1. It counts by the side's size because
        // a bevel puts two points at one vertex.
        for (size_t i = left.size() - 1; i-- > 1;) outline.push_back(left[i]);
        // Facing backwards, this cap's right is the path's left, so it carries on from the left
        // side and ends where the right side starts.
        addLineCap(outline, p[0], p[0] - (p[1] - p[0]), w, capStyle);
        contours.push_back(flatPoints(outline));
    }
    tessellateNonzero(contours, &output, nullptr);
}

// Stretches the profile between the lower and upper edges and joins each profile segment to a
// quad. It expects the profile's minimum at (0,0). Each end has its own scale, so neighbouring
// quads that share a ring point meet in the same corners.
void sweepProfileQuad(const Vec3& lower0, const Vec3& lower1, const Vec3& upper0, const Vec3& upper1,
                      const WallProfile& profile, std::vector<Vec3>& vertices, std::vector<Vec3>& normals) {
    const float W = profile.maxX, H = profile.maxY;
    // A profile without width or height has nothing to scale by; a step of 0 keeps its points at
    // the lower edge's position on that axis.
    auto step = [](float v, float by) { return by != 0 ? v / by : 0.0f; };
    const Vec2 e(step(upper0.x - lower0.x, W), step(upper0.y - lower0.y, W));
    const float g = step(upper0.z - lower0.z, H);
    const Vec2 h(step(upper1.x - lower1.x, W), step(upper1.y - lower1.y, W));
    const float m = step(upper1.z - lower1.z, H);
    auto corner = [&](const Vec3& base, const Vec2& horizontal, float vertical, const Vec2& q) {
        // Profile y runs downwards: y = H lands on the lower edge and y = 0 on the upper. With H
        // 100 and a rise of 3000, vertical is 30 and y = 25 lies 2250 above the base.
        return Vec3(base.x + horizontal.x * q.x, base.y + horizontal.y * q.x, base.z + vertical * (H - q.y));
    };
    for (size_t i = 0; i + 1 < profile.points.size(); ++i) {
        const Vec2& P = profile.points[i];
        const Vec2& Q = profile.points[i + 1];
        const Vec3 A = corner(lower0, e, g, P), B = corner(lower1, h, m, P);
        const Vec3 C = corner(lower0, e, g, Q), D = corner(lower1, h, m, Q);
        const Vec3 n = triangleNormal(A, B, C);
        emit(vertices, normals, A, B, C, n);
        emit(vertices, normals, C, B, D, n);
    }
}

void buildProfiledWalls(const std::vector<BezierPath>& outlines, std::vector<Vec3>& vertices,
                        std::vector<Vec3>& normals, float offset, float height, WallProfile& profile,
                        const float* baseZ) {
    if (!(offset > 0)) return;
    // Moves the caller's profile to the origin in place; the minimums are zeroed last because the
    // points and maximums still need them. A second call shifts by nothing.
    for (Vec2& q : profile.points) q = Vec2(q.x - profile.minX, q.y - profile.minY);
    profile.maxX -= profile.minX;
    profile.maxY -= profile.minY;
    profile.minX = profile.minY = 0;
    const float base = baseZ ? *baseZ : 0.0f;
    std::vector<RingPair> rings;
    buildOffsetRings(outlines, rings, 40, offset, base, base + height);
    for (const RingPair& ring : rings) {
        const std::vector<Vec3>& L = ring.first;
        const std::vector<Vec3>& U = ring.second;
        const size_t n = std::min(L.size(), U.size());
        for (size_t k = 0; k < n; ++k) {
            const size_t next = (k + 1) % n;
            // A profile of fewer than two points has no segment to sweep, so the wall becomes a
            // plain quad of two triangles.
            if (profile.points.size() < 2) {
                const Vec3 nrm = triangleNormal(L[k], L[next], U[k]);
                emit(vertices, normals, L[k], L[next], U[k], nrm);
                emit(vertices, normals, U[k], L[next], U[next], nrm);
            } else {
                sweepProfileQuad(L[k], L[next], U[k], U[next], profile, vertices, normals);
            }
        }
    }
}

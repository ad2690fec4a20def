// Polygon-set utilities: polygons from point lists, cyclic sub-ranges, splitting at
// self-crossings, segment intersection and the debug drawings.
#include "app/core/random.h"
#include "outlines/outline_polygon.h"
#include "platform/gfx.h"
#include "platform/log.h"

namespace {

constexpr int kDebugPoints = 16000;  // the polygon point buffer, three floats per entry
float g_debugPoints[kDebugPoints * 3];

// A product of two floats fits a double exactly, so equal products cancel to exactly 0, which the
// parallel test in segmentIntersection relies on.
double cross(const Vec2& a, const Vec2& b) { return double(a.x) * b.y - double(a.y) * b.x; }

}  // namespace

OutlinePolygon::OutlinePolygon(std::vector<Vec2>&& pointList, int32_t polygonTag) : tag(polygonTag) {
    for (const Vec2& p : pointList) addPoint(p);
    // Swapping with an empty vector frees the caller's storage here, which taking an rvalue
    // reference alone would not do.
    std::vector<Vec2>().swap(pointList);
}

// Solves a0 + t * r = b0 + u * s with cross products. Touching ends count as a hit; parallel
// segments do not, even when they overlap, and point is then left alone. For (0,0)-(4,4) and
// (0,4)-(4,0), det is -32, t and u are 0.5 and the point is (2,2).
bool segmentIntersection(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& point) {
    const Vec2 r = a1 - a0, s = b1 - b0, q = b0 - a0;
    const double det = cross(r, s);
    if (det == 0.0) return false;
    const double t = cross(q, s) / det, u = cross(q, r) / det;
    if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) return false;
    point = {static_cast<float>(a0.x + t * r.x), static_cast<float>(a0.y + t * r.y)};
    return true;
}

OutlinePolygon OutlinePolygon::subPolygon(int first, int last) const {
    OutlinePolygon out;
    out.tag = tag;
    const int n = static_cast<int>(points.size());
    if (n == 0) return out;
    // Wraps any index, negative ones too. Both ends are included: with 5 points, 3 to 1 gives 3,
    // 4, 0, 1. Equal indices give the whole polygon.
    const int a = ((first % n) + n) % n, b = ((last % n) + n) % n;
    if (a == b) {
        out.points = points;
        return out;
    }
    for (int i = a;; i = (i + 1) % n) {
        out.points.push_back(points[static_cast<size_t>(i)]);
        if (i == b) break;
    }
    return out;
}

void OutlinePolygon::splitAtSelfIntersections(PolygonSet& out) const {
    const int n = static_cast<int>(points.size());
    if (n <= 2) return;
    for (int i = 0; i + 3 <= n; ++i)
        for (int j = i + 3; j <= n; ++j) {
            if (i == 0 && j == n) continue;  // adjacent through the closing edge
            Vec2 x;
            if (!segmentIntersection(points[i], points[i + 1], points[j - 1], points[j % n], x)) continue;
            // Cuts at the first crossing found; each part gets x as its closing corner. Both have
            // fewer points than this polygon, so the recursion ends. The bow tie (0,0), (4,4),
            // (4,0), (0,4) becomes two triangles meeting at (2,2).
            OutlinePolygon a = subPolygon(i + 1, j - 1), b = subPolygon(j % n, i);
            a.points.push_back(x);
            b.points.push_back(x);
            a.splitAtSelfIntersections(out);
            b.splitAtSelfIntersections(out);
            return;
        }
    // Parts were built by writing points directly, so bounds and leftmost are reset and the points
    // go through addPoint again.
    OutlinePolygon copy = *this;
    copy.points.clear();
    copy.bounds.reset();
    copy.leftmost = Vec2(1e20f, 0.0f);
    for (const Vec2& p : points) copy.addPoint(p);
    out.polygons.push_back(std::move(copy));
}

PolygonSet PolygonSet::fromSelfIntersecting(const OutlinePolygon& polygon) {
    PolygonSet set;
    polygon.splitAtSelfIntersections(set);
    return set;
}

void OutlinePolygon::draw() const {
    const size_t n = points.size();
    if (n < 2) return;
    int count = 0;
    bool dropped = false;
    const auto put = [&](const Vec2& p) {
        if (count >= kDebugPoints) {
            dropped = true;
            return;
        }
        g_debugPoints[3 * count] = p.x;
        g_debugPoints[3 * count + 1] = p.y;
        g_debugPoints[3 * count + 2] = -0.9f;
        ++count;
    };
    for (const Vec2& p : points) put(p);
    if (closed) put(points.front());
    if (dropped) logError("Polygon drawing: points beyond %d dropped", kDebugPoints);
    gfxSetColourStream(nullptr);
    gfxSetUVStream(nullptr);
    gfxSetVertexStreamAlt(g_debugPoints);
    gfxDrawElements(3, nullptr, count);
    gfxFlush();
}

void PolygonSet::drawDebug() const {
    for (const OutlinePolygon& p : polygons) {
        // Stored first because C++ does not fix the order in which arguments are evaluated.
        const int r1 = programRand(), r2 = programRand(), r3 = programRand();
        glColor4ub(static_cast<GLubyte>(r3 % 255), static_cast<GLubyte>(r2 % 255), static_cast<GLubyte>(r1 % 255), 255);
        p.draw();
    }
}

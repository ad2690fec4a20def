/*
 * Holds outlines as cubic curve contours and converts them to and from polygons. A contour keeps
 * points, in handles and out handles in three parallel arrays that must stay equally long; handles
 * are offsets from their point, not positions. Polygons come in with handles computed by
 * smoothHandles, are joined, scaled, moved or hit-tested as curves, and go out again through
 * flattenInto. BezierPath gathers contours through addContour, which keeps its point total and box
 * in step. The boxes serve as early rejection in hit tests, so they have to cover the curves
 * before those tests are used.
 */
#include "outlines/bezier_path.h"

#include <cmath>
#include <utility>

#include "outlines/polygon_rasterizer.h"
#include "platform/log.h"

namespace {

// Tests a square rather than a circle: both axis differences must be under 2, so (0,0) and
// (1.9,1.9) count as near.
bool nearPoint(const Vec2& a, const Vec2& b) { return std::fabs(a.x - b.x) < 2.0f && std::fabs(a.y - b.y) < 2.0f; }

bool isZero(const Vec2& v) { return v.x == 0.0f && v.y == 0.0f; }

}  // namespace

// ---- BezierContour: building -------------------------------------------------------------

int BezierContour::pieceCount() const {
    const int n = static_cast<int>(points.size());
    if (closed) return n;
    return n > 1 ? n - 1 : 0;
}

void BezierContour::addPoint(const Vec2& p, const Vec2& in, const Vec2& out) {
    points.push_back(p);
    inHandles.push_back(in);
    outHandles.push_back(out);
    // Only the point itself enters the box; a curve bulging past its points is covered after
    // updateCurveBounds.
    bounds.grow(p);
}

// Appends the corners in order around the box, starting at the minimum of both axes. A positive
// margin moves each side outwards.
void BezierContour::addRectangle(const boundingBox& box, float margin) {
    addPoint({box.minX - margin, box.minY - margin});
    addPoint({box.maxX + margin, box.minY - margin});
    addPoint({box.maxX + margin, box.maxY + margin});
    addPoint({box.minX - margin, box.maxY + margin});
    closed = 1;
}

namespace {

// Appends src's points from the second on to dst; a point meeting dst's first point closes dst
// instead. Returns whether the chain closed.
bool appendChain(BezierContour& dst, const BezierContour& src) {
    bool closedByJoin = false;
    // The two meeting ends become one point: dst keeps its position and in handle and takes the
    // out handle of src's first point. Both contours must be non-empty.
    dst.outHandles.back() = src.outHandles.front();
    for (size_t k = 1; k < src.points.size(); ++k) {
        // With dst A B C and src C D A, D is added and the second A only hands its in handle to
        // dst's first point, so the result is A B C D, closed, without a doubled start.
        if (nearPoint(src.points[k], dst.points.front())) {
            dst.inHandles.front() = src.inHandles[k];
            closedByJoin = true;
        } else {
            dst.addPoint(src.points[k], src.inHandles[k], src.outHandles[k]);
        }
    }
    return closedByJoin;
}

}  // namespace

// Joins only an end to a start, so the direction of both contours is kept; two that meet start to
// start or end to end are refused with false.
bool BezierContour::joinWith(BezierContour& other) {
    if (points.empty() || other.points.empty()) return false;
    if (nearPoint(points.back(), other.points.front())) {
        if (appendChain(*this, other)) closed = 1;
        return true;
    }
    // Here other comes first, so this contour is appended to it and the combined arrays are then
    // moved back. other ends up without points, whereas in the case above it keeps them.
    if (nearPoint(points.front(), other.points.back())) {
        const bool closedByJoin = appendChain(other, *this);
        points = std::move(other.points);
        inHandles = std::move(other.inHandles);
        outHandles = std::move(other.outHandles);
        bounds = other.bounds;
        other.points.clear();
        other.inHandles.clear();
        other.outHandles.clear();
        if (closedByJoin) closed = 1;
        return true;
    }
    return false;
}

// Both handles lie along the line from prev to next, with lengths shared by the distances to each
// neighbour. For (0,0), (1,0), (4,0), g = 1 and h = 3, which gives in = (-0.5523, 0) and out =
// (1.6569, 0). If prev equals next, d is zero and the point stays a sharp tip.
void smoothHandles(const Vec2& prev, const Vec2& point, const Vec2& next, Vec2& in, Vec2& out) {
    const float g = (point - prev).length();
    const float h = (next - point).length();
    const Vec2 d = next - prev;
    if (!(g + h > 0.0f)) {
        // A point on top of both neighbours has no direction: no handles.
        in = Vec2();
        out = Vec2();
        return;
    }
    in = d * (-0.5523f * g / (g + h));
    out = d * (0.5523f * h / (g + h));
}

BezierContour::BezierContour(OutlinePolygon&& polygon) {
    const size_t n = polygon.points.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 in, out;
        // The indices wrap, so the first point takes the last as its predecessor and the other way
        // round.
        smoothHandles(polygon.points[(i + n - 1) % n], polygon.points[i], polygon.points[(i + 1) % n], in, out);
        addPoint(polygon.points[i], in, out);
    }
    closed = 1;
    bounds.growBox(polygon.bounds);
    // Swapping with an empty vector releases the storage, which clear() would not promise; the
    // source polygon is left without points.
    std::vector<Vec2>().swap(polygon.points);
}

BezierContour BezierContour::fromPolygonOpen(OutlinePolygon&& polygon) {
    BezierContour c;
    const size_t n = polygon.points.size();
    // The last point is left out and only shapes the handles of its two neighbours, so n points
    // give n - 1.
    for (size_t i = 0; i + 1 < n; ++i) {
        Vec2 in, out;
        smoothHandles(polygon.points[(i + n - 1) % n], polygon.points[i], polygon.points[(i + 1) % n], in, out);
        c.addPoint(polygon.points[i], in, out);
    }
    std::vector<Vec2>().swap(polygon.points);
    return c;
}

// ---- BezierContour: boxes, transforms, distance ---------------------------------------------

void BezierContour::updateCurveBounds() {
    bounds.reset();
    const size_t n = points.size();
    const size_t pieces = (closed || n <= 1) ? n : n - 1;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        const Vec2 p0 = points[i], c1 = p0 + outHandles[i], p3 = points[j], c2 = p3 + inHandles[j];
        const float s = flatteningStepOf(p0, c1, c2, p3, 6.0f, 14.0f);
        // Samples the curve itself instead of its control points, which may lie far outside it.
        // The step must be positive for the loop to end. t = 1 is not sampled, as it is the start
        // of the next piece; an open contour gets its last point separately below.
        for (float t = 0.0f; t < 1.0f; t += s) bounds.grow(cubicPoint(p0, c1, c2, p3, t));
    }
    if (!closed && n > 0) bounds.grow(points.back());
}

void BezierContour::scale(float sx, float sy) {
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = {points[i].x * sx, points[i].y * sy};
        // Being offsets, handles scale by the same factors as the points, while translate leaves
        // them alone.
        inHandles[i] = {inHandles[i].x * sx, inHandles[i].y * sy};
        outHandles[i] = {outHandles[i].x * sx, outHandles[i].y * sy};
    }
    bounds.scale(sx, sy);
}

void BezierContour::translate(const Vec2& d) {
    for (Vec2& p : points) p = p + d;
    bounds.translate(d);
}

// The cross product divided by the length: for a (0,0), b (2,0), p (1,3) it is 6 / 2 = 3, and p on
// the other side gives -3. a and b must differ.
float signedDistanceToLine(const Vec2& a, const Vec2& b, const Vec2& p) {
    return ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / (b - a).length();
}

float pointDistance(const Vec2& a, const Vec2& b) { return (b - a).length(); }

float distanceToSegment(const Vec2& a, const Vec2& b, const Vec2& p) {
    if ((p.x < a.x && p.x < b.x) || (p.x > a.x && p.x > b.x) || (p.y < a.y && p.y < b.y) ||
        (p.y > a.y && p.y > b.y)) {
        // Outside the chord's box the distance to its midpoint stands in for the exact one. It is
        // never too small and at most half a chord length too large, which short flattened chords
        // keep low.
        const Vec2 mid((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        return (p - mid).length();
    }
    // A zero-length chord has no perpendicular and never counts as a hit.
    if (a == b) return 1e20f;
    return signedDistanceToLine(a, b, p);
}

float pieceLength(const Vec2& p0, const Vec2& c1, const Vec2& c2, const Vec2& p3) {
    const float s = flatteningStepOf(p0, c1, c2, p3, 6.0f, 14.0f);
    // The polyline length of the drawing's samples, so that a stroke texture repeated n times
    // along a contour shows n repetitions.
    float sum = 0.0f;
    Vec2 prev = p0;
    // Stopping at 0.999 keeps rounding in the summed t from adding a sample just short of the end;
    // the last chord goes to p3 exactly.
    for (float t = s; t < 0.999f; t += s) {
        const Vec2 q = cubicPoint(p0, c1, c2, p3, t);
        sum += (q - prev).length();
        prev = q;
    }
    return sum + (p3 - prev).length();
}

// Returns the distance of the first chord found closer than tolerance, not the smallest one, and
// 1e20 if there is none. margin only widens the box used for the early exit.
float BezierContour::distanceToPoint(const Vec2& p, float margin, float tolerance) const {
    if (!(bounds.minX - margin < p.x && p.x < bounds.maxX + margin && bounds.minY - margin < p.y &&
          p.y < bounds.maxY + margin))
        return 1e20f;
    const size_t n = points.size();
    const size_t pieces = closed ? n : (n > 0 ? n - 1 : 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        const Vec2 p0 = points[i], c1 = p0 + outHandles[i], p3 = points[j], c2 = p3 + inHandles[j];
        const float s = flatteningStepOf(p0, c1, c2, p3, 6.0f, 14.0f);
        Vec2 prev = p0;
        for (float t = s; t < 0.999f; t += s) {
            const Vec2 q = cubicPoint(p0, c1, c2, p3, t);
            // The perpendicular distance carries a sign for the side of the chord, which is
            // dropped here.
            const float d = std::fabs(distanceToSegment(prev, q, p));
            if (tolerance > d) return d;
            prev = q;
        }
        const float d = std::fabs(distanceToSegment(prev, p3, p));
        if (tolerance > d) return d;
    }
    return 1e20f;
}

// ---- Flattening ----------------------------------------------------------------------------

void BezierContour::flattenInto(OutlinePolygon& polygon) const {
    const size_t n = points.size();
    if (n == 0) return;
    const size_t pieces = closed ? n : n - 1;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        // Each piece adds its start and inner samples but not its end, which the next piece adds.
        // A closed contour therefore does not repeat its first point, and an open one needs its
        // last point added after the loop.
        polygon.addPoint(points[i]);
        if (isZero(outHandles[i]) && isZero(inHandles[j])) continue;
        const Vec2 c1 = points[i] + outHandles[i], c2 = points[j] + inHandles[j];
        // Catches handles too small to change the coordinates in float: 1000 + 0.00001 is still
        // 1000, so the piece is straight.
        if (c1 == points[i] && c2 == points[j]) continue;
        const float s = flatteningStepOf(points[i], c1, c2, points[j], 8.0f, 15.0f);
        for (float t = s; t < 0.99f; t += s) polygon.addPoint(cubicPoint(points[i], c1, c2, points[j], t));
    }
    if (!closed && n >= 2) polygon.addPoint(points.back());
    polygon.closed = closed;
}

OutlinePolygon BezierContour::toPolygon() const {
    OutlinePolygon p;
    flattenInto(p);
    return p;
}

void BezierContour::toPolygonSet(PolygonSet& set) const { set.polygons.push_back(toPolygon()); }

PolygonSet BezierContour::strokeToPolygons(float h) const {
    OutlinePolygon p;
    flattenInto(p);
    PolygonSet set;
    for (OutlinePolygon& loop : simpleLoopsOf(std::move(p)))
        for (OutlinePolygon& w : loop.offsetToWalls(h)) {
            // The box has to be read before the wall is moved into the set.
            set.bounds.growBox(w.bounds);
            set.polygons.push_back(std::move(w));
        }
    return set;
}

// ---- BezierPath ----------------------------------------------------------------------------

BezierPath& BezierPath::operator=(const BezierPath& o) {
    if (this == &o) return *this;
    contours = o.contours;
    bounds = o.bounds;
    selectionBounds = o.selectionBounds;
    hasSelection = o.hasSelection;
    showPoints = o.showPoints;
    flag = o.flag;
    pointCount = o.pointCount;
    return *this;
}

bool BezierPath::addContour(BezierContour&& contour) {
    BezierContour taken(std::move(contour));
    // The caller's contour is emptied even when the path refuses it below.
    contour = BezierContour();
    // A total of exactly kMaxPathPoints still fits; one more is refused and leaves the path
    // unchanged.
    if (taken.points.size() + pointCount >= kMaxPathPoints + 1) {
        logError("Exceeded Max contour points!");
        return false;
    }
    pointCount += static_cast<uint32_t>(taken.points.size());
    bounds.growBox(taken.bounds);
    contours.push_back(std::move(taken));
    return true;
}

// Taking other by value lets a path be appended to itself, since the loop walks a copy while
// contours grows. A contour over the point limit is dropped, yet a smaller one after it may still
// fit.
void BezierPath::appendContours(BezierPath other) {
    for (const BezierContour& c : other.contours) {
        BezierContour copy(c);
        addContour(std::move(copy));
    }
}

void BezierPath::clear() {
    contours.clear();
    pointCount = 0;
    bounds.reset();
    flag = 0;
}

void BezierPath::removeContour(int index) {
    if (index < 0 || index >= static_cast<int>(contours.size())) return;
    // The count is lowered first, while the contour can still be read. The path's box is not
    // shrunk.
    pointCount -= static_cast<uint32_t>(contours[index].points.size());
    contours.erase(contours.begin() + index);
}

uint32_t BezierPath::countPoints() const {
    uint32_t n = 0;
    for (const BezierContour& c : contours) n += static_cast<uint32_t>(c.points.size());
    return n;
}

void BezierPath::clearSelection() {
    hasSelection = 0;
    for (BezierContour& c : contours) c.selected = 0;
}

// Also recounts pointCount, which brings the total used by addContour back in step after contours
// were edited directly.
void BezierPath::updateSelectionBounds() {
    hasSelection = 0;
    selectionBounds.reset();
    pointCount = 0;
    for (const BezierContour& c : contours) {
        pointCount += static_cast<uint32_t>(c.points.size());
        if (c.selected) {
            selectionBounds.growBox(c.bounds);
            hasSelection = 1;
        }
    }
}

// Compares box areas, not enclosed areas. The first of equals wins, and -1 means no contour has a
// box area above zero.
int BezierPath::largestContour() const {
    float best = 0.0f;
    int index = -1;
    for (size_t i = 0; i < contours.size(); ++i) {
        if (contours[i].bounds.isEmpty()) continue;
        const float a = contours[i].boxArea();
        if (a > best) {
            best = a;
            index = static_cast<int>(i);
        }
    }
    return index;
}

// The limit is inclusive, and 0 means that nothing fits under it.
float BezierPath::largestContourAreaBelow(float limit) const {
    float best = 0.0f;
    for (const BezierContour& c : contours) {
        if (c.bounds.isEmpty()) continue;
        const float a = c.boxArea();
        if (a <= limit && a > best) best = a;
    }
    return best;
}

void BezierPath::scale(float sx, float sy) {
    for (BezierContour& c : contours) c.scale(sx, sy);
    bounds.scale(sx, sy);
}

void BezierPath::translate(const Vec2& d) {
    for (BezierContour& c : contours) c.translate(d);
    bounds.translate(d);
}

int BezierPath::hitContour(float x, float y, float tolerance) const {
    if (!(bounds.minX - tolerance < x && x < bounds.maxX + tolerance && bounds.minY - tolerance < y &&
          y < bounds.maxY + tolerance))
        return -1;
    // A miss returns 1e20, which is above this start value, so it can never replace the answer -1.
    float best = 1e19f;
    int answer = -1;
    for (size_t i = 0; i < contours.size(); ++i) {
        // The best distance so far is passed as the limit, so a later contour takes over only when
        // it is strictly closer.
        const float d = contours[i].distanceToPoint({x, y}, tolerance, best);
        if (best > d) {
            best = d;
            answer = static_cast<int>(i);
        }
    }
    return answer;
}

BezierPath BezierPath::fromPolygonSet(PolygonSet&& set) {
    BezierPath path;
    // Each polygon gives up its points as it is converted; one that would exceed the point limit
    // is left out of the path.
    for (OutlinePolygon& p : set.polygons) path.addContour(BezierContour(std::move(p)));
    set.polygons.clear();
    return path;
}

void BezierPath::flattenAllInto(PolygonSet& set) const {
    for (const BezierContour& c : contours) {
        // A single point has no extent, so it yields no polygon.
        if (c.points.size() < 2) continue;
        OutlinePolygon p;
        c.flattenInto(p);
        set.bounds.growBox(p.bounds);
        set.polygons.push_back(std::move(p));
    }
}

// Destroying any path frees the shared rasterizer; the next filled drawing sets it up again.
BezierPath::~BezierPath() {
    PolygonRasterizer& r = sharedRasterizer();
    // This also runs for short-lived paths, such as the by-value argument of appendContours; the
    // flag avoids a second release.
    if (r.initialised) r.release();
}

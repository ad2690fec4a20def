#include "outlines/offset_layers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "outlines/extrusion.h"
#include "outlines/tessellation.h"

float outlinesMaxRadius(const std::vector<BezierPath>& paths) {
    boundingBox all;
    for (const BezierPath& p : paths) {
        all.minX = std::min(all.minX, p.bounds.minX);
        all.minY = std::min(all.minY, p.bounds.minY);
        all.maxX = std::max(all.maxX, p.bounds.maxX);
        all.maxY = std::max(all.maxY, p.bounds.maxY);
    }
    const Vec2 centre((all.minX + all.maxX) * 0.5f, (all.minY + all.maxY) * 0.5f);
    float r = 0.0f;
    for (const BezierPath& p : paths)
        for (const BezierContour& c : p.contours)
            for (const Vec2& q : c.points) r = std::max(r, (q - centre).length());
    return r;
}

float offsetScaleFactor(const std::vector<BezierPath>& paths, bool fit) {
    return fit ? std::max(1.0f, outlinesMaxRadius(paths) / 55.0f) : 1.0f;
}

PolygonSet mergeOuterOutlines(const PolygonSet& set) {
    std::vector<std::vector<float>> list, loops;
    set.toContourList(list);
    // Holes inside a wall of their own (a stroke's) and holes apart from everything (a wall's band
    // holes) bound only holes of the merge, which go.
    dropHolesInWalls(list);
    dropHolesApart(list);
    // Only the boundary loops are used: no triangle pass. They cross nowhere, so the outer ones
    // are those wound counter-clockwise (doubled area 10 or more, as boundaryByOrientation keeps).
    tessellateNonzero(list, nullptr, &loops);
    loops.erase(std::remove_if(loops.begin(), loops.end(),
                               [](const std::vector<float>& l) { return !(contourShoelaceSum(l) >= 10.0); }),
                loops.end());
    PolygonSet out;
    contourListToPolygonSet(loops, out);
    // A union of overlapping strokes leaves a corner of every stroke on a straight run, a float
    // step beside the line: the caps fan from a corner to all of them in facets without area.
    for (OutlinePolygon& p : out.polygons) p.removeDegenerateCorners(kWallPointStep);
    std::erase_if(out.polygons, [](const OutlinePolygon& p) { return p.points.size() < 3; });
    out.bounds.reset();
    for (const OutlinePolygon& p : out.polygons) out.bounds.growBox(p.bounds);
    return out;
}

namespace {

// Grows box (min x, min y, max x, max y) by the points; false where one is not finite.
bool growBoxBy(const std::vector<Vec2>& points, std::array<double, 4>& box) {
    bool finite = true;
    for (const Vec2& q : points) {
        finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
        box = {std::min(box[0], double(q.x)), std::min(box[1], double(q.y)), std::max(box[2], double(q.x)), std::max(box[3], double(q.y))};
    }
    return finite;
}

constexpr std::array<double, 4> kNoBox{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

}  // namespace

// A wall's inner rings bound only holes of the union (the ring inside its own outer ring), and a
// merge keeps the outer loops alone, so most of them go again (dropHolesInWalls, dropHolesApart).
// Those that come from the stroke's holes (strokeBandHoles, where the miter inner ring does not
// hold) cost the most to make, and where no other wall reaches into them they cannot change the
// outer loops; they are not made.
//
// Why, for a wall of half-width h > 0 around outline P (as offsetToWalls leaves it):
// - Every point of its outer ring A lies within h of P: each corner is P's corner moved h along
//   the bisector (miterOffsetPoint2D: no miter lengthening, sharp spikes included; a full
//   reversal stays on the corner), and each side runs between two such points, h(1-s) and hs
//   from the ends of P's side. The same holds for every ring with the corners moved t <= h: none
//   passes a point farther than h from P, so A winds around such a point as P does, however often
//   A crosses itself at the notches.
// - A hole of the stroke is a piece of the complement of the rectangles and octagons (which hold
//   every point within h of P) where P winds an odd number: its points lie farther than h from P,
//   inside P's box. There A winds w = P's winding and nothing else of the wall winds but the hole
//   (the stroke's holes do not overlap). With the hole the winding is w - 1 instead of w.
// - Where no other wall's box meets this wall's box, other walls wind 0 there. The region
//   (nonzero rule) then differs only where w = 1, the hole's inside, which the outer ring keeps
//   away from (A passes no point of the hole's closure, so it winds 1 all around it): the hole is
//   cut out of the region's inside and adds a clockwise loop of its own, which a merge of outer
//   outlines drops. Several loops of the same wall are each a hole of this kind.
// - The list's total area decides which way round the merge reads it (toContourList); leaving the
//   holes out raises it. It stays positive with them in where the holes' area, at most that of a
//   simple P, or of P's box less h all round, is less than the total: else nothing is skipped.
PolygonSet outerOutlinesOfWalls(PolygonSet set, float h) {
    const size_t count = set.polygons.size();
    std::vector<std::vector<OutlinePolygon>> walls(count);
    std::vector<uint8_t> holesLeft(count, 0);
    std::vector<std::array<double, 4>> boxes(count, kNoBox), outlineBoxes(count, kNoBox);
    double total = 0.0;
    bool anyLeft = false;
    for (size_t k = 0; k < count; ++k) {
        bool left = false;
        walls[k] = set.polygons[k].offsetToWallsWithoutHoles(h, left);
        holesLeft[k] = left;
        anyLeft = anyLeft || left;
    }
    // Boxes and area only where some wall's holes are yet to be made.
    std::vector<size_t> byLeft;
    bool finite = true;
    double widest = 0.0;
    for (size_t k = 0; anyLeft && k < count; ++k) {
        if (walls[k].empty()) continue;
        finite = growBoxBy(set.polygons[k].points, outlineBoxes[k]) && finite;
        boxes[k] = outlineBoxes[k];
        for (const OutlinePolygon& r : walls[k]) {
            finite = growBoxBy(r.points, boxes[k]) && finite;
            total += r.doubledArea();
        }
        byLeft.push_back(k);
        widest = std::max(widest, boxes[k][2] - boxes[k][0]);
    }
    // The walls whose holes go unmade: alone in their box (boxes that touch meet).
    std::vector<uint8_t> skip(count, 0);
    // (A point that is not finite has no place in a box: then nothing is skipped.)
    if (anyLeft && finite && h > 0.0f && std::isfinite(h)) {
        std::sort(byLeft.begin(), byLeft.end(), [&](size_t u, size_t v) { return boxes[u][0] < boxes[v][0] || (boxes[u][0] == boxes[v][0] && u < v); });
        for (size_t at = 0; at < byLeft.size(); ++at) {
            const size_t k = byLeft[at];
            if (!holesLeft[k]) continue;
            const std::array<double, 4>& b = boxes[k];
            const auto meets = [&](size_t o) {
                const std::array<double, 4>& ob = boxes[o];
                return ob[0] <= b[2] && b[0] <= ob[2] && ob[1] <= b[3] && b[1] <= ob[3];
            };
            bool alone = true;
            for (size_t o = at + 1; alone && o < byLeft.size() && !(boxes[byLeft[o]][0] > b[2]); ++o) alone = !meets(byLeft[o]);
            for (size_t o = at; alone && o-- > 0 && !(boxes[byLeft[o]][0] < b[0] - widest);) alone = !meets(byLeft[o]);
            skip[k] = alone;
        }
        // The bound on the skipped holes' doubled area: P's box less h all round, or P's own
        // where that leaves the total in doubt and P is simple.
        const auto shrunkBox = [&](size_t k) {
            const std::array<double, 4>& b = outlineBoxes[k];
            return 2.0 * std::max(0.0, b[2] - b[0] - 2.0 * h) * std::max(0.0, b[3] - b[1] - 2.0 * h);
        };
        double bound = 0.0;
        for (size_t k = 0; k < count; ++k)
            if (skip[k]) bound += shrunkBox(k);
        if (!(total - bound > 0.0)) {
            bound = 0.0;
            for (size_t k = 0; k < count; ++k) {
                if (!skip[k]) continue;
                const OutlinePolygon& p = set.polygons[k];
                std::vector<float> flat;
                flat.reserve(2 * p.points.size());
                for (const Vec2& q : p.points) flat.insert(flat.end(), {q.x, q.y});
                bound += contourIsSimple(flat) ? std::fabs(p.doubledArea()) : shrunkBox(k);
            }
        }
        if (!(total - bound > 0.0)) std::fill(skip.begin(), skip.end(), 0);
    }
    PolygonSet strokes;
    for (size_t k = 0; k < count; ++k) {
        if (holesLeft[k] && !skip[k]) set.polygons[k].appendWallHoles(h, walls[k]);
        for (OutlinePolygon& r : walls[k]) {
            strokes.bounds.growBox(r.bounds);
            strokes.polygons.push_back(std::move(r));
        }
    }
    return mergeOuterOutlines(strokes);
}

PolygonSet oddBoundaryOf(const PolygonSet& set) {
    std::vector<std::vector<float>> list, loops;
    set.toContourList(list);
    tessellateContours(&list, nullptr, &loops, true, kTessWindingOdd);
    PolygonSet out;
    contourListToPolygonSet(loops, out);
    return out;
}

namespace {

// The walls of every polygon of the set (strokeWalls); the inner rings of the first polygon's
// walls are also appended to firstInner.
PolygonSet strokeFirstApart(PolygonSet set, float h, PolygonSet& firstInner) {
    PolygonSet out;
    for (size_t i = 0; i < set.polygons.size(); ++i) {
        const std::vector<OutlinePolygon> rings = set.polygons[i].offsetToWalls(h);
        for (size_t k = 0; k < rings.size(); ++k) {
            if (i == 0 && k > 0) firstInner.addPolygon(rings[k]);
            out.addPolygon(rings[k]);
        }
    }
    return out;
}

}  // namespace

void buildOffsetLayers(const std::vector<BezierPath>& paths, PolygonSet& grownOutline, PolygonSet& wallBand,
                       PolygonSet& lipBand, PolygonSet& rimBand, PolygonSet& plugOutline, float grow, float band,
                       float rim, bool scaleByRadius) {
    const float e = offsetScaleFactor(paths, scaleByRadius);
    for (const BezierPath& path : paths) {
        PolygonSet flat;
        for (const BezierContour& c : path.contours) {
            if (c.points.size() < 3) continue;
            // The box of the flattened curves: an 8 of two curves has all its corners at one point.
            OutlinePolygon poly = c.toPolygon();
            if (!(poly.bounds.maxX - poly.bounds.minX > 1.0f) || !(poly.bounds.maxY - poly.bounds.minY > 1.0f)) continue;
            for (OutlinePolygon& loop : simpleLoopsOf(std::move(poly))) flat.polygons.push_back(std::move(loop));
        }
        if (band > 0.0f) wallBand.appendPolygons(outerOutlinesOfWalls(flat, (grow - 1.0f) * e));
        grownOutline.appendPolygons(outerOutlinesOfWalls(std::move(flat), grow * e));
    }
    grownOutline = mergeOuterOutlines(grownOutline);
    rimBand = mergeOuterOutlines(grownOutline).strokeWalls(rim * e);
    if (!(band > 0.0f)) return;
    // The inner rings of the first wall outline carry the lip and the plug; a merge that dropped
    // them, or an outline narrower than the wall, leaves lip and plug empty.
    PolygonSet t;
    wallBand = strokeFirstApart(mergeOuterOutlines(wallBand), band * e, t);
    if (t.polygons.empty()) return;
    lipBand = mergeOuterOutlines(t).strokeWalls(e);
    PolygonSet plugRings;
    strokeFirstApart(mergeOuterOutlines(t), 2.0f * e, plugRings);
    plugOutline.appendPolygons(plugRings);
}

void extrudeRidgeWalls(const std::vector<std::vector<float>>& contours, std::vector<Vec3>& vertices,
                       std::vector<Vec3>& normals, float w, const Vec3& base, float height) {
    const auto at = [&](const Vec2& p, float level) { return Vec3(p.x + base.x, level, p.y + base.z); };
    const auto quad = [&](const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        Vec3 n = Vec3::cross(b - a, c - a);
        const float len = n.length();
        if (len > 0.0f) n = n / len;
        vertices.insert(vertices.end(), {a, b, c, a, c, d});
        normals.insert(normals.end(), {n, n, n, n, n, n});
    };
    const float top = base.y + height;
    for (const std::vector<float>& list : contours) {
        const size_t n = list.size() / 2;
        if (n < 1) continue;
        const auto pt = [&](size_t i) { return Vec2(list[2 * (i % n)], list[2 * (i % n) + 1]); };
        Vec2 prevRidge, prevRight, prevLeft;
        for (size_t i = 0; i < n; ++i) {
            Vec2 right, left;
            miterOffsetPoint2D(pt(i), pt(i + 1), pt(i + 2), w, right, left);
            const Vec2 ridge = pt(i);
            if (i > 0) {
                quad(at(prevRight, base.y), at(right, base.y), at(ridge, top), at(prevRidge, top));
                quad(at(prevRidge, top), at(ridge, top), at(left, base.y), at(prevLeft, base.y));
            }
            prevRidge = ridge;
            prevRight = right;
            prevLeft = left;
        }
    }
}

void buildOffsetRings(const std::vector<BezierPath>& outlines, std::vector<RingPair>& rings, int maxSamples,
                      float offset, float lowerHeight, float upperHeight) {
    const float hi = static_cast<float>(std::max(4, maxSamples));
    for (const BezierPath& path : outlines)
        for (const BezierContour& c : path.contours) {
            // Flattened as flattenToPolygons does (tolerance 0.1), with at most maxSamples steps.
            OutlinePolygon poly;
            flattenClosedContour(c, 0.1f, hi, poly);
            const size_t m = poly.points.size();
            if (m < 3) continue;
            if (poly.doubledArea() < 0.0) poly.reverse();
            RingPair ring;
            for (size_t k = 0; k < m; ++k) {
                Vec2 right, left;
                miterOffsetPoint2D(poly.points[(k + m - 1) % m], poly.points[k], poly.points[(k + 1) % m], offset, right,
                                   left);
                ring.first.emplace_back(right.x, right.y, lowerHeight);
                ring.second.emplace_back(right.x, right.y, upperHeight);
            }
            rings.push_back(std::move(ring));
        }
}

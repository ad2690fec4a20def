#include "outlines/offset_layers.h"

#include <algorithm>
#include <cmath>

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
        PolygonSet a, b;
        for (const BezierContour& c : path.contours) {
            if (c.points.size() < 3 || !(c.boxWidth() > 1.0f) || !(c.boxHeight() > 1.0f)) continue;
            a.appendPolygons(c.strokeToPolygons(grow * e));
            if (band > 0.0f) b.appendPolygons(c.strokeToPolygons((grow - 1.0f) * e));
        }
        grownOutline.appendPolygons(mergeOuterOutlines(a));
        if (band > 0.0f) wallBand.appendPolygons(mergeOuterOutlines(b));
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

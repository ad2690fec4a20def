#include "outlines/builders.h"

#include <algorithm>
#include <cmath>

#include "model/mesh_pool.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"

namespace {

// A path's contours flattened once for all its layers, as loops that do not cross themselves.
// `counted` says whether the contour had 3 points or more.
struct FlatPath {
    std::vector<OutlinePolygon> polygons;
    std::vector<uint8_t> counted;
};

FlatPath flattenForWalls(const BezierPath& path) {
    FlatPath f;
    for (const BezierContour& c : path.contours) {
        for (OutlinePolygon& loop : simpleLoopsOf(c.toPolygon())) {
            f.polygons.push_back(std::move(loop));
            f.counted.push_back(c.points.size() >= 3);
        }
    }
    return f;
}

// The walls of every polygon at half-width h; with `checked`, only those of contours of at least
// 3 points whose walls have a non-empty box.
PolygonSet strokes(FlatPath& path, float h, bool checked) {
    PolygonSet s;
    for (size_t i = 0; i < path.polygons.size(); ++i) {
        if (checked && !path.counted[i]) continue;
        PolygonSet walls;
        for (OutlinePolygon& w : path.polygons[i].offsetToWalls(h)) {
            walls.bounds.growBox(w.bounds);
            walls.polygons.push_back(std::move(w));
        }
        if (checked && !(walls.bounds.maxX > walls.bounds.minX && walls.bounds.maxY > walls.bounds.minY)) continue;
        s.appendPolygons(walls);
    }
    return s;
}

void extrudeSpan(const PolygonSet& s, MeshPool& pool, Box3& box, uint32_t colour, float y0, float y1) {
    s.extrudeBetween(pool, box, colour, Vec3(0, y0, 0), Vec3(0, y1 - y0, 0));
}

}  // namespace

void buildCookieCutter(MeshPool& pool, const std::vector<BezierPath>& drawn, uint32_t colour, bool fit,
                       const Vec3& area) {
    const int first = static_cast<int>(pool.meshes.size());
    const CentredPaths centred(drawn);
    const std::vector<BezierPath>& paths = centred.paths();
    const float e = offsetScaleFactor(paths, fit);
    std::vector<FlatPath> flat;
    flat.reserve(paths.size());
    for (const BezierPath& p : paths) flat.push_back(flattenForWalls(p));
    Box3 box;
    for (FlatPath& p : flat) extrudeSpan(strokes(p, 5.0f * e, true), pool, box, colour, 0.0f, 2.0f);
    // The first edge slice has the wall's width: its outline is made once for both.
    std::vector<ExtrusionOutline> walls;
    for (FlatPath& p : flat) {
        walls.push_back(strokes(p, 0.5f * e, false).extrusionOutline(true));
        appendExtrudedMeshes(pool, box, colour, walls.back(), Vec3(0, 2, 0), Vec3(0, 10, 0));
    }
    for (int g = 0; g < 8; ++g) {
        const float gf = static_cast<float>(g);
        for (size_t i = 0; i < paths.size(); ++i) {
            const float y0 = 12.0f + 0.25f * gf;
            if (g == 0) {
                appendExtrudedMeshes(pool, box, colour, walls[i], Vec3(0, y0, 0), Vec3(0, 0.25f, 0));
                walls[i] = {};
            } else {
                extrudeSpan(strokes(flat[i], (0.5f - 0.05625f * gf) * e, false), pool, box, colour, y0, y0 + 0.25f);
            }
        }
    }
    if (fit) fitMeshesToArea(pool, box, first, area);
}

void buildStencil(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const Vec3& area,
                  bool withFrame, float tolerance) {
    const int first = static_cast<int>(pool.meshes.size());
    const CentredPaths centred(paths);
    BezierPath merged;
    for (const BezierPath& p : centred.paths()) merged.appendContours(p);
    PolygonSet s;
    merged.flattenToPolygons(s, tolerance);
    if (withFrame && !s.polygons.empty()) {
        OutlinePolygon frame;
        frame.addRectangle(s.bounds, 5.0f);
        s.addPolygon(frame);
    }
    std::vector<Vec3> vertices, normals;
    s.extrude(vertices, normals, Vec3(0, 0, 0), Vec3(0, 2, 0), false, true);
    Box3 box;
    appendBuiltMeshes(pool, vertices, normals, box, colour);
    if (fit) fitMeshesToArea(pool, box, first, area);
}

BuildShortfall diagnoseEmptyBuild(int type, const std::vector<BezierPath>& paths) {
    BuildShortfall r;
    size_t points = 0;
    for (const BezierPath& p : paths)
        for (const BezierContour& c : p.contours) {
            if (points + c.points.size() > kMaxPathPoints && c.points.size() > kMaxPathPoints / 2)
                ++r.droppedContours;
            points += c.points.size();
        }
    const bool merged = type == kConvertStencil || type == kConvertEmboss || type == kConvertStencilBox;
    if (merged && r.droppedContours > 0) {
        r.kind = BuildShortfall::kTooManyPoints;
        return r;
    }
    // The least factor at which one contour passes the builder's tests: a wall needs a doubled area
    // of 10, the box-like builders a box over 1 by 1, flattening at 0.1 three corners that far apart.
    const bool stroked = type != kConvertExtrusion && type != kConvertStencil;
    const bool boxed = type == kConvertJewelBox || type == kConvertStencilBox || type == kConvertEmboss;
    double best = 1e30;
    for (const BezierPath& p : paths)
        for (const BezierContour& c : p.contours) {
            if (c.points.size() < 2) continue;
            OutlinePolygon poly = c.toPolygon();
            const double extent = std::max(poly.bounds.maxX - poly.bounds.minX, poly.bounds.maxY - poly.bounds.minY);
            const double side = std::min(poly.bounds.maxX - poly.bounds.minX, poly.bounds.maxY - poly.bounds.minY);
            const double area = std::fabs(poly.doubledArea());
            // A shape a millionth as wide as it is long is a line drawn with rounding.
            if (!(area > 1e-6 * extent * extent) || !(side > 0.0)) continue;
            double k = std::max(1.0, 0.3 / extent);
            if (stroked) k = std::max(k, std::sqrt(10.0 / area));
            if (boxed) k = std::max(k, 1.0 / side);
            k *= 1.05;
            // The size asked for must make something: flattening and cleaning (a spike out and
            // back, a straight run) can leave a long thin contour fewer than three corners. A
            // shape that encloses area is too small however much it must grow (a dot of a
            // thousandth of a unit for every builder alike); only one that stays a line at a
            // thousand times that size has none.
            const double least = k;
            bool makes = false;
            for (; k < best && k <= 1000.0 * least; k *= 2) {
                // Grown about its own centre, as the drawing would be: about the origin, a shape
                // far out would grow its distance too and stay as coarse beside it.
                BezierContour scaled = c;
                const Vec2 centre((poly.bounds.minX + poly.bounds.maxX) * 0.5f, (poly.bounds.minY + poly.bounds.maxY) * 0.5f);
                scaled.translate(Vec2(-centre.x, -centre.y));
                scaled.scale(static_cast<float>(k));
                scaled.translate(centre);
                OutlinePolygon kept;
                flattenClosedContour(scaled, 0.1f, 20.0f, kept);
                if (kept.points.size() >= 3 && kept.doubledArea() != 0.0) {
                    makes = true;
                    break;
                }
            }
            if (makes) best = std::min(best, k);
        }
    if (best == 1e30) {
        r.kind = r.droppedContours > 0 ? BuildShortfall::kTooManyPoints : BuildShortfall::kNoArea;
        return r;
    }
    r.kind = BuildShortfall::kTooSmall;
    r.scale = static_cast<float>(best);
    return r;
}

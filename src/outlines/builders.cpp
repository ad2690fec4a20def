#include "outlines/builders.h"

#include <algorithm>
#include <cmath>

#include "model/mesh_pool.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"

namespace {

// The strokes of every contour of a path at half-width h; with `checked`, only contours of at
// least 3 points whose stroke has a non-empty box.
PolygonSet strokes(const BezierPath& path, float h, bool checked) {
    PolygonSet s;
    for (const BezierContour& c : path.contours) {
        if (checked && c.points.size() < 3) continue;
        const PolygonSet walls = c.strokeToPolygons(h);
        if (checked && !(walls.bounds.maxX > walls.bounds.minX && walls.bounds.maxY > walls.bounds.minY)) continue;
        s.appendPolygons(walls);
    }
    return s;
}

void extrudeSpan(const PolygonSet& s, MeshPool& pool, Box3& box, uint32_t colour, float y0, float y1) {
    s.extrudeBetween(pool, box, colour, Vec3(0, y0, 0), Vec3(0, y1 - y0, 0));
}

}  // namespace

void buildCookieCutter(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit,
                       const Vec3& area) {
    const int first = static_cast<int>(pool.meshes.size());
    const float e = offsetScaleFactor(paths, fit);
    Box3 box;
    for (const BezierPath& p : paths) extrudeSpan(strokes(p, 5.0f * e, true), pool, box, colour, 0.0f, 2.0f);
    // The first edge slice has the wall's width: its outline is made once for both.
    std::vector<ExtrusionOutline> walls;
    for (const BezierPath& p : paths) {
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
                extrudeSpan(strokes(paths[i], (0.5f - 0.05625f * gf) * e, false), pool, box, colour, y0, y0 + 0.25f);
            }
        }
    }
    if (fit) fitMeshesToArea(pool, box, first, area);
}

void buildStencil(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const Vec3& area,
                  bool withFrame, float tolerance) {
    const int first = static_cast<int>(pool.meshes.size());
    BezierPath merged;
    for (const BezierPath& p : paths) merged.appendContours(p);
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
            // back, a straight run) can leave a long thin contour fewer than three corners.
            for (; k < best && k <= 1000.0; k *= 2) {
                BezierContour scaled = c;
                scaled.scale(static_cast<float>(k));
                OutlinePolygon kept;
                flattenClosedContour(scaled, 0.1f, 20.0f, kept);
                if (kept.points.size() >= 3 && kept.doubledArea() != 0.0) break;
            }
            best = std::min(best, k);
        }
    if (best > 1000.0) {
        r.kind = r.droppedContours > 0 ? BuildShortfall::kTooManyPoints : BuildShortfall::kNoArea;
        return r;
    }
    r.kind = BuildShortfall::kTooSmall;
    r.scale = static_cast<float>(best);
    return r;
}

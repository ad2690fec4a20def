#include "outlines/builders.h"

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
    for (const BezierPath& p : paths) extrudeSpan(strokes(p, 0.5f * e, false), pool, box, colour, 2.0f, 12.0f);
    for (int g = 0; g < 8; ++g) {
        const float gf = static_cast<float>(g);
        for (const BezierPath& p : paths)
            extrudeSpan(strokes(p, (0.5f - 0.05625f * gf) * e, false), pool, box, colour, 12.0f + 0.25f * gf,
                        12.25f + 0.25f * gf);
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

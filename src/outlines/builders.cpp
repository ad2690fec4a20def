#include "outlines/builders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/core/file_system.h"
#include "model/mesh_pool.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"
#include "outlines/tessellation.h"
#include "platform/log.h"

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

// What a printer cannot draw: the cutter's rings keep no corner that lies closer than this, in
// millimetres on the bed, to the chord that replaces it. Dense artwork (a halftone, a traced logo)
// otherwise brings more corners per millimetre than a nozzle can follow.
constexpr float kCutterDetail = 0.02f;

// The walls of every polygon at half-width h, each ring kept within `tolerance`; with `checked`,
// only those of contours of at least 3 points whose walls have a non-empty box.
PolygonSet strokes(FlatPath& path, float h, bool checked, float tolerance) {
    PolygonSet s;
    for (size_t i = 0; i < path.polygons.size(); ++i) {
        if (checked && !path.counted[i]) continue;
        PolygonSet walls;
        for (OutlinePolygon& w : path.polygons[i].offsetToWalls(h)) {
            walls.bounds.growBox(w.bounds);
            walls.polygons.push_back(std::move(w));
        }
        if (checked && !(walls.bounds.maxX > walls.bounds.minX && walls.bounds.maxY > walls.bounds.minY)) continue;
        for (OutlinePolygon& w : walls.polygons) w.simplifyWithin(tolerance);
        s.appendPolygons(walls);
    }
    return s;
}

// The outline units one printed kCutterDetail spans at most: the fit scales down only, by the
// bed's factor for the outlines' box, which the result's box holds.
float detailInOutlineUnits(const std::vector<FlatPath>& flat, bool fit, const BedLimits& bed) {
    if (!fit) return kCutterDetail;
    boundingBox all;
    for (const FlatPath& p : flat)
        for (const OutlinePolygon& q : p.polygons) all.growBox(q.bounds);
    const double w = double(all.maxX) - all.minX, d = double(all.maxY) - all.minY;
    const double radius = 0.5 * std::sqrt(w * w + d * d);
    if (!(w >= 0.0 && d >= 0.0) || !std::isfinite(radius)) return kCutterDetail;
    Box3 box;
    box.min = Vec3(0.f, 0.f, 0.f);
    box.max = Vec3(static_cast<float>(w), 0.f, static_cast<float>(d));
    box.radius = static_cast<float>(radius);
    const double f = std::min(1.0, double(horizontalScaleToFit(bed, box)));
    return f > 0.0 ? static_cast<float>(kCutterDetail / f) : kCutterDetail;
}

// The paths whose strokes' boxes meet (touching boxes meet), as groups in the order of their first
// path, each in path order. Paths without strokes are left out.
std::vector<std::vector<size_t>> overlappingGroups(const std::vector<PolygonSet>& sets) {
    const size_t n = sets.size();
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i) parent[i] = i;
    const auto root = [&](size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        if (!sets[i].polygons.empty()) order.push_back(i);
    const auto box = [&](size_t i) -> const boundingBox& { return sets[i].bounds; };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return box(a).minX < box(b).minX || (box(a).minX == box(b).minX && a < b); });
    std::vector<size_t> open;  // boxes whose x range may still meet the next one's
    for (size_t i : order) {
        const boundingBox& b = box(i);
        std::erase_if(open, [&](size_t o) { return box(o).maxX < b.minX; });
        for (size_t o : open)
            if (box(o).minY <= b.maxY && b.minY <= box(o).maxY) parent[root(o)] = root(i);
        open.push_back(i);
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> groupOf(n, SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
        if (sets[i].polygons.empty()) continue;
        size_t& g = groupOf[root(i)];
        if (g == SIZE_MAX) {
            g = groups.size();
            groups.emplace_back();
        }
        groups[g].push_back(i);
    }
    return groups;
}

// One layer: the strokes of every path at half-width h, united where they overlap, one solid per
// group in the order of the groups' first paths.
std::vector<ExtrusionOutline> layerOutlines(std::vector<FlatPath>& flat, float h, bool checked, float tolerance) {
    std::vector<PolygonSet> sets;
    sets.reserve(flat.size());
    for (FlatPath& p : flat) sets.push_back(strokes(p, h, checked, tolerance));
    std::vector<ExtrusionOutline> out;
    for (const std::vector<size_t>& group : overlappingGroups(sets)) {
        std::vector<const PolygonSet*> members;
        for (size_t i : group) members.push_back(&sets[i]);
        out.push_back(PolygonSet::unitedOutline(members, tolerance));
    }
    return out;
}

void extrudeLayer(const std::vector<ExtrusionOutline>& outlines, MeshPool& pool, Box3& box, uint32_t colour, float y0, float y1) {
    for (const ExtrusionOutline& o : outlines) appendExtrudedMeshes(pool, box, colour, o, Vec3(0, y0, 0), Vec3(0, y1 - y0, 0));
}

// Whether the path's odd-rule fill, as the extrusion fills it, encloses area: contours that cancel
// (a shape drawn twice, or over itself the other way round) enclose none at any size. Measured at
// a size of 1000 across, where flattening and welding keep the shape's detail.
bool fillsArea(const BezierPath& drawn) {
    boundingBox b;
    for (const BezierContour& c : drawn.contours) b.growBox(c.bounds);
    const double extent = std::max(double(b.maxX) - b.minX, double(b.maxY) - b.minY);
    if (!(extent > 0.0) || !std::isfinite(extent)) return false;
    BezierPath p = drawn;
    p.translate(Vec2(-0.5f * (b.minX + b.maxX), -0.5f * (b.minY + b.maxY)));
    p.scale(static_cast<float>(1000.0 / extent));
    PolygonSet s;
    p.flattenToPolygons(s, 0.1f);
    double area = 0.0;
    for (const std::vector<float>& loop : s.extrusionOutline(false).loops) area += contourShoelaceSum(loop);
    return area > 1e-6 * 1000.0 * 1000.0;
}

}  // namespace

void buildCookieCutter(MeshPool& pool, const std::vector<BezierPath>& drawn, uint32_t colour, bool fit,
                       const BedLimits& bed) {
    const int first = static_cast<int>(pool.meshes.size());
    const CentredPaths centred(drawn);
    const std::vector<BezierPath>& paths = centred.paths();
    const float e = offsetScaleFactor(paths, fit);
    std::vector<FlatPath> flat;
    flat.reserve(paths.size());
    for (const BezierPath& p : paths) flat.push_back(flattenForWalls(p));
    const float tolerance = detailInOutlineUnits(flat, fit, bed);
    Box3 box;
    extrudeLayer(layerOutlines(flat, 5.0f * e, true, tolerance), pool, box, colour, 0.0f, 2.0f);
    // The first edge slice has the wall's width: its outline is made once for both.
    const std::vector<ExtrusionOutline> walls = layerOutlines(flat, 0.5f * e, false, tolerance);
    extrudeLayer(walls, pool, box, colour, 2.0f, 12.0f);
    extrudeLayer(walls, pool, box, colour, 12.0f, 12.25f);
    for (int g = 1; g < 8; ++g) {
        const float y0 = 12.0f + 0.25f * static_cast<float>(g);
        extrudeLayer(layerOutlines(flat, (0.5f - 0.05625f * static_cast<float>(g)) * e, false, tolerance), pool, box, colour, y0,
                     y0 + 0.25f);
    }
    if (fit) fitMeshesToBed(pool, box, first, bed);
}

std::string cutterWallsStlText(const BezierPath& path, float baseHalfWidth, float bladeHalfWidth, float baseHeight,
                               float totalHeight) {
    std::vector<FlatPath> flat{flattenForWalls(path)};
    std::string facets;
    const auto layer = [&](float halfWidth, float bottom, float top) {
        for (const ExtrusionOutline& o : layerOutlines(flat, halfWidth, true, kCutterDetail)) {
            std::vector<Vec3> v, n;
            extrudeOutline(o, v, n, Vec3(0, bottom, 0), Vec3(0, top - bottom, 0), true);
            // The extrusion runs along y; heights go to z. Swapping two axes mirrors the solid, so
            // the corners are taken the other way round to keep every facet facing out.
            const auto zUp = [](const Vec3& p) { return Vec3(p.x, p.z, p.y); };
            for (size_t i = 0; i + 2 < v.size(); i += 3) appendStlFacet(facets, zUp(v[i]), zUp(v[i + 2]), zUp(v[i + 1]));
        }
    };
    layer(baseHalfWidth, 0.0f, baseHeight);
    layer(bladeHalfWidth, baseHeight, totalHeight);
    return facets.empty() ? facets : "solid cutterPaths\n" + facets + "endsolid cutterPaths\n";
}

bool writeCutterWallsStl(const BezierPath& path, const std::string& filePath, float baseHalfWidth,
                         float bladeHalfWidth, float baseHeight, float totalHeight) {
    const std::string text = cutterWallsStlText(path, baseHalfWidth, bladeHalfWidth, baseHeight, totalHeight);
    if (text.empty()) {
        logError("No cutter wall to write to %s", filePath.c_str());
        return false;
    }
    if (writeFileReplacing(filePath, text)) return true;
    logError("Cannot write cutter STL %s", filePath.c_str());
    return false;
}

void buildStencil(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const BedLimits& bed,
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
    if (fit) fitMeshesToBed(pool, box, first, bed);
}

size_t contoursPastPointBudget(const std::vector<BezierPath>& paths) {
    // The rule of BezierPath::addContour: a contour that would bring the total past the budget
    // is refused, and a later, smaller one may still fit.
    size_t points = 0, refused = 0;
    for (const BezierPath& p : paths)
        for (const BezierContour& c : p.contours) {
            if (c.points.size() + points > kMaxPathPoints)
                ++refused;
            else
                points += c.points.size();
        }
    return refused;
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
    if (type == kConvertExtrusion && std::none_of(paths.begin(), paths.end(), fillsArea)) {
        r.kind = BuildShortfall::kNoArea;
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
            // The lobes of an 8 each count: their signed areas would cancel.
            double area = 0.0;
            for (const OutlinePolygon& loop : simpleLoopsOf(poly)) area += std::fabs(loop.doubledArea());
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
                double keptArea = 0.0;
                if (kept.points.size() >= 3)
                    for (const OutlinePolygon& loop : simpleLoopsOf(kept)) keptArea += std::fabs(loop.doubledArea());
                if (keptArea > 0.0) {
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

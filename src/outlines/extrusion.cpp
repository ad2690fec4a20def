#include "outlines/extrusion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "model/mesh_pool.h"
#include "outlines/bezier_path.h"
#include "outlines/tessellation.h"
#include "platform/log.h"

void flattenClosedContour(const BezierContour& c, float tolerance, float maxSteps, OutlinePolygon& poly) {
    const size_t n = c.points.size();
    if (n < 2) return;
    // Every point is measured from the last one kept: measured from its own piece's start, a
    // contour drawn in many short chords lost all of them. Until the first point is kept, the
    // measure starts from p(0), which the closing piece brings in at the end.
    const Vec2 start = c.points[0];
    bool started = false;
    const auto offer = [&](const Vec2& q) {
        const Vec2 last = started ? poly.points.back() : start;
        if (!((q - last).length() > tolerance)) return;
        poly.addPoint(q);
        started = true;
    };
    if ((c.points[1 % n] - start).length() > tolerance) {
        poly.addPoint(start);
        started = true;
    }
    for (size_t j = 0; j < n; ++j) {
        const size_t a = (j + 1) % n;
        const Vec2 p0 = c.points[j], p3 = c.points[a];
        const Vec2 out = c.outHandles[j], in = c.inHandles[a];
        if (!(out.x == 0.0f && out.y == 0.0f && in.x == 0.0f && in.y == 0.0f)) {
            const Vec2 p1 = p0 + out, p2 = p3 + in;
            const float step = flatteningStepOf(p0, p1, p2, p3, 4.0f, maxSteps);
            for (float t = step; t < 0.999f; t += step) offer(cubicPoint(p0, p1, p2, p3, t));
        }
        offer(p3);
    }
    if (poly.points.size() > 1 && poly.points.back() == poly.points.front()) poly.points.pop_back();
    // Near-closing points, straight runs and spikes (a flat curve and back) leave the caps and
    // walls facets without area.
    poly.removeDegenerateCorners(tolerance);
}

void BezierPath::flattenToPolygons(PolygonSet& set, float tolerance) const {
    for (const BezierContour& c : contours) {
        OutlinePolygon poly;
        flattenClosedContour(c, tolerance, 20.0f, poly);
        // Fewer than three corners enclose nothing.
        if (poly.points.size() < 3) continue;
        set.bounds.growBox(poly.bounds);
        set.polygons.push_back(std::move(poly));
    }
}

namespace {

// Past this many crossings of the contours' edges, finding whether the fill rules differ costs
// several sweeps over every crossing, each as long as the sweep that finds the loops.
constexpr size_t kCrossingsWorthTheRuleCheck = 10000;

// Polygons listed as float contours, as PolygonSet::toContourList lists them: the tessellator
// orients its plane by the summed signed area of its input, so the contours listed are reversed
// together at the end when that sum is negative (the dominant outline runs counter-clockwise).
class ContourListing {
public:
    explicit ContourListing(ContourList& list) : list_(list), first_(list.size()) {}
    void add(const OutlinePolygon& p) {
        std::vector<float> c;
        c.reserve(p.points.size() * 2);
        for (const Vec2& q : p.points) c.insert(c.end(), {q.x, q.y});
        total_ += contourShoelaceSum(c);
        list_.push_back(std::move(c));
    }
    void finish() {
        if (total_ < 0.0)
            for (size_t i = first_; i < list_.size(); ++i) reverseContour(list_[i]);
    }

private:
    ContourList& list_;
    size_t first_;
    double total_ = 0.0;
};

// The contours become the straight loops; true. Each loop goes once it is a contour, whose
// lists are sized for it first (a merge's loop can hold millions of points, which growing lists
// copy over and over).
bool replaceByLoops(std::vector<BezierContour>& contours, ContourList&& loops) {
    std::vector<BezierContour> out;
    for (std::vector<float>& l : loops) {
        if (l.size() >= 6) {
            BezierContour c;
            const size_t n = l.size() / 2;
            c.points.reserve(n), c.inHandles.reserve(n), c.outHandles.reserve(n);
            for (size_t i = 0; i + 1 < l.size(); i += 2) c.addPoint(Vec2(l[i], l[i + 1]));
            c.closed = 1;
            out.push_back(std::move(c));
        }
        std::vector<float>().swap(l);
    }
    contours = std::move(out);
    return true;
}

}  // namespace

bool fillNonzeroAsEvenOdd(std::vector<BezierContour>& contours) {
    return fillNonzeroAsEvenOdd(
        [&](const std::function<void(const BezierContour&)>& visit) {
            for (const BezierContour& c : contours) visit(c);
        },
        contours);
}

bool fillNonzeroAsEvenOdd(const std::function<void(const std::function<void(const BezierContour&)>&)>& contours,
                          std::vector<BezierContour>& out) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    size_t count = 0;
    contours([&](const BezierContour& c) {
        ++count;
        for (const Vec2& p : c.points) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    });
    const float extent = std::max(x1 - x0, y1 - y0);
    if (!(extent > 0)) return false;
    // Flattened finely for the shape's own size: the builders flatten the loops again. A contour
    // that size would take for a point or a line (many small subpaths across a large drawing) is
    // flattened for its own size instead: it still adds to the windings.
    // Each polygon is listed once made: a set of polygons beside their list held several times
    // the list.
    ContourList list;
    list.reserve(count);
    {
        ContourListing listing(list);
        contours([&](const BezierContour& c) {
            OutlinePolygon poly;
            flattenClosedContour(c, extent / 4000, 20.0f, poly);
            if (poly.points.size() < 3) {
                float cx0 = 1e30f, cy0 = 1e30f, cx1 = -1e30f, cy1 = -1e30f;
                for (const Vec2& p : c.points) cx0 = std::min(cx0, p.x), cy0 = std::min(cy0, p.y), cx1 = std::max(cx1, p.x), cy1 = std::max(cy1, p.y);
                const float own = std::max(cx1 - cx0, cy1 - cy0);
                if (own > 0 && own < extent) {
                    poly = OutlinePolygon();
                    flattenClosedContour(c, own / 4000, 20.0f, poly);
                }
            }
            if (poly.points.size() < 3) return;
            listing.add(poly);
        });
        listing.finish();
    }
    // One simple contour fills alike by both rules. One whose edges never cross may still wind
    // twice round, drawn over itself: its edges then meet or it passes a corner twice.
    if (list.empty() || (list.size() == 1 && contourIsSimple(list[0]) && !passesAPointTwice(list[0]))) return false;
    // Simple contours all wound one way each fill their inside once, and their areas add up to the
    // nonzero region's area unless they overlap, which is where the rules differ (a winding of 2
    // or more). Clipper's union then gives the loops, without a tessellator pass over every
    // crossing of contours heaped along each other.
    double sum = 0.0;
    bool oneWaySimple = true, throughACorner = false;
    int way = 0;
    for (const std::vector<float>& l : list) {
        const double a = contourShoelaceSum(l);
        const int turn = a > 0.0 ? 1 : (a < 0.0 ? -1 : 0);
        // A contour through one of its corners (an 8 of two curves) may turn its lobes opposite
        // ways: its walls would face in along one of them, so its loops replace it.
        throughACorner = throughACorner || passesAPointTwice(l);
        if ((turn != 0 && way != 0 && turn != way) || !contourIsSimple(l) || throughACorner) {
            oneWaySimple = false;
            break;
        }
        if (turn != 0) way = turn;
        sum += std::fabs(a);
    }
    if (oneWaySimple) {
        ContourList loops;
        windingBoundary(std::move(list), loops, kTessWindingNonzero);
        double merged = 0.0;
        for (const std::vector<float>& l : loops) merged += contourShoelaceSum(l);
        if (!(sum - std::fabs(merged) > 1e-9 * double(extent) * extent)) return false;
        return replaceByLoops(out, std::move(loops));
    }
    // The rules differ exactly where the winding is 2 or more either way round; a region of no
    // area there (edges drawn twice) changes nothing. Where the edges cross very often (a scribble
    // of random lines) the loops replace the contours without that check: they bound the nonzero
    // region, which the even-odd rule then fills alike, whether or not the rules differed.
    const bool crossingOften = countEdgeCrossings(list, kCrossingsWorthTheRuleCheck) >= kCrossingsWorthTheRuleCheck;
    if (crossingOften && countEdgeCrossings(list, kMostFillCrossings + 1) > kMostFillCrossings) throw FillTooComplex();
    if (!throughACorner && !crossingOften && !(2.0 * multiplyWoundArea(list) > 1e-9 * double(extent) * extent))
        return false;
    ContourList loops;
    windingBoundary(std::move(list), loops, kTessWindingNonzero);
    return replaceByLoops(out, std::move(loops));
}

void PolygonSet::toContourList(std::vector<std::vector<float>>& list) const {
    ContourListing listing(list);
    for (const OutlinePolygon& p : polygons) listing.add(p);
    listing.finish();
}

void contourListToPolygonSet(const std::vector<std::vector<float>>& list, PolygonSet& set) {
    for (const std::vector<float>& c : list) {
        OutlinePolygon p;
        // Sized first: growing by insertion leaves a long loop room for as many points again.
        p.points.reserve(c.size() / 2);
        for (size_t i = 0; i + 1 < c.size(); i += 2) p.addPoint({c[i], c[i + 1]});
        set.bounds.growBox(p.bounds);
        set.polygons.push_back(std::move(p));
    }
}

void PolygonSet::appendPolygons(const PolygonSet& other) {
    for (const OutlinePolygon& p : other.polygons) addPolygon(p);
}

void PolygonSet::addPolygon(const OutlinePolygon& polygon) {
    bounds.growBox(polygon.bounds);
    polygons.push_back(polygon);
}

namespace {

// Corners of different contours within a rounding of each other become one point: a path drawn
// again over another in relative steps (each sum rounded on its own) runs a float step beside
// it, and the fill rule then leaves a sliver that wide, whose caps and walls are facets without
// area, instead of cancelling the edges drawn twice. Corners one contour brings together twice
// are dropped; contours left with fewer than three corners go. `least` widens the reach.
void weldNearCorners(std::vector<std::vector<float>>& list, double least = 0.0) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    double magnitude = 0.0;
    for (const std::vector<float>& c : list)
        for (size_t k = 0; k + 1 < c.size(); k += 2)
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], c[k + a]), hi[a] = std::max(hi[a], c[k + a]);
                magnitude = std::max(magnitude, std::fabs(double(c[k + a])));
            }
    // Roundings grow with the coordinates summed, not only with the drawing's extent.
    const double near = std::max(least, 1e-6 * std::max({double(hi[0]) - lo[0], double(hi[1]) - lo[1], magnitude}));
    if (!(near > 0.0) || !std::isfinite(near)) return;
    const auto cellOf = [&](float v, int a) { return static_cast<int64_t>(std::floor((double(v) - lo[a]) / near)); };
    const auto keyOf = [](int64_t cx, int64_t cy) { return uint64_t(cx) * 0x9E3779B97F4A7C15ull ^ uint64_t(cy); };
    std::unordered_map<uint64_t, std::vector<std::array<float, 2>>> cells;
    // A few corners (a dot's ring) are compared with each other: a table costs more.
    size_t corners = 0;
    for (const std::vector<float>& c : list) corners += c.size() / 2;
    const bool few = corners <= 64;
    std::vector<std::array<float, 2>> kept;
    size_t keep = 0;
    for (size_t l = 0; l < list.size(); ++l) {
        std::vector<float>& c = list[l];
        size_t out = 0;
        for (size_t k = 0; k + 1 < c.size(); k += 2) {
            float x = c[k], y = c[k + 1];
            const int64_t cx = few ? 0 : cellOf(x, 0), cy = few ? 0 : cellOf(y, 1);
            bool found = false;
            for (const std::array<float, 2>& q : kept)
                if (std::fabs(double(q[0]) - x) <= near && std::fabs(double(q[1]) - y) <= near) {
                    x = q[0], y = q[1], found = true;
                    break;
                }
            for (int64_t i = cx - 1; !few && i <= cx + 1 && !found; ++i)
                for (int64_t j = cy - 1; j <= cy + 1 && !found; ++j) {
                    const auto it = cells.find(keyOf(i, j));
                    if (it == cells.end()) continue;
                    for (const std::array<float, 2>& q : it->second)
                        if (std::fabs(double(q[0]) - x) <= near && std::fabs(double(q[1]) - y) <= near) {
                            x = q[0], y = q[1], found = true;
                            break;
                        }
                }
            if (!found && few) kept.push_back({x, y});
            else if (!found) cells[keyOf(cx, cy)].push_back({x, y});
            if (out >= 2 && c[out - 2] == x && c[out - 1] == y) continue;
            c[out] = x, c[out + 1] = y, out += 2;
        }
        while (out >= 4 && c[out - 2] == c[0] && c[out - 1] == c[1]) out -= 2;
        c.resize(out);
        if (out < 6) continue;
        if (keep != l) list[keep] = std::move(c);
        ++keep;
    }
    list.resize(keep);
}

}  // namespace

ExtrusionOutline PolygonSet::extrusionOutline(bool nonzero) const {
    ExtrusionOutline out;
    std::vector<std::vector<float>> list;
    toContourList(list);
    weldNearCorners(list);
    if (list.empty()) return out;
    if (nonzero) {
        tessellateNonzero(list, &out.triangles, &out.loops);
    } else {
        tessellateOdd(list, &out.triangles, &out.loops);
    }
    // The passes reverse everything when the listed contours' signed area is negative, as an 8
    // whose lobes turn opposite ways may leave it; the region itself has a positive area.
    double total = 0.0;
    for (const std::vector<float>& l : out.loops) total += contourShoelaceSum(l);
    if (total < 0.0) {
        for (std::vector<float>& l : out.loops) reverseContour(l);
        for (size_t t = 0; t + 8 < out.triangles.size(); t += 9)  // (x, y, z) per corner
            std::swap_ranges(out.triangles.begin() + long(t) + 3, out.triangles.begin() + long(t) + 6,
                             out.triangles.begin() + long(t) + 6);
    }
    return out;
}

ExtrusionOutline PolygonSet::unitedOutline(const std::vector<const PolygonSet*>& sets, float tolerance) {
    // Each set's region first (its loops wind 0 or 1), so that one set's rings wound against
    // the others' cancel nothing of theirs; the union of those loops is then their nonzero region.
    std::vector<std::vector<float>> all, united;
    for (const PolygonSet* set : sets) {
        std::vector<std::vector<float>> list;
        set->toContourList(list);
        weldNearCorners(list);
        if (!list.empty()) tessellateNonzero(list, nullptr, &all);
    }
    weldNearCorners(all);
    if (!all.empty()) tessellateNonzero(all, nullptr, &united);
    // Where rings cross at a glancing angle the crossing lies a hair off the line through its
    // neighbours, and the caps would fan slivers from it.
    PolygonSet loops;
    contourListToPolygonSet(united, loops);
    for (OutlinePolygon& p : loops.polygons) p.simplifyWithin(tolerance);
    // A loop thinner than the tolerance (a sliver of a hole between two strokes, a hair of an
    // island) is below what is printed, and beside its neighbours its caps would be slivers: it
    // goes. Its mean width is its area over half its perimeter.
    std::erase_if(loops.polygons, [&](const OutlinePolygon& p) {
        double perimeter = 0.0;
        for (size_t i = 0; i < p.points.size(); ++i) perimeter += (p.points[(i + 1) % p.points.size()] - p.points[i]).length();
        return !(std::fabs(p.doubledArea()) > double(tolerance) * perimeter);
    });
    // Corners of two loops nearer than the tolerance leave a neck between them no printer draws
    // and caps fanned across it in slivers: they become one corner, which the boundary pass parts.
    std::vector<std::vector<float>> list;
    loops.toContourList(list);
    weldNearCorners(list, 0.125 * tolerance);
    ExtrusionOutline out;
    if (!list.empty()) tessellateNonzero(list, &out.triangles, &out.loops);
    return out;
}

namespace {

size_t extrudedCorners(const ExtrusionOutline& outline, bool withTop) {
    size_t corners = outline.triangles.size() / 9 * 3 * (withTop ? 2 : 1);
    for (const std::vector<float>& loop : outline.loops) corners += loop.size() / 2 * 6;
    return corners;
}

// Every corner of the extrusion in order, as corner(position, normal): bottom cap, top cap, walls.
template <typename Corner>
void forEachExtrudedCorner(const ExtrusionOutline& outline, const Vec3& offset, const Vec3& heights, bool withTop,
                           Corner&& corner) {
    const std::vector<float>& tri = outline.triangles;
    const float h = heights.y;
    const auto at = [&](float x, float y, float height) { return Vec3(x + offset.x, height, y + offset.z); };
    const Vec3 down(0, -1, 0), up(0, 1, 0);
    for (size_t i = 0; i + 8 < tri.size(); i += 9) {
        corner(at(tri[i], tri[i + 1], offset.y), down);
        corner(at(tri[i + 3], tri[i + 4], offset.y), down);
        corner(at(tri[i + 6], tri[i + 7], offset.y), down);
    }
    if (withTop)
        for (size_t i = 0; i + 8 < tri.size(); i += 9) {
            const float top = offset.y + h;
            corner(at(tri[i], tri[i + 1], top), up);
            corner(at(tri[i + 6], tri[i + 7], top), up);
            corner(at(tri[i + 3], tri[i + 4], top), up);
        }
    const float sign = h < 0.0f ? -1.0f : 1.0f;
    for (const std::vector<float>& loop : outline.loops) {
        const size_t n = loop.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t k = i + 1 == n ? 0 : i + 1;
            const float xi = loop[2 * i], yi = loop[2 * i + 1], xn = loop[2 * k], yn = loop[2 * k + 1];
            const Vec3 ti = at(xi, yi, offset.y + h), tn = at(xn, yn, offset.y + h);
            const Vec3 bi = at(xi, yi, offset.y), bn = at(xn, yn, offset.y);
            const float dx = xn - xi, dy = yn - yi, len = std::sqrt(dx * dx + dy * dy);
            const Vec3 nrm = len > 0.0f ? Vec3(dy / len * sign, 0.0f, -dx / len * sign) : Vec3();
            corner(ti, nrm);
            corner(tn, nrm);
            corner(bi, nrm);
            corner(bi, nrm);
            corner(tn, nrm);
            corner(bn, nrm);
        }
    }
}

// A mesh of the pool made from `count` soup corners, as appendBuiltMeshes cuts them.
PLXRmesh soupMesh(size_t count, uint32_t colour, bool welded) {
    PLXRmesh mesh;
    mesh.vertices.resize(count);
    mesh.normals.resize(count);
    mesh.indices.resize(count);
    for (size_t i = 0; i < count; ++i) mesh.indices[i] = static_cast<uint32_t>(i);
    mesh.elementCount = static_cast<uint32_t>(count);
    mesh.material.diffuse = colour;
    mesh.welded = welded ? 1 : 0;
    return mesh;
}

void addSoupMesh(MeshPool& pool, PLXRmesh& mesh, Box3& box) {
    mesh.box.fromVertices(mesh.vertices);
    box.addBox(mesh.box);
    pool.addMesh(std::move(mesh));
}

}  // namespace

void extrudeOutline(const ExtrusionOutline& outline, std::vector<Vec3>& vertices, std::vector<Vec3>& normals,
                    const Vec3& offset, const Vec3& heights, bool withTop) {
    // One reservation: dense artwork makes millions of corners, which growing by insertion copies
    // over and over.
    const size_t corners = extrudedCorners(outline, withTop);
    vertices.reserve(vertices.size() + corners);
    normals.reserve(normals.size() + corners);
    forEachExtrudedCorner(outline, offset, heights, withTop, [&](const Vec3& p, const Vec3& n) {
        vertices.push_back(p);
        normals.push_back(n);
    });
}

void PolygonSet::extrude(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, const Vec3& offset,
                         const Vec3& heights, bool nonzero, bool withTop) const {
    extrudeOutline(extrusionOutline(nonzero), vertices, normals, offset, heights, withTop);
}

void PolygonSet::extrudeBetween(MeshPool& pool, Box3& box, uint32_t colour, const Vec3& offset,
                                const Vec3& heights) const {
    appendExtrudedMeshes(pool, box, colour, extrusionOutline(true), offset, heights);
}

void appendExtrudedMeshes(MeshPool& pool, Box3& box, uint32_t colour, const ExtrusionOutline& outline,
                          const Vec3& offset, const Vec3& heights) {
    // Straight into the pool's meshes: a soup of millions of corners is written once.
    const size_t corners = extrudedCorners(outline, true);
    if (corners < 1) return;
    const bool welded = corners > kMaxMeshVertices;
    size_t left = corners, at = 0;
    PLXRmesh mesh = soupMesh(std::min(left, kMaxMeshVertices), colour, welded);
    forEachExtrudedCorner(outline, offset, heights, true, [&](const Vec3& p, const Vec3& n) {
        mesh.vertices[at] = p;
        mesh.normals[at] = n;
        if (++at < mesh.vertices.size()) return;
        left -= at;
        at = 0;
        addSoupMesh(pool, mesh, box);
        if (left > 0) mesh = soupMesh(std::min(left, kMaxMeshVertices), colour, welded);
    });
}

void appendBuiltMeshes(MeshPool& pool, const std::vector<Vec3>& vertices, const std::vector<Vec3>& normals, Box3& box,
                       uint32_t colour) {
    const size_t v = vertices.size();
    if (v < 1) return;
    const size_t meshes = (v + kMaxMeshVertices - 1) / kMaxMeshVertices;
    for (size_t m = 0; m < meshes; ++m) {
        const size_t begin = m * kMaxMeshVertices, end = std::min(v, begin + kMaxMeshVertices);
        PLXRmesh mesh;
        mesh.vertices.assign(vertices.begin() + static_cast<long>(begin), vertices.begin() + static_cast<long>(end));
        if (normals.size() >= end)
            mesh.normals.assign(normals.begin() + static_cast<long>(begin), normals.begin() + static_cast<long>(end));
        mesh.indices.resize(end - begin);
        for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
        mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
        mesh.material.diffuse = colour;
        mesh.welded = meshes > 1 ? 1 : 0;
        addSoupMesh(pool, mesh, box);
    }
}

namespace {

bool triangleCollapsed(const PLXRmesh& mesh, size_t t) {
    const Vec3& a = mesh.vertices[mesh.indices[t]];
    const Vec3& b = mesh.vertices[mesh.indices[t + 1]];
    const Vec3& c = mesh.vertices[mesh.indices[t + 2]];
    return a == b || b == c || c == a;
}

// The first index of each triangle with two equal corners.
std::vector<size_t> collapsedTriangles(const PLXRmesh& mesh) {
    std::vector<size_t> out;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        if (triangleCollapsed(mesh, t)) out.push_back(t);
    return out;
}

// Scaling and moving in float can round two corners of a small triangle to one point; such a
// facet is left out (its other two edges cancel each other, so the surface stays closed).
// Triangles listed in `before` were collapsed already and are kept as they came.
void dropNewlyCollapsedTriangles(PLXRmesh& mesh, const std::vector<size_t>& before) {
    const std::vector<size_t> now = collapsedTriangles(mesh);
    if (now.size() == before.size()) return;
    bool soup = mesh.vertices.size() == mesh.indices.size() && mesh.normals.size() >= mesh.vertices.size();
    for (size_t i = 0; soup && i < mesh.indices.size(); ++i) soup = mesh.indices[i] == i;
    size_t kept = 0, n = 0, b = 0;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const bool wasCollapsed = b < before.size() && before[b] == t;
        if (wasCollapsed) ++b;
        const bool isCollapsed = n < now.size() && now[n] == t;
        if (isCollapsed) ++n;
        if (isCollapsed && !wasCollapsed) continue;
        for (size_t k = 0; k < 3; ++k) {
            if (soup) {
                mesh.vertices[kept + k] = mesh.vertices[t + k];
                mesh.normals[kept + k] = mesh.normals[t + k];
            } else {
                mesh.indices[kept + k] = mesh.indices[t + k];
            }
        }
        kept += 3;
    }
    if (soup) {
        mesh.vertices.resize(kept);
        mesh.normals.resize(kept);
        for (size_t i = 0; i < kept; ++i) mesh.indices[i] = static_cast<uint32_t>(i);
    }
    mesh.indices.resize(kept);
    mesh.elementCount = static_cast<uint32_t>(kept);
}

}  // namespace

void fitMeshesToBed(MeshPool& pool, Box3& box, int first, const BedLimits& bed) {
    const int count = static_cast<int>(pool.meshes.size());
    const size_t from = static_cast<size_t>(std::max(first, 0));
    std::vector<std::vector<size_t>> collapsedBefore;
    for (size_t i = from; i < static_cast<size_t>(count); ++i) collapsedBefore.push_back(collapsedTriangles(pool.meshes[i]));
    double f = horizontalScaleToFit(bed, box);
    if (!(f > 0.0)) {
        logError("Bed %g x %g (clearance %g) leaves no room: not scaled", bed.size.x, bed.size.y, bed.clearance);
        f = 1.0;
    } else if (f < 1.0) {
        const Vec3 s(static_cast<float>(f), 1.0f, static_cast<float>(f));
        for (size_t i = from; i < static_cast<size_t>(count); ++i) {
            pool.meshes[i].box.scale(s);
            pool.meshes[i].box.radius *= s.x;
        }
        box.scale(s);
        box.radius *= s.x;
    } else {
        f = 1.0;
    }
    const Vec3 d(-(box.min.x + box.max.x) * 0.5f, -box.min.y, -(box.min.z + box.max.z) * 0.5f);
    // Scaled and moved in one rounding: corners a float step apart that two roundings would put
    // on one point (an edge of four facets, a facet without area) mostly stay apart.
    const auto place = [f](float v, float shift) { return static_cast<float>(double(v) * f + shift); };
    for (size_t i = from; i < static_cast<size_t>(count); ++i) {
        PLXRmesh& mesh = pool.meshes[i];
        mesh.drawStamp.changed(false);
        for (Vec3& v : mesh.vertices) v = Vec3(place(v.x, d.x), v.y + d.y, place(v.z, d.z));
        mesh.box.translate(d);
        dropNewlyCollapsedTriangles(mesh, collapsedBefore[i - from]);
    }
    box.translate(d);
}

CentredPaths::CentredPaths(const std::vector<BezierPath>& drawn) : shift(0.0f, 0.0f), drawn_(drawn) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const BezierPath& p : drawn)
        for (const BezierContour& c : p.contours)
            for (const Vec2& q : c.points) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    if (!(x0 <= x1) || !(y0 <= y1)) return;
    // Halved in double: the float sum of two corners far out could overflow or round.
    const double cx = (double(x0) + x1) * 0.5, cy = (double(y0) + y1) * 0.5;
    const double span = std::max(double(x1) - x0, double(y1) - y0);
    // Within 1024 of the origin corners round by under 2^-14, far below the builders' finest
    // step (flattening at 0.1), and unfitted meshes stay where the drawing is.
    if (!(std::max(std::fabs(cx), std::fabs(cy)) > std::max(span, 1024.0))) return;
    const Vec2 centre(static_cast<float>(cx), static_cast<float>(cy));
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return;
    // Along an axis where the centre lies farther out than the drawing's size, every corner is
    // within a factor of two of it and moves exactly; along the other, by a rounding of the
    // drawing's own size at most.
    own_ = drawn;
    for (BezierPath& p : own_) p.translate(Vec2(-centre.x, -centre.y));
    moved_ = true;
    shift = centre;
}

double soupSignedVolume(const std::vector<Vec3>& v) {
    double vol = 0.0;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        const Vec3 c = Vec3::cross(v[i + 1], v[i + 2]);
        vol += double(v[i].x) * c.x + double(v[i].y) * c.y + double(v[i].z) * c.z;
    }
    return vol / 6.0;
}

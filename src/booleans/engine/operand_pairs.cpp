#include "booleans/engine/operand_pairs.h"

#include <algorithm>
#include <cmath>

#include "booleans/box_tree.h"
#include "booleans/engine/aabvh.h"
#include "booleans/float_orientation.h"
#include "booleans/triangle_box.h"
#include "platform/watched_work.h"

namespace {

Box3d grownBox(const CorkMesh& mesh, const CorkMesh::Tri& t, double margin) {
    const CorkVertex* c[3] = {&mesh.verts[t.a], &mesh.verts[t.b], &mesh.verts[t.c]};
    Box3d b;
    b.minX = std::min({c[0]->x, c[1]->x, c[2]->x}) - margin;
    b.minY = std::min({c[0]->y, c[1]->y, c[2]->y}) - margin;
    b.minZ = std::min({c[0]->z, c[1]->z, c[2]->z}) - margin;
    b.maxX = std::max({c[0]->x, c[1]->x, c[2]->x}) + margin;
    b.maxY = std::max({c[0]->y, c[1]->y, c[2]->y}) + margin;
    b.maxZ = std::max({c[0]->z, c[1]->z, c[2]->z}) + margin;
    return b;
}

// Triangle t's corners, for the test of whether it meets a box.
void cornersOf(const CorkMesh& mesh, const CorkMesh::Tri& t, double (&p)[3][3]) {
    const CorkVertex* c[3] = {&mesh.verts[t.a], &mesh.verts[t.b], &mesh.verts[t.c]};
    for (int k = 0; k < 3; ++k) p[k][0] = c[k]->x, p[k][1] = c[k]->y, p[k][2] = c[k]->z;
}

bool meets(const double (&p)[3][3], const Box3d& b) {
    return triangleMeetsBox(p, {b.minX, b.minY, b.minZ}, {b.maxX, b.maxY, b.maxZ});
}

// Whether triangles p and q lie in one plane and meet there (touching counts), by exact predicates
// on their float corners: no side's line parts them, the other's corners all strictly across it
// from the side's own third corner. False where a triangle has no area or a sign cannot be told.
bool flushAndMeeting(const double (&p)[3][3], const double (&q)[3][3]) {
    for (int k = 0; k < 3; ++k) {
        int sign = 1;
        if (!float_exact::orientation(p[0], p[1], p[2], q[k], sign) || sign != 0) return false;
    }
    const auto parted = [](const double (&t)[3][3], const double (&o)[3][3]) {
        for (int k = 0; k < 3; ++k) {
            const double *a = t[k], *b = t[(k + 1) % 3], *c = t[(k + 2) % 3];
            int across = 0;
            for (int j = 0; j < 3; ++j) {
                int sign = 0;
                if (!float_exact::coplanarOrientation(a, b, c, o[j], sign)) return true;
                across += sign < 0 ? 1 : 0;
            }
            if (across == 3) return true;
        }
        return false;
    };
    // A triangle of no area: its corners in a line, where its third corner is on no side of the
    // line through the first two.
    for (const double(*t)[3][3] : {&p, &q}) {
        int sign = 0;
        if (!float_exact::coplanarOrientation((*t)[0], (*t)[1], (*t)[2], (*t)[2], sign) || sign != 1) return false;
    }
    return !parted(p, q) && !parted(q, p);
}

// Cells of a uniform grid over a region; coordinates outside are clamped to the border cells.
struct Grid {
    double origin[3] = {0, 0, 0};
    double inverse = 1;
    int n[3] = {1, 1, 1};

    int cellOf(double c, int axis) const {
        const double f = (c - origin[axis]) * inverse;
        if (!(f > 0)) return 0;
        return f >= n[axis] ? n[axis] - 1 : static_cast<int>(f);
    }
    void range(const Box3d& b, int lo[3], int hi[3]) const {
        lo[0] = cellOf(b.minX, 0), lo[1] = cellOf(b.minY, 1), lo[2] = cellOf(b.minZ, 2);
        hi[0] = cellOf(b.maxX, 0), hi[1] = cellOf(b.maxY, 1), hi[2] = cellOf(b.maxZ, 2);
    }
    size_t index(int x, int y, int z) const { return (size_t(z) * n[1] + y) * n[0] + x; }
    size_t count() const { return size_t(n[0]) * n[1] * n[2]; }
};

// Each triangle of the first operand whose grown box reaches into the region, to visit(its
// number, its grown box, its corners), until stop holds.
template <class Visit>
void eachFirstInRegion(const CorkMesh& mesh, double margin, const Box3d& region, const bool& stop, Visit visit) {
    for (uint32_t i = 0; i < mesh.tris.size() && !stop; ++i) {
        if ((i & 4095) == 0) platform::throwIfWorkCancelled();
        if (mesh.tris[i].data.boolLabel & 1) continue;
        const Box3d a = grownBox(mesh, mesh.tris[i], margin);
        if (!a.overlaps(region)) continue;
        double own[3][3];
        cornersOf(mesh, mesh.tris[i], own);
        visit(i, a, own);
    }
}

// Whether a grid of cells about as large as the triangles would hold so many of the second
// operand's triangles in each first one's cells that the search by cells costs far more than by a
// tree: long triangles (a cap's fan, a tall side strip) make large cells, each holding most of a
// dense operand. Estimated from the boxes' sizes over the region, without building the grid.
bool crowdedGrid(const CorkMesh& mesh, double margin, const Box3d& region, const std::vector<uint32_t>& second,
                 size_t firstCount, double extent) {
    const double volume = (region.maxX - region.minX) * (region.maxY - region.minY) * (region.maxZ - region.minZ);
    const double cell = extent / double(firstCount + second.size());
    if (!(volume > 0) || !(cell > 0)) return false;
    // The second's triangles a cell holds on average, times the cells a first one's box spans.
    double held = 0;
    for (uint32_t t : second) {
        const Box3d b = grownBox(mesh, mesh.tris[t], margin);
        held += (b.maxX - b.minX + cell) * (b.maxY - b.minY + cell) * (b.maxZ - b.minZ + cell);
    }
    return held / volume > 256;
}

// The pairs by a tree of the second operand's boxes, which each first triangle searches only
// through the boxes it passes through. With flush given, as operandTrianglePairs.
std::vector<OperandTrianglePair> pairsByTree(const CorkMesh& mesh, double margin, const Box3d& region,
                                             const std::vector<uint32_t>& second, bool* flush) {
    const auto bbox = [](const Box3d& b) { return CGAL::Bbox_3(b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ); };
    std::vector<CGAL::Bbox_3> boxes;
    boxes.reserve(second.size());
    for (uint32_t t : second) boxes.push_back(bbox(grownBox(mesh, mesh.tris[t], margin)));
    const BoxTree tree(boxes);
    std::vector<OperandTrianglePair> pairs;
    std::vector<uint32_t> found;
    bool stop = false;
    eachFirstInRegion(mesh, margin, region, stop, [&](uint32_t i, const Box3d& a, const double (&own)[3][3]) {
        found.clear();
        tree.eachNear(
            bbox(a),
            [&](const CGAL::Bbox_3& b) {
                return !stop && triangleMeetsBox(own, {b.xmin(), b.ymin(), b.zmin()}, {b.xmax(), b.ymax(), b.zmax()});
            },
            [&](uint32_t j) {
                if (stop) return;
                double other[3][3];
                cornersOf(mesh, mesh.tris[second[j]], other);
                if (!meets(other, a)) return;
                found.push_back(second[j]);
                if (flush && flushAndMeeting(own, other)) stop = *flush = true;
            });
        std::sort(found.begin(), found.end());
        for (uint32_t t : found) pairs.push_back(OperandTrianglePair{i, t});
    });
    return pairs;
}

}  // namespace

std::vector<OperandTrianglePair> operandTrianglePairs(const CorkMesh& mesh, double margin, bool* flush) {
    if (flush) *flush = false;
    std::vector<OperandTrianglePair> pairs;
    Box3d whole[2];
    for (const CorkMesh::Tri& t : mesh.tris) whole[t.data.boolLabel & 1].unite(grownBox(mesh, t, margin));
    if (!whole[0].overlaps(whole[1])) return pairs;
    Box3d region;
    region.minX = std::max(whole[0].minX, whole[1].minX), region.maxX = std::min(whole[0].maxX, whole[1].maxX);
    region.minY = std::max(whole[0].minY, whole[1].minY), region.maxY = std::min(whole[0].maxY, whole[1].maxY);
    region.minZ = std::max(whole[0].minZ, whole[1].minZ), region.maxZ = std::min(whole[0].maxZ, whole[1].maxZ);

    // Only triangles that reach into the region where both operands are can meet the other.
    // Boxes are cheap to make again, so only the second operand's triangle numbers are kept.
    std::vector<uint32_t> second;
    size_t firstCount = 0;
    double extent = 0;
    for (uint32_t i = 0; i < mesh.tris.size(); ++i) {
        const Box3d b = grownBox(mesh, mesh.tris[i], margin);
        if (!b.overlaps(region)) continue;
        if (mesh.tris[i].data.boolLabel & 1) second.push_back(i);
        else ++firstCount;
        extent += std::max({b.maxX - b.minX, b.maxY - b.minY, b.maxZ - b.minZ});
    }
    if (firstCount == 0 || second.empty()) return pairs;
    if (crowdedGrid(mesh, margin, region, second, firstCount, extent)) return pairsByTree(mesh, margin, region, second, flush);

    // Cells about as large as the triangles, at most two per second-operand triangle.
    const double size[3] = {region.maxX - region.minX, region.maxY - region.minY, region.maxZ - region.minZ};
    double cell = extent / double(firstCount + second.size());
    const double cap = 2.0 * double(second.size()) + 1;
    if (!(cell > 0)) cell = std::max({size[0], size[1], size[2], 1e-300});
    while ((std::floor(size[0] / cell) + 1) * (std::floor(size[1] / cell) + 1) * (std::floor(size[2] / cell) + 1) > cap)
        cell *= 1.25;
    Grid grid;
    grid.origin[0] = region.minX, grid.origin[1] = region.minY, grid.origin[2] = region.minZ;
    grid.inverse = 1.0 / cell;
    for (int a = 0; a < 3; ++a) grid.n[a] = static_cast<int>(std::floor(size[a] / cell)) + 1;

    // The second operand's triangles, bucketed by cell.
    std::vector<uint32_t> start(grid.count() + 1, 0);
    int lo[3], hi[3];
    for (uint32_t t : second) {
        grid.range(grownBox(mesh, mesh.tris[t], margin), lo, hi);
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x) ++start[grid.index(x, y, z) + 1];
    }
    for (size_t c = 0; c < grid.count(); ++c) start[c + 1] += start[c];
    std::vector<uint32_t> bucket(start.back());
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t t : second) {
            grid.range(grownBox(mesh, mesh.tris[t], margin), lo, hi);
            for (int z = lo[2]; z <= hi[2]; ++z)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int x = lo[0]; x <= hi[0]; ++x) bucket[fill[grid.index(x, y, z)]++] = t;
        }
    }
    std::vector<uint32_t>().swap(second);

    // A pair is reported from the one cell that holds the low corner of the two boxes' overlap.
    bool stop = false;
    eachFirstInRegion(mesh, margin, region, stop, [&](uint32_t i, const Box3d& a, const double (&own)[3][3]) {
        grid.range(a, lo, hi);
        for (int z = lo[2]; z <= hi[2]; ++z) {
            for (int y = lo[1]; y <= hi[1]; ++y) {
                for (int x = lo[0]; x <= hi[0]; ++x) {
                    const size_t c = grid.index(x, y, z);
                    for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
                        const Box3d b = grownBox(mesh, mesh.tris[bucket[k]], margin);
                        if (!a.overlaps(b)) continue;
                        if (grid.cellOf(std::max(a.minX, b.minX), 0) != x ||
                            grid.cellOf(std::max(a.minY, b.minY), 1) != y ||
                            grid.cellOf(std::max(a.minZ, b.minZ), 2) != z)
                            continue;
                        // Each triangle within the margin of the other meets the other's grown
                        // box: a fan's long triangle meets few of the boxes it lies across.
                        double other[3][3];
                        cornersOf(mesh, mesh.tris[bucket[k]], other);
                        if (!meets(own, b) || !meets(other, a)) continue;
                        pairs.push_back(OperandTrianglePair{i, bucket[k]});
                        if (flush && flushAndMeeting(own, other)) {
                            stop = *flush = true;
                            return;
                        }
                    }
                }
            }
        }
    });
    return pairs;
}

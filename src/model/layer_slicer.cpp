/*
 * Turns a triangle mesh into outlines per layer along two separate paths that share
 * triangleLayerCrossing, which cuts one height-sorted triangle at a layer's middle height. The
 * raster path scales the mesh to cells, collects crossing segments per layer, draws them into one
 * reused raster, picks seed cells at the tops of the drawn lines and walks around the lines from
 * there. The graph path rounds crossings to cells, links the two ends of each segment as nodes and
 * follows the links from the first node.
 */
#include "model/layer_slicer.h"

#include <algorithm>
#include <cmath>

#include "model/geometry.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// Directions by d / 2 (d modulo 16); steps of 2 turn 45 degrees clockwise with rows downward.
const int kDirX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int kDirY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Reads outside the raster give 0, so the seed search and the contour walk can probe past the edge
// without tests of their own. It holds a reference: it sees later writes and must not outlive the
// vector.
struct Raster {
    std::vector<int32_t>& cells;
    int w, h;
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    int32_t at(int x, int y) const { return inside(x, y) ? cells[static_cast<size_t>(y * w + x)] : 0; }
    int32_t atIndex(int i) const { return at(i % w, i / w); }
};

}  // namespace

// Bresenham line with one error term for all directions; dy is kept negative. From (0,0) to (3,1)
// the error starts at 3 - 1 = 2 and the cells are (0,0), (1,0), (2,1), (3,1). Returns the index of
// the last cell written, or -1 if the line misses the raster.
int rasterLine(std::vector<int32_t>& raster, int width, int x0, int y0, int x1, int y1, int32_t value) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy, last = -1;
    const int height = width > 0 ? static_cast<int>(raster.size()) / width : 0;
    for (;;) {
        // Clipping is per cell while the walk goes on, so a line that starts outside still draws
        // its inner part.
        if (x0 >= 0 && y0 >= 0 && x0 < width && y0 < height) {
            last = y0 * width + x0;
            raster[static_cast<size_t>(last)] = value;
        }
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return last;
}

// The corners must come sorted by y. p1 and p2 receive x and z in their x and y, and are written
// only when the result is true.
bool triangleLayerCrossing(float h, const Vec3& low, const Vec3& mid, const Vec3& high, Vec2& p1, Vec2& p2) {
    // A corner at the cut height counts as above it: of the triangles meeting in a ring of
    // corners at that height, those below cross it along the ring's edges and those above do
    // not, so the ring is cut once (skipping both sides dropped the layer's outline). A
    // triangle whose top corner alone reaches the height only touches it.
    if (h <= low.y || h > high.y || (h == high.y && mid.y < h)) return false;
    auto lerp = [](const Vec3& a, const Vec3& b, double r) {
        return Vec2{static_cast<float>(a.x + (b.x - a.x) * r), static_cast<float>(a.z + (b.z - a.z) * r)};
    };
    // The cut leaves from the corner that is alone on its side, which also keeps both divisors
    // above zero. With heights 0, 2, 10 and h = 4 the points lie 6/8 of the way from high to mid
    // and 6/10 from high to low.
    if (mid.y < h) {
        p1 = lerp(high, mid, (static_cast<double>(high.y) - h) / (static_cast<double>(high.y) - mid.y));
        p2 = lerp(high, low, (static_cast<double>(high.y) - h) / (static_cast<double>(high.y) - low.y));
    } else {
        p1 = lerp(low, mid, (static_cast<double>(h) - low.y) / (static_cast<double>(mid.y) - low.y));
        p2 = lerp(low, high, (static_cast<double>(h) - low.y) / (static_cast<double>(high.y) - low.y));
    }
    return true;
}

// Signed distance of (px, py) from the endless line through (a, b) and (c, d): for (0,0)-(4,0) and
// the point (2,3) it is -3, so callers that want a width take the absolute value. Equal ends give
// the plain distance to that point.
float pointLineDistance(float a, float b, float c, float d, float px, float py) {
    const float nx = d - b, ny = -(c - a);
    const float len = std::sqrt(nx * nx + ny * ny);
    if (len == 0) return std::sqrt((px - a) * (px - a) + (py - b) * (py - b));
    return (nx * (px - a) + ny * (py - b)) / len;
}

// Radians from 0 to pi. A zero vector gives 0/0, a NaN, which fails the caller's "less than" test.
float absAngleBetween(int ux, int uy, int vx, int vy) {
    const double lu = std::sqrt(static_cast<double>(ux) * ux + static_cast<double>(uy) * uy);
    const double lv = std::sqrt(static_cast<double>(vx) * vx + static_cast<double>(vy) * vy);
    return static_cast<float>(std::acos((static_cast<double>(ux) * vx + static_cast<double>(uy) * vy) / (lu * lv)));
}

void traceLayerContours(std::vector<int32_t>& cells, int width, int height, SliceLayer& layer,
                        const std::vector<int>& seeds, size_t pathCells) {
    Raster r{cells, width, height};
    std::vector<int> path;
    path.reserve(std::min<size_t>(pathCells, 4096));
    for (const int s : seeds) {
        const int sx = s % width, sy = s / width;
        // An earlier walk that passed over this seed has marked it visited, so its outline exists
        // already.
        if (r.at(sx, sy) != kSliceSeed) continue;
        // A walk never marks its own seed, so a seed listed twice is recognised by its visited
        // neighbours instead.
        bool nearVisited = false, allEmpty = true;
        for (int k = 0; k < 8; ++k) {
            const int32_t v = r.at(sx + kDirX[k], sy + kDirY[k]);
            nearVisited |= v == kSliceVisited;
            allEmpty &= v == 0;
        }
        if (nearVisited) continue;
        layer.emplace_back();
        SliceOutline& out = layer.back();
        // A lone cell stays in the layer as an open outline without points.
        if (allEmpty) continue;
        out.points.push_back({static_cast<float>(sx), static_cast<float>(sy)});
        path.assign(1, s);
        size_t e = 0;
        int d = 0, cx = sx, cy = sy;
        int px = cx + kDirX[0], py = cy + kDirY[0];
        bool closed = false;
        // Every cell has at most 8 probes before the walk moves on; the bound keeps a walk that
        // never returns to its seed finite.
        for (size_t probes = 0; probes < pathCells * 8 + 8; ++probes) {
            if (px == sx && py == sy) {
                closed = true;
                break;
            }
            // Visited cells count as filled too, so the walk can turn back along a line one cell
            // wide.
            if (r.at(px, py) != 0) {
                if (path.size() >= pathCells) break;  // the path buffer is full: keep what we have
                if (path.size() > e + 1) {
                    const int ex = path[e] % width, ey = path[e] / width;
                    // The run from corner e stays one straight edge while its cells lie within
                    // 1.02 cells of the line from e to the probed cell. The first cell beyond that
                    // ends the run at c, the last cell taken.
                    for (size_t q = e + 1; q < path.size(); ++q) {
                        const float dist = pointLineDistance(static_cast<float>(ex), static_cast<float>(ey),
                                                             static_cast<float>(px), static_cast<float>(py),
                                                             static_cast<float>(path[q] % width),
                                                             static_cast<float>(path[q] / width));
                        if (std::fabs(dist) < 1.02f) continue;
                        const size_t ci = path.size() - 1;
                        const int c = path[ci], b = path[ci - 1];
                        const int bx = b % width, by = b / width, ccx = c % width, ccy = c / width;
                        // An angle well below pi at b means the bend is there, so b is kept as
                        // well. Run (0,0) to (5,0), then (5,1), probing (5,2): (5,0) is 1.86 off
                        // the line, the angle at it is 1.57, and both (5,0) and (5,1) are added.
                        if (absAngleBetween(ex - bx, ey - by, ccx - bx, ccy - by) < 2.6f)
                            out.points.push_back({static_cast<float>(bx), static_cast<float>(by)});
                        out.points.push_back({static_cast<float>(ccx), static_cast<float>(ccy)});
                        e = ci;
                        break;
                    }
                }
                path.push_back(py * width + px);
                cells[static_cast<size_t>(py * width + px)] = kSliceVisited;
                // Probing restarts 90 degrees counter-clockwise of the step just made, which keeps
                // the walk on the outer side of the line: after a step right (4) it looks up (0)
                // first. The extra + 16 is needed because % keeps the sign of a negative value.
                d = ((d - 4) % 16 + 16) % 16;
                cx = px;
                cy = py;
            } else {
                d = (d + 2) % 16;
            }
            px = cx + kDirX[d / 2];
            py = cy + kDirY[d / 2];
        }
        if (closed) out.points.push_back({static_cast<float>(sx), static_cast<float>(sy)});
        out.closed = closed;
    }
}

void rasterizeLayerSegments(const std::vector<Vec2>& seg, std::vector<int32_t>& raster, int width, int height,
                            std::vector<std::vector<int>>& rows) {
    for (size_t i = 0; i + 1 < seg.size(); i += 2) {
        const int x1 = static_cast<int>(std::lround(seg[i].x)), y1 = static_cast<int>(std::lround(seg[i].y));
        const int x2 = static_cast<int>(std::lround(seg[i + 1].x)), y2 = static_cast<int>(std::lround(seg[i + 1].y));
        // The end with the smaller row (the second on a tie) starts a row entry once.
        const int tx = y1 < y2 ? x1 : x2, ty = y1 < y2 ? y1 : y2;
        // This test must come before the drawing, which fills the cell. The raster and rows must
        // be empty on entry.
        if (tx >= 0 && ty >= 0 && tx < width && ty < height && raster[static_cast<size_t>(ty * width + tx)] == 0)
            rows[static_cast<size_t>(ty)].push_back(ty * width + tx);
        rasterLine(raster, width, x1, y1, x2, y2, -1);
    }
}

void sliceMeshToLayers(std::vector<SliceLayer>& layers, float t, const std::vector<Vec3>& positions,
                       const std::vector<uint32_t>& indices, size_t indexCount, size_t pathCells) {
    if (indexCount == 0) return;
    indexCount = std::min(indexCount, indices.size() - indices.size() % 3);
    const uint64_t start = platform::clock().now();
    std::vector<Vec3> p(positions.size());
    Box3 box;
    for (size_t i = 0; i < positions.size(); ++i) {
        p[i] = positions[i] * kSliceCellsPerMm;
        box.addPoint(p[i]);
    }
    if (box.max.y < 0 || !(t > 0)) return;
    const float f = 1.f / (kSliceCellsPerMm * t);
    // Layer k spans k to k + 1 steps and is cut at its middle. With t = 0.5 a step is 15 cells, so
    // a top at 66 cells gives k1 = 4 and cuts at 7.5, 22.5, 37.5 and 52.5.
    const int k0 = std::max(0, static_cast<int>(std::floor(box.min.y * f)));
    const int k1 = static_cast<int>(std::floor(box.max.y * f));
    // Outlines already in the kept layers survive the resize and new ones are appended, so pass an
    // empty vector for a fresh result.
    layers.resize(static_cast<size_t>(std::max(k1, 0)));
    // Starting one cell before the box keeps column 0 and row 0 free, so the seed search finds
    // empty cells above and left of the mesh.
    const float ox = box.min.x - 1, oz = box.min.z - 1;
    const int width = static_cast<int>(std::floor(box.max.x - box.min.x + 3));
    const int height = static_cast<int>(std::floor(box.max.z - box.min.z + 5));
    if (width <= 0 || height <= 0) return;
    std::vector<std::vector<Vec2>> segments(layers.size());
    for (size_t i = 0; i + 2 < indexCount; i += 3) {
        if (indices[i] >= p.size() || indices[i + 1] >= p.size() || indices[i + 2] >= p.size()) continue;
        Vec3 v[3] = {p[indices[i]], p[indices[i + 1]], p[indices[i + 2]]};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        std::sort(v, v + 3, [](const Vec3& a, const Vec3& b) { return a.y < b.y; });
        const int from = static_cast<int>(v[0].y * f), to = static_cast<int>(v[2].y * f);
        // The range only narrows the candidates; triangleLayerCrossing decides whether the middle
        // height is really crossed.
        for (int k = std::max(from, k0); k <= to && k < k1; ++k) {
            const float h = static_cast<float>((k + 0.5) * t * kSliceCellsPerMm);
            Vec2 a, b;
            if (!triangleLayerCrossing(h, v[0], v[1], v[2], a, b)) continue;
            segments[static_cast<size_t>(k)].push_back({a.x - ox, a.y - oz});
            segments[static_cast<size_t>(k)].push_back({b.x - ox, b.y - oz});
        }
    }
    std::vector<int32_t> raster(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<std::vector<int>> rows(static_cast<size_t>(height));
    std::vector<int> seeds;
    for (int k = k0; k < k1; ++k) {
        std::fill(raster.begin(), raster.end(), 0);
        for (auto& row : rows) row.clear();
        seeds.clear();
        rasterizeLayerSegments(segments[static_cast<size_t>(k)], raster, width, height, rows);
        Raster r{raster, width, height};
        // A seed needs a run of filled cells with nothing above it and an empty cell, also empty
        // above, at both ends: a local top of a line. For a run over columns 4 to 7, a candidate
        // at 6 stops at 3 and 8 and seeds column 4. Other candidates of that run yield the same
        // seed again.
        for (int row = 0; row < height; ++row) {
            for (const int c : rows[static_cast<size_t>(row)]) {
                const int cx = c % width;
                int lx = cx - 1;
                while (lx > 0 && r.at(lx, row) != 0 && r.at(lx, row - 1) == 0) --lx;
                const bool leftOk = lx <= 0 || (r.at(lx, row) == 0 && r.at(lx, row - 1) == 0);
                if (!leftOk) continue;
                int rx = cx;
                while (rx < width && r.at(rx, row) != 0 && r.at(rx, row - 1) == 0) ++rx;
                if (rx >= width || r.at(rx, row) != 0 || r.at(rx, row - 1) != 0) continue;
                const int seed = row * width + std::max(lx, -1) + 1;
                if (raster[static_cast<size_t>(seed)] != kSliceSeed) raster[static_cast<size_t>(seed)] = kSliceSeed;
                seeds.push_back(seed);
            }
        }
        traceLayerContours(raster, width, height, layers[static_cast<size_t>(k)], seeds, pathCells);
    }
    logInfo("Time taken to slice = %f", static_cast<double>(platform::clock().now() - start) / 1000.0);
}

// The marker works because the slicing loop skips indices beyond the vertex count; the same test
// here makes a second pass harmless.
void markDegenerateTriangles(const std::vector<Vec3>& p, std::vector<uint32_t>& ix, size_t n) {
    for (size_t i = 0; i + 2 < n && i + 2 < ix.size(); i += 3) {
        if (ix[i] >= p.size() || ix[i + 1] >= p.size() || ix[i + 2] >= p.size()) continue;
        const Vec3 &a = p[ix[i]], &b = p[ix[i + 1]], &c = p[ix[i + 2]];
        if (a == b || b == c || a == c) ix[i] = 0xffffffffu;
    }
}

void sliceTrianglesToOutlines(std::vector<SliceLayer>& layers, float t, const std::vector<Vec3>& positions,
                              const std::vector<uint32_t>& indices, size_t indexCount, float scale) {
    indexCount = std::min(indexCount, indices.size() - indices.size() % 3);
    if (indexCount == 0 || !(t > 0) || !(scale > 0)) return;
    std::vector<Vec3> p(positions.size());
    Box3 box;
    for (size_t i = 0; i < positions.size(); ++i) {
        p[i] = positions[i] * scale;
        box.addPoint(p[i]);
    }
    if (box.max.y < 0) return;
    // Cells count from the box's low corner (x and z) and heights from its bottom.
    for (Vec3& v : p) v = {v.x - box.min.x, v.y, v.z - box.min.z};
    const int w = static_cast<int>(std::floor(box.max.x - box.min.x + 1));
    const int d = static_cast<int>(std::floor(box.max.z - box.min.z + 1));
    if (w <= 0 || d <= 0) return;
    // Only x and z were shifted above; y still counts from 0, so the box's heights give layer
    // numbers directly.
    const float f = 1.f / (scale * t);
    const int k0 = std::max(0, static_cast<int>(std::floor(box.min.y * f)));
    const int k1 = static_cast<int>(std::floor(box.max.y * f));
    layers.resize(static_cast<size_t>(std::max(k1, 0)));
    std::vector<uint32_t> ix(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(indexCount));
    markDegenerateTriangles(p, ix, indexCount);
    std::vector<std::vector<int>> segments(layers.size());
    for (size_t i = 0; i + 2 < ix.size(); i += 3) {
        if (ix[i] >= p.size() || ix[i + 1] >= p.size() || ix[i + 2] >= p.size()) continue;
        Vec3 v[3] = {p[ix[i]], p[ix[i + 1]], p[ix[i + 2]]};
        std::sort(v, v + 3, [](const Vec3& a, const Vec3& b) { return a.y < b.y; });
        for (int k = std::max(static_cast<int>(v[0].y * f), k0); k <= static_cast<int>(v[2].y * f) && k < k1; ++k) {
            Vec2 a, b;
            if (!triangleLayerCrossing(static_cast<float>((k + 0.5) * t * scale), v[0], v[1], v[2], a, b)) continue;
            const int ax = static_cast<int>(std::lround(a.x)), az = static_cast<int>(std::lround(a.y));
            const int bx = static_cast<int>(std::lround(b.x)), bz = static_cast<int>(std::lround(b.y));
            // Both ends in one cell would link a node to itself.
            if (ax == bx && az == bz) continue;
            segments[static_cast<size_t>(k)].insert(segments[static_cast<size_t>(k)].end(), {ax, az, bx, bz});
        }
    }
    std::vector<int> cellNode(static_cast<size_t>(w) * static_cast<size_t>(d), 0);  // node number + 1
    std::vector<int> touched;
    std::vector<std::vector<int>> nodes;  // [cell, link, link, ...]
    // Returns the node of a cell, creating it on first use. The clamp matters at the far side: an
    // extent of 10.7 gives 11 cells, 0 to 10, but a crossing at 10.7 rounds to 11.
    auto nodeAt = [&](int x, int z) -> int {
        x = std::clamp(x, 0, w - 1);
        z = std::clamp(z, 0, d - 1);
        const int cell = z * w + x;
        int& slot = cellNode[static_cast<size_t>(cell)];
        if (slot == 0) {
            nodes.push_back({cell});
            slot = static_cast<int>(nodes.size());
            touched.push_back(cell);
        }
        return slot - 1;
    };
    for (int k = k0; k < k1; ++k) {
        nodes.clear();
        const std::vector<int>& seg = segments[static_cast<size_t>(k)];
        for (size_t i = 0; i + 3 < seg.size(); i += 4) {
            // Both nodes are fetched as numbers before linking, because creating one can move the
            // vector's contents.
            const int a = nodeAt(seg[i], seg[i + 1]), b = nodeAt(seg[i + 2], seg[i + 3]);
            nodes[static_cast<size_t>(a)].push_back(b);
            nodes[static_cast<size_t>(b)].push_back(a);
        }
        if (!nodes.empty()) {
            SliceOutline outline;
            int prev = -1, cur = 0;
            // The step bound ends a walk that circles without meeting node 0 again.
            for (size_t steps = 0; steps <= nodes.size(); ++steps) {
                const std::vector<int>& n = nodes[static_cast<size_t>(cur)];
                // Undoes the shift and the scale: column 20 with box.min.x = -50 and scale 10 is
                // -3 mm.
                outline.points.push_back({(static_cast<float>(n[0] % w) + box.min.x) / scale,
                                          (static_cast<float>(n[0] / w) + box.min.z) / scale});
                int next = -1;
                // Entry 0 is the cell, so size 3 means two links, and the walk takes the one it
                // did not come from. With more links next stays -1 and the outline ends open.
                if (n.size() == 3)
                    next = n[1] != prev ? n[1] : n[2];
                else if (n.size() == 2)
                    next = n[1];
                // The first point is not repeated on closing, unlike in traceLayerContours, which
                // adds the seed again.
                if (next < 0 || next == 0) {
                    outline.closed = next == 0;
                    break;
                }
                prev = cur;
                cur = next;
            }
            layers[static_cast<size_t>(k)].push_back(std::move(outline));
        }
        // Node numbers die with nodes.clear(), so their slots must be zeroed before the next
        // layer; the touched list avoids clearing the whole grid.
        for (int c : touched) cellNode[static_cast<size_t>(c)] = 0;
        touched.clear();
    }
}

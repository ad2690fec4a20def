// Nonzero merges and triangulations of large inputs, split so that no single GLU sweep meets
// every crossing or walks every face: unions of spatial groups, tiles, and a crossing count to
// choose between them and one pass.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_set>

#include "outlines/tessellation.h"

namespace {

size_t pointCount(const ContourList& contours) {
    size_t n = 0;
    for (const std::vector<float>& c : contours) n += c.size() / 2;
    return n;
}

// Interleaves the low 16 bits of x and y.
uint32_t mortonCode(uint32_t x, uint32_t y) {
    const auto spread = [](uint32_t v) {
        v &= 0xffffu;
        v = (v | (v << 8)) & 0x00ff00ffu;
        v = (v | (v << 4)) & 0x0f0f0f0fu;
        v = (v | (v << 2)) & 0x33333333u;
        v = (v | (v << 1)) & 0x55555555u;
        return v;
    };
    return spread(x) | (spread(y) << 1);
}

struct LoopBox {
    float x0, y0, x1, y1;
    bool meets(const LoopBox& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    bool holds(const LoopBox& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
    double area() const { return (double(x1) - x0) * (double(y1) - y0); }
};

constexpr LoopBox kNoBox{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};

LoopBox loopBox(const std::vector<float>& c) {
    LoopBox b = kNoBox;
    for (size_t k = 0; k + 1 < c.size(); k += 2) {
        b.x0 = std::min(b.x0, c[k]), b.x1 = std::max(b.x1, c[k]);
        b.y0 = std::min(b.y0, c[k + 1]), b.y1 = std::max(b.y1, c[k + 1]);
    }
    return b;
}

// Contours in Morton order of their box centres, so that neighbours in the list are neighbours
// in the plane, gathered into clusters: each clockwise contour joins the nearest counter-clockwise
// one in that order (within a few places) whose box holds its box, as an inner ring joins its
// outer ring; a clockwise contour without one stays alone.
std::vector<std::vector<size_t>> spatialClusters(const ContourList& contours) {
    const size_t n = contours.size();
    std::vector<LoopBox> boxes(n);
    std::vector<bool> clockwise(n);
    float minX = std::numeric_limits<float>::max(), minY = minX, maxX = -minX, maxY = -minX;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<float>& c = contours[i];
        const LoopBox b = loopBox(c);
        boxes[i] = b;
        clockwise[i] = contourShoelaceSum(c) < 0.0;
        const float cx = 0.5f * (b.x0 + b.x1), cy = 0.5f * (b.y0 + b.y1);
        minX = std::min(minX, cx), maxX = std::max(maxX, cx);
        minY = std::min(minY, cy), maxY = std::max(maxY, cy);
    }
    const double sx = maxX > minX ? 65535.0 / (double(maxX) - minX) : 0.0;
    const double sy = maxY > minY ? 65535.0 / (double(maxY) - minY) : 0.0;
    std::vector<std::pair<uint32_t, size_t>> items(n);
    for (size_t i = 0; i < n; ++i) {
        const double cx = 0.5 * (double(boxes[i].x0) + boxes[i].x1), cy = 0.5 * (double(boxes[i].y0) + boxes[i].y1);
        const auto qx = static_cast<uint32_t>(std::clamp((cx - minX) * sx, 0.0, 65535.0));
        const auto qy = static_cast<uint32_t>(std::clamp((cy - minY) * sy, 0.0, 65535.0));
        items[i] = {mortonCode(qx, qy), i};
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The best owner has the nearest box centre, then the smallest box.
    constexpr size_t kReach = 16;
    std::vector<size_t> owner(n);
    for (size_t p = 0; p < n; ++p) {
        const size_t i = items[p].second;
        owner[i] = i;
        if (!clockwise[i]) continue;
        std::pair<double, double> best{std::numeric_limits<double>::max(), 0.0};
        for (size_t q = p > kReach ? p - kReach : 0; q < std::min(n, p + kReach + 1); ++q) {
            const size_t j = items[q].second;
            if (clockwise[j] || !boxes[j].holds(boxes[i])) continue;
            const double dx = (double(boxes[j].x0) + boxes[j].x1) - (double(boxes[i].x0) + boxes[i].x1);
            const double dy = (double(boxes[j].y0) + boxes[j].y1) - (double(boxes[i].y0) + boxes[i].y1);
            const std::pair<double, double> score{dx * dx + dy * dy, boxes[j].area()};
            if (!(score < best)) continue;
            best = score;
            owner[i] = j;
        }
    }
    std::vector<std::vector<size_t>> clusters;
    std::vector<size_t> slot(n, std::numeric_limits<size_t>::max());
    for (const auto& item : items) {
        const size_t i = item.second;
        if (owner[i] != i) continue;
        slot[i] = clusters.size();
        clusters.push_back({i});
    }
    for (const auto& item : items)
        if (owner[item.second] != item.second) clusters[slot[owner[item.second]]].push_back(item.second);
    return clusters;
}


double orientation(const float* a, const float* b, const float* c) {
    return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
}

// Whether segments p-q and a-b meet (touching and collinear overlap count).
bool segmentsMeet(const float* p, const float* q, const float* a, const float* b) {
    // Segments whose boxes are apart cannot meet.
    if (std::max(p[0], q[0]) < std::min(a[0], b[0]) || std::max(a[0], b[0]) < std::min(p[0], q[0]) ||
        std::max(p[1], q[1]) < std::min(a[1], b[1]) || std::max(a[1], b[1]) < std::min(p[1], q[1]))
        return false;
    const double d1 = orientation(p, q, a), d2 = orientation(p, q, b);
    const double d3 = orientation(a, b, p), d4 = orientation(a, b, q);
    if (d1 == 0.0 || d2 == 0.0 || d3 == 0.0 || d4 == 0.0) return true;
    return (d1 > 0.0) != (d2 > 0.0) && (d3 > 0.0) != (d4 > 0.0);
}

// One edge a-b of a loop against the ray from v to +x: false when v lies on the edge, else
// `in` flips when the ray crosses it.
inline bool rayStep(const float* a, const float* b, const float* v, bool& in) {
    if ((a[1] > v[1] && b[1] > v[1]) || (a[1] < v[1] && b[1] < v[1])) return true;
    const double o = orientation(b, a, v);
    if (o == 0.0 && std::min(a[0], b[0]) <= v[0] && v[0] <= std::max(a[0], b[0])) return false;
    if ((a[1] > v[1]) != (b[1] > v[1]) && (o > 0.0) == (a[1] > b[1])) in = !in;
    return true;
}

// Where a point lies against a closed contour: 1 inside, 0 outside, -1 on its boundary.
int pointInLoop(const float* v, const std::vector<float>& loop) {
    const size_t n = loop.size() / 2;
    bool in = false;
    for (size_t k = 0, j = n - 1; k < n; j = k++)
        if (!rayStep(&loop[2 * k], &loop[2 * j], v, in)) return -1;
    return in ? 1 : 0;
}

// pointInLoop for a long loop asked about many points: its edges sorted into horizontal bands, so
// that a point meets only the edges of its band (the only ones that can hold it or cross its ray).
class BandedLoop {
public:
    explicit BandedLoop(const std::vector<float>& loop) : loop_(loop) {
        const size_t n = loop.size() / 2;
        y0_ = std::numeric_limits<float>::max();
        float y1 = -y0_;
        for (size_t k = 0; k < n; ++k) y0_ = std::min(y0_, loop[2 * k + 1]), y1 = std::max(y1, loop[2 * k + 1]);
        bands_ = static_cast<int>(std::clamp(n / 4, size_t(1), size_t(4096)));
        height_ = y1 > y0_ ? (double(y1) - y0_) / bands_ : 1.0;
        start_.assign(static_cast<size_t>(bands_) + 1, 0);
        const auto span = [&](size_t k, auto&& visit) {
            const size_t j = k + 1 == n ? 0 : k + 1;
            const int b0 = band(std::min(loop[2 * k + 1], loop[2 * j + 1]));
            const int b1 = band(std::max(loop[2 * k + 1], loop[2 * j + 1]));
            for (int b = b0; b <= b1; ++b) visit(b);
        };
        for (size_t k = 0; k < n; ++k) span(k, [&](int b) { ++start_[b + 1]; });
        for (size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        edges_.resize(start_.back());
        for (size_t k = 0; k < n; ++k) span(k, [&](int b) { edges_[fill[b]++] = static_cast<uint32_t>(k); });
    }

    int locate(const float* v) const {
        const size_t n = loop_.size() / 2;
        const int b = band(v[1]);
        bool in = false;
        for (uint32_t e = start_[b]; e < start_[b + 1]; ++e) {
            const size_t k = edges_[e], j = k + 1 == n ? 0 : k + 1;
            if (!rayStep(&loop_[2 * j], &loop_[2 * k], v, in)) return -1;
        }
        return in ? 1 : 0;
    }

private:
    int band(float y) const { return std::clamp(static_cast<int>((double(y) - y0_) / height_), 0, bands_ - 1); }

    const std::vector<float>& loop_;
    float y0_ = 0.0f;
    double height_ = 1.0;
    int bands_ = 1;
    std::vector<uint32_t> start_, edges_;
};

struct GridEdge {
    float ax, ay, bx, by;
    uint32_t loop;
};

// Edges binned into a uniform grid over a box at about two edges per cell, so that only edges
// sharing a cell are compared. An edge goes into every cell it passes through (and maybe a
// neighbour), so edges that meet share a cell.
class EdgeGrid {
public:
    EdgeGrid(const std::vector<GridEdge>& edges, double x0, double y0, double x1, double y1)
        : edges_(edges), x0_(x0), y0_(y0) {
        // Cells about square; a box without width or height (two sides meeting along a cut) is one
        // row or column.
        const double cells = std::max(1.0, double(edges.size()) / 2.0), w = x1 - x0, h = y1 - y0;
        const double aspect = w > 0.0 && h > 0.0 ? w / h : 1.0;
        gx_ = w > 0.0 ? static_cast<int>(std::clamp(std::sqrt(cells * aspect), 1.0, 1024.0)) : 1;
        gy_ = h > 0.0 ? static_cast<int>(std::clamp(std::sqrt(cells / aspect), 1.0, 1024.0)) : 1;
        cw_ = w > 0.0 ? w / gx_ : 1.0;
        ch_ = h > 0.0 ? h / gy_ : 1.0;
        start_.assign(static_cast<size_t>(gx_) * gy_ + 1, 0);
        for (const GridEdge& d : edges) forEachCell(d, [&](size_t cell) { ++start_[cell + 1]; });
        for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        members_.resize(start_.back());
        for (size_t e = 0; e < edges.size(); ++e)
            forEachCell(edges[e], [&](size_t cell) { members_[fill[cell]++] = static_cast<uint32_t>(e); });
    }

    size_t cellAt(double x, double y) const { return static_cast<size_t>(row(y)) * gx_ + column(x); }

    // Calls visit(cell, p, q) for every two edges that share a cell, until it returns false.
    template <class Visit>
    void forEachPair(Visit&& visit) const {
        for (size_t cell = 0; cell + 1 < start_.size(); ++cell) {
            const uint32_t* list = members_.data() + start_[cell];
            const size_t size = start_[cell + 1] - start_[cell];
            for (size_t i = 0; i < size; ++i)
                for (size_t k = i + 1; k < size; ++k)
                    if (!visit(cell, edges_[list[i]], edges_[list[k]])) return;
        }
    }

private:
    int column(double x) const { return std::clamp(static_cast<int>((x - x0_) / cw_), 0, gx_ - 1); }
    int row(double y) const { return std::clamp(static_cast<int>((y - y0_) / ch_), 0, gy_ - 1); }

    template <class Visit>
    void forEachCell(const GridEdge& d, Visit&& visit) const {
        const int cx0 = column(std::min(d.ax, d.bx)), cx1 = column(std::max(d.ax, d.bx));
        const int cy0 = row(std::min(d.ay, d.by)), cy1 = row(std::max(d.ay, d.by));
        if (cx0 == cx1 || cy0 == cy1 || (cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= 4) {
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx) visit(static_cast<size_t>(cy) * gx_ + cx);
            return;
        }
        // A slanted edge across many cells: column by column, the rows its stretch there spans,
        // one more on each side against rounding.
        const double slope = (double(d.by) - d.ay) / (double(d.bx) - d.ax);
        const double left = std::min(d.ax, d.bx), right = std::max(d.ax, d.bx);
        for (int cx = cx0; cx <= cx1; ++cx) {
            const double xa = std::max(left, x0_ + cx * cw_), xb = std::min(right, x0_ + (cx + 1) * cw_);
            const double ya = d.ay + (xa - d.ax) * slope, yb = d.ay + (xb - d.ax) * slope;
            const int r0 = std::max(cy0, row(std::min(ya, yb)) - 1), r1 = std::min(cy1, row(std::max(ya, yb)) + 1);
            for (int cy = r0; cy <= r1; ++cy) visit(static_cast<size_t>(cy) * gx_ + cx);
        }
    }

    const std::vector<GridEdge>& edges_;
    double x0_, y0_, cw_ = 1.0, ch_ = 1.0;
    int gx_ = 1, gy_ = 1;
    std::vector<uint32_t> start_, members_;
};

enum LoopFate : char { kLoopKept, kLoopPassed, kLoopDropped };

// The fates of the loops of two lists (each winding 0 or 1, its loops crossing no other of the
// list) whose boxes meet a box of the other list, `candidates` in order of their lists. A loop whose
// edges meet an edge of the other list goes through the pass, and so does every loop of its own
// list around it: the pass then sees each list wound as it is where the pass's loops run. Any other
// loop crosses and touches nothing of the other list, which winds the same all along it: the loop
// is a loop of the union where that winding is 0 and lies inside the other list otherwise. Every
// candidate is passed when a point cannot be placed (on a boundary it should not touch).
std::vector<LoopFate> candidateFates(const std::function<const std::vector<float>&(size_t)>& loopAt, size_t na,
                                     const std::vector<size_t>& candidates, const std::vector<LoopBox>& boxes,
                                     const LoopBox all[2]) {
    const size_t m = candidates.size();
    std::vector<LoopFate> fate(m, kLoopKept);
    const auto side = [&](size_t c) { return candidates[c] < na ? 0 : 1; };
    // Edges can meet only where the two lists' boxes overlap.
    const LoopBox overlap{std::max(all[0].x0, all[1].x0), std::max(all[0].y0, all[1].y0),
                          std::min(all[0].x1, all[1].x1), std::min(all[0].y1, all[1].y1)};
    std::vector<GridEdge> edges;
    for (size_t c = 0; c < m; ++c) {
        const std::vector<float>& l = loopAt(candidates[c]);
        const size_t n = l.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            const GridEdge e{l[2 * i], l[2 * i + 1], l[2 * j], l[2 * j + 1], static_cast<uint32_t>(c)};
            if (std::max(e.ax, e.bx) >= overlap.x0 && std::min(e.ax, e.bx) <= overlap.x1 &&
                std::max(e.ay, e.by) >= overlap.y0 && std::min(e.ay, e.by) <= overlap.y1)
                edges.push_back(e);
        }
    }
    std::vector<bool> meets(m, false);
    const EdgeGrid grid(edges, overlap.x0, overlap.y0, overlap.x1, overlap.y1);
    grid.forEachPair([&](size_t, const GridEdge& p, const GridEdge& q) {
        if (side(p.loop) != side(q.loop) && !(meets[p.loop] && meets[q.loop])) {
            const float pa[2] = {p.ax, p.ay}, pb[2] = {p.bx, p.by}, qa[2] = {q.ax, q.ay}, qb[2] = {q.bx, q.by};
            if (segmentsMeet(pa, pb, qa, qb)) meets[p.loop] = meets[q.loop] = true;
        }
        return true;
    });
    // The candidates of each list by the grid cells their boxes cover (a box that covers many
    // cells is listed apart), for the loops of a list whose box holds a point.
    const int g = static_cast<int>(std::clamp(std::sqrt(double(m)), 1.0, 256.0));
    const LoopBox whole{std::min(all[0].x0, all[1].x0), std::min(all[0].y0, all[1].y0),
                        std::max(all[0].x1, all[1].x1), std::max(all[0].y1, all[1].y1)};
    const double cw = whole.x1 > whole.x0 ? (double(whole.x1) - whole.x0) / g : 1.0;
    const double ch = whole.y1 > whole.y0 ? (double(whole.y1) - whole.y0) / g : 1.0;
    const auto column = [&](float x) { return std::clamp(static_cast<int>((double(x) - whole.x0) / cw), 0, g - 1); };
    const auto row = [&](float y) { return std::clamp(static_cast<int>((double(y) - whole.y0) / ch), 0, g - 1); };
    std::vector<std::vector<uint32_t>> cells[2];
    std::vector<uint32_t> wide[2];
    cells[0].resize(static_cast<size_t>(g) * g), cells[1].resize(static_cast<size_t>(g) * g);
    for (size_t c = 0; c < m; ++c) {
        const LoopBox& bx = boxes[candidates[c]];
        const int cx0 = column(bx.x0), cx1 = column(bx.x1), cy0 = row(bx.y0), cy1 = row(bx.y1);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 16) {
            wide[side(c)].push_back(static_cast<uint32_t>(c));
            continue;
        }
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) cells[side(c)][static_cast<size_t>(cy) * g + cx].push_back(static_cast<uint32_t>(c));
    }
    const auto forEachHolding = [&](int s, const float* v, auto&& visit) {
        const auto test = [&](uint32_t c) {
            const LoopBox& bx = boxes[candidates[c]];
            return v[0] >= bx.x0 && v[0] <= bx.x1 && v[1] >= bx.y0 && v[1] <= bx.y1 ? visit(c) : true;
        };
        for (uint32_t c : cells[s][static_cast<size_t>(row(v[1])) * g + column(v[0])])
            if (!test(c)) return false;
        for (uint32_t c : wide[s])
            if (!test(c)) return false;
        return true;
    };
    // Long loops are asked about many points: their edges go into bands once.
    constexpr size_t kBandedFrom = 64;
    std::vector<std::unique_ptr<BandedLoop>> banded(m);
    const auto locate = [&](const float* v, size_t c) {
        const std::vector<float>& l = loopAt(candidates[c]);
        if (l.size() / 2 < kBandedFrom) return pointInLoop(v, l);
        if (!banded[c]) banded[c] = std::make_unique<BandedLoop>(l);
        return banded[c]->locate(v);
    };
    for (size_t c = 0; c < m; ++c)
        if (meets[c]) fate[c] = kLoopPassed;
    // Every loop of a passed loop's list around it is passed too. Its box holds the loop's box, so
    // it holds the loop's first point.
    for (size_t p = 0; p < m; ++p) {
        if (!meets[p]) continue;
        const std::vector<float>& inner = loopAt(candidates[p]);
        const LoopBox& pb = boxes[candidates[p]];
        const bool placed = forEachHolding(side(p), inner.data(), [&](uint32_t c) {
            if (fate[c] == kLoopPassed || !boxes[candidates[c]].holds(pb)) return true;
            // A loop of the same list may touch it at a point: any other point tells.
            for (size_t k = 0; k + 1 < inner.size(); k += 2) {
                const int r = locate(&inner[k], c);
                if (r < 0) continue;
                if (r == 1) fate[c] = kLoopPassed;
                return true;
            }
            return false;
        });
        if (!placed) return std::vector<LoopFate>(m, kLoopPassed);
    }
    std::vector<int> turn(m, 0);
    for (size_t q = 0; q < m; ++q) {
        if (fate[q] == kLoopPassed) continue;
        const float* v = loopAt(candidates[q]).data();
        int winding = 0;
        const bool placed = forEachHolding(1 - side(q), v, [&](uint32_t o) {
            const int r = locate(v, o);
            if (r < 0) return false;
            if (r == 1 && turn[o] == 0) turn[o] = contourShoelaceSum(loopAt(candidates[o])) > 0.0 ? 1 : -1;
            winding += r * turn[o];
            return true;
        });
        if (!placed || winding < 0 || winding > 1) return std::vector<LoopFate>(m, kLoopPassed);
        fate[q] = winding == 0 ? kLoopKept : kLoopDropped;
    }
    return fate;
}

// The union of two loop lists (each winding 0 or 1). Only loops whose box meets a box of the
// other list can cross, hold or lie in a loop of the other list; of those, only the ones that
// candidateFates sends go through a pass.
ContourList unionOfTwo(ContourList&& a, ContourList&& b) {
    const size_t na = a.size(), n = na + b.size();
    const auto loopAt = [&](size_t i) -> const std::vector<float>& { return i < na ? a[i] : b[i - na]; };
    std::vector<LoopBox> boxes(n);
    LoopBox all[2] = {kNoBox, kNoBox};
    for (size_t i = 0; i < n; ++i) {
        boxes[i] = loopBox(loopAt(i));
        LoopBox& t = all[i < na ? 0 : 1];
        t.x0 = std::min(t.x0, boxes[i].x0), t.y0 = std::min(t.y0, boxes[i].y0);
        t.x1 = std::max(t.x1, boxes[i].x1), t.y1 = std::max(t.y1, boxes[i].y1);
    }
    // Sweep along x over the loops that meet the other list's whole box.
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        if (boxes[i].meets(all[i < na ? 1 : 0])) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t i, size_t j) { return boxes[i].x0 < boxes[j].x0; });
    std::vector<bool> touched(n, false);
    std::vector<size_t> active[2];
    for (size_t i : order) {
        const int side = i < na ? 0 : 1;
        std::vector<size_t>& other = active[1 - side];
        size_t keep = 0;
        for (size_t j : other) {
            if (boxes[j].x1 < boxes[i].x0) continue;  // ends before everything still to come
            other[keep++] = j;
            if (boxes[j].meets(boxes[i])) touched[i] = touched[j] = true;
        }
        other.resize(keep);
        active[side].push_back(i);
    }
    std::vector<size_t> candidates;
    for (size_t i = 0; i < n; ++i)
        if (touched[i]) candidates.push_back(i);
    std::vector<LoopFate> fate(n, kLoopKept);
    if (!candidates.empty()) {
        const std::vector<LoopFate> f = candidateFates(loopAt, na, candidates, boxes, all);
        for (size_t c = 0; c < candidates.size(); ++c) fate[candidates[c]] = f[c];
    }
    ContourList pass, out;
    for (size_t i = 0; i < n; ++i) {
        std::vector<float>& c = i < na ? a[i] : b[i - na];
        if (fate[i] != kLoopDropped) (fate[i] == kLoopPassed ? pass : out).push_back(std::move(c));
    }
    if (!pass.empty()) tessellateInPlane(&pass, nullptr, &out, true, kTessWindingNonzero);
    return out;
}

// Unions of neighbouring loop lists (each winding 0 or 1) until one is left, appended to `out`.
void mergePairwise(std::vector<ContourList>& parts, ContourList& out) {
    while (parts.size() > 1) {
        std::vector<ContourList> next;
        for (size_t i = 0; i < parts.size(); i += 2) {
            if (i + 1 == parts.size()) {
                next.push_back(std::move(parts[i]));
                break;
            }
            next.push_back(unionOfTwo(std::move(parts[i]), std::move(parts[i + 1])));
        }
        parts = std::move(next);
    }
    if (!parts.empty())
        out.insert(out.end(), std::make_move_iterator(parts[0].begin()), std::make_move_iterator(parts[0].end()));
}

constexpr size_t kLeafRetries = 8;

// Whether a closed contour is simple: no two edges meet but neighbours at their shared end, and no
// three neighbouring points lie on one line. Every pair of edges is tried.
bool isSimple(const std::vector<float>& c) {
    const size_t n = c.size() / 2;
    if (n < 3) return false;
    const auto at = [&](size_t i) { return &c[2 * (i % n)]; };
    for (size_t i = 0; i < n; ++i) {
        if (orientation(at(i), at(i + 1), at(i + 2)) == 0.0) return false;
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (segmentsMeet(at(i), at(i + 1), at(j), at(j + 1))) return false;
        }
    }
    return true;
}

// Whether the closed contour `inner` lies strictly inside `outer`: no edge of one meets an edge of
// the other (touching or collinear counts as meeting) and its first point is inside. Exact for
// float input; small contours only (every pair of edges is tried).
bool liesInside(const std::vector<float>& inner, const std::vector<float>& outer) {
    const size_t ni = inner.size() / 2, no = outer.size() / 2;
    if (ni < 3 || no < 3) return false;
    for (size_t i = 0; i < ni; ++i) {
        const float* p = &inner[2 * i];
        const float* q = &inner[2 * ((i + 1) % ni)];
        for (size_t k = 0; k < no; ++k)
            if (segmentsMeet(p, q, &outer[2 * k], &outer[2 * ((k + 1) % no)])) return false;
    }
    return pointInLoop(&inner[0], outer) == 1;
}

// A cluster winds 0 or 1 everywhere when it is one simple counter-clockwise contour, alone or with
// one simple clockwise contour inside it (an outline's stroke: its outer and inner ring). Clusters
// of small contours only; larger ones are not judged (false).
bool windsZeroOrOne(const ContourList& contours, const std::vector<size_t>& cluster) {
    constexpr size_t kJudgedPoints = 64;
    const std::vector<float>& outer = contours[cluster[0]];
    if (cluster.size() > 2 || outer.size() / 2 > kJudgedPoints || contourShoelaceSum(outer) <= 0.0 || !isSimple(outer))
        return false;
    if (cluster.size() == 1) return true;
    const std::vector<float>& inner = contours[cluster[1]];
    return inner.size() / 2 <= kJudgedPoints && contourShoelaceSum(inner) < 0.0 && isSimple(inner) &&
           liesInside(inner, outer);
}

// The nonzero loops of `contours` in the +z plane as the pairwise union of the loops of spatial
// groups; false when a group winds negatively somewhere.
bool unionOfParts(const ContourList& contours, ContourList& out, size_t leafPoints) {
    const std::vector<std::vector<size_t>> clusters = spatialClusters(contours);
    std::vector<ContourList> parts;
    ContourList leaf, negative;
    size_t leafSize = 0;
    // A group wound negatively anywhere could cancel against its neighbours (an inner ring whose outer
    // ring was not found): it takes in the next contours and tries again, up to a limit.
    // Leaves of clusters known to wind 0 or 1 skip the pass that looks for negative windings.
    bool leafKnownPositive = true;
    const auto flush = [&]() {
        negative.clear();
        if (!leafKnownPositive) tessellateInPlane(&leaf, nullptr, &negative, true, kTessWindingNegative);
        if (!negative.empty()) return false;
        ContourList loops;
        tessellateInPlane(&leaf, nullptr, &loops, true, kTessWindingNonzero);
        parts.push_back(std::move(loops));
        leaf.clear();
        leafSize = 0;
        leafKnownPositive = true;
        return true;
    };
    size_t threshold = leafPoints, retries = 0;
    for (const std::vector<size_t>& cluster : clusters) {
        leafKnownPositive = leafKnownPositive && windsZeroOrOne(contours, cluster);
        for (size_t i : cluster) {
            leaf.push_back(contours[i]);
            leafSize += contours[i].size() / 2;
        }
        if (leafSize < threshold) continue;
        if (flush()) {
            threshold = leafPoints;
            retries = 0;
        } else if (++retries > kLeafRetries) {
            return false;
        } else {
            threshold = leafSize + leafPoints;
        }
    }
    if (!leaf.empty() && !flush()) return false;
    // Every part winds 0 or 1 now, so the nonzero rule over two parts is their union.
    mergePairwise(parts, out);
    return true;
}

// The part of a closed contour on one side of the line x = c (axis 0) or y = c (axis 1), by
// Sutherland-Hodgman. On that side it winds around every point as the whole contour does.
// Crossing points are computed from the edge's lower end, so both sides of a cut get the same point.
std::vector<float> clipToSide(const std::vector<float>& c, int axis, float cut, bool keepBelow) {
    std::vector<float> out;
    const size_t n = c.size() / 2;
    const int other = 1 - axis;
    const auto inside = [&](float v) { return keepBelow ? v <= cut : v >= cut; };
    // A point on the cut is on both sides: the crossing found from it is itself, kept once.
    const auto push = [&](float x, float y) {
        if (out.size() >= 2 && out[out.size() - 2] == x && out.back() == y) return;
        out.insert(out.end(), {x, y});
    };
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        const float* p = &c[2 * i];
        const float* q = &c[2 * j];
        const bool pIn = inside(p[axis]), qIn = inside(q[axis]);
        if (pIn) push(p[0], p[1]);
        if (pIn != qIn) {
            const float* a = p[axis] <= q[axis] ? p : q;
            const float* b = a == p ? q : p;
            const double t = (double(cut) - a[axis]) / (double(b[axis]) - a[axis]);
            float point[2];
            point[axis] = cut;
            point[other] = static_cast<float>(a[other] + t * (double(b[other]) - a[other]));
            push(point[0], point[1]);
        }
    }
    if (out.size() >= 4 && out[0] == out[out.size() - 2] && out[1] == out.back()) out.resize(out.size() - 2);
    return out;
}

// The contours clipped to the band lo <= v <= hi of one axis; an open end at the first and last band.
// A contour wholly outside the band is skipped and one wholly inside, touching no cut, is taken as it
// is, without a clipping pass: most of them, when the bands are many.
ContourList clipToBand(const ContourList& contours, int axis, float lo, float hi, bool first, bool last) {
    ContourList piece;
    for (const std::vector<float>& c : contours) {
        float from = std::numeric_limits<float>::max(), to = -from;
        for (size_t k = static_cast<size_t>(axis); k < c.size(); k += 2) from = std::min(from, c[k]), to = std::max(to, c[k]);
        if ((!first && to < lo) || (!last && from > hi)) continue;
        if ((first || from > lo) && (last || to < hi)) {
            if (c.size() >= 6) piece.push_back(c);
            continue;
        }
        std::vector<float> r = first ? c : clipToSide(c, axis, lo, false);
        if (!last) r = clipToSide(r, axis, hi, true);
        if (r.size() >= 6) piece.push_back(std::move(r));
    }
    return piece;
}

// The box of all contour points; false when it has no width or height.
bool contourBox(const ContourList& contours, float lo[2], float hi[2]) {
    lo[0] = lo[1] = std::numeric_limits<float>::max();
    hi[0] = hi[1] = -std::numeric_limits<float>::max();
    for (const std::vector<float>& c : contours)
        for (size_t k = 0; k + 1 < c.size(); k += 2)
            for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], c[k + a]), hi[a] = std::max(hi[a], c[k + a]);
    return hi[0] > lo[0] && hi[1] > lo[1];
}

float tileCut(const float lo[2], const float hi[2], int axis, int k, int tiles) {
    return lo[axis] + (hi[axis] - lo[axis]) * static_cast<float>(k) / static_cast<float>(tiles);
}

// Splits every edge of a closed contour where it crosses one of the cuts (sorted) of an axis, with
// the points clipToSide would compute; afterwards no edge crosses a cut, so clipping adds none.
void insertCutPoints(std::vector<float>& c, int axis, const std::vector<float>& cuts) {
    const size_t n = c.size() / 2;
    if (n < 2) return;
    const int other = 1 - axis;
    std::vector<float> out;
    out.reserve(c.size());
    std::vector<std::array<float, 2>> onEdge;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        const float* p = &c[2 * i];
        const float* q = &c[2 * j];
        out.insert(out.end(), {p[0], p[1]});
        const float* a = p[axis] <= q[axis] ? p : q;
        const float* b = a == p ? q : p;
        onEdge.clear();
        for (auto it = std::upper_bound(cuts.begin(), cuts.end(), a[axis]); it != cuts.end() && *it < b[axis]; ++it) {
            const double t = (double(*it) - a[axis]) / (double(b[axis]) - a[axis]);
            std::array<float, 2> point;
            point[axis] = *it;
            point[other] = static_cast<float>(a[other] + t * (double(b[other]) - a[other]));
            onEdge.push_back(point);
        }
        // Found from the lower end; the edge may run the other way.
        if (a != p) std::reverse(onEdge.begin(), onEdge.end());
        for (const auto& point : onEdge) out.insert(out.end(), {point[0], point[1]});
    }
    c = std::move(out);
}

// Drops the points of a loop that lie on one of the cuts (x cuts, y cuts) within `tolerance` of
// the straight line between their kept neighbours.
void removeSeamPoints(std::vector<float>& loop, const std::vector<float> cuts[2], double tolerance) {
    const size_t n = loop.size() / 2;
    if (n < 4) return;
    const auto onCut = [&](const float* v) {
        for (int axis = 0; axis < 2; ++axis)
            if (std::binary_search(cuts[axis].begin(), cuts[axis].end(), v[axis])) return true;
        return false;
    };
    std::vector<bool> keep(n, true);
    size_t kept = n;
    for (size_t i = 0; i < n && kept > 3; ++i) {
        const float* v = &loop[2 * i];
        if (!onCut(v)) continue;
        size_t p = i, q = i;
        do p = p == 0 ? n - 1 : p - 1;
        while (!keep[p]);
        do q = q + 1 == n ? 0 : q + 1;
        while (!keep[q]);
        const float* a = &loop[2 * p];
        const float* b = &loop[2 * q];
        const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
        const double len = std::hypot(dx, dy);
        const double ex = double(v[0]) - a[0], ey = double(v[1]) - a[1];
        // Distance from the line, and the point between its neighbours.
        const double along = ex * dx + ey * dy;
        if (!(len > 0.0) || along < 0.0 || along > len * len) continue;
        if (std::fabs(ex * dy - ey * dx) / len > tolerance) continue;
        keep[i] = false;
        --kept;
    }
    std::vector<float> out;
    out.reserve(2 * kept);
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) out.insert(out.end(), {loop[2 * i], loop[2 * i + 1]});
    loop = std::move(out);
}

bool hasRepeatedPoint(const ContourList& contours) {
    std::unordered_set<uint64_t> seen;
    for (const std::vector<float>& c : contours)
        for (size_t k = 0; k + 1 < c.size(); k += 2) {
            uint32_t x, y;
            std::memcpy(&x, &c[k], 4);
            std::memcpy(&y, &c[k + 1], 4);
            if (!seen.insert(uint64_t(x) << 32 | y).second) return true;
        }
    return false;
}

// The triangles of non-crossing loops (winding 0 or 1, positive total) tile by tile. The loops
// gain the points where they cross the cuts, so that walls built on them meet the caps' edges.
// False, loops unchanged, when two crossings round to one point (the loop would touch itself).
bool tiledTriangles(ContourList& loops, size_t first, std::vector<float>& triangles, int tiles) {
    float lo[2], hi[2];
    ContourList own(loops.begin() + static_cast<long>(first), loops.end());
    if (!contourBox(own, lo, hi)) return false;
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<float> cuts;
        for (int k = 1; k < tiles; ++k) cuts.push_back(tileCut(lo, hi, axis, k, tiles));
        for (std::vector<float>& c : own) insertCutPoints(c, axis, cuts);
    }
    if (hasRepeatedPoint(own)) return false;
    loops.resize(first);
    for (int i = 0; i < tiles; ++i) {
        const ContourList column =
            clipToBand(own, 0, tileCut(lo, hi, 0, i, tiles), tileCut(lo, hi, 0, i + 1, tiles), i == 0, i + 1 == tiles);
        for (int k = 0; k < tiles; ++k) {
            const ContourList piece = clipToBand(column, 1, tileCut(lo, hi, 1, k, tiles),
                                                 tileCut(lo, hi, 1, k + 1, tiles), k == 0, k + 1 == tiles);
            if (!piece.empty()) tessellateInPlane(&piece, &triangles, nullptr, false, kTessWindingNonzero);
        }
    }
    loops.insert(loops.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return true;
}

}  // namespace

bool nonzeroBoundaryInParts(const ContourList& contours, ContourList& out, size_t leafPoints) {
    if (contours.size() < 2) return false;
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    // The plane GLU would choose by itself is +z only for a positive total.
    if (!(total > 0.0)) return false;
    return unionOfParts(contours, out, leafPoints);
}

ContourList unionOfLoopLists(ContourList a, ContourList b) { return unionOfTwo(std::move(a), std::move(b)); }

bool nonzeroBoundaryInTiles(const ContourList& contours, ContourList& out, int tiles) {
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    float lo[2], hi[2];
    if (!(total > 0.0) || !contourBox(contours, lo, hi) || tiles < 1) return false;
    const auto cut = [&](int axis, int k) { return tileCut(lo, hi, axis, k, tiles); };
    // Tiles in boustrophedon order, so that neighbours in the list share an edge.
    std::vector<ContourList> parts;
    for (int i = 0; i < tiles; ++i) {
        const ContourList column = clipToBand(contours, 0, cut(0, i), cut(0, i + 1), i == 0, i + 1 == tiles);
        for (int r = 0; r < tiles; ++r) {
            const int k = i % 2 == 0 ? r : tiles - 1 - r;
            const ContourList piece = clipToBand(column, 1, cut(1, k), cut(1, k + 1), k == 0, k + 1 == tiles);
            if (piece.empty()) continue;
            ContourList loops;
            tessellateInPlane(&piece, nullptr, &loops, true, kTessWindingNonzero);
            parts.push_back(std::move(loops));
        }
    }
    // The tiles' regions meet only along the cuts: merged pairwise, the seams vanish.
    ContourList merged;
    mergePairwise(parts, merged);
    // The points where the outline crossed a cut lie on the outline's own edges; left in, they would
    // make tiny edges with unsteady directions for the offsets built on these loops.
    std::vector<float> cuts[2];
    for (int axis = 0; axis < 2; ++axis)
        for (int k = 1; k < tiles; ++k) cuts[axis].push_back(cut(axis, k));
    const double tolerance = 1e-6 * std::max(double(hi[0]) - lo[0], double(hi[1]) - lo[1]);
    for (std::vector<float>& loop : merged) {
        removeSeamPoints(loop, cuts, tolerance);
        if (loop.size() >= 6) out.push_back(std::move(loop));
    }
    return true;
}

size_t countEdgeCrossings(const ContourList& contours, size_t limit) {
    std::vector<GridEdge> edges;
    float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (size_t c = 0; c < contours.size(); ++c) {
        const std::vector<float>& l = contours[c];
        const size_t n = l.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            edges.push_back({l[2 * i], l[2 * i + 1], l[2 * j], l[2 * j + 1], static_cast<uint32_t>(c)});
            x0 = std::min(x0, l[2 * i]), x1 = std::max(x1, l[2 * i]);
            y0 = std::min(y0, l[2 * i + 1]), y1 = std::max(y1, l[2 * i + 1]);
        }
    }
    if (edges.size() < 2 || !(x1 > x0) || !(y1 > y0)) return 0;
    const EdgeGrid grid(edges, x0, y0, x1, y1);
    size_t count = 0;
    // Each crossing is counted in the cell holding its point.
    grid.forEachPair([&](size_t cell, const GridEdge& p, const GridEdge& q) {
        const double rx = double(p.bx) - p.ax, ry = double(p.by) - p.ay;
        const double sx = double(q.bx) - q.ax, sy = double(q.by) - q.ay;
        const double den = rx * sy - ry * sx;
        if (den == 0.0) return true;
        const double qpx = double(q.ax) - p.ax, qpy = double(q.ay) - p.ay;
        const double t = (qpx * sy - qpy * sx) / den, u = (qpx * ry - qpy * rx) / den;
        // Proper crossings only: neighbours along a contour meet at their shared end.
        if (!(t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0)) return true;
        if (grid.cellAt(p.ax + t * rx, p.ay + t * ry) != cell) return true;
        return ++count < limit;
    });
    return count;
}

void nonzeroBoundary(const ContourList& contours, ContourList& out) {
    const size_t points = pointCount(contours);
    // Only inputs that cross themselves a lot are split: on plain outlines one sweep is cheaper.
    if (points >= kNonzeroPartsFrom) {
        const size_t enough = points / kNonzeroCrossingShare;
        if (countEdgeCrossings(contours, enough) >= enough) {
            // Many small contours: unions of spatial groups. A few long ones: tiles.
            if (points / contours.size() < kNonzeroLeafPoints &&
                nonzeroBoundaryInParts(contours, out, kNonzeroLeafPoints))
                return;
            const int tiles = static_cast<int>(std::clamp(std::sqrt(double(points) / kNonzeroTilePoints), 2.0, 32.0));
            if (nonzeroBoundaryInTiles(contours, out, tiles)) return;
        }
    }
    tessellateContours(&contours, nullptr, &out, true, kTessWindingNonzero);
}

bool triangulateLoopsInTiles(ContourList& loops, size_t first, std::vector<float>& triangles) {
    size_t points = 0;
    double total = 0.0;
    for (size_t i = first; i < loops.size(); ++i) points += loops[i].size() / 2, total += contourShoelaceSum(loops[i]);
    if (points < kNonzeroPartsFrom || !(total > 0.0)) return false;
    const int tiles = static_cast<int>(std::clamp(std::sqrt(double(points) / kNonzeroTilePoints), 2.0, 32.0));
    return tiledTriangles(loops, first, triangles, tiles);
}

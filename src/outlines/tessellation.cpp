#include "outlines/tessellation.h"

#include "platform/gl.h"  // GLEW's header before GLU's, which includes gl.h
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "model/contour_tessellator.h"
#include "platform/watched_work.h"

namespace {

struct Vertex {
    double xyz[3];
};

struct TessPolygonData {
    int counter = 0;
    double ax = 0, ay = 0, bx = 0, by = 0, hubX = 0, hubY = 0;
    int parity = 0;
    int error = 0;
    std::vector<float>* triangles = nullptr;
    ContourList* boundaries = nullptr;
    std::vector<float> boundary;
    void (*handler)(TessPolygonData&, double, double) = nullptr;
    // Records outlive the polygon: every input point and every combined vertex.
    std::deque<Vertex> records;
};

// Output is in float: distinct vertices GLU made (crossings that fall within rounding of each
// other or of an input point) can become one point. A triangle with two equal corners, or a loop
// edge of zero length, would be a degenerate facet once extruded, and mesh checkers pair the edges
// around it wrongly and turn whole parts over; they are left out.
void emit(TessPolygonData& d, double px, double py, double qx, double qy, double rx, double ry) {
    if (!d.triangles) return;
    const float ax = float(px), ay = float(py), bx = float(qx), by = float(qy), cx = float(rx), cy = float(ry);
    if ((ax == bx && ay == by) || (bx == cx && by == cy) || (cx == ax && cy == ay)) return;
    d.triangles->insert(d.triangles->end(), {ax, ay, -0.9f, bx, by, -0.9f, cx, cy, -0.9f});
}

void boundaryPoint(TessPolygonData& d, double x, double y) {
    const float fx = float(x), fy = float(y);
    const size_t n = d.boundary.size();
    if (n >= 2 && d.boundary[n - 2] == fx && d.boundary[n - 1] == fy) return;
    d.boundary.push_back(fx);
    d.boundary.push_back(fy);
}

double shoelace(const std::vector<float>& c) {
    const size_t n = c.size() / 2;
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const size_t p = i == 0 ? n - 1 : i - 1;
        s += double(c[2 * p]) * c[2 * i + 1] - double(c[2 * i]) * c[2 * p + 1];
    }
    return s;
}

// True when q turns straight back from p -> o onto the same line (exact in double for float input).
bool turnsBack(const float* p, const float* o, const float* q) {
    const double ax = double(o[0]) - p[0], ay = double(o[1]) - p[1];
    const double bx = double(q[0]) - o[0], by = double(q[1]) - o[1];
    return ax * by == ay * bx && ax * bx + ay * by < 0.0;
}

// Equal neighbours (around the wrap too) become one point.
void dropRepeatedPoints(std::vector<float>& b) {
    size_t out = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        if (out >= 2 && b[out - 2] == b[i] && b[out - 1] == b[i + 1]) continue;
        b[out] = b[i], b[out + 1] = b[i + 1], out += 2;
    }
    b.resize(out);
    while (b.size() >= 4 && b[b.size() - 2] == b[0] && b[b.size() - 1] == b[1]) b.resize(b.size() - 2);
}

// Removes spike points (a stack walk: once one goes, its neighbours are looked at again; then
// the wrap). False when nothing was removed.
bool dropSpikes(std::vector<float>& b) {
    const size_t n = b.size() / 2;
    std::vector<size_t> kept;
    kept.reserve(n);
    const auto back = [&](size_t a, size_t o, size_t q) { return turnsBack(&b[2 * a], &b[2 * o], &b[2 * q]); };
    for (size_t i = 0; i < n; ++i) {
        kept.push_back(i);
        while (kept.size() >= 3 && back(kept[kept.size() - 3], kept[kept.size() - 2], kept.back()))
            kept.erase(kept.end() - 2);
    }
    for (bool changed = true; changed && kept.size() >= 3;) {
        const size_t m = kept.size();
        changed = true;
        if (back(kept[m - 2], kept[m - 1], kept[0])) kept.pop_back();
        else if (back(kept[m - 1], kept[0], kept[1])) kept.erase(kept.begin());
        else changed = false;
    }
    if (kept.size() == n) return false;
    std::vector<float> out;
    out.reserve(2 * kept.size());
    for (size_t i : kept) out.insert(out.end(), {b[2 * i], b[2 * i + 1]});
    b = std::move(out);
    return true;
}

// Ends the current loop. Rounding to float can bring distinct points of GLU together and fold
// a thin part of a loop onto a line: a spike out and straight back, or a whole loop on one line.
// The triangle pass treats such edges as lying on each other and closes the caps past them, so
// walls built on them would not meet the caps: repeated and spike points are removed, and loops
// left with fewer than three points or no area are dropped.
void finishBoundary(TessPolygonData& d) {
    if (tidyBoundaryLoop(d.boundary) && d.boundaries) d.boundaries->push_back(d.boundary);
    d.boundary.clear();
}

void trianglePoint(TessPolygonData& d, double x, double y) {
    if (d.counter == 0) {
        d.ax = x, d.ay = y, d.counter = 1;
    } else if (d.counter == 1) {
        d.bx = x, d.by = y, d.counter = 2;
    } else {
        emit(d, d.ax, d.ay, d.bx, d.by, x, y);
        d.counter = 0;
    }
}

void stripPoint(TessPolygonData& d, double x, double y) {
    if (d.counter == 0) {
        d.bx = x, d.by = y, d.counter = 1;
        return;
    }
    if (d.counter == 1) {
        d.ax = x, d.ay = y, d.counter = 2;
        return;
    }
    if (d.parity == 0) emit(d, d.bx, d.by, d.ax, d.ay, x, y);
    else emit(d, d.ax, d.ay, d.bx, d.by, x, y);
    d.parity ^= 1;
    d.bx = d.ax, d.by = d.ay;
    d.ax = x, d.ay = y;
}

void fanPoint(TessPolygonData& d, double x, double y) {
    if (d.counter == 0) {
        d.hubX = x, d.hubY = y, d.counter = 1;
    } else if (d.counter == 1) {
        d.bx = x, d.by = y, d.counter = 2;
    } else {
        emit(d, d.hubX, d.hubY, d.bx, d.by, x, y);
        d.bx = x, d.by = y;
    }
}

void GLAPIENTRY onBegin(GLenum type, void* data) {
    auto& d = *static_cast<TessPolygonData*>(data);
    d.counter = 0;
    d.parity = 0;
    switch (type) {
        case GL_LINE_LOOP:
            finishBoundary(d);
            d.handler = boundaryPoint;
            break;
        case GL_TRIANGLES: d.handler = trianglePoint; break;
        case GL_TRIANGLE_STRIP: d.handler = stripPoint; break;
        case GL_TRIANGLE_FAN: d.handler = fanPoint; break;
        default: d.handler = nullptr; break;
    }
}

void GLAPIENTRY onVertex(void* vertex, void* data) {
    auto& d = *static_cast<TessPolygonData*>(data);
    const auto* v = static_cast<const Vertex*>(vertex);
    if (d.handler) d.handler(d, v->xyz[0], v->xyz[1]);
}

void GLAPIENTRY onCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
    auto& d = *static_cast<TessPolygonData*>(data);
    d.records.push_back(Vertex{{coords[0], coords[1], 0.0}});
    *out = &d.records.back();
}

void GLAPIENTRY onEdgeFlag(GLboolean) {}

// The edges of loops from `first` on in a tree of boxes: each edge's box, grown by `margin`, in
// leaves of a few edges, split at the median of the edges' centres along the wider side. Edges are
// read from the loops as they are when asked, so points may move by up to the margin after the
// tree is built. Unlike a uniform grid, a query costs about log n plus the edges it meets however
// the edges crowd (a merged outline along one thin band put nearly every edge in a few cells);
// where they do not crowd, they go into a grid instead (buildGrid). Each edge whose box meets a
// query's is visited once.
class LoopEdgeTree {
public:
    // With `skip` (a flag for each loop from `first` on), the edges of the loops flagged are left out.
    LoopEdgeTree(const ContourList& loops, size_t first, double margin, const std::vector<uint8_t>* skip = nullptr)
        : loops_(loops), margin_(margin) {
        fill(first, skip);
    }

    // The loops changed (points inserted): refresh() fills the edges again before the next use.
    void markStale() { stale_ = true; }

    // Where the loops changed since, the edges of loops from `first` on again (none skipped), in
    // the storage already held: fresh pages cost far more than the instructions that fill them.
    LoopEdgeTree& refresh(size_t first) {
        if (!stale_) return *this;
        stale_ = false;
        edges_.clear(), nodes_.clear(), cellStart_.clear(), cellEdges_.clear();
        fill(first, nullptr);
        return *this;
    }

    // visit(loop, edge, a, b) for the edges whose grown boxes meet the segment p-q's box grown by
    // the margin, until it returns false.
    template <class Visit>
    bool forEdgesNear(const float* p, const float* q, Visit&& visit) const {
        const double m = margin_;
        const Box query{std::min(p[0], q[0]) - m, std::min(p[1], q[1]) - m, std::max(p[0], q[0]) + m, std::max(p[1], q[1]) + m};
        if (!cellStart_.empty()) {
            if (!meets(all_, query)) return true;
            const int x0 = cell(query.lo[0], 0), x1 = cell(query.hi[0], 0), y0 = cell(query.lo[1], 1), y1 = cell(query.hi[1], 1);
            const bool one = x0 == x1 && y0 == y1;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const size_t c = static_cast<size_t>(y) * static_cast<size_t>(side_[0]) + static_cast<size_t>(x);
                    for (uint32_t i = cellStart_[c]; i < cellStart_[c + 1]; ++i) {
                        const Edge& e = edges_[cellEdges_[i]];
                        if (!meets(e.box, query)) continue;
                        // An edge in several of the cells asked about is visited in the one that
                        // holds the low corner of where its box meets the query.
                        if (!one && (cell(std::max(double(e.box.lo[0]), query.lo[0]), 0) != x ||
                                     cell(std::max(double(e.box.lo[1]), query.lo[1]), 1) != y))
                            continue;
                        const std::vector<float>& l = loops_[e.loop];
                        const size_t n = l.size() / 2;
                        if (!visit(size_t(e.loop), size_t(e.edge), &l[2 * e.edge], &l[2 * (e.edge + 1 == n ? 0 : e.edge + 1)]))
                            return false;
                    }
                }
            return true;
        }
        if (nodes_.empty()) return true;
        if (!meets(nodes_[0].box, query)) return true;
        // Only nodes whose boxes meet the query are stacked.
        uint32_t stack[80];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (node.count == 0) {
                if (meets(nodes_[node.first].box, query)) stack[top++] = node.first;
                if (meets(nodes_[node.first + 1].box, query)) stack[top++] = node.first + 1;
                continue;
            }
            for (uint32_t i = node.first; i < node.first + node.count; ++i) {
                const Edge& e = edges_[i];
                if (!meets(e.box, query)) continue;
                const std::vector<float>& c = loops_[e.loop];
                const size_t n = c.size() / 2;
                if (!visit(size_t(e.loop), size_t(e.edge), &c[2 * e.edge], &c[2 * (e.edge + 1 == n ? 0 : e.edge + 1)]))
                    return false;
            }
        }
        return true;
    }

private:
    void fill(size_t first, const std::vector<uint8_t>* skip) {
        const auto skipped = [&](size_t l) { return skip && l - first < skip->size() && (*skip)[l - first]; };
        size_t count = 0;
        for (size_t l = first; l < loops_.size(); ++l)
            if (!skipped(l)) count += loops_[l].size() / 2;
        edges_.reserve(count);
        const double margin = margin_;
        for (size_t l = first; l < loops_.size(); ++l) {
            if (skipped(l)) continue;
            const size_t n = loops_[l].size() / 2;
            for (size_t k = 0; k < n; ++k) {
                const float* a = &loops_[l][2 * k];
                const float* b = &loops_[l][2 * (k + 1 == n ? 0 : k + 1)];
                edges_.push_back({{{down(std::min(a[0], b[0]) - margin), down(std::min(a[1], b[1]) - margin)},
                                   {up(std::max(a[0], b[0]) + margin), up(std::max(a[1], b[1]) + margin)}},
                                  static_cast<uint32_t>(l), static_cast<uint32_t>(k)});
            }
        }
        if (edges_.empty() || buildGrid()) return;
        nodes_.reserve(edges_.size() / 2);
        nodes_.emplace_back();
        build(0, 0, static_cast<uint32_t>(edges_.size()));
    }

    struct Box {
        double lo[2], hi[2];
    };
    // An edge's box in floats, rounded outwards where grown by a margin: an edge takes 24 bytes,
    // not 40 (its pages are fresh ones for a large merge's loops).
    struct EdgeBox {
        float lo[2], hi[2];
    };
    struct Edge {
        EdgeBox box;
        uint32_t loop, edge;
    };
    static float down(double v) {
        const float f = static_cast<float>(v);
        return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
    }
    static float up(double v) {
        const float f = static_cast<float>(v);
        return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
    }
    // A leaf holds edges first .. first + count - 1; an inner node (count 0) has its children at
    // first and first + 1.
    struct Node {
        Box box;
        uint32_t first, count;
    };
    template <class A, class B>
    static bool meets(const A& a, const B& b) {
        return a.lo[0] <= b.hi[0] && b.lo[0] <= a.hi[0] && a.lo[1] <= b.hi[1] && b.lo[1] <= a.hi[1];
    }

    int cell(double v, int axis) const {
        return std::clamp(static_cast<int>((v - all_.lo[axis]) * perCell_[axis]), 0, side_[axis] - 1);
    }

    // Edges spread over their box (a merged field of shapes) go into a uniform grid of about one
    // cell per edge, where a query costs the few edges of the cells it meets instead of a walk down
    // the tree. Declined (false) where the edges would fill many cells each (long edges) or crowd
    // into a few cells (an outline along one thin band).
    bool buildGrid() {
        constexpr size_t kLeastEdges = 256;
        if (edges_.size() < kLeastEdges) return false;
        all_ = {{1e300, 1e300}, {-1e300, -1e300}};
        for (const Edge& e : edges_)
            for (int a = 0; a < 2; ++a)
                all_.lo[a] = std::min(all_.lo[a], double(e.box.lo[a])), all_.hi[a] = std::max(all_.hi[a], double(e.box.hi[a]));
        const double w = all_.hi[0] - all_.lo[0], h = all_.hi[1] - all_.lo[1];
        if (!(w > 0.0 && h > 0.0)) return false;
        const double cells = static_cast<double>(edges_.size());
        side_[0] = std::clamp(static_cast<int>(std::ceil(std::sqrt(cells * w / h))), 1, 4096);
        side_[1] = std::clamp(static_cast<int>(std::ceil(cells / side_[0])), 1, 4096);
        perCell_[0] = side_[0] / w, perCell_[1] = side_[1] / h;
        const size_t count = static_cast<size_t>(side_[0]) * static_cast<size_t>(side_[1]);
        cellStart_.assign(count + 1, 0);
        size_t filled = 0;
        for (const Edge& e : edges_) {
            const int x0 = cell(e.box.lo[0], 0), x1 = cell(e.box.hi[0], 0), y0 = cell(e.box.lo[1], 1), y1 = cell(e.box.hi[1], 1);
            filled += static_cast<size_t>(x1 - x0 + 1) * static_cast<size_t>(y1 - y0 + 1);
            if (filled > 4 * edges_.size()) break;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) ++cellStart_[static_cast<size_t>(y) * side_[0] + x + 1];
        }
        // The edges a query at an edge's cell looks through, on average: the sum of the squares
        // of the cells' counts over the entries.
        double crowd = 0.0;
        for (size_t c = 1; filled <= 4 * edges_.size() && c <= count; ++c) crowd += double(cellStart_[c]) * double(cellStart_[c]);
        if (filled > 4 * edges_.size() || crowd > 16.0 * double(filled)) {
            cellStart_.clear();
            return false;
        }
        for (size_t c = 1; c <= count; ++c) cellStart_[c] += cellStart_[c - 1];
        cellEdges_.resize(filled);
        std::vector<uint32_t> at(cellStart_.begin(), cellStart_.end() - 1);
        for (uint32_t i = 0; i < edges_.size(); ++i) {
            const EdgeBox& b = edges_[i].box;
            const int x0 = cell(b.lo[0], 0), x1 = cell(b.hi[0], 0), y0 = cell(b.lo[1], 1), y1 = cell(b.hi[1], 1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) cellEdges_[at[static_cast<size_t>(y) * side_[0] + x]++] = i;
        }
        return true;
    }

    // Node `slot` (already in nodes_) over edges begin .. end - 1, its subtree appended.
    void build(uint32_t slot, uint32_t begin, uint32_t end) {
        Box box{{1e300, 1e300}, {-1e300, -1e300}};
        double cLo[2] = {1e300, 1e300}, cHi[2] = {-1e300, -1e300};
        for (uint32_t i = begin; i < end; ++i)
            for (int a = 0; a < 2; ++a) {
                const EdgeBox& e = edges_[i].box;
                box.lo[a] = std::min(box.lo[a], double(e.lo[a])), box.hi[a] = std::max(box.hi[a], double(e.hi[a]));
                const double c = double(e.lo[a]) + e.hi[a];
                cLo[a] = std::min(cLo[a], c), cHi[a] = std::max(cHi[a], c);
            }
        nodes_[slot] = {box, begin, end - begin};
        if (end - begin <= kLeafEdges) return;
        const int axis = cHi[0] - cLo[0] >= cHi[1] - cLo[1] ? 0 : 1;
        const uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(edges_.begin() + begin, edges_.begin() + mid, edges_.begin() + end, [axis](const Edge& a, const Edge& b) {
            return double(a.box.lo[axis]) + a.box.hi[axis] < double(b.box.lo[axis]) + b.box.hi[axis];
        });
        const uint32_t children = static_cast<uint32_t>(nodes_.size());
        nodes_.resize(nodes_.size() + 2);
        nodes_[slot].first = children, nodes_[slot].count = 0;
        build(children, begin, mid);
        build(children + 1, mid, end);
    }

    static constexpr uint32_t kLeafEdges = 8;
    const ContourList& loops_;
    double margin_;
    bool stale_ = false;
    std::vector<Edge> edges_;
    std::vector<Node> nodes_;
    // The grid, where it is used (cellStart_ not empty): cell c holds the edges cellEdges_[cellStart_[c]
    // .. cellStart_[c + 1] - 1], cells row by row over the box of all edges.
    Box all_{};
    int side_[2] = {1, 1};
    double perCell_[2] = {0.0, 0.0};
    std::vector<uint32_t> cellStart_, cellEdges_;
};

double signedTwiceArea(const float* a, const float* b, const float* c) {
    return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
}

// Whether segments a-b and c-d meet, ends shared between them aside.
bool loopEdgesMeet(const float* a, const float* b, const float* c, const float* d) {
    const auto same = [](const float* u, const float* v) { return u[0] == v[0] && u[1] == v[1]; };
    if (same(a, c) || same(a, d) || same(b, c) || same(b, d)) return false;
    if (std::max(a[0], b[0]) < std::min(c[0], d[0]) || std::max(c[0], d[0]) < std::min(a[0], b[0]) ||
        std::max(a[1], b[1]) < std::min(c[1], d[1]) || std::max(c[1], d[1]) < std::min(a[1], b[1]))
        return false;
    const auto turn = [](const float* o, const float* u, const float* v) {
        const double t = signedTwiceArea(o, u, v);
        return t > 0.0 ? 1 : (t < 0.0 ? -1 : 0);
    };
    // Within the box of u-v: on that segment when also on its line.
    const auto within = [](const float* p, const float* u, const float* v) {
        return std::min(u[0], v[0]) <= p[0] && p[0] <= std::max(u[0], v[0]) && std::min(u[1], v[1]) <= p[1] &&
               p[1] <= std::max(u[1], v[1]);
    };
    const int d1 = turn(a, b, c), d2 = turn(a, b, d), d3 = turn(c, d, a), d4 = turn(c, d, b);
    // An end on the other segment counts as meeting: the caps' triangulation needs loops apart.
    if ((d1 == 0 && within(c, a, b)) || (d2 == 0 && within(d, a, b)) || (d3 == 0 && within(a, c, d)) ||
        (d4 == 0 && within(b, c, d)))
        return true;
    return d1 * d2 < 0 && d3 * d4 < 0;
}

// Whether edges k and j of a closed contour of n edges are neighbours along it.
bool neighbourEdges(size_t k, size_t j, size_t n) { return k == j || (k + 1) % n == j || (j + 1) % n == k; }

// A corner of one loop that lies on an edge of another (or of its own) is put into that edge too,
// so that the two touch at a corner of both: the walls built on the loops then meet the caps there
// (the caps' triangulation splits the edge at that point anyway). Loops from `first` on; those
// flagged in `apart` (one flag for each) touch nothing (windingBoundary) and are left out. `tree`
// is left holding the loops' edges (no margin; stale where an edge was split) where none is
// flagged, else empty.
void splitEdgesAtTouchingCorners(ContourList& loops, size_t first, const std::vector<uint8_t>& apart, std::optional<LoopEdgeTree>& tree) {
    std::vector<std::vector<std::pair<double, std::array<float, 2>>>> inserts;
    std::vector<std::pair<size_t, size_t>> where;  // (loop, edge) of each list in inserts
    const auto isApart = [&](size_t l) { return l - first < apart.size() && apart[l - first]; };
    size_t flagged = 0;
    for (size_t l = first; l < loops.size(); ++l) flagged += isApart(l);
    if (flagged == loops.size() - first) return;
    {
        tree.emplace(loops, first, 0.0, flagged > 0 ? &apart : nullptr);
        std::unordered_map<uint64_t, size_t> slot;
        for (size_t l = first; l < loops.size(); ++l)
            for (size_t k = 0; k + 1 < loops[l].size() && !isApart(l); k += 2) {
                const float* v = &loops[l][k];
                tree->forEdgesNear(v, v, [&](size_t el, size_t ek, const float* a, const float* b) {
                    if ((a[0] == v[0] && a[1] == v[1]) || (b[0] == v[0] && b[1] == v[1]) || signedTwiceArea(a, b, v) != 0.0)
                        return true;
                    const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
                    const double t = ((double(v[0]) - a[0]) * dx + (double(v[1]) - a[1]) * dy) / (dx * dx + dy * dy);
                    if (!(t > 0.0 && t < 1.0)) return true;
                    const uint64_t key = uint64_t(el) << 32 | ek;
                    const auto [it, fresh] = slot.emplace(key, inserts.size());
                    if (fresh) inserts.emplace_back(), where.push_back({el, ek});
                    inserts[it->second].push_back({t, {v[0], v[1]}});
                    return true;
                });
            }
    }
    if (flagged > 0) tree.reset();
    if (inserts.empty()) return;
    std::vector<std::vector<size_t>> byLoop(loops.size());
    for (size_t i = 0; i < where.size(); ++i) byLoop[where[i].first].push_back(i);
    for (size_t l = first; l < loops.size(); ++l) {
        if (byLoop[l].empty()) continue;
        std::sort(byLoop[l].begin(), byLoop[l].end(), [&](size_t a, size_t b) { return where[a].second < where[b].second; });
        const std::vector<float>& was = loops[l];
        std::vector<float> out;
        out.reserve(was.size() + 2 * byLoop[l].size());
        size_t next = 0;
        for (size_t k = 0; k + 1 < was.size(); k += 2) {
            out.insert(out.end(), {was[k], was[k + 1]});
            if (next < byLoop[l].size() && where[byLoop[l][next]].second == k / 2) {
                auto& points = inserts[byLoop[l][next++]];
                std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                for (size_t i = 0; i < points.size(); ++i)
                    if (i == 0 || points[i].second != points[i - 1].second)
                        out.insert(out.end(), {points[i].second[0], points[i].second[1]});
            }
        }
        loops[l] = std::move(out);
    }
    if (tree) tree->markStale();
}

// Loops that touch at a corner (an accent resting on its letter, shapes meeting at a point, two
// holes of a stencil meeting at a point) would give the walls an edge of four facets there. At
// every corner that occurs more than once, the edges leaving and arriving there are taken in turn
// around it: each leaving edge and the arriving edge next to it counter-clockwise bound one filled
// wedge, and get a corner of their own a hair inside that wedge, on its bisector. The loops are
// joined anew through those corners (two holes meeting at a point become one loop), which parts
// the filled regions. Loops from `first` on, the filled region on their left; `edges`, where
// given, holds their edges (no margin needed: only edges that meet a new corner's edges matter),
// refreshed here where stale.
// The corners of loops flagged in `apart` (one flag for each, where given) occur once.
void separateTouchingCorners(ContourList& loops, size_t first, LoopEdgeTree* edges = nullptr,
                             const std::vector<uint8_t>* apart = nullptr) {
    const auto key = [](float x, float y) {
        uint32_t a, b;
        std::memcpy(&a, &x, 4);
        std::memcpy(&b, &y, 4);
        return uint64_t(a) << 32 | b;
    };
    // 16 bytes a node (numbered within 32 bits, checked below): they are as many as the points.
    struct Node {
        float x, y;
        uint32_t prev, next;
    };
    // Every point by its bits (but those of loops apart): equal points are neighbours once sorted.
    // Points are numbered through all the loops.
    std::vector<std::pair<uint64_t, size_t>> byPoint;
    size_t points = 0;
    for (size_t l = first; l < loops.size(); ++l) points += loops[l].size() / 2;
    byPoint.reserve(points);
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (size_t l = first, base = 0; l < loops.size(); ++l) {
        const size_t n = loops[l].size() / 2;
        const bool listed = !(apart && l - first < apart->size() && (*apart)[l - first]);
        for (size_t i = 0; i < n; ++i) {
            const float x = loops[l][2 * i], y = loops[l][2 * i + 1];
            if (listed) byPoint.push_back({key(x, y), base + i});
            lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
        }
        base += n;
    }
    std::sort(byPoint.begin(), byPoint.end());
    // The runs of equal points, as (first, end) into byPoint.
    std::vector<std::pair<size_t, size_t>> at;
    for (size_t i = 0, j = 0; i < byPoint.size(); i = j) {
        for (j = i + 1; j < byPoint.size() && byPoint[j].first == byPoint[i].first;) ++j;
        if (j - i >= 2) at.push_back({i, j});
    }
    if (at.empty()) return;
    // Each corner met twice or more gains at most one node per leaving edge: one allocation.
    size_t gained = 0;
    for (const auto& [from, end] : at) gained += end - from;
    if (points + gained > std::numeric_limits<uint32_t>::max()) return;
    std::vector<Node> nodes;
    nodes.reserve(points + gained);
    // Nodes traced or replaced (a corner parted) are not where a loop starts.
    std::vector<uint8_t> seen(points + gained, 0);
    for (size_t l = first; l < loops.size(); ++l) {
        const size_t n = loops[l].size() / 2, base = nodes.size();
        for (size_t i = 0; i < n; ++i)
            nodes.push_back({loops[l][2 * i], loops[l][2 * i + 1], static_cast<uint32_t>(base + (i + n - 1) % n),
                             static_cast<uint32_t>(base + (i + 1) % n)});
    }
    const double shift = 1e-4 * std::max(double(hi[0]) - lo[0], double(hi[1]) - lo[1]);
    constexpr double kTurn = 6.283185307179586;
    // A new corner's edges must meet no other loop edge (narrow corners side by side, another
    // loop passing close by): loops that cross could not be capped. Edges ending at the corner
    // itself are the ones replaced; an edge the replaced one already met (loops rounded to float
    // that cross by a hair near a far end) is no new crossing.
    std::optional<LoopEdgeTree> own;
    const LoopEdgeTree& tree = edges ? edges->refresh(first) : own.emplace(loops, first, 0.0);
    const auto meetsAny = [&](const float* kept, const float* moved, const float* corner) {
        return !tree.forEdgesNear(kept, moved, [&](size_t, size_t, const float* c, const float* d) {
            if ((c[0] == corner[0] && c[1] == corner[1]) || (d[0] == corner[0] && d[1] == corner[1])) return true;
            return !loopEdgesMeet(kept, moved, c, d) || loopEdgesMeet(kept, corner, c, d);
        });
    };
    bool changed = false;
    struct Edge {
        double angle, length;
        bool leaving;
        size_t node;
    };
    std::vector<Edge> around;
    std::vector<Node> added;
    for (const auto& [from, end] : at) {
        const Node& p = nodes[byPoint[from].second];
        const float corner[2] = {p.x, p.y};
        around.clear();
        bool usable = true;
        for (size_t k = from; k < end; ++k) {
            const size_t o = byPoint[k].second;
            const Node& q = nodes[nodes[o].next];
            const Node& r = nodes[nodes[o].prev];
            const double ox = double(q.x) - p.x, oy = double(q.y) - p.y, ix = double(r.x) - p.x, iy = double(r.y) - p.y;
            const double ol = std::hypot(ox, oy), il = std::hypot(ix, iy);
            usable = usable && ol > 0.0 && il > 0.0;
            around.push_back({std::atan2(oy, ox), ol, true, o});
            around.push_back({std::atan2(iy, ix), il, false, o});
        }
        std::sort(around.begin(), around.end(), [](const Edge& a, const Edge& b) { return a.angle < b.angle; });
        // Filled and empty wedges alternate around a corner of a proper boundary; anything else is
        // left as it is.
        const size_t m = around.size();
        for (size_t i = 0; i < m && usable; ++i) usable = around[i].leaving != around[(i + 1) % m].leaving;
        if (!usable) continue;
        added.clear();
        for (size_t i = 0; i < m && usable; ++i) {
            if (!around[i].leaving) continue;
            const Edge& out = around[i];
            const Edge& in = around[(i + 1) % m];
            double sweep = in.angle - out.angle;
            if (sweep <= 0.0) sweep += kTurn;
            const double mid = out.angle + sweep / 2;
            // Far less than the corner's own edges, so that the move crosses nothing nearby, and
            // at least a few float steps, so that the two corners stay apart once rounded.
            const double steps = 8e-7 * std::max(std::fabs(double(p.x)), std::fabs(double(p.y)));
            const Node& before = nodes[nodes[in.node].prev];
            const Node& after = nodes[nodes[out.node].next];
            const float from[2] = {before.x, before.y}, to[2] = {after.x, after.y};
            // Shorter moves where the first would meet an edge; none at this corner if all do.
            double d = std::max(std::min(shift, 1e-3 * std::min(out.length, in.length)), steps);
            usable = false;
            for (int attempt = 0; attempt < 4 && !usable; ++attempt, d = std::max(0.25 * d, steps)) {
                const float moved[2] = {static_cast<float>(p.x + d * std::cos(mid)), static_cast<float>(p.y + d * std::sin(mid))};
                if (meetsAny(from, moved, corner) || meetsAny(to, moved, corner)) continue;
                added.push_back({moved[0], moved[1], nodes[in.node].prev, nodes[out.node].next});
                usable = true;
            }
        }
        if (!usable) continue;
        for (size_t k = from; k < end; ++k) seen[byPoint[k].second] = 1;
        for (const Node& a : added) {
            const uint32_t id = static_cast<uint32_t>(nodes.size());
            nodes.push_back(a);
            nodes[a.prev].next = id;
            nodes[a.next].prev = id;
        }
        changed = true;
    }
    if (!changed) return;
    ContourList traced;
    // A loop with no corner parted is linked as it was: traced from its first node it is the
    // same loop, taken over whole (marked 2) instead of copied point by point.
    std::vector<size_t> bases;  // each loop's first node, and the end
    for (size_t l = first, base = 0; l <= loops.size(); ++l) {
        bases.push_back(base);
        if (l < loops.size()) base += loops[l].size() / 2;
    }
    // The other loops' points are in the nodes: their storage goes before the loops traced anew
    // take theirs.
    for (size_t i = 0; i + 1 < bases.size(); ++i) {
        const auto from = seen.begin() + static_cast<long>(bases[i]), to = seen.begin() + static_cast<long>(bases[i + 1]);
        if (std::find(from, to, 1) == to) std::fill(from, to, 2);
        else std::vector<float>().swap(loops[first + i]);
    }
    // Each loop is traced into one list kept for them all, then copied out at its size.
    std::vector<float> ring;
    for (size_t start = 0, i = 0; start < nodes.size(); ++start) {
        while (i + 1 < bases.size() && start >= bases[i + 1]) ++i;
        if (i + 1 < bases.size() && start == bases[i] && seen[start] == 2) traced.push_back(std::move(loops[first + i]));
        if (seen[start]) continue;
        ring.clear();
        for (size_t v = start; !seen[v]; v = nodes[v].next) {
            seen[v] = 1;
            ring.push_back(nodes[v].x);
            ring.push_back(nodes[v].y);
        }
        traced.emplace_back(ring.begin(), ring.end());
    }
    loops.resize(first);
    // Joined anew, a loop can turn straight back where a wedge was parted beside a spike's tip.
    for (std::vector<float>& loop : traced)
        if (tidyBoundaryLoop(loop)) loops.push_back(std::move(loop));
}

// Neighbouring loop points closer than this share of the loops' extent become one point.
constexpr double kNearShare = 1e-6;

// Crossings of nearly tangent outlines come out a few float steps apart: an edge that short
// leaves the caps a needle triangle with no height beside its long edges. Each such point merges
// into the point before it; spikes this makes are removed, and loops left without area go. A
// merge can close an empty sliver between two loops, as rounding can: loops that then share a
// stretch are united. Loops from `first` on; where they shared no stretch before (`sharedNone`, a
// merge's loops), only the edges of loops that changed are looked at. Returns whether a loop changed.
bool mergeNearPoints(ContourList& loops, size_t first, bool sharedNone) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (size_t l = first; l < loops.size(); ++l)
        for (size_t k = 0; k + 1 < loops[l].size(); k += 2)
            for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], loops[l][k + a]), hi[a] = std::max(hi[a], loops[l][k + a]);
    const double near = kNearShare * std::max(double(hi[0]) - lo[0], double(hi[1]) - lo[1]);
    if (!(near > 0.0)) return false;
    const auto close = [near](const float* a, const float* b) {
        return std::fabs(double(a[0]) - b[0]) <= near && std::fabs(double(a[1]) - b[1]) <= near;
    };
    // A merge shortcuts the loop past the points it drops; where another edge passes that close,
    // the shortcut could cross it, and the merge is not made. The loops as they were are the
    // reference: every merge moves an edge by no more than `near`. (Made only where some
    // neighbouring points are that close.)
    bool anyClose = false;
    for (size_t l = first; l < loops.size() && !anyClose; ++l) {
        const std::vector<float>& c = loops[l];
        for (size_t k = 0; k + 1 < c.size() && !anyClose; k += 2) anyClose = close(&c[k], &c[k + 2 < c.size() ? k + 2 : 0]);
    }
    const ContourList was = anyClose ? ContourList(loops.begin() + static_cast<long>(first), loops.end()) : ContourList();
    // Near pairs are few among many points: a shortcut looks through the edges of the loops whose
    // boxes meet it. Only once those looks have cost a few times all edges (many near pairs, or one
    // long loop) are the edges put in a tree.
    std::vector<std::array<float, 4>> boxes;
    size_t edgeCount = 0, looked = 0;
    std::optional<LoopEdgeTree> tree;
    // Whether the shortcut from point `from` to point `to` of loop w meets an edge other than the
    // loop's own edges it replaces.
    const auto shortcutMeets = [&](size_t w, size_t from, size_t to) {
        const std::vector<float>& c = was[w];
        const size_t n = c.size() / 2;
        const float* a = &c[2 * from];
        const float* b = &c[2 * to];
        const size_t span = (to + n - from) % n;
        const auto meets = [&](size_t el, size_t ek, const float* p, const float* q) {
            return !(el == w && (ek + n - from) % n < span) && loopEdgesMeet(a, b, p, q);
        };
        if (boxes.empty()) {
            for (const std::vector<float>& l : was) {
                std::array<float, 4> box{1e30f, 1e30f, -1e30f, -1e30f};
                for (size_t k = 0; k + 1 < l.size(); k += 2)
                    box = {std::min(box[0], l[k]), std::min(box[1], l[k + 1]), std::max(box[2], l[k]), std::max(box[3], l[k + 1])};
                boxes.push_back(box);
                edgeCount += l.size() / 2;
            }
        }
        if (!tree && looked > 4 * edgeCount) tree.emplace(was, 0, near);
        if (tree) return !tree->forEdgesNear(a, b, [&](size_t el, size_t ek, const float* p, const float* q) { return !meets(el, ek, p, q); });
        // (Edges meet only where their boxes do. Each loop's box counts as a look too, so that many
        // near pairs among many small loops also end in the tree.)
        looked += was.size();
        const float qlo[2] = {std::min(a[0], b[0]), std::min(a[1], b[1])}, qhi[2] = {std::max(a[0], b[0]), std::max(a[1], b[1])};
        for (size_t l = 0; l < was.size(); ++l) {
            const std::array<float, 4>& box = boxes[l];
            if (box[0] > qhi[0] || qlo[0] > box[2] || box[1] > qhi[1] || qlo[1] > box[3]) continue;
            const std::vector<float>& e = was[l];
            const size_t m = e.size() / 2;
            looked += m;
            for (size_t k = 0; k < m; ++k)
                if (meets(l, k, &e[2 * k], &e[2 * (k + 1 == m ? 0 : k + 1)])) return true;
        }
        return false;
    };
    std::vector<size_t> index;
    // Which of the loops kept lost points: only their new edges can share a stretch with another
    // loop's (the merge's loops share none).
    std::vector<uint8_t> moved;
    size_t keep = first;
    bool changed = false;
    for (size_t l = first; l < loops.size(); ++l) {
        std::vector<float>& b = loops[l];
        const size_t w = l - first, n = b.size() / 2, size = b.size();
        index.clear();
        size_t out = 0;
        for (size_t i = 0; i < n; ++i) {
            if (out >= 2 && close(&b[out - 2], &b[2 * i]) && !shortcutMeets(w, index.back(), (i + 1) % n)) continue;
            b[out] = b[2 * i], b[out + 1] = b[2 * i + 1], out += 2;
            index.push_back(i);
        }
        b.resize(out);
        while (b.size() >= 4 && close(&b[b.size() - 2], &b[0]) && !shortcutMeets(w, index[index.size() - 2], index[0])) {
            b.resize(b.size() - 2);
            index.pop_back();
        }
        while (b.size() >= 6 && dropSpikes(b)) {}
        changed = changed || b.size() != size;
        if (b.size() < 6 || shoelace(b) == 0.0) {
            changed = true;
            continue;
        }
        moved.push_back(b.size() != size);
        if (keep != l) loops[keep] = std::move(b);
        ++keep;
    }
    loops.resize(keep);
    if (changed) uniteLoopsSharingStretches(loops, first, sharedNone ? &moved : nullptr);
    return changed;
}

// A triangle whose height is below this share of its longest edge counts as flat.
constexpr double kFlatShare = 1e-5;

struct EdgeKey {
    uint32_t v[4];
    bool operator==(const EdgeKey& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

struct EdgeKeyHash {
    size_t operator()(const EdgeKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t x : k.v) h = (h ^ x) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

EdgeKey edgeKey(const float* p, const float* q) {
    EdgeKey k;
    std::memcpy(&k.v[0], p, 8);
    std::memcpy(&k.v[2], q, 8);
    return k;
}

// Corner k (0..2) of triangle t: x, y (z follows).
float* corner(std::vector<float>& tri, size_t t, int k) { return &tri[9 * t + 3 * static_cast<size_t>(k)]; }

// The corner opposite the longest edge when the triangle is flat, else -1.
int flatCorner(std::vector<float>& tri, size_t t) {
    double longest = 0.0;  // squared
    int opposite = -1;
    for (int k = 0; k < 3; ++k) {
        const float* p = corner(tri, t, (k + 1) % 3);
        const float* q = corner(tri, t, (k + 2) % 3);
        const double dx = double(q[0]) - p[0], dy = double(q[1]) - p[1], l = dx * dx + dy * dy;
        if (l > longest) longest = l, opposite = k;
    }
    const float* a = corner(tri, t, 0);
    const float* b = corner(tri, t, 1);
    const float* c = corner(tri, t, 2);
    const double twiceArea = std::fabs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) -
                                       (double(b[1]) - a[1]) * (double(c[0]) - a[0]));
    return longest > 0.0 && twiceArea <= kFlatShare * longest ? opposite : -1;
}

// GLU closes a monotone piece with a flat triangle where three of its corners lie on one line
// (collinear outline points, shapes that touch): a zero-area facet once extruded. Such a triangle
// goes, and its neighbour across the long edge is split at the middle corner, which keeps every
// edge paired. Triangles from `first` on.
// Returns whether any triangle was flat (some may be left so).
bool splitFlatTriangles(std::vector<float>& tri, size_t first) {
    const size_t firstTriangle = first / 9;
    std::vector<size_t> queue;
    for (size_t t = firstTriangle; t < tri.size() / 9; ++t)
        if (flatCorner(tri, t) >= 0) queue.push_back(t);
    if (queue.empty()) return false;
    // At first only the edges a flat triangle looks across for its neighbour are indexed: there are
    // few of those among a million triangles. A split can make a flat triangle that looks across
    // another edge; the first such look indexes every edge.
    std::unordered_set<EdgeKey, EdgeKeyHash> wanted;
    for (size_t f : queue) {
        const int k = flatCorner(tri, f);
        wanted.insert(edgeKey(corner(tri, f, (k + 2) % 3), corner(tri, f, (k + 1) % 3)));
    }
    bool everyEdge = false;
    std::unordered_map<EdgeKey, size_t, EdgeKeyHash> owner;
    const auto own = [&](size_t t) {
        for (int k = 0; k < 3; ++k) {
            const EdgeKey key = edgeKey(corner(tri, t, k), corner(tri, t, (k + 1) % 3));
            if (everyEdge || wanted.count(key)) owner[key] = t;
        }
    };
    const auto disown = [&](size_t t) {
        for (int k = 0; k < 3; ++k) {
            const auto it = owner.find(edgeKey(corner(tri, t, k), corner(tri, t, (k + 1) % 3)));
            if (it != owner.end() && it->second == t) owner.erase(it);
        }
    };
    for (size_t t = firstTriangle; t < tri.size() / 9; ++t) own(t);
    std::vector<bool> gone(tri.size() / 9, false);
    // Splits can make new flat triangles that split back: the work is bounded.
    const size_t budget = 8 * queue.size() + 16;
    for (size_t step = 0; step < queue.size() && step < budget; ++step) {
        const size_t f = queue[step];
        if (gone[f]) continue;
        const int k = flatCorner(tri, f);
        if (k < 0) continue;
        float m[3], p[3], q[3];
        std::memcpy(m, corner(tri, f, k), sizeof m);
        std::memcpy(p, corner(tri, f, (k + 1) % 3), sizeof p);
        std::memcpy(q, corner(tri, f, (k + 2) % 3), sizeof q);
        // The middle corner must lie between the ends of the long edge p -> q.
        const double dx = double(q[0]) - p[0], dy = double(q[1]) - p[1];
        const double along = (double(m[0]) - p[0]) * dx + (double(m[1]) - p[1]) * dy;
        if (!(along > 0.0 && along < dx * dx + dy * dy)) continue;
        const EdgeKey across = edgeKey(q, p);
        auto it = owner.find(across);
        if (it == owner.end() && !everyEdge && !wanted.count(across)) {
            everyEdge = true;
            owner.clear();
            for (size_t u = firstTriangle; u < tri.size() / 9; ++u)
                if (!gone[u]) own(u);
            it = owner.find(across);
        }
        if (it == owner.end() || it->second == f || gone[it->second]) continue;
        const size_t t = it->second;
        int j = 0;  // T as (q, p, c)
        while (j < 3 && !(std::memcmp(corner(tri, t, j), q, 8) == 0 && std::memcmp(corner(tri, t, (j + 1) % 3), p, 8) == 0)) ++j;
        if (j == 3) continue;
        float c[3];
        std::memcpy(c, corner(tri, t, (j + 2) % 3), sizeof c);
        // Both halves must turn as T does: beside a neighbour that is nearly flat too, the middle
        // corner can lie past the line from c, and the split would fold a half over.
        const double turn = signedTwiceArea(q, p, c);
        if (!(signedTwiceArea(q, m, c) * turn > 0.0 && signedTwiceArea(m, p, c) * turn > 0.0)) continue;
        disown(f);
        disown(t);
        gone[f] = true;
        // T becomes (q, m, c); (m, p, c) is added.
        std::memcpy(corner(tri, t, 0), q, sizeof q);
        std::memcpy(corner(tri, t, 1), m, sizeof m);
        std::memcpy(corner(tri, t, 2), c, sizeof c);
        const size_t added = tri.size() / 9;
        tri.insert(tri.end(), {m[0], m[1], m[2], p[0], p[1], p[2], c[0], c[1], c[2]});
        gone.push_back(false);
        own(t);
        own(added);
        queue.push_back(t);
        queue.push_back(added);
    }
    size_t out = firstTriangle;
    for (size_t t = firstTriangle; t < tri.size() / 9; ++t) {
        if (gone[t]) continue;
        if (out != t) std::memmove(&tri[9 * out], &tri[9 * t], 9 * sizeof(float));
        ++out;
    }
    tri.resize(9 * out);
    return true;
}


// A flat triangle whose long edge lies on the outline (two parts of a loop nearly touching across
// a filled sliver) has no neighbour to be split with. Its middle corner moves away from the long
// edge until the triangle has height, in the triangles and in the loops alike, so that the walls
// still meet the caps; a move that would turn another triangle at that corner over is not made.
// Triangles from `first`, loops from `firstLoop` on.
void liftFlatTrianglesOnTheOutline(std::vector<float>& tri, size_t first, ContourList& loops, size_t firstLoop) {
    const size_t firstTriangle = first / 9, count = tri.size() / 9;
    std::vector<size_t> flat;
    double orientation = 0.0;
    for (size_t t = firstTriangle; t < count; ++t) {
        orientation += signedTwiceArea(corner(tri, t, 0), corner(tri, t, 1), corner(tri, t, 2));
        if (flatCorner(tri, t) >= 0) flat.push_back(t);
    }
    if (flat.empty() || orientation == 0.0) return;
    const double sign = orientation > 0.0 ? 1.0 : -1.0;
    for (size_t f : flat) {
        const int k = flatCorner(tri, f);
        if (k < 0) continue;
        float m[2], p[2], q[2];
        std::memcpy(m, corner(tri, f, k), sizeof m);
        std::memcpy(p, corner(tri, f, (k + 1) % 3), sizeof p);
        std::memcpy(q, corner(tri, f, (k + 2) % 3), sizeof q);
        // (m, p, q) turns like every triangle, so m belongs on that side of p -> q.
        const double dx = double(q[0]) - p[0], dy = double(q[1]) - p[1], len = std::hypot(dx, dy);
        if (!(len > 0.0)) continue;
        const double height = sign * signedTwiceArea(m, p, q) / len;
        const double lift = 4.0 * kFlatShare * len - height;
        const float moved[2] = {static_cast<float>(m[0] - sign * dy / len * lift),
                                static_cast<float>(m[1] + sign * dx / len * lift)};
        bool fits = true;
        std::vector<std::pair<size_t, int>> at;
        for (size_t t = firstTriangle; t < count && fits; ++t)
            for (int j = 0; j < 3; ++j) {
                if (std::memcmp(corner(tri, t, j), m, sizeof m) != 0) continue;
                at.push_back({t, j});
                const float* b = corner(tri, t, (j + 1) % 3);
                const float* c = corner(tri, t, (j + 2) % 3);
                const double l = std::max(std::hypot(double(b[0]) - moved[0], double(b[1]) - moved[1]),
                                          std::max(std::hypot(double(c[0]) - b[0], double(c[1]) - b[1]),
                                                   std::hypot(double(moved[0]) - c[0], double(moved[1]) - c[1])));
                fits = sign * signedTwiceArea(moved, b, c) > kFlatShare * l * l;
            }
        if (!fits) continue;
        for (const auto& [t, j] : at) std::memcpy(corner(tri, t, j), moved, sizeof moved);
        for (size_t l = firstLoop; l < loops.size(); ++l)
            for (size_t i = 0; i + 1 < loops[l].size(); i += 2)
                if (loops[l][i] == m[0] && loops[l][i + 1] == m[1]) loops[l][i] = moved[0], loops[l][i + 1] = moved[1];
    }
}

}  // namespace

double contourShoelaceSum(const std::vector<float>& contour) { return shoelace(contour); }

bool passesAPointTwice(const std::vector<float>& contour) {
    std::vector<std::pair<float, float>> points;
    points.reserve(contour.size() / 2);
    for (size_t i = 0; i + 1 < contour.size(); i += 2) points.emplace_back(contour[i], contour[i + 1]);
    std::sort(points.begin(), points.end());
    return std::adjacent_find(points.begin(), points.end()) != points.end();
}

bool contourIsSimple(const std::vector<float>& contour) {
    const size_t n = contour.size() / 2;
    const auto at = [&](size_t k) { return &contour[2 * (k % n)]; };
    if (n <= 16) {
        for (size_t k = 0; k < n; ++k)
            for (size_t j = k + 2; j < n; ++j)
                if (!neighbourEdges(k, j, n) && loopEdgesMeet(at(k), at(k + 1), at(j), at(j + 1))) return false;
        return true;
    }
    const ContourList one{contour};
    const LoopEdgeTree tree(one, 0, 0.0);
    for (size_t k = 0; k < n; ++k) {
        const bool clear = tree.forEdgesNear(at(k), at(k + 1), [&](size_t, size_t j, const float* c, const float* d) {
            return neighbourEdges(k, j, n) || !loopEdgesMeet(at(k), at(k + 1), c, d);
        });
        if (!clear) return false;
    }
    return true;
}

bool tidyBoundaryLoop(std::vector<float>& loop) {
    do dropRepeatedPoints(loop);
    while (loop.size() >= 6 && dropSpikes(loop));
    return loop.size() >= 6 && shoelace(loop) != 0.0;
}

void makeContourCounterClockwise(std::vector<float>& contour) {
    if (shoelace(contour) < 0.0) reverseContour(contour);
}

void reverseContour(std::vector<float>& contour) {
    const size_t n = contour.size() / 2;
    for (size_t i = 0; i < n / 2; ++i) {
        std::swap(contour[2 * i], contour[2 * (n - 1 - i)]);
        std::swap(contour[2 * i + 1], contour[2 * (n - 1 - i) + 1]);
    }
}

namespace {

// One GLU pass. With `fixedNormal` the plane is +z, so windings count counter-clockwise as
// positive whatever the input's total area (GLU otherwise turns its plane by that sign).
void runTessellator(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
                    bool boundaryOnly, double windingRule, bool fixedNormal) {
    if (!contours) return;
    GLUtesselator* tess = gluNewTess();
    if (!tess) return;
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, boundaryOnly ? GL_TRUE : GL_FALSE);
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, windingRule);
    if (fixedNormal) gluTessNormal(tess, 0.0, 0.0, 1.0);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(onEdgeFlag));
    TessPolygonData data;
    const size_t firstFloat = triangleOut ? triangleOut->size() : 0;
    data.triangles = triangleOut;
    data.boundaries = boundaryOut;
    gluTessBeginPolygon(tess, &data);
    for (const std::vector<float>& c : *contours) {
        gluTessBeginContour(tess);
        for (size_t i = 0; i + 1 < c.size(); i += 2) {
            data.records.push_back(Vertex{{c[i], c[i + 1], 0.0}});
            gluTessVertex(tess, data.records.back().xyz, &data.records.back());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    finishBoundary(data);
    gluDeleteTess(tess);
    if (triangleOut) splitFlatTriangles(*triangleOut, firstFloat);
}

}  // namespace

void tessellateContours(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
                        bool boundaryOnly, double windingRule) {
    runTessellator(contours, triangleOut, boundaryOut, boundaryOnly, windingRule, false);
}

void tessellateInPlane(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
                       bool boundaryOnly, double windingRule) {
    runTessellator(contours, triangleOut, boundaryOut, boundaryOnly, windingRule, true);
}

namespace {

// The triangles of boundary loops from `first` on; a GLU pass where the constrained triangulation
// declines (two loop edges that cross after their crossing points were rounded to float).
void triangulateLoopsOrPass(const ContourList& loops, size_t first, std::vector<float>& triangles, double windingRule) {
    if (triangulateBoundaryLoops(loops, first, triangles)) return;
    const ContourList fresh(loops.begin() + static_cast<long>(first), loops.end());
    tessellateContours(&fresh, &triangles, nullptr, false, windingRule);
}

// Boundary loops under the rule, repaired for walls and caps (crossings a float step apart, a
// corner on another loop's edge, loops touching at a corner), then their triangles.
void tessellateUnder(double windingRule, const ContourList& contours, std::vector<float>* triangleOut,
                     ContourList* boundaryOut) {
    if (contours.empty()) return;
    ContourList local;
    ContourList* loops = boundaryOut ? boundaryOut : &local;
    const size_t first = loops->size();
    // The union's loops share no stretch: only a merge of near points can make them. Contours
    // that are their own boundary touch nothing and need no repairs, unless near points merged
    // (which may drop loops).
    std::vector<uint8_t> apart;
    windingBoundary(contours, *loops, windingRule, &apart);
    platform::throwIfWorkCancelled();
    if (mergeNearPoints(*loops, first, true)) apart.clear();
    {
        // (Let go before the triangulation.)
        std::optional<LoopEdgeTree> edges;
        splitEdgesAtTouchingCorners(*loops, first, apart, edges);
        separateTouchingCorners(*loops, first, edges ? &*edges : nullptr, &apart);
    }
    if (!triangleOut || loops->size() == first) return;
    platform::throwIfWorkCancelled();
    const size_t firstFloat = triangleOut->size();
    if (windingRule != kTessWindingOdd) {
        triangulateLoopsOrPass(*loops, first, *triangleOut, windingRule);
    } else if (!triangulateBoundaryLoops(*loops, first, *triangleOut)) {
        // Odd-rule regions meet at every crossing, and loops that cross once rounded to float are
        // more common there than the repairs part: a GLU pass over loops that cross adds points of
        // its own, which the walls would not have. The loops and caps then both come from GLU.
        loops->resize(first);
        tessellateContours(&contours, nullptr, loops, true, kTessWindingOdd);
        if (!mergeNearPoints(*loops, first, false)) uniteLoopsSharingStretches(*loops, first);
        separateTouchingCorners(*loops, first);
        const ContourList fresh(loops->begin() + static_cast<long>(first), loops->end());
        tessellateContours(&fresh, triangleOut, nullptr, false, kTessWindingOdd);
    }
    // With no flat triangle before the splits there is none to lift.
    if (splitFlatTriangles(*triangleOut, firstFloat)) liftFlatTrianglesOnTheOutline(*triangleOut, firstFloat, *loops, first);
}

}  // namespace

void tessellateNonzero(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut) {
    tessellateUnder(kTessWindingNonzero, contours, triangleOut, boundaryOut);
}

void tessellateOdd(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut) {
    tessellateUnder(kTessWindingOdd, contours, triangleOut, boundaryOut);
}

void boundaryByOrientation(const ContourList& contours, ContourList& out, bool clockwise) {
    const size_t first = out.size();
    windingBoundary(contours, out, kTessWindingOdd);
    size_t keep = first;
    for (size_t i = first; i < out.size(); ++i) {
        const double s = out[i].size() < 2 ? 0.0 : shoelace(out[i]);
        const bool pass = out[i].size() >= 2 && (clockwise ? s <= -10.0 : s >= 10.0);
        if (pass) {
            if (keep != i) out[keep] = std::move(out[i]);
            ++keep;
        }
    }
    out.resize(keep);
}

void installOutlineTessellator() {
    contourTessellator() = [](const std::vector<std::vector<float>>& contours, std::vector<float>* triangles,
                              bool boundaryOnly, double windingRule) {
        tessellateContours(&contours, triangles, nullptr, boundaryOnly, windingRule);
    };
}

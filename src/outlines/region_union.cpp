// Boundary loops of the region closed contours enclose under a winding rule (Clipper's union on an
// integer grid), and the triangles of such loops (a constrained triangulation).
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "model/triangulate_cdt.h"
#include "model/morton.h"
#include "outlines/tessellation.h"
#include "platform/watched_work.h"

namespace {

struct GridPointHash {
    size_t operator()(const ClipperLib::IntPoint& p) const {
        const uint64_t h = uint64_t(p.X) * 0x9e3779b97f4a7c15ull ^ (uint64_t(p.Y) + 0x632be59bd9b4e019ull);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Contours on Clipper's integer grid. The scale is a power of two that brings the largest
// coordinate just below 2^52: a step of about 2e-16 of it, so that every float input point lands
// on a grid point of its own (a float's own step there is 2^29 grid steps) and crossings are placed
// as closely as double arithmetic allows. (Clipper then multiplies in 128 bits.) Output points on
// a grid point that an input point landed on become that input point again, exactly; the others
// are crossings, rounded to float. A grid point divided by the scale is its input point again
// unless a coordinate is below 2^-29 of the largest (finer than the grid there): only those points
// are looked up.
class IntegerGrid {
public:
    explicit IntegerGrid(const ContourList& contours) : IntegerGrid({&contours}) {}
    // One grid for several lists: the largest coordinate of them all.
    explicit IntegerGrid(std::initializer_list<const ContourList*> lists) {
        double largest = 0.0;
        for (const ContourList* list : lists)
            for (const std::vector<float>& c : *list)
                for (float v : c)
                    if (std::isfinite(v)) largest = std::max(largest, double(std::fabs(v)));
        int exponent = 0;
        std::frexp(largest, &exponent);
        scale_ = std::ldexp(1.0, 52 - exponent);
    }

    ClipperLib::Paths paths(const ContourList& contours) {
        ClipperLib::Paths out;
        out.reserve(contours.size());
        for (const std::vector<float>& c : contours) {
            ClipperLib::Path path;
            path.reserve(c.size() / 2);
            for (size_t i = 0; i + 1 < c.size(); i += 2) {
                // A point that is not finite has no place on the grid: its contour is left out.
                if (!std::isfinite(c[i]) || !std::isfinite(c[i + 1])) {
                    path.clear();
                    break;
                }
                const ClipperLib::IntPoint p = point(c[i], c[i + 1]);
                if (fine(p)) inputs_.emplace(p, std::make_pair(c[i], c[i + 1]));
                path.push_back(p);
            }
            if (path.size() >= 3) out.push_back(std::move(path));
        }
        return out;
    }

    // The grid point of a finite input point (as paths() places it).
    ClipperLib::IntPoint point(float x, float y) const { return {nearest(x * scale_), nearest(y * scale_)}; }
    // Whether paths() keeps the contour: three points or more, all finite.
    static bool kept(const std::vector<float>& c) {
        if (c.size() < 6) return false;
        for (float v : c)
            if (!std::isfinite(v)) return false;
        return true;
    }

    std::vector<float> loop(const ClipperLib::Path& path) const {
        std::vector<float> out;
        out.reserve(2 * path.size());
        for (const ClipperLib::IntPoint& p : path) {
            const auto it = fine(p) ? inputs_.find(p) : inputs_.end();
            if (it != inputs_.end()) {
                out.insert(out.end(), {it->second.first, it->second.second});
            } else {
                out.insert(out.end(), {static_cast<float>(double(p.X) / scale_), static_cast<float>(double(p.Y) / scale_)});
            }
        }
        return out;
    }

    double scale() const { return scale_; }

    // Whether the floats loop() gives for the path's points are those points divided by the scale
    // exactly, so that what holds on the grid holds for the floats. (Points finer than the grid
    // there may have been rounded onto it.)
    bool exact(const ClipperLib::Path& path) const {
        for (const ClipperLib::IntPoint& p : path) {
            if (!fine(p)) continue;
            const auto it = inputs_.find(p);
            if (it == inputs_.end() || double(it->second.first) * scale_ != double(p.X) || double(it->second.second) * scale_ != double(p.Y))
                return false;
        }
        return true;
    }

private:
    // std::llround of a float times the scale, inline: the product is exact and below 2^53, where
    // truncating and looking at what is cut off rounds exactly (halves away from zero).
    static ClipperLib::cInt nearest(double v) {
        ClipperLib::cInt i = static_cast<ClipperLib::cInt>(v);
        const double cut = v - static_cast<double>(i);
        if (cut >= 0.5) ++i;
        else if (cut <= -0.5) --i;
        return i;
    }
    // Whether a coordinate is small enough that the grid does not hold every float there.
    static bool fine(const ClipperLib::IntPoint& p) {
        constexpr ClipperLib::cInt kFloatStepsOnGrid = ClipperLib::cInt(1) << 24;
        return (p.X < kFloatStepsOnGrid && p.X > -kFloatStepsOnGrid) || (p.Y < kFloatStepsOnGrid && p.Y > -kFloatStepsOnGrid);
    }

    double scale_ = 1.0;
    std::unordered_map<ClipperLib::IntPoint, std::pair<float, float>, GridPointHash> inputs_;
};

// Union passes of Clipper's over one list of paths; points on a straight run of the outline stay:
// they are the outline's own points. The paths' edges are built once for all the passes (each
// pass starts afresh from them).
class UnionPasses {
public:
    explicit UnionPasses(const ClipperLib::Paths& paths) {
        clipper_.PreserveCollinear(true);
        clipper_.AddPaths(paths, ClipperLib::ptSubject, true);
    }

    // The union under `fill`.
    ClipperLib::Paths operator()(ClipperLib::PolyFillType fill) {
        // A pass over many crossings takes long and cannot be stopped halfway: work that was
        // cancelled stops before it.
        platform::throwIfWorkCancelled();
        ClipperLib::Paths solution;
        clipper_.Execute(ClipperLib::ctUnion, solution, fill, fill);
        return solution;
    }

private:
    ClipperLib::Clipper clipper_;
};

// One union pass under `fill`.
ClipperLib::Paths unionPass(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill) { return UnionPasses(paths)(fill); }

struct PathBox {
    ClipperLib::cInt lo[2], hi[2];
};

PathBox boxOf(const ClipperLib::Path& path) {
    PathBox b{{path[0].X, path[0].Y}, {path[0].X, path[0].Y}};
    for (const ClipperLib::IntPoint& q : path) {
        b.lo[0] = std::min(b.lo[0], q.X), b.lo[1] = std::min(b.lo[1], q.Y);
        b.hi[0] = std::max(b.hi[0], q.X), b.hi[1] = std::max(b.hi[1], q.Y);
    }
    return b;
}

// The box of each path of a non-empty list, and the box of them all.
PathBox boxesOf(const ClipperLib::Paths& list, std::vector<PathBox>& boxes) {
    boxes.resize(list.size());
    PathBox all = boxOf(list[0]);
    for (size_t k = 0; k < list.size(); ++k) {
        boxes[k] = boxOf(list[k]);
        for (int i = 0; i < 2; ++i) all.lo[i] = std::min(all.lo[i], boxes[k].lo[i]), all.hi[i] = std::max(all.hi[i], boxes[k].hi[i]);
    }
    return all;
}

bool boxesMeet(const PathBox& a, const PathBox& b) {
    return a.lo[0] <= b.hi[0] && b.lo[0] <= a.hi[0] && a.lo[1] <= b.hi[1] && b.lo[1] <= a.hi[1];
}

bool boxHolds(const PathBox& outer, const PathBox& inner) {
    return outer.lo[0] <= inner.lo[0] && outer.lo[1] <= inner.lo[1] && inner.hi[0] <= outer.hi[0] && inner.hi[1] <= outer.hi[1];
}

// Far more than the merge's rounding of crossings to float and the merge of near points (a
// millionth of the loops' extent) move an edge, for contours whose box of all is `all`.
double edgeMoveMargin(const PathBox& all) {
    return 1e-5 * std::max(double(all.hi[0]) - double(all.lo[0]), double(all.hi[1]) - double(all.lo[1])) + 2.0;
}

// Takes out the contours flagged in `drop` (one flag for each), the others kept in order.
void eraseFlagged(ContourList& contours, const std::vector<uint8_t>& drop) {
    size_t kept = 0;
    for (size_t k = 0; k < contours.size(); ++k)
        if (!drop[k]) {
            if (kept != k) contours[kept] = std::move(contours[k]);
            ++kept;
        }
    contours.resize(kept);
}

// Whether closed paths are simple and apart: no two of their edges meet but neighbours of one
// path at their shared end (a point a path passes twice, an edge turning back over its neighbour
// or a zero-length edge count as meeting). Edges are paired within the cells of a grid over `box`,
// which holds every path; an edge is in the cells its segment passes (with a little slack), not
// every cell of its box: a long slanted edge's box holds many cells it never meets.
// With `firstCrosses`, edges of the first path may meet each other: it is set where they do.
bool simpleLoops(const std::vector<const ClipperLib::Path*>& loops, const PathBox& box, bool* firstCrosses = nullptr) {
    using ClipperLib::IntPoint;
    // Edge e runs from point e - first[e] of its path; `next` is the edge after it on its path.
    std::vector<const IntPoint*> from, to;
    std::vector<uint32_t> next;
    for (const ClipperLib::Path* path : loops) {
        const size_t m = path->size(), first = from.size();
        if (m < 3) return false;
        for (size_t i = 0; i < m; ++i) {
            from.push_back(&(*path)[i]);
            to.push_back(&(*path)[i + 1 == m ? 0 : i + 1]);
            next.push_back(static_cast<uint32_t>(i + 1 == m ? first : first + i + 1));
        }
    }
    const size_t n = from.size(), firstEdges = loops.empty() ? 0 : loops[0]->size();
    if (firstCrosses) *firstCrosses = false;
    const auto a = [&](size_t e) -> const IntPoint& { return *from[e]; };
    const auto b = [&](size_t e) -> const IntPoint& { return *to[e]; };
    const auto turn = [](const IntPoint& o, const IntPoint& u, const IntPoint& v) {
        const __int128 t = static_cast<__int128>(u.X - o.X) * (v.Y - o.Y) - static_cast<__int128>(u.Y - o.Y) * (v.X - o.X);
        return t > 0 ? 1 : (t < 0 ? -1 : 0);
    };
    const auto within = [](const IntPoint& p, const IntPoint& u, const IntPoint& v) {
        return std::min(u.X, v.X) <= p.X && p.X <= std::max(u.X, v.X) && std::min(u.Y, v.Y) <= p.Y && p.Y <= std::max(u.Y, v.Y);
    };
    const auto meet = [&](size_t e, size_t f) {
        const IntPoint &p = a(e), &q = b(e), &r = a(f), &s = b(f);
        if (std::max(p.X, q.X) < std::min(r.X, s.X) || std::max(r.X, s.X) < std::min(p.X, q.X) ||
            std::max(p.Y, q.Y) < std::min(r.Y, s.Y) || std::max(r.Y, s.Y) < std::min(p.Y, q.Y))
            return false;
        const int d1 = turn(p, q, r), d2 = turn(p, q, s), d3 = turn(r, s, p), d4 = turn(r, s, q);
        if (f == next[e] || e == next[f]) {
            // Neighbours share one end; elsewhere they meet only lying on one line, overlapping.
            const bool fAfter = f == next[e];
            return (d1 == 0 && d2 == 0 && within(fAfter ? s : r, p, q)) || (d3 == 0 && d4 == 0 && within(fAfter ? p : q, r, s));
        }
        if (d1 * d2 < 0 && d3 * d4 < 0) return true;
        return (d1 == 0 && within(r, p, q)) || (d2 == 0 && within(s, p, q)) || (d3 == 0 && within(p, r, s)) ||
               (d4 == 0 && within(q, r, s));
    };
    const int side = static_cast<int>(std::clamp(std::sqrt(double(n)), 1.0, 2048.0));
    // Cell coordinates; the slack (a millionth of a cell, far above the rounding of these
    // doubles) puts an edge in both cells where it runs along or ends on a cell's side.
    constexpr double kSlack = 1e-6;
    const auto along = [&](ClipperLib::cInt v, int axis) {
        const double lo = double(box.lo[axis]), extent = double(box.hi[axis]) - lo;
        return extent > 0.0 ? (double(v) - lo) / extent * side : 0.0;
    };
    // Truncation is the floor but in (-1, 0), which the clamp takes to 0 either way.
    const auto cell = [&](double c) { return std::clamp(static_cast<int>(c), 0, side - 1); };
    // (cell, edge) for every cell an edge passes, then the edges grouped by cell.
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    entries.reserve(4 * n);
    for (size_t e = 0; e < n; ++e) {
        if (a(e) == b(e)) return false;
        double x0 = along(a(e).X, 0), y0 = along(a(e).Y, 1), x1 = along(b(e).X, 0), y1 = along(b(e).Y, 1);
        if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1);
        const double slope = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0.0;
        const int cx0 = cell(x0 - kSlack), cx1 = cell(x1 + kSlack);
        for (int cx = cx0; cx <= cx1; ++cx) {
            // The segment's y range within this column (at its nearer end where it comes only
            // within the slack of the column).
            double u = std::max(x0, double(cx)), v = std::min(x1, double(cx + 1));
            if (u > v) u = v = cx < x0 ? x0 : x1;
            double ya = x1 > x0 ? y0 + (u - x0) * slope : y0, yb = x1 > x0 ? y0 + (v - x0) * slope : y1;
            if (ya > yb) std::swap(ya, yb);
            for (int cy = cell(ya - kSlack), end = cell(yb + kSlack); cy <= end; ++cy)
                entries.push_back({static_cast<uint32_t>(cy * side + cx), static_cast<uint32_t>(e)});
        }
    }
    std::vector<uint32_t> start(static_cast<size_t>(side) * side + 1, 0), edges(entries.size());
    for (const auto& [c, e] : entries) ++start[c + 1];
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    {
        std::vector<uint32_t> at(start.begin(), start.end() - 1);
        for (const auto& [c, e] : entries) edges[at[c]++] = e;
    }
    for (size_t c = 0; c + 1 < start.size(); ++c)
        for (uint32_t i = start[c]; i < start[c + 1]; ++i)
            for (uint32_t j = i + 1; j < start[c + 1]; ++j) {
                if (!meet(edges[i], edges[j])) continue;
                if (!firstCrosses || edges[i] >= firstEdges || edges[j] >= firstEdges) return false;
                *firstCrosses = true;
            }
    return true;
}

bool simplePath(const ClipperLib::Path& path, const PathBox& box) { return simpleLoops({&path}, box); }

// Vertical strips of about kStripPoints points each, for a pass whose answer is one large region
// built of many pieces: Clipper joins each piece of an output loop to the rest by walking the loop
// it has so far, which grows with the square of the pieces (a path of many overlapping subpaths
// wound in turn). Each strip's pass stays small; a contour across cuts is clipped to each strip
// it meets, which keeps its winding inside the strip. No input point lies on a cut, so every
// point of a pass's loops on a cut is where an input edge crosses it.
constexpr size_t kStripPoints = 2048;
// A piece that leaves its strip and comes back through the same cut is closed outside the strip,
// round a band this wide beyond the cut (grid steps: 2^-20 of the largest coordinate): out along
// the line of its crossing, along the band's far side, and back. Closed along the cut itself,
// pieces overlap there, and an edge ending on the cut inside another piece's closing edge meets
// it in Clipper's double arithmetic a step or more off its end: Clipper then misplaces regions
// beside the cut, and the strips do not join. The band winds as the strip does just inside the
// cut, so the region inside the strip is the same; each strip's loops run into its bands only
// from the points where input edges cross the cuts.
constexpr ClipperLib::cInt kBandWidth = ClipperLib::cInt(1) << 32;

struct Strips {
    std::vector<ClipperLib::cInt> cuts;        // ascending; strip s lies between cuts s - 1 and s
    std::vector<ClipperLib::Paths> contents;  // the contours clipped to each strip
};

// Rounded a + (b - a) * t along x, where t places x = c on the edge: the same point whichever
// way round the edge is given, so that both strips at a cut take one point.
ClipperLib::IntPoint cutPoint(ClipperLib::IntPoint a, ClipperLib::IntPoint b, ClipperLib::cInt c) {
    if (b.X < a.X) std::swap(a, b);
    const __int128 num = static_cast<__int128>(b.Y - a.Y) * (c - a.X), den = b.X - a.X;
    __int128 q = num / den;
    const __int128 r = num - q * den;
    if (2 * (r < 0 ? -r : r) >= den) q += num < 0 ? -1 : 1;
    return {c, a.Y + static_cast<ClipperLib::cInt>(q)};
}

// The pieces of one strip closed along its cuts, as closed walks over the same edges but for the
// closing edges, which become their net cover of each cut: along every stretch, as many edges as
// the closing edges there run up more than down, that way. Pieces wound both ways overlap along a
// cut with edges running both ways, beside which Clipper misplaces regions (and the strips then do
// not join); cancelled, no two edges run both ways along a stretch. The windings off the cuts stay
// the same (edges that cancel add nothing to any winding, and how edges are linked into walks
// changes none).
ClipperLib::Paths closedAlongNet(const std::vector<ClipperLib::cInt>& cuts, size_t strip, ClipperLib::Paths pieces) {
    using ClipperLib::IntPoint;
    const auto onCut = [&](const IntPoint& p) {
        return (strip < cuts.size() && p.X == cuts[strip]) || (strip > 0 && p.X == cuts[strip - 1]);
    };
    // Chains: the pieces' stretches from one closing edge to the next (their ends on a cut).
    ClipperLib::Paths chains, walks;
    // Ends of closing edges on each cut of the strip (left, right): y, +1 where an edge starts
    // running up and -1 where it stops (the other way round for edges running down).
    std::vector<std::pair<ClipperLib::cInt, int>> ends[2];
    for (const ClipperLib::Path& piece : pieces) {
        const size_t n = piece.size();
        const auto closing = [&](size_t i) {
            const IntPoint& a = piece[i];
            const IntPoint& b = piece[i + 1 == n ? 0 : i + 1];
            return a.X == b.X && onCut(a);
        };
        size_t first = n;
        for (size_t i = 0; i < n && first == n; ++i)
            if (closing(i)) first = i;
        if (first == n) {
            walks.push_back(piece);
            continue;
        }
        ClipperLib::Path chain;
        for (size_t k = 1; k <= n; ++k) {
            const size_t i = (first + k) % n;
            chain.push_back(piece[i]);
            if (!closing(i)) continue;
            if (chain.size() >= 2) chains.push_back(std::move(chain));
            chain.clear();
            const IntPoint& a = piece[i];
            const IntPoint& b = piece[i + 1 == n ? 0 : i + 1];
            if (a.Y == b.Y) continue;
            const int up = a.Y < b.Y ? 1 : -1;
            std::vector<std::pair<ClipperLib::cInt, int>>& on = ends[strip < cuts.size() && a.X == cuts[strip] ? 1 : 0];
            on.push_back({std::min(a.Y, b.Y), up});
            on.push_back({std::max(a.Y, b.Y), -up});
        }
    }
    // Every edge out of a point on a cut: the chains starting there and the net closing edges.
    struct Out {
        size_t chain;  // or SIZE_MAX: a cut edge to `to`
        IntPoint to;
    };
    std::unordered_map<IntPoint, std::vector<Out>, GridPointHash> from;
    for (size_t c = 0; c < chains.size(); ++c) from[chains[c].front()].push_back({c, chains[c].back()});
    // The net cover in layers: layer m runs along each stretch where the cover is m or more one
    // way, from where it comes to m to where it drops below (a layer ends only where a closing
    // edge did, and there are no more layers than closing edges).
    for (int side = 0; side < 2; ++side) {
        std::vector<std::pair<ClipperLib::cInt, int>>& on = ends[side];
        if (on.empty()) continue;
        std::sort(on.begin(), on.end());
        const ClipperLib::cInt x = side == 1 ? cuts[strip] : cuts[strip - 1];
        std::vector<ClipperLib::cInt> open;  // where each layer began, bottom up
        int cover = 0;
        for (size_t k = 0; k < on.size();) {
            const ClipperLib::cInt y = on[k].first;
            const int was = cover;
            for (; k < on.size() && on[k].first == y; ++k) cover += on[k].second;
            // Layers that end here (all of them where the cover changes sides), then those that begin.
            const size_t keep = (was > 0) == (cover > 0) && was != 0 && cover != 0 ? static_cast<size_t>(std::min(std::abs(was), std::abs(cover))) : 0;
            while (open.size() > keep) {
                const IntPoint lo{x, open.back()}, hi{x, y};
                if (was > 0) from[lo].push_back({SIZE_MAX, hi});
                else from[hi].push_back({SIZE_MAX, lo});
                open.pop_back();
            }
            while (open.size() < static_cast<size_t>(std::abs(cover))) open.push_back(y);
        }
    }
    // Every point is left as often as it is reached (the net edges leave and reach each point as
    // the closing edges did): a walk from a point ends there. (Were one stuck, the pieces stay.)
    for (auto& [start, list] : from) {
        while (!list.empty()) {
            ClipperLib::Path walk;
            IntPoint at = start;
            do {
                const auto here = from.find(at);
                if (here == from.end() || here->second.empty()) return pieces;
                const Out out = here->second.back();
                here->second.pop_back();
                if (out.chain == SIZE_MAX) walk.push_back(at);
                else walk.insert(walk.end(), chains[out.chain].begin(), chains[out.chain].end() - 1);
                at = out.to;
            } while (!(at == start));
            if (walk.size() >= 3) walks.push_back(std::move(walk));
        }
    }
    return walks;
}

// Nothing where a few strips would not pay or contours across cuts would cost more than the pass.
// With bands, a piece that leaves its strip and comes back through one cut is closed round a band
// beyond the cut, else along the cut.
std::optional<Strips> stripsOf(const ClipperLib::Paths& paths, bool bands = false) {
    size_t points = 0;
    for (const ClipperLib::Path& p : paths) points += p.size();
    if (points < 4 * kStripPoints) return std::nullopt;
    std::vector<ClipperLib::cInt> xs;
    xs.reserve(points);
    for (const ClipperLib::Path& p : paths)
        for (const ClipperLib::IntPoint& q : p) xs.push_back(q.X);
    std::sort(xs.begin(), xs.end());
    Strips s;
    // Cuts between two input abscissas, never on one.
    for (size_t i = kStripPoints; i < xs.size(); i += kStripPoints) {
        while (i < xs.size() && xs[i] - xs[i - 1] < 2) ++i;
        if (i < xs.size()) s.cuts.push_back(xs[i - 1] + (xs[i] - xs[i - 1]) / 2);
    }
    std::vector<ClipperLib::cInt>().swap(xs);
    if (s.cuts.size() < 2) return std::nullopt;
    s.contents.resize(s.cuts.size() + 1);
    const auto stripOf = [&](ClipperLib::cInt x) {
        return static_cast<size_t>(std::upper_bound(s.cuts.begin(), s.cuts.end(), x) - s.cuts.begin());
    };
    // A contour across cuts is clipped to each strip it meets in one walk along it: each point goes
    // to its strip, and each crossing of a cut, in order along the edge, to the strips on both
    // sides of it. A strip's piece is its points inside and its crossings in order, closed along
    // the cuts (consecutive points on one cut join along it), which keeps the contour's winding
    // inside the strip.
    size_t clipped = 0;
    std::vector<ClipperLib::Path> pieces;
    // Bands so far in each strip: each band's far side lies a grid step further out.
    std::vector<size_t> bandsIn(s.contents.size(), 0);
    // Closed along the cuts: the pieces of each strip, kept apart from the whole contours.
    std::vector<ClipperLib::Paths> closedAlong(bands ? 0 : s.contents.size());
    for (const ClipperLib::Path& p : paths) {
        const PathBox box = boxOf(p);
        const size_t first = stripOf(box.lo[0]), last = stripOf(box.hi[0]);
        if (first == last) {
            s.contents[first].push_back(p);
            continue;
        }
        pieces.assign(last - first + 1, {});
        for (size_t i = 0; i < p.size(); ++i) {
            const ClipperLib::IntPoint& a = p[i];
            const ClipperLib::IntPoint& b = p[i + 1 == p.size() ? 0 : i + 1];
            const size_t from = stripOf(a.X), to = stripOf(b.X);
            pieces[from - first].push_back(a);
            // Cut c lies between strips c and c + 1.
            if (from < to) {
                for (size_t c = from; c < to; ++c) {
                    const ClipperLib::IntPoint q = cutPoint(a, b, s.cuts[c]);
                    pieces[c - first].push_back(q), pieces[c + 1 - first].push_back(q);
                }
            } else {
                for (size_t c = from; c-- > to;) {
                    const ClipperLib::IntPoint q = cutPoint(a, b, s.cuts[c]);
                    pieces[c + 1 - first].push_back(q), pieces[c - first].push_back(q);
                }
            }
        }
        for (size_t k = 0; k < pieces.size(); ++k) {
            ClipperLib::Path& piece = pieces[k];
            if (piece.size() < 3) continue;
            // Out and back through one cut: round the band beyond it.
            const size_t strip = first + k;
            if (!bands) {
                clipped += piece.size();
                closedAlong[strip].push_back(std::move(piece));
                continue;
            }
            ClipperLib::Path closed;
            closed.reserve(piece.size() + 4);
            for (size_t i = 0; i < piece.size(); ++i) {
                const ClipperLib::IntPoint& a = piece[i];
                const ClipperLib::IntPoint& b = piece[i + 1 == piece.size() ? 0 : i + 1];
                closed.push_back(a);
                if (a.X != b.X || a == b) continue;
                const bool right = strip < s.cuts.size() && a.X == s.cuts[strip], left = strip > 0 && a.X == s.cuts[strip - 1];
                if (!right && !left) continue;
                const ClipperLib::cInt width = kBandWidth + static_cast<ClipperLib::cInt>(bandsIn[strip]++);
                const ClipperLib::cInt far = right ? a.X + width : a.X - width;
                closed.push_back({far, a.Y}), closed.push_back({far, b.Y});
            }
            clipped += closed.size();
            s.contents[strip].push_back(std::move(closed));
        }
        if (clipped > 2 * points) return std::nullopt;
    }
    for (size_t strip = 0; strip < closedAlong.size(); ++strip)
        for (ClipperLib::Path& walk : closedAlongNet(s.cuts, strip, std::move(closedAlong[strip]))) s.contents[strip].push_back(std::move(walk));
    return s;
}

// The loops of each strip's pass joined across the cuts: the stretches along a cut bound the
// region on both sides, once each way, and go; the loops are linked again at the points where
// they crossed the cut, which then go too. Nothing where the stretches do not cancel exactly.
// Only what meets a cut is relinked: a loop is cut into runs between its points on cuts, and runs
// are looked up by the cut point they start at; a loop that meets no cut stays as it is.
std::optional<ClipperLib::Paths> joinStrips(const std::vector<ClipperLib::cInt>& cuts, std::vector<ClipperLib::Paths> loops) {
    using ClipperLib::IntPoint;
    const auto onCut = [&](const IntPoint& p) { return std::binary_search(cuts.begin(), cuts.end(), p.X); };
    // A run: the points of loop `path` from `from` on, `count` edges long, none of them on a cut,
    // ending at a point on a cut (the point `count` further on, cyclically).
    struct Run {
        const ClipperLib::Path* path;
        size_t from, count;
    };
    const auto pointOf = [](const Run& r, size_t k) -> const IntPoint& { return (*r.path)[(r.from + k) % r.path->size()]; };
    std::vector<Run> runs;
    ClipperLib::Paths out;
    for (size_t s = 0; s < loops.size(); ++s) {
        // Beyond the strip's cuts lie only the bands its pieces were closed round.
        const ClipperLib::cInt lo = s > 0 ? cuts[s - 1] : std::numeric_limits<ClipperLib::cInt>::min();
        const ClipperLib::cInt hi = s < cuts.size() ? cuts[s] : std::numeric_limits<ClipperLib::cInt>::max();
        for (ClipperLib::Path& l : loops[s]) {
            const size_t m = l.size();
            size_t first = m;
            for (size_t i = 0; i < m && first == m; ++i)
                if (onCut(l[i])) first = i;
            if (first == m) {
                // (A loop of bands alone goes.)
                if (lo <= l[0].X && l[0].X <= hi) out.push_back(std::move(l));
                continue;
            }
            // From each point on a cut, the edges up to the next point on a cut, unless the first
            // of them runs along the cut or into a band.
            for (size_t i = first; i < first + m;) {
                const IntPoint& a = l[i % m];
                size_t k = 1;
                while (!onCut(l[(i + k) % m])) ++k;
                const IntPoint& b = l[(i + 1) % m];
                if (!(a.X == b.X && k == 1) && lo <= b.X && b.X <= hi) runs.push_back({&l, i % m, k});
                i += k;
            }
        }
    }
    // Runs by their start; every cut point must start as many runs as end there.
    std::unordered_map<IntPoint, std::vector<uint32_t>, GridPointHash> from;
    std::unordered_map<IntPoint, int64_t, GridPointHash> balance;
    from.reserve(runs.size());
    for (uint32_t r = 0; r < runs.size(); ++r) {
        from[pointOf(runs[r], 0)].push_back(r);
        ++balance[pointOf(runs[r], 0)], --balance[pointOf(runs[r], runs[r].count)];
    }
    for (const auto& [p, b] : balance)
        if (b != 0) return std::nullopt;
    decltype(balance)().swap(balance);
    std::vector<uint8_t> used(runs.size(), 0);
    // The runs of one loop in order: its points are copied once their count is known (a loop of
    // the whole region grown point by point held up to three times its size while it grew).
    std::vector<uint32_t> chain;
    for (uint32_t start = 0; start < runs.size(); ++start) {
        if (used[start]) continue;
        chain.clear();
        size_t points = 0;
        uint32_t r = start;
        while (true) {
            used[r] = 1;
            chain.push_back(r);
            points += runs[r].count;
            const IntPoint& v = pointOf(runs[r], runs[r].count);
            if (v == pointOf(runs[start], 0)) break;
            // Where loops touch, the run that turns furthest left keeps each region to itself.
            uint32_t best = UINT32_MAX;
            double bestTurn = 0.0;
            const IntPoint& u = pointOf(runs[r], runs[r].count - 1);
            const double back = std::atan2(double(u.Y - v.Y), double(u.X - v.X));
            for (uint32_t n : from[v]) {
                if (used[n]) continue;
                const IntPoint& w = pointOf(runs[n], 1);
                double turn = back - std::atan2(double(w.Y - v.Y), double(w.X - v.X));
                while (turn <= 0.0) turn += 2.0 * M_PI;
                while (turn > 2.0 * M_PI) turn -= 2.0 * M_PI;
                if (best == UINT32_MAX || turn < bestTurn) best = n, bestTurn = turn;
            }
            if (best == UINT32_MAX) return std::nullopt;
            r = best;
        }
        ClipperLib::Path loop;
        loop.reserve(points);
        for (const uint32_t c : chain)
            for (size_t k = 0; k < runs[c].count; ++k) loop.push_back(pointOf(runs[c], k));
        // A point on a cut between two edges on one line (within the crossings' rounding) is
        // only where the edge crossed it. (Kept points go to the front of the loop itself.)
        size_t kept = 0;
        const IntPoint head = loop[0];
        for (size_t i = 0; i < loop.size(); ++i) {
            const IntPoint p = loop[i];
            if (onCut(p) && loop.size() > 3) {
                const IntPoint& q = kept == 0 ? loop.back() : loop[kept - 1];
                const IntPoint& r = i + 1 == loop.size() ? head : loop[i + 1];
                const __int128 cross = static_cast<__int128>(r.X - q.X) * (p.Y - q.Y) - static_cast<__int128>(r.Y - q.Y) * (p.X - q.X);
                const ClipperLib::cInt reach = std::max(std::llabs(r.X - q.X), std::llabs(r.Y - q.Y));
                if ((cross < 0 ? -cross : cross) <= static_cast<__int128>(4) * reach) continue;
            }
            loop[kept++] = p;
        }
        loop.resize(kept);
        if (loop.size() >= 3) out.push_back(std::move(loop));
    }
    return out;
}

void dropOverlappingEdges(ClipperLib::Paths& paths);

// One union pass under `fill` strip by strip, the loops joined again; nothing where the input is
// too small or the strips do not join.
//
// Under the even-odd rule the contours clipped to a strip overlap along its cuts, where each is
// closed, and Clipper's sweep leaves slivers along such edges. Only their parity counts: what an
// odd number of them cover of a cut is exactly where the region reaches it from inside the strip
// (the parity next to the cut, counted from beyond it, where the strip is empty). Reduced to
// that, both strips beside a cut bound the same stretches of it.
//
// Pieces are first closed along the cuts; only where the strips then do not join are they closed
// round bands beyond the cuts. The bands of one cut nest, and a sweep over a strip crosses all of
// them: a long outline that crosses the cuts many times (a star of thousands of spikes) costs
// many times more with bands than along the cuts.
std::optional<ClipperLib::Paths> unionInStrips(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill, bool bandsToo = true) {
    for (const bool bands : {false, true}) {
        if (bands && !bandsToo) break;
        std::optional<Strips> strips = stripsOf(paths, bands);
        if (!strips) return std::nullopt;
        std::vector<ClipperLib::Paths> loops(strips->contents.size());
        for (size_t k = 0; k < loops.size(); ++k) {
            if (fill == ClipperLib::pftEvenOdd) dropOverlappingEdges(strips->contents[k]);
            loops[k] = unionPass(strips->contents[k], fill);
            ClipperLib::Paths().swap(strips->contents[k]);
        }
        if (std::optional<ClipperLib::Paths> joined = joinStrips(strips->cuts, std::move(loops))) return joined;
    }
    return std::nullopt;
}

// A sweep's cost grows with the edges that cross its sweep line as well as with the crossings.
// In dense artwork (contours whose boxes cover the whole box several times over) most crossings lie
// deep inside the region: larger such inputs are merged square by square first (contours by the
// centre of their box), which leaves only each square's boundary for the pass over all. That is
// the same region where no square has windings of both signs (the region of a sum of windings
// >= 0 is the union of their regions). Anything else is one pass. Squares hold about
// kUnionSquarePoints points. (Under the odd rule nearly every input edge stays on the boundary,
// so squares leave the pass over all as large as it was: the odd rule is one pass, strip by strip
// where the strips join.)
constexpr size_t kUnionSquarePoints = 2048;
// Largest group of contours tested for being its own boundary (an outline and its holes).
constexpr size_t kGroupLoops = 64;
constexpr double kDenseCover = 4.0;

// One pass, strip by strip where that joins.
ClipperLib::Paths largePass(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill) {
    std::optional<ClipperLib::Paths> joined = unionInStrips(paths, fill);
    return joined ? std::move(*joined) : unionPass(paths, fill);
}

ClipperLib::Paths unionBySquares(const ClipperLib::Paths& paths, size_t points) {
    using ClipperLib::cInt;
    constexpr auto oneFill = ClipperLib::pftNonZero;
    if (points < 4 * kUnionSquarePoints || paths.size() < 8) return largePass(paths, oneFill);
    cInt lo[2] = {std::numeric_limits<cInt>::max(), std::numeric_limits<cInt>::max()};
    cInt hi[2] = {std::numeric_limits<cInt>::min(), std::numeric_limits<cInt>::min()};
    std::vector<PathBox> boxes(paths.size());
    double cover = 0.0;
    for (size_t k = 0; k < paths.size(); ++k) {
        boxes[k] = boxOf(paths[k]);
        for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], boxes[k].lo[a]), hi[a] = std::max(hi[a], boxes[k].hi[a]);
        cover += (double(boxes[k].hi[0]) - double(boxes[k].lo[0])) * (double(boxes[k].hi[1]) - double(boxes[k].lo[1]));
    }
    const auto cellsOf = [&](int side) {
        return [&lo, &hi, side](double v, int a) {
            const double extent = double(hi[a]) - double(lo[a]);
            return extent > 0.0 ? std::clamp(static_cast<int>((v - double(lo[a])) / extent * side), 0, side - 1) : 0;
        };
    };
    // The cover counts over the area the boxes occupy (cells of a coarse grid), so that a band of
    // pieces along an outline is as dense as a field.
    constexpr int kCoverCells = 64;
    const auto coverCell = cellsOf(kCoverCells);
    std::vector<uint8_t> occupied(static_cast<size_t>(kCoverCells) * kCoverCells, 0);
    for (const PathBox& b : boxes)
        for (int y = coverCell(double(b.lo[1]), 1); y <= coverCell(double(b.hi[1]), 1); ++y)
            for (int x = coverCell(double(b.lo[0]), 0); x <= coverCell(double(b.hi[0]), 0); ++x)
                occupied[static_cast<size_t>(y) * kCoverCells + x] = 1;
    const double cellArea = (double(hi[0]) - double(lo[0])) * (double(hi[1]) - double(lo[1])) / (kCoverCells * kCoverCells);
    const double occupiedArea = cellArea * static_cast<double>(std::count(occupied.begin(), occupied.end(), 1));
    if (!(cover > kDenseCover * occupiedArea)) return largePass(paths, oneFill);
    const int side = static_cast<int>(std::ceil(std::sqrt(double(points) / kUnionSquarePoints)));
    const auto cellOf = cellsOf(side);
    std::vector<ClipperLib::Paths> squares(static_cast<size_t>(side) * side);
    for (size_t k = 0; k < paths.size(); ++k) {
        const double cx = 0.5 * (double(boxes[k].lo[0]) + double(boxes[k].hi[0]));
        const double cy = 0.5 * (double(boxes[k].lo[1]) + double(boxes[k].hi[1]));
        squares[static_cast<size_t>(cellOf(cy, 1)) * side + cellOf(cx, 0)].push_back(paths[k]);
    }
    ClipperLib::Paths positive, negative;
    for (const ClipperLib::Paths& square : squares) {
        if (square.empty()) continue;
        UnionPasses passes(square);
        for (ClipperLib::Path& p : passes(ClipperLib::pftPositive)) positive.push_back(std::move(p));
        for (ClipperLib::Path& p : passes(ClipperLib::pftNegative)) negative.push_back(std::move(p));
        if (!positive.empty() && !negative.empty()) return largePass(paths, oneFill);
    }
    // Each square's loops wind 0 or 1 (Clipper's outer loops run counter-clockwise whatever the
    // sign of the winding they bound).
    return unionPass(positive.empty() ? negative : positive, oneFill);
}

// The edges of a list of loops in a grid of cells over their box: which edges a box meets, and
// the loops' winding at a point that no edge passes (a ray to the right through the cells of its
// row). Declines (usable() false) where edges would fill far more cells than there are edges.
class PathEdgeGrid {
public:
    PathEdgeGrid(const ClipperLib::Paths& loops, const PathBox& all) : all_(all) {
        size_t edges = 0;
        for (const ClipperLib::Path& l : loops) edges += l.size();
        side_ = static_cast<int>(std::clamp(std::sqrt(double(edges)), 1.0, 1024.0));
        for (int axis = 0; axis < 2; ++axis) {
            const double extent = double(all_.hi[axis]) - double(all_.lo[axis]);
            perCell_[axis] = extent > 0.0 ? side_ / extent : 0.0;
        }
        ends_.reserve(edges);
        std::vector<CellSpan> spans;
        spans.reserve(edges);
        // The cells as one list, counted first (cell c holds entries start_[c] .. start_[c + 1]):
        // one allocation where a list per cell would cost one each.
        start_.assign(static_cast<size_t>(side_) * side_ + 1, 0);
        size_t filled = 0;
        for (const ClipperLib::Path& l : loops)
            for (size_t i = 0; i < l.size(); ++i) {
                const ClipperLib::IntPoint& a = l[i];
                const ClipperLib::IntPoint& b = l[i + 1 == l.size() ? 0 : i + 1];
                ends_.push_back({a, b});
                const CellSpan& s = spans.emplace_back(cellsOf(a, b));
                filled += static_cast<size_t>(s.x1 - s.x0 + 1) * static_cast<size_t>(s.y1 - s.y0 + 1);
                if (filled > 16 * edges + 1024) {
                    start_.clear();
                    return;
                }
                for (int y = s.y0; y <= s.y1; ++y)
                    for (int x = s.x0; x <= s.x1; ++x) ++start_[static_cast<size_t>(y) * side_ + x + 1];
            }
        for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        entries_.resize(filled);
        std::vector<uint32_t> at(start_.begin(), start_.end() - 1);
        for (uint32_t e = 0; e < ends_.size(); ++e) {
            const CellSpan& s = spans[e];
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x) entries_[at[static_cast<size_t>(y) * side_ + x]++] = e;
        }
        seen_.assign(ends_.size(), 0);
    }

    bool usable() const { return !start_.empty(); }

    // Whether the box of some edge meets `box`.
    bool edgeMeets(const PathBox& box) const {
        if (!boxesMeet(box, all_)) return false;
        for (int y = cell(double(box.lo[1]), 1); y <= cell(double(box.hi[1]), 1); ++y)
            for (int x = cell(double(box.lo[0]), 0); x <= cell(double(box.hi[0]), 0); ++x)
                for (uint32_t e : cellEntries(static_cast<size_t>(y) * side_ + x)) {
                    const auto& [a, b] = ends_[e];
                    const PathBox edge{{std::min(a.X, b.X), std::min(a.Y, b.Y)}, {std::max(a.X, b.X), std::max(a.Y, b.Y)}};
                    if (boxesMeet(box, edge)) return true;
                }
        return false;
    }

    // Whether some edge but those numbered from `skipFrom` up to `skipTo` comes within `margin`
    // of segment ab (in doubles: the margin is far above their rounding).
    bool edgeNear(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, double margin, size_t skipFrom, size_t skipTo) const {
        const ClipperLib::cInt m = static_cast<ClipperLib::cInt>(std::ceil(margin));
        const PathBox box{{std::min(a.X, b.X) - m, std::min(a.Y, b.Y) - m}, {std::max(a.X, b.X) + m, std::max(a.Y, b.Y) + m}};
        if (!boxesMeet(box, all_)) return false;
        for (int y = cell(double(box.lo[1]), 1); y <= cell(double(box.hi[1]), 1); ++y)
            for (int x = cell(double(box.lo[0]), 0); x <= cell(double(box.hi[0]), 0); ++x)
                for (uint32_t e : cellEntries(static_cast<size_t>(y) * side_ + x)) {
                    if (e >= skipFrom && e < skipTo) continue;
                    const auto& [c, d] = ends_[e];
                    const PathBox edge{{std::min(c.X, d.X), std::min(c.Y, d.Y)}, {std::max(c.X, d.X), std::max(c.Y, d.Y)}};
                    if (boxesMeet(box, edge) && segmentDistanceSquared(a, b, c, d) <= margin * margin) return true;
                }
        return false;
    }

    // (With edges left out as edgeNear leaves them, p may lie on those.)
    int windingAt(const ClipperLib::IntPoint& p, size_t skipFrom = 0, size_t skipTo = 0) {
        if (!boxesMeet(PathBox{{p.X, p.Y}, {p.X, p.Y}}, all_)) return 0;
        ++stamp_;
        int winding = 0;
        const size_t row = static_cast<size_t>(cell(double(p.Y), 1)) * side_;
        for (int x = cell(double(p.X), 0); x < side_; ++x)
            for (uint32_t e : cellEntries(row + x)) {
                if (seen_[e] == stamp_ || (e >= skipFrom && e < skipTo)) continue;
                seen_[e] = stamp_;
                const auto& [a, b] = ends_[e];
                const __int128 side = static_cast<__int128>(b.X - a.X) * (p.Y - a.Y) - static_cast<__int128>(p.X - a.X) * (b.Y - a.Y);
                if (a.Y <= p.Y && b.Y > p.Y && side > 0) ++winding;
                if (b.Y <= p.Y && a.Y > p.Y && side < 0) --winding;
            }
        return winding;
    }

private:
    struct CellSpan {
        int x0, x1, y0, y1;
    };

    // The squared distance between segments ab and cd: 0 where they cross, else the least of each
    // end's to the other segment.
    static double segmentDistanceSquared(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c,
                                  const ClipperLib::IntPoint& d) {
        const auto turn = [](const ClipperLib::IntPoint& o, const ClipperLib::IntPoint& u, const ClipperLib::IntPoint& v) {
            const __int128 t = static_cast<__int128>(u.X - o.X) * (v.Y - o.Y) - static_cast<__int128>(u.Y - o.Y) * (v.X - o.X);
            return t > 0 ? 1 : (t < 0 ? -1 : 0);
        };
        if (turn(a, b, c) * turn(a, b, d) < 0 && turn(c, d, a) * turn(c, d, b) < 0) return 0.0;
        const auto toSegment = [](const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& u, const ClipperLib::IntPoint& v) {
            const double ux = double(v.X - u.X), uy = double(v.Y - u.Y), px = double(p.X - u.X), py = double(p.Y - u.Y);
            const double len2 = ux * ux + uy * uy;
            const double t = len2 > 0.0 ? std::clamp((ux * px + uy * py) / len2, 0.0, 1.0) : 0.0;
            const double dx = px - t * ux, dy = py - t * uy;
            return dx * dx + dy * dy;
        };
        return std::min({toSegment(a, c, d), toSegment(b, c, d), toSegment(c, a, b), toSegment(d, a, b)});
    }

    CellSpan cellsOf(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) const {
        return {cell(double(std::min(a.X, b.X)), 0), cell(double(std::max(a.X, b.X)), 0), cell(double(std::min(a.Y, b.Y)), 1),
                cell(double(std::max(a.Y, b.Y)), 1)};
    }

    std::span<const uint32_t> cellEntries(size_t c) const { return {entries_.data() + start_[c], entries_.data() + start_[c + 1]}; }

    // (Edges and points go to cells by one rule, so that any monotonic one finds them.)
    int cell(double v, int axis) const {
        return std::clamp(static_cast<int>((v - double(all_.lo[axis])) * perCell_[axis]), 0, side_ - 1);
    }

    PathBox all_;
    int side_ = 1;
    double perCell_[2] = {0.0, 0.0};  // cells per grid step along each axis
    std::vector<uint32_t> start_, entries_;
    std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> ends_;
    std::vector<uint32_t> seen_;
    uint32_t stamp_ = 0;
};

// The union of simple contours all wound one way, each filling its inside once (the pieces of a
// stroke): one sweep over them all meets every crossing of overlapping pieces with a long sweep
// line, and pieces heaped along a spiky outline cross each other many times over. Merged instead
// in the order of their boxes' centres along a Z curve, a few at a time, then the groups'
// regions a few neighbours at a time: the pieces' crossings vanish within the small groups, and
// the later passes see only the groups' boundaries.
//
// Contours wound both ways (`way` the sign of the input's total, the rings of walls and their
// holes) merge so too where each group's windings are all of that sign, or 0: the region where
// their sum is not 0 is then the union of the groups' regions. A contour wound the other way goes
// with the nearest contour around its box, and a group ends only before a contour wound `way`.
// Nothing comes back where a group has windings of the other sign (then `otherSign`, where given,
// is set).
constexpr size_t kPieceGroupPoints = 64;
// How far along the curve a contour wound the other way looks for the contour around it.
constexpr size_t kHoleReach = 8;
// How many groups' regions one pass merges.
constexpr size_t kMergeFan = 8;
// A level of merges that leaves more than this share of its points leaves the regions' long loops
// for every level after it (a wall's band along a long outline, whose neighbours overlap only at
// their ends): what is left is merged in one pass.
constexpr double kLevelKeptShare = 0.6;

std::optional<ClipperLib::Paths> unionInGroups(ClipperLib::Paths paths, int way, bool* otherSign = nullptr) {
    std::vector<PathBox> boxes;
    const PathBox all = boxesOf(paths, boxes);
    const auto cell = [&](const PathBox& b, int i) {
        return morton::spread(morton::cell(0.5 * (double(b.lo[i]) + double(b.hi[i])), double(all.lo[i]), double(all.hi[i]))) << i;
    };
    // (curve key, contour it goes with, 1 for a contour wound the other way, contour)
    std::vector<std::tuple<uint64_t, size_t, int, size_t>> order(paths.size());
    std::vector<uint8_t> against(paths.size(), 0);
    for (size_t k = 0; k < paths.size(); ++k) {
        against[k] = way != 0 && ClipperLib::Area(paths[k]) * way < 0.0;
        order[k] = {cell(boxes[k], 0) | cell(boxes[k], 1), k, against[k], k};
    }
    std::sort(order.begin(), order.end());
    if (way != 0) {
        std::vector<std::tuple<uint64_t, size_t, int, size_t>> moved = order;
        for (size_t i = 0; i < order.size(); ++i) {
            const size_t k = std::get<3>(order[i]);
            if (!against[k]) continue;
            // Of the contours around its box, the one whose box has the nearest centre.
            size_t best = order.size();
            double bestDistance = 0.0;
            for (size_t j = i > kHoleReach ? i - kHoleReach : 0; j < std::min(order.size(), i + kHoleReach + 1); ++j) {
                const size_t o = std::get<3>(order[j]);
                if (against[o] || !boxHolds(boxes[o], boxes[k])) continue;
                double distance = 0.0;
                for (int a = 0; a < 2; ++a)
                    distance += std::fabs(double(boxes[o].lo[a]) + double(boxes[o].hi[a]) - double(boxes[k].lo[a]) - double(boxes[k].hi[a]));
                if (best == order.size() || distance < bestDistance) best = j, bestDistance = distance;
            }
            if (best != order.size()) moved[i] = {std::get<0>(order[best]), std::get<3>(order[best]), 1, k};
        }
        order = std::move(moved);
        std::sort(order.begin(), order.end());
    }
    if (way != 0) {
        // Where one group would hold much of the input (a long outline with its holes), its two
        // passes cost more than one pass over all.
        size_t points = 0, groupPoints = 0, largest = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            const size_t k = std::get<3>(order[i]);
            if (groupPoints >= kPieceGroupPoints && !against[k]) groupPoints = 0;
            groupPoints += paths[k].size(), points += paths[k].size();
            largest = std::max(largest, groupPoints);
        }
        if (largest > points / 4) return std::nullopt;
    }
    std::vector<ClipperLib::Paths> level;
    ClipperLib::Paths group;
    size_t groupPoints = 0;
    for (size_t i = 0; i <= order.size(); ++i) {
        const size_t k = i < order.size() ? std::get<3>(order[i]) : 0;
        if (i == order.size() || (groupPoints >= kPieceGroupPoints && !group.empty() && !against[k])) {
            if (way == 0) {
                level.push_back(unionPass(group, ClipperLib::pftNonZero));
            } else {
                UnionPasses passes(group);
                if (!passes(way > 0 ? ClipperLib::pftNegative : ClipperLib::pftPositive).empty()) {
                    if (otherSign) *otherSign = true;
                    return std::nullopt;
                }
                level.push_back(passes(way > 0 ? ClipperLib::pftPositive : ClipperLib::pftNegative));
            }
            group.clear(), groupPoints = 0;
            if (i == order.size()) break;
        }
        groupPoints += paths[k].size();
        group.push_back(std::move(paths[k]));
    }
    // The contours are in the groups' regions now: their tables go before the merges, which peak
    // higher.
    ClipperLib::Paths().swap(paths), std::vector<PathBox>().swap(boxes), std::vector<uint8_t>().swap(against);
    decltype(order)().swap(order);
    // Neighbours along the curve merge kMergeFan at a time: every level's passes carry the long
    // loops of the regions merged so far, and with fewer levels they go through fewer passes.
    const auto pointsOf = [](const std::vector<ClipperLib::Paths>& regions) {
        size_t points = 0;
        for (const ClipperLib::Paths& region : regions)
            for (const ClipperLib::Path& p : region) points += p.size();
        return points;
    };
    while (level.size() > 1) {
        const size_t before = pointsOf(level);
        std::vector<ClipperLib::Paths> next((level.size() + kMergeFan - 1) / kMergeFan);
        for (size_t k = 0; k < next.size(); ++k) {
            const size_t begin = k * kMergeFan, end = std::min(level.size(), begin + kMergeFan);
            if (end - begin == 1) {
                next[k] = std::move(level[begin]);
                continue;
            }
            // A loop whose box meets no other region's box is a loop of the union as it is.
            std::vector<std::vector<PathBox>> loopBoxes(end - begin);
            std::vector<PathBox> regionBoxes(end - begin);
            for (size_t j = begin; j < end; ++j)
                if (!level[j].empty()) regionBoxes[j - begin] = boxesOf(level[j], loopBoxes[j - begin]);
            ClipperLib::Paths pass;
            for (size_t j = begin; j < end; ++j)
                for (size_t l = 0; l < level[j].size(); ++l) {
                    bool meets = false;
                    for (size_t o = begin; o < end && !meets; ++o)
                        meets = o != j && !level[o].empty() && boxesMeet(loopBoxes[j - begin][l], regionBoxes[o - begin]);
                    (meets ? pass : next[k]).push_back(std::move(level[j][l]));
                }
            if (!pass.empty())
                for (ClipperLib::Path& p : largePass(pass, ClipperLib::pftNonZero)) next[k].push_back(std::move(p));
        }
        level = std::move(next);
        if (level.size() > 1 && double(pointsOf(level)) > kLevelKeptShare * double(before)) {
            ClipperLib::Paths rest;
            for (ClipperLib::Paths& region : level)
                for (ClipperLib::Path& p : region) rest.push_back(std::move(p));
            return largePass(rest, ClipperLib::pftNonZero);
        }
    }
    return std::move(level[0]);
}

// The line through an edge, exactly: its direction reduced and turned one way, and its offset.
struct GridLine {
    ClipperLib::cInt dx, dy;
    __int128 offset;
    bool operator==(const GridLine& o) const { return dx == o.dx && dy == o.dy && offset == o.offset; }
};

struct GridLineHash {
    size_t operator()(const GridLine& l) const {
        const uint64_t h = uint64_t(l.dx) * 0x9e3779b97f4a7c15ull ^ uint64_t(l.dy) * 0xc2b2ae3d27d4eb4full ^
                           uint64_t(l.offset) ^ uint64_t(l.offset >> 64) * 0x165667b19e3779f9ull;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

GridLine lineOf(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    ClipperLib::cInt dx = b.X - a.X, dy = b.Y - a.Y;
    const ClipperLib::cInt g = std::gcd(dx, dy);
    dx /= g, dy /= g;
    if (dx < 0 || (dx == 0 && dy < 0)) dx = -dx, dy = -dy;
    return GridLine{dx, dy, static_cast<__int128>(dy) * a.X - static_cast<__int128>(dx) * a.Y};
}

// Position along a line, growing with its direction.
ClipperLib::cInt along(const GridLine& l, const ClipperLib::IntPoint& p) { return l.dx != 0 ? p.X : p.Y; }

// Calls visit(a, b) for every edge of the closed paths but zero-length ones.
template <class Visit>
void forEachPathEdge(const ClipperLib::Paths& paths, Visit&& visit) {
    for (const ClipperLib::Path& path : paths)
        for (size_t i = 0; i < path.size(); ++i) {
            const ClipperLib::IntPoint& a = path[i];
            const ClipperLib::IntPoint& b = path[i + 1 == path.size() ? 0 : i + 1];
            if (!(a == b)) visit(a, b);
        }
}

// Whether two edges of the paths overlap along a stretch of one line (either way round). Only
// parallel edges can: the edges are sorted by slope first (a quotient of exact integers, equal for
// parallel edges), and the runs of one slope by line, then by where they start along it. Spans on
// one line that each start before the farthest end of those before them overlap in a chain; with
// `owners`, the paths of every such chain's edges are marked there: 1, or 2 where the chain has
// paths wound both ways. With `moved` (a flag per path), only the slopes of flagged paths' edges
// are looked at: paths not flagged are known to share no stretch with each other.
// Paths on the grid as edgesOverlap reads them: count(), size(path), at(path, index) and
// orientation(path) as ClipperLib::Orientation gives it.
struct GridPaths {
    const ClipperLib::Paths& paths;
    size_t count() const { return paths.size(); }
    size_t size(size_t p) const { return paths[p].size(); }
    const ClipperLib::IntPoint& at(size_t p, size_t i) const { return paths[p][i]; }
    bool orientation(size_t p) const { return ClipperLib::Orientation(paths[p]); }
};

// The float loops IntegerGrid::paths keeps, placed on the grid point by point as they are read:
// the same paths without a copy of them all (a merge's loops can hold millions of points).
struct GridLoops {
    const ContourList& loops;
    const std::vector<uint32_t>& kept;  // the loops paths() keeps, in order
    const IntegerGrid& grid;
    size_t count() const { return kept.size(); }
    size_t size(size_t p) const { return loops[kept[p]].size() / 2; }
    ClipperLib::IntPoint at(size_t p, size_t i) const { return grid.point(loops[kept[p]][2 * i], loops[kept[p]][2 * i + 1]); }
    bool orientation(size_t p) const {
        ClipperLib::Path path(size(p));
        for (size_t i = 0; i < path.size(); ++i) path[i] = at(p, i);
        return ClipperLib::Orientation(path);
    }
};

template <class Paths>
bool edgesOverlap(const Paths& paths, std::vector<uint8_t>* owners = nullptr, const std::vector<uint8_t>* moved = nullptr) {
    // An edge by its path and first point (a few bytes each: a merge's loops can hold millions).
    // (Its slope in double: in float, edges of many nearly equal slopes fall into one run, where
    // each not exactly parallel to the first reduces its own direction.)
    struct Edge {
        double slope;
        uint32_t path, index;
    };
    const auto from = [&](const Edge& e) { return paths.at(e.path, e.index); };
    const auto to = [&](const Edge& e) { return paths.at(e.path, e.index + 1 == paths.size(e.path) ? 0 : e.index + 1); };
    const auto slopeOf = [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
        const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
        return dx == 0.0 ? std::numeric_limits<double>::infinity() : dy / dx;
    };
    std::vector<double> movedSlopes;
    if (moved) {
        for (size_t p = 0; p < paths.count(); ++p)
            if ((*moved)[p])
                for (size_t i = 0; i < paths.size(p); ++i)
                    movedSlopes.push_back(slopeOf(paths.at(p, i), paths.at(p, i + 1 == paths.size(p) ? 0 : i + 1)));
        std::sort(movedSlopes.begin(), movedSlopes.end());
        movedSlopes.erase(std::unique(movedSlopes.begin(), movedSlopes.end()), movedSlopes.end());
    }
    std::vector<Edge> edges;
    size_t count = 0;
    for (size_t p = 0; p < paths.count(); ++p) count += paths.size(p);
    edges.reserve(moved ? 0 : count);
    for (size_t p = 0; p < paths.count(); ++p) {
        // (Each point read once: an edge's end is the next edge's start.)
        ClipperLib::IntPoint b = paths.size(p) > 0 ? paths.at(p, 0) : ClipperLib::IntPoint();
        for (size_t i = 0; i < paths.size(p); ++i) {
            const ClipperLib::IntPoint a = b;
            b = paths.at(p, i + 1 == paths.size(p) ? 0 : i + 1);
            if (a == b) continue;
            const double slope = slopeOf(a, b);
            if (moved && !std::binary_search(movedSlopes.begin(), movedSlopes.end(), slope)) continue;
            edges.push_back({slope, static_cast<uint32_t>(p), static_cast<uint32_t>(i)});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& u, const Edge& v) { return u.slope < v.slope; });
    // An edge along its line: the line by its offset and its reduced direction, numbered within
    // the run of one slope. (A run can hold most of a merge's edges: the direction is not copied into each.)
    // (The offset in two halves: a 128-bit member would pad each span from 32 bytes to 48. The
    // span's far end and path are its edge's.)
    struct Span {
        int64_t offsetHigh;
        uint64_t offsetLow;
        ClipperLib::cInt lo;
        uint32_t direction, edge;
        bool onLineOf(const Span& o) const { return direction == o.direction && offsetHigh == o.offsetHigh && offsetLow == o.offsetLow; }
    };
    std::vector<Span> spans;
    size_t longest = 0;
    for (size_t i = 0, j = 0; i < edges.size(); i = j) {
        for (j = i + 1; j < edges.size() && edges[j].slope == edges[i].slope;) ++j;
        longest = std::max(longest, j - i);
    }
    spans.reserve(longest);
    std::map<std::pair<ClipperLib::cInt, ClipperLib::cInt>, uint32_t> directions;
    const auto key = [](const Span& s) { return std::tie(s.direction, s.offsetHigh, s.offsetLow, s.lo); };
    if (owners) owners->assign(paths.count(), 0);
    // Each path's orientation, found once: a path can have many chains.
    std::vector<int8_t> orientations;
    bool found = false;
    for (size_t i = 0, j = 0; i < edges.size(); i = j) {
        for (j = i + 1; j < edges.size() && edges[j].slope == edges[i].slope;) ++j;
        if (j - i < 2) continue;
        spans.clear();
        directions.clear();
        // Edges of one slope are nearly always exactly parallel (the sides of equal shapes): the
        // run's first line gives their reduced direction, and only an edge that is not exactly
        // parallel to it reduces its own.
        const GridLine first = lineOf(from(edges[i]), to(edges[i]));
        for (size_t k = i; k < j; ++k) {
            const ClipperLib::IntPoint a = from(edges[k]), b = to(edges[k]);
            const bool parallel = static_cast<__int128>(b.X - a.X) * first.dy == static_cast<__int128>(b.Y - a.Y) * first.dx;
            const GridLine line = parallel ? GridLine{first.dx, first.dy, static_cast<__int128>(first.dy) * a.X - static_cast<__int128>(first.dx) * a.Y}
                                           : lineOf(a, b);
            const uint32_t direction =
                parallel ? 0 : directions.emplace(std::make_pair(line.dx, line.dy), static_cast<uint32_t>(directions.size() + 1)).first->second;
            const ClipperLib::cInt u = along(line, a), v = along(line, b);
            spans.push_back({static_cast<int64_t>(line.offset >> 64), static_cast<uint64_t>(line.offset), std::min(u, v), direction,
                             static_cast<uint32_t>(k - i)});
        }
        // Every edge of the run is upright or none is (they have one slope): each is measured
        // along the same axis.
        const auto hiOf = [&](const Span& s) {
            const ClipperLib::IntPoint a = from(edges[i + s.edge]), b = to(edges[i + s.edge]);
            return first.dx != 0 ? std::max(a.X, b.X) : std::max(a.Y, b.Y);
        };
        const auto pathOf = [&](const Span& s) { return edges[i + s.edge].path; };
        std::sort(spans.begin(), spans.end(), [&](const Span& u, const Span& v) { return key(u) < key(v); });
        ClipperLib::cInt reach = hiOf(spans[0]);
        for (size_t start = 0, k = 1; k <= spans.size(); ++k) {
            if (k < spans.size() && spans[k].onLineOf(spans[start]) && spans[k].lo < reach) {
                reach = std::max(reach, hiOf(spans[k]));
                continue;
            }
            if (k - start > 1) {
                if (!owners) return true;
                found = true;
                bool ways[2] = {false, false};
                if (orientations.empty()) orientations.assign(paths.count(), -1);
                for (size_t m = start; m < k; ++m) {
                    int8_t& o = orientations[pathOf(spans[m])];
                    if (o < 0) o = paths.orientation(pathOf(spans[m])) ? 1 : 0;
                    ways[o] = true;
                }
                for (size_t m = start; m < k; ++m) {
                    uint8_t& mark = (*owners)[pathOf(spans[m])];
                    mark = std::max<uint8_t>(mark, ways[0] && ways[1] ? 2 : 1);
                }
            }
            if (k < spans.size()) start = k, reach = hiOf(spans[k]);
        }
    }
    return found;
}

// Under the odd rule an edge counts only by its parity, whichever way it runs: where edges lie on
// one line and overlap (a contour laid over another, squares sharing a side, collinear runs), the
// stretches covered an even number of times change no parity and go. Clipper's even-odd sweep
// misplaces regions where such edges meet a crossing. Every point is still met by an even number
// of edges, so what is left falls into closed walks, which become the paths.
void dropOverlappingEdges(ClipperLib::Paths& paths) {
    using ClipperLib::IntPoint;
    std::unordered_map<GridLine, std::vector<std::pair<IntPoint, IntPoint>>, GridLineHash> lines;
    bool overlap = false;
    forEachPathEdge(paths, [&](const IntPoint& a, const IntPoint& b) {
        std::vector<std::pair<IntPoint, IntPoint>>& on = lines[lineOf(a, b)];
        on.push_back({a, b});
        overlap |= on.size() > 1;
    });
    if (!overlap) return;
    // Edges left: on each line, the stretches between ends that an odd number of edges cover.
    std::unordered_map<IntPoint, std::vector<std::pair<IntPoint, size_t>>, GridPointHash> around;
    size_t edges = 0;
    const auto keep = [&](const IntPoint& a, const IntPoint& b) {
        around[a].push_back({b, edges});
        around[b].push_back({a, edges});
        ++edges;
    };
    std::vector<std::pair<IntPoint, int>> ends;
    for (const auto& [line, on] : lines) {
        if (on.size() == 1) {
            keep(on[0].first, on[0].second);
            continue;
        }
        ends.clear();
        for (const auto& [a, b] : on) {
            const bool forward = along(line, a) < along(line, b);
            ends.push_back({forward ? a : b, 1});
            ends.push_back({forward ? b : a, -1});
        }
        // The line is captured by name: clang before 16 cannot capture a structured binding.
        std::sort(ends.begin(), ends.end(),
                  [&, &l = line](const auto& u, const auto& v) { return along(l, u.first) < along(l, v.first); });
        int cover = 0;
        for (size_t k = 0; k + 1 < ends.size(); ++k) {
            cover += ends[k].second;
            if (cover % 2 != 0 && !(ends[k].first == ends[k + 1].first)) keep(ends[k].first, ends[k + 1].first);
        }
    }
    std::vector<uint8_t> used(edges, 0);
    ClipperLib::Paths walks;
    for (auto& [start, list] : around) {
        // Each walk from `start` ends there: at any other point an unused edge is left to leave by.
        while (!list.empty()) {
            ClipperLib::Path walk{start};
            IntPoint at = start;
            for (;;) {
                std::vector<std::pair<IntPoint, size_t>>& here = around.find(at)->second;
                while (!here.empty() && used[here.back().second]) here.pop_back();
                if (here.empty()) break;
                const auto [next, e] = here.back();
                here.pop_back();
                used[e] = 1;
                at = next;
                if (at == start) break;
                walk.push_back(at);
            }
            while (!list.empty() && used[list.back().second]) list.pop_back();
            if (walk.size() >= 3) walks.push_back(std::move(walk));
        }
    }
    paths = std::move(walks);
}

// Nonzero unions of loops sharing a stretch, at most: a union overlaps again only where loops that
// cross once rounded gained crossings of their own.
constexpr int kReunionPasses = 2;

// uniteLoopsSharingStretches with at most `passes` unions.
void uniteLoopsSharingStretchesIn(ContourList& loops, size_t first, int passes, const std::vector<uint8_t>* moved = nullptr);

// windingBoundary; `spent`, when given, is the list of contours itself, let go once on the grid.
void windingBoundaryOf(const ContourList& contours, ContourList& out, double windingRule, std::vector<uint8_t>* apart,
                       ContourList* spent) {
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    IntegerGrid grid(contours);
    ClipperLib::Paths paths = grid.paths(contours);
    if (spent) ContourList().swap(*spent);
    // A simple contour whose box meets no other contour's box is its own boundary, under either
    // rule (a sweep over one long outline with many turns costs far more than this test).
    std::vector<uint8_t> alone(paths.size(), 1);
    std::vector<size_t> groupOf(paths.size());
    std::iota(groupOf.begin(), groupOf.end(), size_t(0));
    const auto root = [&](size_t k) {
        while (groupOf[k] != k) k = groupOf[k] = groupOf[groupOf[k]];
        return k;
    };
    std::vector<PathBox> boxes;
    // Whether groupOf links every two contours whose boxes meet.
    bool groupsKnown = false;
    if (!paths.empty()) {
        const PathBox all = boxesOf(paths, boxes);
        // Boxes are paired within the cells of a grid over them all, each pair in the one cell
        // that holds the low corner of their overlap. Where boxes heap up (pieces of a stroke) few
        // contours are alone: past a few cells or tests per contour, none counts as alone, which
        // leaves the region as it is. Contours whose boxes meet are linked into groups.
        const int side = static_cast<int>(std::clamp(std::sqrt(double(paths.size())), 1.0, 1024.0));
        const auto cell = [&](ClipperLib::cInt v, int axis) {
            const double lo = double(all.lo[axis]), extent = double(all.hi[axis]) - lo;
            return extent > 0.0 ? std::clamp(static_cast<int>((double(v) - lo) / extent * side), 0, side - 1) : 0;
        };
        // The cells as one list, counted first (cell c holds entries start[c] .. start[c + 1]).
        std::vector<uint32_t> start(static_cast<size_t>(side) * side + 1, 0), entries;
        size_t filled = 0, budget = 32 * paths.size();
        bool heaped = false;
        for (size_t k = 0; k < paths.size() && !heaped; ++k) {
            const PathBox& b = boxes[k];
            filled += static_cast<size_t>(cell(b.hi[0], 0) - cell(b.lo[0], 0) + 1) * static_cast<size_t>(cell(b.hi[1], 1) - cell(b.lo[1], 1) + 1);
            heaped = filled > 16 * paths.size() + 1024;
            for (int y = cell(b.lo[1], 1); !heaped && y <= cell(b.hi[1], 1); ++y)
                for (int x = cell(b.lo[0], 0); x <= cell(b.hi[0], 0); ++x) ++start[static_cast<size_t>(y) * side + x + 1];
        }
        if (!heaped) {
            for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
            entries.resize(filled);
            std::vector<uint32_t> at(start.begin(), start.end() - 1);
            for (size_t k = 0; k < paths.size(); ++k)
                for (int y = cell(boxes[k].lo[1], 1); y <= cell(boxes[k].hi[1], 1); ++y)
                    for (int x = cell(boxes[k].lo[0], 0); x <= cell(boxes[k].hi[0], 0); ++x)
                        entries[at[static_cast<size_t>(y) * side + x]++] = static_cast<uint32_t>(k);
        }
        for (size_t c = 0; c + 1 < start.size() && !heaped; ++c)
            for (uint32_t i = start[c]; i < start[c + 1] && !heaped; ++i)
                for (uint32_t j = i + 1; j < start[c + 1]; ++j) {
                    if (--budget == 0) {
                        heaped = true;
                        break;
                    }
                    const size_t u = entries[i], v = entries[j];
                    if (!boxesMeet(boxes[u], boxes[v])) continue;
                    const int x = cell(std::max(boxes[u].lo[0], boxes[v].lo[0]), 0), y = cell(std::max(boxes[u].lo[1], boxes[v].lo[1]), 1);
                    if (static_cast<size_t>(y) * side + x != c) continue;
                    alone[u] = alone[v] = 0;
                    groupOf[root(u)] = root(v);
                }
        if (heaped) {
            std::fill(alone.begin(), alone.end(), 0);
            std::iota(groupOf.begin(), groupOf.end(), size_t(0));
        }
        groupsKnown = !heaped;
    }
    // A group apart from every other contour that is one simple outline with simple holes inside
    // it, wound the other way, apart from each other and from the outline, is its own boundary
    // under either rule (the ring of a wall and its holes, a letter with its counters).
    // Under the nonzero rule, where only the outline crosses itself (the miter ring of a noisy
    // outline) and it winds once round each hole, against the hole's own way, each hole is a hole
    // of the region as it is (winding 0 inside, the outline's nonzero winding just outside): only
    // the outline is merged (`heldHole` marks the holes).
    std::vector<uint8_t> ownBoundary(paths.size(), 0), heldHole(paths.size(), 0);
    {
        std::vector<std::vector<size_t>> members(paths.size());
        for (size_t k = 0; k < paths.size(); ++k)
            if (!alone[k]) members[root(k)].push_back(k);
        std::vector<const ClipperLib::Path*> loops;
        for (const std::vector<size_t>& group : members) {
            if (group.size() < 2 || group.size() > kGroupLoops) continue;
            size_t outline = group[0];
            for (size_t k : group)
                if (boxHolds(boxes[k], boxes[outline])) outline = k;
            const double way = ClipperLib::Area(paths[outline]);
            bool own = way != 0.0;
            loops.assign(1, &paths[outline]);
            for (size_t k : group) {
                if (k == outline) continue;
                loops.push_back(&paths[k]);
                own = own && boxHolds(boxes[outline], boxes[k]) && ClipperLib::Area(paths[k]) * way < 0.0;
            }
            bool crosses = false;
            own = own && simpleLoops(loops, boxes[outline], windingRule != kTessWindingOdd ? &crosses : nullptr);
            // The loops meet nowhere (but the outline's own edges): a hole lies inside the
            // outline, and outside every other hole, where one of its points does.
            std::optional<PathEdgeGrid> outlineEdges;
            if (own && crosses) outlineEdges.emplace(ClipperLib::Paths{paths[outline]}, boxes[outline]);
            own = own && (!outlineEdges || outlineEdges->usable());
            for (size_t i = 0; own && i < group.size(); ++i) {
                if (group[i] == outline) continue;
                const ClipperLib::IntPoint& p = paths[group[i]][0];
                own = crosses ? outlineEdges->windingAt(p) == (way > 0.0 ? 1 : -1) : ClipperLib::PointInPolygon(p, paths[outline]) == 1;
                for (size_t j = 0; own && j < group.size(); ++j)
                    if (j != i && group[j] != outline && boxesMeet(boxes[group[i]], boxes[group[j]]))
                        own = ClipperLib::PointInPolygon(p, paths[group[j]]) == 0;
            }
            if (own && crosses)
                for (size_t k : group) heldHole[k] = k != outline;
            else if (own)
                for (size_t k : group) ownBoundary[k] = way > 0.0 ? 1 : 2;
        }
    }
    // Whether every contour of a group (an own boundary, or a contour alone) is exact on the grid,
    // by the group's root: what the group's test showed then holds for its loops' floats.
    std::vector<uint8_t> groupExact;
    if (apart) {
        groupExact.assign(paths.size(), 1);
        for (size_t k = 0; k < paths.size(); ++k)
            if ((ownBoundary[k] || alone[k]) && !grid.exact(paths[k])) groupExact[root(k)] = 0;
    }
    ClipperLib::Paths solution, rest, held;
    std::vector<uint8_t> solutionApart;  // of the contours that are their own boundary
    std::vector<size_t> restGroup;  // the group of each contour of rest
    size_t points = 0;
    // Whether every contour left for the merge is simple and wound one way (counted for the
    // nonzero rule only, where such contours are merged a few at a time).
    bool simpleOneWay = windingRule != kTessWindingOdd;
    int way = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (ownBoundary[k]) {
            // Filled on the left, as Clipper's loops are: the outline counter-clockwise.
            if (apart) solutionApart.push_back(groupExact[root(k)]);
            solution.push_back(std::move(paths[k]));
            if (ownBoundary[k] == 2) std::reverse(solution.back().begin(), solution.back().end());
            continue;
        }
        if (heldHole[k]) {
            // Clockwise, as Clipper's holes run.
            held.push_back(std::move(paths[k]));
            if (ClipperLib::Area(held.back()) > 0.0) std::reverse(held.back().begin(), held.back().end());
            continue;
        }
        const bool simple = (alone[k] || simpleOneWay) && simplePath(paths[k], boxes[k]);
        // (A contour alone that is not simple is left for the merge too.)
        if (simpleOneWay && !(alone[k] && simple)) {
            const int turn = ClipperLib::Area(paths[k]) > 0.0 ? 1 : -1;
            if (!simple || (way != 0 && turn != way)) simpleOneWay = false;
            way = turn;
        }
        if (alone[k] && simple) {
            if (apart) solutionApart.push_back(groupExact[k]);
            solution.push_back(std::move(paths[k]));
            // Filled on the left, as Clipper's loops are.
            if (ClipperLib::Area(solution.back()) < 0.0) std::reverse(solution.back().begin(), solution.back().end());
            continue;
        }
        points += paths[k].size();
        rest.push_back(std::move(paths[k]));
        restGroup.push_back(root(k));
    }
    // Each contour went once into the loops or the merge: the lists go before the merge (swapped
    // out: assigning {} keeps a vector's storage).
    ClipperLib::Paths().swap(paths), std::vector<PathBox>().swap(boxes);
    std::vector<uint8_t>().swap(alone), std::vector<uint8_t>().swap(ownBoundary), std::vector<uint8_t>().swap(groupExact);
    std::vector<uint8_t>().swap(heldHole);
    std::vector<size_t>().swap(groupOf);
    const size_t ownCount = solution.size();
    if (!rest.empty()) {
        const bool odd = windingRule == kTessWindingOdd;
        if (odd) dropOverlappingEdges(rest);
        ClipperLib::Paths merged;
        // The nonzero merge of contours wound both ways, the merge of simple ones wound one way.
        const auto mergeNonzero = [&](ClipperLib::Paths list, size_t listPoints) {
            if (simpleOneWay) return *unionInGroups(std::move(list), 0);
            // (A few groups' worth in one pass.)
            std::optional<ClipperLib::Paths> grouped;
            bool otherSign = false;
            if (listPoints >= 4 * kPieceGroupPoints) grouped = unionInGroups(list, total < 0.0 ? -1 : 1, &otherSign);
            if (grouped) return std::move(*grouped);
            // Neighbours along the curve wind both ways (shapes wound in turn): squares of them
            // would too, and merging one to find that out costs a pass over all its contours.
            return otherSign ? largePass(list, ClipperLib::pftNonZero) : unionBySquares(list, listPoints);
        };
        if (odd) {
            merged = largePass(rest, ClipperLib::pftEvenOdd);
        } else if (!groupsKnown || std::all_of(restGroup.begin(), restGroup.end(), [&](size_t g) { return g == restGroup[0]; })) {
            std::vector<size_t>().swap(restGroup);
            merged = mergeNonzero(std::move(rest), points);
        } else {
            // Groups whose boxes meet no other group's box wind nowhere in common: the region is
            // the union of the groups' regions, each merged alone (one sweep over all of them
            // carries every group across its line: separate walls that are not simple, such as
            // the miter rings of noisy outlines).
            std::vector<size_t> order(rest.size());
            std::iota(order.begin(), order.end(), size_t(0));
            std::stable_sort(order.begin(), order.end(), [&](size_t u, size_t v) { return restGroup[u] < restGroup[v]; });
            for (size_t i = 0; i < order.size();) {
                ClipperLib::Paths group;
                size_t groupPoints = 0;
                const size_t g = restGroup[order[i]];
                for (; i < order.size() && restGroup[order[i]] == g; ++i) {
                    groupPoints += rest[order[i]].size();
                    group.push_back(std::move(rest[order[i]]));
                }
                for (ClipperLib::Path& p : mergeNonzero(std::move(group), groupPoints)) merged.push_back(std::move(p));
            }
        }
        // Under the odd rule every input edge bounds a region, so the loops of two regions that
        // meet along an edge (windings 1 and 3 on either side of a doubled edge) both run along
        // it, and a point one of them has there is missing on the other. The loops wind 0 or 1:
        // their nonzero union is the same region, bounded once. Without such an edge (the even
        // stretches were dropped above) the union would cost more than the even-odd pass and
        // change nothing, so it runs only where two edges overlap.
        if (odd && edgesOverlap(GridPaths{merged})) merged = largePass(merged, ClipperLib::pftNonZero);
        for (ClipperLib::Path& p : merged) solution.push_back(std::move(p));
    }
    // (After the merge's loops: like them, they are looked at for stretches shared once rounded.)
    for (ClipperLib::Path& p : held) solution.push_back(std::move(p));
    // Outer loops counter-clockwise, holes clockwise; an input wound clockwise on the whole gets
    // them the other way round, as the plane of a GLU pass turns with the input's total area.
    const size_t firstOut = out.size();
    size_t ownLoops = out.size();
    if (apart) apart->clear();
    for (size_t k = 0; k < solution.size(); ++k) {
        std::vector<float> loop = grid.loop(solution[k]);
        // (A merge's loop can be long: it goes once it is in floats.)
        ClipperLib::Path().swap(solution[k]);
        if (total < 0.0) reverseContour(loop);
        // Crossings rounded to float can meet a neighbour or fold back onto its edge.
        if (!tidyBoundaryLoop(loop)) continue;
        out.push_back(std::move(loop));
        if (apart) apart->push_back(k < ownCount && solutionApart[k]);
        if (k < ownCount) ++ownLoops;  // they come first
    }
    // The loops that are their own contours share no stretch with another loop: their boxes
    // meet no other contour's, and those of a group meet nowhere. (The merge of near points that
    // follows unites them again only where it moves a point: the passes it would make are made
    // here.)
    uniteLoopsSharingStretchesIn(out, ownLoops, 2 * kReunionPasses);
    // (Only loops after the own ones were replaced.)
    if (apart) apart->resize(out.size() - firstOut, 0);
}

}  // namespace

void windingBoundary(const ContourList& contours, ContourList& out, double windingRule, std::vector<uint8_t>* apart) {
    windingBoundaryOf(contours, out, windingRule, apart, nullptr);
}

void windingBoundary(ContourList&& contours, ContourList& out, double windingRule, std::vector<uint8_t>* apart) {
    windingBoundaryOf(contours, out, windingRule, apart, &contours);
}

bool windingBoundaryInStrips(const ContourList& contours, ContourList& out, double windingRule, StripPass pass) {
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    IntegerGrid grid(contours);
    ClipperLib::Paths paths = grid.paths(contours);
    const bool odd = windingRule == kTessWindingOdd;
    if (odd) dropOverlappingEdges(paths);
    const ClipperLib::PolyFillType fill = odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    const std::optional<ClipperLib::Paths> joined =
        pass == StripPass::onePass ? unionPass(paths, fill) : unionInStrips(paths, fill, pass == StripPass::alongCutsThenBands);
    if (!joined) return false;
    for (const ClipperLib::Path& path : *joined) {
        std::vector<float> loop = grid.loop(path);
        if (total < 0.0) reverseContour(loop);
        if (tidyBoundaryLoop(loop)) out.push_back(std::move(loop));
    }
    return true;
}

double multiplyWoundArea(const ContourList& contours) {
    IntegerGrid grid(contours);
    ClipperLib::Paths paths = grid.paths(contours);
    // The region wound twice or more one way is where the windings, less one where they are
    // positive (plus one where negative), are still positive (negative): the region of one sign
    // goes in again turned against it. Areas add up strip by strip.
    const auto areaOf = [](const ClipperLib::Paths& part) {
        double area = 0.0;
        UnionPasses once(part);
        for (const ClipperLib::PolyFillType fill : {ClipperLib::pftPositive, ClipperLib::pftNegative}) {
            ClipperLib::Paths shifted = part;
            for (ClipperLib::Path& p : once(fill)) {
                if (fill == ClipperLib::pftPositive) std::reverse(p.begin(), p.end());
                shifted.push_back(std::move(p));
            }
            for (const ClipperLib::Path& p : unionPass(shifted, fill)) area += ClipperLib::Area(p);
        }
        return area;
    };
    double area = 0.0;
    if (std::optional<Strips> strips = stripsOf(paths)) {
        ClipperLib::Paths().swap(paths);
        for (const ClipperLib::Paths& part : strips->contents) area += areaOf(part);
    } else {
        area = areaOf(paths);
    }
    return area / (grid.scale() * grid.scale());
}

namespace {

void uniteLoopsSharingStretchesIn(ContourList& loops, size_t first, int passes, const std::vector<uint8_t>* moved) {
    if (loops.size() <= first) return;
    ContourList part(std::make_move_iterator(loops.begin() + static_cast<long>(first)), std::make_move_iterator(loops.end()));
    loops.resize(first);
    double total = 0.0;
    for (const std::vector<float>& c : part) total += contourShoelaceSum(c);
    // The loops are exact on a grid of their own. Their union's points are their own points unless
    // two loops cross once rounded, whose crossings are rounded again: hence another pass.
    IntegerGrid grid(part);
    std::vector<uint8_t> sharing;
    std::vector<uint32_t> onGrid;
    for (int pass = 0; pass < passes; ++pass) {
        onGrid.clear();
        for (size_t k = 0; k < part.size(); ++k)
            if (IntegerGrid::kept(part[k])) onGrid.push_back(static_cast<uint32_t>(k));
        // Loops a union made are looked at with all the others. The loops are read in place: the
        // grid's copy of them is made only where some share a stretch.
        const bool aligned = pass == 0 && moved && moved->size() == onGrid.size() && onGrid.size() == part.size();
        if (!edgesOverlap(GridLoops{part, onGrid, grid}, &sharing, aligned ? moved : nullptr)) break;
        ClipperLib::Paths paths = grid.paths(part);
        // Where loops wound one way share stretches with each other alone (the slivers between
        // regions, or between holes, that rounding closed), the union of those loops alone is the
        // same region as the union of all: loops wound one way do not overlap but by rounding.
        // Outer loops and holes are united apart, holes as the union of their insides. Where a
        // hole shares a stretch with an outer loop, the one around them both could be left out,
        // and everything is united.
        bool apart = paths.size() == part.size();
        for (size_t k = 0; k < paths.size() && apart; ++k) apart = sharing[k] != 2;
        ClipperLib::Paths shared[2];  // outer loops, holes
        ContourList kept;
        for (size_t k = 0; k < paths.size(); ++k) {
            if (apart && !sharing[k]) kept.push_back(std::move(part[k]));
            else shared[apart && (ClipperLib::Area(paths[k]) < 0.0) != (total < 0.0) ? 1 : 0].push_back(std::move(paths[k]));
        }
        part = std::move(kept);
        for (int hole = 0; hole < 2; ++hole)
            for (const ClipperLib::Path& path : unionPass(shared[hole], ClipperLib::pftNonZero)) {
                std::vector<float> loop = grid.loop(path);
                if ((total < 0.0) != (hole == 1)) reverseContour(loop);
                if (tidyBoundaryLoop(loop)) part.push_back(std::move(loop));
            }
    }
    for (std::vector<float>& loop : part) loops.push_back(std::move(loop));
}

}  // namespace

void uniteLoopsSharingStretches(ContourList& loops, size_t first, const std::vector<uint8_t>* moved) {
    uniteLoopsSharingStretchesIn(loops, first, kReunionPasses, moved);
}

void dropHolesApart(ContourList& contours) {
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    if (contours.size() < 2 || !(total > 0.0)) return;
    // Clockwise contours whose box meets no other contour's box but those of contours around it
    // (in dense artwork, where a hole's box meets its neighbours', none): only these are looked at
    // edge by edge. Boxes in floats: those on the grid hold the same order.
    std::vector<std::array<float, 4>> floatBoxes(contours.size());
    float widest = 0.0f;
    for (size_t k = 0; k < contours.size(); ++k) {
        std::array<float, 4> b{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (size_t i = 0; i + 1 < contours[k].size(); i += 2)
            b = {std::min(b[0], contours[k][i]), std::min(b[1], contours[k][i + 1]), std::max(b[2], contours[k][i]), std::max(b[3], contours[k][i + 1])};
        floatBoxes[k] = b;
        widest = std::max(widest, b[2] - b[0]);
    }
    std::vector<size_t> byLeftSide(contours.size());
    std::iota(byLeftSide.begin(), byLeftSide.end(), size_t(0));
    std::sort(byLeftSide.begin(), byLeftSide.end(), [&](size_t u, size_t v) { return floatBoxes[u][0] < floatBoxes[v][0]; });
    std::vector<uint8_t> candidate(contours.size(), 0);
    bool any = false;
    for (size_t at = 0; at < byLeftSide.size(); ++at) {
        const size_t k = byLeftSide[at];
        const std::array<float, 4>& b = floatBoxes[k];
        if (!IntegerGrid::kept(contours[k]) || !(contourShoelaceSum(contours[k]) < 0.0)) continue;
        bool clear = true;
        // Boxes meeting b start left of its right side and no further left than the widest box.
        for (size_t o = at + 1; clear && o < byLeftSide.size() && floatBoxes[byLeftSide[o]][0] <= b[2]; ++o) {
            const std::array<float, 4>& ob = floatBoxes[byLeftSide[o]];
            clear = !(ob[1] <= b[3] && b[1] <= ob[3]) || (ob[0] <= b[0] && ob[1] <= b[1] && b[2] <= ob[2] && b[3] <= ob[3]);
        }
        for (size_t o = at; clear && o-- > 0 && floatBoxes[byLeftSide[o]][0] >= b[0] - widest;) {
            const std::array<float, 4>& ob = floatBoxes[byLeftSide[o]];
            clear = !(ob[1] <= b[3] && b[1] <= ob[3] && b[0] <= ob[2]) || (ob[0] <= b[0] && ob[1] <= b[1] && b[2] <= ob[2] && b[3] <= ob[3]);
        }
        candidate[k] = clear;
        any = any || clear;
    }
    if (!any) return;
    IntegerGrid grid(contours);
    // The contours the merge takes, on its grid (contour[k] is that of paths[k]).
    ClipperLib::Paths paths = grid.paths(contours);
    std::vector<size_t> contour;
    for (size_t k = 0; k < contours.size(); ++k)
        if (IntegerGrid::kept(contours[k])) contour.push_back(k);
    if (paths.size() < 2) return;
    std::vector<PathBox> boxes;
    const PathBox all = boxesOf(paths, boxes);
    PathEdgeGrid edges(paths, all);
    if (!edges.usable()) return;
    const double margin = edgeMoveMargin(all);
    std::vector<size_t> firstEdge(paths.size() + 1, 0);
    for (size_t k = 0; k < paths.size(); ++k) firstEdge[k + 1] = firstEdge[k] + paths[k].size();
    // The contours by the left side of their box, for those a box may hold.
    std::vector<size_t> byLeft(paths.size());
    std::iota(byLeft.begin(), byLeft.end(), size_t(0));
    std::sort(byLeft.begin(), byLeft.end(), [&](size_t u, size_t v) { return boxes[u].lo[0] < boxes[v].lo[0]; });
    std::vector<uint8_t> drop(contours.size(), 0);
    double dropped = 0.0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const ClipperLib::Path& c = paths[k];
        if (!candidate[contour[k]] || !(ClipperLib::Area(c) < 0.0)) continue;
        // (The cheapest tests first: holes in dense artwork fail at their first edges.)
        bool apart = true;
        for (size_t i = 0; i < c.size() && apart; ++i)
            apart = !edges.edgeNear(c[i], c[i + 1 == c.size() ? 0 : i + 1], margin, firstEdge[k], firstEdge[k + 1]);
        // No other contour inside it: the others lie apart from it, each wholly inside or outside.
        const auto from = std::lower_bound(byLeft.begin(), byLeft.end(), boxes[k].lo[0],
                                           [&](size_t u, ClipperLib::cInt x) { return boxes[u].lo[0] < x; });
        for (auto it = from; apart && it != byLeft.end() && boxes[*it].lo[0] <= boxes[k].hi[0]; ++it)
            apart = *it == k || !boxHolds(boxes[k], boxes[*it]) || ClipperLib::PointInPolygon(paths[*it][0], c) == 0;
        if (!apart) continue;
        // The others' winding all over its inside and along it: its own edges left out.
        if (edges.windingAt(c[0], firstEdge[k], firstEdge[k + 1]) == 0 || !simplePath(c, boxes[k])) continue;
        drop[contour[k]] = 1;
        dropped += contourShoelaceSum(contours[contour[k]]);
    }
    // Outer loops run counter-clockwise only while the total stays positive.
    if (!(total - dropped > 0.0)) return;
    eraseFlagged(contours, drop);
}

void dropHolesInWalls(ContourList& contours) {
    if (contours.size() < 2) return;
    IntegerGrid grid(contours);
    ClipperLib::Paths paths = grid.paths(contours);
    // (A contour the merge leaves out is one this reasoning does not cover.)
    if (paths.size() != contours.size()) return;
    std::vector<PathBox> boxes;
    const PathBox all = boxesOf(paths, boxes);
    const double margin = edgeMoveMargin(all);
    // Every contour simple: one wound counter-clockwise winds 1 inside, one wound clockwise -1.
    std::vector<size_t> outer, holes;
    ClipperLib::cInt widest = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const double area = ClipperLib::Area(paths[k]);
        if (area == 0.0 || !simplePath(paths[k], boxes[k])) return;
        (area > 0.0 ? outer : holes).push_back(k);
        if (area > 0.0) widest = std::max(widest, boxes[k].hi[0] - boxes[k].lo[0]);
    }
    if (holes.empty()) return;
    std::sort(outer.begin(), outer.end(), [&](size_t u, size_t v) { return boxes[u].lo[0] < boxes[v].lo[0]; });
    const auto firstFrom = [&](ClipperLib::cInt x) {
        return std::lower_bound(outer.begin(), outer.end(), x, [&](size_t u, ClipperLib::cInt v) { return boxes[u].lo[0] < v; });
    };
    // Each hole's wall: an outer contour around it whose edges stay more than the margin away and
    // none of whose holes so far has a box that meets this one's (two holes in one wall that
    // overlap wind -1 together). A wall's holes are a list through nextHole.
    // Candidates are tried the most even gap between the boxes first: a stroke's own ring lies the
    // wall's width from its hole all round, where a neighbour's ring around it is nearer one side.
    const size_t none = paths.size();
    std::vector<size_t> firstHole(paths.size(), none), nextHole(paths.size(), none);
    std::vector<std::pair<double, size_t>> around;
    for (size_t h : holes) {
        const PathBox& b = boxes[h];
        around.clear();
        for (auto it = firstFrom(b.lo[0] + 1); it != outer.begin() && boxes[*(it - 1)].lo[0] >= b.hi[0] - widest;) {
            const size_t o = *--it;
            if (!boxHolds(boxes[o], b)) continue;
            const PathBox& w = boxes[o];
            const double gaps[4] = {double(b.lo[0] - w.lo[0]), double(b.lo[1] - w.lo[1]), double(w.hi[0] - b.hi[0]), double(w.hi[1] - b.hi[1])};
            around.push_back({*std::max_element(gaps, gaps + 4) - *std::min_element(gaps, gaps + 4), o});
        }
        std::sort(around.begin(), around.end());
        bool walled = false;
        for (size_t c = 0; !walled && c < around.size(); ++c) {
            const size_t o = around[c].second;
            if (ClipperLib::PointInPolygon(paths[h][0], paths[o]) != 1) continue;
            bool room = true;
            for (size_t other = firstHole[o]; room && other != none; other = nextHole[other]) room = !boxesMeet(boxes[other], b);
            std::optional<PathEdgeGrid> edges;
            if (room) room = edges.emplace(ClipperLib::Paths{paths[o]}, boxes[o]).usable();
            for (size_t i = 0; room && i < paths[h].size(); ++i)
                room = !edges->edgeNear(paths[h][i], paths[h][i + 1 == paths[h].size() ? 0 : i + 1], margin, 0, 0);
            if (room) {
                nextHole[h] = firstHole[o], firstHole[o] = h;
                walled = true;
            }
        }
        // A hole with no wall may wind the region to 0 in another hole's wall.
        if (!walled) return;
    }
    // Every contour with its holes now winds 0 or 1: a wall is in the region with or without the
    // hole, and filling the hole changes only what lies inside it. An outer contour wholly inside
    // a hole (an island's, whose outer loop would go) keeps that hole.
    std::vector<uint8_t> drop(contours.size(), 0);
    for (size_t h : holes) {
        const PathBox& b = boxes[h];
        bool empty = true;
        for (auto it = firstFrom(b.lo[0]); empty && it != outer.end() && boxes[*it].lo[0] <= b.hi[0]; ++it) {
            if (!boxHolds(b, boxes[*it])) continue;
            empty = std::any_of(paths[*it].begin(), paths[*it].end(), [&](const ClipperLib::IntPoint& p) { return ClipperLib::PointInPolygon(p, paths[h]) == 0; });
        }
        drop[h] = empty;
    }
    eraseFlagged(contours, drop);
}

bool triangulateBoundaryLoops(const ContourList& loops, size_t first, std::vector<float>& triangles) {
    double total = 0.0;
    for (size_t l = first; l < loops.size(); ++l) total += contourShoelaceSum(loops[l]);
    // Triangles turn like the loops: clockwise loops (a clockwise input) get clockwise triangles.
    return triangulateLoops(loops, first, -0.9f, total < 0.0, triangles);
}

// Below this many points of cuts and pieces, one pass over them all costs less than the steps.
constexpr size_t kCutsInOnePass = 1024;

bool regionLessCutsInOnePass(size_t points) { return points < kCutsInOnePass; }

void regionLessCuts(const ContourList& subject, const ContourList& cut, const ContourList& pieces, ContourList& out) {
    IntegerGrid grid({&subject, &cut, &pieces});
    size_t points = 0;
    for (const ContourList* list : {&cut, &pieces})
        for (const std::vector<float>& c : *list) points += c.size() / 2;
    const bool onePass = regionLessCutsInOnePass(points);
    ClipperLib::Paths left, band;
    const ClipperLib::Paths subjectPaths = grid.paths(subject);
    ClipperLib::Paths cutPaths = grid.paths(cut);
    bool sorted = false;
    if (!onePass && !cutPaths.empty() && !subjectPaths.empty()) {
        // The subject's edges lie inside the cut's region but for their ends: each loop of that
        // region lies wholly inside the subject or outside it, told at a corner that is not one of
        // the subject's. Those inside, turned, bound what is left.
        band = *unionInGroups(std::move(cutPaths), 0);
        std::vector<PathBox> subjectBoxes;
        PathEdgeGrid subjectEdges(subjectPaths, boxesOf(subjectPaths, subjectBoxes));
        std::unordered_set<ClipperLib::IntPoint, GridPointHash> corners;
        for (const ClipperLib::Path& p : subjectPaths) corners.insert(p.begin(), p.end());
        sorted = subjectEdges.usable();
        for (ClipperLib::Path& loop : band) {
            if (!sorted) break;
            const auto at = std::find_if(loop.begin(), loop.end(), [&](const ClipperLib::IntPoint& p) { return !corners.count(p); });
            sorted = at != loop.end();
            if (sorted && subjectEdges.windingAt(*at) % 2 != 0) {
                left.push_back(loop);
                std::reverse(left.back().begin(), left.back().end());
            }
        }
        if (!sorted) left.clear();
    }
    if (!sorted) {
        ClipperLib::Clipper clipper;
        clipper.PreserveCollinear(true);
        clipper.AddPaths(subjectPaths, ClipperLib::ptSubject, true);
        // (The cut's region when it was merged above, else the pieces of one pass.)
        clipper.AddPaths(onePass ? cutPaths : band, ClipperLib::ptClip, true);
        if (onePass) clipper.AddPaths(grid.paths(pieces), ClipperLib::ptClip, true);
        clipper.Execute(ClipperLib::ctDifference, left, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);
    }
    if (!onePass && !left.empty() && !pieces.empty()) {
        // A piece that reaches what is left crosses its boundary or holds a whole loop of it:
        // either way its box meets an edge's box.
        std::vector<PathBox> loopBoxes;
        const PathBox all = boxesOf(left, loopBoxes);
        const PathEdgeGrid edges(left, all);
        ContourList reaching;
        for (const std::vector<float>& piece : pieces) {
            if (piece.size() < 6) continue;
            PathBox b{{std::numeric_limits<ClipperLib::cInt>::max(), std::numeric_limits<ClipperLib::cInt>::max()},
                      {std::numeric_limits<ClipperLib::cInt>::min(), std::numeric_limits<ClipperLib::cInt>::min()}};
            for (size_t i = 0; i + 1 < piece.size(); i += 2)
                for (int a = 0; a < 2; ++a) {
                    const ClipperLib::cInt v = std::llround(piece[i + a] * grid.scale());
                    b.lo[a] = std::min(b.lo[a], v), b.hi[a] = std::max(b.hi[a], v);
                }
            if (edges.usable() ? edges.edgeMeets(b) : boxesMeet(b, all)) reaching.push_back(piece);
        }
        if (!reaching.empty()) {
            ClipperLib::Clipper clipper;
            clipper.PreserveCollinear(true);
            clipper.AddPaths(left, ClipperLib::ptSubject, true);
            clipper.AddPaths(grid.paths(reaching), ClipperLib::ptClip, true);
            ClipperLib::Paths rest;
            clipper.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            left = std::move(rest);
        }
    }
    for (const ClipperLib::Path& path : left) {
        std::vector<float> loop = grid.loop(path);
        if (tidyBoundaryLoop(loop)) out.push_back(std::move(loop));
    }
}

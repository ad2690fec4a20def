// Boundary loops of the region closed contours enclose under a winding rule (Clipper's union on an
// integer grid), and the triangles of such loops (a constrained triangulation).
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "booleans/engine/triangulate_cdt.h"
#include "outlines/tessellation.h"

namespace {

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
    explicit IntegerGrid(const ContourList& contours) {
        double largest = 0.0;
        for (const std::vector<float>& c : contours)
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
                const ClipperLib::IntPoint p(std::llround(c[i] * scale_), std::llround(c[i + 1] * scale_));
                if (fine(p)) inputs_.emplace(p, std::make_pair(c[i], c[i + 1]));
                path.push_back(p);
            }
            if (path.size() >= 3) out.push_back(std::move(path));
        }
        return out;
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

private:
    // Whether a coordinate is small enough that the grid does not hold every float there.
    static bool fine(const ClipperLib::IntPoint& p) {
        constexpr ClipperLib::cInt kFloatStepsOnGrid = ClipperLib::cInt(1) << 24;
        return (p.X < kFloatStepsOnGrid && p.X > -kFloatStepsOnGrid) || (p.Y < kFloatStepsOnGrid && p.Y > -kFloatStepsOnGrid);
    }

    struct PointHash {
        size_t operator()(const ClipperLib::IntPoint& p) const {
            const uint64_t h = uint64_t(p.X) * 0x9e3779b97f4a7c15ull ^ (uint64_t(p.Y) + 0x632be59bd9b4e019ull);
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    double scale_ = 1.0;
    std::unordered_map<ClipperLib::IntPoint, std::pair<float, float>, PointHash> inputs_;
};

// One union pass of Clipper's under `fill`; points on a straight run of the outline stay: they
// are the outline's own points.
ClipperLib::Paths unionPass(const ClipperLib::Paths& paths, ClipperLib::PolyFillType fill) {
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(true);
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths solution;
    clipper.Execute(ClipperLib::ctUnion, solution, fill, fill);
    return solution;
}

// A sweep's cost grows with the edges that cross its sweep line as well as with the crossings.
// In dense artwork (contours whose boxes cover the whole box several times over) most crossings lie
// deep inside the region: larger such inputs are merged square by square first (contours by the
// centre of their box), which leaves only each square's boundary for the pass over all. That is
// the same region where windings add up square by square: for the odd rule always (parity of a
// sum), for the nonzero rule where no square has windings of both signs (the region of a sum of
// windings >= 0 is the union of their regions). Anything else is one pass. Squares hold about
// kUnionSquarePoints points.
constexpr size_t kUnionSquarePoints = 2048;
constexpr double kDenseCover = 4.0;

ClipperLib::Paths unionBySquares(const ClipperLib::Paths& paths, size_t points, bool odd) {
    using ClipperLib::cInt;
    const auto oneFill = odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    if (points < 4 * kUnionSquarePoints || paths.size() < 8) return unionPass(paths, oneFill);
    cInt lo[2] = {std::numeric_limits<cInt>::max(), std::numeric_limits<cInt>::max()};
    cInt hi[2] = {std::numeric_limits<cInt>::min(), std::numeric_limits<cInt>::min()};
    std::vector<std::array<double, 2>> centres(paths.size());
    double cover = 0.0;
    for (size_t k = 0; k < paths.size(); ++k) {
        cInt plo[2] = {paths[k][0].X, paths[k][0].Y}, phi[2] = {paths[k][0].X, paths[k][0].Y};
        for (const ClipperLib::IntPoint& q : paths[k]) {
            plo[0] = std::min(plo[0], q.X), plo[1] = std::min(plo[1], q.Y);
            phi[0] = std::max(phi[0], q.X), phi[1] = std::max(phi[1], q.Y);
        }
        for (int a = 0; a < 2; ++a) {
            centres[k][a] = 0.5 * (double(plo[a]) + double(phi[a]));
            lo[a] = std::min(lo[a], plo[a]), hi[a] = std::max(hi[a], phi[a]);
        }
        cover += (double(phi[0]) - double(plo[0])) * (double(phi[1]) - double(plo[1]));
    }
    if (!(cover > kDenseCover * (double(hi[0]) - double(lo[0])) * (double(hi[1]) - double(lo[1]))))
        return unionPass(paths, oneFill);
    const int side = static_cast<int>(std::ceil(std::sqrt(double(points) / kUnionSquarePoints)));
    const auto cellOf = [&](double v, int a) {
        const double extent = double(hi[a]) - double(lo[a]);
        return extent > 0.0 ? std::clamp(static_cast<int>((v - double(lo[a])) / extent * side), 0, side - 1) : 0;
    };
    std::vector<ClipperLib::Paths> squares(static_cast<size_t>(side) * side);
    for (size_t k = 0; k < paths.size(); ++k)
        squares[static_cast<size_t>(cellOf(centres[k][1], 1)) * side + cellOf(centres[k][0], 0)].push_back(paths[k]);
    ClipperLib::Paths positive, negative;
    for (const ClipperLib::Paths& square : squares) {
        if (square.empty()) continue;
        if (odd) {
            for (ClipperLib::Path& p : unionPass(square, ClipperLib::pftEvenOdd)) positive.push_back(std::move(p));
            continue;
        }
        for (ClipperLib::Path& p : unionPass(square, ClipperLib::pftPositive)) positive.push_back(std::move(p));
        for (ClipperLib::Path& p : unionPass(square, ClipperLib::pftNegative)) negative.push_back(std::move(p));
        if (!positive.empty() && !negative.empty()) return unionPass(paths, oneFill);
    }
    // Each square's loops wind 0 or 1 (Clipper's outer loops run counter-clockwise whatever the
    // sign of the winding they bound).
    return unionPass(positive.empty() ? negative : positive, oneFill);
}

}  // namespace

void windingBoundary(const ContourList& contours, ContourList& out, double windingRule) {
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    IntegerGrid grid(contours);
    const ClipperLib::Paths paths = grid.paths(contours);
    size_t points = 0;
    for (const ClipperLib::Path& p : paths) points += p.size();
    const ClipperLib::Paths solution = unionBySquares(paths, points, windingRule == kTessWindingOdd);
    // Outer loops counter-clockwise, holes clockwise; an input wound clockwise on the whole gets
    // them the other way round, as the plane of a GLU pass turns with the input's total area.
    for (const ClipperLib::Path& path : solution) {
        std::vector<float> loop = grid.loop(path);
        if (total < 0.0) {
            const size_t n = loop.size() / 2;
            for (size_t i = 0; i < n / 2; ++i) {
                std::swap(loop[2 * i], loop[2 * (n - 1 - i)]);
                std::swap(loop[2 * i + 1], loop[2 * (n - 1 - i) + 1]);
            }
        }
        // Crossings rounded to float can meet a neighbour or fold back onto its edge.
        if (tidyBoundaryLoop(loop)) out.push_back(std::move(loop));
    }
}

bool triangulateBoundaryLoops(const ContourList& loops, size_t first, std::vector<float>& triangles) {
    std::vector<double> points;
    std::vector<uint32_t> sizes, indices;
    double total = 0.0;
    for (size_t l = first; l < loops.size(); ++l) {
        const std::vector<float>& c = loops[l];
        total += contourShoelaceSum(c);
        sizes.push_back(static_cast<uint32_t>(c.size() / 2));
        for (size_t k = 0; k + 1 < c.size(); k += 2) points.insert(points.end(), {double(c[k]), double(c[k + 1])});
    }
    if (points.size() / 2 > std::numeric_limits<uint32_t>::max() || !triangulateLoops(points, sizes, indices))
        return false;
    // Triangles turn like the loops: clockwise loops (a clockwise input) get clockwise triangles.
    const bool clockwise = total < 0.0;
    triangles.reserve(triangles.size() + indices.size() * 3);
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = indices[t + (clockwise ? 2 - k : k)];
            triangles.insert(triangles.end(), {static_cast<float>(points[2 * i]), static_cast<float>(points[2 * i + 1]), -0.9f});
        }
    return true;
}

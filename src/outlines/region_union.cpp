// Boundary loops of the region closed contours enclose under a winding rule (Clipper's union on an
// integer grid), and the triangles of such loops (a constrained triangulation).
#include <polyclipping/clipper.hpp>

#include <algorithm>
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
// are crossings, rounded to float.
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
        size_t total = 0;
        for (const std::vector<float>& c : contours) total += c.size() / 2;
        inputs_.reserve(total);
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
                inputs_.emplace(p, std::make_pair(c[i], c[i + 1]));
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
            const auto it = inputs_.find(p);
            if (it != inputs_.end()) {
                out.insert(out.end(), {it->second.first, it->second.second});
            } else {
                out.insert(out.end(), {static_cast<float>(double(p.X) / scale_), static_cast<float>(double(p.Y) / scale_)});
            }
        }
        return out;
    }

private:
    struct PointHash {
        size_t operator()(const ClipperLib::IntPoint& p) const {
            const uint64_t h = uint64_t(p.X) * 0x9e3779b97f4a7c15ull ^ (uint64_t(p.Y) + 0x632be59bd9b4e019ull);
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    double scale_ = 1.0;
    std::unordered_map<ClipperLib::IntPoint, std::pair<float, float>, PointHash> inputs_;
};

}  // namespace

void windingBoundary(const ContourList& contours, ContourList& out, double windingRule) {
    double total = 0.0;
    for (const std::vector<float>& c : contours) total += contourShoelaceSum(c);
    IntegerGrid grid(contours);
    ClipperLib::Clipper clipper;
    // Points on a straight run of the outline stay: they are the outline's own points.
    clipper.PreserveCollinear(true);
    clipper.AddPaths(grid.paths(contours), ClipperLib::ptSubject, true);
    const ClipperLib::PolyFillType fill =
        windingRule == kTessWindingOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    ClipperLib::Paths solution;
    clipper.Execute(ClipperLib::ctUnion, solution, fill, fill);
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

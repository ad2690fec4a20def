// Merges (boundary loops under a winding rule) and caps of outlines against oracles of their own:
// Clipper's union on a finer grid and in its 128-bit range for area and orientation, a winding
// number counted edge by edge at sample points, and the caps' cover of the merged region.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "app/core/random.h"
#include "model/mesh_check.h"
#include "outline_fixtures.h"
#include "outlines/bezier_path.h"
#include "outlines/extrusion.h"
#include "outlines/tessellation.h"

namespace {

// n circles of 16 points, radius 4, 7 or 11, in a square of side `span` (dense artwork: each
// circle overlaps several), every other one wound the other way when `alternate`.
ContourList denseCircles(int n, float span, bool alternate, unsigned seed) {
    ContourList list;
    ProgramRandom rnd(seed);
    for (int k = 0; k < n; ++k) {
        const float cx = span * static_cast<float>(rnd.next()) / 32767.0f;
        const float cy = span * static_cast<float>(rnd.next()) / 32767.0f;
        list.push_back(circleLoop(cx, cy, k % 3 == 0 ? 4.0f : (k % 3 == 1 ? 7.0f : 11.0f), 16, !alternate || k % 2 == 0));
    }
    return list;
}

// Outlines heaped along one thin diagonal band, wound alike: n triangles of side 1, each a small
// step further along the band than the last (each overlaps dozens of its neighbours), and n squares
// along the diagonal touching the next at a corner (a corner to part at each). A uniform grid over
// the band's box holds nearly every edge in a few cells.
ContourList diagonalBand(int n) {
    ContourList list;
    for (int k = 0; k < n; ++k) {
        const float x = 0.01f * static_cast<float>(k), y = 0.02f * static_cast<float>(k);
        list.push_back({x, y, x + 1, y, x + 1, y + 1});
    }
    for (int k = 0; k < n; ++k) list.push_back(squareLoop(40.0f + k, 40.0f + k, 1.0f, true));
    return list;
}

// The stroke rings (walls of half-width h) of each contour: overlapping bands, wound 0 or 1.
ContourList strokeRings(const ContourList& in, float h) {
    PolygonSet set;
    contourListToPolygonSet(in, set);
    ContourList out;
    set.strokeWalls(h).toContourList(out);
    return out;
}

// ---- Oracles ------------------------------------------------------------------------------------

// Clipper's union on a grid of 2^-32 (its 128-bit range): signed area, the sign following the
// input's total as the merge's loops do, and the input points that lie on its boundary.
struct ClipperUnion {
    double area = 0.0;
    std::set<std::pair<float, float>> boundaryInputPoints;
};

ClipperUnion clipperUnion(const ContourList& in, double rule) {
    constexpr double kScale = 4294967296.0;
    ClipperLib::Paths paths;
    std::set<std::pair<float, float>> inputs;
    double total = 0.0;
    for (const std::vector<float>& c : in) {
        ClipperLib::Path p;
        for (size_t i = 0; i + 1 < c.size(); i += 2) {
            p.push_back({std::llround(c[i] * kScale), std::llround(c[i + 1] * kScale)});
            inputs.insert({c[i], c[i + 1]});
        }
        total += contourShoelaceSum(c);
        paths.push_back(p);
    }
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(true);
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    const ClipperLib::PolyFillType fill = rule == kTessWindingOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    clipper.Execute(ClipperLib::ctUnion, out, fill, fill);
    ClipperUnion u;
    for (const ClipperLib::Path& p : out) {
        u.area += ClipperLib::Area(p) / (kScale * kScale);
        for (const ClipperLib::IntPoint& q : p) {
            const std::pair<float, float> v{float(double(q.X) / kScale), float(double(q.Y) / kScale)};
            // Only points the grid holds exactly: an input point, not a rounded crossing.
            if (double(v.first) * kScale == double(q.X) && double(v.second) * kScale == double(q.Y) && inputs.count(v))
                u.boundaryInputPoints.insert(v);
        }
    }
    if (total < 0.0) u.area = -u.area;
    return u;
}

// visit(ax, ay, bx, by) for every edge of the closed contours.
template <class Visit>
void forEachEdge(const ContourList& contours, Visit&& visit) {
    for (const std::vector<float>& c : contours) {
        const size_t n = c.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            visit(c[2 * i], c[2 * i + 1], c[2 * j], c[2 * j + 1]);
        }
    }
}

// The winding number of closed contours around p, edge by edge.
int windingNumber(const ContourList& contours, double px, double py) {
    int w = 0;
    forEachEdge(contours, [&](double ax, double ay, double bx, double by) {
        const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
        if (ay <= py && by > py && side > 0) ++w;
        if (ay > py && by <= py && side < 0) --w;
    });
    return w;
}

double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
    const double t = l > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The edges of closed contours in a grid of square cells (each edge in the cells its box meets),
// for the counts of edges near a point and edges ending at it.
class EdgeIndex {
public:
    explicit EdgeIndex(const ContourList& contours) {
        forEachEdge(contours, [&](double ax, double ay, double bx, double by) {
            edges_.push_back({ax, ay, bx, by});
            lo_[0] = std::min({lo_[0], ax, bx}), lo_[1] = std::min({lo_[1], ay, by});
            hi_[0] = std::max({hi_[0], ax, bx}), hi_[1] = std::max({hi_[1], ay, by});
        });
        side_ = std::max(1, static_cast<int>(std::sqrt(double(edges_.size()))));
        cell_ = std::max(hi_[0] - lo_[0], hi_[1] - lo_[1]) / side_ + 1e-30;
        cells_.resize(static_cast<size_t>(side_) * side_);
        for (size_t k = 0; k < edges_.size(); ++k) {
            const auto& e = edges_[k];
            forCells(std::min(e[0], e[2]), std::min(e[1], e[3]), std::max(e[0], e[2]), std::max(e[1], e[3]),
                     [&](std::vector<size_t>& c) { c.push_back(k); });
        }
    }

    // Edges within `tolerance` of p.
    int near(double px, double py, double tolerance) {
        int count = 0;
        visit(px, py, tolerance, [&](const std::array<double, 4>& e) {
            count += distanceToSegment(px, py, e[0], e[1], e[2], e[3]) <= tolerance;
        });
        return count;
    }

    // Edges with an end at (x, y).
    int at(float x, float y) {
        int count = 0;
        visit(x, y, 0.0, [&](const std::array<double, 4>& e) {
            count += (float(e[0]) == x && float(e[1]) == y) || (float(e[2]) == x && float(e[3]) == y);
        });
        return count;
    }

private:
    template <class F>
    void forCells(double x0, double y0, double x1, double y1, F&& f) {
        const auto index = [&](double v, int a) { return std::clamp(static_cast<int>((v - lo_[a]) / cell_), 0, side_ - 1); };
        for (int y = index(y0, 1); y <= index(y1, 1); ++y)
            for (int x = index(x0, 0); x <= index(x1, 0); ++x) f(cells_[static_cast<size_t>(y) * side_ + x]);
    }
    // Each edge near p once.
    template <class F>
    void visit(double px, double py, double r, F&& f) {
        ++stamp_;
        seen_.resize(edges_.size(), 0);
        forCells(px - r, py - r, px + r, py + r, [&](std::vector<size_t>& c) {
            for (size_t k : c)
                if (seen_[k] != stamp_) seen_[k] = stamp_, f(edges_[k]);
        });
    }

    std::vector<std::array<double, 4>> edges_;
    std::vector<std::vector<size_t>> cells_;
    std::vector<unsigned> seen_;
    unsigned stamp_ = 0;
    double lo_[2] = {1e300, 1e300}, hi_[2] = {-1e300, -1e300}, cell_ = 1.0;
    int side_ = 1;
};

struct Extent {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    double size() const { return std::max(x1 - x0, y1 - y0); }
    double largest() const { return std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1))); }
};

Extent extentOf(const ContourList& contours) {
    Extent e;
    for (const std::vector<float>& c : contours)
        for (size_t i = 0; i + 1 < c.size(); i += 2) {
            e.x0 = std::min(e.x0, double(c[i])), e.x1 = std::max(e.x1, double(c[i]));
            e.y0 = std::min(e.y0, double(c[i + 1])), e.y1 = std::max(e.y1, double(c[i + 1]));
        }
    return e;
}

// ---- Inputs -------------------------------------------------------------------------------------

using Rng = std::mt19937;

float uniform(Rng& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
int between(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Random points in a box: a polygon that crosses itself many times.
std::vector<float> scribble(Rng& rng, int n, float size) {
    std::vector<float> c;
    for (int i = 0; i < n; ++i) c.insert(c.end(), {uniform(rng, -size, size), uniform(rng, -size, size)});
    return c;
}

// Squares on a grid of cells, some wound each way: they share edges and touch at corners.
ContourList touchingSquares(Rng& rng) {
    ContourList list;
    const int count = between(rng, 2, 12);
    for (int k = 0; k < count; ++k)
        list.push_back(squareLoop(10.0f * between(rng, 0, 3), 10.0f * between(rng, 0, 3), 10.0f, between(rng, 0, 5) != 0));
    return list;
}

// Rings (an outline and its hole) and islands in holes, overlapping.
ContourList holes(Rng& rng) {
    ContourList list;
    const int count = between(rng, 1, 5);
    for (int k = 0; k < count; ++k) {
        const float cx = uniform(rng, -30, 30), cy = uniform(rng, -30, 30), r = uniform(rng, 8, 25);
        const int n = between(rng, 5, 30);
        list.push_back(circleLoop(cx, cy, r, n, true));
        list.push_back(circleLoop(cx, cy, r * uniform(rng, 0.3f, 0.8f), n, false));
        if (between(rng, 0, 1)) list.push_back(circleLoop(cx, cy, r * 0.2f, n, true));
    }
    return list;
}

// Rectangles with extra points along their edges, overlapping along collinear stretches.
ContourList collinearRuns(Rng& rng) {
    ContourList list;
    const int count = between(rng, 1, 4);
    for (int k = 0; k < count; ++k) {
        const float x0 = float(between(rng, -20, 10)), y0 = float(between(rng, -20, 10));
        const float w = float(between(rng, 4, 30)), h = float(between(rng, 4, 30));
        const int steps = between(rng, 1, 6);
        std::vector<float> c;
        const float corners[5][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}, {x0, y0}};
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < steps; ++i) {
                const float t = float(i) / float(steps);
                c.insert(c.end(), {corners[s][0] + t * (corners[s + 1][0] - corners[s][0]),
                                   corners[s][1] + t * (corners[s + 1][1] - corners[s][1])});
            }
        list.push_back(std::move(c));
    }
    return list;
}

// A blob whose points come twice, once exactly and once a few float steps off, beside a copy of
// itself moved by a hair.
ContourList nearDuplicates(Rng& rng) {
    std::vector<float> c;
    const int n = between(rng, 6, 24);
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n), r = uniform(rng, 10, 20);
        const float x = r * std::cos(a), y = r * std::sin(a);
        c.insert(c.end(), {x, y});
        const int kind = between(rng, 0, 2);
        if (kind == 1) c.insert(c.end(), {x, y});
        if (kind == 2) c.insert(c.end(), {std::nextafter(x, 100.0f), std::nextafter(std::nextafter(y, -100.0f), -100.0f)});
    }
    std::vector<float> moved = c;
    const float hair = uniform(rng, 1e-6f, 1e-4f);
    for (size_t i = 0; i < moved.size(); i += 2) moved[i] += hair;
    return {c, moved};
}

// A wavy band from x = 0 to `length`, 4 wide, one contour with a point every 0.75 along each side.
std::vector<float> wavyBand(float length, float phase) {
    std::vector<float> band;
    for (int side = 0; side < 2; ++side)
        for (float t = 0.0f; t <= length; t += 0.75f) {
            const float u = side == 0 ? t : length - t;
            band.insert(band.end(), {u, 6.0f * std::sin(u / 7.0f + phase) + (side == 0 ? -2.0f : 2.0f)});
        }
    return band;
}

// A row of small adversarial inputs (self-crossing, rings with islands, a rectangle with collinear
// points, near duplicates), each overlapping its neighbours and moved up or down a little, wide
// and large enough for a merge in vertical strips, over dense circles wound both ways and along
// a band that crosses every cut. No two
// edges overlap along a stretch: where they do, Clipper's raw loops may keep either edge's
// points, and under the even-odd rule bound regions of windings 1 and 3 on both sides.
ContourList adversarialRow(Rng& rng, size_t points) {
    ContourList row = denseCircles(static_cast<int>(points / 32), float(points) / 40.0f, true, static_cast<unsigned>(rng()));
    const auto count = [&] {
        size_t n = 0;
        for (const std::vector<float>& c : row) n += c.size() / 2;
        return n;
    };
    for (float x = 0.0f; count() < points; x += 20.0f) {
        ContourList tile;
        switch (between(rng, 0, 3)) {
            case 0: tile.push_back(scribble(rng, between(rng, 3, 12), 15.0f)); break;
            case 1: tile = holes(rng); break;
            case 2: tile = collinearRuns(rng), tile.resize(1); break;
            default: tile = nearDuplicates(rng); break;
        }
        const float y = uniform(rng, -0.5f, 0.5f);
        for (std::vector<float>& c : tile) {
            for (size_t i = 0; i < c.size(); i += 2) c[i] += x, c[i + 1] += y;
            row.push_back(std::move(c));
        }
    }
    row.push_back(wavyBand(float(extentOf(row).x1), uniform(rng, 0.0f, 6.0f)));
    return row;
}

// n triangles of side 1 along a diagonal band, each `step` right and twice that up from the last,
// every other one wound the other way round: a band of many small regions under the even-odd rule.
ContourList trianglesWoundInTurn(int n, float step) {
    ContourList list;
    for (int i = 0; i < n; ++i) {
        const float x = 0.5f + step * float(i), y = 0.5f + 2.0f * step * float(i);
        list.push_back(i % 2 ? std::vector<float>{x, y, x, y + 1, x + 1, y + 1} : std::vector<float>{x, y, x + 1, y, x + 1, y + 1});
    }
    return list;
}

// Squares of side `side` on a grid of cols x rows cells of that pitch, about half the cells filled,
// one in four of those wound clockwise: neighbours share whole sides, and up to four squares meet
// at a corner.
ContourList squaresSharingSides(Rng& rng, int cols, int rows, float side) {
    ContourList list;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (between(rng, 0, 1) != 0) list.push_back(squareLoop(side * float(x), side * float(y), side, between(rng, 0, 3) != 0));
    return list;
}

struct RandomCase {
    std::string name;
    ContourList in;
};

// round(rng, tag, cases) appends the cases of each round, tagged with its number.
template <class Round>
std::vector<RandomCase> seededCases(unsigned seed, int rounds, Round&& round) {
    Rng rng(seed);
    std::vector<RandomCase> cases;
    for (int r = 0; r < rounds; ++r) round(rng, " #" + std::to_string(r), cases);
    return cases;
}

std::vector<RandomCase> randomCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        ContourList crossing;
        for (int k = between(rng, 1, 3); k > 0; --k) crossing.push_back(scribble(rng, between(rng, 3, 40), 50.0f));
        cases.push_back({"self-crossing" + tag, crossing});
        cases.push_back({"touching" + tag, touchingSquares(rng)});
        cases.push_back({"holes" + tag, holes(rng)});
        cases.push_back({"collinear runs" + tag, collinearRuns(rng)});
        cases.push_back({"near duplicates" + tag, nearDuplicates(rng)});
    });
}

// Outlines laid over themselves an odd number of times beside outlines they share edges with, and
// crossed by others: under the odd rule, regions of windings 1 and 3 meet along an edge there.
std::vector<RandomCase> stackedCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        ContourList squares;
        for (int k = between(rng, 2, 6); k > 0; --k) {
            const std::vector<float> s = squareLoop(10.0f * between(rng, 0, 2), 10.0f * between(rng, 0, 2), 10.0f, between(rng, 0, 3) != 0);
            for (int copies = 2 * between(rng, 0, 1) + 1; copies > 0; --copies) squares.push_back(s);
        }
        ContourList crossed = squares;
        crossed.push_back(scribble(rng, between(rng, 3, 9), 25.0f));
        for (float& v : crossed.back()) v += 15.0f;
        cases.push_back({"stacked squares" + tag, squares});
        cases.push_back({"stacked squares crossed" + tag, crossed});
        ContourList blobs = nearDuplicates(rng);
        blobs.push_back(blobs[0]);
        blobs.push_back(blobs[1]);
        blobs.push_back(blobs[0]);
        cases.push_back({"stacked near duplicates" + tag, blobs});
    });
}

// Simple pieces all wound one way, heaped as a stroke heaps them (a rectangle along every edge
// and an octagon at every corner of a spiky outline narrower than the stroke), with squares on a
// grid that share edges and touch at corners, rectangles with collinear points and copies moved
// by a hair: enough points that the merge goes a few pieces at a time.
std::vector<RandomCase> heapedPieceCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        ContourList pieces;
        const int corners = between(rng, 12, 60);
        const float h = uniform(rng, 1.0f, 4.0f), r = h / std::cos(3.14159265f / 8.0f);
        std::vector<float> outline;
        for (int i = 0; i < corners; ++i) {
            const float a = 6.2831853f * float(i) / float(corners), rad = i % 2 ? 30.0f : uniform(rng, 35.0f, 60.0f);
            outline.insert(outline.end(), {rad * std::cos(a), rad * std::sin(a)});
        }
        for (int i = 0; i < corners; ++i) {
            const int j = (i + 1) % corners;
            const float px = outline[2 * i], py = outline[2 * i + 1], qx = outline[2 * j], qy = outline[2 * j + 1];
            const float len = std::hypot(qx - px, qy - py), nx = -(qy - py) / len * h, ny = (qx - px) / len * h;
            pieces.push_back({px - nx, py - ny, qx - nx, qy - ny, qx + nx, qy + ny, px + nx, py + ny});
            std::vector<float> octagon;
            for (int k = 0; k < 8; ++k) {
                const float a = 3.14159265f / 4.0f * float(k) + 3.14159265f / 8.0f;
                octagon.insert(octagon.end(), {px + r * std::cos(a), py + r * std::sin(a)});
            }
            pieces.push_back(std::move(octagon));
        }
        for (std::vector<float>& piece : pieces)
            if (contourShoelaceSum(piece) < 0.0) makeContourCounterClockwise(piece);
        for (int k = between(rng, 4, 20); k > 0; --k)
            pieces.push_back(squareLoop(10.0f * between(rng, -2, 2), 10.0f * between(rng, -2, 2), 10.0f, true));
        for (std::vector<float>& c : collinearRuns(rng)) pieces.push_back(std::move(c));
        for (int k = between(rng, 1, 6); k > 0; --k) {
            std::vector<float> moved = pieces[static_cast<size_t>(between(rng, 0, int(pieces.size()) - 1))];
            const float hair = uniform(rng, 1e-6f, 1e-4f);
            for (size_t i = 0; i < moved.size(); i += 2) moved[i] += hair;
            pieces.push_back(std::move(moved));
        }
        const bool clockwise = between(rng, 0, 2) == 0;
        if (clockwise)
            for (std::vector<float>& piece : pieces) reverseContour(piece);
        cases.push_back({std::string(clockwise ? "heaped pieces, clockwise" : "heaped pieces") + tag, pieces});
    });
}

// One long spiky outline alone in its box (it is its own boundary only when simple), turned by a
// random angle so that its edges slant every way across the grid its simplicity is checked on; a
// spike's tip moved past its neighbour's side, a point repeated further on, a point moved onto
// its neighbour (an edge of no length), or no defect.
std::vector<RandomCase> loneSpikyCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        const int spikes = between(rng, 40, 240), n = 20 * spikes;
        const float turn = uniform(rng, 0.0f, 6.2831853f), depth = uniform(rng, 5.0f, 80.0f);
        std::vector<float> loop;
        for (int i = 0; i < n; ++i) {
            const float a = turn + 6.2831853f * float(i) / float(n);
            const float r = 100.0f + depth * std::fabs(std::sin(3.14159265f * float(i) / 20.0f));
            loop.insert(loop.end(), {r * std::cos(a), r * std::sin(a)});
        }
        const size_t at = 2 * static_cast<size_t>(between(rng, 0, n - 41));
        const int defect = between(rng, 0, 3);
        std::string name = "lone spiky outline";
        if (defect == 1) {
            loop[at + 20] = loop[at + 60], loop[at + 21] = loop[at + 61];
            name += ", tip past its neighbour";
        } else if (defect == 2) {
            loop[at + 40] = loop[at], loop[at + 41] = loop[at + 1];
            name += ", point passed twice";
        } else if (defect == 3) {
            loop[at + 2] = loop[at], loop[at + 3] = loop[at + 1];
            name += ", edge of no length";
        }
        if (between(rng, 0, 1) == 1) reverseContour(loop), name += ", clockwise";
        cases.push_back({name + tag, {loop}});
    });
}

// Outlines with holes, each group far from the others, so that a group may be its own boundary:
// holes apart inside their outline, and the groups that only look so: a hole wound the outline's
// way, a hole inside a hole (either way), a contour in the notch of a U (inside the outline's box,
// outside the outline), a hole touching the outline at a corner, one crossing it, holes crossing
// each other; now and then the whole input wound clockwise.
std::vector<RandomCase> framedGroupCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        static const char* const kKinds[] = {"holes apart", "hole wound alike", "hole in a hole", "contour in a notch",
                                             "hole touching its outline", "hole crossing its outline", "holes crossing"};
        ContourList in;
        std::string kinds;
        for (int g = between(rng, 1, 4); g > 0; --g) {
            const int kind = between(rng, 0, 6);
            kinds += std::string(kinds.empty() ? "" : ", ") + kKinds[kind];
            const float ox = 120.0f * float(g), oy = uniform(rng, -50, 50), r = uniform(rng, 20, 40);
            const auto hole = [&](float dx, float dy, float rr, bool ccw) {
                in.push_back(circleLoop(ox + dx, oy + dy, rr, between(rng, 4, 20), ccw));
            };
            if (kind == 3) {
                // A U of side 2r, its notch a third as wide from the top down to a third.
                const float x0 = ox - r, y0 = oy - r, t = 2.0f * r / 3.0f;
                in.push_back({x0, y0, x0 + 3 * t, y0, x0 + 3 * t, y0 + 3 * t, x0 + 2 * t, y0 + 3 * t, x0 + 2 * t, y0 + t,
                              x0 + t, y0 + t, x0 + t, y0 + 3 * t, x0, y0 + 3 * t});
                in.push_back(squareLoop(x0 + 1.25f * t, y0 + 1.5f * t, 0.5f * t, between(rng, 0, 1) != 0));
                continue;
            }
            if (kind == 4) {
                // A diamond with its left corner on the middle of the square's left side.
                const float x0 = ox - r, y0 = oy - r;
                in.push_back(squareLoop(x0, y0, 2.0f * r, true));
                in.push_back({x0, y0 + r, x0 + 0.5f * r, y0 + 1.5f * r, x0 + r, y0 + r, x0 + 0.5f * r, y0 + 0.5f * r});
                continue;
            }
            in.push_back(circleLoop(ox, oy, r, between(rng, 5, 40), true));
            if (kind == 0) {
                for (int k = between(rng, 1, 3); k > 0; --k) hole(uniform(rng, -0.4f, 0.4f) * r, 0.45f * r * float(k - 2), 0.15f * r, false);
            } else if (kind == 1) {
                hole(0, 0, 0.5f * r, true);
            } else if (kind == 2) {
                hole(0, 0, 0.6f * r, false);
                hole(0, 0, 0.3f * r, between(rng, 0, 1) != 0);
            } else if (kind == 5) {
                hole(0.8f * r, 0, 0.5f * r, false);
            } else {
                hole(-0.15f * r, 0, 0.4f * r, false);
                hole(0.15f * r, 0, 0.4f * r, false);
            }
        }
        if (between(rng, 0, 3) == 0) {
            for (std::vector<float>& c : in) reverseContour(c);
            kinds += ", clockwise";
        }
        cases.push_back({"framed groups (" + kinds + ")" + tag, in});
    });
}

// The stroke rings of overlapping random blobs: outer rings and holes wound the other way, each
// hole inside its own ring and crossed by the rings of other blobs, with near duplicates beside.
std::vector<RandomCase> strokedBlobCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        ContourList blobs;
        for (int k = between(rng, 10, 30); k > 0; --k) {
            const float cx = uniform(rng, 0, 100), cy = uniform(rng, 0, 100), r = uniform(rng, 5, 20);
            std::vector<float> c;
            const int n = between(rng, 8, 40);
            for (int i = 0; i < n; ++i) {
                const float a = 6.2831853f * float(i) / float(n), rr = r * uniform(rng, 0.7f, 1.0f);
                c.insert(c.end(), {cx + rr * std::cos(a), cy + rr * std::sin(a)});
            }
            blobs.push_back(std::move(c));
        }
        ContourList rings = strokeRings(blobs, uniform(rng, 0.5f, 3.0f));
        for (std::vector<float>& c : nearDuplicates(rng)) rings.push_back(std::move(c));
        cases.push_back({"stroked blobs" + tag, rings});
        // Noisy blobs set apart in a row, a few touching or overlapping their neighbour: their
        // miter rings cross themselves, each ring with its holes a group of its own or of a few.
        ContourList apart;
        for (int k = between(rng, 2, 12); k > 0; --k) {
            const float cx = 30.0f * float(k) + uniform(rng, -6, 0), r = uniform(rng, 6, 11);
            std::vector<float> c;
            for (int i = 0; i < 50; ++i) {
                const float a = 6.2831853f * float(i) / 50.0f, rr = r + 3.0f * std::sin(3.0f * a + float(k)) + uniform(rng, 0, 1);
                c.insert(c.end(), {cx + rr * std::cos(a), rr * std::sin(a)});
            }
            apart.push_back(std::move(c));
        }
        cases.push_back({"stroked noisy blobs apart" + tag, strokeRings(apart, uniform(rng, 1.0f, 2.5f))});
    });
}

// Contours crossing themselves with squares among them that meet none of their edges (in regions
// wound once or twice, in empty pockets, outside, nested in each other, either way round), and
// squares that touch a contour at one of its corners or cross it; a knotted ring around a hole of
// its own (an outline's stroke and its band's hole) wound each way, and a square in that hole.
std::vector<RandomCase> apartContourCases(unsigned seed, int rounds) {
    return seededCases(seed, rounds, [](Rng& rng, const std::string& tag, std::vector<RandomCase>& cases) {
        ContourList list{scribble(rng, between(rng, 4, 30), 40.0f)};
        if (between(rng, 0, 1) != 0) list.push_back(scribble(rng, between(rng, 3, 12), 40.0f));
        for (int k = between(rng, 1, 12); k > 0; --k) {
            const float side = uniform(rng, 0.2f, 6.0f), x = uniform(rng, -45.0f, 45.0f), y = uniform(rng, -45.0f, 45.0f);
            list.push_back(squareLoop(x, y, side, between(rng, 0, 1) != 0));
            if (between(rng, 0, 3) == 0) list.push_back(squareLoop(x + 0.25f * side, y + 0.25f * side, 0.5f * side, between(rng, 0, 1) != 0));
        }
        const std::vector<float> first = list[0];
        const size_t i = 2 * static_cast<size_t>(between(rng, 0, static_cast<int>(first.size() / 2) - 1));
        list.push_back(squareLoop(first[i], first[i + 1], uniform(rng, 0.5f, 3.0f), between(rng, 0, 1) != 0));
        cases.push_back({"contours apart" + tag, list});
        // A square ring whose bottom side crosses itself in a loop, around a square hole.
        const float size = uniform(rng, 20.0f, 60.0f), knot = uniform(rng, 0.1f, 0.3f) * size;
        const std::vector<float> ring{0, 0, size * 0.5f, 0, size * 0.5f + knot, -knot, size * 0.5f + knot, knot, size * 0.5f - knot, -knot * 0.5f,
                                      size, 0, size, size, 0, size};
        const float inset = uniform(rng, 0.5f, 0.2f * size);
        for (const bool ccw : {false, true}) {
            ContourList banded{ring, squareLoop(inset, inset, size - 2.0f * inset, ccw)};
            if (between(rng, 0, 1) != 0) banded.push_back(squareLoop(size * 0.5f, size * 0.5f, inset, between(rng, 0, 1) != 0));
            cases.push_back({std::string("knotted ring around a hole ") + (ccw ? "wound with it" : "wound against it") + tag, banded});
        }
        // Rings crossing themselves round a square apart from them that they wind twice round (a
        // spiral closed across its turns), or once against their own way (the smaller lobe of a
        // figure eight): a square wound against the ring leaves that region filled.
        const float r = uniform(rng, 10.0f, 30.0f);
        std::vector<float> twice, eight;
        for (int i = 0; i < 64; ++i) {
            const float a = 12.566371f * float(i) / 64.0f, rr = r * (1.0f + 0.3f * float(i) / 64.0f);
            twice.insert(twice.end(), {rr * std::cos(a), rr * std::sin(a)});
            const float b = 6.2831853f * float(i) / 64.0f;
            eight.insert(eight.end(), {r * std::sin(b) * (1.0f + 0.5f * std::sin(b)), r * std::sin(b) * std::cos(b)});
        }
        for (const bool ccw : {false, true}) {
            cases.push_back({std::string("spiral round a square ") + (ccw ? "wound with it" : "wound against it") + tag,
                             {twice, squareLoop(-0.2f * r, -0.2f * r, 0.4f * r, ccw)}});
            cases.push_back({std::string("figure eight, a square in its small lobe ") + (ccw ? "wound with it" : "wound against it") + tag,
                             {eight, squareLoop(-0.28f * r, -0.03f * r, 0.06f * r, ccw), squareLoop(0.5f * r, -0.05f * r, 0.1f * r, ccw)}});
        }
    });
}

// ---- Properties ---------------------------------------------------------------------------------

// The loops' winding at `samples` random points away from every input edge: 0 or 1 (the input's
// total sign) where the rule fills, 0 elsewhere.
void checkWindingAtSamples(const std::string& name, const ContourList& in, const ContourList& loops, double rule, Rng& rng,
                           int samples) {
    const Extent e = extentOf(in);
    EdgeIndex index(in);
    double total = 0;
    for (const std::vector<float>& c : in) total += contourShoelaceSum(c);
    const int sign = total < 0.0 ? -1 : 1;
    for (int s = 0; s < samples; ++s) {
        const double x = uniform(rng, float(e.x0), float(e.x1)), y = uniform(rng, float(e.y0), float(e.y1));
        if (index.near(x, y, 1e-3 * e.size()) > 0) continue;
        const int w = windingNumber(in, x, y);
        const bool filled = rule == kTessWindingOdd ? w % 2 != 0 : w != 0;
        EXPECT_EQ(windingNumber(loops, x, y), filled ? sign : 0) << name << " at " << x << ", " << y;
    }
}

// Loops of a merge of `in` against the oracles, for one rule.
// Without `inputPointsKept`, the input points on the oracle's boundary are not looked for (loops
// not yet repaired keep some where Clipper's do not, and lose some where they touch).
void checkLoops(const std::string& name, const ContourList& in, const ContourList& loops, double rule, Rng& rng,
                bool inputPointsKept = true) {
    const ClipperUnion oracle = clipperUnion(in, rule);
    std::set<std::pair<float, float>> inputs, ours;
    for (const std::vector<float>& c : in)
        for (size_t i = 0; i + 1 < c.size(); i += 2) inputs.insert({c[i], c[i + 1]});
    const Extent e = extentOf(in);
    EdgeIndex index(in);
    // A crossing is rounded to float: it moves by at most a float step of the largest coordinate,
    // and the area by that step times the lengths of its two edges.
    const double step = std::ldexp(e.largest(), -23);
    double slack = 1e-9 * std::fabs(oracle.area);
    for (const std::vector<float>& l : loops) {
        const size_t n = l.size() / 2;
        ASSERT_GE(n, 3u) << name;
        for (size_t i = 0; i < n; ++i) {
            const double x = l[2 * i], y = l[2 * i + 1];
            ours.insert({l[2 * i], l[2 * i + 1]});
            // An input point with no other input edge near it is exact; anything else may be a
            // crossing, which lies on two input edges (and may have rounded onto an input point).
            const int near = index.near(x, y, 2 * step);
            if (inputs.count({l[2 * i], l[2 * i + 1]}) && near <= index.at(l[2 * i], l[2 * i + 1])) continue;
            EXPECT_GE(near, 2) << name << ": point " << x << ", " << y;
            const size_t p = (i + n - 1) % n, q = (i + 1) % n;
            slack += step * (std::hypot(l[2 * p] - x, l[2 * p + 1] - y) + std::hypot(l[2 * q] - x, l[2 * q + 1] - y));
        }
    }
    EXPECT_NEAR(loopsSignedArea(loops), oracle.area, slack) << name;
    // Every input point on the union's boundary stays, unless another input edge passes within
    // rounding of it: there a crossing rounded to float can fold the outline back over it.
    for (const auto& p : oracle.boundaryInputPoints)
        if (inputPointsKept && index.near(p.first, p.second, 2 * step) <= index.at(p.first, p.second)) {
            EXPECT_TRUE(ours.count(p)) << name << ": lost " << p.first << ", " << p.second;
        }
    checkWindingAtSamples(name, in, loops, rule, rng, 200);
}

// The merge's loops against the oracles, for one input and rule.
void checkMerge(const std::string& name, const ContourList& in, double rule, Rng& rng) {
    ContourList loops;
    windingBoundary(in, loops, rule);
    checkLoops(name, in, loops, rule, rng);
}

// Pairs of loop edges on one line that overlap along a stretch (either way round): two regions
// bounded along it on both sides, or a sliver without area. (Such edges overlap along x too, or
// both stand upright at one x: edges are paired along x as meetingEdgePairs pairs them.)
size_t overlappingEdgePairs(const ContourList& loops) {
    std::vector<std::array<double, 4>> edges;
    for (const std::vector<float>& c : loops) {
        const size_t n = c.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            edges.push_back({c[2 * i], c[2 * i + 1], c[2 * j], c[2 * j + 1]});
        }
    }
    const auto lo = [](const std::array<double, 4>& e) { return std::min(e[0], e[2]); };
    const auto hi = [](const std::array<double, 4>& e) { return std::max(e[0], e[2]); };
    std::sort(edges.begin(), edges.end(), [&](const auto& u, const auto& v) { return lo(u) < lo(v); });
    const auto side = [](const std::array<double, 4>& e, double x, double y) {
        return (e[2] - e[0]) * (y - e[1]) - (e[3] - e[1]) * (x - e[0]);
    };
    size_t count = 0;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size() && lo(edges[j]) <= hi(edges[i]); ++j) {
            const std::array<double, 4>&e = edges[i], &f = edges[j];
            if (side(e, f[0], f[1]) != 0.0 || side(e, f[2], f[3]) != 0.0) continue;
            // On one line: overlapping where their spans along its longer axis do.
            const int a = std::fabs(e[2] - e[0]) >= std::fabs(e[3] - e[1]) ? 0 : 1;
            const double l = std::max(std::min(e[a], e[a + 2]), std::min(f[a], f[a + 2]));
            const double h = std::min(std::max(e[a], e[a + 2]), std::max(f[a], f[a + 2]));
            count += l < h;
        }
    return count;
}

// The caps under the rule cover exactly the region of their loops: equal area, every triangle
// turned the loops' way, no point covered twice, and the loops' points as the only corners. The
// loops bound the rule's region of the input: winding 0 or 1 (the input's total sign) at sample
// points away from every input edge, as the rule fills there; no two of their edges overlap, so
// that the walls meet the caps edge to edge.
void checkCaps(const std::string& name, const ContourList& in, Rng& rng, double rule = kTessWindingNonzero) {
    ContourList loops;
    std::vector<float> tri;
    if (rule == kTessWindingOdd) tessellateOdd(in, &tri, &loops);
    else tessellateNonzero(in, &tri, &loops);
    const double loopArea = loopsSignedArea(loops);
    checkWindingAtSamples(name, in, loops, rule, rng, 100);
    EXPECT_EQ(overlappingEdgePairs(loops), 0u) << name;
    std::set<std::pair<float, float>> loopPoints, corners;
    for (const std::vector<float>& l : loops)
        for (size_t i = 0; i + 1 < l.size(); i += 2) loopPoints.insert({l[i], l[i + 1]});
    double area = 0.0;
    for (size_t t = 0; t + 8 < tri.size(); t += 9) {
        const double a = 0.5 * ((double(tri[t + 3]) - tri[t]) * (double(tri[t + 7]) - tri[t + 1]) -
                                (double(tri[t + 6]) - tri[t]) * (double(tri[t + 4]) - tri[t + 1]));
        EXPECT_GT(a * loopArea, 0.0) << name << ": triangle " << t / 9 << " of area " << a << " turned the other way or flat";
        area += a;
        for (int k = 0; k < 3; ++k) corners.insert({tri[t + 3 * k], tri[t + 3 * k + 1]});
    }
    EXPECT_NEAR(area, loopArea, 1e-9 * std::fabs(loopArea) + 1e-12) << name;
    EXPECT_TRUE(corners == loopPoints) << name << ": " << corners.size() << " corners, " << loopPoints.size() << " loop points";
    if (loops.empty()) return;
    const Extent e = extentOf(loops);
    EdgeIndex loopIndex(loops);
    for (int s = 0; s < 200; ++s) {
        const double x = uniform(rng, float(e.x0), float(e.x1)), y = uniform(rng, float(e.y0), float(e.y1));
        if (loopIndex.near(x, y, 1e-4 * e.size()) > 0) continue;
        int covered = 0;
        for (size_t t = 0; t + 8 < tri.size(); t += 9) {
            // Inside a triangle: on one side of all three edges.
            int sides = 0;
            for (int k = 0; k < 3; ++k) {
                const float* a = &tri[t + 3 * k];
                const float* b = &tri[t + 3 * ((k + 1) % 3)];
                const double side = (double(b[0]) - a[0]) * (y - a[1]) - (x - a[0]) * (double(b[1]) - a[1]);
                sides += side > 0.0 ? 1 : (side < 0.0 ? -1 : 0);
            }
            covered += sides == 3 || sides == -3;
        }
        EXPECT_EQ(covered, windingNumber(loops, x, y) != 0 ? 1 : 0) << name << " at " << x << ", " << y;
    }
}

// Pairs of loop edges that cross or touch away from a shared end: none may, or the caps'
// triangulation declines them.
size_t meetingEdgePairs(const ContourList& loops) {
    struct Edge {
        float a[2], b[2];
        float lo, hi;
    };
    std::vector<Edge> edges;
    for (const std::vector<float>& c : loops) {
        const size_t n = c.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            edges.push_back({{c[2 * i], c[2 * i + 1]}, {c[2 * j], c[2 * j + 1]}, std::min(c[2 * i], c[2 * j]), std::max(c[2 * i], c[2 * j])});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.lo < y.lo; });
    const auto turn = [](const float* o, const float* u, const float* v) {
        const double t = (double(u[0]) - o[0]) * (double(v[1]) - o[1]) - (double(u[1]) - o[1]) * (double(v[0]) - o[0]);
        return t > 0.0 ? 1 : (t < 0.0 ? -1 : 0);
    };
    const auto same = [](const float* u, const float* v) { return u[0] == v[0] && u[1] == v[1]; };
    const auto onSegment = [](const float* p, const float* u, const float* v) {
        return std::min(u[0], v[0]) <= p[0] && p[0] <= std::max(u[0], v[0]) && std::min(u[1], v[1]) <= p[1] &&
               p[1] <= std::max(u[1], v[1]);
    };
    size_t count = 0;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size() && edges[j].lo <= edges[i].hi; ++j) {
            const Edge &e = edges[i], &f = edges[j];
            if (same(e.a, f.a) || same(e.a, f.b) || same(e.b, f.a) || same(e.b, f.b)) continue;
            const int d1 = turn(e.a, e.b, f.a), d2 = turn(e.a, e.b, f.b), d3 = turn(f.a, f.b, e.a), d4 = turn(f.a, f.b, e.b);
            const bool proper = d1 * d2 < 0 && d3 * d4 < 0;
            const bool touch = (d1 == 0 && onSegment(f.a, e.a, e.b)) || (d2 == 0 && onSegment(f.b, e.a, e.b)) ||
                               (d3 == 0 && onSegment(e.a, f.a, f.b)) || (d4 == 0 && onSegment(e.b, f.a, f.b));
            count += proper || touch;
        }
    return count;
}

// A rectangle from (x0, y0) to (x1, y1), counter-clockwise or clockwise.
std::vector<float> rectContour(float x0, float y0, float x1, float y1, bool ccw) {
    return ccw ? std::vector<float>{x0, y0, x1, y0, x1, y1, x0, y1} : std::vector<float>{x0, y0, x0, y1, x1, y1, x1, y0};
}

// The outer loops (counter-clockwise) of the nonzero region, each from its least point, in order.
std::vector<std::vector<std::pair<float, float>>> outerLoops(const ContourList& in) {
    ContourList loops;
    windingBoundary(in, loops, kTessWindingNonzero);
    std::vector<std::vector<std::pair<float, float>>> outer;
    for (const std::vector<float>& l : loops) {
        if (!(contourShoelaceSum(l) >= 10.0)) continue;
        std::vector<std::pair<float, float>> points;
        for (size_t i = 0; i + 1 < l.size(); i += 2) points.push_back({l[i], l[i + 1]});
        std::rotate(points.begin(), std::min_element(points.begin(), points.end()), points.end());
        outer.push_back(std::move(points));
    }
    std::sort(outer.begin(), outer.end());
    return outer;
}

}  // namespace

// Dense artwork: hundreds of overlapping circles and their strokes, merged square by square where
// that gives the same region. Under both rules the merge agrees with Clipper's one pass: circles
// wound both ways (windings that cancel under the nonzero rule) and strokes (windings 0 or 1).
TEST(RegionUnion, DenseArtworkAgreesWithClipper) {
    Rng rng(4711);
    const struct {
        const char* name;
        ContourList in;
    } cases[] = {
        {"circles wound both ways", denseCircles(520, 120.0f, true, 53)},
        {"strokes of circles", strokeRings(denseCircles(300, 120.0f, true, 55), 3.0f)},
        {"thin diagonal band", diagonalBand(200)},
    };
    for (const auto& c : cases)
        for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
            checkMerge(std::string(c.name) + (rule == kTessWindingOdd ? " odd" : " nonzero"), c.in, rule, rng);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

// A large merge goes by vertical strips, each strip's pass joined to the next across the cut.
// Under both rules the strips always join (where they did not, the merge fell back to one pass,
// whose cost grows with the square of the region's pieces), into the loops of one pass over the
// same contours: the same boundary points but for a rare crossing rounded otherwise (loops that
// touch at a point may pass it once each or be one loop passing it twice) and the same area; the
// region is Clipper's (area, windings at samples). Dense circles spread over a few hundred
// millimetres put the cuts where Clipper's own arithmetic places a point on a cut a grid step or
// more off its crossing; squares sharing sides put shared sides, and corners of four, across cuts.
TEST(RegionUnion, StripsJoinIntoClippersOnePass) {
    Rng rng(8086);
    // Two long bands that cross each other all along (as two halves' loops meet in a merge), each
    // across every cut.
    const ContourList bands = {wavyBand(4000.0f, 0.0f), wavyBand(4000.0f, 2.0f)};
    const struct {
        std::string name;
        ContourList in;
        bool sharedSides;
    } cases[] = {
        {"triangles", trianglesWoundInTurn(3000, 0.0625f), false},
        {"bands", bands, false},
        {"row #2", adversarialRow(rng, 12000), false},
        {"row #3", adversarialRow(rng, 12000), false},
        {"row #4", adversarialRow(rng, 12000), false},
        {"dense field", denseCircles(2000, 300.0f, true, 53), false},
        {"dense field far out", denseCircles(1200, 4000.0f, true, 59), false},
        {"squares sharing sides", squaresSharingSides(rng, 128, 96, 1.0f), true},
        {"squares sharing sides far out", squaresSharingSides(rng, 100, 100, 37.5f), true},
    };
    for (const auto& c : cases)
        for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
            const std::string name = c.name + (rule == kTessWindingOdd ? " odd" : " nonzero");
            const ContourList& in = c.in;
            ContourList loops, once;
            if (!windingBoundaryInStrips(in, loops, rule)) {
                ADD_FAILURE() << name << ": the strips do not join";
                continue;
            }
            ASSERT_TRUE(windingBoundaryInStrips(in, once, rule, StripPass::onePass)) << name;
            std::set<std::pair<float, float>> points[2];
            for (int k = 0; k < 2; ++k)
                for (const std::vector<float>& l : k == 0 ? loops : once)
                    for (size_t i = 0; i + 1 < l.size(); i += 2) points[k].insert({l[i], l[i + 1]});
            // A crossing near a cut is found on the edge's piece in the strip, whose end there is
            // rounded to the grid: now and then it rounds to another float, or onto the cut point,
            // or the cut point stays. Any point of one that the other lacks lies on the other's
            // boundary, within a float step. (Where input edges overlap, either pass may keep either
            // edge's points, or bound the regions on both sides of a shared side apart: there only
            // the region is compared.)
            const double step = std::ldexp(extentOf(in).largest(), -23);
            for (int k = 0; k < 2 && !c.sharedSides; ++k) {
                EdgeIndex other(k == 0 ? once : loops);
                size_t apart = 0;
                for (const std::pair<float, float>& q : points[k])
                    if (!points[1 - k].count(q)) {
                        EXPECT_GE(other.near(q.first, q.second, 2 * step), 1) << name << ": point " << q.first << ", " << q.second;
                        ++apart;
                    }
                EXPECT_LE(apart, points[k].size() / 1000) << name;
            }
            EXPECT_NEAR(loopsSignedArea(loops), loopsSignedArea(once), 1e-9 * std::fabs(loopsSignedArea(once))) << name;
            checkLoops(name, in, loops, rule, rng, false);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

// Pieces of contours wound both ways, closed along a cut, run both ways along it over each
// other, and pieces wound alike nest there: the strips join along the cuts alone (no bands beyond
// them, which every sweep over a strip crosses), under both rules, into the region of one pass
// (area, and Clipper's region by area and windings at samples).
TEST(RegionUnion, StripsClosedAlongTheCutsJoin) {
    Rng rng(1971);
    const struct {
        std::string name;
        ContourList in;
    } cases[] = {
        {"dense field", denseCircles(2000, 300.0f, true, 53)},
        {"dense field, another seed", denseCircles(2000, 300.0f, true, 71)},
        {"dense field far out", denseCircles(1200, 4000.0f, true, 59)},
        {"dense field wound alike", denseCircles(2000, 300.0f, false, 53)},
        {"strokes of circles", strokeRings(denseCircles(1200, 232.0f, true, 61), 2.0f)},
        {"triangles", trianglesWoundInTurn(3000, 0.0625f)},
    };
    for (const auto& c : cases)
        for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
            const std::string name = c.name + (rule == kTessWindingOdd ? " odd" : " nonzero");
            ContourList loops, once;
            if (!windingBoundaryInStrips(c.in, loops, rule, StripPass::alongCutsOnly)) {
                ADD_FAILURE() << name << ": the strips closed along the cuts do not join";
                continue;
            }
            ASSERT_TRUE(windingBoundaryInStrips(c.in, once, rule, StripPass::onePass)) << name;
            EXPECT_NEAR(loopsSignedArea(loops), loopsSignedArea(once), 1e-9 * std::fabs(loopsSignedArea(once))) << name;
            checkLoops(name, c.in, loops, rule, rng, false);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

// The repairs between merge and caps (near points merged, corners on edges split in, touching
// corners parted) move points by a hair; in dense artwork another loop passes within that hair,
// and a move that made two loops cross would leave the caps to a pass that adds points of its own.
// The loops cross nowhere, and the caps' corners are the loops' points.
TEST(RegionUnion, RepairsOfDenseArtworkMakeNoCrossings) {
    Rng rng(99);
    const struct {
        const char* name;
        ContourList in;
    } cases[] = {
        {"circles wound both ways", denseCircles(2000, 300.0f, true, 53)},
        {"strokes of circles", strokeRings(denseCircles(1200, 232.0f, true, 61), 2.0f)},
        {"thin diagonal band", diagonalBand(300)},
    };
    for (const auto& c : cases)
        for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
            ContourList loops;
            std::vector<float> tri;
            if (rule == kTessWindingOdd) tessellateOdd(c.in, &tri, &loops);
            else tessellateNonzero(c.in, &tri, &loops);
            EXPECT_EQ(meetingEdgePairs(loops), 0u) << c.name << (rule == kTessWindingOdd ? " odd" : " nonzero");
        }
    checkCaps("circles wound both ways", cases[0].in, rng);
    checkCaps("thin diagonal band", cases[2].in, rng);
    checkCaps("thin diagonal band odd", diagonalBand(60), rng, kTessWindingOdd);
    checkCaps("circles wound both ways odd", cases[0].in, rng, kTessWindingOdd);
}

// A point a hair from its neighbour merges into it, unless the shortcut past it would cross
// another loop: here a triangle's tip pokes into the notch a near pair makes in a square's lower
// side, and the corner of a hole comes as close to that side from within, one on either side of
// the pair (which of the two would merge into the other depends on where the loop starts). The refusal holds whether it is the first near pair (a look through the loops nearby) or
// comes after many others that do merge (edges in a tree by then).
TEST(RegionUnion, NearPointsMergeOnlyWhereTheShortcutCrossesNothing) {
    for (const int harmless : {0, 8}) {
        // Counter-clockwise from the top right: harmless near pairs along the top side first.
        std::vector<float> square{100, 100};
        for (int k = 1; k <= harmless; ++k) {
            const float x = 100.0f - 10.0f * float(k);
            square.insert(square.end(), {x, 100, x - 4e-5f, 100 + 3e-5f});
        }
        const float notch[2] = {50.00004f, 0.00004f};
        square.insert(square.end(), {0, 100, 0, 0, 50, 0, notch[0], notch[1], 100, 0});
        const std::vector<float> tip{55, -10, 65, -10, 60, 0.00001f}, hole{45, 10, 40, 0.00002f, 35, 10};
        // (No caps: they would lift the flat corners they get here.)
        ContourList loops;
        tessellateNonzero({square, tip, hole}, nullptr, &loops);
        const std::string name = std::to_string(harmless) + " near pairs before";
        ASSERT_EQ(loops.size(), 3u) << name;
        EXPECT_EQ(meetingEdgePairs(loops), 0u) << name;
        size_t points = 0, notches = 0;
        for (const std::vector<float>& l : loops) {
            points += l.size() / 2;
            for (size_t i = 0; i + 1 < l.size(); i += 2) notches += l[i] == notch[0] && l[i + 1] == notch[1];
        }
        EXPECT_EQ(notches, 1u) << name;
        // The square's 6 corners (the pair among them), one point of each harmless pair, the triangles'.
        EXPECT_EQ(points, 12u + size_t(harmless)) << name;
    }
}

TEST(RegionUnion, MergeAgreesWithClipperOnRandomAndAdversarialContours) {
    Rng rng(20261214);
    // Each set of cases under the nonzero rule, and under the odd rule too where both apply (a
    // stroke's pieces are merged by the nonzero rule only).
    const struct {
        std::vector<RandomCase> cases;
        bool bothRules;
    } sets[] = {{randomCases(911, 60), true},        {heapedPieceCases(4242, 12), false}, {loneSpikyCases(3131, 16), true},
                {strokedBlobCases(3131, 10), false}, {framedGroupCases(1717, 40), true}, {apartContourCases(5353, 40), true}};
    for (const auto& set : sets)
        for (const RandomCase& c : set.cases)
            for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
                if (rule == kTessWindingOdd && !set.bothRules) continue;
                checkMerge(set.bothRules ? c.name + (rule == kTessWindingOdd ? " odd" : " nonzero") : c.name, c.in, rule, rng);
                if (::testing::Test::HasFatalFailure()) return;
            }
}

TEST(RegionUnion, CapsCoverExactlyTheMergedRegion) {
    for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
        const std::string tag = rule == kTessWindingOdd ? " odd" : " nonzero";
        Rng rng(77);
        for (const RandomCase& c : randomCases(1234, 60)) checkCaps(c.name + tag, c.in, rng, rule);
        for (const RandomCase& c : stackedCases(5150, 20)) checkCaps(c.name + tag, c.in, rng, rule);
        for (const RandomCase& c : heapedPieceCases(6060, 6)) checkCaps(c.name + tag, c.in, rng, rule);
        for (const RandomCase& c : loneSpikyCases(7070, 8)) checkCaps(c.name + tag, c.in, rng, rule);
        for (const RandomCase& c : framedGroupCases(2323, 20)) checkCaps(c.name + tag, c.in, rng, rule);
        for (const RandomCase& c : apartContourCases(2929, 20)) checkCaps(c.name + tag, c.in, rng, rule);
        // Large inputs, with many crossings: the stroke of a star and overlapping rings.
        checkCaps("star stroke" + tag, starStrokeLoops(), rng, rule);
        checkCaps("rings" + tag, overlappingRingLoops(200, 3.0f), rng, rule);
    }
}

// Hand-placed pairs: a hole crossed while its outline is clear, islands, touching at a corner, a
// vertex on an edge, a shared edge, nesting both ways, crossing frames.
TEST(RegionUnion, PlacedCases) {
    const ContourList frame{squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false)};
    const struct {
        const char* name;
        ContourList a, b;
        double area;
        size_t loops;
    } cases[] = {
        {"hole crossed, its outline clear", frame, {squareLoop(5, 40, 10, true)}, 3600.0 + 50.0, 2},
        {"island in the other's hole", frame, {squareLoop(40, 40, 20, true), squareLoop(200, 0, 10, true)}, 3600.0 + 400.0 + 100.0, 4},
        {"hole covered by the other", {squareLoop(0, 0, 100, true), squareLoop(40, 40, 20, false)}, {squareLoop(30, 30, 40, true)},
         10000.0, 1},
        {"wholly inside the other", {squareLoop(0, 0, 100, true)}, {squareLoop(10, 10, 10, true)}, 10000.0, 1},
        {"vertex on an edge (two loops touching there)", {squareLoop(0, 0, 10, true)}, {{15, 0, 20, 5, 15, 10, 10, 5}}, 150.0, 2},
        {"shared edge", {squareLoop(0, 0, 10, true)}, {squareLoop(10, 0, 10, true)}, 200.0, 1},
        {"nested both ways",
         {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false), squareLoop(40, 40, 20, true)},
         {rectContour(-5, 5, 95, 95, true), squareLoop(20, 20, 60, false)},
         10000.0 + 450.0 - 3600.0 + 400.0, 3},
        {"crossing frames", frame, {rectContour(50, 0, 150, 100, true), rectContour(60, 10, 140, 90, false)},
         15000.0 - (6400.0 - 800.0) - 3200.0, 4},
    };
    for (const auto& c : cases)
        for (const bool swapped : {false, true}) {
            const std::string name = std::string(c.name) + (swapped ? ", swapped" : "");
            ContourList both = swapped ? c.b : c.a;
            const ContourList& second = swapped ? c.a : c.b;
            both.insert(both.end(), second.begin(), second.end());
            ContourList loops;
            windingBoundary(both, loops, kTessWindingNonzero);
            EXPECT_NEAR(loopsSignedArea(loops), c.area, 1e-9 * c.area) << name;
            EXPECT_EQ(loops.size(), c.loops) << name;
        }
    // A corner touch keeps both squares; clockwise on the whole, the loops come back clockwise.
    ContourList touch;
    windingBoundary({squareLoop(0, 0, 10, true), {20, 10, 20, 20, 10, 20, 10, 10}}, touch, kTessWindingNonzero);
    EXPECT_NEAR(loopsSignedArea(touch), 200.0, 1e-9);
    ContourList clockwise;
    windingBoundary({squareLoop(0, 0, 10, false), squareLoop(5, 5, 10, false)}, clockwise, kTessWindingNonzero);
    ASSERT_EQ(clockwise.size(), 1u);
    EXPECT_NEAR(loopsSignedArea(clockwise), -175.0, 1e-9);
    // A point that is not finite leaves its contour out and nothing else.
    ContourList bad;
    windingBoundary({squareLoop(0, 0, 10, true), {0, 0, NAN, 1, 1, 1}}, bad, kTessWindingNonzero);
    EXPECT_NEAR(loopsSignedArea(bad), 100.0, 1e-9);
}

TEST(RegionUnion, ExtrusionsAreClosedSolids) {
    // A 500-spike star outline of 10,000 points, its stroke and many overlapping rings: walls
    // and caps meet edge to edge, and the volume is the merged area times the height.
    ContourList starOutline{{}};
    for (int i = 0; i < 10000; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 10000.0f;
        const float r = 400.0f + 60.0f * std::fabs(std::sin(3.14159265f * 500.0f * static_cast<float>(i) / 10000.0f));
        starOutline[0].insert(starOutline[0].end(), {r * std::cos(a), r * std::sin(a)});
    }
    const struct {
        const char* name;
        ContourList in;
    } cases[] = {{"star outline", starOutline}, {"star stroke", starStrokeLoops()}, {"rings", overlappingRingLoops(200, 3.0f)}};
    for (const auto& c : cases)
        for (const bool nonzero : {true, false}) {
            const std::string name = c.name + std::string(nonzero ? " nonzero" : " odd");
            PolygonSet set;
            contourListToPolygonSet(c.in, set);
            std::vector<Vec3> v, n;
            set.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 2, 0), nonzero, true);
            ASSERT_GT(v.size(), 3u) << name;
            EXPECT_TRUE(closedSoup(v)) << name;
            const double loopArea = loopsSignedArea(set.extrusionOutline(nonzero).loops);
            EXPECT_NEAR(soupSignedVolume(v), 2.0 * loopArea, 1e-6 * loopArea) << name;
            // Under the odd rule the stroke's and the rings' regions meet at a point wherever two
            // edges cross, and each such corner is parted by a hair (1e-3 of its edges): the
            // loops lose a sliver there.
            const double area = clipperUnion(c.in, nonzero ? kTessWindingNonzero : kTessWindingOdd).area;
            EXPECT_NEAR(loopArea, area, (nonzero ? 1e-4 : 1e-3) * area) << name;
        }
}

// Small adversarial outlines extruded under the odd rule (regions that meet along an edge or at a
// crossing, near duplicates, collinear runs): the walls meet the caps edge to edge.
TEST(RegionUnion, OddRuleExtrusionsOfAdversarialOutlinesAreClosed) {
    std::vector<RandomCase> cases = randomCases(4242, 40);
    for (RandomCase& c : stackedCases(6161, 30)) cases.push_back(std::move(c));
    for (const RandomCase& c : cases) {
        PolygonSet set;
        contourListToPolygonSet(c.in, set);
        std::vector<Vec3> v, n;
        set.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 2, 0), false, true);
        if (v.empty()) continue;
        EXPECT_TRUE(closedSoup(v)) << c.name;
        EXPECT_EQ(collapsedFacets(v), 0u) << c.name;
    }
}

// Two shapes meeting along part of an edge. Where one's edge runs a float step off the other's
// line (a path drawn beside another in relative steps), the empty sliver between them is narrower
// than a float step: its crossings round onto the line, or merging near points closes it, and
// both loops would run along one stretch, one each way. Under both rules, at many sizes and
// either orientation, no two loop edges overlap (merged, and repaired for the walls), the merge
// agrees with Clipper's, and the extrusion is closed with no edge of four facets where the two
// parts meet and no facet without area.
TEST(RegionUnion, LoopsShareNoStretchOnceRoundedToFloat) {
    // The halves of a star icon, flattened at its own size: the right half's outline runs up the
    // centre line at x0 and, higher up, a float step to its right at x1, while the left half's
    // closing edge runs straight from (x1, top) to (x0, 0).
    const std::vector<float> rightBand{
        2.11666656f, 0.0f,         2.11666656f, 1.11414397f, 2.29650044f, 1.66191399f, 2.39119768f, 1.79420567f,
        2.54558086f, 1.84588194f,  3.141927f,   1.84691572f, 2.69234204f, 2.16524243f, 2.59260654f, 2.30089283f,
        2.59519053f, 2.46909976f,  2.79776216f, 3.04787588f, 2.27789736f, 2.70371079f, 2.15697432f, 2.67057323f,
        2.11666679f, 2.80654693f,  2.11666679f, 3.24838042f, 2.38796806f, 3.41116095f, 3.16156435f, 3.92430806f,
        3.32398963f, 3.9692018f,   3.46955585f, 3.91293931f, 3.56008649f, 3.7853632f,  3.55740571f, 3.61631656f,
        3.15949726f, 2.48253536f,  4.12377977f, 1.80040681f, 4.22416115f, 1.66283453f, 4.22222328f, 1.50520515f,
        4.13308144f, 1.37528741f,  3.97185087f, 1.32084954f, 2.73885107f, 1.31671512f, 2.36781454f, 0.181900904f,
        2.27221298f, 0.0510303527f};
    const std::vector<float> leftHalf{
        2.11666656f,  0.0f,        1.96202493f,  0.0501261652f, 1.86551917f,  0.180867568f, 1.48207998f, 1.32911801f,
        0.267684162f, 1.3249836f,  0.103805259f, 1.37827516f,   0.0131777069f, 1.50869346f, 0.0113044642f, 1.66740489f,
        0.113688461f, 1.80557466f, 1.07383645f,  2.4825356f,    0.676961482f, 3.6163168f,   0.673376441f, 3.78481412f,
        0.763002753f, 3.91242266f, 0.908052027f, 3.96949291f,   1.07073593f,  3.92637539f,  2.11666679f, 3.24838042f};
    const auto reversed = [](std::vector<float> c) {
        reverseContour(c);
        return c;
    };
    const std::vector<float> frame{-5.0f, -5.0f, 9.0f, -5.0f, 9.0f, 9.0f, -5.0f, 9.0f};
    const struct {
        const char* name;
        ContourList in;
    } cases[] = {
        {"halves", {leftHalf, rightBand}},
        {"halves wound apart", {leftHalf, reversed(rightBand)}},
        {"halves counter-clockwise", {reversed(leftHalf), reversed(rightBand)}},
        {"halves in a frame", {leftHalf, rightBand, frame}},
        {"rectangles sharing part of a side",
         {{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.25f, 2.0f, 0.25f, 2.0f, 0.75f, 1.0f, 0.75f}}},
    };
    Rng rng(1811);
    // At other sizes the sliver's crossings round elsewhere: where the sliver stays, merging its
    // near points closes it before the caps.
    std::vector<float> scales{1.0f};
    for (int k = 0; k < 40; ++k) scales.push_back(uniform(rng, 1.0f, 40.0f));
    for (const auto& c : cases)
        for (const float scale : scales)
            for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
                const bool nonzero = rule == kTessWindingNonzero;
                ContourList in = c.in;
                for (std::vector<float>& contour : in)
                    for (float& v : contour) v *= scale;
                const std::string name = std::string(c.name) + " x" + std::to_string(scale) + (nonzero ? " nonzero" : " odd");
                ContourList loops;
                windingBoundary(in, loops, rule);
                EXPECT_EQ(overlappingEdgePairs(loops), 0u) << name;
                checkMerge(name, in, rule, rng);
                PolygonSet set;
                contourListToPolygonSet(in, set);
                EXPECT_EQ(overlappingEdgePairs(set.extrusionOutline(nonzero).loops), 0u) << name << ", repaired for the walls";
                std::vector<Vec3> v, n;
                set.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 2, 0), nonzero, true);
                std::vector<float> soup;
                for (const Vec3& p : v) soup.insert(soup.end(), {p.x, p.y, p.z});
                const MeshCheck check = checkTriangleSoup(soup);
                EXPECT_TRUE(check.facets > 0 && check.closed() && check.touchingEdges == 0 && check.zeroAreaFacets == 0 &&
                            check.tJunctions == 0)
                    << name << ": " << check.summary();
            }
}

// The area wound twice or more either way against an exact count: axis-aligned rectangles wound
// either way, stacked, nested, sharing sides and crossing, summed cell by cell of the grid their
// sides make (each cell wound as its centre is).
TEST(RegionUnion, MultiplyWoundAreaMatchesAnExactCount) {
    Rng rng(3141);
    for (int round = 0; round < 40; ++round) {
        const int n = between(rng, 1, 12);
        ContourList in;
        std::vector<std::array<int, 5>> rects;  // x0, y0, x1, y1, winding
        for (int k = 0; k < n; ++k) {
            int x0 = between(rng, 0, 20), x1 = between(rng, 0, 20), y0 = between(rng, 0, 20), y1 = between(rng, 0, 20);
            if (x0 == x1 || y0 == y1) continue;
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            const bool ccw = between(rng, 0, 2) != 0;
            in.push_back(ccw ? std::vector<float>{float(x0), float(y0), float(x1), float(y0), float(x1), float(y1), float(x0), float(y1)}
                            : std::vector<float>{float(x0), float(y0), float(x0), float(y1), float(x1), float(y1), float(x1), float(y0)});
            rects.push_back({x0, y0, x1, y1, ccw ? 1 : -1});
        }
        double expected = 0.0;
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 20; ++y) {
                int w = 0;
                for (const auto& r : rects)
                    if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3]) w += r[4];
                expected += std::abs(w) >= 2 ? 1.0 : 0.0;
            }
        EXPECT_NEAR(multiplyWoundArea(in), expected, 1e-9) << "round " << round;
    }
}

// Loops (outer ones one way, holes the other) that share a stretch of an edge, as rounding leaves
// two regions once a sliver between them closes, are united where they share it. Where outer loops
// share only with outer loops and holes with holes, those that share nothing keep their points; a
// hole sharing with an outer loop unites everything.
// The region, and so the winding at every point away from the edges, stays; afterwards no two
// edges overlap. Each case also wound the other way round, and again with only one loop of each
// sharing pair flagged as moved (the others share nothing with each other, as a merge's loops
// some of which lost points since): the same loops come out.
TEST(RegionUnion, LoopsSharingAStretchAreUnited) {
    const std::vector<float> apart = squareLoop(100, 100, 10, true);
    // Slanted sides of one slope: a parallelogram resting on part of another's top side (edges of
    // different lengths along one line), and one below with sides of that slope on lines of their
    // own over the same span of x.
    const std::vector<float> lower{0, 0, 4, 2, 4, 12, 0, 10}, upper{1, 10.5f, 3, 11.5f, 3, 15, 1, 14};
    const std::vector<float> slantedApart{0, -10, 2, -9, 4, -8, 4, -5, 0, -7};
    const struct {
        const char* name;
        ContourList loops;
        size_t united;  // loops afterwards
        bool apartKept;
        size_t flagged;  // the loop flagged as moved
    } cases[] = {
        {"squares sharing a side", {rectContour(0, 0, 10, 10, true), rectContour(10, 0, 20, 10, true), apart}, 2, true, 1},
        {"squares sharing part of a side", {rectContour(0, 0, 10, 10, true), rectContour(10, 2, 20, 8, true), apart}, 2, true, 0},
        {"three in a row", {rectContour(0, 0, 10, 10, true), rectContour(10, 0, 20, 10, true), rectContour(20, 0, 30, 10, true), apart}, 2, true, 1},
        {"island resting on the side of its hole",
         {rectContour(-10, -10, 40, 40, true), rectContour(0, 0, 30, 30, false), rectContour(0, 10, 10, 20, true), apart}, 3, false, 2},
        {"frames sharing a side, each with a hole",
         {rectContour(0, 0, 10, 10, true), rectContour(2, 2, 8, 8, false), rectContour(10, 0, 20, 10, true), rectContour(12, 2, 18, 8, false), apart}, 4, true, 2},
        {"holes sharing a side", {rectContour(0, 0, 30, 10, true), rectContour(2, 2, 10, 8, false), rectContour(10, 2, 20, 8, false), apart}, 3, true, 1},
        {"holes sharing a side, an island in one",
         {rectContour(0, 0, 40, 40, true), rectContour(5, 5, 20, 35, false), rectContour(20, 5, 35, 35, false), rectContour(8, 8, 12, 12, true), apart}, 4, true, 2},
        {"parallelograms sharing part of a slanted side", {lower, upper, slantedApart}, 2, true, 1},
    };
    Rng rng(612);
    for (const auto& c : cases)
        for (const bool clockwise : {false, true})
            for (const bool onlyFlagged : {false, true}) {
                const std::string name = std::string(c.name) + (clockwise ? ", clockwise" : "") + (onlyFlagged ? ", one flagged" : "");
                ContourList in = c.loops;
                if (clockwise)
                    for (std::vector<float>& l : in) reverseContour(l);
                ContourList out = in;
                std::vector<uint8_t> moved(in.size(), 0);
                moved[c.flagged] = 1;
                uniteLoopsSharingStretches(out, 0, onlyFlagged ? &moved : nullptr);
                EXPECT_EQ(overlappingEdgePairs(out), 0u) << name;
                EXPECT_EQ(out.size(), c.united) << name;
                EXPECT_NEAR(loopsSignedArea(out), loopsSignedArea(in), 1e-9 * std::fabs(loopsSignedArea(in))) << name;
                if (c.apartKept) {
                    EXPECT_TRUE(std::find(out.begin(), out.end(), in.back()) != out.end()) << name << ": the loop apart changed";
                }
                const Extent e = extentOf(in);
                EdgeIndex index(in);
                for (int s = 0; s < 300; ++s) {
                    const double x = uniform(rng, float(e.x0), float(e.x1)), y = uniform(rng, float(e.y0), float(e.y1));
                    if (index.near(x, y, 1e-3 * e.size()) > 0) continue;
                    EXPECT_EQ(windingNumber(out, x, y), windingNumber(in, x, y)) << name << " at " << x << ", " << y;
                }
            }
}

// Contours that are their own boundary (a simple contour alone, an outline with simple holes apart
// from every other contour) touch nothing, and the repairs between merge and caps pass them by.
// Beside such groups: a contour pinched where one corner lies on one of its own edges (exactly, in
// floats) while its x coordinates, a few steps of the merge's grid or less, round onto that grid
// apart from each other, at many sizes; a diamond whose corner lies on a square's side behind
// contours that merging near points drops, first or later; squares touching at corners. Under
// both rules no loop corner lies on another loop's edge and the caps cover the merged region.
TEST(RegionUnion, RepairsPassByOnlyContoursThatTouchNothing) {
    const ContourList rings{circleLoop(500, 500, 30, 40, true), circleLoop(500, 500, 20, 40, false), circleLoop(600, 500, 12, 30, true)};
    const ContourList farSquare{squareLoop(990, 990, 10, true)};
    const std::vector<float> speck{300, 300, 300.00002f, 300, 300, 300.00002f};
    const ContourList diamondOnSquare{squareLoop(100, 100, 10, true), {115, 100, 120, 105, 115, 110, 110, 105}};
    const auto joined = [](std::initializer_list<ContourList> parts) {
        ContourList all;
        for (const ContourList& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<RandomCase> cases{
        {"speck first, a diamond's corner on a square's side", joined({{speck}, rings, diamondOnSquare, farSquare})},
        {"a diamond's corner on a square's side, speck last", joined({rings, diamondOnSquare, {speck}, farSquare})},
        {"squares touching at corners beside rings", joined({rings, {squareLoop(0, 0, 10, true), squareLoop(10, 10, 10, true)}})},
    };
    // Corner (w / 2, 1 / 2) on the edge from (0, 0) to (w, 1), w = 1.25 * 2^-m: on grids of a step
    // near 2^-m the edge's far end rounds down and the corner up, off the edge and clear of it.
    for (int m = 24; m <= 60; m += 2) {
        const float w = std::ldexp(1.25f, -m);
        const std::vector<float> pinched{0, 0, w, 1, 2, 1, w / 2, 0.5f, 2, 0};
        cases.push_back({"pinched at 2^-" + std::to_string(m), joined({rings, {pinched}, farSquare})});
    }
    Rng rng(2718);
    for (const RandomCase& c : cases)
        for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
            const std::string name = c.name + (rule == kTessWindingOdd ? " odd" : " nonzero");
            ContourList loops;
            std::vector<float> tri;
            if (rule == kTessWindingOdd) tessellateOdd(c.in, &tri, &loops);
            else tessellateNonzero(c.in, &tri, &loops);
            EXPECT_EQ(meetingEdgePairs(loops), 0u) << name;
            checkCaps(name, c.in, rng, rule);
        }
}

// Corners on other loops' edges are split into those edges before touching corners are parted,
// and a parted corner's new edges must then cross none of the split loops' edges. Two squares
// touch at a corner; inside the lower one, a hole's corner lies within the hair that corner moves
// by, and small islands in the hole rest a corner on its far sides, two on each, which splits them.
TEST(RegionUnion, PartedCornersCrossNoEdgeSplitBeforeThem) {
    const float e = std::ldexp(1.0f, -10);
    std::vector<float> hole{10 - e, 10 - e, 8, 5, 6, 4, 4, 6, 5, 8};
    ContourList in{squareLoop(0, 0, 10, true), squareLoop(10, 10, 10, true), hole};
    float cx = 0, cy = 0;
    for (size_t k = 0; k < hole.size(); k += 2) cx += hole[k] / 5, cy += hole[k + 1] / 5;
    // Sides 1 to 3 (not those of the corner near the squares'), a quarter from each end: the
    // island's corner lies on the side exactly, the rest reaches into the hole.
    for (size_t side = 1; side <= 3; ++side)
        for (const float t : {0.25f, 0.75f}) {
            const float* p = &hole[2 * side];
            const float* q = &hole[2 * ((side + 1) % 5)];
            const float mx = p[0] + t * (q[0] - p[0]), my = p[1] + t * (q[1] - p[1]);
            const float dx = 0.1f * (cx - mx), dy = 0.1f * (cy - my);
            std::vector<float> island{mx, my, mx + dx + 0.3f * dy, my + dy - 0.3f * dx, mx + dx - 0.3f * dy, my + dy + 0.3f * dx};
            if (contourShoelaceSum(island) < 0.0) reverseContour(island);
            in.push_back(island);
        }
    if (contourShoelaceSum(in[2]) > 0.0) reverseContour(in[2]);
    Rng rng(1618);
    for (const double rule : {kTessWindingNonzero, kTessWindingOdd}) {
        const std::string name = rule == kTessWindingOdd ? "odd" : "nonzero";
        ContourList loops;
        std::vector<float> tri;
        if (rule == kTessWindingOdd) tessellateOdd(in, &tri, &loops);
        else tessellateNonzero(in, &tri, &loops);
        EXPECT_EQ(meetingEdgePairs(loops), 0u) << name;
        checkCaps(name, in, rng, rule);
    }
}

// Holes taken out before a merge whose holes are dropped: the outer loops of the nonzero region
// (those wound counter-clockwise) come out the same, loop for loop and point for point (from
// wherever each starts). Each case also says how many contours may go, so that both the taking
// out and the keeping are seen.
TEST(RegionUnion, HolesApartLeaveTheOuterLoopsAsTheyAre) {
    // A wall's stroke of a 500-spike star: its miter ring crosses itself, the band's hole runs
    // up into every spike beside the ring's crossings.
    ContourList starWall;
    {
        PolygonSet outline;
        std::vector<float> star;
        for (int i = 0; i < 10000; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / 10000.0f;
            const float r = 400.0f + 60.0f * std::fabs(std::sin(3.14159265f * 500.0f * static_cast<float>(i) / 10000.0f));
            star.insert(star.end(), {r * std::cos(a), r * std::sin(a)});
        }
        contourListToPolygonSet({star}, outline);
        outline.strokeWalls(2.0f).toContourList(starWall);
    }
    const struct {
        const char* name;
        ContourList in;
        size_t taken;
    } cases[] = {
        {"a hole inside its outline", {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false)}, 1},
        {"a hole where two outlines overlap", {squareLoop(0, 0, 100, true), squareLoop(50, 0, 100, true), squareLoop(60, 10, 30, false)}, 1},
        {"a hole sharing a side with its outline", {squareLoop(0, 0, 100, true), rectContour(0, 10, 50, 50, false)}, 0},
        {"a hole's corner on its outline's side", {squareLoop(0, 0, 100, true), {50, 0, 40, 10, 50, 20, 60, 10}}, 0},
        {"a hole a hair inside its outline", {squareLoop(0, 0, 100, true), rectContour(1e-4f, 10, 50, 50, false)}, 0},
        {"a hole crossing its outline", {squareLoop(0, 0, 100, true), rectContour(-10, 10, 50, 50, false)}, 0},
        {"a hole out on its own", {squareLoop(0, 0, 100, true), squareLoop(200, 0, 50, false)}, 0},
        {"a hole holding an island, which holds a hole",
         {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false), squareLoop(20, 20, 60, true), squareLoop(30, 30, 40, false)}, 1},
        {"a hole crossing itself", {squareLoop(0, 0, 100, true), {10, 10, 60, 60, 60, 10, 10, 60}}, 0},
        {"clockwise on the whole", {squareLoop(0, 0, 100, false), squareLoop(10, 10, 80, true)}, 0},
        {"a star's wall", starWall, 1},
    };
    for (const auto& c : cases) {
        ContourList kept = c.in;
        dropHolesApart(kept);
        EXPECT_EQ(c.in.size() - kept.size(), c.taken) << c.name;
        EXPECT_EQ(outerLoops(kept), outerLoops(c.in)) << c.name;
    }
}

// Holes taken out where each lies in a wall of its own: the outer loops of the nonzero region come
// out the same, point for point. Each case says how many holes may go. The cases where none may go
// are those where taking a hole out would change the outer loops: a hole that holds an island, two
// holes of one wall that overlap (wound -1 there: in the region), a contour wound clockwise or one
// crossing itself that breaks a wall open (wound 0 across it).
TEST(RegionUnion, HolesInWallsLeaveTheOuterLoopsAsTheyAre) {
    const ContourList rings = overlappingRingLoops(200, 1.5f);
    const struct {
        const char* name;
        ContourList in;
        size_t taken;
    } cases[] = {
        {"a hole in its wall", {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false)}, 1},
        {"overlapping strokes of circles", rings, rings.size() / 2},
        {"a hole holding an island, which holds a hole",
         {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false), squareLoop(20, 20, 60, true), squareLoop(30, 30, 40, false)}, 1},
        // (Where they overlap they wind -1, a ring there winds 0 and its hole -1: an island.)
        {"two holes overlapping in one wall, a ring where they overlap",
         {squareLoop(0, 0, 100, true), squareLoop(10, 10, 50, false), squareLoop(40, 40, 50, false), squareLoop(45, 45, 10, true),
          squareLoop(47, 47, 6, false)},
         0},
        {"a clockwise contour across the wall", {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false), rectContour(-20, 40, 20, 60, false)}, 0},
        // (Wound counter-clockwise on the whole; its clockwise lobe crosses at x = 5 into the hole.)
        {"a figure eight across the wall", {squareLoop(0, 0, 100, true), squareLoop(10, 10, 80, false), {-30, 36, 20, 56, 20, 44, -30, 64}}, 0},
        {"a hole crossing its outline", {squareLoop(0, 0, 100, true), rectContour(-10, 10, 50, 50, false)}, 0},
        {"a hole a hair inside its outline", {squareLoop(0, 0, 100, true), rectContour(1e-4f, 10, 50, 50, false)}, 0},
        {"outlines only", {squareLoop(0, 0, 100, true), squareLoop(50, 50, 100, true)}, 0},
    };
    for (const auto& c : cases) {
        ContourList kept = c.in;
        dropHolesInWalls(kept);
        EXPECT_EQ(c.in.size() - kept.size(), c.taken) << c.name;
        EXPECT_EQ(outerLoops(kept), outerLoops(c.in)) << c.name;
    }
}

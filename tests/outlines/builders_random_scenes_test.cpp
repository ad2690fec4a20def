// The six outline builders over seeded random scenes of the shapes drawings hold where the builders
// have gone wrong: thin lenses overlapping other paths (an arrow's shaft into its head), arrows,
// paths that touch or wind twice, a shape drawn twice in one path, figure-8s (crossing, or lobes through one corner), stars of random radii, holes touching their outline,
// tiny shapes, and all of it up to 1e6 from the origin. Every solid a build makes is closed,
// oriented, without T-junctions (mesh check) and crosses itself nowhere (CGAL); its areas agree
// with Clipper's union and offset of the same outlines; a build that makes nothing is refused with
// the true reason. The same drawings built at the origin and 1e4 to 1e6 away make the same solids.
// KVQ_BUILDER_SCENES sets the number of scenes (default 60; 30 for the moved drawings).
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <tuple>
#include <vector>

#include "built_solids.h"
#include "cgal_reference.h"
#include "model/mesh_check.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "run_process.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"

namespace builder_scenes {

using Ring = std::vector<std::array<double, 2>>;
struct ScenePath {
    std::vector<Ring> contours;
};
struct SceneSpec {
    std::string what;
    std::vector<ScenePath> paths;
};

constexpr double kPi = 3.14159265358979323846;

Ring circle(double cx, double cy, double r, int n, double phase = 0) {
    Ring c;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * kPi * i / n;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

Ring turned(Ring c, double cx, double cy, double angle) {
    const double s = std::sin(angle), k = std::cos(angle);
    for (auto& p : c) {
        const double x = p[0], y = p[1];
        p = {cx + k * x - s * y, cy + s * x + k * y};
    }
    return c;
}

// A lens from (-len/2, 0) to (len/2, 0), `thick` across at its middle: two circular arcs.
Ring lens(double len, double thick, int n) {
    const double half = len / 2, sag = thick / 2;
    const double r = (half * half + sag * sag) / (2 * sag), a = std::asin(std::min(1.0, half / r));
    Ring c;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < n; ++i) {
            const double t = -a + 2 * a * i / n;
            const double x = r * std::sin(t), y = r * std::cos(t) - (r - sag);
            c.push_back(side == 0 ? std::array<double, 2>{-x, y} : std::array<double, 2>{x, -y});
        }
    return c;
}

Ring star(double cx, double cy, int points, double r1, double r2, double phase) {
    Ring c;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = phase + kPi * i / points, r = i % 2 ? r2 : r1;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

Ring square(double x, double y, double side, bool ccw = true) {
    Ring c{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    if (!ccw) std::reverse(c.begin(), c.end());
    return c;
}

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}
    double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
};

SceneSpec makeScene(Gen& g, double farthest) {
    SceneSpec s;
    const int kind = g.pick(0, 9);
    switch (kind) {
    case 0: {  // an arrow whose thin lens of a shaft runs into its head, as diagrams draw them
        const double len = g.uni(20, 80), thick = len * g.uni(0.01, 0.12), angle = g.uni(0, 2 * kPi);
        const double head = g.uni(4, 15);
        Ring shaft = turned(lens(len, thick, g.pick(8, 40)), 0, 0, angle);
        Ring tip{{len / 2 - head * 0.6, -head / 2}, {len / 2 + head * 0.6, 0}, {len / 2 - head * 0.6, head / 2}};
        s.what = "arrow with a lens shaft";
        s.paths = {{{shaft}}, {{turned(tip, 0, 0, angle)}}};
        if (g.pick(0, 1)) s.paths = {{{shaft, turned(tip, 0, 0, angle)}}};
        break;
    }
    case 1: {  // thin lenses crossing each other and a disc
        s.what = "overlapping lenses";
        for (int k = g.pick(2, 4); k-- > 0;) {
            const double len = g.uni(10, 60);
            s.paths.push_back({{turned(lens(len, len * g.uni(0.005, 0.2), g.pick(6, 30)), g.uni(-10, 10), g.uni(-10, 10), g.uni(0, kPi))}});
        }
        if (g.pick(0, 1)) s.paths.push_back({{circle(g.uni(-5, 5), g.uni(-5, 5), g.uni(3, 12), g.pick(12, 40))}});
        break;
    }
    case 2: {  // a thin lens alone
        const double len = g.uni(5, 60);
        s.what = "a thin lens alone";
        s.paths = {{{turned(lens(len, len * g.uni(0.005, 0.08), g.pick(6, 30)), 0, 0, g.uni(0, kPi))}}};
        break;
    }
    case 3: {  // a figure-8, one path crossing itself
        const double a = g.uni(2, 40);
        const int n = 2 * g.pick(8, 40) + 1;
        Ring c;
        for (int i = 0; i < n; ++i) {
            const double t = 2 * kPi * (i + 0.5) / n;
            c.push_back({a * std::cos(t), a * std::sin(2 * t) * g.uni(0.3, 0.5)});
        }
        s.what = "a figure-8";
        if (g.pick(0, 1)) {
            // Two lobes drawn as one path that comes back through a corner, as a drawing program
            // writes an 8 of two curves; the lobes turn opposite ways or, as an infinity sign, alike.
            const bool alike = g.pick(0, 1);
            const int m = g.pick(6, 30);
            c.clear();
            for (const double side : {1.0, -1.0})
                for (int i = 0; i < m; ++i) {
                    const double t = (side > 0 ? kPi : 0.0) + (side > 0 || alike ? 1 : -1) * 2 * kPi * i / m;
                    c.push_back({side * a / 2 + a / 2 * std::cos(t), a / 2 * std::sin(t)});
                }
            c[0] = c[size_t(m)] = {0.0, 0.0};
            s.what = alike ? "two lobes through one corner, alike" : "a figure-8 through one corner";
        }
        s.paths = {{{turned(c, 0, 0, g.uni(0, kPi))}}};
        break;
    }
    case 4: {  // stars with random radii
        s.what = "stars";
        for (int k = g.pick(1, 3); k-- > 0;) {
            const double r1 = g.uni(8, 60);
            s.paths.push_back({{star(g.uni(-30, 30), g.uni(-30, 30), g.pick(3, 24), r1, r1 * g.uni(0.05, 0.9), g.uni(0, kPi))}});
        }
        break;
    }
    case 5: {  // paths touching along an edge or at a corner, or one winding twice
        const double side = g.uni(5, 40);
        s.what = "touching paths";
        s.paths = {{{square(0, 0, side)}}, {{square(side, g.pick(0, 1) ? 0 : side, side)}}};
        if (g.pick(0, 1)) {
            Ring twice = circle(0, 0, side, g.pick(12, 40));
            const size_t n = twice.size();
            for (size_t i = 0; i < n; ++i) twice.push_back(twice[i]);
            s.what = "a circle wound twice";
            s.paths = {{{twice}}};
        }
        break;
    }
    case 6: {  // a hole touching its outline along an edge or at a corner
        const double side = g.uni(10, 50), inner = side * g.uni(0.2, 0.6);
        const bool corner = g.pick(0, 1);
        Ring hole = square(corner ? side / 2 : 0, corner ? 0 : side * 0.2, inner, false);
        if (corner) hole = {{side / 2, 0}, {side / 2 + inner / 2, inner}, {side / 2 - inner / 2, inner}};
        s.what = "a hole touching its outline";
        s.paths = {{{square(0, 0, side), hole}}};
        break;
    }
    case 7: {  // tiny shapes: too small, never without area
        s.what = "a tiny circle";
        s.paths = {{{circle(0, 0, std::pow(10.0, g.uni(-4, -1)), g.pick(8, 32))}}};
        break;
    }
    case 8: {  // no area at all, or none by the odd rule: a shape drawn twice in one path
        s.what = "a line drawn as a closed path";
        const double len = g.uni(1, 50);
        s.paths = {{{{{0, 0}, {len, len * 0.5}, {2 * len, len}}}}};
        if (g.pick(0, 1)) {
            const bool again = g.pick(0, 1);
            const Ring shape = g.pick(0, 1) ? square(0, 0, len) : star(0, 0, g.pick(3, 12), len, len * g.uni(0.2, 0.9), 0);
            Ring second = shape;
            if (!again) std::reverse(second.begin(), second.end());
            s.what = again ? "a shape drawn twice in one path" : "a shape drawn there and back in one path";
            s.paths = {{{shape, second}}};
        }
        break;
    }
    default: {  // a mix: a star over an arrow
        const double len = g.uni(20, 60);
        s.what = "a star over an arrow";
        s.paths = {{{turned(lens(len, len * g.uni(0.01, 0.1), 20), 0, 0, g.uni(0, kPi))}},
                   {{star(g.uni(-10, 10), g.uni(-10, 10), g.pick(5, 16), g.uni(10, 30), g.uni(2, 10), 0)}}};
        break;
    }
    }
    // Small drawings (2 mm) and drawings far out (up to 1e6).
    const int where = g.pick(0, 5);
    double scale = 1, dx = 0, dy = 0;
    if (where == 1) scale = g.uni(0.03, 0.2), s.what += ", 2 mm";
    if (where >= 4) {
        dx = g.uni(-farthest, farthest), dy = g.uni(-farthest, farthest);
        std::ostringstream o;
        o << ", at (" << dx << ", " << dy << ")";
        s.what += o.str();
    }
    for (ScenePath& p : s.paths)
        for (Ring& c : p.contours)
            for (auto& q : c) q = {static_cast<float>(q[0] * scale + dx), static_cast<float>(q[1] * scale + dy)};
    return s;
}

std::vector<BezierPath> toPaths(const SceneSpec& s) {
    std::vector<BezierPath> out;
    for (const ScenePath& p : s.paths) {
        BezierPath path;
        for (const Ring& r : p.contours) {
            BezierContour c;
            for (const auto& q : r) c.addPoint(Vec2(static_cast<float>(q[0]), static_cast<float>(q[1])));
            c.closed = 1;
            path.addContour(std::move(c));
        }
        out.push_back(std::move(path));
    }
    return out;
}

// ---- Clipper, on a grid fine enough for the scene ----

struct Grid {
    double k = 1;
    ClipperLib::IntPoint at(double x, double y) const { return {std::llround(x * k), std::llround(y * k)}; }
    ClipperLib::Path path(const Ring& r) const {
        ClipperLib::Path p;
        for (const auto& q : r) p.push_back(at(q[0], q[1]));
        return p;
    }
    double area(const ClipperLib::Paths& ps) const {
        double a = 0;
        for (const auto& p : ps) a += ClipperLib::Area(p);
        return a / (k * k);
    }
};

Grid gridFor(const SceneSpec& s) {
    double largest = 1e-9;
    for (const ScenePath& p : s.paths)
        for (const Ring& r : p.contours)
            for (const auto& q : r) largest = std::max({largest, std::fabs(q[0]), std::fabs(q[1])});
    return Grid{1e12 / (largest + 100)};
}

ClipperLib::Paths clip(ClipperLib::ClipType op, const ClipperLib::Paths& a, const ClipperLib::Paths& b,
                       ClipperLib::PolyFillType fa = ClipperLib::pftNonZero, ClipperLib::PolyFillType fb = ClipperLib::pftNonZero) {
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    if (!b.empty()) c.AddPaths(b, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(op, out, fa, fb);
    return out;
}

// The outer loops of the union alone (holes filled).
ClipperLib::Paths outerOf(const ClipperLib::Paths& u) {
    ClipperLib::Paths outer;
    for (const auto& p : clip(ClipperLib::ctUnion, u, {}))
        if (ClipperLib::Area(p) > 0) outer.push_back(p);
    return clip(ClipperLib::ctUnion, outer, {});
}

// The points within r of the closed outline (both sides), round joins.
ClipperLib::Paths band(const Grid& g, const Ring& r, double dist) {
    ClipperLib::ClipperOffset o;
    o.ArcTolerance = std::max(1.0, 1e-3 * dist * g.k);
    o.AddPath(g.path(r), ClipperLib::jtRound, ClipperLib::etClosedLine);
    ClipperLib::Paths out;
    o.Execute(out, dist * g.k);
    return out;
}

// The ring turned counter-clockwise, as the walls take it.
Ring counterClockwise(Ring r) {
    double s = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const auto& a = r[(i + r.size() - 1) % r.size()];
        s += a[0] * r[i][1] - r[i][0] * a[1];
    }
    if (s < 0) std::reverse(r.begin(), r.end());
    return r;
}

// The builders' wall ring: every corner moved h along its bisector's normal (side +1: outside).
Ring miterRing(const Ring& ccw, double h, double side) {
    const size_t n = ccw.size();
    Ring out;
    for (size_t i = 0; i < n; ++i) {
        const auto &a = ccw[(i + n - 1) % n], &b = ccw[i], &c = ccw[(i + 1) % n];
        double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - b[0], vy = c[1] - b[1];
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        ux /= lu, uy /= lu, vx /= lv, vy /= lv;
        double sx = ux + vx, sy = uy + vy;
        const double ls = std::hypot(sx, sy);
        if (!(ls > 1e-12)) {
            out.push_back(b);
            continue;
        }
        sx /= ls, sy /= ls;
        out.push_back({b[0] + side * h * sy, b[1] - side * h * sx});  // side +1: right (outside)
    }
    return out;
}

bool simpleRing(const Ring& r) {
    const size_t n = r.size();
    const auto cross = [](const std::array<double, 2>& o, const std::array<double, 2>& a, const std::array<double, 2>& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;
            const auto &a = r[i], &b = r[(i + 1) % n], &c = r[j], &d = r[(j + 1) % n];
            const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
            if (((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0)) return false;
        }
    return true;
}

// The least and greatest flange of one path's walls of half-width h: the outer miter rings,
// less the points inside the outline farther than h from it (the stroke's holes hold no point
// within h, and the octagons reach at most h / cos(pi / 8)). A contour crossing itself is walled
// as the loops of what it encloses (nonzero): that path is left unbounded. Where the inner miter ring is used (no corner
// sharper than 60 degrees), its corner a is h sin(a / 2) from the outline's edges, not h: the
// least area allows for that along every edge and at every corner (`slack`). Regions added to
// least and most; false where the path has no bound (`exact` cleared where least is not one).
bool flangeBounds(const Grid& g, const ScenePath& p, double h, ClipperLib::Paths& least, ClipperLib::Paths& most, double& slack,
                  bool& exact) {
    std::vector<Ring> loops;
    for (const Ring& raw : p.contours) {
        if (raw.size() < 3) continue;
        if (simpleRing(raw)) {
            loops.push_back(raw);
            continue;
        }
        // Where the contour crosses itself, how its loops meet is the builder's to choose (the
        // miter rings of a pinched loop wind around points farther than h): no bound here.
        exact = false;
        return false;
    }
    for (const Ring& raw : loops) {
        const Ring r = counterClockwise(raw);
        const size_t n = r.size();
        double twice = 0, shortest = 1e300;
        for (size_t i = 0; i < n; ++i) {
            const auto &a = r[(i + n - 1) % n], &b = r[i];
            twice += a[0] * b[1] - b[0] * a[1];
            shortest = std::min(shortest, std::hypot(b[0] - a[0], b[1] - a[1]));
        }
        if (!(std::fabs(twice) >= 10)) continue;
        // The builder drops points within 0.1 of the one before; the rings here would not.
        if (shortest < 0.3) exact = false;
        const ClipperLib::Paths outer{g.path(miterRing(r, h, 1))}, inside{g.path(r)};
        const ClipperLib::Paths farHole = clip(ClipperLib::ctDifference, inside, band(g, r, h));
        const ClipperLib::Paths nearHole = clip(ClipperLib::ctDifference, inside, band(g, r, h / std::cos(kPi / 8) * 1.001));
        for (const auto& q : clip(ClipperLib::ctDifference, outer, farHole)) least.push_back(q);
        for (const auto& q : clip(ClipperLib::ctDifference, outer, nearHole)) most.push_back(q);
        // sin(a / 2) at every corner (1 where it turns right: the inner ring keeps h there).
        std::vector<double> keep(n, 1.0);
        bool sharp = false;
        for (size_t i = 0; i < n; ++i) {
            const auto &a = r[(i + n - 1) % n], &b = r[i], &c = r[(i + 1) % n];
            const double turn = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
            const double cosTurn = ((b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1])) /
                                   (std::hypot(b[0] - a[0], b[1] - a[1]) * std::hypot(c[0] - b[0], c[1] - b[1]));
            const double inner = kPi - std::acos(std::clamp(cosTurn, -1.0, 1.0));
            if (turn <= 0) continue;
            keep[i] = std::sin(inner / 2);
            sharp = sharp || inner < kPi / 3;
        }
        if (sharp) continue;  // the stroke's holes, exact
        for (size_t i = 0; i < n; ++i) {
            const auto &b = r[i], &c = r[(i + 1) % n];
            slack += std::hypot(c[0] - b[0], c[1] - b[1]) * h * (1 - std::min(keep[i], keep[(i + 1) % n]));
            slack += h * h * (1 / keep[i] - 1);
        }
    }
    return true;
}

// ---- the meshes ----

CorkTriMesh corkOf(const std::vector<PLXRmesh>& solid, std::vector<uint32_t>& tris, std::vector<float>& verts) {
    std::map<std::tuple<float, float, float>, uint32_t> index;
    tris.clear(), verts.clear();
    for (const PLXRmesh& m : solid) {
        const size_t count = m.indices.empty() ? m.vertices.size() : m.indices.size();
        for (size_t i = 0; i < count; ++i) {
            const Vec3& v = m.vertices[m.indices.empty() ? i : m.indices[i]];
            const auto [it, added] = index.try_emplace({v.x, v.y, v.z}, static_cast<uint32_t>(verts.size() / 3));
            if (added) verts.insert(verts.end(), {v.x, v.y, v.z});
            tris.push_back(it->second);
        }
    }
    CorkTriMesh c;
    c.n_triangles = static_cast<uint32_t>(tris.size() / 3);
    c.n_vertices = static_cast<uint32_t>(verts.size() / 3);
    c.triangles = tris.data();
    c.vertices = verts.data();
    return c;
}

// "" when every solid of the pool is sound and crosses itself nowhere, else what the first is not.
std::string unsoundSolid(const MeshPool& pool) {
    size_t k = 0;
    std::vector<uint32_t> tris;
    std::vector<float> verts;
    for (const std::vector<PLXRmesh>& solid : built_solids::of(pool)) {
        const MeshCheck c = checkMeshes(solid);
        if (!c.sound()) return "solid " + std::to_string(k) + ": " + c.summary();
        const long crossing = cgalSelfIntersectingPairs(corkOf(solid, tris, verts));
        if (crossing != 0) return "solid " + std::to_string(k) + ": " + std::to_string(crossing) + " pairs of facets crossing (CGAL)";
        ++k;
    }
    return "";
}

// Signed volume in doubles about the mesh's first corner: about the origin, corners 1e6 out would
// cancel to nothing.
double volumeOf(const PLXRmesh& m) {
    const size_t count = m.indices.empty() ? m.vertices.size() : m.indices.size();
    if (count < 3) return 0;
    const auto at = [&](size_t i) { return m.vertices[m.indices.empty() ? i : m.indices[i]]; };
    const Vec3 o = at(0);
    double v = 0;
    for (size_t i = 0; i + 2 < count; i += 3) {
        const Vec3 a = at(i), b = at(i + 1), c = at(i + 2);
        const double ax = double(a.x) - o.x, ay = double(a.y) - o.y, az = double(a.z) - o.z;
        const double bx = double(b.x) - o.x, by = double(b.y) - o.y, bz = double(b.z) - o.z;
        const double cx = double(c.x) - o.x, cy = double(c.y) - o.y, cz = double(c.z) - o.z;
        v += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
    }
    return v / 6;
}

// Area of the leading meshes 0 to `height` high (the flange or the floor) from their volume.
double leadingSlabArea(const MeshPool& pool, float height) {
    double v = 0;
    for (const PLXRmesh& m : pool.meshes) {
        if (!(m.box.min.y == 0.0f && m.box.max.y == height)) break;
        v += volumeOf(m);
    }
    return v / height;
}

const char* kBuilders[] = {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"};
const int kTypes[] = {kConvertExtrusion, kConvertCookieCutter, kConvertJewelBox, kConvertStencil, kConvertStencilBox, kConvertEmboss};

void build(int b, MeshPool& pool, std::vector<BezierPath> paths, bool fit) {
    Scene scene;
    const BedLimits bed = BedLimits::round(65, 130);
    switch (b) {
    case 0: buildExtrusion(pool, scene, paths, 2.0f, 0xff3399ffu, fit, bed, 0.1f); break;
    case 1:
        for (BezierPath& p : paths) p.scale(-1.0f, 1.0f);
        buildCookieCutter(pool, paths, 0xff3399ffu, fit, bed);
        break;
    case 2: buildJewelBox(pool, scene, paths, 2.0f, 0xff3399ffu, fit, bed, true, 0.1f); break;
    case 3: buildStencil(pool, paths, 0xff3399ffu, fit, bed, true, 0.1f); break;
    case 4: buildStencilBox(pool, scene, paths, 0xff3399ffu, fit, bed, 0.1f); break;
    default: buildEmboss(pool, scene, paths, 0xff3399ffu, fit, bed, 0.1f); break;
    }
}

// What is wrong with builder b's work on the scene; "" when nothing.
std::string judge(int b, const SceneSpec& s) {
    const std::vector<BezierPath> paths = toPaths(s);
    const Grid g = gridFor(s);
    ClipperLib::Paths all;
    for (const ScenePath& p : s.paths)
        for (const Ring& r : p.contours) all.push_back(g.path(r));
    // How far out the corners lie (their rounding) and how wide the drawing is.
    double extent = 0, x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const ScenePath& p : s.paths)
        for (const Ring& r : p.contours)
            for (const auto& q : r) {
                extent = std::max({extent, std::fabs(q[0]), std::fabs(q[1])});
                x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
            }
    const double span = std::max(x1 - x0, y1 - y0), unionArea = g.area(outerOf(all));
    // Flattening drops corners within its tolerance (0.1) of the last one kept: areas may differ
    // by that much along every side.
    double perimeter = 0;
    for (const ScenePath& p : s.paths)
        for (const Ring& r : p.contours)
            for (size_t i = 0; i < r.size(); ++i)
                perimeter += std::hypot(r[i][0] - r[(i + 1) % r.size()][0], r[i][1] - r[(i + 1) % r.size()][1]);
    const double flattening = 0.1 * perimeter;
    MeshPool pool;
    build(b, pool, paths, false);
    if (pool.meshes.empty()) {
        const BuildShortfall why = diagnoseEmptyBuild(kTypes[b], paths);
        // A shape a millionth as wide as it is long is a line drawn with rounding (its doubled
        // area against the square of its length, as the refusal measures it). The extrusion fills
        // each path by the odd rule: a shape drawn twice in one path encloses nothing there.
        double filled = unionArea;
        if (b == 0) {
            filled = 0;
            for (const ScenePath& p : s.paths) {
                ClipperLib::Paths ps;
                for (const Ring& r : p.contours) ps.push_back(g.path(r));
                filled += g.area(clip(ClipperLib::ctUnion, ps, {}, ClipperLib::pftEvenOdd));
            }
        }
        const bool hasArea = 2 * filled > 1e-6 * span * span;
        if (hasArea && why.kind != BuildShortfall::kTooSmall)
            return "refused as " + std::string(why.kind == BuildShortfall::kNoArea ? "enclosing no area" : why.kind == BuildShortfall::kNone ? "nothing wrong" : "too long") +
                   " where the outlines enclose " + std::to_string(filled);
        if (!hasArea && why.kind != BuildShortfall::kNoArea) return "refused for a reason other than no area where there is none";
        return "";
    }
    std::string bad = unsoundSolid(pool);
    if (!bad.empty()) return bad;
    const auto near = [](double got, double want, double tol) { return std::fabs(got - want) <= tol; };
    std::ostringstream o;
    if (b == 0 || b == 3) {  // every path by the odd rule; the stencil's framed plate by the odd rule
        double want = 0, tol0 = 0;
        if (b == 0) {
            for (const ScenePath& p : s.paths) {
                ClipperLib::Paths ps;
                for (const Ring& r : p.contours) ps.push_back(g.path(r));
                want += g.area(clip(ClipperLib::ctUnion, ps, {}, ClipperLib::pftEvenOdd));
            }
        } else {
            ClipperLib::Paths ps = all;
            ps.push_back(g.path({{x0 - 5, y0 - 5}, {x1 + 5, y0 - 5}, {x1 + 5, y1 + 5}, {x0 - 5, y1 + 5}}));
            want = g.area(clip(ClipperLib::ctUnion, ps, {}, ClipperLib::pftEvenOdd));
            tol0 = 0.1 * 2 * (x1 - x0 + y1 - y0 + 20);  // the frame stands on the flattened outlines' box
        }
        double got = 0;
        for (const PLXRmesh& m : pool.meshes) got += volumeOf(m) / 2;
        // Float corners far out round by up to 2^-24 of the coordinate.
        const double tol = 1e-3 * want + 1e-6 * extent * std::sqrt(want + 1) * 40 + 1e-3 + flattening + tol0;
        if (!near(got, want, tol)) o << "area " << got << " where Clipper's odd-rule union has " << want;
    } else if (b == 1) {  // the flanges, one solid where they overlap, within the union of their walls' bounds
        ClipperLib::Paths least, most;
        double slack = 0;
        bool exact = true, bounded = true;
        for (const ScenePath& p : s.paths) bounded = flangeBounds(g, p, 5.0, least, most, slack, exact) && bounded;
        const double lo = g.area(clip(ClipperLib::ctUnion, least, {})) - slack;
        const double hi = bounded ? g.area(clip(ClipperLib::ctUnion, most, {})) : std::numeric_limits<double>::infinity();
        const double got = leadingSlabArea(pool, 2.0f);
        const double tol = 1e-3 * hi + 1e-6 * extent * std::sqrt(hi + 1) * 40 + 1e-3 + flattening;
        if (got > hi + tol || (exact && got < lo - tol))
            o << "flange area " << got << " where Clipper's walls give " << lo << " to " << hi;
    } else {  // the box's floor and the plaque's plate: the outlines grown, holes filled
        const double grow = b == 5 ? 3.0 : 5.0;
        ClipperLib::Paths kept, grown;
        for (const ScenePath& p : s.paths)
            for (const Ring& r : p.contours) {
                double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
                for (const auto& q : r) x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
                if (r.size() < 3 || !(x1 - x0 > 1) || !(y1 - y0 > 1)) continue;
                kept.push_back(g.path(r));
                for (const auto& q : band(g, r, grow / std::cos(kPi / 8) * 1.001)) grown.push_back(q);
                grown.push_back(g.path(r));
            }
        const double least = g.area(outerOf(kept)), most = g.area(outerOf(grown));
        const double got = leadingSlabArea(pool, 2.0f);
        const double tol = 1e-3 * most + 1e-6 * extent * std::sqrt(most + 1) * 40 + 1e-3 + flattening;
        if (least > 0 && !(got >= least - tol && got <= most + tol))
            o << "floor area " << got << " where the outlines cover " << least << " and grown by " << grow << " at most " << most;
    }
    if (!o.str().empty()) return o.str();
    // The real import fits the result onto the bed: the same solids, scaled.
    MeshPool fitted;
    build(b, fitted, paths, true);
    bad = unsoundSolid(fitted);
    return bad.empty() ? "" : "fitted: " + bad;
}

}  // namespace builder_scenes

namespace builder_scenes {

// Builds every scene with every builder; a failure per scene and builder, and a count per builder.
void runScenes(double farthest, uint64_t firstSeed) {
    const char* env = std::getenv("KVQ_BUILDER_SCENES");
    const int scenes = env ? std::max(1, std::atoi(env)) : 60;
    std::map<std::string, int> failures;
    int shown = 0;
    for (int k = 0; k < scenes; ++k) {
        Gen g(firstSeed + static_cast<uint64_t>(k));
        const SceneSpec s = makeScene(g, farthest);
        for (int b = 0; b < 6; ++b) {
            const std::string why = judge(b, s);
            if (why.empty()) continue;
            ++failures[kBuilders[b]];
            if (shown++ < 40) ADD_FAILURE() << "scene " << k << " (" << s.what << "), " << kBuilders[b] << ": " << why;
        }
    }
    for (const auto& [name, count] : failures) ADD_FAILURE() << name << ": " << count << " of " << scenes << " scenes";
}

}  // namespace builder_scenes

// Drawings up to 1e3 from the origin.
TEST(BuilderScenes, SoundSolidsAreasAgreeWithClipperOrTheTrueRefusal) { builder_scenes::runScenes(1e3, 1000); }

// Drawings up to 9.5e5 from the origin, where the input is still accepted: built about their own
// centre, thin lenses stay lenses, star tips keep their flange, and no solid has open, misoriented
// or touching edges.
TEST(BuilderScenes, FarFromTheOrigin) { builder_scenes::runScenes(9.5e5, 5000); }

namespace builder_scenes {

// ---- the same drawing at the origin and far out ----

struct Built {
    MeshPool pool;
    Scene scene;
    bool made = false;
};

Built buildKept(int b, const SceneSpec& s) {
    Built out;
    std::vector<BezierPath> paths = toPaths(s);
    const BedLimits bed = BedLimits::round(65, 130);
    switch (b) {
    case 0: buildExtrusion(out.pool, out.scene, paths, 2.0f, 0xff3399ffu, false, bed, 0.1f); break;
    case 1:
        for (BezierPath& p : paths) p.scale(-1.0f, 1.0f);
        buildCookieCutter(out.pool, paths, 0xff3399ffu, false, bed);
        break;
    case 2: buildJewelBox(out.pool, out.scene, paths, 2.0f, 0xff3399ffu, false, bed, true, 0.1f); break;
    case 3: buildStencil(out.pool, paths, 0xff3399ffu, false, bed, true, 0.1f); break;
    case 4: buildStencilBox(out.pool, out.scene, paths, 0xff3399ffu, false, bed, 0.1f); break;
    default: buildEmboss(out.pool, out.scene, paths, 0xff3399ffu, false, bed, 0.1f); break;
    }
    out.made = !out.pool.meshes.empty();
    return out;
}

std::vector<std::array<double, 3>> cornersOf(const PLXRmesh& m) {
    std::vector<std::array<double, 3>> c;
    const size_t count = m.indices.empty() ? m.vertices.size() : m.indices.size();
    for (size_t i = 0; i < count; ++i) {
        const Vec3& v = m.vertices[m.indices.empty() ? i : m.indices[i]];
        c.push_back({v.x, v.y, v.z});
    }
    return c;
}

// The least corner of every mesh of the pool, in doubles.
std::array<double, 3> poolLow(const MeshPool& pool) {
    std::array<double, 3> lo{1e300, 1e300, 1e300};
    for (const PLXRmesh& m : pool.meshes)
        for (const auto& c : cornersOf(m))
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]);
    return lo;
}

// How far two meshes of the same solid differ, each taken from its pool's low corner: their
// boxes and their volumes.
std::string meshesDiffer(const PLXRmesh& a, const std::array<double, 3>& la, const PLXRmesh& b, const std::array<double, 3>& lb,
                         double within) {
    std::array<double, 3> a0{1e300, 1e300, 1e300}, a1{-1e300, -1e300, -1e300}, b0 = a0, b1 = a1;
    for (const auto& c : cornersOf(a))
        for (int k = 0; k < 3; ++k) a0[k] = std::min(a0[k], c[k] - la[k]), a1[k] = std::max(a1[k], c[k] - la[k]);
    for (const auto& c : cornersOf(b))
        for (int k = 0; k < 3; ++k) b0[k] = std::min(b0[k], c[k] - lb[k]), b1[k] = std::max(b1[k], c[k] - lb[k]);
    std::ostringstream o;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a0[k] - b0[k]) > within || std::fabs(a1[k] - b1[k]) > within)
            o << "box " << a0[k] << ".." << a1[k] << " against " << b0[k] << ".." << b1[k] << " along axis " << k;
    // A strip `within` wide along the box's sides, as high as the mesh.
    const double va = volumeOf(a), vb = volumeOf(b), strip = within * 2 * ((a1[0] - a0[0]) + (a1[2] - a0[2])) * (a1[1] - a0[1]);
    if (o.str().empty() && std::fabs(va - vb) > 1e-4 * std::fabs(va) + strip) o << "volume " << va << " against " << vb;
    return o.str();
}

// What admesh had to mend in the solid written as a binary STL, moved by `by`; empty when nothing.
ProcessResult admeshOn(const std::vector<PLXRmesh>& solid, const std::string& path, double by) {
    std::vector<std::array<double, 3>> corners;
    for (const PLXRmesh& m : solid)
        for (const auto& c : cornersOf(m)) corners.push_back(c);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        char header[80] = {};
        out.write(header, 80);
        const uint32_t n = static_cast<uint32_t>(corners.size() / 3);
        out.write(reinterpret_cast<const char*>(&n), 4);
        for (size_t i = 0; i + 2 < corners.size(); i += 3) {
            float f[12] = {};
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) f[3 + 3 * k + a] = static_cast<float>(corners[i + k][a] + by);
            out.write(reinterpret_cast<const char*>(f), sizeof f);
            out.write("\0\0", 2);
        }
    }
    ProcessResult p = runProcess({"admesh", path}, 5000);
    std::remove(path.c_str());
    return p;
}

std::string admeshMends(const std::vector<PLXRmesh>& solid, const std::string& path) {
    ProcessResult p = admeshOn(solid, path, 0.0);
    // admesh 0.98 never returns on some solids with a corner at the origin (a box 13.390625 by 2
    // by 13.390625 there; it takes milliseconds on the others): the same solid moved by 1 is
    // judged instead.
    if (p.timedOut) p = admeshOn(solid, path, 1.0);
    if (p.exitStatus != 0) return "admesh failed (" + std::to_string(p.exitStatus) + "): " + p.err;
    std::string mends;
    for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added", "Facets reversed", "Backwards edges"}) {
        const size_t at = p.out.find(label);
        if (at == std::string::npos) return std::string("admesh gave no ") + label;
        const long n = std::strtol(p.out.c_str() + p.out.find(':', at) + 1, nullptr, 10);
        if (n != 0) mends += std::string(mends.empty() ? "" : ", ") + label + " " + std::to_string(n);
    }
    return mends;
}

}  // namespace builder_scenes

// The same drawings at the origin and moved 1e4 to 1e6 away (by a float, so that both hold the
// same corners): every builder makes the same solids, congruent within the rounding of the
// drawing's own size, each sound by the mesh check, CGAL and admesh; the scene models far out
// stand where the drawing is. KVQ_BUILDER_SCENES sets the number of drawings.
TEST(BuilderScenes, FarOutTheSameSolidsAsAtTheOrigin) {
    using namespace builder_scenes;
    const char* env = std::getenv("KVQ_BUILDER_SCENES");
    const int scenes = env ? std::max(1, std::atoi(env)) : 30;
    const std::string stl = ::testing::TempDir() + "far_solid_" + std::to_string(::getpid()) + ".stl";
    int failed = 0;
    for (int k = 0; k < scenes && failed < 20; ++k) {
        Gen g(9000 + static_cast<uint64_t>(k));
        SceneSpec far = makeScene(g, 0);
        const double d[2] = {(g.pick(0, 1) ? 1 : -1) * std::pow(10.0, g.uni(4, 6)), (g.pick(0, 1) ? 1 : -1) * std::pow(10.0, g.uni(4, 6))};
        const float shift[2] = {static_cast<float>(d[0]), static_cast<float>(d[1])};
        SceneSpec near = far;
        for (size_t p = 0; p < far.paths.size(); ++p)
            for (size_t c = 0; c < far.paths[p].contours.size(); ++c)
                for (size_t i = 0; i < far.paths[p].contours[c].size(); ++i) {
                    auto& q = far.paths[p].contours[c][i];
                    q = {static_cast<float>(q[0] + shift[0]), static_cast<float>(q[1] + shift[1])};
                    near.paths[p].contours[c][i] = {static_cast<float>(q[0] - shift[0]), static_cast<float>(q[1] - shift[1])};
                }
        double span = 0;
        for (const ScenePath& p : near.paths)
            for (const Ring& r : p.contours)
                for (const auto& q : r) span = std::max({span, std::fabs(q[0]), std::fabs(q[1])});
        // Flattening keeps a point only farther than 0.1 from the last one kept: a rounding of the
        // drawing's own size may keep another.
        const double within = 0.1 + 1e-5 * std::max(span, 1.0);
        std::ostringstream where;
        where << "scene " << k << " (" << far.what << ") moved by (" << shift[0] << ", " << shift[1] << ")";
        for (int b = 0; b < 6; ++b) {
            const Built a = buildKept(b, near), f = buildKept(b, far);
            std::string bad;
            if (a.made != f.made) {
                bad = f.made ? "made only far out" : "made only at the origin";
            } else if (f.pool.meshes.size() != a.pool.meshes.size()) {
                bad = std::to_string(f.pool.meshes.size()) + " meshes far out, " + std::to_string(a.pool.meshes.size()) + " at the origin";
            } else if (f.made) {
                bad = unsoundSolid(f.pool);
                size_t n = 0;
                for (const std::vector<PLXRmesh>& solid : built_solids::of(f.pool)) {
                    if (!bad.empty()) break;
                    const std::string mends = admeshMends(solid, stl);
                    if (!mends.empty()) bad = "solid " + std::to_string(n) + ": admesh " + mends;
                    ++n;
                }
                const auto la = poolLow(a.pool), lf = poolLow(f.pool);
                for (size_t m = 0; bad.empty() && m < a.pool.meshes.size(); ++m) {
                    const std::string differ = meshesDiffer(f.pool.meshes[m], lf, a.pool.meshes[m], la, within);
                    if (!differ.empty()) bad = "mesh " + std::to_string(m) + " far out against at the origin: " + differ;
                }
                // The models far out stand where the drawing is: their boxes are those at the origin, moved.
                for (size_t m = 0; bad.empty() && m < a.scene.models.size() && m < f.scene.models.size(); ++m) {
                    const Box3 &ba = a.scene.models[m].worldBox, &bf = f.scene.models[m].worldBox;
                    const double dx = double(bf.min.x) - ba.min.x - shift[0], dz = double(bf.min.z) - ba.min.z - shift[1];
                    if (std::fabs(dx) > 0.5 || std::fabs(dz) > 0.5 || bf.min.y != ba.min.y)
                        bad = "model " + std::to_string(m) + " stands " + std::to_string(dx) + ", " + std::to_string(dz) + " off the drawing's place";
                }
                if (bad.empty() && a.scene.models.size() != f.scene.models.size()) bad = "not as many models";
            }
            if (bad.empty()) continue;
            ++failed;
            ADD_FAILURE() << where.str() << ", " << kBuilders[b] << ": " << bad;
        }
    }
}

// The cutter walls written by outlinetool: every wall a closed, outward solid that crosses itself
// nowhere (CGAL), of the same volume whichever way the contours run, and of the volume the rings
// enclose (each ring's area, as the walls are laid out, times its height).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cgal_reference.h"
#include "kvq_build_paths.h"
#include "run_process.h"
#include "temp_xdg.h"

// Named: the unity build joins this file with others that have helpers of the same names.
namespace cutter_walls {

using Point = std::array<double, 2>;
using Contour = std::vector<Point>;
using Corner = std::tuple<float, float, float>;
using Triangle = std::array<Corner, 3>;

const std::string kOutlinetool = std::string(KVQ_BINARY_DIR) + "/tools/outlinetool";

std::string json(const std::vector<Contour>& contours) {
    std::ostringstream s;
    s.precision(17);
    s << "{\"paths\": [{\"contours\": [";
    for (size_t c = 0; c < contours.size(); ++c) {
        s << (c ? ", " : "") << "{\"closed\": true, \"points\": [";
        for (size_t i = 0; i < contours[c].size(); ++i) s << (i ? ", " : "") << "[" << contours[c][i][0] << ", " << contours[c][i][1] << "]";
        s << "]}";
    }
    s << "]}]}";
    return s.str();
}

Contour reversed(Contour c) { return {c.rbegin(), c.rend()}; }

Contour polygon(int n, double r) {
    Contour c;
    for (int i = 0; i < n; ++i) c.push_back({r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n)});
    return c;
}

Contour square(double x, double y, double side) { return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}; }

// The area of a ring whose sides lie as the builders' walls lie: every corner moved by h both ways
// along the bisector of its sides (a square's sides so come h / sqrt(2) out and in).
double ringArea(const Contour& c, double h) {
    const size_t n = c.size();
    double area[2] = {0, 0};
    std::vector<Point> moved[2];
    for (size_t i = 0; i < n; ++i) {
        const Point& a = c[(i + n - 1) % n];
        const Point& p = c[i];
        const Point& b = c[(i + 1) % n];
        const double l1 = std::hypot(p[0] - a[0], p[1] - a[1]), l2 = std::hypot(b[0] - p[0], b[1] - p[1]);
        double bx = -(p[1] - a[1]) / l1 - (b[1] - p[1]) / l2, by = (p[0] - a[0]) / l1 + (b[0] - p[0]) / l2;
        const double bl = std::hypot(bx, by);
        bx /= bl, by /= bl;
        moved[0].push_back({p[0] + h * bx, p[1] + h * by});
        moved[1].push_back({p[0] - h * bx, p[1] - h * by});
    }
    for (int side = 0; side < 2; ++side)
        for (size_t i = 0; i < n; ++i)
            area[side] += moved[side][i][0] * moved[side][(i + 1) % n][1] - moved[side][(i + 1) % n][0] * moved[side][i][1];
    return std::fabs(std::fabs(area[0]) - std::fabs(area[1])) / 2;
}

// The triangles of an ASCII STL, in file order.
std::vector<Triangle> readAsciiStl(const std::string& text) {
    std::vector<Triangle> out;
    std::istringstream in(text);
    std::string word;
    std::vector<Corner> corners;
    while (in >> word) {
        if (word != "vertex") continue;
        float x, y, z;
        in >> x >> y >> z;
        corners.emplace_back(x, y, z);
        if (corners.size() == 3) out.push_back({corners[0], corners[1], corners[2]}), corners.clear();
    }
    return out;
}

// The file's triangles as runs that close up: a run ends where each of its sides has met its
// opposite (one written solid).
std::vector<std::vector<Triangle>> solids(const std::vector<Triangle>& all) {
    std::vector<std::vector<Triangle>> out(1);
    std::multiset<std::pair<Corner, Corner>> open;
    for (const Triangle& t : all) {
        out.back().push_back(t);
        for (int k = 0; k < 3; ++k) {
            const auto back = open.find({t[(k + 1) % 3], t[k]});
            if (back != open.end()) open.erase(back);
            else open.insert({t[k], t[(k + 1) % 3]});
        }
        if (open.empty()) out.emplace_back();
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

struct Judged {
    CgalSolidity solidity;
    double volume;
};

Judged judge(const std::vector<Triangle>& solid) {
    std::map<Corner, uint32_t> index;
    std::vector<float> verts;
    std::vector<uint32_t> tris;
    double volume = 0;
    for (const Triangle& t : solid) {
        for (const Corner& c : t) {
            const auto [it, added] = index.try_emplace(c, static_cast<uint32_t>(verts.size() / 3));
            if (added) verts.insert(verts.end(), {std::get<0>(c), std::get<1>(c), std::get<2>(c)});
            tris.push_back(it->second);
        }
        const auto v = [&](int k, int a) { return double(a == 0 ? std::get<0>(t[k]) : a == 1 ? std::get<1>(t[k]) : std::get<2>(t[k])); };
        volume += (v(0, 0) * (v(1, 1) * v(2, 2) - v(1, 2) * v(2, 1)) - v(0, 1) * (v(1, 0) * v(2, 2) - v(1, 2) * v(2, 0)) +
                   v(0, 2) * (v(1, 0) * v(2, 1) - v(1, 1) * v(2, 0))) / 6;
    }
    CorkTriMesh m;
    m.n_triangles = static_cast<uint32_t>(tris.size() / 3);
    m.n_vertices = static_cast<uint32_t>(verts.size() / 3);
    m.triangles = tris.data();
    m.vertices = verts.data();
    return {cgalSolidity(m), volume};
}

}  // namespace cutter_walls

using namespace cutter_walls;

TEST(CutterWalls, OutlinetoolWritesSoundWallsInEitherDirection) {
    TempDir dir;
    const Contour ell = {{0, 0}, {120, 0}, {120, 40}, {40, 40}, {40, 120}, {0, 120}};  // concave
    const struct {
        const char* name;
        std::vector<Contour> contours;
        bool ringsApart;  // every ring clear of the others and of itself: the volume is the rings'
    } cases[] = {
        {"circle", {polygon(64, 80)}, true},
        {"square", {square(-100, -100, 200)}, true},
        {"concave", {ell}, false},
        {"square with a hole", {square(-100, -100, 200), square(-50, -50, 100)}, true},
    };
    // The tool's widths and heights, and the text's halving of every coordinate.
    const double base = 12, blade = 1, baseHeight = 3, total = 35, scale = 0.125;
    for (const auto& c : cases) {
        double volumes[2] = {0, 0};
        for (int direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(std::string(c.name) + (direction ? " reversed" : ""));
            std::vector<Contour> contours = c.contours;
            if (direction)
                for (Contour& k : contours) k = reversed(k);
            writeFileOrDie(dir.file("in.json"), json(contours));
            const ProcessResult r = runProcess({kOutlinetool, "cutter", dir.file("in.json"), "--out", dir.file("c.stl")});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            const std::vector<std::vector<Triangle>> walls = solids(readAsciiStl(readFileOrEmpty(dir.file("c.stl"))));
            EXPECT_EQ(walls.size() % 2, 0u) << "a base and a blade";
            for (size_t w = 0; w < walls.size(); ++w) {
                const Judged j = judge(walls[w]);
                EXPECT_EQ(j.solidity, CgalSolidity::kSolid) << "wall " << w;
                EXPECT_GT(j.volume, 0) << "wall " << w;
                volumes[direction] += j.volume;
            }
        }
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(volumes[0], volumes[1], 1e-4 * std::fabs(volumes[0])) << "the same walls either way round";
        if (c.ringsApart) {
            double rings = 0;
            for (const Contour& k : c.contours) rings += (ringArea(k, base) * baseHeight + ringArea(k, blade) * (total - baseHeight)) * scale;
            EXPECT_NEAR(volumes[0], rings, 0.01 * rings);
        }
    }
}

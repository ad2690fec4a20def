// Polygon faces in the readers of OBJ, ASCII PLY and OFF: seeded random concave polygons (stars,
// combs, star-shaped blobs and convex ones) as the caps of prisms, flat on a grid and turned into a
// random plane. Each file must read to a closed, outward solid CGAL finds crossing itself nowhere,
// with the area and volume the polygon's own shoelace gives; polygons that cross themselves or
// pass twice through a point are refused naming their line.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "cgal_reference.h"
#include "formats/obj/obj_reader.h"
#include "formats/ply/ply_reader.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "model/snap_point.h"
#include "off_reader.h"
#include "run_process.h"
#include "seeded_random.h"
#include "temp_xdg.h"

namespace polygon_faces {

using Point2 = std::array<double, 2>;
using Point3 = std::array<float, 3>;

// The values index kFormatNames, so both lists must keep the same order.
enum Format { kObj, kPly, kOff };
const char* const kFormatNames[] = {"obj", "ply", "off"};

// A counter-clockwise simple polygon of one of four kinds.
std::vector<Point2> randomPolygon(SeededRandom& r, int kind, std::string& what) {
    std::vector<Point2> p;
    // The exponent runs from -1 to 2.5, so sizes go from about 0.1 to 316, and later comparisons
    // have to be relative to the expected measure.
    const double scale = std::pow(10.0, r.range(-1, 2.5));
    if (kind == 0) {  // a star of random radii
        const int points = 3 + r.below(10);
        for (int i = 0; i < 2 * points; ++i) {
            // Corners with even i stand on the full radius and those with odd i between 5% and 95%
            // of it. The angle grows by pi / points per corner through one turn, so the ring stays
            // counter-clockwise and cannot cross itself.
            const double a = M_PI * i / points, radius = scale * (i % 2 ? r.range(0.05, 0.95) : 1.0);
            p.push_back({radius * std::cos(a), radius * std::sin(a)});
        }
        what = "star of " + std::to_string(points);
    } else if (kind == 1) {  // a comb: teeth up from a bar
        const int teeth = 2 + r.below(7);
        const double depth = scale * r.range(0.2, 3), gap = r.range(0.1, 0.9);
        p.push_back({0, 0});
        p.push_back({scale * teeth, 0});
        // Teeth are walked from right to left along the top, which keeps the ring
        // counter-clockwise after the bar's bottom edge. With scale 1 and 2 teeth, t = 1 adds the
        // tooth from x = 2 back to 1 + gap and then the notch floor from 1 + gap to 1.
        for (int t = teeth - 1; t >= 0; --t) {
            p.push_back({scale * (t + 1), scale + depth});
            p.push_back({scale * (t + gap), scale + depth});
            // The leftmost tooth has no notch after it and runs on to x = 0. Its corner at x = gap
            // therefore lies in the middle of a straight top edge, which gives each comb one
            // corner collinear with its neighbours.
            if (t > 0) {
                p.push_back({scale * (t + gap), scale});
                p.push_back({scale * t, scale});
            }
        }
        p.push_back({0, scale + depth});
        what = "comb of " + std::to_string(teeth);
    } else if (kind == 2) {  // star-shaped about its centre: random radii at sorted angles
        const int points = 4 + r.below(20);
        std::vector<double> angles;
        // Corner i stays inside its own slot of the circle, so the angles come out sorted.
        // Neighbours are at most 1.9 slots apart, which for 4 points is 171 degrees. Below 180 the
        // centre stays inside and the ring is simple; 3 points could reach 228 degrees.
        for (int i = 0; i < points; ++i) angles.push_back(2 * M_PI * (i + r.range(0.05, 0.95)) / points);
        for (double a : angles) {
            const double radius = scale * r.range(0.1, 1);
            p.push_back({radius * std::cos(a), radius * std::sin(a)});
        }
        what = "blob of " + std::to_string(points);
    } else {  // convex
        const int points = 3 + r.below(12);
        for (int i = 0; i < points; ++i) {
            const double a = 2 * M_PI * i / points;
            // Squashing y to 0.6 turns the circle into an ellipse, which keeps the polygon convex
            // and its order counter-clockwise.
            p.push_back({scale * std::cos(a), scale * 0.6 * std::sin(a)});
        }
        what = "convex " + std::to_string(points);
    }
    // Rotated to start at a random corner: the fan's first corner lands anywhere.
    std::rotate(p.begin(), p.begin() + r.below(int(p.size())), p.end());
    return p;
}

// Signed area, positive for a counter-clockwise ring. The square (0,0) (4,0) (4,4) (0,4) sums 0 +
// 16 + 16 + 0 = 32 and gives 16. makePrism uses the sign as it is, so a clockwise polygon would
// yield a negative volume.
double shoelace(const std::vector<Point2>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point2 &u = p[i], &v = p[(i + 1) % p.size()];
        a += u[0] * v[1] - v[0] * u[1];
    }
    return a / 2;
}

// A prism of the polygon, height h, its corners as floats: flat (on a 1/1024 grid) or turned by a
// random rotation and moved.
struct Prism {
    // With n polygon corners, corner i of the bottom ring has its partner above it at i + n.
    std::vector<Point3> corners;            // bottom ring, then top ring
    std::vector<std::vector<int>> faces;    // outward: caps and side quads
    // Taken from the polygon in doubles, not from the float corners, so they are independent of
    // what a reader returns.
    double area = 0, volume = 0;
};

// The polygon is taken by value because the flat case snaps it in place. Its corners must run
// counter-clockwise, or the faces would point inward and the measures turn negative.
Prism makePrism(SeededRandom& r, std::vector<Point2> polygon, bool turned) {
    Prism s;
    const size_t n = polygon.size();
    double size = 0;
    // The largest absolute coordinate; height and shift are scaled by it so that small and large
    // polygons give prisms of similar proportions.
    for (const Point2& q : polygon) size = std::max({size, std::fabs(q[0]), std::fabs(q[1])});
    double h = size * r.range(0.2, 2);
    // Flat prisms lie on a grid their floats hold exactly, so their measures are exact too.
    if (!turned) {
        // Snapping comes before the corners and the measures are computed, so both describe the
        // same polygon. For example 0.3 becomes 307 / 1024 = 0.2998046875. A float's 24 bits hold
        // multiples of 1/1024 exactly up to 16384, above the largest size and height drawn here.
        for (Point2& q : polygon)
            for (double& c : q) c = std::round(c * 1024) / 1024;
        h = std::round(h * 1024) / 1024;
    }
    // A random rotation from a random unit quaternion.
    double q[4];
    // The squared length. The matrix below is a pure rotation only for a unit quaternion; any
    // other length would distort the prism and make its expected area and volume wrong.
    double ql = 0;
    for (double& c : q) {
        c = r.range(-1, 1);
        ql += c * c;
    }
    for (double& c : q) c /= std::sqrt(ql);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // A rotation does not mirror, so faces wound outward before the turn are still outward after
    // it.
    const double rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                              {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                              {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    // Moving by up to three sizes along each axis costs float precision in the corners, one reason
    // why turned prisms get the wider tolerance. The rotation and shift are drawn for flat prisms
    // too, though only turned ones use them.
    const double shift[3] = {size * r.range(-3, 3), size * r.range(-3, 3), size * r.range(-3, 3)};
    for (double level : {0.0, h})
        for (const Point2& p : polygon) {
            const double local[3] = {p[0], p[1], level};
            Point3 c;
            for (int a = 0; a < 3; ++a)
                c[size_t(a)] = turned ? float(rot[a][0] * local[0] + rot[a][1] * local[1] + rot[a][2] * local[2] + shift[a])
                                      : float(local[a]);
            s.corners.push_back(c);
        }
    std::vector<int> bottom, top;
    for (size_t i = 0; i < n; ++i) {
        // The bottom ring is listed backwards so that its cap faces down. For n = 4 the caps are 3
        // 2 1 0 and 4 5 6 7.
        bottom.push_back(int(n - 1 - i));
        top.push_back(int(n + i));
        // The modulo closes the ring: for n = 4 the sides run from 0 1 5 4 to 3 0 4 7. Each side
        // passes its bottom edge in the opposite direction to the bottom cap, as a closed,
        // consistently wound surface requires.
        const int a = int(i), b = int((i + 1) % n);
        s.faces.push_back({a, b, b + int(n), a + int(n)});
    }
    s.faces.push_back(bottom);
    s.faces.push_back(top);
    const double a = shoelace(polygon);
    double perimeter = 0;
    for (size_t i = 0; i < n; ++i)
        perimeter += std::hypot(polygon[(i + 1) % n][0] - polygon[i][0], polygon[(i + 1) % n][1] - polygon[i][1]);
    // Two caps plus the side walls, which unroll into one rectangle of perimeter by height.
    s.area = 2 * a + perimeter * h;
    s.volume = a * h;
    return s;
}

// Nine significant digits are enough for a float to survive being printed and parsed again, so the
// text itself adds no error to the comparison.
std::string number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

// Writes one corner or face per line, with zero-based face indices as input. The lines before the
// first corner number 1 for OBJ, 9 for PLY and 2 for OFF; the refusal test computes its expected
// line from these, so a change to a header must be matched there.
std::string fileText(Format f, const std::vector<Point3>& corners, const std::vector<std::vector<int>>& faces) {
    std::string s;
    if (f == kObj) {
        s = "# polygon faces\n";
        for (const Point3& c : corners) s += "v " + number(c[0]) + " " + number(c[1]) + " " + number(c[2]) + "\n";
        for (const auto& face : faces) {
            s += "f";
            // OBJ counts vertices from 1, while PLY and OFF count from 0.
            for (int i : face) s += " " + std::to_string(i + 1);
            s += "\n";
        }
    } else if (f == kPly) {
        // Face sizes are declared as uchar, which limits a face to 255 corners; the polygons drawn
        // here stay far below that.
        s = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(corners.size()) +
            "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces.size()) +
            "\nproperty list uchar int vertex_indices\nend_header\n";
        for (const Point3& c : corners) s += number(c[0]) + " " + number(c[1]) + " " + number(c[2]) + "\n";
        for (const auto& face : faces) {
            s += std::to_string(face.size());
            for (int i : face) s += " " + std::to_string(i);
            s += "\n";
        }
    } else {
        // The third count is the number of edges, written as 0.
        s = "OFF\n" + std::to_string(corners.size()) + " " + std::to_string(faces.size()) + " 0\n";
        for (const Point3& c : corners) s += number(c[0]) + " " + number(c[1]) + " " + number(c[2]) + "\n";
        for (const auto& face : faces) {
            s += std::to_string(face.size());
            for (int i : face) s += " " + std::to_string(i);
            s += "\n";
        }
    }
    return s;
}

// Triangles as read (corner floats, nine per triangle), or the refusal's message.
struct Reading {
    bool read = false;
    std::vector<float> triangles;
    std::string message;
};

// Brings the readers' different ways of failing into one Reading: OBJ reports through its lines
// and may throw an int, PLY through its header fields or an exception, OFF through its return
// value. Callers test read before they use the triangles.
Reading readFile(Format f, const std::string& text) {
    Reading r;
    LogCapture log;
    MeshPool pool;
    try {
        if (f == kObj) {
            Box3 box;
            std::vector<SnapPoint> snaps;
            std::vector<std::string> lines;
            try {
                obj::readObjText(pool, text, "/nowhere", nullptr, 0, true, box, snaps, lines);
                // Any reported line counts as a refusal, even when the reader returns normally. A
                // thrown int skips this assignment and leaves read false, with the reason taken
                // from the last line below.
                r.read = lines.empty();
            } catch (int) {
            }
            if (!r.read) r.message = lines.empty() ? "no message" : lines.back();
        } else if (f == kPly) {
            ply::PLYReader reader("faces.ply", 0, text);
            reader.read(&pool);
            r.read = reader.headerValid != 0;
            if (!r.read) r.message = reader.headerProblem;
        } else {
            OffMesh mesh;
            r.read = readOffData(text, mesh, r.message);
            // Vertices are a flat array of three floats each, so vertex i starts at 3 * i. Copying
            // through the index list gives the same unjoined soup as the other formats.
            for (uint32_t i : mesh.triangles)
                r.triangles.insert(r.triangles.end(), mesh.vertices.begin() + 3 * i, mesh.vertices.begin() + 3 * i + 3);
        }
    } catch (const std::exception& e) {
        // Reset explicitly, because the exception may come after read was already set.
        r.read = false;
        r.message = e.what();
    }
    // OBJ and PLY leave their triangles in the pool's meshes, while OFF has filled the soup above.
    // The order of the pool is kept, which the refusal test relies on when it cuts off the first
    // face's triangle.
    if (r.read && f != kOff)
        for (const PLXRmesh& m : pool.meshes)
            for (uint32_t i : m.indices) r.triangles.insert(r.triangles.end(), {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z});
    return r;
}

// Area and volume (about the first corner) in doubles; CGAL's judgement of the soup joined at
// equal corners, and its count of crossing pairs.
struct Measure {
    double area = 0, volume = 0;
    // The starting values are failing ones: a soup with no triangles keeps kNotManifold and -1 and
    // cannot pass for a sound solid.
    CgalSolidity solidity = CgalSolidity::kNotManifold;
    long crossing = -1;
};

// Expects nine floats per triangle. An empty soup returns area 0, which also suits a face that
// degenerates to a line and yields no triangles.
Measure measure(const std::vector<float>& soup) {
    Measure m;
    if (soup.empty()) return m;
    // The volume of a closed surface does not depend on the origin. Measuring from a corner of the
    // solid keeps the products small when the prism was moved far away, so less precision cancels
    // out.
    const double o[3] = {soup[0], soup[1], soup[2]};
    for (size_t t = 0; t + 8 < soup.size(); t += 9) {
        double c[3][3];
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) c[k][a] = soup[t + size_t(3 * k + a)] - o[a];
        const double e1[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const double e2[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // Half the length of the cross product. It has no sign, so triangles folded over one
        // another add to the sum instead of cancelling.
        m.area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
        // The signed volume of the tetrahedron between the origin and the triangle. Outward
        // triangles sum to a positive volume and an inside-out solid to a negative one, which
        // fails the comparison.
        m.volume += (c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                     c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0])) / 6;
    }
    std::vector<float> points;
    std::vector<uint32_t> triangles;
    std::vector<std::pair<std::array<float, 3>, uint32_t>> keys;
    for (size_t i = 0; i + 2 < soup.size(); i += 3) keys.push_back({{soup[i], soup[i + 1], soup[i + 2]}, uint32_t(i / 3)});
    // Sorting brings equal positions together, and the second member remembers which corner each
    // came from. Corners are joined only when exactly equal, so a reader that shifted one copy by
    // a single bit would leave the solid open.
    std::sort(keys.begin(), keys.end());
    triangles.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || keys[i].first != keys[i - 1].first) points.insert(points.end(), keys[i].first.begin(), keys[i].first.end());
        // Written back at the corner's original place, which keeps the order and winding of the
        // triangles. Corners A, B, A with A < B sort to A0, A2, B1 and become indices 0, 1, 0.
        triangles[keys[i].second] = uint32_t(points.size() / 3 - 1);
    }
    CorkTriMesh c;
    c.n_triangles = uint32_t(triangles.size() / 3);
    c.n_vertices = uint32_t(points.size() / 3);
    // The mesh only points into the local vectors, so they must stay unchanged until both CGAL
    // calls have returned.
    c.triangles = triangles.data();
    c.vertices = points.data();
    m.solidity = cgalClosedOutward(c);
    m.crossing = cgalSelfIntersectingPairs(c);
    return m;
}

}  // namespace polygon_faces

TEST(PolygonFaces, RandomConcavePrismsReadAsSoundSolidsInEveryFormat) {
    using namespace polygon_faces;
    // A fixed seed makes each run draw the same prisms. All draws share one stream, so an added or
    // removed draw changes every later prism.
    SeededRandom r(20261217);
    int bad = 0;
    // The limit is tested once per prism, after all three formats, so a run can report up to 12
    // failures before it stops.
    for (int i = 0; i < 160 && bad < 10; ++i) {
        std::string what;
        const std::vector<Point2> polygon = randomPolygon(r, i % 4, what);
        // Together with i % 4 this crosses each polygon kind with flat and turned: prism 1 is a
        // flat comb, prism 5 a turned one, and each of the 8 pairs comes up 20 times.
        const bool turned = i % 8 >= 4;
        const Prism prism = makePrism(r, polygon, turned);
        for (const Format f : {kObj, kPly, kOff}) {
            const std::string where = std::string(kFormatNames[f]) + " prism " + std::to_string(i) + ": " + what +
                                      (turned ? ", turned" : ", flat");
            const Reading got = readFile(f, fileText(f, prism.corners, prism.faces));
            if (!got.read) {
                ++bad;
                ADD_FAILURE() << where << " refused: " << got.message;
                continue;
            }
            const Measure m = measure(got.triangles);
            // Relative limits. Flat corners are exact, leaving only the rounding of the double
            // sums, while turned corners were each rounded to float.
            const double tolerance = turned ? 1e-5 : 1e-9;
            // The checks complement one another: triangles that fold over inside a cap can leave
            // the signed volume right but make the area too large.
            const bool sound = m.solidity == CgalSolidity::kSolid && m.crossing == 0 &&
                               std::fabs(m.area - prism.area) <= tolerance * prism.area &&
                               std::fabs(m.volume - prism.volume) <= tolerance * prism.volume;
            if (!sound) {
                ++bad;
                ADD_FAILURE() << where << ": CGAL " << (m.solidity == CgalSolidity::kSolid ? "closed and outward" : "not closed and outward")
                              << ", " << m.crossing << " crossing pairs; area " << m.area << " of " << prism.area
                              << ", volume " << m.volume << " of " << prism.volume;
            }
        }
    }
}

// Faces that no triangles cover without folding are refused naming their line; faces whose corners
// repeat one another or lie on one line read to their area (none for a line).
TEST(PolygonFaces, CrossingFacesAreRefusedAtTheirLineAndDegenerateOnesRead) {
    using namespace polygon_faces;
    // Corners 0 to 3 are a 4 by 4 square, 4 to 6 lie on its diagonal and 7 to 10 on its sides.
    // Only corner 11 leaves the plane z = 0.
    const std::vector<Point3> corners = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 2, 0}, {1, 1, 0}, {3, 3, 0},
                                         {2, 0, 0}, {4, 2, 0}, {1, 0, 0}, {3, 0, 0}, {8, 8, 8}};
    const struct {
        const char* what;
        std::vector<int> face;
        bool read;
        // The unsigned sum over the face's triangles, which exposes a wrong split. The concave
        // quad (4,0) (1,1) (0,4) (0,0) has area 4, but a plain fan from its first corner would
        // give 4 + 8 = 12.
        double area;
    } cases[] = {
        {"concave quad", {1, 5, 3, 0}, true, 4},
        {"concave quad from its reflex corner", {5, 3, 0, 1}, true, 4},
        {"convex quad", {0, 1, 2, 3}, true, 16},
        {"a corner repeated after itself", {0, 1, 1, 2}, true, 8},
        {"first corner repeated last", {0, 1, 2, 0}, true, 8},
        {"corners on one line", {0, 9, 7, 10}, true, 0},
        {"a corner on the side between its neighbours", {0, 7, 1, 2, 3}, true, 16},
        {"bow tie", {0, 1, 3, 2}, false, 0},
        {"bow tie of unequal lobes", {0, 8, 3, 2}, false, 0},
        {"five corners crossing", {0, 2, 9, 3, 8}, false, 0},
        {"two triangles through one point", {0, 7, 4, 2, 3, 4}, false, 0},
        {"a loop back over its own side", {0, 1, 2, 3, 4, 5, 6, 4}, false, 0},
        {"a spike out of the plane folding it over", {0, 1, 2, 3, 11}, false, 0},
    };
    for (const auto& c : cases)
        for (const Format f : {kObj, kPly, kOff}) {
            std::vector<int> face = c.face;
            // A valid triangle goes first, so a reader that blames the first face, or the face
            // list as a whole, names the wrong line.
            const std::string text = fileText(f, corners, {{0, 1, 8}, face});
            const size_t faceLine = f == kObj ? corners.size() + 3 : f == kPly ? corners.size() + 11 : corners.size() + 4;
            const Reading got = readFile(f, text);
            const std::string where = std::string(kFormatNames[f]) + ", " + c.what;
            if (!c.read) {
                EXPECT_FALSE(got.read) << where;
                EXPECT_TRUE(std::regex_search(got.message, std::regex("line " + std::to_string(faceLine) + "\\b")))
                    << where << ": " << got.message;
                continue;
            }
            ASSERT_TRUE(got.read) << where << ": " << got.message;
            // The face's own triangles, after the first face's one: all turned up (+z in the file).
            const std::vector<float> mine(got.triangles.begin() + 9, got.triangles.end());
            // Only the area is of use here, since a single face is no closed solid.
            EXPECT_NEAR(measure(mine).area, c.area, 1e-9) << where;
            for (size_t t = 0; t + 8 < mine.size(); t += 9) {
                const float ux = mine[t + 3] - mine[t], uy = mine[t + 4] - mine[t], uz = mine[t + 5] - mine[t + 2];
                const float vx = mine[t + 6] - mine[t], vy = mine[t + 7] - mine[t], vz = mine[t + 8] - mine[t + 2];
                const float up[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
                // The file's +z is the scene's y for OBJ and PLY alike.
                const float along = f == kOff ? up[2] : up[1];
                EXPECT_GE(along, 0.f) << where << ": triangle " << t / 9 << " turned down";
            }
        }
}

// The command-line reading names the face's line and why.
TEST(PolygonFaces, MeshtoolNamesTheRefusedFace) {
    using namespace polygon_faces;
    TempDir dir;
    const struct {
        const char* file;
        const char* text;
        const char* reason;
    } cases[] = {
        {"bowtie.obj", "v 0 0 0\nv 4 0 0\nv 4 4 0\nv 0 4 0\n# crossing\nf 1 2 4 3\n", "line 6: the face's 4 corners"},
        {"bowtie.ply",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n4 0 0\n4 4 0\n0 4 0\n4 0 1 3 2\n",
         "line 14, face 1"},
    };
    for (const auto& c : cases) {
        writeFileOrDie(dir.file(c.file), c.text);
        // Runs the real executable, so this covers the way from the reader's refusal to the exit
        // status and the error stream.
        const ProcessResult p = runProcess({kMeshtool, "info", dir.file(c.file)});
        EXPECT_EQ(p.exitStatus, 1) << c.file;
        EXPECT_NE(p.err.find(c.reason), std::string::npos) << c.file << ": " << p.err;
        // Fails on a message containing the word "number", even when the expected reason is there
        // too.
        EXPECT_EQ(p.err.find("number"), std::string::npos) << c.file << ": " << p.err;
    }
}

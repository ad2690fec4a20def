// The checks for a surface crossing itself on dense flat regions of long thin triangles (caps cut
// as strips or fans, a face laid round a dense rim): their answer against CGAL's on regions that
// are sound and on ones that overlap themselves (folded, wound twice, a rim crossing itself, a
// triangle through them, two regions in one plane); and the pairs they look at, which grow with
// the triangles, not their square. A dense capped cylinder sunk into a plate is united through
// the boolean command and compared with CGAL. Surfaces whose flat regions are folded (fans over
// a rim hidden from their corner, the engine's answers on a dense rim) are mended into sound ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/exact_corefine.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "shapes.h"

namespace {

// A flat band in z = 0 between two spirals about the origin, from angle 0 to turns full turns, in
// segs steps: radius r0 + grow * angle / 2pi inside, width more outside. Its triangles face up.
// Where width exceeds grow, a turn lies over the one before.
FlatMesh spiralBand(int segs, double turns, double r0, double grow, double width) {
    FlatMesh m;
    for (int j = 0; j <= segs; ++j) {
        const double a = 2 * M_PI * turns * j / segs, r = r0 + grow * a / (2 * M_PI);
        m.addVert(float(r * std::cos(a)), float(r * std::sin(a)), 0);
        m.addVert(float((r + width) * std::cos(a)), float((r + width) * std::sin(a)), 0);
    }
    for (int j = 0; j < segs; ++j) {
        const uint32_t i0 = 2 * j, o0 = i0 + 1, i1 = i0 + 2, o1 = i0 + 3;
        m.addTri(i0, o0, o1);
        m.addTri(i0, o1, i1);
    }
    return m;
}

// A flat fan in z = 0 about a middle corner going round turns times (a spiral of rim corners so
// that none lie together); closed round the middle when closed.
FlatMesh woundFan(int segs, int turns) {
    FlatMesh m;
    m.addVert(0, 0, 0);
    const int n = segs * turns;
    for (int j = 0; j < n; ++j) {
        const double a = 2 * M_PI * j / segs, r = 5 + 2.0 * j / n;
        m.addVert(float(r * std::cos(a)), float(r * std::sin(a)), 0);
    }
    for (int j = 0; j < n; ++j) m.addTri(0, 1 + j, 1 + (j + 1) % n);
    return m;
}

// The cylinder's caps alone (a strip or a fan of long thin triangles), as an open surface.
FlatMesh capsOf(const FlatMesh& cylinder, int segs) {
    FlatMesh m = cylinder;
    m.tris.erase(m.tris.begin(), m.tris.begin() + 6 * size_t(segs));
    return m;
}

struct FlatCase {
    const char* name;
    std::function<FlatMesh()> make;
};

TEST(FlatRegions, CrossingCheckAgreesWithCgal) {
    const FlatCase cases[] = {
        {"strip-capped cylinder", [] { return stripCapCylinder(10, 5, 600, 0, 0, 0, 0.1234); }},
        {"fan-capped cylinder", [] { return stripCapCylinder(10, 5, 600, 0, 0, 0, 0.1234, true); }},
        {"strip caps alone", [] { return capsOf(stripCapCylinder(10, 5, 600, 0, 0, 0, 0.3), 600); }},
        {"band of one turn and a half, clear", [] { return spiralBand(900, 1.5, 5, 2, 1.5); }},
        {"band of one turn and a half over itself", [] { return spiralBand(900, 1.5, 5, 1, 1.5); }},
        {"fan going round once", [] { return woundFan(600, 1); }},
        {"fan going round twice", [] { return woundFan(300, 2); }},
        {"fan cap with a triangle through it",
         [] {
             FlatMesh caps = capsOf(stripCapCylinder(10, 5, 600, 0, 0, 0, 0, true), 600), spike;
             spike.addVert(0.5f, -1, 2.3f);
             spike.addVert(0.7f, 1, -3.1f);
             spike.addVert(-0.4f, 1, 2.9f);
             spike.addTri(0, 1, 2);
             return joined(caps, spike);
         }},
        {"two strip caps overlapping in one plane",
         [] {
             const FlatMesh a = capsOf(stripCapCylinder(10, 5, 400, 0, 0, 0, 0.2), 400);
             const FlatMesh b = capsOf(stripCapCylinder(10, 5, 400, 3, 0, 0, 0.5), 400);
             return joined(a, b);
         }},
        {"strip cap with a rim corner pulled across a chord",
         [] {
             FlatMesh caps = capsOf(stripCapCylinder(10, 5, 600, 0, 0, 0, 0.3), 600);
             // The bottom cap's corner 150 moved past the middle: its triangles turn over.
             caps.verts[3 * 300] *= -0.5f;
             caps.verts[3 * 300 + 2] *= -0.5f;
             return caps;
         }},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.name);
        FlatMesh m = c.make();
        const int cgal = cgalSelfIntersects(m.view());
        ASSERT_NE(cgal, -1) << "CGAL gives no answer";
        EXPECT_EQ(mayCrossItself(m.view()), cgal == 1);
    }
}

// A plate of height 1 over a disk of radius 10 with a mouth cut out between -30 and 30 degrees
// (as a fan from its centre, top and bottom), in segs segments.
FlatMesh mouthPlate(int segs) {
    FlatMesh m;
    m.addVert(0, 0, 0);  // 0: the bottom's centre, 1: the top's
    m.addVert(0, 0, 1);
    for (int j = 0; j <= segs; ++j) {
        const double a = (30 + 300.0 * j / segs) * M_PI / 180;
        m.addVert(float(10 * std::cos(a)), float(10 * std::sin(a)), 0);  // 2 + 2j, and above it 3 + 2j
        m.addVert(float(10 * std::cos(a)), float(10 * std::sin(a)), 1);
    }
    for (uint32_t j = 0; j < uint32_t(segs); ++j) {
        const uint32_t b = 2 + 2 * j, t = b + 1, b1 = b + 2, t1 = b + 3;
        m.addTri(1, t, t1);
        m.addTri(0, b1, b);
        m.addTri(b, b1, t1);
        m.addTri(b, t1, t);
    }
    const uint32_t last = 2 + 2 * uint32_t(segs);
    m.addTri(0, 2, 3);
    m.addTri(0, 3, 1);
    m.addTri(0, last + 1, last);
    m.addTri(0, 1, last + 1);
    return m;
}

// A bar along x from 3.5 to 9.5 in segs segments, within the plate's mouth, from z = -1 to top:
// its sides at y = +-0.5, or bent (every other station 0.65 out) so that no flat region holds them.
FlatMesh barInTheMouth(int segs, double top, bool bent) {
    FlatMesh m;
    for (int i = 0; i <= segs; ++i) {
        const float x = float(3.5 + 6.0 * i / segs), w = bent && i % 2 ? 0.65f : 0.5f;
        m.addVert(x, w, -1);  // 4i: +y below, 4i + 1: +y above, 4i + 2: -y below, 4i + 3: -y above
        m.addVert(x, w, float(top));
        m.addVert(x, -w, -1);
        m.addVert(x, -w, float(top));
    }
    for (uint32_t i = 0; i < uint32_t(segs); ++i) {
        const uint32_t a = 4 * i, b = a + 4;
        m.addTri(a, a + 1, b + 1);  // +y side
        m.addTri(a, b + 1, b);
        m.addTri(a + 2, b + 2, b + 3);  // -y side
        m.addTri(a + 2, b + 3, a + 3);
        m.addTri(a + 1, a + 3, b + 3);  // top
        m.addTri(a + 1, b + 3, b + 1);
        m.addTri(a, b, b + 2);  // bottom
        m.addTri(a, b + 2, a + 2);
    }
    const uint32_t e = 4 * uint32_t(segs);
    m.addTri(0, 2, 3);
    m.addTri(0, 3, 1);
    m.addTri(e, e + 1, e + 3);
    m.addTri(e, e + 3, e + 2);
    return m;
}

// Dense caps, as strips and as fans, and a dense fan whose long thin triangles' boxes hold a
// bar that stands through its plane beside it (the bar's sides loose or flat, or its top in the
// fan's plane): the check looks at a bounded number of pairs a triangle, whatever the number of
// segments. None of them crosses itself (CGAL's check).
TEST(FlatRegions, PairsLookedAtGrowWithTheTriangles) {
    const struct {
        const char* name;
        std::function<FlatMesh(int)> make;
    } cases[] = {
        {"strip caps", [](int segs) { return stripCapCylinder(10, 10, segs, 0, 1.9, 0, 0.1234, false); }},
        {"fan caps", [](int segs) { return stripCapCylinder(10, 10, segs, 0, 1.9, 0, 0.1234, true); }},
        {"bar of bent sides through a fan's plane", [](int segs) { return joined(mouthPlate(segs), barInTheMouth(segs / 4, 2, true)); }},
        {"bar of flat sides through a fan's plane", [](int segs) { return joined(mouthPlate(segs), barInTheMouth(segs / 4, 2, false)); }},
        {"bar with its top in a fan's plane", [](int segs) { return joined(mouthPlate(segs), barInTheMouth(segs / 4, 1, false)); }},
    };
    for (const auto& c : cases)
        for (int segs : {500, 4000}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(segs) + " segments");
            FlatMesh m = c.make(segs);
            const ShapeMeasure shape = measureShape(m);
            ASSERT_TRUE(shape.closed && shape.volume > 0);
            if (segs == 500) ASSERT_EQ(cgalSelfIntersects(m.view()), 0);
            const size_t before = crossingChecksPairsLookedAt();
            EXPECT_FALSE(mayCrossItself(m.view()));
            EXPECT_LE(crossingChecksPairsLookedAt() - before, 16 * size_t(m.triangleCount()));
        }
}

// A dense capped cylinder sunk 0.1 mm into a plate, turned off its diagonal and on it, united
// through the command: CGAL's volume, closed and turned alike, not crossing itself; the answer's
// check looks at a bounded number of pairs a triangle.
TEST(FlatRegions, SunkDenseCylinderUnitesAsCgal) {
    const FlatMesh plate = boxMesh(-20, 0, -20, 20, 2, 20);
    for (bool fan : {false, true})
        for (double phase : {0.0, 0.1234}) {
            SCOPED_TRACE(std::string(fan ? "fan" : "strip") + " caps, phase " + std::to_string(phase));
            FlatMesh a = plate, b = stripCapCylinder(10, 10, 1000, 0, 1.9, 0, phase, fan);
            const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), kBooleanUnion, true);
            ASSERT_TRUE(cgal.ok);
            MeshPool pool;
            const std::vector<SceneModel> models{meshModel(pool, plxrOf(a)), meshModel(pool, plxrOf(b))};
            programRandReseed(7);
            const size_t before = crossingChecksPairsLookedAt();
            ASSERT_TRUE(booleanCombineModels(models, pool, kBooleanUnion, 0xffffffffu)) << booleanFailureReason();
            const size_t looked = crossingChecksPairsLookedAt() - before;
            FlatMesh answer = weldedFlat(pool.meshes.back());
            const ShapeMeasure shape = measureShape(answer);
            EXPECT_TRUE(shape.closed && shape.volume > 0);
            EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * cgal.volume);
            EXPECT_EQ(cgalSelfIntersectingPairs(answer.view()), 0);
            EXPECT_LE(looked, 64 * size_t(answer.triangleCount() + a.triangleCount() + b.triangleCount()));
        }
}

// A prism from y = 0 to 1 over a polygon in x-z: from the corner c at the origin along x to
// (10, 0), up a side of teeth (each a run of run corners going back down and out from the line
// x = 10, hidden from c) to (10, teeth), and back to c. Both caps are fans from c: the fan's
// triangles onto each tooth's hidden run are turned over, lying over their neighbours, though the
// rim is simple. area is the polygon's.
FlatMesh foldedFanPrism(int teeth, int run, double& area) {
    std::vector<std::array<double, 2>> ring{{0, 0}};
    for (int i = 0; i < teeth; ++i) {
        ring.push_back({10, double(i)});
        for (int j = 1; j <= run; ++j) ring.push_back({10 + 0.5 * j / run, i - 0.3 * j / run});
    }
    ring.push_back({10, double(teeth)});
    area = 0;
    for (size_t k = 0; k < ring.size(); ++k) {
        const auto &p = ring[k], &q = ring[(k + 1) % ring.size()];
        area += 0.5 * (p[0] * q[1] - p[1] * q[0]);
    }
    FlatMesh m;
    const uint32_t n = uint32_t(ring.size());
    for (const auto& p : ring) {
        m.addVert(float(p[0]), 0, float(p[1]));
        m.addVert(float(p[0]), 1, float(p[1]));
    }
    // The ring turns counterclockwise in x-z, which faces -y: the bottom cap as the ring, the top
    // the other way round.
    for (uint32_t k = 1; k + 1 < n; ++k) {
        m.addTri(0, 2 * k, 2 * (k + 1));
        m.addTri(1, 2 * (k + 1) + 1, 2 * k + 1);
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b0 = 2 * k, t0 = b0 + 1, b1 = 2 * ((k + 1) % n), t1 = b1 + 1;
        m.addTri(b0, t1, b1);
        m.addTri(b0, t0, t1);
    }
    return m;
}

// The mended surface: closed and turned alike, of the volume it had (a flat region keeps its
// area), crossing itself nowhere.
void expectMendedSound(CorkTriMesh mended, double volume) {
    FlatMesh answer;
    answer.verts.assign(mended.vertices, mended.vertices + 3 * size_t(mended.n_vertices));
    answer.tris.assign(mended.triangles, mended.triangles + 3 * size_t(mended.n_triangles));
    const ShapeMeasure shape = measureShape(answer);
    EXPECT_TRUE(shape.closed);
    EXPECT_NEAR(shape.volume, volume, 1e-6 * std::fabs(volume));
    EXPECT_EQ(cgalSelfIntersectingPairs(answer.view()), 0);
}

// Fans over hidden runs, few and many teeth, short and long runs: each is mended, without a corner
// moving, into a sound surface of the prism's volume.
TEST(FoldedRegions, FansOverAHiddenRimAreMended) {
    struct Case {
        int teeth, run;
    };
    for (const Case& c : {Case{1, 3}, Case{4, 1}, Case{8, 12}, Case{40, 6}, Case{200, 2}}) {
        SCOPED_TRACE(std::to_string(c.teeth) + " teeth of " + std::to_string(c.run));
        double area = 0;
        FlatMesh prism = foldedFanPrism(c.teeth, c.run, area);
        ASSERT_NEAR(measureShape(prism).volume, area, 1e-6 * area);
        ASSERT_GT(cgalSelfIntersectingPairs(prism.view()), 0) << "the fixture does not fold";
        CorkTriMesh m = prism.view();
        ASSERT_TRUE(mendRoundedFolds(m));
        expectMendedSound(m, area);
    }
}

// The engine's union of a plate and a dense cylinder sunk into it, turned off the plate's diagonal:
// its plate top is laid on nudged positions, and rounded, its triangles onto the bumpy rim fold in
// many places. The mending gives CGAL's volume, closed, crossing itself nowhere.
TEST(FoldedRegions, EngineAnswerOnADenseRimIsMended) {
    FlatMesh a = boxMesh(-20, 0, -20, 20, 2, 20), b = stripCapCylinder(2.5, 10, 3000, 0, 1.9, 0, 0.1234);
    const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), kBooleanUnion, true);
    ASSERT_TRUE(cgal.ok);
    programRandReseed(1);
    CorkTriMesh out{};
    corkUnion(a.view(), b.view(), &out);
    ASSERT_GT(out.n_triangles, 0u);
    const bool mended = mendRoundedFolds(out);
    EXPECT_TRUE(mended);
    if (mended) expectMendedSound(out, cgal.volume);
    freeCorkTriMesh(&out);
}

// A tetrahedron whose edge AB is split on its face ABD by crossing points of a curve that runs
// along it, each rounded to floats (so a float step or less off the edge, on either side): face ABD
// a fan from D to them, and between them and the edge (as the face ABC beside it sees it) a strip
// of needles fanned from A, as a corefinement lays a curve running a float step or less along an
// edge of the exact answer. The needles' corners lie nearly in a row, so rounded they cross each
// other and the faces beside them. Triangles in an order of seed's, the tetrahedron's volume in
// volume.
FlatMesh needleStripTetrahedron(int crossings, uint32_t seed, double& volume) {
    const double a[3] = {-12.5, 5, -5}, b[3] = {-17.5, 0, -2.5}, c[3] = {-15, 5, -2.5}, d[3] = {-17.5, 0, -5};
    std::mt19937 rng(seed);
    // Where the crossing points lie along AB: the first at its middle, the others closer together
    // towards B, none within a few thousandths of another.
    std::vector<double> at{0.5};
    while (int(at.size()) < crossings) {
        const double t = 0.5 + 0.45 * std::pow(std::uniform_real_distribution<double>(0, 1)(rng), 3);
        if (std::all_of(at.begin(), at.end(), [&](double u) { return std::fabs(u - t) > 1e-4; })) at.push_back(t);
    }
    std::sort(at.begin(), at.end());
    FlatMesh m;
    m.addVert(float(a[0]), float(a[1]), float(a[2]));
    m.addVert(float(b[0]), float(b[1]), float(b[2]));
    m.addVert(float(c[0]), float(c[1]), float(c[2]));
    m.addVert(float(d[0]), float(d[1]), float(d[2]));
    for (double t : at) m.addVert(float(a[0] + t * (b[0] - a[0])), float(a[1] + t * (b[1] - a[1])), float(a[2] + t * (b[2] - a[2])));
    const uint32_t A = 0, B = 1, C = 2, D = 3, first = 4, last = first + uint32_t(crossings) - 1;
    m.addTri(A, C, B);
    m.addTri(A, D, C);
    m.addTri(B, C, D);
    m.addTri(D, A, first);
    for (uint32_t p = first; p < last; ++p) m.addTri(D, p, p + 1);
    m.addTri(D, last, B);
    m.addTri(A, B, last);
    for (uint32_t p = last; p > first; --p) m.addTri(A, p, p - 1);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                 w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    volume = (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0])) / 6;
    // Facing out: (A, C, B) faces out where ABCD turns positively.
    if (volume < 0)
        for (size_t t = 0; t < m.tris.size(); t += 3) std::swap(m.tris[t + 1], m.tris[t + 2]);
    volume = std::fabs(volume);
    std::vector<std::array<uint32_t, 3>> tris;
    for (size_t t = 0; t < m.tris.size(); t += 3) tris.push_back({m.tris[t], m.tris[t + 1], m.tris[t + 2]});
    std::shuffle(tris.begin(), tris.end(), rng);
    m.tris.clear();
    for (const auto& t : tris) m.addTri(t[0], t[1], t[2]);
    return m;
}

// Strips of a few and of many needles, each with its triangles in several orders: mended in every
// order into a sound surface of the tetrahedron's volume (before, turning sides among the needles
// went round in circles, and whether it came out depended on the triangles' order: the union of
// the shape panel's solids of one random scene was refused so).
TEST(FoldedRegions, NeedlesAlongAnEdgeAreLaidAnewWithTheFaceBesideThem) {
    for (int crossings : {3, 8, 22, 40})
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::to_string(crossings) + " crossings, order " + std::to_string(seed));
            double volume = 0;
            FlatMesh strip = needleStripTetrahedron(crossings, seed, volume);
            ASSERT_GT(cgalSelfIntersectingPairs(strip.view()), 0) << "the fixture does not fold";
            CorkTriMesh m = strip.view();
            std::vector<char> rounded(m.n_vertices, 1);
            rounded[0] = rounded[1] = rounded[2] = rounded[3] = 0;
            ASSERT_TRUE(mendRoundedFolds(m, &rounded));
            expectMendedSound(m, volume);
        }
}

}  // namespace

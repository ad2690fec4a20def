// Solids touching where no corner of either lies on the other: a block or a prism resting on a
// block's face turned about its normal (their edges cross each other in the face's plane, the
// turned one's corners beyond the other's face), and a prism's or a block's edge lying across a
// face past both its ends. Designed touching, turned at random and moved, and rounded to floats
// once, they cross or part by a sliver thinner than a float step there. Each is combined by
// the boolean command as two operands, and as two shells of one operand with a block across their
// contact, by each operation, and judged against CGAL's exact corefinement of the same float
// solids: never refused, closed and turned out, clear of crossing itself by CGAL's judgement, and
// of CGAL's volume within a millionth of the largest operand's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "tiny_crossings.h"

// Named apart: the unity build puts this file beside others with helpers of the same names.
namespace edge_contacts {
namespace {

using Point = std::array<double, 3>;

// A convex solid in doubles, triangles facing out.
struct Solid {
    std::vector<Point> corners;
    std::vector<uint32_t> tris;
};

// The block lo..hi.
Solid block(const Point& lo, const Point& hi) {
    Solid s;
    for (int i = 0; i < 8; ++i) s.corners.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}, {4, 5, 7, 6}};
    for (const auto& q : quads) s.tris.insert(s.tris.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return s;
}

// The prism over the triangle base (x, y, counter-clockwise) from z0 to z1.
Solid prism(const std::array<std::array<double, 2>, 3>& base, double z0, double z1) {
    Solid s;
    for (double z : {z0, z1})
        for (const auto& p : base) s.corners.push_back({p[0], p[1], z});
    s.tris = {0, 2, 1, 3, 4, 5};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t j = (i + 1) % 3;
        s.tris.insert(s.tris.end(), {i, j, 3 + j, i, 3 + j, 3 + i});
    }
    return s;
}

// The solid with each corner (x, y, z) taken to (x, z, -y) or, with back, its inverse (x, -z, y): a
// quarter turn about x.
Solid quarterAboutX(Solid s, bool back) {
    for (Point& p : s.corners) p = back ? Point{p[0], -p[2], p[1]} : Point{p[0], p[2], -p[1]};
    return s;
}

// The solid turned about the z axis by angle, then moved by (dx, dy, 0).
Solid turnedAboutZ(Solid s, double angle, double dx, double dy) {
    const double c = std::cos(angle), n = std::sin(angle);
    for (Point& p : s.corners) p = {c * p[0] - n * p[1] + dx, n * p[0] + c * p[1] + dy, p[2]};
    return s;
}

// The solid turned by r and moved by move, rounded to floats once.
FlatMesh placedSolid(const Solid& s, const Turn& r, const Point& move) {
    FlatMesh f;
    for (const Point& p : s.corners) {
        f.addVert(float(r.m[0][0] * p[0] + r.m[0][1] * p[1] + r.m[0][2] * p[2] + move[0]),
                  float(r.m[1][0] * p[0] + r.m[1][1] * p[1] + r.m[1][2] * p[2] + move[1]),
                  float(r.m[2][0] * p[0] + r.m[2][1] * p[1] + r.m[2][2] * p[2] + move[2]));
    }
    f.tris = s.tris;
    return f;
}

// A solid designed resting on the top of a block below the plane z = 0 (a square of half size w
// about the z axis), no corner of it on that top; angle (away from quarter turns) and the moves
// along the plane are the draw's.
struct Kind {
    const char* name;
    Solid (*above)(std::mt19937& rng, double w, double angle, double dx, double dy);
};

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A triangular prism lying on one of its edges: that edge along y at height 0 from -half to half,
// its other two running up to z = height.
Solid prismOnItsEdge(double half, double width, double height) {
    return quarterAboutX(prism({{{0, 0}, {width, height}, {-width, height}}}, -half, half), true);
}

const Kind kKinds[] = {
    // Squares of one size turned against each other: each edge crosses two of the other's, every
    // corner lies beyond the other's face.
    {"a block on a block's face, turned about its normal",
     [](std::mt19937& rng, double w, double angle, double dx, double dy) {
         return turnedAboutZ(block({-w, -w, 0}, {w, w, uniform(rng, 0.5, 2)}), angle, dx, dy);
     }},
    {"a prism on a block's face, turned about its normal",
     [](std::mt19937& rng, double, double angle, double dx, double dy) {
         // Its corners beyond the block's face; some of the block's corners lie on its own.
         const double r = uniform(rng, 1.5, 1.8), pi = std::acos(-1.0);
         std::array<std::array<double, 2>, 3> base;
         for (int k = 0; k < 3; ++k) base[size_t(k)] = {r * std::cos(2 * pi * k / 3), r * std::sin(2 * pi * k / 3)};
         return turnedAboutZ(prism(base, 0, uniform(rng, 0.5, 2)), angle, dx, dy);
     }},
    // Its edge runs past both ends of the face: the contact is a segment whose ends lie on the
    // face's edges.
    {"a prism's edge across a block's face",
     [](std::mt19937& rng, double, double angle, double dx, double dy) {
         return turnedAboutZ(prismOnItsEdge(uniform(rng, 2, 3), uniform(rng, 0.3, 1), uniform(rng, 0.5, 1.5)), angle, 0.3 * dx, 0.3 * dy);
     }},
    {"a block standing on its edge across a block's face",
     [](std::mt19937& rng, double, double angle, double dx, double dy) {
         // The square cross-section turned by an eighth about x, its lowest edge at height 0.
         const double half = uniform(rng, 2, 3), side = uniform(rng, 0.4, 1), pi = std::acos(-1.0);
         Solid s = block({-half, -side / 2, -side / 2}, {half, side / 2, side / 2});
         const double c = std::cos(pi / 4), n = std::sin(pi / 4), lift = side / std::sqrt(2.0);
         for (Point& p : s.corners) p = {p[0], c * p[1] - n * p[2], n * p[1] + c * p[2] + lift};
         return turnedAboutZ(s, angle, 0.3 * dx, 0.3 * dy);
     }},
};

// One draw of a kind: the two solids and a block across their contact, turned at random as one
// and moved, then rounded to floats.
struct Draw {
    FlatMesh below, above, across;
    std::string what;
};

Draw drawOf(const Kind& kind, std::mt19937& rng) {
    const double pi = std::acos(-1.0);
    // Away from quarter turns, where corners would meet the other's edges, and moved too little to
    // bring a corner of a square onto the other.
    const double angle = uniform(rng, 0.2, pi / 2 - 0.2) + pi / 2 * double(rng() % 4);
    const double dx = uniform(rng, -0.1, 0.1), dy = uniform(rng, -0.1, 0.1);
    const double w = uniform(rng, 0.8, 1);
    const Solid below = block({-w, -w, -uniform(rng, 0.5, 2)}, {w, w, 0}), above = kind.above(rng, w, angle, dx, dy);
    // The block across the contact, in general position towards both.
    const double h = uniform(rng, 0.3, 0.7);
    Solid across = block({-h, -h, -h}, {h, h, h});
    const Turn own = randomTurn(rng);
    const Point centre{uniform(rng, -0.5, 0.5), uniform(rng, -0.5, 0.5), uniform(rng, -0.2, 0.2)};
    for (Point& p : across.corners) {
        const Point q = p;
        for (int k = 0; k < 3; ++k)
            p[size_t(k)] = own.m[k][0] * q[0] + own.m[k][1] * q[1] + own.m[k][2] * q[2] + centre[size_t(k)];
    }
    const Turn world = randomTurn(rng);
    const Point move{uniform(rng, -3, 3), uniform(rng, -3, 3), uniform(rng, -3, 3)};
    Draw d{placedSolid(below, world, move), placedSolid(above, world, move), placedSolid(across, world, move), ""};
    d.what = std::string(kind.name) + ", turned " + std::to_string(angle);
    return d;
}

// The volume CGAL gives for op between the operands a and b: its answer's, or where it builds none
// (an answer touching itself along a line), through the common part another operation gives.
bool cgalVolume(FlatMesh& a, FlatMesh& b, int op, double& volume) {
    const double va = measureShape(a).volume, vb = measureShape(b).volume;
    for (int k : {op, 0, 1, 2, 3}) {
        const CgalAnswer answer = cgalBoolean(a.view(), b.view(), k, true);
        if (!answer.ok) continue;
        volume = volumeFromCommon(op, va, vb, commonVolumeFrom(k, va, vb, answer.volume));
        return true;
    }
    return false;
}

// The same for the union of the convex parts, then op with b.
bool cgalVolumeOfParts(std::vector<FlatMesh*> parts, FlatMesh& b, int op, double& volume) {
    std::vector<CorkTriMesh> views;
    for (FlatMesh* p : parts) views.push_back(p->view());
    CgalAnswer answer = cgalBooleanOfUnitedParts(views, b.view(), op);
    if (!answer.ok) answer = cgalBooleanOfConvexParts(views, b.view(), op);
    volume = answer.volume;
    return answer.ok;
}

// The command's op of the models (meshes as given): empty where it made nothing, with why.
bool commandAnswer(const std::vector<FlatMesh>& meshes, BooleanOp op, FlatMesh& answer, std::string& why) {
    MeshPool pool;
    pool.meshes.reserve(meshes.size() + 1);
    std::vector<SceneModel> models;
    for (const FlatMesh& m : meshes) models.push_back(meshModel(pool, plxrOf(m)));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    why = booleanFailureReason();
    if (made) answer = weldedFlat(pool.meshes.back());
    return made;
}

// What is wrong with the command's answer (made, or not with why) against CGAL's volume want:
// empty when nothing is.
std::string faultOf(bool made, const std::string& why, FlatMesh& answer, double want, double tolerance) {
    if (!made) return want > tolerance ? "refused (" + why + "), CGAL's volume " + std::to_string(want) : "";
    const ShapeMeasure shape = measureShape(answer);
    if (!shape.closed || shape.volume <= 0) return "not closed and turned out";
    // CGAL cannot hold shells touching along a line; closed with a positive volume is all it tells then.
    if (cgalClosedOutward(answer.view()) == CgalSolidity::kNotSolid) return "not turned out by CGAL's judgement";
    if (answerCrossesItself(answer.view())) return "crosses itself";
    if (std::fabs(shape.volume - want) > tolerance)
        return "volume " + std::to_string(shape.volume) + ", CGAL's " + std::to_string(want);
    return "";
}

const char* const kOpNames[] = {"union", "difference", "reverse difference", "intersection"};

// Every kind drawn twice from seed; each draw combined as two operands and as two shells of one
// operand with the block across their contact, by each operation. Returns how many answers failed.
int runSeed(uint32_t seed) {
    std::mt19937 rng(7717 + seed);
    int failures = 0;
    for (int round = 0; round < 2; ++round)
        for (const Kind& kind : kKinds) {
            Draw d = drawOf(kind, rng);
            const double va = measureShape(d.below).volume, vb = measureShape(d.above).volume;
            const double tolerance = 1e-6 * std::max({va, vb, measureShape(d.across).volume});
            for (const bool shells : {false, true})
                for (int op = 0; op < 4; ++op) {
                    const std::string where = "seed " + std::to_string(seed) + ", " + d.what +
                                              (shells ? ", as two shells of one operand, " : ", as two operands, ") + kOpNames[op];
                    double want = 0;
                    const bool told = shells ? cgalVolumeOfParts({&d.below, &d.above}, d.across, op, want)
                                             : cgalVolume(d.below, d.above, op, want);
                    if (!told) {
                        ADD_FAILURE() << where << ": CGAL gives no volume";
                        ++failures;
                        continue;
                    }
                    const std::vector<FlatMesh> meshes =
                        shells ? std::vector<FlatMesh>{joined(d.below, d.above), d.across} : std::vector<FlatMesh>{d.below, d.above};
                    FlatMesh answer;
                    std::string why;
                    programRandReseed(seed * 131 + uint32_t(op));
                    const bool made = commandAnswer(meshes, BooleanOp(op), answer, why);
                    const std::string fault = faultOf(made, why, answer, want, tolerance);
                    if (fault.empty()) continue;
                    ADD_FAILURE() << where << ": " << fault;
                    ++failures;
                }
        }
    return failures;
}

class EdgeContacts : public SeededBooleans {};

TEST_P(EdgeContacts, AreAnsweredAsCgalAnswers) { runSeed(uint32_t(GetParam())); }
INSTANTIATE_TEST_SUITE_P(Seeds, EdgeContacts, ::testing::Range(0, 6));

// KVQ_EDGE_CONTACT_SEEDS=n runs seeds 6 to 6 + n.
TEST_F(EdgeContacts, LongRun) {
    const char* env = std::getenv("KVQ_EDGE_CONTACT_SEEDS");
    if (!env) GTEST_SKIP() << "set KVQ_EDGE_CONTACT_SEEDS to run";
    int failures = 0;
    const int seeds = std::atoi(env);
    for (int s = 0; s < seeds; ++s) failures += runSeed(6 + uint32_t(s));
    std::printf("seeds %d, failed answers %d of %d\n", seeds, failures, seeds * 2 * int(std::size(kKinds)) * 8);
}

}  // namespace
}  // namespace edge_contacts

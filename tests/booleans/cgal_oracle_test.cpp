// Our booleans, as the driver runs them, against CGAL's corefinement with the exact kernel.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "cgal_reference.h"
#include "shapes.h"
#include "temp_xdg.h"

namespace {

void writeStl(const std::string& path, const FlatMesh& m) {
    std::ofstream out(path, std::ios::binary);
    char header[80] = "test operand";
    out.write(header, 80);
    const uint32_t n = m.triangleCount();
    out.write(reinterpret_cast<const char*>(&n), 4);
    for (uint32_t t = 0; t < n; ++t) {
        const float zero[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(zero), 12);
        for (int k = 0; k < 3; ++k) out.write(reinterpret_cast<const char*>(&m.verts[3 * m.tris[3 * t + k]]), 12);
        const uint16_t attr = 0;
        out.write(reinterpret_cast<const char*>(&attr), 2);
    }
}

enum Op { kUnion, kDiff, kInter };
const char* kOpName[] = {"union", "diff", "inter"};

struct Outcome {
    bool threw = false;
    std::string why;
    bool solid = false;
    double volume = 0;
    double cgalVolume = 0;
    bool cgalOk = false;
    uint32_t triangles = 0;
    double nearVolume = 0;  // as volume, summed about a corner of the answer
    std::vector<int> sides;  // of the probes given, towards our answer (CGAL's exact test)
};


class Oracle {
public:
    Oracle() {
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
    }
    ~Oracle() { corkErrorLogResetForTest(); }

    Outcome run(FlatMesh& a, FlatMesh& b, Op op, bool tangentRounding = false, const std::vector<std::array<double, 3>>& probes = {}) {
        static const BooleanOp kCode[] = {kBooleanUnion, kBooleanDifference, kBooleanIntersection};
        Outcome o;
        CorkResult ours;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            exactBoolean(kCode[op], a.view(), b.view(), &ours.mesh);
        } catch (const std::exception& e) {
            o.threw = true;
            o.why = e.what();
        }
        const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), kCode[op], true);
        o.cgalOk = cgal.ok;
        o.cgalVolume = cgal.volume;
        if (!o.threw) {
            o.volume = ours.volume();
            o.triangles = ours.mesh.n_triangles;
            o.nearVolume = volumeAboutACorner(FlatMesh::from(ours.mesh));
            if (!probes.empty()) o.sides = ours.mesh.n_triangles ? cgalSidesOfSurface(ours.mesh, probes) : std::vector<int>(probes.size(), -1);
            // Empty results count as solid (nothing to be open or self-intersecting). CGAL judges
            // closedness, orientation and self-intersections exactly; where its mesh cannot hold the
            // answer (shells touching along an edge or at a corner) every edge must still be walked
            // once each way and the volume be positive.
            const ShapeMeasure m = measureShape(ours.mesh.vertices, ours.mesh.triangles, ours.mesh.n_triangles);
            o.solid = ours.mesh.n_triangles == 0 ||
                      (m.closed && m.volume > 0 && (tangentRounding || cgalSolidity(ours.mesh) != CgalSolidity::kNotSolid));
        }
        const std::string capturedOut = testing::internal::GetCapturedStdout();
        const std::string capturedErr = testing::internal::GetCapturedStderr();
        if (std::getenv("KVQ_ORACLE_VERBOSE")) std::fprintf(stderr, "%s%s", capturedOut.c_str(), capturedErr.c_str());
        return o;
    }

    void dump(const std::string& name, const FlatMesh& a, const FlatMesh& b) {
        const std::string base = std::string(KVQ_BINARY_DIR) + "/oracle_" + name;
        writeStl(base + "_a.stl", a);
        writeStl(base + "_b.stl", b);
        std::printf("operands written to %s_a.stl and %s_b.stl\n", base.c_str(), base.c_str());
    }

    TempDir dir;
};

bool close(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(1.0, std::max(std::fabs(a), std::fabs(b))); }

// Crossing points are rounded to floats: the volume may move by that much over the surfaces.
double roundingSlack(const FlatMesh& a, const FlatMesh& b) {
    const ShapeMeasure ma = measureShape(a), mb = measureShape(b);
    return (ma.area + mb.area) * std::max(ma.floatStep(), mb.floatStep());
}

// A generic placement of two solids chosen by seed.
std::pair<FlatMesh, FlatMesh> generic(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), unit(0, 1);
    auto shape = [&](int kind) {
        switch (kind) {
            case 0: return icosphere(2, 10.f);
            case 1: return boxMesh(-8, -6, -7, 8, 6, 7);
            case 2: return cylinderMesh(6.f, 16.f, 20);
            default: return torusMesh(9.f, 3.f, 18, 10);
        }
    };
    FlatMesh a = placed(shape(rng() % 4), angle(rng), angle(rng), angle(rng), 1.f, 0, 0, 0);
    FlatMesh b = placed(shape(rng() % 4), angle(rng), angle(rng), angle(rng), float(0.6 + 0.6 * unit(rng)),
                        float(12 * unit(rng) - 6), float(12 * unit(rng) - 6), float(12 * unit(rng) - 6));
    return {a, b};
}

class GenericPlacements : public ::testing::TestWithParam<int> {};

TEST_P(GenericPlacements, MatchCgalAndStaySolid) {
    Oracle oracle;
    for (int i = 0; i < 25; ++i) {
        const uint32_t seed = uint32_t(GetParam() * 25 + i);
        auto [a, b] = generic(seed);
        const double slack = roundingSlack(a, b);
        programRandReseed(seed + 1);
        double vol[3] = {0, 0, 0};
        bool ok = true;
        for (Op op : {kUnion, kDiff, kInter}) {
            const Outcome o = oracle.run(a, b, op);
            ASSERT_TRUE(o.cgalOk) << "seed " << seed;
            EXPECT_FALSE(o.threw) << "seed " << seed << " " << kOpName[op] << ": " << o.why;
            EXPECT_TRUE(o.solid) << "seed " << seed << " " << kOpName[op];
            const bool matches = std::fabs(o.volume - o.cgalVolume) <= 1e-6 * std::fabs(o.cgalVolume) + slack;
            EXPECT_TRUE(matches) << "seed " << seed << " " << kOpName[op] << ": ours " << o.volume << " CGAL " << o.cgalVolume;
            ok = ok && !o.threw && o.solid && matches;
            vol[op] = o.volume;
        }
        const double va = volumeOf(a), vb = volumeOf(b);
        EXPECT_TRUE(close(vol[kUnion] + vol[kInter], va + vb, 1e-5)) << "seed " << seed;
        EXPECT_TRUE(close(vol[kDiff] + vol[kInter], va, 1e-5)) << "seed " << seed;
        if (!ok) oracle.dump("seed" + std::to_string(seed), a, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GenericPlacements, ::testing::Range(0, 10));

TEST(BoxVolumes, MatchAnalyticValues) {
    Oracle oracle;
    FlatMesh a = boxMesh(0, 0, 0, 4, 3, 2), b = boxMesh(1, 1, 1, 6, 5, 4);
    programRandReseed(3);
    const double expect[3] = {24 + 60 - 3 * 2 * 1, 24 - 3 * 2 * 1, 3 * 2 * 1};
    for (Op op : {kUnion, kDiff, kInter}) {
        const Outcome o = oracle.run(a, b, op);
        EXPECT_FALSE(o.threw) << o.why;
        EXPECT_TRUE(o.solid) << kOpName[op];
        EXPECT_NEAR(o.volume, expect[op], 1e-4) << kOpName[op];
        EXPECT_NEAR(o.cgalVolume, expect[op], 1e-9) << kOpName[op];
    }
}

struct HardCase {
    const char* name;
    std::function<std::pair<FlatMesh, FlatMesh>()> make;
    // The exact answer has surfaces meeting at a tangent; rounding its crossing points to floats
    // can make them cross by a rounding step, so CGAL's self-intersection check is not asked.
    bool tangentRounding = false;
};

FlatMesh merged(std::vector<FlatMesh> parts) {
    FlatMesh out;
    for (FlatMesh& p : parts) {
        const uint32_t off = uint32_t(out.verts.size() / 3);
        out.verts.insert(out.verts.end(), p.verts.begin(), p.verts.end());
        for (uint32_t i : p.tris) out.tris.push_back(i + off);
    }
    return out;
}

// Thin letter-like solids standing on a plate.
FlatMesh letters(float x0) {
    std::vector<FlatMesh> strokes;
    for (int i = 0; i < 4; ++i) {
        const float x = x0 + 6.f * i;
        strokes.push_back(boxMesh(x, 2, 0, x + 0.6f, 3.5f, 5));          // vertical stroke
        strokes.push_back(boxMesh(x + 0.3f, 2, 2.2f, x + 3.5f, 3.5f, 2.8f));  // bar
    }
    return merged(strokes);
}

const HardCase kHardCases[] = {
    {"coplanar top faces", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), boxMesh(1, 1, 1, 3, 4, 3)}; }},
    {"coplanar side faces", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), boxMesh(4, 1, 1, 6, 3, 3)}; }},
    {"shared face exactly", [] { return std::pair{boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 0, 0, 4, 2, 2)}; }},
    {"shared edge", [] { return std::pair{boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 2, 0, 4, 4, 2)}; }},
    {"shared corner", [] { return std::pair{boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 2, 2, 4, 4, 4)}; }},
    {"touching inside face", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), boxMesh(1, 1, 4, 2, 2, 5)}; }},
    {"nested", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), boxMesh(1, 1, 1, 2, 2, 2)}; }},
    {"nested touching a face", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), boxMesh(0, 1, 1, 2, 2, 2)}; }},
    {"identical operands", [] { return std::pair{boxMesh(0, 0, 0, 2, 2, 2), boxMesh(0, 0, 0, 2, 2, 2)}; }},
    {"identical spheres", [] { return std::pair{icosphere(2, 5), icosphere(2, 5)}; }},
    {"thin slab through", [] { return std::pair{boxMesh(0, 0, 0, 10, 10, 10), boxMesh(-1, 4.99f, -1, 11, 5.01f, 11)}; }},
    {"thin slab inside", [] { return std::pair{boxMesh(0, 0, 0, 10, 10, 10), boxMesh(1, 4.999f, 1, 9, 5.001f, 9)}; }},
    {"slab flush with top", [] { return std::pair{boxMesh(0, 0, 0, 10, 10, 10), boxMesh(2, 9.9f, 2, 8, 10, 8)}; }},
    {"letters on a plate", [] { return std::pair{boxMesh(-2, 0, -2, 26, 2, 8), letters(0)}; }},
    {"letters sunk into a plate", [] { return std::pair{boxMesh(-2, 0, -2, 26, 2.5f, 8), letters(0)}; }},
    {"cylinder through box", [] { return std::pair{boxMesh(-5, 0, -5, 5, 10, 5), placed(cylinderMesh(2, 12), 0, 0, 0, 1, 0, -1, 0)}; }},
    {"cylinder flush with box", [] { return std::pair{boxMesh(-5, 0, -5, 5, 10, 5), cylinderMesh(2, 10)}; }},
    {"sphere on a face", [] { return std::pair{boxMesh(-5, -5, -5, 5, 5, 5), icosphere(2, 2)}; }},
    {"sphere centre on a vertex", [] { return std::pair{boxMesh(0, 0, 0, 5, 5, 5), placed(icosphere(2, 2), 0, 0, 0, 1, 5, 5, 5)}; }},
    {"torus around a cylinder", [] { return std::pair{torusMesh(5, 1.5f), placed(cylinderMesh(3.5f, 10), 0, 0, 0, 1, 0, -5, 0)}; }},
    {"torus touching a cylinder", [] { return std::pair{torusMesh(5, 1.5f), placed(cylinderMesh(3.5f, 10, 24), 0, 0, 0, 1, 0, -5, 0)}; }},
    {"rotated box crossing edges", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), placed(boxMesh(-2, -2, -2, 2, 2, 2), 0.3, 0.7, 0.2, 1, 4, 4, 4)}; }},
    {"box diagonal along a face diagonal", [] { return std::pair{boxMesh(0, 0, 0, 4, 4, 4), placed(boxMesh(-1, -1, -1, 1, 1, 1), 0, 0, M_PI / 4, 1, 2, 4, 2)}; }},
    {"small box on large", [] { return std::pair{boxMesh(0, 0, 0, 100, 100, 100), boxMesh(40, 98, 40, 50, 100.1f, 50)}; }},
    {"far from origin", [] { return std::pair{boxMesh(1000, 1000, 1000, 1004, 1004, 1004), boxMesh(1002, 1001, 1001, 1006, 1003, 1003)}; }},
    {"beyond the nudge range", [] { return std::pair{boxMesh(5000, 0, 0, 5004, 4, 4), boxMesh(5002, 1, 1, 5006, 3, 3)}; }},
    {"tiny features", [] { return std::pair{boxMesh(0, 0, 0, 1, 1, 1), boxMesh(0.5f, 0.5f, 0.5f, 0.5002f, 1.5f, 0.5002f)}; }},
    {"two crossing cylinders", [] { return std::pair{placed(cylinderMesh(2, 10), M_PI / 2, 0, 0, 1, 0, 0, -5), placed(cylinderMesh(2, 10), 0, 0, M_PI / 2, 1, 5, 0, 0)}; }, true},
    {"offset identical tori", [] { return std::pair{torusMesh(5, 1.5f), placed(torusMesh(5, 1.5f), 0, 0, 0, 1, 0.01f, 0, 0)}; }},
    {"stacked slabs", [] { return std::pair{merged({boxMesh(0, 0, 0, 10, 1, 10), boxMesh(0, 2, 0, 10, 3, 10)}), boxMesh(2, -1, 2, 4, 4, 4)}; }},
};

// Caps that are fans from their centre (as CAD exports write them): long thin triangles each
// crossed by many of the other's, where the rounding folds some of a cut cap apart from the rest.
const HardCase kFanCapCases[] = {
    {"crossing fan-capped cylinders, bottoms flush", [] { return std::pair{cylinderMesh(10, 10, 300), placed(cylinderMesh(10, 10, 300), 0, 0.1234, 0, 1, 7.3f, 0, 0)}; }},
    {"crossing fan-capped cylinders, one lifted", [] { return std::pair{cylinderMesh(10, 10, 300), placed(cylinderMesh(10, 10, 300), 0, 0.1234, 0, 1, 7.3f, 0.1f, 0)}; }},
};

// Every case gets an answer: a solid, with CGAL's volume where CGAL builds one (CGAL builds
// none whose shells touch along an edge or at a corner).
void expectSolidAndMatching(const HardCase* cases, size_t count) {
    Oracle oracle;
    int index = 0;
    for (const HardCase& hc : std::vector<HardCase>(cases, cases + count)) {
        auto [a, b] = hc.make();
        const double slack = roundingSlack(a, b);
        programRandReseed(uint32_t(100 + index++));
        for (Op op : {kUnion, kDiff, kInter}) {
            const Outcome o = oracle.run(a, b, op, hc.tangentRounding);
            EXPECT_FALSE(o.threw) << hc.name << " " << kOpName[op] << " was refused: " << o.why;
            if (o.threw) continue;
            const bool matches = std::fabs(o.volume - o.cgalVolume) <= 1e-6 * std::fabs(o.cgalVolume) + slack;
            EXPECT_TRUE(o.solid) << hc.name << " " << kOpName[op] << " returned a non-solid mesh";
            if (o.cgalOk) {
                EXPECT_TRUE(matches) << hc.name << " " << kOpName[op] << ": ours " << o.volume << " CGAL " << o.cgalVolume;
            }
            if (!o.solid || (o.cgalOk && !matches)) oracle.dump(std::string(hc.name).substr(0, 12) + std::to_string(index), a, b);
        }
    }
}

TEST(HardCases, SolidAndMatching) { expectSolidAndMatching(kHardCases, std::size(kHardCases)); }

TEST(HardCases, CrossingFanCapsSolidAndMatching) { expectSolidAndMatching(kFanCapCases, std::size(kFanCapCases)); }


// A thin part with other solids in one answer: a film, a fin or a sliver near the origin, a
// solid far beside it or a long bar across it. Points the exact answer holds and does not, each
// clear of its surface by many float steps where it lies.
struct ThinCase {
    std::string name;
    FlatMesh a, b;
    Op op;
    std::vector<std::array<double, 3>> inside, outside;
    double slack = 0;  // the volume the rounding of crossing points that are no floats may move
};

// A box 10 x 10 whose top rises from z = 10 at x = 0 to z = top at x = 10.
FlatMesh tiltedTopBox(float top) {
    FlatMesh m = boxMesh(0, 0, 0, 10, 10, 10);
    for (size_t v = 0; v < m.verts.size(); v += 3)
        if (m.verts[v] == 10 && m.verts[v + 2] == 10) m.verts[v + 2] = top;
    return m;
}

ThinCase thinCase(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const int kind = int(rng() % 3);
    const bool across = rng() % 2;
    const float far = rng() % 4 == 0 ? 20.f : float(std::pow(10.0, 2 + 5 * unit(rng)));  // up to 1e7
    const double t = std::pow(10.0, -6 + 6 * unit(rng));                                     // 1e-6 to 1
    ThinCase c;
    char name[160];
    std::snprintf(name, sizeof name, "seed %u: %s %.3g thick, %s reaching %.4g", seed, kind == 0 ? "film" : kind == 1 ? "fin" : "sliver", t,
                  across ? "bar across" : "solid beside", double(far));
    c.name = name;
    const FlatMesh besideBox = boxMesh(far, 0, 0, far + 10, 10, 10);
    if (kind == 2) {
        // The tilted box less a block over all but its top: a wedge 0 to 2t/3 thick, whose thin
        // end crosses the block's top between float positions.
        const float top = float(10 + t), cut = float(10 + (double(top) - 10) / 3);
        const FlatMesh bar = across ? boxMesh(-5, 20, 0, far, 30, 10) : besideBox;
        c.a = joined(tiltedTopBox(top), bar);
        c.b = boxMesh(-1, -1, -1, 11, 11, cut);
        c.op = kDiff;
        const double at = 9.5, rise = 10 + (double(top) - 10) * at / 10;
        if (rise - cut >= 64 * 0x1p-20) c.inside.push_back({at, 5, (rise + cut) / 2});
        c.inside.push_back(across ? std::array<double, 3>{double(far) / 2, 25, 5} : std::array<double, 3>{far + 5.0, 5, 5});
        c.outside.push_back({5, 5, 5});
        c.slack = 4 * 2 * 100 * 0x1p-20;
        return c;
    }
    // Film: 10 x 10 x t on the floor; fin: 10 long, t thick in y from y = 3, 5 tall.
    const float y0 = kind == 0 ? 0.f : 3.f, y1 = kind == 0 ? 10.f : float(3 + t);
    const float z1 = kind == 0 ? float(t) : 5.f;
    const auto mid = [&](double x) { return kind == 0 ? std::array<double, 3>{x, 5, z1 / 2.0} : std::array<double, 3>{x, (y0 + y1) / 2.0, 2.5}; };
    FlatMesh thin = boxMesh(0, y0, 0, 10, y1, z1);
    if (!across) {
        c.a = thin;
        c.b = besideBox;
        c.op = Op(rng() % 3);
        if (c.op != kInter) c.inside = {mid(2), mid(8)};
        else c.outside = {mid(2), mid(8)};
        (c.op == kUnion ? c.inside : c.outside).push_back({far + 5.0, 5, 5});
        return c;
    }
    // The bar crosses the thin part at 4 < x < 6, from below it to far beyond it.
    FlatMesh bar = boxMesh(4, -5, -5, 6, far, 5);
    const int op = int(rng() % 4);
    if (op == 3) {  // the bar less the thin part: a slit through it
        c.a = bar;
        c.b = thin;
        c.op = kDiff;
        c.inside = {{5, -3, 0}, {5, far - 1.0, 0}};
        c.outside = {mid(5), mid(2)};
        return c;
    }
    c.a = thin;
    c.b = bar;
    c.op = Op(op);
    if (c.op == kUnion) c.inside = {mid(2), mid(5), mid(8), {5, far - 1.0, 0}};
    if (c.op == kDiff) c.inside = {mid(2), mid(8)}, c.outside = {mid(5), {5, far - 1.0, 0}};
    if (c.op == kInter) c.inside = {mid(5)}, c.outside = {mid(2), {5, far - 1.0, 0}};
    return c;
}

ThinCase auditedCase(const char* name, FlatMesh a, FlatMesh b, Op op, std::vector<std::array<double, 3>> inside,
                     std::vector<std::array<double, 3>> outside) {
    return ThinCase{name, std::move(a), std::move(b), op, std::move(inside), std::move(outside)};
}

void expectThinPartsKept(ThinCase& c, Oracle& oracle) {
    std::vector<std::array<double, 3>> probes = c.inside;
    probes.insert(probes.end(), c.outside.begin(), c.outside.end());
    const Outcome o = oracle.run(c.a, c.b, c.op, false, probes);
    ASSERT_TRUE(o.cgalOk) << c.name;
    // Every such answer has floats to be written in: a refusal, like an empty answer where the
    // exact one holds something, loses the parts.
    EXPECT_FALSE(o.threw) << c.name << " " << kOpName[c.op] << " was refused: " << o.why;
    if (o.threw) return;
    EXPECT_TRUE(o.solid) << c.name << " " << kOpName[c.op];
    EXPECT_EQ(o.triangles == 0, o.cgalVolume == 0) << c.name << " " << kOpName[c.op];
    EXPECT_LE(std::fabs(o.nearVolume - o.cgalVolume), 1e-9 * std::fabs(o.cgalVolume) + c.slack)
        << c.name << " " << kOpName[c.op] << ": ours " << o.nearVolume << " CGAL " << o.cgalVolume;
    for (size_t i = 0; i < probes.size(); ++i) {
        const int want = i < c.inside.size() ? 1 : -1;
        EXPECT_EQ(o.sides[i], want) << c.name << " " << kOpName[c.op] << ": (" << probes[i][0] << ", " << probes[i][1] << ", "
                                    << probes[i][2] << ")";
    }
}

// However far the rest of the answer reaches, a thin part of it stays where the floats at its own
// coordinates hold it, and an answer with something in it is never handed out as empty.
TEST(ThinParts, KeptBesideAndAcrossFarSolids) {
    Oracle oracle;
    std::vector<ThinCase> cases;
    cases.push_back(auditedCase("film at the origin with a cube 3e6 away", boxMesh(0, 0, 0, 100, 100, 0.5f),
                                boxMesh(3e6f, 0, 0, 3e6f + 100, 100, 100), kUnion, {{50, 50, 0.25}, {3e6 + 50, 50, 50}}, {}));
    cases.push_back(auditedCase("bar 4.2e7 long with a bar across", boxMesh(-2.1e7f, 0, 0, 2.1e7f, 10, 10), boxMesh(3, -5, 3, 7, 15, 7),
                                kUnion, {{-1e7, 5, 5}, {5, 12, 5}, {1e7, 5, 5}}, {{5, 12, 8}}));
    cases.push_back(auditedCase("fin 0.1875 thick at 1e6 less a block over its foot",
                                boxMesh(1e6f, 1e6f, 0, 1e6f + 20, 1e6f + 0.1875f, 10), boxMesh(1e6f + 5, 1e6f - 5, 0, 1e6f + 10, 1e6f + 5, 3),
                                kDiff, {{1e6 + 2, 1e6 + 0.09375, 5}, {1e6 + 7, 1e6 + 0.09375, 5}}, {{1e6 + 7, 1e6 + 0.09375, 1.5}}));
    for (uint32_t seed = 0; seed < 60; ++seed) cases.push_back(thinCase(seed));
    for (ThinCase& c : cases) {
        programRandReseed(7);
        expectThinPartsKept(c, oracle);
    }
}

}  // namespace

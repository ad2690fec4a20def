// Inner kernels of the boolean engine beside GMP's mpz and CGAL's box intersection.
#include <CGAL/Bbox_3.h>
#include <CGAL/box_intersection_d.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_timer.h"
#include "booleans/engine/aabvh.h"
#include "booleans/engine/fixed_int.h"
#include "booleans/engine/gmp_vec.h"
#include "booleans/engine/homogeneous.h"
#include "booleans/engine/predicates.h"
#include "shapes.h"

namespace {

using namespace fixed;
// Measures three layers of the boolean engine and prints one section for each: fixed-width kernels
// against mpz, the triangle-triple predicate, and box pair search against CGAL. The kernel section
// first derives lines, planes and points from random points in both number types, then times each
// operation on those stored values, so the cost of preparing operands stays out of most figures.
// Kernel results are folded into the volatile g_sink, which keeps the compiler from dropping work
// whose result is otherwise unused. The random generators have fixed seeds, so repeated runs see
// the same inputs.
volatile uint64_t g_sink = 0;

template <int N>
void sink(const FixedInt<N>& v) {
    g_sink = g_sink + v.limb[0];
}
void sink(const GmpInt& v) { g_sink = g_sink + mpz_get_ui(v.get()); }

struct Inputs {
    FixedInt<1> P[5][4];
    homog::Pt<GmpInt> G[5];
};

// Draws each coordinate from -2^30 to 2^30 inclusive: the remainder runs from 0 to 2^31 and lim is
// then subtracted. The same integer goes into both representations, so the two sides compute the
// same geometry. The fourth coordinate is 1, which makes every point a finite homogeneous one.
Inputs randomInputs(std::mt19937_64& rng) {
    Inputs in;
    const int64_t lim = int64_t(1) << 30;
    for (int i = 0; i < 5; ++i) {
        for (int a = 0; a < 3; ++a) {
            const int64_t c = int64_t(rng() % (2 * lim + 1)) - lim;
            in.P[i][a] = FixedInt<1>::fromInt64(c);
            in.G[i].v[a] = GmpInt(long(c));
        }
        in.P[i][3] = FixedInt<1>::fromInt64(1);
        in.G[i].v[3] = GmpInt(1);
    }
    return in;
}

// Times `body` over every input set `reps` times; nanoseconds per call.
double timeIt(int reps, size_t sets, const std::function<void(size_t)>& body) {
    // The body is reached through std::function, so each figure includes an indirect call, on both
    // sides of a comparison alike.
    BenchTimer t;
    for (int r = 0; r < reps; ++r)
        for (size_t i = 0; i < sets; ++i) body(i);
    // Milliseconds become nanoseconds before the division: 1 ms over 20 repetitions of 256 sets is
    // 1e6 / 5120, about 195 ns per call.
    return t.ms() * 1e6 / (double(reps) * double(sets));
}

void kernels(bool quick) {
    std::mt19937_64 rng(17);
    const size_t sets = 256;
    std::vector<Inputs> in;
    for (size_t i = 0; i < sets; ++i) in.push_back(randomInputs(rng));
    // Derived values of each width, fixed and arbitrary precision.
    struct Derived {
        // L joins points 0 and 1, T is the plane of points 2, 3 and 4, Q3 is where they meet, and
        // L4 joins Q3 to point 1. S holds three planes, M is the line shared by the first two, Q5
        // is where M meets the third, and L6 joins Q5 to point 1. The members starting with g
        // mirror these in GmpInt.
        FixedInt<1> L[6];
        FixedInt<2> T[4];
        FixedInt<3> Q3[4];
        FixedInt<4> L4[6];
        FixedInt<2> S[3][4];
        FixedInt<4> M[6];
        FixedInt<5> Q5[4];
        FixedInt<6> L6[6];
        homog::Ln<GmpInt> gL, gL4, gM, gL6;
        homog::Pl<GmpInt> gT, gS[3];
        homog::Pt<GmpInt> gQ3, gQ5;
    };
    std::vector<Derived> d(sets);
    for (size_t i = 0; i < sets; ++i) {
        Inputs& x = in[i];
        Derived& y = d[i];
        // Scratch line: it feeds the plane built right after it and is overwritten for the next
        // one.
        FixedInt<1> l[6];
        joinPoints<1, 1>(y.L, x.P[0], x.P[1]);
        joinPoints<1, 1>(l, x.P[2], x.P[3]);
        joinLinePoint<2>(y.T, l, x.P[4]);
        // Each step reads what earlier ones stored, so T has to exist before Q3, and Q3 before L4.
        meetLinePlane<3>(y.Q3, y.L, y.T);
        joinPoints<3, 4>(y.L4, y.Q3, x.P[1]);
        // Plane k goes through points k, k+1 and k+2, that is 0-1-2, 1-2-3 and 2-3-4. The highest
        // index, 4, is the last of the five points.
        for (int k = 0; k < 3; ++k) {
            joinPoints<1, 1>(l, x.P[k], x.P[k + 1]);
            joinLinePoint<2>(y.S[k], l, x.P[k + 2]);
            y.gS[k] = homog::join(homog::join(x.G[k], x.G[k + 1]), x.G[k + 2]);
        }
        meetPlanes<3>(y.M, y.S[0], y.S[1]);
        meetLinePlane<5>(y.Q5, y.M, y.S[2]);
        joinPoints<6, 6>(y.L6, y.Q5, x.P[1]);
        y.gL = homog::join(x.G[0], x.G[1]);
        y.gT = homog::join(homog::join(x.G[2], x.G[3]), x.G[4]);
        y.gQ3 = homog::meet(y.gL, y.gT);
        y.gL4 = homog::join(y.gQ3, x.G[1]);
        y.gM = homog::meet(y.gS[0], y.gS[1]);
        y.gQ5 = homog::meet(y.gM, y.gS[2]);
        y.gL6 = homog::join(y.gQ5, x.G[1]);
    }
    // With 256 sets this gives 5,120 calls per fixed-width kernel in quick mode and 512,000
    // otherwise.
    const int reps = quick ? 20 : 2000;
    struct Kernel {
        const char* name;
        std::function<void(size_t)> ours, gmp;
    };
    // Each row pairs the same operation in both number types; the figures in a name are the widths
    // of the operands and of the result, and must agree with the template arguments. The two "dot
    // plane" rows build one of their planes inside the timed body on both sides, so they measure a
    // join plus a dot product. The lambdas hold references to in and d, so the table must not
    // outlive this function.
    const Kernel table[] = {
        {"join point,point 1,1 -> line 1", [&](size_t i) { FixedInt<1> o[6]; joinPoints<1, 1>(o, in[i].P[0], in[i].P[1]); sink(o[5]); },
         [&](size_t i) { auto o = homog::join(in[i].G[0], in[i].G[1]); sink(o.v[5]); }},
        {"join line,point 1,1 -> plane 2", [&](size_t i) { FixedInt<2> o[4]; joinLinePoint<2>(o, d[i].L, in[i].P[4]); sink(o[3]); },
         [&](size_t i) { auto o = homog::join(d[i].gL, in[i].G[4]); sink(o.v[3]); }},
        {"meet line 1, plane 2 -> point 3", [&](size_t i) { FixedInt<3> o[4]; meetLinePlane<3>(o, d[i].L, d[i].T); sink(o[3]); },
         [&](size_t i) { auto o = homog::meet(d[i].gL, d[i].gT); sink(o.v[3]); }},
        {"join point,point 3,1 -> line 4", [&](size_t i) { FixedInt<4> o[6]; joinPoints<3, 4>(o, d[i].Q3, in[i].P[1]); sink(o[5]); },
         [&](size_t i) { auto o = homog::join(d[i].gQ3, in[i].G[1]); sink(o.v[5]); }},
        {"join line,point 4,1 -> plane 4", [&](size_t i) { FixedInt<4> o[4]; joinLinePoint<4>(o, d[i].L4, in[i].P[2]); sink(o[3]); },
         [&](size_t i) { auto o = homog::join(d[i].gL4, in[i].G[2]); sink(o.v[3]); }},
        {"join line,point 1,3 -> plane 4", [&](size_t i) { FixedInt<4> o[4]; joinLinePoint<4>(o, d[i].L, d[i].Q3); sink(o[3]); },
         [&](size_t i) { auto o = homog::join(d[i].gL, d[i].gQ3); sink(o.v[3]); }},
        {"dot line,line 1,4 -> 5", [&](size_t i) { sink(dotLine14(d[i].L, d[i].L4)); },
         [&](size_t i) { sink(homog::dot(d[i].gL, d[i].gL4)); }},
        {"dot plane,plane 2,4 -> 6", [&](size_t i) { FixedInt<4> x[4]; joinLinePoint<4>(x, d[i].L4, in[i].P[2]); sink(dotPlane<6>(d[i].T, x)); },
         [&](size_t i) { auto x = homog::join(d[i].gL4, in[i].G[2]); sink(homog::dot(d[i].gT, x)); }},
        {"meet plane,plane 2,2 -> line 4", [&](size_t i) { FixedInt<4> o[6]; meetPlanes<3>(o, d[i].S[0], d[i].S[1]); sink(o[5]); },
         [&](size_t i) { auto o = homog::meet(d[i].gS[0], d[i].gS[1]); sink(o.v[5]); }},
        {"meet line 4, plane 2 -> point 5", [&](size_t i) { FixedInt<5> o[4]; meetLinePlane<5>(o, d[i].M, d[i].S[2]); sink(o[3]); },
         [&](size_t i) { auto o = homog::meet(d[i].gM, d[i].gS[2]); sink(o.v[3]); }},
        {"join point,point 5,1 -> line 6", [&](size_t i) { FixedInt<6> o[6]; joinPoints<6, 6>(o, d[i].Q5, in[i].P[1]); sink(o[5]); },
         [&](size_t i) { auto o = homog::join(d[i].gQ5, in[i].G[1]); sink(o.v[5]); }},
        {"join line,point 6,1 -> plane 6", [&](size_t i) { FixedInt<6> o[4]; joinLinePoint<6>(o, d[i].L6, in[i].P[2]); sink(o[3]); },
         [&](size_t i) { auto o = homog::join(d[i].gL6, in[i].G[2]); sink(o.v[3]); }},
        {"join line,point 1,5 -> plane 6", [&](size_t i) { FixedInt<6> o[4]; joinLinePoint<6>(o, d[i].L, d[i].Q5); sink(o[3]); },
         [&](size_t i) { auto o = homog::join(d[i].gL, d[i].gQ5); sink(o.v[3]); }},
        {"dot plane,plane 2,6 -> 8", [&](size_t i) { FixedInt<6> x[4]; joinLinePoint<6>(x, d[i].L6, in[i].P[2]); sink(dotPlane<8>(d[i].S[0], x)); },
         [&](size_t i) { auto x = homog::join(d[i].gL6, in[i].G[2]); sink(homog::dot(d[i].gS[0], x)); }},
    };
    std::printf("(a) fixed-width kernels, ns per call (ours / mpz)\n");
    for (const Kernel& k : table) {
        const double ours = timeIt(reps, sets, k.ours);
        // The mpz side gets about a quarter of the repetitions, 501 instead of 2000, or 6 instead
        // of 20. timeIt divides by the count it was given, so the figures stay comparable.
        const double gmp = timeIt(reps / 4 + 1, sets, k.gmp);
        // A ratio above 1 means the fixed-width kernel was faster; the tiny substitute avoids a
        // division by zero if the clock shows no elapsed time.
        std::printf("  %-34s ours %8.1f ns   mpz %8.1f ns   x%.1f\n", k.name, ours, gmp, gmp / (ours > 0 ? ours : 1e-9));
    }
}

void triples(bool quick) {
    std::printf("(b) isEmptyTriangleTriple\n");
    QuantGrid grid{1024.0, 1.0 / 1024.0};
    std::mt19937 rng(5);
    for (int snapped = 0; snapped < 2; ++snapped) {
        std::vector<TriangleTripleInput> inputs(quick ? 2000 : 200000);
        // Snapped coordinates are whole numbers from -2 to 2, which leaves only 125 possible
        // points and makes shared vertices and coplanar triangles common. Random ones are
        // multiples of 1/1024 from -64 to 64: a draw of 1500000 becomes 0.5, then 32768, then
        // 32.0. Truncating before dividing keeps them on the grid.
        for (auto& in : inputs)
            for (auto& t : in.t)
                for (auto& p : t)
                    for (double& c : p)
                        c = snapped ? double(int(rng() % 5) - 2)
                                    : std::trunc((double(rng() % 2000001) / 1e6 - 1.0) * 65536.0) / 1024.0;
        // A new context per input kind keeps its call counters from mixing the two; the share
        // decided by the filter is the calls that did not raise exactCount.
        PredicateContext ctx;
        ctx.grid = &grid;
        int empty = 0;
        BenchTimer t;
        // Adding up the results yields the printed count and also keeps the calls from being
        // optimised away.
        for (const auto& in : inputs) empty += ctx.isEmptyTriangleTriple(in);
        const double ms = t.ms();
        std::printf("  %-8s calls %d  decided by the filter %.1f%%  empty %d  %.1f ns per call\n",
                    snapped ? "snapped" : "random", ctx.callCount,
                    100.0 * (ctx.callCount - ctx.exactCount) / ctx.callCount, empty, ms * 1e6 / ctx.callCount);
    }
}

void sweep(int level) {
    FlatMesh a = icosphere(level, 1.f);
    FlatMesh b = placed(icosphere(level, 1.f), 0.1, 0.2, 0.3, 1.f, 0.37f, 0.23f, 0.11f);
    // Merged, as the intersection problem sees it.
    const uint32_t off = uint32_t(a.verts.size() / 3);
    a.verts.insert(a.verts.end(), b.verts.begin(), b.verts.end());
    for (uint32_t i : b.tris) a.tris.push_back(i + off);
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (size_t t = 0; t < a.tris.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            // Neighbouring triangles run along their shared edge in opposite directions, so the
            // test passes in one of them: 4 to 9 is kept, 9 to 4 is not.
            uint32_t p = a.tris[t + k], q = a.tris[t + (k + 1) % 3];
            if (p < q) edges.push_back({p, q});  // each edge of a closed mesh once
        }
    auto boxOf = [&](std::initializer_list<uint32_t> ids) {
        // The default box has to start out empty, with its minima above its maxima, because the
        // loop can only widen it.
        Box3d bx;
        for (uint32_t i : ids) {
            const float* v = &a.verts[3 * i];
            bx.minX = std::min<double>(bx.minX, v[0]), bx.maxX = std::max<double>(bx.maxX, v[0]);
            bx.minY = std::min<double>(bx.minY, v[1]), bx.maxY = std::max<double>(bx.maxY, v[1]);
            bx.minZ = std::min<double>(bx.minZ, v[2]), bx.maxZ = std::max<double>(bx.maxZ, v[2]);
        }
        return bx;
    };
    std::vector<Box3d> eb, tb;
    for (auto& e : edges) eb.push_back(boxOf({e.first, e.second}));
    for (size_t t = 0; t < a.tris.size(); t += 3) tb.push_back(boxOf({a.tris[t], a.tris[t + 1], a.tris[t + 2]}));

    // This clock covers filling the blobs, building the tree, the queries and, because of the
    // inner scope, destroying the tree.
    BenchTimer ours;
    std::vector<AABVHBlob> blobs(eb.size());
    for (size_t i = 0; i < eb.size(); ++i) {
        blobs[i].box = eb[i];
        // The blob's point is the centre of its box: 0.2 to 0.6 gives 0.4.
        blobs[i].point[0] = (eb[i].minX + eb[i].maxX) * 0.5;
        blobs[i].point[1] = (eb[i].minY + eb[i].maxY) * 0.5;
        blobs[i].point[2] = (eb[i].minZ + eb[i].maxZ) * 0.5;
        blobs[i].id = i;
    }
    size_t ourPairs = 0;
    {
        AABVH tree(blobs);
        // One query per triangle box; the callback ignores the edge id and just counts, so each
        // reported edge is one pair.
        for (const Box3d& q : tb) tree.forEachInBox(q, [&](uintptr_t) { ++ourPairs; });
    }
    const double ourMs = ours.ms();

    using CBox = CGAL::Box_intersection_d::Box_with_handle_d<double, 3, size_t, CGAL::Box_intersection_d::ID_EXPLICIT>;
    // The handle is a plain index, which has no address to derive an identity from, hence the
    // explicit ids in the box type.
    std::vector<CBox> ce, ct;
    for (size_t i = 0; i < eb.size(); ++i)
        ce.emplace_back(CGAL::Bbox_3(eb[i].minX, eb[i].minY, eb[i].minZ, eb[i].maxX, eb[i].maxY, eb[i].maxZ), i);
    for (size_t i = 0; i < tb.size(); ++i)
        ct.emplace_back(CGAL::Bbox_3(tb[i].minX, tb[i].minY, tb[i].minZ, tb[i].maxX, tb[i].maxY, tb[i].maxZ), i);
    size_t cgalPairs = 0;
    BenchTimer cg;
    // CGAL treats boxes as closed by default, so boxes that merely touch count as a pair. The tree
    // must do the same for the two totals to agree. The call may reorder ce and ct, so their
    // positions no longer match eb and tb afterwards.
    CGAL::box_intersection_d(ce.begin(), ce.end(), ct.begin(), ct.end(), [&](const CBox&, const CBox&) { ++cgalPairs; });
    const double cgalMs = cg.ms();
    // Three indices per triangle and two equal spheres make the divisor 6: 122,880 merged indices
    // are reported as 20,480 triangles.
    std::printf("(c) edge-triangle boxes, two icospheres of %zu triangles: AABVH %.0f ms, CGAL box_intersection_d %.0f ms, "
                "pairs %zu / %zu%s\n",
                a.tris.size() / 6, ourMs, cgalMs, ourPairs, cgalPairs, ourPairs == cgalPairs ? "" : "  (MISMATCH)");
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    // The flag is accepted at any position among the arguments.
    for (int i = 1; i < argc; ++i) quick = quick || std::strcmp(argv[i], "--quick") == 0;
    kernels(quick);
    triples(quick);
    sweep(5);
    if (!quick) sweep(7);
    return 0;
}

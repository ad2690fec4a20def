/*
 * Checks the tests that say whether an edge crosses a triangle and whether three triangles share a
 * point, and the points computed there. An isEmpty answer of true means there is no crossing.
 * Hand-made cases also read the counters of PredicateContext, which show whether exact arithmetic
 * was needed. Seeded random inputs then compare the filters and the tolerance test with the exact
 * tests. A context holds the address of a grid, which must outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "booleans/engine/predicates.h"

namespace {

using V3 = std::array<double, 3>;

EdgeTriangleInput edgeTri(V3 t0, V3 t1, V3 t2, V3 e0, V3 e1) {
    EdgeTriangleInput in;
    const V3* all[5] = {&t0, &t1, &t2, &e0, &e1};
    for (int i = 0; i < 3; ++i) std::copy(all[i]->begin(), all[i]->end(), in.t[i]);
    for (int i = 0; i < 2; ++i) std::copy(all[3 + i]->begin(), all[3 + i]->end(), in.e[i]);
    return in;
}

TriangleTripleInput triple(const std::array<std::array<V3, 3>, 3>& tris) {
    TriangleTripleInput in;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) std::copy(tris[k][j].begin(), tris[k][j].end(), in.t[k][j]);
    return in;
}

// Made afresh for a case so that the counters start at zero. Since pc stores the address of grid,
// a copied Ctx would still point at the first one's grid.
struct Ctx {
    QuantGrid grid{1024.0, 1.0 / 1024.0};
    PredicateContext pc;
    Ctx() { pc.grid = &grid; }
};

TEST(EdgeTrianglePredicate, ToleranceCases) {
    const V3 T0{0, 0, 0}, T1{4, 0, 0}, T2{0, 4, 0};
    struct Case {
        const char* name;
        V3 t0, t1, t2, e0, e1;
        bool empty;
        int degeneracies;
    };
    // Here t is the position along the edge from e0 to e1. A hit at an end, or within the
    // tolerance of it, counts as empty: 0.999999995 is only 5e-9 short of 1. A hit on a side of
    // the triangle counts as a crossing, as at (2, 2, 0), where u = v = 0.5; (3, 3, 0) gives u + v
    // = 1.5 and misses.
    const Case cases[] = {
        {"interior at t = 0.5", T0, T1, T2, {1, 1, -1}, {1, 1, 1}, false, 0},
        {"ends on the plane, t = 1", T0, T1, T2, {1, 1, -1}, {1, 1, 0}, true, 0},
        {"t = 0.999999995", T0, T1, T2, {1, 1, -0.999999995}, {1, 1, 0.000000005}, true, 0},
        {"starts on the plane, t = 0", T0, T1, T2, {1, 1, 0}, {1, 1, 1}, true, 0},
        {"parallel", T0, T1, T2, {1, 1, 1}, {2, 1, 1}, true, 0},
        {"nearly parallel", T0, T1, T2, {1, 1, 1}, {2, 1, 1 + 1e-10}, true, 0},
        {"collinear triangle", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 0, -1}, {1, 0, 1}, true, 1},
        {"on side T0 T1 (v = 0)", T0, T1, T2, {1, 0, -1}, {1, 0, 1}, false, 0},
        {"on the hypotenuse (u + v = 1)", T0, T1, T2, {2, 2, -1}, {2, 2, 1}, false, 0},
        {"outside", T0, T1, T2, {3, 3, -1}, {3, 3, 1}, true, 0},
    };
    for (const Case& c : cases) {
        Ctx ctx;
        EXPECT_EQ(ctx.pc.isEmptyEdgeTriangle(edgeTri(c.t0, c.t1, c.t2, c.e0, c.e1)), c.empty) << c.name;
        EXPECT_EQ(ctx.pc.degeneracyCount, c.degeneracies) << c.name;
        EXPECT_EQ(ctx.pc.callCount, 1) << c.name;
        EXPECT_EQ(ctx.pc.exactCount, 0) << c.name;
    }
}

// Triangles in the planes x = 1, y = 2 and z = 3 around the point (1, 2, 3).
const std::array<std::array<V3, 3>, 3> kAxisTriangles = {{
    {{{1, 0, 0}, {1, 6, 0}, {1, 0, 7}}},
    {{{0, 2, 0}, {5, 2, 1}, {0, 2, 6}}},
    {{{0, 0, 3}, {6, 0, 3}, {0, 7, 3}}},
}};

TEST(TriangleTriplePredicate, FilterExactAndDegeneracies) {
    struct Case {
        const char* name;
        std::array<std::array<V3, 3>, 3> tris;
        bool empty;
        int exact;
        int degeneracies;
    };
    // The exact path runs once when the filter cannot decide, as with parallel planes or a common
    // point that is a corner; both also count as degeneracies. Touching at the corner still counts
    // as meeting. In the last case the first triangle starts at y = 3 and so clearly misses the
    // plane y = 2.
    const Case cases[] = {
        {"generic, decided by the filter", kAxisTriangles, false, 0, 0},
        {"two parallel planes",
         {{{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}}, {{{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}}, kAxisTriangles[0]}},
         true,
         1,
         1},
        {"common point at a corner",
         {{{{{1, 2, 3}, {1, 8, 3}, {1, 2, 9}}}, kAxisTriangles[1], kAxisTriangles[2]}},
         false,
         1,
         1},
        {"planes meet outside a triangle",
         {{{{{1, 3, 0}, {1, 6, 0}, {1, 3, 7}}}, kAxisTriangles[1], kAxisTriangles[2]}},
         true,
         0,
         0},
    };
    for (const Case& c : cases) {
        Ctx ctx;
        EXPECT_EQ(ctx.pc.isEmptyTriangleTriple(triple(c.tris)), c.empty) << c.name;
        EXPECT_EQ(ctx.pc.callCount, 1) << c.name;
        EXPECT_EQ(ctx.pc.exactCount, c.exact) << c.name;
        EXPECT_EQ(ctx.pc.degeneracyCount, c.degeneracies) << c.name;
    }
}

TEST(ExactPredicates, NaiveAndExactEdgeTestsOnClearCases) {
    Ctx ctx;
    const V3 T0{0, 0, 0}, T1{4, 0, 0}, T2{0, 4, 0};
    EXPECT_FALSE(ctx.pc.isEmptyEdgeTriangleExact(edgeTri(T0, T1, T2, {1, 1, -1}, {1, 1, 1})));
    EXPECT_TRUE(ctx.pc.isEmptyEdgeTriangleExact(edgeTri(T0, T1, T2, {3, 3, -1}, {3, 3, 1})));
    EXPECT_FALSE(ctx.pc.isEmptyEdgeTriangleNaive(edgeTri(T0, T1, T2, {1, 1, -1}, {1, 1, 1})));
    EXPECT_TRUE(ctx.pc.isEmptyEdgeTriangleNaive(edgeTri(T0, T1, T2, {1, 1, 1}, {1, 1, 2})));
    EXPECT_FALSE(ctx.pc.isEmptyTriangleTripleNaive(triple(kAxisTriangles)));
    EXPECT_EQ(ctx.pc.callCount, 5);
    // An edge ending exactly on the triangle meets it in the exact test (one degeneracy).
    const int before = ctx.pc.degeneracyCount;
    // The tolerance test calls this same edge empty, so the two disagree where an edge's end only
    // touches the triangle.
    EXPECT_FALSE(ctx.pc.isEmptyEdgeTriangleExact(edgeTri(T0, T1, T2, {1, 1, -1}, {1, 1, 0})));
    EXPECT_EQ(ctx.pc.degeneracyCount, before + 1);
    EXPECT_EQ(ctx.pc.exactCount, 1);
}

// The seed fixes the sequence, and taking remainders of mt19937 output instead of using a library
// distribution keeps the cases the same across standard libraries, so a failing case number can be
// run again.
class RandomInputs {
public:
    explicit RandomInputs(uint32_t seed) : rng(seed) {}
    // Coordinates on the grid of step 2^-10; `snapped` uses a tiny integer range so that
    // coplanar, collinear and coincident configurations are frequent.
    double coord(bool snapped) {
        // Whole numbers from -2 to 2. The cast comes before the subtraction because rng() is
        // unsigned and 0 - 2 would wrap.
        if (snapped) return double(int(rng() % 5) - 2);
        // A draw of 1500000 gives 0.5, then 32768 steps, then 32. The range is -64 to 64, and
        // truncating to whole steps puts the value on the grid.
        return std::trunc((double(rng() % 2000001) / 1000000.0 - 1.0) * 64.0 * 1024.0) / 1024.0;
    }
    EdgeTriangleInput edge(bool snapped) {
        EdgeTriangleInput in;
        for (auto& p : in.t)
            for (double& c : p) c = coord(snapped);
        for (auto& p : in.e)
            for (double& c : p) c = coord(snapped);
        return in;
    }
    TriangleTripleInput tri3(bool snapped) {
        TriangleTripleInput in;
        for (auto& t : in.t)
            for (auto& p : t)
                for (double& c : p) c = coord(snapped);
        if (snapped) {
            // Share a corner or a plane now and then.
            if (rng() % 3 == 0) std::copy(in.t[0][0], in.t[0][0] + 3, in.t[1][rng() % 3]);
            // Flattens the third triangle into the plane of constant z through the first
            // triangle's first corner.
            if (rng() % 3 == 0) in.t[2][0][2] = in.t[2][1][2] = in.t[2][2][2] = in.t[0][0][2];
        }
        return in;
    }
    std::mt19937 rng;
};

TEST(ExactPredicates, FiltersAgreeWithExactWheneverTheyDecide) {
    RandomInputs gen(99);
    QuantGrid grid{1024.0, 1.0 / 1024.0};
    int decidedTriple = 0, undecidedTriple = 0, decidedEdge = 0, undecidedEdge = 0;
    for (int i = 0; i < 40000; ++i) {
        const bool snapped = i % 2 == 1;
        PredicateContext ctx;
        ctx.grid = &grid;
        const TriangleTripleInput t = gen.tri3(snapped);
        const int rt = triangleTripleFilter(t);
        const bool exactT = triangleTripleExact(ctx, t);
        // The filter's sign is its answer: positive must match true from the exact test, negative
        // false. Zero means undecided and leaves nothing to compare, so a filter that always gave
        // zero would pass here; the counts at the end rule that out.
        if (rt != 0) {
            ++decidedTriple;
            ASSERT_EQ(rt > 0, exactT) << "triple case " << i;
        } else {
            ++undecidedTriple;
        }
        const EdgeTriangleInput e = gen.edge(snapped);
        const int re = edgeTriangleFilter(e);
        const bool exactE = edgeTriangleExact(ctx, e);
        if (re != 0) {
            ++decidedEdge;
            ASSERT_EQ(re > 0, exactE) << "edge case " << i;
        } else {
            ++undecidedEdge;
        }
    }
    // Both outcomes occur, so both paths were exercised.
    EXPECT_GT(decidedTriple, 0);
    EXPECT_GT(undecidedTriple, 0);
    EXPECT_GT(decidedEdge, 0);
    EXPECT_GT(undecidedEdge, 0);
}

TEST(ExactPredicates, ExactEdgeTestAgreesWithToleranceTestOnGenericInputs) {
    RandomInputs gen(7);
    QuantGrid grid{1024.0, 1.0 / 1024.0};
    int crossings = 0;
    for (int i = 0; i < 20000; ++i) {
        const EdgeTriangleInput e = gen.edge(false);
        PredicateContext a, b;
        a.grid = b.grid = &grid;
        const bool tol = a.isEmptyEdgeTriangle(e);
        const bool exact = b.isEmptyEdgeTriangleExact(e);
        // Degenerate inputs are skipped, since the two tests may answer differently when something
        // only touches.
        if (a.degeneracyCount || b.degeneracyCount) continue;
        ASSERT_EQ(tol, exact) << "case " << i;
        crossings += tol ? 0 : 1;
    }
    EXPECT_GT(crossings, 100);
}

TEST(IntersectionPoints, EdgeCrossingPoint) {
    Ctx ctx;
    // The edge rises from z = -1 to 3 and meets z = 0 a quarter of the way along.
    const EdgeTriangleInput in = edgeTri({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -1}, {1, 1, 3});
    const Point3d p = ctx.pc.edgeTrianglePoint(in);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 1.0);
    EXPECT_EQ(p.z, 0.0);
    const Point3d q = ctx.pc.edgeTrianglePointExact(in);
    EXPECT_EQ(q.x, 1.0);
    EXPECT_EQ(q.y, 1.0);
    EXPECT_EQ(q.z, 0.0);
    const Point3d m = ctx.pc.edgeTrianglePointMeet(in);
    EXPECT_NEAR(m.x, 1.0, 1e-12);
    EXPECT_NEAR(m.z, 0.0, 1e-12);
}

TEST(IntersectionPoints, TriplePointIsExactForEveryOrderAndRotation) {
    QuantGrid grid{double(1 << 26), 1.0 / double(1 << 26)};
    PredicateContext ctx;
    ctx.grid = &grid;
    // Must start sorted, or next_permutation would stop before all six orders were seen.
    int order[3] = {0, 1, 2};
    int combos = 0;
    do {
        for (int r = 0; r < 27; ++r) {
            // The base-3 digits of r are the rotations of the three triangles: r = 14 gives 2, 1,
            // 1. Rotating keeps each triangle's winding.
            const int rot[3] = {r % 3, (r / 3) % 3, r / 9};
            std::array<std::array<V3, 3>, 3> tris;
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) tris[k][j] = kAxisTriangles[order[k]][(j + rot[k]) % 3];
            const Point3d p = ctx.triangleTriplePointExact(triple(tris));
            ASSERT_EQ(p.x, 1.0);
            ASSERT_EQ(p.y, 2.0);
            ASSERT_EQ(p.z, 3.0);
            ++combos;
        }
    } while (std::next_permutation(order, order + 3));
    EXPECT_EQ(combos, 6 * 27);
    const Point3d d = ctx.triangleTriplePoint(triple(kAxisTriangles));
    EXPECT_NEAR(d.x, 1.0, 1e-12);
    EXPECT_NEAR(d.y, 2.0, 1e-12);
    EXPECT_NEAR(d.z, 3.0, 1e-12);
}

}  // namespace

// The boolean's candidate search and its resolution among the triangles near the other operand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "app/core/random.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/isct_problem.h"
#include "booleans/engine/operand_pairs.h"
#include "cgal_reference.h"
#include "cork_fixtures.h"
#include "engine_test_fixture.h"
#include "shapes.h"

namespace {

// The two operands joined as the boolean joins them: a labelled 0, b labelled 1.
CorkMesh labelledOperands(FlatMesh& a, FlatMesh& b) {
    CorkMesh m, other;
    CorkMesh::fromCorkTriMesh(a.view(), m);
    CorkMesh::fromCorkTriMesh(b.view(), other);
    const size_t first = m.tris.size();
    m.appendMesh(other);
    for (size_t i = first; i < m.tris.size(); ++i) m.tris[i].data.boolLabel = 1;
    return m;
}

std::array<double, 6> grown(const CorkMesh& m, const CorkMesh::Tri& t, double margin) {
    std::array<double, 6> b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (uint32_t v : {t.a, t.b, t.c}) {
        const double p[3] = {m.verts[v].x, m.verts[v].y, m.verts[v].z};
        for (int k = 0; k < 3; ++k) {
            b[k] = std::min(b[k], p[k] - margin);
            b[3 + k] = std::max(b[3 + k], p[k] + margin);
        }
    }
    return b;
}

FlatMesh fan(float z, float x0, int n) {
    FlatMesh m;
    m.addVert(x0, 0, z);
    for (int i = 0; i <= n; ++i) m.addVert(x0 + std::cos(i * 0.3f), std::sin(i * 0.3f), z);
    for (int i = 0; i < n; ++i) m.addTri(0, uint32_t(i + 1), uint32_t(i + 2));
    return m;
}

// The pairs are among those of triangles from different operands whose grown boxes overlap, each
// once, and hold every pair of triangles that meet (CGAL's exact test) or lie within the margin of
// each other (the triangles, moved by the margin towards each other along each axis, meet).
TEST(OperandPairs, HoldEveryPairThatMeetsOnceAndOnlyPairsWhoseBoxesOverlap) {
    struct Case {
        const char* name;
        FlatMesh a, b;
        size_t atLeast;  // pairs that meet, so that the comparison is not between two empty lists
    };
    FlatMesh sliver;  // one long thin triangle across many cells
    sliver.addVert(-1.5f, 0, 0), sliver.addVert(1.5f, 0.01f, 0.2f), sliver.addVert(1.5f, 0, -0.2f);
    sliver.addTri(0, 1, 2);
    const Case cases[] = {
        {"overlapping spheres", icosphere(2, 1.f), placed(icosphere(2, 1.f), 0.3, 0.5, 0.7, 1.f, 0.6f, 0.4f, 0.3f), 50},
        {"far from the origin", placed(icosphere(2, 1.f), 0, 0, 0, 1.f, 5000, 0, 0),
         placed(icosphere(2, 1.f), 0.3, 0.5, 0.7, 1.f, 5000.6f, 0.4f, 0.3f), 50},
        {"in one plane", fan(0, 0, 20), fan(0, 0.5f, 20), 20},
        {"a long triangle over a sphere", sliver, icosphere(3, 1.f), 10},
        {"crossing fan-capped cylinders", cylinderMesh(1.f, 1.f, 200),
         placed(cylinderMesh(1.f, 1.f, 200), 0, 0.1234, 0, 1.f, 0.73f, 0.01f, 0), 100},
        {"apart", icosphere(1, 1.f), placed(icosphere(1, 1.f), 0, 0, 0, 1.f, 3, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatMesh a = c.a, b = c.b;
        const CorkMesh m = labelledOperands(a, b);
        const double margin = 1e-3;
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (const OperandTrianglePair& p : operandTrianglePairs(m, margin)) found.emplace_back(p.first, p.second);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "a pair found twice";
        const auto corners = [&](uint32_t t, double dx, double dy, double dz, double (&p)[3][3]) {
            const uint32_t v[3] = {m.tris[t].a, m.tris[t].b, m.tris[t].c};
            for (int k = 0; k < 3; ++k)
                p[k][0] = m.verts[v[k]].x + dx, p[k][1] = m.verts[v[k]].y + dy, p[k][2] = m.verts[v[k]].z + dz;
        };
        size_t meeting = 0;
        for (uint32_t i = 0; i < m.tris.size(); ++i) {
            if (m.tris[i].data.boolLabel & 1) continue;
            const auto bi = grown(m, m.tris[i], margin);
            for (uint32_t j = 0; j < m.tris.size(); ++j) {
                if (!(m.tris[j].data.boolLabel & 1)) continue;
                const auto bj = grown(m, m.tris[j], margin);
                bool overlap = true;
                for (int k = 0; k < 3; ++k) overlap = overlap && bi[k] <= bj[3 + k] && bj[k] <= bi[3 + k];
                const bool isFound = std::binary_search(found.begin(), found.end(), std::make_pair(i, j));
                if (!overlap) {
                    EXPECT_FALSE(isFound) << "boxes apart: " << i << ", " << j;
                    continue;
                }
                // Within the margin: moved by it along an axis, one meets the other.
                double p[3][3], q[3][3];
                corners(j, 0, 0, 0, q);
                bool near = false;
                for (int shift = 0; shift < 7 && !near; ++shift) {
                    double d[3] = {0, 0, 0};
                    if (shift > 0) d[(shift - 1) / 2] = (shift - 1) % 2 ? -margin : margin;
                    corners(i, d[0], d[1], d[2], p);
                    near = cgalTrianglesMeet(p, q);
                }
                meeting += near;
                if (near) EXPECT_TRUE(isFound) << "near pair left out: " << i << ", " << j;
            }
        }
        EXPECT_GE(meeting, c.atLeast);
        if (c.atLeast == 0) {
            EXPECT_TRUE(found.empty());
        }
    }
}

// The search offers the pairs of long thin triangles (caps fanned from their centres to a dense
// rim, crossing the other operand's side strips) in proportion to the triangles, not to their
// square: four times the segments, about four times the pairs.
TEST(OperandPairs, GrowWithTheTrianglesWhereLongFansCrossDenseSides) {
    size_t pairs[2] = {0, 0};
    const int segments[2] = {300, 1200};
    for (int k = 0; k < 2; ++k) {
        FlatMesh a = cylinderMesh(10.f, 10.f, segments[k]);
        FlatMesh b = placed(cylinderMesh(10.f, 10.f, segments[k]), 0, 0.1234, 0, 1.f, 7.3f, 0.1f, 0);
        const CorkMesh m = labelledOperands(a, b);
        pairs[k] = operandTrianglePairs(m, 2 * IsctProblem::kNudgeMargin).size();
    }
    ASSERT_GT(pairs[0], size_t(segments[0]));
    EXPECT_LE(pairs[1], 6 * pairs[0]) << pairs[0] << " pairs at " << segments[0] << " segments, " << pairs[1] << " at "
                                      << segments[1];
}

using Tri9 = std::array<float, 9>;

// Corners in a fixed order, so that a triangle and its flipped copy compare equal.
std::multiset<Tri9> unorientedTriangles(const CorkTriMesh& m, const std::set<std::array<float, 3>>* onlyFrom) {
    std::multiset<Tri9> out;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        std::array<std::array<float, 3>, 3> c;
        bool keep = true;
        for (int k = 0; k < 3; ++k) {
            const float* p = m.vertices + 3 * size_t(m.triangles[3 * t + k]);
            c[k] = {p[0], p[1], p[2]};
            if (onlyFrom && !onlyFrom->count(c[k])) keep = false;
        }
        if (!keep) continue;
        std::sort(c.begin(), c.end());
        out.insert({c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]});
    }
    return out;
}

double area(const CorkTriMesh& m) {
    double sum = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = m.vertices + 3 * size_t(m.triangles[3 * t + k]);
        const double u[3] = {double(p[1][0]) - p[0][0], double(p[1][1]) - p[0][1], double(p[1][2]) - p[0][2]};
        const double v[3] = {double(p[2][0]) - p[0][0], double(p[2][1]) - p[0][1], double(p[2][2]) - p[0][2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        sum += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return sum;
}

using NearResolution = EngineTest;

// A boolean works only on the triangles near the other operand and copies the rest through; the
// symmetric difference keeps every piece, so it must hold the same triangles as the split that
// searches the whole joined mesh: the same count, every uncut input triangle, the same area.
TEST_F(NearResolution, SymmetricDifferenceHoldsTheWholeMeshSplit) {
    FlatMesh a = icosphere(3, 10.f), b = placed(icosphere(3, 10.f), 0.3, 0.5, 0.7, 1.f, 2.3f, 1.7f, 1.2f);
    programRandReseed(3);
    CorkResult x, split;
    corkSymmetricDifference(a.view(), b.view(), &x.mesh);
    programRandReseed(3);
    corkSplitAtIntersections(a.view(), b.view(), &split.mesh);
    ASSERT_GT(split.mesh.n_triangles, a.triangleCount() + b.triangleCount());
    EXPECT_EQ(x.mesh.n_triangles, split.mesh.n_triangles);
    std::set<std::array<float, 3>> inputCorners;
    for (FlatMesh* f : {&a, &b})
        for (size_t i = 0; i < f->verts.size(); i += 3) inputCorners.insert({f->verts[i], f->verts[i + 1], f->verts[i + 2]});
    const std::multiset<Tri9> uncut = unorientedTriangles(split.mesh, &inputCorners);
    EXPECT_GT(uncut.size(), size_t(a.triangleCount()));  // most of both spheres is far from the other
    EXPECT_EQ(unorientedTriangles(x.mesh, &inputCorners), uncut);
    EXPECT_NEAR(area(x.mesh), area(split.mesh), area(split.mesh) * 1e-6);
    EXPECT_TRUE(isSolid(x.mesh));
}

// A position that is no finite number is refused with a clear error, whichever operand has it.
TEST_F(NearResolution, PositionsThatAreNoNumbersAreRefused) {
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        for (int operand = 0; operand < 2; ++operand) {
            FlatMesh a = boxMesh(0, 0, 0, 2, 2, 2), b = boxMesh(1, 1, 1, 3, 3, 3);
            (operand == 0 ? a : b).verts[4] = bad;
            CorkResult out;
            EXPECT_THROW(corkUnion(a.view(), b.view(), &out.mesh), std::runtime_error) << bad << " in operand " << operand;
            EXPECT_EQ(out.mesh.n_triangles, 0u);
        }
    }
    EXPECT_NE(log().find("a position that is not a finite number"), std::string::npos);
}

}  // namespace

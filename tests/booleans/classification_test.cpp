/*
 * Checks which triangles the boolean engine keeps, drops or turns round, by running its entry
 * points and its labelling step on small boxes, a sphere and flat patches. Results are mostly
 * compared as multisets of corner positions, so vertex numbering and triangle order don't matter
 * but winding does; volumes and counts cover the rest. The fixture fixes the random seed and sends
 * the engine's log to a temporary folder, and a test that compares two runs seeds again before the
 * second. The labelling tests call setup on a BoolProblem first and then read the labels off the
 * first mesh, which by then holds both operands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/core/random.h"
#include "booleans/engine/bool_problem.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "cork_fixtures.h"
#include "engine_fixtures.h"
#include "temp_xdg.h"

namespace {

using Tri3 = std::array<std::array<float, 3>, 3>;

// Triangles as position triples, keeping the corner order (rotated to a canonical start).
std::multiset<Tri3> positionTriangles(const CorkTriMesh& m) {
    // A multiset, so that a triangle present twice doesn't compare equal to one present once. The
    // rotation stops as soon as no corner is smaller than the first, so equal corners can't make
    // it loop for ever.
    std::multiset<Tri3> out;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        Tri3 tri;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) tri[k][a] = m.vertices[3 * m.triangles[3 * t + k] + a];
        while (!(tri[0] <= tri[1] && tri[0] <= tri[2])) std::rotate(tri.begin(), tri.begin() + 1, tri.end());
        out.insert(tri);
    }
    return out;
}

// Reverses the winding and then restores the canonical start: with A < B < C, (A, B, C) becomes
// (B, A, C) and is rotated to (A, C, B).
std::multiset<Tri3> swappedFirstTwo(const std::multiset<Tri3>& in) {
    std::multiset<Tri3> out;
    for (Tri3 t : in) {
        std::swap(t[0], t[1]);
        while (!(t[0] <= t[1] && t[0] <= t[2])) std::rotate(t.begin(), t.begin() + 1, t.end());
        out.insert(t);
    }
    return out;
}

CorkMesh engineMesh(FlatMesh& f) {
    CorkMesh m;
    CorkMesh::fromCorkTriMesh(f.view(), m);
    return m;
}

class Classification : public ::testing::Test {
protected:
    void SetUp() override {
        programRandReseed(1);
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
        // googletest allows one stderr capture at a time, so TearDown has to end this one before
        // the next test starts.
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        stderrText = testing::internal::GetCapturedStderr();
        corkErrorLogResetForTest();
    }
    std::string log() { return readFileOrEmpty(dir.file("error_log.txt")); }
    TempDir dir;
    std::string stderrText;
};

TEST_F(Classification, DisjointBoxes) {
    FlatMesh a = boxMesh(0, 0, 0, 1, 1, 1), b = boxMesh(3, 0, 0, 4, 2, 1);
    CorkResult u, i, d;
    corkUnion(a.view(), b.view(), &u.mesh);
    corkIntersection(a.view(), b.view(), &i.mesh);
    corkDifference(a.view(), b.view(), &d.mesh);
    // 12 triangles from each box: operands that don't meet are not cut.
    EXPECT_EQ(positionTriangles(u.mesh).size(), 24u);
    std::multiset<Tri3> both = positionTriangles(a.view());
    const std::multiset<Tri3> bt = positionTriangles(b.view());
    both.insert(bt.begin(), bt.end());
    EXPECT_EQ(positionTriangles(u.mesh), both);
    EXPECT_EQ(i.mesh.n_triangles, 0u);
    EXPECT_EQ(i.mesh.n_vertices, 0u);
    EXPECT_EQ(positionTriangles(d.mesh), positionTriangles(a.view()));
}

TEST_F(Classification, NestedBoxLeavesAnInwardCavity) {
    FlatMesh a = boxMesh(0, 0, 0, 4, 4, 4), b = boxMesh(1, 1, 1, 2, 2, 2);
    CorkMesh m0 = engineMesh(a);
    CorkMesh m1 = engineMesh(b);
    CorkMesh::BoolProblem bp(&m0);
    bp.setup(m1);
    // After setup the first mesh holds a's 12 triangles followed by b's 12. Bit 0 of the label
    // marks the second operand and bit 1 a triangle inside the other solid, so b's triangles,
    // lying within a, carry 3.
    for (uint32_t t = 0; t < m0.tris.size(); ++t) EXPECT_EQ(m0.tris[t].data.boolLabel, t < 12 ? 0 : 3) << t;

    CorkResult d;
    corkDifference(a.view(), b.view(), &d.mesh);
    std::multiset<Tri3> expect = positionTriangles(a.view());
    // The cavity's walls must face into the hole, so b's triangles come back with their winding
    // reversed.
    const std::multiset<Tri3> cavity = swappedFirstTwo(positionTriangles(b.view()));
    expect.insert(cavity.begin(), cavity.end());
    EXPECT_EQ(positionTriangles(d.mesh), expect);
    // 4 * 4 * 4 less the unit box.
    EXPECT_NEAR(d.volume(), 63.0, 1e-4);
}

TEST_F(Classification, OverlappingBoxesAreLabelledByPosition) {
    FlatMesh a = boxMesh(0, 0, 0, 2, 2, 2), b = boxMesh(1, 1, 1, 3, 3, 3);
    CorkMesh m0 = engineMesh(a);
    CorkMesh m1 = engineMesh(b);
    CorkMesh::BoolProblem bp(&m0);
    bp.setup(m1);
    EXPECT_EQ(bp.seeds().size(), 2u);  // one ray per operand surface
    int inside = 0;
    for (const CorkMesh::Tri& t : m0.tris) {
        const CorkVertex &p = m0.verts[t.a], &q = m0.verts[t.b], &r = m0.verts[t.c];
        // The centroid stands for the whole triangle: once the surfaces are cut along their
        // crossings, a triangle lies on one side of the other box.
        const double c[3] = {(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3};
        const bool fromB = t.data.boolLabel & 1;
        const double lo = fromB ? 0 : 1, hi = fromB ? 2 : 3;  // the other operand's box
        // Centroids within the grid nudge of the other box's faces are left out.
        const double e = 1e-4;
        const bool in = c[0] > lo + e && c[0] < hi - e && c[1] > lo + e && c[1] < hi - e && c[2] > lo + e && c[2] < hi - e;
        const bool out = c[0] < lo - e || c[0] > hi + e || c[1] < lo - e || c[1] > hi + e || c[2] < lo - e || c[2] > hi + e;
        if (!in && !out) continue;
        EXPECT_EQ(bool(t.data.boolLabel & 2), in) << int(t.data.boolLabel) << " at " << c[0] << "," << c[1] << "," << c[2];
        inside += in;
    }
    // Fails if the loop skipped every triangle that lies inside, which would leave the label check
    // above without meaning.
    EXPECT_GT(inside, 0);
}

TEST_F(Classification, SeedIsTheLargestTriangleTheEarlierOnATie) {
    // One open strip: triangle 1 is the largest.
    CorkMesh small = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 3, 0}}, {{0, 1, 2}, {1, 3, 2}});
    // With an empty second operand, the seeds come from the patch alone.
    CorkMesh none;
    CorkMesh::BoolProblem bp(&small);
    bp.setup(none);
    // The areas are 0.5 and 1.5.
    EXPECT_EQ(bp.seeds(), (std::vector<uint32_t>{1}));
    // A square of two equal halves: the first one seeds.
    CorkMesh square = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    CorkMesh::BoolProblem bq(&square);
    bq.setup(none);
    EXPECT_EQ(bq.seeds(), (std::vector<uint32_t>{0}));
    for (const CorkMesh::Tri& t : square.tris) EXPECT_EQ(t.data.boolLabel, 0);  // nothing to be inside
}

// The second box off the first one's face diagonals: where an edge crosses a face exactly on its
// diagonal the boolean lays that face anew, which the split does not.
TEST_F(Classification, SymmetricDifferenceKeepsFourParts) {
    FlatMesh a = boxMesh(0, 0, 0, 2, 2, 2), b = boxMesh(1, 0.5f, 0.7f, 3, 3, 3);
    CorkResult x, split;
    corkSymmetricDifference(a.view(), b.view(), &x.mesh);
    // Seeds again so that the split draws the same random numbers as the boolean before it; the
    // triangle counts are then comparable.
    programRandReseed(1);
    corkSplitAtIntersections(a.view(), b.view(), &split.mesh);
    EXPECT_EQ(x.mesh.n_triangles, split.mesh.n_triangles);
    // 8 + 11.5 less twice the overlap of 1.95, since the common part is missing from both boxes:
    // 15.6.
    EXPECT_NEAR(x.volume(), 8 + 2 * 2.5 * 2.3 - 2 * (1 * 1.5 * 1.3), 1e-4);
    EXPECT_TRUE(isSolid(x.mesh));
}

TEST_F(Classification, EmptyAndOutOfRangeOperands) {
    FlatMesh a = boxMesh(0, 0, 0, 1, 1, 1);
    FlatMesh bad = boxMesh(5, 5, 5, 6, 6, 6);
    bad.tris[4] = 8;  // the vertex count itself is out of range
    CorkResult u;
    corkUnion(a.view(), bad.view(), &u.mesh);
    // The operand with the bad index counts as empty, so the union is a alone.
    EXPECT_EQ(positionTriangles(u.mesh), positionTriangles(a.view()));
    EXPECT_NE(log().find(": mesh input to Cork routine has an out of range reference to a vertex.\n"), std::string::npos);

    FlatMesh trisOnly = a;
    CorkTriMesh noVerts = trisOnly.view();
    // Triangles without vertices make an operand empty, just as vertices without triangles do
    // below.
    noVerts.n_vertices = 0;
    CorkTriMesh noTris = a.view();
    noTris.n_triangles = 0;
    CorkResult u2, i2;
    corkUnion(noVerts, a.view(), &u2.mesh);
    EXPECT_EQ(u2.mesh.n_triangles, 12u);
    corkIntersection(a.view(), noTris, &i2.mesh);
    EXPECT_EQ(i2.mesh.n_triangles, 0u);
    size_t reports = 0;
    for (size_t p = log().find("empty mesh input to Cork routine."); p != std::string::npos;
         p = log().find("empty mesh input to Cork routine.", p + 1))
        ++reports;
    // One report for each of the two calls above, as each had one empty operand.
    EXPECT_EQ(reports, 2u);

    CorkResult none;
    // One empty operand is tolerated, but two leave nothing to build from, and the failed
    // condition is logged before the exception reaches the caller.
    EXPECT_THROW(corkUnion(noTris, noVerts, &none.mesh), std::runtime_error);
    EXPECT_NE(log().find("    blobs.size() > 0\n"), std::string::npos);
}

TEST_F(Classification, FreeOnAbsentArraysZeroesCounts) {
    CorkTriMesh m;
    m.n_triangles = 5;
    m.n_vertices = 7;
    // No arrays were attached, yet the counts must drop to zero so that the mesh reads as empty.
    freeCorkTriMesh(&m);
    EXPECT_EQ(m.n_triangles, 0u);
    EXPECT_EQ(m.n_vertices, 0u);
}

TEST_F(Classification, InPlaceOperationsMatchTheEntryPoints) {
    FlatMesh a = sphereMesh(0, 0, 0, 1.0f), b = boxMesh(0.2f, -0.3f, 0.1f, 1.5f, 1.4f, 1.3f);
    using Entry = void (*)(CorkTriMesh, CorkTriMesh, CorkTriMesh*);
    using Member = void (CorkMesh::*)(const CorkMesh&);
    // Pairs each free function with the member that leaves its result in the first mesh.
    const std::pair<Entry, Member> ops[] = {{corkUnion, &CorkMesh::unionWith},
                                            {corkDifference, &CorkMesh::differenceWith},
                                            {corkIntersection, &CorkMesh::intersectionWith},
                                            {corkSymmetricDifference, &CorkMesh::symmetricDifferenceWith}};
    for (const auto& [entry, member] : ops) {
        programRandReseed(7);
        CorkResult free;
        entry(a.view(), b.view(), &free.mesh);
        // The same seed as for the entry point: positions are compared exactly, so both runs must
        // draw the same random numbers.
        programRandReseed(7);
        CorkMesh m0 = engineMesh(a);
        const CorkMesh m1 = engineMesh(b);
        (m0.*member)(m1);
        CorkResult inPlace;
        m0.toCorkTriMesh(&inPlace.mesh);
        // Two empty results would compare equal and prove nothing.
        ASSERT_GT(free.mesh.n_triangles, 0u);
        EXPECT_EQ(positionTriangles(inPlace.mesh), positionTriangles(free.mesh));
    }
}

}  // namespace

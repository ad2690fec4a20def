// Solids of the shape panel standing on one spot: a cylinder and a truncated cone of the same
// bottom ring share their whole bottom, triangle for triangle, and their tops lie in one plane.
// The exact route lays each shared bottom anew from its ring, both alike, instead of clipping
// thousands of coplanar triangles against their copies; the answer stays exact. So are shared
// bottoms whose rim is no convex ring (a square grid's, with corners in a row along each side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "booleans/shared_faces.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "model/primitives.h"

namespace {

FlatMesh panelSolid(PanelShape shape, int segments) {
    std::vector<float> soup;
    appendWorldTriangleSoup(createPanelShape(shape, 0xffffffffu, segments), Matrix34(), soup);
    const OwnedCorkMesh operand = buildBooleanOperand(std::move(soup));
    return FlatMesh::from(operand.get());
}

// A mesh as an operand, welded as the driver welds it.
FlatMesh operandOf(const PLXRmesh& mesh) {
    std::vector<float> soup;
    appendWorldTriangleSoup(mesh, Matrix34(), soup);
    const OwnedCorkMesh operand = buildBooleanOperand(std::move(soup));
    return FlatMesh::from(operand.get());
}

// Triangles of m with all three corners on the bed (y = 0).
uint32_t trianglesOnTheBed(const CorkTriMesh& m) {
    uint32_t n = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        bool on = true;
        for (int k = 0; k < 3; ++k) on = on && m.vertices[3 * size_t(m.triangles[3 * size_t(t) + k]) + 1] == 0.f;
        n += on ? 1 : 0;
    }
    return n;
}

// The exact route's answer of op on a and b as CGAL's exact corefinement's: closed and turned
// alike (empty where CGAL's is), of its volume within 1e-6 of scale, clear of itself. A sliver of
// the exact answer thinner than its rounding goes, or stays as a closed solid of its own.
void expectAnswerAsCgal(BooleanOp op, FlatMesh& a, FlatMesh& b, double scale) {
    CorkResult out;
    seededExactBoolean(5, op, a, b, out);
    const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), op, true);
    ASSERT_TRUE(cgal.ok);
    const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
    if (cgal.volume > 1e-9 * scale || out.mesh.n_triangles > 0)
        EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike";
    if (cgal.volume == 0) EXPECT_EQ(out.mesh.n_triangles, 0u);
    EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * scale);
    EXPECT_EQ(cgalSelfIntersectingPairs(out.mesh), 0) << "crosses itself";
}

// Every operation on a and b answered as CGAL's exact corefinement answers it, each through the
// route whose count routeTaken gives.
void expectEveryOperationAsCgalThrough(FlatMesh& a, FlatMesh& b, size_t (*routeTaken)(), const char* missed) {
    const double scale = std::max(measureShape(a).volume, measureShape(b).volume);
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        SCOPED_TRACE("op " + std::to_string(op));
        const size_t before = routeTaken();
        expectAnswerAsCgal(op, a, b, scale);
        EXPECT_GT(routeTaken(), before) << missed;
    }
}

TEST(OneSpot, SharedBottomIsLaidFromItsRingAndAnsweredExactly) {
    constexpr int kSegments = 32;
    FlatMesh cylinder = panelSolid(PanelShape::Cylinder, kSegments);
    FlatMesh cone = panelSolid(PanelShape::TruncatedCone, kSegments);
    const ShapeMeasure mc = measureShape(cylinder), mt = measureShape(cone);
    ASSERT_TRUE(mc.closed && mt.closed);
    ASSERT_GT(trianglesOnTheBed(cylinder.view()), 10u * kSegments) << "the bottom is not a dense grid";
    // The cone lies within the cylinder: each answer's volume follows from the operands'.
    struct Case {
        BooleanOp op;
        double volume;
    };
    const Case cases[] = {{kBooleanUnion, mc.volume},
                          {kBooleanDifference, mc.volume - mt.volume},
                          {kBooleanIntersection, mt.volume}};
    for (const Case& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.op));
        CorkResult out;
        seededExactBoolean(5, c.op, cylinder, cone, out);
        const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
        EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike";
        EXPECT_NEAR(shape.volume, c.volume, 1e-6 * mc.volume);
        EXPECT_EQ(cgalSelfIntersectingPairs(out.mesh), 0) << "crosses itself";
        // Laid from its ring of kSegments corners, the bottom has fewer triangles than corners.
        EXPECT_LT(trianglesOnTheBed(out.mesh), uint32_t(kSegments)) << "the shared bottom was clipped as a grid";
    }
}

// Solids whose bottoms are the same triangles, standing on one spot, where the bottom's rim is no
// convex ring: a square grid (n cells a side, n + 1 corners in a row along each side) or a tube's
// ring (a rim round a hole). Each shared bottom is laid anew from its rim by position, both alike,
// and every operation answers as CGAL's exact corefinement: closed, turned alike, clear of itself,
// of the same volume.
TEST(OneSpot, SharedBottomOfNoConvexRimIsLaidFromItsRimAndAnsweredExactly) {
    constexpr int kCells = 6;
    const Vec3 base{0, 0, 0}, size{10, 10, 10};
    constexpr int kSegments = 12;
    struct Pair {
        const char* name;
        PLXRmesh a, b;
        uint32_t bottom, rim;  // the bottom's triangles and its rim's corners
    };
    const uint32_t grid = 2 * kCells * kCells, square = 4 * kCells;
    // A tube's bottom: a quarter of its segments' steps across the ring, two triangles a cell.
    const uint32_t ring = 2 * kSegments * (kSegments / 4), rings = 2 * kSegments;
    const Pair pairs[] = {
        {"pyramid and wedge", createPyramidMesh(base, {10, 20, 10}, kCells, 0xffffffffu), createWedgeMesh(base, size, kCells, 0xffffffffu),
         grid, square},
        {"cube and wedge", createCuboidMesh({0, 10, 0}, size, kCells, 0xffffffffu, false), createWedgeMesh(base, size, kCells, 0xffffffffu),
         grid, square},
        {"wedge and pyramid", createWedgeMesh(base, size, kCells, 0xffffffffu), createPyramidMesh(base, {10, 20, 10}, kCells, 0xffffffffu),
         grid, square},
        {"tall and low tube", createTubeMesh(base, 5, 10, 20, 0xffffffffu, kSegments), createTubeMesh(base, 5, 10, 7, 0xffffffffu, kSegments),
         ring, rings},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        FlatMesh a = operandOf(pair.a), b = operandOf(pair.b);
        ASSERT_TRUE(measureShape(a).closed && measureShape(b).closed);
        ASSERT_EQ(trianglesOnTheBed(a.view()), pair.bottom) << "the bottom is not as the fixture expects";
        ASSERT_GT(pair.bottom, pair.rim);
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            SCOPED_TRACE("op " + std::to_string(op));
            const size_t relaidBefore = corefinementsWithFlatContactsRelaid();
            CorkResult out;
            const bool corefined = seededExactBoolean(5, op, a, b, out);
            const CgalAnswer cgal = cgalBoolean(a.view(), b.view(), op, true);
            ASSERT_TRUE(cgal.ok);
            const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
            // A wedge less the cube that holds it is nothing.
            if (cgal.volume > 1e-9) EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike";
            else EXPECT_EQ(out.mesh.n_triangles, 0u);
            EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * std::max(1.0, std::fabs(cgal.volume)));
            EXPECT_EQ(cgalSelfIntersectingPairs(out.mesh), 0) << "crosses itself";
            if (corefined) {
                EXPECT_GT(corefinementsWithFlatContactsRelaid(), relaidBefore) << "the shared bottoms were not laid anew";
                // Laid from its rim, the bottom has no more triangles than the rim has corners.
                EXPECT_LE(trianglesOnTheBed(out.mesh), pair.rim) << "the shared bottom was clipped as a grid";
            }
        }
    }
}

// The panel's pyramid and wedge on one spot: a grid of cells on each slope, the wedge's slopes
// crossing the pyramid's along rows of corners that lie a float step off the other's faces. The
// exact answer rounded to floats folds there; the same operands with those corners put flush
// answer without folds. Every operation answers as CGAL's exact corefinement does, and the union
// is taken from the corners put flush without first remaking its folded answer as the union of
// its own parts (which costs more than both corefinements).
TEST(OneSpot, FoldedAnswerOfNearlyFlushCornersIsRetriedBeforeItIsRemade) {
    FlatMesh pyramid = panelSolid(PanelShape::Pyramid, 0), wedge = panelSolid(PanelShape::Wedge, 0);
    ASSERT_TRUE(measureShape(pyramid).closed && measureShape(wedge).closed);
    const double pyramidVolume = measureShape(pyramid).volume;
    ASSERT_GT(pyramidVolume, measureShape(wedge).volume);
    struct Case {
        BooleanOp op;
        bool retriedFirst;  // answered by a retry with the corners put flush
    };
    const Case cases[] = {{kBooleanUnion, true},
                          {kBooleanDifference, false},
                          {kBooleanReverseDifference, false},
                          {kBooleanIntersection, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.op));
        const size_t settledBefore = roundedAnswersSettled();
        CorkResult out;
        ASSERT_TRUE(seededExactBoolean(5, c.op, pyramid, wedge, out)) << "not answered by the exact route";
        const CgalAnswer cgal = cgalBoolean(pyramid.view(), wedge.view(), c.op, true);
        ASSERT_TRUE(cgal.ok);
        const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
        EXPECT_TRUE(shape.closed && shape.volume > 0) << "not closed and turned alike";
        // Corners put flush moved by float steps: the error scales with the operands, not with a
        // thin answer.
        EXPECT_NEAR(shape.volume, cgal.volume, 1e-6 * pyramidVolume);
        EXPECT_EQ(cgalSelfIntersectingPairs(out.mesh), 0) << "crosses itself";
        if (c.retriedFirst) EXPECT_EQ(roundedAnswersSettled(), settledBefore) << "the folded answer was remade before the retry";
    }
}

// The shape panel's sphere standing on one spot in its cone: it touches the cone's bottom at one
// point, so the exact route answers, and it crosses the cone's side along two rings, where alone
// the answer has corners rounded. The search for crossings that mending the rounded answer
// repeats looks only at the triangles near those, not at both whole surfaces each round; every
// operation still answers as CGAL's exact corefinement does.
TEST(OneSpot, MendingARoundedAnswerSearchesOnlyNearItsRoundedCorners) {
    struct Pair {
        PanelShape a, b;
    };
    const Pair pairs[] = {{PanelShape::Cone, PanelShape::Sphere}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE("shapes " + std::to_string(int(pair.a)) + " and " + std::to_string(int(pair.b)));
        FlatMesh a = panelSolid(pair.a, 0), b = panelSolid(pair.b, 0);
        ASSERT_TRUE(measureShape(a).closed && measureShape(b).closed);
        const double scale = std::max(measureShape(a).volume, measureShape(b).volume);
        const size_t narrowedBefore = crossingSearchesNarrowed();
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            SCOPED_TRACE("op " + std::to_string(op));
            expectAnswerAsCgal(op, a, b, scale);
        }
        EXPECT_GT(crossingSearchesNarrowed(), narrowedBefore) << "the mending searched the whole answer each round";
    }
}

// Solids of the shape panel on one spot whose rims were designed as one ring but rounded apart:
// the dome's rim lies a float step above the bed and off the rim of the cylinder, truncated cone
// or tube standing there, and the slopes of the pyramid and the wedge cross along rows of corners
// a float step apart. The exact answer of the operation marked folds once rounded (of the pyramid
// and the wedge none: the mending settles theirs); it is answered again with the dome's (the
// first operand's) corners put onto the corners they nearly meet, not through corners put onto
// the other's planes, whose exact fractions made those retries last seconds. Every operation
// answers as CGAL's exact corefinement does.
TEST(OneSpot, FoldedAnswerOfNearlyCoincidentCornersIsRetriedOnThoseCorners) {
    struct Pair {
        PanelShape a, b;
        int folds;  // the operation whose first answer folds, or -1
    };
    const Pair pairs[] = {{PanelShape::Cylinder, PanelShape::Dome, kBooleanDifference},
                          // Its first answer's folds are needles along an edge, which the mending lays anew.
                          {PanelShape::Dome, PanelShape::TruncatedCone, -1},
                          {PanelShape::Dome, PanelShape::Tube, kBooleanReverseDifference},
                          {PanelShape::Pyramid, PanelShape::Wedge, -1}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE("shapes " + std::to_string(int(pair.a)) + " and " + std::to_string(int(pair.b)));
        FlatMesh a = panelSolid(pair.a, 0), b = panelSolid(pair.b, 0);
        ASSERT_TRUE(measureShape(a).closed && measureShape(b).closed);
        const double scale = std::max(measureShape(a).volume, measureShape(b).volume);
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            SCOPED_TRACE("op " + std::to_string(op));
            const size_t onCornersBefore = foldedAnswersRetriedOnNearCorners();
            const size_t onPlanesBefore = foldedAnswersRetriedOnNearPlanes();
            // Corners put together moved by float steps: the error scales with the operands.
            expectAnswerAsCgal(op, a, b, scale);
            EXPECT_EQ(foldedAnswersRetriedOnNearPlanes(), onPlanesBefore) << "retried with corners put onto the other's planes";
            if (int(op) == pair.folds)
                EXPECT_GT(foldedAnswersRetriedOnNearCorners(), onCornersBefore) << "not answered on the corners put together";
        }
    }
}

// Solids on one spot that share whole triangles and meet elsewhere too, so that the shared
// triangles alone do not decide the answer: a cylinder and a tube of its radius share their side
// strip for strip while their tops and bottoms lie flush on grids of other steps, and so do two
// tubes of one outer radius. The shared triangles are left out of the corefinement, decided by
// how their copies face, and every operation in either order answers as CGAL's exact
// corefinement does.
TEST(OneSpot, SharedTrianglesAmongOtherContactsAreLeftOutOfTheCorefinement) {
    constexpr int kSegments = 16;
    struct Pair {
        const char* name;
        PLXRmesh a, b;
    };
    const Vec3 base{0, 0, 0};
    const Pair pairs[] = {
        {"cylinder and tube", createCylinderMesh(base, 10, 20, 0xffffffffu, kSegments),
         createTubeMesh(base, 5, 10, 20, 0xffffffffu, kSegments)},
        {"tube and cylinder", createTubeMesh(base, 5, 10, 20, 0xffffffffu, kSegments),
         createCylinderMesh(base, 10, 20, 0xffffffffu, kSegments)},
        {"tubes of one outer side", createTubeMesh(base, 5, 10, 20, 0xffffffffu, kSegments),
         createTubeMesh(base, 3, 10, 20, 0xffffffffu, kSegments)},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        FlatMesh a = operandOf(pair.a), b = operandOf(pair.b);
        ASSERT_TRUE(measureShape(a).closed && measureShape(b).closed);
        ASSERT_TRUE(mayShareTriangles(a.view(), b.view(), 1)) << "the fixture shares no triangle";
        expectEveryOperationAsCgalThrough(a, b, corefinementsWithSharedTrianglesLeftOut, "the shared triangles were corefined");
    }
}

// Solids with faces in one plane that share no triangle there: the panel's cube (a grid of cells
// a face) with a tube standing on one spot in it, its bottom on the cube's and its top under the
// cube's; a block of the cube's size with a cylinder and with the panel's wedge standing in it
// (the wedge's back and sides on the block's sides too); blocks standing on a block, one within
// its top and one over its edge (faces meeting face to face, rims crossing). Both operands'
// faces in each such plane are laid anew from one triangulation of their rims, so that where
// they overlap they share triangles, which are left out of the corefinement; every operation in
// either order answers as CGAL's exact corefinement does.
TEST(OneSpot, FlushFacesAreLaidAnewAlikeAndLeftOutOfTheCorefinement) {
    constexpr int kSegments = 16;
    struct Pair {
        const char* name;
        FlatMesh a, b;
    };
    Pair pairs[] = {
        {"cube and tube", panelSolid(PanelShape::Cube, kSegments),
         operandOf(createTubeMesh({0, 0, 0}, 4, 7, 20, 0xffffffffu, kSegments))},
        {"block and cylinder", boxMesh(-10, 0, -10, 10, 20, 10),
         operandOf(createCylinderMesh({0, 0, 0}, 7, 12, 0xffffffffu, kSegments))},
        {"block and wedge", boxMesh(-10, 0, -10, 10, 20, 10), panelSolid(PanelShape::Wedge, kSegments)},
        {"block within a block's top", boxMesh(0, 0, 0, 10, 10, 10), boxMesh(3, 10, 2, 8, 15, 7)},
        {"block over a block's edge", boxMesh(0, 0, 0, 10, 10, 10), boxMesh(6, 10, 6, 14, 15, 14)},
    };
    for (int order = 0; order < 2; ++order)
        for (Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.name) + (order ? ", turned round" : ""));
            FlatMesh& a = order ? pair.b : pair.a;
            FlatMesh& b = order ? pair.a : pair.b;
            ASSERT_TRUE(measureShape(a).closed && measureShape(b).closed);
            expectEveryOperationAsCgalThrough(a, b, corefinementsWithFlushFacesLaidAlike, "the flush faces were corefined as they came");
        }
}

// Solids of the shape panel on one spot have corners in one place (the centre of their bottoms,
// rims of one ring), so they touch there, which the engine refuses once its search meets that
// corner. They go to the exact routes without that try: the engine writes no refusal, and every
// operation answers as CGAL's exact corefinement does.
TEST(OneSpot, OperandsWithACornerInOnePlaceAreNotTriedByTheEngine) {
    constexpr int kSegments = 16;
    struct Pair {
        PanelShape a, b;
    };
    const Pair pairs[] = {{PanelShape::Cylinder, PanelShape::Tube},
                          {PanelShape::Cube, PanelShape::TruncatedCone},
                          {PanelShape::Cone, PanelShape::Dome},
                          {PanelShape::Pyramid, PanelShape::TruncatedCone}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE("shapes " + std::to_string(int(pair.a)) + " and " + std::to_string(int(pair.b)));
        FlatMesh a = panelSolid(pair.a, kSegments), b = panelSolid(pair.b, kSegments);
        ASSERT_TRUE(measureShape(a).closed && measureShape(b).closed);
        ASSERT_TRUE(operandsShareACorner(a.view(), b.view())) << "the fixture has no corner in one place";
        const double scale = std::max(measureShape(a).volume, measureShape(b).volume);
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            SCOPED_TRACE("op " + std::to_string(op));
            CorkResult out;
            testing::internal::CaptureStderr();
            exactBoolean(op, a.view(), b.view(), &out.mesh);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(said.find("touch without crossing"), std::string::npos) << "the engine was tried and refused";
            expectAnswerAsCgal(op, a, b, scale);
        }
    }
}

// Only the faces whose boxes meet the other's go to the corefinement, the rest joining its pieces
// as they are. Two small blocks standing on the bed across an 8-sided cone's side, on opposite
// sides: the cone's faces that go are two fans apart, which meet at its tip and at its bottom's
// centre; the blocks' own faces go only where near the cone. Every operation answers as CGAL's
// exact corefinement does.
TEST(OneSpot, OnlyFacesNearTheOtherSurfaceAreCorefined) {
    FlatMesh cone = panelSolid(PanelShape::Cone, 8);
    const ShapeMeasure m = measureShape(cone);
    ASSERT_TRUE(m.closed);
    float reach = 0;  // the cone's radius
    for (uint32_t v = 0; v < cone.view().n_vertices; ++v) reach = std::max(reach, std::fabs(cone.view().vertices[3 * v]));
    const float side = 0.1f * reach, at = 0.9f * reach;
    const PLXRmesh one = boxPLXR(at - side, 0, -side / 2, at + side, side, side / 2),
                   other = boxPLXR(-at - side, 0, -side / 2, -at + side, side, side / 2);
    FlatMesh two = worldSolid({{&one, Matrix34()}, {&other, Matrix34()}});
    for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
        SCOPED_TRACE("op " + std::to_string(op));
        const size_t leftOut = facesLeftOutOfCorefinements();
        expectAnswerAsCgal(op, cone, two, m.volume);
        // All but the few near the blocks: the cone's 16 faces and the blocks' 24.
        EXPECT_GE(facesLeftOutOfCorefinements() - leftOut, 10u) << "the cone went to the corefinement whole";
    }
}

// Where curved surfaces cross, the boxes of long faces about the crossing meet those of many of the
// other's faces that their triangles never reach (a cone's long side fans, a dome's rings): only
// faces whose triangles meet the other's go to the corefinement. A cone and a dome on one spot
// cross along one ring and share their bottom's plane; by boxes alone, about half of their faces go.
TEST(OneSpot, FacesWhoseBoxesMeetButWhoseTrianglesDoNotStayOutOfTheCorefinement) {
    constexpr int kSegments = 24;
    for (auto [first, second] : {std::pair{PanelShape::Cone, PanelShape::Dome}, std::pair{PanelShape::Dome, PanelShape::TruncatedCone}}) {
        SCOPED_TRACE("shapes " + std::to_string(int(first)) + " " + std::to_string(int(second)));
        FlatMesh a = panelSolid(first, kSegments), b = panelSolid(second, kSegments);
        const ShapeMeasure ma = measureShape(a), mb = measureShape(b);
        ASSERT_TRUE(ma.closed && mb.closed);
        const size_t faces = a.view().n_triangles + b.view().n_triangles;
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanReverseDifference, kBooleanIntersection}) {
            SCOPED_TRACE("op " + std::to_string(op));
            const size_t leftOut = facesLeftOutOfCorefinements(), corefined = corefinementsOfNearParts();
            expectAnswerAsCgal(op, a, b, std::max(ma.volume, mb.volume));
            const size_t times = corefinementsOfNearParts() - corefined;
            ASSERT_GT(times, 0u) << "not answered by the corefinement";
            EXPECT_GE(facesLeftOutOfCorefinements() - leftOut, times * faces * 8 / 10);
        }
    }
}

// The classification of the corefined pieces tells its first points by counting crossings along a
// segment, without CGAL's search tree: each point as CGAL's own test tells it, for points on the
// surface (corners, sides' middles), just off it (faces' centres, rounded) and about it, many of
// them in the planes of faces and on the lines of sides, where a segment may run through a side.
TEST(OneSpot, PointsAreToldInsideOnOrOutsideAsCgalTellsThem) {
    constexpr int kSegments = 12;
    std::mt19937 random(20261216);
    for (PanelShape shape : {PanelShape::Cube, PanelShape::Cone, PanelShape::Sphere, PanelShape::Torus, PanelShape::Tube,
                             PanelShape::Wedge}) {
        SCOPED_TRACE("shape " + std::to_string(int(shape)));
        FlatMesh solid = panelSolid(shape, kSegments);
        const CorkTriMesh m = solid.view();
        std::vector<std::array<double, 3>> points;
        const auto corner = [&](uint32_t v) {
            return std::array<double, 3>{m.vertices[3 * size_t(v)], m.vertices[3 * size_t(v) + 1], m.vertices[3 * size_t(v) + 2]};
        };
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (uint32_t v = 0; v < m.n_vertices; ++v)
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], corner(v)[k]), hi[k] = std::max(hi[k], corner(v)[k]);
        std::uniform_int_distribution<uint32_t> anyCorner(0, m.n_vertices - 1), anyTriangle(0, m.n_triangles - 1);
        for (int i = 0; i < 150; ++i) {
            points.push_back(corner(anyCorner(random)));
            const uint32_t* c = m.triangles + 3 * size_t(anyTriangle(random));
            const std::array<double, 3> p = corner(c[0]), q = corner(c[1]), r = corner(c[2]);
            points.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
            points.push_back({(p[0] + q[0] + r[0]) / 3, (p[1] + q[1] + r[1]) / 3, (p[2] + q[2] + r[2]) / 3});
        }
        for (int i = 0; i < 300; ++i) {
            std::array<double, 3> p;
            for (int k = 0; k < 3; ++k) {
                const double grown = 0.1 * (hi[k] - lo[k]);
                p[k] = i % 2 ? corner(anyCorner(random))[k] : std::uniform_real_distribution<double>(lo[k] - grown, hi[k] + grown)(random);
            }
            points.push_back(p);
        }
        const std::vector<int> ours = sidesOfSurface(m, points), cgal = cgalSidesOfSurface(m, points);
        ASSERT_EQ(cgal.size(), points.size());
        int told[3] = {0, 0, 0};
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(ours[i], cgal[i]) << "point " << points[i][0] << " " << points[i][1] << " " << points[i][2];
            ++told[cgal[i] + 1];
        }
        EXPECT_GT(told[0], 0) << "no point outside";
        EXPECT_GT(told[1], 0) << "no point on the surface";
        EXPECT_GT(told[2], 0) << "no point inside";
    }
}

}  // namespace

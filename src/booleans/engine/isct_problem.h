#pragma once
// The intersection problem: every crossing of a mesh's triangles on the quantised grid,
// recorded per cut triangle, then resolved by splitting and re-triangulating.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "booleans/engine/aabvh.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/operand_pairs.h"
#include "booleans/engine/pools.h"
#include "booleans/engine/predicates.h"
#include "booleans/engine/topo_cache.h"

// The figures corkLastStats hands out, as the boolean running fills them in.
CorkStats& corkStatsBeingMade();

struct GenericEdgeType;
struct GlueType;
struct IsctVertType;
class IsctProblem;

struct GenericVertType {
    virtual ~GenericVertType() = default;
    TopoVert* topoVertex = nullptr;
    double position[3] = {0, 0, 0};
    bool onBoundary = false;
    uint32_t inputIndex = 0;
    ShortVec<GenericEdgeType*, 2> edgeList;
};
struct IsctVertType : GenericVertType {
    GlueType* glueRecord = nullptr;
    // Where the point lies on the operands as given: position is on the nudged ones, which
    // decide the topology, but the answer keeps the given geometry.
    double given[3] = {0, 0, 0};
};
struct OrigVertType : GenericVertType {};

struct GenericEdgeType {
    virtual ~GenericEdgeType() = default;
    TopoEdge* topoEdge = nullptr;
    bool onBoundary = false;
    uint32_t inputIndex = 0;
    GenericVertType* endpoints[2] = {nullptr, nullptr};
    ShortVec<GenericVertType*, 1> innerPoints;
};
struct IsctEdgeType : GenericEdgeType {
    TopoTri* otherTri = nullptr;
};
struct OrigEdgeType : GenericEdgeType {};
struct SplitEdgeType : GenericEdgeType {};

struct GlueType {
    ShortVec<IsctVertType*, 3> copies;
    bool isEdgeTri = false;
};

struct PieceTriType {
    TopoTri* topoTri = nullptr;
    GenericVertType* corners[3] = {nullptr, nullptr, nullptr};
};

struct TriProblemType {
    ShortVec<IsctVertType*, 4> isctVerts;
    ShortVec<IsctEdgeType*, 2> isctEdges;
    OrigVertType* cornerVerts[3] = {nullptr, nullptr, nullptr};
    OrigEdgeType* sideEdges[3] = {nullptr, nullptr, nullptr};
    ShortVec<PieceTriType*, 8> pieces;
    TopoTri* tri = nullptr;

    void setup(IsctProblem& ip, TopoTri* t);
    IsctVertType* addEdgePiercing(IsctProblem& ip, TopoEdge* e, GlueType* glue);
    void joinIsctEdge(IsctProblem& ip, IsctVertType* v, TopoTri* key);
    void addTriplePoint(IsctProblem& ip, TopoTri* a, TopoTri* b, GlueType* glue);
    void closeOpenEdges(IsctProblem& ip);
    void cutEdge(IsctProblem& ip, GenericEdgeType* g, ShortVec<GenericEdgeType*, 8>& segments);
    bool isValid() const { return tri != nullptr; }
};

// Row of the resolution's edge index: the larger vertex ref and the edge.
struct MeshEdgeEntry {
    uint32_t key = 0;
    TopoEdge* edge = nullptr;
};

class MeshEdgeIndex {
public:
    MeshEdgeIndex(TopoCache& cache, size_t vertexCount) : cache_(cache), rows_(vertexCount) {}
    TopoEdge* edgeBetween(TopoVert* p, TopoVert* q);
    TopoEdge* find(TopoVert* p, TopoVert* q) const;

private:
    TopoCache& cache_;
    std::vector<ShortVec<MeshEdgeEntry, 8>> rows_;
};

class IsctProblem : public TopoCache {
public:
    // Search margin around triangles: covers the nudges, so pairs that touch before nudging
    // are visited too.
    static constexpr double kNudgeMargin = 1e-4;

    explicit IsctProblem(CorkMesh* mesh);
    ~IsctProblem() override = default;

    // The whole intersection and resolution step; throws after five failed attempts.
    static void findAndResolveIntersections(CorkMesh* mesh);
    // The same for the merged mesh of a boolean (boolLabel bit 0 tells the operands): only the
    // crossings between the operands, searched and resolved among the triangles near the other
    // operand. An operand alone has its own crossings resolved as above. flushStops: where faces
    // of the two lie in one plane and meet there, refused (throws) before the search of every pair
    // near the other operand.
    static void resolveOperandCrossings(CorkMesh* mesh, bool flushStops = false);
    // The search without resolution.
    void findAndResolveIntersectionsUnused();

    bool findIntersectionsOnce();
    // One attempt over candidate triangle pairs (refs into this problem's mesh, byRef[ref]).
    bool findOperandCrossingsOnce(const std::vector<OperandTrianglePair>& pairs, const std::vector<TopoTri*>& byRef);
    bool addTriplePoints();
    // After a successful attempt: refuses contacts, records the figures, resolves and commits.
    void resolveFoundCrossings();
    void perturbMesh();
    void reset();
    void quantizeVertices();

    template <class F>
    void forEachEdgeTrianglePair(F action);
    bool edgeCrossesTriangle(TopoEdge* e, TopoTri* t);
    bool edgeCrossesTriangleExact(TopoEdge* e, TopoTri* t);
    bool crossingTest(TopoEdge* e, TopoTri* t, bool exact);
    // Contact of the edge and the triangle at the unperturbed grid positions: 0 none or a
    // proper crossing, 1 a crossing on a side or corner inside a flat region, 2 a degenerate
    // touch (a shared plane, an end on the triangle, a crossing on a crease). crossing, when
    // given, tells whether the edge crosses the triangle properly there; flatSide, when given,
    // receives the side inside a flat region that a crossing of kind 1 goes through (none at a corner).
    int baseContact(TopoEdge* e, TopoTri* t, bool* crossing = nullptr, TopoEdge** flatSide = nullptr) const;
    const std::array<int64_t, 3>& baseOf(const TopoVert* v) const {
        return baseCoords[static_cast<size_t>(static_cast<const std::array<double, 3>*>(v->handle) - gridCoords.data())];
    }
    bool addEdgeTriangleHit(TopoEdge* e, TopoTri* t);
    // The edge-triangle and triangle-triple points on the mesh's own (not nudged) positions.
    Point3d givenEdgeTrianglePoint(TopoEdge* e, TopoTri* t) const;
    Point3d givenTriangleTriplePoint(TopoTri* t0, TopoTri* t1, TopoTri* t2) const;
    // p within the box of the triangle's given corners, widened by the nudges' reach.
    bool nearGivenTriangle(const Point3d& p, const TopoTri* t) const;
    bool anyIntersection();
    // The same test without the diagnostic line.
    bool anyIntersectionQuiet();

    TriProblemType* problemOf(TopoTri* t);
    IsctEdgeType* makeIsctEdge(IsctVertType* start, TopoTri* other);
    SplitEdgeType* makeSplitEdge(GenericVertType* p, GenericVertType* q, bool onBoundary);
    void dropEdge(GenericEdgeType* g);
    void makeMeshVertex(GlueType* glue);
    void makeMeshTriangles(TriProblemType* p, MeshEdgeIndex& index);
    void retriangulateIntersections();
    void triangulateProblemTriangle(TriProblemType* p);

    Box3d edgeBox(TopoEdge* e) const;
    Box3d triangleBox(TopoTri* t) const;
    void gatherTriangleTriple(TopoTri* t0, TopoTri* t1, TopoTri* t2, TriangleTripleInput& in) const;
    void gatherEdgeTriangle(TopoEdge* e, TopoTri* t, EdgeTriangleInput& in) const;

    // Stand-alone forms of steps the attempt performs inline.
    bool triangleTripleMeets(TopoTri* t0, TopoTri* t1, TopoTri* t2);
    Point3d edgeTriangleCoords(TopoEdge* e, TopoTri* t);
    Point3d triangleTripleCoords(TopoTri* t0, TopoTri* t1, TopoTri* t2);

    static const double* gridPos(const TopoVert* v) { return static_cast<const double*>(v->handle); }

    CorkRecordPool<GlueType> glues{10};
    CorkRecordPool<TriProblemType> triProblems{10};
    CorkRecordPool<IsctVertType> isctVerts{10};
    CorkRecordPool<OrigVertType> origVerts{10};
    CorkRecordPool<IsctEdgeType> isctEdges{10};
    CorkRecordPool<OrigEdgeType> origEdges{10};
    CorkRecordPool<SplitEdgeType> splitEdges{10};
    CorkRecordPool<PieceTriType> pieceTris{10};
    PredicateContext ctx;
    std::vector<std::array<double, 3>> gridCoords;
    QuantGrid grid;
    // Unperturbed grid positions as integers, in gridCoords order.
    std::vector<std::array<int64_t, 3>> baseCoords;
    // Crossings through a side or corner inside a flat region, and the sides they went through.
    int flatContacts = 0;
    std::vector<TopoEdge*> flatSides;
    // Two triangles of one flat region sharing a side (refs), their corners c, a, b and d, b, a
    // (mesh vertex refs), and a point inside the quadrilateral they make, off both diagonals.
    struct FlatQuad {
        uint32_t tris[2];
        uint32_t c, a, b, d;
        double inner[3];
    };
    // Whether the side's two triangles make a convex quadrilateral in one plane with a float point
    // strictly inside it in that plane and on neither diagonal (all exactly on the grid, so a fan
    // of four triangles from it covers the same face). Laid so, a crossing on either diagonal
    // goes through a triangle's inside.
    bool flatQuadOf(const TopoEdge* side, FlatQuad& quad) const;
    // Such quadrilaterals of the flat sides crossed, none with a triangle marked in kept (by
    // ref) and each triangle in one at most.
    std::vector<FlatQuad> crossedFlatQuads(const std::vector<char>& kept) const;
    // When given, the search of the operands' crossings stops recording them at the first flat
    // side crossed whose quadrilateral (none of its triangles marked here) will be laid anew,
    // and only surveys the rest (surveying is then set).
    const std::vector<char>* relayKept = nullptr;
    bool surveying = false;
    // For each edge, its crossings found on the nudged positions less those at the unperturbed
    // ones, where the pair has no contact; zero for all when the nudge kept each edge's count.
    std::unordered_map<const TopoEdge*, int> crossingsMoved;
    void checkCrossingsKept();

    int attempts = 0;  // attempts made by the last search (statistics)
};

template <class F>
void IsctProblem::forEachEdgeTrianglePair(F action) {
    std::vector<AABVHBlob> blobs;
    blobs.reserve(edges.liveCount());
    edges.forEach([&](TopoEdge* e) {
        AABVHBlob b;
        b.box = edgeBox(e);
        b.point[0] = (b.box.minX + b.box.maxX) * 0.5;
        b.point[1] = (b.box.minY + b.box.maxY) * 0.5;
        b.point[2] = (b.box.minZ + b.box.maxZ) * 0.5;
        b.id = reinterpret_cast<uintptr_t>(e);
        blobs.push_back(b);
    });
    AABVH tree(std::move(blobs));
    bool aborted = false;
    const double margin = kNudgeMargin;
    tris.forEach([&](TopoTri* t) {
        Box3d box = triangleBox(t);
        box.minX -= margin, box.minY -= margin, box.minZ -= margin;
        box.maxX += margin, box.maxY += margin, box.maxZ += margin;
        if (aborted) return;
        tree.forEachInBox(box, [&](uintptr_t id) {
            if (!action(reinterpret_cast<TopoEdge*>(id), t)) aborted = true;
        });
    });
}

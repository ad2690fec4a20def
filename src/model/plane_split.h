#pragma once
// Cuts one mesh by a plane into two triangle soups (negative and positive side), collects the
// section and caps both halves. Work happens in a plane frame where the plane is y = 0 and the
// normal is +y; everything the halves receive is in the mesh's own coordinates. A mesh lying
// farther from its origin than its own size is cut about its centre, where float corners are as
// fine as the model's detail and tolerances follow its size, and the halves are put back after.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/contour_tessellator.h"
#include "model/mesh.h"

class SplitHalfBuilder {
public:
    std::vector<Vec3>* vertices = nullptr;
    std::vector<uint32_t>* indices = nullptr;
    std::vector<Vec3>* normals = nullptr;

    void addVertex(const Vec3& p);
    void insertVertexCopy(size_t position, uint32_t vertex);
    // The last four indices (a quadrilateral) become two triangles along the shorter diagonal;
    // a tie takes (Q3, Q0, Q1) and (Q1, Q2, Q3).
    void splitLastQuad();
    void computeFlatNormals();
};

// Both x and z closer than tolerance (the split's section tolerance).
bool nearlyEqualXZ(const Vec3& a, const Vec3& b, float tolerance);
bool floatsNearlyEqual(float a, float b);
float pointDistance(const Vec3& a, const Vec3& b);

class MeshPlaneSplit {
public:
    const std::vector<Vec3>* sourceVertices;
    const std::vector<uint32_t>* sourceIndices;
    const std::vector<Vec3>* sourceNormals;
    SplitHalfBuilder negativeHalf;
    SplitHalfBuilder positiveHalf;
    std::vector<Vec3> negativeVertices;
    std::vector<uint32_t> negativeIndices;
    std::vector<Vec3> negativeNormals;
    std::vector<Vec3> positiveVertices;
    std::vector<uint32_t> positiveIndices;
    std::vector<Vec3> positiveNormals;
    // Plane frame, pairs of segment ends: the in-plane edges bounding the negative half, each
    // running the way the positive half's facets go round it.
    std::vector<Vec3> sectionPoints;
    std::vector<std::vector<float>> capLoops;   // closed loops, (x, z) pairs
    std::vector<Vec3> outlinePoints;            // stretch tool: polylines, mesh coordinates
    std::vector<uint32_t> outlineCounts;
    Vec3 planePoint;
    Vec3 planeNormal;
    Matrix34 toPlane;
    Matrix34 fromPlane;

    MeshPlaneSplit(const PLXRmesh& mesh, Matrix34 meshToScene, const Vec3& planeNormal, const Vec3& planePoint);
    MeshPlaneSplit(const MeshPlaneSplit&) = delete;
    MeshPlaneSplit& operator=(const MeshPlaneSplit&) = delete;

    // True when both halves received a vertex; only then are the loops (and, for the stretch
    // tool, the outlines) built.
    bool split(bool forStretch);
    void buildCap();
    // True when a facet of a half (cap included) would turn over or lose its area as its corners
    // are put back far out in floats: the cut cannot be held at the mesh's place.
    bool tooFarOut() const { return tooFarOut_; }

    // The points below are in the cut's own coordinates: the mesh's less `origin`.
    // Signed distance from the plane in the plane frame, in double precision.
    double heightOf(const Vec3& p) const;
    // -1, 0 or 1; points within a hundred-thousandth of the mesh's size count as in the plane.
    int sideOf(const Vec3& p) const;
    // p moved into the plane (mesh coordinates): where a point that sideOf takes as in the plane
    // goes in both halves.
    Vec3 ontoPlane(const Vec3& p) const;
    // p moved along the plane's normal (in mesh coordinates) to the given height.
    Vec3 atHeight(const Vec3& p, double height) const;
    void edgePoint(const Vec3& a, const Vec3& b, Vec3& inPlane, Vec3& inMesh) const;

    Vec3 origin;  // where the mesh's centre was moved from (zero along axes it stays on)

private:
    // A point of the cut back in the mesh's coordinates, rounded once.
    Vec3 placed(const Vec3& p) const;
    // p on the grid its place far out rounds to, in the cut's coordinates: what the cut makes there
    // is what the halves get, so nothing turns as they are put back.
    Vec3 onGrid(const Vec3& p) const;
    // Puts the half's vertices from `from` on back; a facet that turns or collapses marks the cut.
    void placeBack(SplitHalfBuilder& half, size_t from);
    void addTriangle(SplitHalfBuilder& half, const Vec3* corners);
    // Section point (x, z in the plane frame) -> the exact mesh point the halves received, so
    // cap vertices coincide bit for bit with the cut edges.
    void rememberSectionPoint(const Vec3& inPlane, const Vec3& inMesh);
    Vec3 capVertex(float x, float z) const;
    // The mesh point remembered for exactly this section point, else the point carried back.
    Vec3 outlinePoint(const Vec3& inPlane) const;
    bool capFromSection(std::vector<Vec3>& points, std::vector<uint32_t>& cap,
                        const std::function<Vec2d(const Vec3&)>& project) const;
    void capFromLoops(std::vector<Vec3>& points, std::vector<uint32_t>& cap,
                      const std::function<Vec2d(const Vec3&)>& project) const;
    // The section's edges, pairs of mesh points, each running the way sectionPoints does.
    std::vector<Vec3> sectionEdges_;
    std::vector<Vec3> centred_;  // the mesh's corners less origin, when it moved
    bool tooFarOut_ = false;
    float farthest_ = 0;  // the largest coordinate of the mesh where it lies, when it moved
    float onPlaneTolerance_ = 0;
    float sectionTolerance_ = 1e-5f;  // a share of the model's size in the plane frame
    struct KnownPoint {
        float x, z;
        Vec3 mesh;
    };
    std::unordered_map<uint64_t, std::vector<KnownPoint>> sectionMeshPoints_;  // by section-tolerance cell
    void buildLoops(bool forStretch);
};

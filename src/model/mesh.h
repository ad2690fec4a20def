#pragma once
// The program's one triangle-mesh record and its material. Meshes are plain values: the pool,
// text letters and tools hold them by value; scene nodes name pool meshes by index.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "model/geometry.h"

// Packed colours are 0xAABBGGRR (red in the low byte) everywhere.
struct MeshMaterial {
    std::string name;
    uint32_t ambient = 0xff101010u;
    uint32_t diffuse = 0xff808080u;
    uint32_t specular = 0xff4c4c4cu;
    uint32_t emissive = 0xff403010u;
    int32_t shininess = 20;
    uint8_t spare = 0;  // copied, never stored
    int32_t textureIndex = -1;
    std::string textureFile;

    bool operator==(const MeshMaterial&) const = default;
};

// Result of picking the triangle under the pointer; accumulates the nearest hit over calls.
struct PickHit {
    int32_t modelIndex = -1;
    int32_t meshIndex = -1;
    Vec2 screenPoint;
    int32_t vertexIndex = -1;
    Vec3 corners[3];
    Vec3 normal;
    Vec3 spareVector;
    int32_t spareIndex = -1;
    float depth = -1e20f;
    Matrix34 modelMatrix;
    int32_t modelType = 0;

    // What the caller does before the first mesh of a model.
    void resetForModel() {
        vertexIndex = -1;
        spareIndex = -1;
        depth = -1e20f;
    }
};

struct SculptBrush {
    Vec3 point;
    Vec3 direction;
};

class PLXRmesh;

// What the view's GL copy of a mesh is checked against. The id is given by the view on the
// first draw; a copy starts without one (its GL copy is its own), a move takes it along. Every
// change of the geometry takes a new revision from one program-wide counter, a change that
// keeps the indices and counts leaves the topology revision alone (the view then renews the
// vertex data only). When a mesh with an id goes, the release hook hands the id back.
class MeshDrawStamp {
public:
    MeshDrawStamp() = default;
    MeshDrawStamp(const MeshDrawStamp&) {}
    MeshDrawStamp(MeshDrawStamp&& o) noexcept : id_(o.id_), revision_(o.revision_), topology_(o.topology_) {
        o.id_ = 0;
    }
    MeshDrawStamp& operator=(const MeshDrawStamp& o) {
        if (this != &o) {
            release();
            changed(true);
        }
        return *this;
    }
    MeshDrawStamp& operator=(MeshDrawStamp&& o) noexcept {
        if (this != &o) {
            release();
            id_ = o.id_;
            revision_ = o.revision_;
            topology_ = o.topology_;
            o.id_ = 0;
        }
        return *this;
    }
    ~MeshDrawStamp() { release(); }

    uint64_t id() const { return id_; }
    void setId(uint64_t id) const { id_ = id; }
    uint64_t revision() const { return revision_; }
    uint64_t topologyRevision() const { return topology_; }
    // Vertex positions, normals, colours or texture coordinates changed; with topology the
    // indices or any count too.
    void changed(bool topology);

    using ReleaseHook = void (*)(uint64_t id);
    static void setReleaseHook(ReleaseHook hook);

private:
    void release();
    mutable uint64_t id_ = 0;
    uint64_t revision_ = 0, topology_ = 0;
};

// Topology of one sculpt stroke: the triangles of each vertex and the last triangle using each
// vertex (the one whose normal computeNormals leaves on it). With it a dab renews only the
// normals around the moved vertices, with exactly the full pass's result.
struct SculptTopology {
    std::vector<uint32_t> firstTriangle;  // per vertex, offsets into triangles (vertex count + 1)
    std::vector<uint32_t> triangles;      // first index of each triangle, grouped by vertex
    std::vector<uint32_t> lastTriangle;   // per vertex; kNone when no triangle uses it
    size_t vertexCount = 0, indexCount = 0;
    static constexpr uint32_t kNone = 0xffffffffu;

    void build(const PLXRmesh& mesh);
    void clear();
    // Built for a mesh of this size, whose normals cover its indices.
    bool fits(const PLXRmesh& mesh) const;
};

// What is known of a mesh's surface as the boundary of a solid.
enum class MeshSolidity : uint8_t {
    kUnknown,
    kSolid,          // closed, facing out and clear of itself, as its builder makes it
    kClearOfItself,  // checked: the surface does not cross itself
    kCrossesItself,  // checked: it does
};

class PLXRmesh {
public:
    uint32_t primitiveMode = 4;
    uint32_t elementCount = 0;
    uint64_t tag = 0;  // the document's mesh id
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<uint32_t> indices;
    std::string name;
    int32_t modelId = 0;
    Box3 box;
    MeshMaterial material;
    std::vector<Vec2> texCoords;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> lineIndices;
    uint32_t lineIndexCount = 0;
    int32_t saveIndex = -1;
    uint8_t welded = 0;     // one of a run of pool meshes forming one welded group
    uint8_t spareFlag = 0;  // copied, nothing reads it
    uint8_t support = 0;    // support structure: drawn only in the bed-layout pass
    // Code that edits the arrays in place (not through the operations below) on a mesh that
    // may have been drawn calls drawStamp.changed().
    MeshDrawStamp drawStamp;

    PLXRmesh();
    PLXRmesh(const std::string& name, int32_t modelId, uint32_t colour);

    void reset(const std::string& name, int32_t modelId, uint32_t colour);
    void clear();
    void copyGeometryFrom(const PLXRmesh& other);
    void freeGeometry();

    size_t triangleCount() const { return indices.size() / 3; }
    // Every index below the vertex count; elementCount equal to the index count and a multiple
    // of 3; normals, texture coordinates and colours empty or covering the vertices.
    bool isConsistent() const;
    // The rule every reader holds a mesh read from a file to: each vertex coordinate a finite
    // number, each index naming a vertex, the indices whole triangles. Empty when the mesh keeps
    // it, else its first break ("vertex 4 is not a finite point"); the reader refuses the file or
    // reports the mesh and leaves it out.
    std::string readFault() const;

    // Flat normals: normals sized to the index count, each triangle's normal assigned to its
    // corners (where vertices are shared, the last triangle wins). Box untouched.
    void computeNormals();
    void translate(const Vec3& d);
    void scale(const Vec3& s);
    // One dab of the sculpt brush (see the sculpt tool). touched is one bit per vertex.
    // With a topology that fits the mesh only the normals around the moved vertices are renewed.
    void sculptBrush(const SculptBrush& brush, const Matrix34& model, float radius, float strength,
                     std::vector<uint32_t>& touched, std::vector<uint32_t>& touchedIndices,
                     std::vector<Vec3>& savedPositions, const SculptTopology* topology = nullptr);
    // The normals computeNormals would give after only the listed vertices moved.
    void updateNormalsAround(const std::vector<uint32_t>& moved, const SculptTopology& topology);
    // Exchanges listed vertices with the positions; twice restores both.
    void swapVertices(const std::vector<uint32_t>& list, std::vector<Vec3>& positions);
    void subtractOffsets(const std::vector<uint32_t>& list, const std::vector<Vec3>& vectors);
    // Builds the wireframe line-index cache once (six entries per triangle).
    void buildLineIndices();
    // Nearest-hit picking in view space; true when the record holds a hit.
    bool pick(const Vec2& point, PickHit& hit, const Matrix34& model, const Matrix34& view, float focal) const;
    // The test of pick for the triangle at index position i, with mv = model then view.
    void pickTriangle(size_t i, const Vec2& point, PickHit& hit, const Matrix34& model, const Matrix34& mv,
                      float focal) const;

    // World-space output (scene exports). A transform with a negative determinant writes its
    // corners as 0, 2, 1 so facets stay counter-clockwise; normals are the unit facet normals of
    // the written corners. Out of memory: the output is cut back and false returned.
    bool appendWorldTriangles(const Matrix34& m, std::vector<float>& out, bool zUp, bool withNormals,
                              const Vec3& offset) const;
    void appendWorldVertices(const Matrix34& m, std::vector<Vec3>& positions, std::vector<Vec3>& normalsOut,
                             std::vector<uint32_t>& indicesOut, uint32_t& base, bool zUp, bool withNormals) const;
    bool appendWorldIndexedMesh(const Matrix34& m, std::vector<float>& points, std::vector<uint32_t>& indicesOut,
                                uint32_t& base) const;

    // The knowledge holds for the positions and indices it was given with: after any change of
    // them, by whatever path, it reads back as unknown. Moving and scaling without a mirror
    // keep it; copies take it along.
    MeshSolidity solidity() const;
    void setSolidity(MeshSolidity known);

    static void offsetAlongNormals(const PLXRmesh& source, PLXRmesh& result, float distance);
    // Merges vertices of exactly equal position (and texture coordinate). Below 65536 vertices.
    void weldDuplicateVertices();

private:
    // A hash of the positions and indices, taken when the knowledge was given.
    uint64_t geometryPrint() const;
    MeshSolidity solidity_ = MeshSolidity::kUnknown;
    uint64_t solidityPrint_ = 0;
};

// Lists of meshes move them when they grow (keeping their GL copies) instead of copying.
static_assert(std::is_nothrow_move_constructible_v<PLXRmesh>);

// The first point with a coordinate that is not a finite number, or points.size(): the part of
// PLXRmesh::readFault a reader applies to its points before it makes triangles of them.
size_t firstNonFinitePoint(const std::vector<Vec3>& points);

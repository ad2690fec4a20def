#pragma once
// The engine's mesh: flat vertex and triangle lists referring to each other by index.
#include <cstdint>
#include <functional>
#include <vector>

#include "booleans/engine/cork_tri_mesh.h"

struct CorkVertex {
    double x = 0, y = 0, z = 0;
};

struct CorkTriangle {
    uint32_t a = 0, b = 0, c = 0;
    uint8_t boolLabel = 0;
};

struct RawCorkMesh {
    std::vector<CorkVertex> vertices;
    std::vector<CorkTriangle> triangles;
};

template <class VertData, class TriData>
class Mesh;

template <>
class Mesh<CorkVertex, CorkTriangle> {
public:
    struct Tri {
        CorkTriangle data;
        uint32_t a = 0, b = 0, c = 0;
    };

    Mesh() = default;
    explicit Mesh(const RawCorkMesh& raw);
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh& o);
    virtual ~Mesh() = default;

    RawCorkMesh toRaw() const;

    void forTris(const std::function<void(CorkTriangle&, CorkVertex&, CorkVertex&, CorkVertex&)>& action);

    // Appends a second mesh as a disjoint part (vertex ids shifted by this mesh's count).
    void appendMesh(const Mesh& other);

    // Exchange with the flat form (errors reported, bad input becomes an empty mesh).
    static void fromCorkTriMesh(const CorkTriMesh& in, Mesh& mesh);
    static void fromCorkVectors(std::vector<float> vertices, std::vector<uint32_t> indices, Mesh& mesh);
    void toCorkTriMesh(CorkTriMesh* out) const;

    // In-place booleans: the result replaces this mesh.
    void unionWith(const Mesh& other);
    void differenceWith(const Mesh& other);
    void intersectionWith(const Mesh& other);
    void symmetricDifferenceWith(const Mesh& other);

    // Solidity checks.
    static bool isSolid(CorkTriMesh mesh);
    bool isClosedSurface() const;
    bool hasSelfIntersections();

    class BoolProblem;

    std::vector<Tri> tris;
    std::vector<CorkVertex> verts;
};

using CorkMesh = Mesh<CorkVertex, CorkTriangle>;

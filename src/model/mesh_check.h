#pragma once
// Whether a triangle mesh is fit to print: closed (every edge used exactly twice, once in each
// direction), free of T-junctions and zero-area facets, finite, and facing outwards. Every mesh
// producer's tests run their output through it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/mesh.h"

struct MeshCheck {
    size_t facets = 0;
    size_t openEdges = 0;          // used by one facet only
    size_t nonManifoldEdges = 0;   // used by three or more facets, not as often in each direction
    size_t touchingEdges = 0;      // used 2k times (k > 1), k in each direction: solids meeting along it
    size_t misorientedEdges = 0;   // used twice in the same direction
    size_t tJunctions = 0;         // vertices lying inside an edge that is not paired
    size_t zeroAreaFacets = 0;     // repeated corner, or height below 1e-6 of the longest edge
    size_t nonFiniteVertices = 0;  // facet corners with NaN or infinite coordinates (or none)
    double volume = 0;             // signed; above 0 when the facets face outwards

    bool closed() const { return openEdges == 0 && nonManifoldEdges == 0 && misorientedEdges == 0; }
    bool sound() const {
        return facets > 0 && closed() && touchingEdges == 0 && tJunctions == 0 && zeroAreaFacets == 0 &&
               nonFiniteVertices == 0 && volume > 0;
    }
    // One line for test messages and the command-line check.
    std::string summary() const;
};

// Corners are merged by exact position (weldStep > 0: on a grid of that step) before the edges
// are paired, so meshes with per-facet vertices check like indexed ones.
MeshCheck checkMesh(const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, float weldStep = 0);
MeshCheck checkMesh(const PLXRmesh& mesh, float weldStep = 0);
// Several meshes checked as one solid (a text model's letters, a reader's split output).
MeshCheck checkMeshes(const std::vector<PLXRmesh>& meshes, float weldStep = 0);
// Triangle soup: `stride` floats per triangle whose nine corner coordinates start at `first`
// (world-triangle buffers with normals: stride 12, first 3).
MeshCheck checkTriangleSoup(const std::vector<float>& data, size_t stride = 9, size_t first = 0, float weldStep = 0);

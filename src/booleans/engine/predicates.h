#pragma once
// Exact predicates of the intersection search: does an edge cross a triangle, do three
// triangles share a point; plus the intersection point coordinates.
#include <cstdint>

// Quantisation grid: coordinate x scale is an integer; step = 1 / scale.
struct QuantGrid {
    double scale = 1.0;
    double step = 1.0;
};

struct EdgeTriangleInput {
    double t[3][3];  // triangle corners T0, T1, T2
    double e[2][3];  // edge ends E0, E1
};

struct TriangleTripleInput {
    double t[3][3][3];  // three triangles, three corners each
};

struct Point3d {
    double x = 0, y = 0, z = 0;
};

struct PredicateContext {
    int32_t degeneracyCount = 0;
    int32_t exactCount = 0;
    int32_t callCount = 0;
    const QuantGrid* grid = nullptr;

    // Emptiness tests: true when the objects have no point in common.
    bool isEmptyEdgeTriangle(const EdgeTriangleInput& in);
    bool isEmptyTriangleTriple(const TriangleTripleInput& in);
    bool isEmptyEdgeTriangleExact(const EdgeTriangleInput& in);
    bool isEmptyEdgeTriangleNaive(const EdgeTriangleInput& in);
    bool isEmptyTriangleTripleNaive(const TriangleTripleInput& in);

    // Intersection points.
    Point3d edgeTrianglePoint(const EdgeTriangleInput& in) const;
    Point3d triangleTriplePointExact(const TriangleTripleInput& in) const;
    Point3d edgeTrianglePointExact(const EdgeTriangleInput& in) const;
    Point3d edgeTrianglePointMeet(const EdgeTriangleInput& in) const;
    Point3d triangleTriplePoint(const TriangleTripleInput& in) const;
};

// Filters: 1 certainly empty, -1 certainly not empty, 0 undecided.
int edgeTriangleFilter(const EdgeTriangleInput& in);
int triangleTripleFilter(const TriangleTripleInput& in);
// Exact evaluations on the grid (may count a degeneracy).
bool edgeTriangleExact(PredicateContext& ctx, const EdgeTriangleInput& in);
bool triangleTripleExact(PredicateContext& ctx, const TriangleTripleInput& in);

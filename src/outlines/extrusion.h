#pragma once
// Outlines to triangle soups and pool meshes: flattening of paths with a distance tolerance,
// caps and walls of a polygon set extruded along Y (outline x -> X, outline y -> Z), cutting
// soups into meshes of at most 65529 vertices, and fitting the new meshes onto the bed.
#include <cstdint>
#include <vector>

#include "model/bed_limits.h"
#include "model/geometry.h"
#include "outlines/bezier_path.h"
#include "outlines/outline_polygon.h"

class MeshPool;

// How a set of outlines becomes 3D (5 and others build nothing).
using OutlineConversionType = int;
constexpr OutlineConversionType kConvertExtrusion = 1;
constexpr OutlineConversionType kConvertCookieCutter = 2;
constexpr OutlineConversionType kConvertJewelBox = 3;
constexpr OutlineConversionType kConvertStencil = 4;
constexpr OutlineConversionType kConvertStencilBox = 6;
constexpr OutlineConversionType kConvertEmboss = 7;

constexpr size_t kMaxMeshVertices = 65529;

class BezierContour;
// One contour as a closed polygon: chords not longer than the tolerance skipped, curves sampled by
// distance with 4..maxSteps steps, a last point equal to the first dropped.
void flattenClosedContour(const BezierContour& contour, float tolerance, float maxSteps, OutlinePolygon& polygon);
void contourListToPolygonSet(const std::vector<std::vector<float>>& list, PolygonSet& set);
// Bottom cap, top cap (withTop) and walls of height heights.y, every vertex + offset.
void extrudeOutline(const ExtrusionOutline& outline, std::vector<Vec3>& vertices, std::vector<Vec3>& normals,
                    const Vec3& offset, const Vec3& heights, bool withTop);
// The closed extrusion as meshes of the pool, as PolygonSet::extrudeBetween makes them.
void appendExtrudedMeshes(MeshPool& pool, Box3& box, uint32_t colour, const ExtrusionOutline& outline,
                          const Vec3& offset, const Vec3& heights);
// Cuts the soup into meshes of the pool; the caller's box grows by each mesh box.
void appendBuiltMeshes(MeshPool& pool, const std::vector<Vec3>& vertices, const std::vector<Vec3>& normals, Box3& box,
                       uint32_t colour);
// Scales (X and Z, only down) and centres the meshes from index first on, the box with them, so
// that they lie within the bed's limits; a bed that leaves no room skips the scaling (logged).
void fitMeshesToBed(MeshPool& pool, Box3& box, int first, const BedLimits& bed);

// The paths a builder works on. A drawing farther from the origin than its own size and than
// 1024 is moved so that the centre of its corners' box lies at the origin: out there, float
// corners round to steps as coarse as its detail, and tolerances made for the rounding grow with
// the distance. `shift` is that centre's place in the drawing (zero when the drawing stays).
class CentredPaths {
public:
    explicit CentredPaths(const std::vector<BezierPath>& drawn);
    const std::vector<BezierPath>& paths() const { return moved_ ? own_ : drawn_; }
    Vec2 shift;

private:
    const std::vector<BezierPath>& drawn_;
    std::vector<BezierPath> own_;
    bool moved_ = false;
};

// Signed volume of a triangle soup (positive for outward-facing triangles).
double soupSignedVolume(const std::vector<Vec3>& vertices);

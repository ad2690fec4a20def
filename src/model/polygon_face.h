#pragma once
// One polygon face of a mesh file as triangles: every reader of a format with polygon faces
// (OBJ, PLY, OFF) triangulates with this, so a concave face never comes in folded.
#include <cstdint>
#include <vector>

#include "model/geometry.h"

// The polygon through the corners in order as triangles: index triples into `corners`,
// appended to `triangles`, each turning as the polygon does. The polygon is taken in the plane of
// its area vector: one seen from its first corner as a fan of triangles that turn the same way
// is fanned from there, any other is triangulated with its own edges kept. Three corners are their
// triangle as they are; corners equal to the one before add no edge, and corners all on one line
// (no area) are fanned into triangles without area, as a triangle without area is read.
// False, nothing appended, when the polygon crosses itself or passes twice through one point in
// that plane, or its lobes enclose no area: no triangles cover it without folding.
bool triangulatePolygonFace(const std::vector<Vec3>& corners, std::vector<uint32_t>& triangles);

// Why triangulatePolygonFace refused, after "its N corners" in the readers' messages.
inline constexpr char kUnsoundPolygonFace[] =
    "make a polygon that crosses itself, passes twice through a point or folds over in its plane";

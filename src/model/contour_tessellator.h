#pragma once
// Polygon tessellation seam: odd or nonzero rule over flat (x, y) contours, plain triangles
// appended as (x, y, -0.9) vertices oriented like the contours. The outline library may
// replace the default, which runs GLU's tessellator (no GL context needed).
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/matrix.h"

inline constexpr double kWindingOdd = 100130.0;
inline constexpr double kWindingNonzero = 100131.0;

using ContourTessellator = std::function<void(const std::vector<std::vector<float>>& contours,
                                              std::vector<float>* triangles, bool boundaryOnly, double windingRule)>;
ContourTessellator& contourTessellator();
void tessellateContoursWithGlu(const std::vector<std::vector<float>>& contours, std::vector<float>* triangles,
                               bool boundaryOnly, double windingRule);

// Flips the inner edges of a plane triangulation (corners shared by index) until every pair of
// neighbours is locally Delaunay and no triangle is a sliver whose neighbour can take it over:
// tessellators fan long straight runs of an outline from one corner, which leaves triangles of
// next to no area. The outline and the covered region stay; collapsed triangles are dropped.
void flipToDelaunay(const std::vector<Vec2>& points, std::vector<uint32_t>& triangles);
// The same over points in double precision: the projection of float corners that lie in a
// slanted plane, whose near-collinear runs only doubles tell apart. A triangle lower than
// minHeight counts as a sliver too: corners rounded to floats whose true heights are below it.
struct Vec2d {
    double x = 0, y = 0;
};
void flipToDelaunay(const std::vector<Vec2d>& points, std::vector<uint32_t>& triangles, double minHeight = 0);

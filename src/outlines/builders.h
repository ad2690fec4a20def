#pragma once
// The outline-to-3D builders that only fill the mesh pool: the cookie cutter and the stencil. The
// 2D import groups the new meshes into one model afterwards.
#include <cstdint>
#include <vector>

#include "model/geometry.h"
#include "outlines/bezier_path.h"

class MeshPool;

// Flange 0-2 (half-width 5e), cutting wall 2-12 (0.5e), an edge of 8 slices narrowing to 0.10625e
// up to 14; e = max(1, radius / 55) with fit. Pool order: all flanges, all walls, then slice by slice.
void buildCookieCutter(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit,
                       const Vec3& area);
// A 2 mm plate with the outlines cut out (odd rule), framed 5 wide when asked.
void buildStencil(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const Vec3& area,
                  bool withFrame, float tolerance);

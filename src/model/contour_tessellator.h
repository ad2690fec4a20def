#pragma once
// Polygon tessellation seam: odd or nonzero rule over flat (x, y) contours, plain triangles
// appended as (x, y, -0.9) vertices oriented like the contours. The outline library may
// replace the default, which runs GLU's tessellator (no GL context needed).
#include <functional>
#include <vector>

inline constexpr double kWindingOdd = 100130.0;
inline constexpr double kWindingNonzero = 100131.0;

using ContourTessellator = std::function<void(const std::vector<std::vector<float>>& contours,
                                              std::vector<float>* triangles, bool boundaryOnly, double windingRule)>;
ContourTessellator& contourTessellator();
void tessellateContoursWithGlu(const std::vector<std::vector<float>>& contours, std::vector<float>* triangles,
                               bool boundaryOnly, double windingRule);

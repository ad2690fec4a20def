#pragma once
// Constrained triangulations: one cut triangle in its projection plane, the caps of 2D outlines
// and of plane sections.
#include <cstddef>
#include <cstdint>
#include <vector>

// points: x, y per point; segments: index pairs. Out: counter-clockwise index triples
// covering exactly the region the segments enclose, with no point added or merged.
// False when that is impossible (segments that cross, points that coincide).
bool triangulateConstrained(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                            std::vector<uint32_t>& triangles);

// The region that segments forming closed loops enclose under the odd rule, every point a corner
// of it (points: x, y per point; segments: index pairs). Out: counter-clockwise index triples.
// False when the segments cross, a point lies on a segment it does not end, points coincide or
// the segments leave a loop open.
bool triangulateOddDepth(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                         std::vector<uint32_t>& triangles);

// The region that closed loops enclose under the odd rule (loops that do not cross: nesting
// depth), triangulated with the loops' edges as constraints. The loops from loops[first] on, x, y
// per point. Equal points become one vertex, so loops may touch at corners. Out: the triangles'
// corners appended to `corners` as x, y, z (the loops' own points, and the given z), each triangle
// counter-clockwise or, with `clockwise`, clockwise, covering exactly that region, with no point
// added. False, nothing appended, when two loop edges cross.
bool triangulateLoops(const std::vector<std::vector<float>>& loops, size_t first, float z, bool clockwise,
                      std::vector<float>& corners);

#pragma once
// Constrained triangulations: one cut triangle in its projection plane, and the caps of 2D outlines.
#include <cstdint>
#include <vector>

// points: x, y per point; segments: index pairs. Out: counter-clockwise index triples
// covering exactly the region the segments enclose, with no point added or merged.
// False when that is impossible (segments that cross, points that coincide).
bool triangulateConstrained(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                            std::vector<uint32_t>& triangles);

// The region that closed loops enclose under the odd rule (loops that do not cross: nesting
// depth), triangulated with the loops' edges as constraints. points: x, y per point, the loops one
// after another with loopSizes[k] points each. Equal points become one vertex, so loops may touch
// at corners. Out: counter-clockwise index triples into points, covering exactly that region, with
// no point added. False when two loop edges cross.
bool triangulateLoops(const std::vector<double>& points, const std::vector<uint32_t>& loopSizes,
                      std::vector<uint32_t>& triangles);

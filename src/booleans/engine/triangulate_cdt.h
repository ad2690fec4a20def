#pragma once
// Constrained triangulation of one cut triangle in its projection plane.
#include <cstdint>
#include <vector>

// points: x, y per point; segments: index pairs. Out: counter-clockwise index triples
// covering exactly the region the segments enclose, with no point added or merged.
// False when that is impossible (segments that cross, points that coincide).
bool triangulateConstrained(const std::vector<double>& points, const std::vector<uint32_t>& segments,
                            std::vector<uint32_t>& triangles);

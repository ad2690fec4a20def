#pragma once
// The polygon-set family the box-like builders extrude: the merged outer shape grown outwards,
// a wall band, a lip band, a rim band and a plug outline; and the offset rings of profiled walls.
#include <utility>
#include <vector>

#include "outlines/bezier_path.h"

// Largest distance of an anchor point from the centre of the union of the paths' bounds.
float outlinesMaxRadius(const std::vector<BezierPath>& paths);
// max(1, outlinesMaxRadius / 55) with the fit flag, else 1.
float offsetScaleFactor(const std::vector<BezierPath>& paths, bool fit);
// Counter-clockwise outer outlines of the union (holes and slivers dropped).
PolygonSet mergeOuterOutlines(const PolygonSet& set);
// mergeOuterOutlines(set.strokeWalls(h)), the same loops point for point, without making the
// inner rings that cannot change them.
PolygonSet outerOutlinesOfWalls(PolygonSet set, float h);
PolygonSet oddBoundaryOf(const PolygonSet& set);
void buildOffsetLayers(const std::vector<BezierPath>& paths, PolygonSet& grownOutline, PolygonSet& wallBand,
                       PolygonSet& lipBand, PolygonSet& rimBand, PolygonSet& plugOutline, float grow, float band,
                       float rim, bool scaleByRadius);
// A ridge of height along each point list with sloped sides w wide, offset by base.
void extrudeRidgeWalls(const std::vector<std::vector<float>>& contours, std::vector<Vec3>& vertices,
                       std::vector<Vec3>& normals, float w, const Vec3& base, float height);

using RingPair = std::pair<std::vector<Vec3>, std::vector<Vec3>>;
// Per contour (flattened with at most maxSamples steps per cubic piece, oriented counter-clockwise)
// one ring pair: every corner moved outwards by offset, at z = lower and z = upper.
void buildOffsetRings(const std::vector<BezierPath>& outlines, std::vector<RingPair>& rings, int maxSamples,
                      float offset, float lowerHeight, float upperHeight);

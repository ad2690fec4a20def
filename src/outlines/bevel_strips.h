#pragma once
// Bevel strips: every vertex of a closed outline paired with an inner point marched along the
// corner's bisector; the inner point's height rises with the distance it gained (capped at W).
#include <vector>

#include "outlines/outline_polygon.h"

struct BevelPoint {
    float x = 0, y = 0, height = 0;
};

struct BevelPiece {
    std::vector<BevelPoint> outer;
    std::vector<BevelPoint> inner;
};

// A march gains nothing along an edge; this many unit steps end it.
constexpr int kBevelStepLimit = 1000;

// One piece per closed loop of the point list (a loop ends where its first point repeats); every
// distinct vertex of a loop with at least three of them gets exactly one pair.
void buildBevelStrips(std::vector<BevelPiece>& pieces, const OutlinePolygon& polygon, float w, float h0, float h1);
void bevelEdgeSample(const Vec2& start, const Vec2& end, const Vec2& startDirection, const Vec2& endDirection,
                     std::vector<BevelPoint>& outer, std::vector<BevelPoint>& inner, const OutlinePolygon& polygon,
                     float w, float h0, float h1, Vec2& lastOuter, Vec2& lastInner);
float distanceToPolyline(float x, float y, const OutlinePolygon& polygon, int segmentCount, float cap);
Vec2 bisectorNormal(const Vec2& u, const Vec2& v);
Vec2 leftNormal(const Vec2& v);
float vectorLength(const Vec2& v);
bool segmentsCrossProperly(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
Vec2 marchAlongBisector(const Vec2& previous, const Vec2& corner, const Vec2& next, const OutlinePolygon& polygon,
                        float cap);

#pragma once
// Geometry helpers beside the import: vertical walls along outlines shaped by a 2D profile, and
// polyline strokes with end caps.
#include <vector>

#include "outlines/bezier_path.h"
#include "platform/matrix.h"

struct WallProfile {
    std::vector<Vec2> points;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

enum LineCapStyle : int { kCapFlat = 0, kCapSquare = 1, kCapRound = 2 };

// Walls of the given height from *baseZ up along rings offset from the outlines; nothing when
// offset is not above 0. The profile is moved so that its bounds start at (0, 0).
void buildProfiledWalls(const std::vector<BezierPath>& outlines, std::vector<Vec3>& vertices,
                        std::vector<Vec3>& normals, float offset, float height, WallProfile& profile,
                        const float* baseZ);
// One profiled strip between two ring edges: two triangles per profile segment.
void sweepProfileQuad(const Vec3& lower0, const Vec3& lower1, const Vec3& upper0, const Vec3& upper1,
                      const WallProfile& profile, std::vector<Vec3>& vertices, std::vector<Vec3>& normals);
// The polyline (x, y pairs) widened by halfWidth on both sides into a closed outline (open
// polylines get caps), tessellated into triangles (9 floats each, z = -0.9).
void strokePolyline(const std::vector<float>& points, std::vector<float>& output, bool closed, float halfWidth,
                    int capStyle);
// The cap at from, facing away from the stroke towards to: the point right of that direction
// first, the left one last. Round caps are circular arcs of radius halfWidth.
void addLineCap(std::vector<Vec2>& points, const Vec2& from, const Vec2& to, float halfWidth, int capStyle);
// (to - from) / |to - from| * length; zero for equal points.
Vec2 scaledDirection(const Vec2& from, const Vec2& to, float length);

/*
 * Declares builders that each return a finished PLXRmesh, the helpers for 2D profiles and
 * subdivided quads, and the fixed sizes of the panel solids. A profile is a list of Vec2 points:
 * appendProfileSegment takes the list to extend, computeProfileNormals pairs it with a list of
 * normals, and revolveProfile takes it together with a start angle, segment count, rise and turns.
 * Flat faces go through appendSubdividedQuad, which takes separate vectors for vertices, normals
 * and texture coordinates. createPanelShape picks by PanelShape, and the panel_shape constants
 * hold the matching dimensions.
 */
#pragma once
// The ready-made solids of the shape panel: solids of revolution built from a 2D profile, and
// flat-faced solids built from subdivided quads. Each returns one mesh by value.
#include <vector>

#include "model/mesh.h"

PLXRmesh createConeMesh(const Vec3& centre, float radius, float height, uint32_t colour, float startAngle,
                        int segments, int profileSteps);
PLXRmesh createCylinderMesh(const Vec3& centre, float radius, float height, uint32_t colour, int segments);
PLXRmesh createTruncatedConeMesh(const Vec3& centre, float bottomRadius, float topRadius, float height,
                                 uint32_t colour, int segments);
PLXRmesh createTubeMesh(const Vec3& centre, float innerRadius, float outerRadius, float height, uint32_t colour,
                        int segments);
PLXRmesh createTorusMesh(const Vec3& centre, float majorRadius, float minorRadius, uint32_t colour,
                         int profileSteps, int segments);
PLXRmesh createSpringMesh(const Vec3& centre, float coilRadius, float rise, int turns, float wireRadius,
                          uint32_t colour, int profileSteps, int segmentsPerTurn);
PLXRmesh createSphereMesh(const Vec3& centre, float radius, uint32_t colour, float cut, int profileSteps,
                          int segments, bool mirror);
// Takes the middle of the solid and half extents, while the pyramid and wedge below take the
// centre of the base and a size.
PLXRmesh createCuboidMesh(const Vec3& centre, const Vec3& halfSize, int subdivisions, uint32_t colour, bool atlas);
PLXRmesh createPyramidMesh(const Vec3& baseCentre, const Vec3& size, int subdivisions, uint32_t colour);
PLXRmesh createWedgeMesh(const Vec3& baseCentre, const Vec3& size, int subdivisions, uint32_t colour);

// Building blocks.
void appendProfileSegment(std::vector<Vec2>& profile, const Vec2& a, const Vec2& b, int n);
Vec2 segmentNormal2D(const Vec2& a, const Vec2& b);
float unsignedAngle2D(const Vec2& u, const Vec2& w);
// Both lists are non-const references, so pass a profile that may be changed.
void computeProfileNormals(std::vector<Vec2>& profile, std::vector<Vec2>& normals, bool closed);
// The profile comes by value, so the caller's own points stay as they are.
PLXRmesh revolveProfile(const std::string& name, int32_t modelId, const Vec3& centre, uint32_t colour,
                        std::vector<Vec2> profile, float startAngle, int segments, float rise, int turns, bool reverse,
                        int textureMode);
void appendSubdividedQuad(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, std::vector<Vec2>& texCoords,
                          int columns, int rows, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                          const Vec2& uvStart, const Vec2& uvEnd);

// The shape panel's buttons and the values they pass.
enum class PanelShape { Cube, Cone, Cylinder, Dome, Pyramid, Sphere, TruncatedCone, Torus, Tube, Wedge };
namespace panel_shape {
// Shared by the truncated cone's top, the torus's height and minor radius, and the tube's bore; a
// change here reshapes all three solids.
inline constexpr float kThird20 = 6.6666665f;  // 20/3 in single precision
// Height 10 with half size 10 spans y from 0 to 20, so the cube stands on y = 0.
inline constexpr Vec3 kCubeCentre{0, 10, 0};
inline constexpr Vec3 kCubeHalfSize{10, 10, 10};
inline constexpr int kCubeSubdivisions = 30;
inline constexpr float kConeRadius = 10, kConeHeight = 20;
inline constexpr int kConeSegments = 60, kConeProfileSteps = 60;
inline constexpr float kCylinderRadius = 10, kCylinderHeight = 20;
inline constexpr int kCylinderSegments = 60;
inline constexpr float kDomeRadius = 10, kDomeCut = 0.5f;
inline constexpr int kDomeProfileSteps = 30, kDomeSegments = 60;
inline constexpr Vec3 kPyramidSize{10, 20, 10};
inline constexpr int kPyramidSubdivisions = 30;
// The height equals kSphereRadius, which puts the lowest point at y = 0; change the two together.
inline constexpr Vec3 kSphereCentre{0, 10, 0};
inline constexpr float kSphereRadius = 10;
inline constexpr int kSphereProfileSteps = 60, kSphereSegments = 60;
inline constexpr float kTconeBottom = 10, kTconeTop = kThird20, kTconeHeight = 20;
inline constexpr int kTconeSegments = 60;
// Raised by the minor radius, so a ring lying flat touches y = 0.
inline constexpr Vec3 kTorusCentre{0, kThird20, 0};
inline constexpr float kTorusMajor = 20, kTorusMinor = kThird20;
inline constexpr int kTorusProfileSteps = 32, kTorusSegments = 60;
// The wall is 10 - 20/3 = 10/3 thick.
inline constexpr float kTubeInner = kThird20, kTubeOuter = 10, kTubeHeight = 20;
inline constexpr int kTubeSegments = 60;
inline constexpr Vec3 kWedgeSize{10, 10, 10};
inline constexpr int kWedgeSubdivisions = 30;
}  // namespace panel_shape

// Builds a panel solid; segments > 0 overrides the segment count of revolution solids.
PLXRmesh createPanelShape(PanelShape shape, uint32_t colour, int segments = 0);
